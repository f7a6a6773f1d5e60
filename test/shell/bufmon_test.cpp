// The packet-buffer commands on unit 0 (a DIR56218, which has neither cell nor slot headers):
// CellHDR's refusal, SlotHDR's empty range, the header layouts decoded field by field, and the
// buffer monitor's start, interval change, stop and quick restart.
#include <gtest/gtest.h>

#include <string>

#include "host/os/kernel.h"
#include "sal/core/time.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "test/shell/shell_fixture.h"
#include "test/support/capture.h"

cmd_result_t dbg_cellhdr(int unit, args_t *a);
cmd_result_t dbg_slothdr(int unit, args_t *a);
cmd_result_t dbg_buffmon(int unit, args_t *a);
void dbg_cellhdr_print(const uint32_t *w);
void dbg_slothdr_print(const uint32_t *w);
extern int buffMon;
extern int buffMonInterval;

namespace {

class Buffers : public shelltest::UnitZero {
  protected:
    int run(cmd_result_t (*handler)(int, args_t *), const std::string &line,
            std::string *out = nullptr) {
        args_t a{};
        diag_parse_args(line.c_str(), nullptr, &a);
        a.arg_command = args_next(&a);
        qeltest::CaptureStdout cap;
        int rv = handler(0, &a);
        if (out != nullptr) *out = cap.text();
        return rv;
    }
    static bool monitorGone() {
        for (int i = 0; i < 2000 && taskNameToId("buffmonThread") != ERROR; i++) sal_usleep(5000);
        return taskNameToId("buffmonThread") == ERROR;
    }
};

TEST_F(Buffers, HeadersAbsentOnThisChip) {
    std::string out;
    soctest::clearMessages();
    ASSERT_EQ(run(dbg_cellhdr, "cellhdr 5 more words", &out), CMD_OK);
    // Under the error class, through the driver's print vector: the test's message record, or
    // the console when another suite installed none.
    out += soctest::messagesOf(DK_CM_ERR);
    EXPECT_EQ(out, "cellhdr: command unsupported on DIR56218_A0\n");
    ASSERT_EQ(run(dbg_slothdr, "slothdr 0", &out), CMD_FAIL);
    EXPECT_EQ(out,
              "NOTE: Assuming slot size is 0x400 bytes (total 0x0 slots)\n"
              "ERROR: Slot number out of range (0 - -1)\n");
    EXPECT_EQ(run(dbg_slothdr, "slothdr", &out), CMD_USAGE);
}

TEST(BufferHeaders, CellFields) {
    struct Case {
        uint32_t w[2];
        const char *line;
    } cases[] = {
        {{0xFu, 0}, "  CPU opcode            0xf\n"},
        {{0x30u, 0}, "  Next cell length      0x3\n"},
        {{0x40u, 0}, "  Purge flag            0x1\n"},
        {{0x180u, 0}, "  Router help bits      0x3\n"},
        {{0x7FFE00u, 0}, "  Packet timestamp      0x3fff\n"},
        {{0x800000u, 0}, "  IPX flag              0x1\n"},
        {{0x1000000u, 0}, "  IP flag               0x1\n"},
        {{0x3E000000u, 0}, "  Packet source port    0x1f\n"},
        {{0x80000000u, 0x7FFFu}, "  Next Cell Pointer     0xffff\n"},
        {{0, 0x18000u}, "  CRC regen bits        0x3\n"},
        {{0, 0xFE0000u}, "  Bytes in this cell    0x7f\n"},
        {{0, 0x1F000000u}, "  Copies of this cell   0x1f\n"},
        {{0, 0x20000000u}, "  Bcast or mcast flag   0x1\n"},
        {{0, 0x40000000u}, "  Last cell flag        0x1\n"},
        {{0, 0x80000000u}, "  First cell flag       0x1\n"},
    };
    for (const Case &c : cases) {
        qeltest::CaptureStdout cap;
        dbg_cellhdr_print(c.w);
        std::string out = cap.text();
        EXPECT_NE(out.find(c.line), std::string::npos) << c.line;
        // Every other field reads 0.
        int nonzero = 0;
        for (size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 1))
            if (out.compare(at, 4, "0x0\n") != 0) nonzero++;
        EXPECT_EQ(nonzero, 1) << out;
    }
}

TEST(BufferHeaders, SlotFields) {
    struct Case {
        uint32_t w[4];
        const char *line;
    } cases[] = {
        {{0x3FFFu, 0, 0, 0}, "  Packet timestamp      0x3fff\n"},
        {{0x4000u, 0, 0, 0}, "  IPX flag              0x1\n"},
        {{0x8000u, 0, 0, 0}, "  IP flag               0x1\n"},
        {{0x10000u, 0, 0, 0}, "  Bcast or mcast flag   0x1\n"},
        {{0x60000u, 0, 0, 0}, "  Router help bits      0x3\n"},
        {{0x1F80000u, 0, 0, 0}, "  Cell length           0x3f\n"},
        {{0x6000000u, 0, 0, 0}, "  CRC regen bits        0x3\n"},
        {{0x8000000u, 0, 0, 0}, "  Last cell flag        0x1\n"},
        {{0x10000000u, 0, 0, 0}, "  First cell flag       0x1\n"},
        {{0x20000000u, 0, 0, 0}, "  Purge flag            0x1\n"},
        {{0xC0000000u, 0, 0, 0}, "  Next cell length      0x3\n"},
        {{0, 0xFu, 0, 0}, "  CPU opcode            0xf\n"},
        {{0, 0x7E0u, 0, 0}, "  Slot size             0x3f\n"},
        {{0, 0xF800u, 0, 0}, "  Copy count            0x1f\n"},
        {{0, 0xFFFF0000u, 0, 0}, "  Next slot pointer     0xffff\n"},
        {{0, 0, 0x3Eu, 0}, "  Packet source port    0x1f\n"},
        {{0, 0, 0x1u, 0}, "  Last slot in chain    0x1\n"},
        {{0, 0, 0xFFFFE000u, 0xFFFFFFFFu}, "  Slot checksum         0x7ffffffffffff\n"},
        {{0, 0, 0x2000u, 0}, "  Slot checksum         0x0000000000001\n"},
        {{0, 0, 0, 0x2000u}, "  Slot checksum         0x0000100000000\n"},
    };
    for (const Case &c : cases) {
        qeltest::CaptureStdout cap;
        dbg_slothdr_print(c.w);
        EXPECT_NE(cap.text().find(c.line), std::string::npos) << c.line << cap.text();
    }
}

TEST_F(Buffers, MonitorStartsChangesStopsAndRestarts) {
    std::string out;
    ASSERT_EQ(run(dbg_buffmon, "buffmon", &out), CMD_OK);
    EXPECT_EQ(out, "buffmon is not running\n");
    ASSERT_EQ(run(dbg_buffmon, "buffmon 5"), CMD_OK);
    EXPECT_NE(taskNameToId("buffmonThread"), ERROR);
    ASSERT_EQ(run(dbg_buffmon, "buffmon", &out), CMD_OK);
    EXPECT_EQ(out, "buffmon is running at an interval 5 sec\n");
    ASSERT_EQ(run(dbg_buffmon, "buffmon 10"), CMD_OK);
    EXPECT_EQ(buffMonInterval, 10);
    // Stop and start at once: the old thread ends first, and the interval stays that of the new.
    ASSERT_EQ(run(dbg_buffmon, "buffmon 0"), CMD_OK);
    ASSERT_EQ(run(dbg_buffmon, "buffmon", &out), CMD_OK);
    EXPECT_EQ(out, "buffmon is not running\n");
    ASSERT_EQ(run(dbg_buffmon, "buffmon 5"), CMD_OK);
    sal_usleep(200000);
    EXPECT_EQ(buffMon, 1);
    EXPECT_EQ(buffMonInterval, 5);
    EXPECT_NE(taskNameToId("buffmonThread"), ERROR);
    ASSERT_EQ(run(dbg_buffmon, "buffmon 0"), CMD_OK);
    EXPECT_TRUE(monitorGone());
    EXPECT_EQ(buffMonInterval, 0);
}

}  // namespace
