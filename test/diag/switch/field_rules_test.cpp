// The pass-through toolkit over the chip model: the bring-up's group, rules turned into entries
// (qualifiers, counter, actions, priority, in the documented call order), the error report of a
// failing call, the change-VLAN egress object, the flood block masks and the raw S-channel reads.
#include <cstring>
#include <string>
#include <vector>

#include "diag/switch/fieldRules.h"
#include "diag/switch/regTools.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/l3/l3.h"
#include "host/board/board.h"
#include "host/chip/chip.h"
#include "host/chip/schan.h"
#include "sal/shared/error.h"
#include "soc/chip_ids.h"
#include "soc/feature.h"
#include "soc/mem_access.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/soc/xport/testchip.h"

namespace {

// The driver calls a rule makes, in order, each with the values that tell it apart.
std::vector<std::string> &calls() {
    // The recording functions are captureless lambdas stored as function pointers, so their shared
    // list has to be reachable without a capture.
    static std::vector<std::string> c;
    return c;
}
// SetUp and TearDown both zero this, so an injected failure cannot reach another test.
int etherTypeResult = 0;     // non-zero: the EtherType qualifier fails with it
// diag_dsw_fp_add_entry returns a status and not the entry's id, so the tests pick the id up from
// the creation call. A failed creation leaves the earlier id in place.
int lastEid = -1;            // the entry the last rule created
dsw_field_qset_t groupQset;  // the set the last group was created with

void note(std::string s) {
    calls().push_back(std::move(s));
}

// A copy of the driver's dispatch table in which some members first note the call and then pass it
// to the driver's own function, so the chip model still gets the real work. Members not replaced
// here run unrecorded. The table is static because the unit keeps a pointer to it after this
// returns.
const dsw_dispatch_t *recorder() {
    static dsw_dispatch_t t = [] {
        dsw_dispatch_t d = dsw_esw_dispatch;
        d.field_group_create_mode = [](int u, dsw_field_qset_t q, int pri, int mode, int *g) {
            groupQset = q;
            note("group " + std::to_string(pri) + " " + std::to_string(mode));
            return dsw_esw_field_group_create_mode(u, q, pri, mode, g);
        };
        d.stk_my_modid_get = [](int u, int *m) {
            note("modid");
            return dsw_esw_stk_my_modid_get(u, m);
        };
        d.field_entry_create = [](int u, int g, int *e) {
            // The note comes before the driver call, so a call that fails is still in the list.
            note("create " + std::to_string(g));
            const int rv = dsw_esw_field_entry_create(u, g, e);
            if (rv == 0) lastEid = *e;
            return rv;
        };
        d.field_counter_create = [](int u, int e) {
            note("counter");
            return dsw_esw_field_counter_create(u, e);
        };
        d.field_action_add = [](int u, int e, int a, uint32_t p0, uint32_t p1) {
            note("action " + std::to_string(a) + " " + std::to_string(p0) + " " +
                 std::to_string(p1));
            return dsw_esw_field_action_add(u, e, a, p0, p1);
        };
        d.field_qualify_InPorts = [](int u, int e, pbmp_t data, pbmp_t mask) {
            const pbmp_t all = SOC_INFO(u).all.bitmap;
            // Only the first word of the port bitmap is noted, so a rule for port 48, which lies
            // in the second word, reads "InPorts 0". The mask is compared with the bitmap of all
            // the unit's ports.
            note("InPorts " + std::to_string(data.pbits[0]) + " " +
                 (std::memcmp(&mask, &all, sizeof mask) == 0 ? "all" : "other"));
            return dsw_esw_field_qualify_InPorts(u, e, data, mask);
        };
        d.field_qualify_PacketFormat = [](int u, int e, uint32_t v, uint32_t m) {
            note("PacketFormat");
            return dsw_esw_field_qualify_PacketFormat(u, e, v, m);
        };
        d.field_qualify_DstMac = [](int u, int e, dsw_mac_t v, dsw_mac_t m) {
            // One byte of each address is enough to tell them apart: the last of the value and the
            // first of the mask. An address ending in 0x42 under a full mask gives "DstMac 66
            // 255".
            note("DstMac " + std::to_string(v[5]) + " " + std::to_string(m[0]));
            return dsw_esw_field_qualify_DstMac(u, e, v, m);
        };
        d.field_qualify_InnerVlan = [](int u, int e, dsw_vlan_t v, dsw_vlan_t m) {
            note("InnerVlan " + std::to_string(v) + " " + std::to_string(m));
            return dsw_esw_field_qualify_InnerVlan(u, e, v, m);
        };
        d.field_qualify_OuterVlan = [](int u, int e, dsw_vlan_t v, dsw_vlan_t m) {
            note("OuterVlan " + std::to_string(v) + " " + std::to_string(m));
            return dsw_esw_field_qualify_OuterVlan(u, e, v, m);
        };
        d.field_qualify_DstPort = [](int u, int e, int dm, int mm, int dp, int mp) {
            note("DstPort " + std::to_string(dm) + " " + std::to_string(mm) + " " +
                 std::to_string(dp) + " " + std::to_string(mp));
            return dsw_esw_field_qualify_DstPort(u, e, dm, mm, dp, mp);
        };
        d.field_qualify_EtherType = [](int u, int e, uint16_t v, uint16_t m) {
            note("EtherType " + std::to_string(v));
            // The injected failure returns after the note and before the driver, so the list shows
            // the attempt while the entry is left without the qualifier.
            if (etherTypeResult != 0) return etherTypeResult;
            return dsw_esw_field_qualify_EtherType(u, e, v, m);
        };
        d.field_entry_prio_set = [](int u, int e, int p) {
            note("prio " + std::to_string(p));
            return dsw_esw_field_entry_prio_set(u, e, p);
        };
        d.field_entry_install = [](int u, int e) {
            note("install");
            return dsw_esw_field_entry_install(u, e);
        };
        return d;
    }();
    return &t;
}

// Each test starts with the field module initialised, the recorder in place, one group created at
// priority 6, and empty lists of calls and messages.
class FieldRulesTest : public switchtest::SwitchDiagTest {
  protected:
    void SetUp() override {
        SwitchDiagTest::SetUp();
        ASSERT_EQ(dsw_field_init(0), 0);
        // The recorder goes in after the field module's initialisation and before the group is
        // made, so the group's creation is recorded.
        dsw_control[0]->dispatch = recorder();
        calls().clear();
        ASSERT_EQ(diag_dsw_create_grp(0, &group, 6), 0);
        // The group's calls are set aside, leaving calls() to hold just what the rules of a test
        // do.
        groupCalls = calls();
        calls().clear();
        etherTypeResult = 0;
        soctest::clearMessages();
    }
    void TearDown() override {
        // The driver's own table goes back first, so the detach and the base tear-down no longer
        // pass through the recorder.
        dsw_control[0]->dispatch = &dsw_esw_dispatch;
        etherTypeResult = 0;
        // An assertion in SetUp can end it before the field module is initialised, and then there
        // is nothing to detach.
        if (_field_control[0] != nullptr) dsw_field_detach(0);
        SwitchDiagTest::TearDown();
    }
    static int lastEntry() { return lastEid; }
    // Tells whether the entry holds the action. The parameters are handed out only when it does,
    // so a caller's variables keep their old values after a false, and either pointer may be null.
    static bool hasAction(int eid, int action, uint32_t *p0 = nullptr, uint32_t *p1 = nullptr) {
        uint32_t a = 0, b = 0;
        if (dsw_field_action_get(0, eid, action, &a, &b) != 0) return false;
        if (p0 != nullptr) *p0 = a;
        if (p1 != nullptr) *p1 = b;
        return true;
    }
    // A rule with every flag clear and port 48 as its one ingress port: bit 16 of the second
    // 32-bit word.
    static diagFpRule rule() {
        diagFpRule r;
        std::memset(&r, 0, sizeof r);
        r.in_pbmp.pbits[1] = 1u << (48 - 32);
        return r;
    }
    int group = 0;
    std::vector<std::string> groupCalls;
};

TEST_F(FieldRulesTest, GroupHoldsExactlyTheSixQualifiersAndItsIdIsShared) {
    EXPECT_EQ(zv_dsw_fp_system_grp, group);
    EXPECT_EQ(groupCalls, std::vector<std::string>{"group 6 1"});  // mode "Double"
    const dsw_field_qset_t &q = groupQset;
    dsw_field_qset_t want;
    std::memset(&want, 0, sizeof want);
    // Each qualifier's number is a bit position across the words: 15 (DstMac) is bit 15 of word 0,
    // and 44 (DstPort) is bit 12 of word 1.
    for (int x : {dswFieldQualDstMac, dswFieldQualInPorts, dswFieldQualOuterVlan,
                  dswFieldQualInnerVlan, dswFieldQualEtherType, dswFieldQualDstPort})
        want.w[x / 32] |= 1u << (x % 32);
    EXPECT_EQ(std::memcmp(&q, &want, sizeof want), 0);  // the user-defined part zero too
    EXPECT_EQ(dswFieldQualDstMac, 15);
    EXPECT_EQ(dswFieldQualDstPort, 44);
    // A failing creation leaves the shared id and the caller's word alone.
    int out = 1234;
    // The priority 999 is refused by the driver. The routine must publish an id only after a
    // successful creation, as rules added later use the shared one.
    EXPECT_LT(diag_dsw_create_grp(0, &out, 999), 0);
    EXPECT_EQ(out, 1234);
    EXPECT_EQ(zv_dsw_fp_system_grp, group);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("dsw_field_group_create_mode : "),
              std::string::npos);
}

TEST_F(FieldRulesTest, PriorityFromItsFlags) {
    const struct {
        uint8_t flags;
        int prio;
    } cases[] = {{0x06, -1}, {0x02, -1}, {0x04, -3}, {0x00, -2}};
    for (const auto &c : cases) {
        diagFpRule r = rule();
        r.prio_flags = c.flags;
        diag_dsw_fp_add_entry(0, &r);
        int prio = 0;
        EXPECT_EQ(dsw_field_entry_prio_get(0, lastEntry(), &prio), 0);
        EXPECT_EQ(prio, c.prio) << int(c.flags);
    }
}

TEST_F(FieldRulesTest, ActionsFromTheirFlags) {
    const int cpu = diag_get_cpu_port(0);
    EXPECT_EQ(cpu, SOC_INFO(0).cmic_port);
    int modid = 0;
    ASSERT_EQ(dsw_stk_my_modid_get(0, &modid), 0);

    diagFpRule r = rule();
    // When cancelling the drop (0x40) and dropping (0x80) are both asked for, the cancel wins and
    // no drop action is added.
    r.action_flags = 0x40 | 0x80;
    diag_dsw_fp_add_entry(0, &r);
    int eid = lastEntry();
    EXPECT_TRUE(hasAction(eid, dswFieldActionDropCancel));
    EXPECT_FALSE(hasAction(eid, dswFieldActionDrop));

    r = rule();
    // Without flag 0x10 a redirect goes to the CPU port, and the rule's own redirect_port of 37 is
    // ignored.
    r.action_flags = 0x01;
    r.redirect_port = 37;
    diag_dsw_fp_add_entry(0, &r);
    uint32_t p0 = 0, p1 = 0;
    ASSERT_TRUE(hasAction(lastEntry(), dswFieldActionRedirectPort, &p0, &p1));
    EXPECT_EQ(p0, uint32_t(modid));
    EXPECT_EQ(p1, uint32_t(cpu));

    // The rule still holds port 37 from before. Adding 0x10 to the flags is what makes the
    // redirect use it.
    r.action_flags = 0x11;
    diag_dsw_fp_add_entry(0, &r);
    ASSERT_TRUE(hasAction(lastEntry(), dswFieldActionRedirectPort, &p0, &p1));
    EXPECT_EQ(p1, 37u);

    r = rule();
    // Copying to the CPU and dropping do not exclude each other: the entry carries both actions.
    r.action_flags = 0x02 | 0x80;
    diag_dsw_fp_add_entry(0, &r);
    EXPECT_TRUE(hasAction(lastEntry(), dswFieldActionCopyToCpu));
    EXPECT_TRUE(hasAction(lastEntry(), dswFieldActionDrop));
}

TEST_F(FieldRulesTest, EveryRuleGetsPortsCounterAndCountingInTheDocumentedOrder) {
    diagFpRule r = rule();
    r.counter_param = 7;
    r.qual_flags = 0x02 | 0x08 | 0x10 | 0x20 | 0x01;
    r.dst_mac[5] = 0x42;
    std::memset(r.dst_mac_mask, 0xff, 6);
    r.outer_vid = 0x10064;  // low 16 bits: 100
    r.outer_vid_mask = 0xfff;
    r.inner_vid = 5;
    r.inner_vid_mask = 0xfff;
    r.ether_type = 0x0800;
    r.ether_type_mask = 0xffff;
    r.action_flags = 0x20 | 0x80;
    diag_dsw_fp_add_entry(0, &r);
    int modid = 0;
    // This asks the driver directly and so bypasses the recorder. Otherwise the test's own
    // question would add a "modid" to the list under test.
    dsw_esw_stk_my_modid_get(0, &modid);
    const std::string dst =
        "DstPort " + std::to_string(modid) + " -1 " + std::to_string(diag_get_cpu_port(0)) + " -1";
    // The counter and its update action come before any qualifier. EtherType is set apart from the
    // other qualifiers, after the priority and the remaining actions, so a failure there leaves an
    // entry that already has its actions.
    const std::vector<std::string> want = {"modid",
                                           "create " + std::to_string(group),
                                           "counter",
                                           "action 81 1 7",
                                           "InPorts 0 all",
                                           "DstMac 66 255",
                                           "InnerVlan 5 4095",
                                           "OuterVlan 100 4095",
                                           dst,
                                           "prio -2",
                                           "action 24 0 0",
                                           "action 28 0 0",
                                           "EtherType 2048",
                                           "install"};
    // The size check guards the iterator range on the next line. Only the first 14 calls are
    // compared, so calls after the install would not fail the test.
    ASSERT_GE(calls().size(), want.size());
    EXPECT_EQ(std::vector<std::string>(calls().begin(), calls().begin() + want.size()), want);
    uint32_t p0 = 0, p1 = 0;
    ASSERT_TRUE(hasAction(lastEntry(), dswFieldActionUpdateCounter, &p0, &p1));
    EXPECT_EQ(p0, 1u);
    EXPECT_EQ(p1, 7u);
}

TEST_F(FieldRulesTest, ARuleOfNoFlagsIsInstalledWithItsCounterAtTheDefaultPriority) {
    diagFpRule r = rule();
    ASSERT_EQ(diag_dsw_fp_add_entry(0, &r), 0);
    const int eid = lastEntry();
    EXPECT_TRUE(hasAction(eid, dswFieldActionUpdateCounter));
    int prio = 0;
    EXPECT_EQ(dsw_field_entry_prio_get(0, eid, &prio), 0);
    EXPECT_EQ(prio, -2);
    _field_entry_t *e = nullptr;
    ASSERT_EQ(_field_entry_get(0, eid, _FP_ENTRY_PRIMARY, &e), 0);
    // This flag is the driver's own record of the install. The table row is read as well, so that
    // the test also proves the entry reached the chip model.
    EXPECT_EQ(e->flags & _FP_ENTRY_INSTALLED, _FP_ENTRY_INSTALLED);
    int idx = -1;
    ASSERT_EQ(_field_entry_tcam_idx_get(0, e, &idx), 0);
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, FP_TCAMm, COPYNO_ALL, idx, row), 0);
    EXPECT_EQ(soc_mem_field32_get(0, FP_TCAMm, row, VALIDf), 3u);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), "");
}

TEST_F(FieldRulesTest, NullRuleAndAFailingEtherTypeQualifier) {
    // A null rule is turned down with -4 before any driver call and without an error report.
    EXPECT_EQ(diag_dsw_fp_add_entry(0, nullptr), -4);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), "");

    diagFpRule r = rule();
    r.qual_flags = 0x01;
    r.ether_type = 0x88cc;
    r.action_flags = 0x80 | 0x02;
    etherTypeResult = SOC_E_RESOURCE;
    EXPECT_EQ(diag_dsw_fp_add_entry(0, &r), SOC_E_RESOURCE);
    ASSERT_FALSE(calls().empty());
    // 0x88cc is 35020 in decimal. As the last call recorded, it shows that the routine stopped at
    // the failure and did not go on to the install.
    EXPECT_EQ(calls().back(), "EtherType 35020");  // never installed
    const int eid = lastEntry();
    EXPECT_TRUE(hasAction(eid, dswFieldActionDrop));  // the half-built entry keeps its actions
    EXPECT_TRUE(hasAction(eid, dswFieldActionCopyToCpu));
    _field_entry_t *e = nullptr;
    ASSERT_EQ(_field_entry_get(0, eid, _FP_ENTRY_PRIMARY, &e), 0);
    EXPECT_EQ(e->flags & _FP_ENTRY_INSTALLED, 0);
    const std::string err = soctest::messagesOf(DK_CM_ERR);
    // The expected text stops just before the line number, so moving the reporting code does not
    // break the comparison.
    const std::string head = std::string("dsw_field_qualify_EtherType : ") +
                             _shr_errmsg_text(SOC_E_RESOURCE) + "[" +
                             std::to_string(SOC_E_RESOURCE) + "] at file qel_dsw_diag line ";
    EXPECT_EQ(err.rfind(head, 0), 0u) << err;
    // One line break means one report: the failure is not reported a second time on its way out.
    EXPECT_EQ(soctest::countOf(err, "\n"), 1) << err;
}

TEST_F(FieldRulesTest, FloodBlockMasksAreOnlySet) {
    ASSERT_TRUE(soc_feature(0, soc_feature_register_hi));
    pbmp_t ext{};
    // Bits 8 to 11 of the first word are ports 8 to 11, and 0x30001 in the second word is ports
    // 32, 48 and 49. The first word belongs in the low registers and the second in the high ones.
    ext.pbits[0] = 0x00000F00;
    ext.pbits[1] = 0x00030001;
    ASSERT_EQ(diagSystem_block_non_ucast(0, 47, ext), 0);
    const soc_reg_t low[] = {BCAST_BLOCK_MASKr, UNKNOWN_MCAST_BLOCK_MASKr,
                             UNKNOWN_UCAST_BLOCK_MASKr};
    const soc_reg_t high[] = {BCAST_BLOCK_MASK_HIr, UNKNOWN_MCAST_BLOCK_MASK_HIr,
                              UNKNOWN_UCAST_BLOCK_MASK_HIr};
    for (soc_reg_t r : low) EXPECT_EQ(field(r, 47, 0, BLK_BITMAPf), 0xF00u) << r;
    for (soc_reg_t r : high) EXPECT_EQ(field(r, 47, 0, BLK_BITMAPf), 0x30001u) << r;
    EXPECT_EQ(field(BCAST_BLOCK_MASKr, 46, 0, BLK_BITMAPf), 0u);  // another port's
    // An empty bitmap clears nothing. The routine adds ports to the masks, so blocks set earlier
    // stay until they are cleared explicitly.
    ASSERT_EQ(diagSystem_block_non_ucast(0, 47, pbmp_t{}), 0);
    for (soc_reg_t r : low) EXPECT_EQ(field(r, 47, 0, BLK_BITMAPf), 0xF00u) << r;
    for (soc_reg_t r : high) EXPECT_EQ(field(r, 47, 0, BLK_BITMAPf), 0x30001u) << r;
    // The register routine clears too, and refuses a register the chip lacks.
    EXPECT_EQ(diag_port_flood_block_set(0, 47, 0x100, 0, BCAST_BLOCK_MASKr, 0), 0);
    EXPECT_EQ(field(BCAST_BLOCK_MASKr, 47, 0, BLK_BITMAPf), 0xE00u);
    EXPECT_EQ(diag_port_flood_block_set(0, 47, 1, 0, -1, 1), -1);
    // A refused read ends the blocking with the report of that step.
    soctest::clearMessages();
    // The messages were cleared just before, so the report found below must come from this refused
    // S-channel operation.
    board::controlExecute("chip-fault schan-nack 1");
    EXPECT_EQ(diagSystem_block_non_ucast(0, 47, ext), -1);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("diag_port_flood_block_set : "),
              std::string::npos);
}

TEST_F(FieldRulesTest, RawSchanReadsReadOnce) {
    const uint32_t ing = soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0);
    uint32_t direct32 = 0, v = 0;
    // The driver's own register read supplies the value that the raw read has to match.
    ASSERT_EQ(soc_reg32_read(0, ing, &direct32), 0);
    EXPECT_EQ(gea_schan32_read(0, ing, &v), DONE);
    EXPECT_EQ(v, direct32);
    // The model counts the S-channel operations started. Differences from this point show that one
    // call makes one access, with no hidden retry or second read.
    const uint64_t before = chip::switchChip().schan().starts();
    EXPECT_EQ(gea_schan32_read(0, ing, &v), DONE);
    EXPECT_EQ(chip::switchChip().schan().starts() - before, 1u);
    // The 32-bit read checks its output pointer before it starts, so a null costs no access. The
    // 64-bit read below differs: with a null it still reads and returns DONE.
    EXPECT_EQ(gea_schan32_read(0, ing, nullptr), FAILED);
    EXPECT_EQ(chip::switchChip().schan().starts() - before, 1u);  // not even read
    // A marker value, which must survive the refused read: the output is written only on success.
    v = 0x5a5a;
    board::controlExecute("chip-fault schan-nack 1");
    EXPECT_EQ(gea_schan32_read(0, ing, &v), FAILED);
    EXPECT_EQ(v, 0x5a5au);

    // 64 bits: the high word first; a null out still reads. The test chip's MAC_TXCTRL of 10G port
    // 25 is a 64-bit register, which the model serves while its registers are on.
    uint32_t w[2] = {1, 2};
    {
        // The inner block limits how long the model serves these registers. They are off again
        // before the failing 64-bit read further down.
        xporttest::XportRegistersOn on;
        uint32_t mac = 0;
        ASSERT_TRUE(chip::switchChip().xport().registerAddress("MAC_TXCTRL", xporttest::kXe, &mac));
        ASSERT_TRUE(chip::switchChip().xport().setValue("MAC_TXCTRL", xporttest::kXe,
                                                        0x0123456789abcdefull));
        EXPECT_EQ(gea_schan64_read(0, mac, w), DONE);
        // The value's upper half, 0x01234567, goes into the first word and the lower half into the
        // second, whatever the host's byte order.
        EXPECT_EQ(w[0], 0x01234567u);
        EXPECT_EQ(w[1], 0x89abcdefu);
        const uint64_t at = chip::switchChip().schan().starts();
        EXPECT_EQ(gea_schan64_read(0, mac, nullptr), DONE);
        // Even with nowhere to put the result, the read is made on the chip once.
        EXPECT_EQ(chip::switchChip().schan().starts() - at, 1u);
    }
    // A block without 64-bit registers (the DIR56218's gport counter GR64): the read fails and
    // leaves the words as they were.
    w[0] = 1;
    w[1] = 2;
    EXPECT_EQ(gea_schan64_read(0, soc_reg_addr(0, GR64r, 6, 0), w), FAILED);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 2u);
}

}  // namespace

namespace {

// On the synthetic test chip, whose port 24 is a VaDur port: its block masks are the I registers.
class VadurBlockTest : public xporttest::TestChip {
  protected:
    // Reads a port's register as a 64-bit value and returns its block bitmap. An assertion that
    // leaves the function cannot be used where a value is returned, so a failed read is reported
    // and the extraction goes on.
    static uint32_t blk(soc_reg_t r, int port) {
        uint64_t v = 0;
        EXPECT_EQ(soc_reg_read(0, r, soc_reg_addr(0, r, port, 0), &v), 0) << r;
        return soc_reg64_field32_get(0, r, v, BLK_BITMAPf);
    }
};

TEST_F(VadurBlockTest, AVadurPortsMasksAreItsIRegisters) {
    // The rest of the test depends on this: one port is in the hg set and the other is not, and
    // that membership decides which registers receive the masks.
    ASSERT_TRUE(dswdiag::member(SOC_INFO(0).hg, xporttest::kHg));
    ASSERT_FALSE(dswdiag::member(SOC_INFO(0).hg, xporttest::kXe));
    pbmp_t b{};
    b.pbits[0] = 0x30;
    b.pbits[1] = 0x1;
    ASSERT_EQ(diagSystem_block_non_ucast(0, xporttest::kHg, b), 0);
    ASSERT_EQ(diagSystem_block_non_ucast(0, xporttest::kXe, b), 0);
    for (soc_reg_t r : {IBCAST_BLOCK_MASKr, IUNKNOWN_MCAST_BLOCK_MASKr, IUNKNOWN_UCAST_BLOCK_MASKr})
        EXPECT_EQ(blk(r, xporttest::kHg), 0x30u) << r;
    // Each port's other set of registers must stay at zero, which shows that the routine picks one
    // set and does not write both.
    EXPECT_EQ(blk(BCAST_BLOCK_MASKr, xporttest::kHg), 0u);
    EXPECT_EQ(blk(BCAST_BLOCK_MASKr, xporttest::kXe), 0x30u);
    EXPECT_EQ(blk(IBCAST_BLOCK_MASKr, xporttest::kXe), 0u);
    // The second word of the bitmap, 0x1, has a register to go to only on a chip with the high
    // masks.
    if (soc_feature(0, soc_feature_register_hi)) {
        EXPECT_EQ(blk(IBCAST_BLOCK_MASK_HIr, xporttest::kHg), 0x1u);
        EXPECT_EQ(blk(BCAST_BLOCK_MASK_HIr, xporttest::kXe), 0x1u);
    }
}

}  // namespace
