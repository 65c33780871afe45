// The object file sent as a memory image stream: the ORG table read by the
// shared object reader, then each block's address and bytes, every $00
// doubled, and the end marker; and the check that refuses a damaged file
// before any command.
#include <cctype>
#include <string>

#include "emulator/xemul_11.h"
#include "platform/objfile.h"

namespace kvt::emu {

using namespace proto;

namespace {
// The table of the open object file, read with the one rule every program
// applies to object files.
ObjStatus table_of(DosFile& f, ObjTable& t) { return read_obj(f.handle(), t); }
} // namespace

int Emul::objcheck(DosFile* ob) {
    if (!ob || !ob->is_open()) return 0; // download reports the missing file itself
    ObjTable t;
    ObjStatus st = table_of(*ob, t);
    if (st != ObjStatus::ok) {
        std::string why = obj_status_text(st);
        for (char& c : why) c = char(std::toupper(static_cast<unsigned char>(c)));
        con.bprintf("\r %s.OBJ: %s\r\n", file2.c_str(), why.c_str());
        con.bip();
        return 1;
    }
    if (t.loose)
        con.bprintf("\r WARNING: %llu BYTES OF %s.OBJ LIE IN NO BLOCK AND ARE NOT SENT\r\n",
                    (unsigned long long)t.loose, file2.c_str());
    return 0;
}

void Emul::s_org(DosFile& ob) {
    freeorg();
    if (table_of(ob, org) != ObjStatus::ok) org = {};
    orgroot = org.blocks.data();
}

void Emul::freeorg() {
    org = {};
    orgroot = nullptr;
}

int Emul::download(DosFile* ob) {
    if (!ob || !ob->is_open()) {
        con.bprintf("\r %s.OBJ NOT PRESENT OR NOT UP TO DATE\n", file2.c_str());
        con.bip();
        rs.rswrite(stream::esc);
        rs.rswrite(stream::end);
        return 0;
    }
    con.pexec();
    // A damaged file (refused before the command went out, see objcheck)
    // gives an empty list and sends no block at all.
    s_org(*ob);
    // The blocks' bytes follow one another in the code area, in table order.
    ob->clearerr();
    ob->seek(obj_code_start);
    // A line that closed, or a far end that stopped taking bytes, ends the
    // stream at once: the reply that cannot come is the caller's to report.
    const unsigned long unsent0 = rs.unsent;
    auto cut = [&] { return rs.broken(unsent0); };
    const orglist* const last = org.blocks.data() + org.blocks.size();
    for (; orgroot != last && !cut(); ++orgroot) {
        if (orgroot->nbr == 0) continue;
        rs.rswrite(stream::esc);
        rs.rswrite(stream::address);
        rs.rswrite(uint8_t(orgroot->adr >> 8));
        rs.rswrite(uint8_t(orgroot->adr));
        for (unsigned i = 0; i < orgroot->nbr && !cut(); ++i) {
            int c = ob->getc();
            if (c == DosFile::eof_char) break; // the file changed under us
            rs.rswrite(uint8_t(c));
            if (c == stream::esc) rs.rswrite(stream::esc);
        }
    }
    freeorg(); // with the blocks a cut stream left unsent
    if (!cut()) {
        rs.rswrite(stream::esc);
        rs.rswrite(stream::end);
    }
    return 1;
}

} // namespace kvt::emu
