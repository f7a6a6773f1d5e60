// The main of every unit-test program: the layers are connected as in the image, the gtest main
// thread becomes the kernel task "tTest", the system clock ticks, a firmware assertion ends the
// program as a failure, and spawned tasks left over at the end are stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bsp/usrConfig.h"
#include "sal/core/alloc.h"
#include "sal/core/core.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace qeltest {
namespace {

void clockTick(intptr_t) {
    tickAnnounce();
}

// Bodies of tasks spawned by spawn(), kept here until their task runs them, so that a task
// deleted before it ran leaks nothing.
std::mutex bodiesLock;
std::map<intptr_t, std::function<void()>> bodies;
intptr_t nextBody = 1;

int runBody(intptr_t key, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
            intptr_t, intptr_t) {
    std::function<void()> body;
    {
        std::lock_guard<std::mutex> g(bodiesLock);
        auto it = bodies.find(key);
        if (it == bodies.end()) return 0;
        body = std::move(it->second);
        bodies.erase(it);
    }
    body();
    return 0;
}

// The vector of flushInterrupts' marker, clear of the tests' own.
constexpr int kMarkerVector = 250;
std::mutex markerLock;
std::condition_variable markerRan;
uint64_t markers = 0;

void markerRoutine(intptr_t) {
    std::lock_guard<std::mutex> g(markerLock);
    ++markers;
    markerRan.notify_all();
}

// A firmware assertion stops its task for good where no board resets it, and a test would wait
// for that task to its time limit: in a test program it ends the program at once instead, as a
// failure naming the test and the assertion (the exit stops the firmware's tasks with it). The
// default hook's reboot, which a test that puts the default back reaches, ends it the same way.
[[noreturn]] void endProgram(const std::string &why) {
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s\n[  FAILED  ] %s%s%s: the test program ends here\n", why.c_str(),
                 t != nullptr ? t->test_suite_name() : "(between tests)", t != nullptr ? "." : "",
                 t != nullptr ? t->name() : "");
    std::fflush(nullptr);
    std::_Exit(1);
}

void assertionEnds(const char *expr, const char *file, int line) {
    endProgram(std::string(file) + ":" + std::to_string(line) +
               ": Failure\nfirmware assertion failed: " + expr);
}

void rebootEnds() {
    endProgram(
        "the firmware asked for a reboot (an assertion under the default hook): a test "
        "program has no board to restart");
}

}  // namespace

TASK_ID spawn(const char *name, int priority, std::function<void()> body, int stackSize,
              int options) {
    intptr_t key;
    {
        std::lock_guard<std::mutex> g(bodiesLock);
        key = nextBody++;
        bodies[key] = std::move(body);
    }
    TASK_ID tid = taskSpawn(name, priority, options, stackSize, runBody, key);
    if (tid == ERROR) {
        std::lock_guard<std::mutex> g(bodiesLock);
        bodies.erase(key);
    }
    return tid;
}

void startClock() {
    intConnect(kClockVector, clockTick, 0);
    host::periodicInterrupt(kClockVector, sysClkRateGet());
}

void stopClock() {
    host::periodicInterrupt(kClockVector, 0);
}

bool waitFor(const std::function<bool()> &done, int maxTicks) {
    for (int i = 0; i < maxTicks; ++i) {
        if (done()) return true;
        taskDelay(1);
    }
    return done();
}

bool waitForOnHost(const std::function<bool()> &done, std::chrono::milliseconds giveUpAfter) {
    auto giveUp = std::chrono::steady_clock::now() + giveUpAfter;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void flushInterrupts() {
    // Raised vectors run in the order raised, and the interrupt thread looks at the CPU's lines
    // before each: the marker runs after everything raised before it, once the lines were seen.
    intConnect(kMarkerVector, markerRoutine, 0);
    // A tick that fell due meanwhile is pended behind the marker, and device events due after it
    // wait for it: round again until nothing is due.
    do {
        std::unique_lock<std::mutex> lk(markerLock);
        uint64_t before = markers;
        host::raiseInterrupt(kMarkerVector);
        markerRan.wait(lk, [&] { return markers != before; });
    } while (host::interruptWorkDue());
}

int tasksNamed(const char *name) {
    TASK_ID ids[512];
    const int n = taskIdListGet(ids, 512);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const char *t = taskName(ids[i]);
        if (t != nullptr && std::strcmp(t, name) == 0) ++count;
    }
    return count;
}

}  // namespace qeltest

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    usrLayersConnect();  // the layers' hooks, as in the image
    sal_assert_set(qeltest::assertionEnds);
    sal_board.reboot = qeltest::rebootEnds;
    host::adoptCurrentThread("tTest", qeltest::kTestTaskPriority);
    sysClkRateSet(60);
    qeltest::startClock();
    int result = RUN_ALL_TESTS();
    qeltest::stopClock();
    host::kernelShutdown();
    // The chip's and the board's threads run on: the program ends without static destructors,
    // so that none of those threads reads what they would destroy.
    qeltest::removeTempDirs();
    host::exitProcess(result);
}
