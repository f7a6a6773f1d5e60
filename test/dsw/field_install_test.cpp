// Field entries into the chip, read back through the S-channel: the TCAM row, the policy row and
// the port bits of an install, the action encoding with its bounds and messages, removal,
// reinstall, the order of a wide entry's parts, mirror reservations and the VaDur proxy's rules.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/init.h"
#include "dsw/mirror.h"
#include "dsw/proxy.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/core/thread.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/mem_access.h"
#include "test/dsw/field_fixture.h"

namespace {

using dswtest::qset;

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

class FieldInstallTest : public dswtest::FieldUnitTest {
  protected:
    static int tcamIdx(int eid, uint16_t flags = _FP_ENTRY_PRIMARY) {
        int idx = -1;
        EXPECT_EQ(_field_entry_tcam_idx_get(0, part(eid, flags), &idx), 0);
        return idx;
    }
    static std::vector<uint32_t> row(soc_mem_t mem, int index) {
        std::vector<uint32_t> e(SOC_MAX_MEM_WORDS);
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e.data()), 0);
        return e;
    }
    static uint32_t get(soc_mem_t mem, int index, soc_field_t f) {
        return soc_mem_field32_get(0, mem, row(mem, index).data(), f);
    }
    static uint32_t policy(int eid, soc_field_t f) {
        return get(FP_POLICY_TABLEm, tcamIdx(eid), f);
    }
    static bool empty(soc_mem_t mem, int index) {
        for (uint32_t w : row(mem, index)) {
            if (w != 0) return false;
        }
        return true;
    }
    // The bit of port `port` for an entry part in FP_SLICE_ENTRY_PORT_SEL.
    static int portBit(int eid, int port) {
        const _field_entry_t *e = part(eid);
        int v = -1;
        EXPECT_EQ(_field_rorori_ipbm_entry_get(0, port * 8 + e->fs->slice_numb, e->slice_idx, &v),
                  0);
        return v;
    }
};

// Bits [at, at + len) of a row (len <= 64).
uint64_t bits(const std::vector<uint32_t> &e, int at, int len) {
    uint64_t v = 0;
    for (int i = 0; i < len; ++i)
        v |= uint64_t(e[size_t((at + i) / 32)] >> ((at + i) % 32) & 1u) << i;
    return v;
}

TEST_F(FieldInstallTest, AnInstalledEntryIsItsTcamRowItsPolicyRowAndItsPortBits) {
    const int gid = group(
        {dswFieldQualDstMac, dswFieldQualEtherType, dswFieldQualIpType, dswFieldQualInPorts}, 2);
    const int eid = entry(gid);
    dsw_mac_t mac = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x01},
              ones = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    ASSERT_EQ(dsw_field_qualify_DstMac(0, eid, mac, ones), 0);
    ASSERT_EQ(dsw_field_qualify_EtherType(0, eid, 0x0800, 0xffff), 0);
    ASSERT_EQ(dsw_field_qualify_IpType(0, eid, dswFieldIpTypeIpv4NoOpts), 0);
    ASSERT_EQ(dsw_field_qualify_InPorts(0, eid, ports({1}), ports({1, 2})), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    // Nothing reaches the chip before the install.
    const int idx = tcamIdx(eid);
    EXPECT_TRUE(empty(FP_TCAMm, idx));
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    EXPECT_EQ(part(eid)->flags & (_FP_ENTRY_INSTALLED | _FP_ENTRY_DIRTY), _FP_ENTRY_INSTALLED);

    const std::vector<uint32_t> t = row(FP_TCAMm, idx);
    EXPECT_EQ(soc_mem_field32_get(0, FP_TCAMm, t.data(), VALIDf), 3u);
    EXPECT_EQ(soc_mem_field32_get(0, FP_TCAMm, t.data(), IP_TYPEf), 1u);
    EXPECT_EQ(soc_mem_field32_get(0, FP_TCAMm, t.data(), IP_TYPE_MASKf), 3u);
    // DstMac and EtherType lie in KEY (bit 10 on) and MASK (bit 194 on) at their descriptions'
    // offsets.
    for (int q : {dswFieldQualDstMac, dswFieldQualEtherType}) {
        _field_qual_info_t *qi = nullptr;
        ASSERT_EQ(_field_qual_info_get(0, &qi, part(eid), q), 0);
        ASSERT_NE(qi, nullptr);
        const uint64_t want = q == dswFieldQualDstMac ? 0x00005e005301ull : 0x0800u;
        const uint64_t all = (uint64_t(1) << qi->width) - 1;
        EXPECT_EQ(bits(t, 10 + qi->offset, qi->width), want) << q;
        EXPECT_EQ(bits(t, 194 + qi->offset, qi->width), all) << q;
    }
    EXPECT_EQ(policy(eid, DROPf), 1u);
    // Port 1 and every port outside the mask match; port 2 does not.
    EXPECT_EQ(portBit(eid, 1), 1);
    EXPECT_EQ(portBit(eid, 2), 0);
    for (int port : {0, 3, 24, 53}) EXPECT_EQ(portBit(eid, port), 1) << port;

    // With options; and an entry of a group without InPorts matches on every port, the CPU's too.
    ASSERT_EQ(dsw_field_qualify_IpType(0, eid, dswFieldIpTypeIpv4WithOpts), 0);
    ASSERT_EQ(dsw_field_entry_reinstall(0, eid), 0);
    EXPECT_EQ(get(FP_TCAMm, idx, IP_TYPEf), 3u);
    const int other = entry(group({dswFieldQualSrcIp}, 4));
    ASSERT_EQ(dsw_field_entry_install(0, other), 0);
    for (int port = 0; port < 54; ++port) EXPECT_EQ(portBit(other, port), 1) << port;
}

struct InstallArgs {
    int eid;
    sal_sem_id done;
    int rv;
};

void installTask(void *p) {
    auto *a = static_cast<InstallArgs *>(p);
    a->rv = dsw_field_entry_install(0, a->eid);
    sal_sem_give(a->done);
}

// The install sets its port bits with FP_SLICE_ENTRY_PORT_SEL's lock held, so that another
// holder's read-modify-write of a row (the chip shell's modify) cannot fall between the install's
// read of that row and its write: here another entry's bit, set in port 1's row while the install
// waits, is kept.
TEST_F(FieldInstallTest, ThePortBitsWaitForTheTableLock) {
    const int eid = entry(group({dswFieldQualInPorts, dswFieldQualSrcIp}, 2));
    ASSERT_EQ(dsw_field_qualify_InPorts(0, eid, ports({1}), SOC_INFO(0).all.bitmap), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    const _field_entry_t *e = part(eid);
    const int row = 1 * 8 + e->fs->slice_numb, other = e->slice_idx ^ 1;
    InstallArgs a = {eid, sal_sem_create("install_done", 1, 0), -1};
    soc_mem_lock(0, FP_SLICE_ENTRY_PORT_SELm);
    ASSERT_NE(sal_thread_create("install", 32 * 1024, 100, installTask, &a), SAL_THREAD_ERROR);
    EXPECT_NE(sal_sem_take(a.done, 200000), 0);  // still waiting for the lock
    ASSERT_EQ(_field_rorori_ipbm_entry_set(0, row, other, 1), 0);
    soc_mem_unlock(0, FP_SLICE_ENTRY_PORT_SELm);
    ASSERT_EQ(sal_sem_take(a.done, -1), 0);
    EXPECT_EQ(a.rv, 0);
    EXPECT_EQ(portBit(eid, 1), 1);
    for (int port : {0, 2, 53}) EXPECT_EQ(portBit(eid, port), 0) << port;
    int v = -1;
    EXPECT_EQ(_field_rorori_ipbm_entry_get(0, row, other, &v), 0);
    EXPECT_EQ(v, 1) << "the other entry's bit";
    sal_sem_destroy(a.done);
}

// Each action on an entry of slice 3, one per entry; -4 rows leave the policy row untouched.
TEST_F(FieldInstallTest, ActionEncodingBoundsAndMessages) {
    const int gid = group({dswFieldQualSrcIp}, 3);
    struct Case {
        int action;
        uint32_t p0, p1;
        int rv;
        std::vector<std::pair<soc_field_t, uint32_t>> fields;
        const char *message;
    };
    const std::vector<Case> cases = {
        {dswFieldActionRedirectPort,
         3,
         5,
         0,
         {{PACKET_REDIRECTIONf, 1}, {REDIRECTION_LOf, 389}},
         nullptr},
        {dswFieldActionCosQNew, 8, 0, -4, {}, "FP Error: Policy value 8 > 7 (max).\n"},
        {dswFieldActionCosQNew, 5, 0, 0, {{CHANGE_PRIORITYf, 1}, {NEWPRIf, 5}}, nullptr},
        {dswFieldActionCopyToCpu, 0, 300, 0, {{COPY_TO_CPUf, 1}, {MATCHED_RULEf, 0}}, nullptr},
        {dswFieldActionCopyToCpu,
         1,
         300,
         -4,
         {},
         "FP ERROR: param1=300 out of range for CopyToCpu.\n"},
        {37,
         0x80000000u + 2053,
         0,
         0,
         {{L3SW_CHANGE_MACDA_OR_VLANf, 6}, {ECMPf, 1}, {ECMP_PTRf, 2}, {ECMP_COUNTf, 5}},
         nullptr},
        {dswFieldActionL3ChangeVlan,
         9,
         0,
         0,
         {{L3SW_CHANGE_MACDA_OR_VLANf, 1}, {ECMPf, 0}, {NEXT_HOP_INDEXf, 9}},
         nullptr},
        {dswFieldActionChain,
         2,
         2,
         0,
         {{CHAINf, 1}, {CHAIN_INDEXf, 2}, {CHAIN_VALIDf, 0}},
         nullptr},
        // CHAIN_INDEX holds seven bits: 200 is refused, not cut.
        {dswFieldActionChain, 200, 0, -4, {}, "FP Error: Policy value 200 > 127 (max).\n"},
        {49, 0, 0, -4, {}, "FP Error: Unknown action\n"},
        {dswFieldActionDropCancel, 0, 0, 0, {{DROPf, 2}}, nullptr},
        {17, 46, 0, 0, {{CHANGE_DSCP_TOSf, 3}, {NEWDSCP_TOSf, 46}}, nullptr},
    };
    for (const Case &c : cases) {
        const int eid = entry(gid);
        ASSERT_EQ(part(eid)->fs->slice_numb, 3);
        ASSERT_EQ(dsw_field_action_add(0, eid, c.action, c.p0, c.p1), 0) << c.action;
        fpErrors();
        EXPECT_EQ(dsw_field_entry_install(0, eid), c.rv) << c.action;
        if (c.message != nullptr) {
            EXPECT_TRUE(traced(c.message)) << dswtest::trace();
        }
        if (c.rv < 0) {
            EXPECT_TRUE(empty(FP_POLICY_TABLEm, tcamIdx(eid))) << c.action;
            EXPECT_EQ(get(FP_TCAMm, tcamIdx(eid), VALIDf), 0u) << c.action;
        }
        for (const auto &[f, v] : c.fields) EXPECT_EQ(policy(eid, f), v) << c.action << " " << f;
    }
    // A bitmap word 1 wider than REDIRECTION_HI is refused too.
    const int eid = entry(gid);
    pbmp_t wide = ports({3, 4});
    wide.pbits[1] = 0xffffffffu;
    ASSERT_EQ(dsw_field_action_ports_add(0, eid, dswFieldActionRedirectPbmp, wide), 0);
    EXPECT_EQ(dsw_field_entry_install(0, eid), -4);
    ASSERT_EQ(dsw_field_action_remove(0, eid, dswFieldActionRedirectPbmp), 0);
    ASSERT_EQ(dsw_field_action_ports_add(0, eid, dswFieldActionRedirectPbmp, ports({3, 4, 40})), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    EXPECT_EQ(policy(eid, REDIRECTION_LOf), 0x18u);
    EXPECT_EQ(policy(eid, REDIRECTION_HIf), 0x100u);
}

TEST_F(FieldInstallTest, RemoveReinstallAndTheWideOrder) {
    const int gid = group({dswFieldQualSrcIp}, 2);
    const int eid = entry(gid);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    const int idx = tcamIdx(eid);
    // An unchanged reinstall writes nothing.
    const uint64_t before = chip::switchChip().schanStarts();
    ASSERT_EQ(dsw_field_entry_reinstall(0, eid), 0);
    EXPECT_EQ(chip::switchChip().schanStarts(), before);
    // Remove: the row is invalid, the policy row and the port bits stay; the entry is dirty.
    ASSERT_EQ(dsw_field_entry_remove(0, eid), 0);
    EXPECT_EQ(get(FP_TCAMm, idx, VALIDf), 0u);
    EXPECT_EQ(get(FP_POLICY_TABLEm, idx, DROPf), 1u);
    EXPECT_EQ(portBit(eid, 5), 1);
    EXPECT_NE(part(eid)->flags & _FP_ENTRY_DIRTY, 0);
    EXPECT_EQ(part(eid)->flags & _FP_ENTRY_INSTALLED, 0);
    ASSERT_EQ(dsw_field_entry_reinstall(0, eid), 0);
    EXPECT_EQ(get(FP_TCAMm, idx, VALIDf), 3u);
    // The table clear of the vector: stage and index checked, the policy row kept.
    field_control_t *fc = _field_control[0];
    EXPECT_EQ(fc->functions.tcam_policy_clear(0, 1, idx), -4);
    EXPECT_EQ(fc->functions.tcam_policy_clear(0, 0, 1024), -4);
    EXPECT_EQ(fc->functions.tcam_policy_clear(0, 0, idx), 0);
    EXPECT_EQ(get(FP_TCAMm, idx, VALIDf), 0u);
    EXPECT_EQ(get(FP_POLICY_TABLEm, idx, DROPf), 1u);

    // A reinstall in a disabled group keeps its rows disabled (2) until the group is enabled.
    ASSERT_EQ(dsw_field_group_enable_set(0, gid, 0), 0);
    ASSERT_EQ(dsw_field_qualify_SrcIp(0, eid, 0xc0000201u, 0xffffffffu), 0);
    ASSERT_EQ(dsw_field_entry_reinstall(0, eid), 0);
    EXPECT_EQ(get(FP_TCAMm, idx, VALIDf), 2u);
    ASSERT_EQ(dsw_field_group_enable_set(0, gid, 1), 0);
    EXPECT_EQ(get(FP_TCAMm, idx, VALIDf), 3u);

    // A double-wide entry: the second part's row first, then the primary's.
    static std::vector<uint16_t> order;
    static int (*real)(int, _field_entry_t *, int) = nullptr;
    real = fc->functions.tcam_policy_install;
    order.clear();
    fc->functions.tcam_policy_install = [](int unit, _field_entry_t *e, int i) {
        order.push_back(uint16_t(e->flags & (_FP_ENTRY_PRIMARY | _FP_ENTRY_SECONDARY)));
        return real(unit, e, i);
    };
    const int wide = entry(group({dswFieldQualDstMac, dswFieldQualSrcMac, dswFieldQualSrcIp}, 4,
                                 DSW_FIELD_GROUP_MODE_DOUBLE));
    const int rv = dsw_field_entry_install(0, wide);
    fc->functions.tcam_policy_install = real;
    ASSERT_EQ(rv, 0);
    const std::vector<uint16_t> want = {_FP_ENTRY_SECONDARY, _FP_ENTRY_PRIMARY};
    EXPECT_EQ(order, want);
    EXPECT_EQ(get(FP_TCAMm, tcamIdx(wide, _FP_ENTRY_SECONDARY), VALIDf), 3u);
    // An entry that does not exist.
    EXPECT_EQ(dsw_field_entry_install(0, 999999), -7);
    EXPECT_EQ(dsw_field_entry_remove(0, 999999), -7);
}

// MirrorIngress to port 5: one reservation however often the entry is installed; the index
// stays in the policy row after a qualifier change and reinstall; remove releases it.
TEST_F(FieldInstallTest, MirrorReservationsAreHeldOncePerEntry) {
    const int gid = group({dswFieldQualSrcIp}, 2);
    const int eid = entry(gid);
    ASSERT_EQ(dsw_field_action_add(0, eid, 31, 0, 5), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    const int slot = int(policy(eid, IM_MTP_INDEXf));
    EXPECT_EQ(policy(eid, MIRRORf), 1u);
    EXPECT_EQ(_dsw_mirror_units[0].mtp[slot].ref_count, 1);
    ASSERT_EQ(dsw_field_qualify_SrcIp(0, eid, 0xc0000201u, 0xffffffffu), 0);
    ASSERT_EQ(dsw_field_entry_reinstall(0, eid), 0);
    EXPECT_EQ(policy(eid, MIRRORf), 1u);
    EXPECT_EQ(int(policy(eid, IM_MTP_INDEXf)), slot);
    EXPECT_EQ(_dsw_mirror_units[0].mtp[slot].ref_count, 1);
    ASSERT_EQ(dsw_field_entry_remove(0, eid), 0);
    EXPECT_EQ(_dsw_mirror_units[0].mtp[slot].ref_count, 0);
    EXPECT_EQ(part(eid)->flags & _FP_ENTRY_MTP_ING, 0);
    // Installed again, then the action taken out of the installed entry: released, bit cleared.
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    EXPECT_EQ(_dsw_mirror_units[0].mtp[slot].ref_count, 1);
    ASSERT_EQ(dsw_field_action_remove(0, eid, 31), 0);
    EXPECT_EQ(_dsw_mirror_units[0].mtp[slot].ref_count, 0);
    EXPECT_EQ(policy(eid, MIRRORf), 0u);
}

TEST_F(FieldInstallTest, TheColourActionsGoToThePartWithTheMeterForOneInstall) {
    const int gid = group({dswFieldQualDstMac, dswFieldQualSrcMac, dswFieldQualSrcIp}, 2,
                          DSW_FIELD_GROUP_MODE_DOUBLE);
    const int eid = entry(gid);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionRpDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    _field_entry_t *parts[4];
    ASSERT_EQ(_field_entry_get_by_id(0, eid, parts), 0);
    // No second part with a meter: nothing is handed over.
    ASSERT_EQ(_field_color_related_actions_replicate(0, parts), 0);
    EXPECT_EQ(parts[1]->actions, nullptr);
    // A meter in the second part (its record stands in: meters are not built).
    alignas(8) static char meter[64];
    parts[1]->meter = reinterpret_cast<_field_meter_t *>(meter);
    ASSERT_EQ(_field_color_related_actions_replicate(0, parts), 0);
    EXPECT_NE(parts[0]->flags & _FP_ENTRY_COLOR_HANDED, 0);
    ASSERT_NE(parts[1]->actions, nullptr);
    EXPECT_EQ(parts[1]->actions->action, dswFieldActionRpDrop);
    EXPECT_EQ(parts[1]->actions->next, nullptr);
    // The primary's policy leaves them out while they are handed over.
    ASSERT_EQ(_field_rorori_policy_install(0, parts[0], tcamIdx(eid)), 0);
    EXPECT_EQ(policy(eid, RP_DROPf), 0u);
    EXPECT_EQ(policy(eid, DROPf), 1u);
    ASSERT_EQ(_field_color_related_actions_free(0, parts), 0);
    EXPECT_EQ(parts[1]->actions, nullptr);
    EXPECT_EQ(parts[0]->flags & _FP_ENTRY_COLOR_HANDED, 0);
    parts[1]->meter = nullptr;
}

TEST_F(FieldInstallTest, TheVadurProxyInstallsItsClientRule) {
    ASSERT_EQ(dsw_proxy_client_set(0, 6, 1, 0, 5, 1), 0);
    int valid = 0;
    for (int i = 0; i < 1024; ++i) {
        if (get(FP_TCAMm, i, VALIDf) == 3) {
            ++valid;
            EXPECT_EQ(get(FP_POLICY_TABLEm, i, PACKET_REDIRECTIONf), 1u);
            EXPECT_EQ(get(FP_POLICY_TABLEm, i, REDIRECTION_LOf), 5u);
        }
    }
    EXPECT_EQ(valid, 1);
    ASSERT_EQ(dsw_proxy_client_set(0, 6, 1, 0, 5, 0), 0);
    for (int i = 0; i < 1024; ++i) EXPECT_NE(get(FP_TCAMm, i, VALIDf), 3u) << i;
}

}  // namespace
