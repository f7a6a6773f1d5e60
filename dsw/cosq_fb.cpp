// The Zedovira family's class-of-service queue layer (chip-family slots 42 to 52): the queue
// count with the MMU thresholds it implies, the spread of the eight priorities over the queues,
// the per-port scheduler, and the per-queue bandwidth this chip does not offer.
#include <algorithm>

#include "dsw/family.h"
#include "soc/chip_family.h"
#include "soc/drv/zedovira.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

// Queue count last configured successfully, per unit; 0 while never configured.
int _dsw_fb_num_cosq[SOC_MAX_NUM_DEVICES];

// Quantum sizes by MTU_QUANTA_SELECT value. With 127 quanta they reach 254, 508, 1016 and 2032
// kilobytes.
constexpr uint32_t _dsw_fb_mtu_quanta_kbytes[4] = {2, 4, 8, 16};
constexpr uint32_t kQuantaMax = 127;  // WRRWEIGHT_COS.WEIGHT

// Scheduling modes of the API.
constexpr int DSW_COSQ_STRICT = 1;
constexpr int DSW_COSQ_ROUND_ROBIN = 2;
constexpr int DSW_COSQ_WEIGHTED_ROUND_ROBIN = 3;
constexpr int DSW_COSQ_DEFICIT_ROUND_ROBIN = 5;

// -1 marks modes 0, 4 and 6 as refused. The table must stay the inverse of kModeOfCosArb: mode 5
// maps to code 3, and entry 3 there is mode 5 again.
constexpr int kCosArb[] = {-1, 0, 1, 2, -1, 3, -1};  // by scheduling mode 0 to 6
constexpr int kModeOfCosArb[] = {DSW_COSQ_STRICT, DSW_COSQ_ROUND_ROBIN,
                                 DSW_COSQ_WEIGHTED_ROUND_ROBIN, DSW_COSQ_DEFICIT_ROUND_ROBIN};

constexpr soc_field_t kCosField[8] = {COS0f, COS1f, COS2f, COS3f, COS4f, COS5f, COS6f, COS7f};

bool rorori_or_varav(int unit) {
    return (SOC_INFO(unit).chip & (CHIP_DIR56218 | CHIP_RIV56224)) != 0;
}

int chip_num_cos(int unit) {
    return SOC_CONTROL(unit)->chip_driver->num_cos;
}

bool in_pbmp(const pbmp_t &p, int port) {
    return port >= 0 && port < 64 && ((p.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}

// A field set that refuses a value wider than the field with -4, so that a value computed from
// the driver configuration never reaches the field setter's assertion.
int field_put(int unit, soc_reg_t reg, uint32_t *v, soc_field_t field, int64_t value) {
    // A value fits when nothing is left after shifting out the field's width: for a 7-bit field
    // 127 passes and 128 leaves 1.
    const int len = soc_reg_field_length(unit, reg, field);
    if (value < 0 || (len < 32 && (uint64_t(value) >> len) != 0)) return SOC_E_PARAM;
    soc_reg_field_set(unit, reg, v, field, uint32_t(value));
    return SOC_E_NONE;
}

// Read, change (through `change`, which may fail), write one 32-bit register instance.
template <typename F>
int reg_rmw(int unit, soc_reg_t reg, int port, int index, F change) {
    const uint32_t addr = soc_reg_addr(unit, reg, port, index);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    SOC_IF_ERROR_RETURN(change(&v));
    return soc_reg32_write(unit, addr, v);
}

int reg_put1(int unit, soc_reg_t reg, int port, int index, soc_field_t field, int64_t value) {
    return reg_rmw(unit, reg, port, index,
                   [&](uint32_t *v) { return field_put(unit, reg, v, field, value); });
}

int mem_entries(int unit, soc_mem_t mem) {
    return SOC_MEM_INDEX_MAX(unit, mem) - SOC_CONTROL(unit)->chip_driver->mem_info[mem]->index_min +
           1;
}

// An out-of-range value is replaced by the fallback, not moved to the nearest bound: 0 with a
// fallback of 100 gives 100.
int clamp_percent(int v, int otherwise) {
    return v < 1 || v > 100 ? otherwise : v;
}

// The configuration variables of the set-up, clamped.
struct MmuVars {
    int flow_percent, flow_fanin, red_percent, yellow_percent;
    int static_bytes, static_percent, reset_bytes, overcommit, overcommit_stack;
};

MmuVars mmu_vars(int unit) {
    MmuVars m;
    m.flow_percent = clamp_percent(soc_property_get(unit, "mmu_flow_percent", 90), 100);
    m.flow_fanin = soc_property_get(unit, "mmu_flow_fanin", 4);
    m.red_percent = clamp_percent(soc_property_get(unit, "mmu_red_drop_percent", 60), 100);
    m.yellow_percent = clamp_percent(soc_property_get(unit, "mmu_yellow_drop_percent", 80), 100);
    m.static_bytes = soc_property_get(unit, "mmu_static_bytes", 1536);
    m.static_percent = clamp_percent(soc_property_get(unit, "mmu_static_percent", 50), 50);
    m.reset_bytes = soc_property_get(unit, "mmu_reset_bytes", 3072);
    m.overcommit = soc_property_get(unit, "mmu_overcommit", 1);
    if (m.overcommit <= 0) m.overcommit = 1;
    m.overcommit_stack = soc_property_get(unit, "mmu_overcommit_stack", 2);
    // Runs after overcommit has been corrected, since it may copy it: a stack value of 0 with
    // overcommit 1 gives 1.
    if (m.overcommit_stack <= 0) m.overcommit_stack = m.overcommit;
    return m;
}

// The lower of a set limit less the reset cells, half the limit, and 1.
int64_t reset_level(int64_t set, int64_t reset_cells) {
    // The two tests raise r, so the largest of the three wins: a set of 100 with 24 reset cells
    // gives 76, while a set of 30 gives 15 because 6 is below half.
    int64_t r = set - reset_cells;
    if (r < set / 2) r = set / 2;
    if (r < 1) r = 1;
    return r;
}

// Programs one port from the shares that _dsw_fb_cosq_config_set worked out: its dynamic limit,
// the limits of eight queues, then the IBP limits. An error returns at once and leaves earlier
// registers written.
int mmu_port(int unit, int port, int numq, const MmuVars &m, int64_t total, int64_t q_set,
             int64_t q_reset, int64_t per_port, int64_t reset_cells) {
    const soc_info_t &si = SOC_INFO(unit);
    const int64_t limit = total - 1;
    const bool stack = in_pbmp(si.st.bitmap, port);
    const bool cpu = port == si.cmic_port;
    // Overcommit lets a port claim more than its even share, and the cap keeps the limit below
    // total. A share of 234 with overcommit 2 gives 468.
    int64_t port_dyn = per_port * (stack ? m.overcommit_stack : m.overcommit);
    if (port_dyn >= total) port_dyn = limit;
    const int64_t port_dyn_reset = reset_level(port_dyn, reset_cells);

    SOC_IF_ERROR_RETURN(reg_rmw(unit, DYNCELLLIMITr, port, 0, [&](uint32_t *v) {
        SOC_IF_ERROR_RETURN(field_put(unit, DYNCELLLIMITr, v, DYNCELLSETLIMITf, port_dyn));
        return field_put(unit, DYNCELLLIMITr, v, DYNCELLRESETLIMITf, port_dyn_reset);
    }));

    soc_mem_t xq;
    SOC_IF_ERROR_RETURN(soc_fb_xq_mem(unit, port, &xq));
    const int64_t xq_max = mem_entries(unit, xq) - 1;

    // Eight queue registers are written whatever numq is, so queues dropped from an earlier,
    // larger count lose their cells.
    for (int c = 0; c < 8; ++c) {
        const bool active = c < numq;
        SOC_IF_ERROR_RETURN(reg_rmw(unit, LWMCOSCELLSETLIMITr, port, c, [&](uint32_t *v) {
            SOC_IF_ERROR_RETURN(
                field_put(unit, LWMCOSCELLSETLIMITr, v, CELLSETLIMITf, active ? q_set : 0));
            return field_put(unit, LWMCOSCELLSETLIMITr, v, CELLRESETLIMITf, active ? q_reset : 0);
        }));
        uint32_t hv = 0;
        SOC_IF_ERROR_RETURN(
            soc_reg32_read(unit, soc_reg_addr(unit, HOLCOSPKTSETLIMITr, port, c), &hv));
        // The packet limit is read, not set, here: it must be in place before this runs, because
        // the two drop limits are percentages of it. A limit of 100 with the default percentages
        // gives 60 for red and 80 for yellow.
        const int64_t hol = soc_reg_field_get(unit, HOLCOSPKTSETLIMITr, hv, PKTSETLIMITf);
        // The MMU set-up leaves exactly this limit on a queue given no share of the queue.
        if (active && hol == 4) return SOC_E_PARAM;
        const int64_t red = active ? hol * m.red_percent / 100 : xq_max;
        const int64_t yellow = active ? hol * m.yellow_percent / 100 : xq_max;
        uint32_t v = 0;
        SOC_IF_ERROR_RETURN(field_put(unit, CNGCOSPKTLIMIT0r, &v, CNGPKTSETLIMIT0f, red));
        SOC_IF_ERROR_RETURN(
            soc_reg32_write(unit, soc_reg_addr(unit, CNGCOSPKTLIMIT0r, port, c), v));
        v = 0;
        SOC_IF_ERROR_RETURN(field_put(unit, CNGCOSPKTLIMIT1r, &v, CNGPKTSETLIMIT1f, yellow));
        SOC_IF_ERROR_RETURN(
            soc_reg32_write(unit, soc_reg_addr(unit, CNGCOSPKTLIMIT1r, port, c), v));
    }

    int64_t ibp = limit;
    // The CPU port keeps the widest limit. Others get part of the queue share plus the port's
    // dynamic share: 12 cells at 90 percent is 10, plus 234 gives 244. A sum outside 0 to total -
    // 1 falls back to the widest limit.
    if (!cpu) {
        const int64_t v = q_set * m.flow_percent / 100 + per_port;
        if (v >= 0 && v <= total - 1) ibp = v;
    }
    SOC_IF_ERROR_RETURN(reg_put1(unit, IBPCELLSETLIMITr, port, 0, CELLSETLIMITf, ibp));
    SOC_IF_ERROR_RETURN(reg_put1(unit, IBPDISCARDSETLIMITr, port, 0, DISCARDSETLIMITf, limit));
    int64_t pkt = xq_max;
    if (!cpu && m.flow_fanin > 0) {
        // Divides the XQ entries over the queues and then the fan-in: 1024 entries, 4 queues and
        // fan-in 4 give 64 packets. The floor is 8.
        pkt = ((xq_max + 1) / numq) / m.flow_fanin;
        if (pkt < 8) pkt = 8;
    }
    return reg_rmw(unit, IBPPKTSETLIMITr, port, 0, [&](uint32_t *v) {
        SOC_IF_ERROR_RETURN(field_put(unit, IBPPKTSETLIMITr, v, PKTSETLIMITf, pkt));
        return field_put(unit, IBPPKTSETLIMITr, v, RESETLIMITSELf, 0);
    });
}

}  // namespace

// Turns the buffer size into limits: each queue gets a fixed number of cells, and what remains is
// shared as dynamic cells. The whole-chip limits are written first, then those of each port, and
// the enabling bits last, so an error on the way returns before the enabling step.
static int _dsw_fb_cosq_config_set(int unit, int numq) {
    const soc_info_t &si = SOC_INFO(unit);
    const MmuVars m = mmu_vars(unit);
    const int64_t total = mem_entries(unit, MMU_CBPDATA0m);
    const int64_t nports = si.all.num;
    if (nports < 1 || numq < 1) return SOC_E_PARAM;
    // Bytes round up to 128-byte cells: the default 1536 gives 12, and 3072 gives 24.
    const int64_t static_cells = (int64_t(m.static_bytes) + 127) / 128;
    const int64_t reset_cells = (int64_t(m.reset_bytes) + 127) / 128;
    int64_t q_set = static_cells, q_reset = static_cells;
    // A setting of 0 bytes or less ends here: the queue share is then a percentage of an even
    // split, with the reset level at three quarters. 4096 cells, 8 ports and 4 queues give 128, of
    // which 50 percent is 64 and the reset 48.
    if (static_cells < 1) {
        q_set = ((total / nports) / numq) * m.static_percent / 100;
        q_reset = q_set * 75 / 100;
    }
    // With 8192 cells, 29 ports, 4 queues and 12 cells each, 1392 are fixed, 6800 stay dynamic and
    // each port's share is 234. When the fixed part takes everything, the dynamic part is 0.
    int64_t dyn = total - q_set * numq * nports;
    if (dyn < 1) dyn = 0;
    const int64_t per_port = dyn / nports;
    const int64_t dyn_reset = reset_level(dyn, reset_cells);

    SOC_IF_ERROR_RETURN(
        reg_put1(unit, TOTALDYNCELLSETLIMITr, REG_ANY_PORT, 0, TOTALDYNCELLSETLIMITf, dyn));
    SOC_IF_ERROR_RETURN(reg_put1(unit, TOTALDYNCELLRESETLIMITr, REG_ANY_PORT, 0,
                                 TOTALDYNCELLRESETLIMITf, dyn_reset));
    for (int port = si.all.min; port >= 0 && port <= si.all.max; ++port) {
        if (!in_pbmp(si.all.bitmap, port)) continue;
        SOC_IF_ERROR_RETURN(
            mmu_port(unit, port, numq, m, total, q_set, q_reset, per_port, reset_cells));
    }
    return reg_rmw(unit, MISCCONFIGr, REG_ANY_PORT, 0, [&](uint32_t *v) {
        soc_reg_field_set(unit, MISCCONFIGr, v, DYNAMIC_MEMORY_ENf, 1);
        soc_reg_field_set(unit, MISCCONFIGr, v, HOL_CELL_SOP_DROP_ENf, 1);
        return SOC_E_NONE;
    });
}

int dsw_fb_cosq_init(int unit) {
    int numq = soc_property_get(unit, "dsw_num_cos", 4);
    // A configured count beyond the chip's queues is cut instead of failing the init; 0 becomes 1.
    numq = std::clamp(numq, 1, chip_num_cos(unit));
    return dsw_fb_cosq_config_set(unit, numq);
}

// Writes the limits, then the priority mapping, then the CPU priority word, and records numq last,
// so dsw_fb_cosq_config_get does not report a count whose set-up failed midway.
int dsw_fb_cosq_config_set(int unit, int numq) {
    SOC_IF_ERROR_RETURN(_dsw_fb_cosq_config_set(unit, numq));
    int q = 0;
    for (int p = 0; p < 8; ++p) {
        SOC_IF_ERROR_RETURN(dsw_fb_er_cosq_mapping_set(unit, -1, p, q));
        // b is the count of priorities that queues 0 to q take together, and q moves on when p + 1
        // reaches it. The remainder of 8 / numq goes to the highest queues, one each: with numq 3
        // the ends are 2, 5 and 8, so priorities 0-1, 2-4 and 5-7 use queues 0, 1 and 2.
        int b = (q + 1) * (8 / numq);
        if (numq - q <= 8 % numq) b += (8 % numq) - (numq - q) + 1;
        if (p + 1 == b) ++q;
    }
    const uint32_t identity = rorori_or_varav(unit) ? 0x76543210u : 0x00FAC688u;
    SOC_IF_ERROR_RETURN(
        soc_reg32_write(unit, soc_reg_addr(unit, CPU_PRIORITY_SELr, REG_ANY_PORT, 0), identity));
    _dsw_fb_num_cosq[unit] = numq;
    return SOC_E_NONE;
}

int dsw_fb_cosq_config_get(int unit, int *numq) {
    if (_dsw_fb_num_cosq[unit] == 0) return SOC_E_INIT;
    if (numq != nullptr) *numq = _dsw_fb_num_cosq[unit];
    return SOC_E_NONE;
}

namespace {

// Sets one COSn field of a register instance, writing only when it changed.
int cos_field_update(int unit, soc_reg_t reg, int port, soc_field_t field, int cosq) {
    const uint32_t addr = soc_reg_addr(unit, reg, port, 0);
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read(unit, reg, addr, &v));
    const uint64_t old = v;
    soc_reg64_field32_set(unit, reg, &v, field, uint32_t(cosq));
    if (v == old) return SOC_E_NONE;
    return soc_reg_write(unit, reg, addr, v);
}

}  // namespace

// Port -1 means each port of the unit. The priority picks the field and the queue is its value, so
// remapping one priority leaves the other seven fields alone.
int dsw_fb_er_cosq_mapping_set(int unit, int port, int priority, int cosq) {
    if (priority < 0 || priority > 7) return SOC_E_PARAM;
    if (cosq < 0 || cosq >= chip_num_cos(unit)) return SOC_E_PARAM;
    const soc_info_t &si = SOC_INFO(unit);
    pbmp_t pbm = si.all.bitmap;
    if (port != -1) {
        if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
        pbm = {};
        pbm.pbits[port / 32] = 1u << (port % 32);
    }
    const soc_field_t field = kCosField[priority];
    for (int p = 0; p < 64; ++p) {
        if (!in_pbmp(pbm, p)) continue;
        SOC_IF_ERROR_RETURN(cos_field_update(unit, COS_SELr, p, field, cosq));
        const bool cpu = p == si.cmic_port;
        // The CPU port's mapping is kept in three registers and a stack port's in two; they are
        // written together so that they agree.
        if (cpu) {
            SOC_IF_ERROR_RETURN(cos_field_update(unit, CPU_COS_SELr, REG_ANY_PORT, field, cosq));
        }
        if (cpu || in_pbmp(si.st.bitmap, p)) {
            SOC_IF_ERROR_RETURN(cos_field_update(unit, ICOS_SELr, p, field, cosq));
        }
    }
    return SOC_E_NONE;
}

int dsw_fb_er_cosq_mapping_get(int unit, int port, int priority, int *cosq) {
    if (priority < 0 || priority > 7) return SOC_E_PARAM;
    int at = REG_ANY_PORT;
    if (port != -1) {
        if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
        at = port;
    }
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read(unit, COS_SELr, soc_reg_addr(unit, COS_SELr, at, 0), &v));
    *cosq = int(soc_reg64_field32_get(unit, COS_SELr, v, kCosField[priority]));
    return SOC_E_NONE;
}

namespace {

// The quantum size index whose 127 quanta cover the largest weight (compared unsigned), or -1.
int mtu_quanta_select(const int weights[8]) {
    // A negative weight turns into a huge unsigned one and finds no quantum, so it yields -1. A
    // largest weight of 300 exceeds 254 and selects index 1, 4 kilobytes.
    uint32_t m = 0;
    for (int i = 0; i < 8; ++i) m = std::max(m, uint32_t(weights[i]));
    for (int i = 0; i < 4; ++i) {
        if (_dsw_fb_mtu_quanta_kbytes[i] * kQuantaMax >= m) return i;
    }
    return -1;
}

// The smallest quantum count, 1 to 127, whose quanta cover the kilobytes.
uint32_t drr_kbytes_to_quanta(uint32_t kbytes, int sel) {
    const uint32_t g = _dsw_fb_mtu_quanta_kbytes[sel];
    // The early returns keep the result within 1 to 127; otherwise it rounds up: at 4 kilobytes,
    // 300 gives 75 and 10 gives 3. A weight of 0 still gets 1.
    if (kbytes >= kQuantaMax * g) return kQuantaMax;
    if (kbytes <= g) return 1;
    return (kbytes + g - 1) / g;
}

}  // namespace

// This chip (rorori, linear deficit round-robin weights) keeps one WRRWEIGHT_COS per queue and
// the quantum size in XQCOSARBSEL.MTU_QUANTA_SELECT; the 4-bit weight codes of other family
// members are not used here.
int dsw_fb_cosq_port_sched_set(int unit, pbmp_t pbm, int mode, const int *weights, int) {
    if (mode < 0 || mode > 6 || kCosArb[mode] < 0) return SOC_E_PARAM;
    const bool weighted =
        mode == DSW_COSQ_WEIGHTED_ROUND_ROBIN || mode == DSW_COSQ_DEFICIT_ROUND_ROBIN;
    uint32_t w[8] = {};
    int sel = 0;
    if (mode == DSW_COSQ_WEIGHTED_ROUND_ROBIN) {
        uint32_t any = 0;
        // OR-ing the weights tests them at once: 16 or a negative value sets a bit above the low
        // four. No register has been written at this point.
        for (int i = 0; i < 8; ++i) any |= uint32_t(weights[i]);
        if (any & ~0xfu) return SOC_E_PARAM;
        for (int i = 0; i < 8; ++i) w[i] = uint32_t(weights[i]);
    } else if (mode == DSW_COSQ_DEFICIT_ROUND_ROBIN) {
        sel = mtu_quanta_select(weights);
        if (sel < 0) return SOC_E_PARAM;
        for (int i = 0; i < 8; ++i) w[i] = drr_kbytes_to_quanta(uint32_t(weights[i]), sel);
    }
    for (int p = 0; p < 64; ++p) {
        if (!in_pbmp(pbm, p)) continue;
        uint32_t v = 0;
        soc_reg_field_set(unit, XQCOSARBSELr, &v, COSARBf, uint32_t(kCosArb[mode]));
        soc_reg_field_set(unit, XQCOSARBSELr, &v, MTU_QUANTA_SELECTf, uint32_t(sel));
        SOC_IF_ERROR_RETURN(soc_reg32_write(unit, soc_reg_addr(unit, XQCOSARBSELr, p, 0), v));
    }
    // Weights are used in the two weighted modes alone, so a caller may pass null for the others.
    if (!weighted) return SOC_E_NONE;
    for (int p = 0; p < 64; ++p) {
        if (!in_pbmp(pbm, p)) continue;
        for (int q = 0; q < 8; ++q) {
            SOC_IF_ERROR_RETURN(reg_put1(unit, WRRWEIGHT_COSr, p, q, WEIGHTf, w[q]));
        }
    }
    return SOC_E_NONE;
}

int dsw_fb_cosq_port_sched_get(int unit, pbmp_t pbm, int *mode, int *weights, int *delay) {
    int port = -1;
    // The lowest port in the bitmap answers for the whole set; an empty bitmap ends in
    // SOC_E_INTERNAL.
    for (int p = 0; p < 64 && port < 0; ++p) {
        if (in_pbmp(pbm, p)) port = p;
    }
    if (port < 0) return SOC_E_INTERNAL;
    uint32_t arb = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, XQCOSARBSELr, port, 0), &arb));
    *mode = kModeOfCosArb[soc_reg_field_get(unit, XQCOSARBSELr, arb, COSARBf)];
    if (*mode == DSW_COSQ_WEIGHTED_ROUND_ROBIN || *mode == DSW_COSQ_DEFICIT_ROUND_ROBIN) {
        const uint32_t quantum = _dsw_fb_mtu_quanta_kbytes[soc_reg_field_get(
            unit, XQCOSARBSELr, arb, MTU_QUANTA_SELECTf)];
        for (int q = 0; q < 8; ++q) {
            uint32_t v = 0;
            SOC_IF_ERROR_RETURN(
                soc_reg32_read(unit, soc_reg_addr(unit, WRRWEIGHT_COSr, port, q), &v));
            const uint32_t w = soc_reg_field_get(unit, WRRWEIGHT_COSr, v, WEIGHTf);
            // Deficit weights come back in kilobytes after rounding: 10 stored as 3 quanta of 4
            // reads as 12.
            weights[q] = int(*mode == DSW_COSQ_DEFICIT_ROUND_ROBIN ? w * quantum : w);
        }
    }
    // The setter ignores its delay argument, so 0 is reported.
    if (delay != nullptr) *delay = 0;
    return SOC_E_NONE;
}

// The limits match what dsw_fb_cosq_port_sched_set accepts: 15 is the four-bit mask there, and
// deficit mode gives 16 * 127 = 2032 kilobytes.
int dsw_fb_cosq_sched_weight_max_get(int, int mode, int *weight_max) {
    switch (mode) {
        case DSW_COSQ_STRICT:
            *weight_max = 0;
            return SOC_E_NONE;
        case DSW_COSQ_ROUND_ROBIN:
            *weight_max = 1;
            return SOC_E_NONE;
        case DSW_COSQ_WEIGHTED_ROUND_ROBIN:
            *weight_max = 15;
            return SOC_E_NONE;
        case DSW_COSQ_DEFICIT_ROUND_ROBIN:
            *weight_max = int(_dsw_fb_mtu_quanta_kbytes[3] * kQuantaMax);
            return SOC_E_NONE;
        default:
            *weight_max = -1;
            return SOC_E_PARAM;
    }
}

// Per-queue minimum and maximum bandwidth needs the chip feature "bucket_support", which this
// chip lacks.
int dsw_fb_cosq_port_bandwidth_set(int, int, int, uint32_t, uint32_t, uint32_t) {
    return SOC_E_UNAVAIL;
}

int dsw_fb_cosq_port_bandwidth_get(int, int, int, uint32_t *, uint32_t *, uint32_t *) {
    return SOC_E_UNAVAIL;
}
