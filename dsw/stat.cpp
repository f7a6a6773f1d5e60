// The statistics module: starts a unit's counter collection with the statistics settings, reads
// a port's statistic through its family's getter, clears a port's counters and forces a pass.
#include "dsw/dispatch.h"
#include "dsw/stat.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mac/mac.h"
#include "soc/property.h"
#include "soc/reg.h"

int _dsw_stat_ovr_threshold[DSW_MAX_UNITS];

namespace {

// The simulation platforms on which collection is not started, unless slow simulation is set.
constexpr unsigned int kSimulationFlags = 0xB0000;
constexpr int kThresholdMin = 1518;
constexpr int kThresholdMax = 16383;

bool inGroup(const soc_ptype_t &group, int port) {
    return (group.bitmap.pbits[port / 32] >> (port % 32)) & 1u;
}

pbmp_t onePort(int port) {
    pbmp_t p{};
    p.pbits[port / 32] = 1u << (port % 32);
    return p;
}

}  // namespace

int dsw_esw_stat_init(int unit) {
    const unsigned int boot = sal_boot_flags_get();
    soc_info_t &si = SOC_INFO(unit);
    pbmp_t pbmp;
    if (soc_property_get_str(unit, "dsw_stat_pbmp") != nullptr) {
        pbmp = soc_property_get_pbmp(unit, "dsw_stat_pbmp", 0);
    } else {
        pbmp = si.port.bitmap;
        if (soc_feature(unit, soc_feature_cpuport_stat_dma)) {
            pbmp.pbits[si.cmic_port / 32] |= 1u << (si.cmic_port % 32);
        }
    }
    const int interval =
        soc_property_get(unit, "dsw_stat_interval", (boot & BOOT_F_SLOW_SIM) ? 25000000 : 1000000);
    const uint32_t flags = uint32_t(soc_property_get(unit, "dsw_stat_flags", 1));
    int threshold = soc_property_get(unit, "dsw_stat_jumbo", kThresholdMin);
    if (threshold < kThresholdMin || threshold > kThresholdMax) threshold = kThresholdMin;
    _dsw_stat_ovr_threshold[unit] = threshold;

    for (const dsw_stat_reserved_t &s : dsw_stat_reserved) {
        SOC_IF_ERROR_RETURN(dsw_stat_custom_set(unit, -1, s.kind, s.flags));
    }
    // A threshold that cannot be written would leave the oversize counts wrong: the first such
    // failure ends the initialisation.
    for (int i = 0; i < si.port.num; ++i) {
        const int port = si.port.port[i];
        if (inGroup(si.ge, port) || inGroup(si.fe, port)) {
            SOC_IF_ERROR_RETURN(soc_reg32_write(
                unit, soc_reg_addr(unit, GPORT_CNTMAXSIZEr, port, 0), uint32_t(threshold)));
        } else {
            SOC_IF_ERROR_RETURN(soc_reg64_write(unit, soc_reg_addr(unit, MAC_CNTMAXSZr, port, 0),
                                                uint64_t(int64_t(threshold))));
        }
    }
    if ((boot & kSimulationFlags) && !(boot & BOOT_F_SLOW_SIM)) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(soc_counter_set32_by_port(unit, pbmp, 0));
    SOC_IF_ERROR_RETURN(soc_counter_start(unit, flags, interval, pbmp));
    return SOC_E_NONE;
}

int dsw_esw_stat_sync(int unit) {
    return soc_counter_sync(unit);
}

int dsw_esw_stat_get(int unit, int port, int kind, uint64_t *value) {
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    soc_info_t &si = SOC_INFO(unit);
    if (port == si.cmic_port) {
        // The CPU port has no MAC counters: the DMA counters stand in for the byte and packet
        // kinds, every other kind, whatever its number, reads 0.
        const soc_control_t *soc = SOC_CONTROL(unit);
        switch (kind) {
            case 0:
                *value = soc->stats.dma_rx_bytes;
                break;
            case 1:
                *value = soc->stats.dma_rx_packets;
                break;
            case 6:
                *value = soc->stats.dma_tx_bytes;
                break;
            case 7:
                *value = soc->stats.dma_tx_packets;
                break;
            default:
                *value = 0;
                break;
        }
        return SOC_E_NONE;
    }
    if (inGroup(si.fe, port) &&
        (soc_feature(unit, soc_feature_trimac) || soc_feature(unit, soc_feature_unimac))) {
        return _dsw_stat_ge_get(unit, port, kind, value, 1);
    }
    if (inGroup(si.ge, port)) return _dsw_stat_ge_get(unit, port, kind, value, 1);
    soc_mac_mode_t mode;
    SOC_IF_ERROR_RETURN(soc_mac_mode_get(unit, port, &mode));
    switch (mode) {
        case SOC_MAC_MODE_1000_T:
            return _dsw_stat_ge_get(unit, port, kind, value, 1);
        case SOC_MAC_MODE_10000:
            if (!inGroup(si.xe, port)) return _dsw_stat_hg_get(unit, port, kind, value);
            {
                uint64_t v = 0;
                SOC_IF_ERROR_RETURN(_dsw_stat_xe_get(unit, port, kind, &v));
                if (inGroup(si.gx, port)) {
                    uint64_t mac = 0;
                    SOC_IF_ERROR_RETURN(_dsw_stat_ge_get(unit, port, kind, &mac, 0));
                    v += mac;
                }
                *value = v;
                return SOC_E_NONE;
            }
        default:
            SAL_ASSERT(0);
            return SOC_E_NONE;
    }
}

int dsw_esw_stat_get32(int unit, int port, int kind, uint32_t *value) {
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    uint64_t v = 0;
    const int rv = dsw_stat_get(unit, port, kind, &v);
    if (rv >= 0) *value = uint32_t(v);
    return rv;
}

int dsw_esw_stat_clear(int unit, int port) {
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PORT;
    if (port == SOC_INFO(unit).cmic_port) {
        soc_control_t *soc = SOC_CONTROL(unit);
        soc->stats.dma_rx_packets = soc->stats.dma_rx_bytes = soc->stats.dma_tx_packets =
            soc->stats.dma_tx_bytes = 0;
        return SOC_E_NONE;
    }
    SOC_IF_ERROR_RETURN(soc_counter_set32_by_port(unit, onePort(port), 0));
    return SOC_E_NONE;
}
