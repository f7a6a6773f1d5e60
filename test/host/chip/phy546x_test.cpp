// The DIR546x dual-media PHY model: the medium carried and the energy bits, the cable and its
// faults against the copper link and MDIX status, the fiber register set, the cable test engine
// and the echo canceller's taps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "host/chip/phy546x.h"
#include "host/os/internal/host_kernel.h"
#include "test/support/test_kernel.h"

namespace {

using chip::Dir546xPhy;
using chip::LinkPartner;

void settle() {
    uint64_t until = host::targetNanos() + 11'000'000;
    while (host::targetNanos() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class Dir546xModelTest : public ::testing::Test {
  protected:
    Dir546xPhy phy{0x0143, 0xBC90};  // a DIR5488: family 3
    uint16_t rd(int reg) {
        uint16_t v = 0;
        EXPECT_TRUE(phy.read22(reg, &v));
        return v;
    }
    void wr(int reg, uint16_t v) { EXPECT_TRUE(phy.write22(reg, v)); }
    uint16_t shadow(int s) {
        wr(0x1c, uint16_t(s << 10));
        return rd(0x1c) & 0x3ff;
    }
    void setShadow(int s, uint16_t v) { wr(0x1c, uint16_t(0x8000 | (s << 10) | v)); }
    uint16_t dsp(uint16_t sel, int port = 0x15) {
        wr(0x17, sel);
        return rd(port);
    }
    void setDsp(uint16_t sel, uint16_t v, int port = 0x15) {
        wr(0x17, sel);
        wr(port, v);
    }
    void partner() { phy.setPartner({LinkPartner::Kind::Auto, 0x3f | 0xc00, 0, true}); }
    // The 192 taps of a pair as the family-3 encoding gives them.
    std::vector<int32_t> taps(int pair) {
        uint16_t sel = uint16_t((pair << 13) | 0x300);
        setDsp(sel, 0x0880, 0x16);
        std::vector<int32_t> out;
        for (int t = 0; t < 192; ++t) {
            uint16_t low = rd(0x15), high = rd(0x15);
            int width = t < 32 ? 17 : t < 64 ? 16 : t < 96 ? 15 : t < 128 ? 14 : 13;
            uint32_t raw = width <= 15
                               ? low & ((1u << width) - 1)
                               : ((high & ((1u << (width - 15)) - 1)) << 15) | (low & 0x7fff);
            out.push_back(raw & (1u << (width - 1)) ? int32_t(raw) - int32_t(1u << width)
                                                    : int32_t(raw));
        }
        return out;
    }
    static int tapAt(int metres) {
        return int(std::lround((1000.0 * metres + 4727) * 2 / 823)) / 2;
    }
};

TEST_F(Dir546xModelTest, MediumCarriedAndEnergyBits) {
    struct Case {
        const char *what;
        uint16_t amd;     // shadow 0x1E
        uint16_t forced;  // shadow 0x1F bits 2-1
        bool copper, fiber;
        bool copperLink, fiberLink;
    };
    const Case cases[] = {
        {"forced copper", 0, 0, true, true, true, false},
        {"forced fiber", 0, 0x2, true, true, false, true},
        {"auto, fiber preferred, both", 0x3, 0, true, true, false, true},
        {"auto, fiber preferred, copper only", 0x3, 0, true, false, true, false},
        {"auto, copper preferred, both", 0x1, 0x2, true, true, true, false},
        {"auto, copper preferred, fiber only", 0x1, 0, false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        phy.powerOn();
        phy.setPartner(c.copper ? LinkPartner{LinkPartner::Kind::Auto, 0x3f, 0, true}
                                : LinkPartner{});
        phy.setFiberPartner(c.fiber);
        setShadow(0x1e, c.amd);
        setShadow(0x1f, c.forced);
        EXPECT_EQ(shadow(0x1f) & 0x36, (c.copper ? 0x20 : 0) | (c.fiber ? 0x10 : 0) | c.forced);
        setShadow(0x1f, uint16_t(c.forced | 1));  // the fiber set: powered up
        wr(0, uint16_t(rd(0) & ~0x0800));
        settle();
        EXPECT_EQ((rd(1) & 0x0004) != 0, c.fiberLink);
        EXPECT_EQ((rd(1) & 0x0020) != 0, c.fiberLink);  // autonegotiation complete
        EXPECT_EQ(rd(5), c.fiberLink ? 0x40A0 : 0);
        setShadow(0x1f, c.forced);
        EXPECT_EQ((rd(1) & 0x0004) != 0, c.copperLink);
        EXPECT_EQ(rd(0x11) & 0x0FFE, c.copperLink ? 0x0F00 : 0);
        EXPECT_EQ(rd(0x19) & 0x0700, c.copperLink ? 0x0700 : 0);
    }
    phy.setVariantS(true);
    EXPECT_EQ(shadow(0x1f) & 0x08, 0x08);
}

TEST_F(Dir546xModelTest, CableWordsFaultsAndMdix) {
    struct Case {
        std::vector<std::string> words;
        std::string error;  // "" accepted
        bool link;
        bool mdix;
    };
    const Case cases[] = {
        {{"30"}, "", true, false},
        {{"30", "crossed"}, "", true, true},
        {{"30", "B", "open", "12"}, "", false, false},
        {{"30", "A", "crosstalk", "C", "20", "D", "short", "3"}, "", false, false},
        {{"none"}, "", false, false},
        {{"30", "B", "open", "31"}, "a pair fault", true, false},
        {{"30", "B", "crosstalk", "B", "5"}, "a pair fault", true, false},
        {{"30", "E", "open", "5"}, "a pair fault", true, false},
        {{"x"}, "a cable length", true, false},
    };
    partner();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0] + " " + std::to_string(c.words.size()));
        phy.restoreLine();
        EXPECT_EQ(phy.parseCable(c.words), c.error);
        settle();
        EXPECT_EQ((rd(1) & 0x0004) != 0, c.link);
        EXPECT_EQ((rd(0x11) & 0x2000) != 0, c.mdix);
    }
    phy.parseCable({"30", "A", "crosstalk", "C", "20"});
    chip::Cable cable = phy.cable();
    EXPECT_EQ(cable.pairs[0].other, 2);
    EXPECT_EQ(cable.pairs[2].other, 0);
    EXPECT_EQ(cable.pairs[2].metres, 20);
    // Forced MDI or MDIX: register 0x1E decides, not the cable.
    phy.parseCable({"30", "crossed"});
    wr(0x10, 0x4000);
    EXPECT_EQ(rd(0x11) & 0x2000, 0);
    wr(0x1e, 0x0080);
    EXPECT_EQ(rd(0x11) & 0x2000, 0x2000);
}

TEST_F(Dir546xModelTest, TestEngine) {
    struct Case {
        const char *what;
        std::vector<std::string> cable;
        uint16_t start;
        uint16_t result, ab, cd;
    };
    const Case cases[] = {
        {"good", {"30"}, 0x000B, 0x00F1, 0x1E1E, 0x1E1E},
        {"B open, D short",
         {"30", "B", "open", "12", "D", "short", "4"},
         0x000B,
         0x0AF3,
         0x0C1E,
         0x041E},
        {"crosstalk A-B", {"30", "A", "crosstalk", "B", "9"}, 0x000B, 0x30F3, 0x0909, 0x1E1E},
        {"linked", {"50"}, 0x0207, 0x00F1, 0x3232, 0x3232},
    };
    // Target time stands still between the start and the checks, so "not yet done" holds however
    // slowly the host runs.
    qeltest::HeldTargetTime held;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        phy.parseCable(c.cable);
        setDsp(0x0F10, c.start);
        EXPECT_EQ(dsp(0x0F11), 0);  // not yet done
        held.advance(11'000'000);
        EXPECT_EQ(dsp(0x0F11), c.result);
        EXPECT_EQ(dsp(0x0F12), c.ab);
        EXPECT_EQ(dsp(0x0F13), c.cd);
    }
    phy.engineWords(0x1000, 0x0505, 0x0606);
    setDsp(0x0F10, 0x000B);
    held.advance(11'000'000);
    EXPECT_EQ(dsp(0x0F11), 0x1001);
    EXPECT_EQ(dsp(0x0F13), 0x0606);
    phy.engineHang(true);
    setDsp(0x0F10, 0x000B);
    held.advance(11'000'000);
    EXPECT_EQ(dsp(0x0F11), 0);
    phy.engineNormal();
    wr(0, 0x8000);  // a reset forgets the pass
    EXPECT_EQ(dsp(0x0F11), 0);
}

TEST_F(Dir546xModelTest, EchoTaps) {
    phy.parseCable({"40", "A", "open", "25", "B", "short", "7", "C", "crosstalk", "D", "30"});
    phy.setNoise(3, true);
    EXPECT_EQ(dsp(0x0002), 0);       // pair A quiet
    EXPECT_EQ(dsp(0x6002), 50);      // pair D noisy
    EXPECT_EQ(dsp(0x0005), 0x0020);  // pair crossing valid, straight
    // Before any pulse: the near-end residual alone.
    std::vector<int32_t> t = taps(0);
    EXPECT_EQ(t[0], 8);
    EXPECT_EQ(std::count(t.begin() + 4, t.end(), 0), 188);
    // A's own pulse: its open, positive, at least twice the threshold T1(n) / 2 there.
    setDsp(0x0005, 0x2000);
    t = taps(0);
    int a = tapAt(25);
    EXPECT_GE(t[size_t(a)], std::lround(22743.48 * std::pow(0.980844, a)));
    EXPECT_EQ(std::count(t.begin() + 4, t.end(), 0), 187);
    t = taps(1);
    EXPECT_EQ(std::count(t.begin() + 4, t.end(), 0), 188);  // the other pairs show nothing
    // B's: its short, negative.
    setDsp(0x2005, 0x2000);
    EXPECT_LT(taps(1)[size_t(tapAt(7))], 0);
    // C's: the victim D shows it at the fault, C itself nothing.
    setDsp(0x4005, 0x2000);
    EXPECT_GT(taps(3)[size_t(tapAt(30))], 0);
    EXPECT_EQ(taps(2)[size_t(tapAt(30))], 0);
    // The far-end pulse on a good cable: each pair's end.
    phy.parseCable({"40"});
    setDsp(0x8005, 0x2000);
    for (int p = 0; p < 4; ++p) {
        int end = tapAt(40);
        EXPECT_GT(taps(p)[size_t(end)], 0) << "pair " << p;
    }
    // A reset: no pulse any more.
    wr(0, 0x8000);
    t = taps(2);
    EXPECT_EQ(std::count(t.begin() + 4, t.end(), 0), 188);
}

}  // namespace
