// One source line per case, from cases/lines.txt: the bytes it assembles to
// and the errors it reports, through both passes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/asm/asm_harness.h"

namespace kvt::asm11::test {
namespace {

struct LineCase {
    int lineno;                  // line in the cases file
    std::string source;          // the source line
    std::vector<uint8_t> bytes;  // expected object bytes
    std::vector<int> errors;     // expected recorded errors
    uint32_t pc;                 // pc of the line
};

std::vector<LineCase> load_cases() {
    std::ifstream f(KVT_ASM_CASES "/lines.txt");
    std::vector<LineCase> out;
    std::string l;
    int n = 0;
    while (std::getline(f, l)) {
        ++n;
        if (l.empty() || l[0] == '#') continue;
        LineCase c{n, {}, {}, {}, 0};
        size_t bar = l.find('|');
        c.source = l.substr(0, bar);
        std::string rest = l.substr(bar + 1);
        size_t bar2 = rest.find('|');
        if (bar2 != std::string::npos) {
            c.pc = static_cast<uint32_t>(std::stoul(rest.substr(bar2 + 1), nullptr, 16));
            rest.resize(bar2);
        }
        std::istringstream in(rest);
        std::string tok;
        while (in >> tok) {
            if (tok[0] == '!')
                c.errors.push_back(std::stoi(tok.substr(1)));
            else
                c.bytes.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
        }
        out.push_back(c);
    }
    return out;
}

std::string names(const std::vector<int>& errs) {
    std::string s;
    for (int e : errs) s += std::to_string(e) + " " + er[e] + "; ";
    return s;
}

TEST(AsmLines, CasesFile) {
    std::vector<LineCase> cases = load_cases();
    ASSERT_FALSE(cases.empty());
    for (const LineCase& c : cases) {
        SCOPED_TRACE("lines.txt:" + std::to_string(c.lineno) + " \"" + c.source + "\"");
        LineRun r = assemble_one(c.source, c.pc);
        EXPECT_EQ(hex({reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()}),
                  hex({reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()}));
        EXPECT_EQ(names(r.errors), names(c.errors));
    }
}

} // namespace
} // namespace kvt::asm11::test
