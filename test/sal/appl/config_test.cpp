// Configuration variables: set, replace, remove, walk and show, the hash only as a short cut,
// and the kept file names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/os/internal/host_kernel.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "test/sal/core/core_fixture.h"
#include "test/support/capture.h"

namespace {

// Starts from a null name, which asks for the first variable, then hands back the name it was last
// given to reach the next one. The name passed in must still be in the store, or the walk ends
// with -1. The result keeps the walk's order, so comparing it checks order and duplicates as well
// as content.
std::vector<std::string> walk() {
    std::vector<std::string> out;
    char *name = nullptr;
    char *value = nullptr;
    while (sal_config_get_next(&name, &value) == 0) out.push_back(std::string(name) + "=" + value);
    return out;
}

// The variables live in one store shared by the whole program, so it is emptied on both sides of
// each test and the exact listings below hold in any test order.
class ConfigTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The comma expression in a static's initializer runs the console start once per program,
        // even when the suite is set up again by a repeated run.
        static const bool console = (sal_console_init(), true);
        (void)console;
    }
    void SetUp() override { sal_config_refresh(); }
    void TearDown() override { sal_config_refresh(); }
};

TEST_F(ConfigTest, SetReplacesAndNullRemoves) {
    EXPECT_EQ(sal_config_get("a"), nullptr);
    EXPECT_EQ(sal_config_set("a", "1"), 0);
    EXPECT_EQ(sal_config_set("a", "2"), 0);
    EXPECT_STREQ(sal_config_get("a"), "2");
    // One entry shows that the second set replaced the value instead of adding a newer variable
    // that hides the old one.
    EXPECT_EQ(walk(), std::vector<std::string>{"a=2"});
    EXPECT_EQ(sal_config_set("a", nullptr), 0);
    EXPECT_EQ(sal_config_get("a"), nullptr);
    EXPECT_EQ(sal_config_set("a", nullptr), -1);
    EXPECT_EQ(sal_config_set("", "1"), -1);
    EXPECT_EQ(sal_config_set(nullptr, "1"), -1);
    EXPECT_EQ(sal_config_set("empty", ""), 0);  // an empty value is a value
    EXPECT_STREQ(sal_config_get("empty"), "");
}

TEST_F(ConfigTest, WalkAndShowGoNewestFirst) {
    sal_config_set("x", "1");
    sal_config_set("y", "2");
    sal_config_set("z", "3");
    sal_config_set("x", "4");  // a new value keeps the place
    // x was created first, so it comes last although its value is the latest one written.
    EXPECT_EQ(walk(), (std::vector<std::string>{"z=3", "y=2", "x=4"}));
    qeltest::CaptureStdout out;
    sal_config_show();
    EXPECT_EQ(out.text(), "\tz=3\n\ty=2\n\tx=4\n");
}

TEST_F(ConfigTest, EqualHashesAreToldApartByTheText) {
    // These names and "aac" have the same length and the same first and last character. A lookup
    // that trusted an equal hash would return the wrong value, or find "aac", which was not set.
    sal_config_set("abc", "1");
    sal_config_set("axc", "2");
    EXPECT_STREQ(sal_config_get("abc"), "1");
    EXPECT_STREQ(sal_config_get("axc"), "2");
    EXPECT_EQ(sal_config_get("aac"), nullptr);
    // Removal has to compare the text too, or it could take out "axc" instead.
    sal_config_set("abc", nullptr);
    EXPECT_STREQ(sal_config_get("axc"), "2");
    // Bytes above 0x7F take part as signed values.
    sal_config_set("\xe9t\xe9", "3");
    EXPECT_STREQ(sal_config_get("\xe9t\xe9"), "3");
}

TEST_F(ConfigTest, WalkFromAnUnknownNameIsReported) {
    saltest::AssertCatcher asserts;
    sal_config_set("x", "1");
    char name[] = "nosuch";
    char *n = name;
    char *v = nullptr;
    EXPECT_EQ(sal_config_get_next(&n, &v), -1);
    // The catcher records the text of the failed assertion, so the test can check which one fired.
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"sc"});
}

TEST_F(ConfigTest, InitPresetsOnceAndRefreshEmpties) {
    // Only the program's first call refreshes: a repeated run finds the start made.
    static bool firstRun = true;
    // Set before the start as a marker: whether it survives tells if the call emptied the store.
    sal_config_set("keep", "1");
    EXPECT_EQ(sal_config_init(), 0);
    if (firstRun) {
        EXPECT_EQ(sal_config_get("keep"), nullptr);
    }
    firstRun = false;
    sal_config_set("keep", "1");
    EXPECT_EQ(sal_config_init(), 0);
    EXPECT_STREQ(sal_config_get("keep"), "1");
    EXPECT_EQ(sal_config_refresh(), 0);
    EXPECT_EQ(sal_config_get("keep"), nullptr);
    EXPECT_EQ(sal_config_flush(), 0);
}

// The driver forms per-unit names with "%s.%d"; each unit's value is a variable of its own.
TEST_F(ConfigTest, PerUnitNamesAreVariablesOfTheirOwn) {
    char name[32];
    for (int unit = 0; unit < 3; ++unit) {
        std::snprintf(name, sizeof name, "%s.%d", "port_speed", unit);
        // Unit 1 gets a different value from its neighbours, so a lookup that landed on another
        // unit would show.
        ASSERT_EQ(sal_config_set(name, unit == 1 ? "100" : "1000"), 0);
    }
    sal_config_set("port_speed", "10");
    EXPECT_STREQ(sal_config_get("port_speed.1"), "100");
    EXPECT_STREQ(sal_config_get("port_speed.2"), "1000");
    EXPECT_STREQ(sal_config_get("port_speed"), "10");
    // The plain name is no default for units without a value: port_speed is 10 here, yet
    // port_speed.3 is not found.
    EXPECT_EQ(sal_config_get("port_speed.3"), nullptr);
    EXPECT_EQ(sal_config_set("port_speed.1", nullptr), 0);
    EXPECT_EQ(walk(), (std::vector<std::string>{"port_speed=10", "port_speed.2=1000",
                                                "port_speed.0=1000"}));
}

// With the platform's memory used up a set fails and leaves the store as it was.
TEST_F(ConfigTest, ShortOfMemoryTheStoreIsUnchanged) {
    sal_config_set("a", "1");
    size_t size = host::memoryPoolSize();
    // Shrinks the pool to the bytes already in use, so nothing is left to allocate. The old size
    // is put back before the checks.
    host::setMemoryPoolSize(size - host::memoryPoolFree());
    EXPECT_EQ(sal_config_set("a", "a longer value than before"), -1);
    EXPECT_EQ(sal_config_set("b", "2"), -1);
    host::setMemoryPoolSize(size);
    EXPECT_STREQ(sal_config_get("a"), "1");
    EXPECT_EQ(walk(), std::vector<std::string>{"a=1"});
}

TEST_F(ConfigTest, FileNames) {
    const char *f = nullptr;
    const char *t = nullptr;
    EXPECT_EQ(sal_config_file_get(&f, &t), 0);
    EXPECT_STREQ(f, "flash:config.dsw");
    EXPECT_STREQ(t, "flash:config.tmp");
    EXPECT_EQ(sal_config_file_set("flash:a.cfg", "flash:a.tmp"), 0);
    sal_config_file_get(&f, &t);
    EXPECT_STREQ(f, "flash:a.cfg");
    EXPECT_STREQ(t, "flash:a.tmp");
    // The call fails but still takes the first name. The temporary name goes back to the default
    // instead of staying flash:a.tmp.
    EXPECT_EQ(sal_config_file_set("flash:b.cfg", ""), -1);  // needs a temporary name
    sal_config_file_get(&f, &t);
    EXPECT_STREQ(f, "flash:b.cfg");
    EXPECT_STREQ(t, "flash:config.tmp");
    // Two nulls restore the defaults, which the first checks of a repeated run rely on.
    EXPECT_EQ(sal_config_file_set(nullptr, nullptr), 0);
    sal_config_file_get(&f, &t);
    EXPECT_STREQ(f, "flash:config.dsw");
}

}  // namespace
