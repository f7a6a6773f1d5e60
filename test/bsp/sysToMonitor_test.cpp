// The register dump, the backtrace (live on a host task, and over a synthetic image of MIPS code
// and stack) and the return to the boot ROM's warm entry.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "bsp/sysLib.h"
#include "host/os/internal/host_cpu.h"
#include "host/os/symlib.h"
#include "test/support/bsp_board.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"
#include "test/support/text_match.h"

namespace {

// Code and stack words of a synthetic image; any other word of RAM reads as 0 (a nop).
struct Image {
    std::map<uint32_t, uint32_t> words;
    static bool fetch(void *context, uint32_t address, uint32_t *word) {
        auto *image = static_cast<Image *>(context);
        if (address < 0x80000000u || address >= 0x88000000u) return false;
        auto it = image->words.find(address);
        *word = it == image->words.end() ? 0 : it->second;
        return true;
    }
    // A function at `start`: addiu sp, sp, -frame; sw ra, frame-4(sp).
    void function(uint32_t start, int frame) {
        words[start] = 0x27BD0000u | (uint32_t(-frame) & 0xFFFFu);
        words[start + 4] = 0xAFBF0000u | uint32_t(frame - 4);
    }
    std::string walk(uint32_t sp, uint32_t pc, const char *trailer = "") {
        qeltest::CaptureStdout out;
        sysBacktraceWalk("-- trace --\n", trailer, 0, sp, pc, fetch, this);
        return out.text();
    }
};

class SysToMonitorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qeltest::bspBoardUp(); }
    void SetUp() override {
        qeltest::consoleLine().idleClear();
        saved_ = {sysToMonitorBacktrace, sysToMonitorReboot};
        savedTbl_ = sysSymTbl;
        sysSymTbl = symTblCreate(8, TRUE);
    }
    void TearDown() override {
        std::tie(sysToMonitorBacktrace, sysToMonitorReboot) = saved_;
        symTblDelete(sysSymTbl);
        sysSymTbl = savedTbl_;
        host::setJumpHandler(nullptr);
    }
    std::pair<int, int> saved_;
    SYMTAB_ID savedTbl_ = nullptr;
};

const char *const kDump =
    "label\r\n"
    "sysGetCount[0-9a-f]{8}\r\n"
    "sysGetCompare[0-9a-f]{8}\r\n"
    "intCRGet[0-9a-f]{8}\r\n"
    "ReadEPC[0-9a-f]{8}\r\n"
    "ReadBVA[0-9a-f]{8}\r\n"
    "ReadERRPC[0-9a-f]{8}\r\n"
    "vxSpGet[0-9a-f]{8}\r\n"
    "SR = 0x1000fc01\r\n"  // as the lock found it: interrupts on
    "=========\r\n";

TEST_F(SysToMonitorTest, TheRegisterDumpGoesOutByPolling) {
    sysPrintCPURegs("label\n");
    ASSERT_TRUE(qeltest::consoleLine().waitFor("=========\r\n"));
    EXPECT_TRUE(qeltest::fullMatch(qeltest::consoleLine().text(), kDump))
        << qeltest::consoleLine().text();
}

TEST_F(SysToMonitorTest, WithoutBacktraceAndRebootOnlyTheDumpAndAReturn) {
    sysToMonitorBacktrace = 0;
    sysToMonitorReboot = 0;
    EXPECT_EQ(sysToMonitor(0), 0);
    ASSERT_TRUE(qeltest::consoleLine().waitFor("=========\r\n"));
    EXPECT_EQ(qeltest::consoleLine().text().rfind("sysToMonitor\r\nsysGetCount", 0), 0u);
    EXPECT_EQ(qeltest::consoleLine().text().find("Stack Trace"), std::string::npos);
}

TEST_F(SysToMonitorTest, ALiveBacktraceOnAHostTaskStopsAtOnce) {
    sysToMonitorBacktrace = 1;
    sysToMonitorReboot = 0;
    EXPECT_EQ(sysToMonitor(0), 0);
    ASSERT_TRUE(qeltest::consoleLine().waitFor("out of range\r\n"));
    EXPECT_TRUE(qeltest::search(qeltest::consoleLine().text(),
                                "=========\r\n\r\n--- Stack Trace ---\r\n"
                                "RA 0x[0-9a-f]+ out of range\r\n$"))
        << qeltest::consoleLine().text();
}

TEST_F(SysToMonitorTest, RebootJumpsToTheWarmEntryWithTheStartType) {
    static std::pair<uint32_t, intptr_t> jump;
    jump = {0, -1};
    host::setJumpHandler([](uint32_t target, intptr_t a0) { jump = {target, a0}; });
    sysToMonitorBacktrace = 0;
    sysToMonitorReboot = 1;
    TASK_ID t = qeltest::spawn("tMonitor", 50, [] { sysToMonitor(2); });
    ASSERT_TRUE(qeltest::waitFor([] { return jump.first != 0; }));
    EXPECT_EQ(jump, std::make_pair(0xBFC00008u, intptr_t(2)));
    EXPECT_EQ(taskDelete(t), OK);  // halted: the board resets
}

// Three frames: the walker's own (not shown), then B called from A, whose return address is 0.
TEST_F(SysToMonitorTest, TheWalkFindsEachPrologueAndLabelsThePcs) {
    Image im;
    im.function(0x80030000, 24);  // the walker's own function
    im.function(0x80020000, 48);  // B
    im.function(0x80010000, 32);  // A
    const uint32_t sp0 = 0x80100000;
    im.words[sp0 + 20] = 0x80020020;       // into B
    im.words[sp0 + 24 + 44] = 0x80010040;  // into A
    im.words[sp0 + 24 + 48 + 28] = 0;      // A's caller: none
    symAdd(sysSymTbl, "walker", 0x80030000, SYM_TEXT, 0);
    symAdd(sysSymTbl, "funcB", 0x80020000, SYM_TEXT, 0);
    symAdd(sysSymTbl, "returnIntoA", 0x80010040, SYM_TEXT, 0);  // exactly at the PC
    EXPECT_EQ(im.walk(sp0, 0x80030010, "-- end --\n"),
              "-- trace --\n"
              "FUNC = 0x80020000, PC = 0x80020020 (funcB + 0x20), SP = 0x80100018\n"
              "FUNC = 0x80010000, PC = 0x80010040 (returnIntoA), SP = 0x80100048\n"
              "RA 0x0 out of range\n"
              "-- end --\n");
}

TEST_F(SysToMonitorTest, TheWalkStopsAtImplausibleStacksAndMissingPrologues) {
    Image im;
    im.function(0x80030000, 24);
    const uint32_t high = 0x87FFFFE8;  // the caller's stack would start at the top of memory
    im.words[high + 20] = 0x80020020;
    EXPECT_EQ(im.walk(high, 0x80030010), "-- trace --\nCaller SP 0x88000000 out of range\n");
    // An address without a symbol below it is shown as it is.
    im.function(0x80020000, 48);
    im.words[0x80100000 + 20] = 0x80020020;
    im.words[0x80100018 + 44] = 0xC0000000;  // outside the RAM windows
    EXPECT_EQ(im.walk(0x80100000, 0x80030010),
              "-- trace --\nFUNC = 0x80020000, PC = 0x80020020 (0x80020020), SP = 0x80100018\n"
              "RA 0xc0000000 out of range\n");
    // The return address stored more than 4,096 words before the PC: quietly no frame.
    Image far;
    far.function(0x80040000, 24);
    EXPECT_EQ(far.walk(0x80100000, 0x80040000 + 4 * 4100), "-- trace --\n");
}

// A function that calls itself for ever: frames are added while less than 1,920 bytes are used,
// and a label longer than its 128 bytes is cut.
TEST_F(SysToMonitorTest, TheTextAndTheLabelStayWithinTheirBuffers) {
    Image im;
    im.function(0x80010000, 16);
    for (uint32_t sp = 0x80100000; sp < 0x80100000 + 16 * 400; sp += 16)
        im.words[sp + 12] = 0x80010020;
    symAdd(sysSymTbl, std::string(300, 'n').c_str(), 0x80010000, SYM_TEXT, 0);
    std::string text = im.walk(0x80100000, 0x80010020, "-- end --\n");
    EXPECT_LT(text.size(), 2048u);
    EXPECT_GE(text.size(), 1920u - 200u);
    EXPECT_EQ(text.substr(text.size() - 10), "-- end --\n");
    std::string line = text.substr(12, text.find('\n', 12) - 12);
    EXPECT_EQ(line, "FUNC = 0x80010000, PC = 0x80010020 (" + std::string(127, 'n') +
                        "), SP = 0x80100010");
}

}  // namespace
