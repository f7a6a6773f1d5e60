// The field processor's enumerations by name: the qualifier and action names are the switch
// API's own tables (the same values in the same order); group modes and decapsulation kinds are
// named here.
#include "shell/field/names.h"

#include <cstdio>
#include <cstring>

#include "dsw/field/field.h"
#include "sal/appl/appl.h"
#include "sal/core/alloc.h"
#include "shell/util.h"

static_assert(FIELD_QUAL_NONE == dswFieldQualCount);
static_assert(FIELD_ACTION_NONE == dswFieldActionCount);
static_assert(FIELD_MODE_NONE == DSW_FIELD_GROUP_MODE_AUTO + 1);

namespace {

constexpr const char *mode_names[] = {"Single", "Double", "Triple", "Auto"};
static_assert(sizeof(mode_names) / sizeof(mode_names[0]) == FIELD_MODE_NONE);
constexpr const char *decap_names[] = {"None",     "L2Mpls",      "L3Mpls",      "OtherMPLS",
                                       "IPTunnel", "IPGreTunnel", "IPUdpTunnel", "IPPimTunnel"};
static_assert(sizeof(decap_names) / sizeof(decap_names[0]) == FIELD_DECAP_NONE);
// The switch controls in control-number order.
constexpr const char *switch_control_names[] = {
    "HgHdrErrToCpu",
    "ClassTagPacketsToCpu",
    "IpmcTunnelToCpu",
    "StationMoveOverLearnLimitToCpu",
    "McastUnknownErrToCpu",
    "LearnLimitPriority",
    "ControlOpcodePriority",
    "CpuProtoBpduPriority",
    "CpuProtoArpPriority",
    "CpuProtoIgmpPriority",
    "CpuProtoDhcpPriority",
    "CpuProtoIpmcReservedPriority",
    "CpuProtoIpOptionsPriority",
    "CpuProtoExceptionsPriority",
    "CpuProtocolPrio",
    "CpuUnknownPrio",
    "CpuSamplePrio",
    "CpuDefaultPrio",
    "L2StaticMoveToCpu",
    "UnknownIpmcToCpu",
    "UnknownMcastToCpu",
    "UnknownUcastToCpu",
    "NonIpL3ErrToCpu",
    "L3HeaderErrToCpu",
    "UnknownVlanToCpu",
    "UnknownL3SrcToCpu",
    "UnknownL3DestToCpu",
    "IpmcPortMissToCpu",
    "IpmcErrorToCpu",
    "VCLabelMissToCpu",
    "SourceRouteToCpu",
    "LLCSAP1",
    "LLCSAP2",
    "SampleIngressRandomSeed",
    "SampleEgressRandomSeed",
    "CpuFpCopyPrio",
    "CpuIcmpRedirectPrio",
    "CpuMtuFailPrio",
    "CpuMirrorPrio",
    "CpuLookupFpCopyPrio",
    "L2NonStaticMoveToCpu",
    "V6L3ErrToCpu",
    "V6L3DstMissToCpu",
    "V4L3ErrToCpu",
    "V4L3DstMissToCpu",
    "TunnelErrToCpu",
    "MartianAddrToCpu",
    "L3UcTtlErrToCpu",
    "L3SlowpathToCpu",
    "IpmcTtlErrToCpu",
    "DosAttackToCpu",
    "DosAttackSipEqualDip",
    "DosAttackMinTcpHdrSize",
    "DosAttackV4FirstFrag",
    "DosAttackTcpFlags",
    "DosAttackL4Port",
    "DosAttackTcpFrag",
    "DosAttackIcmp",
    "DosAttackIcmpPktOversize",
    "DosAttackMACSAEqualMACDA",
    "DosAttackIcmpV6PingSize",
    "DosAttackIcmpFragments",
    "DosAttackTcpOffset",
    "DosAttackUdpPortsEqual",
    "DosAttackTcpPortsEqual",
    "DosAttackTcpFlagsSF",
    "DosAttackTcpFlagsFUP",
    "DosAttackTcpHdrPartial",
    "DosAttackPingFlood",
    "DosAttackSynFlood",
    "DosAttackTcpSmurf",
    "IcmpRedirectToCpu",
    "MplsErrToCpu",
    "L3SrcUrpfErrToCpu",
    "GreSourceRoutingToCpu",
    "EnifilterDropToCpu",
    "ArpReplyToCpu",
    "ArpReplyDrop",
    "ArpRequestToCpu",
    "ArpRequestDrop",
    "NdPktToCpu",
    "NdPktDrop",
    "McastFloodBlocking",
    "IgmpPktToCpu",
    "IgmpPktDrop",
    "DhcpPktToCpu",
    "DhcpPktDrop",
    "MldPktToCpu",
    "MldPktDrop",
    "V4ResvdMcPktToCpu",
    "V4ResvdMcPktDrop",
    "V4ResvdMcPktFlood",
    "V6ResvdMcPktToCpu",
    "V6ResvdMcPktDrop",
    "V6ResvdMcPktFlood",
    "IgmpReportLeaveToCpu",
    "IgmpReportLeaveDrop",
    "IgmpReportLeaveFlood",
    "IgmpQueryToCpu",
    "IgmpQueryDrop",
    "IgmpQueryFlood",
    "IgmpUnknownToCpu",
    "IgmpUnknownDrop",
    "IgmpUnknownFlood",
    "MldReportDoneToCpu",
    "MldReportDoneDrop",
    "MldReportDoneFlood",
    "MldQueryToCpu",
    "MldQueryDrop",
    "MldQueryFlood",
    "IpmcV4RouterDiscoveryToCpu",
    "IpmcV4RouterDiscoveryDrop",
    "IpmcV4RouterDiscoveryFlood",
    "IpmcV6RouterDiscoveryToCpu",
    "IpmcV6RouterDiscoveryDrop",
    "IpmcV6RouterDiscoveryFlood",
    "DirectedMirroring",
    "PktAge",
    "RemoteL2Lookup",
    "McastFloodDefault",
    "ParityErrorToCpu",
    "L3MtuFailToCpu",
    "MeterAdjust",
    "HashL2",
    "HashL3",
    "HashMultipath",
    "HashControl",
    "MirrorStackMode",
    "MirrorSrcModCheck",
    "MirrorUnmarked",
    "DestPortHGTrunk",
    "ColorSelect",
    "ModuleLoopback",
    "SrcModBlockMirrorCopy",
    "SrcModBlockMirrorOnly",
    "HashSeed0",
    "HashSeed1",
    "HashField0Config",
    "HashField1Config",
    "HashSelectControl",
    "HashIP4Field0",
    "HashIP4Field1",
    "HashIP6Field0",
    "HashIP6Field1",
    "HashL2Field0",
    "HashL2Field1",
    "HashMPLSField0",
    "HashMPLSField1",
    "HashHG2UnknownField0",
    "HashHG2UnknownField1",
    "TrunkHashSet0UnicastOffset",
    "TrunkHashSet1UnicastOffset",
    "TrunkHashSet0NonUnicastOffset",
    "TrunkHashSet1NonUnicastOffset",
    "FabricTrunkHashSet0UnicastOffset",
    "FabricTrunkHashSet1UnicastOffset",
    "FabricTrunkHashSet0NonUnicastOffset",
    "FabricTrunkHashSet1NonUnicastOffset",
    "LoadBalanceHashSet0UnicastOffset",
    "LoadBalanceHashSet1UnicastOffset",
    "LoadBalanceHashSet0NonUnicastOffset",
    "LoadBalanceHashSet1NonUnicastOffset",
    "UniformUcastTrunkDistribution",
    "UniformFabricTrunkDistribution",
    "ECMPHashSet0Offset",
    "ECMPHashSet1Offset",
    "CpuToCpuEnable",
    "IgmpUcastEnable",
    "MldUcastEnable",
    "IgmpReservedMcastEnable",
    "MldReservedMcastEnable",
    "MldDirectAttachedOnly",
    "PortEgressBlockL2",
    "PortEgressBlockL3",
    "BpduInvalidVlanDrop",
    "MirrorInvalidVlanDrop",
    "RemoteLearnTrust",
    "SourceMacZeroDrop",
    "IpmcGroupMtu",
    "SwitchModuleType",
    "IgmpToCPU",
    "BpduToCPU",
    "8021xToCPU",
    "BcstToCPU",
    "ExternalL3",
    "L3EgressMode",
    "MplsIngressPortCheck",
    "SourceModBlockUcast",
    "SourceModBlockControlOpcode",
    "EgressBlockUcast",
    "AlternateStoreForward",
    "WarmBoot",
    "UnknownIpmcAsMcast",
    "TunnelUnknownIpmcDrop",
    "DhcpLearn",
    "IpmcTtl1ToCpu",
    "L3UcastTtl1ToCpu",
    "DosAttackFlagZeroSeqZero",
    "HgHdrExtLengthEnable",
    "DosAttackSynFrag",
    "Ip4McastL2DestCheck",
    "Ip6McastL2DestCheck",
    "L3TunnelUrpfMode",
    "L3TunnelUrpfDefaultRoute",
    "L3UrpfFailToCpu",
    "L3UrpfRouteEnable",
    "L3UrpfMode",
    "L3UrpfDefaultRoute",
    "IngressRateLimitIncludeIFG",
    "RateLimitLinear",
    "HashL2Dual",
    "HashL3Dual",
    "HashDualMoveDepth",
    "IpmcReplicationSharing",
    "VrfMax",
    "MplsPerVlan",
    "FailoverStackTrunk",
    "FailoverEtherTrunk",
    "HgHdrMcastFlood",
    "HgHdrMcastFloodOverride",
    "HgHdrIpMcastFlood",
    "HgHdrIpMcastFloodOverride",
    "STPBlockedFieldBypass",
};
static_assert(sizeof(switch_control_names) / sizeof(switch_control_names[0]) ==
              SWITCH_CONTROL_NONE);

constexpr size_t kLongestName = 63;    // a name this long or longer names nothing
constexpr size_t kLongestQset = 2604;  // the longest qualifier-set text taken

const char *qual_name(int q) {
    return _field_qual_name(q);
}
const char *action_name(int a) {
    return _field_action_name(a);
}
const char *mode_name(int m) {
    return mode_names[m];
}
const char *decap_name(int d) {
    return decap_names[d];
}

// The word names the entry: its name, or the prefix followed by it.
bool names(const char *word, const char *prefix, const char *name) {
    if (sal_strcasecmp(word, name) == 0) return true;
    const size_t n = strlen(prefix);
    return sal_strncasecmp(word, prefix, static_cast<int>(n)) == 0 &&
           sal_strcasecmp(word + n, name) == 0;
}

// The first value below count whose name the word names, else count.
int lookup(const char *word, const char *prefix, const char *(*name)(int), int count) {
    for (int v = 0; v < count; ++v) {
        if (names(word, prefix, name(v))) return v;
    }
    return count;
}

char *format(char *buf, int value, int count, const char *(*name)(int), int short_flag,
             const char *prefix, const char *invalid) {
    if (value < 0 || value >= count) {
        sprintf(buf, "invalid %s value=%#x", invalid, static_cast<unsigned>(value));
    } else {
        sprintf(buf, "%s%s", short_flag ? "" : prefix, name(value));
    }
    return buf;
}

}  // namespace

int parse_field_qualifier(const char *qual_str) {
    if (qual_str == nullptr) {
        _sal_assert("qual_str != NULL", __FILE__, __LINE__);
        return FIELD_QUAL_NONE;
    }
    if (strlen(qual_str) >= kLongestName) return FIELD_QUAL_NONE;
    if (names(qual_str, "dswFieldQualify", "Tos")) return dswFieldQualDSCP;
    return lookup(qual_str, "dswFieldQualify", qual_name, FIELD_QUAL_NONE);
}

char *format_field_qualifier(char *buf, int qual, int short_flag) {
    if (buf == nullptr) {
        _sal_assert("buf != NULL", __FILE__, __LINE__);
        return buf;
    }
    return format(buf, qual, FIELD_QUAL_NONE, qual_name, short_flag, "dswFieldQualify",
                  "qualifier");
}

int parse_field_qset(const char *str, dsw_field_qset_t *qset) {
    if (str == nullptr) {
        _sal_assert("str != NULL", __FILE__, __LINE__);
        return 0;
    }
    if (qset == nullptr) {
        _sal_assert("qset != NULL", __FILE__, __LINE__);
        return 0;
    }
    memset(qset, 0, sizeof *qset);
    if (isint(str)) {
        // A bit image: eight hexadecimal digits a word from the right into words 0 to 2.
        parse_long_integer(qset->w, 3, str);
        return 1;
    }
    if (strlen(str) > kLongestQset) return 0;
    char text[kLongestQset + 1];
    strcpy(text, str);
    int count = 0;
    char *save = nullptr;
    for (char *word = strtok_r(text, " \t,\n", &save); word != nullptr;
         word = strtok_r(nullptr, " \t,\n", &save)) {
        const int q = parse_field_qualifier(word);
        if (q == FIELD_QUAL_NONE) continue;
        count++;
        // The first two UDF qualifiers are the driver's own: counted, never set.
        if (q != dswFieldQualUserDefined0 && q != dswFieldQualUserDefined1)
            field_qset_add(*qset, q);
    }
    return count;
}

char *format_field_qset(char *buf, dsw_field_qset_t qset, const char *sep) {
    if (buf == nullptr) {
        _sal_assert("buf != NULL", __FILE__, __LINE__);
        return buf;
    }
    char *at = buf;
    *at++ = '{';
    bool first = true;
    for (int q = 0; q < FIELD_QUAL_NONE; ++q) {
        if (!field_qset_test(qset, q)) continue;
        at += sprintf(at, "%s%s", first ? "" : (sep != nullptr ? sep : ""), qual_name(q));
        first = false;
    }
    strcpy(at, "}");
    return buf;
}

int parse_field_group_mode(const char *str) {
    if (str == nullptr) {
        _sal_assert("str != NULL", __FILE__, __LINE__);
        return FIELD_MODE_NONE;
    }
    if (strlen(str) >= kLongestName) return FIELD_MODE_NONE;
    return lookup(str, "dswFieldGroupMode", mode_name, FIELD_MODE_NONE);
}

char *format_field_group_mode(char *buf, int mode, int short_flag) {
    if (buf == nullptr) {
        _sal_assert("buf != NULL", __FILE__, __LINE__);
        return buf;
    }
    return format(buf, mode, FIELD_MODE_NONE, mode_name, short_flag, "dswFieldGroupMode",
                  "group mode");
}

int parse_field_action(const char *act_str) {
    if (act_str == nullptr) {
        _sal_assert("act_str != NULL", __FILE__, __LINE__);
        return FIELD_ACTION_NONE;
    }
    if (strlen(act_str) >= kLongestName) return FIELD_ACTION_NONE;
    return lookup(act_str, "dswFieldAction", action_name, FIELD_ACTION_NONE);
}

char *format_field_action(char *buf, int action, int short_flag) {
    if (buf == nullptr) {
        _sal_assert("buf != NULL", __FILE__, __LINE__);
        return buf;
    }
    return format(buf, action, FIELD_ACTION_NONE, action_name, short_flag, "dswFieldAction",
                  "action");
}

int parse_field_decap(const char *str) {
    if (str == nullptr) return FIELD_DECAP_NONE;
    if (isint(str)) return parse_integer(str);
    return lookup(str, "dswFieldDecap", decap_name, FIELD_DECAP_NONE);
}

char *format_field_decap(char *buf, int decap) {
    if (buf == nullptr) {
        _sal_assert("buf != NULL", __FILE__, __LINE__);
        return buf;
    }
    return format(buf, decap, FIELD_DECAP_NONE, decap_name, 0, "dswFieldDecap", "decap");
}

const char *switch_control_name(int control) {
    return control >= 0 && control < SWITCH_CONTROL_NONE ? switch_control_names[control] : nullptr;
}

int parse_switch_control(const char *str) {
    if (str == nullptr) return SWITCH_CONTROL_NONE;
    if (isint(str)) return parse_integer(str);
    return lookup(str, "dswSwitch", switch_control_name, SWITCH_CONTROL_NONE);
}

char *format_switch_control(char *buf, int control) {
    if (buf == nullptr) {
        _sal_assert("buf != NULL", __FILE__, __LINE__);
        return buf;
    }
    return format(buf, control, SWITCH_CONTROL_NONE, switch_control_name, 0, "dswSwitch",
                  "control");
}
