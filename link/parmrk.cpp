// PARMRK marks of a raw tty turned into data, damaged bytes and breaks.
#include "link/parmrk.h"

namespace kvt::link {

void ParmrkDecoder::decode(const uint8_t* p, size_t n, std::vector<TtyItem>& out) {
    using K = TtyItem::Kind;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        switch (st_) {
        case St::plain:
            if (c == 0xFF) st_ = St::ff;
            else out.push_back({K::data, c});
            break;
        case St::ff:
            if (c == 0x00) {
                st_ = St::ff00;
                break;
            }
            out.push_back({K::data, 0xFF});
            st_ = St::plain;
            if (c != 0xFF) --i; // a lone $FF: the byte after it is its own
            break;
        case St::ff00:
            out.push_back(c == 0x00 ? TtyItem{K::brk, 0} : TtyItem{K::error, c});
            st_ = St::plain;
            break;
        }
    }
}

} // namespace kvt::link
