// Switch controls: a control id and a value for the whole unit or one port. Most controls are
// fields of the binding table; packet aging, IGMP and MLD actions, hash selection and control,
// colour selection, module loopback and the ingress meter's inter-frame gap have routines of
// their own.
#include <algorithm>
#include <initializer_list>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "dsw/switch_control.h"
#include "dsw/vlan/vlan.h"
#include "soc/chip_family.h"
#include "soc/drv/info.h"
#include "soc/feature.h"
#include "soc/reg.h"

namespace {

// The control ids that have routines of their own.
enum : int {
    // Served by a row of dov3_bindings like a plain field, through the default case of the port
    // routines; the name is there for the table to use.
    McastFloodBlocking = 82,
    IgmpPktToCpu = 83,
    IgmpPktDrop = 84,
    // The matching drop control, 88, has no name of its own and is written as MldPktToCpu + 1 in
    // igmp_action.
    MldPktToCpu = 87,
    IpmcV6RouterDiscoveryFlood = 115,
    DirectedMirroring = 116,
    PktAge = 117,
    McastFloodDefault = 119,
    HashL2 = 123,
    HashL3 = 124,
    HashMultipath = 125,
    HashControl = 126,
    ColorSelect = 131,
    ModuleLoopback = 132,
    IpmcGroupMtu = 178,
    SwitchModuleType = 179,
    ExternalL3 = 184,
    L3EgressMode = 185,
    MplsIngressPortCheck = 186,
    WarmBoot = 191,
    IngressRateLimitIncludeIFG = 208,
    HashL2Dual = 210,
    HashL3Dual = 211,
    HashDualMoveDepth = 212,
    IpmcReplicationSharing = 213,
    VrfMax = 214,
    FailoverStackTrunk = 216,
    FailoverEtherTrunk = 217,
    HgHdrMcastFlood = 218,
    HgHdrIpMcastFlood = 220,
};

// The port control that MplsIngressPortCheck passes on (not offered on this chip: -16 after the
// port check).
constexpr int kPortControlMplsIngressCheck = 20;

// Kept in software, with no register behind it: dsw_esw_switch_control_set stores one byte per
// unit and module id, and _dsw_switch_module_type_get returns it. Static storage starts at zero,
// which is what a module id reads as until it is set. The second index runs from 0 to 127.
uint8_t _dsw_switch_module_type[SOC_MAX_NUM_DEVICES][128];

// For fields whose hardware sense is the opposite of the control's. Inverting twice gives 0 or 1
// back, so one function serves both set and get and ignores the direction. A value of 5 is written
// as 0 and reads back as 1.
int _bool_invert(int, int value, int) {
    return value == 0 ? 1 : 0;
}

// One row of the binding table: a control carried by a register field on the chips of the
// mask, with an optional translation and a required feature (-1: none).
struct Binding {
    int control;
    // Tested against the unit's chip bits in row_matches; one common bit is enough.
    uint32_t chips;
    soc_reg_t reg;
    soc_field_t field;
    // Null passes the value straight through. binding_set calls it with set = 1 and treats a
    // negative result as an error; binding_get calls it with set = 0 on the raw field value.
    int (*xlate)(int unit, int value, int set);
    // Held as an int and not as soc_feature_t, so that NONE (-1) fits; row_matches casts it back
    // once it has ruled NONE out.
    int feature;
};

constexpr uint32_t D = CHIP_DOV3;
constexpr int NONE = -1;
using X = int (*)(int, int, int);
constexpr X INV = _bool_invert;

// The rows that apply to this chip, in table order. The rows of other family members (their
// chip mask, feature, register or field is not this chip's) are left out: none would match.
const Binding dov3_bindings[] = {
    {2, D, CPU_CONTROL_1r, IPMC_TUNNEL_TO_CPUf, nullptr, NONE},
    {3, D, CPU_CONTROL_1r, MACLMT_STNMV_TOCPUf, nullptr, NONE},
    {4, D, CPU_CONTROL_1r, MC_INDEX_ERROR_TOCPUf, nullptr, NONE},
    {0, D, CPU_CONTROL_1r, HG_HDR_ERROR_TOCPUf, nullptr, soc_feature_cpu_proto_prio},
    {1, D, CPU_CONTROL_1r, HG_HDR_TYPE1_TOCPUf, nullptr, soc_feature_cpu_proto_prio},
    {20, D, CPU_CONTROL_1r, UMC_TOCPUf, nullptr, NONE},
    {21, D, CPU_CONTROL_1r, UUCAST_TOCPUf, nullptr, NONE},
    {18, D, CPU_CONTROL_1r, STATICMOVE_TOCPUf, nullptr, NONE},
    {23, D, CPU_CONTROL_1r, V4L3ERR_TOCPUf, nullptr, NONE},
    {25, D, CPU_CONTROL_1r, UNRESOLVEDL3SRC_TOCPUf, nullptr, NONE},
    {26, D, CPU_CONTROL_1r, V4L3DSTMISS_TOCPUf, nullptr, NONE},
    {27, D, CPU_CONTROL_1r, IPMCPORTMISS_TOCPUf, nullptr, NONE},
    {28, D, CPU_CONTROL_1r, IPMCERR_TOCPUf, nullptr, NONE},
    {71, D, CPU_CONTROL_1r, ICMP_REDIRECT_TOCPUf, nullptr, NONE},
    {40, D, CPU_CONTROL_1r, NONSTATICMOVE_TOCPUf, nullptr, NONE},
    {41, D, CPU_CONTROL_1r, V6L3ERR_TOCPUf, nullptr, NONE},
    {42, D, CPU_CONTROL_1r, V6L3DSTMISS_TOCPUf, nullptr, NONE},
    {43, D, CPU_CONTROL_1r, V4L3ERR_TOCPUf, nullptr, NONE},
    {44, D, CPU_CONTROL_1r, V4L3DSTMISS_TOCPUf, nullptr, NONE},
    {45, D, CPU_CONTROL_1r, TUNNEL_ERR_TOCPUf, nullptr, NONE},
    {46, D, CPU_CONTROL_1r, MARTIAN_ADDR_TOCPUf, nullptr, NONE},
    {47, D, CPU_CONTROL_1r, L3UC_TTL_ERR_TOCPUf, nullptr, NONE},
    {48, D, CPU_CONTROL_1r, L3_SLOWPATH_TOCPUf, nullptr, NONE},
    {49, D, CPU_CONTROL_1r, IPMC_TTL_ERR_TOCPUf, nullptr, NONE},
    {50, D, CPU_CONTROL_1r, DOSATTACK_TOCPUf, nullptr, NONE},
    {30, D, CPU_CONTROL_1r, SRCROUTE_TOCPUf, nullptr, NONE},
    {22, D, CPU_CONTROL_1r, NIP_L3ERR_TOCPUf, nullptr, soc_feature_nip_l3_err_tocpu},
    {120, D, CPU_CONTROL_1r, PARITY_ERR_TOCPUf, nullptr, soc_feature_parity_err_tocpu},
    {24, D, CPU_CONTROL_1r, UVLAN_TOCPUf, nullptr, NONE},
    {166, D, ING_CONFIGr, DISABLE_COPY_TO_CPU_FOR_CPU_PORTf, INV, NONE},
    {167, D, ING_CONFIGr, IGMP_PKTS_UNICAST_IGNOREf, INV, soc_feature_igmp_mld_support},
    {168, D, ING_CONFIGr, MLD_PKTS_UNICAST_IGNOREf, INV, soc_feature_igmp_mld_support},
    {169, D, ING_CONFIGr, IPV4_RESERVED_MC_ADDR_IGMP_ENABLEf, nullptr,
     soc_feature_igmp_mld_support},
    {170, D, ING_CONFIGr, IPV6_RESERVED_MC_ADDR_MLD_ENABLEf, nullptr, soc_feature_igmp_mld_support},
    {171, D, ING_CONFIGr, MLD_CHECKS_ENABLEf, nullptr, soc_feature_igmp_mld_support},
    {127, D, ING_CONFIGr, STACK_MODEf, nullptr, soc_feature_src_modid_blk},
    {128, D, ING_CONFIGr, FB_A0_COMPATIBLEf, nullptr, soc_feature_src_modid_blk},
    // RemoteLearnTrust reads its EGR_CONFIG_1 field: that row comes before the ING_CONFIG one.
    {176, D, EGR_CONFIG_1r, IGNORE_HG_HDR_DONOT_LEARNf, INV, NONE},
    {176, D, ING_CONFIGr, IGNORE_HG_HDR_DONOT_LEARNf, INV, NONE},
    {173, D, ING_CONFIGr, APPLY_EGR_MASK_ON_L3f, nullptr, soc_feature_port_egr_block_ctl},
    {172, D, ING_CONFIGr, APPLY_EGR_MASK_ON_L2f, nullptr, soc_feature_port_egr_block_ctl},
    {6, D, CPU_CONTROL_2r, CPU_MH_CONTROL_PRIORITYf, nullptr, NONE},
    {15, D, CPU_CONTROL_2r, CPU_LKUPFAIL_PRIORITYf, nullptr, NONE},
    {16, D, CPU_CONTROL_2r, CPU_SFLOW_PRIORITYf, nullptr, NONE},
    {17, D, CPU_CONTROL_2r, CPU_DEFAULT_PRIORITYf, nullptr, NONE},
    {37, D, CPU_CONTROL_2r, CPU_MTUFAIL_PRIORITYf, nullptr, NONE},
    {38, D, CPU_CONTROL_2r, CPU_MIRROR_PRIORITYf, nullptr, NONE},
    {36, D, CPU_CONTROL_2r, CPU_ICMP_REDIRECT_PRIORITYf, nullptr, NONE},
    {35, D, CPU_CONTROL_2r, CPU_FPCOPY_PRIORITYf, nullptr, NONE},
    {59, D, DOS_CONTROLr, MACSA_EQUALS_MACDA_DROPf, nullptr, soc_feature_enhanced_dos_ctrl},
    {197, D, DOS_CONTROLr, TCP_FLAGS_CTRL0_SEQ0_ENABLEf, nullptr, NONE},
    {199, D, DOS_CONTROLr, TCP_FLAGS_SYN_FRAG_ENABLEf, nullptr, NONE},
    {58, D, DOS_CONTROLr, BIG_ICMP_PKT_SIZEf, nullptr, NONE},
    {51, D, DOS_CONTROLr, DROP_IF_SIP_EQUALS_DIPf, nullptr, NONE},
    {52, D, DOS_CONTROLr, MIN_TCPHDR_SIZEf, nullptr, NONE},
    {53, D, DOS_CONTROLr, IPV4_FIRST_FRAG_CHECK_ENABLEf, nullptr, NONE},
    {57, D, DOS_CONTROL_2r, ICMP_V4_PING_SIZE_ENABLEf, nullptr, NONE},
    {57, D, DOS_CONTROL_2r, ICMP_V6_PING_SIZE_ENABLEf, nullptr, NONE},
    {61, D, DOS_CONTROL_2r, ICMP_FRAG_PKTS_ENABLEf, nullptr, soc_feature_enhanced_dos_ctrl},
    {62, D, DOS_CONTROL_2r, TCP_HDR_OFFSET_EQ1_ENABLEf, nullptr, soc_feature_enhanced_dos_ctrl},
    {63, D, DOS_CONTROL_2r, UDP_SPORT_EQ_DPORT_ENABLEf, nullptr, soc_feature_enhanced_dos_ctrl},
    {64, D, DOS_CONTROL_2r, TCP_SPORT_EQ_DPORT_ENABLEf, nullptr, soc_feature_enhanced_dos_ctrl},
    {65, D, DOS_CONTROL_2r, TCP_FLAGS_SYN_FIN_ENABLEf, nullptr, soc_feature_enhanced_dos_ctrl},
    {66, D, DOS_CONTROL_2r, TCP_FLAGS_FIN_URG_PSH_SEQ0_ENABLEf, nullptr,
     soc_feature_enhanced_dos_ctrl},
    {67, D, DOS_CONTROL_2r, TCP_HDR_PARTIAL_ENABLEf, nullptr, soc_feature_enhanced_dos_ctrl},
    {60, D, DOS_CONTROL_2r, BIG_ICMPV6_PKT_SIZEf, nullptr, soc_feature_big_icmpv6_ping_check},
    {174, D, EGR_CONFIG_1r, BPDU_INVALID_VLAN_DROPf, nullptr, soc_feature_igmp_mld_support},
    {175, D, EGR_CONFIG_1r, MIRROR_INVALID_VLAN_DROPf, nullptr, soc_feature_igmp_mld_support},
    {129, D, EGR_CONFIG_1r, RING_MODEf, INV, NONE},
    {219, D, EGR_CONFIG_1r, FORCE_STATIC_MH_PFMf, nullptr, soc_feature_static_pfm},
    {177, D, ING_MISC_CONFIG2r, MACSA_ALL_ZERO_DROPf, nullptr, soc_feature_igmp_mld_support},
    {McastFloodBlocking, D, IGMP_MLD_PKT_CONTROLr, PFM_RULE_APPLYf, nullptr,
     soc_feature_igmp_mld_support},
    {133, D, MIRROR_CONTROLr, SRC_MODID_BLOCK_MIRROR_COPYf, nullptr, soc_feature_src_modid_blk},
    {134, D, MIRROR_CONTROLr, SRC_MODID_BLOCK_MIRROR_ONLY_PKTf, nullptr, soc_feature_src_modid_blk},
    {122, D, EGR_SHAPING_CONTROLr, PACKET_IFG_BYTESf, nullptr, soc_feature_meter_adjust},
    {122, D, FP_METER_CONTROLr, PACKET_IFG_BYTESf, nullptr, soc_feature_meter_adjust},
    {189, D, ING_MISC_CONFIGr, APPLY_EGR_MASK_ON_UC_ONLYf, nullptr,
     soc_feature_egress_blk_ucast_override},
    {187, D, ING_MISC_CONFIGr, APPLY_SRCMOD_BLOCK_ON_UC_ONLYf, nullptr,
     soc_feature_src_modid_blk_ucast_override},
    {188, D, ING_MISC_CONFIGr, DO_NOT_APPLY_SRCMOD_BLOCK_ON_SCf, INV,
     soc_feature_src_modid_blk_opcode_override},
    {7, D, CPU_CONTROL_3r, CPU_PROTO_BPDU_PRIORITYf, nullptr, soc_feature_cpu_proto_prio},
    {8, D, CPU_CONTROL_3r, CPU_PROTO_ARP_PRIORITYf, nullptr, soc_feature_cpu_proto_prio},
    {9, D, CPU_CONTROL_3r, CPU_PROTO_IGMP_PRIORITYf, nullptr, soc_feature_cpu_proto_prio},
    {10, D, CPU_CONTROL_3r, CPU_PROTO_DHCP_PRIORITYf, nullptr, soc_feature_cpu_proto_prio},
    {11, D, CPU_CONTROL_3r, CPU_PROTO_IPMC_RESERVED_PRIORITYf, nullptr, soc_feature_cpu_proto_prio},
    {12, D, CPU_CONTROL_3r, CPU_PROTO_IP_OPTIONS_PRIORITYf, nullptr, soc_feature_cpu_proto_prio},
    {13, D, CPU_CONTROL_3r, CPU_PROTO_EXCEPTIONS_PRIORITYf, nullptr, soc_feature_cpu_proto_prio},
    {33, D, SFLOW_ING_RAND_SEEDr, SEEDf, nullptr, NONE},
    {34, D, SFLOW_EGR_RAND_SEEDr, SEEDf, nullptr, NONE},
    {76, D, PROTOCOL_PKT_CONTROLr, ARP_REPLY_TO_CPUf, nullptr, NONE},
    {77, D, PROTOCOL_PKT_CONTROLr, ARP_REPLY_DROPf, nullptr, NONE},
    {78, D, PROTOCOL_PKT_CONTROLr, ARP_REQUEST_TO_CPUf, nullptr, NONE},
    {79, D, PROTOCOL_PKT_CONTROLr, ARP_REQUEST_DROPf, nullptr, NONE},
    {80, D, PROTOCOL_PKT_CONTROLr, ND_PKT_TO_CPUf, nullptr, NONE},
    {81, D, PROTOCOL_PKT_CONTROLr, ND_PKT_DROPf, nullptr, NONE},
    {85, D, PROTOCOL_PKT_CONTROLr, DHCP_PKT_TO_CPUf, nullptr, NONE},
    {86, D, PROTOCOL_PKT_CONTROLr, DHCP_PKT_DROPf, nullptr, NONE},
};

// Decides whether a row serves this control on this unit. The tests short-circuit from left to
// right: the control id drops most rows cheaply, and the field is looked up only after its
// register is known to be valid. Both binding_set and binding_get rely on this same test, so they
// see the same rows.
bool row_matches(int unit, const Binding &b, int control) {
    return b.control == control && (SOC_INFO(unit).chip & b.chips) &&
           (b.feature == NONE || soc_feature(unit, soc_feature_t(b.feature))) &&
           soc_reg_valid(unit, b.reg) && soc_reg_field_valid(unit, b.reg, b.field);
}

// Gives the port to use in a register address. A per-port register takes the caller's port; others
// take REG_ANY_PORT, so a unit-wide register resolves to one address whichever port the control
// was set on.
int instance(int unit, soc_reg_t reg, int port) {
    return SOC_REG_INFO(unit, reg).regtype == soc_portreg ? port : REG_ANY_PORT;
}

// Writes every matching row, not just the first: control 57 sets both the ICMPv4 and ICMPv6 ping
// size enables, and 122 sets the gap in both the egress shaper and the field processor meter. A
// failure in a later row returns at once and leaves the earlier rows written.
int binding_set(int unit, int port, int control, int value) {
    bool found = false;
    for (const Binding &b : dov3_bindings) {
        if (!row_matches(unit, b, control)) continue;
        found = true;
        int v = value;
        if (b.xlate != nullptr) {
            // A rejected value returns before this row's register is read or written.
            v = b.xlate(unit, v, 1);
            if (v < 0) return v;
        }
        // Largest value the field can hold: a 3-bit field gives (1 << 3) - 1 = 7. Widths of 32 are
        // split off because shifting a 32-bit value by 32 is undefined.
        const int len = soc_reg_field_length(unit, b.reg, b.field);
        const uint32_t max = len >= 32 ? 0xffffffffu : (1u << len) - 1;
        // Out-of-range values are saturated, not refused. For a 3-bit field, 9 is stored as 7 and
        // -1 as 0, so a later get can return a different number from the one set.
        const uint32_t fv = v < 0 ? 0 : std::min(uint32_t(v), max);
        const uint32_t addr = soc_reg_addr(unit, b.reg, instance(unit, b.reg, port), 0);
        uint32_t r = 0;
        SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &r));
        // Kept to tell whether the field really changes. A unit-wide set visits each port in turn,
        // and for a register shared by the ports the later visits find the value in place and skip
        // the write.
        const uint32_t old = r;
        soc_reg_field_set(unit, b.reg, &r, b.field, fv);
        if (r != old) SOC_IF_ERROR_RETURN(soc_reg32_write(unit, addr, r));
    }
    // No matching row means the control does not exist on this chip, which the unit-wide routines
    // treat differently from a real error.
    return found ? SOC_E_NONE : SOC_E_UNAVAIL;
}

// Answers from the first matching row alone, so table order decides which register speaks for a
// control that has several rows: 57 reports the ICMPv4 enable. On a failed read or with no
// matching row, *value is left as it was.
int binding_get(int unit, int port, int control, int *value) {
    for (const Binding &b : dov3_bindings) {
        if (!row_matches(unit, b, control)) continue;
        uint32_t r = 0;
        SOC_IF_ERROR_RETURN(
            soc_reg32_read(unit, soc_reg_addr(unit, b.reg, instance(unit, b.reg, port), 0), &r));
        int v = int(soc_reg_field_get(unit, b.reg, r, b.field));
        // Turns the field's sense back into the control's, so an inverted field holding 0 is
        // reported as 1.
        if (b.xlate != nullptr) v = b.xlate(unit, v, 0);
        *value = v;
        return SOC_E_NONE;
    }
    return SOC_E_UNAVAIL;
}

// IGMP and MLD actions of IGMP_MLD_PKT_CONTROL: the fields a control writes and what "on" is.
struct IgmpAction {
    // The first count entries are meaningful. The field at index 0 also stands for the whole
    // control when it is read back.
    soc_field_t fields[3];
    int count;
    // The code written for a nonzero value. It is 1 except for the Flood controls, which write 2
    // to the same forwarding field that Drop uses.
    uint32_t on;
};

// Translates a control id into fields without touching the hardware, so set and get share one
// mapping. Returns false for an id it does not know and then leaves *a unwritten.
bool igmp_action(int control, IgmpAction *a) {
    const soc_field_t rep_cpu = IGMP_REP_LEAVE_TO_CPUf, rep_fwd = IGMP_REP_LEAVE_FWD_ACTIONf,
                      qry_cpu = IGMP_QUERY_TO_CPUf, qry_fwd = IGMP_QUERY_FWD_ACTIONf,
                      unk_cpu = IGMP_UNKNOWN_MSG_TO_CPUf, unk_fwd = IGMP_UNKNOWN_MSG_FWD_ACTIONf,
                      mrep_cpu = MLD_REP_DONE_TO_CPUf, mrep_fwd = MLD_REP_DONE_FWD_ACTIONf,
                      mqry_cpu = MLD_QUERY_TO_CPUf, mqry_fwd = MLD_QUERY_FWD_ACTIONf;
    // These four act on all message kinds of a protocol at once. They write the same fields as the
    // single controls further down: 83 covers the fields of 95, 98 and 101, so whichever was set
    // last wins.
    switch (control) {
        case IgmpPktToCpu:
            *a = {{rep_cpu, qry_cpu, unk_cpu}, 3, 1};
            return true;
        case IgmpPktDrop:
            *a = {{rep_fwd, qry_fwd, unk_fwd}, 3, 1};
            return true;
        case MldPktToCpu:
            *a = {{mrep_cpu, mqry_cpu}, 2, 1};
            return true;
        case MldPktToCpu + 1:  // MldPktDrop
            *a = {{mrep_fwd, mqry_fwd}, 2, 1};
            return true;
        default:
            break;
    }
    // Controls 89 to 115 come in threes: ToCpu, Drop, Flood.
    struct Triple {
        soc_field_t cpu, fwd;
    };
    // The order of the rows is part of the mapping, since the id is turned into an index. Nine
    // rows of three controls cover exactly the 27 ids from 89 to 115; a row moved or inserted
    // would shift the controls after it.
    static const Triple triples[] = {
        {IPV4_RESVD_MC_PKT_TO_CPUf, IPV4_RESVD_MC_PKT_FWD_ACTIONf},
        {IPV6_RESVD_MC_PKT_TO_CPUf, IPV6_RESVD_MC_PKT_FWD_ACTIONf},
        {IGMP_REP_LEAVE_TO_CPUf, IGMP_REP_LEAVE_FWD_ACTIONf},
        {IGMP_QUERY_TO_CPUf, IGMP_QUERY_FWD_ACTIONf},
        {IGMP_UNKNOWN_MSG_TO_CPUf, IGMP_UNKNOWN_MSG_FWD_ACTIONf},
        {MLD_REP_DONE_TO_CPUf, MLD_REP_DONE_FWD_ACTIONf},
        {MLD_QUERY_TO_CPUf, MLD_QUERY_FWD_ACTIONf},
        {IPV4_MC_ROUTER_ADV_PKT_TO_CPUf, IPV4_MC_ROUTER_ADV_PKT_FWD_ACTIONf},
        {IPV6_MC_ROUTER_ADV_PKT_TO_CPUf, IPV6_MC_ROUTER_ADV_PKT_FWD_ACTIONf},
    };
    // Keeps the index inside the table: 89 gives row 0, and 115 gives 26 / 3 = row 8, the last
    // one.
    if (control < 89 || control > IpmcV6RouterDiscoveryFlood) return false;
    // The quotient picks the packet kind and the remainder the action. Control 97 gives 8: row 2,
    // the IGMP reports and leaves, with remainder 2, the Flood action.
    const Triple &t = triples[(control - 89) / 3];
    switch ((control - 89) % 3) {
        case 0:
            *a = {{t.cpu}, 1, 1};
            break;
        // Drop and Flood share one forwarding field, with codes 1 and 2. Setting one replaces the
        // other, and switching either off writes 0, which ends both.
        case 1:
            *a = {{t.fwd}, 1, 1};
            break;
        default:
            *a = {{t.fwd}, 1, 2};
            break;
    }
    return true;
}

// Picks the ids that go to the IGMP and MLD routines before the dispatch switch. 85 and 86 lie
// between the groups but are the DHCP rows of the binding table, so the range has to start at 87.
// Each id accepted here is one that igmp_action can map.
bool is_igmp_control(int control) {
    return control == IgmpPktToCpu || control == IgmpPktDrop ||
           (control >= MldPktToCpu && control <= IpmcV6RouterDiscoveryFlood);
}

// Treats the control as a switch: any nonzero value writes the action's "on" code to all its
// fields, and 0 clears them. The fields are handed over in a single modify call.
int _dsw_dov3_igmp_action_set(int unit, int port, int control, int value) {
    IgmpAction a;
    if (!soc_feature(unit, soc_feature_igmp_mld_support) || !igmp_action(control, &a)) {
        return SOC_E_UNAVAIL;
    }
    uint32_t values[3];
    // Fills just the entries that count covers; the modify call is given the same count.
    for (int i = 0; i < a.count; ++i) values[i] = value != 0 ? a.on : 0;
    return soc_reg_fields32_modify(unit, IGMP_MLD_PKT_CONTROLr, port, a.count, a.fields, values);
}

// Reads the first field of the control as its state. For a control with several fields, such as
// 83, a change made to one of the others through its single control does not show here.
int _dsw_dov3_igmp_action_get(int unit, int port, int control, int *value) {
    IgmpAction a;
    if (!soc_feature(unit, soc_feature_igmp_mld_support) || !igmp_action(control, &a)) {
        return SOC_E_UNAVAIL;
    }
    if (!soc_reg_field_valid(unit, IGMP_MLD_PKT_CONTROLr, a.fields[0])) return SOC_E_UNAVAIL;
    uint32_t r = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, IGMP_MLD_PKT_CONTROLr, port, 0), &r));
    *value = soc_reg_field_get(unit, IGMP_MLD_PKT_CONTROLr, r, a.fields[0]) == a.on ? 1 : 0;
    return SOC_E_NONE;
}

constexpr int kPktAgeMax = 7162;  // DURATIONSELECT (13 bits) = 8/7 of the milliseconds

// Takes milliseconds and rounds the timer up, so that the truncating division in the get returns
// the same number. For 100 ms: (800 + 6) / 7 = 115, and back 115 * 7 / 8 = 100. The largest input,
// 7162, gives 8186, which still fits the 13 bits.
int _dsw_fb_pkt_age_set(int unit, int ms) {
    if (ms < 0 || ms > kPktAgeMax) return SOC_E_PARAM;
    uint32_t timer = 0;
    if (ms != 0)
        soc_reg_field_set(unit, PKTAGINGTIMERr, &timer, DURATIONSELECTf, (8u * ms + 6) / 7);
    // The register is written whole from a zeroed word, without a read first, so its other bits
    // become 0.
    SOC_IF_ERROR_RETURN(
        soc_reg32_write(unit, soc_reg_addr(unit, PKTAGINGTIMERr, REG_ANY_PORT, 0), timer));
    // A limit of 0 puts 0 in all eight 3-bit groups. That is the uniform setting the get asks for,
    // and it makes the get's factor 7/8, the inverse of the 8/7 used above.
    return soc_reg32_write(unit, soc_reg_addr(unit, PKTAGINGLIMITr, REG_ANY_PORT, 0), 0);
}

// Computes one time from two registers: the timer, scaled by the limit that the 3-bit groups hold.
// One figure can be given only when the groups agree.
int _dsw_fb_pkt_age_get(int unit, int *ms) {
    uint32_t limit = 0, timer = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, PKTAGINGLIMITr, REG_ANY_PORT, 0), &limit));
    // The low 24 bits are eight groups of 3 bits.
    limit &= 0xffffff;
    const uint32_t l = limit & 7;
    // Compares groups 1 to 7 with group 0; a mismatch has no single time to report and returns
    // SOC_E_CONFIG. A limit of 0x249249 has 1 in each group, so a timer of 80 reads as 80 * (7 -
    // 1) / 8 = 60 ms.
    for (int c = 1; c < 8; ++c) {
        if (((limit >> (3 * c)) & 7) != l) return SOC_E_CONFIG;
    }
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, PKTAGINGTIMERr, REG_ANY_PORT, 0), &timer));
    *ms = int(soc_reg_field_get(unit, PKTAGINGTIMERr, timer, DURATIONSELECTf) * (7 - l) / 8);
    return SOC_E_NONE;
}

// Hash selection: API values 1 to 6 and the chip's codes.
constexpr int kHashCode[7] = {-1, 0, 3, 4, 5, 2, 1};

// HashL3 (L3_HASH_SELECT) and HashMultipath (ECMP_HASH_SEL) are not fields of this chip's
// HASH_CONTROL: only HashL2 has a field here.
int hash_field(int, int control, soc_field_t *field) {
    // Leaves *field unset for the other controls, so callers must return on the error before using
    // it.
    if (control != HashL2) return SOC_E_UNAVAIL;
    *field = L2_AND_VLAN_MAC_HASH_SELECTf;
    return SOC_E_NONE;
}

int _dsw_dov3_hash_select_set(int unit, int control, int value) {
    soc_field_t field;
    SOC_IF_ERROR_RETURN(hash_field(unit, control, &field));
    // The field lookup comes first, so HashL3 reports unavailable even for a bad value. This range
    // check keeps the index inside kHashCode and off its filler at 0. Value 2, for example, is
    // stored as code 3.
    if (value < 1 || value > 6) return SOC_E_PARAM;
    if (control == HashMultipath && (value == 3 || value == 4)) return SOC_E_PARAM;
    // Read, change, write: the selection is one field of HASH_CONTROL, and the bits that the hash
    // control routines own must survive.
    uint32_t r = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &r));
    soc_reg_field_set(unit, HASH_CONTROLr, &r, field, uint32_t(kHashCode[value]));
    return soc_reg_write_all_blocks(unit, HASH_CONTROLr, r);
}

// Reverses kHashCode by search. The codes in the table differ from one another, so no more than
// one value matches: code 3 gives 2, and code 1 gives 6. The search starts at 1 to pass over the
// filler.
int _dsw_dov3_hash_select_get(int unit, int control, int *value) {
    soc_field_t field;
    SOC_IF_ERROR_RETURN(hash_field(unit, control, &field));
    uint32_t r = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &r));
    const int code = int(soc_reg_field_get(unit, HASH_CONTROLr, r, field));
    for (int v = 1; v <= 6; ++v) {
        if (kHashCode[v] == code) *value = v;
    }
    return SOC_E_NONE;
}

// Ties one bit of the HashControl value to one field of HASH_CONTROL; set and get walk the same
// list, so a new row reaches both.
struct HashBit {
    uint32_t bit;
    soc_field_t field;
    bool l3;  // reported only with the "l3" feature
};
const HashBit kHashBits[] = {
    {0x1, USE_TCP_UDP_PORTSf, true},
    {0x4, ENABLE_VUVAZ1_5_HASHf, false},
    {0x8, UC_TRUNK_HASH_USE_SRC_PORTf, false},
    {0x10, NON_UC_TRUNK_HASH_DST_ENABLEf, false},
    {0x20, NON_UC_TRUNK_HASH_SRC_ENABLEf, false},
    {0x40, NON_UC_TRUNK_HASH_MOD_PORT_ENABLEf, false},
};

// ECMP_HASH_USE_DIP and ECMP_HASH_UDF (bits 1 and 24-31) are not fields of this chip's
// HASH_CONTROL, so only the other bits act.
int _dsw_dov3_hash_control_set(int unit, int value) {
    const uint32_t addr = soc_reg_addr(unit, HASH_CONTROLr, REG_ANY_PORT, 0);
    uint32_t r = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &r));
    // The value is the complete state and not a set of bits to add: each listed field is written,
    // as 1 or 0. A value of 0x9 sets USE_TCP_UDP_PORTS and UC_TRUNK_HASH_USE_SRC_PORT and clears
    // the other four. Fields outside the list, such as the hash selection, keep what was read.
    for (const HashBit &h : kHashBits) {
        soc_reg_field_set(unit, HASH_CONTROLr, &r, h.field, (uint32_t(value) & h.bit) ? 1 : 0);
    }
    return soc_reg32_write(unit, addr, r);
}

// Builds the value bit by bit from the fields, so bits that no row covers read as 0 even if they
// were passed to the set.
int _dsw_dov3_hash_control_get(int unit, int *value) {
    uint32_t r = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, HASH_CONTROLr, REG_ANY_PORT, 0), &r));
    int v = 0;
    for (const HashBit &h : kHashBits) {
        if (h.l3 && !soc_feature(unit, soc_feature_l3)) continue;
        if (soc_reg_field_get(unit, HASH_CONTROLr, r, h.field)) v |= int(h.bit);
    }
    *value = v;
    return SOC_E_NONE;
}

// Colour selection on chips without the varav flag: ING_CONFIG.CFI_AS_CNG (the inner tag's CFI,
// value 2, needs "color_inner_cfi", which this chip lacks).
int _dsw_dov3_color_select_set(int unit, int value) {
    // The range test comes before the test for 2, so a meaningless value is a parameter error
    // while the inner tag is merely unavailable. The unit-wide set stops at the first kind and
    // passes over the second.
    if (value < 0 || value > 2) return SOC_E_PARAM;
    if (value == 2) return SOC_E_UNAVAIL;
    uint32_t r = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, ING_CONFIGr, &r));
    const uint32_t old = r;
    soc_reg_field_set(unit, ING_CONFIGr, &r, CFI_AS_CNGf, value == 1 ? 1 : 0);
    // Nothing to do when the selection is already in place, which spares the write to all blocks
    // on each further port of a unit-wide set.
    if (r == old) return SOC_E_NONE;
    return soc_reg_write_all_blocks(unit, ING_CONFIGr, r);
}

int _dsw_dov3_color_select_get(int unit, int *value) {
    uint32_t r = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, ING_CONFIGr, &r));
    *value = soc_reg_field_get(unit, ING_CONFIGr, r, CFI_AS_CNGf) ? 1 : 0;
    return SOC_E_NONE;
}

int _dsw_dov3_ifg_include_set(int unit, int port, int value) {
    // Tested before the value, so on other chips even a negative value reports unavailable.
    if (!(SOC_INFO(unit).chip & CHIP_DIR56218)) return SOC_E_UNAVAIL;
    if (value < 0) return SOC_E_PARAM;
    // The field holds one of four steps, and the byte count is rounded up to the next one: 0 stays
    // 0, 1 to 16 become 16, 17 to 20 become 20, and anything larger becomes 24. Setting 18
    // therefore reads back as 20.
    const uint32_t code = value == 0 ? 0 : value <= 16 ? 1 : value <= 20 ? 2 : 3;
    return soc_reg_field32_modify(unit, BKPMETERINGCONFIGr, port, IFG_ACCT_SELf, code);
}

int _dsw_dov3_ifg_include_get(int unit, int port, int *value) {
    if (!(SOC_INFO(unit).chip & CHIP_DIR56218)) return SOC_E_UNAVAIL;
    uint32_t r = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, BKPMETERINGCONFIGr, port, 0), &r));
    // Bytes for each code of the set routine, in code order; the mask below keeps the index within
    // the four entries.
    static const int bytes[4] = {0, 16, 20, 24};
    *value = bytes[soc_reg_field_get(unit, BKPMETERINGCONFIGr, r, IFG_ACCT_SELf) & 3];
    return SOC_E_NONE;
}

// A flood mode of the VLAN module, stored only when the read succeeded.
template <typename Read>
int flood_get(int *arg, Read read) {
    int mode = 0;
    const int rv = read(&mode);
    if (rv >= 0) *arg = mode;
    return rv;
}

// The ports of a unit-wide control: Ethernet ports, then VaDur ports, stacking ports left out.
template <typename F>
int each_port(int unit, F call) {
    const soc_info_t &si = SOC_INFO(unit);
    // The order matters to a unit-wide get, which takes the first port that gives an answer:
    // Ethernet ports are asked before the second group.
    for (const soc_ptype_t *group : {&si.ether, &si.hg}) {
        for (int i = 0; i < group->num; ++i) {
            const int port = group->port[i];
            if (soc_pbmp_member(si.st.bitmap, port)) continue;
            // A true result from the callback ends the whole walk, not just the current group.
            if (call(port)) return true;
        }
    }
    return false;
}

}  // namespace

// Checks the module id but not the unit, which must be a valid index before the call.
int _dsw_switch_module_type_get(int unit, int modid, int *type) {
    if (modid < 0 || modid > 127) return SOC_E_PARAM;
    *type = _dsw_switch_module_type[unit][modid];
    return SOC_E_NONE;
}

// Routes a control to its routine after the unit and chip checks. Several controls act on the
// whole unit and ignore the port: packet aging, hash selection and control, colour selection, the
// L3 egress mode and the VRF limit. Setting one of these on a single port changes it for all.
int dsw_esw_switch_control_port_set(int unit, int port, int type, int arg) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    // The failover controls have no per-port form; the unit-wide get answers them with constants.
    if (type == FailoverStackTrunk || type == FailoverEtherTrunk ||
        !_dsw_chip_in(unit, CHIP_DOV3)) {
        return SOC_E_UNAVAIL;
    }
    // Handled ahead of the switch because these ids form a range and not a few single cases.
    if (is_igmp_control(type)) return _dsw_dov3_igmp_action_set(unit, port, type, arg);
    switch (type) {
        case DirectedMirroring:
            // Without "zir1_mirror" directed mirroring is always on.
            return arg == 0 ? SOC_E_PARAM : SOC_E_NONE;
        case PktAge:
            return (SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) ? _dsw_fb_pkt_age_set(unit, arg)
                                                              : SOC_E_UNAVAIL;
        case HashL2:
        // This and HashMultipath come back from hash_field as unavailable.
        case HashL3:
        case HashMultipath:
            return _dsw_dov3_hash_select_set(unit, type, arg);
        case HashControl:
            return _dsw_dov3_hash_control_set(unit, arg);
        case ColorSelect:
            return _dsw_dov3_color_select_set(unit, arg);
        case ModuleLoopback:  // needs "module_loopback"
            return SOC_E_UNAVAIL;
        case IngressRateLimitIncludeIFG:
            return _dsw_dov3_ifg_include_set(unit, port, arg);
        case L3EgressMode:
            return soc_feature(unit, soc_feature_l3) ? dsw_dov3_l3_egress_mode_set(unit, arg)
                                                     : SOC_E_UNAVAIL;
        case MplsIngressPortCheck:
            return dsw_esw_port_control_set(unit, port, kPortControlMplsIngressCheck, arg);
        case HashL2Dual:
        case HashL3Dual:
        case HashDualMoveDepth:
        case IpmcReplicationSharing:  // "dual_hash" and "ip_mcast_repl" are absent
            return SOC_E_UNAVAIL;
        case VrfMax:
            return soc_max_vrf_set(unit, arg);
        // The plain fields. Ids that have meaning only for the whole unit, such as
        // SwitchModuleType, also end here when given a port; they have no row and return
        // unavailable.
        default:
            return binding_set(unit, port, type, arg);
    }
}

// Mirrors the dispatch of the set, so each control is read by the counterpart of the routine that
// wrote it. The two switches have to be kept in step.
int dsw_esw_switch_control_port_get(int unit, int port, int type, int *arg) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (type == FailoverStackTrunk || type == FailoverEtherTrunk ||
        !_dsw_chip_in(unit, CHIP_DOV3)) {
        return SOC_E_UNAVAIL;
    }
    if (is_igmp_control(type)) return _dsw_dov3_igmp_action_get(unit, port, type, arg);
    switch (type) {
        // Agrees with the set, which accepts only nonzero values: the state is reported as on
        // without reading anything.
        case DirectedMirroring:
            *arg = 1;
            return SOC_E_NONE;
        case PktAge:
            return (SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) ? _dsw_fb_pkt_age_get(unit, arg)
                                                              : SOC_E_UNAVAIL;
        case HashL2:
        case HashL3:
        case HashMultipath:
            return _dsw_dov3_hash_select_get(unit, type, arg);
        case HashControl:
            return _dsw_dov3_hash_control_get(unit, arg);
        case ColorSelect:
            return _dsw_dov3_color_select_get(unit, arg);
        case ModuleLoopback:
            return SOC_E_UNAVAIL;
        case IngressRateLimitIncludeIFG:
            return _dsw_dov3_ifg_include_get(unit, port, arg);
        case L3EgressMode:
            return soc_feature(unit, soc_feature_l3) ? dsw_dov3_l3_egress_mode_get(unit, arg)
                                                     : SOC_E_UNAVAIL;
        case MplsIngressPortCheck:
            return dsw_esw_port_control_get(unit, port, kPortControlMplsIngressCheck, arg);
        case HashL2Dual:
        case HashL3Dual:
        case HashDualMoveDepth:
        case IpmcReplicationSharing:
            return SOC_E_UNAVAIL;
        // Read from the unit's software state, not from a register.
        case VrfMax:
            *arg = SOC_CONTROL(unit)->max_vrf;
            return SOC_E_NONE;
        default:
            return binding_get(unit, port, type, arg);
    }
}

// Deals with the controls that belong to the unit as such, then applies the others port by port.
int dsw_esw_switch_control_set(int unit, int type, int arg) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    switch (type) {
        case WarmBoot:
        case ExternalL3:
        case FailoverStackTrunk:
        case FailoverEtherTrunk:
            return SOC_E_UNAVAIL;
        case SwitchModuleType: {
            // The argument packs the module id in the upper 16 bits and the type in the low 8:
            // 0x00050002 stores type 2 for module 5. The unsigned cast keeps the shift from
            // spreading the sign, so a negative argument yields an id of at least 32768 and is
            // refused. Bits 8 to 15 are ignored.
            const int modid = int(uint32_t(arg) >> 16);
            if (modid > 127) return SOC_E_PARAM;
            _dsw_switch_module_type[unit][modid] = uint8_t(arg & 0xff);
            return SOC_E_NONE;
        }
        case IpmcGroupMtu:  // needs "ipmc_group_mtu"
            return SOC_E_UNAVAIL;
        case McastFloodDefault:
            return _dsw_esw_vlan_flood_default_set(unit, arg);
        case HgHdrMcastFlood:
            return _dsw_esw_vadur_flood_l2_set(unit, arg);
        case HgHdrIpMcastFlood:
            return _dsw_esw_vadur_flood_l3_set(unit, arg);
        default:
            break;
    }
    // A control need not exist on every port: ports that report unavailable are passed over, and
    // one success is enough. Any other error stops the walk and is returned, while the ports
    // already visited keep the new value.
    bool any = false;
    int rv = SOC_E_NONE;
    each_port(unit, [&](int port) {
        const int r = dsw_switch_control_port_set(unit, port, type, arg);
        if (r == SOC_E_NONE) any = true;
        if (r < 0 && r != SOC_E_UNAVAIL) {
            rv = r;
            return true;
        }
        return false;
    });
    if (rv < 0) return rv;
    // Also the result when the walk meets no ports at all.
    return any ? SOC_E_NONE : SOC_E_UNAVAIL;
}

// The unit's value is that of the first port that has the control; the ports are not compared, so
// a value set on a single port may or may not show here.
int dsw_esw_switch_control_get(int unit, int type, int *arg) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    switch (type) {
        case IpmcGroupMtu:
        case ExternalL3:
            return SOC_E_UNAVAIL;
        case McastFloodDefault:
            return flood_get(
                arg, [&](int *mode) { return _dsw_esw_vlan_flood_default_get(unit, mode); });
        case HgHdrMcastFlood:
            return flood_get(arg,
                             [&](int *mode) { return _dsw_esw_vadur_flood_l2_get(unit, mode); });
        case HgHdrIpMcastFlood:
            return flood_get(arg,
                             [&](int *mode) { return _dsw_esw_vadur_flood_l3_get(unit, mode); });
        // Fixed answers that describe the chip; both failover controls are refused by the set
        // routines.
        case FailoverStackTrunk:
            *arg = _dsw_chip_in(unit, CHIP_DOV3) ? 1 : 0;
            return SOC_E_NONE;
        case FailoverEtherTrunk:
            *arg = 0;
            return SOC_E_NONE;
        // WarmBoot and SwitchModuleType have no case above. They go through the ports, find no
        // binding row and come back as unavailable.
        default:
            break;
    }
    // Stays unavailable if there are no ports to ask.
    int rv = SOC_E_UNAVAIL;
    each_port(unit, [&](int port) {
        rv = dsw_switch_control_port_get(unit, port, type, arg);
        // Stops on a real error as well as on success, so an error from one port is not hidden by
        // the next.
        return rv != SOC_E_UNAVAIL;
    });
    return rv;
}
