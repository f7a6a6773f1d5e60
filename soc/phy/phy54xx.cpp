// The 54xx gigabit copper PHY drivers.
#include "soc/phy/phy54xx.h"

#include "soc/error.h"
#include "soc/phy/genphy.h"
#include "soc/phy/phy.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/phyident.h"
#include "soc/phy/phyreg.h"

namespace {

// Drives the 54xx copper PHYs through driver tables that start from the common gigabit driver and
// replace a few of its entries. On init, control passes through identification, the common gigabit
// init and then a model set-up. On link-down, the same set-up runs again between a reset and the
// restoring of saved registers. All of it works on the port's ext_pc control block, which must be
// in place before init runs.
phy_ctrl_t *ext(int unit, int port) {
    return phy_port_info[unit][port].ext_pc;
}

// Writes of the set-ups: auxiliary shadow s of 0x18, shadow s of 0x1C, expansion e, register r.
int aux(int unit, int port, uint16_t shadow, uint16_t v) {
    return phy_reg_ge_write(unit, ext(unit, port), 0, shadow, 0x18, v);
}
int expansion(int unit, int port, uint16_t e, uint16_t v) {
    return phy_reg_ge_write(unit, ext(unit, port), 0, e, 0x15, v);
}

int phy_54xx_init(int unit, int port) {
    phy_ctrl_t *pc = ext(unit, port);
    // The identifiers are read through the control block's own read hook, and the OUI is built
    // from both registers while model and revision come from register 3 alone.
    uint16_t id0 = 0xffff, id1 = 0xffff;
    SOC_IF_ERROR_RETURN(pc->read(unit, pc->phy_id, 2, &id0));
    SOC_IF_ERROR_RETURN(pc->read(unit, pc->phy_id, 3, &id1));
    pc->phy_oui = soc_phy_oui(id0, id1);
    pc->phy_model = soc_phy_model(id1);
    pc->phy_rev = soc_phy_rev(id1);
    return SOC_E_NONE;
}

int init_with(int unit, int port, int (*setup)(int, int)) {
    // The identity fields are filled in before the common init, and the model set-up comes last so
    // that its values are the ones left standing.
    SOC_IF_ERROR_RETURN(phy_54xx_init(unit, port));
    SOC_IF_ERROR_RETURN(phy_common_ge_init(unit, port));
    return setup(unit, port);
}

constexpr phy_driver_t table(const char *name, int (*init)(int, int),
                             int (*enable_set)(int, int, int), int (*linkdn)(int, int)) {
    // Entries not replaced below keep the common driver's behaviour.
    phy_driver_t d = phy_common_driver(name, true);
    d.pd_init = init;
    d.pd_enable_set = enable_set;
    d.pd_linkdn_evt = linkdn;
    d.pd_reg_read = phy_54xx_reg_read;
    d.pd_reg_write = phy_54xx_reg_write;
    d.pd_reg_modify = phy_54xx_reg_modify;
    return d;
}

}  // namespace

int phy_5401_setup(int unit, int port) {
    SOC_IF_ERROR_RETURN(aux(unit, port, 0, 0x0c20));
    SOC_IF_ERROR_RETURN(expansion(unit, port, 0x12, 0x1804));
    SOC_IF_ERROR_RETURN(expansion(unit, port, 0x13, 0x1204));
    // Expansion 0x8006 takes two different values in a row, so the second write is not a duplicate
    // and the order matters.
    SOC_IF_ERROR_RETURN(expansion(unit, port, 0x8006, 0x0132));
    SOC_IF_ERROR_RETURN(expansion(unit, port, 0x8006, 0x0232));
    return expansion(unit, port, 0x201f, 0x0a20);
}

int phy_5402_setup(int unit, int port) {
    // Only odd-numbered ports get this extra write to shadow 2.
    if (port & 1) SOC_IF_ERROR_RETURN(aux(unit, port, 2, 0x0212));
    // Shadow 0 gets 0x0c20 before the expansion write and 0x0420 after it; the two differ only in
    // bit 0x0800, which is therefore set just around that write.
    SOC_IF_ERROR_RETURN(aux(unit, port, 0, 0x0c20));
    SOC_IF_ERROR_RETURN(expansion(unit, port, 7, 0x8107));
    return aux(unit, port, 0, 0x0420);
}

int phy_5404_setup(int unit, int port) {
    // Picks one port in each group of four: 2, 6, 10 and so on.
    if (port % 4 == 2) SOC_IF_ERROR_RETURN(aux(unit, port, 2, 0x0592));
    SOC_IF_ERROR_RETURN(phy_reg_ge_write(unit, ext(unit, port), 0, 2, 0x1c, 0x8820));
    // This sets register 4 on the init path; after a link-down reset, phy_54xx_reset_war writes
    // its saved register 4 over it.
    return phy_reg_ge_write(unit, ext(unit, port), 0, 0, 4, 0x05de);
}

int phy_5411_setup(int unit, int port) {
    SOC_IF_ERROR_RETURN(aux(unit, port, 0, 0x0420));
    return aux(unit, port, 4, 0x0004);
}

int phy_5424_setup(int unit, int port) {
    phy_ctrl_t *pc = ext(unit, port);
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(phy_reg_ge_read(unit, pc, 0, 0, 0x10, &v));
    // Sets bits 0 and 5 and keeps the rest, including bit 0x2000, which phy_54xx_enable_set
    // controls: 0x2000 becomes 0x2021.
    SOC_IF_ERROR_RETURN(phy_reg_ge_write(unit, pc, 0, 0, 0x10, uint16_t(v | 0x21)));
    return phy_reg_ge_modify(unit, pc, 0, 0, 0x18, 0x4000, 0x4000);
}

int phy_54xx_reset_war(int unit, int port, int (*setup)(int unit, int port)) {
    phy_ctrl_t *pc = ext(unit, port);
    uint16_t ctrl = 0, ana = 0, gb = 0;
    // The three registers are saved before the reset, so a failed read returns with the PHY not
    // yet reset.
    SOC_IF_ERROR_RETURN(phy_reg_ge_read(unit, pc, 0, 0, 0, &ctrl));
    SOC_IF_ERROR_RETURN(phy_reg_ge_read(unit, pc, 0, 0, 4, &ana));
    SOC_IF_ERROR_RETURN(phy_reg_ge_read(unit, pc, 0, 0, 9, &gb));
    SOC_IF_ERROR_RETURN(soc_phy_reset(unit, port));
    if (setup != nullptr) SOC_IF_ERROR_RETURN(setup(unit, port));
    // Restoring comes after the set-up, so the port's earlier settings win wherever a set-up
    // writes the same register.
    SOC_IF_ERROR_RETURN(phy_reg_ge_write(unit, pc, 0, 0, 0, ctrl));
    SOC_IF_ERROR_RETURN(phy_reg_ge_write(unit, pc, 0, 0, 4, ana));
    return phy_reg_ge_write(unit, pc, 0, 0, 9, gb);
}

int phy_54xx_enable_set(int unit, int port, int enable) {
    // The bit is inverted: 0x2000 set means disabled, clear means enabled. The common handler then
    // does the rest.
    SOC_IF_ERROR_RETURN(
        phy_reg_ge_modify(unit, ext(unit, port), 0, 0, 0x10, enable ? 0 : 0x2000, 0x2000));
    return phy_common_fe_ge_enable_set(unit, port, enable);
}

// The flags parameter is ignored; flags come from the top byte of the address. For example,
// 0x00000715 selects bank 0x0007, register 0x15, with no flags. The output is written only on
// success.
int phy_54xx_reg_read(int unit, int port, uint32_t, uint32_t addr, uint32_t *data) {
    phy_ctrl_t *pc = ext(unit, port);
    if (pc == nullptr) return SOC_E_INIT;
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(
        phy_reg_ge_read(unit, pc, addr & 0xff000000u, uint16_t(addr >> 8), uint8_t(addr), &v));
    *data = v;
    return SOC_E_NONE;
}

int phy_54xx_reg_write(int unit, int port, uint32_t, uint32_t addr, uint32_t data) {
    phy_ctrl_t *pc = ext(unit, port);
    if (pc == nullptr) return SOC_E_INIT;
    // The cast to 16 bits drops the flag byte from the bank, and the upper half of data is
    // discarded.
    return phy_reg_ge_write(unit, pc, addr & 0xff000000u, uint16_t(addr >> 8), uint8_t(addr),
                            uint16_t(data));
}

int phy_54xx_reg_modify(int unit, int port, uint32_t, uint32_t addr, uint32_t data, uint32_t mask) {
    phy_ctrl_t *pc = ext(unit, port);
    if (pc == nullptr) return SOC_E_INIT;
    // Bits go by the mask, with data and mask both cut to 16 bits.
    return phy_reg_ge_modify(unit, pc, addr & 0xff000000u, uint16_t(addr >> 8), uint8_t(addr),
                             uint16_t(data), uint16_t(mask));
}

// Per model: init runs the common gigabit init and the set-up; link-down resets with restore.
int phy_dir5401_init(int unit, int port) {
    return init_with(unit, port, phy_5401_setup);
}
int phy_5401_linkdown(int unit, int port) {
    return phy_54xx_reset_war(unit, port, phy_5401_setup);
}
int phy_5402_init(int unit, int port) {
    return init_with(unit, port, phy_5402_setup);
}
int phy_5402_linkdown(int unit, int port) {
    return phy_54xx_reset_war(unit, port, phy_5402_setup);
}
int phy_5404_init(int unit, int port) {
    return init_with(unit, port, phy_5404_setup);
}
int phy_5404_linkdown(int unit, int port) {
    return phy_54xx_reset_war(unit, port, phy_5404_setup);
}
int phy_5411_init(int unit, int port) {
    return init_with(unit, port, phy_5411_setup);
}
int phy_5411_linkdown(int unit, int port) {
    return phy_54xx_reset_war(unit, port, phy_5411_setup);
}
int phy_5424_init(int unit, int port) {
    return init_with(unit, port, phy_5424_setup);
}
int phy_5424_linkdown(int unit, int port) {
    return phy_54xx_reset_war(unit, port, phy_5424_setup);
}

// This model takes the common enable handler directly, so its enable and disable do not touch bit
// 0x2000 of register 0x10 here as the other four tables' handler does.
phy_driver_t phy_5401drv_ge = table("5401 Gigabit PHY Driver", phy_dir5401_init,
                                    phy_common_fe_ge_enable_set, phy_5401_linkdown);
phy_driver_t phy_5402drv_ge =
    table("5402 Gigabit PHY Driver", phy_5402_init, phy_54xx_enable_set, phy_5402_linkdown);
phy_driver_t phy_5404drv_ge =
    table("5404 Gigabit PHY Driver", phy_5404_init, phy_54xx_enable_set, phy_5404_linkdown);
phy_driver_t phy_5411drv_ge =
    table("5411 Gigabit PHY Driver", phy_5411_init, phy_54xx_enable_set, phy_5411_linkdown);
phy_driver_t phy_5424drv_ge =
    table("5424/34 Gigabit PHY Driver", phy_5424_init, phy_54xx_enable_set, phy_5424_linkdown);
