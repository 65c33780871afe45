// Printer devices: where LPTn goes, what a printer receives, and the status
// byte a file, a pipe, a FIFO that stops reading and a dead spooler give.
#include "printer/lpt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/scratch.h"

namespace kvt {
namespace {

using K = LptTarget::Kind;

using kvt::test::TempDir;
using kvt::test::read_file;

TEST(LptTarget, ChoosesDeviceFileOrPipe) {
    TempDir d;
    ::mkfifo((d / "fifo").c_str(), 0600);
    struct Case {
        const char* name;
        std::string value;   // "<unset>" for no variable
        K kind;
        std::string where;
    } cases[] = {
        {"LPT1", "<unset>", K::device, "/dev/lp0"},
        {"LPT3", "<unset>", K::device, "/dev/lp2"},
        {"LPT1", "", K::device, "/dev/lp0"},              // empty value: as unset
        {"LPTX", "<unset>", K::device, ""},               // no digit: no default device
        {"LPT1", "/dev/usb/lp0", K::device, "/dev/usb/lp0"}, // device even when absent
        {"LPT1", "/dev/null", K::device, "/dev/null"},
        {"LPT2", d / "fifo", K::device, d / "fifo"},
        {"LPT1", d / "out.txt", K::file, d / "out.txt"},  // missing plain file: created on open
        {"LPT1", "|lpr -P office", K::pipe, "lpr -P office"},
    };
    for (const auto& c : cases) {
        LptTarget t = lpt_target(c.name, c.value == "<unset>" ? nullptr : c.value.c_str());
        EXPECT_EQ(t.kind, c.kind) << c.name << " = " << c.value;
        EXPECT_EQ(t.where, c.where) << c.name << " = " << c.value;
    }
}

TEST(LptStatus, PortRegisterToBiosByte) {
    // Linux lp status lines: 0x80 not busy, 0x40 ack, 0x20 paper out,
    // 0x10 selected, 0x08 no error (active low).
    struct Case { int lp; int bios; const char* what; } cases[] = {
        {0xD8, lpst::ready, "on line, idle"},
        {0x98, lpst::ready | lpst::ack, "on line, ack low"},
        {0x90, lpst::ready | lpst::ack | lpst::ioerror, "error line active"},
        {0xB8, lpst::ready | lpst::ack | lpst::paper, "paper out"},
        {0xC8, lpst::notbusy, "not selected"},
        {0x07 | 0xD8, lpst::ready, "low bits ignored"},
    };
    for (const auto& c : cases) EXPECT_EQ(bios_status(c.lp), c.bios) << c.what;
}

TEST(Lpt, FileIsAppendedInTextMode) {
    TempDir d;
    { std::ofstream(d / "out.txt") << "KEEP\n"; }
    Lpt l;
    ASSERT_TRUE(l.open({K::file, d / "out.txt"}));
    EXPECT_EQ(l.status(), lpst::ready);
    const char text[] = "0000 01         NOP\r\n\nX";
    EXPECT_EQ(l.write(text, sizeof text - 1), sizeof text - 1);
    std::string big(3000, 'A');
    big += '\n';
    EXPECT_EQ(l.write(big.data(), big.size()), big.size()); // crosses the translation buffer
    EXPECT_EQ(l.close(), 0);
    std::string expect = "KEEP\n0000 01         NOP\r\r\n\r\nX" + std::string(3000, 'A') + "\r\n";
    EXPECT_EQ(read_file(d / "out.txt"), expect);
}

TEST(Lpt, OpenFailures) {
    TempDir d;
    Lpt l;
    EXPECT_FALSE(l.open({K::device, d / "no-such-device"}));
    EXPECT_FALSE(l.open({K::device, ""}));
    EXPECT_FALSE(l.open({K::file, d / "missing-dir/out.txt"}));
    EXPECT_FALSE(l.is_open());
    EXPECT_EQ(l.status(), lpst::timeout | lpst::ioerror);
}

TEST(Lpt, PipeFeedsTheCommand) {
    TempDir d;
    Lpt l;
    ASSERT_TRUE(l.open({K::pipe, "cat > '" + (d / "spool") + "'"}));
    EXPECT_EQ(l.status(), lpst::ready);
    EXPECT_EQ(l.write("A\nB\n", 4), 4u);
    EXPECT_EQ(l.close(), 0);    // waits for the command to finish
    EXPECT_EQ(read_file(d / "spool"), "A\r\nB\r\n");
}

TEST(Lpt, DeadSpoolerIsAnIoErrorNotACrash) {
    Lpt l;
    ASSERT_TRUE(l.open({K::pipe, "exit 3"}));
    std::string line(1000, 'x');
    line += '\n';
    // Writing on after the command has gone raises SIGPIPE, which must not end us.
    int st = 0;
    for (int i = 0; i < 200 && !(st & lpst::ioerror); ++i) {
        l.write(line.data(), line.size());
        st = l.status();
        ::usleep(1000);
    }
    EXPECT_TRUE(st & lpst::ioerror);
    EXPECT_EQ(l.close(), -1);
}

TEST(Lpt, StalledDeviceTimesOut) {
    TempDir d;
    std::string fifo = d / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // a reader that never reads
    ASSERT_GE(rd, 0);
    Lpt l;
    l.timeout_ms = 30;
    ASSERT_TRUE(l.open(lpt_target("LPT1", fifo.c_str())));
    EXPECT_EQ(l.status(), lpst::ready);
    std::string block(4096, 'x');
    size_t sent = 0;
    for (int i = 0; i < 64; ++i) {   // more than the FIFO holds
        size_t n = l.write(block.data(), block.size());
        sent += n;
        if (n < block.size()) break;
    }
    EXPECT_LT(sent, 64u * 4096u);
    EXPECT_EQ(l.status() & lpst::timeout, lpst::timeout);
    EXPECT_EQ(l.write("y", 1), 0u);  // stays failed until opened again
    ::close(rd);
}

TEST(Printer, OpensByDosNameThroughTheEnvironment) {
    TempDir d;
    std::string out = d / "lpt2.txt";
    Printer p;
    std::string asked;
    p.getenv = [&](const char* v) -> const char* {
        asked = v;
        return std::string(v) == "KVT_LPT2" ? out.c_str() : nullptr;
    };
    ASSERT_TRUE(p.open("LPT2"));
    EXPECT_EQ(asked, "KVT_LPT2");
    EXPECT_EQ(p.status(1), lpst::ready);
    p.write("L\n", 2);
    p.close();
    EXPECT_EQ(read_file(out), "L\r\n");
    int seen = -1;
    p.status_source = [&](int port) { seen = port; return lpst::paper; };
    EXPECT_EQ(p.status(1), lpst::paper);
    EXPECT_EQ(seen, 1);
}

} // namespace
} // namespace kvt
