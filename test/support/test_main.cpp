// The main of every unit-test program: the layers are connected as in the image, the gtest main
// thread becomes the kernel task "tTest", the system clock ticks, and spawned tasks left over at
// the end are stopped.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

#include "bsp/usrConfig.h"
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

}  // namespace qeltest

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    usrLayersConnect();  // the layers' hooks, as in the image
    host::adoptCurrentThread("tTest", qeltest::kTestTaskPriority);
    sysClkRateSet(60);
    qeltest::startClock();
    int result = RUN_ALL_TESTS();
    qeltest::stopClock();
    host::kernelShutdown();
    return result;
}
