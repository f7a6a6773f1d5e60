// The target shell: routines of the image's symbol table called by name, with numbers, strings
// and symbols as arguments, from shellExecute and from the shell task on the console tty.
#include <gtest/gtest.h>

#include "bsp/sysLib.h"
#include "bsp/usrConfig.h"
#include "host/os/io/iosys.h"
#include "host/os/shell.h"
#include "host/os/symlib.h"
#include "host/os/io/tty.h"
#include "test/support/bsp_board.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"

namespace {

// Runs command lines through the shell in two ways: directly by shellExecute, with the printed
// output captured, and typed over the serial line to the shell task. Both look names up in
// sysSymTbl, which the suite set-up fills from standTbl. Values returned by the routines are
// checked alongside the text the shell prints for them.
class ShellTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qeltest::bspBoardUp();
        // The table is global to the process, so it is filled only when nothing has created it
        // yet; a second fill would add each name again.
        if (sysSymTbl == nullptr) {
            sysSymTbl = symTblCreate(8, TRUE);
            for (int i = 0; i < standTblSize; ++i)
                symAdd(sysSymTbl, standTbl[i].name, standTbl[i].value, standTbl[i].type, 0);
        }
    }
    void SetUp() override { qeltest::consoleLine().idleClear(); }
};

TEST_F(ShellTest, CallsRoutinesByNameWithTheirArguments) {
    qeltest::CaptureStdout out;
    EXPECT_EQ(shellExecute("sysGetSocDevId"), 0xB218);
    EXPECT_EQ(shellExecute("sysBaudSpeed 0"), 0);
    EXPECT_EQ(shellExecute("sysAuxClkRateSet(-1)"), ERROR);
    EXPECT_EQ(out.text(),
              "value = 45592 = 0xb218\n"
              "Console UART baud rate: 9600 bps\n"
              "value = 0 = 0x0\n"
              "value = -1 = 0xffffffff\n");
    shellExecute("sysSerialPrintString(\"shell\\tsays\\n\")");
    shellExecute("sysProcNumSet 0x2a");  // a routine without a result: only its effect counts
    EXPECT_EQ(sysProcNumGet(), 42);
    sysProcNumSet(0);
    shellExecute("nosuchroutine 1");
    shellExecute("sysLedSet(1, nosuchsymbol)");
    // Only the end is compared, since the value printed for sysProcNumSet, which returns nothing,
    // is not defined. An unknown routine gives one line, an unknown argument a syntax error as
    // well.
    std::string text = out.text();
    const std::string tail =
        "undefined symbol: nosuchroutine\n"
        "undefined symbol: nosuchsymbol\n"
        "syntax error\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    ASSERT_TRUE(qeltest::consoleLine().waitFor("shell\tsays\r\n"));
}

TEST_F(ShellTest, TheShellTaskReadsTheConsoleUntilExit) {
    int fd = vx::open("/tyCo/0", vx::O_RDWR, 0);
    ASSERT_GE(fd, 0);
    vx::ioctl(fd, FIOSETOPTIONS, OPT_TERMINAL & ~OPT_MON_TRAP);
    vx::ioctl(fd, FIOFLUSH, 0);
    // Standard input, output and error must point at the tty before the shell task starts using
    // them.
    for (int i = 0; i < 3; ++i) shellOrigStdSet(i, fd);
    ASSERT_EQ(shellInit(10000, 1), OK);
    ASSERT_TRUE(qeltest::consoleLine().waitFor("-> "));
    qeltest::consoleLine().send("sysGetSocRevId\r");
    ASSERT_TRUE(qeltest::consoleLine().waitFor("value = 2 = 0x2\r\n-> "))
        << qeltest::consoleLine().text();
    qeltest::consoleLine().send("exit\r");
    // The task must be gone before its descriptor is taken away and closed below.
    ASSERT_TRUE(qeltest::waitFor([] { return taskNameToId("tShell") == ERROR; }));
    for (int i = 0; i < 3; ++i) shellOrigStdSet(i, -1);
    vx::close(fd);
}

}  // namespace
