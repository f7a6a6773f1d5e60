// The target C library's core: the accounted memory pool, the board's clocks, time conversion
// (checked against the host C library's UTC conversions), the target environment and system().
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"

namespace {

TEST(ClibMemory, AllocationsAreChargedToThePoolAndGiveBackWhatTheyTook) {
    size_t before = host::memoryPoolFree();
    void *a = vx::malloc(1000);
    void *b = vx::calloc(10, 100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_LE(host::memoryPoolFree(), before - 2000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(static_cast<char *>(b)[i], 0);
    vx::free(a);
    vx::free(b);
    vx::free(nullptr);
    EXPECT_EQ(host::memoryPoolFree(), before);
}

TEST(ClibMemory, MemalignAlignsAndSizesThatCannotBeMetFail) {
    for (size_t align : {8u, 32u, 64u, 4096u}) {
        void *p = vx::memalign(align, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        std::memset(p, 0xab, 100);
        vx::free(p);
    }
    EXPECT_EQ(vx::memalign(48, 16), nullptr);  // not a power of two
    EXPECT_EQ(vx::calloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(vx::malloc(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(vx::malloc(host::memoryPoolSize() + 1), nullptr);
}

// Under AddressSanitizer a freed block of 128 KB or more (a flash sector) is kept poisoned and
// taken again only after many later frees: a use or a second free after its free is still
// reported, and a block taken again starts with AddressSanitizer's fill, not what it held.
TEST(ClibMemory, LargeBlocksStayCaughtAfterTheirFreeAndComeBackFresh) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only AddressSanitizer's heap keeps large blocks";
#else
    constexpr size_t kSector = 128 * 1024;
    auto *freed = static_cast<uint8_t *>(vx::malloc(kSector));
    ASSERT_NE(freed, nullptr);
    std::memset(freed, 0x5A, kSector);
    vx::free(freed);
    // A flash start's worth of sectors taken and freed: none of them is the freed one.
    for (int i = 0; i < 6; ++i) {
        void *p = vx::malloc(kSector);
        EXPECT_NE(p, freed);
        vx::free(p);
    }
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::_Exit(*static_cast<volatile uint8_t *>(freed + 100)),
                 "use-after-(poison|free)");
    EXPECT_DEATH(vx::free(freed), "use-after-(poison|free)");
    GTEST_FLAG_SET(death_test_style, savedStyle);

    std::set<void *> seen;
    bool again = false;
    for (int i = 0; i < 300; ++i) {
        auto *p = static_cast<uint8_t *>(vx::malloc(kSector));
        ASSERT_NE(p, nullptr);
        again = !seen.insert(p).second || again;
        ASSERT_EQ(std::count(p, p + 4000, uint8_t(0x5A)), 0) << i;
        std::memset(p, 0x5A, kSector);
        vx::free(p);
    }
    EXPECT_TRUE(again);  // blocks came back
#endif
}

// The date starts from the host's. Only a fresh program shows the start (the date runs on target
// time, which other tests move faster than the host's), so the check runs in one: the death test's
// child is this program started anew for this test alone.
TEST(ClibClock, TheDateStartsFromTheHosts) {
#if defined(__mips__)
    GTEST_SKIP() << "the child cannot be started under the user-mode emulator";
#endif
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct timespec real0;
            bool read = vx::clock_gettime(CLOCK_REALTIME, &real0) == 0;
            long long apart = std::llabs(static_cast<long long>(real0.tv_sec) -
                                         static_cast<long long>(::time(nullptr)));
            std::_Exit(read && apart < 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, savedStyle);
}

TEST(ClibClock, SettingTheDateMovesOnlyTheBoardsRealtimeClock) {
    struct timespec mono0;
    ASSERT_EQ(vx::clock_gettime(CLOCK_MONOTONIC, &mono0), 0);

    struct timespec date = {946684800, 500000000};  // 2000-01-01 00:00:00.5 UTC
    ASSERT_EQ(vx::clock_settime(CLOCK_REALTIME, &date), 0);
    struct timespec real1, mono1;
    vx::clock_gettime(CLOCK_REALTIME, &real1);
    vx::clock_gettime(CLOCK_MONOTONIC, &mono1);
    EXPECT_EQ(real1.tv_sec, 946684800);
    EXPECT_EQ(vx::time(nullptr), 946684800);
    EXPECT_GE(mono1.tv_sec, mono0.tv_sec);
    EXPECT_LT(mono1.tv_sec - mono0.tv_sec, 5);
    EXPECT_GT(::time(nullptr), 946684800 + 100);  // the host's clock is untouched

    struct timespec bad = {0, 1000000000};
    EXPECT_EQ(vx::clock_settime(CLOCK_REALTIME, &bad), -1);
    EXPECT_EQ(vx::clock_settime(CLOCK_MONOTONIC, &date), -1);
    struct timespec now = {::time(nullptr), 0};
    vx::clock_settime(CLOCK_REALTIME, &now);
}

TEST(ClibClock, MonotonicFollowsTargetTime) {
    struct timespec ts;
    uint64_t before = host::targetNanos();
    vx::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t after = host::targetNanos();
    uint64_t ns = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    EXPECT_GE(ns, before);
    EXPECT_LE(ns, after);
}

struct tm makeTm(int year, int mon, int mday, int hour, int min, int sec) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = year - 1900;
    t.tm_mon = mon;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_isdst = -1;
    return t;
}

TEST(ClibTime, MktimeInterpretsUtcAndNormalisesAsTheHostLibraryDoes) {
    const struct tm cases[] = {
        makeTm(2024, 1, 29, 12, 0, 0),     // a leap day
        makeTm(1999, 11, 31, 23, 59, 59),  // the last second of 1999
        makeTm(1970, 0, 1, 0, 0, 0),      makeTm(2037, 11, 31, 0, 0, 0),
        makeTm(2005, 12, 1, 0, 0, 0),     // month 12: January of the next year
        makeTm(2005, 2, 0, 0, 0, 0),      // day 0: the last day of February
        makeTm(2010, 5, 15, 25, 61, -5),  // hours, minutes and seconds that carry
        makeTm(2010, -3, 10, 0, 0, 0),    // a negative month borrows a year
    };
    for (const char *zone : {static_cast<const char *>(nullptr), "TIMEZONE=GMT::0::"}) {
        if (zone) vx::putenv(zone);
        if (!zone && vx::getenv("TIMEZONE")) continue;  // cannot be unset again
        for (const struct tm &c : cases) {
            struct tm ours = c, host = c;
            time_t expected = ::timegm(&host);
            SCOPED_TRACE(expected);
            EXPECT_EQ(vx::mktime(&ours), expected);
            EXPECT_EQ(ours.tm_year, host.tm_year);
            EXPECT_EQ(ours.tm_mon, host.tm_mon);
            EXPECT_EQ(ours.tm_mday, host.tm_mday);
            EXPECT_EQ(ours.tm_hour, host.tm_hour);
            EXPECT_EQ(ours.tm_min, host.tm_min);
            EXPECT_EQ(ours.tm_sec, host.tm_sec);
            EXPECT_EQ(ours.tm_wday, host.tm_wday);
            EXPECT_EQ(ours.tm_yday, host.tm_yday);
        }
    }
}

TEST(ClibTime, GmtimeMatchesTheHostLibrary) {
    for (time_t t :
         {time_t(0), time_t(951782400), time_t(2147483647), time_t(-86401), time_t(1234567890)}) {
        struct tm ours, host;
        ASSERT_NE(vx::gmtime_r(&t, &ours), nullptr);
        ::gmtime_r(&t, &host);
        SCOPED_TRACE(t);
        EXPECT_EQ(ours.tm_year, host.tm_year);
        EXPECT_EQ(ours.tm_mon, host.tm_mon);
        EXPECT_EQ(ours.tm_mday, host.tm_mday);
        EXPECT_EQ(ours.tm_hour * 3600 + ours.tm_min * 60 + ours.tm_sec,
                  host.tm_hour * 3600 + host.tm_min * 60 + host.tm_sec);
        EXPECT_EQ(ours.tm_wday, host.tm_wday);
        EXPECT_EQ(ours.tm_yday, host.tm_yday);
    }
}

TEST(ClibTime, TimezoneMinutesWestShiftLocalTime) {
    vx::putenv("TIMEZONE=EST::300::");
    time_t noonUtc = 1000000800;  // 2001-09-09 02:00:00 UTC
    struct tm local;
    vx::localtime_r(&noonUtc, &local);
    EXPECT_EQ(local.tm_hour, 21);  // 5 hours west
    EXPECT_EQ(local.tm_mday, 8);
    EXPECT_EQ(vx::mktime(&local), noonUtc);
    vx::putenv("TIMEZONE=GMT::0::");
    vx::localtime_r(&noonUtc, &local);
    EXPECT_EQ(local.tm_hour, 2);
}

TEST(ClibEnvironment, TheTargetHasItsOwnEnvironment) {
    // Names are new on every run of the test: the environment cannot be emptied.
    static int run = 0;
    std::string name = "QEL_TEST_VAR" + std::to_string(++run);
    EXPECT_EQ(vx::getenv(name.c_str()), nullptr);
    ASSERT_EQ(vx::putenv((name + "=one").c_str()), 0);
    const char *first = vx::getenv(name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "one");
    EXPECT_EQ(::getenv(name.c_str()), nullptr);  // never the host's
    std::string text = name + "=two";
    vx::putenv(text.c_str());
    text.back() = 'X';  // the text was copied
    EXPECT_STREQ(vx::getenv(name.c_str()), "two");
    EXPECT_STREQ(first, "one");  // an earlier value stays readable
    EXPECT_EQ(vx::putenv("NOEQUALS"), -1);
    EXPECT_EQ(vx::putenv("=value"), -1);
    ASSERT_EQ(vx::putenv("QEL_TEST_EMPTY="), 0);
    EXPECT_STREQ(vx::getenv("QEL_TEST_EMPTY"), "");
}

TEST(ClibSystem, SystemDoesNothing) {
    EXPECT_EQ(vx::system("touch /tmp/qel-system-must-not-run"), 0);
    EXPECT_EQ(vx::system(nullptr), 0);
    EXPECT_NE(::access("/tmp/qel-system-must-not-run", F_OK), 0);
}

}  // namespace
