// Adapter class and start-up row count of the host set-up.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Host, AdapterClassFromTerminalHeightOrSetting) {
    struct { int rows; const char* env; int carte; } cases[] = {
        {25, nullptr, 7}, {42, nullptr, 7}, {43, nullptr, 3}, {49, nullptr, 3}, {50, nullptr, 9},
        {120, nullptr, 9}, {25, "vga", 9}, {60, "ega", 3}, {60, "mono", 7}, {60, "", 9},
        {30, "cga", 7},  // an unknown setting falls back to the terminal's height
    };
    for (auto& c : cases) EXPECT_EQ(kvt::adapter_class(c.rows, c.env), c.carte) << c.rows << " " << (c.env ? c.env : "-");
}

TEST(Host, InheritedRowsOnlyWhatTheTerminalCanShow) {
    struct { const char* env; int term; int rows; } cases[] = {
        {nullptr, 60, 25}, {"50", 60, 50}, {"50", 49, 25}, {"43", 43, 43}, {"25", 30, 25},
        {"30", 60, 25}, {"abc", 60, 25},
    };
    for (auto& c : cases) {
        if (c.env) ::setenv("KVT_ROWS", c.env, 1); else ::unsetenv("KVT_ROWS");
        EXPECT_EQ(kvt::inherited_rows(c.term), c.rows) << (c.env ? c.env : "-") << " " << c.term;
    }
    ::unsetenv("KVT_ROWS");
}
