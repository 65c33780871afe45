// Keyboard in the form of the BIOS keyboard service.
//
// A key is a 16-bit code: scan code in the high byte, character in the low
// byte (code page 437). Keys with a character may carry scan code 0; keys
// without a character (cursor and function keys) carry character 0. Sources:
// the terminal decoder, standard input when it is not a terminal, and a
// scripted queue for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>

namespace kvt {

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Waits for a key and returns it. When input has ended for good, calls the
    // end-of-input handler, which does not return (the program leaves through
    // its normal clean-up path).
    virtual uint16_t wait_key() = 0;
    // True when a key is waiting (BIOS service 01h); never blocks.
    virtual bool key_waiting() = 0;
    // For long operations: takes the first waiting key equal to `code` out
    // of the queue, leaving the others queued, and says whether there was
    // one; true as well when input has ended or an ending signal came (the
    // next wait_key() then ends input). Never blocks.
    virtual bool take_key(uint16_t code) {
        (void)code;
        return false;
    }

    // What to do when the key source is exhausted. Default: exit(0).
    void on_input_end(std::function<void()> fn) { end_ = std::move(fn); }

protected:
    [[noreturn]] void input_ended();

private:
    std::function<void()> end_;
};

// A queue of codes for tests. When the queue is empty, input has ended.
class ScriptedKeyboard : public Keyboard {
public:
    ScriptedKeyboard() = default;
    ScriptedKeyboard(std::initializer_list<uint16_t> keys) : q_(keys) {}
    void push(uint16_t key) { q_.push_back(key); }
    void push_text(const char* s) { while (*s) q_.push_back(static_cast<uint8_t>(*s++)); }
    size_t pending() const { return q_.size(); }
    uint16_t wait_key() override;
    bool key_waiting() override { return !q_.empty(); }
    bool take_key(uint16_t code) override;

private:
    std::deque<uint16_t> q_;
};

// BIOS codes of the keys the system uses (scan code x 256 for keys without character).
namespace key {
constexpr uint16_t Left = 0x4B00, Right = 0x4D00, CtrlLeft = 0x7300, CtrlRight = 0x7400;
constexpr uint16_t PgUp = 0x4900, PgDn = 0x5100, Ins = 0x5200, Del = 0x5300;
constexpr uint16_t Up = 0x4800, Down = 0x5000, Home = 0x4700, End = 0x4F00;
constexpr uint16_t CtrlHome = 0x7700, CtrlEnd = 0x7500;
constexpr uint16_t F1 = 0x3B00;
constexpr uint16_t Tab = 0x09, Backspace = 0x08, Enter = 0x0D, Esc = 0x1B, CtrlBackspace = 0x7F;
constexpr uint16_t CtrlB = 0x02, CtrlE = 0x05, CtrlL = 0x0C, CtrlR = 0x12, CtrlS = 0x13, CtrlW = 0x17;
} // namespace key

} // namespace kvt
