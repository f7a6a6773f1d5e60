// Register symbols and references over unit 0's chip description: names and aliases, index
// ranges, port lists, no-diagonal arrays, the list limit, table names and indexes, CMIC names and
// the symbol table's start-up line.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "sal/appl/io.h"
#include "shell/regs/symtab.h"
#include "soc/drv/control.h"
#include "soc/drv/pci.h"
#include "soc/mem.h"
#include "test/shell/reg_override.h"
#include "test/shell/shell_fixture.h"

namespace {

// The first valid register of unit 0 that meets pred, -1 when none.
soc_reg_t findReg(const std::function<bool(soc_reg_t, const soc_reg_info_t &)> &pred) {
    for (soc_reg_t r = 0; r < NUM_SOC_REG; r++)
        if (SOC_REG_IS_VALID(0, r) && pred(r, *soc_reg_info(0, r))) return r;
    return -1;
}

bool isArray(const soc_reg_info_t &ri) {
    return (ri.flags & SOC_REG_FLAG_ARRAY) != 0;
}

std::string lower(const char *s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

// Debug classes on for a scope, the previous mask restored after.
class ScopedDebug {
  public:
    explicit ScopedDebug(uint32_t mask) : old_(debugk_select(mask)) {}
    ~ScopedDebug() { debugk_select(old_); }
    ScopedDebug(const ScopedDebug &) = delete;
    ScopedDebug &operator=(const ScopedDebug &) = delete;

  private:
    uint32_t old_;
};

class ShellSymtab : public shelltest::UnitZero {
  protected:
    void SetUp() override {
        ASSERT_EQ(init_symtab(), 0);
        ASSERT_EQ(soc_regaddrlist_alloc(&list), 0);
    }
    void TearDown() override { soc_regaddrlist_free(&list); }
    int parse(const std::string &ref) { return parse_symbolic_reference(0, &list, ref.c_str()); }
    // "idx/port/block" of every record, for comparing two references.
    std::string records() {
        std::string out;
        for (int i = 0; i < list.count; i++) {
            const soc_regaddrinfo_t &a = list.ainfo[i];
            out += std::to_string(a.reg) + ":" + std::to_string(a.idx) + "/" +
                   std::to_string(a.port) + "/" + std::to_string(a.block) + "@" +
                   std::to_string(a.addr) + " ";
        }
        return out;
    }
    soc_regaddrlist_t list{};
};

TEST_F(ShellSymtab, NamesAliasesAndCase) {
    const soc_reg_t r = findReg([](soc_reg_t reg, const soc_reg_info_t &ri) {
        return soc_reg_alias[reg] != nullptr && soc_reg_alias[reg][0] != 0 &&
               ri.regtype == soc_genreg;
    });
    const soc_reg_t g = r >= 0 ? r : findReg([](soc_reg_t, const soc_reg_info_t &ri) {
        return ri.regtype == soc_genreg;
    });
    ASSERT_GE(g, 0);
    ASSERT_EQ(parse(soc_reg_name[g]), 0);
    const std::string byName = records();
    EXPECT_GT(list.count, 0);
    for (int i = 0; i < list.count; i++) {
        EXPECT_EQ(list.ainfo[i].reg, g);
        EXPECT_EQ(list.ainfo[i].valid, 1);
        EXPECT_EQ(list.ainfo[i].field, INVALIDf);
        EXPECT_EQ(list.ainfo[i].cos, -1);
    }
    ASSERT_EQ(parse(lower(soc_reg_name[g])), 0);
    EXPECT_EQ(records(), byName);
    ASSERT_EQ(parse(std::string("$") + soc_reg_name[g]), 0);
    EXPECT_EQ(records(), byName);
    if (r >= 0) {
        ASSERT_EQ(parse(soc_reg_alias[r]), 0);
        EXPECT_EQ(records(), byName);
    }
    EXPECT_EQ(symtab_lookup(0, lower(soc_reg_name[g]).c_str()), g);
    EXPECT_EQ(parse("NO_SUCH_REGISTER"), -1);
    EXPECT_EQ(list.count, 0);
}

TEST_F(ShellSymtab, IndexRanges) {
    const soc_reg_t scalar = findReg([](soc_reg_t, const soc_reg_info_t &ri) {
        return !isArray(ri) && ri.regtype == soc_genreg;
    });
    ASSERT_GE(scalar, 0);
    {
        ScopedDebug dbg(DK_WARN);
        qeltest::CaptureStdout out;
        EXPECT_EQ(parse(std::string(soc_reg_name[scalar]) + "[0]"), -1);
        EXPECT_NE(out.text().find("bad index specification"), std::string::npos) << out.text();
    }
    // An array port register of at least 6 elements without the no-diagonal flag.
    const soc_reg_t arr = findReg([](soc_reg_t, const soc_reg_info_t &ri) {
        return isArray(ri) && ri.numels >= 6 && ri.regtype == soc_portreg &&
               (ri.flags & SOC_REG_FLAG_NO_DGNL) == 0;
    });
    ASSERT_GE(arr, 0);
    const std::string name = soc_reg_name[arr];
    ASSERT_EQ(parse(name + ".ge0"), 0);
    EXPECT_EQ(list.count, soc_reg_info(0, arr)->numels);
    for (int i = 0; i < list.count; i++) EXPECT_EQ(list.ainfo[i].idx, i);

    ASSERT_EQ(parse(name + ".ge0[2-5]"), 0);
    const std::string want = records();
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.ainfo[0].idx, 2);
    EXPECT_EQ(list.ainfo[3].idx, 5);
    ASSERT_EQ(parse(name + "(2-5).ge0"), 0);
    EXPECT_EQ(records(), want);
    ASSERT_EQ(parse(name + "[2-5].ge0"), 0);
    EXPECT_EQ(records(), want);
    {
        ScopedDebug dbg(DK_WARN);
        qeltest::CaptureStdout out;
        ASSERT_EQ(parse(name + ".ge0[2-5"), 0);
        EXPECT_EQ(records(), want);
        EXPECT_NE(out.text().find("Could not parse index in 2-5."), std::string::npos)
            << out.text();
    }
    EXPECT_EQ(parse(name + ".ge0[5-2]"), -1);
    EXPECT_EQ(parse(name + ".ge0[" + std::to_string(soc_reg_info(0, arr)->numels) + "]"), -1);
}

TEST_F(ShellSymtab, PortRegisters) {
    const soc_reg_t pr = findReg([](soc_reg_t, const soc_reg_info_t &ri) {
        return !isArray(ri) && ri.regtype == soc_portreg && (ri.block & SOC_BLK_GPORT) != 0;
    });
    ASSERT_GE(pr, 0);
    const std::string name = soc_reg_name[pr];
    ASSERT_EQ(parse(name + ".ge0-ge3"), 0);
    ASSERT_EQ(list.count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(list.ainfo[i].idx, -1);
        EXPECT_EQ(list.ainfo[i].port, SOC_INFO(0).ge.port[i]);
        EXPECT_EQ(list.ainfo[i].addr, soc_reg_addr(0, pr, SOC_INFO(0).ge.port[i], -1));
    }
    EXPECT_EQ(parse(name + ".ge0.x"), -1);
    // Without FIRST: every port of the blocks carrying the register, in ascending order.
    ASSERT_EQ(parse(name), 0);
    EXPECT_GE(list.count, 4);
    for (int i = 1; i < list.count; i++) EXPECT_LT(list.ainfo[i - 1].port, list.ainfo[i].port);
    // A port of a block type that does not carry the register fails the whole reference.
    if ((soc_reg_info(0, pr)->block & (SOC_BLK_CMIC | SOC_BLK_CPIC)) == 0) {
        EXPECT_EQ(parse(name + ".cpu0"), -1);
    }
}

// A non-array gport port register, the base of the synthetic kinds below.
soc_reg_t gportReg() {
    return findReg([](soc_reg_t, const soc_reg_info_t &ri) {
        return !isArray(ri) && ri.regtype == soc_portreg && ri.block == SOC_BLK_GPORT;
    });
}

TEST_F(ShellSymtab, NoDiagonalSkipsOwnPort) {
    const soc_reg_t r = gportReg();
    ASSERT_GE(r, 0);
    soc_reg_info_t info = *soc_reg_info(0, r);
    info.flags |= SOC_REG_FLAG_ARRAY | SOC_REG_FLAG_NO_DGNL;
    info.numels = 8;
    shelltest::ScopedRegOverride over(r, info);
    ASSERT_EQ(parse(std::string(soc_reg_name[r]) + ".ge0-ge7"), 0);
    int own = 0;
    for (int i = 0; i < list.count; i++) {
        EXPECT_NE(list.ainfo[i].idx, list.ainfo[i].port);
        if (list.ainfo[i].port < 8) own++;
    }
    // Each of ge0-ge7 whose port number lies in 0..7 loses one element.
    EXPECT_EQ(list.count, 8 * 8 - own / 7);
    EXPECT_LT(list.count, 64);
}

TEST_F(ShellSymtab, TooManyInstancesStopsAtTheListEnd) {
    const soc_reg_t r = gportReg();
    ASSERT_GE(r, 0);
    soc_reg_info_t info = *soc_reg_info(0, r);
    info.flags |= SOC_REG_FLAG_ARRAY;
    info.numels = 64;  // 64 elements over 52 ports: past the list's 1,080 records
    shelltest::ScopedRegOverride over(r, info);
    ScopedDebug dbg(DK_WARN);
    qeltest::CaptureStdout out;
    EXPECT_EQ(parse(soc_reg_name[r]), -1);
    EXPECT_EQ(list.count, SOC_REGADDRLIST_SIZE);
    EXPECT_NE(out.text().find(std::string("Register ") + soc_reg_name[r] + ": too many instances"),
              std::string::npos)
        << out.text();
}

TEST_F(ShellSymtab, CosRegisters) {
    const soc_reg_t r = findReg([](soc_reg_t, const soc_reg_info_t &ri) {
        return !isArray(ri) && ri.regtype == soc_genreg && ri.block == SOC_BLK_GPORT;
    });
    ASSERT_GE(r, 0);
    soc_reg_info_t info = *soc_reg_info(0, r);
    info.regtype = soc_cosreg;
    shelltest::ScopedRegOverride over(r, info);
    int gblocks = 0;
    for (int b = 0; b < SOC_INFO(0).block_num; b++)
        if (SOC_INFO(0).block_valid[b] &&
            static_cast<uint32_t>(SOC_CONTROL(0)->chip_driver->block_info[b].type) == SOC_BLK_GPORT)
            gblocks++;
    ASSERT_GT(gblocks, 0);
    const std::string name = soc_reg_name[r];
    ASSERT_EQ(parse(name), 0);
    EXPECT_EQ(list.count, 8 * gblocks);
    EXPECT_EQ(list.ainfo[0].cos, 0);
    EXPECT_EQ(list.ainfo[list.count - 1].cos, 7);
    EXPECT_EQ(list.ainfo[0].idx, -1);
    ASSERT_EQ(parse(name + ".2-3"), 0);
    EXPECT_EQ(list.count, 2 * gblocks);
    EXPECT_EQ(parse(name + ".8"), -1);
    EXPECT_EQ(parse(name + ".1.ipipe"), -1);  // a block type that does not carry it
}

TEST_F(ShellSymtab, CmicRegisters) {
    const soc_reg_t c = findReg([](soc_reg_t, const soc_reg_info_t &ri) {
        return ri.regtype == soc_cpureg && !isArray(ri);
    });
    ASSERT_GE(c, 0);
    ASSERT_EQ(parse(soc_reg_name[c]), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.ainfo[0].block, SOC_INFO(0).cmic_block);
    EXPECT_EQ(list.ainfo[0].port, REG_ANY_PORT);
    EXPECT_EQ(parse(std::string(soc_reg_name[c]) + ".cmic"), 0);
    EXPECT_EQ(parse(std::string(soc_reg_name[c]) + ".ipipe"), -1);

    uint32_t off = 1, off2 = 2;
    ASSERT_EQ(parse_cmic_regname(0, "CMIC_SCHAN_CTRL", &off), 0);
    ASSERT_EQ(parse_cmic_regname(0, "schan_ctrl", &off2), 0);
    EXPECT_EQ(off, off2);
    EXPECT_STREQ(soc_pci_off2name(0, off), "CMIC_SCHAN_CTRL");
    ASSERT_EQ(parse_cmic_regname(0, "0x1233", &off), 0);
    EXPECT_EQ(off, 0x1233u);
    EXPECT_EQ(parse_cmic_regname(0, "CMIC_NO_SUCH", &off), -1);
}

TEST(ShellRanges, ParseRangeTable) {
    struct Case {
        const char *low, *high;
        int rv, min, max;
    } cases[] = {{nullptr, nullptr, 0, 0, 7}, {"", nullptr, 0, 0, 7},    {"all", nullptr, 0, 0, 7},
                 {"3", nullptr, 0, 3, 3},     {"3", "", 0, 3, 3},        {"2", "5", 0, 2, 5},
                 {"0x2", "0x7", 0, 2, 7},     {"5", "2", -1, 0, 0},      {"8", nullptr, -1, 0, 0},
                 {"2", "8", -1, 0, 0},        {"zz", nullptr, -1, 0, 0}, {"1x", nullptr, -1, 0, 0},
                 {"2", "5q", -1, 0, 0},       {"2", "-", -1, 0, 0}};
    for (const Case &c : cases) {
        int min = -9, max = -9;
        EXPECT_EQ(diag_parse_range(c.low, c.high, &min, &max, 0, 7), c.rv)
            << (c.low ? c.low : "null") << "-" << (c.high ? c.high : "null");
        if (c.rv == 0) {
            EXPECT_EQ(min, c.min);
            EXPECT_EQ(max, c.max);
        }
    }
}

TEST_F(ShellSymtab, CosAndBlockRanges) {
    struct Case {
        const char *text;
        int rv, min, max;
    } cos[] = {{"", 0, 0, 7},      {"all", 0, 0, 7}, {"3", 0, 3, 3},
               {"2-5", 0, 2, 5},   {"8", -1, 0, 0},  {"5-2", -1, 0, 0},
               {"2-58", -1, 0, 0}, {"x", -1, 0, 0},  {"2-", -1, 0, 0}};
    for (const Case &c : cos) {
        int min = -9, max = -9;
        EXPECT_EQ(parse_cos_range(0, c.text, &min, &max), c.rv) << c.text;
        if (c.rv == 0) {
            EXPECT_EQ(min, c.min) << c.text;
            EXPECT_EQ(max, c.max) << c.text;
        }
    }
    int min, max;
    uint32_t mask;
    ASSERT_EQ(parse_block_range(0, 0, "ipipe", &min, &max, &mask), 0);
    EXPECT_EQ(mask, SOC_BLK_IPIPE);
    EXPECT_EQ(max, SOC_INFO(0).block_num);
    ASSERT_EQ(parse_block_range(0, 0, "ge", &min, &max, &mask), 0);
    EXPECT_EQ(mask, SOC_BLK_GPIC | SOC_BLK_GPORT | SOC_BLK_XGPORT | SOC_BLK_SPORT);
    ASSERT_EQ(parse_block_range(0, 0, "*", &min, &max, &mask), 0);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(min, 0);
    ASSERT_EQ(parse_block_range(0, 0, "0", &min, &max, &mask), 0);
    EXPECT_EQ(min, max);
    EXPECT_EQ(SOC_INFO(0).port_type[SOC_INFO(0).block_port[min]] & SOC_BLK_PORT,
              SOC_INFO(0).port_type[SOC_INFO(0).block_port[min]]);
    EXPECT_EQ(parse_block_range(0, 0, "99", &min, &max, &mask), -1);
    EXPECT_EQ(parse_block_range(0, 0, "ipipe0x", &min, &max, &mask), -1);
    EXPECT_EQ(parse_block_range(0, 0, "nosuch", &min, &max, &mask), -1);
    const char *p = "17x";
    int number = -1;
    EXPECT_EQ(_parse_block(0, &p, &number), 0);
    EXPECT_EQ(number, 17);
    EXPECT_STREQ(p, "x");
}

TEST_F(ShellSymtab, MemoryNamesAndIndexes) {
    soc_mem_t mem = -1;
    int block = 5;
    ASSERT_EQ(parse_memory_name(0, &mem, "l2x", &block), 0);
    EXPECT_STREQ(soc_mem_name[mem], "L2X");
    EXPECT_EQ(block, -1);
    soc_mem_t byUf = -1;
    ASSERT_EQ(parse_memory_name(0, &byUf, soc_mem_ufname[mem], nullptr), 0);
    EXPECT_EQ(byUf, mem);
    if (soc_mem_ufalias[mem] != nullptr && soc_mem_ufalias[mem][0] != 0) {
        ASSERT_EQ(parse_memory_name(0, &byUf, soc_mem_ufalias[mem], nullptr), 0);
        EXPECT_EQ(byUf, mem);
    }
    EXPECT_EQ(parse_memory_name(0, &mem, "", nullptr), -1);
    EXPECT_EQ(parse_memory_name(0, &mem, "nosuchtable", nullptr), -1);
    EXPECT_EQ(parse_memory_name(0, &mem, "l2x.0", nullptr), -1);  // a block part needs a pointer

    // A table held in at least two blocks: .0 and .1 select the first two, one past the end fails.
    soc_mem_t multi = -1;
    int nblk = 0;
    for (soc_mem_t m = 0; m < NUM_SOC_MEM && multi < 0; m++) {
        if (!SOC_MEM_IS_VALID(0, m) || (SOC_MEM_INFO(0, m).flags & SOC_MEM_FLAG_VALID) == 0)
            continue;
        nblk = __builtin_popcount(SOC_MEM_INFO(0, m).blocks);
        if (nblk >= 2) multi = m;
    }
    if (multi >= 0) {
        const std::string n = soc_mem_name[multi];
        const uint32_t bits = SOC_MEM_INFO(0, multi).blocks;
        const int b0 = __builtin_ctz(bits), b1 = __builtin_ctz(bits & (bits - 1));
        ASSERT_EQ(parse_memory_name(0, &mem, (n + ".0").c_str(), &block), 0);
        EXPECT_EQ(block, b0);
        ASSERT_EQ(parse_memory_name(0, &mem, (n + ".1").c_str(), &block), 0);
        EXPECT_EQ(block, b1);
        qeltest::CaptureStdout out;
        EXPECT_EQ(parse_memory_name(0, &mem, (n + "." + std::to_string(nblk)).c_str(), &block), -1);
        EXPECT_EQ(out.text(), "ERROR: memory " + std::string(soc_mem_ufname[multi]) + "." +
                                  std::to_string(nblk) + " is not valid (not enough blocks)\n");
    }

    ASSERT_EQ(parse_memory_name(0, &mem, "L2X", nullptr), 0);
    const int saved = SOC_MEM_INDEX_MAX(0, mem);
    EXPECT_EQ(parse_memory_index(0, mem, "min"), SOC_MEM_INFO(0, mem).index_min);
    SOC_MEM_INDEX_MAX(0, mem) = 1023;
    EXPECT_EQ(parse_memory_index(0, mem, "max"), 1023);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(parse_memory_index(0, mem, "2000"), 2000);
        EXPECT_EQ(out.text(), "WARNING: index 2000 out of range for memory " +
                                  std::string(soc_mem_ufname[mem]) + "\n");
    }
    SOC_MEM_INDEX_MAX(0, mem) = saved;
    qeltest::CaptureStdout quiet;
    EXPECT_EQ(parse_memory_index(0, mem, "5"), 5);
    EXPECT_EQ(quiet.text(), "");
}

}  // namespace
