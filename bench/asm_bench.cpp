// Benchmark of crossasm against GNU as for the 68HC11 (m68hc11-as, then
// m68hc11-objcopy to a binary: the work needed for the same result).
//
// For each size (10^5 and 10^6 lines by default) it generates one program
// in both syntaxes: every instruction form, labels, forward and backward
// references, EQU and data directives, cut into ORG blocks of 1000 lines so
// that the program counter stays in 64 KB. Each tool runs as a child
// process; wall time and peak resident memory (ru_maxrss) are reported side
// by side.
//
//   asm_bench <path of crossasm> [lines...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes both sources: rounds of 20 lines, 50 rounds to an ORG block.
// Labels are named by a letter and the round number. References go back in
// the round, forward to a later line of the round (EQU), and forward to the
// next round (JSR, FDB, BRA); a branch never leaves its ORG block.
void generate(long lines, const std::string& ours, const std::string& gas) {
    FILE* a = std::fopen(ours.c_str(), "wb");
    FILE* g = std::fopen(gas.c_str(), "wb");
    const long rounds = lines / 20 > 0 ? lines / 20 : 1;
    for (long r = 0; r < rounds; ++r) {
        if (r % 50 == 0) std::fputs("        ORG  $1000\r\n", a);
        long rn = r + 1 < rounds ? r + 1 : 0;             // next round (the first after the last)
        bool same_block = (r + 1) % 50 != 0 && r + 1 < rounds;
        long rb = same_block ? r + 1 : r;                 // branch target round
        std::fprintf(a,
                     "A%ld     LDAA #$41\r\n        LDAB <$10\r\n        LDAA <$10,X\r\n        STAA <$20,Y\r\n"
                     "B%ld     LDX  #A%ld\r\n        LDD  $1234\r\n        LDY  #E%ld\r\n        CPD  <0,Y\r\n"
                     "D%ld     BSET $10,#$80\r\n        BRCLR 4,X,#1,D%ld\r\n        JSR  B%ld\r\n"
                     "F%ld     BNE  F%ld\r\n        FCB  1,2,3\r\n        FDB  A%ld,$1234\r\n"
                     "G%ld     FCC  /HELLO/\r\n* a comment line\r\nE%ld     EQU  $1234\r\n"
                     "        ADDD #E%ld\r\nH%ld     MUL\r\n        BRA  A%ld\r\n",
                     r, r, r, r, r, r, rn, r, r, rn, r, r, r, r, rb);
        std::fprintf(g,
                     "A%ld:\tldaa #0x41\n\tldab *0x10\n\tldaa 0x10,x\n\tstaa 0x20,y\n"
                     "B%ld:\tldx #A%ld\n\tldd 0x1234\n\tldy #E%ld\n\tcpd 0,y\n"
                     "D%ld:\tbset *0x10,#0x80\n\tbrclr 4,x,#1,D%ld\n\tjsr B%ld\n"
                     "F%ld:\tbne F%ld\n\t.byte 1,2,3\n\t.word A%ld,0x1234\n"
                     "G%ld:\t.ascii \"HELLO\"\n; a comment line\nE%ld = 0x1234\n"
                     "\taddd #E%ld\nH%ld:\tmul\n\tbra A%ld\n",
                     r, r, r, r, r, r, rn, r, r, rn, r, r, r, r, rb);
    }
    std::fputs("        END\r\n", a);
    std::fclose(a);
    std::fclose(g);
}

struct Measure {
    double seconds = 0;  // wall time
    long maxrss_kb = 0;  // peak resident memory of the child
    int status = -1;     // exit status
};

Measure run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    Measure m;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int nul = open("/dev/null", O_RDWR);
        dup2(nul, 0);
        dup2(nul, 1);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> av;
        for (const std::string& s : argv) av.push_back(const_cast<char*>(s.c_str()));
        av.push_back(nullptr);
        execvp(av[0], av.data());
        _exit(127);
    }
    int st = 0;
    struct rusage ru {};
    wait4(pid, &st, 0, &ru);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.maxrss_kb = ru.ru_maxrss;
    m.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: asm_bench <crossasm> [lines...]\n");
        return 1;
    }
    std::string crossasm = std::filesystem::absolute(argv[1]).string();
    std::vector<long> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    bool gas = std::system("command -v m68hc11-as >/dev/null 2>&1") == 0;

    char tmpl[] = "/tmp/kvt-asmbench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::printf("%10s  %-28s %10s %12s\n", "lines", "tool", "wall s", "peak RSS KB");
    for (long n : sizes) {
        std::string src = dir + "/BENCH.SRC", s = dir + "/bench.s";
        generate(n, src, s);
        Measure c = run({crossasm, "C:\\BENCH.SRC", "CROSSASM", "25", "0"}, {"KVT_DRIVE_C=" + dir});
        std::printf("%10ld  %-28s %10.3f %12ld%s\n", n, "crossasm", c.seconds, c.maxrss_kb,
                    c.status == 0 ? "" : "  (errors!)");
        if (gas) {
            Measure a = run({"m68hc11-as", "-o", dir + "/bench.o", s});
            Measure b = run({"m68hc11-objcopy", "-O", "binary", dir + "/bench.o", dir + "/bench.bin"});
            std::printf("%10ld  %-28s %10.3f %12ld%s\n", n, "m68hc11-as + objcopy", a.seconds + b.seconds,
                        std::max(a.maxrss_kb, b.maxrss_kb), a.status == 0 && b.status == 0 ? "" : "  (failed!)");
            std::printf("%10s  %-28s %10.2fx\n", "", "speed-up", (a.seconds + b.seconds) / c.seconds);
        } else {
            std::printf("%10s  m68hc11-as not installed (binutils-m68hc1x): no comparison\n", "");
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
