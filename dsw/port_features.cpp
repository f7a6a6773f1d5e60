// The least of the port features that the port information record reads and writes: the
// encapsulation, the MAC fault flags, the largest frame, the MDI crossover and the medium, the
// jam of half-duplex ports and the per-port storm limits. Each makes the checks of every port
// operation; the features' own chapters complete them.
#include "dsw/port.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/reg.h"

namespace {

// Gets and sets small per-port settings by three routes. Encapsulation goes through the MAC
// driver, and MDI crossover and medium go through the PHY control calls, all inside
// _dsw_port_locked; jam and the storm limits go straight to registers. The direct setters check
// the port, then that the register or field exists, and hold the port lock over their
// read-modify-write. Nothing is cached in this code.
constexpr int kEncapVadur2 = 3;

// A storm limit of the port: ENABLE and THRESHOLD of its storm-control register.
int storm_get(int unit, soc_reg_t reg, int flag, int *pps, int *flags, int port) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!SOC_REG_IS_VALID(unit, reg)) return SOC_E_UNAVAIL;
    uint32_t v = 0;
    // THRESHOLD is reported even when ENABLE is clear, so a caller must look at *flags to tell a
    // stored threshold from an active limit.
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, reg, port, 0), &v));
    *pps = int(soc_reg_field_get(unit, reg, v, THRESHOLDf));
    *flags = soc_reg_field_get(unit, reg, v, ENABLEf) ? flag : 0;
    return SOC_E_NONE;
}

int storm_set(int unit, soc_reg_t reg, int flag, int pps, int flags, int port) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!SOC_REG_IS_VALID(unit, reg)) return SOC_E_UNAVAIL;
    // The two arrays pair by index. A flags word may name several classes, but only this
    // register's own bit decides ENABLE; without it the limit is turned off while the threshold is
    // still written.
    const soc_field_t fields[] = {THRESHOLDf, ENABLEf};
    const uint32_t values[] = {uint32_t(pps) & 0x1ffffff, (flags & flag) ? 1u : 0u};
    _dsw_port_lock(unit);
    // The error is kept in rv and not returned through SOC_IF_ERROR_RETURN, which would leave with
    // the port lock still held.
    const int rv = soc_reg_fields32_modify(unit, reg, port, 2, fields, values);
    _dsw_port_unlock(unit);
    return rv;
}

}  // namespace

int dsw_esw_port_encap_get(int unit, int port, int *mode) {
    QEL_SEAM("dsw_esw_port_encap_get: the encapsulation chapter's VaDur modes");
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // Ports that are both GE and ST have a fixed mode, so for them the MAC driver is not asked.
    if (IS_GE_PORT(unit, port) && IS_ST_PORT(unit, port)) {
        *mode = kEncapVadur2;
        return SOC_E_NONE;
    }
    return _dsw_port_locked(
        unit, port, [&] { return _dsw_mac_call<&mac_driver_t::md_encap_get>(unit, port, mode); });
}

int dsw_esw_port_encap_set(int unit, int port, int mode) {
    QEL_SEAM("dsw_esw_port_encap_set: the encapsulation chapter's mode changes");
    return _dsw_port_locked(
        unit, port, [&] { return _dsw_mac_call<&mac_driver_t::md_encap_set>(unit, port, mode); });
}

int dsw_esw_port_fault_get(int unit, int port, uint32_t *flags) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // No MAC fault status on this chip (bigmac_fault_stat).
    *flags = 0;
    return SOC_E_NONE;
}

int dsw_esw_port_mdix_get(int unit, int port, int *mode) {
    return _dsw_port_locked(unit, port, [&] { return soc_phyctrl_mdix_get(unit, port, mode); });
}

int dsw_esw_port_mdix_set(int unit, int port, int mode) {
    return _dsw_port_locked(unit, port, [&] { return soc_phyctrl_mdix_set(unit, port, mode); });
}

int dsw_esw_port_mdix_status_get(int unit, int port, int *status) {
    return _dsw_port_locked(unit, port,
                            [&] { return soc_phyctrl_mdix_status_get(unit, port, status); });
}

int dsw_esw_port_medium_get(int unit, int port, int *medium) {
    return _dsw_port_locked(unit, port, [&] { return soc_phyctrl_medium_get(unit, port, medium); });
}

int dsw_esw_port_jam_set(int unit, int port, int enable) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // Jam cannot be turned on for these ports, while turning it off is already true of them and
    // succeeds without touching a register.
    if (!IS_E_PORT(unit, port) || !(SOC_INFO(unit).chip & CHIP_DOV3)) {
        return enable ? SOC_E_CONFIG : SOC_E_NONE;
    }
    if (!soc_reg_field_valid(unit, GE_PORT_CONFIGr, JAM_ENf)) return SOC_E_UNAVAIL;
    _dsw_port_lock(unit);
    uint32_t v = 0;
    const uint32_t addr = soc_reg_addr(unit, GE_PORT_CONFIGr, port, 0);
    int rv = soc_reg32_read(unit, addr, &v);
    // enable may be any non-zero value, so it is reduced to 0 or 1 before the comparison. The
    // register is written only when the read succeeded and the bit changes; a failed read falls
    // through to the unlock with its error.
    if (rv >= 0 && soc_reg_field_get(unit, GE_PORT_CONFIGr, v, JAM_ENf) != (enable ? 1u : 0u)) {
        soc_reg_field_set(unit, GE_PORT_CONFIGr, &v, JAM_ENf, enable ? 1 : 0);
        rv = soc_reg32_write(unit, addr, v);
    }
    _dsw_port_unlock(unit);
    return rv;
}

int dsw_esw_rate_mcast_get(int unit, int *pps, int *flags, int port) {
    return storm_get(unit, MCAST_STORM_CONTROLr, DSW_RATE_MCAST, pps, flags, port);
}
int dsw_esw_rate_mcast_set(int unit, int pps, int flags, int port) {
    return storm_set(unit, MCAST_STORM_CONTROLr, DSW_RATE_MCAST, pps, flags, port);
}
int dsw_esw_rate_bcast_get(int unit, int *pps, int *flags, int port) {
    return storm_get(unit, BCAST_STORM_CONTROLr, DSW_RATE_BCAST, pps, flags, port);
}
int dsw_esw_rate_bcast_set(int unit, int pps, int flags, int port) {
    return storm_set(unit, BCAST_STORM_CONTROLr, DSW_RATE_BCAST, pps, flags, port);
}
int dsw_esw_rate_dlfbc_get(int unit, int *pps, int *flags, int port) {
    return storm_get(unit, DLFBC_STORM_CONTROLr, DSW_RATE_DLF, pps, flags, port);
}
int dsw_esw_rate_dlfbc_set(int unit, int pps, int flags, int port) {
    return storm_set(unit, DLFBC_STORM_CONTROLr, DSW_RATE_DLF, pps, flags, port);
}
