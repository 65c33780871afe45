// The assembler's object file, as every program reads and writes it.
//
// Layout (little-endian): a 4-byte offset of the ORG table; the code bytes of
// every block, block after block in table order; the table, 4-byte records
// (start address, byte count) to the end of the file.
//
// One rule for every reader: a file is damaged when it is shorter than its
// offset field, when the table offset is below 4 or past the end, or when the
// counts add up to more code bytes than the file holds. Counts that add up to
// fewer bytes are legal (an old file's last block may have a count of 0): the
// table is what is loaded, and `loose` says how many bytes lie in no block. A
// record cut short at the end of the file is ignored.
//
// One rule for every writer: a count is 16 bits, so a run of more than $FFFF
// bytes is written as several blocks ($FFFF bytes each, then the rest).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvt {

struct ObjBlock {
    uint16_t adr = 0;   // start address on the target
    uint16_t nbr = 0;   // byte count (0: the block sends nothing)
    uint32_t at = 0;    // file offset of the block's first code byte
};

struct ObjTable {
    uint32_t table = 0;            // file offset of the ORG table
    std::vector<ObjBlock> blocks;  // every complete record, in table order
    uint64_t loose = 0;            // code bytes present that lie in no block
};

enum class ObjStatus {
    ok,
    too_short,      // fewer than the 4 bytes of the offset field
    bad_offset,     // table offset below 4 or past the end of the file
    counts_exceed,  // the counts add up to more bytes than the code area holds
    unreadable,     // the file could not be read
};

// Short lower-case description of a status, for messages ("ok" for ok).
const char* obj_status_text(ObjStatus s);

// The table of a file held in memory.
ObjStatus parse_obj(std::span<const uint8_t> file, ObjTable& out);

// The table of an open file, read with pread (the file position is unchanged).
ObjStatus read_obj(int fd, ObjTable& out);

// A whole file read into memory (for small tools); `unreadable` with errno set
// when it cannot be opened or read.
ObjStatus load_obj_file(const std::string& host_path, std::vector<uint8_t>& bytes, ObjTable& out);

// File offset of the first code byte: the code area follows the table offset.
inline constexpr uint32_t obj_code_start = 4;

// Bytes of one table record.
inline constexpr uint32_t obj_record_size = 4;

// Largest byte count of one block.
inline constexpr uint32_t obj_max_count = 0xFFFF;

// The 4 bytes of the table offset field.
constexpr std::array<uint8_t, 4> obj_header(uint32_t table) {
    return {uint8_t(table), uint8_t(table >> 8), uint8_t(table >> 16), uint8_t(table >> 24)};
}

// The 4 bytes of one table record.
constexpr std::array<uint8_t, 4> obj_record(uint16_t adr, uint16_t nbr) {
    return {uint8_t(adr), uint8_t(adr >> 8), uint8_t(nbr), uint8_t(nbr >> 8)};
}

// Calls f(adr, nbr) for each record of a run of `count` bytes starting at
// `adr`: pieces of obj_max_count bytes, then the rest; a run of 0 bytes is
// one record of count 0. Addresses wrap at $FFFF.
template <class F> void obj_split_run(uint16_t adr, uint32_t count, F&& f) {
    uint32_t a = adr;
    do {
        uint32_t n = count > obj_max_count ? obj_max_count : count;
        f(uint16_t(a), uint16_t(n));
        a += n;
        count -= n;
    } while (count);
}

// Appends the record(s) for a run of `count` bytes starting at `adr`,
// split by obj_split_run.
void obj_append_run(std::vector<ObjBlock>& blocks, uint16_t adr, uint32_t count);

// The complete file for `blocks` (their `at` ignored) whose code bytes are
// `code`, in block order; `code` must hold exactly the sum of the counts.
std::vector<uint8_t> build_obj(std::span<const ObjBlock> blocks, std::span<const uint8_t> code);

} // namespace kvt
