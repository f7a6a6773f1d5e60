// The diagnostic layer's PHY identification and loopback controls.
#include "diag/switch/phyIdent.h"

#include <cstdio>

#include "diag/switch/regTools.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "sal/core/time.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

namespace {

using dswdiag::step;
using dswdiag::traced;

constexpr uint8_t MII_PHY_ID0_REG = 0x02;
constexpr uint8_t MII_PHY_ID1_REG = 0x03;
constexpr uint8_t IEEE_CTRL_REG = 0x00;
constexpr uint8_t IEEE_STATUS_REG = 0x01;
constexpr uint8_t XGXS_CTRL_REG = 0x10;
constexpr uint16_t XGXS_BLOCK0 = 0;
constexpr uint8_t QS_SGMII_MISC_CTRL_REG = 0x14;
constexpr uint8_t PHY_C45_DEV_PMA_PMD = 1;
constexpr int DSW_PORT_MEDIUM_COPPER = 1;
constexpr int DSW_PORT_MEDIUM_FIBER = 2;

struct Model {
    int model;
    const char *name;
    int kind;
};
constexpr Model kModels[] = {
    {3, "8704", 5}, {9, "8011", 1}, {11, "5464", 2}, {12, "5461", 4}, {14, "5421", 3},
};

const soc_phy_info_t *phyInfoOf(int unit, int port) {
    if (unit < 0 || unit >= SOC_PHY_MAX_UNITS || phy_port_info[unit] == nullptr || port < 0 ||
        port >= SOC_PHY_MAX_PORTS)
        return nullptr;
    return &phy_port_info[unit][port];
}

// The identification check shared by the three reads: step, line, comparison.
template <typename Read>
diagResult ouiCheck(const char *stepText, const char *title, uint32_t uid, bool always, Read read) {
    uint16_t pid[2] = {};
    diagResult rv = DONE;
    const diagResult r = step(&rv, stepText, [&] { return read(pid); });
    if (r != PASSED) return r;
    const uint32_t id = uint32_t(pid[0]) << 16 | pid[1];
    const uint32_t got = id >> 10;
    const int model = int(id >> 4 & 0x3f), rev = int(id & 0xf);
    if (always || diagDSWHooks.verbose) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "%s UID=0x%06x (0x%06x) model=%s (0x%02x) rev=%s (0x%02x)\n",
                      title ? title : "", unsigned(got), unsigned(uid), diag_phy_model_name(model),
                      model, diag_rev_text(rev), rev);
        diagDSWHooks.message(line, always ? 2 : 0);
    }
    return got == uid ? PASSED : FAILED;
}

}  // namespace

const char *diag_phy_model_name(int model) {
    for (const Model &m : kModels)
        if (m.model == model) return m.name;
    return "????";
}

int diag_phy_model_kind(int model) {
    for (const Model &m : kModels)
        if (m.model == model) return m.kind;
    return 0;
}

int diag_phy_id(int unit, uint8_t phyAddr, uint16_t pid[2]) {
    if (traced("soc_miim_read(unit, phy_addr, MII_PHY_ID0_REG, &pid[0])\n",
               [&] { return soc_miim_read(unit, phyAddr, MII_PHY_ID0_REG, &pid[0]); }) < 0)
        return -1;
    return traced("soc_miim_read(unit, phy_addr, MII_PHY_ID1_REG, &pid[1])\n",
                  [&] { return soc_miim_read(unit, phyAddr, MII_PHY_ID1_REG, &pid[1]); });
}

int diag_xphy_id(int unit, uint8_t phyAddr, uint16_t pid[2]) {
    if (traced("diag_xmiim_read(unit, phy_addr, IEEE_BLOCK, XGXS_PHY_ID_REG_HI, &pid[1])\n", [&] {
            return diag_xmiim_read(unit, phyAddr, IEEE_BLOCK, MII_PHY_ID1_REG, &pid[1]);
        }) < 0)
        return -1;
    return traced(
        "diag_xmiim_read(unit, phy_addr, IEEE_BLOCK, XGXS_PHY_ID_REG_LO, &pid[0])\n",
        [&] { return diag_xmiim_read(unit, phyAddr, IEEE_BLOCK, MII_PHY_ID0_REG, &pid[0]); });
}

int diag_xphy_id_45(int unit, uint8_t phyAddr, uint16_t pid[2]) {
    if (traced(
            "soc_miimc45_read(unit, phy_addr, PHY_C45_DEV_PMA_PMD, XGXS_PHY_ID_REG_HI, &pid[1])\n",
            [&] {
                return soc_miimc45_read(unit, phyAddr, PHY_C45_DEV_PMA_PMD, MII_PHY_ID1_REG,
                                        &pid[1]);
            }) < 0)
        return -1;
    return traced(
        "soc_miimc45_read(unit, phy_addr, PHY_C45_DEV_PMA_PMD, XGXS_PHY_ID_REG_LO, &pid[0])\n",
        [&] {
            return soc_miimc45_read(unit, phyAddr, PHY_C45_DEV_PMA_PMD, MII_PHY_ID0_REG, &pid[0]);
        });
}

diagResult diagDSW_phy_oui(int unit, int port, const char *title, uint32_t uid) {
    const int addr = soc_phy_addr_of_port(unit, port);
    return ouiCheck("diag_phy_id(unit, phy_addr, &phyid)", title, uid, false, [&](uint16_t *pid) {
        return addr < 0 ? -1 : diag_phy_id(unit, uint8_t(addr), pid);
    });
}

diagResult diagDSW_xphy_oui(int unit, uint8_t phyAddr, const char *title, uint32_t uid) {
    return ouiCheck("diag_xphy_id(unit, phy_addr, &phyid)", title, uid, false,
                    [&](uint16_t *pid) { return diag_xphy_id(unit, phyAddr, pid); });
}

diagResult diagDSW_xphy_oui_45(int unit, uint8_t phyAddr, const char *title, uint32_t uid) {
    return ouiCheck("diag_xphy_id_45(unit, phy_addr, &phyid)", title, uid, true,
                    [&](uint16_t *pid) { return diag_xphy_id_45(unit, phyAddr, pid); });
}

int diagDSW_phy_rev(int unit, int port, const char *title) {
    const soc_phy_info_t *pi = phyInfoOf(unit, port);
    const char *name = pi != nullptr ? soc_phy_name_get(unit, port) : nullptr;
    const int rev = pi != nullptr ? pi->phy_id1 & 0xf : 0;
    dswdiag::textf("%16s %-8s rev=%s (0x%02x)\n", title ? title : "", name ? name : "<Unnamed PHY>",
                   diag_rev_text(rev), rev);
    return 0;
}

int diagDSW_phy_info(int unit, int port, const char *title, int showFlags) {
    const soc_phy_info_t *pi = phyInfoOf(unit, port);
    if (pi == nullptr) return 0;
    char drv[64] = "";
    if (dsw_port_phy_drv_name_get(unit, port, drv, int(sizeof drv)) < 0) drv[0] = 0;
    dswdiag::textf("%s %-8s 0x%02x (0x%02x) %s\n", title ? title : "",
                   pi->phy_name ? pi->phy_name : "", pi->phy_addr, pi->phy_addr_int, drv);
    if (showFlags)
        dswdiag::textf("    flags: %s %s %s\n", pi->phy_flags & 0x02 ? "fiber" : "notfiber",
                       pi->phy_flags & 0x08 ? "TBI" : " notTBI",
                       pi->phy_flags & 0x20 ? "DIS" : " notDIS");
    return 0;
}

diagResult diagDSW_xphy_link_get(int unit, uint8_t phyAddr, uint8_t *link) {
    diagResult rv = DONE;
    uint16_t val = 0;
    const diagResult r =
        step(&rv, "diag_xmiim_read(unit, phy_addr, IEEE_BLOCK, IEEE_STATUS_REG, &val)",
             [&] { return diag_xmiim_read(unit, phyAddr, IEEE_BLOCK, IEEE_STATUS_REG, &val); });
    // A status that was not read says nothing of the link: down.
    if (link != nullptr) *link = r == PASSED ? uint8_t(val & 0x10) : 0;
    return rv;
}

diagResult diagDSW_xphy_loc_lb(int unit, uint8_t phyAddr, uint8_t on) {
    diagResult rv = DONE;
    uint16_t val = 0, v = 0;
    if (step(&rv, "diag_xmiim_read(unit, phy_addr, IEEE_BLOCK, IEEE_CTRL_REG, &val)", [&] {
            return diag_xmiim_read(unit, phyAddr, IEEE_BLOCK, IEEE_CTRL_REG, &val);
        }) != PASSED)
        return rv;
    sal_usleep(2);
    val = on ? uint16_t(val | 0x4000) : uint16_t(val & ~0x4000);
    if (step(&rv, "diag_xmiim_write(unit, phy_addr, IEEE_BLOCK, IEEE_CTRL_REG, val)", [&] {
            return diag_xmiim_write(unit, phyAddr, IEEE_BLOCK, IEEE_CTRL_REG, val);
        }) != PASSED)
        return rv;
    sal_usleep(2);
    if (step(&rv, "diag_xmiim_read(unit, phy_addr, IEEE_BLOCK, IEEE_CTRL_REG, &v)", [&] {
            return diag_xmiim_read(unit, phyAddr, IEEE_BLOCK, IEEE_CTRL_REG, &v);
        }) != PASSED)
        return rv;
    return v != val ? FAILED : rv;
}

int diag_xphy_rem_lb(int unit, uint8_t phyAddr, uint8_t on, uint8_t second) {
    uint16_t val = 0, v = 0;
    if (traced("diag_xmiim_read(unit, phy_addr, XGXS_BLOCK0, XGXS_CTRL_REG, &val)\n", [&] {
            return diag_xmiim_read(unit, phyAddr, XGXS_BLOCK0, XGXS_CTRL_REG, &val);
        }) < 0)
        return -1;
    sal_usleep(2);
    if (on) {
        val |= 0x40;
        if (second) val &= uint16_t(~0x100);
    } else {
        val &= uint16_t(~0x40);
        if (second) val |= 0x100;
    }
    val |= 0x20;
    if (traced("diag_xmiim_write(unit, phy_addr, XGXS_BLOCK0, XGXS_CTRL_REG, val)\n", [&] {
            return diag_xmiim_write(unit, phyAddr, XGXS_BLOCK0, XGXS_CTRL_REG, val);
        }) < 0)
        return -1;
    sal_usleep(2);
    if (traced("diag_xmiim_read( unit, phy_addr, XGXS_BLOCK0, XGXS_CTRL_REG, &v)\n",
               [&] { return diag_xmiim_read(unit, phyAddr, XGXS_BLOCK0, XGXS_CTRL_REG, &v); }) < 0)
        return -1;
    return on && !(v & 0x40) ? -1 : 0;
}

diagResult diagDSW_xphy_rem_lb(int unit, uint8_t phyAddr, uint8_t on, uint8_t second) {
    return dswdiag::wrap(diag_xphy_rem_lb(unit, phyAddr, on, second));
}

int diag_xphy_rem_lb_state(int unit, uint8_t phyAddr) {
    uint16_t val = 0;
    if (diag_xmiim_read(unit, phyAddr, XGXS_BLOCK0, XGXS_CTRL_REG, &val) < 0) return 0;
    return val & 0x40;
}

int diagDSW_xphy_rem_lb_get(int unit, uint8_t phyAddr, uint8_t *state) {
    if (state != nullptr) *state = uint8_t(diag_xphy_rem_lb_state(unit, phyAddr));
    return 0;
}

diagResult diagDSW_port_signal_detect(int unit, int port, uint8_t on) {
    diagResult rv = DONE;
    const int addr = soc_phy_addr_int_of_port(unit, port);
    const uint8_t phy = uint8_t(addr < 0 ? 0 : addr);
    uint16_t misc = 0;
    if (step(&rv, "soc_miim_read( unit, phy_addr, QS_SGMII_MISC_CTRL_REG, &misc_ctrl)", [&] {
            return addr < 0 ? -1 : soc_miim_read(unit, phy, QS_SGMII_MISC_CTRL_REG, &misc);
        }) != PASSED)
        return rv;
    misc = on ? uint16_t(misc | 0x0008) : uint16_t(misc & ~0x0008);
    step(&rv, "soc_miim_write(unit, phy_addr, QS_SGMII_MISC_CTRL_REG, misc_ctrl)",
         [&] { return soc_miim_write(unit, phy, QS_SGMII_MISC_CTRL_REG, misc); });
    return rv;
}

diagResult diagDSW_port_media(int unit, int port, char letter, int *medium) {
    diagResult rv = DONE;
    if (letter != 'u') {
        soc_phy_config_t cu{}, fi{};
        auto *cuCfg = reinterpret_cast<dsw_port_medium_config_t *>(&cu);
        auto *fiCfg = reinterpret_cast<dsw_port_medium_config_t *>(&fi);
        // A configuration that was not read is not written back.
        const diagResult gotCu = step(
            &rv, "dsw_port_medium_config_get(unit, port, DSW_PORT_MEDIUM_COPPER, &cfg_cu)",
            [&] { return dsw_port_medium_config_get(unit, port, DSW_PORT_MEDIUM_COPPER, cuCfg); });
        const diagResult gotFi = step(
            &rv, "dsw_port_medium_config_get(unit, port, DSW_PORT_MEDIUM_FIBER, &cfg_fi)",
            [&] { return dsw_port_medium_config_get(unit, port, DSW_PORT_MEDIUM_FIBER, fiCfg); });
        switch (letter) {
            case 'A':
            case 'a':
                cu.enable = 1, fi.enable = 1;
                break;
            case 'C':
            case 'c':
                cu.enable = 1, fi.enable = 0;
                break;
            case 'F':
            case 'f':
                cu.enable = 0, fi.enable = 1;
                break;
            case 'N':
            case 'n':
                cu.enable = 0, fi.enable = 0;
                break;
            default:
                break;  // written back as read
        }
        if (gotCu == PASSED)
            step(&rv, "dsw_port_medium_config_set(unit, port, DSW_PORT_MEDIUM_COPPER, &cfg_cu)",
                 [&] {
                     return dsw_port_medium_config_set(unit, port, DSW_PORT_MEDIUM_COPPER, cuCfg);
                 });
        if (gotFi == PASSED)
            step(&rv, "dsw_port_medium_config_set(unit, port, DSW_PORT_MEDIUM_FIBER, &cfg_fi)",
                 [&] {
                     return dsw_port_medium_config_set(unit, port, DSW_PORT_MEDIUM_FIBER, fiCfg);
                 });
        sal_sleep(2);
    }
    if (medium != nullptr)
        step(&rv, "dsw_port_medium_get(unit, port, &med)",
             [&] { return dsw_port_medium_get(unit, port, medium); });
    return rv;
}
