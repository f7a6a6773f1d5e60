// Where frames may leave the switch: egress masks by source module and port (EGR_MASK), the
// module egress and module enable of uplink ports (SRC_MODID_BLOCK), and the flood blocking of
// broadcast, unknown-unicast and unknown-multicast frames per ingress and egress port.
#include "dsw/port/port.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

constexpr uint32_t kFloodBcast = 0x1;
constexpr uint32_t kFloodUnknownUcast = 0x2;
constexpr uint32_t kFloodUnknownMcast = 0x4;
constexpr int kFirstUplink = 0;  // the first uplink port number
constexpr int kAnyPort = -10;    // the address of a chip-wide register

int modid_max(int unit) {
    return SOC_INFO(unit).modid_max;
}

int port_max(int unit) {
    return SOC_INFO(unit).port_addr_max;
}

pbmp_t pbmp_and_not(const pbmp_t &a, const pbmp_t &b) {
    return pbmp_t{{a.pbits[0] & ~b.pbits[0], a.pbits[1] & ~b.pbits[1]}};
}

bool pbmp_meets(const pbmp_t &a, const pbmp_t &b) {
    return (a.pbits[0] & b.pbits[0]) != 0 || (a.pbits[1] & b.pbits[1]) != 0;
}

const pbmp_t &all(int unit) {
    return SOC_INFO(unit).all.bitmap;
}

// Locks one chip table for the life of the object.
struct TableLock {
    TableLock(int unit, soc_mem_t mem) : unit(unit), mem(mem) { soc_mem_lock(unit, mem); }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~TableLock() noexcept(false) { soc_mem_unlock(unit, mem); }
    int unit;
    soc_mem_t mem;
};

// The uplink-port check of the module operations: a stacking, 10-gigabit or CPU port.
int uplink_check(int unit, int port) {
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    return IS_ST_PORT(unit, port) || IS_XE_PORT(unit, port) || IS_CPU_PORT(unit, port) ? SOC_E_NONE
                                                                                       : SOC_E_PORT;
}

int srcmod_rows(int unit) {
    const soc_mem_info_t *mi = soc_mem_info(unit, SRC_MODID_BLOCKm);
    return (mi->index_max - mi->index_min + 1) / (modid_max(unit) + 1);
}

// The entry index of (row, module id); varav chips have no row 3 and store the rows above it one
// lower. -1 for a row that does not exist.
int srcmod_index(int unit, int row, int modid) {
    if (SOC_INFO(unit).chip & CHIP_RIV56224) {
        if (row == 3) return -1;
        if (row > 3) --row;
    }
    return row * (modid_max(unit) + 1) + modid;
}

// Reads, changes and writes every (row, module id) entry; the first failed read or write ends
// the walk with its error.
template <typename F>
int srcmod_update(int unit, int row_lo, int row_hi, int mod_lo, int mod_hi, F change) {
    TableLock lock(unit, SRC_MODID_BLOCKm);
    for (int row = row_lo; row <= row_hi; ++row) {
        for (int mod = mod_lo; mod <= mod_hi; ++mod) {
            const int index = srcmod_index(unit, row, mod);
            if (index < 0) continue;
            uint32_t e[1] = {};
            SOC_IF_ERROR_RETURN(soc_mem_read(unit, SRC_MODID_BLOCKm, COPYNO_ALL, index, e));
            change(e);
            SOC_IF_ERROR_RETURN(soc_mem_write(unit, SRC_MODID_BLOCKm, COPYNO_ALL, index, e));
        }
    }
    return SOC_E_NONE;
}

void put(int unit, uint32_t *e, soc_field_t f, uint32_t v) {
    if (soc_mem_field_valid(unit, SRC_MODID_BLOCKm, f)) {
        soc_mem_field32_force(unit, SRC_MODID_BLOCKm, e, f, v);
    }
}

uint32_t field_ones(int unit, soc_field_t f) {
    const int len = soc_mem_field_length(unit, SRC_MODID_BLOCKm, f);
    return len >= 32 ? 0xffffffffu : (1u << len) - 1;
}

// The flood-block registers of an ingress port: the plain set, and the copies of the VaDur
// ingress pipeline for stacking ports. Low registers hold egress ports 0-31, _HI ones 32-53.
struct FloodRegs {
    soc_reg_t bcast, ucast, mcast, bcast_hi, ucast_hi, mcast_hi;
};
constexpr FloodRegs kPlain = {
    BCAST_BLOCK_MASKr,    UNKNOWN_UCAST_BLOCK_MASKr,    UNKNOWN_MCAST_BLOCK_MASKr,
    BCAST_BLOCK_MASK_HIr, UNKNOWN_UCAST_BLOCK_MASK_HIr, UNKNOWN_MCAST_BLOCK_MASK_HIr};
constexpr FloodRegs kVadur = {
    IBCAST_BLOCK_MASKr,    IUNKNOWN_UCAST_BLOCK_MASKr,    IUNKNOWN_MCAST_BLOCK_MASKr,
    IBCAST_BLOCK_MASK_HIr, IUNKNOWN_UCAST_BLOCK_MASK_HIr, IUNKNOWN_MCAST_BLOCK_MASK_HIr};

const FloodRegs &flood_regs(int unit, int port, bool other = false) {
    return IS_ST_PORT(unit, port) != other ? kVadur : kPlain;
}

}  // namespace

int dsw_esw_port_egress_set(int unit, int port, int modid, pbmp_t pbmp) {
    if (!(SOC_INFO(unit).chip & CHIP_ZIR_SWITCH)) {
        const pbmp_t &a = all(unit);
        return a.pbits[0] == pbmp.pbits[0] && a.pbits[1] == pbmp.pbits[1] ? SOC_E_NONE
                                                                          : SOC_E_UNAVAIL;
    }
    const pbmp_t blocked = pbmp_and_not(all(unit), pbmp);
    uint32_t e[2] = {};
    if (soc_feature(unit, soc_feature_table_hi)) {
        soc_mem_field32_set(unit, EGR_MASKm, e, EGRESS_MASK_LOf, blocked.pbits[0]);
        soc_mem_field32_force(unit, EGR_MASKm, e, EGRESS_MASK_HIf, blocked.pbits[1]);
    } else {
        soc_mem_field32_set(unit, EGR_MASKm, e, EGRESS_MASKf, blocked.pbits[0]);
    }
    int mod_lo = 0, mod_hi = modid_max(unit), port_lo = 0, port_hi = port_max(unit);
    if (modid != -1) {
        if (modid < 0 || modid > modid_max(unit)) return SOC_E_PARAM;
        mod_lo = mod_hi = modid;
    }
    if (port != -1) {
        if (port < 0 || port > port_max(unit)) return SOC_E_PORT;
        port_lo = port_hi = port;
    }
    TableLock lock(unit, EGR_MASKm);
    for (int m = mod_lo; m <= mod_hi; ++m) {
        for (int p = port_lo; p <= port_hi; ++p) {
            const int index = (m & modid_max(unit)) * (port_max(unit) + 1) | (p & port_max(unit));
            SOC_IF_ERROR_RETURN(soc_mem_write(unit, EGR_MASKm, COPYNO_ALL, index, e));
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_port_egress_get(int unit, int port, int modid, pbmp_t *pbmp) {
    if (!(SOC_INFO(unit).chip & CHIP_ZIR_SWITCH)) {
        *pbmp = all(unit);
        return SOC_E_NONE;
    }
    if (modid < 0 || modid > modid_max(unit)) return SOC_E_PARAM;
    if (port < 0 || port > port_max(unit)) return SOC_E_PORT;
    uint32_t e[2] = {};
    SOC_IF_ERROR_RETURN(
        soc_mem_read(unit, EGR_MASKm, COPYNO_ALL, modid * (port_max(unit) + 1) + port, e));
    const pbmp_t blocked =
        _dsw_mem_pbmp_get_split(unit, EGR_MASKm, e, soc_feature(unit, soc_feature_table_hi) != 0,
                                EGRESS_MASK_LOf, EGRESS_MASK_HIf, EGRESS_MASKf);
    *pbmp = pbmp_and_not(all(unit), blocked);
    return SOC_E_NONE;
}

int dsw_esw_port_modid_egress_set(int unit, int port, int modid, pbmp_t pbmp) {
    if (!soc_feature(unit, soc_feature_src_modid_blk)) return SOC_E_UNAVAIL;
    int row_lo = 0, row_hi = srcmod_rows(unit) - 1;
    if (port != -1) {
        SOC_IF_ERROR_RETURN(uplink_check(unit, port));
        row_lo = row_hi = port - kFirstUplink;
    }
    int mod_lo = 0, mod_hi = modid_max(unit);
    if (modid != -1) {
        if (modid < 0 || modid > modid_max(unit)) return SOC_E_PARAM;
        mod_lo = mod_hi = modid;
    }
    if (pbmp_and_not(pbmp, all(unit)).pbits[0] || pbmp_and_not(pbmp, all(unit)).pbits[1]) {
        return SOC_E_PARAM;
    }
    const pbmp_t blocked = pbmp_and_not(all(unit), pbmp);
    const bool cpu = pbmp_meets(blocked, SOC_INFO(unit).cmic_bitmap);
    const bool ether = pbmp_meets(blocked, SOC_INFO(unit).ether.bitmap);
    uint32_t hi = blocked.pbits[0] & SOC_INFO(unit).st.bitmap.pbits[0];
    if (ether) hi |= SOC_INFO(unit).xe.bitmap.pbits[0];
    const bool zedovira = (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) != 0;
    return srcmod_update(unit, row_lo, row_hi, mod_lo, mod_hi, [&](uint32_t *e) {
        put(unit, e, CPU_PORT_BLOCK_MASKf, cpu ? 1 : 0);
        if (zedovira) put(unit, e, GE_PORT_BLOCK_MASKf, ether ? 1 : 0);
        put(unit, e, VADUR_XGE_PORT_BLOCK_MASKf,
            (hi >> kFirstUplink) & field_ones(unit, VADUR_XGE_PORT_BLOCK_MASKf));
        put(unit, e, PORT_0_5_BLOCK_MASKf,
            blocked.pbits[0] & field_ones(unit, PORT_0_5_BLOCK_MASKf));
    });
}

int dsw_esw_port_modid_egress_get(int unit, int port, int modid, pbmp_t *pbmp) {
    if (!soc_feature(unit, soc_feature_src_modid_blk)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(uplink_check(unit, port));
    if (modid < 0 || modid > modid_max(unit)) return SOC_E_PARAM;
    *pbmp = {};
    uint32_t e[1] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, SRC_MODID_BLOCKm, COPYNO_ALL,
                                     srcmod_index(unit, port - kFirstUplink, modid), e));
    pbmp_t allowed = all(unit);
    if (soc_mem_field32_get(unit, SRC_MODID_BLOCKm, e, CPU_PORT_BLOCK_MASKf)) {
        allowed = pbmp_and_not(allowed, SOC_INFO(unit).cmic_bitmap);
    }
    if ((SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) &&
        soc_mem_field32_get(unit, SRC_MODID_BLOCKm, e, GE_PORT_BLOCK_MASKf)) {
        allowed = pbmp_and_not(allowed, SOC_INFO(unit).ether.bitmap);
    }
    pbmp_t high = {};
    if (soc_mem_field_valid(unit, SRC_MODID_BLOCKm, PORT_0_5_BLOCK_MASKf)) {
        high.pbits[0] = soc_mem_field32_get(unit, SRC_MODID_BLOCKm, e, PORT_0_5_BLOCK_MASKf);
    } else {
        high.pbits[0] = soc_mem_field32_get(unit, SRC_MODID_BLOCKm, e, VADUR_XGE_PORT_BLOCK_MASKf)
                        << kFirstUplink;
    }
    *pbmp = pbmp_and_not(allowed, high);
    return SOC_E_NONE;
}

int dsw_esw_port_modid_enable_set(int unit, int port, int modid, int enable) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!soc_feature(unit, soc_feature_src_modid_blk)) {
        if (soc_feature(unit, soc_feature_srcmod_filter)) {
            return modid < 128 ? SOC_E_NONE : SOC_E_PARAM;
        }
        return enable == 0 ? SOC_E_UNAVAIL : SOC_E_NONE;
    }
    SOC_IF_ERROR_RETURN(uplink_check(unit, port));
    int mod_lo = 0, mod_hi = modid_max(unit);
    if (modid != -1) {
        if (modid < 0 || modid > modid_max(unit)) return SOC_E_PARAM;
        mod_lo = mod_hi = modid;
    }
    const bool zedovira = (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) != 0;
    const int row = port - kFirstUplink;
    return srcmod_update(unit, row, row, mod_lo, mod_hi, [&](uint32_t *e) {
        put(unit, e, CPU_PORT_BLOCK_MASKf, enable ? 0 : 1);
        if (zedovira) put(unit, e, GE_PORT_BLOCK_MASKf, enable ? 0 : 1);
        put(unit, e, VADUR_XGE_PORT_BLOCK_MASKf,
            enable ? 0 : field_ones(unit, VADUR_XGE_PORT_BLOCK_MASKf));
        put(unit, e, PORT_0_5_BLOCK_MASKf, enable ? 0 : field_ones(unit, PORT_0_5_BLOCK_MASKf));
    });
}

int dsw_esw_port_modid_enable_get(int unit, int port, int modid, int *enable) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!soc_feature(unit, soc_feature_src_modid_blk)) {
        if (!soc_feature(unit, soc_feature_srcmod_filter)) {
            *enable = 1;
            return SOC_E_NONE;
        }
        return modid >= 0 && modid < 128 ? SOC_E_NONE : SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(uplink_check(unit, port));
    if (modid < 0 || modid > modid_max(unit)) return SOC_E_PARAM;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, ING_CONFIGr, kAnyPort, 0), &v));
    if (soc_reg_field_valid(unit, ING_CONFIGr, FB_A0_COMPATIBLEf) &&
        soc_reg_field_get(unit, ING_CONFIGr, v, FB_A0_COMPATIBLEf)) {
        *enable = 0;
        return SOC_E_NONE;
    }
    uint32_t e[1] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, SRC_MODID_BLOCKm, COPYNO_ALL,
                                     srcmod_index(unit, port - kFirstUplink, modid), e));
    uint32_t blocked;
    if (soc_mem_field_valid(unit, SRC_MODID_BLOCKm, PORT_0_5_BLOCK_MASKf)) {
        blocked = soc_mem_field32_get(unit, SRC_MODID_BLOCKm, e, PORT_0_5_BLOCK_MASKf);
    } else if (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) {
        blocked = soc_mem_field32_get(unit, SRC_MODID_BLOCKm, e, GE_PORT_BLOCK_MASKf);
    } else {
        blocked = soc_mem_field32_get(unit, SRC_MODID_BLOCKm, e, CPU_PORT_BLOCK_MASKf) |
                  soc_mem_field32_get(unit, SRC_MODID_BLOCKm, e, VADUR_XGE_PORT_BLOCK_MASKf);
    }
    *enable = blocked == 0 ? 1 : 0;
    return SOC_E_NONE;
}

static int _dsw_port_flood_block_set(int unit, int ingress_port, int egress_port, soc_reg_t reg,
                                     int enable) {
    if (!soc_reg_valid(unit, reg)) return SOC_E_UNAVAIL;
    const uint32_t addr = soc_reg_addr(unit, reg, ingress_port, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    if (egress_port < 32) {
        uint32_t bits = soc_reg_field_get(unit, reg, v, BLK_BITMAPf);
        bits = enable ? bits | (1u << egress_port) : bits & ~(1u << egress_port);
        soc_reg_field_set(unit, reg, &v, BLK_BITMAPf, bits);
    }
    return soc_reg32_write(unit, addr, v);
}

static int _dsw_port_flood_block_get(int unit, int ingress_port, int egress_port, soc_reg_t reg,
                                     int *enable) {
    if (!soc_reg_valid(unit, reg)) return SOC_E_UNAVAIL;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, reg, ingress_port, 0), &v));
    *enable = egress_port < 32
                  ? int((soc_reg_field_get(unit, reg, v, BLK_BITMAPf) >> egress_port) & 1)
                  : 0;
    return SOC_E_NONE;
}

static int _dsw_port_flood_block_hi_set(int unit, int ingress_port, int egress_port, soc_reg_t reg,
                                        int enable) {
    if (!soc_feature(unit, soc_feature_register_hi)) return SOC_E_UNAVAIL;
    if (egress_port < 32) return SOC_E_NONE;
    const uint32_t addr = soc_reg_addr(unit, reg, ingress_port, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    const uint32_t bit = 1u << (egress_port - 32);
    const uint32_t old = soc_reg_field_get(unit, reg, v, BLK_BITMAPf);
    const uint32_t bits = enable ? old | bit : old & ~bit;
    if (bits == old) return SOC_E_NONE;
    soc_reg_field_set(unit, reg, &v, BLK_BITMAPf, bits);
    return soc_reg32_write(unit, addr, v);
}

static int _dsw_port_flood_block_hi_get(int unit, int ingress_port, int egress_port, soc_reg_t reg,
                                        int *enable) {
    if (!soc_feature(unit, soc_feature_register_hi)) return SOC_E_UNAVAIL;
    *enable = 0;
    if (egress_port < 32) return SOC_E_NONE;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, reg, ingress_port, 0), &v));
    *enable = int((soc_reg_field_get(unit, reg, v, BLK_BITMAPf) >> (egress_port - 32)) & 1);
    return SOC_E_NONE;
}

int dsw_esw_port_flood_block_set(int unit, int ingress_port, int egress_port, uint32_t flags) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, ingress_port));
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, egress_port));
    // The egress-mask bitmap of varav and device-0xb800 chips is absent here.
    auto low = [&](const FloodRegs &r) {
        SOC_IF_ERROR_RETURN(_dsw_port_flood_block_set(unit, ingress_port, egress_port, r.bcast,
                                                      (flags & kFloodBcast) != 0));
        SOC_IF_ERROR_RETURN(_dsw_port_flood_block_set(unit, ingress_port, egress_port, r.mcast,
                                                      (flags & kFloodUnknownMcast) != 0));
        return _dsw_port_flood_block_set(unit, ingress_port, egress_port, r.ucast,
                                         (flags & kFloodUnknownUcast) != 0);
    };
    SOC_IF_ERROR_RETURN(low(flood_regs(unit, ingress_port)));
    // The CPU port's flooding is blocked in both pipelines.
    if (IS_CPU_PORT(unit, ingress_port) && (SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES)) {
        SOC_IF_ERROR_RETURN(low(flood_regs(unit, ingress_port, true)));
    }
    if (soc_feature(unit, soc_feature_register_hi)) {
        const FloodRegs &r = flood_regs(unit, ingress_port);
        SOC_IF_ERROR_RETURN(_dsw_port_flood_block_hi_set(
            unit, ingress_port, egress_port, r.ucast_hi, (flags & kFloodUnknownUcast) != 0));
        SOC_IF_ERROR_RETURN(_dsw_port_flood_block_hi_set(
            unit, ingress_port, egress_port, r.mcast_hi, (flags & kFloodUnknownMcast) != 0));
        SOC_IF_ERROR_RETURN(_dsw_port_flood_block_hi_set(unit, ingress_port, egress_port,
                                                         r.bcast_hi, (flags & kFloodBcast) != 0));
    }
    return SOC_E_NONE;
}

int dsw_esw_port_flood_block_get(int unit, int ingress_port, int egress_port, uint32_t *flags) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, ingress_port));
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, egress_port));
    *flags = 0;
    const FloodRegs &r = flood_regs(unit, ingress_port);
    const struct {
        soc_reg_t lo, hi;
        uint32_t flag;
    } kinds[] = {{r.bcast, r.bcast_hi, kFloodBcast},
                 {r.mcast, r.mcast_hi, kFloodUnknownMcast},
                 {r.ucast, r.ucast_hi, kFloodUnknownUcast}};
    for (const auto &k : kinds) {
        int on = 0;
        SOC_IF_ERROR_RETURN(_dsw_port_flood_block_get(unit, ingress_port, egress_port, k.lo, &on));
        if (on) *flags |= k.flag;
    }
    if (soc_feature(unit, soc_feature_register_hi)) {
        for (const auto &k : kinds) {
            int on = 0;
            SOC_IF_ERROR_RETURN(
                _dsw_port_flood_block_hi_get(unit, ingress_port, egress_port, k.hi, &on));
            if (on) *flags |= k.flag;
        }
    }
    return SOC_E_NONE;
}
