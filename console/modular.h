// Pieces shared by the modular functions that make a new source out of a
// file the user names (the importer, the disassembler): the name typed
// taken beside the current source, and the outcome shown until Enter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/window11.h"
#include "platform/host.h"

namespace kvt {

// The screen of a modular function the shell started: the host set up for
// `name`, the console with the rows and beep switch of the shell's
// arguments 3 and 4. When key input ends the program leaves with status 0.
class ModularScreen {
public:
    ModularScreen(const char* name, const std::vector<std::string>& args);
    Console& con() { return con_; }

private:
    static HostOptions options(const char* name);
    Host host_;    // the terminal, owned for the program's life
    Console con_;  // its console, on the host's screen and keys
};

struct BesideSource {
    std::string dospath;                // the typed name as a DOS path
    std::optional<std::string> input;   // its host path, when it resolves
    std::optional<std::string> out_dir; // host folder of the current source, when it resolves
};

// `typed` taken in the current source's folder (argument 1 of a modular
// function) unless it names a drive or a directory of its own.
BesideSource beside_source(const std::string& source_arg, const std::string& typed);

// The outcome's lines (a blank before each when it failed, with a beep),
// the last one kept as the closing line, then "[CR] CONFIRM >:" until Enter.
void show_outcome(Console& con, int status, const std::vector<std::string>& msgs);

} // namespace kvt
