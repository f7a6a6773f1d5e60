// The programmable logic device model: the TAP's 16 states on TCK edges, TDO on the falling edge,
// the instructions and their data registers, the status register's busy times, what pld.bin keeps
// across a power-on and a warm restart, and the control command's faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/board/pld.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "test/support/test_kernel.h"

namespace {

using board::Pld;
using board::PldKind;

constexpr uint8_t TDI = 0x02, TMS = 0x04, TCK = 0x08;

struct Tap {
    Pld &pld;
    // One clock: TMS and TDI set up, TCK up, then down; TDO as it stands after the falling edge.
    bool clock(bool tms, bool tdi = false) {
        uint8_t v = uint8_t(0x60 | (tms ? TMS : 0) | (tdi ? TDI : 0));
        pld.pins(v);
        pld.pins(uint8_t(v | TCK));
        pld.pins(v);
        return pld.tdo();
    }
    void tms(const std::string &bits) {
        for (char c : bits) clock(c == '1');
    }
    void reset() { tms("111110"); }  // to Run-Test/Idle
    // From Run-Test/Idle: shifts an n-bit value in, bit 0 first, and returns what came out; back
    // in Run-Test/Idle through Update.
    uint64_t shift(bool ir, int n, uint64_t in) {
        tms(ir ? "1100" : "100");  // Capture, then Shift
        uint64_t out = pld.tdo() ? 1 : 0;
        for (int i = 0; i < n; ++i) {
            bool last = i == n - 1;
            bool tdo = clock(last, (in >> i & 1) != 0);
            if (!last) out |= uint64_t(tdo) << (i + 1);
        }
        tms("10");  // Update, Idle
        return out;
    }
    uint64_t ir(uint8_t code) { return shift(true, 8, code); }
    uint64_t dr(int n, uint64_t in = 0) { return shift(false, n, in); }
};

struct PldTest : ::testing::Test {
    std::vector<uint8_t> file = Pld::factoryFile();
    Pld pld{file.data(), PldKind::e17, true, true};
    Tap tap{pld};
};

TEST_F(PldTest, TapWalksAllSixteenStates) {
    // (TMS bits from Test-Logic-Reset, the state reached)
    const struct {
        const char *tms;
        int state;
    } walks[] = {
        {"0", Pld::RTI},          {"01", Pld::SelDR},       {"010", Pld::CapDR},
        {"0100", Pld::ShDR},      {"0101", Pld::Ex1DR},     {"01010", Pld::PauseDR},
        {"010101", Pld::Ex2DR},   {"0101011", Pld::UpdDR},  {"0101010", Pld::ShDR},
        {"011", Pld::SelIR},      {"0110", Pld::CapIR},     {"01100", Pld::ShIR},
        {"01101", Pld::Ex1IR},    {"011010", Pld::PauseIR}, {"0110101", Pld::Ex2IR},
        {"01101011", Pld::UpdIR}, {"0111", Pld::TLR},       {"01011", Pld::UpdDR},
    };
    for (const auto &w : walks) {
        tap.tms("11111");
        EXPECT_EQ(pld.tapState(), Pld::TLR);
        tap.tms(w.tms);
        EXPECT_EQ(pld.tapState(), w.state) << w.tms;
    }
    // Pins that change without a rising edge of TCK move nothing.
    tap.tms("11111");
    pld.pins(0x60 | TMS);
    pld.pins(0x60);
    EXPECT_EQ(pld.tapState(), Pld::TLR);
}

TEST_F(PldTest, IdcodeUsercodeAndBypass) {
    tap.reset();
    EXPECT_EQ(tap.ir(Pld::kIdcode) & 0x3, 0x1u) << "Capture-IR loads 01";
    EXPECT_EQ(tap.dr(32), 0x1017E043u);
    tap.ir(Pld::kUsercode);
    EXPECT_EQ(tap.dr(32), Pld::usercode(0x81));
    tap.ir(0x99);  // unknown: bypass, one bit of delay
    EXPECT_EQ(tap.dr(8, 0xA5), uint64_t(0xA5) << 1 & 0xFF);
    tap.tms("11111");  // Test-Logic-Reset selects IDCODE
    tap.tms("0");
    EXPECT_EQ(tap.dr(32), 0x1017E043u);
    for (uint32_t i = 0; i < Pld::geometry(PldKind::e17).rowBytes(); ++i)
        ASSERT_EQ(pld.row(7)[i], Pld::factoryByte(PldKind::e17, 7, i)) << "factory rows";
}

TEST_F(PldTest, ProgramsRowsAndUsercodeWithBusyStatus) {
    qeltest::ScopedTimeScale scale(1);
    tap.reset();
    tap.ir(Pld::kErase);
    EXPECT_EQ(pld.erases(), 0u) << "not in programming mode";
    tap.ir(Pld::kEnable);
    tap.ir(Pld::kErase);
    EXPECT_EQ(pld.erases(), 1u);
    EXPECT_EQ(pld.row(0), std::vector<uint8_t>(274, 0xFF));
    tap.ir(Pld::kStatus);
    EXPECT_EQ(tap.dr(1), 0u) << "erasing";
    uint64_t start = host::targetNanos();
    while (host::targetNanos() - start < Pld::kEraseNanos) taskDelay(1);
    EXPECT_EQ(tap.dr(1), 1u);
    // A row of 2,188 bits: the first bit shifted is stream bit 0 (bit 7 of byte 0).
    tap.ir(Pld::kProgramRow);
    tap.tms("100");
    for (int i = 0; i < 2188; ++i) tap.clock(i == 2187, i == 0 || i == 2187);
    tap.tms("10");
    EXPECT_EQ(pld.programs(), 1u);
    std::vector<uint8_t> row = pld.row(0);
    EXPECT_EQ(row[0], 0x80);
    EXPECT_EQ(row[273], 0x10);
    // The row program's 1 ms on target time (one tick's delay can end sooner, at the next tick).
    start = host::targetNanos();
    while (host::targetNanos() - start < Pld::kRowNanos) taskDelay(1);
    tap.ir(Pld::kProgramUsercode);
    tap.dr(32, Pld::usercode(0x23));
    EXPECT_EQ(pld.storedUsercode(), Pld::usercode(0x23));
    EXPECT_EQ(pld.versionRelease(), 0x81) << "in effect at the next power-on";
    tap.ir(Pld::kDisable);
    tap.ir(Pld::kProgramUsercode);
    tap.dr(32, Pld::usercode(0x45));
    EXPECT_EQ(pld.storedUsercode(), Pld::usercode(0x23)) << "refused outside programming mode";
}

TEST_F(PldTest, PowerOnTakesTheVersionAWarmRestartKeepsIt) {
    pld.setStoredVersion(0x80);
    pld.setBusyNever(true);
    Pld warm(file.data(), PldKind::e17, false, false);
    EXPECT_EQ(warm.versionRelease(), 0x81);
    Pld cold(file.data(), PldKind::e17, false, true);  // a cold reset: the faults stay
    EXPECT_EQ(cold.versionRelease(), 0x80);
    EXPECT_NE(cold.control({"pld"}).find("usercode 0x51454c80 (8.0)\nin-effect 8.0"),
              std::string::npos);
    Tap t{cold};
    t.reset();
    t.ir(Pld::kStatus);
    EXPECT_EQ(t.dr(1), 0u) << "busy never survives the reset";
    Pld fresh(file.data(), PldKind::e5, true, true);  // a new qelsim with pld-device 5e
    EXPECT_EQ(fresh.versionRelease(), 0x91);
    EXPECT_EQ(fresh.kind(), PldKind::e5);
}

// The faults live in pld.bin's header: setting, clearing and a fresh start's reset of the
// verify fault leave the rows' bits as they were (row 0 lies just after the header).
TEST_F(PldTest, TheVerifyFaultLeavesTheRowsAlone) {
    const std::vector<uint8_t> first = pld.row(0), second = pld.row(1);
    EXPECT_EQ(pld.control({"pld", "verify-error", "0", "5"}), "verify-error 0 5");
    EXPECT_EQ(pld.row(0), first);
    EXPECT_EQ(pld.control({"pld", "verify-error", "off"}), "verify-error off");
    EXPECT_EQ(pld.row(0), first);
    // A row programmed to zeros stays so across a fresh start, which clears the fault.
    qeltest::ScopedTimeScale scale(100);
    tap.reset();
    tap.ir(Pld::kEnable);
    tap.ir(Pld::kErase);
    tap.ir(Pld::kStatus);
    while (tap.dr(1) == 0) taskDelay(1);  // erasing
    tap.ir(Pld::kProgramRow);
    tap.tms("100");
    for (int i = 0; i < 2188; ++i) tap.clock(i == 2187, false);
    tap.tms("10");
    const std::vector<uint8_t> zeros(first.size(), 0);
    ASSERT_EQ(pld.row(0), zeros);
    EXPECT_EQ(pld.row(1), std::vector<uint8_t>(second.size(), 0xFF)) << "erased";
    Pld again(file.data(), PldKind::e17, true, true);
    EXPECT_EQ(again.row(0), zeros);
}

TEST_F(PldTest, ControlCommand) {
    EXPECT_EQ(pld.control({"pld"}),
              "device 17e\ntap Test-Logic-Reset\nusercode 0x51454c81 (8.1)\nin-effect 8.1\n"
              "erases 0\nprograms 0\nverifies 0");
    EXPECT_EQ(pld.control({"pld", "version", "8.0"}), "version 8.0");
    EXPECT_EQ(pld.storedUsercode(), Pld::usercode(0x80));
    for (auto bad : std::vector<std::vector<std::string>>{{"pld", "version", "16.0"},
                                                          {"pld", "version", "8"},
                                                          {"pld", "device", "7e"},
                                                          {"pld", "busy", "sometimes"},
                                                          {"pld", "verify-error", "x", "1"},
                                                          {"pld", "nothing"}})
        EXPECT_EQ(pld.control(bad).rfind("error: ", 0), 0u) << bad[1];
    EXPECT_EQ(pld.control({"pld", "verify-error", "3", "9"}), "verify-error 3 9");
    tap.reset();
    tap.ir(Pld::kEnable);
    tap.ir(Pld::kVerifyRow);
    std::vector<uint8_t> r3 = pld.row(3);
    tap.dr(1);
    tap.dr(1);
    tap.dr(1);
    // Row 3 reads back with bit 9 flipped.
    tap.tms("100");
    uint64_t first = 0;
    first |= pld.tdo() ? 1 : 0;
    for (int i = 1; i < 16; ++i) first |= uint64_t(tap.clock(false)) << i;
    bool bit9 = (r3[1] >> 6) & 1;
    EXPECT_EQ(((first >> 9) & 1) != 0, !bit9);
    EXPECT_EQ(pld.control({"pld", "device", "none"}), "device none");
    EXPECT_EQ(pld.control({"pld", "version", "1.1"}).rfind("error: ", 0), 0u);
    tap.reset();
    EXPECT_EQ(tap.ir(Pld::kIdcode), 0xFFu) << "no device: TDO pulled up";
}

}  // namespace
