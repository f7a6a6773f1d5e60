// The class-of-service and back-pressure set-up of pass-through operation. Every limit comes from
// the constant tables below, by the queue count in use and the kind of port.
#include "diag/switch/cosq.h"

#include <cstdio>
#include <initializer_list>
#include <tuple>

#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "soc/chip_family.h"
#include "soc/chip_ids.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/reg.h"

int num_cosq_used = 0;
uint8_t ZV_FP_MAC_DST_val[6];

namespace {

constexpr const char *kFile = "tarnix_cosq";
constexpr uint32_t kTrace = DK_TESTS | DK_VERINET;
constexpr int kQueues = 8;
constexpr int kSchedDrr = 5;  // deficit round-robin

enum PortKind { kGE, kXE, kHG, kCPU, kKinds, kNone = -1 };

// A profile: total dynamic cell limit, queue of each priority, weights, per-port dynamic cell
// limit by kind, packet and cell limits by queue and kind.
struct Profile {
    int32_t totalDyn;
    int32_t prioQueue[kQueues];
    int32_t weights[kQueues];
    int32_t dynCell[kKinds];
    int32_t pktLimit[kQueues][kKinds];
    int32_t cellLimit[kQueues][kKinds];
};
static_assert(sizeof(Profile) == 85 * sizeof(int32_t));

// Only the one-queue profile holds values.
constexpr Profile kOneQueue = {2916,
                               {0, 0, 0, 0, 0, 0, 0, 0},
                               {1, 1, 1, 1, 1, 1, 1, 1},
                               {364, 364, 364, 60},
                               {{512, 512, 512, 512}},
                               {{36, 36, 36, 36}}};
constexpr Profile qos_cosq_profile[kQueues] = {kOneQueue};

// IBP limits [row][kind]: on for one queue, on for two to eight, off.
constexpr int32_t kIbpPktOn1[kKinds] = {218, 218, 218, 131071};
constexpr int32_t kIbpCellOn1[kKinds] = {218, 218, 218, 8191};
constexpr int32_t kIbpDiscOn1[kKinds] = {326, 326, 326, 8191};
constexpr int32_t kIbpPktOnN = 8191, kIbpCellOnN = 0, kIbpDiscOnN = 0;
constexpr int32_t kIbpOff = 8191;

int row() {
    return num_cosq_used >= 0 && num_cosq_used < kQueues ? num_cosq_used : 0;
}

PortKind kindOf(int unit, int port) {
    if (!dswdiag::zedovira(unit)) return kNone;
    const soc_info_t &si = SOC_INFO(unit);
    if (dswdiag::member(si.ge, port)) return kGE;
    if (dswdiag::member(si.xe, port)) return kXE;
    if (dswdiag::member(si.hg, port)) return kHG;
    if (port >= 0 && port < SOC_MAX_NUM_PORTS &&
        (si.port_type[port] == SOC_BLK_CMIC || si.port_type[port] == SOC_BLK_CPIC))
        return kCPU;
    return kNone;
}

int ibpLimit(int unit, int port, int on, const int32_t (&one)[kKinds], int32_t many) {
    const PortKind k = kindOf(unit, port);
    if (k == kNone) return 0;
    if (!on) return kIbpOff;
    return row() == 0 ? one[k] : many;
}

// Read the register of the port (and queue), set the field (masked to its width) and its
// companion, write it back.
struct FieldValue {
    soc_field_t field;
    uint32_t value;
};
int limitSet(int unit, soc_reg_t reg, int port, int index, FieldValue main, FieldValue companion) {
    if (!dswdiag::zedovira(unit)) return -4;
    const uint32_t addr = soc_reg_addr(unit, reg, port, index);
    uint64_t v = 0;
    int rv = soc_reg_read(unit, reg, addr, &v);
    if (rv < 0) return rv;
    uint32_t word = uint32_t(v);
    const int len = soc_reg_field_length(unit, reg, main.field);
    const uint32_t mask = len >= 32 ? 0xffffffffu : (1u << len) - 1;
    soc_reg_field_set(unit, reg, &word, main.field, main.value & mask);
    if (companion.field >= 0) soc_reg_field_set(unit, reg, &word, companion.field, companion.value);
    return soc_reg_write(unit, reg, addr, word);
}

// The error-return check of the set-up: prints the failing step and hands its code on.
#define COSQ_CHECK(call, expr)                              \
    do {                                                    \
        const int rv_ = (expr);                             \
        if (rv_ < 0) {                                      \
            dswdiag::errorLine(call, rv_, kFile, __LINE__); \
            return rv_;                                     \
        }                                                   \
    } while (0)

// Both IBP setters run; the first failure is answered.
int ibpBoth(int unit, int port, int on) {
    const int rv = qos_cosq_ibp_cell_bp_set(unit, port, on);
    const int rv2 = qos_cosq_ibp_pkt_bp_set(unit, port, on);
    return rv < 0 ? rv : rv2;
}

bool internalPort(int unit, int port) {
    const soc_info_t &si = SOC_INFO(unit);
    return port == si.cmic_port || (si.ipic_port >= 0 && port == si.ipic_port);
}

}  // namespace

int zv_dsw_reconfig_cosq(int numq) {
    if (!soc_unit_valid(0)) return -3;  // the unit is not attached
    const soc_ptype_t &ether = SOC_INFO(0).ether;
    for (int i = 0; i < ether.num; ++i)
        COSQ_CHECK("dsw_port_pause_addr_set",
                   dsw_port_pause_addr_set(0, ether.port[i], ZV_FP_MAC_DST_val));
    // The property, CPU selection and back-pressure steps do not stop the set-up; the first of
    // their failures is still answered.
    int first = qos_cosq_set_property(0, "dsw_num_cos", numq);
    COSQ_CHECK("zv_dsw_qos_cosq_config", zv_dsw_qos_cosq_config(0, numq));
    const int sel = qos_cosq_cpu_sel_set(0, 0, 0);
    if (first >= 0) first = sel;
    const int bp = zv_dsw_bp_reconfig();
    if (first >= 0) first = bp;
    return first < 0 ? first : 0;
}

int zv_dsw_qos_cosq_config(int unit, int numq) {
    if (!soc_unit_valid(unit)) return -3;
    COSQ_CHECK("dsw_cosq_config_set", dsw_cosq_config_set(unit, numq));
    num_cosq_used = numq - 1;
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    for (int i = 0; i < ether.num; ++i) {
        const int rv = qos_cosq_dflt_prio_set(unit, ether.port[i], 0);
        if (rv != 0) return rv;
    }
    if (!dswdiag::zedovira(unit)) return -4;
    return qos_cosq_config_fbhx(unit, numq);
}

int qos_cosq_config_fbhx(int unit, int numq) {
    soc_cm_debug(kTrace, "qos_cosq_config_fbhx: u=%d numq=%d \n", unit, numq);
    if (!dswdiag::zedovira(unit)) return -4;
    const Profile &p = qos_cosq_profile[row()];
    for (int prio = 0; prio < kQueues; ++prio)
        COSQ_CHECK("dsw_cosq_mapping_set", dsw_cosq_mapping_set(unit, prio, p.prioQueue[prio]));
    const soc_info_t &si = SOC_INFO(unit);
    COSQ_CHECK("dsw_cosq_port_sched_set",
               dsw_cosq_port_sched_set(unit, si.all.bitmap, kSchedDrr, p.weights, 0));
    COSQ_CHECK("qos_cosq_total_dyn_set", qos_cosq_total_dyn_set(unit, p.totalDyn));
    for (int i = 0; i < si.all.num; ++i) {
        const int port = si.all.port[i];
        const PortKind k = kindOf(unit, port);
        auto limit = [k](const int32_t(&byKind)[kKinds]) { return k == kNone ? 0 : byKind[k]; };
        for (int q = 0; q < kQueues; ++q) {
            const int pkt = limit(p.pktLimit[q]);
            COSQ_CHECK("qos_cosq_cng_pkt_limit_set_fbhx",
                       qos_cosq_cng_pkt_limit_set_fbhx(unit, port, q, pkt, pkt));
        }
        for (int q = 0; q < kQueues; ++q) {
            COSQ_CHECK("qos_cosq_pkt_limit_set",
                       qos_cosq_pkt_limit_set(unit, port, q, limit(p.pktLimit[q])));
            COSQ_CHECK("qos_cosq_cell_limit_set",
                       qos_cosq_cell_limit_set(unit, port, q, limit(p.cellLimit[q])));
        }
        COSQ_CHECK("qos_cosq_dyn_cell_set", qos_cosq_dyn_cell_set(unit, port, limit(p.dynCell)));
        if (dswdiag::member(si.ether, port))
            COSQ_CHECK("dsw_port_pause_set", dsw_port_pause_set(unit, port, 0, 0));
        COSQ_CHECK("qos_cosq_ibp_pkt_bp_set", qos_cosq_ibp_pkt_bp_set(unit, port, 0));
        COSQ_CHECK("qos_cosq_ibp_cell_bp_set", qos_cosq_ibp_cell_bp_set(unit, port, 0));
    }
    return 0;
}

int zv_dsw_bp_reconfig() {
    if (!soc_unit_valid(0)) return -3;
    int first = 0;
    const soc_ptype_t &ether = SOC_INFO(0).ether;
    for (int i = 0; i < ether.num; ++i) {
        const int port = ether.port[i];
        int speed = 0;
        COSQ_CHECK("dsw_port_speed_get", dsw_port_speed_get(0, port, &speed));
        const int on = speed != 1000 ? 1 : 0;
        COSQ_CHECK("dsw_port_pause_set", dsw_port_pause_set(0, port, on, on));
        // A failing IBP setter does not stop the other ports; the first failure is answered.
        if (dswdiag::zedovira(0)) {
            const int rv = ibpBoth(0, port, on);
            if (first >= 0) first = rv;
        }
    }
    return first < 0 ? first : 0;
}

int dsw_set_port_no_bp(int unit, int port) {
    if (!soc_unit_valid(unit) || internalPort(unit, port) || !dswdiag::zedovira(unit)) return 0;
    return ibpBoth(unit, port, 0);
}

int dsw_set_port_with_bp(int unit, int port) {
    if (!soc_unit_valid(unit) || internalPort(unit, port)) {
        sal_printf("\ndsw_set_port_with_bp FAILED: u=%d, p=%d\n", unit, port);
        return -1;
    }
    if (!dswdiag::zedovira(unit)) return 0;
    return ibpBoth(unit, port, 1);
}

int qos_cosq_ibp_cell_bp_set(int unit, int port, int on) {
    soc_cm_debug(kTrace, "qos_cosq_ibp_cell_bp_set: u=%d port=%d on=%d\n", unit, port, on);
    const int rv =
        qos_cosq_ibp_cell_limit_set(unit, port, ibpLimit(unit, port, on, kIbpCellOn1, kIbpCellOnN));
    if (rv < 0) return rv;
    return qos_cosq_ibp_disc_limit_set(unit, port,
                                       ibpLimit(unit, port, on, kIbpDiscOn1, kIbpDiscOnN));
}

int qos_cosq_ibp_pkt_bp_set(int unit, int port, int on) {
    soc_cm_debug(kTrace, "qos_cosq_ibp_pkt_bp_set: u=%d port=%d on=%d\n", unit, port, on);
    return qos_cosq_ibp_pkt_limit_set(unit, port, ibpLimit(unit, port, on, kIbpPktOn1, kIbpPktOnN));
}

int qos_cosq_ibp_pkt_limit_set(int unit, int port, int limit) {
    soc_cm_debug(DK_TESTS | DK_VERBOSE, "qos_cosq_ibp_pkt_limit_set: u=%d port=%d lim=%d\n", unit,
                 port, limit);
    return limitSet(unit, IBPPKTSETLIMITr, port, 0, {PKTSETLIMITf, uint32_t(limit)},
                    {RESETLIMITSELf, 0});
}

int qos_cosq_ibp_cell_limit_set(int unit, int port, int limit) {
    soc_cm_debug(kTrace, "qos_cosq_ibp_cell_limit_set: u=%d port=%d lim=%d\n", unit, port, limit);
    return limitSet(unit, IBPCELLSETLIMITr, port, 0, {CELLSETLIMITf, uint32_t(limit)},
                    {RESETLIMITSELf, 0});
}

int qos_cosq_ibp_disc_limit_set(int unit, int port, int limit) {
    soc_cm_debug(kTrace, "qos_cosq_ibp_disc_limit_set: u=%d port=%d lim=%d\n", unit, port, limit);
    return limitSet(unit, IBPDISCARDSETLIMITr, port, 0, {DISCARDSETLIMITf, uint32_t(limit)},
                    {-1, 0});
}

int qos_cosq_pkt_limit_set(int unit, int port, int cosq, int limit) {
    soc_cm_debug(kTrace, "qos_cosq_pkt_limit_set: u=%d port=%d cosq=%d lim=%d\n", unit, port, cosq,
                 limit);
    return limitSet(unit, HOLCOSPKTSETLIMITr, port, cosq, {PKTSETLIMITf, uint32_t(limit)},
                    {RESETLIMITSELf, 1});
}

int qos_cosq_cell_limit_set(int unit, int port, int cosq, int limit) {
    soc_cm_debug(kTrace, "qos_cosq_cell_limit_set: u=%d port=%d cosq=%d lim=%d\n", unit, port, cosq,
                 limit);
    return limitSet(unit, LWMCOSCELLSETLIMITr, port, cosq, {CELLSETLIMITf, uint32_t(limit)},
                    {CELLRESETLIMITf, 1});
}

int qos_cosq_cng_pkt_limit_set_fbhx(int unit, int port, int cosq, int red, int yellow) {
    soc_cm_debug(kTrace, "qos_cosq_cng_pkt_limit_set_fbhx: u=%d port=%d cosq=%d red=%d yellow=%d\n",
                 unit, port, cosq, red, yellow);
    const int rv =
        limitSet(unit, CNGCOSPKTLIMIT0r, port, cosq, {CNGPKTSETLIMIT0f, uint32_t(red)}, {-1, 0});
    if (rv < 0) return rv;
    return limitSet(unit, CNGCOSPKTLIMIT1r, port, cosq, {CNGPKTSETLIMIT1f, uint32_t(yellow)},
                    {-1, 0});
}

// The register reads of these two are not checked, only their writes.
int qos_cosq_dyn_cell_set(int unit, int port, int limit) {
    if (!dswdiag::zedovira(unit)) return -4;
    const uint32_t addr = soc_reg_addr(unit, DYNCELLLIMITr, port, 0);
    uint64_t v = 0;
    (void)soc_reg_read(unit, DYNCELLLIMITr, addr, &v);
    uint32_t word = uint32_t(v);
    soc_reg_field_set(unit, DYNCELLLIMITr, &word, DYNCELLSETLIMITf, uint32_t(limit) & 0xfff);
    soc_reg_field_set(unit, DYNCELLLIMITr, &word, DYNCELLRESETLIMITf, 1);
    return soc_reg_write(unit, DYNCELLLIMITr, addr, word);
}

int qos_cosq_total_dyn_set(int unit, int limit) {
    if (!dswdiag::zedovira(unit)) return -4;
    for (auto [reg, field, value] :
         {std::tuple{TOTALDYNCELLSETLIMITr, TOTALDYNCELLSETLIMITf, uint32_t(limit)},
          std::tuple{TOTALDYNCELLRESETLIMITr, TOTALDYNCELLRESETLIMITf, uint32_t(limit) >> 1}}) {
        const uint32_t addr = soc_reg_addr(unit, reg, REG_ANY_PORT, 0);
        uint64_t v = 0;
        (void)soc_reg_read(unit, reg, addr, &v);
        uint32_t word = uint32_t(v);
        soc_reg_field_set(unit, reg, &word, field, value & 0x3ffff);
        const int rv = soc_reg_write(unit, reg, addr, word);
        if (rv < 0) return rv;
    }
    return 0;
}

int qos_cosq_dflt_prio_set(int unit, int port, int priority) {
    soc_cm_debug(kTrace, "qos_cosq_dflt_prio_set: u=%d port=%d pri=%d\n", unit, port, priority);
    return dsw_port_untagged_priority_set(unit, port, priority);
}

int qos_cosq_set_property(int unit, const char *name, int value) {
    soc_cm_debug(kTrace, "qos_cosq_set_property: u=%d\n", unit);
    if (name == nullptr) return -4;
    char key[64], text[16];
    std::snprintf(key, sizeof key, "%s.%d", name, unit);
    std::snprintf(text, sizeof text, "%d", value);
    return sal_config_set(key, text);
}

int qos_cosq_cpu_sel_set(int unit, uint32_t cosSel, uint32_t prioSel) {
    if (!soc_unit_valid(unit) || !(SOC_INFO(unit).chip & CHIP_DIR56218)) return 0;
    int rv = soc_reg_write(unit, CPU_COS_SELr, soc_reg_addr(unit, CPU_COS_SELr, REG_ANY_PORT, 0),
                           cosSel);
    if (rv < 0) return rv;
    return soc_reg_write(unit, CPU_PRIORITY_SELr,
                         soc_reg_addr(unit, CPU_PRIORITY_SELr, REG_ANY_PORT, 0), prioSel);
}

// A register absent from the chip's description or a failed read shows "(read failed)" in place
// of a value, never a value left from another line.
int qos_cosq_reg_dump(int unit) {
    if (!dswdiag::zedovira(unit)) {
        sal_printf("\nThis command is available only for VUVAZ and ZEDOVIRA\n");
        return 0;
    }
    auto line = [unit](const char *label, soc_reg_t reg, int port, int index) {
        uint64_t v = 0;
        if (!soc_reg_valid(unit, reg) ||
            soc_reg_read(unit, reg, soc_reg_addr(unit, reg, port, index), &v) < 0)
            sal_printf("%s: (read failed)\n", label);
        else
            sal_printf("%s: %08x\n", label, unsigned(uint32_t(v)));
    };
    char label[64];
    sal_printf("DIR56xx[%d] CoS Register Dump:\n\n", unit);
    line("MISCCONFIG", MISCCONFIGr, REG_ANY_PORT, 0);
    sal_printf(
        "CMIC_COS_CTRL_RX: %08x\n",
        unsigned(soc_cmic_read(unit, soc_reg_addr(unit, CMIC_COS_CTRL_RXr, REG_ANY_PORT, 0))));
    line("TOTALDYNCELLLIMIT", TOTALDYNCELLLIMITr, REG_ANY_PORT, 0);
    line("TOTALDYNCELLUSED", TOTALDYNCELLUSEDr, REG_ANY_PORT, 0);
    const soc_ptype_t &all = SOC_INFO(unit).all;
    for (int i = 0; i < all.num; ++i) {
        std::snprintf(label, sizeof label, "XQCOSARBSEL[u=%d p=%d]", unit, all.port[i]);
        line(label, XQCOSARBSELr, all.port[i], 0);
    }
    sal_printf("\n");
    const int queues = SOC_CONTROL(unit)->chip_driver->num_cos;
    auto perQueue = [&](const char *name, soc_reg_t reg, int port) {
        for (int q = 0; q < queues; ++q) {
            std::snprintf(label, sizeof label, "%s[p%d][c%d]", name, port, q);
            line(label, reg, port, q);
        }
    };
    auto perPort = [&](const char *name, soc_reg_t reg, int port) {
        std::snprintf(label, sizeof label, "%s[p%d]", name, port);
        line(label, reg, port, 0);
    };
    for (int i = 0; i < all.num; ++i) {
        const int p = all.port[i];
        perPort("WRRWEIGHTS", WRRWEIGHTSr, p);
        perQueue("LWMCOSCELLSETLIMIT", LWMCOSCELLSETLIMITr, p);
        perPort("DYNCELLLIMIT", DYNCELLLIMITr, p);
        perPort("DYNCELLCOUNT", DYNCELLCOUNTr, p);
        perQueue("COSLCCOUNT", COSLCCOUNTr, p);
        perQueue("HOLCOSPKTSETLIMIT", HOLCOSPKTSETLIMITr, p);
        perQueue("COSPKTCOUNT", COSPKTCOUNTr, p);
        perPort("IBPCELLSETLIMIT", IBPCELLSETLIMITr, p);
        perPort("IBPDISCARDSETLIMIT", IBPDISCARDSETLIMITr, p);
        perPort("IBPCELLCOUNT", IBPCELLCOUNTr, p);
        perPort("IBPPKTSETLIMIT", IBPPKTSETLIMITr, p);
        perPort("IBPPKTCOUNT", IBPPKTCOUNTr, p);
    }
    return 0;
}
