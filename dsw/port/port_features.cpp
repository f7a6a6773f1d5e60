// A port's encapsulation (plain Ethernet or a VaDur stacking header), the packets queued for it,
// and the name of its PHY driver.
#include <cstring>

#include "dsw/port/port.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/phy/phyctrl.h"
#include "soc/reg.h"

namespace {

constexpr int kEncapIeee = 0;
constexpr int kEncapVadur2 = 3;

// Copies `text` and its NUL when the buffer has room for both; a short buffer stays untouched.
void copy_text(char *name, int len, const char *text) {
    if (name != nullptr && uint32_t(len) > std::strlen(text)) std::strcpy(name, text);
}

}  // namespace

int dsw_esw_port_encap_set(int unit, int port, int mode) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    int rv;
    const bool convert = (IS_HG_PORT(unit, port) && mode == kEncapIeee) ||
                         (IS_XE_PORT(unit, port) && mode != kEncapIeee);
    if (convert) {
        // Converting a 10-gigabit port rebuilds its forwarding set-up; this chip cannot.
        rv = soc_feature(unit, soc_feature_xport_convertible)
                 ? _dsw_port_encap_xport_set(unit, port, mode)
                 : SOC_E_UNAVAIL;
    } else if (IS_HG_PORT(unit, port)) {
        rv = _dsw_mac_call<&mac_driver_t::md_encap_set>(unit, port, mode);
    } else if (IS_GE_PORT(unit, port) && IS_ST_PORT(unit, port)) {
        rv = mode == kEncapVadur2 ? SOC_E_NONE : SOC_E_UNAVAIL;
    } else {
        rv = mode == kEncapIeee ? SOC_E_NONE : SOC_E_UNAVAIL;
    }
    _dsw_port_unlock(unit);
    return rv;
}

int dsw_esw_port_encap_get(int unit, int port, int *mode) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (IS_GE_PORT(unit, port) && IS_ST_PORT(unit, port)) {
        *mode = kEncapVadur2;
        return SOC_E_NONE;
    }
    return _dsw_mac_call<&mac_driver_t::md_encap_get>(unit, port, mode);
}

int _dsw_port_encap_xport_set(int, int, int) {
    // Only chips with convertible 10-gigabit ports reach here; this chip has none.
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_queued_count_get(int unit, int port, uint32_t *count) {
    *count = 0;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!(SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY)) return SOC_E_UNAVAIL;
    for (int cos = 0; cos < SOC_CONTROL(unit)->chip_driver->num_cos; ++cos) {
        uint32_t v = 0;
        SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, COSLCCOUNTr, port, cos), &v));
        *count += soc_reg_field_get(unit, COSLCCOUNTr, v, LCCOUNTf);
    }
    return SOC_E_NONE;
}

int dsw_esw_port_phy_drv_name_get(int unit, int port, char *name, int len) {
    const int rv = _dsw_port_init_check(unit);
    if (rv == SOC_E_INIT) {
        copy_text(name, len, "driver not initialized");
        return rv;
    }
    if (rv < 0) return rv;
    if (!SOC_PORT_VALID(unit, port)) {
        copy_text(name, len, "invalid port");
        return SOC_E_PORT;
    }
    return soc_phyctrl_drv_name_get(unit, port, name, uint32_t(len));
}
