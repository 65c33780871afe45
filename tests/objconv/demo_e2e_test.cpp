// OBJCONV in the demo workspace, started from the shell's menu on a real
// pseudo-terminal: the workspace links it with its help line and lists it
// (and SRCIMP) in the demo project; after an assembly it writes DEMO.S19.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "objconv/image.h"
#include "platform/keyboard.h"
#include "tests/common/scratch.h"
#include "tests/platform/vtharness.h"

namespace kvt::test {
namespace {

namespace fs = std::filesystem;

TEST(DemoWorkspace, ObjconvFromTheMenuWritesTheS19) {
    for (const char* p : {"kvtshell", "crossasm", "objconv"})
        if (!fs::exists(fs::path(KVT_BIN_DIR) / p)) GTEST_SKIP() << p << " is not built";
    TempDir dir("kvtdemo");
    fs::path ws = dir.root();
    std::string cmd = std::string(KVT_SOURCE_DIR) + "/scripts/kvt-workspace " + ws.string() + " " + KVT_BIN_DIR;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::string pjt = read_file(ws / "DEMO.PJT");
    EXPECT_NE(pjt.find("\r\nOBJCONV.EXE\r\n"), std::string::npos) << pjt;
    if (fs::exists(fs::path(KVT_BIN_DIR) / "srcimp")) {
        EXPECT_NE(pjt.find("\r\nSRCIMP.EXE\r\n"), std::string::npos) << pjt;
        EXPECT_TRUE(fs::exists(ws / "KV_CMD/SRCIMP.HLP"));
    }
    EXPECT_EQ(read_file(ws / "KV_CMD/OBJCONV.HLP").rfind("OBJECT FILE TO S-RECORDS", 0), 0u);

    VtOptions o;
    o.argv = {std::string(KVT_BIN_DIR) + "/kvtshell", "DEMO"};
    o.cwd = ws.string();
    o.env = {{"KVT_DRIVE_C", ws.string()}, {"TERM", "xterm"}, {"KVT_ADAPTER", "mono"}};
    VtSession s(o);
    ASSERT_TRUE(s.wait_for_text("PROJECT NAME : DEMO.SRC")) << s.screen().text();
    ASSERT_TRUE(s.wait_for_text("OBJCONV")) << s.screen().text();

    s.send("CRO\r");
    ASSERT_TRUE(s.wait_until([&] { return fs::exists(ws / "DEMO.OBJ"); }, 10000)) << s.screen().text();
    ASSERT_TRUE(s.wait_for_text("DEMO.SRC LOADED", 10000)) << s.screen().text();
    s.send("OBJ\r");
    ASSERT_TRUE(s.wait_for_text("DEMO.OBJ -> DEMO.S19", 10000)) << s.screen().text();
    ASSERT_TRUE(s.wait_for_text("DEMO.SRC LOADED", 10000)) << s.screen().text();

    std::string obj = read_file(ws / "DEMO.OBJ"), s19 = read_file(ws / "DEMO.S19");
    objconv::Image a, b;
    objconv::ReadError err;
    ASSERT_TRUE(objconv::read_objimage(std::vector<uint8_t>(obj.begin(), obj.end()), a, err)) << err.text();
    ASSERT_TRUE(objconv::read_srec(s19, b, err)) << err.text();
    EXPECT_EQ(s19.rfind("S00B000044454D4F2E533139", 0), 0u) << s19; // "DEMO.S19"
    EXPECT_EQ(a.count(), b.count());
    EXPECT_TRUE(a.bytes == b.bytes && a.have == b.have);

    s.send_keys({key::End, key::Enter});
    ASSERT_TRUE(s.wait_for_text("QUIT DEVELOPPEMENT SHELL ?")) << s.screen().text();
    s.send("\r");
    EXPECT_TRUE(s.wait_exit(5000).has_value());
}

} // namespace
} // namespace kvt::test
