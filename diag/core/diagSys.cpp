// The pass-through bring-up (see diagSys.h). Every failing switch call prints the standard error
// line of this file ("diag_sys") and its code ends the step at once.
#include "diag/core/diagSys.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "diag/board/eeprom.h"
#include "diag/board/vpd.h"
#include "diag/core/chipShell.h"
#include "diag/core/netif.h"
#include "diag/ports/portMap.h"
#include "diag/switch/cosq.h"
#include "diag/switch/fieldRules.h"
#include "diag/switch/startup.h"
#include "dsw/control.h"
#include "dsw/field/field.h"
#include "dsw/pkt/socend.h"
#include "dsw/vlan/vlan.h"
#include "sal/appl/io.h"

pbmp_t tarnix_int_pbm;
pbmp_t tarnix_mm_pbm;
uint8_t ZV_MAC_mask[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint16_t ZV_IP_ARP_val = 0x0806;
uint16_t ZV_IP_ARP_mask = 0xFFFF;

namespace {

constexpr const char *kFile = "diag_sys";
constexpr int kUnit = 0;
constexpr int kMgmtVlan = 4095;
constexpr int kPortControlFilter = 16;    // the port's ingress field-processor lookup
constexpr int kSwitchL3EgressMode = 185;  // "L3EgressMode"
constexpr int kStpForward = 4;
constexpr int kLearnForward = 5, kLearnForwardOnly = 4;
constexpr int kGroupPriority = 6;
constexpr uint16_t kInnerTpid = 0x8100, kOuterTpid = 0x9100;
constexpr int kDtagCustomer = 2;
constexpr uint32_t kVidMask = 0xFFFF;

#define SYS_CHECK(call, expr)                               \
    do {                                                    \
        const int rv_ = (expr);                             \
        if (rv_ < 0) {                                      \
            dswdiag::errorLine(call, rv_, kFile, __LINE__); \
            return rv_;                                     \
        }                                                   \
    } while (0)

void add(pbmp_t &p, int port) {
    p.pbits[port / 32] |= 1u << (port % 32);
}

pbmp_t orOf(const pbmp_t &a, const pbmp_t &b) {
    pbmp_t r{};
    for (int w = 0; w < 2; ++w) r.pbits[w] = a.pbits[w] | b.pbits[w];
    return r;
}

bool live(const diagPortRec &rec) {
    return rec.valid != 0 && is_port_valid(rec.sys_port);
}

// Calls fn(record) for every live port of the type (any type when negative), in map order.
template <typename Fn>
int forLive(int type, Fn fn) {
    if (thePortMap == nullptr) return 0;
    for (diagPortRec *rec = thePortMap; rec->type != 0; ++rec) {
        if (!live(*rec) || (type >= 0 && rec->type != type)) continue;
        const int rv = fn(*rec);
        if (rv < 0) return rv;
    }
    return 0;
}

pbmp_t liveOf(int type) {
    pbmp_t p{};
    forLive(type, [&](const diagPortRec &rec) {
        add(p, rec.dsw_port);
        return 0;
    });
    return p;
}

// The running sequence number of the rules: 0 for the first of diagSystem_filter_add.
int ruleSeq;

int addRule(diagFpRule &rule) {
    rule.counter_param = ruleSeq++;
    SYS_CHECK("diag_dsw_fp_add_entry", diag_dsw_fp_add_entry(kUnit, &rule));
    return 0;
}

int dtag(int port) {
    SYS_CHECK("dsw_port_inner_tpid_set", dsw_port_inner_tpid_set(kUnit, port, kInnerTpid));
    SYS_CHECK("dsw_port_tpid_set", dsw_port_tpid_set(kUnit, port, kOuterTpid));
    SYS_CHECK("dsw_port_dtag_mode_set", dsw_port_dtag_mode_set(kUnit, port, kDtagCustomer));
    return 0;
}

}  // namespace

int diagSystem_vlan_cfg() {
    tarnix_mm_pbm = pbmp_t{};
    tarnix_int_pbm = pbmp_t{};
    tarnix_ext_pbm = pbmp_t{};
    const pbmp_t mm = liveOf(DIAG_PORT_MGMT), ext = liveOf(DIAG_PORT_EXTN),
                 blade = liveOf(DIAG_PORT_SRDS);
    tarnix_mm_pbm = mm;
    tarnix_ext_pbm = ext;
    tarnix_int_pbm = blade;

    int rv = forLive(-1, [](const diagPortRec &rec) {
        SYS_CHECK("dsw_port_control_set",
                  dsw_port_control_set(kUnit, rec.dsw_port, kPortControlFilter, 1));
        SYS_CHECK("dsw_port_ifilter_set", dsw_port_ifilter_set(kUnit, rec.dsw_port, 1));
        return 0;
    });
    if (rv < 0) return rv;
    // Egress-object mode: rule 1's change-VLAN action names an egress object.
    SYS_CHECK("dsw_switch_control_set", dsw_switch_control_set(kUnit, kSwitchL3EgressMode, 1));

    for (int v = 2; v <= kMgmtVlan; ++v) dsw_vlan_destroy(kUnit, dsw_vlan_t(v));
    SYS_CHECK("dsw_vlan_port_add", dsw_vlan_port_add(kUnit, 1, tarnix_mm_pbm, pbmp_t{}));
    const pbmp_t front = orOf(tarnix_ext_pbm, tarnix_int_pbm);
    for (int v = 2; v < kMgmtVlan; ++v) {
        SYS_CHECK("dsw_vlan_create", dsw_vlan_create(kUnit, dsw_vlan_t(v)));
        SYS_CHECK("dsw_vlan_port_add", dsw_vlan_port_add(kUnit, dsw_vlan_t(v), front, front));
    }
    pbmp_t members = orOf(tarnix_int_pbm, tarnix_mm_pbm);
    add(members, diag_get_cpu_port(kUnit));
    SYS_CHECK("dsw_vlan_create", dsw_vlan_create(kUnit, kMgmtVlan));
    SYS_CHECK("dsw_vlan_port_add", dsw_vlan_port_add(kUnit, kMgmtVlan, members, members));
    SYS_CHECK(
        "_dsw_dov3_vlan_table_port_add",
        _dsw_dov3_vlan_table_port_add(kUnit, kMgmtVlan, tarnix_ext_pbm, tarnix_ext_pbm, EGR_VLANm));

    const struct {
        int type, vid, learn;
    } kinds[] = {{DIAG_PORT_MGMT, kMgmtVlan, kLearnForward},
                 {DIAG_PORT_SRDS, kMgmtVlan, kLearnForward},
                 {DIAG_PORT_EXTN, 1, kLearnForwardOnly}};
    for (const auto &k : kinds) {
        rv = forLive(k.type, [&](const diagPortRec &rec) {
            SYS_CHECK("dsw_port_untagged_vlan_set",
                      dsw_port_untagged_vlan_set(kUnit, rec.dsw_port, dsw_vlan_t(k.vid)));
            return 0;
        });
        if (rv < 0) return rv;
    }
    for (const auto &k : kinds) {
        rv = forLive(k.type, [&](const diagPortRec &rec) {
            SYS_CHECK("dsw_port_learn_set",
                      dsw_port_learn_set(kUnit, rec.dsw_port, uint32_t(k.learn)));
            return 0;
        });
        if (rv < 0) return rv;
    }

    const pbmp_t block = liveOf(DIAG_PORT_EXTN);
    for (int type : {DIAG_PORT_MGMT, DIAG_PORT_SRDS}) {
        forLive(type, [&](const diagPortRec &rec) {
            diagSystem_block_non_ucast(kUnit, rec.dsw_port, block);
            return 0;
        });
    }
    return 0;
}

int diagSystem_filter_add() {
    // A second init would detach the unit's field processor and the groups made since the
    // unit's start (the L3 module's and the diagnostics' own) with it.
    if (_field_control[kUnit] == nullptr) SYS_CHECK("dsw_field_init", dsw_field_init(kUnit));
    SYS_CHECK("diag_dsw_create_grp", diag_dsw_create_grp(kUnit, nullptr, kGroupPriority));
    ruleSeq = 0;
    const int cpu = diag_get_cpu_port(kUnit);

    diagFpRule r1{};
    r1.in_pbmp = tarnix_mm_pbm;
    r1.qual_flags = DIAG_FP_QUAL_DSTMAC;
    std::memcpy(r1.dst_mac, ZV_FP_MAC_DST_val, 6);
    std::memcpy(r1.dst_mac_mask, ZV_MAC_mask, 6);
    r1.action_flags = DIAG_FP_ACT_CHANGE_VLAN | DIAG_FP_ACT_DROP_CANCEL | DIAG_FP_ACT_TO_CPU;
    r1.vid = 1;
    r1.redirect_port = cpu;
    r1.prio_flags = DIAG_FP_PRIO_HIGHEST;
    int rv = addRule(r1);
    if (rv < 0) return rv;

    diagFpRule r2{};
    r2.in_pbmp = tarnix_mm_pbm;
    r2.qual_flags = DIAG_FP_QUAL_INNERVLAN;
    r2.inner_vid = kMgmtVlan;
    r2.inner_vid_mask = kVidMask;
    r2.action_flags = DIAG_FP_ACT_DROP_CANCEL;
    r2.prio_flags = DIAG_FP_PRIO_HIGHEST;
    if ((rv = addRule(r2)) < 0) return rv;

    diagFpRule r3{};
    r3.in_pbmp = tarnix_mm_pbm;
    r3.qual_flags = DIAG_FP_QUAL_ETHERTYPE | DIAG_FP_QUAL_DSTMAC;
    r3.ether_type = ZV_IP_ARP_val;
    r3.ether_type_mask = ZV_IP_ARP_mask;
    std::memset(r3.dst_mac, 0xFF, 6);
    std::memcpy(r3.dst_mac_mask, ZV_MAC_mask, 6);
    r3.action_flags = DIAG_FP_ACT_DROP_CANCEL;
    r3.prio_flags = DIAG_FP_PRIO_HIGHEST;
    if ((rv = addRule(r3)) < 0) return rv;

    diagFpRule r4{};
    r4.in_pbmp = tarnix_mm_pbm;
    r4.action_flags = DIAG_FP_ACT_DROP;
    r4.prio_flags = DIAG_FP_PRIO_LOWEST;
    if ((rv = addRule(r4)) < 0) return rv;

    // 5: each External port to the SerDes port of its number.
    rv = forLive(DIAG_PORT_EXTN, [](const diagPortRec &rec) {
        const diagPortRec *peer = getNthPortOfType(rec.num_port, DIAG_PORT_SRDS);
        if (peer == nullptr) return 0;
        diagFpRule r{};
        add(r.in_pbmp, rec.dsw_port);
        r.action_flags = DIAG_FP_ACT_REDIRECT;
        r.redirect_port = peer->dsw_port;
        return addRule(r);
    });
    if (rv < 0) return rv;

    diagFpRule r6{};
    r6.in_pbmp = tarnix_ext_pbm;
    r6.qual_flags = DIAG_FP_QUAL_INNERVLAN;
    r6.inner_vid = kMgmtVlan;
    r6.inner_vid_mask = kVidMask;
    r6.action_flags = DIAG_FP_ACT_DROP;
    r6.prio_flags = DIAG_FP_PRIO_HIGHEST;
    if ((rv = addRule(r6)) < 0) return rv;

    // 7 and 8 per SerDes port: the management VLAN stays in the switch, the rest goes to the
    // External port of its number.
    return forLive(DIAG_PORT_SRDS, [](const diagPortRec &rec) {
        diagFpRule r7{};
        add(r7.in_pbmp, rec.dsw_port);
        r7.qual_flags = DIAG_FP_QUAL_INNERVLAN;
        r7.inner_vid = kMgmtVlan;
        r7.inner_vid_mask = kVidMask;
        r7.action_flags = DIAG_FP_ACT_REDIRECT_CANCEL;
        r7.prio_flags = DIAG_FP_PRIO_HIGHEST;
        const int rv7 = addRule(r7);
        if (rv7 < 0) return rv7;
        const diagPortRec *peer = getNthPortOfType(rec.num_port, DIAG_PORT_EXTN);
        if (peer == nullptr) return 0;
        diagFpRule r8{};
        add(r8.in_pbmp, rec.dsw_port);
        r8.action_flags = DIAG_FP_ACT_REDIRECT;
        r8.redirect_port = peer->dsw_port;
        return addRule(r8);
    });
}

int diagSystem_QinQ_cfg() {
    const int rv = forLive(-1, [](const diagPortRec &rec) { return dtag(rec.dsw_port); });
    if (rv < 0) return rv;
    return dtag(diag_get_cpu_port(kUnit));
}

int diagSystem_dswinit() {
    diagShellInit();
    int rv = diagSystem_vlan_cfg();
    if (rv < 0) {
        dswdiag::errorLine("diagSystem_dswinit", rv, kFile, __LINE__);
        return rv;
    }
    uint8_t mac[6];
    if (vpd_get_sys_mac(mac) != 1) {
        printk("Error: Failed to read system mac from VPD.\n");
    } else {
        std::memcpy(ZV_FP_MAC_DST_val, mac, 6);
        if (!diagEEPromWrite(vpd_ee, VPD_UUID, 6, ZV_FP_MAC_DST_val))
            printk("Error writing UUID\n");
    }
    SYS_CHECK("diagSystem_filter_add", diagSystem_filter_add());
    SYS_CHECK("diagSystem_QinQ_cfg", diagSystem_QinQ_cfg());
    zv_dsw_reconfig_cosq(1);
    return forLive(-1, [](const diagPortRec &rec) {
        SYS_CHECK("dsw_port_enable_set", dsw_port_enable_set(kUnit, rec.dsw_port, 1));
        SYS_CHECK("dsw_port_stp_set", dsw_port_stp_set(kUnit, rec.dsw_port, kStpForward));
        return 0;
    });
}

int diagNetworkStart = 0;

void diagNetworkInit() {
    diagSystem_dswinit();
    diagNetworkStart = 2;
    diag_net_init();
}
