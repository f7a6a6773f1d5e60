// The packet-buffer commands on unit 0: on the DIR56218 (neither cell nor slot headers, no GCC or
// LCC counts) CellHDR's refusal, SlotHDR's empty range and the monitor's failed reads; the header
// layouts decoded field by field; the buffer monitor's start, interval change, stop and quick
// restart; and on the table-check test chip (which has CBPHEADER, GBP, GCCCOUNT and LCCCOUNT)
// entries written into the tables decoded by the commands, the monitor's sums and BKPmon.
#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <string>

#include "host/chip/chip.h"
#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/time.h"
#include "shell/parse.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "shell/regs/symtab.h"
#include "soc/drv/control.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/chip/dir56218_tables.h"
#include "test/shell/handler_run.h"
#include "test/shell/tables_chip.h"
#include "test/shell/shell_fixture.h"
#include "test/soc/access/access_fixture.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"

cmd_result_t dbg_cellhdr(int unit, args_t *a);
cmd_result_t dbg_slothdr(int unit, args_t *a);
cmd_result_t dbg_buffmon(int unit, args_t *a);
void dbg_cellhdr_print(const uint32_t *w);
void dbg_slothdr_print(const uint32_t *w);
extern int buffMon;
extern int buffMonInterval;

namespace {

int run(cmd_result_t (*handler)(int, args_t *), const std::string &line,
        std::string *out = nullptr) {
    return shelltest::runHandler(handler, line, out);
}

bool monitorGone() {
    for (int i = 0; i < 2000 && taskNameToId("buffmonThread") != ERROR; i++) sal_usleep(5000);
    return taskNameToId("buffmonThread") == ERROR;
}

// What the monitor prints in its first pass, started with a 1-second interval and stopped
// again.
std::string firstPass() {
    qeltest::CaptureStdout cap;
    shelltest::TasksWriteHere here;
    EXPECT_EQ(shelltest::runHandlerHere(dbg_buffmon, "buffmon 1"), CMD_OK);
    for (int i = 0; i < 2000 && cap.text().find("Sum of") == std::string::npos; i++)
        sal_usleep(5000);
    EXPECT_EQ(shelltest::runHandlerHere(dbg_buffmon, "buffmon 0"), CMD_OK);
    EXPECT_TRUE(monitorGone());
    return cap.text();
}

class Buffers : public shelltest::UnitZero {};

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

TEST_F(Buffers, MonitorReportsTheMissingCounts) {
    // The first Ethernet port's read fails and ends the pass (ports 1 and 2 are stack ports).
    ASSERT_EQ(SOC_INFO(0).ether.min, 3);
    EXPECT_EQ(firstPass(),
              "Error Reading GCCcount for port 3: Feature unavailable\n"
              "Sum of LCCcounts = 0, Sum of GCCcounts = 0 (Lcc+Gcc)=0\n");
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

// ---- the table-check test chip: the tables and counts as plain storage ------------------------

class BufferChip : public shelltest::TablesChipTest {
  protected:
    void SetUp() override {
        TablesChipTest::SetUp();
        if (HasFatalFailure()) return;
        shelltest::addTableStorage({CBPHEADERm, GBPm});
        for (int port = 0; port < SOC_MAX_NUM_PORTS; port++) {
            if (SOC_INFO(0).port_type[port] == 0) continue;  // no port
            for (soc_reg_t reg : {GCCCOUNTr, LCCCOUNTr})
                ASSERT_TRUE(chip::switchChip().addRegisterStorage(soc_reg_addr(0, reg, port, 0)));
        }
        // 64 slots of 1024 bytes
        SOC_CONTROL(0)->gbp_size = 64 * 1024;
    }
    void TearDown() override {
        SOC_CONTROL(0)->gbp_size = 0;
        TablesChipTest::TearDown();
    }
    static void count(soc_reg_t reg, int port, uint32_t value) {
        ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, reg, port, 0), value), 0);
    }
};

TEST_F(BufferChip, CellHeadersWrittenAreDecoded) {
    // Every field a value of its own (word 0, then word 1).
    const uint32_t header[2] = {0xa7246965u, 0xa38082abu};
    const std::string fields =
        "  CPU opcode            0x5\n"
        "  Next cell length      0x2\n"
        "  Purge flag            0x1\n"
        "  Router help bits      0x2\n"
        "  Packet timestamp      0x1234\n"
        "  IPX flag              0x0\n"
        "  IP flag               0x1\n"
        "  Packet source port    0x13\n"
        "  Next Cell Pointer     0x557\n"
        "  CRC regen bits        0x1\n"
        "  Bytes in this cell    0x40\n"
        "  Copies of this cell   0x3\n"
        "  Bcast or mcast flag   0x1\n"
        "  Last cell flag        0x0\n"
        "  First cell flag       0x1\n";
    const struct {
        const char *line;
        int index;  // where the header is written
        int result;
        std::string out;
    } cases[] = {
        {"cellhdr 0", 0, CMD_OK, "CELL(0x0):\n" + fields},
        {"cellhdr 0x4d", 77, CMD_OK, "CELL(0x4d):\n" + fields},
        {"cellhdr 4095", 4095, CMD_OK, "CELL(0xfff):\n" + fields},
        {"cellhdr 4096", 4095, CMD_FAIL, "ERROR: Cell number out of range (0 - 4095)\n"},
        {"cellhdr -1", 0, CMD_FAIL, "ERROR: Cell number out of range (0 - 4095)\n"},
        {"cellhdr", 0, CMD_USAGE, ""},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(soc_mem_clear(0, CBPHEADERm, COPYNO_ALL, 1), 0);
        ASSERT_EQ(soc_mem_write(0, CBPHEADERm, COPYNO_ALL, c.index, const_cast<uint32_t *>(header)),
                  0);
        std::string out;
        EXPECT_EQ(run(dbg_cellhdr, c.line, &out), c.result) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
    // A neighbour's header is not the one read.
    ASSERT_EQ(soc_mem_clear(0, CBPHEADERm, COPYNO_ALL, 1), 0);
    ASSERT_EQ(soc_mem_write(0, CBPHEADERm, COPYNO_ALL, 6, const_cast<uint32_t *>(header)), 0);
    std::string out;
    ASSERT_EQ(run(dbg_cellhdr, "cellhdr 5", &out), CMD_OK);
    EXPECT_EQ(out.find("0x1"), std::string::npos) << out;
}

TEST_F(BufferChip, SlotHeadersWrittenAreDecoded) {
    const uint32_t header[4] = {0xab576345u, 0xbeeff2acu, 0x9579a023u, 0xb4b4a246u};
    const std::string note = "NOTE: Assuming slot size is 0x400 bytes (total 0x40 slots)\n";
    const std::string fields =
        "  Packet timestamp      0x2345\n"
        "  IPX flag              0x1\n"
        "  IP flag               0x0\n"
        "  Bcast or mcast flag   0x1\n"
        "  Router help bits      0x3\n"
        "  Cell length           0x2a\n"
        "  CRC regen bits        0x1\n"
        "  Last cell flag        0x1\n"
        "  First cell flag       0x0\n"
        "  Purge flag            0x1\n"
        "  Next cell length      0x2\n"
        "  CPU opcode            0xc\n"
        "  Slot size             0x15\n"
        "  Copy count            0x1e\n"
        "  Next slot pointer     0xbeef\n"
        "  Packet source port    0x11\n"
        "  Last slot in chain    0x1\n"
        "  Slot checksum         0x5a5a51234abcd\n";
    const struct {
        const char *line;
        int index;  // the GBP entry the header is written to
        int result;
        std::string out;
    } cases[] = {
        {"slothdr 0", 0, CMD_OK, note + "SLOT(0x0) GBP_ADDR(0x0) GBP_INDEX(0x0):\n" + fields},
        {"slothdr 3", 192, CMD_OK, note + "SLOT(0x3) GBP_ADDR(0xc00) GBP_INDEX(0xc0):\n" + fields},
        {"slothdr 63", 4032, CMD_OK,
         note + "SLOT(0x3f) GBP_ADDR(0xfc00) GBP_INDEX(0xfc0):\n" + fields},
        {"slothdr 64", 4032, CMD_FAIL, note + "ERROR: Slot number out of range (0 - 63)\n"},
        {"slothdr -1", 0, CMD_FAIL, note + "ERROR: Slot number out of range (0 - 63)\n"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(soc_mem_clear(0, GBPm, COPYNO_ALL, 1), 0);
        ASSERT_EQ(soc_mem_write(0, GBPm, COPYNO_ALL, c.index, const_cast<uint32_t *>(header)), 0);
        std::string out;
        EXPECT_EQ(run(dbg_slothdr, c.line, &out), c.result) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
    // Only the slot's first entry holds its header: one written into the entry after it is not
    // read.
    ASSERT_EQ(soc_mem_clear(0, GBPm, COPYNO_ALL, 1), 0);
    ASSERT_EQ(soc_mem_write(0, GBPm, COPYNO_ALL, 65, const_cast<uint32_t *>(header)), 0);
    std::string out;
    ASSERT_EQ(run(dbg_slothdr, "slothdr 1", &out), CMD_OK);
    EXPECT_EQ(out.find("0x1\n"), std::string::npos) << out;
}

TEST_F(BufferChip, MonitorSumsTheCountsOfTheEthernetPorts) {
    const soc_ptype_t &e = SOC_INFO(0).ether;
    count(GCCCOUNTr, e.min, 3);
    count(GCCCOUNTr, 7, 4);
    count(LCCCOUNTr, 9, 10);
    count(LCCCOUNTr, e.max, 0x1000);
    // The CPU port and the stack port 2 are no Ethernet ports: their counts are not summed.
    for (int port : {0, 2}) {
        count(GCCCOUNTr, port, 500);
        count(LCCCOUNTr, port, 500);
    }
    EXPECT_EQ(firstPass(), "Sum of LCCcounts = 4106, Sum of GCCcounts = 7 (Lcc+Gcc)=4113\n");
}

struct BkpKiller {
    TASK_ID target;
    std::atomic<bool> returned{false}, done{false};
};

// Changes the discard register once, then presses the abort key again and again until the
// command returns. One that goes on past five seconds of keys is made to print (a kernel call,
// where a key is taken) instead of hanging.
void bkpKill(void *arg) {
    auto *k = static_cast<BkpKiller *>(arg);
    sal_usleep(300000);
    soc_cmic_write(0, CMIC_IGBP_DISCARD, 0x30);
    sal_usleep(300000);
    for (int i = 0; i < 500 && !k->returned; i++) {
        vx::kill(k->target, SIGINT);
        sal_usleep(10000);
    }
    for (uint32_t v = 0x40; !k->returned; v++) {
        soc_cmic_write(0, CMIC_IGBP_DISCARD, v);
        vx::kill(k->target, SIGINT);
        sal_usleep(10000);
    }
    k->done = true;
}

// BKPmon reports the discard register each time it changes, with the GCC counts, and nothing while
// it keeps its value; it runs until the abort key.
TEST_F(BufferChip, BackpressureMonitorRunsUntilTheAbortKey) {
    cmdlist_init();
    ASSERT_EQ(init_symtab(), 0);
    count(GCCCOUNTr, SOC_INFO(0).ether.min, 7);
    soc_cmic_write(0, CMIC_IGBP_DISCARD, 0x5);
    sal_thread_main_set(sal_thread_self());
    BkpKiller k{taskIdSelf()};
    sal_thread_create("bkpmonkill", 16384, 50, bkpKill, &k);
    std::string out;
    volatile bool interrupted = false;
    {
        // The shell loop's return point, where the key resumes.
        static jmp_buf resumed;
        char line[] = "bkpmon";
        qeltest::CaptureStdout cap;
        if (setjmp(resumed) == 0) {
            sh_push_ctrl_c(&resumed);
            sh_process_command(0, line);
        } else {
            interrupted = true;
        }
        sh_pop_ctrl_c();
        out = cap.text();
    }
    EXPECT_TRUE(interrupted);
    k.returned = true;
    EXPECT_TRUE(qeltest::waitFor([&] { return k.done.load(); }));
    soc_cmic_write(0, CMIC_IGBP_DISCARD, 0);
    const std::string first = "Monitoring Backpressure discard messages\nCMIC Bkp Register = 0x5\n";
    EXPECT_EQ(out.rfind(first, 0), 0u) << out;
    const size_t second = out.find("CMIC Bkp Register = 0x30\n");
    ASSERT_NE(second, std::string::npos) << out;
    // Each change once, each followed by the counts.
    EXPECT_EQ(out.find("CMIC Bkp Register", second + 1), std::string::npos) << out;
    const size_t counts = out.find("GCCCOUNT.ge0");
    EXPECT_NE(counts, std::string::npos) << out;
    EXPECT_LT(counts, second) << out;
    EXPECT_NE(out.find("GCCCOUNT.ge0", second), std::string::npos) << out;
    EXPECT_NE(out.find("\nInterrupt\n", second), std::string::npos) << out;
}

}  // namespace
