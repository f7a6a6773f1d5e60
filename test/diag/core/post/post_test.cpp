// The power-on self-test over the CPLD model: the code a step sequence leaves in the POST code
// register, the judgement with its LEDs, POST-complete bit and syslog line, and the POST code
// lookups over the menu tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bsp/usrApp.h"
#include "diag/board/cpld.h"
#include "diag/core/cli.h"
#include "diag/core/post.h"
#include "diag/core/syslog.h"
#include "host/board/cpld.h"
#include "host/os/kernel/kernel.h"
#include "test/diag/core/output_capture.h"

namespace {

// Runs the POST step, judgement and lookup routines against a software model of the CPLD and
// checks what they leave in its registers, in the captured console text and in the syslog ring.
// The model and the syslog task are set up once per process, while the fixture maps the model on
// the bus and resets modes, LEDs and code before each test. Syslog events arrive through another
// task, so a test notes the ring position first and waits for the event afterwards.
board::Cpld &model() {
    static board::Cpld *cpld = [] {
        auto *c = new board::Cpld(1, board::ResetCause::none);
        c->setResetHandler([](board::ResetCause, bool) {});
        return c;
    }();
    return *cpld;
}

int systemTask(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
               intptr_t, intptr_t) {
    qel_sys(nullptr);
    return 0;
}

// The events of the syslog ring, oldest first, once `count` more than `start` have arrived.
std::vector<std::string> eventsSince(uint32_t start, uint32_t count) {
    // next is a slot index that wraps, so the target wraps too: start at the last slot with count
    // 1 waits for slot 0. count must stay below SYSLOG_SLOTS, because a full lap makes the target
    // equal start and the wait ends at once.
    uint32_t want = (start + count) % SYSLOG_SLOTS;
    // Gives up after 2000 one-tick delays, so a lost event shows as a failed comparison instead of
    // a hang.
    for (int i = 0; i < 2000 && syslogWord(syslog_latest_msgs.next) != want; ++i) taskDelay(1);
    std::vector<std::string> events;
    // Reads up to the current next rather than want, so surplus events already in the ring are
    // returned too and fail an exact comparison.
    for (uint32_t i = start; i != syslogWord(syslog_latest_msgs.next); i = (i + 1) % SYSLOG_SLOTS) {
        std::string text = syslog_latest_msgs.slot[i].text;
        events.push_back(text.size() > 9 ? text.substr(9) : text);  // without "hh:mm:ss "
    }
    return events;
}

class Post : public OutputCapture {
  protected:
    // The model answers in the CPLD's window while the fixture lives.
    board::ScopedMapping onBus_{board::Cpld::kBase, board::Cpld::kWindow, &model(),
                                "cpld-post-test"};
    // The base SetUp must come first because it sets gLevel to 0, which is raised below. The mode
    // flags are assigned here for each test since the base fixture does not touch them.
    void SetUp() override {
        OutputCapture::SetUp();
        // Runs once per process: spawns the task and polls up to 1000 ticks for the syslog queue.
        // The outcome is remembered, so after a failure later tests stop at the ASSERT without
        // waiting again.
        static bool started = [] {
            taskSpawn("qelSYS", 248, 0, 64 * 1024, systemTask);
            for (int i = 0; i < 1000 && SyslogQId == nullptr; ++i) taskDelay(1);
            return SyslogQId != nullptr;
        }();
        ASSERT_TRUE(started);
        model();
        ASSERT_EQ(diagCPLD_init(), 1);
        gLevel = 1;  // steps run inside a test, above the single-step level
        gDiagMode = 1;
        gEngrMode = 1;
        gPOSTMode = gPOSTFull = gProdMode = 0;
        postLEDSet(0, 0);
        postCompSet(0);
        // Puts 0xFF in the code register and prints a banner, which is why the captured text is
        // cleared afterwards.
        diagPOSTInit();
        output.clear();
    }

    uint8_t code() { return model().reg(board::Cpld::kRegPostCode); }
    bool okLed() { return model().reg(board::Cpld::kRegControl) & board::Cpld::kCtlOkLed; }
    bool faultLed() { return model().reg(board::Cpld::kRegControl) & board::Cpld::kCtlFaultLed; }
    bool postComplete() { return model().reg(board::Cpld::kRegPostStatus) & 0x40; }
};

struct StepRun {
    uint8_t code;
    diagResult result;
};

struct SequenceCase {
    const char *what;
    std::vector<StepRun> steps;
    uint8_t left;  // the code the CPLD holds afterwards
};

// A passed or skipped step puts back the code that stood before it: 0x20 failing and then 0x11
// passing leaves 0x20, not 0xFF. When 0x80 fails after 0x20 the register also ends at 0x20, while
// 0x80 failing alone stays.
TEST_F(Post, StepSequencesLeaveTheFirstCriticalCode) {
    const SequenceCase cases[] = {
        {"a pass restores 0xFF", {{0x10, PASSED}}, 0xFF},
        {"a failure after a pass stays", {{0x10, PASSED}, {0x20, FAILED}}, 0x20},
        {"a pass after a failure restores it", {{0x20, FAILED}, {0x11, PASSED}}, 0x20},
        {"non-critical gives way to an earlier lower code", {{0x20, FAILED}, {0x80, FAILED}}, 0x20},
        {"non-critical alone stays", {{0x80, FAILED}}, 0x80},
        {"skipped restores", {{0x10, SKIPPED}}, 0xFF},
    };
    for (const SequenceCase &c : cases) {
        diagPOSTInit();
        for (const StepRun &s : c.steps) {
            diagResult rv = DONE;
            diagPOSTStep(&rv, s.code, "step", [&] { return s.result; });
        }
        EXPECT_EQ(code(), c.left) << c.what;
    }
}

TEST_F(Post, UnnumberedStepsNeverTouchTheCode) {
    // 0x5A is neither the idle 0xFF nor a step code used here, so a stray write or a restore to
    // 0xFF would show.
    model().setReg(board::Cpld::kRegPostCode, 0x5A);
    diagResult rv = DONE;
    diagPOSTStep(&rv, POST_NO_CODE, "Platform Init", [] { return FAILED; });
    EXPECT_EQ(code(), 0x5A);
    EXPECT_EQ(rv, FAILED);
    EXPECT_NE(output.find("(    ) Platform Init"), std::string::npos) << output;
}

struct JudgementCase {
    uint8_t code;
    bool ok, fault;
    const char *event;
};

TEST_F(Post, JudgementSetsLedsCompleteBitAndLogs) {
    const JudgementCase cases[] = {
        {0xFF, true, false, "No POST errors (0xff)"},
        {0x10, false, true, "Critical POST error (0x10)"},
        {0x85, true, true, "Non-Critical POST error (0x85)"},
    };
    for (const JudgementCase &c : cases) {
        // Cleared for each row, otherwise the OK LED lit for 0xFF would still be on when 0x10 is
        // judged.
        postLEDSet(0, 0);
        postCompSet(0);
        postCodeSet(c.code);
        // Must be read before the judgement, or the event it logs could already lie behind the
        // start position.
        uint32_t start = syslogWord(syslog_latest_msgs.next);
        diagPOSTResult(1);
        EXPECT_EQ(okLed(), c.ok) << std::hex << int(c.code);
        EXPECT_EQ(faultLed(), c.fault) << std::hex << int(c.code);
        EXPECT_TRUE(postComplete()) << std::hex << int(c.code);
        EXPECT_EQ(eventsSince(start, 1), std::vector<std::string>{c.event});
    }
}

// SetUp leaves gEngrMode at 1. The checks rely on diagPOSTDone returning even though the critical
// code 0x10 is in the register.
TEST_F(Post, DoneInTheEngineeringBuildJudgesWithoutStopping) {
    diagResult rv = DONE;
    diagPOSTStep(&rv, 0x10, "I2C Test", [] { return FAILED; });
    output.clear();
    uint32_t start = syslogWord(syslog_latest_msgs.next);
    diagPOSTDone();
    EXPECT_EQ(code(), 0x10);
    EXPECT_TRUE(faultLed());
    EXPECT_FALSE(okLed());
    EXPECT_EQ(eventsSince(start, 1), std::vector<std::string>{"Critical POST error (0x10)"});
    EXPECT_EQ(output, "\nBasic POST Done.\n\nEntering Production Mode ...\n");
}

TEST_F(Post, InitBannerFollowsTheStartUpMode) {
    struct {
        uint8_t post, full, prod, diag;
        const char *banner;
    } cases[] = {
        {0, 0, 0, 1, "then Production"},
        {1, 0, 0, 1, "then Extended POST"},
        {1, 1, 0, 1, "then Full POST"},
        {0, 0, 1, 0, "after Extended/Full POST"},
    };
    for (const auto &c : cases) {
        gPOSTMode = c.post;
        gPOSTFull = c.full;
        gProdMode = c.prod;
        gDiagMode = c.diag;
        output.clear();
        diagPOSTInit();
        EXPECT_EQ(output, std::string("\nExecuting Basic POST (") + c.banner + ") ...\n");
        EXPECT_EQ(code(), 0xFF);
    }
}

TEST_F(Post, CodesOfTheMenuTree) {
    diagListPOST();
    std::vector<std::string> codes;
    // at + 1 skips the parenthesis and four characters take the code, so "(0x3b)" gives "0x3b".
    // The codes come out in listing order, which is not numeric.
    for (size_t at = output.find("(0x"); at != std::string::npos; at = output.find("(0x", at + 1))
        codes.push_back(output.substr(at + 1, 4));
    EXPECT_EQ(codes, (std::vector<std::string>{"0x3b", "0x4b", "0x3f", "0x4d", "0x2f", "0x41",
                                               "0x42", "0x43", "0x44", "0x45", "0x4a"}));
    EXPECT_NE(output.find("  (0x4d) - Rorori RX/TX Packet Memory Test\n"), std::string::npos);
    ASSERT_NE(diagFindPOST(0x41), nullptr);
    EXPECT_STREQ(diagFindPOST(0x41)->help, "External Port MAC Loopback Test");
    EXPECT_EQ(diagFindPOST(0x3C), nullptr);
}

TEST_F(Post, ExtendedPostRunsTheListedItemsInOrder) {
    gVerb = 2;
    diagPOST_test();
    std::vector<std::string> ran;  // each step shows its code on its STARTED and result lines
    // Only neighbouring repeats are folded, so a step that ran again later would still appear
    // twice.
    for (size_t at = output.find("(0x"); at != std::string::npos; at = output.find("(0x", at + 1))
        if (ran.empty() || ran.back() != output.substr(at + 1, 4))
            ran.push_back(output.substr(at + 1, 4));
    EXPECT_EQ(ran, (std::vector<std::string>{"0x4d", "0x41", "0x42", "0x43", "0x44", "0x45", "0x4a",
                                             "0x2f"}))
        << output;
    EXPECT_NE(output.find("**** SWITCH MUST BE RESET ! ****"), std::string::npos);
}

TEST_F(Post, ResultsListTheRecordedStepsAndTheFailure) {
    diagResult rv = DONE;
    diagPOSTStep(&rv, 0x10, "I2C Test", [] { return PASSED; });
    diagPOSTStep(&rv, 0x20, "SDK Driver Init", [] { return FAILED; });
    output.clear();
    gVerb = 2;
    EXPECT_EQ(diagPOST_results(), FAILED);
    EXPECT_NE(output.find("POST Error @ SDK Driver Init (0x20).\n"), std::string::npos) << output;
    // Only the register changes here; the failed step was recorded earlier. The verdict still
    // turns to passed, so it follows the code and not the recorded results.
    postCodeSet(0xFF);
    output.clear();
    EXPECT_EQ(diagPOST_results(), PASSED);
    EXPECT_NE(output.find("All POST Tests Passed (0xff).\n"), std::string::npos);
}

}  // namespace
