// Golden runs: small realistic programs in golden/, each NAME.SRC with the
// exact NAME.ASM, NAME.OBJ and NAME.ERR the assembler must leave (a missing
// expected file means the run must not leave that file).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/asm/asm_harness.h"

namespace kvt::asm11::test {
namespace {

std::optional<std::string> slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return std::nullopt;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(AsmGolden, Programs) {
    namespace fs = std::filesystem;
    int n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(KVT_ASM_GOLDEN)) {
        if (e.path().extension() != ".SRC") continue;
        ++n;
        fs::path base = e.path();
        SCOPED_TRACE(base.filename().string());
        ProgramRun r = assemble_program(*slurp(base));
        auto want = [&](const char* ext) { return slurp(fs::path(base).replace_extension(ext)); };
        std::optional<std::string> lst = want(".ASM"), obj = want(".OBJ"), err = want(".ERR");
        EXPECT_EQ(r.has_asm, lst.has_value());
        if (lst) {
            EXPECT_EQ(r.lst, *lst);
        }
        EXPECT_EQ(r.has_obj, obj.has_value());
        if (obj) {
            EXPECT_EQ(hex(r.obj), hex(*obj));
        }
        EXPECT_EQ(r.has_err, err.has_value());
        if (err) {
            EXPECT_EQ(r.errf, *err);
        }
        EXPECT_EQ(r.rc, err ? 2 : 0);
    }
    EXPECT_GT(n, 0) << "no golden sources found";
}

} // namespace
} // namespace kvt::asm11::test
