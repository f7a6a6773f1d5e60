// PHY identification of a unit's ports: the MDIO addresses of every port's PHYs, the
// identification tables that turn the two identifier registers into a model and a driver, and
// the probe that chooses the external and internal driver of a port.
#pragma once

#include <cstdint>

#include "soc/phy/phyctrl.h"

// One row of an identification table: check is nonzero when the row applies to the port, and a
// matching check writes the port's phy_name (and sometimes phy_flags).
struct phy_ident_entry_t {
    int (*check)(int unit, int port, const phy_ident_entry_t *entry, uint16_t id0, uint16_t id1,
                 soc_phy_info_t *info);
    int model;  // what the ID map must yield; 44 for rows whose check does not consult it
    const char *name;
    phy_driver_t *driver;
};

// Stores every front-panel port's external and internal MDIO address bytes and fills the
// identification list on first use; 0.
int soc_phy_init(int unit);
// Appends an identification row (used in place; tried before every earlier row): 0, -2 on a
// full list, -17 before any soc_phy_init.
int soc_phy_add_entry(const phy_ident_entry_t *entry);
// Identifies the port's PHYs: sets each record's driver (null when absent) and the port's PHY
// information; 0.
int soc_phy_probe(int unit, int port, phy_ctrl_t *ext_pc, phy_ctrl_t *int_pc);

// Identifier words decoded: the 16-bit OUI, the model number and the revision.
uint16_t soc_phy_oui(uint16_t id0, uint16_t id1);
inline uint16_t soc_phy_model(uint16_t id1) {
    return uint16_t((id1 >> 4) & 0x3f);
}
inline uint16_t soc_phy_rev(uint16_t id1) {
    return uint16_t(id1 & 0xf);
}
// The model the ID map gives the identifier words, 0 for none.
int soc_phy_model_lookup(uint16_t id0, uint16_t id1);
