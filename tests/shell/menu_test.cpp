// The main menu: layouts with 0, 5 and 7 recent files, the movement rules
// and the typed-name search.
#include "fixture.h"

namespace kvt::shell::test {
namespace {

struct MenuTest : ShellTest {
    // Starts with `n` recent files R1..Rn.
    void with_recent(int n) {
        std::string lod;
        for (int i = 1; i <= n; ++i) {
            std::string name = "R" + std::to_string(i) + ".SRC";
            write(name, "");
            lod += "C:\\" + name + "\r\n";
        }
        write("KVTSHELL.LOD", lod);
        start();
    }
    // Moves with `k` and returns the highlighted entry.
    std::string after(std::initializer_list<uint16_t> k) {
        keys(k);
        until_end([&] {
            int pos;
            sh->choose(1, &pos);
        });
        return highlighted();
    }
};

TEST_F(MenuTest, NoRecentFiles) {
    with_recent(0);
    EXPECT_EQ(row(4), "");                       // menu row 1 stays blank
    EXPECT_NE(row(5).find("MAIN MENU"), std::string::npos);
    EXPECT_EQ(row(6).substr(0, 9), "ABOUT KVT");
    EXPECT_EQ(sh->menu.mainrow, 3);
    EXPECT_EQ(sh->menu.lastlen, 0);
    EXPECT_EQ(after({key::Right, key::Right, key::Home}), "ABOUT KVT");
    EXPECT_EQ(after({key::Up}), "ABOUT KVT");     // first row of entries
    EXPECT_EQ(after({key::Left}), "ABOUT KVT");   // position 0
    EXPECT_EQ(after({key::End}), "QUIT");
    EXPECT_EQ(row(con.clmax + 2), "QUIT DEVELOPPEMENT SHELL");
}

TEST_F(MenuTest, FiveRecentFilesFillOneRow) {
    with_recent(5);
    EXPECT_EQ(row(4), "LOAD-R1         LOAD-R2         LOAD-R3         LOAD-R4         LOAD-R5");
    EXPECT_NE(row(5).find("MAIN MENU"), std::string::npos); // separator follows directly
    EXPECT_EQ(sh->menu.lastlen, 5);
    EXPECT_EQ(after({key::Down}), "ABOUT KVT"); // column 1 of the first main row
    EXPECT_EQ(after({key::Left}), "LOAD-R5");
    EXPECT_EQ(after({key::Right}), "ABOUT KVT");
}

TEST_F(MenuTest, SevenRecentFilesOnTwoRows) {
    with_recent(7);
    EXPECT_EQ(row(5), "LOAD-R6         LOAD-R7");
    EXPECT_NE(row(6).find("MAIN MENU"), std::string::npos);
    EXPECT_EQ(sh->menu.lastlen, 2);
    EXPECT_EQ(after({key::Right, key::Right, key::Right}), "LOAD-R4");
    EXPECT_EQ(after({key::Down}), "LOAD-R7");      // column clamped to lastlen
    EXPECT_EQ(after({key::Up, key::Up}), "LOAD-R2");
    EXPECT_EQ(after({key::Home, key::Up}), "LOAD-R1");
    EXPECT_EQ(after({key::Home, key::Down, key::Down}), "ABOUT KVT"); // over the separator
    EXPECT_EQ(row(con.clmax + 2), "SYSTEM INFORMATIONS");
}

TEST_F(MenuTest, RecentEntryDescription) {
    with_recent(1);
    EXPECT_EQ(row(con.clmax + 2), "LOAD PROJECT R1.SRC");
}

TEST_F(MenuTest, TypedSearch) {
    with_recent(0);
    EXPECT_EQ(after({'R', 'E'}), "REMOVE ALL");
    EXPECT_EQ(video.bells(), 0);
    EXPECT_EQ(after({'Z'}), "REMOVE ALL");
    EXPECT_EQ(video.bells(), 1);
    EXPECT_EQ(after({'d', 'u'}), "DUPLICATE"); // typed text started anew after the beep
}

TEST_F(MenuTest, TypedTextKeepsEightCharactersAndStillSearches) {
    with_recent(0);
    EXPECT_EQ(after({'D', 'U', 'P', 'L', 'I', 'C', 'A', 'T', 'E', 'Q', 'Q'}), "DUPLICATE");
    EXPECT_EQ(video.bells(), 0); // the ninth and later characters are not added
    EXPECT_EQ(after({key::Home, ' ', 'R', 'E'}), "REMOVE ALL"); // Home cleared the text; a space does nothing
}

TEST_F(MenuTest, EnterReturnsKindAndPosition) {
    with_recent(2);
    keys({key::Right, key::Right, key::Enter});
    int pos = -1;
    EXPECT_EQ(sh->choose(1, &pos), k_about);
    EXPECT_EQ(pos, 2);
    keys({key::Home, key::Right, key::Enter});
    EXPECT_EQ(sh->choose(1, &pos), kind_recent);
    EXPECT_EQ(pos, 1);
    keys({key::Esc});
    EXPECT_EQ(sh->choose(0, &pos), -1);
}

TEST_F(MenuTest, MessageAreaStartsBelowTheMenu) {
    with_recent(0);
    // 12 main entries: 3 rows; msgtop = clmin + menuh + 2.
    EXPECT_EQ(sh->menu.menuh, 5);
    EXPECT_EQ(con.msgtop, 9);
    EXPECT_EQ(row(con.clmax + 1).substr(35, 10), " Messages ");
}

} // namespace
} // namespace kvt::shell::test
