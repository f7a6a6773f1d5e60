// The chip shell's start-up and the bring-up of a unit over the chip model: the start-up
// variables, system_init's steps and its report of a failing step, and system_shutdown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dsw/dispatch.h"
#include "host/chip/chip.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "shell/system/sysconf.h"
#include "soc/drv/cm.h"
#include "soc/property.h"
#include "shell/system/system.h"
#include "shell/script/variable.h"
#include "test/shell/shell_fixture.h"

namespace {

// The other suites find no start-up variables (diag_init sets them in whichever test runs it
// first).
void dropStartVars() {
    for (const char *name :
         {"path", "bootdir", "ics", "mbz", "cpu", "quickturn", "units", "lm", "slot"})
        var_unset(name, 0, 1, 0);
    for (int slot = 0; slot < 10; ++slot) {  // "lm<slot>" on a line-module board
        char name[16];
        std::snprintf(name, sizeof name, "lm%d", slot);
        var_unset(name, 0, 1, 0);
    }
}

class ShellStart : public shelltest::UnitZero {
  protected:
    void TearDown() override {
        sal_assert_set(_default_assert);  // diag_init installed the shell's handler
        sal_boot_flags_set(0);
        sal_config_set("dsw_linkscan_pbmp", nullptr);
        chip::switchChip().clearFaults();
        dropStartVars();
    }
};

TEST_F(ShellStart, DiagInitSetsTheStartUpVariablesOnce) {
    EXPECT_EQ(diag_init(), 0);
    EXPECT_EQ(command_mode_get(), 1);
    sal_boot_flags_set(0x10000);
    diag_init_vars();
    const char *path = var_get("path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path).rfind(". ", 0), 0u) << path;
    EXPECT_EQ(std::string(path).substr(2), var_get("bootdir"));
    EXPECT_STREQ(var_get("ics"), "1");
    EXPECT_STREQ(var_get("mbz"), "1");
    EXPECT_STREQ(var_get("cpu"), "mbz");
    EXPECT_STREQ(var_get("quickturn"), "1");
    // A later call changes nothing.
    var_set("cpu", "other", 0, 0);
    EXPECT_EQ(diag_init(), 0);
    EXPECT_STREQ(var_get("cpu"), "other");
}

TEST_F(ShellStart, SystemInitBringsThePortsUp) {
    ASSERT_EQ(system_init(0), 0);
    int us = 0;
    EXPECT_EQ(dsw_linkscan_enable_get(0, &us), 0);
    EXPECT_EQ(us, 250000);
    int state = -1;
    EXPECT_EQ(dsw_port_stp_get(0, 1, &state), 0);
    EXPECT_EQ(state, 4);
    EXPECT_EQ(system_shutdown(0, 0), 0);
    EXPECT_EQ(dsw_linkscan_enable_get(0, &us), 0);
    EXPECT_EQ(us, 0);
}

TEST_F(ShellStart, OnlyTheConfiguredPortsAreSetUp) {
    ASSERT_EQ(system_init(0), 0);
    ASSERT_EQ(dsw_port_stp_set(0, 2, 1), 0);
    ASSERT_EQ(dsw_port_stp_set(0, 3, 1), 0);
    sal_config_set("dsw_linkscan_pbmp", "0x4");  // port 2 only
    ASSERT_EQ(system_init(0), 0);
    int state = -1;
    EXPECT_EQ(dsw_port_stp_get(0, 2, &state), 0);
    EXPECT_EQ(state, 4);
    EXPECT_EQ(dsw_port_stp_get(0, 3, &state), 0);
    EXPECT_NE(state, 4);
    system_shutdown(0, 0);
}

TEST_F(ShellStart, AFailingStepIsReportedWithItsCode) {
    uint32_t before = debugk_enable(DK_ERR);
    chip::switchChip().failSchan(1000);
    qeltest::CaptureStdout cap;
    int rv = system_init(0);
    chip::switchChip().clearFaults();
    std::string out = cap.text();
    debugk_select(before);
    EXPECT_LT(rv, 0);
    // The first step that reaches the S-channel stops the bring-up with its name.
    EXPECT_NE(out.find("system_init: Misc init failed: "), std::string::npos) << out;
    ASSERT_EQ(soctest::attachModel(), 0);  // the next test finds the unit as the suite left it
}

}  // namespace

namespace {

// diag_shell's start from no device, as the boot flags allow; the device manager is left empty
// for the next suite to create its unit again.
class ShellBootFlags : public ::testing::Test {
  protected:
    static void startOver() {
        if (soc_cm_get_num_devices() > 0 && soc_cm_device[0].vectors.interrupt_connect)
            sysconf_detach(0);
        soc_cm_reset_for_test();
        sysconf_reset_for_test();
    }
    static void TearDownTestSuite() { startOver(); }
    void SetUp() override {
        soctest::managerUp();
        startOver();
    }
    void TearDown() override {
        sal_assert_set(_default_assert);
        sal_boot_flags_set(0);
        dropStartVars();
        sh_swap_unit_vars(-1);
        startOver();
    }
    std::string start(unsigned flags) {
        sal_boot_flags_set(flags);
        qeltest::CaptureStdout cap;
        diag_shell_start();
        return cap.text();
    }
};

TEST_F(ShellBootFlags, NoProbeNoAttachNoScripts) {
    std::string out = start(0x2000 | 0x1000);
    EXPECT_NE(out.find("Boot flags: Probe NOT performed\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Boot flags: initialization scripts NOT loaded\n"), std::string::npos);
    EXPECT_NE(out.find("No attached units.\n"), std::string::npos);
    EXPECT_EQ(var_get("units"), nullptr);
    EXPECT_EQ(soc_ndev, 0);
    startOver();
    out = start(0x4000 | 0x1000);
    EXPECT_NE(out.find("Boot flags: Attach NOT performed\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("No attached units."), std::string::npos);
    EXPECT_STREQ(var_get("units"), "1");
    EXPECT_FALSE(soc_attached(0));
}

}  // namespace
