// The files of a program that makes a new .SRC out of another file (the
// importer of as11 sources, the disassembler of images): where the .SRC
// goes, and what it may not replace.
//
// The input is never written over: not by the program, and not later by
// CROSSASM (an input named NAME.ASM or NAME.OBJ beside NAME.SRC would be
// replaced by the listing or the object), whatever --force says. Without
// --force nothing that exists is replaced: the .SRC, the program's other
// files, and the .ASM, .OBJ and .ERR that CROSSASM writes beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

// The 8.3 base name (capitals, no extension) a host file name gives; empty
// when none of its characters can stand in a DOS name.
std::string dos_base(std::string_view host_name);

struct NewSource {
    std::string dir;                             // host folder of the outputs
    std::vector<std::string> names;              // NAME.SRC, the program's other files, then NAME.ASM .OBJ .ERR
    std::vector<std::optional<std::string>> at;  // host path of each name that exists now

    // Where names[i] is written: the existing file, or a new one in dir.
    std::string path(size_t i) const { return at[i].value_or(dir + "/" + names[i]); }
};

struct NewSourceRequest {
    std::string input;                      // host path of the input file (it must exist)
    std::string out;                        // host path of the .SRC; empty: NAME.SRC in out_dir
    std::string out_dir;                    // folder of the default output ("" = current)
    std::vector<std::string_view> own_exts; // the program's other files beside the .SRC (".IMP")
    bool force = false;                     // replace what exists (never the input)
};

// Plans the outputs; on a refusal, nothing and the message (in capitals).
std::optional<NewSource> plan_new_source(const NewSourceRequest& rq, std::string& refusal);

} // namespace kvt
