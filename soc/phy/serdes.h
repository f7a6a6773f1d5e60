// What the two internal SerDes drivers (the combo SerDes and the 56XXX SerDes) share: the block 0
// register map, the records, the pause encoding, medium configuration, the stop reasons and the
// notify protocol. Each driver describes itself by a serdes_kind_t.
#pragma once

#include <cstdint>

#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

// Stop reasons of phy_ctrl_t::stop.
constexpr uint32_t PHY_STOP_MAC_DISABLED = 0x01;
constexpr uint32_t PHY_STOP_PHY_DISABLED = 0x02;
constexpr uint32_t PHY_STOP_DRAIN = 0x04;
constexpr uint32_t PHY_STOP_DUPLEX_CHANGE = 0x08;
constexpr uint32_t PHY_STOP_SPEED_CHANGE = 0x10;
constexpr uint32_t PHY_STOP_COPPER = 0x20;

struct serdes_kind_t {
    const char *prefix;        // of the traces: "phy_serdescombo", "phy_56xxx"
    const char *duplex_trace;  // the duplex notification's trace
    const char *speed_trace;   // the speed notification's, null for none
    uint32_t advert_2500;      // medium advertisement cut on a 2.5 Gb/s port
    bool forced_sgmii;         // the interface notification honours FORCED_SGMII
    bool autoneg_event;        // the autonegotiation notification is served
    int (*speed_set)(int unit, int port, int speed);
    int (*adv_local_set)(int unit, int port, soc_port_mode_t mode);
    int (*an_set)(int unit, int port, int an);
};

namespace serdes {

phy_ctrl_t *pc(int unit, int port);
uint32_t &flags(int unit, int port);
int read(int unit, int port, uint16_t block, uint8_t reg, uint16_t *v);
int write(int unit, int port, uint16_t block, uint8_t reg, uint16_t v);
int modify(int unit, int port, uint16_t block, uint8_t reg, uint16_t v, uint16_t mask);
// True when block 0 register 0x14 says SGMII.
int sgmii_mode(int unit, int port, bool *sgmii);
// Pause abilities to bits 8-7 of registers 4 and 5, and back.
uint16_t pause_bits(soc_port_mode_t mode);
soc_port_mode_t pause_mode(uint16_t reg);
// The MII control speed bits of an SGMII speed: 0 or -15.
int sgmii_speed_bits(int speed, uint16_t *bits);
// The medium configuration record filled at init.
void fiber_config_init(int unit, int port);
// Properties with their defaults.
int prop(int unit, int port, const char *name, int def);
// Polls the reset bit of block 0 register 0x00 for up to usec microseconds; true once it reads
// clear, false when it stays set or a read fails.
bool reset_wait(int unit, int port, int usec);

// Init: a SerDes facing the line itself is reset and becomes fiber; then the set-up.
int init(const serdes_kind_t &k, int unit, int port, int (*no_reset)(int unit, int port));
int link_get(int unit, int port, int *link);
int enable_set(const serdes_kind_t &k, int unit, int port, int enable);
int enable_get(int unit, int port, int *enable);
int duplex_set(const serdes_kind_t &k, int unit, int port, int duplex);
int duplex_get(int unit, int port, int *duplex);
int master_set(int unit, int port, int master);
int master_get(int unit, int port, int *master);
int an_get(const serdes_kind_t &k, int unit, int port, int *an, int *an_done);
int lb_set(const serdes_kind_t &k, int unit, int port, int enable);
int lb_get(int unit, int port, int *enable);
int interface_set(const serdes_kind_t &k, int unit, int port, soc_port_if_t pif);
// The SGMII speed readers and writers; *done is false in 1000BASE-X mode.
int speed_set_sgmii(int unit, int port, int speed, bool *done);
int speed_get_sgmii(int unit, int port, int *speed, bool *done);
int adv_local_set(int unit, int port, soc_port_mode_t mode);
int adv_local_get(int unit, int port, soc_port_mode_t *mode);
// The partner's word; *sgmii tells the mode it was decoded in.
int adv_remote_get(int unit, int port, soc_port_mode_t *mode, bool *sgmii);
int medium_config_set(const serdes_kind_t &k, int unit, int port, int medium,
                      soc_phy_config_t *cfg);
int medium_config_get(int unit, int port, int medium, soc_phy_config_t *cfg);
int medium_get(int unit, int port, int *medium);
int reg_read(int unit, int port, uint32_t flags, uint32_t addr, uint32_t *data);
int reg_write(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data);
int reg_modify(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data, uint32_t mask);
int notify(const serdes_kind_t &k, int unit, int port, soc_phy_event_t event, uint32_t value);

// The slots both drivers fill alike; each adds the rest.
constexpr phy_driver_t base_table(const char *name) {
    phy_driver_t d = {};
    d.drv_name = name;
    d.pd_reset = phy_null_reset;
    d.pd_link_get = link_get;
    d.pd_enable_get = enable_get;
    d.pd_duplex_get = duplex_get;
    d.pd_master_set = master_set;
    d.pd_master_get = master_get;
    d.pd_lb_get = lb_get;
    d.pd_mdix_set = phy_null_mdix_set;
    d.pd_mdix_get = phy_null_mdix_get;
    d.pd_mdix_status_get = phy_null_mdix_status_get;
    d.pd_medium_config_get = medium_config_get;
    d.pd_medium_get = medium_get;
    d.pd_reg_read = reg_read;
    d.pd_reg_write = reg_write;
    d.pd_reg_modify = reg_modify;
    return d;
}

}  // namespace serdes
