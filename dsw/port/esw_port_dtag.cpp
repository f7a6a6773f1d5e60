// Double tagging and TPIDs of the ports: the double-tagging mode (chip-wide DT_MODE, per-port NNI
// flags), the outer TPID each port keeps in PORT_TAB and EGR_VLAN_CONTROL_1, and the chip-wide
// inner TPID. This chip has no outer TPID cache: the add and delete operations answer -16.
#include "dsw/port/port.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

constexpr int kAnyPort = -10;
constexpr uint16_t kDefaultTpid = 0x8100;

// The mode operations: a valid port, a stacking port only with VaDur lookups, the CPU port only
// where it is switched.
int check_mode_port(int unit, int port) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (IS_ST_PORT(unit, port) && !soc_feature(unit, soc_feature_vadur_lookup)) return SOC_E_PORT;
    if (IS_CPU_PORT(unit, port) && !soc_feature(unit, soc_feature_cpuport_switched)) {
        return SOC_E_PORT;
    }
    return SOC_E_NONE;
}

// The inner TPID operations: never a stacking port.
int check_inner_port(int unit, int port) {
    SOC_IF_ERROR_RETURN(check_mode_port(unit, port));
    return IS_ST_PORT(unit, port) ? SOC_E_PORT : SOC_E_NONE;
}

int cfg_get(int unit, int port, dsw_port_cfg_t *cfg) {
    return _mdsw_call<&mdsw_driver_t::mdsw_port_cfg_get>(unit, port, cfg);
}

}  // namespace

int dsw_esw_port_dtag_mode_set(int unit, int port, int mode) {
    SOC_IF_ERROR_RETURN(check_mode_port(unit, port));
    // Bits 2 and 3 (the inner tag on egress) belong to another member of the family.
    uint32_t dt_mode = 0, nni = 1;
    switch (mode & 3) {
        case 0:
            break;
        case 1:
            dt_mode = 1;
            break;
        case 2:
            dt_mode = 1;
            nni = 0;
            break;
        default:
            return SOC_E_PARAM;
    }
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_reg_field_update(unit, ING_CONFIGr, kAnyPort, DT_MODEf, dt_mode));
    SOC_IF_ERROR_RETURN(_dsw_reg_field_update(unit, EGR_CONFIGr, kAnyPort, DT_MODEf, dt_mode));
    SOC_IF_ERROR_RETURN(_dsw_reg_field_update(unit, EGR_PORTr, port, NNI_PORTf, nni));
    SOC_IF_ERROR_RETURN(_dsw_port_init_check(unit));
    _dsw_port_lock(unit);
    dsw_port_cfg_t cfg;
    int rv = cfg_get(unit, port, &cfg);
    if (rv >= 0 && cfg.nni_port != int(nni)) {
        cfg.nni_port = int(nni);
        rv = _mdsw_call<&mdsw_driver_t::mdsw_port_cfg_set>(unit, port, &cfg);
    }
    _dsw_port_unlock(unit);
    return rv;
}

int dsw_esw_port_dtag_mode_get(int unit, int port, int *mode) {
    SOC_IF_ERROR_RETURN(check_mode_port(unit, port));
    if (mode == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    uint32_t dt_mode = 0;
    SOC_IF_ERROR_RETURN(_dsw_reg_field_read(unit, ING_CONFIGr, kAnyPort, DT_MODEf, &dt_mode));
    if (dt_mode == 0) {
        *mode = 0;
        return SOC_E_NONE;
    }
    dsw_port_cfg_t cfg;
    SOC_IF_ERROR_RETURN(cfg_get(unit, port, &cfg));
    *mode = cfg.nni_port ? 1 : 2;
    return SOC_E_NONE;
}

int dsw_esw_port_tpid_set(int unit, int port, uint16_t tpid) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES))
        return tpid == kDefaultTpid ? SOC_E_NONE : SOC_E_UNAVAIL;
    _dsw_port_lock(unit);
    uint32_t e[4] = {};
    int rv = soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e);
    if (rv >= 0) {
        soc_mem_field32_set(unit, PORT_TABm, e, OUTER_TPIDf, tpid);
        rv = soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, e);
    }
    _dsw_port_unlock(unit);
    SOC_IF_ERROR_RETURN(rv);
    return soc_reg_field32_modify(unit, EGR_VLAN_CONTROL_1r, port, OUTER_TPIDf, tpid);
}

int dsw_esw_port_tpid_get(int unit, int port, uint16_t *tpid) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (tpid == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) {
        *tpid = kDefaultTpid;
        return SOC_E_NONE;
    }
    uint32_t e[4] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e));
    *tpid = uint16_t(soc_mem_field32_get(unit, PORT_TABm, e, OUTER_TPIDf));
    return SOC_E_NONE;
}

// Several outer TPIDs per port need the outer TPID cache, which this chip lacks.
int dsw_esw_port_tpid_add(int unit, int port, uint16_t, int color_select) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (color_select < 0 || color_select > 2) return SOC_E_PARAM;
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_tpid_delete(int unit, int port, uint16_t) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_tpid_delete_all(int unit, int port) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

// The inner TPID is chip-wide: the port only selects the checks.
int dsw_esw_port_inner_tpid_set(int unit, int port, uint16_t tpid) {
    SOC_IF_ERROR_RETURN(check_inner_port(unit, port));
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    return soc_reg_field32_modify(unit, VLAN_CTRLr, kAnyPort, INNER_TPIDf, tpid);
}

int dsw_esw_port_inner_tpid_get(int unit, int port, uint16_t *tpid) {
    SOC_IF_ERROR_RETURN(check_inner_port(unit, port));
    if (tpid == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(_dsw_reg_field_read(unit, VLAN_CTRLr, kAnyPort, INNER_TPIDf, &v));
    *tpid = uint16_t(v);
    return SOC_E_NONE;
}
