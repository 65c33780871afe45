// The README carries the key tables the programs show with F1: every line of
// every help page is in it, word for word, so neither can drift from the other.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "emulator/helptext.h"
#include "shell/kvtshell.h"

namespace kvt::test {
namespace {

struct Page {
    const char* name;
    const HelpPage* page;
};

const Page pages[] = {
    {"menu", &shell::menu_help},          {"chooser", &shell::chooser_help},
    {"editor", &editor_help},             {"errmode", &errmode_help},
    {"viewer", &viewer_help},             {"pick", &pick_help},
    {"block", &block_help},               {"label", &label_help},
    {"labelview", &labelview_help},       {"emu_main", &emu::main_help},
    {"emu_eprom", &emu::eprom_help},      {"emu_debug", &emu::debug_help},
    {"emu_others", &emu::others_help},    {"emu_memmenu", &emu::memmenu_help},
    {"emu_dump", &emu::dump_help},          {"emu_unassemble", &emu::unassemble_help},        {"emu_fill", &emu::fill_help},
    {"emu_interrupt", &emu::interrupt_help}, {"emu_config", &emu::config_help},
};

TEST(HelpTexts, EveryLineIsInTheReadmeAndFitsTheBox) {
    std::ifstream f(KVT_SOURCE_DIR "/README.md");
    ASSERT_TRUE(f) << "README.md not found";
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string readme = ss.str();
    for (const Page& p : pages) {
        ASSERT_FALSE(p.page->lines.empty()) << p.name;
        std::string title = std::string(p.page->place) + ":\n";
        EXPECT_NE(readme.find(title), std::string::npos) << p.name << ": no \"" << title << "\"";
        for (std::string_view l : p.page->lines) {
            EXPECT_LE(l.size(), static_cast<size_t>(help_width)) << p.name << ": " << l;
            EXPECT_NE(readme.find("    " + std::string(l) + "\n"), std::string::npos)
                << p.name << ": the README lacks \"" << l << "\"";
        }
    }
}

} // namespace
} // namespace kvt::test
