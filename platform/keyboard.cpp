// The end-of-input rule shared by every key source, and the scripted keyboard.
#include "keyboard.h"

#include <cstdlib>

namespace kvt {

void Keyboard::input_ended() {
    if (end_) end_();
    std::exit(0);
}

bool ScriptedKeyboard::take_key(uint16_t code) {
    for (auto it = q_.begin(); it != q_.end(); ++it)
        if (*it == code) {
            q_.erase(it);
            return true;
        }
    return false;
}

uint16_t ScriptedKeyboard::wait_key() {
    if (q_.empty()) input_ended();
    uint16_t k = q_.front();
    q_.pop_front();
    return k;
}

} // namespace kvt
