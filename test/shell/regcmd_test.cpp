// The register commands on unit 0 through the shell: Getreg options and spaces, Setreg and
// Modreg over every instance, RegCMp results and loop counts, and their usage errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "host/os/internal/host_kernel.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "shell/commands.h"
#include "shell/regs/reg.h"
#include "shell/shell.h"
#include "shell/regs/symtab.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "soc/drv/pci.h"
#include "soc/phy/miim.h"
#include "test/shell/pty_console.h"
#include "test/shell/reg_override.h"
#include "test/shell/shell_fixture.h"
#include "test/support/test_kernel.h"

namespace {

// A 32-bit gport register of two fields or more, every field writable, over the ports.
soc_reg_t portFieldReg() {
    // The search takes the first match in table order, so the tests follow whatever registers the
    // chip has instead of naming one.
    for (soc_reg_t r = 0; r < NUM_SOC_REG; r++) {
        if (!SOC_REG_IS_VALID(0, r)) continue;
        const soc_reg_info_t &ri = *soc_reg_info(0, r);
        if (ri.regtype != soc_portreg || ri.block != SOC_BLK_GPORT || ri.nFields < 2 ||
            (ri.flags & (SOC_REG_FLAG_ARRAY | SOC_REG_FLAG_RO | SOC_REG_FLAG_COUNTER |
                         SOC_REG_FLAG_64_BITS)) != 0)
            continue;
        // One field that can't be both read and written rules out the whole register, because the
        // tests set fields and then compare what they read back. A field under 32 bits also keeps
        // shifts such as 1u << len defined.
        bool ok = true;
        for (int f = 0; f < ri.nFields; f++)
            if (ri.fields[f].len >= 32 || (ri.fields[f].flags & (SOCF_RO | SOCF_WO)) != 0)
                ok = false;
        if (ok) return r;
    }
    // The -1 is caught by the ASSERT_GE in SetUp before it can index soc_reg_name.
    return -1;
}

// Fixture for the register commands. It picks one register and its first two field names from the
// chip tables, runs command lines with their output captured, and reads the hardware directly so
// that a result is not judged by the command under test.
class ShellRegCmd : public shelltest::UnitZero {
  protected:
    void SetUp() override {
        cmdlist_init();
        ASSERT_EQ(init_symtab(), 0);
        // The handle is kept so that TearDown can pop this very scope, and shell variables set by
        // one test do not reach the next.
        scope_ = var_push_scope();
        reg_ = portFieldReg();
        ASSERT_GE(reg_, 0);
        name_ = soc_reg_name[reg_];
        f0_ = soc_fieldnames[soc_reg_info(0, reg_)->fields[0].field];
        f1_ = soc_fieldnames[soc_reg_info(0, reg_)->fields[1].field];
    }
    void TearDown() override {
        // The register back at its reset value on ge0-ge3.
        const soc_reg_info_t &ri = *soc_reg_info(0, reg_);
        // The low word of the reset value is enough because portFieldReg refuses 64-bit registers.
        for (int i = 0; i < 4; i++) {
            const int port = SOC_INFO(0).ge.port[i];
            soc_reg32_write(0, soc_reg_addr(0, reg_, port, -1), ri.rst_val_lo);
        }
        var_pop_scope(scope_);
    }
    // Runs one shell line on unit 0 and returns its status. The line is copied because the shell
    // gets a writable buffer; snprintf cuts it at SH_LINE_SIZE - 1 characters. The output is
    // handed over only when out is given, but it is captured either way.
    int run(const std::string &line, std::string *out = nullptr) {
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(0, buf);
        if (out != nullptr) *out = cap.text();
        return rv;
    }
    // Here i counts within the ge port list, so 0 means ge0. The list turns it into the chip's
    // port number, which need not be the same.
    uint32_t read(int i) {
        uint32_t v = 0;
        soc_reg32_read(0, soc_reg_addr(0, reg_, SOC_INFO(0).ge.port[i], -1), &v);
        return v;
    }
    // Here f is a position in the register's own field list, not a field id; the table lookup
    // converts it. Each call reads the register anew, so a value cached before a command can't
    // hide a change.
    uint32_t field(int i, int f) {
        return soc_reg_field_get(0, reg_, read(i), soc_reg_info(0, reg_)->fields[f].field);
    }
    diag_scope_t *scope_ = nullptr;
    soc_reg_t reg_ = -1;
    std::string name_, f0_, f1_;
};

TEST_F(ShellRegCmd, GetregOptionsInAnyOrderAndCase) {
    std::string plain, out;
    ASSERT_EQ(run("getreg " + name_ + ".ge0", &plain), 0);
    EXPECT_EQ(plain.find(name_ + ".ge0["), 0u) << plain;
    EXPECT_NE(plain.find(": <"), std::string::npos);
    char hex[16];
    snprintf(hex, sizeof hex, "%08x\n", read(0));
    // The register is at its reset value here, yet the options with chg still print: hex output is
    // not suppressed for an unchanged register, unlike the plain "g chg" below, which prints
    // nothing.
    for (const char *opts : {"hex", "HEX raw", "raw Hex", "chg hex", "Chg RAW hex"}) {
        ASSERT_EQ(run(std::string("getreg ") + opts + " " + name_ + ".ge0", &out), 0) << opts;
        EXPECT_EQ(out, hex) << opts;
    }
    ASSERT_EQ(run("getreg raw " + name_ + ".ge0", &out), 0);
    EXPECT_EQ(out.find(": <"), std::string::npos) << out;
    ASSERT_EQ(run("g chg " + name_ + ".ge0", &out), 0);
    EXPECT_EQ(out, "");  // at its reset value
    ASSERT_EQ(run("getreg soc " + name_ + ".ge0-ge3", &out), 0);
    int lines = 0;
    // One line per port, so the range ge0-ge3 must give four newlines.
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 4) << out;
    // A missing register is a usage error, also when only an option or a space name is given. A
    // register name that can't be resolved is a failure with a message.
    EXPECT_EQ(run("getreg", &out), CMD_USAGE);
    EXPECT_EQ(run("getreg hex", &out), CMD_USAGE);
    EXPECT_EQ(run("getreg pcim", &out), CMD_USAGE);
    EXPECT_EQ(run("getreg NOSUCHREG", &out), CMD_FAIL);
    EXPECT_EQ(out, "Syntax error parsing \"NOSUCHREG\"\n");
}

TEST_F(ShellRegCmd, GetregSpaces) {
    std::string out;
    uint16_t phy = 0;
    // PHY address 1 and register 5 are packed into one number for the shell: (1 << 8) | 5 = 0x105.
    ASSERT_EQ(soc_miim_read(0, 1, 5, &phy), 0);
    char want[64];
    char num[40];
    format_uint64(num, phy);
    snprintf(want, sizeof want, "phy[0x105] = %s\n", num);
    ASSERT_EQ(run("getreg phy 0x105", &out), 0);
    EXPECT_EQ(out, want);
    // The hex form is eight digits wide even for a 16-bit PHY value, so 0x1234 would print as
    // 00001234.
    snprintf(want, sizeof want, "%08x\n", phy);
    ASSERT_EQ(run("getreg hex phy 0x105", &out), 0);
    EXPECT_EQ(out, want);

    uint32_t off = 0;
    // The expected text is built from the resolved offset because the command prints the offset,
    // not the name it was given.
    ASSERT_EQ(parse_cmic_regname(0, "CMIC_SCHAN_CTRL", &off), 0);
    format_uint64(num, soc_cmic_read(0, off));
    snprintf(want, sizeof want, "cpu[0x%x] = %s\n", off, num);
    ASSERT_EQ(run("getreg pcim CMIC_SCHAN_CTRL", &out), 0);
    EXPECT_EQ(out, want);
    // The name is also accepted in lower case and without its CMIC_ prefix, and must lead to the
    // same offset.
    ASSERT_EQ(run("getreg pcim schan_ctrl", &out), 0);
    EXPECT_EQ(out, want);
    EXPECT_EQ(run("getreg pcim CMIC_NOPE", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: bad argument to GETREG PCIM: CMIC_NOPE\n");
    // The address is odd, so the alignment check refuses it.
    EXPECT_EQ(run("getreg mh 0x80001001", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: memory addr must be multiple of 2\n");
}

TEST_F(ShellRegCmd, SetregClearsOthersModregKeepsThem) {
    std::string out;
    ASSERT_EQ(run("setreg " + name_ + ".ge0-ge3 " + f0_ + "=1," + f1_ + "=1", &out), 0) << out;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(field(i, 0), 1u);
        EXPECT_EQ(field(i, 1), 1u);
    }
    // Setreg with one field: the other becomes 0 in every instance.
    ASSERT_EQ(run("setreg " + name_ + ".ge0-ge3 " + f0_ + "=0", &out), 0) << out;
    // Besides field 1, the whole register must read 0: f0 was written as 0 and any field not named
    // is cleared.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(field(i, 1), 0u) << i;
        EXPECT_EQ(read(i), 0u) << i;
    }
    // Modreg: the named field changes, the rest stays; separate words join like commas.
    ASSERT_EQ(run("setreg " + name_ + ".ge0-ge3 " + f1_ + "=1", &out), 0);
    // Setreg has just left f0 at 0 and f1 at 1 in all four instances. Reading 1 in both afterwards
    // shows that Modreg changed f0 and carried f1 over.
    ASSERT_EQ(run("modreg " + name_ + ".ge0-ge3 " + f0_ + "=1", &out), 0) << out;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(field(i, 0), 1u);
        EXPECT_EQ(field(i, 1), 1u);
    }
    ASSERT_EQ(run("putreg " + name_ + ".ge0 " + f0_ + "=0 " + f1_ + "=1", &out), 0) << out;
    EXPECT_EQ(field(0, 0), 0u);
    EXPECT_EQ(field(0, 1), 1u);
    // A number sets the whole value.
    ASSERT_EQ(run("setreg " + name_ + ".ge1 0", &out), 0);
    EXPECT_EQ(read(1), 0u);
    // The address in decimal stands in for the name and port. It belongs to ge2 alone, so read(2)
    // shows that the number was resolved to the right instance.
    const uint32_t addr = soc_reg_addr(0, reg_, SOC_INFO(0).ge.port[2], -1);
    ASSERT_EQ(run("setreg " + std::to_string(addr) + " 3", &out), 0) << out;
    EXPECT_EQ(read(2), 3u);

    // Modreg needs field=value pairs; a bare number names no field to change and is a usage error,
    // while Setreg takes it as the whole value.
    EXPECT_EQ(run("modreg " + name_ + ".ge0 5", &out), CMD_USAGE);
    EXPECT_EQ(run("setreg " + name_ + ".ge0", &out), CMD_USAGE);
    EXPECT_EQ(out.rfind("Syntax error: missing value\n", 0), 0u) << out;
    EXPECT_EQ(run("setreg", &out), CMD_USAGE);
    EXPECT_EQ(run("setreg " + name_ + ".ge0 NOFIELD=1", &out), CMD_FAIL);
    EXPECT_NE(out.find("Syntax error, aborted\n"), std::string::npos) << out;
    // Kept to show that an overlong value list is refused before anything reaches the register.
    const uint32_t before = read(0);
    EXPECT_EQ(run("setreg " + name_ + ".ge0 " + std::string(300, 'a'), &out), CMD_FAIL);
    EXPECT_EQ(out, "Syntax error: value list too long\n");
    EXPECT_EQ(read(0), before);
    EXPECT_EQ(run("setreg pcim CMIC_NOPE 1", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: bad argument to SETREG PCIM: CMIC_NOPE\n");
}

TEST_F(ShellRegCmd, RegcmpResultsAndLoops) {
    std::string out;
    ASSERT_EQ(run("setreg " + name_ + ".ge0-ge3 0", &out), 0);
    // With "; echo $?" the status that run returns is echo's, so the result of RegCMp is read from
    // the printed text. The -q option keeps the mismatch line out of it, as the second run shows
    // by printing just 1.
    ASSERT_EQ(run("regcmp -q 1 " + name_ + ".ge0-ge3 == 0; echo $?", &out), 0);
    EXPECT_EQ(out, "0\n");
    ASSERT_EQ(run("setreg " + name_ + ".ge2 " + f1_ + "=1", &out), 0);
    ASSERT_EQ(run("regcmp -q 1 " + name_ + ".ge0-ge3 == 0; echo $?", &out), 0);
    EXPECT_EQ(out, "1\n");
    // Only the named field is compared.
    EXPECT_EQ(run("regcmp " + name_ + ".ge0-ge3 == " + f0_ + "=0", &out), 0);
    EXPECT_EQ(out, "");
    // A mismatch returns 1, apart from the CMD_ codes for bad input. The line gives the instance,
    // the expected value and the value read; ge2 is the only one of the four that is not 0.
    EXPECT_EQ(run("regcmp " + name_ + ".ge0-ge3 == 0", &out), 1);
    char num[40];
    format_uint64(num, read(2));
    EXPECT_EQ(out, "RegCMp: " + name_ + ".2 0 != " + num + "\n");
    // Both ports hold 0, so both break the != condition, but one line is printed: the comparison
    // stops at the first failing instance.
    EXPECT_EQ(run("regcmp " + name_ + ".ge0-ge1 != 0", &out), 1);
    EXPECT_EQ(out, "RegCMp: " + name_ + ".0 0 == 0\n");
    // A left value is written first, to every instance.
    EXPECT_EQ(run("regcmp 0 " + name_ + ".ge0-ge3 5 == 5", &out), 0) << out;
    EXPECT_EQ(read(3), 5u);
    // Without a left value nothing is written, so the three passes compare the 5 that the previous
    // command left in ge0.
    EXPECT_EQ(run("regcmp 3 " + name_ + ".ge0 == 5", &out), 0);

    // The leading minus is read as a number here, not as an option, and the count is refused by
    // its own message.
    EXPECT_EQ(run("regcmp -1 " + name_ + ".ge0 == 0", &out), CMD_FAIL);
    EXPECT_EQ(out, "RegCMp: Invalid loop count: -1\n");
    EXPECT_EQ(run("regcmp 1 " + name_ + ".ge0 0 == 0 x", &out), CMD_USAGE);
    EXPECT_EQ(run("regcmp " + name_ + ".ge0 = 0", &out), CMD_USAGE);
    EXPECT_EQ(run("regcmp " + name_ + ".ge0 ==", &out), CMD_USAGE);
    EXPECT_EQ(run("regcmp -q", &out), CMD_USAGE);
    EXPECT_EQ(run("regcmp NOSUCH == 0", &out), CMD_FAIL);
    EXPECT_EQ(out, "RegCMp: Syntax error parsing \"NOSUCH\"\n");
    EXPECT_EQ(run("regcmp " + name_ + ".ge0 == NOFIELD=1", &out), CMD_USAGE);
    EXPECT_NE(out.find("RegCMp: Syntax error: NOFIELD=1\n"), std::string::npos) << out;
}

// Address lists alive, by the allocator's list of live blocks.
int liveAddressLists() {
    // Counts the lines of the allocator's printed report that end in the block name "regaddrlist",
    // which has 11 characters. The size test comes first because size() - 11 would wrap on a
    // shorter line and compare would throw.
    qeltest::CaptureStdout cap;
    sal_alloc_stat(0);
    int n = 0;
    std::istringstream lines(cap.text());
    for (std::string l; std::getline(lines, l);)
        if (l.size() >= 11 && l.compare(l.size() - 11, 11, "regaddrlist") == 0) n++;
    return n;
}

// An unlimited count ends at the abort key with CMD_INTR, its address list freed.
TEST_F(ShellRegCmd, RegcmpWithoutLimitEndsAtTheAbortKey) {
    ASSERT_EQ(run("setreg " + name_ + ".ge0-ge3 0"), 0);
    // The count before the command is the reference, not zero, so lists held elsewhere do not
    // disturb the check for a leak.
    const int lists = liveAddressLists();
    sal_thread_main_set(sal_thread_self());
    sh_block_ctrl_c(1);  // a key before the command's return point is ignored
    // Shared between the test thread and the killer thread. It lives on the test's stack, so the
    // test may not return before done is set. The two flags are atomic because each is written by
    // one thread and read by the other.
    struct Killer {
        TASK_ID target;
        uint32_t addr;
        std::atomic<bool> returned{false}, done{false};
    } k{taskIdSelf(), soc_reg_addr(0, reg_, SOC_INFO(0).ge.port[0], -1)};
    // The key again and again until the command returns; one that goes on past five seconds of
    // keys is ended by a failing compare instead of hanging.
    sal_thread_create(
        "regcmpkill", 16384, 50,
        [](void *arg) {
            auto *kk = static_cast<Killer *>(arg);
            // 500 rounds of 10000 microseconds make the five seconds. The loop ends early once the
            // test has set returned.
            for (int i = 0; i < 500 && !kk->returned; i++) {
                vx::kill(kk->target, SIGINT);
                sal_usleep(10000);
            }
            // A 1 in ge0 breaks "== 0", so a command that ignored the key returns 1 instead of
            // CMD_INTR and the test fails rather than hangs.
            if (!kk->returned) soc_reg32_write(0, kk->addr, 1);
            // This must stay the last use of kk: once done is seen, the test may leave and its
            // stack object is gone.
            kk->done = true;
        },
        &k);
    std::string out;
    // The * asks for an unlimited count. All four ports were set to 0, so the comparison itself
    // never ends the loop.
    EXPECT_EQ(run("regcmp * " + name_ + ".ge0-ge3 == 0", &out), CMD_INTR) << out;
    k.returned = true;
    // Waits for the thread to finish with k before k goes out of scope.
    EXPECT_TRUE(qeltest::waitFor([&] { return k.done.load(); }));
    EXPECT_EQ(liveAddressLists(), lists);
}

TEST_F(ShellRegCmd, ListregDescription) {
    std::string out;
    const soc_reg_info_t &ri = *soc_reg_info(0, reg_);
    ASSERT_EQ(run("listreg " + name_, &out), 0);
    EXPECT_EQ(out.rfind("Register: " + name_ + ".", 0), 0u) << out;
    EXPECT_NE(out.find(" port register address 0x"), std::string::npos) << out;
    EXPECT_NE(out.find("\nFlags: 32-bits"), std::string::npos) << out;
    EXPECT_NE(out.find("\nDisplaying: reset defaults, reset value "), std::string::npos) << out;
    // Every field is listed, the last of the list first.
    const std::string last = soc_fieldnames[ri.fields[ri.nFields - 1].field];
    EXPECT_LT(out.find("  " + last + "<"), out.find("  " + f0_ + "<")) << out;
    ASSERT_EQ(run("listreg " + name_ + " 0", &out), 0);
    EXPECT_NE(out.find("\nDisplaying: value 0, reset value "), std::string::npos) << out;
    // With a value on the command line each field has a known content, so none may be shown as x.
    EXPECT_EQ(out.find("> = x"), std::string::npos);
    for (int f = 0; f < ri.nFields; f++) {
        const soc_field_info_t &fi = ri.fields[f];
        // The expected range runs from the top bit to the bottom one: a field at bit 4 with length
        // 3 gives "<6:4>", and a single bit at 4 gives "<4>".
        std::string line =
            "  " + std::string(soc_fieldnames[fi.field]) + "<" + std::to_string(fi.bp + fi.len - 1);
        if (fi.len > 1) line += ":" + std::to_string(fi.bp);
        EXPECT_NE(out.find(line + "> = 0\n"), std::string::npos) << line << "\n" << out;
    }
    // A numeric address shows the register that lives there.
    const uint32_t addr = soc_reg_addr(0, reg_, SOC_INFO(0).ge.port[0], -1);
    ASSERT_EQ(run("listreg " + std::to_string(addr), &out), 0);
    EXPECT_EQ(out.rfind("Address " + name_ + ".", 0), 0u) << out;
    EXPECT_EQ(run("listreg 0x3f0fffff", &out), CMD_FAIL);
    EXPECT_EQ(out, "Unknown register address: 0x3f0fffff\n");
}

TEST_F(ShellRegCmd, ListregResetMaskZeroShowsX) {
    soc_reg_info_t info = *soc_reg_info(0, reg_);
    const soc_field_info_t &fi = info.fields[0];
    // The mask of field 0 in place: length 3 at bit 4 gives ((1 << 3) - 1) << 4 = 0x70. Clearing
    // it in the reset mask marks those bits as having no defined reset value.
    const uint32_t bits = ((1u << fi.len) - 1) << fi.bp;
    info.rst_mask_lo &= ~bits;
    // The override ends with the test body, before TearDown looks the register up again. As info
    // is declared earlier, it outlives the override.
    shelltest::ScopedRegOverride over(reg_, info);
    std::string out;
    ASSERT_EQ(run("listreg " + name_, &out), 0);
    std::string line = "  " + f0_ + "<" + std::to_string(fi.bp + fi.len - 1);
    if (fi.len > 1) line += ":" + std::to_string(fi.bp);
    EXPECT_NE(out.find(line + "> = x\n"), std::string::npos) << out;
}

TEST_F(ShellRegCmd, ListregSearchAndListings) {
    std::string out;
    // A leading * turns the argument into a search for a part of a name. The result is CMD_FAIL
    // even when matches are listed, because no single register was described.
    ASSERT_EQ(run("listreg *" + name_.substr(1, 4), &out), CMD_FAIL);
    EXPECT_EQ(out.find("Unknown register"), std::string::npos) << out;
    EXPECT_NE(out.find(name_ + " "), std::string::npos) << out;
    ASSERT_EQ(run("listreg " + name_.substr(1, 4), &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("Unknown register; possible matches are:\n  ", 0), 0u) << out;
    ASSERT_EQ(run("listreg xyzzyqq", &out), CMD_FAIL);
    EXPECT_EQ(out, "No matching register found\n");
    // The compact listing breaks before column 73 (66 with aliases), continuation lines indented.
    for (const char *opt : {"", "-a "}) {
        ASSERT_EQ(run(std::string("listreg ") + opt + "-c", &out), 0);
        std::istringstream lines(out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "unit 0 counters");
        int n = 0;
        while (std::getline(lines, line)) {
            if (line.empty()) continue;
            n++;
            EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
            // The first character of opt tells the two cases apart: the empty string gives 73, "-a
            // " gives 66 + 40 = 106, which leaves room for an entry and its alias that start
            // before the break column.
            EXPECT_LE(line.size(), size_t(*opt ? 66 + 40 : 73)) << line;
        }
        // More than one line proves that the listing did wrap, so the limits above were put to
        // use.
        EXPECT_GT(n, 1) << out;
    }
    ASSERT_EQ(run("listreg --E", &out), 0);
    EXPECT_EQ(out.rfind("unit 0 error/discard counters\n", 0), 0u) << out;
    ASSERT_EQ(run("listreg -t", &out), 0);
    EXPECT_NE(out.find("unit 0 gport registers\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" " + name_ + " "), std::string::npos);
    ASSERT_EQ(run("listreg --SUMMARY " + name_.substr(1, 4), &out), CMD_FAIL);
    EXPECT_NE(out.find("\n p3---  " + name_), std::string::npos) << out;
    EXPECT_EQ(run("listreg -x " + name_, &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: unrecognized option: x\n");
    EXPECT_EQ(run("listreg -s", &out), CMD_USAGE);
}

TEST_F(ShellRegCmd, ListregSummaryDescriptionCut) {
    soc_reg_info_t info = *soc_reg_info(0, reg_);
    shelltest::ScopedRegOverride over(reg_, info);
    std::string out;
    ASSERT_EQ(run("listreg -s " + name_, &out), 0);  // an exact name: its description
    // The summary line of a reference search carries the description's first line.
    ASSERT_EQ(run("listreg -s *" + name_, &out), CMD_FAIL);
    const std::string desc = soc_reg_desc[reg_] != nullptr ? soc_reg_desc[reg_] : "";
    const std::string first = desc.substr(0, desc.find('\n'));
    // A first line of up to 30 characters is shown whole; from 31 on it is cut to 30 and "..." is
    // added, so 31 characters become 33.
    const std::string shown = first.size() >= 31 ? first.substr(0, 30) + "..." : first;
    EXPECT_NE(out.find(shown + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" p3---  " + name_), 0u) << out;
}

// EditReg over a console on a pseudo-terminal.
class ShellEditReg : public ShellRegCmd {
  protected:
    // The base part must run first, since it chooses the register that the prompts are built from.
    void SetUp() override {
        ShellRegCmd::SetUp();
        ASSERT_TRUE(con_.open("editreg"));
    }
    void TearDown() override {
        con_.close();
        ShellRegCmd::TearDown();
    }
    // Calls the handler directly instead of through run, so its output goes to the console, where
    // the typist thread waits for it. The parsed text holds only the register reference, so the
    // command name is filled in by hand.
    int edit(const std::string &ref) {
        args_t a{};
        EXPECT_EQ(diag_parse_args(ref.c_str(), nullptr, &a), 0);
        a.arg_command = "EditReg";
        return cmd_esw_reg_edit(0, &a);
    }
    // The exact prompt for field f, such as "  NAME<6:4>? ". The typist waits for this text, so a
    // change in the command's wording leaves it waiting.
    std::string prompt(int f) {
        const soc_field_info_t &fi = soc_reg_info(0, reg_)->fields[f];
        std::string p =
            "  " + std::string(soc_fieldnames[fi.field]) + "<" + std::to_string(fi.bp + fi.len - 1);
        if (fi.len > 1) p += ":" + std::to_string(fi.bp);
        return p + ">? ";
    }
    int nFields() { return soc_reg_info(0, reg_)->nFields; }
    shelltest::PtyConsole con_;
};

TEST_F(ShellEditReg, EmptyAnswersWriteBackWhatWasRead) {
    std::string out;
    ASSERT_EQ(run("setreg " + name_ + ".ge0-ge1 " + f0_ + "=1," + f1_ + "=1", &out), 0);
    // ge1 is made different from ge0, so that finding ge0's value there afterwards proves it was
    // written.
    ASSERT_EQ(run("setreg " + name_ + ".ge1 0", &out), 0);
    const uint32_t v = read(0);
    std::string seen;
    // The command blocks on the console in the test thread, so the answers have to come from
    // another one. Waiting for each prompt keeps an answer from arriving before its question. The
    // string seen belongs to the typist until join and is read only after it.
    std::thread typist([&] {
        for (int f = 0; f < nFields(); f++) {
            seen += con_.seenUntil(prompt(f));
            con_.type("\r");
        }
        seen += con_.seenUntil("Writing new value");
    });
    EXPECT_EQ(edit(name_ + ".ge0-ge1"), CMD_OK);
    typist.join();
    EXPECT_EQ(read(0), v);
    EXPECT_EQ(read(1), v);  // every instance gets the edited value
    char cur[40];
    snprintf(cur, sizeof cur, "Current value: 0x%x", v);
    EXPECT_NE(seen.find(cur), std::string::npos) << seen;
    EXPECT_NE(seen.find(prompt(0) + "[0x1] "), std::string::npos) << seen;
}

TEST_F(ShellEditReg, TooBigAsksAgainAndEndOfInputAborts) {
    std::string out;
    ASSERT_EQ(run("setreg " + name_ + ".ge0 0", &out), 0);
    const int len = soc_reg_info(0, reg_)->fields[0].len;
    std::string seen;
    std::thread typist([&] {
        seen += con_.seenUntil(prompt(0));
        // The smallest value that does not fit: for a 3-bit field this types 8, where 7 would
        // still be accepted.
        con_.type(std::to_string(1ull << len) + "\r");
        seen += con_.seenUntil("try again.");
        seen += con_.seenUntil(prompt(0));
        con_.type("1\r");
        for (int f = 1; f < nFields(); f++) {
            seen += con_.seenUntil(prompt(f));
            con_.type("\r");
        }
        seen += con_.seenUntil("Writing new value");
    });
    EXPECT_EQ(edit(name_ + ".ge0"), CMD_OK);
    typist.join();
    EXPECT_NE(seen.find("Value too big for " + std::to_string(len) + "-bit field, try again."),
              std::string::npos)
        << seen;
    EXPECT_EQ(field(0, 0), 1u);
    // The empty answer to field 1 kept the 0 that was there before.
    EXPECT_EQ(field(0, 1), 0u);

    // End of input at the second field: nothing is written.
    seen.clear();
    std::thread leaver([&] {
        seen += con_.seenUntil(prompt(0));
        // This answer differs from the 1 now in field 0, so the final check can tell an aborted
        // edit from one that was written.
        con_.type("0\r");
        seen += con_.seenUntil(prompt(1));
        con_.hangUp();
    });
    EXPECT_EQ(edit(name_ + ".ge0"), CMD_FAIL);
    leaver.join();
    EXPECT_EQ(field(0, 0), 1u);
}

}  // namespace
