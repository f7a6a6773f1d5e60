// The chip set-up of the device families: the Zedovira family (this board's DIR56218 among them),
// the GEA family's start and the BRAD family's empty operations.
#include "diag/switch/family.h"

#include "diag/switch/portCtl.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/port/port.h"
#include "dsw/vlan/vlan.h"
#include "soc/chip_ids.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/reg.h"

namespace {

using dswdiag::member;
using dswdiag::step;

constexpr int kLinkscanTimeout = 250000;  // LINKSCAN_TIMEOUT, microseconds
constexpr uint32_t kMaxFrame = 0x2400;    // 9,216 bytes
constexpr uint32_t kXeCntMaxSize = 0x3fe8;

bool familyUnit(int unit) {
    return unit != DSW_ABSENT_UNIT && dswdiag::zedovira(unit);
}

// Every class of service of frames to the CPU on DMA channel 1, the receive channel; written
// without reading the register first.
int setup_cosq(int unit) {
    uint32_t v = 0;
    soc_reg_field_set(unit, CMIC_COS_CTRL_RXr, &v, CH0_COS_BMPf, 0);
    soc_reg_field_set(unit, CMIC_COS_CTRL_RXr, &v, CH1_COS_BMPf, 0xff);
    soc_reg_field_set(unit, CMIC_COS_CTRL_RXr, &v, CH2_COS_BMPf, 0);
    soc_reg_field_set(unit, CMIC_COS_CTRL_RXr, &v, CH3_COS_BMPf, 0);
    soc_cmic_write(unit, soc_reg_addr(unit, CMIC_COS_CTRL_RXr, REG_ANY_PORT, 0), v);
    return 0;
}

// The per-port input back-pressure and head-of-line set-up: nothing on the Zedovira family, whose
// settings of pass-through operation the class-of-service set-up makes.
int _ibp_hol(int, int) {
    return 0;
}

int setup_ibp_hol(int unit) {
    if (dswdiag::traced("_ibp_hol(unit, CMIC_PORT(unit))\n",
                        [&] { return _ibp_hol(unit, SOC_INFO(unit).cmic_port); }) < 0)
        return -1;
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    for (int i = 0; i < ether.num; ++i) {
        const int port = ether.port[i];
        if (dswdiag::traced("_ibp_hol(unit, port)\n", [&] { return _ibp_hol(unit, port); }) < 0)
            return -1;
    }
    return 0;
}

int regWrite(int unit, soc_reg_t reg, int port, uint64_t v) {
    return soc_reg_write(unit, reg, soc_reg_addr(unit, reg, port, 0), v);
}

diagResult diag_port_reg_init(int unit, int port) {
    diagResult rv = DONE;
    if (!dswdiag::zedovira(unit)) return rv;
    const soc_info_t &si = SOC_INFO(unit);
    if (member(si.ge, port)) {
        uint64_t dreg = 0;
        step(&rv, "READ_GMACC1r( unit, port, &dreg)", [&] {
            return soc_reg_read(unit, GMACC1r, soc_reg_addr(unit, GMACC1r, port, 0), &dreg);
        });
        dswdiag::fieldStep("FIELD_SET(unit, GMACC1r, RXEN0f, &dreg, 0x00000001)",
                           [&] { soc_reg64_field32_set(unit, GMACC1r, &dreg, RXEN0f, 1); });
        dswdiag::fieldStep("FIELD_SET(unit, GMACC1r, TXEN0f, &dreg, 0x00000001)",
                           [&] { soc_reg64_field32_set(unit, GMACC1r, &dreg, TXEN0f, 1); });
        step(&rv, "WRITE_GMACC1r(unit, port, dreg)",
             [&] { return regWrite(unit, GMACC1r, port, dreg); });
        step(&rv, "WRITE_MAXFRr( unit, port, 0x2400)",
             [&] { return regWrite(unit, MAXFRr, port, kMaxFrame); });
        step(&rv, "WRITE_GPORT_CNTMAXSIZEr(unit, port, 0x2400)",
             [&] { return regWrite(unit, GPORT_CNTMAXSIZEr, port, kMaxFrame); });
    } else if (member(si.xe, port)) {
        step(&rv, "WRITE_MAC_CNTMAXSZr(unit, port, 0x3fe8)",
             [&] { return regWrite(unit, MAC_CNTMAXSZr, port, kXeCntMaxSize); });
    }
    return rv;
}

// Link scanning, every port into VLAN 1 (the front ports untagged); the Ethernet links up when
// `links` is set.
diagResult startSteps(int unit, bool links) {
    diagResult rv = DONE;
    step(&rv, "dsw_linkscan_enable_set(unit, LINKSCAN_TIMEOUT)",
         [unit] { return dsw_linkscan_enable_set(unit, kLinkscanTimeout); });
    step(&rv, "dsw_vlan_port_add(unit, DSW_VLAN_DEFAULT, PBMP_ALL(unit), PBMP_PORT_ALL(unit))",
         [unit] {
             return dsw_vlan_port_add(unit, DSW_VLAN_DEFAULT, SOC_INFO(unit).all.bitmap,
                                      SOC_INFO(unit).port.bitmap);
         });
    if (links) step(&rv, "diag_links(unit, true)", [unit] { return diag_links(unit, 1); });
    return rv;
}

}  // namespace

diagResult diagDSW_FBHX_setupchip(int unit) {
    if (!familyUnit(unit)) return SKIPPED;
    diagResult rv = DONE;
    step(&rv, "setup_cosq(unit)", [unit] { return setup_cosq(unit); });
    step(&rv, "setup_ibp_hol(unit)", [unit] { return setup_ibp_hol(unit); });
    return rv;
}

diagResult diagDSW_GEA_setupchip(int) {
    return SKIPPED;
}

diagResult diagDSW_BRAD_setupchip(int) {
    return SKIPPED;
}

diagResult diagDSW_FBHX_config(int unit) {
    if (!familyUnit(unit)) return SKIPPED;
    diagResult rv = DONE;
    step(&rv, "dsw_stk_my_modid_set(unit, Unit2Mod[unit])",
         [unit] { return dsw_stk_my_modid_set(unit, Unit2Mod[unit]); });
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    for (int i = 0; i < ether.num; ++i) {
        const int port = ether.port[i];
        step(&rv, "dsw_stat_clear(unit, port)", [&] { return dsw_stat_clear(unit, port); });
        step(&rv, "diag_port_reg_init(unit, port)", [&] { return diag_port_reg_init(unit, port); });
        step(&rv, "dsw_port_learn_set(unit, port, DSW_PORT_LEARN_FWD)",
             [&] { return dsw_port_learn_set(unit, port, DSW_PORT_LEARN_FWD); });
    }
    diag_led_program(unit);
    return rv;
}

diagResult diagDSW_GEA_config(int) {
    return SKIPPED;
}

diagResult diagDSW_BRAD_config(int) {
    return SKIPPED;
}

diagResult diagDSW_FBHX_start(int unit) {
    if (!familyUnit(unit)) return SKIPPED;
    return startSteps(unit, true);
}

diagResult diagDSW_GEA_start(int unit) {
    if (unit == DSW_ABSENT_UNIT || !soc_unit_valid(unit)) return SKIPPED;
    return startSteps(unit,
                      diagDSW_is_unit(unit, DSW_DEV_GEA0) || diagDSW_is_unit(unit, DSW_DEV_GEA1));
}

diagResult diagDSW_BRAD_start(int) {
    return SKIPPED;
}
