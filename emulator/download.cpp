// The object file sent as a memory image stream: the ORG table read into a
// list, then each block's address and bytes, every $00 doubled, and the end
// marker.
#include <new>

#include "emulator/xemul_11.h"

namespace kvt::emu {

namespace {
// Little-endian fields of the object file; false at the end of the file.
bool read16(DosFile& f, uint16_t& v) {
    uint8_t b[2];
    if (f.read(b, 2) != 2) return false;
    v = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool read32(DosFile& f, uint32_t& v) {
    uint8_t b[4];
    if (f.read(b, 4) != 4) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}
} // namespace

void Emul::s_org() {
    auto* r = new (std::nothrow) orglist{uint16_t(pc & 0xFFFF), nbc, nullptr};
    if (!r) return;
    if (!orgroot) orgroot = r;
    else orgl->next = r;
    orgl = r;
}

void Emul::freeorg() {
    while (orgroot) {
        orglist* n = orgroot->next;
        delete orgroot;
        orgroot = n;
    }
    orgl = nullptr;
}

int Emul::download(DosFile* ob) {
    if (!ob || !ob->is_open()) {
        con.bprintf("\r %s.OBJ NOT PRESENT OR NOT UP TO DATE\n", file2);
        con.bip();
        rs.rswrite(0x00);
        rs.rswrite(0xFF);
        return 0;
    }
    con.pexec();
    freeorg();
    uint32_t table = 0;
    ob->clearerr();
    if (ob->seek(0) == 0 && read32(*ob, table) && ob->seek(table) == 0) {
        // Only complete 4-byte records count.
        for (;;) {
            uint16_t adr, cnt;
            if (!read16(*ob, adr) || !read16(*ob, cnt)) break;
            pc = adr;
            nbc = cnt;
            s_org();
        }
    }
    ob->clearerr();
    ob->seek(4);
    orgl = orgroot;
    // The code area ends where the table begins; a table that counts more
    // bytes than the area holds gets what is there, never the table's bytes.
    uint32_t left = table > 4 ? table - 4 : 0;
    bool more = left > 0;
    while (orgl) {
        if (orgl->nbr != 0) {
            rs.rswrite(0x00);
            rs.rswrite(0x01);
            rs.rswrite(uint8_t(orgl->adr >> 8));
            rs.rswrite(uint8_t(orgl->adr));
            // A code area shorter than its table sends what it holds.
            for (unsigned i = 0; i < orgl->nbr && more; ++i) {
                int c = ob->getc();
                if (c == DosFile::eof_char) {
                    more = false;
                    break;
                }
                more = --left > 0;
                rs.rswrite(uint8_t(c));
                if (c == 0) rs.rswrite(0x00);
            }
        }
        orglist* n = orgl->next;
        delete orgl;
        orgl = n;
        orgroot = n;
    }
    orgroot = orgl = nullptr;
    rs.rswrite(0x00);
    rs.rswrite(0xFF);
    return 1;
}

} // namespace kvt::emu
