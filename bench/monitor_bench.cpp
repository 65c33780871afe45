// The board's link on loopback: one-byte command round trip and 32 KB
// download/upload through `hc11sim serve --listen` (RFC 2217, unpaced),
// against a plain TCP echo/sink/source on the same machine in the same run,
// which is the limit the link can approach.
//   bin/monitor_bench [rounds]
#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hc11sim/simhost.h"

using namespace kvt::board;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

double us_since(Clock::time_point t) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void nodelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool read_n(int fd, uint8_t* p, size_t n) {
    while (n) {
        ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool write_n(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The raw baseline: a peer that answers a 1-byte ping with 1 byte, swallows
// N bytes and answers 1 byte, or sends N bytes when asked.
struct RawPeer {
    int lfd = -1, port = 0;
    std::thread th;
    RawPeer(size_t n) {
        lfd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(lfd, 1);
        socklen_t l = sizeof sa;
        ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &l);
        port = ntohs(sa.sin_port);
        th = std::thread([this, n] {
            int fd = ::accept(lfd, nullptr, nullptr);
            nodelay(fd);
            std::vector<uint8_t> buf(n);
            uint8_t c;
            while (read_n(fd, &c, 1)) {
                if (c == 'P') write_n(fd, &c, 1);                                    // ping
                else if (c == 'S') { read_n(fd, buf.data(), n); write_n(fd, &c, 1); } // sink
                else if (c == 'G') write_n(fd, buf.data(), n);                        // source
            }
            ::close(fd);
        });
    }
    ~RawPeer() {
        th.join();
        ::close(lfd);
    }
};

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    const size_t size = 32 * 1024;

    // The payload: 32 KB at $4000, with $00 (doubled in the stream) and
    // $FF (doubled by Telnet) among the bytes.
    Bytes code(size);
    for (size_t i = 0; i < size; ++i) code[i] = uint8_t(i * 37);
    Bytes dl = {0x00, 0x01, 0x40, 0x00};
    for (uint8_t c : code) {
        dl.push_back(c);
        if (c == 0) dl.push_back(0);
    }
    dl.insert(dl.end(), {0x00, 0xFF});

    // Board link.
    SimProcess sim({"serve", "--listen", "127.0.0.1:0", "--fast"}, "listening on");
    if (!sim.ok()) {
        std::fprintf(stderr, "hc11sim did not start: %s\n", sim.err_text().c_str());
        return 1;
    }
    Rfc2217Client c(Rfc2217Client::connect_tcp(sim.port()));
    c.start();
    if (c.ask({0x01}, 1) != Bytes{'Y'}) return 1;
    std::vector<double> rt;
    for (int i = 0; i < rounds; ++i) {
        auto t = Clock::now();
        Bytes r = c.ask({0x01}, 1);
        rt.push_back(us_since(t));
        if (r != Bytes{'Y'}) return 1;
    }
    std::vector<double> down, up;
    Bytes up_stream;
    for (int i = 0; i < 20; ++i) {
        auto t = Clock::now();
        if (c.ask({0x05}, 1) != Bytes{'Y'} || c.ask(dl, 1, 10000) != Bytes{'Y'}) return 1;
        down.push_back(us_since(t));
        t = Clock::now();
        up_stream = c.ask({0x07}, dl.size(), 10000);
        up.push_back(us_since(t));
        if (up_stream != dl) {
            std::fprintf(stderr, "upload differs from the download\n");
            return 1;
        }
    }

    // Raw socket, same sizes (payload bytes as they are on the board's wire).
    size_t wire = dl.size();
    RawPeer peer(wire);
    int fd = Rfc2217Client::connect_tcp(peer.port);
    std::vector<double> raw_rt, raw_down, raw_up;
    Bytes buf(wire);
    for (int i = 0; i < rounds; ++i) {
        uint8_t p = 'P';
        auto t = Clock::now();
        write_n(fd, &p, 1);
        read_n(fd, &p, 1);
        raw_rt.push_back(us_since(t));
    }
    for (int i = 0; i < 20; ++i) {
        uint8_t s = 'S';
        auto t = Clock::now();
        write_n(fd, &s, 1);
        write_n(fd, dl.data(), wire);
        read_n(fd, &s, 1);
        raw_down.push_back(us_since(t));
        uint8_t g = 'G';
        t = Clock::now();
        write_n(fd, &g, 1);
        read_n(fd, buf.data(), wire);
        raw_up.push_back(us_since(t));
    }
    ::close(fd);

    auto mbs = [&](double us) { return double(size) / us; }; // bytes/us = MB/s
    std::printf("board link (hc11sim serve, RFC 2217 on loopback, unpaced) vs raw TCP loopback\n");
    std::printf("  one-byte command round trip   median %8.1f us   raw %8.1f us\n", median(rt), median(raw_rt));
    std::printf("  32 KB download ($05 + stream) median %8.1f us = %6.1f MB/s   raw %8.1f us = %6.1f MB/s\n",
                median(down), mbs(median(down)), median(raw_down), mbs(median(raw_down)));
    std::printf("  32 KB upload ($07 stream)     median %8.1f us = %6.1f MB/s   raw %8.1f us = %6.1f MB/s\n",
                median(up), mbs(median(up)), median(raw_up), mbs(median(raw_up)));
    std::printf("  (stream on the wire: %zu bytes for 32768 data bytes; 9600 baud would take %.1f s)\n",
                wire, double(wire) * 10 / 9600);
    return 0;
}
