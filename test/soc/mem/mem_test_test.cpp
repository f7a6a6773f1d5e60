// Table memory pattern tests (values, order, walks, miscompares, callbacks) over recording
// callbacks and over the chip model with a stuck bit, and the cell-pool set-up with bad cells.
#include "soc/mem_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soc/drv/control.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/soc/access/access_fixture.h"

namespace {

using soctest::ScopedConfig;

// What soc_cm_print printed (messages of no class).
using soctest::printed;

// Records every write and read; reads give back what was written, or `stuck` ORed in at
// `stuck_index`.
struct Recorder {
    struct Op {
        bool write;
        int index;
        std::vector<uint32_t> entry;
    };
    std::vector<Op> ops;
    std::vector<std::vector<uint32_t>> store = std::vector<std::vector<uint32_t>>(16);
    int stuck_index = -1;
    uint32_t stuck = 0;
    int go_on = 1;  // the miscompare callback's answer
    std::vector<int> miscompares;
    std::vector<std::string> status;
    int fail_write_at = -1;
};

int words() {
    return SOC_MEM_WORDS(0, VLAN_TABm);
}

int recWrite(soc_mem_test_t *p, int, int index, uint32_t *entry) {
    auto *r = static_cast<Recorder *>(p->userdata);
    if (index == r->fail_write_at) return -11;
    std::vector<uint32_t> e(entry, entry + words());
    r->ops.push_back({true, index, e});
    r->store[size_t(index)] = e;
    return 0;
}

int recRead(soc_mem_test_t *p, int, int index, uint32_t *entry) {
    auto *r = static_cast<Recorder *>(p->userdata);
    std::vector<uint32_t> e = r->store[size_t(index)];
    if (index == r->stuck_index) e[0] |= r->stuck;
    std::copy(e.begin(), e.end(), entry);
    r->ops.push_back({false, index, e});
    return 0;
}

int recMiscompare(soc_mem_test_t *p, int, int index, uint32_t *, uint32_t *, uint32_t *) {
    auto *r = static_cast<Recorder *>(p->userdata);
    r->miscompares.push_back(index);
    return r->go_on;
}

void recStatus(soc_mem_test_t *p, const char *text) {
    static_cast<Recorder *>(p->userdata)->status.push_back(text);
}

class MemTestTest : public accesstest::AccessTest {
  protected:
    void SetUp() override {
        accesstest::AccessTest::SetUp();
        attach();
    }
    soc_mem_test_t record(Recorder *r, uint32_t patterns, int start, int end, int step) {
        soc_mem_test_t p = {};
        p.unit = 0;
        p.userdata = r;
        p.patterns = patterns;
        p.mem = VLAN_TABm;
        p.copyno = COPYNO_ALL;
        p.index_start = start;
        p.index_end = end;
        p.index_step = step;
        p.read_count = 1;
        p.err_count = 99;
        p.status_cb = recStatus;
        p.write_cb = recWrite;
        p.read_cb = recRead;
        p.miscompare_cb = recMiscompare;
        return p;
    }
    static std::vector<uint32_t> mask() {
        std::vector<uint32_t> m(SOC_MAX_MEM_WORDS);
        soc_mem_datamask_get(0, VLAN_TABm, m.data());
        m.resize(size_t(words()));
        return m;
    }
};

// The values of the first two entries of each pattern (two-word entries), before the mask.
TEST_F(MemTestTest, PatternsWriteTheirValuesAndVerifyThemInOrder) {
    struct Case {
        uint32_t pattern;
        const char *name;
        uint32_t e0[2], e1[2];
    };
    const uint32_t r0 = 0xd246fe4bu, r1 = r0 - 0x21524111u, r2 = r1 - 0x21524111u,
                   r3 = r2 - 0x21524111u;
    const Case cases[] = {
        {0x01, "0x00000000", {0, 0}, {0, 0}},
        {0x02, "0xffffffff", {0xffffffffu, 0xffffffffu}, {0xffffffffu, 0xffffffffu}},
        {0x04, "0x55555555", {0x55555555u, 0x55555555u}, {0x55555555u, 0x55555555u}},
        {0x08, "0xaaaaaaaa", {0xaaaaaaaau, 0xaaaaaaaau}, {0xaaaaaaaau, 0xaaaaaaaau}},
        {0x10, "checker-board", {0x55555555u, 0x55555555u}, {0xaaaaaaaau, 0xaaaaaaaau}},
        {0x20, "inverted checker-board", {0xaaaaaaaau, 0xaaaaaaaau}, {0x55555555u, 0x55555555u}},
        {0x40, "linear increment", {0, 0}, {1, 1}},
        {0x80, "pseudo-random", {r0, r1}, {r2, r3}},
    };
    const std::vector<uint32_t> m = mask();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        soc_mem_test_t p = record(&r, c.pattern, 0, 3, 1);
        EXPECT_EQ(soc_mem_test(&p), 0);
        EXPECT_EQ(p.err_count, 0);
        ASSERT_EQ(r.ops.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(r.ops[size_t(i)].write, i < 4) << i;
            EXPECT_EQ(r.ops[size_t(i)].index, i % 4) << i;
        }
        EXPECT_EQ(r.ops[0].entry, (std::vector<uint32_t>{c.e0[0] & m[0], c.e0[1] & m[1]}));
        EXPECT_EQ(r.ops[1].entry, (std::vector<uint32_t>{c.e1[0] & m[0], c.e1[1] & m[1]}));
        EXPECT_EQ(r.status, (std::vector<std::string>{std::string("Filling ") + c.name,
                                                      std::string("Verifying ") + c.name}));
    }
}

TEST_F(MemTestTest, PatternsRunInTableOrderAndWalksMayDescend) {
    Recorder r;
    soc_mem_test_t p = record(&r, 0x81, 7, 0, -1);
    EXPECT_EQ(soc_mem_test(&p), 0);
    ASSERT_EQ(r.ops.size(), 32u);
    EXPECT_EQ(r.ops[0].index, 7) << "a descending walk writes index 7 first";
    EXPECT_EQ(r.ops[7].index, 0);
    EXPECT_EQ(r.status.front(), "Filling 0x00000000");
    EXPECT_EQ(r.status.back(), "Verifying pseudo-random");

    Recorder s;
    soc_mem_test_t q = record(&s, 0x10, 0, 9, 3);  // 0, 3, 6, 9
    EXPECT_EQ(soc_mem_test(&q), 0);
    EXPECT_EQ(s.ops.size(), 8u);
    EXPECT_EQ(s.ops[3].index, 9);
}

// A step that never reaches the end is refused before anything is written; one index needs none.
TEST_F(MemTestTest, StepMustLeadToTheEnd) {
    struct Case {
        int start, end, step;
        int rv;
        size_t ops;
    };
    const Case cases[] = {
        {0, 7, 0, -4, 0}, {0, 7, -1, -4, 0}, {7, 0, 1, -4, 0}, {5, 5, 0, 0, 2}, {5, 5, -1, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " by " +
                     std::to_string(c.step));
        Recorder r;
        soc_mem_test_t p = record(&r, 0x10, c.start, c.end, c.step);
        EXPECT_EQ(soc_mem_test(&p), c.rv);
        EXPECT_EQ(r.ops.size(), c.ops);
    }
}

TEST_F(MemTestTest, MiscomparesAreCountedAndMayStopTheTest) {
    struct Case {
        int go_on;
        int read_count;
        size_t miscompares;
    };
    // The stuck bit shows in the inverted checker-board only (0xaaaaaaaa at an even index).
    const Case cases[] = {{1, 1, 1}, {1, 3, 3}, {0, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("go on " + std::to_string(c.go_on) + ", reads " +
                     std::to_string(c.read_count));
        Recorder r;
        r.stuck_index = 2;
        r.stuck = 0x1;  // a data bit of VLAN_TAB's first word
        r.go_on = c.go_on;
        soc_mem_test_t p = record(&r, 0x30, 0, 3, 1);
        p.read_count = c.read_count;
        EXPECT_EQ(soc_mem_test(&p), -11);
        EXPECT_EQ(r.miscompares.size(), c.miscompares);
        EXPECT_EQ(p.err_count, int(c.miscompares));
        if (c.go_on == 0) {
            EXPECT_EQ(r.ops.back().index, 2) << "stopped at the miscompare";
        } else {
            EXPECT_EQ(r.status.back(), "Verifying inverted checker-board") << "the whole walk";
        }
    }
    Recorder f;
    f.fail_write_at = 1;
    soc_mem_test_t p = record(&f, 0x30, 0, 3, 1);
    EXPECT_EQ(soc_mem_test(&p), -11);
    EXPECT_EQ(f.ops.size(), 1u) << "a failed write stops at once";
}

int chipWrite(soc_mem_test_t *p, int copyno, int index, uint32_t *entry) {
    return soc_mem_write(p->unit, p->mem, copyno, index, entry);
}
int chipRead(soc_mem_test_t *p, int copyno, int index, uint32_t *entry) {
    return soc_mem_read(p->unit, p->mem, copyno, index, entry);
}

TEST_F(MemTestTest, FindsAStuckBitOfTheChipsTable) {
    uint32_t addr =
        soc_mem_addr(0, MMU_CBPCELLHEADERm, SOC_INFO(0).mem_block_any[MMU_CBPCELLHEADERm], 9);
    ASSERT_TRUE(chip::switchChip().stickTableBit(addr, 33, false));
    Recorder r;
    soc_mem_test_t p = record(&r, 0x30, 0, 15, 1);
    p.mem = MMU_CBPCELLHEADERm;
    p.write_cb = chipWrite;
    p.read_cb = chipRead;
    EXPECT_EQ(soc_mem_test(&p), -11);
    // Bit 33 is 1 at index 9 in the checker-board only.
    EXPECT_EQ(r.miscompares, std::vector<int>{9});
}

// The cell pool over the model. CFAPCONFIG and CFAPFULLTHRESHOLD are what the MMU set-up programs;
// the test sets them itself. Pool entry i holds i.
class CfapTest : public MemTestTest {
  protected:
    void SetUp() override {
        MemTestTest::SetUp();
        fill();
    }
    // The pool in order and its registers; again after a new attach, whose detach resets the chip.
    static void fill() {
        setReg(CFAPCONFIGr, 4095);
        uint32_t t = 0;
        soc_reg_field_set(0, CFAPFULLTHRESHOLDr, &t, CFAPFULLSETPOINTf, 4000);
        soc_reg_field_set(0, CFAPFULLTHRESHOLDr, &t, CFAPFULLRESETPOINTf, 3900);
        setReg(CFAPFULLTHRESHOLDr, t);
        for (int i = 0; i < 4096; ++i) setPool(i, uint32_t(i));
    }
    static void setReg(soc_reg_t r, uint32_t v) {
        ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, r, 0, 0), v), 0);
    }
    static uint32_t getReg(soc_reg_t r) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, 0, 0), &v), 0);
        return v;
    }
    static uint32_t addr(soc_mem_t mem, int index) {
        return soc_mem_addr(0, mem, SOC_INFO(0).mem_block_any[mem], index);
    }
    static void setPool(int i, uint32_t v) {
        ASSERT_TRUE(chip::switchChip().setTableEntry(addr(MMU_CFAPm, i), &v, 1));
    }
    static uint32_t pool(int i) {
        uint32_t v = 0;
        EXPECT_TRUE(chip::switchChip().tableEntry(addr(MMU_CFAPm, i), &v, 1));
        return v;
    }
    static void badCell(soc_mem_t mem, int i) {
        ASSERT_TRUE(chip::switchChip().badTableCell(addr(mem, i)));
    }
};

TEST_F(CfapTest, BadCellIsSwappedToTheEndAndRemoved) {
    badCell(MMU_CBPCELLHEADERm, 100);
    EXPECT_EQ(soc_mem_cfap_init(0), 0);
    EXPECT_EQ(pool(100), 4095u);
    EXPECT_EQ(pool(4095), 100u);
    EXPECT_EQ(pool(99), 99u);
    EXPECT_EQ(getReg(CFAPCONFIGr), 4094u);
    uint32_t t = getReg(CFAPFULLTHRESHOLDr);
    EXPECT_EQ(soc_reg_field_get(0, CFAPFULLTHRESHOLDr, t, CFAPFULLSETPOINTf), 3999u);
    EXPECT_EQ(soc_reg_field_get(0, CFAPFULLTHRESHOLDr, t, CFAPFULLRESETPOINTf), 3899u);
    EXPECT_NE(printed().find("soc_mem_cfap_init: unit 0: detected and removed 1 bad entries\n"),
              std::string::npos)
        << printed();
}

// The rest test a shorter header table (the tested range follows it) with one pattern.
TEST_F(CfapTest, BadCellsInDataTablesAndAtTheEnd) {
    ScopedConfig config;
    config.set("cfap_tests", "0x10");
    config.set("memmax_MMU_CBPCELLHEADER", "511");
    ASSERT_EQ(soctest::attachModel(), 0);
    fill();
    badCell(MMU_CBPDATA3m, 200);
    badCell(MMU_CBPPKTHEADER1m, 511);
    badCell(MMU_CBPCELLHEADERm, 510);
    EXPECT_EQ(soc_mem_cfap_init(0), 0);
    // 200 takes the highest good index; the bad ones at the end stay where they are.
    EXPECT_EQ(pool(200), 509u);
    EXPECT_EQ(pool(509), 200u);
    EXPECT_EQ(pool(510), 510u);
    EXPECT_EQ(pool(511), 511u);
    EXPECT_EQ(pool(4095), 4095u) << "outside the tested range";
    EXPECT_EQ(getReg(CFAPCONFIGr), 4092u);
    EXPECT_NE(printed().find("detected and removed 3 bad entries\n"), std::string::npos);
}

TEST_F(CfapTest, UnusableChipLeavesThePoolAlone) {
    struct Case {
        std::vector<int> bad;
        const char *text;
    };
    std::vector<int> half;
    for (int i = 64; i < 128; ++i) half.push_back(i);  // half of 128, none of them low
    const Case cases[] = {
        {{10}, "soc_mem_cfap_init: unit 0: Chip unusable, 1 error(s) in low entries\n"},
        {{0, 62, 63}, "soc_mem_cfap_init: unit 0: Chip unusable, 2 error(s) in low entries\n"},
        {half, "soc_mem_cfap_init: unit 0: Chip unusable, too many bad entries (64)\n"},
    };
    ScopedConfig config;
    config.set("cfap_tests", "0x10");
    config.set("memmax_MMU_CBPCELLHEADER", "127");
    ASSERT_EQ(soctest::attachModel(), 0);
    fill();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        chip::switchChip().clearFaults();
        for (int i : c.bad) badCell(MMU_CBPCELLHEADERm, i);
        soctest::clearMessages();
        EXPECT_EQ(soc_mem_cfap_init(0), -11);
        EXPECT_NE(printed().find(c.text), std::string::npos) << printed();
        EXPECT_EQ(pool(10), 10u);
        EXPECT_EQ(getReg(CFAPCONFIGr), 4095u);
    }
}

}  // namespace

namespace {

// A parity switch that fails ends the set-up with its failure, the pool untouched (the cells were
// not all tested). With no patterns the set-up reads CFAPCONFIG, then reads MEMFAILINTMASK and
// MISCCONFIG to switch the header table's check off (nothing to write: both are 0), then again
// to switch it on.
TEST_F(CfapTest, FailedParitySwitchIsReported) {
    struct Case {
        const char *name;
        int after;  // S-channel operations that succeed first
        bool disable_text;
    };
    const Case cases[] = {{"off", 1, true}, {"on", 3, false}};
    ScopedConfig config;
    config.set("cfap_tests", "0");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        badCell(MMU_CBPCELLHEADERm, 100);
        soctest::clearMessages();
        chip::switchChip().failSchan(1, c.after);
        EXPECT_EQ(soc_mem_cfap_init(0), -11);
        EXPECT_EQ(
            soctest::messagesOf(DK_CM_ERR).find(
                "Unable to disable parity warnings on MMU_CBPCELLHEADER\n") != std::string::npos,
            c.disable_text)
            << soctest::messagesOf(DK_CM_ERR);
        EXPECT_EQ(getReg(CFAPCONFIGr), 4095u);
        chip::switchChip().clearFaults();
    }
}

}  // namespace
