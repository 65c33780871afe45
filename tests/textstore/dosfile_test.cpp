// DOS stream behaviour: text-mode translation with positions in file bytes,
// Ctrl+Z, read/write switching, truncation and the failing-write hook.
#include "platform/dosfile.h"
#include "platform/dospath.h"

#include <gtest/gtest.h>

#include "tests/common/scratch.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using kvt::DosFile;
using kvt::test::TempDir;
using kvt::test::read_file;

namespace {

void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace

// Each character read, with the offset before it, for small buffer sizes too,
// so that a CR LF split across two buffer fills is covered.
TEST(DosFile, TextReadCountsCrLfAsTwoBytes) {
    TempDir d;
    const std::string data = "ab\r\ncd\nef\rg\r\n\r\nz";
    put(d.host("t"), data);
    const std::string want = "ab\ncd\nef\rg\n\nz";
    const long long want_pos[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15};
    for (size_t bs : {2u, 3u, 4u, 5u, 4096u}) {
        DosFile f;
        ASSERT_TRUE(f.open(d.host("t"), "rt", nullptr, bs));
        std::string got;
        for (size_t i = 0;; ++i) {
            long long at = f.tell();
            int c = f.getc();
            if (c == DosFile::eof_char) break;
            ASSERT_LT(i, want.size());
            EXPECT_EQ(at, want_pos[i]) << "buffer " << bs << " char " << i;
            got.push_back(static_cast<char>(c));
        }
        EXPECT_EQ(got, want) << "buffer " << bs;
        EXPECT_TRUE(f.eof());
        EXPECT_EQ(f.tell(), static_cast<long long>(data.size()));
    }
}

TEST(DosFile, CtrlZEndsTextReadingButNotBinary) {
    TempDir d;
    put(d.host("z"), "ab\r\n\x1A" "cd\r\n");
    DosFile t;
    ASSERT_TRUE(t.open(d.host("z"), "rt"));
    char buf[16];
    EXPECT_STREQ(t.gets(buf, sizeof buf), "ab\n");
    EXPECT_EQ(t.gets(buf, sizeof buf), nullptr);
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.tell(), 4); // stays on the Ctrl+Z

    DosFile b;
    ASSERT_TRUE(b.open(d.host("z"), "rb"));
    EXPECT_EQ(b.read(buf, sizeof buf), 9u);
    EXPECT_EQ(std::string(buf, 9), std::string("ab\r\n\x1A" "cd\r\n"));
}

TEST(DosFile, TextWriteTurnsLfIntoCrLf) {
    TempDir d;
    DosFile f;
    ASSERT_TRUE(f.open(d.host("w"), "wt+"));
    f.puts("one\ntwo\n");
    f.printf("%s=%d\n", "n", 42);
    EXPECT_EQ(f.tell(), 16);
    EXPECT_EQ(f.length(), 16);
    f.rewind();
    char buf[16];
    EXPECT_STREQ(f.gets(buf, sizeof buf), "one\n");
    EXPECT_EQ(f.tell(), 5);
    ASSERT_EQ(f.close(), 0);
    EXPECT_EQ(read_file(d.host("w")), "one\r\ntwo\r\nn=42\r\n");
}

TEST(DosFile, SeekAndOverwriteInPlaceThenTruncate) {
    TempDir d;
    put(d.host("s"), "aaaa\r\nbbbb\r\ncccc\r\n");
    DosFile f;
    char sbuf[8]; // caller buffer smaller than the file
    ASSERT_TRUE(f.open(d.host("s"), "rt+", sbuf, sizeof sbuf));
    char line[16];
    ASSERT_TRUE(f.gets(line, sizeof line));
    EXPECT_EQ(f.tell(), 6);
    f.puts("BB"); // read then write without a seek in between
    EXPECT_EQ(f.tell(), 8);
    EXPECT_STREQ(f.gets(line, sizeof line), "bb\n"); // and back to reading
    EXPECT_EQ(f.tell(), 12);
    EXPECT_EQ(f.seek(-2, 2), 0);
    EXPECT_EQ(f.tell(), 16);
    EXPECT_EQ(f.chsize(f.tell()), 0);
    EXPECT_EQ(f.length(), 16);
    ASSERT_EQ(f.close(), 0);
    EXPECT_EQ(read_file(d.host("s")), "aaaa\r\nBBbb\r\ncccc");
}

TEST(DosFile, UngetcRestoresTheByteOffset) {
    TempDir d;
    put(d.host("u"), "a\r\nb");
    DosFile f;
    ASSERT_TRUE(f.open(d.host("u"), "rt"));
    EXPECT_EQ(f.getc(), 'a');
    EXPECT_EQ(f.getc(), '\n');
    EXPECT_EQ(f.tell(), 3);
    EXPECT_EQ(f.ungetc('\n'), '\n');
    EXPECT_EQ(f.tell(), 1);
    EXPECT_EQ(f.getc(), '\n');
    EXPECT_EQ(f.getc(), 'b');
    EXPECT_EQ(f.getc(), DosFile::eof_char);
}

TEST(DosFile, AppendModeWritesAtTheEnd) {
    TempDir d;
    put(d.host("a"), "x\r\n");
    {
        DosFile f;
        ASSERT_TRUE(f.open(d.host("a"), "at"));
        f.puts("y\n");
    }
    EXPECT_EQ(read_file(d.host("a")), "x\r\ny\r\n");
}

TEST(DosFile, OpenFailuresAndHelpers) {
    TempDir d;
    DosFile f;
    EXPECT_FALSE(f.open(d.host("missing"), "rt"));
    EXPECT_FALSE(f.open(d.path(), "rt")); // a directory is not a file
    EXPECT_FALSE(f.open(d.host("x"), "qt"));
    EXPECT_FALSE(kvt::file_exists(d.host("x")));
    ASSERT_TRUE(f.open(d.host("x"), "wb+"));
    f.close();
    EXPECT_TRUE(kvt::file_exists(d.host("x")));
    EXPECT_TRUE(kvt::remove_file(d.host("x")));
    EXPECT_FALSE(kvt::file_exists(d.host("x")));
    EXPECT_FALSE(kvt::remove_file(d.host("x")));
}

TEST(DosFile, FailingWritesSetTheErrorFlag) {
    TempDir d;
    DosFile f;
    ASSERT_TRUE(f.open(d.host("f"), "wb+", nullptr, 4));
    f.fail_writes_after(6);
    EXPECT_EQ(f.puts("abcd"), 0);
    EXPECT_EQ(f.puts("efgh"), 0); // buffered: the failure shows at the flush
    EXPECT_NE(f.flush(), 0);
    EXPECT_TRUE(f.error());
    EXPECT_EQ(f.last_errno(), ENOSPC);
    f.close();
    EXPECT_EQ(read_file(d.host("f")), "abcdef");
}

TEST(DosFile, OpenByDosPathThroughTheDriveTable) {
    TempDir d;
    mkdir(d.host("work").c_str(), 0777);
    put(d.host("work/prog.src"), "A\r\n");
    kvt::DosFs fs;
    fs.map('C', d.path());
    DosFile f;
    ASSERT_TRUE(kvt::dos_open(f, fs, "C:\\WORK\\PROG.SRC", "rt"));
    char buf[8];
    EXPECT_STREQ(f.gets(buf, sizeof buf), "A\n");
    ASSERT_TRUE(kvt::dos_open(f, fs, "C:\\WORK\\NEW.ASM", "wt"));
    f.close();
    EXPECT_TRUE(kvt::file_exists(d.host("work/NEW.ASM")));
    EXPECT_FALSE(kvt::dos_open(f, fs, "C:\\WORK\\NONE.SRC", "rt"));
    EXPECT_FALSE(kvt::dos_open(f, fs, "Q:\\X.SRC", "wt")); // drive not ready
}

namespace kvt {
namespace {

TEST(DosFileReopen, FlagsOfAClosedStreamDoNotCarryOver) {
    char tmpl[] = "/tmp/kvtreopenXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    DosFile f;
    EXPECT_EQ(f.getc(), DosFile::eof_char); // on a closed stream: sets the error flag
    EXPECT_TRUE(f.error());
    ASSERT_TRUE(f.open(tmpl, "wt+"));
    EXPECT_FALSE(f.error());
    EXPECT_FALSE(f.eof());
    EXPECT_EQ(f.puts("X\n"), 0);
    EXPECT_EQ(f.close(), 0);
    std::remove(tmpl);
}

} // namespace
} // namespace kvt
