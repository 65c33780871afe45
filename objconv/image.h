// A 68HC11 memory image: which of the 65,536 addresses hold a byte, their
// values and the start address, and the readers and writers that turn it
// into and out of the files other tools exchange (Motorola S-records, Intel
// HEX, a plain binary) and the assembler's object file.
//
// Reading checks every record (syntax, length, checksum) and refuses data
// past $FFFF and records that overlap; the first fault is reported with its
// line number and nothing is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::objconv {

inline constexpr uint32_t image_size = 0x10000; // the 68HC11's address space

struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(image_size, 0); // value per address
    std::vector<bool> have = std::vector<bool>(image_size, false);    // address holds a byte
    std::optional<uint16_t> start;                                    // entry point, when known

    // Contiguous runs of present bytes, in address order.
    struct Run {
        uint16_t adr;  // first address
        uint32_t nbr;  // bytes (up to 65,536)
    };
    std::vector<Run> runs() const;
    uint32_t count() const; // bytes present
};

// The file kinds: a file is S-records or Intel HEX only when its whole first
// line is one well-formed record of that kind; anything else is taken for an
// object file and checked as one.
enum class Format { srec, ihex, obj };
Format detect_format(std::span<const uint8_t> file);
const char* format_name(Format f); // "S19", "HEX", "OBJ"

// A fault in an input file: the line it is on (0 for a fault of the whole
// file) and what is wrong, in capitals.
struct ReadError {
    size_t line = 0;   // 1-based line number, 0 when no line is to blame
    std::string what;  // "BAD CHECKSUM"...
    std::string text() const; // "LINE 12: BAD CHECKSUM" or the fault alone
};

// One record of each kind, as read from a line (trailing blanks and CR
// ignored). False with the fault in `why`.
struct SRecord {
    char type = '0';               // '0'..'9', never '4'
    uint32_t addr = 0;             // address field (2, 3 or 4 bytes)
    std::vector<uint8_t> data;     // data field
};
bool parse_srecord(std::string_view line, SRecord& out, std::string& why);

struct HexRecord {
    uint8_t type = 0;              // 0 data, 1 end, 2 segment, 3 start segment, 4 linear, 5 start linear
    uint16_t addr = 0;             // address field
    std::vector<uint8_t> data;     // data field
};
bool parse_hexrecord(std::string_view line, HexRecord& out, std::string& why);

// Whole files into an image (which must be empty). False with the fault.
bool read_srec(std::string_view text, Image& img, ReadError& err);
bool read_ihex(std::string_view text, Image& img, ReadError& err);
bool read_objimage(std::span<const uint8_t> file, Image& img, ReadError& err);
// Any of the three, by detect_format.
bool read_any(std::span<const uint8_t> file, Image& img, ReadError& err, Format* found = nullptr);

// Writers. S-records: an S0 header holding `name`, data records of `type`
// 1, 2 or 3 (S1/S2/S3, 2, 3 or 4 address bytes) of at most `reclen` data
// bytes (32 by default), and the matching end record (S9/S8/S7) with the
// start address (0 when none). Intel HEX: type 00 records of at most
// `reclen` bytes (16 by default), a type 03 start record when the image has
// a start address (CS 0, IP the address, as GNU objcopy writes it), and the
// type 01 end. Binary: from the lowest
// address present to the highest, the gaps filled with `fill`. Lines end in
// CR LF. The object file: one ORG block per run (a run of 65,536 bytes split
// by the writers' rule).
std::string write_srec(const Image& img, std::string_view name, int type = 1, uint32_t reclen = 32);
std::string write_ihex(const Image& img, uint32_t reclen = 16);
// The largest data record each writer can make: 255 less the count's
// address and checksum bytes (S-records of `type`), 255 for Intel HEX.
uint32_t srec_max_data(int type);
inline constexpr uint32_t ihex_max_data = 255;
std::vector<uint8_t> write_bin(const Image& img, uint8_t fill);
std::vector<uint8_t> write_objimage(const Image& img);

} // namespace kvt::objconv
