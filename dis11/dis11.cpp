// The disassembly of an image into CROSSASM source: code discovery from the
// entry points, labels and EQUs for every target, then one ORG per run of
// bytes with instructions, vectors as FDB, text as FCC and the rest as FCB.
#include "dis11/dis11.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <unordered_map>

#include "disasm/disasm.h"

namespace kvt::dis11 {
namespace {

using disasm::Flow;
using disasm::Insn;
using disasm::Kind;

// What a byte of the image is shown as.
enum class Own : uint8_t {
    data,     // FCB or FCC
    code,     // first byte of an instruction
    code_in,  // a later byte of an instruction
    vec,      // first byte of a vector (FDB)
    vec_in,   // its second byte
};

constexpr uint16_t vectors_first = 0xFFC0; // the vector table of the 68HC11's family
constexpr size_t fcb_per_line = 8;         // bytes of one FCB line
constexpr size_t fcc_per_line = 40;        // characters of one FCC line
constexpr size_t fcc_min = 4;              // shortest text shown as FCC

// Names for the targets of the vectors the 68HC11 defines; the reserved
// ones below $FFD6 get the address's name.
struct VectorName {
    uint16_t at;       // vector address
    const char* name;  // label of its routine
};
constexpr VectorName vector_names[] = {
    {0xFFD6, "SCIISR"},  {0xFFD8, "SPIISR"},  {0xFFDA, "PAIISR"},  {0xFFDC, "PAOVISR"},
    {0xFFDE, "TOFISR"},  {0xFFE0, "TOC5ISR"}, {0xFFE2, "TOC4ISR"}, {0xFFE4, "TOC3ISR"},
    {0xFFE6, "TOC2ISR"}, {0xFFE8, "TOC1ISR"}, {0xFFEA, "TIC3ISR"}, {0xFFEC, "TIC2ISR"},
    {0xFFEE, "TIC1ISR"}, {0xFFF0, "RTIISR"},  {0xFFF2, "IRQISR"},  {0xFFF4, "XIRQISR"},
    {0xFFF6, "SWIISR"},  {0xFFF8, "ILLOP"},   {0xFFFA, "COPFAIL"}, {0xFFFC, "CLMFAIL"},
    {0xFFFE, "RESET"},
};

bool printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

std::string hexname(uint16_t a) {
    char b[8];
    std::snprintf(b, sizeof b, "L%04X", a);
    return b;
}

// "LABEL    TEXT": the label field is 9 places wide.
std::string line(const std::string& label, const std::string& text) {
    std::string s = label;
    s.resize(std::max<size_t>(9, s.size() + 1), ' ');
    return s + text;
}

struct Work {
    const objconv::Image& img;
    std::vector<Own> own = std::vector<Own>(objconv::image_size, Own::data);
    std::vector<uint32_t> limit = std::vector<uint32_t>(objconv::image_size, 0); // end of the run holding an address
    std::vector<bool> wanted = std::vector<bool>(objconv::image_size, false);   // a label is wanted here
    std::unordered_map<uint16_t, std::string> names;                            // better names than Lxxxx
    std::map<uint16_t, std::pair<uint8_t, std::string>> notes;                  // bytes reached but kept as FCB: count, why

    explicit Work(const objconv::Image& i) : img(i) {
        for (const auto& r : img.runs())
            for (uint32_t a = r.adr; a < r.adr + r.nbr; ++a) limit[a] = r.adr + r.nbr;
    }

    std::span<const uint8_t> bytes_at(uint16_t a) const {
        if (!img.have[a]) return {};
        return std::span(img.bytes.data() + a, limit[a] - a);
    }

    // Follows the code from `start`, one straight path at a time.
    void follow(std::vector<uint16_t> todo) {
        while (!todo.empty()) {
            uint32_t a = todo.back();
            todo.pop_back();
            while (a < objconv::image_size && img.have[a] && own[a] == Own::data) {
                Insn in = disasm::decode(bytes_at(uint16_t(a)), uint16_t(a));
                if (in.kind == Kind::undefined) break;
                if (in.kind == Kind::cut) {
                    notes.emplace(uint16_t(a), std::pair(uint8_t(limit[a] - a), "INSTRUCTION CUT BY THE BLOCK'S END"));
                    break;
                }
                if (!in.exact) {
                    notes.emplace(uint16_t(a), std::pair(in.len, "NOT ASSEMBLED SO: " + in.text()));
                    break;
                }
                bool free = true;
                for (uint32_t k = a; k < a + in.len; ++k) free = free && own[k] == Own::data;
                if (!free) break; // runs into code already followed: that reading stands
                own[a] = Own::code;
                for (uint32_t k = a + 1; k < a + in.len; ++k) own[k] = Own::code_in;
                if (in.target) {
                    wanted[*in.target] = true;
                    if (in.flow != Flow::other) todo.push_back(*in.target);
                }
                if (in.ref && in.row && in.row->mode == board::Mode::ext) wanted[*in.ref] = true;
                if (in.flow == Flow::jump || in.flow == Flow::ret) break;
                a += in.len;
            }
        }
    }

    // The vectors the image holds, as FDB words; their targets are entries.
    std::vector<uint16_t> vectors() {
        std::vector<uint16_t> targets;
        std::map<uint16_t, int> uses;
        for (uint32_t v = vectors_first; v < objconv::image_size; v += 2) {
            if (!img.have[v] || !img.have[v + 1] || limit[v] < v + 2) continue;
            own[v] = Own::vec;
            own[v + 1] = Own::vec_in;
            uint16_t t = uint16_t(img.bytes[v] << 8 | img.bytes[v + 1]);
            targets.push_back(t);
            wanted[t] = true;
            ++uses[t];
        }
        // A routine behind one vector is named for it; one shared by several
        // keeps its address's name.
        for (const VectorName& n : vector_names) {
            if (!img.have[n.at] || own[n.at] != Own::vec) continue;
            uint16_t t = uint16_t(img.bytes[n.at] << 8 | img.bytes[n.at + 1]);
            if (uses[t] == 1) names.emplace(t, n.name);
        }
        return targets;
    }

    std::string name_of(uint16_t a) const {
        auto it = names.find(a);
        return it != names.end() ? it->second : hexname(a);
    }
    // A label can stand on the line of an address that starts a line.
    bool on_line(uint16_t a) const {
        return img.have[a] && (own[a] == Own::data || own[a] == Own::code || own[a] == Own::vec);
    }
};

// The delimiter for an FCC text: a character the text does not hold.
char delimiter(std::string_view text) {
    for (char d : std::string_view("'\"/|!#%&+")) 
        if (text.find(d) == std::string_view::npos) return d;
    return 0;
}

} // namespace

Source disassemble(const objconv::Image& img, const Options& opt) {
    Work w(img);
    std::vector<uint16_t> entries = w.vectors();
    for (uint16_t e : opt.entries) {
        entries.push_back(e);
        w.wanted[e] = true;
    }
    w.follow(entries);

    Source out;
    auto& L = out.lines;
    auto runs = img.runs();
    char buf[96];
    std::snprintf(buf, sizeof buf, "* %.40s: %u BYTES IN %zu BLOCKS, DISASSEMBLED BY DIS11",
                  opt.name.empty() ? "IMAGE" : opt.name.c_str(), img.count(), runs.size());
    L.push_back(buf);
    L.push_back("*");

    // Targets that start no line of the image are defined first.
    for (uint32_t a = 0; a < objconv::image_size; ++a) {
        if (!w.wanted[a] || w.on_line(uint16_t(a))) continue;
        L.push_back(line(w.name_of(uint16_t(a)), "EQU   " + disasm::hex4(uint16_t(a))));
        ++out.equs;
    }
    disasm::LabelFn labels = [&w, cache = std::string()](uint16_t a) mutable -> std::string_view {
        if (!w.wanted[a]) return {};
        cache = w.name_of(a);
        return cache;
    };

    for (const auto& r : runs) {
        L.push_back(line("", "ORG   " + disasm::hex4(r.adr)));
        const uint32_t end = r.adr + r.nbr;
        uint32_t a = r.adr;
        while (a < end) {
            const uint16_t at = uint16_t(a);
            std::string label;
            if (w.wanted[at]) {
                label = w.name_of(at);
                ++out.labels;
            }
            if (w.own[at] == Own::code) {
                Insn in = disasm::decode(w.bytes_at(at), at, labels);
                L.push_back(line(label, in.text()));
                out.code_bytes += in.len;
                ++out.insns;
                a += in.len;
                continue;
            }
            if (w.own[at] == Own::vec) {
                uint16_t t = uint16_t(img.bytes[a] << 8 | img.bytes[a + 1]);
                L.push_back(line(label, "FDB   " + w.name_of(t)));
                out.data_bytes += 2;
                a += 2;
                continue;
            }
            // Data up to the next code, vector or label.
            uint32_t stop = a + 1;
            while (stop < end && w.own[stop] == Own::data && !w.wanted[stop] && !w.notes.count(uint16_t(stop))) ++stop;
            if (auto n = w.notes.find(at); n != w.notes.end()) {
                stop = std::min<uint32_t>(a + n->second.first, stop);
                std::string list;
                for (uint32_t k = a; k < stop; ++k) list += (k > a ? "," : "") + disasm::hex2(img.bytes[k]);
                L.push_back(line(label, "FCB   " + list + "  " + n->second.second));
                out.data_bytes += stop - a;
                a = stop;
                continue;
            }
            // Printable text of fcc_min characters or more at a, as FCC.
            uint32_t t = a;
            while (t < stop && t - a < fcc_per_line && printable(img.bytes[t])) ++t;
            std::string text(reinterpret_cast<const char*>(img.bytes.data() + a), t - a);
            char d = delimiter(text);
            if (t - a >= fcc_min && d) {
                L.push_back(line(label, std::string("FCC   ") + d + text + d));
                out.data_bytes += t - a;
                a = t;
                continue;
            }
            // FCB up to the next text worth FCC.
            uint32_t b = a;
            std::string list;
            while (b < stop && b - a < fcb_per_line) {
                if (b > a && printable(img.bytes[b])) {
                    uint32_t k = b;
                    while (k < stop && printable(img.bytes[k])) ++k;
                    if (k - b >= fcc_min) break;
                }
                list += (b > a ? "," : "") + disasm::hex2(img.bytes[b]);
                ++b;
            }
            L.push_back(line(label, "FCB   " + list));
            out.data_bytes += b - a;
            a = b;
        }
    }
    L.push_back(line("", "END"));
    return out;
}

} // namespace kvt::dis11
