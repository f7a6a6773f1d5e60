// The port module's set-up: the per-port software records, the initial port-table entries, the
// probe of every switch port's PHY and MAC, the interface mode, the configured link settings and
// the enable of each port; detach, clear, the port groups, and the port enable.
#include <cstring>

#include "dsw/port/port.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "sal/shared/reload.h"
#include "soc/chip_family.h"
#include "soc/mem_access.h"
#include "soc/phy/phy.h"
#include "soc/property.h"
#include "soc/reg.h"

// Sets up the switch ports of a unit and later takes them down, clears, enables or groups them.
// This array links the steps: _dsw_port_software_init allocates a unit's records, _dsw_port_probe
// puts each port's MAC driver into them, and every _dsw_mac_call reads the driver back. The order
// is therefore fixed: records first, then the probe, then interface mode, configured settings and
// enable. A null entry marks a unit whose set-up has not run, and the entry points reject it
// through _dsw_port_init_check.
_dsw_port_info_t *dsw_port_info[DSW_MAX_NUM_UNITS];

// The port lock is the PTABLE memory's own mutex, so holding it also keeps out anyone who takes
// that mutex for table access. It is reached through SOC_CONTROL(unit), which is why the entry
// points here run the port checks before locking.
void _dsw_port_lock(int unit) {
    sal_mutex_take(SOC_CONTROL(unit)->mem_state[PTABLEm].lock, -1);
}

void _dsw_port_unlock(int unit) {
    sal_mutex_give(SOC_CONTROL(unit)->mem_state[PTABLEm].lock);
}

// A port's software record, as the assertions name it.
#define PORT(unit, port) (dsw_port_info[unit][port])

namespace {

const char *err(int rv) {
    return _shr_errmsg_text(rv);
}

const char *pname(int unit, int port) {
    return SOC_PORT_NAME(unit, port);
}

template <typename F>
void for_each_port(const pbmp_t &pbmp, F f) {
    // Visits the members in ascending order over the two 32-bit words of the bitmap. The callback
    // returns nothing, so a failing port cannot stop the walk.
    for (int port = 0; port < 64; ++port) {
        if (_dsw_pbmp_member(pbmp, port)) f(port);
    }
}

// The initial mode of a port, with the warning of a failure; the set-up goes on either way.
void mode_setup_warned(int unit, int port) {
    // The final 1 means that the MAC is switched on as the last step of the mode set-up.
    const int rv = _dsw_port_mode_setup(unit, port, 1);
    if (rv < 0) {
        soc_cm_debug(DK_CM_WARN, "Warning: Unit %d Port %s: Failed to set initial mode: %s\n", unit,
                     pname(unit, port), err(rv));
    }
}

void enable_warned(int unit, int port) {
    const int rv = dsw_port_enable_set(unit, port, 1);
    if (rv < 0) {
        soc_cm_debug(DK_CM_WARN, "Warning: Unit %d Port %s: Failed to %s port: %s\n", unit,
                     pname(unit, port), "enable", err(rv));
    }
}

}  // namespace

// Gives each port a zeroed bitmap with one bit per VLAN_PROTOCOL row. It runs after the records
// are cleared, since clearing them later would lose the pointers. An allocation failure returns at
// once, leaving the remaining ports without a bitmap.
int _dsw_port_vd_pbvl_init(int unit) {
    const soc_mem_info_t *mi = soc_mem_info(unit, VLAN_PROTOCOLm);
    // Rounds the row count up to whole bytes: rows 0 to 15 give (15 + 8) / 8 = 2 bytes, and rows 0
    // to 16 give 24 / 8 = 3.
    const unsigned bytes = unsigned(mi->index_max - mi->index_min + 8) / 8;
    const soc_ptype_t &all = SOC_INFO(unit).all;
    for (int i = 0; i < all.num; ++i) {
        _dsw_port_info_t &pi = dsw_port_info[unit][all.port[i]];
        void *p = pi.vd_pbvl;
        SOC_IF_ERROR_RETURN(_shr_reload_alloc(&p, bytes, "vdv_info"));
        pi.vd_pbvl = static_cast<uint8_t *>(p);
        std::memset(pi.vd_pbvl, 0, bytes);
    }
    return SOC_E_NONE;
}

// Serves both the first set-up and a repeated one. A repeated run keeps the record array but first
// releases the datapaths and bitmaps it refers to, because the memset that follows wipes the only
// handles to them.
int _dsw_port_software_init(int unit) {
    _dsw_port_info_t *&records = dsw_port_info[unit];
    if (records != nullptr) {
        for (int port = 0; port < DSW_PORT_COUNT; ++port) {
            _dsw_port_info_t &pi = records[port];
            // Datapath 0 counts as a real one, so the test is for a non-negative id, not for a
            // nonzero one.
            if (pi.ds_datapath >= 0) {
                SAL_ASSERT(PORT(unit, port).meter_cfid != -1);
                // The datapath goes whatever the assertion found.
                dsw_ds_datapath_delete(unit, pi.ds_datapath);
            }
            if (pi.vd_pbvl != nullptr) {
                // The free routine takes the address of a void pointer, hence the local copy; the
                // record's own pointer has to be nulled separately.
                void *p = pi.vd_pbvl;
                _shr_reload_free(&p);
                pi.vd_pbvl = nullptr;
            }
        }
    } else {
        records = static_cast<_dsw_port_info_t *>(
            sal_alloc(int(sizeof(_dsw_port_info_t) * DSW_PORT_COUNT), "dsw_port_info"));
        if (records == nullptr) return SOC_E_MEMORY;
    }
    std::memset(records, 0, sizeof(_dsw_port_info_t) * DSW_PORT_COUNT);
    SOC_IF_ERROR_RETURN(soc_phy_common_init(unit));
    for (int port = 0; port < DSW_PORT_COUNT; ++port) {
        // The memset left both ids at 0, which the teardown above would take for an existing
        // datapath, so "none" has to be written as -1.
        records[port].ds_datapath = -1;
        records[port].meter_cfid = -1;
    }
    if (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) {
        SOC_IF_ERROR_RETURN(_dsw_port_vd_pbvl_init(unit));
    }
    // The outer TPID and priority-map set-up of chips with VLAN controls: not this chip.
    return SOC_E_NONE;
}

// Collects the configured link settings of a port into one record and applies them with a single
// selective set. Only properties that are present add their bit to action_mask, so an absent one
// leaves that attribute out of the request.
int dsw_port_settings_init(int unit, int port) {
    struct Setting {
        const char *name;
        // A null member stands for local_advert, which is unsigned and so cannot be named by a
        // pointer to an int member.
        int dsw_port_info_t::*member;
        uint32_t bit;
    };
    static const Setting kSettings[] = {
        {"port_init_speed", &dsw_port_info_t::speed, DSW_PORT_ATTR_SPEED},
        {"port_init_duplex", &dsw_port_info_t::duplex, DSW_PORT_ATTR_DUPLEX},
        {"port_init_adv", nullptr, DSW_PORT_ATTR_LOCAL_ADVERT},
        {"port_init_autoneg", &dsw_port_info_t::autoneg, DSW_PORT_ATTR_AUTONEG},
    };
    dsw_port_info_t info;
    dsw_port_info_t_init(&info);
    for (const Setting &s : kSettings) {
        const int v = soc_property_port_get(unit, port, s.name, -1);
        // -1 is the default passed to the lookup, so it means "not configured"; a configured 0,
        // such as autoneg off, is still applied.
        if (v == -1) continue;
        if (s.member != nullptr) {
            info.*s.member = v;
        } else {
            info.local_advert = uint32_t(v);
        }
        info.action_mask |= s.bit;
    }
    return dsw_port_selective_set(unit, port, &info);
}

// Brings up the PHY and then the MAC of one port, stopping at the first failure with that step's
// code. *okay becomes 1 only after all four steps succeed.
int _dsw_port_probe(int unit, int port, int *okay) {
    *okay = 0;
    soc_cm_debug(DK_CM_VERBOSE | DK_CM_PORT, "Init port %d PHY...\n", port);
    int rv = soc_phyctrl_probe(unit, port);
    if (rv < 0) {
        soc_cm_debug(DK_CM_WARN, "Unit %d Port %s: Failed to probe PHY: %s\n", unit,
                     pname(unit, port), err(rv));
        return rv;
    }
    rv = soc_phyctrl_init(unit, port);
    if (rv < 0) {
        soc_cm_debug(DK_CM_WARN, "Unit %d Port %s: Failed to initialize PHY: %s\n", unit,
                     pname(unit, port), err(rv));
        return rv;
    }
    soc_cm_debug(DK_CM_VERBOSE | DK_CM_PORT, "Init port %d MAC...\n", port);
    const mac_driver_t *md = nullptr;
    rv = soc_mac_probe(unit, port, &md);
    if (rv < 0) {
        soc_cm_debug(DK_CM_WARN, "Unit %d Port %s: Failed to probe MAC: %s\n", unit,
                     pname(unit, port), err(rv));
        return rv;
    }
    // The driver must be in the record before md_init is called: _dsw_mac_call looks it up there
    // and answers SOC_E_PARAM while it is null.
    dsw_port_info[unit][port].mac_driver = md;
    rv = _dsw_mac_call<&mac_driver_t::md_init>(unit, port);
    if (rv < 0) {
        soc_cm_debug(DK_CM_WARN, "Unit %d Port %s: Failed to initialize MAC: %s\n", unit,
                     pname(unit, port), err(rv));
        return rv;
    }
    *okay = 1;
    return SOC_E_NONE;
}

// Probes the requested ports in ascending order under the port lock and stops at the first
// failure. *okay_pbmp then still lists the ports that succeeded before it.
int dsw_esw_port_probe(int unit, pbmp_t pbmp, pbmp_t *okay_pbmp) {
    *okay_pbmp = pbmp_t{};
    SOC_IF_ERROR_RETURN(_dsw_port_init_check(unit));
    _dsw_port_lock(unit);
    int rv = SOC_E_NONE;
    for (int port = 0; port < 64; ++port) {
        if (!_dsw_pbmp_member(pbmp, port)) continue;
        int okay = 0;
        rv = _dsw_port_probe(unit, port, &okay);
        // Port 37, for example, sets bit 5 of word 1.
        if (okay) okay_pbmp->pbits[port / 32] |= 1u << (port % 32);
        if (rv < 0) {
            soc_cm_debug(DK_CM_WARN, "Port probe failed on port %s\n", pname(unit, port));
            break;
        }
    }
    _dsw_port_unlock(unit);
    return rv;
}

// Chooses the interface from the port's abilities, sets it on the PHY and then on the MAC, and
// finally switches the MAC on or off. Set-up and clear pass 1, detach passes 0.
int _dsw_port_mode_setup(int unit, int port, int enable) {
    uint32_t ability = 0;
    SOC_IF_ERROR_RETURN(dsw_port_ability_get(unit, port, &ability));
    // TBI remains the choice for a port that reports none of the MII, GMII or XGMII abilities. For
    // the others the port's group decides, not the ability bit: a GE port gets GMII even if only
    // MII was reported.
    soc_port_if_t pif = SOC_PORT_IF_TBI;
    if (ability & (DSW_PORT_ABIL_MII | DSW_PORT_ABIL_GMII | DSW_PORT_ABIL_XGMII)) {
        pif = IS_GE_PORT(unit, port)   ? SOC_PORT_IF_GMII
              : IS_HG_PORT(unit, port) ? SOC_PORT_IF_XGMII
                                       : SOC_PORT_IF_MII;
    }
    SOC_IF_ERROR_RETURN(soc_phyctrl_interface_set(unit, port, pif));
    SOC_IF_ERROR_RETURN(_dsw_mac_call<&mac_driver_t::md_interface_set>(unit, port, pif));
    return _dsw_mac_call<&mac_driver_t::md_enable_set>(unit, port, enable);
}

int _dsw_port_mmu_update(int, int, int) {
    return SOC_E_NONE;  // no MMU settings follow the link on this chip
}

// Failures in the software records, the port-table entries or the probe end the set-up. Once the
// ports are probed, trouble with a single port no longer changes the result, so SOC_E_NONE does
// not prove that every port was enabled.
int dsw_esw_port_init(int unit) {
    soc_cm_debug(DK_CM_VERBOSE, "dsw_port_init: unit %d\n", unit);
    SAL_ASSERT(unit < DSW_MAX_NUM_UNITS);
    if (unit < 0 || unit >= DSW_MAX_NUM_UNITS || !_dsw_chip_unit(unit)) return SOC_E_UNIT;
    int rv = _dsw_port_software_init(unit);
    if (rv != 0) {
        soc_cm_debug(DK_CM_ERR, "Error unit %d:  Failed software port init: %s\n", unit, err(rv));
        return rv;
    }
    const soc_info_t &si = SOC_INFO(unit);
    dsw_vlan_data_t vd;
    dsw_vlan_data_t_init(&vd);
    vd.vlan_tag = 1;
    vd.port_bitmap = si.all.bitmap;
    // Every port joins the VLAN, and the CPU port is then taken out of the untagged set, so it is
    // a tagged member. With ports 0x3f and CPU 0x1, the untagged set becomes 0x3e.
    vd.ut_port_bitmap = si.all.bitmap;
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w)
        vd.ut_port_bitmap.pbits[w] &= ~si.cmic_bitmap.pbits[w];
    for (int i = 0; i < si.all.num; ++i) {
        SOC_IF_ERROR_RETURN(
            _mdsw_call<&mdsw_driver_t::mdsw_port_cfg_init>(unit, si.all.port[i], &vd));
    }
    if (si.chip & CHIP_ZIR_SWITCH) {
        SOC_IF_ERROR_RETURN(soc_mem_clear(unit, MAC_BLOCKm, COPYNO_ALL, 1));
    }
    pbmp_t okay = {};
    rv = dsw_port_probe(unit, si.port.bitmap, &okay);
    if (rv != 0) {
        soc_cm_debug(DK_CM_ERR, "Error unit %d:  Failed port probe: %s\n", unit, err(rv));
        return rv;
    }
    char okay_text[SHR_PBMP_FMT_LEN], port_text[SHR_PBMP_FMT_LEN];
    soc_cm_debug(DK_CM_VERBOSE, "Probed ports okay: %s of %s\n", _shr_pbmp_format(okay, okay_text),
                 _shr_pbmp_format(si.port.bitmap, port_text));
    // Whether the register has the JAM field depends on the unit, not the port, so it is asked
    // once before the loop.
    const bool jam = soc_reg_field_valid(unit, GE_PORT_CONFIGr, JAM_ENf) != 0;
    for_each_port(okay, [&](int port) {
        soc_cm_debug(DK_CM_VERBOSE | DK_CM_PORT, "dsw_port_init: unit %d port %s\n", unit,
                     pname(unit, port));
        mode_setup_warned(unit, port);
        // The result is dropped on purpose of the flow: a port whose configured settings are
        // refused still goes on to be enabled.
        dsw_port_settings_init(unit, port);
        enable_warned(unit, port);
        if (jam && IS_E_PORT(unit, port)) {
            const int r = dsw_port_jam_set(unit, port, 1);
            // SOC_E_UNAVAIL is passed over silently, because a chip can have the field and still
            // refuse jamming, as dsw_esw_port_jam_set does with the unimac feature.
            if (r < 0 && r != SOC_E_UNAVAIL) {
                soc_cm_debug(DK_CM_WARN, "Warning: Unit %d Port %s: Failed to enable JAM %s\n",
                             unit, pname(unit, port), err(r));
            }
        }
    });
    // The default outer TPID of chips with VLAN controls and NNI ports: not this chip.
    return SOC_E_NONE;
}

// Works port by port and returns at the first failing step. *detached holds just the ports that
// completed all steps, so after an error the caller can tell how far it got. The PHY detach result
// does not influence this.
int _dsw_port_detach(int unit, pbmp_t pbmp, pbmp_t *detached) {
    *detached = pbmp_t{};
    for (int port = 0; port < 64; ++port) {
        if (!_dsw_pbmp_member(pbmp, port)) continue;
        soc_phyctrl_detach(unit, port);
        SOC_IF_ERROR_RETURN(dsw_port_stp_set(unit, port, DSW_STG_STP_DISABLE));
        SOC_IF_ERROR_RETURN(_dsw_port_mode_setup(unit, port, 0));
        detached->pbits[port / 32] |= 1u << (port % 32);
    }
    return SOC_E_NONE;
}

int dsw_esw_port_detach(int unit, pbmp_t pbmp, pbmp_t *detached) {
    SOC_IF_ERROR_RETURN(_dsw_port_init_check(unit));
    // The lock is recursive, so port operations called during the detach may take it again on this
    // task.
    _dsw_port_lock(unit);
    const int rv = _dsw_port_detach(unit, pbmp, detached);
    _dsw_port_unlock(unit);
    char pbmp_text[SHR_PBMP_FMT_LEN], det_text[SHR_PBMP_FMT_LEN];
    soc_cm_debug(DK_CM_PORT, "dsw_port_detach: u=%d pbmp=%s det=%s rv=%d\n", unit,
                 _shr_pbmp_format(pbmp, pbmp_text), _shr_pbmp_format(*detached, det_text), rv);
    return rv;
}

// Repeats the mode set-up and the enable for the Ethernet group only. It does not probe again or
// reapply the configured link settings, and port failures give warnings, not an error result.
int dsw_esw_port_clear(int unit) {
    SOC_IF_ERROR_RETURN(_dsw_port_init_check(unit));
    dsw_port_config_t config;
    SOC_IF_ERROR_RETURN(dsw_port_config_get(unit, &config));
    for_each_port(config.e, [&](int port) {
        soc_cm_debug(DK_CM_VERBOSE | DK_CM_PORT, "dsw_port_clear: unit %d port %s\n", unit,
                     pname(unit, port));
        mode_setup_warned(unit, port);
        enable_warned(unit, port);
    });
    return SOC_E_NONE;
}

int dsw_esw_port_config_get(int unit, dsw_port_config_t *config) {
    SOC_IF_ERROR_RETURN(_dsw_port_init_check(unit));
    // The unit is checked first, so a null record on an uninitialised unit yields SOC_E_INIT, not
    // SOC_E_PARAM.
    if (config == nullptr) return SOC_E_PARAM;
    const soc_info_t &si = SOC_INFO(unit);
    config->fe = si.fe.bitmap;
    config->ge = si.ge.bitmap;
    config->xe = si.xe.bitmap;
    config->e = si.ether.bitmap;
    config->hg = si.hg.bitmap;
    config->port = si.port.bitmap;
    config->cpu = si.cmic_bitmap;
    config->all = si.all.bitmap;
    config->stack_reserved = pbmp_t{};
    config->st = si.st.bitmap;
    return SOC_E_NONE;
}

int initialization_done = 0;

void dsw_initialization_done_set(int done) {
    // Any nonzero argument is stored as 1.
    initialization_done = done ? 1 : 0;
}

// Enabling goes MAC first, then PHY; disabling goes in reverse, so the PHY is never on the enabled
// side without its MAC during a successful change. If the first step fails the second is skipped
// and the first code is returned.
int dsw_esw_port_enable_set(int unit, int port, int enable) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    int rv;
    if (enable) {
        rv = _dsw_mac_call<&mac_driver_t::md_enable_set>(unit, port, 1);
        if (rv >= 0) rv = soc_phyctrl_enable_set(unit, port, 1);
    } else {
        rv = soc_phyctrl_enable_set(unit, port, 0);
        if (rv >= 0) rv = _dsw_mac_call<&mac_driver_t::md_enable_set>(unit, port, 0);
    }
    _dsw_port_unlock(unit);
    soc_cm_debug(DK_CM_PORT, "dsw_port_enable_set: u=%d p=%d enable=%d rv=%d\n", unit, port, enable,
                 rv);
    return rv;
}

int dsw_esw_port_enable_get(int unit, int port, int *enable) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // The answer comes from the PHY alone; the MAC's enable state is not consulted.
    const int rv = soc_phyctrl_enable_get(unit, port, enable);
    soc_cm_debug(DK_CM_PORT, "dsw_port_enable_get: u=%d p=%d rv=%d enable=%d\n", unit, port, rv,
                 enable != nullptr ? *enable : 0);
    return rv;
}
