// The driver control, BIST, PBMP, HASH, SHOW and CLEAR commands on unit 0 over the chip model;
// the interrupt mask in both interrupt modes, and the statistics of frames sent through ge5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/vlan/vlan.h"
#include "host/chip/chip.h"
#include "shell/regs/chipctl.h"
#include "shell/commands.h"
#include "shell/packet/counter.h"
#include "shell/shell.h"
#include "shell/regs/show.h"
#include "shell/regs/symtab.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_census.h"
#include "soc/reg.h"
#include "soc/schan.h"
#include "test/shell/handler_run.h"
#include "test/shell/port_fixture.h"
#include "test/shell/shell_fixture.h"
#include "test/soc/access/access_fixture.h"
#include "test/support/frames.h"
#include "test/support/gcc_bounds.h"
#include "test/support/switch_start.h"
#include "host/board/ports.h"

namespace {

// Overlapping matches count too, since the search goes on one character after each hit: "aa" is
// found twice in "aaa". The patterns used in this file, a newline and the opening bracket of a
// feature name, cannot overlap themselves, so for them the result is a plain count.
size_t countOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The count is of newline characters, so a last line that lacks one is left out. Headings are
// included, which is why the tests below write their totals as 1 + 82 or 1 + 104.
int lines(const std::string &text) {
    return static_cast<int>(countOf(text, "\n"));
}

// A name that does not parse gives -1, which is no table's id: ids start at 0, as the loops over
// NUM_SOC_MEM show. A misspelt name therefore fails the comparison it is used in.
soc_mem_t memIdOf(const char *name) {
    soc_mem_t m = -1;
    return parse_memory_name(0, &m, name, nullptr) == 0 ? m : -1;
}

// Tests here change the hash register, the S-channel time-out and the counter display hook on a
// unit that later tests use again. SetUp records the first two, and TearDown puts all three back,
// so no test depends on which one ran before it.
class ShellChipCmd : public shelltest::UnitZero {
  protected:
    // The symbol table has to be in place before a command line can name a register or memory. The
    // hash address is worked out once here and serves the register reads, the raw S-channel
    // message and the restore in TearDown.
    void SetUp() override {
        cmdlist_init();
        ASSERT_EQ(init_symtab(), 0);
        hashAddr_ = soc_reg_addr(0, HASH_CONTROLr, REG_ANY_PORT, 0);
        ASSERT_EQ(soc_reg32_read(0, hashAddr_, &hash_), 0);
        stimeout_ = SOC_CONTROL(0)->schan_timeout;
    }
    // The display hook needs no saved copy, since its normal value is the function
    // do_show_counters. Leaving the replacement from ShowKeywordsAndCounterFlags in place would
    // keep later SHOW Counters commands from printing.
    void TearDown() override {
        soc_reg32_write(0, hashAddr_, hash_);
        SOC_CONTROL(0)->schan_timeout = stimeout_;
        show_counters_display = do_show_counters;
    }
    // The shell gets a writable, null-terminated copy because it takes a char pointer and not a
    // const string. What the command prints goes to out, and what the driver logs is gathered in
    // core_. Messages are cleared first so that core_ holds those of this one command.
    int run(const std::string &line, std::string *out = nullptr) {
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        soctest::clearMessages();
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(0, buf.data());
        if (out != nullptr) *out = cap.text();
        core_.clear();
        for (const auto &m : soctest::messages()) core_ += m.text;
        return rv;
    }
    // The selection is the three-bit field at bits 15 to 17. The register's starting value 0x10000
    // shifted right by 15 gives 2, the selection that HASH prints as l32.
    uint32_t hashSelect() {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, hashAddr_, &v), 0);
        return (v >> 15) & 7u;
    }
    std::string core_;
    uint32_t hashAddr_ = 0, hash_ = 0;
    int stimeout_ = 0;
};

// Each of the three commands prints its value in its own unit when given no argument, and stores
// the argument without printing when given one. A rejected argument has to leave the stored value
// untouched, so every refusal is followed by a look at the driver's field.
TEST_F(ShellChipCmd, Timeouts) {
    std::string out;
    ASSERT_EQ(run("STiMeout", &out), CMD_OK);
    EXPECT_EQ(out, "S-Channel timeout is " + std::to_string(stimeout_) + " usec\n");
    ASSERT_EQ(run("STiMeout 500000", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(SOC_CONTROL(0)->schan_timeout, 500000);
    // A typo leaves the time-out as it was.
    EXPECT_EQ(run("STiMeout abc", &out), CMD_USAGE);
    EXPECT_NE(out.find("Parameters: [usec]"), std::string::npos) << out;
    EXPECT_EQ(SOC_CONTROL(0)->schan_timeout, 500000);
    // Both values are read before any command touches them, so the refusals further down are
    // compared with what the driver itself had set.
    const int miim = SOC_CONTROL(0)->miim_timeout, bist = SOC_CONTROL(0)->bist_timeout;
    ASSERT_EQ(run("MTiMeout", &out), CMD_OK);
    EXPECT_EQ(out, "MIIM timeout is " + std::to_string(miim) + " usec\n");
    ASSERT_EQ(run("BTiMeout", &out), CMD_OK);
    EXPECT_EQ(out, "BIST timeout is " + std::to_string(bist) + " msec\n");
    EXPECT_EQ(run("BTiMeout 12x", &out), CMD_USAGE);
    EXPECT_EQ(SOC_CONTROL(0)->bist_timeout, bist);
    // So does a number too wide for 32 bits (4294967296 would wrap to 0).
    EXPECT_EQ(run("MTiMeout 4294967296", &out), CMD_USAGE);
    EXPECT_EQ(SOC_CONTROL(0)->miim_timeout, miim);
}

// Reads the hash register by a hand-built message in place of the register API. The destination
// block comes from bits 20 to 23 of the register's address, the source is the CMIC block, and the
// second word is the address itself.
TEST_F(ShellChipCmd, RawSchannelMessage) {
    const int cmic = SOC_CONTROL(0)->chip_driver->block_info[SOC_INFO(0).cmic_block].schan;
    char line[128];
    std::snprintf(line, sizeof line, "SCHan 0x%x 0x%x",
                  soc_schan_header(READ_REG_CMD, (hashAddr_ >> 20) & 0xf, cmic, 4), hashAddr_);
    std::string out;
    ASSERT_EQ(run(line, &out), CMD_OK) << out;
    std::vector<std::string> words;
    // Each word runs from its "0x" to the next space. Stepping on by 2 moves past the prefix, so
    // the same word is not found again.
    for (size_t at = 0; (at = out.find("0x", at)) != std::string::npos; at += 2)
        words.push_back(out.substr(at, out.find(' ', at) - at));
    // The reply is printed as the full 22 words, whatever the length of the answer. Word 0 is the
    // acknowledging header and word 1 the register's value.
    ASSERT_EQ(words.size(), 22u) << out;
    EXPECT_EQ(soc_schan_header_opcode(std::stoul(words[0], nullptr, 16)), uint32_t(READ_REG_ACK));
    EXPECT_EQ(
        words[1], "0x" + [&] {
            char b[16];
            std::snprintf(b, sizeof b, "%x", hash_);
            return std::string(b);
        }());
    EXPECT_EQ(hash_, 0x10000u);
    // 23 words are one more than the message buffer takes, so the command refuses the line and
    // sends nothing.
    std::string many = "SCHan";
    for (int i = 0; i < 23; i++) many += " 0";
    EXPECT_EQ(run(many, &out), CMD_FAIL);
    EXPECT_EQ(out, "SCHan: Too many words (at most 22)\n");
    EXPECT_EQ(run("SCHan", &out), CMD_USAGE);
}

TEST_F(ShellChipCmd, Interrupts) {
    std::string out;
    // The old mask has to be read before the command runs, because INTR Enable reports it next to
    // the bits it was asked to set.
    const uint32_t before = SOC_CONTROL(0)->irq_mask;
    // The two names stand for bits 4 and 17, together 0x00020010. The disable further down gives
    // the same pair as a number, so both ways of writing a mask are covered.
    ASSERT_EQ(run("INTR Enable LinkStatMod SchanErr", &out), CMD_OK);
    char want[80];
    std::snprintf(want, sizeof want, "Enabled with mask 0x00020010.  Mask was 0x%08x\n", before);
    EXPECT_EQ(out, want);
    EXPECT_EQ(SOC_CONTROL(0)->irq_mask & 0x20010u, 0x20010u);
    if (SOC_CONTROL(0)->schan_intr_enb) {  // the register follows in interrupt mode
        EXPECT_EQ(soc_cmic_read(0, 0x148) & 0x20010u, 0x20010u);
    }
    ASSERT_EQ(run("INTR Disable 0x20010", &out), CMD_OK);
    EXPECT_EQ(out.find("Disabled with mask 0x00020010.  Mask was "), 0u) << out;
    // Only those of the two bits that were set before the test are enabled again. The mask belongs
    // to the shared unit, and a lost bit would carry over into later tests.
    if ((before & 0x20010u) != 0) run("INTR Enable " + std::to_string(before & 0x20010u));
    // A zero mask, an unknown name and a missing list are all answered alike: the parse message
    // comes first in the output, then the usage.
    for (const char *bad : {"INTR Enable 0", "INTR Enable bogus", "INTR Enable"}) {
        EXPECT_EQ(run(bad, &out), CMD_USAGE) << bad;
        EXPECT_EQ(out.find("Could not parse list\n"), 0u) << bad << out;
        EXPECT_NE(out.find("INTR Enable  [<mask> | <irq_name> ...]"), std::string::npos) << out;
    }
    ASSERT_EQ(run("INTR Names", &out), CMD_OK);
    EXPECT_EQ(lines(out), 31);
    EXPECT_NE(out.find("ALL                           0x1f7fffff\n"), std::string::npos) << out;
    EXPECT_EQ(run("INTR Nothing", &out), CMD_USAGE);
    ASSERT_EQ(run("INTR Mask", &out), CMD_OK);
    EXPECT_FALSE(out.empty());
}

// The CMIC mask register follows INTR in interrupt mode and stays 0 with polled interrupts, where
// the driver keeps the mask itself.
class ShellIntrModes : public shelltest::WithUnitDevice<accesstest::AccessTest> {
  protected:
    // Attaching is left to the test body, which has to set polled_irq_mode first because the
    // driver picks its interrupt mode while attaching.
    void SetUp() override {
        AccessTest::SetUp();
        cmdlist_init();
        ASSERT_EQ(init_symtab(), 0);
    }
    // Unlike the helper of ShellChipCmd this one keeps no driver messages, and out must not be
    // null.
    int run(const std::string &line, std::string *out) {
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(0, buf.data());
        *out = cap.text();
        return rv;
    }
};

// One pass runs with interrupts and one with polling, each on a freshly attached unit. In both the
// driver's irq_mask must follow the command; the passes differ in what reaches the mask register
// at 0x148.
TEST_F(ShellIntrModes, MaskRegisterFollowsOnlyInInterruptMode) {
    for (const bool polled : {false, true}) {
        SCOPED_TRACE(polled ? "polled" : "interrupts");
        soctest::ScopedConfig config;
        if (polled) config.set("polled_irq_mode", "1");
        attach();
        // Makes sure the setting took effect. Otherwise the polled pass would run in interrupt
        // mode and its expectations would say nothing about polling.
        ASSERT_EQ((SOC_CONTROL(0)->soc_flags & SOC_F_POLLED) != 0, polled);
        std::string out;
        // Taken before the first INTR command, since the check near the end of the pass is about
        // the state that attaching left behind.
        const uint32_t was = SOC_CONTROL(0)->irq_mask & 0x20010u;
        ASSERT_EQ(run("INTR Enable LinkStatMod SchanErr", &out), CMD_OK) << out;
        EXPECT_EQ(SOC_CONTROL(0)->irq_mask & 0x20010u, 0x20010u);
        // Read from the chip model directly, so the value is what the hardware side holds and not
        // what the driver remembers.
        const uint32_t reg = chip::switchChip().reg(0x148);
        EXPECT_EQ(reg & 0x20010u, polled ? 0u : 0x20010u);
        ASSERT_EQ(run("INTR Mask", &out), CMD_OK);
        // INTR Mask reports the register and not the driver's own mask. With polling it says that
        // nothing is enabled, although irq_mask has both bits set at this point.
        if (polled) {
            EXPECT_EQ(out, "No interrupts enabled\n");
        } else {
            char head[64];
            std::snprintf(head, sizeof head, "Current interrupt control reg: 0x%08x\n", reg);
            EXPECT_EQ(out.find(head), 0u) << out;
            EXPECT_NE(out.find("LinkStatMod"), std::string::npos) << out;
            EXPECT_NE(out.find("SchanErr"), std::string::npos) << out;
        }
        // Disabling bit 4 alone has to leave bit 17 as it was, so in interrupt mode the register
        // goes from 0x20010 to 0x20000 within these two bits.
        ASSERT_EQ(run("INTR Disable 0x10", &out), CMD_OK) << out;
        EXPECT_EQ(SOC_CONTROL(0)->irq_mask & 0x10u, 0u);
        EXPECT_EQ(chip::switchChip().reg(0x148) & 0x20010u, polled ? 0u : 0x20000u);
        EXPECT_EQ(was & 0x10u, 0u) << "link interrupts start disabled";
        // The unit goes down at the end of each pass so that the next one can attach it again in
        // the other mode.
        soctest::unitDown();
    }
}

// SOC takes its arguments in order: unit 0 is dumped before x is found to be wrong, and the whole
// command still fails. The dump may go to the console or to the driver's messages, so the lines of
// both are counted together.
TEST_F(ShellChipCmd, SocDumps) {
    std::string out;
    EXPECT_EQ(run("SOC 0 x", &out), CMD_FAIL);
    EXPECT_GT(lines(out + core_), 2);
    EXPECT_NE(out.find("SOC: Invalid unit identifier: x\n"), std::string::npos) << out;
    EXPECT_EQ(run("SOC 9", &out), CMD_FAIL);
    EXPECT_EQ(out, "SOC: Invalid unit identifier: 9\n");
}

// Three refusals at different stages: no list at all, a list left empty because its one name is
// unknown, and a good list that the unit has no means to test. The second prints two messages,
// first for the name and then for the empty list.
TEST_F(ShellChipCmd, BistRefusals) {
    std::string out;
    EXPECT_EQ(run("BIST", &out), CMD_FAIL);
    EXPECT_EQ(out, "BIST ERROR: No memories specified\n");
    EXPECT_EQ(run("BIST L2_ENTRY.0", &out), CMD_FAIL);
    EXPECT_EQ(out,
              "BIST ERROR: Unknown memory name: L2_ENTRY.0\n"
              "BIST ERROR: No memories specified\n");
    EXPECT_EQ(run("BIST cbp all", &out), CMD_FAIL);
    EXPECT_EQ(out, "BIST failed: Feature unavailable\n");
}

// BIST cbp all: every cbp table, then every BIST-able one not listed yet, each once, in ascending
// id order within each set.
TEST_F(ShellChipCmd, BistListsEachTableOnce) {
    // The expected list is built by the rule itself from the flags of each valid table. The third
    // round repeats the cbp set and adds nothing, because a table already in the list is skipped;
    // it mirrors the third word of the command line.
    constexpr uint32_t kinds = SOC_MEM_FLAG_BISTCBIT | SOC_MEM_FLAG_BISTEPIC | SOC_MEM_FLAG_BISTFFP;
    std::vector<soc_mem_t> want;
    for (uint32_t set : {uint32_t(SOC_MEM_FLAG_CBP), kinds, uint32_t(SOC_MEM_FLAG_CBP)}) {
        for (soc_mem_t m = 0; m < NUM_SOC_MEM; m++) {
            if (!SOC_MEM_IS_VALID(0, m) || (SOC_MEM_INFO(0, m).flags & set) == 0) continue;
            if (std::find(want.begin(), want.end(), m) == want.end()) want.push_back(m);
        }
    }
    ASSERT_FALSE(want.empty());
    soc_mem_t l2 = -1;
    ASSERT_EQ(parse_memory_name(0, &l2, "L2_ENTRY", nullptr), 0);
    static soc_mem_t mems[NUM_SOC_MEM];
    int count = -1;
    args_t a{};
    // L2_ENTRY is written twice in different case and CBP repeats cbp. The expected list gains
    // L2_ENTRY once, at its end, which holds as long as that table carries none of the flags used
    // above.
    diag_parse_args("cbp all CBP L2_ENTRY l2_entry", nullptr, &a);
    ASSERT_EQ(bist_args_to_mems(0, &a, mems, &count), 0);
    want.push_back(l2);
    EXPECT_EQ(std::vector<soc_mem_t>(mems, mems + count), want);
    // A bad word is reported and the rest still read; the result fails.
    std::string out;
    {
        // The capture has its own block so that it ends before the expectations, whose failure
        // texts then go to the real output.
        qeltest::CaptureStdout cap;
        diag_parse_args("L2_ENTRY.0 nosuch VLAN_TAB", nullptr, &a);
        EXPECT_EQ(bist_args_to_mems(0, &a, mems, &count), -1);
        out = cap.text();
    }
    EXPECT_EQ(out,
              "BIST ERROR: Unknown memory name: L2_ENTRY.0\n"
              "BIST ERROR: Unknown memory name: nosuch\n");
    ASSERT_EQ(count, 1);
    EXPECT_EQ(mems[0], memIdOf("VLAN_TAB"));
}

// The forms that read the unit's record, on a unit that has none.
TEST_F(ShellChipCmd, FormsNeedingTheUnitsRecord) {
    // Unit 1 must not exist for these cases to mean anything. The handlers are called directly
    // with unit 1, as the run helper sends its lines to unit 0.
    ASSERT_LE(soc_ndev, 1);
    const struct {
        cmd_result_t (*handler)(int, args_t *);
        const char *line;
        int result;
        const char *says;
    } cases[] = {
        {cmd_esw_show, "SHOW features", CMD_FAIL, "SHOW: Error: Unit 1 not attached\n"},
        {cmd_esw_show, "SHOW params", CMD_FAIL, "SHOW: Error: Unit 1 not attached\n"},
        {cmd_esw_show, "SHOW Counters", CMD_FAIL, "SHOW: Error: Unit 1 not attached\n"},
        {cmd_esw_show, "SHOW Errors", CMD_FAIL, "SHOW: Error: Unit 1 not attached\n"},
        {cmd_esw_show, "SHOW Interrupts", CMD_FAIL, "SHOW: Error: Unit 1 not attached\n"},
        {cmd_esw_show, "SHOW Statistics", CMD_FAIL, "SHOW: Error: Unit 1 not attached\n"},
        {cmd_esw_show, "SHOW unit 1", CMD_FAIL, "Unit 1 is not valid\n"},
        {cmd_esw_show, "SHOW params 30", CMD_OK, "Bad chip parameter:  30.  Max is 29\n"},
        {cmd_esw_pbmp, "PBMP", CMD_FAIL, "PBMP: Error: Unit 1 not attached\n"},
        {cmd_esw_pbmp, "PBMP ge", CMD_FAIL, "PBMP: Error: Unit 1 not attached\n"},
        {cmd_esw_soc, "SOC 0", CMD_FAIL, "soc: Error: Unit 1 not attached\n"},  // the word "soc"
    };
    for (const auto &c : cases) {
        args_t a{};
        diag_parse_args(c.line, nullptr, &a);
        // Takes the command word off the arguments, as the shell does before it calls a handler.
        // Without this step the handler would read "SHOW" as its first option.
        a.arg_command = args_next(&a);
        qeltest::CaptureStdout cap;
        const int rv = c.handler(1, &a);
        const std::string out = cap.text();
        EXPECT_EQ(rv, c.result) << c.line;
        EXPECT_EQ(out, c.says) << c.line;
    }
    // A chip description by number needs no unit.
    args_t a{};
    diag_parse_args("SHOW params 26", nullptr, &a);
    a.arg_command = args_next(&a);
    EXPECT_EQ(cmd_esw_show(1, &a), CMD_OK);
}

// Port numbers are one above the ge names, with ge0 at bit 1 and ge5 at bit 6. For ge0-ge3,ge5
// that gives 0x1e plus 0x40, the 0x5e expected below.
TEST_F(ShellChipCmd, PortBitmaps) {
    std::string out;
    ASSERT_EQ(run("PBMP", &out), CMD_OK);
    EXPECT_EQ(lines(out), 12);
    EXPECT_NE(out.find("     ST   ==> 0x0000000000000006\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Current bitmaps:\n     FE   ==> 0x"), 0u) << out;
    ASSERT_EQ(run("PBMP port ge5", &out), CMD_OK);
    EXPECT_EQ(out, "    port ge5 ==> ge5 (6)\n");
    ASSERT_EQ(run("PBMP ge", &out), CMD_OK);
    char hex[SHR_PBMP_FMT_LEN];
    EXPECT_EQ(out,
              std::string("    ") + _shr_pbmp_format(SOC_INFO(0).ge.bitmap, hex) + " ==> ge\n");
    ASSERT_EQ(run("PBMP ge0-ge3,ge5", &out), CMD_OK);
    EXPECT_EQ(out, "    0x000000000000005e ==> ge0-ge3,ge5\n");
    // A whole group prints as its name, a group with a gap as its runs.
    ASSERT_EQ(run("PBMP ge,~ge5", &out), CMD_OK);
    // Only the part from the arrow on is compared, which leaves the hex form out and checks how
    // the ports are grouped into names.
    EXPECT_EQ(out.substr(out.find(" ==> ")), " ==> ge0-ge4,ge6-ge52\n") << out;
    ASSERT_EQ(run("PBMP all", &out), CMD_OK);
    EXPECT_EQ(out.substr(out.find(" ==> ")), " ==> cpu,ge\n") << out;
    ASSERT_EQ(run("PBMP none", &out), CMD_OK);
    EXPECT_EQ(out, "    0x0000000000000000 ==> none\n");
    // A missing port name, an unknown port and an unknown bitmap word each have their own message,
    // so the word "port" switches to a different parser.
    EXPECT_EQ(run("PBMP port", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: missing port string\n");
    EXPECT_EQ(run("PBMP port xx9", &out), CMD_FAIL);
    EXPECT_EQ(out, "PBMP: Invalid port string: xx9\n");
    EXPECT_EQ(run("PBMP zz", &out), CMD_FAIL);
    EXPECT_EQ(out, "PBMP: Invalid pbmp string (zz); use 'pbmp ?' for more info.\n");
}

// The names map to field values: l32 reads back as 2, l16 as 4 and u32 as 1. After the refused crc
// the field must still be 1, the value of the last accepted command.
TEST_F(ShellChipCmd, HashSelect) {
    std::string out;
    ASSERT_EQ(run("HASH", &out), CMD_OK);
    EXPECT_EQ(out, "Current settings:\n  HashSelect=l32\n");
    ASSERT_EQ(run("HASH hs=l16", &out), CMD_OK);
    EXPECT_EQ(hashSelect(), 4u);
    ASSERT_EQ(run("HASH HashSelect=u32", &out), CMD_OK);
    EXPECT_EQ(hashSelect(), 1u);
    EXPECT_EQ(run("HASH HashSelect=crc", &out), CMD_FAIL);
    EXPECT_NE(out.find("Invalid selection: crc"), std::string::npos) << out;
    EXPECT_NE(out.find("HASH: Error: Unknown option: HashSelect=crc\n"), std::string::npos);
    EXPECT_EQ(hashSelect(), 1u);
    // A selection past the six names shows as its number.
    ASSERT_EQ(soc_reg32_write(0, hashAddr_, 6u << 15), 0);
    ASSERT_EQ(run("HASH", &out), CMD_OK);
    EXPECT_EQ(out, "Current settings:\n  HashSelect=6\n");
}

TEST_F(ShellChipCmd, ShowKeywordsAndCounterFlags) {
    // The vector is static so that the lambda below can reach it without a capture; a lambda with
    // captures would not convert to the plain function pointer of the hook. It is cleared because
    // it outlives a single run of the test.
    static std::vector<int> flags;
    flags.clear();
    // Stands in for the real display and records the flags, so the option words can be checked
    // without depending on any counter values.
    show_counters_display = [](int, soc_reg_t, pbmp_t, int f) {
        flags.push_back(f);
        return 0;
    };
    std::string out;
    EXPECT_EQ(run("SHOW", &out), CMD_USAGE);
    EXPECT_NE(out.find("Usages:\n  show Pci"), std::string::npos) << out;
    ASSERT_EQ(run("SHOW c", &out), CMD_OK);
    ASSERT_EQ(run("SHOW Counters z", &out), CMD_OK);
    ASSERT_EQ(run("SHOW Counters all", &out), CMD_OK);
    ASSERT_EQ(run("SHOW Counters same nz hex ge5", &out), CMD_OK);
    // One entry for each of the four commands above, in order. Plain "SHOW c" gives 0x9, z turns
    // bit 0x8 into bit 0x4, all sets the low four bits, and "same nz hex" gives 0x2, 0x8 and 0x10
    // together.
    EXPECT_EQ(flags, (std::vector<int>{0x9, 0x5, 0xf, 0x1a}));
    ASSERT_EQ(run("SHOW ch", &out), CMD_OK);
    EXPECT_EQ(out.find("Known chips:\n"), 0u) << out;
    EXPECT_EQ(run("SHOW nonsense", &out), CMD_FAIL);
    EXPECT_EQ(out, "SHOW: Error: Invalid option nonsense\n");
    EXPECT_EQ(run("SHOW Pci", &out), CMD_FAIL);
    EXPECT_EQ(out, "");
    ASSERT_EQ(run("SHOW features", &out), CMD_OK);
    // A heading and one line for each feature that is on. With all, the 259 features include the
    // ones that are off, which are marked by a bracket: 259 - 82 = 177.
    EXPECT_EQ(lines(out), 1 + 82);
    EXPECT_EQ(countOf(out, "["), 0u);
    ASSERT_EQ(run("SHOW features all", &out), CMD_OK);
    EXPECT_EQ(lines(out), 1 + 259);
    EXPECT_EQ(countOf(out, "\t["), 177u);
    // A number outside the table is reported, yet the command still returns CMD_OK. Number 5 lies
    // inside the range and gets a different message, as that chip is not supported.
    ASSERT_EQ(run("SHOW params 30", &out), CMD_OK);
    EXPECT_EQ(out, "Bad chip parameter:  30.  Max is 29\n");
    ASSERT_EQ(run("SHOW params -1", &out), CMD_OK);
    EXPECT_EQ(out, "Bad chip parameter:  -1.  Max is 29\n");
    ASSERT_EQ(run("SHOW params 5", &out), CMD_OK);
    EXPECT_EQ(out, "Chip 5 is not supported.\n");
    ASSERT_EQ(run("SHOW params 26", &out), CMD_OK);
    EXPECT_NE((out + core_).find("DIR56218_A0"), std::string::npos) << out << core_;
    ASSERT_EQ(run("SHOW unit", &out), CMD_OK);
    EXPECT_EQ(out, std::string("Unit 0 chip ") + soc_cm_get_name(0) + " (current)\n");
    EXPECT_EQ(run("SHOW unit 7", &out), CMD_FAIL);
    EXPECT_EQ(out, "Unit 7 is not valid\n");
    ASSERT_EQ(run("SHOW Errors", &out), CMD_OK);
    EXPECT_EQ(lines(out), 2);
    ASSERT_EQ(run("SHOW Interrupts", &out), CMD_OK);
    EXPECT_EQ(lines(out), 4);
}

// The switch API on the unit too, for the statistics and dsw_clear.
class ShellChipDsw : public ShellChipCmd {
  protected:
    // The base brings the unit up first, then the chip is reset and initialised, and the switch
    // API comes last because it works on an initialised chip. This is done once for the suite, so
    // its tests share the resulting state.
    static void SetUpTestSuite() {
        ShellChipCmd::SetUpTestSuite();
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(dsw_init(0), 0);
    }
    // Takes things down in the reverse order, with the switch API gone before the base releases
    // the unit.
    static void TearDownTestSuite() {
        dsw_l2_detach(0);  // the other suites expect the L2 module down
        dsw_detach(0);
        ShellChipCmd::TearDownTestSuite();
    }
};

TEST_F(ShellChipDsw, ShowTablesAndStatistics) {
    soc_mem_t l2 = -1;
    ASSERT_EQ(parse_memory_name(0, &l2, "L2_ENTRY", nullptr), 0);
    std::string out;
    ASSERT_EQ(run("SHOW L2_ENTRY", &out), CMD_OK);
    EXPECT_EQ(out, "L2_ENTRY.ipipe0 contains " + std::to_string(soc_mem_entries(0, l2, -1)) +
                       " entries\n");
    // Entries are counted for tables that are sorted or hashed. FP_TCAM is neither, so it gets an
    // error and no count.
    EXPECT_EQ(run("SHOW FP_TCAM", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: FP_TCAM table is not sorted or hashed\n");
    EXPECT_EQ(run("SHOW VLAN", &out), CMD_OK);
    EXPECT_EQ(out.find("VLAN."), 0u) << out;
    ASSERT_EQ(run("SHOW Statistics ge5 all", &out), CMD_OK);
    EXPECT_EQ(out.find("SHOW: Statistics for Unit 0 port ge5\n"), 0u) << out;
    // A heading and 104 statistics numbered from 0, so the last one is stat 103.
    EXPECT_EQ(lines(out), 1 + 104);
    EXPECT_NE(out.find("\tsnmpDswCustomTransmit14 (stat 103)\n"), std::string::npos) << out;
    EXPECT_EQ(run("SHOW Statistics zz", &out), CMD_FAIL);
    EXPECT_EQ(out, "SHOW: Invalid ports: zz\n");
    ASSERT_EQ(run("SHOW ip", &out), CMD_OK);
    EXPECT_EQ(out.find("IP statistics:\n"), 0u) << out;
    for (const char *w : {"icmp", "arp", "udp", "tcp", "mux", "routes", "hosts"}) {
        ASSERT_EQ(run(std::string("SHOW ") + w, &out), CMD_OK) << w;
        EXPECT_FALSE(out.empty()) << w;
    }
}

// A count lives in two places, the chip's counter and the driver's collected copy. The test gives
// both a nonzero value and expects CLEAR c to zero both.
TEST_F(ShellChipDsw, ClearCountersAndTables) {
    chip::Counters &ctr = chip::switchChip().counters();
    const int port = 6;  // ge5
    ASSERT_FALSE(ctr.rows(port).empty());
    const std::string name = ctr.rows(port)[0].name;
    ASSERT_TRUE(ctr.set(port, name, 77));
    std::string out;
    EXPECT_EQ(run("CLEAR c xyz", &out), CMD_FAIL);
    EXPECT_EQ(out, "CLEAR: Invalid port bitmap: xyz\n");
    // The fallback is chosen so that a missing counter fails the check: 0 where 77 is expected
    // here, and 1 where 0 is expected after the clear.
    EXPECT_EQ(ctr.value(port, name).value_or(0), 77u);
    pbmp_t one = {};
    one.pbits[0] = 1u << port;
    counter_val_set_by_port(0, one, 5);
    ASSERT_EQ(run("CLEAR c ge5", &out), CMD_OK) << out;
    EXPECT_EQ(ctr.value(port, name).value_or(1), 0u);
    // A port without a counter map gives -1, and the check of the driver's copy is then skipped.
    const soc_reg_t reg = SOC_CONTROL(0)->counter_map[port] != nullptr
                              ? SOC_CONTROL(0)->counter_map[port]->cmap_base[0].reg
                              : -1;
    if (reg >= 0) {
        // Starts at 1 so that a read which stores nothing cannot pass for a cleared counter.
        uint64_t v = 1;
        counter_val_get(0, port, reg, 0, &v);
        EXPECT_EQ(v, 0u);
    }
    soc_mem_t l2 = -1;
    ASSERT_EQ(parse_memory_name(0, &l2, "L2_ENTRY", nullptr), 0);
    // Marks entries as valid beforehand, so that the all-zero entry 3 read back below is the work
    // of the clear.
    ASSERT_EQ(run("write L2_ENTRY 3 2 VALID=1"), CMD_OK);
    ASSERT_EQ(run("CLEAR all L2_ENTRY", &out), CMD_OK) << out;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, l2, -1, 3, e), 0);
    EXPECT_EQ(e[0] | e[1] | e[2], 0u);
    EXPECT_EQ(run("CLEAR all", &out), CMD_USAGE);
    EXPECT_EQ(run("CLEAR", &out), CMD_USAGE);
    EXPECT_EQ(run("CLEAR nosuch", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: unknown table \"nosuch\"\n");
    // CLEAR dev sets the VLANs up again: a VLAN created before is gone.
    ASSERT_EQ(dsw_vlan_create(0, 77), 0);
    EXPECT_EQ(run("CLEAR dev", &out), CMD_OK) << out;
    // Destroying the VLAN serves as the test for its presence: had it survived, the call would
    // succeed.
    EXPECT_EQ(dsw_vlan_destroy(0, 77), SOC_E_NOT_FOUND);
    EXPECT_EQ(run("CLEAR stats ge5", &out), CMD_OK) << out;
    EXPECT_EQ(run("CLEAR sa", &out), CMD_OK) << out;
}

// Frames through ge5 with the statistics collecting it.
class ShellStatFrames : public porttest::ShellPortCmd {
  protected:
    // The bitmap has bits 6 and 7 set. Statistics are collected for these two ports, which is why
    // it is set before the switch API starts.
    void beforeInit() override {
        ASSERT_EQ(soc_mmu_init(0), 0);
        sal_config_set("dsw_stat_pbmp", "0xc0");  // ge5 and ge6
    }
};

QEL_GCC12_FALSE_BOUNDS_BEGIN
TEST_F(ShellStatFrames, CountsOfFramesThroughGe5) {
    // ge6 has to be up as well, since it is the port on which the flooded frames leave.
    ASSERT_TRUE(switchstart::framePortsUp({porttest::kGe5, porttest::kGe6}));
    // Three broadcasts of 64 bytes and two unicasts of 128 to an unknown address (flooded).
    for (int i = 0; i < 5; i++) {
        board::Frame f =
            testframes::macHeader(i < 3 ? 0xffffffffffffull : 0x000a0b0c0d09ull, 0x000a0b0c0d02ull);
        f.insert(f.end(), {0x08, 0x00});
        // The header with its type field is 14 bytes. Filling up to 60 or 124 and adding the
        // 4-byte FCS gives frames of 64 and 128 bytes.
        f.resize(i < 3 ? 60 : 124, 0x5a);
        board::portReceive(porttest::kGe5, board::withFcs(f));
    }
    std::string out;
    ASSERT_EQ(run("SHOW Statistics ge5 all", &out), CMD_OK);
    EXPECT_EQ(lines(out), 1 + 104);
    // The octets are 3 * 64 + 2 * 128 = 448, FCS included. The 128-byte frames fall in the 128 to
    // 255 class at its lower edge, and ge5 sends nothing because a frame is not flooded back to
    // the port it came in on.
    for (const char *line :
         {"     448\tsnmpIfInOctets (stat 0)\n", "       2\tsnmpIfInUcastPkts (stat 1)\n",
          "       3\tsnmpIfInNUcastPkts (stat 2)\n", "       0\tsnmpIfInDiscards (stat 3)\n",
          "       3\tsnmpEtherStatsBroadcastPkts (stat 23)\n",
          "       3\tsnmpEtherStatsPkts64Octets (stat 26)\n",
          "       2\tsnmpEtherStatsPkts128to255Octets (stat 28)\n",
          "       5\tsnmpEtherStatsPkts (stat 35)\n", "       0\tsnmpIfOutOctets (stat 6)\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    // ge6 sent the five on; without all only the counts that are not zero.
    ASSERT_EQ(run("SHOW Statistics ge6", &out), CMD_OK);
    EXPECT_NE(out.find("     448\tsnmpIfOutOctets (stat 6)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("       2\tsnmpIfOutUcastPkts (stat 7)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\t0\t"), std::string::npos) << out;
    // ge6 received nothing, so its input count is zero and is left out of the short form.
    EXPECT_EQ(out.find("snmpIfInOctets"), std::string::npos) << out;
    // A count past 32 bits shows in the wide hex form.
    ASSERT_EQ(soc_counter_set(0, porttest::kGe5, GRBYTr, 0, 0x100000010ull), 0);
    ASSERT_EQ(run("SHOW Statistics ge5", &out), CMD_OK);
    EXPECT_NE(out.find("0x0000000100000010\tsnmpIfInOctets (stat 0)\n"), std::string::npos) << out;
    // CLEAR stats leaves nothing to show.
    ASSERT_EQ(run("CLEAR stats ge5", &out), CMD_OK) << out;
    ASSERT_EQ(run("SHOW Statistics ge5", &out), CMD_OK);
    EXPECT_EQ(out, "SHOW: Statistics for Unit 0 port ge5\n");
}
QEL_GCC12_FALSE_BOUNDS_END

}  // namespace
