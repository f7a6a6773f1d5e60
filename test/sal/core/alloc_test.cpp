// Guarded memory, assertions, boot parameters and interrupt level.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bsp/sysLib.h"
#include "host/board/soc.h"
#include "host/os/clib.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/io/iosys.h"
#include "host/os/internal/host_kernel.h"
#include "sal/core/alloc.h"
#include "sal/core/core.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "test/sal/core/core_fixture.h"
#include "test/support/capture.h"

namespace {

// Drives the guarded allocator, the assertion hook, the boot parameters and the interrupt-lock
// depth through their public calls and compares exact results. The allocator tests read guard
// words straight from block memory and match the whole printed listing, so each starts with no
// live block and frees what it allocates. Expected assertion failures go through a hook that
// records the report and returns, which lets the failing call finish and be examined. The later
// tests put back the process-wide state they replace, such as the reboot hook or the death-test
// style, because the tests share one program.
constexpr uint32_t kEndGuard = 0xbbbbbbbb;

// Copies the bytes out instead of casting the pointer, so the read needs neither alignment nor a
// matching object type at that offset.
uint32_t wordAt(const void *p, size_t offset) {
    uint32_t w;
    std::memcpy(&w, static_cast<const char *>(p) + offset, sizeof(w));
    return w;
}

// Builds one expected listing row. The format must consume a pointer, an unsigned and a string in
// that order, and a row longer than 255 characters would be cut.
std::string line(const char *fmt, const void *p, unsigned size, const char *desc) {
    char buf[256];
    std::snprintf(buf, sizeof(buf), fmt, p, size, desc);
    return buf;
}

// Returns what one listing call prints. The capture has to exist before the call, and its text is
// taken before it goes out of scope.
std::string statText(int compress) {
    qeltest::CaptureStdout out;
    sal_alloc_stat(compress);
    return out.text();
}

class AllocTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so a block leaked by an earlier
    // test shows up here and not as a confusing listing mismatch.
    void SetUp() override {
        // The listings below compare the whole text, so no other block may be live.
        ASSERT_EQ(statText(0), "Grand total of 0 bytes allocated\n");
    }
};

// The guard offset is the size rounded up to a multiple of four: 5 bytes give 8, 9 give 12, and 0
// puts the guard at the returned address itself.
TEST_F(AllocTest, EndGuardSitsAfterTheRoundedArea) {
    saltest::AssertCatcher asserts;
    struct {
        unsigned size;
        size_t guard_at;
    } cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        void *p = sal_alloc(c.size, "layout");
        // Two live blocks of the same size must differ, which matters most for size 0, where each
        // still needs its own address.
        void *q = sal_alloc(c.size, "layout");
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p, q);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        if (sizeof(void *) == 4) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 24u);
        }
        EXPECT_EQ(wordAt(p, c.guard_at), kEndGuard);
        // Bytes inside the rounded area are the caller's.
        std::memset(p, 0x5a, c.guard_at);
        sal_free(q);
        sal_free(p);
    }
    EXPECT_TRUE(asserts.reports().empty());
    EXPECT_EQ(statText(0), "Grand total of 0 bytes allocated\n");
}

TEST_F(AllocTest, DamageIsReportedAndTheBlockKept) {
    saltest::AssertCatcher asserts;

    char *p = static_cast<char *>(sal_alloc(5, "overrun"));
    ASSERT_NE(p, nullptr);
    char saved = p[8];
    // Five bytes round up to eight, so index 8 is the first one past the caller's area. Zero is
    // certain to differ from the 0xbb stored there.
    p[8] = 0;  // the first byte of the end guard
    sal_free(p);
    ASSERT_EQ(asserts.exprs(), std::vector<std::string>{"GOOD_END(p)"});
    // The report names the source file of the check: the guarded-block list the allocators share.
    EXPECT_NE(asserts.reports()[0].file.find("sal/core/guarded_list.h"), std::string::npos);
    EXPECT_GT(asserts.reports()[0].line, 0);
    // Not released: still listed, and freed normally once the guard is repaired.
    EXPECT_NE(statText(0).find("overrun"), std::string::npos);
    p[8] = saved;
    sal_free(p);
    EXPECT_EQ(asserts.reports().size(), 1u);
    EXPECT_EQ(statText(0), "Grand total of 0 bytes allocated\n");

    // Dropping the earlier report lets the next comparison see only what the bad address produces.
    asserts.reports().clear();
    sal_free(reinterpret_cast<void *>(16));
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"GOOD_PTR(addr)"});
}

TEST_F(AllocTest, DoubleFreeFailsTheStartGuard) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the second release reads released memory, which AddressSanitizer stops";
#endif
    saltest::AssertCatcher asserts;
    // A second live block gives the final listing something to show: the refused release must
    // leave this entry and its 16 bytes in place.
    void *keep = sal_alloc(16, "neighbour");
    void *p = sal_alloc(16, "twice");
    sal_free(p);
    EXPECT_TRUE(asserts.reports().empty());
    sal_free(p);
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"GOOD_START(p)"});
    // The list is untouched by the refused release.
    EXPECT_EQ(statText(0), line("%8p: 0x%08x %s\n", keep, 16, "neighbour") +
                               "Grand total of 16 bytes allocated\n");
    sal_free(keep);
}

TEST_F(AllocTest, MissingDescriptionIsReportedAndListedAsUnknown) {
    saltest::AssertCatcher asserts;
    void *a = sal_alloc(4, nullptr);
    void *b = sal_alloc(4, "");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each bad description fails just one check: null stops at the first, the empty string passes
    // it and fails the second. Both allocations still succeed.
    EXPECT_EQ(asserts.exprs(), (std::vector<std::string>{"s != NULL", "s[0] != 0"}));
    EXPECT_EQ(statText(0), line("%8p: 0x%08x %s\n", b, 4, "???") +
                               line("%8p: 0x%08x %s\n", a, 4, "???") +
                               "Grand total of 8 bytes allocated\n");
    sal_free(a);
    sal_free(b);
}

// Refusal is a null result without an assertion. The first two sizes wrap past 32 bits when
// rounded up to four; 0xffffffe4 is already a multiple of four and lies 28 below the limit, so it
// tests the bytes added around the caller's area.
TEST_F(AllocTest, SizesThatCannotBeGuardedAreRefused) {
    saltest::AssertCatcher asserts;
    for (unsigned size : {0xffffffffu, 0xfffffffdu, 0xffffffe4u})
        EXPECT_EQ(sal_alloc(size, "huge"), nullptr) << size;
    EXPECT_TRUE(asserts.reports().empty());
}

TEST_F(AllocTest, ListingPlainAndCompressed) {
    static const char kRun[] = "sal_dpc";
    char same_text[] = "sal_dpc";  // equal text, another pointer
    void *b1 = sal_alloc(10, "first");
    void *b2 = sal_alloc(20, kRun);
    void *b3 = sal_alloc(30, kRun);
    void *b4 = sal_alloc(40, same_text);
    void *b5 = sal_alloc(7, "last");

    EXPECT_EQ(statText(0), line("%8p: 0x%08x %s\n", b5, 7, "last") +
                               line("%8p: 0x%08x %s\n", b4, 40, "sal_dpc") +
                               line("%8p: 0x%08x %s\n", b3, 30, "sal_dpc") +
                               line("%8p: 0x%08x %s\n", b2, 20, "sal_dpc") +
                               line("%8p: 0x%08x %s\n", b1, 10, "first") +
                               "Grand total of 107 bytes allocated\n");
    // Neighbouring entries with equal text fold into one row that shows the newest block's address
    // and size. Here 40 + 30 + 20 gives 90, or 0x5a, and the count of 3 includes the block shown.
    // The grand total stays 107.
    EXPECT_EQ(statText(1), line("%8p: 0x%08x %s\n", b5, 7, "last") +
                               line("%8p: 0x%08x %s", b4, 40, "sal_dpc") +
                               ", repeats 3 times, total size 0x5a (90)\n" +
                               line("%8p: 0x%08x %s\n", b1, 10, "first") +
                               "Grand total of 107 bytes allocated\n");
    // Frees from the middle, both ends and the remainder, so unlinking is tried at different
    // positions in the list.
    for (void *p : {b3, b1, b5, b2, b4}) sal_free(p);
    EXPECT_EQ(statText(1), "Grand total of 0 bytes allocated\n");
}

TEST(AssertTest, ReportCarriesTheTextFileAndLine) {
    saltest::AssertCatcher asserts;
    int x = 1;
    SAL_ASSERT(x + 1 == 3);
    // Must stay directly below the failing assertion, since the expected line is computed as one
    // less than this one.
    int at = __LINE__ - 1;
    SAL_ASSERT(x == 1);
    ASSERT_EQ(asserts.reports().size(), 1u);
    EXPECT_EQ(asserts.reports()[0].expr, "x + 1 == 3");
    EXPECT_EQ(asserts.reports()[0].file, __FILE__);
    EXPECT_EQ(asserts.reports()[0].line, at);
}

std::atomic<int> resets;
sal_sem_id asserted;
TASK_ID tester;
// Runs as its own thread because the assertion does not come back. The semaphore is given first,
// as nothing after the assertion can signal the tester.
void default_assert_main(void *) {
    ioTaskStdSet(0, vx::STD_OUT, ioTaskStdGet(tester, vx::STD_OUT));  // the tester's capture
    sal_sem_give(asserted);
    _sal_assert("x > 0", "file.c", 42);  // resets and never returns
}

TEST(AssertTest, DefaultHookPrintsAndResetsTheBoard) {
    {
        saltest::AssertCatcher asserts;  // installs a hook; its end installs the default again
    }
    resets = 0;
    // The reset goes through the SoC's reset control (the image's reboot: a test program's own
    // ends the program).
    const auto saved = sal_board.reboot;
    sal_board.reboot = sysReboot;
    board::attachSoc().setResetHandler([](board::ResetCause, bool) { resets++; });
    asserted = sal_sem_create("asserted", 1, 0);
    // The new thread reads this and the semaphore, so both are set before it is created.
    tester = taskIdSelf();
    qeltest::CaptureStdout out;
    // A lower number is more urgent in VxWorks, so the asserting thread runs ahead of the tester.
    sal_thread_id t = sal_thread_create("asserter", 16384, saltest::selfPriority() - 1,
                                        default_assert_main, nullptr);
    ASSERT_NE(t, SAL_THREAD_ERROR);
    ASSERT_EQ(sal_sem_take(asserted, 10000000), 0);
    // The semaphore is given before the assertion, so taking it does not prove that the reset has
    // happened. The bounded poll sleeps between checks and gives up after 600 rounds.
    for (int i = 0; i < 600 && resets == 0; ++i) sal_usleep(1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(out.text(), "ERROR: Assertion failed: (x > 0) at file.c:42\n");
    board::attachSoc().setResetHandler(nullptr);
    sal_thread_destroy(t);
    sal_sem_destroy(asserted);
    sal_board.reboot = saved;
}

// In a test program a firmware assertion ends the program at once, as a failure that names it;
// so does the default hook's reboot. (No child process can be started under the emulator.)
TEST(AssertTest, InATestProgramAnAssertionEndsTheProgram) {
#if defined(__mips__)
    GTEST_SKIP() << "no death test under the emulator";
#else
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    // This style runs the test program anew for the child instead of carrying on from a bare fork,
    // which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SAL_ASSERT(1 == 2), ::testing::ExitedWithCode(1),
                "alloc_test.cpp:[0-9]+: Failure\nfirmware assertion failed: 1 == 2\n"
                ".*AssertTest.InATestProgramAnAssertionEndsTheProgram: the test program ends");
    // The hook is cleared inside the child process, so the parent's hook is unaffected.
    EXPECT_EXIT(
        {
            sal_assert_set(nullptr);
            SAL_ASSERT(1 == 2);
        },
        ::testing::ExitedWithCode(1), "no board to restart");
    GTEST_FLAG_SET(death_test_style, savedStyle);
#endif
}

TEST(BootParamsTest, FlagsAndScriptFromTheBootLine) {
    sal_boot_params_set(0x8000 | 0x10000, "startup.scr");
    EXPECT_EQ(sal_boot_flags_get(), 0x18000u);
    EXPECT_STREQ(sal_boot_script(), "startup.scr");
    // Setting flags replaces the whole word: 0x18000 becomes 0x2000, with no old bits kept.
    sal_boot_flags_set(0x2000);
    EXPECT_EQ(sal_boot_flags_get(), 0x2000u);
    // An empty script name reads back as null, not as an empty string. The call also leaves no
    // flags or script behind for later tests.
    sal_boot_params_set(0, "");
    EXPECT_EQ(sal_boot_script(), nullptr);
    EXPECT_EQ(sal_boot_flags_get(), 0u);
}

// Each raise returns the state to hand back, and the restores run in reverse order, taking the
// depth through 0, 1, 2, 1, 0.
TEST(SplTest, NestedSectionsCountTheirDepth) {
    EXPECT_EQ(sal_int_locked(), 0);
    int outer = sal_splhi();
    EXPECT_EQ(sal_int_locked(), 1);
    int inner = sal_splhi();
    EXPECT_EQ(sal_int_locked(), 2);
    sal_spl(inner);
    EXPECT_EQ(sal_int_locked(), 1);
    sal_spl(outer);
    EXPECT_EQ(sal_int_locked(), 0);
}

// A section open in another context is that context's own: an interrupt routine inside one does
// not make the task it interrupts look locked.
TEST(SplTest, AnotherContextsSectionIsNotTheCallers) {
    std::atomic<bool> held{false}, checked{false};
    std::thread isr([&] {
        host::runAtInterruptLevel([&] {
            int s = sal_splhi();
            held = true;
            while (!checked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(sal_int_locked(), 1);
            sal_spl(s);
        });
    });
    // Waits up to about 20 seconds for the other thread to enter its section, so the check below
    // happens while that section is open.
    for (int i = 0; i < 20000 && !held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Non-fatal on purpose: returning early would destroy a joinable thread, which terminates the
    // program.
    EXPECT_TRUE(held);
    EXPECT_EQ(sal_int_locked(), 0);
    // Has to come before the join, because the other thread stays in its section until it sees
    // this flag.
    checked = true;
    isr.join();
    EXPECT_EQ(sal_int_locked(), 0);
}

TEST(SplTest, InterruptContextAndWhatMayRunThere) {
    saltest::AssertCatcher asserts;
    EXPECT_EQ(sal_int_context(), 0);
    sal_sem_id s = sal_sem_create("isr", 1, 0);
    int at_isr = -1;
    void *block = nullptr;
    host::runAtInterruptLevel([&] {
        at_isr = sal_int_context();
        sal_sem_give(s);
        block = sal_alloc(8, "isr");
        sal_free(block);
    });
    EXPECT_EQ(at_isr, 1);
    EXPECT_NE(block, nullptr);
    // A zero timeout cannot wait, so success shows that the give made at interrupt level was
    // recorded.
    EXPECT_EQ(sal_sem_take(s, 0), 0);
    EXPECT_TRUE(asserts.reports().empty());

    // Creating and taking refuse interrupt level through the assertion path.
    host::runAtInterruptLevel([&] { sal_sem_take(s, 0); });
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"!INT_CONTEXT()"});
    sal_sem_destroy(s);
}

}  // namespace
