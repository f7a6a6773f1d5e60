// The pipeline's field-processor stage: the frame's fields, the slices' keys by the selector
// tables, the match against the valid rows, the ranking of the hits and their counters.
#include "host/chip/field_stage.h"

#include <algorithm>
#include <cstring>

#include "host/chip/chip_layout.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;
namespace T = L::mem::FP_TCAM;
namespace P = L::mem::FP_POLICY_TABLE;

constexpr int kSlices = 8;
constexpr int kRows = 128;
constexpr uint32_t kKeyBits = 176;
constexpr uint16_t kTpid = 0x8100;

// Bits [bp, bp + len) of an entry into out (len <= 176), LSB first.
void bitsOf(const uint32_t *e, uint32_t bp, uint32_t len, uint32_t *out, int words) {
    std::fill(out, out + words, 0u);
    for (uint32_t i = 0; i < len;) {
        const uint32_t src = bp + i, take = std::min<uint32_t>(32 - src % 32, 32 - i % 32);
        const uint32_t n = std::min(take, len - i);
        const uint32_t chunk = (e[src / 32] >> (src % 32)) & (n >= 32 ? ~0u : (1u << n) - 1u);
        out[i / 32] |= chunk << (i % 32);
        i += n;
    }
}

uint32_t field(const uint32_t *e, L::Field f) {
    uint32_t v = 0;
    bitsOf(e, f.bp, f.len, &v, 1);
    return v;
}

// The fields a key can carry, as the frame and the stages give them.
enum Kind : uint8_t {
    kZero,
    kDrop,
    kPacketRes,
    kL2Format,
    kVlanFormat,
    kLookupStatus,
    kSrcModid,
    kSrcPortTgid,
    kDstModid,
    kDstPortTgid,
    kL4Src,
    kL4Dst,
    kOuterVlan,
    kInnerVlan,
    kEtherType,
    kIpProtocol,
    kSrcIp,
    kDstIp,
    kDscp,
    kIpFlags,
    kTcpControl,
    kTtl,
    kSrcIp6,
    kDstIp6,
    kDstIp6High,
    kSrcIp6High,
    kIp6NextHeader,
    kIp6TrafficClass,
    kIp6FlowLabel,
    kSrcMac,
    kDstMac,
    kUdf1,
    kUdf2,
    kRange,
    kKinds
};

struct Place {
    Kind kind;
    uint8_t offset;
    uint8_t width;
};
struct Code {
    const Place *places;
    int count;
};
template <size_t N>
constexpr Code C(const Place (&p)[N]) {
    return {p, int(N)};
}

// The chip's selector tables (its documentation): per code, what lies where in the selector.
// Fields a code shares between alternatives (SrcPort over SrcModid and SrcPortTgid, Ttl and the
// IPv6 hop limit) are one field here. IpInfo, MHOpcode and SrcMacGroup read as zeros.
constexpr Place f1_0[] = {{kDrop, 31, 1},
                          {kPacketRes, 27, 4},
                          {kL2Format, 23, 2},
                          {kVlanFormat, 25, 2},
                          {kLookupStatus, 0, 16}};
constexpr Place f1_1[] = {
    {kSrcModid, 18, 4}, {kSrcPortTgid, 11, 7}, {kDstModid, 7, 4}, {kDstPortTgid, 0, 7}};
constexpr Place f1_2[] = {{kL4Src, 16, 16}, {kL4Dst, 0, 16}};
constexpr Place f1_3[] = {{kOuterVlan, 16, 16}, {kInnerVlan, 0, 16}};
constexpr Place f1_4[] = {{kEtherType, 16, 16}, {kOuterVlan, 0, 16}};
constexpr Place f1_5[] = {{kEtherType, 8, 16}, {kIpProtocol, 0, 8}};
constexpr Place f1_6[] = {{kInnerVlan, 16, 16}, {kLookupStatus, 0, 16}};
constexpr Place f1_7[] = {
    {kPacketRes, 25, 4}, {kL2Format, 16, 2}, {kVlanFormat, 18, 2}, {kOuterVlan, 0, 16}};
constexpr Code kF1[] = {C(f1_0), C(f1_1), C(f1_2), C(f1_3), C(f1_4), C(f1_5), C(f1_6), C(f1_7)};

constexpr Place f2_0[] = {{kSrcIp, 96, 32},  {kDstIp, 64, 32},    {kIpProtocol, 56, 8},
                          {kL4Src, 40, 16},  {kL4Dst, 24, 16},    {kDscp, 16, 8},
                          {kIpFlags, 14, 2}, {kTcpControl, 8, 6}, {kTtl, 0, 8}};
constexpr Place f2_1[] = {{kSrcIp, 96, 32},  {kDstIp, 64, 32},    {kIpProtocol, 56, 8},
                          {kRange, 40, 16},  {kL4Dst, 24, 16},    {kDscp, 16, 8},
                          {kIpFlags, 14, 2}, {kTcpControl, 8, 6}, {kTtl, 0, 8}};
constexpr Place f2_2[] = {{kSrcIp, 96, 32},  {kDstIp, 64, 32},    {kIpProtocol, 56, 8},
                          {kRange, 40, 16},  {kL4Src, 24, 16},    {kDscp, 16, 8},
                          {kIpFlags, 14, 2}, {kTcpControl, 8, 6}, {kTtl, 0, 8}};
constexpr Place f2_3[] = {{kSrcIp6, 0, 128}};
constexpr Place f2_4[] = {{kDstIp6, 0, 128}};
constexpr Place f2_5[] = {{kDstIp6High, 50, 64},
                          {kIp6NextHeader, 42, 8},
                          {kIp6TrafficClass, 34, 8},
                          {kIp6FlowLabel, 14, 20},
                          {kTtl, 6, 8},
                          {kTcpControl, 0, 6}};
constexpr Place f2_6[] = {
    {kDstMac, 80, 48}, {kSrcMac, 32, 48}, {kEtherType, 16, 16}, {kOuterVlan, 0, 16}};
constexpr Place f2_7[] = {
    {kSrcMac, 64, 48}, {kSrcIp, 32, 32}, {kEtherType, 16, 16}, {kOuterVlan, 0, 16}};
constexpr Place f2_8[] = {
    {kDstMac, 64, 48}, {kDstIp, 32, 32}, {kEtherType, 16, 16}, {kOuterVlan, 0, 16}};
constexpr Place f2_11[] = {{kDstIp6High, 64, 64}, {kSrcIp6High, 0, 64}};
constexpr Place f2_9[] = {{kUdf1, 0, 128}};
constexpr Place f2_10[] = {{kUdf2, 0, 128}};
constexpr Code kF2[] = {C(f2_0), C(f2_1), C(f2_2), C(f2_3), C(f2_4),  C(f2_5),
                        C(f2_6), C(f2_7), C(f2_8), C(f2_9), C(f2_10), C(f2_11)};

constexpr Place f3_0[] = {{kPacketRes, 9, 4}, {kL2Format, 0, 2}, {kVlanFormat, 2, 2}};
constexpr Place f3_1[] = {{kSrcModid, 7, 4}, {kSrcPortTgid, 0, 7}};
constexpr Place f3_2[] = {{kDstModid, 7, 4}, {kDstPortTgid, 0, 7}};
constexpr Place f3_3[] = {{kLookupStatus, 0, 16}};
constexpr Place f3_4[] = {{kDscp, 6, 8}, {kTcpControl, 0, 6}};
constexpr Place f3_5[] = {{kOuterVlan, 0, 16}};
constexpr Place f3_6[] = {{kIpProtocol, 8, 8}, {kDscp, 0, 8}};
constexpr Place f3_7[] = {{kRange, 0, 16}};
constexpr Code kF3[] = {C(f3_0), C(f3_1), C(f3_2), C(f3_3), C(f3_4), C(f3_5), C(f3_6), C(f3_7)};

// FPF2 at key bit 16, FPF1 at 144, FPF3 at 0 (the KEY field's F3, F2 and F1).
constexpr uint32_t kF2At = 16, kF1At = 144;

uint16_t u16(const std::vector<uint8_t> &f, size_t at) {
    return f.size() >= at + 2 ? uint16_t(f[at] << 8 | f[at + 1]) : 0;
}

// A field's value, up to 128 bits, LSB first (left unset: a frame sets the fields it needs).
struct Value {
    uint32_t w[4];
};

// Four bytes as one big-endian word.
inline uint32_t be32(const uint8_t *p) {
    // Byte by byte, so that the host's byte order does not matter (one load and a swap where
    // the host is little-endian, one load where it is big-endian).
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Bytes [at, at + N) of the frame, the last byte least significant (N 4, 6, 8 or 16): whole
// words from the end, the two bytes left of a 6-byte field in the top word.
template <size_t N>
inline Value bytesValue(const std::vector<uint8_t> &f, size_t at) {
    Value v{};
    if (f.size() < at + N) return v;
    const uint8_t *p = f.data() + at;
    v.w[0] = be32(p + N - 4);
    if constexpr (N == 6) v.w[1] = uint32_t(p[0]) << 8 | p[1];
    if constexpr (N >= 8) v.w[1] = be32(p + N - 8);
    if constexpr (N == 16) {
        v.w[2] = be32(p + 4);
        v.w[3] = be32(p);
    }
    return v;
}

bool groupDa(const std::vector<uint8_t> &f) {
    return !f.empty() && (f[0] & 1);
}

bool broadcastDa(const std::vector<uint8_t> &f) {
    return f.size() >= 6 &&
           std::all_of(f.begin(), f.begin() + 6, [](uint8_t c) { return c == 0xff; });
}

bool bitAt(const uint32_t *words, uint32_t i) {
    return (words[i / 32] >> (i % 32) & 1u) != 0;
}

// The lowest row set in a slice's four words of row bits (kRows: none).
int lowestRow(const uint32_t *rows) {
    for (int w = 0; w < 4; ++w) {
        if (rows[w] != 0) return w * 32 + __builtin_ctz(rows[w]);
    }
    return kRows;
}

// Key bits [lo, lo + len) as a number (len <= 63).
uint64_t runValue(const uint32_t *key, uint32_t lo, uint32_t len) {
    const uint32_t w = lo / 32, s = lo % 32;
    uint64_t v = key[w] >> s;
    if (w + 1 < 6) v |= uint64_t(key[w + 1]) << (32 - s);
    if (s != 0 && w + 2 < 6) v |= uint64_t(key[w + 2]) << (64 - s);
    return v & ((uint64_t(1) << len) - 1);
}

// Runs up to this many bits are searched by their bounds, longer ones walked.
constexpr uint32_t kSpanBits = 63;
// The bits of a run's top that index where its search starts.
constexpr uint32_t kTopBits = 8;
// A top value's block of bounds: its first span and the bounds after it (a window this long or
// shorter).
constexpr uint32_t kBucketWords = 8;

// A slice with fewer rows is walked faster than a tree is; more groups than this in one slice
// leave the rest to the walk.
constexpr size_t kIndexRows = 8, kIndexGroups = 16;

// The words of UDF1 and UDF2 of a frame (its VLAN format, L2 format, IP type and protocol, its
// IP header at `ip`) by its FP_UDF_OFFSET row: word w of UDF u is the 4 bytes at 4 x offset - 2
// (plus the IPv4 options' length with the row's ADD_IPV4_OPTIONS), 0 past the frame.
void udfWords(const SbusBlocks &b, const SbusBlocks::TableStore &offsets,
              const std::vector<uint8_t> &frame, uint32_t vlanFormat, uint32_t l2format,
              uint32_t ipType, uint32_t proto, size_t ip, Value *udf1, Value *udf2) {
    const int tags = (vlanFormat & 1) + (vlanFormat >> 1 & 1);
    uint32_t ipCode = 4;
    if (ipType == 1 || ipType == 3) {
        ipCode = proto == 4 ? 2 : proto == 41 ? 3 : 0;
    } else if (ipType == 2) {
        ipCode = 1;
    }
    const uint32_t row = uint32_t(32 * tags) + 8 * l2format + ipCode;
    uint32_t o[2] = {};
    if (!b.entryOf(&offsets, row, o)) return;
    const size_t options = (ipType == 3) ? size_t((frame[ip] & 0x0fu) - 5) * 4 : 0;
    for (int u = 0; u < 2; ++u) {
        for (int w = 0; w < 4; ++w) {
            const uint32_t at6 = uint32_t(24 * u + 6 * w);
            uint32_t bits6 = 0;
            bitsOf(o, at6, 6, &bits6, 1);
            const long start = 4L * long(bits6 & 31u) - 2 + long((bits6 & 32u) ? options : 0);
            uint32_t word = 0;
            if (start >= 0 && frame.size() >= size_t(start) + 4) {
                word = bytesValue<4>(frame, size_t(start)).w[0];
            }
            (u == 0 ? udf1 : udf2)->w[3 - w] = word;
        }
    }
}

// The traffic class of the IPv6 header at `ip`.
uint32_t trafficClass(const std::vector<uint8_t> &frame, size_t ip) {
    return uint32_t((frame[ip] & 0x0f) << 4 | frame[ip + 1] >> 4);
}

// The range checkers' bits of a TCP or UDP frame whose ports are at `l4`: bit h when row h is
// enabled and the port it selects lies within its bounds.
uint32_t rangeBits(const SbusBlocks &b, const SbusBlocks::TableStore &checks,
                   const std::vector<uint8_t> &frame, size_t l4) {
    namespace RC = L::mem::FP_RANGE_CHECK;
    uint32_t bits = 0;
    for (uint32_t h = 0; h < 16 && int(h) < checks.entries; ++h) {
        uint32_t r[2] = {};
        b.entryOf(&checks, h, r);
        if (field(r, RC::ENABLE) == 0) continue;
        const uint32_t port =
            field(r, RC::SOURCE_DESTINATION_SELECT) ? u16(frame, l4) : u16(frame, l4 + 2);
        if (port >= field(r, RC::LOWER_BOUNDS) && port <= field(r, RC::UPPER_BOUNDS)) {
            bits |= 1u << h;
        }
    }
    return bits;
}

}  // namespace

void FieldStage::makeIndex(int sl) {
    Index &x = index_[sl];
    x = Index{};
    const std::vector<Row> &rows = rows_[sl];
    if (rows.size() < kIndexRows) return;
    // The run's top is where the most rows' masks have a run of ones end (a destination
    // field's top), its bottom the lowest such run's start; tried for the few most common tops.
    struct Top {
        uint32_t hi, lo, count;
    };
    std::vector<Top> tops;
    for (const Row &r : rows) {
        for (uint32_t i = 0; i < kKeyBits;) {
            if (!bitAt(r.mask.data(), i)) {
                ++i;
                continue;
            }
            const uint32_t start = i;
            while (i < kKeyBits && bitAt(r.mask.data(), i)) ++i;
            auto t =
                std::find_if(tops.begin(), tops.end(), [&](const Top &o) { return o.hi == i; });
            if (t == tops.end()) {
                tops.push_back({i, start, 1});
            } else {
                t->lo = std::min(t->lo, start);
                ++t->count;
            }
        }
    }
    std::sort(tops.begin(), tops.end(), [](const Top &p, const Top &q) {
        return p.count != q.count ? p.count > q.count : p.hi < q.hi;
    });
    int best = 0;
    for (size_t k = 0; k < tops.size() && k < 4; ++k) {
        Index trial;
        const int n = fillIndex(sl, tops[k].lo, tops[k].hi, trial);
        if (n > best) {
            best = n;
            x = std::move(trial);
        }
    }
    if (best == 0) return;
    Index made;
    // Row set 0 is empty: the nodes without rows point there.
    for (Node &n : x.nodes) n.ends = n.ends < 0 ? 0 : n.ends + 1;
    x.ends.insert(x.ends.begin(), 4, 0u);
    made.lo = x.lo;
    made.hi = x.hi;
    std::copy(std::begin(x.rows), std::end(x.rows), made.rows);
    made.ends = std::move(x.ends);
    made.groups = x.groups;
    for (size_t g = 0; g < made.groups.size(); ++g) {
        Group &grp = made.groups[g];
        grp.root = squeeze(x, x.groups[g].root, made);
        grp.words = 0;
        for (uint32_t w = 0; w < 6; ++w) grp.words |= grp.mask[w] != 0 ? 1u << w : 0u;
    }
    x = std::move(made);
    x.on = true;
    if (x.hi - x.lo <= kSpanBits) {
        for (Group &g : x.groups) makeSpans(x, g);
        return;
    }
    // The walks' first steps, taken once for every value of the run's top 8 bits.
    for (Group &g : x.groups) {
        g.jumps.resize(256);
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t key[6] = {};
            for (uint32_t b = 0; b < 8; ++b) {
                const uint32_t i = x.hi - 8 + b;
                if (v >> b & 1u) key[i / 32] |= 1u << (i % 32);
            }
            Jump &j = g.jumps[v];
            j.at = x.hi;
            std::fill(std::begin(j.rows), std::end(j.rows), 0u);
            j.node = descend(x, key, g.root, &j.at, x.hi - 8, j.rows);
        }
    }
}

int32_t FieldStage::descend(const Index &x, const uint32_t *key, int32_t n, uint32_t *at,
                            uint32_t floor, uint32_t out[4]) {
    // Few branches on the way (a random key's path defeats their prediction): every node has a
    // row set (the first one empty) and a chain (maybe of no bits).
    const Node *nodes = x.nodes.data();
    const uint32_t *ends = x.ends.data();
    uint32_t i = *at;
    for (;;) {
        const Node &node = nodes[n];
        const uint32_t *e = ends + 4 * node.ends;
        out[0] |= e[0];
        out[1] |= e[1];
        out[2] |= e[2];
        out[3] |= e[3];
        if (i == x.lo) return -1;
        if (i - 1 < floor) {
            *at = i;
            return n;  // taken again from here (its rows again too: no matter)
        }
        const int32_t c = node.child[key[(i - 1) / 32] >> ((i - 1) % 32) & 1u];
        if (c < 0) return -1;
        const uint32_t skip = nodes[c].skip;
        if (i - 1 - skip < floor) {
            *at = i;
            return n;  // taken again from here (its rows again too: no matter)
        }
        i -= 1 + skip;
        // Bits [i, i + skip) of the key, the highest first.
        const uint32_t w = i / 32;
        const uint64_t two = key[w] | (w + 1 < 6 ? uint64_t(key[w + 1]) << 32 : 0);
        const uint32_t got = uint32_t((two >> (i % 32)) & ((uint64_t(1) << skip) - 1));
        if (got != nodes[c].bits) return -1;
        n = c;
    }
}

void FieldStage::makeSpans(const Index &x, Group &g) {
    const uint32_t run = x.hi - x.lo;
    // The nodes holding rows: the run's values their prefix covers, [first, last].
    struct Covered {
        uint64_t first, last;
        int32_t ends;
    };
    std::vector<Covered> covered;
    struct At {
        int32_t node;
        uint32_t depth;
        uint64_t prefix;
    };
    std::vector<At> todo = {{g.root, 0, 0}};
    while (!todo.empty()) {
        const At a = todo.back();
        todo.pop_back();
        const Node &n = x.nodes[size_t(a.node)];
        if (n.ends != 0) {
            const uint64_t first = a.prefix << (run - a.depth);
            covered.push_back({first, first | ((uint64_t(1) << (run - a.depth)) - 1), n.ends});
        }
        for (int side = 0; side < 2; ++side) {
            const int32_t c = n.child[side];
            if (c < 0) continue;
            const Node &k = x.nodes[size_t(c)];
            todo.push_back(
                {c, a.depth + 1 + k.skip, ((a.prefix << 1 | uint64_t(side)) << k.skip) | k.bits});
        }
    }
    g.bounds = {0};
    for (const Covered &c : covered) {
        g.bounds.push_back(c.first);
        if (c.last + 1 < (uint64_t(1) << run)) g.bounds.push_back(c.last + 1);
    }
    std::sort(g.bounds.begin(), g.bounds.end());
    g.bounds.erase(std::unique(g.bounds.begin(), g.bounds.end()), g.bounds.end());
    g.spans.assign(g.bounds.size(), {});
    for (size_t i = 0; i < g.bounds.size(); ++i) {
        for (const Covered &c : covered) {
            if (g.bounds[i] < c.first || g.bounds[i] > c.last) continue;
            for (int w = 0; w < 4; ++w)
                g.spans[i][size_t(w)] |= x.ends[4 * size_t(c.ends) + size_t(w)];
        }
    }
    g.lowest.resize(g.spans.size());
    for (size_t i = 0; i < g.spans.size(); ++i) g.lowest[i] = uint8_t(lowestRow(g.spans[i].data()));
    makeWindows(run, g);
}

void FieldStage::makeWindows(uint32_t run, Group &g) {
    g.topBits = std::min(run, kTopBits);
    g.first.resize((size_t(1) << g.topBits) + 1);
    g.window = 0;
    for (size_t t = 0; t < g.first.size(); ++t) {
        const uint64_t start = uint64_t(t) << (run - g.topBits);
        const auto above = t + 1 < g.first.size()
                               ? std::upper_bound(g.bounds.begin(), g.bounds.end(), start)
                               : g.bounds.end();
        g.first[t] = uint16_t(above - g.bounds.begin() - 1);
        if (t > 0) g.window = std::max(g.window, uint32_t(g.first[t] - g.first[t - 1]) + 1);
    }
    g.bounds.insert(g.bounds.end(), g.window, ~uint64_t(0));
    // Each top value's window in one block of its own, when it fits: the first span, then the
    // bounds after it less the top value's first run value (bounds past the window, and those
    // no run value under the top reaches, as the most a word holds).
    g.buckets.clear();
    if (g.window > kBucketWords || run - g.topBits > 31) return;
    g.buckets.assign(size_t(kBucketWords) << g.topBits, ~0u);
    for (size_t t = 0; t + 1 < g.first.size(); ++t) {
        uint32_t *bucket = &g.buckets[t * kBucketWords];
        const uint64_t start = uint64_t(t) << (run - g.topBits);
        bucket[0] = g.first[t];
        for (uint32_t i = 1; i < g.window; ++i) {
            const uint64_t above = g.bounds[g.first[t] + i] - start;
            bucket[i] = uint32_t(std::min<uint64_t>(above, ~0u));
        }
    }
}

void FieldStage::makeJoints() {
    joints_.clear();
    std::fill(std::begin(jointOf_), std::end(jointOf_), int8_t(-1));
    // A slice takes part with one group searched by its bounds.
    const auto alone = [&](int sl) {
        const Index &x = index_[sl];
        return x.on && x.groups.size() == 1 && !x.groups[0].bounds.empty();
    };
    // The same run's top and the same parts outside both runs: a run that starts higher has
    // no mask bit below its start (equal masks say so), so the lower start serves both.
    const auto sameShape = [&](int a, int b) {
        const Index &x = index_[a], &y = index_[b];
        const Group &g = x.groups[0], &h = y.groups[0];
        return x.hi == y.hi && g.key == h.key && g.mask == h.mask && g.f4 == h.f4 &&
               g.f4Mask == h.f4Mask && g.ipType == h.ipType && g.ipTypeMask == h.ipTypeMask;
    };
    for (int sl = 0; sl < kSlices; ++sl) {
        if (!alone(sl) || jointOf_[sl] >= 0) continue;
        uint8_t members = uint8_t(1u << sl);
        for (int other = sl + 1; other < kSlices; ++other) {
            if (alone(other) && jointOf_[other] < 0 && sameShape(sl, other)) {
                members |= uint8_t(1u << other);
            }
        }
        if ((members & (members - 1)) == 0) continue;
        const Index &x = index_[sl];
        Joint j;
        j.slices = members;
        j.lo = x.lo;
        j.hi = x.hi;
        j.lead = sl;
        for (uint32_t m = members; m != 0; m &= m - 1) {
            const int member = __builtin_ctz(m);
            if (index_[member].lo < j.lo) {
                j.lo = index_[member].lo;
                j.lead = member;
            }
        }
        const Group &shape = x.groups[0];
        j.g.key = shape.key;
        j.g.mask = shape.mask;
        j.g.f4 = shape.f4;
        j.g.f4Mask = shape.f4Mask;
        j.g.ipType = shape.ipType;
        j.g.ipTypeMask = shape.ipTypeMask;
        j.g.words = shape.words;
        j.g.root = -1;
        // Every member's bounds (not the padding after them) over the joint's run, once each;
        // at each, every member's lowest row from its own span there.
        for (uint32_t m = members; m != 0; m &= m - 1) {
            const Index &y = index_[__builtin_ctz(m)];
            const Group &g = y.groups[0];
            for (size_t i = 0; i < g.lowest.size(); ++i) {
                j.g.bounds.push_back(g.bounds[i] << (y.lo - j.lo));
            }
        }
        std::sort(j.g.bounds.begin(), j.g.bounds.end());
        j.g.bounds.erase(std::unique(j.g.bounds.begin(), j.g.bounds.end()), j.g.bounds.end());
        j.lowest.assign(j.g.bounds.size(), {});
        for (size_t i = 0; i < j.g.bounds.size(); ++i) {
            std::fill(j.lowest[i].begin(), j.lowest[i].end(), uint8_t(kRows));
            for (uint32_t m = members; m != 0; m &= m - 1) {
                const int member = __builtin_ctz(m);
                const Index &y = index_[member];
                const Group &g = y.groups[0];
                const size_t spans = g.lowest.size();  // the bounds before their padding
                const auto above = std::upper_bound(g.bounds.begin(), g.bounds.begin() + spans,
                                                    j.g.bounds[i] >> (y.lo - j.lo));
                j.lowest[i][size_t(member)] = g.lowest[size_t(above - g.bounds.begin() - 1)];
            }
        }
        makeWindows(x.hi - x.lo, j.g);
        for (uint32_t m = members; m != 0; m &= m - 1) {
            jointOf_[__builtin_ctz(m)] = int8_t(joints_.size());
        }
        joints_.push_back(std::move(j));
    }
}

int32_t FieldStage::squeeze(const Index &from, int32_t n, Index &to) {
    const int32_t at = int32_t(to.nodes.size());
    to.nodes.push_back(from.nodes[size_t(n)]);
    for (int side = 0; side < 2; ++side) {
        int32_t c = from.nodes[size_t(n)].child[side];
        if (c < 0) continue;
        // Down the chain below c while its nodes hold no rows and have one child.
        uint32_t skip = 0, bits = 0;
        for (;;) {
            const Node &k = from.nodes[size_t(c)];
            if (k.ends > 0 || skip == 32 || (k.child[0] >= 0) == (k.child[1] >= 0)) break;
            const int next = k.child[1] >= 0 ? 1 : 0;
            bits = bits << 1 | uint32_t(next);
            ++skip;
            c = k.child[next];
        }
        const int32_t m = squeeze(from, c, to);
        to.nodes[size_t(m)].skip = skip;
        to.nodes[size_t(m)].bits = bits;
        to.nodes[size_t(at)].child[side] = m;
    }
    return at;
}

int FieldStage::fillIndex(int sl, uint32_t lo, uint32_t hi, Index &x) const {
    x = Index{};
    x.lo = lo;
    x.hi = hi;
    uint32_t run[6] = {};
    for (uint32_t i = x.lo; i < x.hi; ++i) run[i / 32] |= 1u << (i % 32);
    int held = 0;
    for (const Row &r : rows_[sl]) {
        // A VaDur part never hits (frames carry 0): the walk tries it.
        if (r.vadur != 0) continue;
        uint32_t len = 0;
        while (len < x.hi - x.lo && bitAt(r.mask.data(), x.hi - 1 - len)) ++len;
        bool prefix = true;
        for (uint32_t i = x.lo; i < x.hi - len && prefix; ++i) prefix = !bitAt(r.mask.data(), i);
        if (!prefix) continue;
        Group g{};
        for (size_t w = 0; w < 6; ++w) {
            g.key[w] = r.key[w] & ~run[w];
            g.mask[w] = r.mask[w] & ~run[w];
        }
        g.f4 = r.f4;
        g.f4Mask = r.f4Mask;
        g.ipType = r.ipType;
        g.ipTypeMask = r.ipTypeMask;
        int32_t n = -1;
        for (const Group &h : x.groups) {
            if (h.key == g.key && h.mask == g.mask && h.f4 == g.f4 && h.f4Mask == g.f4Mask &&
                h.ipType == g.ipType && h.ipTypeMask == g.ipTypeMask) {
                n = h.root;
                break;
            }
        }
        if (n < 0) {
            if (x.groups.size() >= kIndexGroups) continue;
            g.root = n = int32_t(x.nodes.size());
            x.nodes.emplace_back();
            x.groups.push_back(g);
        }
        for (uint32_t d = 0; d < len; ++d) {
            const int side = bitAt(r.key.data(), x.hi - 1 - d) ? 1 : 0;
            if (x.nodes[size_t(n)].child[side] < 0) {
                x.nodes[size_t(n)].child[side] = int32_t(x.nodes.size());
                x.nodes.emplace_back();
            }
            n = x.nodes[size_t(n)].child[side];
        }
        const int at = r.index % kRows;
        Node &end = x.nodes[size_t(n)];
        if (end.ends < 0) {
            end.ends = int32_t(x.ends.size() / 4);
            x.ends.resize(x.ends.size() + 4, 0u);
        }
        x.ends[size_t(end.ends) * 4 + size_t(at / 32)] |= 1u << (at % 32);
        x.rows[at / 32] |= 1u << (at % 32);
        ++held;
    }
    return held;
}

bool FieldStage::groupMatches(const Group &g, const uint32_t *key, uint32_t f4, uint32_t ipType) {
    bool same = (f4 & g.f4Mask) == g.f4 && (ipType & g.ipTypeMask) == g.ipType;
    for (uint32_t m = g.words; m != 0 && same; m &= m - 1) {
        const int w = __builtin_ctz(m);
        same = (key[w] & g.mask[size_t(w)]) == g.key[size_t(w)];
    }
    return same;
}

size_t FieldStage::spanOf(const Group &g, uint32_t lo, uint32_t hi, const uint32_t *key) {
    // The last bound at or below the key's run, by halves over the group's window from the span
    // that the run's top bits give.
    const uint32_t run = hi - lo;
    const uint64_t v = runValue(key, lo, run);
    const size_t top = size_t(v >> (run - g.topBits));
    if (!g.buckets.empty()) {
        // The bounds at or below the run's value in its top value's block, counted: no read
        // waits for another but the span's.
        const uint32_t *bucket = &g.buckets[top * kBucketWords];
        const uint32_t off = uint32_t(v - (uint64_t(top) << (run - g.topBits)));
        uint32_t at = bucket[0];
        for (uint32_t i = 1; i < kBucketWords; ++i) at += bucket[i] <= off ? 1u : 0u;
        return at;
    }
    const uint64_t *bound = g.bounds.data();
    size_t at = g.first[top];
    // The span found lies a few after the first: read while the search goes on.
    if (!g.spans.empty()) __builtin_prefetch(&g.spans[at]);
    for (size_t n = g.window; n > 1;) {
        const size_t half = n / 2;
        at = bound[at + half] <= v ? at + half : at;
        n -= half;
    }
    return at;
}

void FieldStage::walk(const Index &x, const Group &g, const uint32_t *key, uint32_t out[4]) {
    // Down the tree by the key's bits from the run's top: every node passed is a prefix the key
    // has. The first 8 bits in one step.
    int32_t n = g.root;
    uint32_t i = x.hi;
    if (!g.jumps.empty()) {
        const uint32_t p = x.hi - 8, w = p / 32;
        const uint64_t two = key[w] | (w + 1 < 6 ? uint64_t(key[w + 1]) << 32 : 0);
        const Jump &j = g.jumps[size_t((two >> (p % 32)) & 0xffu)];
        for (int k = 0; k < 4; ++k) out[k] |= j.rows[k];
        n = j.node;
        i = j.at;
    }
    if (n >= 0) descend(x, key, n, &i, x.lo, out);
}

void FieldStage::treeHits(int sl, const uint32_t *key, uint32_t f4, uint32_t ipType,
                          uint32_t out[4]) const {
    const Index &x = index_[sl];
    std::fill(out, out + 4, 0u);
    for (const Group &g : x.groups) {
        if (!groupMatches(g, key, f4, ipType)) continue;
        if (g.bounds.empty()) {
            walk(x, g, key, out);
            continue;
        }
        const std::array<uint32_t, 4> &rows = g.spans[spanOf(g, x.lo, x.hi, key)];
        for (int k = 0; k < 4; ++k) out[k] |= rows[size_t(k)];
    }
}

int FieldStage::treeLowest(int sl, const uint32_t *key, uint32_t f4, uint32_t ipType) const {
    const Index &x = index_[sl];
    int lowest = kRows;
    for (const Group &g : x.groups) {
        if (!groupMatches(g, key, f4, ipType)) continue;
        if (!g.bounds.empty()) {
            lowest = std::min<int>(lowest, g.lowest[spanOf(g, x.lo, x.hi, key)]);
            continue;
        }
        uint32_t rows[4] = {};
        walk(x, g, key, rows);
        lowest = std::min(lowest, lowestRow(rows));
    }
    return lowest;
}

void FieldStage::plan(SbusBlocks &b, int port, PortPlan &p) {
    p = PortPlan{};
    p.made = planGen_;
    uint32_t sel[3] = {};
    b.entryOf(fieldSel_, uint32_t(port), sel);
    const uint32_t enable = sliceEnable_ ? sliceEnable_->value : 0xffffu;
    for (int sl = 0; sl < kSlices; ++sl) {
        p.live[sl] = (enable >> sl & 1u) && (enable >> (8 + sl) & 1u);
        if (!p.live[sl] || rows_[sl].empty()) continue;
        uint32_t bits[4] = {};
        b.entryOf(portSel_, uint32_t(port * kSlices + sl), bits);
        // The union of the candidate rows' masks: key bits outside it decide nothing.
        uint32_t mask[6] = {};
        bool any = false;
        for (int w = 0; w < 4; ++w) {
            p.cand[sl][w] = bits[w] & rowBits_[sl][w];
            for (uint32_t c = p.cand[sl][w]; c != 0; c &= c - 1) {
                const Row &r = rows_[sl][size_t(rowAt_[sl][w * 32 + __builtin_ctz(c)])];
                for (int k = 0; k < 6; ++k) mask[k] |= r.mask[size_t(k)];
                any = true;
            }
        }
        if (!any) continue;
        p.any = true;
        uint32_t codes = 0;
        bitsOf(sel, uint32_t(11 * sl), 11, &codes, 1);
        const uint32_t c1 = codes & 7u, c2 = codes >> 3 & 15u, c3 = codes >> 7 & 7u,
                       c4 = codes >> 10 & 1u;
        // Each place's value a word at a time, over the one or two key words it lands in,
        // under the candidates' masks (key bits no row looks at stay 0).
        const auto add = [&](const Code &c, uint32_t base) {
            for (int i = 0; i < c.count; ++i) {
                const Place &pl = c.places[i];
                if (pl.kind == kZero) continue;
                for (uint32_t v = 0; v < pl.width; v += 32) {
                    const uint32_t bit = base + pl.offset + v;
                    if (bit >= kKeyBits) break;
                    const uint32_t n = std::min(32u, pl.width - v), w = bit / 32;
                    const uint64_t under = mask[w] | (w + 1 < 6 ? uint64_t(mask[w + 1]) << 32 : 0);
                    const uint64_t m = (((uint64_t(1) << n) - 1) << bit % 32) & under;
                    if (m == 0) continue;
                    p.puts[sl][p.nPuts[sl]++] = {uint8_t(pl.kind), uint8_t(v / 32),
                                                 uint8_t(w),       uint8_t(bit % 32),
                                                 uint32_t(m),      uint32_t(m >> 32)};
                    p.kinds |= uint64_t(1) << pl.kind;
                    p.udf[sl] = p.udf[sl] || pl.kind == kUdf1 || pl.kind == kUdf2;
                }
            }
        };
        add(kF1[c1], kF1At);
        if (c2 < std::size(kF2)) add(kF2[c2], kF2At);
        add(kF3[c3], 0);
        p.f4[sl] = c4 == 1;
    }
    // Whether slice a's key holds slice b's: every bit b's key takes, a's takes from the same
    // place, with the same F4 and user-defined fields (a's key may take more bits).
    const auto holds = [&](int a, int b) {
        if (p.f4[a] != p.f4[b] || p.udf[a] != p.udf[b]) return false;
        for (int i = 0; i < p.nPuts[b]; ++i) {
            const Put &y = p.puts[b][i];
            bool found = false;
            for (int k = 0; k < p.nPuts[a] && !found; ++k) {
                const Put &x = p.puts[a][k];
                found = x.kind == y.kind && x.word == y.word && x.at == y.at &&
                        x.shift == y.shift && (y.lo & ~x.lo) == 0 && (y.hi & ~x.hi) == 0;
            }
            if (!found) return false;
        }
        return true;
    };
    for (int vs = 0; vs < kSlices; ++vs) {
        const int sl = vphys_[vs] & 7;
        const uint32_t *c = p.cand[sl];
        if (width_[sl] == 0 || !p.live[sl] || (c[0] | c[1] | c[2] | c[3]) == 0) continue;
        p.order[p.nOrder] = uint8_t(sl);
        p.group[p.nOrder++] = uint8_t(vgroup_[vs] & 7);
        const uint32_t *tree = index_[sl].rows;
        p.treeOnly[sl] =
            width_[sl] == 1 && index_[sl].on &&
            ((c[0] & ~tree[0]) | (c[1] & ~tree[1]) | (c[2] & ~tree[2]) | (c[3] & ~tree[3])) == 0;
        p.allTree[sl] = p.treeOnly[sl] && c[0] == tree[0] && c[1] == tree[1] && c[2] == tree[2] &&
                        c[3] == tree[3];
        p.joint[sl] = p.allTree[sl] && jointOf_[sl] >= 0;
        for (int k = 0; k < width_[sl] && sl + k < kSlices; ++k) {
            p.keySlices |= uint8_t(1u << (sl + k));
        }
    }
    // A joint search, made with its lead's key, answers for the port's slices only where that
    // key holds the key of every member whose answer it gives: the members searched by their
    // trees alone.
    for (int sl = 0; sl < kSlices; ++sl) {
        if (!p.joint[sl]) continue;
        const Joint &j = joints_[size_t(jointOf_[sl])];
        for (uint32_t m = j.slices; m != 0; m &= m - 1) {
            const int member = __builtin_ctz(m);
            if (p.allTree[member] && !holds(j.lead, member)) p.joint[sl] = false;
        }
    }
    // The searches made before the hits are looked for: each group's first slice with a tree,
    // one per joint; none where that is a single search (no reads to overlap).
    uint32_t groups = 0, joints = 0;
    int searches = 0;
    for (int o = 0; o < p.nOrder; ++o) {
        const int sl = p.order[o];
        if (groups >> p.group[o] & 1u) continue;
        groups |= 1u << p.group[o];
        if (!index_[sl].on) continue;
        if (p.joint[sl]) {
            const int j = jointOf_[sl];
            if (joints >> j & 1u) continue;
            joints |= 1u << j;
        }
        p.leads |= uint8_t(1u << sl);
        ++searches;
    }
    if (searches < 2) p.leads = 0;
    // The memo's keys: a joint member's key follows from its lead's, where the lead's is kept.
    p.memoSlices = p.keySlices;
    for (int sl = 0; sl < kSlices; ++sl) {
        const int lead = p.joint[sl] ? joints_[size_t(jointOf_[sl])].lead : sl;
        if (lead != sl && (p.keySlices >> lead & 1u)) p.memoSlices &= uint8_t(~(1u << sl));
    }
    int lean = p.nOrder > 0 && p.joint[p.order[0]] ? jointOf_[p.order[0]] : -1;
    for (int o = 0; o < p.nOrder && lean >= 0; ++o) {
        const int sl = p.order[o];
        if (!p.joint[sl] || jointOf_[sl] != lean) lean = -1;
    }
    if (lean >= 0) {
        const int lead = joints_[size_t(lean)].lead;
        if (p.memoSlices == (1u << lead) && !p.udf[lead]) p.lean = int8_t(lean);
    }
}

void FieldStage::find(SbusBlocks &b) {
    int index = 0;
    tcam_ = b.findTable(SbusBlocks::tableAddress("FP_TCAM", 0), &index);
    policy_ = b.findTable(SbusBlocks::tableAddress("FP_POLICY_TABLE", 0), &index);
    portSel_ = b.findTable(SbusBlocks::tableAddress("FP_SLICE_ENTRY_PORT_SEL", 0), &index);
    fieldSel_ = b.findTable(SbusBlocks::tableAddress("FP_PORT_FIELD_SEL", 0), &index);
    sliceMap_ = b.findTable(SbusBlocks::tableAddress("FP_SLICE_MAP", 0), &index);
    sourceMap_ = b.findTable(SbusBlocks::tableAddress("SOURCE_TRUNK_MAP_TABLE", 0), &index);
    ingNextHop_ = b.findTable(SbusBlocks::tableAddress("ING_L3_NEXT_HOP", 0), &index);
    egrNextHop_ = b.findTable(SbusBlocks::tableAddress("EGR_L3_NEXT_HOP", 0), &index);
    meters_ = b.findTable(SbusBlocks::tableAddress("FP_METER_TABLE", 0), &index);
    udfOffset_ = b.findTable(SbusBlocks::tableAddress("FP_UDF_OFFSET", 0), &index);
    rangeCheck_ = b.findTable(SbusBlocks::tableAddress("FP_RANGE_CHECK", 0), &index);
    auxArb_ = b.registerAt(SbusBlocks::registerAddress("AUX_ARB_CONTROL"));
    if (meters_ != nullptr) {
        buckets_.assign(size_t(meters_->entries), Bucket{});
        b.watchRows(*meters_);
    }
    counterBase_ = SbusBlocks::tableAddress("FP_COUNTER_TABLE", 0);
    counters_ = b.findTable(counterBase_, &index);
    sliceConfig_ = b.registerAt(SbusBlocks::registerAddress("FP_SLICE_CONFIG"));
    sliceEnable_ = b.registerAt(SbusBlocks::registerAddress("FP_SLICE_ENABLE"));
    vlanCtrl_ = b.registerAt(SbusBlocks::registerAddress("VLAN_CTRL"));
    if (policy_ != nullptr) {
        policies_.assign(size_t(policy_->entries), Policy{});
        briefs_.assign(size_t(policy_->entries), Brief{});
    }
    found_ = true;
}

void FieldStage::decode(SbusBlocks &b) {
    const uint64_t tc = tcam_ ? SbusBlocks::changesOf(*tcam_) : 0;
    const uint64_t mc = sliceMap_ ? SbusBlocks::changesOf(*sliceMap_) : 0;
    const uint32_t config = sliceConfig_ ? sliceConfig_->value : 0;
    if (tc != tcamChanges_ && tcam_ != nullptr && tcam_->words <= 12) {
        tcamChanges_ = tc;
        for (auto &r : rows_) r.clear();
        std::memset(rowBits_, 0, sizeof(rowBits_));
        uint32_t e[12];
        for (int i = 0; i < tcam_->entries && i < kSlices * kRows; ++i) {
            b.entryAt(*tcam_, i, e);
            if (field(e, T::VALID) != 3) continue;
            Row r{};
            r.index = i;
            bitsOf(e, T::KEY.bp, T::KEY.len, r.key.data(), 6);
            bitsOf(e, T::MASK.bp, T::MASK.len, r.mask.data(), 6);
            for (int w = 0; w < 6; ++w) r.key[size_t(w)] &= r.mask[size_t(w)];
            r.f4Mask = field(e, T::F4_MASK);
            r.f4 = field(e, T::F4) & r.f4Mask;
            r.ipTypeMask = field(e, T::IP_TYPE_MASK);
            r.ipType = field(e, T::IP_TYPE) & r.ipTypeMask;
            r.vadurMask = field(e, T::VADUR_PKT_MASK);
            r.vadur = field(e, T::VADUR_PKT) & r.vadurMask;
            const int sl = i / kRows, at = i % kRows;
            rowAt_[sl][at] = int16_t(rows_[sl].size());
            rowBits_[sl][at / 32] |= 1u << (at % 32);
            rows_[sl].push_back(r);
        }
        anyRows_ = false;
        for (const auto &r : rows_) anyRows_ = anyRows_ || !r.empty();
        for (int sl = 0; sl < kSlices; ++sl) makeIndex(sl);
        makeJoints();
    }
    if (mc != mapChanges_ && sliceMap_ != nullptr) {
        mapChanges_ = mc;
        namespace M = L::mem::FP_SLICE_MAP;
        static const L::Field kPhys[8] = {
            M::VIRTUAL_SLICE_0_PHYSICAL_SLICE_NUMBER, M::VIRTUAL_SLICE_1_PHYSICAL_SLICE_NUMBER,
            M::VIRTUAL_SLICE_2_PHYSICAL_SLICE_NUMBER, M::VIRTUAL_SLICE_3_PHYSICAL_SLICE_NUMBER,
            M::VIRTUAL_SLICE_4_PHYSICAL_SLICE_NUMBER, M::VIRTUAL_SLICE_5_PHYSICAL_SLICE_NUMBER,
            M::VIRTUAL_SLICE_6_PHYSICAL_SLICE_NUMBER, M::VIRTUAL_SLICE_7_PHYSICAL_SLICE_NUMBER};
        static const L::Field kGroup[8] = {
            M::VIRTUAL_SLICE_0_VIRTUAL_SLICE_GROUP, M::VIRTUAL_SLICE_1_VIRTUAL_SLICE_GROUP,
            M::VIRTUAL_SLICE_2_VIRTUAL_SLICE_GROUP, M::VIRTUAL_SLICE_3_VIRTUAL_SLICE_GROUP,
            M::VIRTUAL_SLICE_4_VIRTUAL_SLICE_GROUP, M::VIRTUAL_SLICE_5_VIRTUAL_SLICE_GROUP,
            M::VIRTUAL_SLICE_6_VIRTUAL_SLICE_GROUP, M::VIRTUAL_SLICE_7_VIRTUAL_SLICE_GROUP};
        uint32_t e[2] = {};
        b.entryOf(sliceMap_, 0, e);
        for (int v = 0; v < kSlices; ++v) {
            vphys_[v] = int(field(e, kPhys[v]));
            vgroup_[v] = int(field(e, kGroup[v]));
        }
    }
    if (config != configSeen_) {
        configSeen_ = config;
        namespace S = L::reg::FP_SLICE_CONFIG;
        const uint32_t mode[8] = {S::SLICE_0_MODE.get(config), S::SLICE_1_MODE.get(config),
                                  S::SLICE_2_MODE.get(config), S::SLICE_3_MODE.get(config),
                                  S::SLICE_4_MODE.get(config), S::SLICE_5_MODE.get(config),
                                  S::SLICE_6_MODE.get(config), S::SLICE_7_MODE.get(config)};
        for (int s = 0; s < kSlices; ++s) width_[s] = 1;
        for (int s = 0; s < kSlices; ++s) {
            if (width_[s] == 0) continue;
            if (s % 4 == 0 && mode[s] == 2) {
                width_[s] = 3;
                width_[s + 1] = width_[s + 2] = 0;
            } else if (s % 2 == 0 && mode[s] == 1) {
                width_[s] = 2;
                width_[s + 1] = 0;
            }
        }
    }
}

// The brief's bit fields hold the policy fields they copy.
static_assert(P::L3SW_CHANGE_MACDA_OR_VLAN.len <= 3 && P::ECMP.len <= 1 &&
                  P::METER_PAIR_MODE.len <= 3 && P::COUNTER_MODE.len <= 4 &&
                  P::COUNTER_INDEX.len <= 11 && P::NEXT_HOP_INDEX.len <= 16 &&
                  P::ECMP_PTR.len <= 11 && P::ECMP_COUNT.len <= 5,
              "a policy field wider than the brief's");

inline const FieldStage::Brief &FieldStage::brief(SbusBlocks &b, int index, uint64_t changes) {
    const Brief &brief = briefs_[size_t(index)];
    return brief.seen == changes ? brief : decodePolicy(b, index, changes);
}

const FieldStage::Brief &FieldStage::decodePolicy(SbusBlocks &b, int index, uint64_t changes) {
    Brief &brief = briefs_[size_t(index)];
    Policy &p = policies_[size_t(index)];
    uint32_t e[8] = {};
    b.entryAt(*policy_, index, e);
    p.drop = field(e, P::DROP);
    p.copy = field(e, P::COPY_TO_CPU);
    p.redirKind = field(e, P::PACKET_REDIRECTION);
    p.redirLo = field(e, P::REDIRECTION_LO);
    p.redirHi = field(e, P::REDIRECTION_HI);
    p.changePri = field(e, P::CHANGE_PRIORITY);
    p.newPri = field(e, P::NEWPRI);
    p.dscpKind = field(e, P::CHANGE_DSCP_TOS);
    p.dscp = field(e, P::NEWDSCP_TOS);
    p.mirror = field(e, P::MIRROR);
    p.im = field(e, P::IM_MTP_INDEX);
    p.em = field(e, P::EM_MTP_INDEX);
    p.l3 = field(e, P::L3SW_CHANGE_MACDA_OR_VLAN);
    p.nextHop = field(e, P::NEXT_HOP_INDEX);
    p.ecmp = field(e, P::ECMP);
    p.ecmpPtr = field(e, P::ECMP_PTR);
    p.ecmpCount = field(e, P::ECMP_COUNT);
    p.counterMode = field(e, P::COUNTER_MODE);
    p.counterIndex = field(e, P::COUNTER_INDEX);
    p.pairMode = field(e, P::METER_PAIR_MODE);
    p.meterEven = field(e, P::METER_INDEX_EVEN);
    p.meterOdd = field(e, P::METER_INDEX_ODD);
    p.testEven = field(e, P::METER_TEST_EVEN);
    p.testOdd = field(e, P::METER_TEST_ODD);
    p.updateEven = field(e, P::METER_UPDATE_EVEN);
    p.updateOdd = field(e, P::METER_UPDATE_ODD);
    p.rpDrop = field(e, P::RP_DROP);
    p.rpCopy = field(e, P::RP_COPY_TO_CPU);
    p.rpChangeDscp = field(e, P::RP_CHANGE_DSCP);
    p.rpDscp = field(e, P::RP_DSCP);
    p.ypDrop = field(e, P::YP_DROP);
    p.ypCopy = field(e, P::YP_COPY_TO_CPU);
    p.ypChangeDscp = field(e, P::YP_CHANGE_DSCP);
    p.ypDscp = field(e, P::YP_DSCP);
    p.acts = actsOf(p);
    brief.acts = p.acts;
    brief.l3 = p.l3;
    brief.ecmp = p.ecmp;
    brief.pairMode = p.pairMode;
    brief.counterMode = p.counterMode;
    brief.counterIndex = p.counterIndex;
    brief.nextHop = p.nextHop;
    brief.ecmpPtr = p.ecmpPtr;
    brief.ecmpCount = p.ecmpCount;
    brief.seen = changes;
    return brief;
}

uint32_t FieldStage::actsOf(const Policy &p) {
    const auto bit = [](bool on, Act a) { return on ? 1u << a : 0u; };
    return bit(p.drop != 0, kActDrop) | bit(p.copy != 0, kActCopy) |
           bit(p.redirKind != 0, kActRedir) | bit(p.changePri != 0, kActPri) |
           bit(p.dscpKind != 0, kActDscp) | bit((p.mirror & 1u) != 0, kActIm) |
           bit((p.mirror & 2u) != 0, kActEm) | bit(p.l3 == 1 || p.l3 == 2, kActVlan) |
           bit(p.l3 == 4 || p.l3 == 5, kActMac) | bit(p.l3 == 6 || p.l3 == 7, kActSwitch);
}

inline void FieldStage::count(SbusBlocks &b, int slice, const Brief &p, size_t bytes,
                              Colour colour) {
    const uint32_t mode = p.counterMode & 7u;
    if (mode == 0 || counters_ == nullptr) return;
    int n = -1;
    switch (mode) {
        case 1:
            n = 0;
            break;
        case 2:
            n = 1;
            break;
        case 3:
            n = colour == kRed ? 0 : 1;
            break;
        case 4:
            n = colour == kGreen ? 0 : 1;
            break;
        case 5:
            n = colour == kGreen ? 0 : colour == kRed ? 1 : -1;
            break;
        case 6:
            n = colour == kGreen ? 0 : colour == kYellow ? 1 : -1;
            break;
        default:
            n = colour == kRed ? 0 : colour == kYellow ? 1 : -1;
            break;
    }
    if (n < 0) return;
    const uint32_t row = uint32_t(slice * kRows) + 2 * p.counterIndex + uint32_t(n);
    b.addToEntry(*counters_, row, (p.counterMode & 8u) ? uint32_t(bytes) : 1u);
}

FieldStage::Bucket &FieldStage::bucket(SbusBlocks &b, uint32_t row, uint64_t now, double *cap,
                                       double *rate, bool *chained) {
    namespace M = L::mem::FP_METER_TABLE;
    uint32_t e[2] = {};
    b.entryOf(meters_, row, e);
    Bucket &k = buckets_[row];
    const uint32_t size = field(e, M::BUCKETSIZE);
    *cap = 32768.0 * double(1u << std::min<uint32_t>(size, 15));
    *rate = double(field(e, M::REFRESHCOUNT)) * 64000.0;
    *chained = field(e, M::REFRESH_MODE) != 0;
    // A row the driver wrote (the same value again too: a rule installed anew) starts its bucket
    // again from the count it wrote.
    const uint32_t writes = SbusBlocks::rowWritesOf(*meters_, row);
    if (!k.seen || k.writes != writes || k.row[0] != e[0] || k.row[1] != e[1]) {
        k.seen = true;
        k.writes = writes;
        k.row[0] = e[0];
        k.row[1] = e[1];
        k.bits = std::min(*cap, double(field(e, M::BUCKETCOUNT)) / 2.0);
        k.last = now;
    }
    return k;
}

void FieldStage::refill(Bucket &k, double cap, double rate, uint64_t now, double *overflow) {
    const bool on =
        auxArb_ != nullptr && L::reg::AUX_ARB_CONTROL::FP_REFRESH_ENABLE.get(auxArb_->value);
    const double add = on && now > k.last ? rate * double(now - k.last) / 1e9 : 0.0;
    k.last = now;
    const double sum = k.bits + add;
    if (overflow != nullptr) *overflow = sum > cap ? sum - cap : 0.0;
    k.bits = std::min(cap, sum);
}

FieldStage::Colour FieldStage::meter(SbusBlocks &b, int slice, const Policy &p, size_t bytes) {
    const uint32_t mode = p.pairMode & 7u;
    if (mode == 0 || meters_ == nullptr) return kGreen;
    const uint32_t base = uint32_t(slice * kRows);
    const uint32_t peakRow = base + 2 * p.meterEven, commitRow = base + 2 * p.meterOdd + 1;
    if (commitRow >= buckets_.size()) return kGreen;
    const uint64_t now = host::targetNanos();
    double capP = 0, rateP = 0, capC = 0, rateC = 0;
    bool chainedP = false, chainedC = false;
    Bucket &peak = bucket(b, peakRow, now, &capP, &rateP, &chainedP);
    Bucket &commit = bucket(b, commitRow, now, &capC, &rateC, &chainedC);
    const double bits = double(bytes) * 8.0;
    if (mode == 6 || mode == 7) {
        double overflow = 0;
        refill(commit, capC, rateC, now, &overflow);
        refill(peak, capP, rateP, now, nullptr);
        peak.bits = std::min(capP, peak.bits + overflow);
        if (commit.bits >= bits) {
            commit.bits -= bits;
            return kGreen;
        }
        if (peak.bits >= bits) {
            peak.bits -= bits;
            return kYellow;
        }
        return kRed;
    }
    refill(commit, capC, rateC, now, nullptr);
    refill(peak, capP, rateP, now, nullptr);
    if (mode == 1) {
        Bucket &test = p.testEven ? peak : commit;
        Bucket &take = p.updateEven ? peak : commit;
        if (test.bits < bits) return kRed;
        take.bits = std::max(0.0, take.bits - bits);
        return kGreen;
    }
    if (mode == 2 || mode == 3) {
        if (peak.bits < bits) return kRed;
        peak.bits -= bits;
        if (commit.bits < bits) return kYellow;
        commit.bits -= bits;
        return kGreen;
    }
    return kGreen;
}

bool FieldStage::nextHopVlan(SbusBlocks &b, int index, uint32_t *vid) {
    if (!found_) find(b);
    uint32_t e[1] = {};
    if (!b.entryOf(ingNextHop_, uint32_t(index), e)) return false;
    *vid = L::mem::ING_L3_NEXT_HOP::VLAN_ID.get(e[0]);
    return true;
}

bool FieldStage::nextHopMac(SbusBlocks &b, int index, uint8_t mac[6]) {
    if (!found_) find(b);
    uint32_t e[2] = {};
    if (!b.entryOf(egrNextHop_, uint32_t(index), e)) return false;
    uint32_t m[2] = {};
    const L::Field f = L::mem::EGR_L3_NEXT_HOP::MAC_ADDRESS;
    bitsOf(e, f.bp, f.len, m, 2);
    for (int i = 0; i < 6; ++i)
        mac[i] = uint8_t((i < 2 ? m[1] >> (8 * (1 - i)) : m[0] >> (8 * (5 - i))) & 0xffu);
    return true;
}

// One frame as the steps below see it: its layout (tags, formats, the IP header and the L4
// ports) and the values of the fields its port's keys need.
struct FieldStage::Frame {
    const std::vector<uint8_t> &bytes;
    const Input &input;
    const VlanStage::Ingress &in;
    const L2Engine::Decision &d;
    uint32_t vlanFormat = 0, l2format = 0, ipType = 0, proto = 0;
    uint16_t type = 0;
    size_t inner = 0;  // the inner tag's TCI, if there is one
    size_t ip = 0, l4 = 0;
    bool v4 = false, v6 = false, ports = false;
    Value val[kKinds];

    Frame(const std::vector<uint8_t> &frame, const Input &i)
        : bytes(frame), input(i), in(*i.in), d(*i.l2) {}
};

// One frame's matching: each slice's key, made the first time a row of the slice is tried, the
// slice's tree answers, and the hits found, in the port's memo (the last frame's are of no more
// use). keyOf, treeOf and lowestOf are asked at every slice a frame meets: inlined, as a call
// costs about what their usual answer (already made) does.
struct FieldStage::Match {
    const FieldStage &st;
    SbusBlocks &b;
    const PortPlan &pp;
    Frame &f;
    std::array<uint32_t, 6> keys[kSlices];
    uint32_t f4s[kSlices];
    Hit *hits;
    bool udfDone = false;
    bool keyed[kSlices] = {}, treed[kSlices] = {}, lowed[kSlices] = {};
    uint32_t tree[kSlices][4];
    int low[kSlices];

    Match(const FieldStage &s, SbusBlocks &bus, PortPlan &p, Frame &fr)
        : st(s), b(bus), pp(p), f(fr), hits(p.memo.hits) {}

    // A slice's key from the places its plan keeps (one word past the key for the last put's
    // high half), with its F4 bits.
    __attribute__((always_inline)) void putKey(int sl) {
        uint32_t k[7] = {};
        for (int i = 0; i < pp.nPuts[sl]; ++i) {
            const Put &pt = pp.puts[sl][i];
            const uint64_t wide = uint64_t(f.val[pt.kind].w[pt.word]) << pt.shift;
            k[pt.at] |= uint32_t(wide) & pt.lo;
            k[pt.at + 1] |= uint32_t(wide >> 32) & pt.hi;
        }
        std::copy(k, k + 6, keys[sl].begin());
        f4s[sl] = pp.f4[sl] ? (f.d.drop ? 1u : 0u) << 2 | (f.l2format & 3u) : 0;
    }
    // The user-defined fields by the frame's FP_UDF_OFFSET row, read when a key first needs them.
    __attribute__((always_inline)) void udf() {
        if (udfDone || st.udfOffset_ == nullptr) return;
        udfDone = true;
        udfWords(b, *st.udfOffset_, f.bytes, f.vlanFormat, f.l2format, f.ipType, f.proto, f.ip,
                 &f.val[kUdf1], &f.val[kUdf2]);
    }
    __attribute__((always_inline)) void keyOf(int sl) {
        if (keyed[sl]) return;
        keyed[sl] = true;
        if (pp.udf[sl]) udf();
        putKey(sl);
    }
    // The slice's tree rows the key matches, found the first time one of them is tried.
    __attribute__((always_inline)) const uint32_t *treeOf(int sl) {
        keyOf(sl);
        if (!treed[sl]) {
            treed[sl] = true;
            st.treeHits(sl, keys[sl].data(), f4s[sl], f.ipType, tree[sl]);
        }
        return tree[sl];
    }
    // The lowest of them, for a slice whose tree rows are all candidates.
    __attribute__((always_inline)) int lowestOf(int sl) {
        if (lowed[sl]) return low[sl];
        if (pp.joint[sl]) {
            // One search for the joint's slices, with the key of its lead (which holds theirs).
            const Joint &j = st.joints_[size_t(st.jointOf_[sl])];
            keyOf(j.lead);
            const uint32_t *key = keys[j.lead].data();
            const bool in = groupMatches(j.g, key, f4s[j.lead], f.ipType);
            const std::array<uint8_t, kSlices> *at =
                in ? &j.lowest[spanOf(j.g, j.lo, j.hi, key)] : nullptr;
            for (uint32_t m = j.slices; m != 0; m &= m - 1) {
                const int member = __builtin_ctz(m);
                lowed[member] = true;
                low[member] = at != nullptr ? (*at)[size_t(member)] : kRows;
            }
            return low[sl];
        }
        keyOf(sl);
        lowed[sl] = true;
        low[sl] = st.treeLowest(sl, keys[sl].data(), f4s[sl], f.ipType);
        return low[sl];
    }
    // Whether valid row i of slice sl is a candidate the key hits: a tree row by the tree's
    // answer (its row left unread), any other by its key and masks.
    bool rowHits(int sl, int i) {
        if (!(pp.cand[sl][i / 32] >> (i % 32) & 1u)) return false;
        const Index &x = st.index_[sl];
        if (st.indexed_ && x.on && bitAt(x.rows, uint32_t(i)))
            return bitAt(treeOf(sl), uint32_t(i));
        keyOf(sl);
        const Row &r = st.rows_[sl][size_t(st.rowAt_[sl][i])];
        for (int w = 0; w < 6; ++w) {
            if ((keys[sl][size_t(w)] & r.mask[size_t(w)]) != r.key[size_t(w)]) return false;
        }
        return (f4s[sl] & r.f4Mask) == r.f4 && (f.ipType & r.ipTypeMask) == r.ipType &&
               r.vadur == 0;
    }
    // Whether the keys the memo compares are the memo's, with the same IP type and policies.
    bool sameAsMemo(uint64_t policyChanges) const {
        const Memo &memo = pp.memo;
        bool same = memo.valid && memo.policyChanges == policyChanges && memo.ipType == f.ipType;
        for (uint32_t m = pp.memoSlices; m != 0; m &= m - 1) {
            const int sl = __builtin_ctz(m);
            same = same && keys[sl] == memo.keys[sl] && f4s[sl] == memo.f4s[sl];
        }
        return same;
    }
};

// Decoding and planning: the rows, the slice map and the slice modes decoded again when they
// changed, and the port's plan made again when what it follows changed. The plan, or nullptr
// when no row can hit the port's frames.
inline FieldStage::PortPlan *FieldStage::prepare(SbusBlocks &b, int port) {
    if (!found_) find(b);
    if (tcam_ == nullptr || policy_ == nullptr || portSel_ == nullptr || fieldSel_ == nullptr) {
        return nullptr;
    }
    if (SbusBlocks::changesOf(*tcam_) != tcamChanges_ ||
        (sliceMap_ != nullptr && SbusBlocks::changesOf(*sliceMap_) != mapChanges_) ||
        (sliceConfig_ != nullptr ? sliceConfig_->value : 0) != configSeen_) {
        decode(b);
    }
    if (!anyRows_) return nullptr;
    const uint64_t portSelChanges = SbusBlocks::changesOf(*portSel_);
    const uint64_t fieldSelChanges = SbusBlocks::changesOf(*fieldSel_);
    const uint32_t enable = sliceEnable_ ? sliceEnable_->value : 0xffffu;
    if (tcamChanges_ != planTcam_ || portSelChanges != planPortSel_ ||
        fieldSelChanges != planFieldSel_ || enable != planEnable_ || mapChanges_ != planMap_ ||
        configSeen_ != planConfig_) {
        planTcam_ = tcamChanges_;
        planPortSel_ = portSelChanges;
        planFieldSel_ = fieldSelChanges;
        planEnable_ = enable;
        planMap_ = mapChanges_;
        planConfig_ = configSeen_;
        ++planGen_;
    }
    if (port < 0 || port >= 64) return nullptr;
    PortPlan &pp = plans_[port];
    if (pp.made != planGen_) plan(b, port, pp);
    return pp.any ? &pp : nullptr;
}

// The frame's layout: its tags, its type and L2 format, its IP header and L4 ports.
void FieldStage::layout(Frame &f) const {
    const std::vector<uint8_t> &frame = f.bytes;
    size_t at = 12;
    if (f.in.tagRemoved) {
        at = 16;
        f.vlanFormat |= 1;
    }
    uint32_t innerTpid = vlanCtrl_ ? L::reg::VLAN_CTRL::INNER_TPID.get(vlanCtrl_->value) : 0;
    if (innerTpid == 0) innerTpid = kTpid;
    if (u16(frame, at) == innerTpid || u16(frame, at) == kTpid) {
        f.inner = at + 2;
        at += 4;
        f.vlanFormat |= 2;
    }
    f.type = u16(frame, at);
    if (f.type < 0x600) {
        f.l2format = frame.size() >= at + 5 && frame[at + 2] == 0xaa && frame[at + 3] == 0xaa &&
                             frame[at + 4] == 0x03
                         ? 1
                         : 2;
    }
    const size_t ip = f.ip = at + 2;
    if (f.l2format == 0 && f.type == 0x0800 && frame.size() >= ip + 20 && (frame[ip] >> 4) == 4) {
        const uint32_t ihl = frame[ip] & 0x0fu;
        f.ipType = ihl == 5 ? 1 : 3;
        f.proto = frame[ip + 9];
        // Only a first fragment carries the ports.
        if ((u16(frame, ip + 6) & 0x1fffu) == 0) f.l4 = ip + ihl * 4;
    } else if (f.l2format == 0 && f.type == 0x86dd && frame.size() >= ip + 40) {
        f.ipType = 2;
        f.proto = frame[ip + 6];
        f.l4 = ip + 40;
    }
    f.v4 = f.ipType == 1 || f.ipType == 3;
    f.v6 = f.ipType == 2;
    f.ports = f.l4 != 0 && (f.proto == 6 || f.proto == 17) && frame.size() >= f.l4 + 4;
}

// The fields of the kinds in `need`, each made by its kind (what a frame does not carry stays
// 0); the others are never read, so a frame pays for those its rules look at.
void FieldStage::values(SbusBlocks &b, uint64_t need, Frame &f) const {
    const std::vector<uint8_t> &frame = f.bytes;
    const Input &input = f.input;
    const L2Engine::Decision &d = f.d;
    const size_t ip = f.ip, l4 = f.l4;
    const uint32_t own = d.ownModule & 15u;
    for (uint64_t k = need; k != 0; k &= k - 1) {
        Value &x = f.val[__builtin_ctzll(k)];
        x = Value{};
        switch (Kind(__builtin_ctzll(k))) {
            case kZero:
            case kUdf1:  // read when a key first needs them
            case kUdf2:
            case kKinds:
                break;
            case kDrop:
                x.w[0] = d.drop ? 1 : 0;
                break;
            case kPacketRes:
                if (frame.size() >= 14 && u16(frame, 12) == 0x8808) {
                    x.w[0] = 1;
                } else if (d.bpdu) {
                    x.w[0] = 2;
                } else if (broadcastDa(frame)) {
                    x.w[0] = 3;
                } else if (groupDa(frame)) {
                    x.w[0] = d.unknown ? 9 : 8;
                } else {
                    x.w[0] = d.unknown ? 5 : 4;
                }
                break;
            case kL2Format:
                x.w[0] = f.l2format;
                break;
            case kVlanFormat:
                x.w[0] = f.vlanFormat;
                break;
            case kLookupStatus:
                x.w[0] = input.lookupStatus & 0xffffu;
                break;
            case kSrcModid:
                x.w[0] = own;
                break;
            case kSrcPortTgid: {
                uint32_t e[1] = {};
                b.entryOf(sourceMap_, own * 64 + uint32_t(input.port), e);
                namespace ST = L::mem::SOURCE_TRUNK_MAP_TABLE;
                x.w[0] = ST::PORT_TYPE.get(e[0]) == 1 ? 0x40u | ST::TGID.get(e[0])
                                                      : uint32_t(input.port) & 0x3fu;
                break;
            }
            case kDstModid:
                if (d.trunk >= 0) {
                    x.w[0] = own;
                } else if (d.egress >= 0 && !d.flood) {
                    x.w[0] = d.module >= 0 ? uint32_t(d.module) & 15u : own;
                }
                break;
            case kDstPortTgid:
                if (d.trunk >= 0) {
                    x.w[0] = 0x40u | (uint32_t(d.trunk) & 0x3fu);
                } else if (d.egress >= 0 && !d.flood) {
                    x.w[0] = uint32_t(d.egress) & 0x3fu;
                }
                break;
            case kL4Src:
                if (f.ports) x.w[0] = u16(frame, l4);
                break;
            case kL4Dst:
                if (f.ports) x.w[0] = u16(frame, l4 + 2);
                break;
            case kTcpControl:
                if (f.ports && f.proto == 6 && frame.size() >= l4 + 14)
                    x.w[0] = frame[l4 + 13] & 0x3fu;
                break;
            case kRange:
                if (rangeCheck_ != nullptr && f.ports)
                    x.w[0] = rangeBits(b, *rangeCheck_, frame, l4);
                break;
            case kOuterVlan:
                // Untagged or customer frames: the port's PORT_PRI with the VLAN the VLAN stage
                // gave.
                if (f.in.tagRemoved) {
                    x.w[0] = u16(frame, 14);
                } else {
                    const uint32_t pri =
                        input.portTab ? field(input.portTab, L::mem::PORT_TAB::PORT_PRI) : 0;
                    x.w[0] = (pri & 7u) << 13 | (f.in.vid & 0xfffu);
                }
                break;
            case kInnerVlan:
                if (f.inner != 0) x.w[0] = u16(frame, f.inner);
                break;
            case kEtherType:
                x.w[0] = f.type;
                break;
            case kIpProtocol:
                x.w[0] = f.proto;
                break;
            case kSrcIp:
                if (f.v4) x = bytesValue<4>(frame, ip + 12);
                break;
            case kDstIp:
                if (f.v4) x = bytesValue<4>(frame, ip + 16);
                break;
            case kDscp:
                if (f.v4) x.w[0] = frame[ip + 1] >> 2;
                if (f.v6) x.w[0] = trafficClass(frame, ip) >> 2;
                break;
            case kIpFlags:
                if (f.v4) x.w[0] = (frame[ip + 6] >> 5) & 3u;
                break;
            case kTtl:
                if (f.v4) x.w[0] = frame[ip + 8];
                if (f.v6) x.w[0] = frame[ip + 7];
                break;
            case kSrcIp6:
                if (f.v6) x = bytesValue<16>(frame, ip + 8);
                break;
            case kDstIp6:
                // DstIp6 of an IPv4 frame: its destination in the low 32 bits (the
                // field-processor routing rules match IPv4 hosts and routes there).
                if (f.v4) x = bytesValue<4>(frame, ip + 16);
                if (f.v6) x = bytesValue<16>(frame, ip + 24);
                break;
            case kDstIp6High:
                if (f.v6) x = bytesValue<8>(frame, ip + 24);
                break;
            case kSrcIp6High:
                if (f.v6) x = bytesValue<8>(frame, ip + 8);
                break;
            case kIp6NextHeader:
                if (f.v6) x.w[0] = f.proto;
                break;
            case kIp6TrafficClass:
                if (f.v6) x.w[0] = trafficClass(frame, ip);
                break;
            case kIp6FlowLabel:
                if (f.v6) x.w[0] = uint32_t((frame[ip + 1] & 0x0f) << 16 | u16(frame, ip + 2));
                break;
            case kSrcMac:
                x = bytesValue<6>(frame, 6);
                break;
            case kDstMac:
                x = bytesValue<6>(frame, 0);
                break;
        }
    }
}

// Matching where every slice the port's rows can hit is a member of one joint: its lead's key,
// one search of the joint's bounds, and each slice's lowest row from there: the number of hits,
// or -1 when the keys are the memo's (its hits stand).
int FieldStage::matchJoint(Match &m, uint64_t policyChanges) const {
    const PortPlan &pp = m.pp;
    const Joint &j = joints_[size_t(pp.lean)];
    const int lead = j.lead;
    m.putKey(lead);
    const uint32_t *k = m.keys[lead].data();
    const uint32_t f4 = m.f4s[lead];
    const Memo &memo = pp.memo;
    if (memo.valid && memo.policyChanges == policyChanges && memo.ipType == m.f.ipType &&
        m.keys[lead] == memo.keys[lead] && f4 == memo.f4s[lead]) {
        return -1;
    }
    Hit *const hits = m.hits;
    int n = 0;
    const std::array<uint8_t, kSlices> *at =
        groupMatches(j.g, k, f4, m.f.ipType) ? &j.lowest[spanOf(j.g, j.lo, j.hi, k)] : nullptr;
    uint32_t done = 0;  // bit g: group g has its hit
    for (int o = 0; o < pp.nOrder; ++o) {
        const int sl = pp.order[o];
        const uint32_t g = 1u << pp.group[o];
        const int row = at != nullptr ? (*at)[size_t(sl)] : kRows;
        // Written in place whether it hit or not, kept by the count (see below).
        hits[n] = {{sl, 0, 0}, {sl * kRows + row, 0, 0}, 1};
        const bool hit = row < kRows && (done & g) == 0;
        n += hit;
        done |= hit ? g : 0u;
    }
    return n;
}

// Matching row by row: the first hit of each virtual group, in virtual-slice order, a slice's
// tree answering for its tree rows and its joined slices' rows at the same place hitting too.
// The number of hits, or -1 when the keys are the memo's (its hits stand).
int FieldStage::matchRows(Match &m, uint64_t policyChanges) const {
    const PortPlan &pp = m.pp;
    if (indexed_) {
        for (uint32_t s = pp.memoSlices; s != 0; s &= s - 1) m.keyOf(__builtin_ctz(s));
        if (m.sameAsMemo(policyChanges)) return -1;
    }
    Hit *const hits = m.hits;
    int n = 0;
    bool groupDone[kSlices] = {};
    // Each group's first slice is tried whatever the others find: their trees searched first,
    // one after another, so that the searches' reads overlap.
    for (uint32_t s = indexed_ ? pp.leads : 0; s != 0; s &= s - 1) {
        const int sl = __builtin_ctz(s);
        if (pp.allTree[sl]) {
            m.lowestOf(sl);
        } else {
            m.treeOf(sl);
        }
    }
    for (int o = 0; o < pp.nOrder; ++o) {
        const int sl = pp.order[o];
        const int g = pp.group[o];
        if (groupDone[g]) continue;
        if (indexed_ && pp.allTree[sl]) {
            // Written in place whether it hit or not, kept by the count: whether a route's
            // slice matched is the frame's own, not a branch to predict.
            const int at = m.lowestOf(sl);
            const bool hit = at < kRows;
            hits[n] = {{sl, 0, 0}, {sl * kRows + at, 0, 0}, 1};
            n += hit;
            groupDone[g] = hit;
            continue;
        }
        if (indexed_ && pp.treeOnly[sl]) {
            // Every candidate a tree row of a slice of its own: the lowest candidate the tree
            // matched, without a branch on where it lies.
            const uint32_t *t = m.treeOf(sl), *c = pp.cand[sl];
            const uint64_t lo = (c[0] & t[0]) | uint64_t(c[1] & t[1]) << 32;
            const uint64_t hi = (c[2] & t[2]) | uint64_t(c[3] & t[3]) << 32;
            if ((lo | hi) == 0) continue;
            const int at = lo != 0 ? __builtin_ctzll(lo) : 64 + __builtin_ctzll(hi);
            hits[n++] = {{sl, 0, 0}, {sl * kRows + at, 0, 0}, 1};
            groupDone[g] = true;
            continue;
        }
        // The candidate rows in row order; of the tree rows only those the key matches.
        const Index &x = index_[sl];
        const uint32_t *matched = indexed_ && x.on ? m.treeOf(sl) : nullptr;
        for (int w = 0; w < 4 && !groupDone[g]; ++w) {
            uint32_t todo = pp.cand[sl][w];
            if (matched != nullptr) todo &= matched[w] | ~x.rows[w];
            // The tree rows left are hits by the tree's answer; the others are tried.
            const uint32_t known = matched != nullptr ? todo & x.rows[w] : 0;
            for (uint32_t bits = todo; bits != 0; bits &= bits - 1) {
                const int at = w * 32 + __builtin_ctz(bits);
                if (!(known >> (at % 32) & 1u) && !m.rowHits(sl, at)) continue;
                // Made in its place (a copy would read it back before its stores are done).
                Hit &h = hits[n];
                h = {{sl, 0, 0}, {sl * kRows + at, 0, 0}, 1};
                bool all = true;
                // The joined slices' valid rows at the same place.
                for (int k = 1; k < width_[sl] && all; ++k) {
                    const int other = sl + k;
                    all = other < kSlices && pp.live[other] &&
                          bitAt(rowBits_[other], uint32_t(at)) && m.rowHits(other, at);
                    if (all) {
                        h.slices[h.n] = other;
                        h.rows[h.n++] = other * kRows + at;
                    }
                }
                if (!all) continue;
                ++n;
                groupDone[g] = true;
                break;
            }
        }
    }
    return n;
}

// Resolving the hits in rank order: each hit's colour (from the row whose policy meters), its
// counters, and the action kinds no earlier hit set, acted on in the verdict. Whether a hit
// metered.
bool FieldStage::resolve(SbusBlocks &b, const Hit *hits, int nHits, uint64_t policyChanges,
                         size_t bytes, Verdict &v) {
    bool metered = false;
    Policy coloured;
    uint32_t set = 0;  // the action kinds a hit has decided
    for (int h = 0; h < nHits; ++h) {
        // Each joined row's brief, read once.
        const Brief *briefs[3];
        for (int k = 0; k < hits[h].n; ++k) briefs[k] = &brief(b, hits[h].rows[k], policyChanges);
        Colour colour = kGreen;
        for (int k = 0; k < hits[h].n; ++k) {
            if (briefs[k]->pairMode != 0) {
                metered = true;
                colour = meter(b, hits[h].slices[k], policies_[size_t(hits[h].rows[k])], bytes);
                break;
            }
        }
        for (int k = 0; k < hits[h].n; ++k) {
            const Brief &hb = *briefs[k];
            count(b, hits[h].slices[k], hb, bytes, colour);
            // Red and yellow frames: the colour's actions win over the same kind of action (on
            // a copy; a green frame's policy is read in place, and only for the actions the
            // brief does not hold).
            const Policy &row = policies_[size_t(hits[h].rows[k])];
            const Policy &p = colour == kGreen ? row : (coloured = row);
            uint32_t acts = hb.acts;
            if (colour != kGreen) {
                const bool red = colour == kRed;
                const uint32_t cd = red ? p.rpDrop : p.ypDrop, cc = red ? p.rpCopy : p.ypCopy;
                if (cd != 0) coloured.drop = cd;
                if (cc != 0) coloured.copy = cc;
                if (red ? p.rpChangeDscp : p.ypChangeDscp) {
                    coloured.dscpKind = 3;
                    coloured.dscp = red ? p.rpDscp : p.ypDscp;
                }
                acts = actsOf(coloured);
            }
            act(p, hb, acts & ~set, v);
            set |= acts;
        }
    }
    return metered;
}

// Acting: the action kinds of `kinds` (those no earlier hit set) from a hit's policy and brief
// into the verdict, each applied where it is set.
void FieldStage::act(const Policy &p, const Brief &hb, uint32_t kinds, Verdict &v) {
    for (uint32_t todo = kinds; todo != 0; todo &= todo - 1) {
        switch (Act(__builtin_ctz(todo))) {
            case kActDrop:
                v.drop = p.drop == 1;
                v.keep = p.drop == 2;
                break;
            case kActCopy:
                v.toCpu = p.copy == 1;
                break;
            case kActRedir:
                v.redirectKind = p.redirKind == 2 ? 0 : int(p.redirKind);
                v.redirect = p.redirLo;
                v.ports = p.redirLo | uint64_t(p.redirHi) << 32;
                break;
            case kActPri:
                // The "copy", "TOS" and cancel forms keep the priority the frame has.
                if (p.changePri == 1) {
                    v.cosq = v.cpuCos = int(p.newPri);
                } else if (p.changePri == 2) {
                    v.cpuCos = int(p.newPri);
                } else if (p.changePri == 5 || p.changePri == 9 || p.changePri == 13) {
                    v.newPri = int(p.newPri);
                    v.tagPri = p.changePri != 13;
                }
                break;
            case kActDscp:
                if (p.dscpKind == 1 || p.dscpKind == 3) {
                    v.dscpKind = int(p.dscpKind);
                    v.dscp = p.dscp;
                }
                break;
            case kActIm:
                v.imSlot = int(p.im);
                break;
            case kActEm:
                v.emSlot = int(p.em);
                break;
            case kActVlan:
                if (hb.l3 == 1) v.changeVlan = int(hb.nextHop);
                break;
            case kActMac:
                if (hb.l3 == 4) v.changeMacDa = int(hb.nextHop);
                break;
            case kActSwitch:
                v.l3Switch = int(hb.l3);
                v.l3Ecmp = hb.ecmp != 0;
                v.l3Ptr = hb.ecmpPtr;
                v.l3Count = hb.ecmpCount;
                v.l3NextHop = hb.nextHop;
                break;
        }
    }
}

const FieldStage::Verdict &FieldStage::stage(SbusBlocks &b, const Input &input,
                                             const std::vector<uint8_t> &frame) {
    static const Verdict kNone;
    PortPlan *const pp = prepare(b, input.port);
    if (pp == nullptr) return kNone;
    Frame f(frame, input);
    layout(f);
    values(b, pp->kinds, f);

    // Match: the hits, unless the keys are those of the port's last frame, whose hits are then
    // counted again and whose verdict stands.
    Memo &memo = pp->memo;
    const uint64_t policyChanges = SbusBlocks::changesOf(*policy_);
    Match m(*this, b, *pp, f);
    const int nHits =
        indexed_ && pp->lean >= 0 ? matchJoint(m, policyChanges) : matchRows(m, policyChanges);
    if (nHits < 0) {
        for (int h = 0; h < memo.nHits; ++h) {
            const Hit &hit = memo.hits[h];
            for (int k = 0; k < hit.n; ++k) {
                count(b, hit.slices[k], brief(b, hit.rows[k], policyChanges), frame.size(), kGreen);
            }
        }
        return memo.v;
    }

    // Resolve and act: the verdict is made in the memo's place (the last frame's is of no more
    // use), so that it is never copied there.
    Verdict &v = memo.v;
    v = Verdict{};
    v.hit = nHits != 0;
    const bool metered = resolve(b, m.hits, nHits, policyChanges, frame.size(), v);

    // What this frame found, for the next one with the same keys (not with a meter: its colour
    // is the frame's own).
    memo.valid = indexed_ && !metered;
    if (memo.valid) {
        memo.policyChanges = policyChanges;
        memo.ipType = f.ipType;
        for (uint32_t s = pp->memoSlices; s != 0; s &= s - 1) {
            const int sl = __builtin_ctz(s);
            memo.keys[sl] = m.keys[sl];
            memo.f4s[sl] = m.f4s[sl];
        }
        memo.nHits = nHits;
    }
    return v;
}

}  // namespace chip
