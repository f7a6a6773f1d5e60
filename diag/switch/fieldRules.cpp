// The pass-through toolkit: the field-processor group of the bring-up and one installed entry per
// rule record, the egress object of a change-VLAN rule, flood blocking of a port's non-unicast
// traffic, and the block-mask register routine behind it.
#include "diag/switch/fieldRules.h"

#include <cstring>

#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "soc/chip_ids.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/reg.h"

int zv_dsw_fp_system_grp = 0;

namespace {

constexpr const char *kFile = "qel_dsw_diag";
constexpr int kEgressIdBase = 100000;  // the driver numbers egress objects from here
constexpr uint32_t kDebugTestsVerbose = 0x18000;
constexpr int kActionRedirectPortCancel = 24;  // "RedirectPortCancel" of the action list

// Each failing call is reported once, with its own line, and its code handed on.
#define FP_CHECK(call, expr)                      \
    do {                                          \
        const int rv_ = (expr);                   \
        if (rv_ < 0) {                            \
            diagErrorReport(call, rv_, __LINE__); \
            return rv_;                           \
        }                                         \
    } while (0)

void qsetAdd(dsw_field_qset_t *q, int qual) {
    q->w[qual / 32] |= 1u << (qual % 32);
}

void macOf(dsw_mac_t out, const uint8_t in[6]) {
    std::memcpy(out, in, 6);
}

bool vadurPort(int unit, int port) {
    return dswdiag::member(SOC_INFO(unit).hg, port);
}

}  // namespace

void diagErrorReport(const char *call, int rv, int line) {
    dswdiag::errorLine(call, rv, kFile, line);
}

int diag_dsw_create_grp(int unit, int *group, int priority) {
    dsw_field_qset_t qset;
    std::memset(&qset, 0, sizeof qset);
    qsetAdd(&qset, dswFieldQualDstMac);
    qsetAdd(&qset, dswFieldQualInPorts);
    qsetAdd(&qset, dswFieldQualOuterVlan);
    qsetAdd(&qset, dswFieldQualInnerVlan);
    qsetAdd(&qset, dswFieldQualEtherType);
    qsetAdd(&qset, dswFieldQualDstPort);
    int gid = 0;
    FP_CHECK("dsw_field_group_create_mode",
             dsw_field_group_create_mode(unit, qset, priority, DSW_FIELD_GROUP_MODE_DOUBLE, &gid));
    if (group != nullptr) *group = gid;
    zv_dsw_fp_system_grp = gid;
    return SOC_E_NONE;
}

int qel_l3_egress_add_vlan_entry(int unit, int vid, int *index) {
    dsw_l3_egress_t egr;
    dsw_l3_egress_t_init(&egr);
    egr.intf = vid;
    // The interface alone would leave the VLAN to an L3 interface that nothing creates (VLAN 0).
    egr.vlan = dsw_vlan_t(vid);
    int id = 0;
    const int rv = dsw_l3_egress_create(unit, 0, &egr, &id);
    if (rv < 0) {
        printk("ERROR : dsw_l3_egress_create :: %d %s\n", rv, _shr_errmsg_text(rv));
        return -1;
    }
    if (index != nullptr) *index = id - kEgressIdBase;
    return 0;
}

int diag_get_cpu_port(int unit) {
    return SOC_INFO(unit).cmic_port;
}

int diag_dsw_fp_add_entry(int unit, const diagFpRule *rule) {
    if (rule == nullptr) return SOC_E_PARAM;
    const diagFpRule &r = *rule;
    int modid = 0, eid = 0;
    const int cpu = SOC_INFO(unit).cmic_port;
    FP_CHECK("dsw_stk_my_modid_get", dsw_stk_my_modid_get(unit, &modid));
    FP_CHECK("dsw_field_entry_create", dsw_field_entry_create(unit, zv_dsw_fp_system_grp, &eid));
    FP_CHECK("dsw_field_counter_create", dsw_field_counter_create(unit, eid));
    FP_CHECK("dsw_field_action_add", dsw_field_action_add(unit, eid, dswFieldActionUpdateCounter, 1,
                                                          uint32_t(r.counter_param)));
    FP_CHECK("dsw_field_qualify_InPorts",
             dsw_field_qualify_InPorts(unit, eid, r.in_pbmp, SOC_INFO(unit).all.bitmap));
    if (r.qual_flags & DIAG_FP_QUAL_PKTFORMAT)
        FP_CHECK("dsw_field_qualify_PacketFormat",
                 dsw_field_qualify_PacketFormat(unit, eid, r.pkt_format, r.pkt_format_mask));
    if (r.qual_flags & DIAG_FP_QUAL_DSTMAC) {
        dsw_mac_t mac, mask;
        macOf(mac, r.dst_mac);
        macOf(mask, r.dst_mac_mask);
        FP_CHECK("dsw_field_qualify_DstMac", dsw_field_qualify_DstMac(unit, eid, mac, mask));
    }
    if (r.qual_flags & DIAG_FP_QUAL_INNERVLAN)
        FP_CHECK("dsw_field_qualify_InnerVlan",
                 dsw_field_qualify_InnerVlan(unit, eid, dsw_vlan_t(r.inner_vid & 0xFFFF),
                                             dsw_vlan_t(r.inner_vid_mask & 0xFFFF)));
    if (r.qual_flags & DIAG_FP_QUAL_OUTERVLAN)
        FP_CHECK("dsw_field_qualify_OuterVlan",
                 dsw_field_qualify_OuterVlan(unit, eid, dsw_vlan_t(r.outer_vid & 0xFFFF),
                                             dsw_vlan_t(r.outer_vid_mask & 0xFFFF)));
    if (r.qual_flags & DIAG_FP_QUAL_DSTPORT)
        FP_CHECK("dsw_field_qualify_DstPort",
                 dsw_field_qualify_DstPort(unit, eid, modid, -1, cpu, -1));

    int prio = DSW_FIELD_ENTRY_PRIO_DEFAULT;
    if (r.prio_flags & DIAG_FP_PRIO_HIGHEST)
        prio = DSW_FIELD_ENTRY_PRIO_HIGHEST;
    else if (r.prio_flags & DIAG_FP_PRIO_LOWEST)
        prio = DSW_FIELD_ENTRY_PRIO_LOWEST;
    FP_CHECK("dsw_field_entry_prio_set", dsw_field_entry_prio_set(unit, eid, prio));

    if (r.action_flags & DIAG_FP_ACT_CHANGE_VLAN) {
        int nh = 0;
        FP_CHECK("qel_l3_egress_add_vlan_entry", qel_l3_egress_add_vlan_entry(unit, r.vid, &nh));
        FP_CHECK("dsw_field_action_add",
                 dsw_field_action_add(unit, eid, dswFieldActionL3ChangeVlan, uint32_t(nh), 0));
        if (soc_cm_debug_check(kDebugTestsVerbose))
            soc_cm_debug(kDebugTestsVerbose, "\nfp_add: vidindex=%d vid=%d\n", nh, r.vid);
    }
    if (r.action_flags & DIAG_FP_ACT_REDIRECT_CANCEL)
        FP_CHECK("dsw_field_action_add",
                 dsw_field_action_add(unit, eid, kActionRedirectPortCancel, 0, 0));
    if (r.action_flags & DIAG_FP_ACT_DROP_CANCEL)
        FP_CHECK("dsw_field_action_add",
                 dsw_field_action_add(unit, eid, dswFieldActionDropCancel, 0, 0));
    else if (r.action_flags & DIAG_FP_ACT_DROP)
        FP_CHECK("dsw_field_action_add", dsw_field_action_add(unit, eid, dswFieldActionDrop, 0, 0));
    if (r.action_flags & (DIAG_FP_ACT_REDIRECT | DIAG_FP_ACT_TO_CPU)) {
        const int dest = (r.action_flags & DIAG_FP_ACT_REDIRECT) ? r.redirect_port : cpu;
        FP_CHECK("dsw_field_action_add", dsw_field_action_add(unit, eid, dswFieldActionRedirectPort,
                                                              uint32_t(modid), uint32_t(dest)));
    }
    if (r.action_flags & DIAG_FP_ACT_COPY_CPU)
        FP_CHECK("dsw_field_action_add",
                 dsw_field_action_add(unit, eid, dswFieldActionCopyToCpu, 0, 0));
    if (r.qual_flags & DIAG_FP_QUAL_ETHERTYPE)
        FP_CHECK("dsw_field_qualify_EtherType",
                 dsw_field_qualify_EtherType(unit, eid, r.ether_type, r.ether_type_mask));
    FP_CHECK("dsw_field_entry_install", dsw_field_entry_install(unit, eid));
    if (soc_cm_debug_check(kDebugTestsVerbose)) {
        soc_cm_debug(kDebugTestsVerbose, "\nzv_dsw_fp_add_B0_entry:\n");
        (void)dsw_field_entry_dump(unit, eid);
    }
    return SOC_E_NONE;
}

int diag_port_flood_block_set(int unit, int port, uint32_t low, uint32_t high, int reg, int set) {
    if (!SOC_REG_IS_VALID(unit, reg)) return -1;
    const soc_reg_t r = soc_reg_t(reg);
    const uint32_t addr = soc_reg_addr(unit, r, port, 0);
    uint64_t v = 0;
    if (dswdiag::traced("soc_reg_read(unit, reg, addr, &r)\n",
                        [&] { return soc_reg_read(unit, r, addr, &v); }) < 0)
        return -1;
    auto change = [&](soc_field_t f, uint32_t mask) {
        uint32_t bits = soc_reg64_field32_get(unit, r, v, f);
        bits = set ? (bits | mask) : (bits & ~mask);
        soc_reg64_field32_set(unit, r, &v, f, bits);
    };
    // Every block mask of the chip description is a 32-bit register with one BLK_BITMAP field
    // (the 64-bit form with BLK_BITMAP_0 and _1 has no register here), so the high mask has no
    // place: ports 32-63 go through the _HI registers.
    (void)high;
    change(BLK_BITMAPf, low);
    return soc_reg_write(unit, r, addr, v);
}

int diagSystem_block_non_ucast(int unit, int port, pbmp_t block) {
    struct Step {
        int vadur, plain;
        bool hi;
    };
    static constexpr Step kSteps[] = {
        {IBCAST_BLOCK_MASKr, BCAST_BLOCK_MASKr, false},
        {IUNKNOWN_MCAST_BLOCK_MASKr, UNKNOWN_MCAST_BLOCK_MASKr, false},
        {IUNKNOWN_UCAST_BLOCK_MASKr, UNKNOWN_UCAST_BLOCK_MASKr, false},
        {IBCAST_BLOCK_MASK_HIr, BCAST_BLOCK_MASK_HIr, true},
        {IUNKNOWN_MCAST_BLOCK_MASK_HIr, UNKNOWN_MCAST_BLOCK_MASK_HIr, true},
        {IUNKNOWN_UCAST_BLOCK_MASK_HIr, UNKNOWN_UCAST_BLOCK_MASK_HIr, true},
    };
    for (const Step &s : kSteps) {
        if (s.hi && !soc_feature(unit, soc_feature_register_hi)) continue;
        const int reg = vadurPort(unit, port) ? s.vadur : s.plain;
        const uint32_t low = s.hi ? block.pbits[1] : block.pbits[0];
        const uint32_t high = s.hi ? 0 : block.pbits[1];
        FP_CHECK("diag_port_flood_block_set",
                 diag_port_flood_block_set(unit, port, low, high, reg, 1));
    }
    return SOC_E_NONE;
}
