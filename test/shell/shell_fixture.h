// Fixtures of the chip shell's tests: unit 0 attached over the chip model (cpu0 and ge0-ge52),
// printed output captured, and an assertion hook that records in place of resetting the board.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/capture.h"

namespace shelltest {

inline std::vector<std::string> &asserts() {
    static std::vector<std::string> a;
    return a;
}

inline void recordAssert(const char *expr, const char *file, int) {
    asserts().push_back(std::string(expr) + "@" + file);
}

// Records assertions for a scope instead of resetting the board.
class ScopedAssertHook {
  public:
    ScopedAssertHook() {
        asserts().clear();
        sal_assert_set(recordAssert);
    }
    ~ScopedAssertHook() { sal_assert_set(_default_assert); }
    ScopedAssertHook(const ScopedAssertHook &) = delete;
    ScopedAssertHook &operator=(const ScopedAssertHook &) = delete;
};

// The console for every test of the program (printk writes through it), also when a test runs
// alone in its own process.
class ConsoleEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        iosInit(20, 50, "/null");
        ttyDrv();
        sal_console_init();
    }
};
inline ::testing::Environment *const consoleEnvironment =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

// Unit 0 attached for a suite and detached after it (other suites of the program start the
// device manager over).
class UnitZero : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        soctest::managerUp();
        soctest::deviceUp();
        ASSERT_EQ(soctest::attachModel(), 0);
    }
    static void TearDownTestSuite() { soctest::unitDown(); }
};

}  // namespace shelltest
