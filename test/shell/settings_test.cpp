// The shell's settings, debug, log and console commands, the small system commands, and the
// unit commands (Attach, DETach, INIT, WARMBOOT).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dsw/debug.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/system/debug.h"
#include "shell/shell.h"
#include "shell/script/variable.h"
#include "soc/debug.h"
#include "soc/property.h"
#include "test/shell/shell_fixture.h"
#include "test/shell/shell_lines.h"

namespace {

// Feeds command lines to the shell on unit 0 and compares the return value, the printed text and
// the globals a command changes. Settings is the base fixture: it brings the shell flags to known
// values before a test and puts debug levels, flags, console and variable scope back after it.
// Lines go in through run, which handles one line without a prompt, or through loop, whose output
// also holds the prompts. SettingsLog adds a RAM disk for log files. Units and UnitsReattach add
// no code, but as separate suites they have unit 0 attached and detached anew around them.
class Settings : public shelltest::UnitZero {
  protected:
    void SetUp() override {
        cmdlist_init();
        scope_ = var_push_scope();
        sh_swap_unit_vars(0);
        defaults();  // what other suites left set
    }
    // The plain "set" listing in the first test expects exactly these values, 20 lines and 5 for
    // the report time included, so a change here must be made there too.
    static void defaults() {
        sh_set_iferror = sh_set_rcload = sh_set_rcerror = sh_set_rctest = sh_set_lperror = 1;
        sh_set_report_status = 1;
        sh_set_more_lines = 20;
        sh_set_report_time = 5;
    }
    // Runs even when an assertion ended the test early, so a test that stopped between "console
    // off" and "console on" can't mute the ones after it.
    void TearDown() override {
        debugk_select(debug_);
        dsw_debug_level = dsw_;
        diag_debug_level = diag_;
        soc_debug_level = soc_;
        defaults();
        printk_cons_enable(1);
        var_pop_scope(scope_);
        sh_swap_unit_vars(-1);
    }
    static int run(const char *line, std::string *out) { return shelltest::runLine(0, line, out); }
    // The result includes a prompt for lines read while the console is on and the EOF printed when
    // the lines run out. The typed text itself is absent, because the reader fills the buffer
    // without echoing.
    static int loop(std::vector<std::string> lines, std::string *out) {
        return shelltest::loopLines(std::move(lines), out);
    }
    // Enabling no bits leaves the mask as it is and returns it, so this call is a plain read. The
    // initializers run when gtest constructs the fixture, before SetUp, so these fields hold the
    // levels from before the test, which TearDown writes back.
    uint32_t debug_ = debugk_enable(0);
    uint32_t dsw_ = dsw_debug_level, diag_ = diag_debug_level, soc_ = soc_debug_level;
    diag_scope_t *scope_ = nullptr;
};

TEST_F(Settings, SetListsAndChangesTheFlagsAtOnce) {
    std::string out;
    EXPECT_EQ(run("set", &out), 0);
    EXPECT_EQ(out,
              "Current settings:\n\tIFError=True\n\tRCLoad=True\n\tRCError=True\n"
              "\tRCTest=True\n\tLoopError=True\n\tMoreLines=20\n\tReportStatus=True\n"
              "\tReportTime=5\n");
    EXPECT_EQ(run("set LoopError=off MoreLines=30", &out), 0);
    EXPECT_EQ(sh_set_lperror, 0);
    EXPECT_EQ(sh_set_more_lines, 30);
    EXPECT_EQ(sh_set_iferror, 1);  // keywords not given keep their values
    // With LoopError off a failing command does not end the loop: both rounds report nosuch, still
    // run the echo, and the loop as a whole returns 0.
    EXPECT_EQ(run("loop 2 nosuch 'echo x'", &out), 0);
    EXPECT_EQ(out, "Unknown command: nosuch\nx\nUnknown command: nosuch\nx\n");
    EXPECT_EQ(run("set nosuch=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "SET: Error: Unknown option: nosuch=1\n");
    // A value that is no boolean fails the command, and the flag keeps the 0 that LoopError=off
    // gave it.
    EXPECT_EQ(run("set LoopError=maybe", &out), CMD_FAIL);
    EXPECT_EQ(sh_set_lperror, 0);
}

TEST_F(Settings, DebugClassesAndTheRcloadEcho) {
    std::string out;
    // Starts from an empty mask, since the listing below expects nothing under the enabled
    // heading.
    debugk_select(0);
    EXPECT_EQ(run("debug", &out), 0);
    EXPECT_EQ(out.find("Debugging is enabled for the following subsystems:\n\n\n\n"
                       "Debugging is disabled for the following subsystems:\n\nPCi SChan"),
              0u)
        << out;
    EXPECT_EQ(out.find("ALL"), std::string::npos);
    EXPECT_EQ(run("debug +rcload +err", &out), 0);
    EXPECT_EQ(debugk_enable(0), DK_RCLOAD | DK_ERR);
    // With rcload on, the whole typed line is echoed once behind the prompt before its commands
    // run, not once for each command between semicolons.
    EXPECT_EQ(run("echo x; echo y", &out), 0);
    EXPECT_EQ(out, "DSW.0> echo x; echo y\nx\ny\n");
    EXPECT_EQ(run("debug +nosuch", &out), CMD_FAIL);
    EXPECT_EQ(out, "DSW.0> debug +nosuch\ndebug: unknown option: +nosuch\n");
    EXPECT_EQ(debugk_enable(0), DK_RCLOAD | DK_ERR);
    // From the mask rcload|err, "-rcload" clears the first bit and the bare "err" flips the second
    // from on to off, which leaves 0.
    EXPECT_EQ(run("debug -rcload err", &out), 0);  // a bare name toggles
    EXPECT_EQ(debugk_enable(0), 0u);
    EXPECT_EQ(run("debug +all", &out), 0);
    EXPECT_EQ(debugk_enable(0), 0xffffffffu);
    debugk_select(0);
}

TEST_F(Settings, DebugModulesByName) {
    std::string out;
    EXPECT_EQ(run("debugmod dsw -all", &out), 0);
    EXPECT_EQ(dsw_debug_level, 0u);
    EXPECT_EQ(run("debugmod dsw", &out), 0);
    EXPECT_EQ(out.find("No options enabled for dsw\nDisabled options for dsw:\n    "), 0u) << out;
    // This listing needs diag to stand at error and warning on entry. SetUp does not set that
    // level, so a suite that leaves another one behind makes this fail.
    EXPECT_EQ(run("debugmod diag", &out), 0);
    EXPECT_EQ(out,
              "Enabled options for diag:\n    ERRor WARN \nDisabled options for diag:\n"
              "    NORmal VERbose VVERbose CounTeR \n    L3 RCLOAD SOCMEM SYMTAB \n"
              "    DMA TEsts TX RX \n    AcessControlList \n");
    // Module names match in any case. Starting at error|warn, "rx" adds its bit and "-warn" takes
    // one away, which gives error|rx.
    EXPECT_EQ(run("debugmod DIAG rx -warn", &out), 0);
    EXPECT_EQ(diag_debug_level, DIAG_DBG_ERR | DIAG_DBG_RX);
    EXPECT_EQ(run("debugmod soc +10g verbose", &out), 0);
    EXPECT_EQ(soc_debug_level, SOC_DBG_10G | SOC_DBG_VERBOSE);
    // An unknown option turns the result into usage, yet the warning about changed options is
    // still printed after the refusal.
    EXPECT_EQ(run("debugmod diag tx nosuch", &out), CMD_USAGE);
    EXPECT_EQ(out.find("Option nosuch not recognized for module diag\n"
                       "Warning:  Verbose options changed for module diag\n"),
              0u)
        << out;
    EXPECT_EQ(run("debugmod stk", &out), CMD_USAGE);
    EXPECT_EQ(out,
              "Module not recognized: stk\n"
              "Usage (DeBugMod): Parameters: <module> [[-]<option> ...]\n");
    EXPECT_EQ(run("debugmod", &out), CMD_USAGE);
    EXPECT_EQ(out.find("Module must be specified\n"), 0u);
}

TEST_F(Settings, SmallSystemCommands) {
    // The rows run in order on the same unit, so "warmboot show" must stay ahead of "warmboot on"
    // to find a cold boot. "reboot" and "shell" appear just with a surplus argument, which ends
    // them in usage before they act.
    const struct {
        const char *line;
        int rv;
        // Compared as a prefix of the output. An empty string matches whatever was printed, so
        // such a row checks the return value alone.
        const char *out;
    } cases[] = {
        {"version", 0, ""},
        {"version x", CMD_USAGE, "Usage (Version): "},
        {"history", CMD_FAIL, "History not available\n"},
        {"history 5", CMD_FAIL, "History not available\n"},
        {"reboot now", CMD_USAGE, "Usage (REBOOT): "},
        {"shell x", CMD_USAGE, "Usage (SHell): "},
        {"console", CMD_USAGE, "Usage (CONSole): Parameters: on|off\n"},
        {"console maybe", CMD_USAGE, "Usage (CONSole): "},
        {"warmboot show", 0, "Unit 0: Cold Boot\n"},
        {"warmboot on", 0, ""},
        {"warmboot OFF", 0, ""},
        {"warmboot", CMD_USAGE, "Usage (WARMBOOT): "},
        {"warmboot cold", CMD_USAGE, "Usage (WARMBOOT): "},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.rv) << c.line;
        EXPECT_EQ(out.substr(0, std::strlen(c.out)), c.out) << c.line;
    }
}

class SettingsLog : public Settings {
  protected:
    void SetUp() override {
        Settings::SetUp();
        // A null address makes the driver allocate the disk memory itself: 200 blocks of 512
        // bytes, 102,400 bytes in all.
        blk_ = ramDevCreate(nullptr, 512, 0, 200, 0);
        ASSERT_NE(blk_, nullptr);
        vol_ = dosFsMkfs("LG1:", blk_);
        ASSERT_NE(vol_, nullptr);
    }
    void TearDown() override {
        // The log file lives on this volume, so it is closed before the unmount, and the block
        // device goes last because the volume sits on it.
        if (printk_file_name() != nullptr) printk_file_close();
        dosFsVolUnmount(vol_);
        ramDevDelete(blk_);
        Settings::TearDown();
    }
    static std::string file(const char *path) {
        std::string text;
        vx::FILE *fp = sal_fopen(path, "r");
        if (fp == nullptr) return "<none>";
        char buf[256];
        size_t n;
        while ((n = vx::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
        sal_fclose(fp);
        return text;
    }
    BLK_DEV *blk_ = nullptr;
    DOS_VOL_DESC_ID vol_ = nullptr;
};

TEST_F(SettingsLog, LogStartsStopsAndKeepsLoggingWithTheConsoleOff) {
    std::string out;
    EXPECT_EQ(run("log", &out), 0);
    EXPECT_EQ(out, "Logging to file dsw.log: disabled\n");
    EXPECT_EQ(run("log off", &out), CMD_FAIL);
    EXPECT_EQ(out, "File logging is not active.\n");
    EXPECT_EQ(run("log file=LG1:/x.log append=no", &out), 0);
    EXPECT_EQ(out, "File logging started to LG1:/x.log\n");
    // Nothing reaches the console, but "quiet" still goes to the log, as the file comparison at
    // the end shows.
    EXPECT_EQ(run("console off; echo quiet; console on", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("log", &out), 0);
    EXPECT_EQ(out, "Logging to file LG1:/x.log: enabled\n");
    EXPECT_EQ(run("log off", &out), 0);
    EXPECT_EQ(out, "File logging to LG1:/x.log stopped.\n");
    EXPECT_EQ(run("log off", &out), CMD_FAIL);
    EXPECT_EQ(out, "File logging is not active.\n");
    // The first echo runs while logging is off and is missing from the file. The "on" without a
    // name reopens the earlier file, and quiet=yes holds back its message both on the console and
    // in the file.
    EXPECT_EQ(run("echo unlogged; log quiet=yes on; echo again", &out), 0);
    EXPECT_EQ(out, "unlogged\nagain\n");
    EXPECT_EQ(run("log on", &out), 0);
    EXPECT_EQ(out, "File logging continued to LG1:/x.log\n");
    EXPECT_EQ(run("log off quiet=yes", &out), 0);
    // The file holds the start message, the text echoed with the console off, the status line,
    // "again" and the continued message. The "stopped" message is not in it, and reopening kept
    // the earlier text.
    EXPECT_EQ(file("LG1:/x.log"),
              "File logging started to LG1:/x.log\nquiet\nLogging to file LG1:/x.log: enabled\n"
              "again\nFile logging continued to LG1:/x.log\n");
    EXPECT_EQ(run("log append=maybe", &out), CMD_USAGE);
    EXPECT_EQ(out.find("LOG: Invalid option: append=maybe\n"), 0u) << out;
    EXPECT_EQ(run("log nosuch=1", &out), CMD_USAGE);
    EXPECT_EQ(run("log sideways", &out), CMD_USAGE);
}

TEST_F(SettingsLog, ConsoleOffEmptiesThePrompt) {
    std::string out;
    EXPECT_EQ(loop({"echo a", "console off", "echo b", "console on", "echo c"}, &out), 0);
    // Six prompts would be due, one for each of the five lines and one for the end. The two for
    // "echo b" and "console on" fall while the console is off, so four remain.
    EXPECT_EQ(out, "DSW.0> a\nDSW.0> DSW.0> c\nDSW.0> EOF\n");
}

TEST_F(SettingsLog, APasswordInTheLogNameIsNeverShown) {
    // A remote name (no server answers here): whatever is printed masks the password.
    std::string out;
    EXPECT_EQ(run("log 'file=u%pw@127.0.0.1:/x.log'", &out), CMD_FAIL);
    EXPECT_NE(out.find("LOG: Error: Could not start logging\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("pw"), std::string::npos) << out;
    // The listing prints the log name too, so it is searched as well after the failed start.
    EXPECT_EQ(run("log", &out), 0);
    EXPECT_EQ(out.find("pw"), std::string::npos) << out;
}

class Units : public Settings {};

// Text gathers here across calls, so a test must clear it before it installs recordCall.
std::string &apiCalls() {
    static std::string calls;
    return calls;
}

// Stands in for the switch layer's debug print function. At most 255 characters of a message are
// kept, while the return value is the full length, as with printf.
int recordCall(const char *format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    apiCalls() += buf;
    return n;
}

TEST_F(Units, AttachListsAndRefuses) {
    std::string out;
    EXPECT_EQ(run("attach", &out), 0);
    EXPECT_EQ(out,
              std::string("Attach: Unit 0 (") + soc_dev_name(0) + "): attached (current unit)\n");
    EXPECT_EQ(run("attach 0", &out), CMD_FAIL);
    EXPECT_EQ(out, "Attach: Error: Unit already attached: 0\n");
    EXPECT_EQ(run("attach 7", &out), CMD_FAIL);
    EXPECT_EQ(out, "Attach: Error: Unit number out of range (0 - 0)\n");
    EXPECT_EQ(run("attach x", &out), CMD_FAIL);
    EXPECT_EQ(out, "Attach: Error: Invalid unit #: x\n");
    // "attach *" accepts a unit that is already attached and just reports it, where "attach 0"
    // fails.
    EXPECT_EQ(run("attach *", &out), 0);
    EXPECT_EQ(out, "Unit 0 is attached\n");
    EXPECT_EQ(run("detach x", &out), CMD_FAIL);
    EXPECT_EQ(out, "DETach: Error: Invalid unit: x\n");
    EXPECT_EQ(run("detach 3", &out), CMD_FAIL);
    EXPECT_EQ(out, "DETach: Error: Unit 3 not attached\n");
}

TEST_F(Units, InitWholeAndByModule) {
    std::string out;
    EXPECT_EQ(run("init", &out), 0) << out;
    EXPECT_EQ(run("init soc", &out), 0) << out;
    // The mask given to the switch layer holds those two modules only.
    dsw_debug_level |= DSW_DBG_API;
    apiCalls().clear();
    // The hook is in place for this one command and the old function goes back at once. The raised
    // debug level is put back by TearDown.
    dsw_debug_print_t print_was = dsw_debug_print;
    dsw_debug_print = recordCall;
    EXPECT_EQ(run("init l2 VLAN", &out), 0) << out;
    dsw_debug_print = print_was;
    // The mask 6 is binary 110, bits 1 and 2: counting port as 0 in the list of valid flags below,
    // l2 is 1 and vlan is 2.
    EXPECT_NE(apiCalls().find("API: dsw_init_selective(0,6) -> 0 Ok\n"), std::string::npos)
        << apiCalls();
    EXPECT_EQ(run("init nosuch", &out), CMD_FAIL);
    std::string valid = "Unknown flag: nosuch\nValid flags are: \n";
    // The comparison is exact, so the order of the names counts, and a module added to the command
    // must be added here at the same place.
    for (const char *name : {"port", "l2",     "vlan",     "trunk",  "cosq", "mcast", "linkscan",
                             "stat", "filter", "diffserv", "mirror", "l3",   "stack", "ipmc",
                             "stg",  "tx",     "dmux",     "auth",   "rx",   "field", "rcpu"})
        valid += std::string("    ") + name + "\n";
    EXPECT_EQ(out, valid);
}

}  // namespace

namespace {

class UnitsReattach : public Settings {};

TEST_F(UnitsReattach, DetachThenAttachBringsTheUnitVariablesBack) {
    std::string out;
    // After the detach the prompt shows unit -1 and $unit expands to nothing. The bare "attach"
    // still names the device as not attached, and "attach 0" brings back the prompt, $unit and
    // $devname.
    loop({"detach 0", "echo [$unit]", "attach", "attach 0", "echo [$unit] $devname"}, &out);
    EXPECT_EQ(out, std::string("DSW.0> DSW.-1> []\nDSW.-1> Attach: Unit 0 (") + soc_dev_name(0) +
                       "): not attached\nDSW.-1> DSW.0> [0] " + soc_dev_name(0) + "\nDSW.0> EOF\n");
    EXPECT_TRUE(soc_attached(0));
}

}  // namespace
