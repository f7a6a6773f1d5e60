// Background jobs: BackGround, JOBS and KILL over the kernel stand-in's tasks.
#include <gtest/gtest.h>

#include <string>

#include "host/os/io/dosfs.h"
#include "host/os/io/iosys.h"
#include "host/os/kernel/kernel.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "shell/script/bg.h"
#include "shell/commands.h"
#include "shell/script/rcload.h"
#include "shell/shell.h"
#include "shell/system/system.h"
#include "shell/script/variable.h"
#include "test/shell/shell_fixture.h"
#include "test/shell/shell_lines.h"
#include "test/support/test_kernel.h"

namespace {

// While it lives, tasks without standard files of their own (the jobs) write where the calling
// task writes: into its capture.
class JobsWriteHere {
  public:
    JobsWriteHere() : old_(ioGlobalStdGet(vx::STD_OUT)) {
        ioGlobalStdSet(vx::STD_OUT, ioTaskStdGet(0, vx::STD_OUT));
    }
    ~JobsWriteHere() { ioGlobalStdSet(vx::STD_OUT, old_); }
    JobsWriteHere(const JobsWriteHere &) = delete;
    JobsWriteHere &operator=(const JobsWriteHere &) = delete;

  private:
    int old_;
};

class Jobs : public shelltest::UnitZero {
  protected:
    void SetUp() override {
        cmdlist_init();
        sh_bg_init();
        scope_ = var_push_scope();
    }
    void TearDown() override {
        std::string out;
        for (int unit : {0, 1}) {
            // Every job still running is killed.
            for (int tries = 0; tries < 20 && !listing(unit).empty(); ++tries) {
                std::string list = listing(unit);
                int job = std::atoi(list.c_str() + 4);
                char line[32];
                std::snprintf(line, sizeof line, "kill %d", job);
                runOn(unit, line, &out);
            }
        }
        debugk_select(debug_);
        var_pop_scope(scope_);
    }
    static int runOn(int unit, const char *line, std::string *out) {
        return shelltest::runLine(unit, line, out);
    }
    int run(const char *line, std::string *out) { return runOn(0, line, out); }
    std::string listing(int unit = 0) {
        std::string out;
        runOn(unit, "jobs", &out);
        return out;
    }
    // Waits (at most about 20 s) until no job's task is left; a job empties its slot before.
    static bool drained() {
        for (int i = 0; i < 400; ++i) {
            if (taskNameToId("dswBG") == ERROR) return true;
            sal_usleep(50000);
        }
        return false;
    }
    // The number of the job that "bg: starting job %d" reported.
    static int started(const std::string &out) {
        size_t at = out.find("bg: starting job ");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 17);
    }
    uint32_t debug_ = debugk_enable(0);
    diag_scope_t *scope_ = nullptr;
};

TEST_F(Jobs, StartListAndEndOfAJob) {
    std::string out;
    EXPECT_EQ(run("debug +verbose", &out), 0);
    EXPECT_EQ(run("bg \"loop 3 'sleep quiet 0 100000'\"", &out), 0);
    int job = started(out);
    ASSERT_GT(job, 0) << out;
    EXPECT_EQ(listing(), "Job " + std::to_string(job) + ": loop 3 'sleep quiet 0 100000'\n");
    {
        qeltest::CaptureStdout cap;
        JobsWriteHere here;
        EXPECT_TRUE(drained());
        EXPECT_NE(cap.text().find("bg: end of job " + std::to_string(job)), std::string::npos)
            << cap.text();
    }
    EXPECT_EQ(taskNameToId("dswBG"), ERROR);
    EXPECT_EQ(run("bg", &out), CMD_USAGE);
    EXPECT_EQ(out, "Usage (BackGround): bg \"<cmd>\"\n");
    EXPECT_EQ(run("bg 'echo a' 'echo b'", &out), CMD_USAGE);
}

TEST_F(Jobs, AFailingLineIsReportedAndItsSlotFreed) {
    std::string out;
    qeltest::CaptureStdout cap;
    JobsWriteHere here;
    EXPECT_EQ(run("debug +verbose; bg 0", &out), 0);
    int job = started(out);
    ASSERT_GT(job, 0) << out;
    EXPECT_TRUE(drained());
    EXPECT_NE(cap.text().find("bg: error in job " + std::to_string(job) + ": code -1\n"),
              std::string::npos)
        << cap.text();
}

TEST_F(Jobs, TenPerUnitAndNumbersRisingAcrossUnits) {
    std::string out;
    EXPECT_EQ(run("debug +verbose", &out), 0);
    int first = -1;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(run("bg \"loop * 'sleep quiet 0 50000'\"", &out), 0) << i;
        if (i == 0) first = started(out);
    }
    EXPECT_EQ(run("bg \"loop * 'sleep quiet 0 50000'\"", &out), CMD_FAIL);
    EXPECT_EQ(out, "bg: ERROR: too many background tasks\n");
    // Another unit has slots of its own; its job takes the next number and is listed there only.
    EXPECT_EQ(runOn(1, "bg \"loop * 'sleep quiet 0 50000'\"", &out), 0);
    EXPECT_EQ(started(out), first + 10);
    EXPECT_EQ(listing(1), "Job " + std::to_string(first + 10) + ": loop * 'sleep quiet 0 50000'\n");
    EXPECT_EQ(listing(0).find("Job " + std::to_string(first + 10)), std::string::npos);
    EXPECT_EQ(run("kill 99", &out), CMD_FAIL);
    EXPECT_EQ(out, "Job 99 not found\n");
    EXPECT_EQ(run(("kill " + std::to_string(first + 10)).c_str(), &out), CMD_FAIL);  // unit 1's
    EXPECT_EQ(run("kill", &out), CMD_USAGE);
    EXPECT_EQ(run(("kill " + std::to_string(first)).c_str(), &out), 0);
    EXPECT_EQ(out, "Job " + std::to_string(first) + " killed\n");
    // The freed slot takes a new job with a new number.
    EXPECT_EQ(run("bg \"loop * 'sleep quiet 0 50000'\"", &out), 0);
    EXPECT_EQ(started(out), first + 11);
}

TEST_F(Jobs, KilledJobLeavesNoLockTakenAndNothingHeld) {
    std::string out;
    EXPECT_EQ(run("debug +verbose", &out), 0);
    EXPECT_EQ(run("bg \"loop * 'setenv jobvar x' 'local jl y' 'printenv jobvar'\"", &out), 0);
    int job = started(out);
    ASSERT_GT(job, 0);
    sal_usleep(200000);
    EXPECT_NE(taskNameToId("dswBG"), ERROR);
    EXPECT_EQ(run(("kill " + std::to_string(job)).c_str(), &out), 0);
    EXPECT_EQ(out, "Job " + std::to_string(job) + " killed\n");
    EXPECT_EQ(taskNameToId("dswBG"), ERROR);
    EXPECT_EQ(run("setenv after 1; printenv global", &out), 0);
    EXPECT_NE(out.find("after"), std::string::npos) << out;
    EXPECT_EQ(run("setenv after; setenv jobvar", &out), 0);
    EXPECT_EQ(listing(), "");
}

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();

// A finished job keeps nothing: after 10,000 jobs the heap holds what it held before, give or
// take less than 16 bytes a job.
TEST_F(Jobs, TenThousandFinishedJobsLeaveTheHeapAsItWas) {
    qeltest::ScopedTimeScale scale(50);
    std::string out;
    auto oneJob = [&] {
        ASSERT_EQ(run("bg 'noecho x'", &out), 0) << out;
        while (!listing().empty()) sal_usleep(1);
    };
    for (int i = 0; i < 20; ++i) oneJob();  // what the first jobs make once
    ASSERT_TRUE(drained());
    const size_t before = __sanitizer_get_current_allocated_bytes();
    for (int i = 0; i < 10000; ++i) {
        oneJob();
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(drained());
    const size_t after = __sanitizer_get_current_allocated_bytes();
    EXPECT_LT(after, before + 10000 * 16) << (double(after) - double(before)) / 10000 << " a job";
}
#endif

// Disabled: the host kernel runs a killed task's delete hooks while the task's thread may still
// be inside a stand-in call (here fgets on the script), which then writes into the FILE buffer
// the job's hook has just closed (AddressSanitizer: heap-use-after-free). The deleter must wait
// for the victim to leave its stand-in call before the hooks run; until then this test races.
TEST_F(Jobs, KilledJobInAScriptReleasesItsNesting) {
    BLK_DEV *blk = ramDevCreate(nullptr, 512, 0, 200, 0);
    ASSERT_NE(blk, nullptr);
    DOS_VOL_DESC_ID vol = dosFsMkfs("BG1:", blk);
    ASSERT_NE(vol, nullptr);
    vx::FILE *fp = sal_fopen("BG1:/spin.soc", "w");
    ASSERT_NE(fp, nullptr);
    const char script[] = "loop * 'sleep quiet 0 20000'\n";
    vx::fwrite(script, 1, sizeof script - 1, fp);
    sal_fclose(fp);
    std::string out;
    EXPECT_EQ(run("debug +verbose; bg 'rcload BG1:/spin.soc'", &out), 0);
    int job = started(out);
    ASSERT_GT(job, 0) << out;
    for (int i = 0; i < 100 && sh_rcload_depth == 0; ++i) sal_usleep(10000);
    EXPECT_EQ(sh_rcload_depth, 1);
    EXPECT_EQ(run(("kill " + std::to_string(job)).c_str(), &out), 0);
    EXPECT_EQ(sh_rcload_depth, 0);
    dosFsVolUnmount(vol);
    ramDevDelete(blk);
}

}  // namespace
