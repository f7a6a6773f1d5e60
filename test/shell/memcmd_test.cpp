// The table commands on unit 0 over the chip model: Write and MODify with field lists and steps,
// the keyed operations against the L2 block, SEArch, LISTmem, CACHE, MmuDeBuG and CFAPINIT; and
// on the table-check test chip, whose sorted DEFIP_HI has two copies, the per-copy writes and the
// sorted-table forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "host/chip/chip.h"
#include "host/chip/sbus.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/regs/mem.h"
#include "shell/shell.h"
#include "shell/regs/symtab.h"
#include "soc/drv/control.h"
#include "soc/drv/mem_cache.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"
#include "soc/reg.h"
#include "test/chip/dir56218_tables.h"
#include "test/shell/handler_run.h"
#include "test/shell/tables_chip.h"
#include "test/shell/shell_fixture.h"
#include "test/soc/access/access_fixture.h"

namespace {

// Finds a field by its exact, case-sensitive name in the chip core's list, or gives -1. Entries
// without a name are passed over, as strcmp must not be given a null pointer.
soc_field_t fieldId(const char *name) {
    for (soc_field_t f = 0; f < NUM_SOC_FIELD; f++)
        if (soc_fieldnames[f] != nullptr && std::strcmp(soc_fieldnames[f], name) == 0) return f;
    return -1;
}

// Uses the shell's own parser, so names resolve as they do in the commands; -1 stands for an
// unknown table.
soc_mem_t memId(const char *name) {
    soc_mem_t m = -1;
    return parse_memory_name(0, &m, name, nullptr) == 0 ? m : -1;
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
size_t countOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Fixture for the table commands on unit 0. It starts with an empty L2 table and a known hash
// selection. Results are read back through the chip core, not through the shell's own printing.
class ShellMemCmd : public shelltest::UnitZero {
  protected:
    void SetUp() override {
        cmdlist_init();
        ASSERT_EQ(init_symtab(), 0);
        l2_ = memId("L2_ENTRY");
        vlan_ = memId("VLAN_TAB");
        ASSERT_GE(l2_, 0);
        ASSERT_GE(vlan_, 0);
        ASSERT_EQ(soc_mem_clear(0, l2_, COPYNO_ALL, 1), 0);
        // The L2 table may simply be cleared, but the VLAN table keeps contents of its own. Tests
        // write to indexes 100 to 107 there, and these eight entries are put back in TearDown; a
        // test using other indexes would have to widen this range.
        for (int i = 0; i < 8; i++) saved_[i] = entry(vlan_, 100 + i);
        setHash(2);
    }
    void TearDown() override {
        soc_mem_clear(0, l2_, COPYNO_ALL, 1);
        for (int i = 0; i < 8; i++) soc_mem_write(0, vlan_, COPYNO_ALL, 100 + i, saved_[i].data());
        // FullBucketAndSoftwareTable changes the hash through the HASH command, so the selection
        // is set again at the end too.
        setHash(2);
    }
    // Reads the register, changes the one field and writes it back, so that the other hash
    // settings in it stay as they are.
    void setHash(uint32_t sel) {
        uint32_t v = 0;
        const uint32_t addr = soc_reg_addr(0, HASH_CONTROLr, REG_ANY_PORT, 0);
        ASSERT_EQ(soc_reg32_read(0, addr, &v), 0);
        soc_reg_field_set(0, HASH_CONTROLr, &v, L2_AND_VLAN_MAC_HASH_SELECTf, sel);
        ASSERT_EQ(soc_reg32_write(0, addr, v), 0);
    }
    // The console output of a line; what the chip core printed (decoded entries among its
    // debug lines) goes to core_.
    int run(const std::string &line, std::string *out = nullptr) {
        // A writable copy as long as the line itself, ended by a zero byte. The over-long field
        // lists of WriteRefusals must reach the command uncut.
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        // Clearing first makes core_ hold the messages of this line alone.
        soctest::clearMessages();
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(0, buf.data());
        if (out != nullptr) *out = cap.text();
        core_.clear();
        for (const auto &m : soctest::messages()) core_ += m.text;
        return rv;
    }
    std::string core_;
    // Words beyond the entry's own size stay 0 in the buffer; onlyFields relies on that when it
    // looks at the whole vector.
    std::vector<uint32_t> entry(soc_mem_t mem, int index, int copy = COPYNO_ALL) {
        std::vector<uint32_t> e(SOC_MAX_MEM_WORDS, 0);
        EXPECT_EQ(soc_mem_read(0, mem, copy, index, e.data()), 0);
        return e;
    }
    uint32_t field(soc_mem_t mem, int index, const char *name) {
        return soc_mem_field32_get(0, mem, entry(mem, index).data(), fieldId(name));
    }
    // Whether the entry holds nothing but the named fields' bits.
    bool onlyFields(soc_mem_t mem, std::vector<uint32_t> e, std::vector<const char *> names) {
        // Works on a copy of the entry: the named fields are set to 0, and whatever bit is left
        // then belongs to some other field.
        for (const char *n : names) soc_mem_field32_set(0, mem, e.data(), fieldId(n), 0);
        for (uint32_t w : e)
            if (w != 0) return false;
        return true;
    }
    // The L2 entry with VALID, VLAN_ID 1 and MAC_ADDR mac, as the hash places it.
    int l2Index(uint64_t mac) {
        uint32_t key[SOC_MAX_MEM_WORDS] = {}, found[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field32_set(0, l2_, key, fieldId("VALID"), 1);
        soc_mem_field32_set(0, l2_, key, fieldId("VLAN_ID"), 1);
        // The 48-bit address goes in as two words, the low one first: 0x112233445566 becomes
        // 0x33445566 and 0x1122.
        uint32_t m[2] = {uint32_t(mac), uint32_t(mac >> 32)};
        soc_mem_field_set(0, l2_, key, fieldId("MAC_ADDR"), m);
        int index = -1;
        // The search goes by the key as the hash does, so the caller need not know the bucket. -1
        // means the key is not in the table.
        return soc_mem_search(0, l2_, COPYNO_ALL, &index, key, found, 0) == 0 ? index : -1;
    }
    soc_mem_t l2_ = -1, vlan_ = -1;
    std::vector<uint32_t> saved_[8];
};

// A field list may be joined by commas or split by blanks. "+1" after a value steps it once per
// entry: 0x10+1 over 4 entries writes 0x10 to 0x13.
TEST_F(ShellMemCmd, WriteFieldListsAndSteps) {
    for (const char *line : {"write L2_ENTRY 0 4 VALID=1,MAC_ADDR=0x10+1",
                             "write L2_ENTRY 0 4 VALID=1 MAC_ADDR=0x10+1"}) {
        // Without this the second spelling could pass on the entries left by the first.
        ASSERT_EQ(soc_mem_clear(0, l2_, COPYNO_ALL, 1), 0);
        ASSERT_EQ(run(line), CMD_OK) << line;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(field(l2_, i, "MAC_ADDR"), 0x10u + i) << line;
            EXPECT_EQ(field(l2_, i, "VALID"), 1u);
            EXPECT_TRUE(onlyFields(l2_, entry(l2_, i), {"MAC_ADDR", "VALID"})) << i;
        }
        // Index 4 is the first one beyond the count and must stay empty.
        EXPECT_EQ(field(l2_, 4, "VALID"), 0u);
    }
    // A 7-bit field steps past its top and wraps.
    ASSERT_EQ(run("Write VLAN_TAB 100 3 VALID=1,STG=0x7f+1"), CMD_OK);
    // 0x7f + 1 is 0x80, which has no bit inside the 7-bit field, so the second entry gets 0 and
    // the third 1.
    EXPECT_EQ(field(vlan_, 100, "STG"), 0x7fu);
    EXPECT_EQ(field(vlan_, 101, "STG"), 0u);
    EXPECT_EQ(field(vlan_, 102, "STG"), 1u);
    // A step down, and a field in any case.
    ASSERT_EQ(run("write vlan_tab 103 2 valid=1,stg=5-2"), CMD_OK);
    EXPECT_EQ(field(vlan_, 103, "STG"), 5u);
    EXPECT_EQ(field(vlan_, 104, "STG"), 3u);
}

// Each refused line must leave entry 0 as SetUp cleared it. A field has to be named in full: "val"
// is not taken as short for VALID, though the case of the letters does not matter.
TEST_F(ShellMemCmd, WriteRefusals) {
    struct Case {
        const char *line;
        int result;
        const char *says;
    } cases[] = {
        {"write L2_ENTRY 0 1 VALID=2", CMD_FAIL,
         "Value \"2\" too large for 1-bit field \"VALID\".\nSyntax error: aborted\n"},
        {"write L2_ENTRY 0 1 VALID=-1", CMD_FAIL, "too large for 1-bit field"},
        {"write L2_ENTRY 0 1 val=1", CMD_FAIL,
         "No such field \"val\" in memory \"L2_ENTRY\".\nSyntax error: aborted\n"},
        {"write L2_ENTRY 0 1 VALID", CMD_FAIL, "Missing 1-bit value"},
        {"write L2_ENTRY 0 x VALID=1", CMD_USAGE, "Parameters: <TABLE>"},
        {"write L2_ENTRY 0 1", CMD_USAGE, "Parameters: <TABLE>"},
        {"write NOSUCH 0 1 VALID=1", CMD_FAIL, "ERROR: unknown table \"NOSUCH\"\n"},
        {"write L2_ENTRY 0 1 1 2", CMD_FAIL, "Not enough data values (have 2, need 3)\n"},
    };
    for (const Case &c : cases) {
        std::string out;
        // Raw data needs as many words as the entry has, so two words for the three of L2_ENTRY
        // are refused and not filled up with zeros.
        EXPECT_EQ(run(c.line, &out), c.result) << c.line;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.line << "\n[" << out << "]";
        EXPECT_EQ(field(l2_, 0, "VALID"), 0u) << c.line;
    }
    // A count of 0 writes nothing.
    EXPECT_EQ(run("write L2_ENTRY 0 0 VALID=1"), CMD_OK);
    EXPECT_EQ(field(l2_, 0, "VALID"), 0u);
    // A field list over 1,023 characters is refused before anything is written.
    std::string longList = "write L2_ENTRY 0 1 VALID=1";
    while (longList.size() < 1100) longList += ",MAC_ADDR=1";
    std::string out;
    EXPECT_EQ(run(longList, &out), CMD_FAIL);
    EXPECT_NE(out.find("Field list too long"), std::string::npos) << out;
    EXPECT_EQ(field(l2_, 0, "VALID"), 0u);
    // Swaps the five letters of "write" for "modify" and keeps the same long list, to show that
    // the second command has the limit as well.
    longList.replace(0, 5, "modify");
    EXPECT_EQ(run(longList, &out), CMD_FAIL);
    EXPECT_EQ(field(l2_, 0, "VALID"), 0u);
}

TEST_F(ShellMemCmd, WriteRawWords) {
    std::string out;
    ASSERT_EQ(SOC_MEM_WORDS(0, l2_), 3);
    ASSERT_EQ(run("write L2_ENTRY 10 3 0x11 0x22 0x1", &out), CMD_OK);
    EXPECT_EQ(out, "");
    // Raw words are repeated unchanged over the count, without any step, so the first entry serves
    // as the pattern for the other two.
    const std::vector<uint32_t> first = entry(l2_, 10);
    for (int i = 10; i < 13; i++) {
        const std::vector<uint32_t> e = entry(l2_, i);
        EXPECT_EQ(e[0], 0x11u) << i;
        EXPECT_EQ(e, first) << i;
    }
    EXPECT_EQ(field(l2_, 13, "VALID"), 0u);
    // Four words for a three-word entry: the fourth is ignored with a message and the entry is
    // still written, so the result is a success.
    ASSERT_EQ(run("write L2_ENTRY 20 1 1 2 1 4", &out), CMD_OK);
    EXPECT_NE(out.find("Ignoring extra data on command line (only 3 words needed)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("WARNING"), std::string::npos) << out;  // the shell's excess words
    EXPECT_EQ(entry(l2_, 20)[0], 1u);
}

// Modify reads each entry, changes the named fields and writes it back, so STG and VALID survive a
// change of PFM.
TEST_F(ShellMemCmd, ModifyKeepsOtherFields) {
    ASSERT_EQ(run("write VLAN_TAB 105 2 VALID=1,STG=9,PFM=1"), CMD_OK);
    ASSERT_EQ(run("modify VLAN_TAB 105 2 PFM=2"), CMD_OK);
    for (int i : {105, 106}) {
        EXPECT_EQ(field(vlan_, i, "PFM"), 2u);
        EXPECT_EQ(field(vlan_, i, "STG"), 9u);
        EXPECT_EQ(field(vlan_, i, "VALID"), 1u);
    }
    // A leading "clear" zeroes the entry before the fields are set, which leaves PFM alone. The
    // next command therefore finds STG at 0 and steps it to 3 and 7.
    ASSERT_EQ(run("modify VLAN_TAB 105 2 clear,PFM=1"), CMD_OK);
    for (int i : {105, 106}) {
        EXPECT_EQ(field(vlan_, i, "PFM"), 1u);
        EXPECT_TRUE(onlyFields(vlan_, entry(vlan_, i), {"PFM"}));
    }
    ASSERT_EQ(run("modify VLAN_TAB 105 2 STG=3+4"), CMD_OK);
    EXPECT_EQ(field(vlan_, 105, "STG"), 3u);
    EXPECT_EQ(field(vlan_, 106, "STG"), 7u);
    std::string out;
    // Raw words have no meaning for Modify; the "1" is read as a field name.
    EXPECT_EQ(run("modify VLAN_TAB 105 1 1", &out), CMD_FAIL);  // no raw form
    EXPECT_NE(out.find("No such field \"1\""), std::string::npos) << out;
}

TEST_F(ShellMemCmd, KeyedOperationsOnTheL2Block) {
    std::string out;
    // A repeat count goes with the step: three inserts with the addresses 1, 2 and 3. The hash
    // decides the index of each, so the test asks for them afterwards.
    ASSERT_EQ(run("Insert 3 L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=0x1+1", &out), CMD_OK) << out;
    std::vector<int> at;
    for (uint64_t mac : {1, 2, 3}) {
        const int i = l2Index(mac);
        ASSERT_GE(i, 0) << mac;
        EXPECT_EQ(field(l2_, i, "MAC_ADDR"), mac);
        at.push_back(i);
    }
    // The model's own listing (its hash placed them) holds the three at those indexes.
    const std::string model = "\n" + chip::switchChip().l2Engine().command().handler({"l2", "1"});
    // One break added in front and one at the end of each of the three rows.
    EXPECT_EQ(countOf(model, "\n"), 1u + 3u) << model;
    for (int i = 0; i < 3; i++) {
        const std::string row =
            "\n" + std::to_string(at[i]) + " 00:00:00:00:00:0" + std::to_string(i + 1) + " vlan 1 ";
        EXPECT_NE(model.find(row), std::string::npos) << row << model;
    }
    ASSERT_EQ(run("LOOKup L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=2", &out), CMD_OK);
    // The shell prints the place and the chip core prints the decoded fields, which is why the
    // fields are looked for in core_.
    EXPECT_EQ(out, "Found L2_ENTRY.ipipe0[" + std::to_string(at[1]) + "]: \n");
    EXPECT_NE(core_.find("<MAC_ADDR=2,VLAN_ID=1,"), std::string::npos) << core_;
    // A key that is not found is an answer and not an error, so the result stays CMD_OK.
    ASSERT_EQ(run("LOOKup L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=9", &out), CMD_OK);
    EXPECT_EQ(out, "Lookup: No matching entry found\n");
    // Delete by key, quiet for an absent one.
    ASSERT_EQ(run("DELete L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=3", &out), CMD_OK);
    EXPECT_LT(l2Index(3), 0);
    EXPECT_EQ(run("DELete quiet L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=3", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("DELete L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=3", &out), CMD_FAIL);
    // Without quiet, deleting an absent key fails and says so; with it the same line gave CMD_OK
    // and no text.
    EXPECT_NE(out.find("Delete ERROR: L2_ENTRY table delete failed: "), std::string::npos);
    // Delete by index.
    ASSERT_EQ(run("REMove L2_ENTRY " + std::to_string(at[0]), &out), CMD_OK) << out;
    EXPECT_LT(l2Index(1), 0);
    // Deleting by index must leave the neighbouring key alone.
    EXPECT_GE(l2Index(2), 0);
    // A negative repeat count performs nothing.
    EXPECT_EQ(run("Insert -2 L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=0x40"), CMD_OK);
    EXPECT_LT(l2Index(0x40), 0);
    // Wrong kinds of table and missing data.
    EXPECT_EQ(run("Insert VLAN_TAB VALID=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: VLAN table is not sorted, hashed, CAM, or command\n");
    EXPECT_EQ(run("LOOKup L2_ENTRY", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: missing data for entry to lookup\n");
    EXPECT_EQ(run("Insert L2_ENTRY NOFIELD=1", &out), CMD_FAIL);
    EXPECT_NE(out.find("Syntax error in field specification\n"), std::string::npos);
    // The words after the options leave no table name, so the usage is shown.
    EXPECT_EQ(run("Insert quiet 3", &out), CMD_USAGE);
    // bank0 and bank1 change nothing on this chip.
    EXPECT_EQ(run("Insert bank1 L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=0x50"), CMD_OK);
    EXPECT_GE(l2Index(0x50), 0);
}

TEST_F(ShellMemCmd, FullBucketAndSoftwareTable) {
    std::string out;
    // With all keys in one bucket of 8 entries, the eight inserts below fill it and the ninth has
    // no place to go, although the rest of the table is empty.
    ASSERT_EQ(run("HASH hs=zero", &out), CMD_OK) << out;  // every key in bucket 0
    ASSERT_EQ(run("Insert 8 L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=0x100+1", &out), CMD_OK) << out;
    EXPECT_EQ(run("Insert L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=0x200", &out), CMD_FAIL);
    EXPECT_EQ(out, "Insert ERROR: L2_ENTRY table insert failed: Table full\n");
    // Quiet turns even a full table into a silent success; the result no longer tells whether the
    // entry went in.
    EXPECT_EQ(run("Insert quiet L2_ENTRY VALID=1,VLAN_ID=1,MAC_ADDR=0x200", &out), CMD_OK);
    EXPECT_EQ(out, "");
    // The software copy of the L2 table need not exist on the unit. If it does not, the command
    // has to say so and the test ends there.
    if (SOC_CONTROL(0)->arlShadow == nullptr) {
        EXPECT_EQ(run("LOOKup sa VALID=1,VLAN_ID=1,MAC_ADDR=0x100", &out), CMD_FAIL);
        EXPECT_EQ(out, "ERROR: No software ARL table\n");
        return;
    }
    ASSERT_EQ(run("Insert sa VALID=1,VLAN_ID=1,MAC_ADDR=0x300", &out), CMD_OK) << out;
    ASSERT_EQ(run("LOOKup sa VALID=1,VLAN_ID=1,MAC_ADDR=0x300", &out), CMD_OK);
    EXPECT_EQ(out, "Found in SARL.ipipe0: \n");
    EXPECT_NE(core_.find("<MAC_ADDR=0x300,"), std::string::npos) << core_;
}

// A bare hex pattern is compared with the bytes of the entry in both orders, so 0x112233445566
// finds entry 7 and also entry 9, which holds it reversed. Entry 11 differs in one byte and is
// left out. The field form compares the value and finds a single entry.
TEST_F(ShellMemCmd, SearchPatternsAndFields) {
    std::string out;
    ASSERT_EQ(run("write L2_ENTRY 7 1 VALID=1,MAC_ADDR=0x112233445566"), CMD_OK);
    ASSERT_EQ(run("write L2_ENTRY 9 1 VALID=1,MAC_ADDR=0x665544332211"), CMD_OK);
    ASSERT_EQ(run("write L2_ENTRY 11 1 VALID=1,MAC_ADDR=0x112233445567"), CMD_OK);
    ASSERT_EQ(run("SEArch L2_ENTRY 0x112233445566", &out), CMD_OK);
    EXPECT_EQ(out.find("Searching L2_ENTRY table indexes 0x0 through 0x1fff...\n"), 0u) << out;
    EXPECT_NE(out.find("L2_ENTRY.ipipe0[7]: "), std::string::npos) << out;
    EXPECT_NE(out.find("L2_ENTRY.ipipe0[9]: "), std::string::npos) << out;
    EXPECT_EQ(out.find("[11]: "), std::string::npos) << out;
    ASSERT_EQ(run("SEArch L2_ENTRY MAC_ADDR=0x112233445567", &out), CMD_OK);
    EXPECT_EQ(countOf(out, "L2_ENTRY.ipipe0["), 1u) << out;
    EXPECT_NE(out.find("[11]: "), std::string::npos) << out;
    // Invalid entries are skipped unless all is given.
    ASSERT_EQ(run("SEArch L2_ENTRY VALID=0", &out), CMD_OK);
    EXPECT_NE(out.find("Nothing found\n"), std::string::npos) << out;
    ASSERT_EQ(run("SEArch all L2_ENTRY VALID=0", &out), CMD_OK);
    // All 8,192 entries but the three written above have VALID 0.
    EXPECT_EQ(countOf(out, "L2_ENTRY.ipipe0["), 8192u - 3u);
    struct Case {
        const char *line;
        int result;
        const char *says;
    } cases[] = {
        {"SEArch bin L2_ENTRY VALID=1", CMD_FAIL, "ERROR: can only binary search sorted tables\n"},
        {"SEArch L2_ENTRY 0x", CMD_FAIL, "ERROR: illegal search pattern, need hex constant\n"},
        {"SEArch L2_ENTRY 0x12g4", CMD_FAIL, "ERROR: invalid hex digit in search pattern\n"},
        {"SEArch L2_ENTRY 1234", CMD_FAIL, "ERROR: illegal search pattern, need hex constant\n"},
        {"SEArch L2_ENTRY 0x0123456789abcdef0123456789abcdef0", CMD_FAIL,
         "ERROR: search pattern longer than 32 hex digits\n"},
        {"SEArch L2_ENTRY", CMD_USAGE, "1. Parameters"},
    };
    for (const Case &c : cases) {
        // The over-long pattern has 33 digits, one more than is allowed.
        EXPECT_EQ(run(c.line, &out), c.result) << c.line;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.line << "\n[" << out << "]";
    }
}

// The pattern is found at the same offset read forward or backward: {2, 3, 4} and {4, 3, 2} both
// give 2. The one-byte pattern checks that the scan reaches the last position, 5, and an absent
// pattern gives -1.
TEST(MemPatternFind, ForwardAndBackward) {
    const uint8_t data[] = {0, 1, 2, 3, 4, 5};
    const uint8_t fwd[] = {2, 3, 4}, back[] = {4, 3, 2}, none[] = {3, 2, 5};
    EXPECT_EQ(mem_pattern_find(data, 6, fwd, 3), 2);
    EXPECT_EQ(mem_pattern_find(data, 6, back, 3), 2);
    EXPECT_EQ(mem_pattern_find(data, 6, none, 3), -1);
    const uint8_t tail[] = {5};
    EXPECT_EQ(mem_pattern_find(data, 6, tail, 1), 5);
}

TEST_F(ShellMemCmd, ListmemTablesAndFields) {
    std::string out;
    ASSERT_EQ(run("LISTmem", &out), CMD_OK);
    int valid = 0;
    // Counted from the chip core's own list, so the number of listed lines is checked against the
    // tables this chip has.
    for (soc_mem_t m = 0; m < NUM_SOC_MEM; m++) valid += SOC_MEM_IS_VALID(0, m) ? 1 : 0;
    EXPECT_EQ(valid, 133);
    // One heading, one line a table and two lines that explain the flags.
    EXPECT_EQ(countOf(out, "\n"), 1u + 133u + 2u);
    EXPECT_EQ(out.find(" Flags   Name                  Entry/Copy Description\n"), 0u) << out;
    EXPECT_NE(out.find("Flags: (r)eadonly, (d)ebug, (s)orted, (h)ashed\n"
                       "       C(A)M, (c)bp, (b)ist-able, (C)achable\n"),
              std::string::npos);
    EXPECT_NE(out.find(" --h---  L2_ENTRY               8192"), std::string::npos) << out;
    ASSERT_EQ(run("LISTmem L2_ENTRY", &out), CMD_OK);
    EXPECT_NE(out.find("Entries: 8192 with indices 0-8191 (0x0-0x1fff), each 12 bytes 3 words\n"),
              std::string::npos)
        << out;
    // The positions are compared because fields are listed from the lowest bit up, so MAC_ADDR at
    // bit 0 stands before HITSA at bit 92.
    const size_t mac = out.find("  MAC_ADDR<47:0>\n"), hit = out.find("  HITSA<92>\n");
    ASSERT_NE(mac, std::string::npos) << out;
    ASSERT_NE(hit, std::string::npos) << out;
    EXPECT_LT(mac, hit);
    ASSERT_EQ(run("LISTmem L2_ENTRY 0x11223344 0x5566 0x1", &out), CMD_OK);
    // The data words are taken low word first: the field is the low 16 bits of the second word,
    // 0x5566, above the first, 0x11223344.
    EXPECT_NE(out.find("  MAC_ADDR<47:0> = 0x556611223344\n"), std::string::npos) << out;
    EXPECT_EQ(run("LISTmem L2_ENTRY 1 2", &out), CMD_FAIL);
    EXPECT_EQ(out, "Not enough data specified (3 words needed)\n");
    // "l2" is no table name, so it serves as a substring, without regard to case, and lists the
    // tables that contain it.
    ASSERT_EQ(run("LISTmem l2", &out), CMD_OK);
    EXPECT_NE(out.find("L2_ENTRY"), std::string::npos);
    EXPECT_EQ(out.find("VLAN "), std::string::npos) << out;
    ASSERT_EQ(run("LISTmem nosuchthing", &out), CMD_OK);
    EXPECT_EQ(out, "No memory found with the substring 'nosuchthing' in its name.\n");
}

TEST_F(ShellMemCmd, CacheAndMmuModes) {
    const soc_mem_t user = memId("L2_USER_ENTRY");
    ASSERT_GE(user, 0);
    // The cache setting outlives the test, so it is kept here and put back below.
    const int was = soc_mem_cache_get(0, user, COPYNO_ALL);
    std::string out;
    // A minus sign before the name turns caching off; a plus sign is accepted in the same place.
    ASSERT_EQ(run("CACHE -L2_USER_ENTRY", &out), CMD_OK) << out;
    EXPECT_EQ(soc_mem_cache_get(0, user, COPYNO_ALL), 0);
    ASSERT_EQ(run("CACHE", &out), CMD_OK);
    const size_t off = out.find("Caching is off for:\n"), on = out.find("Caching is on for:\n");
    ASSERT_NE(off, std::string::npos);
    ASSERT_NE(on, std::string::npos);
    // The blank before and the dot after make this match the whole name. Lying between the two
    // headings places it in the "off" list.
    const size_t at = out.find(" L2_USER_ENTRY.");
    EXPECT_TRUE(at > off && at < on) << out;
    EXPECT_EQ(run("CACHE L2_ENTRY", &out), CMD_FAIL);
    EXPECT_EQ(out, "CACHE: Memory L2_ENTRY is not cachable\n");
    EXPECT_EQ(run("CACHE +nosuch", &out), CMD_FAIL);
    EXPECT_EQ(out, "CACHE: Unknown table \"nosuch\"\n");
    soc_mem_cache_set(0, user, COPYNO_ALL, was);

    ASSERT_EQ(run("MmuDeBuG on", &out), CMD_OK);
    EXPECT_EQ(out, "Entering debug mode ...\n");
    // "mdbg" is the shortest form of MmuDeBuG, made of its capitals. Without an argument the
    // command reports the mode and changes nothing.
    ASSERT_EQ(run("mdbg", &out), CMD_OK);
    EXPECT_EQ(out, "MMU debug mode is on\n");
    ASSERT_EQ(run("MmuDeBuG off", &out), CMD_OK);
    ASSERT_EQ(run("MmuDeBuG", &out), CMD_OK);
    EXPECT_EQ(out, "MMU debug mode is off\n");
    EXPECT_EQ(run("MmuDeBuG yes", &out), CMD_USAGE);
    // The model's MMU follows; a failed mode change is reported and leaves the mode as it was.
    auto modelDebug = [] {
        return chip::switchChip().schan().withBus([](chip::SbusBlocks &b) { return b.mmuDebug(); });
    };
    EXPECT_FALSE(modelDebug());
    ASSERT_EQ(run("MmuDeBuG on", &out), CMD_OK);
    EXPECT_TRUE(modelDebug());
    // Makes one S-channel operation fail, so that switching off cannot reach the chip. The fault
    // is cleared before the checks, since the commands after it need the bus.
    chip::switchChip().failSchan(1);
    EXPECT_EQ(run("MmuDeBuG off", &out), CMD_FAIL);
    chip::switchChip().clearFaults();
    EXPECT_EQ(out, "Leaving debug mode ...\nMmuDeBuG: ERROR: Operation failed\n");
    EXPECT_TRUE(modelDebug());
    ASSERT_EQ(run("mdbg", &out), CMD_OK);
    EXPECT_EQ(out, "MMU debug mode is on\n");
    ASSERT_EQ(run("MmuDeBuG off", &out), CMD_OK);
    // Debug mode is off again at the end, in the shell as in the model.
    EXPECT_FALSE(modelDebug());
}

// ---- the table-check test chip: DEFIP_HI, sorted by KEY, in epipe0 and ipipe0 ------------------

// Runs a line through the shell; what the chip core printed (entry dumps and the cell pool's
// findings among its debug lines) goes to core.
int runLine(const std::string &line, std::string *out, std::string *core = nullptr) {
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    soctest::clearMessages();
    qeltest::CaptureStdout cap;
    const int rv = sh_process_command(0, buf.data());
    if (out != nullptr) *out = cap.text();
    if (core != nullptr) {
        // Messages are collected under this lock, so it is held while they are joined.
        std::lock_guard<std::mutex> g(soctest::messagesLock());
        core->clear();
        for (const auto &m : soctest::messages()) *core += m.text;
    }
    return rv;
}

// Fixture for a table with two copies, where each test must show what happened in both.
class ShellMemCopies : public shelltest::TablesChipTest {
  protected:
    void SetUp() override {
        TablesChipTest::SetUp();
        // A failed ASSERT in the base leaves the base's function alone, so it must be asked for
        // here, or the set-up would go on without a usable chip.
        if (HasFatalFailure()) return;
        shelltest::addTableStorage({DEFIP_HIm});
        cmdlist_init();
        ASSERT_EQ(init_symtab(), 0);
    }
    void TearDown() override {
        // Insert keeps a count of used entries for each copy, and the scans and SHOW go by it. It
        // is set back to 0 before the base takes the chip down, so that the next test starts with
        // an empty table.
        for (int blk : {kFirst, kSecond}) *soc_mem_entry_count(0, DEFIP_HIm, blk) = 0;
        TablesChipTest::TearDown();
    }
    static constexpr int kFirst = 2, kSecond = 9;  // epipe0 and ipipe0
    // KEY and DATA of one copy's entry, as the model holds them.
    static std::pair<uint32_t, uint32_t> at(int blk, int index) {
        uint32_t e[2] = {};
        EXPECT_TRUE(chip::switchChip().tableEntry(soc_mem_addr(0, DEFIP_HIm, blk, index), e, 2));
        return {e[0], e[1]};
    }
    using KD = std::pair<uint32_t, uint32_t>;
};

TEST_F(ShellMemCopies, WriteAndModifyPerCopy) {
    std::string out;
    // One copy each: the other copy keeps what it had.
    ASSERT_EQ(runLine("write DEFIP_HI.epipe0 0 2 KEY=1,DATA=0xa0+1", &out), CMD_OK) << out;
    EXPECT_EQ(at(kFirst, 1), KD(1, 0xa1));
    EXPECT_EQ(at(kSecond, 0), KD(0, 0));
    ASSERT_EQ(runLine("write DEFIP_HI.ipipe0 0 2 KEY=1,DATA=0xb0+1", &out), CMD_OK) << out;
    EXPECT_EQ(at(kFirst, 0), KD(1, 0xa0));
    EXPECT_EQ(at(kSecond, 1), KD(1, 0xb1));
    // MODify of both copies changes KEY in each and keeps each copy's own DATA.
    ASSERT_EQ(runLine("modify DEFIP_HI 0 2 KEY=7+1", &out), CMD_OK) << out;
    EXPECT_EQ(at(kFirst, 0), KD(7, 0xa0));
    EXPECT_EQ(at(kFirst, 1), KD(8, 0xa1));
    EXPECT_EQ(at(kSecond, 0), KD(7, 0xb0));
    EXPECT_EQ(at(kSecond, 1), KD(8, 0xb1));
    ASSERT_EQ(runLine("modify DEFIP_HI.ipipe0 1 1 DATA=5", &out), CMD_OK) << out;
    EXPECT_EQ(at(kSecond, 1), KD(8, 5));
    EXPECT_EQ(at(kFirst, 1), KD(8, 0xa1));
    // A Write without a copy fills both.
    ASSERT_EQ(runLine("write DEFIP_HI 3 1 KEY=4,DATA=6", &out), CMD_OK) << out;
    EXPECT_EQ(at(kFirst, 3), KD(4, 6));
    EXPECT_EQ(at(kSecond, 3), KD(4, 6));
    // A copy this table does not have is reported like an unknown table, with the full name as
    // typed.
    EXPECT_EQ(runLine("modify DEFIP_HI.epipe1 0 1 KEY=1", &out), CMD_FAIL);
    EXPECT_NE(out.find("ERROR: unknown table \"DEFIP_HI.epipe1\"\n"), std::string::npos) << out;
}

// MODify reads and writes index i in epipe0, then in ipipe0, then goes on with i + 1: an S-channel
// failure after n operations stops it there, what came before stays written.
TEST_F(ShellMemCopies, ModifyFailureStopsAtTheCopyItReached) {
    // Each index takes four operations: read and write in copy 2, then read and write in copy 9.
    // Index 0 uses operations 0 to 3, so failing after 4 hits the first read of index 1. After 6,
    // copy 2 already has the new DATA 9 at index 1 and copy 9 still has 2.
    const struct {
        int after;
        const char *says;
        KD first1, second1;  // index 1 of each copy afterwards
    } cases[] = {
        {4, "ERROR: read from DEFIP_HI table copy 2 failed: Operation failed\n", {1, 2}, {1, 2}},
        {5, "ERROR: write to DEFIP_HI table copy 2 failed: Operation failed\n", {1, 2}, {1, 2}},
        {6, "ERROR: read from DEFIP_HI table copy 9 failed: Operation failed\n", {1, 9}, {1, 2}},
        {7, "ERROR: write to DEFIP_HI table copy 9 failed: Operation failed\n", {1, 9}, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after);
        std::string out;
        // Writes both copies afresh in each round, as the round before left some DATA at 9.
        ASSERT_EQ(runLine("write DEFIP_HI 0 2 KEY=1,DATA=2", &out), CMD_OK) << out;
        chip::switchChip().failSchan(1, c.after);
        EXPECT_EQ(runLine("modify DEFIP_HI 0 2 DATA=9", &out), CMD_FAIL);
        chip::switchChip().clearFaults();
        EXPECT_EQ(out, c.says);
        // Index 0 was finished in both copies before any of the four failures.
        EXPECT_EQ(at(kFirst, 0), KD(1, 9));
        EXPECT_EQ(at(kSecond, 0), KD(1, 9));
        EXPECT_EQ(at(kFirst, 1), c.first1);
        EXPECT_EQ(at(kSecond, 1), c.second1);
    }
    // A failing write of a Write run keeps the entries before it; the message names the copy.
    std::string out;
    // Lets one operation through and fails the next: index 5 is written with KEY 0x50, index 6
    // fails and is the one named in the message.
    chip::switchChip().failSchan(1, 1);
    EXPECT_EQ(runLine("write DEFIP_HI.ipipe0 5 3 KEY=0x50+1", &out), CMD_FAIL);
    chip::switchChip().clearFaults();
    EXPECT_EQ(out, "Write ERROR: table DEFIP_HI..9[6]: Operation failed\n");
    EXPECT_EQ(at(kSecond, 5), KD(0x50, 0));
    EXPECT_EQ(at(kSecond, 6), KD(0, 0));
}

// Insert keeps the keys in order in both copies (a key already there is replaced); SHOW counts
// each copy; the binary searches, the linear scan up to the last used entry, DELete by key.
TEST_F(ShellMemCopies, SortedTableForms) {
    std::string out, core;
    // The keys go in falling, 0x40, 0x30, 0x20, 0x10, and must end up rising from index 0. The
    // second insert finds 0x20 present and replaces its DATA, so the table stays at four entries.
    ASSERT_EQ(runLine("Insert 4 DEFIP_HI KEY=0x40-0x10,DATA=1", &out), CMD_OK) << out;
    ASSERT_EQ(runLine("Insert DEFIP_HI KEY=0x20,DATA=2", &out), CMD_OK) << out;
    for (int blk : {kFirst, kSecond}) {
        EXPECT_EQ(at(blk, 0), KD(0x10, 1));
        EXPECT_EQ(at(blk, 1), KD(0x20, 2));
        EXPECT_EQ(at(blk, 3), KD(0x40, 1));
        EXPECT_EQ(at(blk, 4), KD(0, 0));
    }
    ASSERT_EQ(runLine("SHOW DEFIP_HI", &out), CMD_OK);
    EXPECT_EQ(out, "DEFIP_HI.epipe0 contains 4 entries\nDEFIP_HI.ipipe0 contains 4 entries\n");
    ASSERT_EQ(runLine("SHOW DEFIP_HI.ipipe0", &out), CMD_OK);
    EXPECT_EQ(out, "DEFIP_HI.ipipe0 contains 4 entries\n");
    // A second KEY 0x20, written by index at 2: fbin finds the lower of the two.
    ASSERT_EQ(runLine("write DEFIP_HI 2 1 KEY=0x20,DATA=3", &out), CMD_OK) << out;
    ASSERT_EQ(runLine("SEArch fbin DEFIP_HI KEY=0x20", &out, &core), CMD_OK);
    EXPECT_EQ(out, "Searching DEFIP_HI...\nDEFIP_HI[1]: \n");
    EXPECT_NE(core.find("<KEY=0x20,DATA=2>"), std::string::npos) << core;
    // bin's halving meets the upper of the two first.
    ASSERT_EQ(runLine("SEArch bin DEFIP_HI KEY=0x20", &out), CMD_OK);
    EXPECT_EQ(out, "Searching DEFIP_HI...\nDEFIP_HI[2]: \n");
    // 0x25 would lie between two keys present; the search has to end there without a hit.
    ASSERT_EQ(runLine("SEArch bin DEFIP_HI KEY=0x25", &out), CMD_OK);
    EXPECT_EQ(out, "Searching DEFIP_HI...\nNothing found\n");
    EXPECT_EQ(runLine("SEArch bin DEFIP_HI 0x20", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: can only binary search for <FIELD>=<VALUE>[,...]\n");
    // The scan stops at the last used entry unless all is given.
    ASSERT_EQ(runLine("SEArch DEFIP_HI DATA=3", &out), CMD_OK);
    EXPECT_EQ(out, "Searching DEFIP_HI table indexes 0x0 through 0x3...\nDEFIP_HI.epipe0[2]: \n");
    // The unused entries have KEY 0 but lie behind the last used one, so the scan does not reach
    // them. With "all" it covers 16 indexes, and 12 of them are unused.
    ASSERT_EQ(runLine("SEArch DEFIP_HI KEY=0", &out), CMD_OK);
    EXPECT_EQ(out, "Searching DEFIP_HI table indexes 0x0 through 0x3...\nNothing found\n");
    ASSERT_EQ(runLine("SEArch all DEFIP_HI.ipipe0 KEY=0", &out), CMD_OK);
    EXPECT_EQ(out.find("Searching DEFIP_HI table indexes 0x0 through 0xf...\n"), 0u) << out;
    EXPECT_EQ(countOf(out, "DEFIP_HI.ipipe0["), 12u) << out;
    // DELete by key: the entries behind move up in both copies.
    ASSERT_EQ(runLine("DELete DEFIP_HI KEY=0x10", &out), CMD_OK) << out;
    // The second 0x20 moved up from 2 to 1 and 0x40 from 3 to 2; the entry freed at the end is
    // zero.
    for (int blk : {kFirst, kSecond}) {
        EXPECT_EQ(at(blk, 0), KD(0x20, 2));
        EXPECT_EQ(at(blk, 2), KD(0x40, 1));
        EXPECT_EQ(at(blk, 3), KD(0, 0));
    }
    ASSERT_EQ(runLine("SHOW DEFIP_HI", &out), CMD_OK);
    EXPECT_EQ(out, "DEFIP_HI.epipe0 contains 3 entries\nDEFIP_HI.ipipe0 contains 3 entries\n");
    // The chip core deletes by index only through a table layer, which DEFIP_HI has not.
    EXPECT_EQ(runLine("REMove DEFIP_HI 1", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: delete DEFIP_HI table index 0x1 failed: Feature unavailable\n");
    // The refused delete must not have moved anything: index 1 still holds the second 0x20.
    EXPECT_EQ(at(kFirst, 1), KD(0x20, 3));
}

// ---- CFAPINIT over a short cell-header table (the tested range follows it), one pattern ------

class ShellCfapInit : public shelltest::WithUnitDevice<accesstest::AccessTest> {
  protected:
    void SetUp() override {
        AccessTest::SetUp();
        // Both settings have to be in place before attach(), which brings the unit up with them.
        config_.set("cfap_tests", "0x10");
        config_.set("memmax_MMU_CBPCELLHEADER", "255");
        attach();
        cmdlist_init();
        ASSERT_EQ(init_symtab(), 0);
        // What the MMU set-up programs: a pool of 4,095 cells and its full thresholds.
        setReg(CFAPCONFIGr, 4095);
        uint32_t t = 0;
        soc_reg_field_set(0, CFAPFULLTHRESHOLDr, &t, CFAPFULLSETPOINTf, 4000);
        // The pool counts as full at 4,000 cells and as free again at 3,900; both lie below the
        // pool size of 4,095.
        soc_reg_field_set(0, CFAPFULLTHRESHOLDr, &t, CFAPFULLRESETPOINTf, 3900);
        setReg(CFAPFULLTHRESHOLDr, t);
    }
    static void setReg(soc_reg_t r, uint32_t v) {
        ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, r, 0, 0), v), 0);
    }
    static uint32_t getReg(soc_reg_t r) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, 0, 0), &v), 0);
        return v;
    }
    // A bad cell-header entry, through the model's fault command.
    static void badHeader(int index) {
        char addr[16];
        std::snprintf(addr, sizeof addr, "0x%x",
                      soc_mem_addr(0, MMU_CBPCELLHEADERm,
                                   SOC_INFO(0).mem_block_any[MMU_CBPCELLHEADERm], index));
        EXPECT_EQ(chip::switchChip().faultCommand({"chip-fault", "table-bad", addr}),
                  std::string("table-bad ") + addr);
    }
    soctest::ScopedConfig config_;
};

TEST_F(ShellCfapInit, BadEntriesAreRemovedOrRefuseTheChip) {
    // Bad entries high in the table are taken out and the pool shrinks by their number: 4,095 - 2
    // = 4,093. One bad entry among the low ones refuses the chip, and the pool size stays as it
    // was.
    const struct {
        std::vector<int> bad;
        int result;
        const char *says;  // the command's own line
        const char *core;  // the chip core's line
        uint32_t pool;     // CFAPCONFIG afterwards
    } cases[] = {
        {{}, CMD_OK, "", nullptr, 4095},
        {{100, 200},
         CMD_OK,
         "",
         "soc_mem_cfap_init: unit 0: detected and removed 2 bad entries\n",
         4093},
        {{10},
         CMD_FAIL,
         "NOTICE: error initializing CFAP: Operation failed\n",
         "soc_mem_cfap_init: unit 0: Chip unusable, 1 error(s) in low entries\n",
         4095},
    };
    for (const auto &c : cases) {
        // The rows have 0, 2 and 1 bad entries, so this number tells which one failed.
        SCOPED_TRACE(c.bad.size());
        // The second row lowers the pool to 4,093 and the faults stay planted, so both are reset
        // before each row.
        setReg(CFAPCONFIGr, 4095);
        chip::switchChip().clearFaults();
        for (int i : c.bad) badHeader(i);
        std::string out, core;
        EXPECT_EQ(runLine("CFAPINIT", &out, &core), c.result);
        EXPECT_EQ(out, c.says);
        // Both phrases are looked for in every row and must be absent where the row does not
        // expect them; a clean pool has to give neither.
        for (const char *line : {"detected and removed", "Chip unusable"}) {
            const bool want = c.core != nullptr && std::strstr(c.core, line) != nullptr;
            EXPECT_EQ(core.find(line) != std::string::npos, want) << line;
        }
        if (c.core != nullptr) {
            EXPECT_NE(core.find(c.core), std::string::npos) << c.core;
        }
        EXPECT_EQ(getReg(CFAPCONFIGr), c.pool);
    }
    chip::switchChip().clearFaults();
    // Words are not read: the shell warns about them, the pool is tested all the same.
    std::string out;
    EXPECT_EQ(runLine("CFAPINIT now", &out), CMD_OK);
    EXPECT_NE(out.find("WARNING"), std::string::npos) << out;
}

}  // namespace
