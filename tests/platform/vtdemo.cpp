// Test helper program of the host layer (not a user program): writes at the
// cursor row, scrolls its region, starts a child, and echoes the key codes it
// reads, so the end-to-end tests can watch it on an emulated terminal.
//
// vtdemo [scroll|child|full|fullchild|rows|lines N]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/child.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    kvt::HostOptions o;
    o.name = "vtdemo";
    o.full_screen = mode == "full" || mode == "fullchild";
    o.alt_screen = o.full_screen;
    kvt::Host host(o);
    kvt::Video& v = host.video();
    kvt::Keyboard& k = host.keyboard();

    auto print = [&v](std::string_view s) { for (char c : s) v.teletype(static_cast<uint8_t>(c)); };
    // Text in one attribute at the cursor, then the cursor after it.
    auto paint = [&v](std::string_view s, uint8_t attr) {
        for (char c : s) {
            v.write_char_attr(static_cast<uint8_t>(c), attr, 1);
            v.set_cursor(v.cursor_row(), v.cursor_col() + 1);
        }
    };
    k.on_input_end([&] {
        print("INPUT ENDED\r\n");
        host.restore();
    });

    int top = v.cursor_row();
    if (mode == "rows") {
        char buf[64];
        std::snprintf(buf, sizeof buf, "MODEL ROWS %d AT ROW %d\r\n", v.rows(), top);
        print(buf);
    }
    print("DEMO START\r\n");
    paint("INVERSE", 0x70);
    paint(" ", 0x07);
    paint("HIGH", 0x0F);
    paint(" \xC4\xC4 \x82", 0x07);  // code page 437: two line pieces and e acute
    print("\r\n");

    if (mode == "scroll") {
        print("LAST BEFORE SCROLL\r\n");
        v.scroll_up(top, 0, v.rows() - 1, kvt::Video::cols - 1, 1, 0x07);
    } else if (mode == "child") {
        v.flush();
        int st = kvt::run_program({"/bin/sh", "-c", "printf 'CHILD OUTPUT %s\\n' \"$KVT_ROWS\"; exit 3"});
        print("AFTER CHILD " + std::to_string(st) + "\r\n");
    } else if (mode == "fullchild") {
        kvt::ChildOptions co;
        co.normal_screen = true;  // like a command shell started from a full-screen program
        int st = kvt::run_program({"/bin/sh", "-c", "printf 'IN CHILD\\n'"}, co);
        print("AFTER CHILD " + std::to_string(st) + "\r\n");
    } else if (mode == "lines") {
        int n = argc > 2 ? std::atoi(argv[2]) : 0;
        for (int i = 1; i <= n; ++i) print("DEMO LINE " + std::to_string(i) + "\r\n");
    }
    v.set_shape(o.full_screen ? 0 : 6, 7);

    for (;;) {
        uint16_t key = k.wait_key();
        char buf[32];
        std::snprintf(buf, sizeof buf, "KEY %04X\r\n", key);
        print(buf);
        if (key == 'q') break;
    }
    print("BYE\r\n");
    return 0;
}
