// DSCP mapping: whether a port trusts the DSCP of IP frames (the mode, kept in the port's
// configuration record), and the per-port map of 64 code points to a new code point, an internal
// priority and a colour (DSCP_TABLE).
#include "dsw/port/port.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr int kModeNone = 0;
constexpr int kModeAll = 2;
constexpr int kPrioCng = 0x100;
constexpr int kCodePoints = 64;

bool per_port(int unit) {
    return soc_feature(unit, soc_feature_dscp_map_per_port) != 0;
}

bool mode_all(int unit) {
    return soc_feature(unit, soc_feature_dscp_map_mode_all) != 0;
}

const soc_ptype_t &ether(int unit) {
    return SOC_INFO(unit).ether;
}

int cfg_get(int unit, int port, dsw_port_cfg_t *cfg) {
    cfg->dscp_mode = -1;
    return _mdsw_call<&mdsw_driver_t::mdsw_port_cfg_get>(unit, port, cfg);
}

int cfg_set(int unit, int port, dsw_port_cfg_t *cfg) {
    return _mdsw_call<&mdsw_driver_t::mdsw_port_cfg_set>(unit, port, cfg);
}

// Runs f on every Ethernet port in ascending order, stopping at the first error; -18 when the
// set is empty.
template <typename F>
int for_ether(int unit, F f) {
    if (ether(unit).num == 0) return SOC_E_PORT;
    for (int i = 0; i < ether(unit).num; ++i) SOC_IF_ERROR_RETURN(f(ether(unit).port[i]));
    return SOC_E_NONE;
}

}  // namespace

static int _dsw_port_dscp_mode_cfg_set(int unit, int port, int mode) {
    dsw_port_cfg_t cfg;
    SOC_IF_ERROR_RETURN(cfg_get(unit, port, &cfg));
    if (cfg.dscp_mode == -1) return SOC_E_UNAVAIL;
    switch (mode) {
        case kModeNone:
            cfg.dscp_mode = 0;
            cfg.dscp_trust = 0;
            break;
        case 1:
            if (mode_all(unit)) return SOC_E_UNAVAIL;
            cfg.dscp_mode = 1;
            cfg.dscp_trust = 1;
            break;
        case kModeAll:
            cfg.dscp_mode = mode_all(unit) ? 1 : 2;
            cfg.dscp_trust = 1;
            break;
        default:
            return SOC_E_PARAM;
    }
    return cfg_set(unit, port, &cfg);
}

static int _dsw_port_dscp_mode_cfg_get(int unit, int port, int *mode) {
    dsw_port_cfg_t cfg;
    SOC_IF_ERROR_RETURN(cfg_get(unit, port, &cfg));
    if (cfg.dscp_mode == -1) return SOC_E_UNAVAIL;
    if (cfg.dscp_mode == 1) {
        *mode = mode_all(unit) ? kModeAll : 1;
    } else {
        *mode = cfg.dscp_mode == 2 ? kModeAll : kModeNone;
    }
    return SOC_E_NONE;
}

int dsw_esw_port_dscp_map_mode_set(int unit, int port, int mode) {
    if (port != -1) SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return _dsw_with_port_lock(unit, [&] {
        if (port == -1) {
            return for_ether(unit,
                             [&](int p) { return _dsw_port_dscp_mode_cfg_set(unit, p, mode); });
        }
        if (!IS_E_PORT(unit, port)) return SOC_E_PORT;
        return _dsw_port_dscp_mode_cfg_set(unit, port, mode);
    });
}

int dsw_esw_port_dscp_map_mode_get(int unit, int port, int *mode) {
    if (port != -1) SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return _dsw_with_port_lock(unit, [&] {
        const int p = port == -1 ? ether(unit).min : port;
        if (!IS_E_PORT(unit, p)) return SOC_E_PORT;
        return _dsw_port_dscp_mode_cfg_get(unit, p, mode);
    });
}

static int _dsw_port_dscp_map_set(int unit, int port, int srccp, int mapcp, int prio) {
    if (port != -1 && !IS_E_PORT(unit, port)) return SOC_E_PORT;
    if (mapcp < -1 || mapcp >= kCodePoints) return SOC_E_PARAM;
    if (!_dsw_chip_in(unit, CHIP_DOV3)) {
        // Chip families with one code point per port in the configuration record.
        if (srccp != -1 && srccp != 0) return SOC_E_PARAM;
        dsw_port_cfg_t cfg;
        SOC_IF_ERROR_RETURN(cfg_get(unit, port, &cfg));
        if (cfg.dscp_mode == -1) return SOC_E_UNAVAIL;
        if (mapcp == -1) return SOC_E_NONE;
        cfg.dscp_value = mapcp;
        return cfg_set(unit, port, &cfg);
    }
    if (srccp < -1 || srccp >= kCodePoints || prio < 0) return SOC_E_PARAM;
    const uint32_t cng = (prio & kPrioCng) ? 1 : 0;
    prio &= ~kPrioCng;
    if (prio >= 256) return SOC_E_PARAM;
    if (srccp == -1 && mapcp == -1) return SOC_E_NONE;
    // The values are cut to their fields here: a mapcp of -1 stores 63, a priority of 9 stores 1.
    uint32_t e[1] = {};
    soc_mem_field32_force(unit, DSCP_TABLEm, e, DSCPf, uint32_t(mapcp) & 0x3f);
    soc_mem_field32_force(unit, DSCP_TABLEm, e, PRIf, uint32_t(prio) & 0x7);
    soc_mem_field32_force(unit, DSCP_TABLEm, e, CNGf, cng);
    const int base = per_port(unit) ? port * kCodePoints : 0;
    if (srccp >= 0) return soc_mem_write(unit, DSCP_TABLEm, COPYNO_ALL, base + srccp, e);
    const int first = per_port(unit) ? base : soc_mem_info(unit, DSCP_TABLEm)->index_min;
    const int last =
        per_port(unit) ? base + kCodePoints - 1 : soc_mem_info(unit, DSCP_TABLEm)->index_max;
    for (int i = first; i <= last; ++i) {
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, DSCP_TABLEm, COPYNO_ALL, i, e));
    }
    return SOC_E_NONE;
}

int dsw_esw_port_dscp_map_set(int unit, int port, int srccp, int mapcp, int prio) {
    if (port != -1) {
        SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
        if (!per_port(unit)) return SOC_E_PORT;
    }
    return _dsw_with_port_lock(unit, [&] {
        if (port == -1 && per_port(unit)) {
            return for_ether(
                unit, [&](int p) { return _dsw_port_dscp_map_set(unit, p, srccp, mapcp, prio); });
        }
        if (port != -1 && !IS_E_PORT(unit, port)) return SOC_E_PORT;
        return _dsw_port_dscp_map_set(unit, port, srccp, mapcp, prio);
    });
}

int dsw_esw_port_dscp_map_get(int unit, int port, int srccp, int *mapcp, int *prio) {
    if (per_port(unit)) {
        if (port == -1) port = ether(unit).min;
        SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
        if (!IS_E_PORT(unit, port)) return SOC_E_PORT;
    } else if (port != -1) {
        return SOC_E_PORT;
    }
    if (srccp < -1 || srccp >= kCodePoints || mapcp == nullptr || prio == nullptr) {
        return SOC_E_PARAM;
    }
    if (!_dsw_chip_in(unit, CHIP_DOV3)) {
        dsw_port_cfg_t cfg;
        SOC_IF_ERROR_RETURN(cfg_get(unit, port, &cfg));
        if (cfg.dscp_mode == -1) return SOC_E_UNAVAIL;
        *mapcp = cfg.dscp_value;
        *prio = -1;
        return SOC_E_NONE;
    }
    const int index = (srccp < 0 ? 0 : srccp) + (per_port(unit) ? port * kCodePoints : 0);
    uint32_t e[1] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, DSCP_TABLEm, COPYNO_ALL, index, e));
    *mapcp = int(soc_mem_field32_get(unit, DSCP_TABLEm, e, DSCPf));
    *prio = int(soc_mem_field32_get(unit, DSCP_TABLEm, e, PRIf));
    if (soc_mem_field32_get(unit, DSCP_TABLEm, e, CNGf)) *prio |= kPrioCng;
    return SOC_E_NONE;
}
