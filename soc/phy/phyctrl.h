// PHY control of a unit: per port the PHY information (MDIO addresses, identification, flags)
// that the PHY control layer keeps, and its software set-up.
#pragma once

#include <cstdint>

struct phy_ctrl_t;

// Bits of phy_flags.
constexpr uint32_t PHY_FLAGS_COPPER = 0x1;
constexpr uint32_t PHY_FLAGS_FIBER = 0x2;
constexpr uint32_t PHY_FLAGS_PASSTHRU = 0x4;
constexpr uint32_t PHY_FLAGS_TBI = 0x8;
constexpr uint32_t PHY_FLAGS_DISABLED = 0x20;
constexpr uint32_t PHY_FLAGS_C45 = 0x40;
constexpr uint32_t PHY_FLAGS_SGMII_AN = 0x800;
constexpr uint32_t PHY_FLAGS_EXTERNAL = 0x1000;

struct soc_phy_info_t {
    uint16_t phy_id0;
    uint16_t phy_id1;
    uint8_t phy_addr;      // MDIO address byte of the external PHY
    uint8_t phy_addr_int;  // MDIO address byte of the internal SerDes
    const char *phy_name;
    uint32_t phy_flags;
    int an_timeout;
    phy_ctrl_t *int_pc;
    phy_ctrl_t *ext_pc;
};

// Per unit, 54 records indexed by port; null until the software set-up allocates them.
extern soc_phy_info_t *phy_port_info[18];

// Allocates and fills the unit's PHY information; 0 or an error code.
int soc_phyctrl_software_init(int unit);

// Sets each front-panel port's external PHY address from the low byte of its entry of phy_id
// (indexed by port) and rebuilds the reverse map; 0, or -2 Out of memory for the map.
int soc_phyctrl_init_phy_id_map(int unit, int *phy_id);
