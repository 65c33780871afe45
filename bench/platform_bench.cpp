// Host layer speed: terminal rendering of whole screens and of scrolling
// teletype output (bytes sent per screen), and key decoding throughput.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/keydecode.h"
#include "platform/termsink.h"

namespace {

// Every cell of a 25-row screen rewritten, as a full redraw of the editor does.
void BM_RenderFullScreen(benchmark::State& st) {
    int fd = ::open("/dev/null", O_WRONLY);
    kvt::Video v;
    kvt::TerminalSink sink(fd, v, 25, 80, 0);
    v.attach(&sink);
    uint8_t ch = 'A';
    for (auto _ : st) {
        for (int r = 0; r < 25; ++r) {
            v.set_cursor(r, 0);
            v.write_char_attr(' ', r == 5 ? 0x70 : 0x07, 80);
            for (int c = 0; c < 79; ++c) v.teletype(static_cast<uint8_t>(ch + (c % 26)));
        }
        v.flush();
        ++ch;
    }
    v.attach(nullptr);
    ::close(fd);
    st.SetItemsProcessed(st.iterations() * 25 * 80);
}
BENCHMARK(BM_RenderFullScreen);

// Lines printed at the bottom row: one terminal scroll per line.
void BM_ScrollingOutput(benchmark::State& st) {
    int fd = ::open("/dev/null", O_WRONLY);
    kvt::Video v;
    kvt::TerminalSink sink(fd, v, 25, 80, 0);
    v.attach(&sink);
    v.set_cursor(24, 0);
    const char line[] = "   0012  C000 86 41        LDAA  #'A'     load the letter\r\n";
    for (auto _ : st)
        for (const char* p = line; *p; ++p) v.teletype(static_cast<uint8_t>(*p));
    v.flush();
    v.attach(nullptr);
    ::close(fd);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ScrollingOutput);

void BM_DecodeKeys(benchmark::State& st) {
    std::string input;
    for (int i = 0; i < 100; ++i) input += "abc\x1b[1;5D\x1b[A\x1bOP\x7f\xc3\xa9\r\x1b[3~";
    kvt::KeyDecoder d;
    for (auto _ : st) {
        d.feed(input);
        while (d.has_key()) benchmark::DoNotOptimize(d.pop_key());
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_DecodeKeys);

} // namespace

BENCHMARK_MAIN();
