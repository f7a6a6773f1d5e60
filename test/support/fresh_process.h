// Test helper: a test's body run in a fresh run of its program, for state that the firmware keeps
// for the life of the system and has no way to undo (a device table that only grows, a flag set
// at the first event, an address set until the next boot). The test then finds that state as at
// start at every run, shuffled or repeated, and leaves none of it to the tests after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qeltest {

// In the child: writes what failed to standard error (the parent's report shows it) and gives
// the child's exit status.
inline int freshProcessStatus() {
    const ::testing::TestResult *r =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < r->total_part_count(); ++i) {
        const ::testing::TestPartResult &part = r->GetTestPartResult(i);
        if (part.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(),
                         part.message());
        }
    }
    std::fflush(nullptr);
    return ::testing::Test::HasFailure() ? 1 : 0;
}

// Runs `body` in a death test of the threadsafe style, which starts the program again and runs
// the test up to here: what the fixture's set-up makes, and nothing any other test did. Under the
// user-mode emulator no child can be started; there CTest runs each test in a process of its own,
// and the body runs here.
template <class Body>
void inFreshProcess(Body body) {
#if defined(__mips__)
    body();
#else
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::_Exit(freshProcessStatus());
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, savedStyle);
#endif
}

}  // namespace qeltest
