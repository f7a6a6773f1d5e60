// The statistic kinds as sums of a port's software counters, one list of terms per kind and port
// family (gigabit, VaDur, 10G), added in order into a wrapping 64-bit value.
#include <cstddef>

#include "dsw/dispatch.h"
#include "dsw/stat.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/error.h"

// The statistic kinds' names, by kind.
const char *const dsw_stat_names[104] = {
    "snmpIfInOctets",
    "snmpIfInUcastPkts",
    "snmpIfInNUcastPkts",
    "snmpIfInDiscards",
    "snmpIfInErrors",
    "snmpIfInUnknownProtos",
    "snmpIfOutOctets",
    "snmpIfOutUcastPkts",
    "snmpIfOutNUcastPkts",
    "snmpIfOutDiscards",
    "snmpIfOutErrors",
    "snmpIfOutQLen",
    "snmpIpInReceives",
    "snmpIpInHdrErrors",
    "snmpIpForwDatagrams",
    "snmpIpInDiscards",
    "snmpDot1dBasePortDelayExceededDiscards",
    "snmpDot1dBasePortMtuExceededDiscards",
    "snmpDot1dTpPortInFrames",
    "snmpDot1dTpPortOutFrames",
    "snmpDot1dPortInDiscards",
    "snmpEtherStatsDropEvents",
    "snmpEtherStatsMulticastPkts",
    "snmpEtherStatsBroadcastPkts",
    "snmpEtherStatsUndersizePkts",
    "snmpEtherStatsFragments",
    "snmpEtherStatsPkts64Octets",
    "snmpEtherStatsPkts65to127Octets",
    "snmpEtherStatsPkts128to255Octets",
    "snmpEtherStatsPkts256to511Octets",
    "snmpEtherStatsPkts512to1023Octets",
    "snmpEtherStatsPkts1024to1518Octets",
    "snmpEtherStatsOversizePkts",
    "snmpEtherStatsJabbers",
    "snmpEtherStatsOctets",
    "snmpEtherStatsPkts",
    "snmpEtherStatsCollisions",
    "snmpEtherStatsCRCAlignErrors",
    "snmpEtherStatsTXNoErrors",
    "snmpEtherStatsRXNoErrors",
    "snmpDot3StatsAlignmentErrors",
    "snmpDot3StatsFCSErrors",
    "snmpDot3StatsSingleCollisionFrames",
    "snmpDot3StatsMultipleCollisionFrames",
    "snmpDot3StatsSQETTestErrors",
    "snmpDot3StatsDeferredTransmissions",
    "snmpDot3StatsLateCollisions",
    "snmpDot3StatsExcessiveCollisions",
    "snmpDot3StatsInternalMacTransmitErrors",
    "snmpDot3StatsCarrierSenseErrors",
    "snmpDot3StatsFrameTooLongs",
    "snmpDot3StatsInternalMacReceiveErrors",
    "snmpDot3StatsSymbolErrors",
    "snmpDot3ControlInUnknownOpcodes",
    "snmpDot3InPauseFrames",
    "snmpDot3OutPauseFrames",
    "snmpIfHCInOctets",
    "snmpIfHCInUcastPkts",
    "snmpIfHCInMulticastPkts",
    "snmpIfHCInBroadcastPkts",
    "snmpIfHCOutOctets",
    "snmpIfHCOutUcastPkts",
    "snmpIfHCOutMulticastPkts",
    "snmpIfHCOutBroadcastPckts",
    "snmpIpv6IfStatsInReceives",
    "snmpIpv6IfStatsInHdrErrors",
    "snmpIpv6IfStatsInAddrErrors",
    "snmpIpv6IfStatsInDiscards",
    "snmpIpv6IfStatsOutForwDatagrams",
    "snmpIpv6IfStatsOutDiscards",
    "snmpIpv6IfStatsInMcastPkts",
    "snmpIpv6IfStatsOutMcastPkts",
    "snmpDswIPMCBridgedPckts",
    "snmpDswIPMCRoutedPckts",
    "snmpDswIPMCInDroppedPckts",
    "snmpDswIPMCOutDroppedPckts",
    "snmpDswEtherStatsPkts1519to1522Octets",
    "snmpDswEtherStatsPkts1522to2047Octets",
    "snmpDswEtherStatsPkts2048to4095Octets",
    "snmpDswEtherStatsPkts4095to9216Octets",
    "snmpDswCustomReceive0",
    "snmpDswCustomReceive1",
    "snmpDswCustomReceive2",
    "snmpDswCustomReceive3",
    "snmpDswCustomReceive4",
    "snmpDswCustomReceive5",
    "snmpDswCustomReceive6",
    "snmpDswCustomReceive7",
    "snmpDswCustomReceive8",
    "snmpDswCustomTransmit0",
    "snmpDswCustomTransmit1",
    "snmpDswCustomTransmit2",
    "snmpDswCustomTransmit3",
    "snmpDswCustomTransmit4",
    "snmpDswCustomTransmit5",
    "snmpDswCustomTransmit6",
    "snmpDswCustomTransmit7",
    "snmpDswCustomTransmit8",
    "snmpDswCustomTransmit9",
    "snmpDswCustomTransmit10",
    "snmpDswCustomTransmit11",
    "snmpDswCustomTransmit12",
    "snmpDswCustomTransmit13",
    "snmpDswCustomTransmit14",
};

namespace {

// A term: a counter register, or the port's queued packets; `gated` terms count only when the
// gigabit getter's include flag is set.
constexpr int kQueued = -2;
struct Term {
    int16_t reg;
    bool gated;
};
constexpr int kMaxTerms = 5;
struct Entry {
    uint8_t n;
    Term t[kMaxTerms];
};

constexpr Term m(int reg) {
    return Term{int16_t(reg), false};
}
constexpr Term f(int reg) {
    return Term{int16_t(reg), true};
}

// Kinds 0..79 on gigabit ports; 80..100 read the debug counter of the same number (gated).
constexpr Entry kGe[80] = {
    {1, {m(GRBYTr)}},
    {1, {m(GRUCr)}},
    {2, {m(GRMCAr), m(GRBCAr)}},
    {1, {f(RDBGC0r)}},
    {5, {m(GRUNDr), m(GRFRGr), m(GRFCSr), m(GRMTUEr), m(GRJBRr)}},
    {0, {}},
    {1, {m(GTBYTr)}},
    {1, {m(GTUCr)}},
    {2, {m(GTMCAr), m(GTBCAr)}},
    {2, {m(GTEDFr), f(TDBGC3r)}},
    {1, {m(GTXCLr)}},  // 10
    {1, {f(kQueued)}},
    {2, {f(RIPC4r), f(RIPC6r)}},
    {2, {f(RIPHE4r), f(RIPHE6r)}},
    {1, {f(TDBGC4r)}},
    {4, {f(RIPHE4r), f(RIPD4r), f(RIPHE6r), f(RIPD6r)}},
    {1, {m(GTEDFr)}},
    {2, {m(GRMTUEr), m(GTOVRr)}},
    {1, {m(GRPKTr)}},
    {1, {m(GTPKTr)}},
    {4, {f(RDISCr), f(RIPD4r), f(RIPD6r), f(RPORTDr)}},  // 20
    {1, {f(RDISCr)}},
    {2, {m(GRMCAr), m(GTMCAr)}},
    {2, {m(GRBCAr), m(GTBCAr)}},
    {1, {m(GRUNDr)}},
    {1, {m(GRFRGr)}},
    {2, {m(GR64r), m(GT64r)}},
    {2, {m(GR127r), m(GT127r)}},
    {2, {m(GR255r), m(GT255r)}},
    {2, {m(GR511r), m(GT511r)}},
    {2, {m(GR1023r), m(GT1023r)}},  // 30
    {2, {m(GR1518r), m(GT1518r)}},
    {2, {m(GROVRr), m(GTOVRr)}},
    {1, {m(GRJBRr)}},
    {2, {m(GRBYTr), m(GTBYTr)}},
    {2, {m(GRPKTr), m(GTPKTr)}},
    {1, {m(GTNCLr)}},
    {1, {m(GRFCSr)}},
    {1, {m(GTPOKr)}},
    {1, {m(GRPOKr)}},
    {1, {m(GRALNr)}},  // 40
    {1, {m(GRFCSr)}},
    {1, {m(GTSCLr)}},
    {1, {m(GTMCLr)}},
    {0, {}},
    {1, {m(GTDFRr)}},
    {1, {m(GTLCLr)}},
    {1, {m(GTXCLr)}},
    {0, {}},
    {1, {m(GRFCRr)}},
    {1, {m(GRMTUEr)}},  // 50
    {0, {}},
    {1, {m(GRCDEr)}},
    {1, {m(GRXUOr)}},
    {1, {m(GRXPFr)}},
    {1, {m(GTXPFr)}},
    {1, {m(GRBYTr)}},
    {1, {m(GRUCr)}},
    {1, {m(GRMCAr)}},
    {1, {m(GRBCAr)}},
    {1, {m(GTBYTr)}},  // 60
    {1, {m(GTUCr)}},
    {1, {m(GTMCAr)}},
    {1, {m(GTBCAr)}},
    {2, {f(RIPC6r), f(IMRP6r)}},
    {1, {f(RIPHE6r)}},
    {1, {f(RIPHE6r)}},
    {1, {f(RIPD6r)}},
    {1, {f(TDBGC0r)}},
    {1, {f(TDBGC1r)}},
    {1, {f(IMRP6r)}},  // 70
    {1, {f(TDBGC2r)}},
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
    {2, {m(GRMGVr), m(GTMGVr)}},
    {2, {m(GR2047r), m(GT2047r)}},
    {2, {m(GR4095r), m(GT4095r)}},
    {2, {m(GR9216r), m(GT9216r)}},
};

// Kinds 0..79 on VaDur and 10G ports: only the pipeline, debug and queue counters, most of them
// the same on both.
struct Sparse {
    int kind;
    Entry e;
};
constexpr Sparse kHgXe[] = {
    {3, {1, {m(RDBGC0r)}}},  {11, {1, {m(kQueued)}}},
    {21, {1, {m(RDISCr)}}},  {64, {2, {m(RIPC6r), m(IMRP6r)}}},
    {65, {1, {m(RIPHE6r)}}}, {66, {1, {m(RIPHE6r)}}},
    {67, {1, {m(RIPD6r)}}},  {68, {1, {m(TDBGC0r)}}},
    {69, {1, {m(TDBGC1r)}}}, {70, {1, {m(IMRP6r)}}},
    {71, {1, {m(TDBGC2r)}}},
};
constexpr Sparse kHg[] = {
    {20, {1, {m(RDISCr)}}},
};
constexpr Sparse kXe[] = {
    {9, {1, {m(TDBGC3r)}}},
    {12, {2, {m(RIPC4r), m(RIPC6r)}}},
    {13, {2, {m(RIPHE4r), m(RIPHE6r)}}},
    {14, {1, {m(TDBGC4r)}}},
    {15, {4, {m(RIPHE4r), m(RIPD4r), m(RIPHE6r), m(RIPD6r)}}},
    {20, {4, {m(RDISCr), m(RIPD4r), m(RIPD6r), m(RPORTDr)}}},
    {72, {1, {m(RDBGC1r)}}},
    {73, {2, {m(IMRP4r), m(IMRP6r)}}},
    {74, {1, {m(RDBGC2r)}}},
    {75, {1, {m(TDBGC5r)}}},
};

struct Column {
    Entry dense[80];
};

// The shared rows and a family's own.
template <size_t N>
constexpr Column expand(const Sparse (&own)[N]) {
    Column c{};
    for (const Sparse &r : kHgXe) c.dense[r.kind] = r.e;
    for (const Sparse &r : own) c.dense[r.kind] = r.e;
    return c;
}
constexpr Column kHgColumn = expand(kHg);
constexpr Column kXeColumn = expand(kXe);

// The debug-counter term of a custom kind 80..100; kinds 101..103 have none.
Entry customEntry(int kind, bool gated) {
    if (kind < DSW_STAT_CUSTOM_TX0) return {1, {{int16_t(dsw_dbg_cntr_rx[kind - 80].reg), gated}}};
    if (kind <= 100) return {1, {{int16_t(dsw_dbg_cntr_tx[kind - 89].reg), gated}}};
    return {0, {}};
}

int sum(int unit, int port, const Entry &e, bool include, uint64_t *value) {
    uint64_t total = 0;
    for (int i = 0; i < e.n; ++i) {
        const Term &t = e.t[i];
        if (t.gated && !include) continue;
        if (t.reg == kQueued) {
            // A queue count that cannot be read adds nothing.
            uint32_t count = 0;
            if (dsw_port_queued_count_get(unit, port, &count) >= 0) total += count;
            continue;
        }
        uint64_t v = 0;
        const int rv = soc_counter_get(unit, port, t.reg, 0, &v);
        if (rv < 0) return rv;
        total += v;
    }
    *value = total;
    return SOC_E_NONE;
}

int familyGet(const char *who, const Entry *column, bool gate, int unit, int port, int kind,
              uint64_t *value, int include) {
    if (static_cast<unsigned>(kind) >= static_cast<unsigned>(DSW_STAT_KIND_COUNT)) {
        soc_cm_debug(DK_CM_WARN | DK_CM_VERBOSE, "%s: Statistic not supported: %d\n", who, kind);
        return SOC_E_PARAM;
    }
    const Entry e = kind < DSW_STAT_CUSTOM_RX0 ? column[kind] : customEntry(kind, gate);
    return sum(unit, port, e, include != 0, value);
}

}  // namespace

int _dsw_stat_ge_get(int unit, int port, dsw_stat_val_t kind, uint64_t *value, int include) {
    return familyGet("dsw_stat_get", kGe, true, unit, port, kind, value, include);
}

int _dsw_stat_hg_get(int unit, int port, dsw_stat_val_t kind, uint64_t *value) {
    return familyGet("_dsw_stat_hg_get", kHgColumn.dense, false, unit, port, kind, value, 1);
}

int _dsw_stat_xe_get(int unit, int port, dsw_stat_val_t kind, uint64_t *value) {
    return familyGet("_dsw_stat_xe_get", kXeColumn.dense, false, unit, port, kind, value, 1);
}
