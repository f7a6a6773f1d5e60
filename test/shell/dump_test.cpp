// The register-space dumps on unit 0: CMIC runs, the PCI configuration header, PHY registers,
// host memory as words, half-words and bytes, and internal registers in every mode and filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "host/board/bus.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/dma.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/regs/dump.h"
#include "shell/regs/symtab.h"
#include "soc/dma/dma.h"
#include "soc/drv/control.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "test/shell/reg_override.h"
#include "test/shell/shell_fixture.h"

namespace {

// getline drops the line feeds, and a final one adds no empty element: "a\n\nb\n" gives "a", ""
// and "b". Blank lines therefore count in the size checks below.
std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Calls the dump routine for a register space directly, without the shell's command lookup; the
// class derived from it further down goes through the shell.
class ShellDumpSpace : public shelltest::UnitZero {
  protected:
    // The symbol table has to be filled before a test looks up or prints a register by name.
    void SetUp() override { ASSERT_EQ(init_symtab(), 0); }
    // The result and output of the dump of a space with words.
    int dump(const char *space, const std::string &words, std::string *out) {
        args_t a{};
        // Only the words after the command are parsed, which is why the command name is filled in
        // by hand on the next line.
        EXPECT_EQ(diag_parse_args(words.c_str(), nullptr, &a), 0);
        a.arg_command = "DUMP";
        // Capturing starts after the parse, so the text holds nothing but what the dump printed.
        qeltest::CaptureStdout cap;
        const int rv = do_dump_registers(0, regtype_lookup_name(space), &a);
        *out = cap.text();
        return rv;
    }
};

TEST_F(ShellDumpSpace, PcimAndPcic) {
    std::string out;
    ASSERT_EQ(dump("pcim", "", &out), CMD_OK);
    auto lines = splitLines(out);
    // One line per 4-byte register: 104 lines run from offset 0 to 103 * 4 = 412, which is 0x19c,
    // the offset expected on the last line.
    ASSERT_EQ(lines.size(), 104u);
    EXPECT_EQ(lines[0].rfind("0x0000 CMIC_", 0), 0u) << lines[0];
    EXPECT_EQ(lines[103].rfind("0x019c ", 0), 0u) << lines[103];
    uint32_t off = 0;
    // The offset is looked up rather than written out, so the expected line follows the chip's own
    // register table.
    ASSERT_EQ(parse_cmic_regname(0, "CMIC_SCHAN_CTRL", &off), 0);
    // A register name can stand in for the start offset, with the count after it; the space name
    // is accepted in capitals as well.
    ASSERT_EQ(dump("PCIM", "CMIC_SCHAN_CTRL 2", &out), CMD_OK);
    lines = splitLines(out);
    ASSERT_EQ(lines.size(), 2u);
    char head[64];
    snprintf(head, sizeof head, "0x%04x CMIC_SCHAN_CTRL: 0x", off);
    EXPECT_EQ(lines[0].rfind(head, 0), 0u) << out;
    EXPECT_EQ(dump("pcim", "CMIC_NOPE", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: unknown CMIC register name: CMIC_NOPE\n");
    // Offset 2 is not a multiple of 4. This case is told by its message alone, since the result
    // stays CMD_OK, unlike the unknown name above.
    EXPECT_EQ(dump("pcim", "2 3", &out), CMD_OK);
    EXPECT_EQ(out, "dump_pcim ERROR: offset must be a multiple of 4\n");

    ASSERT_EQ(dump("pcic", "", &out), CMD_OK);
    lines = splitLines(out);
    // The header is 64 bytes, read as 16 words, so the last line starts at 15 * 4 = 0x3c.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0].rfind("0x00: 0x", 0), 0u);
    EXPECT_EQ(lines[15].rfind("0x3c: 0x", 0), 0u);
}

TEST_F(ShellDumpSpace, HostMemory) {
    // Each byte holds its own offset, which makes the byte dump below easy to predict.
    for (uint32_t i = 0; i < 16; i++) pci_dma_putb(nullptr, 0x80001000 + i, uint8_t(i));
    std::string out;
    // The start is rounded down to a word boundary, 0x80001002 to 0x80001000. Six words at four
    // per line then fill one line and leave two words for a second line at 0x80001010.
    ASSERT_EQ(dump("mw", "0x80001002 6", &out), CMD_OK);
    auto lines = splitLines(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0].rfind("80001000: ", 0), 0u) << out;
    // A full line has one space after the colon and three between its four words.
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ' '), 4) << out;
    EXPECT_EQ(lines[1].rfind("80001010: ", 0), 0u) << out;
    // The short line has one more space than its two words need as separators: one after the colon
    // and one after each word, 1 + 2 = 3.
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ' '), 3) << out;  // two words
    EXPECT_EQ(out.back(), '\n');
    ASSERT_EQ(dump("mb", "0x80001000 16", &out), CMD_OK);
    EXPECT_EQ(out, "80001000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n");
    // Half-words are aligned in the same way, so the odd address 0x80001001 is shown from
    // 0x80001000.
    ASSERT_EQ(dump("mh", "0x80001001 2", &out), CMD_OK);
    EXPECT_EQ(out.rfind("80001000: ", 0), 0u) << out;
    EXPECT_EQ(dump("mem", "", &out), CMD_FAIL);
    EXPECT_EQ(out, "Dumping memory requires address and optional count\n");
}

TEST_F(ShellDumpSpace, PhyPorts) {
    ASSERT_EQ(soc_phyctrl_software_init(0), 0);  // the ports' PHY addresses
    std::string out;
    ASSERT_EQ(dump("phy", "ge0", &out), CMD_OK);
    auto lines = splitLines(out);
    // Eight lines of four cover 32 registers, so the last of them starts at register 28, which is
    // 0x1c.
    ASSERT_EQ(lines.size(), 10u) << out;  // the blank line, the heading and eight lines of four
    EXPECT_EQ(lines[0], "");
    char head[40];
    const int port = SOC_INFO(0).ge.port[0];
    // The heading counts ports from 1, while the driver's port numbers start at 0; hence port + 1
    // beside the PHY address of port itself.
    snprintf(head, sizeof head, "Port %d (Phy ID %d)", port + 1, soc_phy_addr_of_port(0, port));
    EXPECT_EQ(lines[1], head);
    EXPECT_EQ(lines[2].rfind("\t0x00: 0x", 0), 0u) << lines[2];
    EXPECT_EQ(lines[9].rfind("\t0x1c: 0x", 0), 0u) << lines[9];
    EXPECT_EQ(dump("phy", "nonsense", &out), CMD_FAIL);
    EXPECT_EQ(out, "Error: Invalid port identifier: nonsense\n");
}

TEST_F(ShellDumpSpace, SocModesAndFilters) {
    std::string out;
    ASSERT_EQ(dump("soc", "port 3", &out), CMD_OK);
    auto lines = splitLines(out);
    // Without this check the loop over the lines below would pass on an empty dump.
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(dump("soc", "diff port 3", &out), CMD_OK);
    // The diff filter may drop lines but must not add any; it is compared with the unfiltered dump
    // of the same port.
    EXPECT_LE(splitLines(out).size(), lines.size());
    // Every line of the port 3 dump names an instance of port 3.
    const std::string pname = std::string(".") + SOC_PORT_NAME(0, 3) + " ";
    // The dot before the name and the space after it stop a port from matching a longer name:
    // ".ge1 " does not occur in ".ge10 ".
    for (const std::string &l : lines) EXPECT_NE(l.find(pname), std::string::npos) << l;
    ASSERT_EQ(dump("soc", "port", &out), CMD_OK);  // "port" last: port 0
    for (const std::string &l : splitLines(out))
        EXPECT_NE(l.find(std::string(".") + SOC_PORT_NAME(0, 0) + " "), std::string::npos) << l;
    EXPECT_EQ(dump("soc", "bogus", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: unrecognized argument to DUMP SOC: bogus\n");

    // Reset values: 5 as 0x5, 31 as 0x1f.
    soc_reg_t r = -1;
    // Takes the first valid general register that is not an array. The condition on r ends the
    // search at the first hit.
    for (soc_reg_t i = 0; i < NUM_SOC_REG && r < 0; i++)
        if (SOC_REG_IS_VALID(0, i) && soc_reg_info(0, i)->regtype == soc_genreg &&
            (soc_reg_info(0, i)->flags & SOC_REG_FLAG_ARRAY) == 0)
            r = i;
    ASSERT_GE(r, 0);
    // 5 needs one hex digit and 31 needs two, so padding or a decimal print would show.
    for (uint32_t rst : {5u, 31u}) {
        // A copy of the register's description is altered, and the override puts it in place for
        // one round of the loop.
        soc_reg_info_t info = *soc_reg_info(0, r);
        info.rst_val_lo = rst;
        info.rst_val_hi = 0;
        shelltest::ScopedRegOverride over(r, info);
        ASSERT_EQ(dump("soc", "rval", &out), CMD_OK);
        char want[16];
        snprintf(want, sizeof want, " = 0x%x\n", rst);
        // The dot belongs to the search text so that a register whose name merely begins with this
        // one is not taken.
        const size_t at = out.find(std::string(soc_reg_name[r]) + ".");
        ASSERT_NE(at, std::string::npos);
        // Cuts the end of the register's line, line feed included. For 5 the wanted text " =
        // 0x5\n" has 7 characters; with the line feed at position 40 the cut starts at 40 - 7 + 1
        // = 34 and ends on the line feed.
        EXPECT_EQ(
            out.substr(out.find('\n', at) - std::string(want).size() + 1, std::string(want).size()),
            want);
    }
    // Address mode prints no values, so the " = " that introduces one must not appear.
    ASSERT_EQ(dump("soc", "addr", &out), CMD_OK);
    EXPECT_EQ(out.find(" = "), std::string::npos);
    ASSERT_EQ(dump("soc", "counter", &out), CMD_OK);
    for (const std::string &l : splitLines(out)) {
        soc_regaddrinfo_t a{};
        // The first ten characters of a line are the address, "0x" and eight digits. Decoding it
        // back to a register lets the flags be checked without relying on the printed name.
        soc_regaddrinfo_get(0, &a, uint32_t(std::stoul(l.substr(0, 10), nullptr, 16)));
        ASSERT_GE(a.reg, 0) << l;
        // The filter is looser than its word suggests: a write-only or special register passes as
        // well as a counter.
        EXPECT_NE(soc_reg_info(0, a.reg)->flags &
                      (SOC_REG_FLAG_COUNTER | SOC_REG_FLAG_WO | SOC_REG_FLAG_SPECIAL),
                  0u)
            << l;
    }
}

}  // namespace

namespace {

// The DUMP command through the shell, over table L2X with entries written directly.
class ShellDumpCmd : public ShellDumpSpace {
  protected:
    // Leaves a table in which entries 5 and 9 alone are valid. The tests below count on exactly
    // these two, and on entry 6 being empty.
    void SetUp() override {
        ShellDumpSpace::SetUp();
        cmdlist_init();
        ASSERT_EQ(parse_memory_name(0, &mem_, "L2X", nullptr), 0);
        copy_ = SOC_INFO(0).mem_block_any[mem_];
        valid_ = -1;
        // The VALID field has no fixed number here, so it is found by name; null names in the list
        // are skipped.
        for (soc_field_t f = 0; f < NUM_SOC_FIELD; f++)
            if (soc_fieldnames[f] != nullptr && std::string(soc_fieldnames[f]) == "VALID")
                valid_ = f;
        ASSERT_TRUE(valid_ >= 0 && soc_mem_field_valid(0, mem_, valid_));
        // Clearing before the writes removes entries that earlier tests may have left, which would
        // upset the counts.
        ASSERT_EQ(soc_mem_clear(0, mem_, copy_, 1), 0);
        for (int i : {5, 9}) {
            // Everything but VALID stays zero, so a dump of changed fields has just that one field
            // to show.
            uint32_t e[SOC_MAX_MEM_WORDS] = {};
            soc_mem_field32_set(0, mem_, e, valid_, 1);
            ASSERT_EQ(soc_mem_write(0, mem_, copy_, i, e), 0);
        }
    }
    void TearDown() override { soc_mem_clear(0, mem_, copy_, 1); }
    // The console output of a line, and apart from it what the chip core printed through its
    // own print vector (the console in the image): the decoded entries among its debug lines.
    int run(const std::string &line, std::string *out) {
        // The shell gets a writable copy of the line; snprintf cuts anything beyond the buffer's
        // size.
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        // Older messages are dropped first, so that decoded_ holds this command's prints alone.
        soctest::clearMessages();
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(0, buf);
        *out = cap.text();
        decoded_.clear();
        for (const auto &m : soctest::messages())
            if (m.flags == 0) decoded_ += m.text;  // prints, not debug messages
        return rv;
    }
    std::string decoded_;
    soc_mem_t mem_ = -1;
    int copy_ = 0;
    soc_field_t valid_ = -1;
};

// Occurrences of a text.
size_t countOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(ShellDumpCmd, TableEntries) {
    std::string out;
    // On a table flagged as sorted the plain dump is not checked; the indexed dumps below are
    // checked on either kind.
    const bool sorted = (SOC_MEM_INFO(0, mem_).flags & SOC_MEM_FLAG_SORTED) != 0;
    const std::string uf = soc_mem_ufname[mem_];
    // The prefix is built up to the opening bracket, so one text counts all entries and adding
    // "5]: " picks out a single one.
    const std::string pre = uf + "." + SOC_INFO(0).block_name[copy_] + "[";
    // Entry prefixes come through printk, decoded fields through the chip core's print vector.
    auto all = [&] { return out + decoded_; };
    if (!sorted) {
        ASSERT_EQ(run("dump l2x", &out), CMD_OK);
        EXPECT_EQ(countOf(all(), pre), 2u) << all();
        EXPECT_EQ(countOf(out, pre + "5]: "), 1u) << out;
        EXPECT_EQ(countOf(out, pre + "9]: "), 1u) << out;
    }
    // With "all" the invalid entries are printed too, one for each index from the lowest to the
    // highest, hence the + 1.
    ASSERT_EQ(run("dump all l2x", &out), CMD_OK);
    EXPECT_EQ(countOf(out, pre),
              size_t(SOC_MEM_INDEX_MAX(0, mem_) - SOC_MEM_INFO(0, mem_).index_min + 1));
    ASSERT_EQ(run("dump l2x 5", &out), CMD_OK);
    EXPECT_EQ(countOf(out, pre), 1u);
    EXPECT_GE(countOf(all(), "VALID=1"), 1u) << all();
    // An explicit count of 0 prints no entry, even though entry 5 is valid.
    ASSERT_EQ(run("dump l2x 5 0", &out), CMD_OK);
    EXPECT_EQ(countOf(all(), pre), 0u);
    ASSERT_EQ(run("dump l2x 6", &out), CMD_OK);  // not valid: nothing
    EXPECT_EQ(countOf(all(), pre), 0u);
    ASSERT_EQ(run("dump all chg l2x 6", &out), CMD_OK);  // the null entry: not even the prefix
    EXPECT_EQ(countOf(all(), pre), 0u) << all();
    std::string hex;
    ASSERT_EQ(run("dump hex l2x 5", &hex), CMD_OK);
    auto words = splitLines(hex);
    // Hex mode prints one word per line as eight bare digits, with no entry prefix.
    EXPECT_EQ(words.size(), size_t(SOC_MEM_WORDS(0, mem_)));
    for (const std::string &w : words) EXPECT_EQ(w.size(), 8u) << hex;
    // The mode word is accepted in capitals, and "chg" makes no difference to a hex dump.
    ASSERT_EQ(run("dump HEX chg l2x 5", &out), CMD_OK);
    EXPECT_EQ(out, hex);
    ASSERT_EQ(run("dump raw l2x 5", &out), CMD_OK);
    EXPECT_EQ(out.rfind(pre + "5]: 0x", 0), 0u) << out;
    // Entry 5 differs from the null entry in VALID alone, so the brackets hold that one field.
    ASSERT_EQ(run("dump chg l2x 5", &out), CMD_OK);
    EXPECT_EQ(countOf(all(), pre + "5]: <VALID=1>\n"), 1u) << all();
}

TEST_F(ShellDumpCmd, WordsAndErrors) {
    std::string out;
    // Missing words, or a packet address that is not a number, answer with usage; unknown names
    // further down fail with a message of their own.
    EXPECT_EQ(run("dump", &out), CMD_USAGE);
    EXPECT_EQ(run("dump hex", &out), CMD_USAGE);
    EXPECT_EQ(run("dump dv", &out), CMD_USAGE);
    EXPECT_EQ(run("dump pkt x", &out), CMD_USAGE);
    EXPECT_EQ(run("dump socmem x", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: unrecognized argument to DUMP SOC: x\n");
    EXPECT_EQ(run("dump nosuchthing", &out), CMD_FAIL);
    EXPECT_EQ(out, "Unknown option or memory to dump (use 'help dump' for more info)\n");
    ASSERT_EQ(run("dump pcim", &out), CMD_OK);
    EXPECT_EQ(splitLines(out).size(), 104u);
    ASSERT_EQ(run("dump pcic", &out), CMD_OK);
    EXPECT_EQ(splitLines(out).size(), 16u);
    EXPECT_EQ(run("dump soc bogus", &out), CMD_FAIL);
}

// DUMP DV and PKT read only what the DMA layer has live: a vector or packet named by its printed
// address (and a vector by its target address too) is dumped; once freed, or for any address
// the layer does not hold, the command answers an error and reads nothing there.
TEST_F(ShellDumpCmd, DvAndPktDumpOnlyLiveObjects) {
    // Formats a pointer the way the command is expected to read it back.
    auto text = [](const void *p) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", p);
        return std::string(buf);
    };
    // The dumps' own lines (the driver's plain prints).
    auto printed = [] {
        // The lock is held for the whole walk over the list, and the text is returned as a copy
        // that can be used after it is released.
        std::lock_guard<std::mutex> g(soctest::messagesLock());
        std::string o;
        for (const soctest::Message &m : soctest::messages())
            if (m.flags == 0) o += m.text;
        return o;
    };
    std::string out;
    dv_t *dv = soc_dma_dv_alloc(0, DV_RX, 8);
    ASSERT_NE(dv, nullptr);
    soctest::clearMessages();
    ASSERT_EQ(run("dump dv " + text(dv), &out), CMD_OK);
    EXPECT_NE(printed().find("chan="), std::string::npos) << printed();
    char target[16];
    // The same vector is now named by the address the device would use, which the command must map
    // back to the live object.
    std::snprintf(target, sizeof target, "0x%x", unsigned(ram_host_to_target_cached(dv)));
    soctest::clearMessages();
    ASSERT_EQ(run(std::string("dump dv ") + target, &out), CMD_OK);
    EXPECT_NE(printed().find("chan="), std::string::npos) << printed();
    soc_dma_dv_free(0, dv);
    soctest::clearMessages();
    // The freed pointer is only formatted as text and never followed; the command has to find out
    // by itself that it is no longer live.
    EXPECT_EQ(run("dump dv " + text(dv), &out), CMD_FAIL);
    EXPECT_EQ(out, "Dump: no live DMA vector at " + text(dv) + "\n");
    EXPECT_EQ(printed(), "");

    dsw_pkt_t *pkt = nullptr;
    ASSERT_EQ(dsw_esw_pkt_alloc(0, 128, 0, &pkt), 0);
    soctest::clearMessages();
    ASSERT_EQ(run("dump pkt " + text(pkt) + " 1", &out), CMD_OK);
    // The driver's %p prints the digits without "0x".
    EXPECT_EQ(printed().rfind("Packet dump:  " + text(pkt).substr(2) + ".", 0), 0u) << printed();
    EXPECT_EQ(run("dump dv " + text(pkt), &out), CMD_FAIL);  // a packet is not a vector
    ASSERT_EQ(dsw_esw_pkt_free(0, pkt), 0);
    EXPECT_EQ(run("dump pkt " + text(pkt), &out), CMD_FAIL);
    EXPECT_EQ(out, "Dump: no live packet at " + text(pkt) + "\n");
    // A variable on the stack is readable memory, so a refusal shows that the command goes by what
    // the DMA layer holds and not by whether the address can be read.
    int local = 0;
    for (const std::string &addr : {text(&local), std::string("0x1234"), std::string("0")}) {
        EXPECT_EQ(run("dump pkt " + addr, &out), CMD_FAIL) << addr;
        EXPECT_EQ(run("dump dv " + addr, &out), CMD_FAIL) << addr;
    }
}

// The dump into a file on a RAM disk.
TEST_F(ShellDumpCmd, FileTakesTheDumpAndTheConsoleComesBack) {
    // A null address lets the driver allocate the memory itself: 1000 blocks of 512 bytes.
    BLK_DEV *blk = ramDevCreate(nullptr, 512, 0, 1000, 0);
    ASSERT_NE(blk, nullptr);
    DOS_VOL_DESC_ID vol = dosFsMkfs("DMP1:", blk);
    ASSERT_NE(vol, nullptr);
    std::string out;
    // Checked before the dump as well; otherwise the same check after it would not show that the
    // console was put back.
    ASSERT_TRUE(printk_cons_is_enabled());
    ASSERT_EQ(run("dump file=DMP1:/d.txt pcim", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(printk_cons_is_enabled());
    EXPECT_FALSE(printk_file_is_enabled());
    vx::FILE *fp = sal_fopen("DMP1:/d.txt", "r");
    ASSERT_NE(fp, nullptr);
    int lines = 0;
    // fgets returns a longer line in pieces, so the count is right only while each line fits in
    // 199 characters including its line feed.
    char line[200];
    while (vx::fgets(line, sizeof line, fp) != nullptr) lines++;
    sal_fclose(fp);
    EXPECT_EQ(lines, 104);
    // A dump of many buffers full: every entry's line is in the file.
    ASSERT_EQ(run("dump file=DMP1:/all.txt all l2x", &out), CMD_OK);
    EXPECT_EQ(out, "");
    fp = sal_fopen("DMP1:/all.txt", "r");
    ASSERT_NE(fp, nullptr);
    lines = 0;
    while (vx::fgets(line, sizeof line, fp) != nullptr) lines++;
    sal_fclose(fp);
    EXPECT_EQ(lines, SOC_MEM_INDEX_MAX(0, mem_) - SOC_MEM_INFO(0, mem_).index_min + 1);
    // With a log file open the dump is refused and the log stays open.
    ASSERT_EQ(printk_file_open("DMP1:/log.txt", 0), 0);
    EXPECT_EQ(run("dump file=DMP1:/e.txt pcim", &out), CMD_FAIL);
    EXPECT_TRUE(printk_file_is_enabled());
    printk_file_close();
    // The refusal must come before the file is created, so nothing may exist under that name.
    EXPECT_EQ(sal_fopen("DMP1:/e.txt", "r"), nullptr);
    // The volume is unmounted while its device still exists; the RAM disk goes last.
    dosFsVolUnmount(vol);
    ramDevDelete(blk);
}

}  // namespace
