// The memory image, format detection and the object file in both ways.
#include "objconv/image.h"

#include "objconv/recordio.h"
#include "platform/objfile.h"
#include "platform/upper.h"

namespace kvt::objconv {

std::vector<Image::Run> Image::runs() const {
    std::vector<Run> out;
    uint32_t a = 0;
    while (a < image_size) {
        if (!have[a]) {
            ++a;
            continue;
        }
        uint32_t b = a;
        while (b < image_size && have[b]) ++b;
        out.push_back({uint16_t(a), b - a});
        a = b;
    }
    return out;
}

uint32_t Image::count() const {
    uint32_t n = 0;
    for (bool h : have) n += h;
    return n;
}

Format detect_format(std::span<const uint8_t> file) {
    std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    std::string_view first = text.substr(0, text.find('\n'));
    std::string why;
    SRecord s;
    if (parse_srecord(first, s, why)) return Format::srec;
    HexRecord h;
    if (parse_hexrecord(first, h, why)) return Format::ihex;
    return Format::obj;
}

const char* format_name(Format f) {
    switch (f) {
    case Format::srec: return "S19";
    case Format::ihex: return "HEX";
    case Format::obj: return "OBJ";
    }
    return "?";
}

std::string ReadError::text() const {
    return line ? "LINE " + std::to_string(line) + ": " + what : what;
}

bool read_objimage(std::span<const uint8_t> file, Image& img, ReadError& err) {
    ObjTable t;
    if (ObjStatus s = parse_obj(file, t); s != ObjStatus::ok) {
        err = {0, to_upper(obj_status_text(s))};
        return false;
    }
    // Blocks are stored in order; where two cover the same address the later
    // one wins, as on the board after a download. The address wraps from
    // $FFFF to $0000 as the board's download does.
    for (const ObjBlock& b : t.blocks)
        for (uint32_t i = 0; i < b.nbr; ++i) {
            uint16_t a = uint16_t(b.adr + i);
            img.bytes[a] = file[b.at + i];
            img.have[a] = true;
        }
    return true;
}

std::vector<uint8_t> write_objimage(const Image& img) {
    std::vector<ObjBlock> blocks;
    std::vector<uint8_t> code;
    for (const Image::Run& r : img.runs()) {
        obj_append_run(blocks, r.adr, r.nbr);
        code.insert(code.end(), img.bytes.begin() + r.adr, img.bytes.begin() + r.adr + r.nbr);
    }
    return build_obj(blocks, code);
}

bool read_any(std::span<const uint8_t> file, Image& img, ReadError& err, Format* found) {
    Format f = detect_format(file);
    if (found) *found = f;
    std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    switch (f) {
    case Format::srec: return read_srec(text, img, err);
    case Format::ihex: return read_ihex(text, img, err);
    case Format::obj:
        if (read_objimage(file, img, err)) return true;
        {
            // A first line that was meant as a record is reported as one.
            std::string_view first = trim_end(text.substr(0, text.find('\n')));
            std::string why;
            SRecord s;
            HexRecord h;
            bool srec = first.size() > 1 && first[0] == 'S' && first[1] >= '0' && first[1] <= '9';
            if (srec && !parse_srecord(first, s, why)) err = {1, why};
            else if (!first.empty() && first[0] == ':' && !parse_hexrecord(first, h, why)) err = {1, why};
        }
        return false;
    }
    return false;
}

std::vector<uint8_t> write_bin(const Image& img, uint8_t fill) {
    std::vector<Image::Run> rs = img.runs();
    if (rs.empty()) return {};
    uint32_t lo = rs.front().adr, hi = rs.back().adr + rs.back().nbr;
    std::vector<uint8_t> out(hi - lo, fill);
    for (const Image::Run& r : rs)
        for (uint32_t i = 0; i < r.nbr; ++i) out[r.adr + i - lo] = img.bytes[r.adr + i];
    return out;
}

} // namespace kvt::objconv
