// A save journal beside the source that may not be honoured (anyone may
// write it): crossasm names it, writes nothing and ends with status 1; an
// unfinished save that never touched the source is cleared and the run goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "tests/asm/asm_harness.h"
#include "platform/savefile.h"

namespace kvt::asm11::test {
namespace {

// An intent record of a save of PROG.SRC whose TEMP2 never got its name.
std::string intent(const std::string& src) {
    struct stat st;
    EXPECT_EQ(::stat(src.c_str(), &st), 0);
    char b[256];
    std::snprintf(b, sizeof b,
                  "KVT SAVE JOURNAL 2\nFILE PROG.SRC\nID %llu %llu %llu %lld %lld %lld %lld\nOFFSET 0\nTEMP2 "
                  "TEMP2.123\nSIZE 40 0\n",
                  (unsigned long long)st.st_dev, (unsigned long long)st.st_ino, (unsigned long long)st.st_size,
                  (long long)st.st_mtim.tv_sec, (long long)st.st_mtim.tv_nsec, (long long)st.st_ctim.tv_sec,
                  (long long)st.st_ctim.tv_nsec);
    std::string s = b;
    std::snprintf(b, sizeof b, "END %016llx\n", (unsigned long long)journal_seal(s));
    return s + b;
}

int run(std::string& screen) {
    Headless h;
    h.kbd.push(0x1C0D);
    std::vector<std::string> av = {"CROSSASM", "C:\\PROG.SRC", "CROSSASM", "25", "0"};
    std::vector<char*> argv;
    for (std::string& a : av) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = crossasm_main(static_cast<int>(av.size()), argv.data(), h.con);
    for (int row = 0; row < h.video.rows(); ++row) screen += h.video.row_text(row) + "\n";
    return rc;
}

TEST(AsmJournal, AJournalThatMayNotBeHonouredStopsTheRun) {
    ScratchDrive d;
    d.write("PROG.SRC", " NOP\r\n END\r\n");
    d.write("TEMP2.J07", intent(d.host("PROG.SRC")));
    ASSERT_EQ(::chmod(d.host("TEMP2.J07").c_str(), 0666), 0);
    std::string screen;
    EXPECT_EQ(run(screen), 1);
    EXPECT_NE(screen.find("TEMP2.J07"), std::string::npos) << screen;
    EXPECT_FALSE(d.exists("PROG.ASM"));
    EXPECT_FALSE(d.exists("PROG.OBJ"));
    EXPECT_TRUE(d.exists("TEMP2.J07"));
}

TEST(AsmJournal, AnUnfinishedSaveThatNeverTouchedTheSourceIsCleared) {
    ScratchDrive d;
    d.write("PROG.SRC", " NOP\r\n END\r\n");
    d.write("TEMP2.J07", intent(d.host("PROG.SRC")));
    ASSERT_EQ(::chmod(d.host("TEMP2.J07").c_str(), 0600), 0);
    std::string screen;
    EXPECT_EQ(run(screen), 0) << screen;
    EXPECT_FALSE(d.exists("TEMP2.J07"));
    EXPECT_TRUE(d.exists("PROG.OBJ"));
}

} // namespace
} // namespace kvt::asm11::test
