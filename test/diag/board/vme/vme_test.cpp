// The CPLD programming player and its JTAG engine through CPLD register 0x30: the engine against a
// recording pin port (TMS patterns, compares, display and USERCODE modes, waits), the player
// against the board's device model (refused programs, comments, the embedded programs).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diag/board/vme.h"
#include "diag/board/vmeState.h"
#include "host/board/cpld.h"
#include "host/board/pld.h"
#include "host/os/kernel/kernel.h"
#include "test/diag/core/output_capture.h"
#include "test/support/test_kernel.h"

namespace {

board::Cpld &cpld() {
    static board::Cpld *c = [] {
        auto *m = new board::Cpld(1, board::ResetCause::none);
        m->setResetHandler([](board::ResetCause, bool) {});
        board::mapDevice(board::Cpld::kBase, board::Cpld::kWindow, m, "cpld-vme-test");
        return m;
    }();
    return *c;
}

// Records every write of the pin register and answers TDO from a script.
struct PinRecorder : board::JtagPort {
    std::vector<uint8_t> writes;
    std::function<bool()> tdoFn;
    void pins(uint8_t v) override { writes.push_back(v); }
    bool tdo() override { return tdoFn ? tdoFn() : true; }
    uint8_t versionRelease() override { return 0x81; }
    // TMS at each rising edge of TCK.
    std::vector<int> tmsAtEdges() const {
        std::vector<int> out;
        uint8_t last = 0;
        for (uint8_t w : writes) {
            if (!(last & VME_TCK) && (w & VME_TCK)) out.push_back((w & VME_TMS) ? 1 : 0);
            last = w;
        }
        return out;
    }
};

class JtagEngine : public OutputCapture {
  protected:
    void SetUp() override {
        OutputCapture::SetUp();
        cpld().setJtagPort(&port);
        g_usDataType = 0;
        g_usFlowControl = 0;
    }
    void TearDown() override {
        cpld().setJtagPort(nullptr);
        OutputCapture::TearDown();
    }
    PinRecorder port;
};

TEST_F(JtagEngine, StateMovesClockTheirTmsPatterns) {
    g_cCurrentJTAGState = VME_IDLE;
    ispVMStateMachine(VME_DRPAUSE);
    EXPECT_EQ(port.tmsAtEdges(), (std::vector<int>{1, 0, 1, 0}));
    port.writes.clear();
    ispVMStateMachine(VME_DRPAUSE);
    EXPECT_TRUE(port.writes.empty()) << "a second move to the same state does nothing";
    ispVMStateMachine(VME_RESET);
    for (int round = 0; round < 2; ++round) {
        port.writes.clear();
        ispVMStateMachine(VME_RESET);
        EXPECT_EQ(port.tmsAtEdges(), std::vector<int>(6, 1)) << round;
    }
    for (uint8_t w : port.writes) EXPECT_EQ(w & VME_SET, VME_SET) << "bits 5 and 6 always set";
    EXPECT_EQ(port.writes.back() & (VME_TMS | VME_TDI | VME_TCK), 0);
}

TEST_F(JtagEngine, OneBitReadUnderMask) {
    g_usDataType = TDO_DATA | MASK_DATA;
    g_pucOutData[0] = 0x80;  // expects 1
    g_pucOutMaskData[0] = 0x80;
    port.tdoFn = [] { return false; };
    EXPECT_EQ(ispVMRead(1), VME_VERIFICATION_FAILURE);
    port.tdoFn = [] { return true; };
    EXPECT_EQ(ispVMRead(1), VME_PASS);
    g_pucOutMaskData[0] = 0x00;  // masked out: never a mismatch
    port.tdoFn = [] { return false; };
    EXPECT_EQ(ispVMRead(1), VME_PASS);
}

TEST_F(JtagEngine, AllZeroMaskDisplaysTheCapturedValue) {
    const uint32_t value = 0x1017E043;
    int bit = 0;
    port.tdoFn = [&] { return (value >> bit++ & 1) != 0; };
    g_usDataType = TDO_DATA | MASK_DATA;
    for (int i = 0; i < 4; ++i) g_pucOutData[i] = 0xFF, g_pucOutMaskData[i] = 0;
    EXPECT_EQ(ispVMRead(32), VME_PASS);
    EXPECT_EQ(output, "Display Data: 0x1017E043\n\n");
    EXPECT_EQ(port.tmsAtEdges().size(), 31u) << "the last bit is left to the next move";
}

TEST_F(JtagEngine, UsercodeModeTurnsTheCompareIntoADecision) {
    g_usDataType = TDO_DATA;
    g_pucOutData[0] = 0x80;
    for (bool match : {true, false}) {
        output.clear();
        g_usFlowControl = VERIFYUES;
        port.tdoFn = [&] { return match; };
        EXPECT_EQ(ispVMRead(1), match ? 1 : VME_PASS);
        EXPECT_EQ(output, match ? "USERCODE verification passed.  Programming aborted. \n\n"
                                : "USERCODE verification failed.  Continue programming......\n\n");
        EXPECT_EQ(g_usFlowControl & VERIFYUES, 0) << "the mode ends with its one compare";
    }
}

TEST_F(JtagEngine, WaitsInTargetTime) {
    qeltest::ScopedTimeScale scale(1);
    uint32_t start = tickGet();
    ispVMDelay(0x8064);  // 100 ms: six ticks
    uint32_t ticks = tickGet() - start;
    EXPECT_GE(ticks, 6u);
    EXPECT_LE(ticks, 12u);
    start = tickGet();
    ispVMDelay(0);  // the minimum: one tick at most
    EXPECT_LE(tickGet() - start, 3u);
}

// ---- the player over the device model ---------------------------------------------------------

std::vector<uint8_t> program(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<uint8_t> text(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}
const std::vector<uint8_t> kVersion = text("____12.1");

class Player : public OutputCapture {
  protected:
    void SetUp() override {
        OutputCapture::SetUp();
        file = board::Pld::factoryFile();
        pld = std::make_unique<board::Pld>(file.data(), board::PldKind::e17, true, true);
        cpld().setJtagPort(pld.get());
    }
    void TearDown() override {
        cpld().setJtagPort(nullptr);
        OutputCapture::TearDown();
    }
    void fit(board::PldKind kind, uint8_t storedVersion) {
        pld = std::make_unique<board::Pld>(file.data(), kind, true, true);
        pld->setStoredVersion(storedVersion);
        cpld().setJtagPort(pld.get());
    }
    int play(const std::vector<uint8_t> &p) { return XPGAdownload(p.data(), uint32_t(p.size())); }
    std::vector<uint8_t> file;
    std::unique_ptr<board::Pld> pld;
};

TEST_F(Player, RefusedProgramsShiftNothing) {
    std::vector<uint8_t> id(vme_17e_id_data, vme_17e_id_data + VME_17E_ID_SIZE);
    std::vector<uint8_t> bigBody(1025, 0x05);
    bigBody.back() = 0x59;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *error;
    } cases[] = {
        {"unknown version", program({text("____12.2"), {0xF1, 0x7F}}), "wrong file type"},
        {"first code byte 0x00", program({kVersion, {0x00, 0x7F}}), "file error"},
        {"opcode 0x00", program({kVersion, {0xF1, 0x00}}), "file error"},
        {"loop body not ending in 0x59",
         program({kVersion, {0xF1, 0x32, 0x60, 0x03, 0x33, 0x01, 0x10, 0x01, 0x05, 0x7F}}),
         "file error"},
        {"loop body over 1,024 bytes",
         program({kVersion, {0xF1, 0x32, 0x60, 0x81, 0x08, 0x33, 0x01}, bigBody, {0x7F}}),
         "file error"},
        {"polling body over 1,024 bytes",
         program({kVersion, {0xF1, 0x66, 0x01, 0x81, 0x08}, bigBody, {0x7F}}), "file error"},
        {"shift over 2,188 bits", program({kVersion, {0xF1, 0x12, 0x8D, 0x11, 0x13, 0x00}}),
         "file error"},
        {"header bits over 2,188", program({kVersion, {0xF1, 0x08, 0x8D, 0x11, 0x13}}),
         "file error"},
        {"LVDS pairs over 64", program({kVersion, {0xF1, 0x71, 0x41}}), "file error"},
        {"truncated in its first shift", std::vector<uint8_t>(id.begin(), id.begin() + 0x2F),
         "file error"},
        {"data kind 0x80", program({kVersion, {0xF1, 0x12, 0x08, 0x80, 0x70, 0x7F}}), "file error"},
    };
    for (const Case &c : cases) {
        output.clear();
        uint64_t before = pld->shiftClocks();
        EXPECT_EQ(play(c.bytes), 0) << c.what;
        EXPECT_NE(output.find(std::string("\nFailed Due To ") + c.error + "\n"), std::string::npos)
            << c.what << ": " << output;
        EXPECT_EQ(pld->shiftClocks(), before) << c.what;
    }
}

TEST_F(Player, CommentPrintsItsText) {
    EXPECT_EQ(play(program({kVersion, {0xF1, 0x63, 0x05}, text("hello"), {0x7F}})), 1);
    EXPECT_NE(output.find("VM Code\nhello\n\n"), std::string::npos) << output;
    output.clear();
    // With the leading 'e' and its two bytes the version follows them.
    EXPECT_EQ(play(program({{'e', 0x01, 0x02}, kVersion, {0xF2, 0x7F}})), 1) << output;
}

TEST_F(Player, IdentificationProgramsTellTheKinds) {
    struct Case {
        board::PldKind kind;
        bool is17e, is5e;
    } cases[] = {{board::PldKind::e17, true, false},
                 {board::PldKind::e5, false, true},
                 {board::PldKind::none, false, false}};
    for (const Case &c : cases) {
        fit(c.kind, 0x81);
        EXPECT_EQ(XPGAdownload(vme_17e_id_data, VME_17E_ID_SIZE), c.is17e ? 1 : 0);
        if (c.is17e) {
            EXPECT_EQ(g_pDataPointer, vme_17e_id_data + VME_17E_ID_SIZE) << "ends at its last byte";
        }
        EXPECT_EQ(XPGAdownload(vme_5e_id_data, VME_5E_ID_SIZE), c.is5e ? 1 : 0);
        if (c.is5e) {
            EXPECT_EQ(g_pDataPointer, vme_5e_id_data + VME_5E_ID_SIZE) << "ends at its last byte";
            EXPECT_EQ(vme_5e_id_data[VME_5E_ID_SIZE - 1], 0x7F);
        }
        EXPECT_EQ(pld->tapState(), board::Pld::TLR);
    }
    EXPECT_NE(output.find("\nFailed Due To verification fail\n"), std::string::npos);
}

TEST_F(Player, ProgrammingProgramUpgradesOnceThenStopsAtTheUsercode) {
    qeltest::ScopedTimeScale scale(100);
    fit(board::PldKind::e5, 0x90);
    EXPECT_EQ(XPGAdownload(vme_5e_data, VME_5E_SIZE), 1) << output.substr(0, 2000);
    EXPECT_EQ(g_pDataPointer, vme_5e_data + VME_5E_SIZE) << "ends at its last byte";
    EXPECT_EQ(vme_5e_data[VME_5E_SIZE - 1], 0x7F);
    EXPECT_NE(output.find("USERCODE verification failed.  Continue programming......"),
              std::string::npos);
    const board::PldGeometry &g = board::Pld::geometry(board::PldKind::e5);
    EXPECT_EQ(pld->erases(), 1u);
    EXPECT_EQ(pld->programs(), g.rows);
    EXPECT_EQ(pld->verifies(), g.rows);
    EXPECT_EQ(pld->storedUsercode(), board::Pld::usercode(0x91));
    for (uint32_t r = 0; r < g.rows; r += 37) {
        std::vector<uint8_t> row = pld->row(r);
        for (uint32_t i = 0; i < g.rowBytes(); ++i)
            ASSERT_EQ(row[i], board::Pld::factoryByte(board::PldKind::e5, r, i)) << r << "/" << i;
    }
    output.clear();
    EXPECT_EQ(XPGAdownload(vme_5e_data, VME_5E_SIZE), 1);
    EXPECT_NE(output.find("USERCODE verification passed.  Programming aborted. "),
              std::string::npos);
    EXPECT_EQ(pld->programs(), g.rows) << "nothing programmed again";
}

TEST_F(Player, BusyDeviceOrBadRowFailsTheProgram) {
    qeltest::ScopedTimeScale scale(100);
    fit(board::PldKind::e5, 0x90);
    pld->setVerifyError(5, 100);
    EXPECT_EQ(XPGAdownload(vme_5e_data, VME_5E_SIZE), 0);
    EXPECT_NE(output.find("\nFailed Due To verification fail\n"), std::string::npos);
    EXPECT_EQ(pld->storedUsercode(), board::Pld::usercode(0x90)) << "no USERCODE after a failure";
    pld->setVerifyError(-1, 0);
    pld->setBusyNever(true);
    output.clear();
    EXPECT_EQ(XPGAdownload(vme_5e_data, VME_5E_SIZE), 0);
    EXPECT_NE(output.find("\nFailed Due To verification fail\n"), std::string::npos);
    EXPECT_EQ(pld->programs(), board::Pld::geometry(board::PldKind::e5).rows)
        << "the erase never ended: no row programmed the second time";
}

}  // namespace
