// CHecK and the L2/L3 hash verifiers, and the L3 command's table hash and sanity forms: on the
// DIR56218 (no sorted table, no L2 side tables, no L3 entry tables), on the table-check test chip
// (a sorted table with two copies, the L2 side tables) and on the L3 test chip (L3X with its
// valid and hit bits). Entries are placed where the software hash puts them and written into the
// tables directly, faults written into them by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "shell/commands.h"
#include "shell/regs/hashverify.h"
#include "shell/l3/l3.h"
#include "soc/error.h"
#include "soc/hash/hash.h"
#include "soc/hash/l3.h"
#include "soc/l2x.h"
#include "soc/l3x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/chip/dir56218_tables.h"
#include "test/shell/handler_run.h"
#include "test/shell/tables_chip.h"
#include "test/soc/access/access_fixture.h"
#include "test/soc/l3/lpm_fixture.h"

namespace {

int runCheck(const std::string &line, std::string *out) {
    return shelltest::runHandler(cmd_check, line, out);
}

// What the driver printed (no debug class) since the last clear: the entry dumps.
std::string driverPrint() {
    std::lock_guard<std::mutex> g(soctest::messagesLock());
    std::string out;
    for (const auto &m : soctest::messages()) {
        if (m.flags == 0) out += m.text;
    }
    return out;
}

int runL3(const std::string &line, std::string *out) {
    return shelltest::runHandler(if_l3, line, out);
}

// ---- the DIR56218 ----------------------------------------------------------------------------

class CheckDir : public shelltest::WithUnitDevice<accesstest::AccessTest> {
  protected:
    void SetUp() override {
        AccessTest::SetUp();
        attach();
    }
};

// Each line answers before the chip is touched: words, unknown tables, tables that are not sorted
// and have one copy, and the L3 table forms once their keywords are read.
TEST_F(CheckDir, LinesWithNothingToExamineTouchNothing) {
    const struct {
        cmd_result_t (*handler)(int, args_t *);
        const char *line;
        int result;
        const char *out;
    } cases[] = {
        {cmd_check, "check", CMD_USAGE, ""},
        {cmd_check, "check sync", CMD_USAGE, ""},
        {cmd_check, "check SYNC", CMD_USAGE, ""},
        {cmd_check, "check nosuch", CMD_FAIL, "ERROR: unknown table \"nosuch\"\n"},
        {cmd_check, "check sync nosuch", CMD_FAIL, "ERROR: unknown table \"nosuch\"\n"},
        {cmd_check, "check L2_ENTRY", CMD_OK, ""},
        {cmd_check, "check sync L2_ENTRY", CMD_OK, ""},
        {cmd_check, "check Sync vlan", CMD_OK, ""},
        {if_l3, "l3 l3table hash IP=10.1.1.1", CMD_FAIL, "l3: ERROR: Feature unavailable\n"},
        {if_l3, "l3 l3table ip6hash IP=ff02:0:0:0:0:0:0:1", CMD_FAIL,
         "l3: ERROR: Feature unavailable\n"},
        {if_l3, "l3 l3table sanity Start=0 End=99", CMD_FAIL, "l3: ERROR: Feature unavailable\n"},
        {if_l3, "l3 l3table hash Bogus=1", CMD_FAIL, "l3: Error: Unknown option: Bogus=1\n"},
        {if_l3, "l3 l3table sanity Start=0 Bogus=1", CMD_FAIL,
         "l3: Error: Unknown option: Bogus=1\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        const uint64_t ops = chip::switchChip().schanStarts();
        EXPECT_EQ(shelltest::runHandler(c.handler, c.line, &out), c.result) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
        EXPECT_EQ(chip::switchChip().schanStarts(), ops) << c.line;
    }
    EXPECT_EQ(accesstest::assertions().size(), 0u);
}

TEST_F(CheckDir, VerifiersAnswerUnavailableWithoutTheirTables) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    const uint64_t ops = chip::switchChip().schanStarts();
    EXPECT_EQ(diag_l2x_check_hash(0, FB_HASH_CRC32_LOWER, 0, e), SOC_E_UNAVAIL);
    EXPECT_EQ(diag_l2x_entry_verify(0, FB_HASH_CRC32_LOWER, 0, e), SOC_E_UNAVAIL);
    EXPECT_EQ(diag_l2x_verify(0, FB_HASH_CRC32_LOWER, 0, 100), SOC_E_UNAVAIL);
    EXPECT_EQ(diag_l3x_check_hash(0, 0, 0, 0, e), SOC_E_UNAVAIL);
    EXPECT_EQ(diag_l3x_entry_verify(0, 0, 0, 0, 0, e), SOC_E_UNAVAIL);
    EXPECT_EQ(diag_l3x_verify(0, 0, 0, 0, 0, 100), SOC_E_UNAVAIL);
    EXPECT_EQ(chip::switchChip().schanStarts(), ops);
    EXPECT_EQ(accesstest::assertions().size(), 0u);
}

TEST_F(CheckDir, L3TableFormsAloneShowTheirSettings) {
    std::string out;
    EXPECT_EQ(runL3("l3 l3table hash", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Current settings:\n", 0), 0u) << out;
    for (const char *kw : {"IP=0.0.0.0", "SrcIP=0.0.0.0", "VID=0", "Hash=6", "SIPKey=2"}) {
        EXPECT_NE(out.find(kw), std::string::npos) << kw << "\n" << out;
    }
    EXPECT_EQ(runL3("l3 l3table ip6hash", &out), CMD_OK);
    EXPECT_NE(out.find("Hash=6"), std::string::npos) << out;
    EXPECT_EQ(runL3("l3 l3table sanity", &out), CMD_OK);
    EXPECT_NE(out.find("Start=0"), std::string::npos) << out;
    EXPECT_NE(out.find("End=0"), std::string::npos) << out;
}

// ---- the table-check test chip ---------------------------------------------------------------

class CheckTables : public shelltest::TablesChipTest {
  protected:
    void SetUp() override {
        TablesChipTest::SetUp();
        if (HasFatalFailure()) return;
        shelltest::addTableStorage({DEFIP_HIm, L2X_VALIDm, L2X_HITm, L2X_STATICm});
    }
    void TearDown() override {
        for (int blk : {kFirst, kSecond}) *soc_mem_entry_count(0, DEFIP_HIm, blk) = 0;
        TablesChipTest::TearDown();
    }
    static constexpr int kFirst = 2, kSecond = 9;  // epipe0 and ipipe0
    // Writes keys (0: a null entry) from index 0 into both copies, data 0x100 + index, and sets
    // each copy's count.
    static void fill(std::initializer_list<uint32_t> keys, int count) {
        int i = 0;
        for (uint32_t k : keys) {
            uint32_t e[2] = {k, k == 0 ? 0 : 0x100u + uint32_t(i)};
            ASSERT_EQ(soc_mem_write(0, DEFIP_HIm, COPYNO_ALL, i++, e), 0);
        }
        for (int blk : {kFirst, kSecond}) *soc_mem_entry_count(0, DEFIP_HIm, blk) = count;
    }
};

TEST_F(CheckTables, SortedCopiesAreCheckedForOrderCountAndNullTail) {
    EXPECT_STREQ(soc_mem_copy_name(0, kFirst), "epipe0");
    EXPECT_STREQ(soc_mem_copy_name(0, kSecond), "ipipe0");
    const struct {
        const char *what;
        std::initializer_list<uint32_t> keys;
        int count;
        const char *first;  // the lines of one copy, "%s" its block name
        int result;
    } cases[] = {
        {"sound", {1, 2, 3}, 3, "", CMD_OK},
        {"empty", {}, 0, "", CMD_OK},
        {"count 5 of 6",
         {1, 2, 3, 4, 5, 6},
         5,
         "ERROR: last non-null key was found at DEFIP_HI.%s[5]\n"
         "ERROR: but was expected to be at DEFIP_HI.%s[5]\n"
         "ERROR: based on a table entry count of 5\n",
         CMD_FAIL},
        {"equal keys", {1, 2, 2, 3}, 4, "ERROR: non-increasing key at DEFIP_HI.%s[2]\n", CMD_FAIL},
        {"falling key", {1, 5, 3}, 3, "ERROR: non-increasing key at DEFIP_HI.%s[2]\n", CMD_FAIL},
        {"entry after the nulls",
         {1, 2, 0, 0, 0, 0, 0, 0, 0, 9},
         2,
         "ERROR: entry at DEFIP_HI.%s[9] should contain null key\n",
         CMD_FAIL},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(soc_mem_clear(0, DEFIP_HIm, COPYNO_ALL, 1), 0);
        fill(c.keys, c.count);
        std::string want;
        for (const char *blk : {"epipe0", "ipipe0"}) {
            std::string lines = c.first;
            for (size_t at; (at = lines.find("%s")) != std::string::npos;)
                lines.replace(at, 2, blk);
            want += lines;
        }
        std::string out;
        EXPECT_EQ(runCheck("check DEFIP_HI", &out), c.result) << c.what;
        EXPECT_EQ(out, want) << c.what;
    }
}

TEST_F(CheckTables, SyncComparesEveryCopyWithTheFirst) {
    fill({1, 2, 3, 4}, 4);
    std::string out;
    EXPECT_EQ(runCheck("check sync DEFIP_HI", &out), CMD_OK);
    EXPECT_EQ(out, "");
    // The second copy's entry 3 keeps its key but carries other data: in order, but not equal.
    const uint32_t other[2] = {4, 0xbad};
    ASSERT_EQ(soc_mem_write(0, DEFIP_HIm, kSecond, 3, other), 0);
    EXPECT_EQ(runCheck("check DEFIP_HI", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(runCheck("check sync DEFIP_HI", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: DEFIP_HI.ipipe0[3] does not match DEFIP_HI.epipe0[3]\n");
    // One named copy has nothing to compare with; its sorted check still runs.
    EXPECT_EQ(runCheck("check sync DEFIP_HI.ipipe0", &out), CMD_OK);
    EXPECT_EQ(out, "");
    *soc_mem_entry_count(0, DEFIP_HIm, kSecond) = 3;
    EXPECT_EQ(runCheck("check sync DEFIP_HI.ipipe0", &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("ERROR: last non-null key was found at DEFIP_HI.ipipe0[3]\n", 0), 0u)
        << out;
}

TEST_F(CheckTables, AReadFailureEndsTheCheckAtOnce) {
    // Both copies hold a stray entry at index 9, which a whole walk reports for both copies.
    fill({1, 2, 0, 0, 0, 0, 0, 0, 0, 9}, 2);
    const struct {
        const char *line;
        int after;  // S-channel operations that succeed before the failure
        const char *out;
    } cases[] = {
        {"check DEFIP_HI", 0, "ERROR: failed reading DEFIP_HI.epipe0[0]: Operation failed\n"},
        // Index 2 is read twice: as the stop of the walk, then as the first of the null tail.
        {"check DEFIP_HI", 4, "ERROR: failed reading DEFIP_HI.epipe0[3]: Operation failed\n"},
        {"check sync L2_ENTRY", 0, ""},  // one copy: nothing read
    };
    for (const auto &c : cases) {
        chip::switchChip().failSchan(1, c.after);
        std::string out;
        EXPECT_EQ(runCheck(c.line, &out), c.out[0] != 0 ? CMD_FAIL : CMD_OK) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
        chip::switchChip().clearFaults();
    }
    // The sync walk's failure, after the sorted walks (17 reads a copy: the stop index twice):
    // epipe0's entry is read first, then ipipe0's.
    ASSERT_EQ(soc_mem_clear(0, DEFIP_HIm, COPYNO_ALL, 1), 0);
    fill({1, 2}, 2);
    std::string out;
    chip::switchChip().failSchan(1, 2 * 17 + 1);
    EXPECT_EQ(runCheck("check sync DEFIP_HI", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: failed reading DEFIP_HI.ipipe0[0]: Operation failed\n");
}

// The key a form prints, most significant byte first, as the hash takes it (byte 0 first).
std::vector<uint8_t> keyOf(const std::string &hex) {
    std::vector<uint8_t> key;
    for (size_t i = hex.size(); i >= 2; i -= 2)
        key.push_back(uint8_t(std::stoul(hex.substr(i - 2, 2), nullptr, 16)));
    return key;
}

std::string bucketText(int selection, const std::string &hex, bool padded_with_blanks) {
    const std::vector<uint8_t> key = keyOf(hex);
    const uint32_t b = soc_fb_l3_hash(0, selection, int(key.size()) * 8, key.data());
    char text[64];
    snprintf(text, sizeof text,
             padded_with_blanks ? "is bucket 0x%3x (%d)\n" : "is bucket 0x%03x (%d)\n", b, int(b));
    return text;
}

// The keys of the L3 entry views: addresses least significant byte first, a multicast key's
// source and VLAN id, a key that is not whole bytes moved up to the next byte boundary.
TEST_F(CheckTables, HashFormsPrintTheKeyAndItsBucket) {
    uint32_t hc = 0;
    ASSERT_EQ(soc_reg_read_any_block(0, HASH_CONTROLr, &hc), 0);
    soc_reg_field_set(0, HASH_CONTROLr, &hc, L3_HASH_SELECTf, FB_HASH_CRC16_LOWER);
    ASSERT_EQ(soc_reg_write_all_blocks(0, HASH_CONTROLr, hc), 0);
    const std::string v4mc = "0050a000001ef0101010";
    const std::string v6uc = "20010db8000000000000000000000001";
    const std::string v6mc = "00720010db80000000000000000000000050200000000000000000000000000010";
    const struct {
        const char *line;
        std::string out;
    } cases[] = {
        {"l3 l3table hash IP=10.1.1.1",
         "Hash(UC)[4] of key 0x0a010101 " + bucketText(4, "0a010101", false)},
        {"l3 l3table hash IP=10.1.1.1 Hash=2",
         "Hash(UC)[2] of key 0x0a010101 " + bucketText(2, "0a010101", false)},
        {"l3 l3table hash IP=239.1.1.1 SrcIP=10.0.0.1 VID=5 Hash=1",
         "Hash(IPMC)[1] of key 0x0050 a000001e f0101010 " + bucketText(1, v4mc, false)},
        {"l3 l3table hash IP=10.1.1.1 Hash=7",
         "Hash(UC)[7] of key 0x0a010101 is bucket 0x000 (0)\n"},
        {"l3 l3table ip6hash IP=2001:db8:0:0:0:0:0:1 Hash=2",
         "Hash(UC)[2] of key 0x" + v6uc + " " + bucketText(2, v6uc, true)},
        {"l3 l3table ip6hash IP=ff02:0:0:0:0:0:0:1 SrcIP=2001:db8:0:0:0:0:0:5 VID=7",
         "Hash(IPMC)[4] of key 0x" + v6mc + " " + bucketText(4, v6mc, true)},
    };
    for (const auto &c : cases) {
        soctest::clearMessages();
        std::string out;
        EXPECT_EQ(runL3(c.line, &out), CMD_OK) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
    // Hash=7 is the hash's own complaint.
    std::string out;
    soctest::clearMessages();
    EXPECT_EQ(runL3("l3 l3table hash IP=10.1.1.1 Hash=7", &out), CMD_OK);
    EXPECT_NE(soctest::messagesOf(0xffffffffu).find("soc_fb_l3_hash: invalid hash_sel 7\n"),
              std::string::npos);
    // The chip's selection is read only for Hash=6; its failure ends the form.
    chip::switchChip().failSchan(1);
    EXPECT_EQ(runL3("l3 l3table hash IP=10.1.1.1", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: ERROR: Operation failed\n");
    chip::switchChip().failSchan(1);
    EXPECT_EQ(runL3("l3 l3table hash IP=10.1.1.1 Hash=0", &out), CMD_OK);
    chip::switchChip().clearFaults();
    // A VLAN id wider than the views' VLAN field is refused rather than written.
    for (const char *line : {"l3 l3table hash IP=239.1.1.1 VID=5000",
                             "l3 l3table ip6hash IP=ff02:0:0:0:0:0:0:1 VID=4096"}) {
        EXPECT_EQ(runL3(line, &out), CMD_FAIL) << line;
        EXPECT_EQ(out, "l3: ERROR: Invalid parameter\n") << line;
    }
    EXPECT_EQ(runL3("l3 l3table hash IP=10.1.1.1 VID=5000", &out), CMD_OK) << "unicast: unused";
    EXPECT_EQ(accesstest::assertions().size(), 0u) << assertionsText();
    // The test chip has no L3X: sanity has nothing to walk.
    EXPECT_EQ(runL3("l3 l3table sanity Start=0 End=99", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: ERROR: Feature unavailable\n");
}

// L2 entries of the table-check test chip, placed in their hash bucket under kSel.
constexpr int kSel = FB_HASH_CRC32_LOWER;

struct L2Entry {
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
    explicit L2Entry(uint64_t mac, uint32_t vlan = 1) {
        uint32_t m[2] = {uint32_t(mac), uint32_t(mac >> 32)};
        soc_mem_field_set(0, L2Xm, w, MAC_ADDRf, m);
        set(VLAN_IDf, vlan).set(VALID_BITf, 1);
    }
    L2Entry &set(soc_field_t f, uint32_t v) {
        soc_mem_field32_set(0, L2Xm, w, f, v);
        return *this;
    }
    int bucket() const { return int(soc_l2x_software_hash(0, kSel, w)); }
};

void setSideBit(soc_mem_t mem, int bucket, int slot, bool on) {
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, mem, COPYNO_ALL, bucket, row), 0);
    row[0] = on ? row[0] | (1u << slot) : row[0] & ~(1u << slot);
    ASSERT_EQ(soc_mem_write(0, mem, COPYNO_ALL, bucket, row), 0);
}

// Writes the entry into slot `slot` of bucket `bucket` with side bits as the entry says.
void placeL2(const L2Entry &e, int bucket, int slot) {
    ASSERT_EQ(soc_mem_write(0, L2Xm, COPYNO_ALL, bucket * 8 + slot, e.w), 0);
    setSideBit(L2X_VALIDm, bucket, slot, soc_mem_field32_get(0, L2Xm, e.w, VALID_BITf) != 0);
    setSideBit(L2X_HITm, bucket, slot, soc_mem_field32_get(0, L2Xm, e.w, HIT_BITf) != 0);
    setSideBit(L2X_STATICm, bucket, slot, soc_mem_field32_get(0, L2Xm, e.w, STATIC_BITf) != 0);
}

TEST_F(CheckTables, L2EntriesAreCheckedAgainstTheirBucketAndSideBits) {
    const L2Entry base(0x001122334455ull, 5);
    const int b = base.bucket();
    const struct {
        const char *what;
        L2Entry entry;
        int bucket;
        soc_mem_t flip;  // a side table whose bit is inverted after the placement, or -1
        int want;
    } cases[] = {
        {"sound", base, b, -1, 0},
        {"sound static hit", L2Entry(base).set(HIT_BITf, 1).set(STATIC_BITf, 1), b, -1, 0},
        {"other bucket", base, (b + 1) % 1024, -1, SOC_E_FAIL},
        {"valid bit clear", base, b, L2X_VALIDm, SOC_E_FAIL},
        {"hit disagrees", base, b, L2X_HITm, SOC_E_FAIL},
        {"static disagrees", L2Entry(base).set(STATIC_BITf, 1), b, L2X_STATICm, SOC_E_FAIL},
        {"invalid entry, any place", L2Entry(base).set(VALID_BITf, 0), (b + 3) % 1024, L2X_HITm, 0},
    };
    for (const auto &c : cases) {
        const int slot = 3;
        placeL2(c.entry, c.bucket, slot);
        if (c.flip >= 0) {
            uint32_t row[SOC_MAX_MEM_WORDS] = {};
            ASSERT_EQ(soc_mem_read(0, c.flip, COPYNO_ALL, c.bucket, row), 0);
            setSideBit(c.flip, c.bucket, slot, ((row[0] >> slot) & 1u) == 0);
        }
        const int index = c.bucket * 8 + slot;
        uint32_t got[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(diag_l2x_entry_verify(0, kSel, index, got), c.want) << c.what;
        EXPECT_EQ(std::memcmp(got, c.entry.w, 12), 0) << c.what << ": the entry is read out";
        EXPECT_EQ(diag_l2x_verify(0, kSel, c.bucket * 8, c.bucket * 8 + 7), c.want) << c.what;
        ASSERT_EQ(soc_mem_write(0, L2Xm, COPYNO_ALL, index, soc_mem_info(0, L2Xm)->null_entry), 0);
        for (soc_mem_t m : {L2X_VALIDm, L2X_HITm, L2X_STATICm})
            setSideBit(m, c.bucket, slot, false);
    }
    EXPECT_EQ(diag_l2x_check_hash(0, kSel, b, L2Entry(base).w), 0);
    EXPECT_EQ(diag_l2x_check_hash(0, kSel, b ^ 1, L2Entry(base).w), SOC_E_FAIL);
}

TEST_F(CheckTables, L2RangeFindsEqualKeysInOneBucket) {
    const L2Entry e(0x00aabbccddeeull, 7);
    const int b = e.bucket();
    placeL2(e, b, 2);
    placeL2(L2Entry(0x00aabbccddeeull, 8).set(VALID_BITf, 0), b, 4);  // an invalid twin
    // The whole table, clamped: one valid entry in its bucket.
    EXPECT_EQ(diag_l2x_verify(0, kSel, -100, 1 << 20), 0);
    placeL2(L2Entry(0x00aabbccddeeull, 7).set(HIT_BITf, 1), b, 6);  // the same key, valid
    EXPECT_EQ(diag_l2x_verify(0, kSel, b * 8, b * 8 + 7), SOC_E_FAIL);
    // Each entry alone is sound, and a range that leaves the first one out has no twin.
    uint32_t got[SOC_MAX_MEM_WORDS];
    EXPECT_EQ(diag_l2x_entry_verify(0, kSel, b * 8 + 6, got), 0);
    EXPECT_EQ(diag_l2x_verify(0, kSel, b * 8 + 3, b * 8 + 7), 0);
}

// ---- the L3 test chip ------------------------------------------------------------------------

constexpr int kL3Sel = 5;

struct L3Entry {
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
    explicit L3Entry(uint32_t ip, uint32_t src = 0) {
        set(IP_ADDRf, ip).set(SRC_IP_ADDRf, src).set(L3_VALIDf, 1);
        set(IPMCf, (ip >> 28) == 0xe ? 1 : 0);
    }
    L3Entry &set(soc_field_t f, uint32_t v) {
        soc_mem_field32_set(0, L3Xm, w, f, v);
        return *this;
    }
    uint32_t get(soc_field_t f) const { return soc_mem_field32_get(0, L3Xm, w, f); }
    int bucket(int src_ip_cfg = 0) const {
        L3Entry copy = *this;
        return soc_l3x_software_hash(0, kL3Sel, int(get(IPMCf)), src_ip_cfg, copy.w);
    }
};

class CheckL3 : public shelltest::WithUnitDevice<lpmtest::LpmTest> {
  protected:
    void SetUp() override {
        LpmTest::SetUp();
        shelltest::addTableStorage({L3X_HITm});
        uint32_t v = 0;
        ASSERT_EQ(soc_reg_read_any_block(0, HASH_CONTROLr, &v), 0);
        soc_reg_field_set(0, HASH_CONTROLr, &v, HASH_SELECTf, kL3Sel);
        ASSERT_EQ(soc_reg_write_all_blocks(0, HASH_CONTROLr, v), 0);
    }
    // Writes the entry at slot `slot` of `bucket` with its valid and hit bits.
    static void place(const L3Entry &e, int bucket, int slot) {
        ASSERT_EQ(soc_mem_write(0, L3Xm, COPYNO_ALL, bucket * 8 + slot, e.w), 0);
        for (soc_mem_t mem : {L3X_VALIDm, L3X_HITm}) {
            const bool on = mem == L3X_VALIDm ? e.get(L3_VALIDf) != 0 : e.get(L3_HITf) != 0;
            setSideBit(mem, bucket, slot, on);
        }
    }
    static void remove(int bucket, int slot) {
        ASSERT_EQ(soc_mem_write(0, L3Xm, COPYNO_ALL, bucket * 8 + slot,
                                soc_mem_info(0, L3Xm)->null_entry),
                  0);
        for (soc_mem_t mem : {L3X_VALIDm, L3X_HITm}) setSideBit(mem, bucket, slot, false);
    }
};

TEST_F(CheckL3, L3EntriesAreCheckedAgainstBucketBitsAndMulticastRules) {
    const L3Entry uc(0x0a010101u), mc(0xef010101u, 0x0a000001u);
    const struct {
        const char *what;
        L3Entry entry;
        int ipmc_enable, src_ip_cfg;
        int bucket_offset;  // added to the entry's own bucket
        soc_mem_t flip;
        int want;
    } cases[] = {
        {"sound unicast", uc, 0, 0, 0, -1, 0},
        {"sound multicast", mc, 1, 0, 0, -1, 0},
        {"sound hit", L3Entry(uc).set(L3_HITf, 1), 0, 0, 0, -1, 0},
        {"multicast, source ignored", L3Entry(mc).set(SRC_IP_ADDRf, 0), 1, 1, 0, -1, 0},
        {"other bucket", uc, 0, 0, 1, -1, SOC_E_FAIL},
        {"valid bit clear", uc, 0, 0, 0, L3X_VALIDm, SOC_E_FAIL},
        {"hit disagrees", uc, 0, 0, 0, L3X_HITm, SOC_E_FAIL},
        {"multicast address without IPMC", L3Entry(mc).set(IPMCf, 0), 0, 0, 0, -1, SOC_E_FAIL},
        {"IPMC on a unicast address", L3Entry(uc).set(IPMCf, 1), 0, 0, 0, -1, SOC_E_FAIL},
        {"source while source-ip and ipmc set", mc, 1, 1, 0, -1, SOC_E_FAIL},
        {"source with ipmc disabled", mc, 0, 1, 0, -1, 0},
    };
    for (const auto &c : cases) {
        const int b = (c.entry.bucket(c.src_ip_cfg) + c.bucket_offset) % 1024, slot = 5;
        place(c.entry, b, slot);
        if (c.flip >= 0) {
            uint32_t row[SOC_MAX_MEM_WORDS] = {};
            ASSERT_EQ(soc_mem_read(0, c.flip, COPYNO_ALL, b, row), 0);
            setSideBit(c.flip, b, slot, ((row[0] >> slot) & 1u) == 0);
        }
        uint32_t got[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(diag_l3x_entry_verify(0, kL3Sel, c.ipmc_enable, c.src_ip_cfg, b * 8 + slot, got),
                  c.want)
            << c.what;
        EXPECT_EQ(std::memcmp(got, c.entry.w, 16), 0) << c.what;
        EXPECT_EQ(diag_l3x_verify(0, kL3Sel, c.ipmc_enable, c.src_ip_cfg, b * 8, b * 8 + 7), c.want)
            << c.what;
        remove(b, slot);
    }
    L3Entry e = uc;
    EXPECT_EQ(diag_l3x_check_hash(0, kL3Sel, 0, uc.bucket(), e.w), 0);
    EXPECT_EQ(diag_l3x_check_hash(0, kL3Sel, 0, uc.bucket() ^ 1, e.w), SOC_E_FAIL);
}

TEST_F(CheckL3, AnInvalidEntryPassesWithoutItsSideTables) {
    // Misplaced, its valid bit clear and its hit bit set: only L3_VALID counts.
    const L3Entry e = L3Entry(0x0a000009u).set(L3_VALIDf, 0).set(L3_HITf, 1);
    const int b = (e.bucket() + 7) % 1024;
    place(e, b, 0);
    setSideBit(L3X_HITm, b, 0, true);
    const uint64_t ops = chip::switchChip().schanStarts();
    uint32_t got[SOC_MAX_MEM_WORDS];
    EXPECT_EQ(diag_l3x_entry_verify(0, kL3Sel, 1, 1, b * 8, got), 0);
    EXPECT_EQ(chip::switchChip().schanStarts() - ops, 1u) << "the entry alone is read";
}

TEST_F(CheckL3, L3RangeFindsEqualKeysByTheirL3Valid) {
    const L3Entry e(0x0a020304u);
    const int b = e.bucket();
    place(e, b, 1);
    place(L3Entry(0x0a020304u).set(L3_VALIDf, 0), b, 2);
    EXPECT_EQ(diag_l3x_verify(0, kL3Sel, 0, 0, b * 8, b * 8 + 7), 0);
    place(L3Entry(0x0a020304u).set(NEXT_HOP_INDEXf, 9), b, 3);
    EXPECT_EQ(diag_l3x_verify(0, kL3Sel, 0, 0, b * 8, b * 8 + 7), SOC_E_FAIL);
    EXPECT_EQ(diag_l3x_verify(0, kL3Sel, 0, 0, b * 8 + 2, b * 8 + 7), 0);
}

TEST_F(CheckL3, SanityWalksTheRangeAndReportsEveryFault) {
    std::string out;
    // An empty range start to end: one dot after index 99.
    EXPECT_EQ(runL3("l3 l3table sanity Start=0 End=99", &out), CMD_OK);
    EXPECT_EQ(out, "Start index: 0\n(Each '.' is 100 entries scanned)\n.\nEnd index: 99\n");
    // Start above 0 and no End: nothing checked.
    EXPECT_EQ(runL3("l3 l3table sanity Start=5", &out), CMD_OK);
    EXPECT_EQ(out, "Start index: 5\n(Each '.' is 100 entries scanned)\n\nEnd index: 0\n");

    // Entries in bucket 1..: a sound one, a misplaced one, two with one key.
    const L3Entry sound(0x0a000001u);
    const L3Entry twin(0x0a000002u);
    const L3Entry stray(0x0a000003u);
    int bs = sound.bucket(), bt = twin.bucket(), bx = (stray.bucket() + 1) % 1024;
    place(sound, bs, 0);
    place(twin, bt, 2);
    place(L3Entry(twin).set(NEXT_HOP_INDEXf, 4), bt, 5);
    place(stray, bx, 1);
    const int lo = std::min({bs, bt, bx}) * 8, hi = std::max({bs, bt, bx}) * 8 + 7;
    const std::string range = "Start=" + std::to_string(lo) + " End=" + std::to_string(hi);
    soctest::clearMessages();
    EXPECT_EQ(runL3("l3 l3table sanity " + range, &out), CMD_FAIL);
    const std::string misplaced =
        "l3: ERROR: Operation failed at index " + std::to_string(bx * 8 + 1) + "\n\n";
    EXPECT_NE(out.find(misplaced), std::string::npos) << out;
    const std::string dup = "l3: ERROR: Duplicate keys: " + std::to_string(bt * 8 + 5) +
                            " ~= " + std::to_string(bt * 8 + 2) + "\n\n\n";
    EXPECT_NE(out.find(dup), std::string::npos) << out;
    EXPECT_EQ(out.find("index " + std::to_string(bs * 8)), std::string::npos) << out;
    const std::string end = "\nEnd index: " + std::to_string(hi) + "\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), end.size())), end) << out;
    // The entries' dumps go through the driver's print: the misplaced one, and the later twin
    // right before the earlier one.
    const std::string dumps = driverPrint();
    EXPECT_NE(dumps.find("<IP_ADDR=0xa000003,"), std::string::npos) << dumps;
    EXPECT_NE(dumps.find("NEXT_HOP_INDEX=4,L3_VALID=1><IP_ADDR=0xa000002,"), std::string::npos)
        << dumps;

    // End beyond the table is cut to its last index.
    SOC_MEM_INDEX_MAX(0, L3Xm) = 199;
    remove(bx, 1);
    remove(bt, 5);
    EXPECT_EQ(runL3("l3 l3table sanity Start=100 End=100000", &out), CMD_OK);
    EXPECT_EQ(out, "Start index: 100\n(Each '.' is 100 entries scanned)\n.\nEnd index: 199\n");
    SOC_MEM_INDEX_MAX(0, L3Xm) = 8191;
}

// The L3 test chip has L3X and the L3 entry views: the hash forms name the kind of key and its
// bucket, the bucket of the chip family's hash over the entry's key.
TEST_F(CheckL3, HashFormsRunOnTheL3TestChip) {
    std::string out;
    EXPECT_EQ(runL3("l3 l3table hash IP=239.1.1.1", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Hash(IPMC)[", 0), 0u) << out;
    EXPECT_EQ(runL3("l3 l3table hash IP=10.1.1.1", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Hash(UC)[", 0), 0u) << out;
    EXPECT_EQ(runL3("l3 l3table ip6hash IP=ff02:0:0:0:0:0:0:1", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Hash(IPMC)[", 0), 0u) << out;
}

}  // namespace
