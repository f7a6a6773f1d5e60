// The board's MDIO address map of the switch chip's ports.
#include "diag/switch/phyMap.h"

#include "diag/switch/startup.h"
#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/drv/zedovira.h"
#include "soc/phy/phyctrl.h"
#include "soc/reg.h"

namespace {

// Chip port and the MII address of its external PHY on this board, in the order they are
// recorded; port 3 has none.
struct PhyAddr {
    int port;
    uint8_t addr;
};
constexpr PhyAddr kBoardPhys[] = {
    {1, 17}, {2, 18}, {4, 20}, {5, 21}, {47, 1}, {46, 2}, {48, 3},  {49, 4},  {50, 5},  {51, 6},
    {52, 7}, {53, 8}, {6, 9},  {7, 10}, {8, 11}, {9, 12}, {10, 13}, {11, 14}, {12, 15}, {13, 16},
};

// The address map registers of ports 0 to 55.
constexpr int kMapRegs = 14;
constexpr uint8_t kPhyAddr10G = 0x40;

uint32_t cmicOffset(int unit, soc_reg_t reg) {
    return soc_reg_addr(unit, reg, REG_ANY_PORT, 0);
}

// Read, change, and write back only when the value changed.
void cmicFieldSet(int unit, soc_reg_t reg, soc_field_t field, uint32_t value) {
    const uint32_t off = cmicOffset(unit, reg);
    uint32_t old = soc_cmic_read(unit, off), v = old;
    soc_reg_field_set(unit, reg, &v, field, value);
    if (v != old) soc_cmic_write(unit, off, v);
}

}  // namespace

void diag_phy_map(int unit) {
    if (!diagDSW_is_unit(unit, DSW_DEV_RORO)) return;
    for (const PhyAddr &m : kBoardPhys) diag_phy_map_port(unit, m.port, m.addr);
}

int diag_phy_map_port(int unit, int port, uint8_t address) {
    if (diagDSWHooks.startupPrint) dswdiag::textf("PHY Map (%2d/%2d) %2d\n", unit, port, address);
    if (unit < 0 || unit >= SOC_PHY_MAX_UNITS || port < 0 || port >= SOC_PHY_MAX_PORTS ||
        phy_port_info[unit] == nullptr || phy_rmap[unit] == nullptr)
        return 0;
    phy_port_info[unit][port].phy_addr = address;
    phy_rmap[unit][address] = port;
    if (dswdiag::zedovira(unit)) diag_cmic_phy_map(unit, port, address);
    return 0;
}

int diag_cmic_phy_map(int unit, int port, uint8_t address) {
    if (port / 4 >= kMapRegs) {
        _sal_assert("(port / 4) < (sizeof(map_r)/sizeof(map_r[0]))", "qel_dsw_diag", __LINE__);
        return 0;
    }
    cmicFieldSet(unit, soc_phy_addr_map_regs[port / 4], soc_phy_addr_map_fields[port % 4],
                 address & 0x1f);
    // A VaDur port's stored address becomes its port number less 64 (modulo 256); a 10G port's
    // carries its clause-45 bit.
    if (port < SOC_PHY_MAX_PORTS && unit >= 0 && unit < SOC_PHY_MAX_UNITS &&
        phy_port_info[unit] != nullptr) {
        if (dswdiag::member(SOC_INFO(unit).hg, port))
            phy_port_info[unit][port].phy_addr = uint8_t(port - 64);
        else if (dswdiag::member(SOC_INFO(unit).xe, port))
            phy_port_info[unit][port].phy_addr |= kPhyAddr10G;
    }
    dswdiag::message("READ_CMIC_CONFIGr(unit, &regv)\n", 2);
    cmicFieldSet(unit, CMIC_CONFIGr, MIIM_ADDR_MAP_ENABLEf, 1);
    return 0;
}
