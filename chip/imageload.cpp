// Loader of a program image (object file, S-records or Intel HEX) into the
// board's memory.
#include "chip/cpu.h"
#include "objconv/image.h"
#include "platform/objfile.h"

namespace kvt::board {

bool load_object(Mcu& m, const std::vector<uint8_t>& f, std::string& err, int32_t* first) {
    objconv::Image img;
    objconv::ReadError e;
    objconv::Format fmt;
    if (!objconv::read_any(f, img, e, &fmt)) {
        ObjTable t;
        ObjStatus st = parse_obj(f, t);
        err = fmt == objconv::Format::obj && st != ObjStatus::ok ? obj_status_text(st) : e.text();
        return false;
    }
    if (first) *first = -1;
    if (fmt == objconv::Format::obj) {
        // The blocks in table order, each poked as a download stores it.
        ObjTable t;
        parse_obj(f, t);
        for (const ObjBlock& b : t.blocks) {
            if (b.nbr && first && *first < 0) *first = int32_t(b.adr);
            for (unsigned i = 0; i < b.nbr; ++i) m.poke(uint16_t(b.adr + i), f[b.at + i]);
        }
        return true;
    }
    for (const objconv::Image::Run& r : img.runs()) {
        if (first && *first < 0) *first = int32_t(r.adr);
        for (uint32_t i = 0; i < r.nbr; ++i) m.poke(uint16_t(r.adr + i), img.bytes[r.adr + i]);
    }
    return true;
}

} // namespace kvt::board
