// Register access by id: fields, kinds, invalid ports and ids, the writes to every port or block,
// the walk over every instance with its address decode, address text and any-register access.
#include <set>
#include <string>
#include <tuple>

#include "soc/error.h"
#include "soc/reg.h"
#include "test/soc/access/access_fixture.h"

namespace {

using accesstest::assertions;
using soctest::ScopedConfig;

class RegTest : public accesstest::AccessTest {};

TEST_F(RegTest, FieldsOfARegisterValue) {
    attach();
    // L2_AGE_TIMER: AGE_ENA bit 20, AGE_VAL bits 19:0.
    EXPECT_EQ(soc_reg_field_get(0, L2_AGE_TIMERr, 0xff10012c, AGE_VALf), 0x12cu);
    // The bits above 20 are ones and belong to neither field, so a missing mask would show in the
    // result.
    EXPECT_EQ(soc_reg_field_get(0, L2_AGE_TIMERr, 0xff10012c, AGE_ENAf), 1u);
    uint32_t v = 0xffffffff;
    // Clearing AGE_VAL zeroes bits 0-19 and clearing AGE_ENA then zeroes bit 20, so 0xffffffff
    // goes to 0xfff00000 and to 0xffe00000; the bits above both fields stay.
    soc_reg_field_set(0, L2_AGE_TIMERr, &v, AGE_VALf, 0);
    EXPECT_EQ(v, 0xfff00000u);
    soc_reg_field_set(0, L2_AGE_TIMERr, &v, AGE_ENAf, 0);
    EXPECT_EQ(v, 0xffe00000u);
    EXPECT_EQ(assertionsText(), "");
    // A value too big for its field is reported and only its low bits are stored.
    soc_reg_field_set(0, L2_AGE_TIMERr, &v, AGE_ENAf, 3);
    // Of the value 3 only the low bit fits the one-bit field, so bit 20 is set again.
    EXPECT_EQ(v, 0xfff00000u);
    EXPECT_EQ(assertionsText(), "!VALUE_TOO_BIG_FOR_FIELD;");
    // A 32-bit field: GRPKT COUNT.
    EXPECT_EQ(soc_reg_field_get(0, GRPKTr, 0xdeadbeef, COUNTf), 0xdeadbeefu);
    // A field as wide as the register must take the whole value, with no mask or shift cutting it.
    v = 0;
    soc_reg_field_set(0, GRPKTr, &v, COUNTf, 0xdeadbeef);
    EXPECT_EQ(v, 0xdeadbeefu);
    // The 64-bit forms on a 32-bit register.
    uint64_t w = 0xffffffff00000000ull;
    // The high word is all ones to show that a set through the 64-bit form changes only the
    // field's bits.
    soc_reg64_field32_set(0, L2_AGE_TIMERr, &w, AGE_VALf, 0x5);
    EXPECT_EQ(w, 0xffffffff00000005ull);
    EXPECT_EQ(soc_reg64_field32_get(0, L2_AGE_TIMERr, w, AGE_VALf), 5u);
    soc_reg64_field_set(0, L2_AGE_TIMERr, &w, AGE_ENAf, 1);
    EXPECT_EQ(soc_reg64_field_get(0, L2_AGE_TIMERr, w, AGE_ENAf), 1u);
    EXPECT_EQ(soc_reg_field_length(0, L2_AGE_TIMERr, AGE_VALf), 20);
    // A missing field and an invalid register both give length 0, and the validity test gives 0
    // for a register id of -1 too, so neither needs the id checked beforehand.
    EXPECT_EQ(soc_reg_field_length(0, L2_AGE_TIMERr, COUNTf), 0);
    EXPECT_EQ(soc_reg_field_length(0, INVALIDr, COUNTf), 0);
    EXPECT_EQ(soc_reg_field_valid(0, GRPKTr, COUNTf), 1);
    EXPECT_EQ(soc_reg_field_valid(0, GRPKTr, AGE_VALf), 0);
    EXPECT_EQ(soc_reg_field_valid(0, -1, COUNTf), 0);
}

TEST_F(RegTest, MissingFieldIsReportedAndNothingIsTouched) {
    attach();
    uint32_t v = 0x1234;
    // GRPKT has no AGE_VAL. Each of the five calls adds one report in call order; the 64-bit get
    // is the third and its text differs from the others. Gets return 0 and sets leave the caller's
    // value alone.
    EXPECT_EQ(soc_reg_field_get(0, GRPKTr, v, AGE_VALf), 0u);
    soc_reg_field_set(0, GRPKTr, &v, AGE_VALf, 1);
    EXPECT_EQ(v, 0x1234u);
    uint64_t w = 0x1234;
    EXPECT_EQ(soc_reg64_field_get(0, GRPKTr, w, AGE_VALf), 0u);
    soc_reg64_field_set(0, GRPKTr, &w, AGE_VALf, 1);
    soc_reg64_field32_set(0, GRPKTr, &w, AGE_VALf, 1);
    EXPECT_EQ(w, 0x1234u);
    EXPECT_EQ(assertionsText(),
              "REG_FIELD_IS_VALID;REG_FIELD_IS_VALID;finfop;REG_FIELD_IS_VALID;"
              "REG_FIELD_IS_VALID;");
    assertions().clear();
    // The register is checked before the field, so an invalid register gives one report and its
    // field is not looked up.
    EXPECT_EQ(soc_reg_field_get(0, INVALIDr, v, COUNTf), 0u);
    EXPECT_EQ(assertionsText(), "SOC_REG_IS_VALID(unit, reg);");
}

TEST_F(RegTest, ModifyWithAFieldTheRegisterLacksTouchesNothing) {
    attach();
    // The count of bus operations is taken after attach(), which may use the bus itself. If it
    // doesn't move, not even the read half of the change was done.
    uint64_t starts = chip::switchChip().schanStarts();
    const soc_field_t fields[] = {AGE_VALf, COUNTf};
    const uint32_t values[] = {1, 2};
    // The first field exists and the second does not. Every field is checked before the bus is
    // used, so the register can't end up with only some of the fields changed.
    EXPECT_EQ(soc_reg_fields32_modify(0, L2_AGE_TIMERr, REG_ANY_PORT, 2, fields, values),
              SOC_E_PARAM);
    EXPECT_EQ(soc_reg_field32_modify(0, INVALIDr, REG_ANY_PORT, COUNTf, 1), SOC_E_PARAM);
    EXPECT_EQ(chip::switchChip().schanStarts(), starts);
}

TEST_F(RegTest, InvalidPortGivesAnAddressTheChipRefuses) {
    ScopedConfig cfg;
    cfg.set("pbmp_valid", "0x3fff");  // ports 0-13
    attach();
    // The bad port is reported, but the function still has to return some address. It is one that
    // the chip refuses, so a caller that goes on anyway gets SOC_E_FAIL instead of reaching
    // another port's register.
    uint32_t addr = soc_reg_addr(0, GRPKTr, 20, 0);
    EXPECT_EQ(assertionsText(), "SOC_PORT_VALID(unit,port);");
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, addr, &v), SOC_E_FAIL);
    EXPECT_EQ(soc_reg32_write(0, addr, 1), SOC_E_FAIL);
    // No instance of the chip changed: GRPKT of port 20 (gport1 index 2) is still 0.
    uint32_t model = 1;
    // The address is built by hand: block number 3 at bit 20, port index 2 at bit 12 and the
    // register offset 0x1b. The variable starts at 1, so the 0 below must have come from the chip.
    ASSERT_TRUE(chip::switchChip().sbusRegister(0x30201b, &model));
    EXPECT_EQ(model, 0u);
    // Each case spoils one argument and keeps the others good, so one report is expected.
    // COSLCCOUNT takes index 0-7, which makes 8 the first one past its end. A negative port is
    // reported with another text than one that is too high.
    struct Case {
        const char *what;
        soc_reg_t reg;
        int port;
        int index;
        const char *assertion;
    } cases[] = {
        {"port past the table", GRPKTr, 60, 0, "SOC_PORT_VALID(unit,port);"},
        {"negative port", GRPKTr, -3, 0, "SOC_REG_ADDR_INVALID_PORT;"},
        {"mmu port register, invalid port", COSLCCOUNTr, 40, 0, "SOC_PORT_VALID(unit,port);"},
        {"array index past the end", COSLCCOUNTr, 6, 8,
         "index >= 0 && index < SOC_REG_NUMELS(unit,reg);"},
        {"invalid register", INVALIDr, 6, 0, "SOC_REG_IS_VALID(unit, reg);"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the text of the earlier cases would still be there and the comparison would
        // fail.
        assertions().clear();
        uint32_t a = soc_reg_addr(0, c.reg, c.port, c.index);
        EXPECT_EQ(assertionsText(), c.assertion);
        EXPECT_EQ(soc_reg32_read(0, a, &v), SOC_E_FAIL);
    }
}

TEST_F(RegTest, ReadAndWriteByIdAndKind) {
    attach();
    uint32_t addr = soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0);
    uint64_t v = 0;
    EXPECT_EQ(soc_reg_read(0, ING_CONFIGr, addr, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x60000eull);
    // The register id decides how the address is accessed, so an invalid id is refused even though
    // the address itself is good.
    EXPECT_EQ(soc_reg_read(0, INVALIDr, addr, &v), SOC_E_PARAM);
    EXPECT_EQ(soc_reg_write(0, INVALIDr, addr, 0), SOC_E_PARAM);
    // High data on a 32-bit register: the low word is written, with a warning.
    soctest::clearMessages();
    EXPECT_EQ(soc_reg_write(0, ING_CONFIGr, addr, 0x500000007ull), SOC_E_NONE);
    EXPECT_EQ(soc_reg_read(0, ING_CONFIGr, addr, &v), SOC_E_NONE);
    EXPECT_EQ(v, 7ull);
    EXPECT_NE(
        soctest::messagesOf(DK_CM_WARN)
            .find("soc_reg_write: WARNING: write to 32-bit reg ING_CONFIG with hi order data, 0x5"),
        std::string::npos);
    // Kind checks of the many-instance operations.
    pbmp_t all = {{0xffffffffu, 0x3fffffu}};
    // Writing by port needs a port register, and writing to all blocks needs a general one. For an
    // invalid id the results differ: SOC_E_PARAM from the 32-bit write to all blocks,
    // SOC_E_UNAVAIL from the 64-bit one and from the write by port.
    EXPECT_EQ(soc_reg_write_ports(0, ING_CONFIGr, all, 0), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_reg_write_ports(0, INVALIDr, all, 0), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_reg_write_all_blocks(0, GRPKTr, 0), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_reg_write_all_blocks(0, INVALIDr, 0), SOC_E_PARAM);
    EXPECT_EQ(soc_reg64_write_all_blocks(0, INVALIDr, 0), SOC_E_UNAVAIL);
    uint32_t v32 = 0;
    EXPECT_EQ(soc_reg_read_any_block(0, GRPKTr, &v32), SOC_E_UNAVAIL);
}

TEST_F(RegTest, WritePortsSkipsTheCpuPortOnlyForPortBlocks) {
    attach();
    pbmp_t pbmp = {{0x1u | 0x40u, 0}};  // ports 0 and 6
    EXPECT_EQ(soc_reg_write_ports(0, GRPKTr, pbmp, 11), SOC_E_NONE);
    // This only shows that a bitmap with the CPU port is accepted for a register in the mmu block;
    // the stored values are checked further down with another register.
    EXPECT_EQ(soc_reg_write_ports(0, COSLCCOUNTr, pbmp, 0), SOC_E_NONE);
    uint32_t v = 0;
    // The chip is read directly, not through the driver. 0x20001b is GRPKT of port 6: block number
    // 2, port index 0, offset 0x1b.
    ASSERT_TRUE(chip::switchChip().sbusRegister(0x20001b, &v));
    EXPECT_EQ(v, 11u);
    // An mmu port register is written for the CPU port too: EGRMETERINGCONFIG of port 0 and 6.
    EXPECT_EQ(soc_reg_write_ports(0, EGRMETERINGCONFIGr, pbmp, 0x33), SOC_E_NONE);
    uint32_t a0 = soc_reg_addr(0, EGRMETERINGCONFIGr, 0, 0);
    uint32_t a6 = soc_reg_addr(0, EGRMETERINGCONFIGr, 6, 0);
    ASSERT_TRUE(chip::switchChip().sbusRegister(a0, &v));
    EXPECT_EQ(v, 0x33u);
    ASSERT_TRUE(chip::switchChip().sbusRegister(a6, &v));
    EXPECT_EQ(v, 0x33u);
}

TEST_F(RegTest, AllBlocksAndAnyBlock) {
    attach();
    // GPORT_CONFIG is a general register of every gport block.
    EXPECT_EQ(soc_reg_write_all_blocks(0, GPORT_CONFIGr, 0x3d), SOC_E_NONE);
    for (uint32_t cmic = 1; cmic <= 5; ++cmic) {
        uint32_t v = 0;
        // The address is put together from the offset and the block number at bit 20, without the
        // driver's own address function, so a mistake there can't hide.
        uint32_t addr = soc_reg_info(0, GPORT_CONFIGr)->offset | cmic << 20;
        ASSERT_TRUE(chip::switchChip().sbusRegister(addr, &v)) << cmic;
        EXPECT_EQ(v, 0x3du) << cmic;
    }
    uint32_t v = 0;
    // Every block was given the same value, so the result is right whichever block answers.
    EXPECT_EQ(soc_reg_read_any_block(0, GPORT_CONFIGr, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x3du);
}

TEST_F(RegTest, AnyBlockOfAbsentBlocksReadsNothing) {
    ScopedConfig cfg;
    cfg.set("pbmp_valid", "0x1");  // the CPU port only: every gport block absent
    attach();
    uint32_t v = 0xabcd;
    // The count is taken after attach(), so only the two calls below could change it.
    uint64_t starts = chip::switchChip().schanStarts();
    EXPECT_EQ(soc_reg_read_any_block(0, GPORT_CONFIGr, &v), SOC_E_NONE);
    // The read succeeds without filling in a value. A caller must set its variable beforehand,
    // because SOC_E_NONE does not prove that anything was read.
    EXPECT_EQ(v, 0xabcdu);
    EXPECT_EQ(soc_reg_write_all_blocks(0, GPORT_CONFIGr, 1), SOC_E_NONE);
    EXPECT_EQ(chip::switchChip().schanStarts(), starts);
}

// Totals gathered by walkOne over a walk. stopAt names a register at which the callback asks to
// stop, and the default -1 matches none. stopCalls counts the visits to that register and after
// counts the calls that follow the first of them.
struct Walk {
    std::set<uint32_t> addrs;
    int calls = 0;
    int cpuCalls = 0;
    int bad = 0;
    soc_reg_t stopAt = -1;
    int stopCalls = 0;
    int after = 0;
};

// Called for each register instance. It records the address, decodes it again and compares the
// two, then returns 0 to go on or, at stopAt, a non-zero value.
int walkOne(int unit, soc_regaddrinfo_t *ai, void *data) {
    Walk *w = static_cast<Walk *>(data);
    ++w->calls;
    if (soc_reg_info(unit, ai->reg)->regtype == soc_cpureg) ++w->cpuCalls;
    w->addrs.insert(ai->addr);
    // The decode of the address gives back the instance.
    soc_regaddrinfo_t back;
    soc_regaddrinfo_get(unit, &back, ai->addr);
    // For a port register the port is compared and the block is left out by making both sides -1.
    // For other registers the block is compared and the decode must give -1 as the port, whatever
    // the walk passed.
    int expectBlock = soc_reg_info(unit, ai->reg)->regtype == soc_portreg ? -1 : ai->block;
    int backBlock = soc_reg_info(unit, ai->reg)->regtype == soc_portreg ? -1 : back.block;
    int expectPort = soc_reg_info(unit, ai->reg)->regtype == soc_portreg ? ai->port : -1;
    if (back.reg != ai->reg || back.idx != ai->idx || backBlock != expectBlock ||
        back.port != expectPort) {
        ++w->bad;
    }
    if (ai->reg == w->stopAt) {
        ++w->stopCalls;
        // Any non-zero value would do; 5 is easy to tell from the 0 that the whole walk returns.
        return 5;
    }
    if (w->stopCalls > 0) ++w->after;
    return 0;
}

TEST_F(RegTest, WalkVisitsEveryInstanceAndDecodesBack) {
    attach();
    Walk w;
    // COSLCCOUNT has many instances, one for each port and index, so a single visit can only mean
    // that the walk left it early.
    w.stopAt = COSLCCOUNTr;
    // The 5 returned by the callback is not passed on: the walk skips the rest of that register,
    // goes on with the next and still returns 0.
    EXPECT_EQ(soc_reg_iterate(0, walkOne, &w), 0);
    EXPECT_GT(w.calls, 10000);
    EXPECT_EQ(w.cpuCalls, 0) << "CMIC registers are not walked";
    EXPECT_EQ(w.bad, 0);
    // The set drops repeated addresses, so equal sizes mean that no address was visited twice.
    EXPECT_EQ(static_cast<size_t>(w.calls), w.addrs.size()) << "every instance once";
    EXPECT_EQ(w.stopCalls, 1) << "a non-zero result ends the register's instances";
    EXPECT_GT(w.after, 0) << "the next registers are still walked";
    // Every walked address is one the chip serves.
    int refused = 0;
    for (uint32_t a : w.addrs) {
        uint32_t v;
        if (!chip::switchChip().sbusRegister(a, &v)) ++refused;
    }
    EXPECT_EQ(refused, 0);
}

TEST_F(RegTest, AddressDecodeAndText) {
    attach();
    soc_regaddrinfo_t ai;
    char text[SOC_REG_ADDR_TEXT_SIZE];
    // Block number 6 is at bit 20, port 6 at bit 12, and the low bits 0x032 pick element 3 of the
    // register. The text gives the index in brackets and then the port's name.
    soc_regaddrinfo_get(0, &ai, 0x606032);
    EXPECT_EQ(ai.reg, COSLCCOUNTr);
    EXPECT_EQ(ai.idx, 3);
    EXPECT_EQ(ai.port, 6);
    soc_reg_sprint_addr(0, text, &ai);
    EXPECT_STREQ(text, "COSLCCOUNT(3).ge5");
    soc_regaddrinfo_get(0, &ai, 0x1780000);
    EXPECT_EQ(ai.reg, ING_CONFIGr);
    // The 7 at bit 20 is the number used on the bus; the decode turns it into the driver's block
    // 9, whose name appears in the text since the register has no port.
    EXPECT_EQ(ai.block, 9);
    soc_reg_sprint_addr(0, text, &ai);
    EXPECT_STREQ(text, "ING_CONFIG.ipipe0");
    soc_regaddrinfo_get(0, &ai, soc_reg_addr(0, L2_AGE_TIMERr, REG_ANY_PORT, 0));
    // Decoding an address names no field. Setting one by hand adds the field's bit range in front
    // of the text and its name at the end.
    ai.field = AGE_VALf;
    soc_reg_sprint_addr(0, text, &ai);
    EXPECT_STREQ(text, "[19:0] L2_AGE_TIMER.ipipe0.AGE_VAL");
    // GRPKT of port 7 (gport0 index 1).
    soc_regaddrinfo_get(0, &ai, 0x20101b);
    soc_reg_sprint_addr(0, text, &ai);
    EXPECT_STREQ(text, "GRPKT.ge6");
    // Block bits that name no block, and a general register with a port value.
    soc_regaddrinfo_get(0, &ai, 0xf0001b);
    // The address counts as valid although no register is found, so code that uses the decode has
    // to look at reg as well as valid.
    EXPECT_EQ(ai.valid, 1);
    EXPECT_EQ(ai.reg, -1);
    soc_reg_sprint_addr(0, text, &ai);
    EXPECT_STREQ(text, "Reserved");
    soc_regaddrinfo_get(0, &ai, 0x1781000);
    // Bit 12 holds a port value of 1, which ING_CONFIG can't have, so the address is not taken for
    // ING_CONFIG itself.
    EXPECT_EQ(ai.reg, -1);
    // reg is still -1 here, so the changed text shows that valid is looked at first.
    ai.valid = 0;
    soc_reg_sprint_addr(0, text, &ai);
    EXPECT_STREQ(text, "Invalid Address");
    // The value text.
    char data[SOC_REG_DATA_TEXT_SIZE];
    // Fields are printed from the highest down, with a leading-zero width that follows the field:
    // 20 bits take five digits, hence 0x0012c.
    soc_reg_sprint_data(0, data, ", ", L2_AGE_TIMERr, 0x10012c);
    EXPECT_STREQ(data, "AGE_ENA = 0x1, AGE_VAL = 0x0012c");
    soc_reg_sprint_data(0, data, ", ", INVALIDr, 0);
    EXPECT_STREQ(data, "");
}

TEST_F(RegTest, AnyRegisterAccess) {
    attach();
    soc_regaddrinfo_t ai;
    // The decoded address carries the register id along with the address, and the access functions
    // take both from it.
    soc_regaddrinfo_get(0, &ai, 0x1780000);
    uint64_t v = 0;
    EXPECT_EQ(soc_anyreg_read(0, &ai, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x60000eull);
    EXPECT_EQ(soc_anyreg_write(0, &ai, 0x11), SOC_E_NONE);
    EXPECT_EQ(soc_anyreg_read(0, &ai, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x11ull);
    // A CMIC register straight from the window.
    soc_regaddrinfo_t cmic = {0x10c, 1, CMIC_CONFIGr, -1, -1, -1, -1, -1};
    // CMIC registers are read without a bus operation, so the count must be the same after the
    // read.
    uint64_t starts = chip::switchChip().schanStarts();
    EXPECT_EQ(soc_anyreg_read(0, &cmic, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x43ull);
    EXPECT_EQ(chip::switchChip().schanStarts(), starts);
    // The address is the one that was just read with success; only the id is invalid, and that is
    // enough to refuse the write.
    soc_regaddrinfo_t bad = {0x10c, 1, INVALIDr, -1, -1, -1, -1, -1};
    EXPECT_EQ(soc_anyreg_write(0, &bad, 0), SOC_E_PARAM);
}

TEST_F(RegTest, AddressListAllocation) {
    attach();
    // The count starts at 5 so that the 0 afterwards shows that the allocation resets it.
    soc_regaddrlist_t list = {5, nullptr};
    ASSERT_EQ(soc_regaddrlist_alloc(&list), SOC_E_NONE);
    EXPECT_EQ(list.count, 0);
    ASSERT_NE(list.ainfo, nullptr);
    // Writing the last element uses the full length the list is meant to have, which a memory
    // checker would catch if the allocation were smaller.
    list.ainfo[SOC_REGADDRLIST_SIZE - 1].addr = 1;
    EXPECT_EQ(soc_regaddrlist_free(&list), SOC_E_NONE);
    // A second free of the same list also succeeds, so clean-up code need not remember whether it
    // has already run.
    EXPECT_EQ(soc_regaddrlist_free(&list), SOC_E_NONE);
}

TEST_F(RegTest, RegisterTrace) {
    attach();
    // The object has to live to the end of the test, since tracing is on only while it exists. The
    // messages are cleared after it so that those from attach() are not searched.
    const soctest::AccessTrace traced;
    soctest::clearMessages();
    uint32_t v = 0;
    // The access takes only a raw address; the trace decodes it to add the register and block
    // name.
    ASSERT_EQ(soc_reg32_read(0, 0x1780000, &v), SOC_E_NONE);
    EXPECT_NE(soctest::messagesOf(DK_CM_REG).find(
                  "soc_reg32_read unit 0: ING_CONFIG.ipipe0[0x1780000] data=0x0060000e\n"),
              std::string::npos)
        << soctest::messagesOf(DK_CM_REG);
    ASSERT_EQ(soc_reg32_write(0, 0x20001b, 5), SOC_E_NONE);
    EXPECT_NE(soctest::messagesOf(DK_CM_REG).find(
                  "soc_reg32_write unit 0: GRPKT.ge5[0x20001b] data=0x00000005\n"),
              std::string::npos);
    // Block bits 0xf name no block, so with tracing on this also passes an address without a
    // register through the trace; the read must still just fail.
    ASSERT_EQ(soc_reg32_read(0, 0xf00000, &v), SOC_E_FAIL);
}

}  // namespace
