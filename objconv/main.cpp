// The OBJCONV program: object files to and from the image files other tools
// use (Motorola S-records, Intel HEX, plain binary).
//
//   objconv FILE [OUT] [--format s19|s28|s37|hex|bin] [--fill XX] [--start ADDR]
//           [--record-length N] [--force]
//   objconv SOURCE ENTRY ROWS BEEP      as the shell starts a modular function
//
// Started from the shell it turns the current source's PROG.OBJ into
// PROG.S19 beside it, replacing an earlier PROG.S19.
//
// Exit status: 0 done, 1 unusable command line or input file (or an output
// that cannot be written or would replace an object file), 2 errors in the
// input, with nothing written.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/window11.h"
#include "objconv/convert.h"
#include "platform/cliopt.h"
#include "platform/closing.h"
#include "platform/dosname.h"
#include "platform/host.h"
#include "platform/limits.h"

namespace {

using namespace kvt::objconv;

constexpr const char* usage =
    "usage: objconv FILE [OUT] [--format s19|s28|s37|hex|bin] [--fill XX] [--start ADDR]\n"
    "               [--record-length N] [--force]\n"
    "Converts between CROSSASM's object files (.OBJ) and the image files other\n"
    "tools read and write.\n"
    "  FILE          an .OBJ, or a file of Motorola S-records (S19) or Intel HEX\n"
    "                records (told apart by its first line)\n"
    "  OUT           the output (default: FILE with its extension replaced)\n"
    "  --format F    what an .OBJ becomes: s19 (default; S1/S9 records), s28\n"
    "                (S2/S8) or s37 (S3/S7), hex (Intel HEX) or bin; given for\n"
    "                an S19 or HEX file, that file is rewritten in format F\n"
    "                instead of becoming an .OBJ\n"
    "  --fill XX     binary output: the byte (hex) in the gaps (default FF)\n"
    "  --start ADDR  the start address (hex): of the S9/S8/S7 record (default:\n"
    "                the input's, else 0), of a HEX type 03 record (written\n"
    "                when there is a start address)\n"
    "  --record-length N  data bytes per S-record (default 32) or HEX record\n"
    "                (default 16)\n"
    "  --force       replace an existing .OBJ\n"
    "An S19 or HEX file becomes an .OBJ with one ORG block per run of bytes.\n"
    "Inputs of at most 16 MB are read; a larger file is refused.\n"
    "Exit status: 0 done, 1 unusable command line or input file, 2 errors in\n"
    "the input (nothing is written then).\n";

static_assert(kvt::image_input_max == int64_t(16) << 20, "the usage text states the input limit");

bool hex_value(std::string v, unsigned long max, unsigned long& out) {
    if (!v.empty() && v[0] == '$') v.erase(0, 1);
    else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.erase(0, 2);
    if (v.empty() || v.size() > 8) return false;
    char* end = nullptr;
    out = std::strtoul(v.c_str(), &end, 16);
    return *end == '\0' && out <= max && v.find_first_of("+- ") == std::string::npos;
}

// Started by the shell with its four arguments.
int modular(const std::vector<std::string>& args) {
    kvt::HostOptions opt;
    opt.name = "objconv";
    kvt::Host host(opt);
    kvt::Console con(host.video(), host.keyboard(), kvt::Variant::printer);
    host.keyboard().on_input_end([] { std::exit(1); });
    con.start();
    con.set_rows_from_args(std::atoi(args[2].c_str()));
    con.beep = std::atoi(args[3].c_str());

    kvt::DosName n = kvt::DosName::from_arg(args[0]);
    std::string obj = std::string(n.file.view()) + ".OBJ", s19 = std::string(n.file.view()) + ".S19";
    Outcome oc;
    if (n.file.empty() || n.file.view().find_first_of("*?") != std::string_view::npos) {
        oc.status = 1;
        oc.msgs.push_back("NO CURRENT SOURCE FILE");
    } else {
        std::optional<std::string> in = kvt::dos_to_host(n.with_ext(".OBJ"), false);
        std::optional<std::string> out = kvt::dos_to_host(n.with_ext(".S19"), true);
        if (!in || !out) {
            oc.status = 1;
            oc.msgs.push_back(obj + " NOT PRESENT OR NOT UP TO DATE");
        } else {
            Request rq;
            rq.input = *in;
            rq.out = *out;
            rq.format = OutFormat::s19;
            rq.force = true;
            rq.header = s19;
            oc = convert_file(rq);
        }
    }
    for (const std::string& m : oc.msgs) con.bprintf(oc.status ? "\r %.78s\r\n" : "\r%.79s\r\n", m.c_str());
    if (!oc.msgs.empty()) kvt::closing_line((oc.status ? " " : "") + oc.msgs.back());
    if (oc.status) {
        con.bip();
        con.bprintf("\r[CR] CONFIRM >:");
        con.cursor_on();
        while (con.readkey() != 0x0D) con.bip();
        con.bprintf("\r\n");
    }
    host.video().flush();
    return oc.status;
}

int bad(const std::string& what) {
    std::fprintf(stderr, "objconv: %s\n%s", what.c_str(), usage);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> pos;
    Request rq;
    bool opts = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], v;
        size_t eq = a.find('=');
        bool inline_value = a.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) {
            v = a.substr(eq + 1);
            a.resize(eq);
        }
        auto value = [&]() {
            if (inline_value) return true;
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        unsigned long n = 0;
        if (auto st = kvt::info_option(a, usage)) {
            return *st;
        } else if (a == "--force" && !inline_value) {
            rq.force = opts = true;
        } else if (a == "--format") {
            if (!value()) return bad("--format needs a value");
            if (v == "s19" || v == "S19" || v == "srec") rq.format = OutFormat::s19;
            else if (v == "s28" || v == "S28" || v == "s37" || v == "S37") {
                rq.format = OutFormat::s19;
                rq.srec_type = v[1] == '2' ? 2 : 3;
            }
            else if (v == "hex" || v == "HEX" || v == "ihex") rq.format = OutFormat::hex;
            else if (v == "bin" || v == "BIN") rq.format = OutFormat::bin;
            else return bad("unknown format \"" + v + "\"");
            opts = true;
        } else if (a == "--fill") {
            if (!value() || !hex_value(v, 0xFF, n)) return bad("--fill needs a byte in hex");
            rq.fill = uint8_t(n);
            opts = true;
        } else if (a == "--record-length") {
            char* end = nullptr;
            if (!value() || v.empty() || (n = std::strtoul(v.c_str(), &end, 10), *end) || v.size() > 4)
                return bad("--record-length needs a number of bytes");
            rq.reclen = uint32_t(n);
            opts = true;
        } else if (a == "--start") {
            if (!value() || !hex_value(v, 0xFFFF, n)) return bad("--start needs an address in hex");
            rq.start = uint16_t(n);
            opts = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return bad("unknown option " + a);
        } else {
            pos.push_back(a);
        }
    }
    if (!opts && kvt::modular_args(pos)) return modular(pos);
    if (pos.empty() || pos.size() > 2 || pos[0].empty()) return bad(pos.empty() ? "no file named" : "too many files named");
    rq.input = pos[0];
    if (pos.size() == 2) rq.out = pos[1];
    Outcome oc = convert_file(rq);
    return kvt::print_outcome("objconv", oc.status, oc.msgs);
}
