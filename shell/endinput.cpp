// The shell's key source: the program's keyboard, with the end of its input
// turned into an orderly leave. Inside the editor the end reads as Esc keys,
// so the editor stores the line it is editing and writes the text back as
// when the user leaves it; elsewhere the end-of-input handler runs, which
// leaves the shell as a confirmed QUIT does.
#include "shell/kvtshell.h"

namespace kvt::shell {

namespace {
struct Ended {}; // the program's keyboard has no more keys

// Esc keys the editor gets at most after the end: enough to close a prompt,
// leave error mode and climb out of a deep directory in the block import's
// chooser.
constexpr int max_escs = 100;
} // namespace

ShellKeys::ShellKeys(Keyboard& in) : in_(in) {
    in_.on_input_end([] { throw Ended{}; });
}

uint16_t ShellKeys::wait_key() {
    if (!ended_) {
        try {
            return in_.wait_key();
        } catch (const Ended&) {
            ended_ = true;
        }
    }
    if (editing && *editing && escs_ < max_escs) {
        ++escs_;
        return key::Esc;
    }
    input_ended();
}

bool ShellKeys::key_waiting() { return !ended_ && in_.key_waiting(); }

} // namespace kvt::shell
