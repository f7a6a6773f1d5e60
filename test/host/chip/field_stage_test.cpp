// The model's field stage: its prefix trees give the same verdicts and counts as trying every
// candidate row in turn, over random rows (prefix-shaped routes and hosts on the destination
// address, overlapping, beside rows of other shapes, invalid rows and never-hitting VaDur
// parts), random port selections, field selections, slice enables, joined slices and groups;
// and they follow every write of the rows and policies at once.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/chip/chip_layout.h"
#include "host/chip/field_stage.h"
#include "host/chip/sbus.h"
#include "test/support/gcc_bounds.h"

namespace {

namespace L = chip::layout;
namespace T = L::mem::FP_TCAM;
namespace P = L::mem::FP_POLICY_TABLE;
using chip::SbusBlocks;

void putBits(uint32_t *e, uint32_t bp, uint32_t len, const uint32_t *value) {
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t bit = bp + i;
        e[bit / 32] &= ~(1u << (bit % 32));
        e[bit / 32] |= (value[i / 32] >> (i % 32) & 1u) << (bit % 32);
    }
}

void put(uint32_t *e, L::Field f, uint32_t v) {
    putBits(e, f.bp, f.len, &v);
}

// Bits [at, at + n) of a 176-bit key set.
void ones(uint32_t *k, uint32_t at, uint32_t n) {
    for (uint32_t i = at; i < at + n && i < 176; ++i) k[i / 32] |= 1u << (i % 32);
}

// Two copies of the same tables, one for each way of finding the hits.
struct Twin {
    SbusBlocks a, b;
    void table(const char *name, int index, const uint32_t *e, int words) {
        const uint32_t addr = SbusBlocks::tableAddress(name, index);
        ASSERT_TRUE(a.setTableEntry(addr, e, words)) << name << " " << index;
        ASSERT_TRUE(b.setTableEntry(addr, e, words));
    }
    void reg(const char *name, uint32_t v) {
        const uint32_t addr = SbusBlocks::registerAddress(name);
        ASSERT_TRUE(a.setRegisterValue(addr, v)) << name;
        ASSERT_TRUE(b.setRegisterValue(addr, v));
    }
    // The same FP_COUNTER_TABLE in both (each row checked); how many rows count at least `least`.
    int sameCounters(uint32_t least) {
        int counted = 0;
        for (int i = 0; i < 1024; ++i) {
            const uint32_t addr = SbusBlocks::tableAddress("FP_COUNTER_TABLE", i);
            uint32_t ca = 0, cb = 0;
            EXPECT_TRUE(a.tableEntry(addr, &ca, 1));
            EXPECT_TRUE(b.tableEntry(addr, &cb, 1));
            EXPECT_EQ(cb, ca) << "counter " << i;
            counted += ca >= least;
        }
        return counted;
    }
};

// A few destinations that share their leading bits, so that prefixes overlap.
const uint32_t kV4[] = {0x0a010203, 0x0a010277, 0x0a010901, 0x0ac80001, 0xc0a80101, 0x0a0102ff};
const uint32_t kV6[][4] = {{0x1, 0x0, 0xdb80000, 0x20010db8},
                           {0x2, 0x5, 0xdb80000, 0x20010db8},
                           {0x1, 0x0, 0x0, 0xfe800000}};

struct Rules {
    std::mt19937 rng;
    explicit Rules(uint32_t seed) : rng(seed) {}
    bool upper = false;
    uint32_t pick(uint32_t n) { return rng() % n; }

    // One FP_TCAM row: a route or host on the destination (IPv4 in the low 32 bits of the IPv6
    // field at key bits 16..143, the upper 96 bits masked or not, or IPv6), with the routing
    // rules' LookupStatus and IP_TYPE parts, or random masks over the key. Slices of style 0
    // hold IPv4 rows of one kind, 1 IPv6 rows, 2 a mix of all, 3 mostly random masks.
    void row(uint32_t *e, int style) {
        uint32_t key[6] = {}, mask[6] = {};
        const uint32_t shapes[4] = {pick(20) == 0 ? 9u : 0u, pick(20) == 0 ? 9u : 5u, pick(10),
                                    pick(3) == 0 ? 0u : 9u};
        const uint32_t shape = shapes[style & 3];
        uint32_t ipType = pick(4), ipTypeMask = pick(2) ? 3 : 0;
        if (shape < 5) {
            const uint32_t len = pick(33), dst = kV4[pick(6)] ^ (pick(3) == 0 ? rng() : 0);
            ones(mask, 48 - len, len);
            key[0] = dst << 16;
            key[1] = dst >> 16;
            if (style == 0 ? upper : pick(2) != 0)
                ones(mask, 48, 96);  // the upper 96 bits zero too
            ipType = 1;
        } else if (shape < 7) {
            const uint32_t len = pick(129);
            const uint32_t *dst = kV6[pick(3)];
            ones(mask, 144 - len, len);
            putBits(key, 16, 128, dst);
            ipType = 2;
        } else {
            // Any shape: random bits of the destination's field and around it.
            for (int w = 0; w < 6; ++w) mask[w] = rng() & rng() & rng();
            const uint32_t dst = kV4[pick(6)];
            key[0] = dst << 16;
            key[1] = dst >> 16;
        }
        // The routed bit of LookupStatus, in most rules.
        if (pick(4) != 0) {
            ones(mask, 144 + 8, 1);
            if (pick(2)) ones(key, 144 + 8, 1);
        }
        mask[5] &= 0xffffu;  // 176 bits
        for (int w = 0; w < 6; ++w) key[w] &= mask[w] | (pick(8) == 0 ? rng() : 0);
        std::fill(e, e + 12, 0u);
        put(e, T::VALID, pick(12) == 0 ? pick(3) : 3);
        putBits(e, T::KEY.bp, T::KEY.len, key);
        putBits(e, T::MASK.bp, T::MASK.len, mask);
        put(e, T::IP_TYPE, ipType);
        put(e, T::IP_TYPE_MASK, ipTypeMask);
        if (pick(8) == 0) {
            put(e, T::F4_MASK, pick(16));
            put(e, T::F4, pick(16));
        }
        if (pick(30) == 0) {
            put(e, T::VADUR_PKT_MASK, 1);
            put(e, T::VADUR_PKT, 1);
        }
    }
    // A policy whose actions and counter tell its row from the others.
    void policy(int index, uint32_t *e) {
        std::fill(e, e + 6, 0u);
        put(e, P::PACKET_REDIRECTION, 1);
        put(e, P::REDIRECTION_LO, uint32_t(index));
        if (pick(3) == 0) {
            put(e, P::CHANGE_PRIORITY, 1);
            put(e, P::NEWPRI, pick(8));
        }
        if (pick(5) == 0) put(e, P::DROP, 1 + pick(2));
        put(e, P::COUNTER_MODE, 1);
        put(e, P::COUNTER_INDEX, uint32_t(index % 128) / 2);
    }
};

// An IPv4 UDP frame to `dst`, 68 bytes (its FCS's place zero).
std::vector<uint8_t> ipv4To(uint32_t dst) {
    std::vector<uint8_t> f = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x01, 0x00, 0x00, 0x5e, 0x00,
                              0x53, 0x02, 0x08, 0x00, 0x45, 0,    0,    46,   0,    0,
                              0,    0,    64,   17,   0,    0,    192,  0,    2,    1};
    for (int shift = 24; shift >= 0; shift -= 8) f.push_back(uint8_t(dst >> shift));
    f.resize(68, 0);
    return f;
}

QEL_GCC12_FALSE_BOUNDS_BEGIN
std::vector<uint8_t> frameTo(std::mt19937 &rng) {
    std::vector<uint8_t> f = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x01,
                              0x00, 0x00, 0x5e, 0x00, 0x53, 0x02};
    if (rng() % 4 != 0) {
        uint32_t dst = kV4[rng() % 6];
        if (rng() % 2) dst ^= 1u << (rng() % 32);
        f = ipv4To(dst);
    } else {
        const uint32_t *dst = kV6[rng() % 3];
        const uint8_t ip[] = {0x86, 0xdd, 0x60, 0, 0, 0, 0, 8, 17, 64};
        f.insert(f.end(), std::begin(ip), std::end(ip));
        f.insert(f.end(), 16, 0x11);
        for (int w = 3; w >= 0; --w) {
            for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(dst[w] >> s));
        }
        if (rng() % 2) f.back() ^= 0x40;
    }
    f.resize(68, 0);
    return f;
}
QEL_GCC12_FALSE_BOUNDS_END

std::string text(const chip::FieldStage::Verdict &v) {
    std::ostringstream o;
    o << v.hit << v.drop << v.keep << v.toCpu << " redirect " << v.redirectKind << ":" << v.redirect
      << " cosq " << v.cosq << " cpu " << v.cpuCos << " pri " << v.newPri << v.tagPri;
    return o.str();
}

// A frame of port 1 (bound for port 3) through the walk on t.a and the trees on t.b: both
// verdicts, the walk's first.
std::pair<chip::FieldStage::Verdict, chip::FieldStage::Verdict> onPort1(
    chip::FieldStage &walk, chip::FieldStage &trees, Twin &t, uint32_t lookupStatus,
    const std::vector<uint8_t> &f) {
    const uint32_t portTab[4] = {};
    chip::VlanStage::Ingress in;
    chip::L2Engine::Decision d;
    d.egress = 3;
    chip::FieldStage::Input input;
    input.port = 1;
    input.portTab = portTab;
    input.in = &in;
    input.l2 = &d;
    input.lookupStatus = lookupStatus;
    const chip::FieldStage::Verdict want = walk.stage(t.a, input, f);
    return {want, trees.stage(t.b, input, f)};
}

TEST(FieldStageTest, PrefixTreesGiveTheWalksVerdicts) {
    std::mt19937 rng(73);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Twin t;
        Rules r(uint32_t(round) * 7919u + 1);
        // Most slices full of rows, a few sparse or empty.
        uint32_t e[12];
        int styles[8];
        for (int sl = 0; sl < 8; ++sl) {
            styles[sl] = int(r.pick(4));
            r.upper = r.pick(2) != 0;
            const int rows = r.pick(4) == 0 ? int(r.pick(10)) : 100 + int(r.pick(29));
            for (int i = 0; i < rows; ++i) {
                const int index = sl * 128 + int(r.pick(128));
                r.row(e, styles[sl]);
                t.table("FP_TCAM", index, e, 12);
                r.policy(index, e);
                t.table("FP_POLICY_TABLE", index, e, 6);
            }
        }
        const int ports[] = {1, 2, 5};
        for (int port : ports) {
            for (int sl = 0; sl < 8; ++sl) {
                uint32_t sel[4] = {~0u, ~0u, ~0u, ~0u};
                if (r.pick(3) == 0) {
                    for (uint32_t &w : sel) w = r.rng() | r.rng();
                }
                if (r.pick(10) == 0) std::fill(sel, sel + 4, 0u);
                t.table("FP_SLICE_ENTRY_PORT_SEL", port * 8 + sl, sel, 4);
            }
            // Per slice F1 0 (LookupStatus at 144), F2 mostly 4 (the IPv6 destination at 16),
            // sometimes 8 (MAC and IPv4 destination) or 0, F3 0, F4 either.
            uint32_t fsel[3] = {};
            const uint32_t f2s[] = {4, 4, 4, 8, 0};
            for (int sl = 0; sl < 8; ++sl) {
                const uint32_t code = f2s[r.pick(5)] << 3 | r.pick(2) << 10;
                putBits(fsel, uint32_t(11 * sl), 11, &code);
            }
            t.table("FP_PORT_FIELD_SEL", port, fsel, 3);
        }
        // Slices on, now and then one off (in either enable); some joined; groups by pairs or
        // all apart.
        uint32_t enable = 0xffff;
        if (r.pick(2)) enable &= ~(1u << r.pick(16));
        t.reg("FP_SLICE_ENABLE", enable);
        t.reg("FP_SLICE_CONFIG", r.pick(3) == 0 ? 1u | 2u << 8 : 0u);
        namespace M = L::mem::FP_SLICE_MAP;
        const L::Field phys[8] = {
            M::VIRTUAL_SLICE_0_PHYSICAL_SLICE_NUMBER, M::VIRTUAL_SLICE_1_PHYSICAL_SLICE_NUMBER,
            M::VIRTUAL_SLICE_2_PHYSICAL_SLICE_NUMBER, M::VIRTUAL_SLICE_3_PHYSICAL_SLICE_NUMBER,
            M::VIRTUAL_SLICE_4_PHYSICAL_SLICE_NUMBER, M::VIRTUAL_SLICE_5_PHYSICAL_SLICE_NUMBER,
            M::VIRTUAL_SLICE_6_PHYSICAL_SLICE_NUMBER, M::VIRTUAL_SLICE_7_PHYSICAL_SLICE_NUMBER};
        const L::Field group[8] = {
            M::VIRTUAL_SLICE_0_VIRTUAL_SLICE_GROUP, M::VIRTUAL_SLICE_1_VIRTUAL_SLICE_GROUP,
            M::VIRTUAL_SLICE_2_VIRTUAL_SLICE_GROUP, M::VIRTUAL_SLICE_3_VIRTUAL_SLICE_GROUP,
            M::VIRTUAL_SLICE_4_VIRTUAL_SLICE_GROUP, M::VIRTUAL_SLICE_5_VIRTUAL_SLICE_GROUP,
            M::VIRTUAL_SLICE_6_VIRTUAL_SLICE_GROUP, M::VIRTUAL_SLICE_7_VIRTUAL_SLICE_GROUP};
        uint32_t map[2] = {};
        const bool pairs = r.pick(2) != 0;
        for (int v = 0; v < 8; ++v) {
            put(map, phys[v], uint32_t(7 - v));
            put(map, group[v], pairs ? uint32_t(v / 2) : uint32_t(v));
        }
        t.table("FP_SLICE_MAP", 0, map, 2);

        chip::FieldStage walk, trees;
        walk.setIndexed(false);
        const uint32_t portTab[4] = {};
        for (int n = 0; n < 400; ++n) {
            // Midway some rows change: the trees are made again.
            if (n == 200) {
                for (int i = 0; i < 40; ++i) {
                    const int index = int(r.pick(1024));
                    r.row(e, styles[index / 128]);
                    t.table("FP_TCAM", index, e, 12);
                }
            }
            const std::vector<uint8_t> f = frameTo(rng);
            chip::VlanStage::Ingress in;
            chip::L2Engine::Decision d;
            d.egress = 3;
            d.unknown = rng() % 4 == 0;
            chip::FieldStage::Input input;
            input.port = ports[rng() % 3];
            input.portTab = portTab;
            input.in = &in;
            input.l2 = &d;
            input.lookupStatus = rng() % 2 ? 0x100u : 0u;
            const auto want = walk.stage(t.a, input, f);
            const auto got = trees.stage(t.b, input, f);
            ASSERT_EQ(text(got), text(want)) << "frame " << n;
        }
        // The same rows counted the same frames.
        EXPECT_GT(t.sameCounters(1), 0);
    }
}

// A port's repeated frames take the last frame's hits while nothing changed: between frames from
// a pool of three, rows, policies, port and field selections and the slice enables change now
// and then, and every frame still gets the verdict and the count of trying every row.
TEST(FieldStageTest, RepeatedFramesFollowEveryTableChange) {
    std::mt19937 rng(74);
    Twin t;
    Rules r(74);
    // Three IPv4 frames; beside random rows, rows on prefixes of their destinations.
    std::vector<uint8_t> pool[3];
    for (auto &f : pool) {
        do f = frameTo(rng);
        while (f[12] != 0x08);
    }
    uint32_t e[12];
    const auto poolRow = [&](uint32_t *row) {
        const std::vector<uint8_t> &f = pool[r.pick(3)];
        const uint32_t dst =
            uint32_t(f[30]) << 24 | uint32_t(f[31]) << 16 | uint32_t(f[32]) << 8 | f[33];
        const uint32_t len = 8 + r.pick(25);
        uint32_t key[6] = {dst << 16, dst >> 16}, mask[6] = {};
        ones(mask, 48 - len, len);
        for (int w = 0; w < 6; ++w) key[w] &= mask[w];
        std::fill(row, row + 12, 0u);
        put(row, T::VALID, 3);
        putBits(row, T::KEY.bp, T::KEY.len, key);
        putBits(row, T::MASK.bp, T::MASK.len, mask);
        put(row, T::IP_TYPE, 1);
        put(row, T::IP_TYPE_MASK, 3);
    };
    for (int sl = 0; sl < 8; ++sl) {
        for (int i = 0; i < 50; ++i) {
            const int index = sl * 128 + int(r.pick(128));
            if (i % 5 == 0) {
                poolRow(e);
            } else {
                r.row(e, int(r.pick(3)));
            }
            t.table("FP_TCAM", index, e, 12);
            r.policy(index, e);
            t.table("FP_POLICY_TABLE", index, e, 6);
        }
    }
    const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
    const uint32_t twoSlices[3] = {4u << 3 | 4u << 14, 0, 0};  // F2 4 in slices 0 and 1 only
    for (int sl = 0; sl < 8; ++sl) t.table("FP_SLICE_ENTRY_PORT_SEL", 1 * 8 + sl, all, 4);
    uint32_t fsel[3] = {};
    for (int sl = 0; sl < 8; ++sl) {
        const uint32_t code = 4u << 3;
        putBits(fsel, uint32_t(11 * sl), 11, &code);
    }
    t.table("FP_PORT_FIELD_SEL", 1, fsel, 3);
    t.reg("FP_SLICE_ENABLE", 0xffff);

    chip::FieldStage walk, trees;
    walk.setIndexed(false);
    int last = 0;  // the row the last verdict came from (its policy redirects to its index)
    size_t frame = 0;
    for (int n = 0; n < 600; ++n) {
        if (n % 7 == 6) {
            // Mostly the row that decided the last frames.
            const int index = r.pick(4) != 0 ? last : int(r.pick(1024));
            switch (r.pick(5)) {
                case 0:
                    if (r.pick(2)) {
                        poolRow(e);
                    } else {
                        r.row(e, int(r.pick(3)));
                    }
                    t.table("FP_TCAM", index, e, 12);
                    break;
                case 1:
                    r.policy(index, e);
                    t.table("FP_POLICY_TABLE", index, e, 6);
                    break;
                case 2: {
                    const uint32_t sel[4] = {uint32_t(r.rng() | r.rng()),
                                             uint32_t(r.rng() | r.rng()), ~0u, ~0u};
                    t.table("FP_SLICE_ENTRY_PORT_SEL", 8 + int(r.pick(8)), r.pick(3) ? sel : all,
                            4);
                    break;
                }
                case 3:
                    t.table("FP_PORT_FIELD_SEL", 1, r.pick(2) ? twoSlices : fsel, 3);
                    break;
                default:
                    t.reg("FP_SLICE_ENABLE", r.pick(2) ? 0xffffu : 0xffffu & ~(1u << r.pick(16)));
                    break;
            }
        }
        // Right after a change, the frame before it again.
        if (n % 7 != 6) frame = rng() % 3;
        const auto [want, got] = onPort1(walk, trees, t, n % 13 == 0 ? 0x100u : 0u, pool[frame]);
        ASSERT_EQ(text(got), text(want)) << "frame " << n;
        if (want.hit && want.redirectKind == 1) last = int(want.redirect % 1024);
    }
    // The same counts, and some rows counted repeated frames.
    EXPECT_GT(t.sameCounters(2), 0);
}

// Route rows searched by their prefixes follow every write of FP_TCAM and FP_POLICY_TABLE: a
// row changed, added, made invalid or given a mask over another field after frames matched
// decides the very next frame, as trying every row decides it.
TEST(FieldStageTest, RowWrittenAfterFramesDecidesTheNextFrame) {
    constexpr uint32_t kDst = 0x0a010203;
    Twin t;
    uint32_t e[12];
    // Row `index` a route to `dst`/`len` in the low 32 bits of the IPv6 destination, with the
    // routed LookupStatus bit required when `routed`; valid unless `valid` is false.
    const auto route = [&](int index, uint32_t dst, uint32_t len, bool routed, bool valid) {
        uint32_t key[6] = {}, mask[6] = {};
        ones(mask, 48 - len, len);
        key[0] = dst << 16;
        key[1] = dst >> 16;
        if (routed) {
            ones(mask, 144 + 8, 1);
            ones(key, 144 + 8, 1);
        }
        for (int w = 0; w < 6; ++w) key[w] &= mask[w];
        std::fill(e, e + 12, 0u);
        put(e, T::VALID, valid ? 3 : 0);
        putBits(e, T::KEY.bp, T::KEY.len, key);
        putBits(e, T::MASK.bp, T::MASK.len, mask);
        put(e, T::IP_TYPE, 1);
        put(e, T::IP_TYPE_MASK, 3);
        t.table("FP_TCAM", index, e, 12);
    };
    const auto policy = [&](int index, uint32_t to) {
        std::fill(e, e + 6, 0u);
        put(e, P::PACKET_REDIRECTION, 1);
        put(e, P::REDIRECTION_LO, to);
        put(e, P::COUNTER_MODE, 1);
        put(e, P::COUNTER_INDEX, uint32_t(index % 128) / 2);
        t.table("FP_POLICY_TABLE", index, e, 6);
    };
    // Rows 2 to 11 routes of lengths 10 to 19 that cover the destination: row 2 hits first.
    for (int i = 0; i < 12; ++i) policy(i, uint32_t(i));
    for (int i = 2; i < 12; ++i) route(i, kDst, uint32_t(8 + i), false, true);
    const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
    t.table("FP_SLICE_ENTRY_PORT_SEL", 1 * 8 + 0, all, 4);
    const uint32_t fsel[3] = {4u << 3, 0, 0};  // slice 0: F2 4, the IPv6 destination
    t.table("FP_PORT_FIELD_SEL", 1, fsel, 3);
    t.reg("FP_SLICE_ENABLE", 0xffff);

    std::vector<uint8_t> f = ipv4To(kDst);

    struct Step {
        const char *what;
        std::function<void()> change;
        uint32_t lookupStatus;
        uint32_t want;  // the redirect, the deciding row's
    };
    const Step steps[] = {
        {"the rows as written", [] {}, 0, 2},
        {"row 2 moved off the destination", [&] { route(2, kDst ^ 0x00800000, 16, false, true); },
         0, 3},
        {"row 0 added on the destination", [&] { route(0, kDst, 24, false, true); }, 0, 0},
        {"row 0 made invalid", [&] { route(0, kDst, 24, false, false); }, 0, 3},
        {"row 1 a host that needs the routed bit", [&] { route(1, kDst, 32, true, true); }, 0, 3},
        {"the same frame routed", [] {}, 0x100, 1},
        {"row 1's policy rewritten", [&] { policy(1, 77); }, 0x100, 77},
        {"row 1 moved off the destination", [&] { route(1, kDst + 1, 32, true, true); }, 0x100, 3},
    };
    chip::FieldStage walk, trees;
    walk.setIndexed(false);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        for (int n = 0; n < 3; ++n) {
            const auto [want, got] = onPort1(walk, trees, t, s.lookupStatus, f);
            EXPECT_TRUE(got.hit);
            EXPECT_EQ(got.redirectKind, 1);
            EXPECT_EQ(got.redirect, s.want) << "frame " << n;
            EXPECT_EQ(text(got), text(want)) << "frame " << n;
        }
    }
    EXPECT_GT(t.sameCounters(3), 0);
}

// Route rows spread over slices by their lengths, as the routing code lays them out (the
// longest in slice 0, the shortest in slice 2, each slice a group of its own), are searched
// together: every frame gets the walk's verdict and counts on a port whose slices read one key,
// on a port whose field selection gives a slice another key, and on a port that selects only
// some of a slice's rows; and so again once a row of another shape joins a slice and rows change.
TEST(FieldStageTest, RoutesSpreadOverSlicesGiveTheWalksVerdicts) {
    std::mt19937 rng(75);
    Twin t;
    const uint32_t nets[] = {0x0a000000, 0x0a010000, 0xc0a80000};
    // Row `index` a route of length `len` into one of the nets, with the routed LookupStatus bit
    // (or, `routed` false, its absence) required; its policy redirects to its index and counts.
    const auto route = [&](int index, uint32_t len, bool routed) {
        const uint32_t dst = nets[rng() % 3] ^ (rng() & 0x0001ffffu);
        uint32_t key[6] = {dst << 16, dst >> 16}, mask[6] = {}, e[12] = {};
        ones(mask, 48 - len, len);
        ones(mask, 144 + 8, 1);
        if (routed) ones(key, 144 + 8, 1);
        for (int w = 0; w < 6; ++w) key[w] &= mask[w];
        put(e, T::VALID, 3);
        putBits(e, T::KEY.bp, T::KEY.len, key);
        putBits(e, T::MASK.bp, T::MASK.len, mask);
        put(e, T::IP_TYPE, 1);
        put(e, T::IP_TYPE_MASK, 3);
        t.table("FP_TCAM", index, e, 12);
        uint32_t pol[6] = {};
        put(pol, P::PACKET_REDIRECTION, 1);
        put(pol, P::REDIRECTION_LO, uint32_t(index));
        put(pol, P::COUNTER_MODE, 1);
        put(pol, P::COUNTER_INDEX, uint32_t(index % 128) / 2);
        t.table("FP_POLICY_TABLE", index, pol, 6);
    };
    // Slice 0 lengths 21 to 32, slice 1 9 to 20, slice 2 0 to 8 (a default route first).
    for (int i = 0; i < 100; ++i) route(i, 21 + uint32_t(rng() % 12), true);
    for (int i = 0; i < 100; ++i) route(128 + i, 9 + uint32_t(rng() % 12), true);
    for (int i = 0; i < 30; ++i) route(256 + i, i == 0 ? 0 : uint32_t(rng() % 9), true);
    // Port 1: the IPv6 destination (F2 4) in every slice, every row; port 2: slice 1 reads the
    // MAC and IPv4 destination (F2 8); port 5: slice 0 selects some of its rows.
    const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u}, some[4] = {0x5555aaaau, 0x0f0f0f0fu, 0, 0};
    uint32_t same[3] = {}, other[3] = {};
    for (int sl = 0; sl < 8; ++sl) {
        const uint32_t code = 4u << 3, code8 = (sl == 1 ? 8u : 4u) << 3;
        putBits(same, uint32_t(11 * sl), 11, &code);
        putBits(other, uint32_t(11 * sl), 11, &code8);
    }
    const int ports[] = {1, 2, 5};
    for (int port : ports) {
        for (int sl = 0; sl < 8; ++sl) {
            t.table("FP_SLICE_ENTRY_PORT_SEL", port * 8 + sl, port == 5 && sl == 0 ? some : all, 4);
        }
        t.table("FP_PORT_FIELD_SEL", port, port == 2 ? other : same, 3);
    }
    t.reg("FP_SLICE_ENABLE", 0xffff);
    namespace M = L::mem::FP_SLICE_MAP;
    uint32_t map[2] = {};
    put(map, M::VIRTUAL_SLICE_1_PHYSICAL_SLICE_NUMBER, 1);
    put(map, M::VIRTUAL_SLICE_2_PHYSICAL_SLICE_NUMBER, 2);
    put(map, M::VIRTUAL_SLICE_1_VIRTUAL_SLICE_GROUP, 1);
    put(map, M::VIRTUAL_SLICE_2_VIRTUAL_SLICE_GROUP, 2);
    t.table("FP_SLICE_MAP", 0, map, 2);

    chip::FieldStage walk, trees;
    walk.setIndexed(false);
    const uint32_t portTab[4] = {};
    int hits = 0;
    uint32_t dst = 0;
    int port = 1;
    for (int n = 0; n < 900; ++n) {
        if (n == 300) route(128 + 100, 12, false);  // slice 1 no longer one group
        if (n == 600) {
            for (int i = 0; i < 20; ++i) route(int(rng() % 100), 21 + uint32_t(rng() % 12), true);
            route(128 + 100, 12, true);
        }
        // Now and then the last frame again, on its port (the port's memo of its keys).
        if (n % 4 != 3) {
            dst = nets[rng() % 3] ^ (rng() & 0x0003ffffu);
            port = ports[rng() % 3];
        }
        const std::vector<uint8_t> f = ipv4To(dst);
        chip::VlanStage::Ingress in;
        chip::L2Engine::Decision d;
        d.egress = 3;
        chip::FieldStage::Input input;
        input.port = port;
        input.portTab = portTab;
        input.in = &in;
        input.l2 = &d;
        input.lookupStatus = n % 8 != 5 ? 0x100u : 0u;
        const auto want = walk.stage(t.a, input, f);
        const auto got = trees.stage(t.b, input, f);
        ASSERT_EQ(text(got), text(want)) << "frame " << n << " port " << port;
        hits += want.hit;
    }
    EXPECT_GT(hits, 600);
    EXPECT_GT(t.sameCounters(2), 10);
}

}  // namespace
