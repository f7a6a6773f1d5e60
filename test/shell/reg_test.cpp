// Register spaces and access on unit 0: the space table, reads and writes by number in every
// space with their alignment rules, decoded printing (wrap column, changed-only, raw, hex) and
// field assignment lists.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "shell/regs/reg.h"
#include "shell/regs/symtab.h"
#include "shell/util.h"
#include "soc/phy/miim.h"
#include "soc/drv/pci.h"
#include "test/shell/reg_override.h"
#include "test/shell/shell_fixture.h"

namespace {

// Exercises register access and printing against unit 0 and compares the exact console text as
// well as the return codes. Most tests that need a register do not name one: findReg scans the
// chip's description for the first valid register matching a predicate, fieldReg narrows that to
// registers whose fields can be assigned, and first() resolves the choice to a concrete address.
// Calls then run under a stdout capture, and expected strings are built from the same description,
// so they follow whichever register was chosen. The chip and its description are shared state, so
// a test that changes either puts it back.
soc_reg_t findReg(const std::function<bool(soc_reg_t, const soc_reg_info_t &)> &pred) {
    for (soc_reg_t r = 0; r < NUM_SOC_REG; r++)
        if (SOC_REG_IS_VALID(0, r) && pred(r, *soc_reg_info(0, r))) return r;
    // No match gives -1, so callers check with ASSERT_GE(r, 0) before using the result as an
    // index.
    return -1;
}

// A 32-bit general register of one block with at least n fields, none wider than 31 bits.
soc_reg_t fieldReg(int n) {
    return findReg([n](soc_reg_t, const soc_reg_info_t &ri) {
        if (ri.regtype != soc_genreg || (ri.flags & SOC_REG_FLAG_ARRAY) != 0 || ri.nFields < n ||
            (ri.flags & (SOC_REG_FLAG_RO | SOC_REG_FLAG_COUNTER)) != 0)
            return false;
        // One field of 32 bits or more, or one read-only or write-only field, rules out the whole
        // register, since the tests assign to fields by position without looking at their flags.
        for (int f = 0; f < ri.nFields; f++)
            if (ri.fields[f].len >= 32 || (ri.fields[f].flags & (SOCF_RO | SOCF_WO)) != 0)
                return false;
        return true;
    });
}

class ShellReg : public shelltest::UnitZero {
  protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test starts without
    // the symbol table.
    void SetUp() override { ASSERT_EQ(init_symtab(), 0); }
    // The first instance of a register.
    soc_regaddrinfo_t first(soc_reg_t reg) {
        // EXPECT is used here because the ASSERT macros return void and cannot appear in a
        // function that returns a value. The entry is copied out before the list is freed.
        soc_regaddrlist_t list{};
        EXPECT_EQ(soc_regaddrlist_alloc(&list), 0);
        EXPECT_EQ(parse_symbolic_reference(0, &list, soc_reg_name[reg]), 0);
        soc_regaddrinfo_t a = list.ainfo[0];
        soc_regaddrlist_free(&list);
        return a;
    }
};

TEST_F(ShellReg, SpaceTable) {
    // This one is an ASSERT because the next line dereferences the result.
    ASSERT_NE(regtype_lookup_name("pcim"), nullptr);
    EXPECT_EQ(regtype_lookup_name("pcim")->type, soc_cpureg);
    EXPECT_EQ(regtype_lookup_name("Schan")->type, soc_schan_reg);
    EXPECT_EQ(regtype_lookup_name("mem")->type, soc_mem_word_reg);
    EXPECT_EQ(regtype_lookup_name("nope"), nullptr);
    qeltest::CaptureStdout out;
    regtype_print_all();
    const std::string t = out.text();
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with this heading and its first row.
    EXPECT_EQ(t.rfind("Register types supported by setreg, getreg, and dump:\n\tPCIC       -PCI "
                      "Configuration space\n",
                      0),
              0u)
        << t;
    EXPECT_NE(t.find("\tPHY        -PHY registers via MII (phyID<<8|phyADDR)\n"),
              std::string::npos);
}

TEST_F(ShellReg, GetAndSetBySpace) {
    qeltest::CaptureStdout out;
    uint64_t v = 0;
    // PHY 0x105: register 5 of the PHY at MDIO address 1.
    uint16_t direct = 0;
    // The expected value comes from a direct MDIO read, with 0x105 split by hand: 0x105 >> 8 is
    // PHY 1 and the low byte is register 5.
    ASSERT_EQ(soc_miim_read(0, 1, 5, &direct), 0);
    // Captured text accumulates across calls, so it is cleared before each call whose whole output
    // is compared.
    out.clear();
    ASSERT_EQ(_reg_get_by_type(0, 0x105, soc_phy_reg, &v, REG_PRINT_DO_PRINT), 0);
    EXPECT_EQ(v, direct);
    char num[40];
    format_uint64(num, direct);
    EXPECT_EQ(out.text(), std::string("phy[0x105] = ") + num + "\n");
    out.clear();
    ASSERT_EQ(_reg_get_by_type(0, 0x105, soc_phy_reg, &v, REG_PRINT_DO_PRINT | REG_PRINT_HEX), 0);
    char hex[16];
    // In hex mode the name and address prefix is dropped, leaving eight zero-padded digits: a
    // value of 0x1140 would print as 00001140.
    snprintf(hex, sizeof hex, "%08x\n", direct);
    EXPECT_EQ(out.text(), hex);

    // CMIC by offset, aligned only (reads and, unlike the word below, writes).
    uint32_t off = 0;
    ASSERT_EQ(parse_cmic_regname(0, "CMIC_SCHAN_CTRL", &off), 0);
    out.clear();
    // With flags 0 the value comes back only through v, and nothing may be printed.
    ASSERT_EQ(_reg_get_by_type(0, off, soc_cpureg, &v, 0), 0);
    EXPECT_EQ(v, soc_cmic_read(0, off));
    EXPECT_EQ(out.text(), "");
    // Each row breaks its space's alignment and must give -1 with exactly this message. 0x80001002
    // is even, so it fails only the word rule; the halfword rows need odd addresses.
    struct Bad {
        int type;
        uint32_t addr;
        bool set;
        const char *msg;
    } bad[] = {{soc_cpureg, 2, false, "ERROR: PCI memory addr must be multiple of 4\n"},
               {soc_cpureg, 2, true, "ERROR: PCI memory addr must be multiple of 4\n"},
               {soc_pci_cfg_reg, 6, false, "ERROR: PCI config addr must be multiple of 4\n"},
               {soc_mem_word_reg, 0x80001002, false, "ERROR: memory addr must be multiple of 4\n"},
               {soc_mem_word_reg, 0x80001001, true, "ERROR: memory addr must be multiple of 4\n"},
               {soc_mem_hword_reg, 0x80001001, false, "ERROR: memory addr must be multiple of 2\n"},
               {soc_mem_hword_reg, 0x80001003, true, "ERROR: memory addr must be multiple of 2\n"}};
    for (const Bad &b : bad) {
        out.clear();
        EXPECT_EQ(b.set ? _reg_set_by_type(0, b.addr, b.type, 0)
                        : _reg_get_by_type(0, b.addr, b.type, &v, REG_PRINT_DO_PRINT),
                  -1)
            << b.type << " " << b.addr;
        EXPECT_EQ(out.text(), b.msg);
    }
    // The hook is in place before the three calls with unsupported types, and each call must both
    // return -1 and add one recorded assertion, hence the total of 3.
    shelltest::ScopedAssertHook hook;
    EXPECT_EQ(_reg_get_by_type(0, 0, soc_spi_reg, &v, 0), -1);
    EXPECT_EQ(_reg_set_by_type(0, 0, soc_spi_reg, 0), -1);
    EXPECT_EQ(_reg_get_by_type(0, 0, 11, &v, 0), -1);
    EXPECT_EQ(shelltest::asserts().size(), 3u);
}

TEST_F(ShellReg, InternalByAddressPrintsDecoded) {
    const soc_reg_t r = fieldReg(2);
    ASSERT_GE(r, 0);
    soc_regaddrinfo_t a = first(r);
    ASSERT_EQ(_reg_set_by_type(0, a.addr, soc_schan_reg, 0x3), 0);
    uint64_t v = 0;
    qeltest::CaptureStdout out;
    ASSERT_EQ(_reg_get_by_type(0, a.addr, soc_schan_reg, &v, REG_PRINT_DO_PRINT | REG_PRINT_HEX),
              0);
    // The hex flag does not apply to a numeric internal address: decoded form.
    EXPECT_NE(out.text().find(std::string(soc_reg_name[r])), std::string::npos) << out.text();
    EXPECT_NE(out.text().find(": <"), std::string::npos) << out.text();
    uint64_t back = 0;
    // Reading again through soc_anyreg_read, with the resolved address info instead of a number,
    // checks the by-address path against a second route.
    ASSERT_EQ(soc_anyreg_read(0, &a, &back), 0);
    EXPECT_EQ(v, back);
    // Puts the reset value back after the 0x3 written above. The high half is widened to 64 bits
    // before the shift, because shifting a 32-bit value by 32 is undefined.
    ASSERT_EQ(_reg_set_by_type(0, a.addr, soc_schan_reg,
                               (uint64_t(soc_reg_info(0, r)->rst_val_hi) << 32) |
                                   soc_reg_info(0, r)->rst_val_lo),
              0);
}

TEST_F(ShellReg, ReservedAddressPrintsTextAddressValue) {
    soc_regaddrinfo_t a{};
    a.addr = 0x12345;
    a.valid = 1;
    // With reg at -1 there is no description to decode with, so the print falls back to the bare
    // address and value. The changed-only flag makes no difference either, which is why the same
    // line is expected twice.
    a.reg = -1;
    a.idx = a.block = a.port = a.cos = -1;
    a.field = -1;
    qeltest::CaptureStdout out;
    reg_print(0, &a, 0x1f, 0, ",", 62);
    reg_print(0, &a, 0x1f, REG_PRINT_CHG, ",", 62);
    EXPECT_EQ(out.text(), "Reserved[0x12345]=0x1f\nReserved[0x12345]=0x1f\n");
}

TEST_F(ShellReg, PrintWrapsAndChangedOnly) {
    const soc_reg_t r = fieldReg(6);
    ASSERT_GE(r, 0);
    const soc_reg_info_t &ri = *soc_reg_info(0, r);
    soc_regaddrinfo_t a = first(r);
    const uint64_t rst = (uint64_t(ri.rst_val_hi) << 32) | ri.rst_val_lo;
    qeltest::CaptureStdout out;
    // At the reset value no field counts as changed, and then even the register name is left out.
    reg_print(0, &a, rst, REG_PRINT_CHG, ",", 62);
    EXPECT_EQ(out.text(), "");

    reg_print(0, &a, rst, 0, ",", 62);
    const std::string full = out.text();
    std::istringstream lines(full);
    std::string line, prev;
    int n = 0;
    while (std::getline(lines, line)) {
        // The first line has no predecessor, so the checks start with the second: each
        // continuation is indented by at least three spaces and follows a line ending in a comma,
        // so a break never splits a field.
        if (n++ > 0) {
            EXPECT_EQ(line.rfind("   ", 0), 0u) << full;
            EXPECT_EQ(prev.back(), ',') << full;
        }
        prev = line;
    }
    EXPECT_GT(n, 1) << full;  // six fields or more pass column 62
    EXPECT_EQ(full.substr(full.size() - 2), ">\n");
    EXPECT_EQ(full.find(soc_reg_name[r]), 0u);

    // One field changed: only it is shown.
    const soc_field_info_t &f = ri.fields[0];
    uint64_t v = rst;
    // Flipping the lowest bit always differs from the reset value and still fits the field: 0
    // becomes 1, 5 becomes 4.
    const uint64_t fv = soc_reg64_field_get(0, r, rst, f.field) ^ 1;
    soc_reg64_field_set(0, r, &v, f.field, fv);
    out.clear();
    reg_print(0, &a, v, REG_PRINT_CHG, ",", 62);
    char num[40];
    format_uint64(num, fv);
    const std::string want = std::string(": <") + soc_fieldnames[f.field] + "=" + num + ">\n";
    // Only the tail is compared, because the text before it depends on the register. The size
    // check keeps the subtraction below from wrapping around.
    ASSERT_GE(out.text().size(), want.size());
    EXPECT_EQ(out.text().substr(out.text().size() - want.size()), want) << out.text();

    out.clear();
    reg_print(0, &a, 0x1f, REG_PRINT_RAW, ",", 62);
    // 7 is the length of the expected tail, counting the newline.
    EXPECT_EQ(out.text().substr(out.text().size() - 7), "]=0x1f\n") << out.text();
    out.clear();
    // The hex form takes precedence over changed-only: the full value is printed, not a list of
    // differing fields.
    reg_print(0, &a, 0x1f, REG_PRINT_HEX | REG_PRINT_CHG, ",", 62);
    EXPECT_EQ(out.text(), "0000001f\n");
}

TEST_F(ShellReg, ModifyFieldsTable) {
    const soc_reg_t r = fieldReg(2);
    ASSERT_GE(r, 0);
    const soc_reg_info_t &ri = *soc_reg_info(0, r);
    const soc_field_info_t &f = ri.fields[0];
    const std::string fname = soc_fieldnames[f.field];
    // For a 4-bit field at bit 8, top is 0xf, fmask is 0xf00 and the first value that no longer
    // fits is 0x10.
    const uint64_t top = (1ull << f.len) - 1;
    const uint64_t fmask = top << f.bp;
    char topText[40], overText[40];
    snprintf(topText, sizeof topText, "0x%llx", static_cast<unsigned long long>(top));
    snprintf(overText, sizeof overText, "0x%llx", static_cast<unsigned long long>(top + 1));
    // Expected results assume the starting value 0xffffffff set in the loop. With a 4-bit field at
    // bit 8, assigning 1 gives 0xfffff1ff and mask 0xf00, while a leading clear zeroes the other
    // bits and widens the mask to all ones. Empty items between commas are skipped, but an item
    // with an empty name is an error.
    struct Case {
        std::string text;
        int rv;
        uint64_t value, mask;
        std::string msg;
    } cases[] = {
        {"clear," + fname + "=1", 0, 1ull << f.bp, ~0ull, ""},
        {fname + "=1", 0, (0xffffffffull & ~fmask) | (1ull << f.bp), fmask, ""},
        {fname + "=" + topText, 0, 0xffffffffull | fmask, fmask, ""},
        {fname + "=" + overText, -1, 0, 0,
         std::string("Value \"") + overText + "\" too large for " + std::to_string(f.len) +
             "-bit field \"" + fname + "\".\n"},
        {"=5", -1, 0, 0, "Null field name\n"},
        {fname, -1, 0, 0,
         "Missing " + std::to_string(f.len) + "-bit value to assign to \"" + soc_reg_name[r] +
             "\" field \"" + fname + "\".\n"},
        {"NOFIELD=1", -1, 0, 0,
         std::string("No such field \"NOFIELD\" in register \"") + soc_reg_name[r] + "\".\n"},
        {",," + fname + "=0,,", 0, 0xffffffffull & ~fmask, fmask, ""},
        {std::string(300, 'a'), -1, 0, 0, "Syntax error: value list too long\n"},
    };
    for (const Case &c : cases) {
        qeltest::CaptureStdout out;
        // The mask starts at 7 to show that it is replaced and not merged into. Value and mask are
        // compared only on success; a failing list is held to its return code and message.
        uint64_t value = 0xffffffffull, mask = 7;
        EXPECT_EQ(modify_reg_fields(0, r, &value, &mask, c.text.c_str()), c.rv) << c.text;
        EXPECT_EQ(out.text(), c.msg) << c.text;
        if (c.rv == 0) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(mask, c.mask) << c.text;
        }
    }
}

TEST_F(ShellReg, ModifyFieldsOf64BitRegister) {
    const soc_reg_t r = fieldReg(2);
    ASSERT_GE(r, 0);
    soc_reg_info_t info = *soc_reg_info(0, r);
    // A 40-bit field at bit 8 sits above an 8-bit field at bit 0, reusing the register's own field
    // ids so that their names still resolve. The override copies the description but not this
    // array, so the array has to outlive it.
    static const soc_field_info_t wide[] = {{info.fields[0].field, 40, 8, 0},
                                            {info.fields[1].field, 8, 0, 0}};
    // These edits must come before the override is built, since it takes its own copy of info.
    info.flags |= SOC_REG_FLAG_64_BITS;
    info.fields = wide;
    info.nFields = 2;
    shelltest::ScopedRegOverride over(r, info);
    const std::string w = soc_fieldnames[wide[0].field];
    uint64_t value = 0xff, mask = 0;
    qeltest::CaptureStdout out;
    ASSERT_EQ(modify_reg_fields(0, r, &value, &mask, (w + "=0xff00000001").c_str()), 0)
        << out.text();
    // The low byte belongs to the other field and must survive: 0xff00000001 shifted up by 8, with
    // 0xff below it, is 0xff00000001ff.
    EXPECT_EQ(value, 0xff00000001ull << 8 | 0xff);
    EXPECT_EQ(mask, 0xffffffffffull << 8);
    // 0x10000000000 is 2 to the power 40, one more than the field can hold.
    EXPECT_EQ(modify_reg_fields(0, r, &value, &mask, (w + "=0x10000000000").c_str()), -1);
}

TEST_F(ShellReg, CollectCommaArgs) {
    args_t a{};
    ASSERT_EQ(diag_parse_args("REG A=1 B=2 C=3", nullptr, &a), 0);
    ASSERT_STREQ(args_next(&a), "REG");
    char buf[REG_FIELD_LIST_MAX + 1];
    // The first item is taken off by the caller and passed in; the call then consumes the
    // remaining arguments and joins them with commas.
    ASSERT_EQ(collect_comma_args(&a, buf, args_next(&a)), 0);
    EXPECT_STREQ(buf, "A=1,B=2,C=3");
    EXPECT_EQ(args_left(&a), 0);
    // Joined with a comma, these two arguments come to 261 characters, which is over the limit.
    const std::string longLine = "REG " + std::string(200, 'x') + " " + std::string(60, 'y');
    ASSERT_EQ(diag_parse_args(longLine.c_str(), nullptr, &a), 0);
    args_next(&a);
    qeltest::CaptureStdout out;
    EXPECT_EQ(collect_comma_args(&a, buf, args_next(&a)), -1);
    EXPECT_EQ(out.text(), "Syntax error: value list too long\n");
    // The arguments are used up on failure too, so none are left over to be read as something
    // else.
    EXPECT_EQ(args_left(&a), 0);
}

}  // namespace
