// The port module's port-table settings: the default VLAN and its protocol-VLAN follow-up, the
// untagged priority, the spanning-tree state, BPDUs, layer 3, trunk membership, ingress
// mirroring, discard and learn modes, VLAN membership filtering, the port filter mode, and the
// single-field PORT_TAB and IPORT_TABLE helpers. Most settings are a get-modify-set of the
// port's configuration record through the chip-family slots.
#include "dsw/init.h"
#include "dsw/port/port.h"
#include "sal/shared/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

int cfg_get(int unit, int port, dsw_port_cfg_t *cfg) {
    return _mdsw_call<&mdsw_driver_t::mdsw_port_cfg_get>(unit, port, cfg);
}

int cfg_set(int unit, int port, dsw_port_cfg_t *cfg) {
    return _mdsw_call<&mdsw_driver_t::mdsw_port_cfg_set>(unit, port, cfg);
}

// A getter of one member of the record: checks, then the read's result.
template <typename F>
int cfg_read(int unit, int port, F read) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    dsw_port_cfg_t cfg;
    const int rv = cfg_get(unit, port, &cfg);
    if (rv == SOC_E_NONE) read(cfg);
    return rv;
}

// A setter of the record under the port lock: checks, get, change, set.
template <typename F>
int cfg_modify(int unit, int port, F change) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    dsw_port_cfg_t cfg;
    int rv = cfg_get(unit, port, &cfg);
    if (rv >= 0) {
        change(cfg);
        rv = cfg_set(unit, port, &cfg);
    }
    _dsw_port_unlock(unit);
    return rv;
}

void config_lock(int unit) {
    sal_mutex_take(_dsw_lock[unit], -1);
}
void config_unlock(int unit) {
    sal_mutex_give(_dsw_lock[unit]);
}

// CML codes to learn flags, by code.
constexpr uint32_t kCmlToFlags[] = {5, 2, 4, 0, 7, 6};
// Learn flags 0 to 7 to CML codes; -1 where the chip cannot take the flags.
constexpr int kFlagsToCml[] = {3, -1, 1, -1, 2, 0, 5, 4};

bool cpu_port(int unit, int port) {
    return IS_CPU_PORT(unit, port);
}

}  // namespace

// Single PORT_TAB and IPORT_TABLE fields.

int _dsw_esw_port_tab_get(int unit, int port, soc_field_t field, int *value) {
    if (!soc_mem_field_valid(unit, PORT_TABm, field)) return SOC_E_UNAVAIL;
    uint32_t e[4] = {};
    const int rv = soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e);
    if (rv >= 0) *value = int(soc_mem_field32_get(unit, PORT_TABm, e, field));
    return rv;
}

int _dsw_esw_iport_tab_set(int unit, int port, soc_field_t field, int value) {
    if (!soc_mem_field_valid(unit, IPORT_TABLEm, field)) return SOC_E_UNAVAIL;
    _dsw_port_lock(unit);
    uint32_t e[4] = {};
    int rv = soc_mem_read(unit, IPORT_TABLEm, COPYNO_ALL, port, e);
    if (rv >= 0 && soc_mem_field32_get(unit, IPORT_TABLEm, e, field) != uint32_t(value)) {
        soc_mem_field32_set(unit, IPORT_TABLEm, e, field, uint32_t(value));
        rv = soc_mem_write(unit, IPORT_TABLEm, COPYNO_ALL, port, e);
    }
    _dsw_port_unlock(unit);
    return rv;
}

int _dsw_esw_port_tab_set(int unit, int port, int cpu_flags, soc_field_t field, int value) {
    if (!soc_mem_field_valid(unit, PORT_TABm, field)) return SOC_E_UNAVAIL;
    _dsw_port_lock(unit);
    uint32_t e[4] = {};
    int rv = soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e);
    const bool cpu = cpu_port(unit, port);
    if (rv >= 0 && soc_mem_field32_get(unit, PORT_TABm, e, field) != uint32_t(value) &&
        (!cpu || cpu_flags != 0)) {
        soc_mem_field32_set(unit, PORT_TABm, e, field, uint32_t(value));
        rv = soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, e);
        if (rv >= 0 && cpu && (cpu_flags & 0x2) && SOC_MEM_IS_VALID(unit, IPORT_TABLEm)) {
            rv = _dsw_esw_iport_tab_set(unit, port, field, value);
        }
    }
    _dsw_port_unlock(unit);
    return rv;
}

// The default VLAN.

int _dsw_fb_port_untagged_vlan_data_update(int unit, int port, dsw_vlan_t old_vid,
                                           dsw_vlan_t new_vid) {
    const soc_mem_info_t *mi = soc_mem_info(unit, VLAN_PROTOCOLm);
    const int n = mi->index_max - mi->index_min + 1;
    const uint8_t *marks = dsw_port_info[unit][port].vd_pbvl;
    for (int i = 0; i < n; ++i) {
        uint32_t e[2] = {};
        const int row = port * n + i;
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, VLAN_PROTOCOL_DATAm, COPYNO_ALL, row, e));
        if (marks != nullptr && (marks[i / 8] >> (i % 8) & 1)) continue;
        if (soc_mem_field32_get(unit, VLAN_PROTOCOL_DATAm, e, VLAN_IDf) != old_vid) continue;
        soc_mem_field32_force(unit, VLAN_PROTOCOL_DATAm, e, VLAN_IDf, new_vid);
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, VLAN_PROTOCOL_DATAm, COPYNO_ALL, row, e));
    }
    return SOC_E_NONE;
}

int dsw_esw_port_untagged_vlan_get(int unit, int port, dsw_vlan_t *vid) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    dsw_port_cfg_t cfg;
    const int rv = cfg_get(unit, port, &cfg);
    // PORT_VID 0 is the stored form of "none": VLAN 0 is never a default VLAN.
    if (rv == SOC_E_NONE) *vid = cfg.untagged_vid == 0 ? DSW_VLAN_NONE : cfg.untagged_vid;
    soc_cm_debug(DK_CM_PORT, "dsw_port_untagged_vlan_get: u=%d p=%d vid=%d rv=%d\n", unit, port,
                 int(*vid), rv);
    return rv;
}

namespace {

int untagged_vlan_set(int unit, int port, dsw_vlan_t vid) {
    if (vid != DSW_VLAN_NONE) {
        pbmp_t pbmp, ubmp;
        SOC_IF_ERROR_RETURN(dsw_vlan_port_get(unit, vid, &pbmp, &ubmp));
    }
    dsw_port_cfg_t cfg;
    SOC_IF_ERROR_RETURN(cfg_get(unit, port, &cfg));
    const dsw_vlan_t old_vid = cfg.untagged_vid;
    // "none" does not fit the 12-bit PORT_VID: it is stored as 0.
    cfg.untagged_vid = vid == DSW_VLAN_NONE ? 0 : vid;
    SOC_IF_ERROR_RETURN(cfg_set(unit, port, &cfg));
    const int rv = _dsw_fb_port_untagged_vlan_data_update(unit, port, old_vid, cfg.untagged_vid);
    if (rv != 0) {
        soc_cm_debug(DK_CM_ERR, "failed updating default VLAN ID in VLAN_PROTOCOL_DATA: %s\n",
                     _shr_errmsg_text(rv));
    }
    // This chip remaps untagged priorities itself (remap_ut_prio): nothing to rewrite.
    return SOC_E_NONE;
}

}  // namespace

int dsw_esw_port_untagged_vlan_set(int unit, int port, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    SOC_IF_ERROR_RETURN(_dsw_lock_init(unit));
    config_lock(unit);
    _dsw_port_lock(unit);
    const int rv = untagged_vlan_set(unit, port, vid);
    _dsw_port_unlock(unit);
    config_unlock(unit);
    soc_cm_debug(DK_CM_PORT, "dsw_port_untagged_vlan_set: u=%d p=%d vid=%d rv=%d\n", unit, port,
                 int(vid), rv);
    return rv;
}

int _dsw_port_untagged_data_update(int, pbmp_t) {
    return SOC_E_NONE;
}

int _dsw_port_udu(int unit, pbmp_t pbmp) {
    const pbmp_t &e = SOC_INFO(unit).ether.bitmap;
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) pbmp.pbits[w] &= e.pbits[w];
    if ((pbmp.pbits[0] | pbmp.pbits[1]) == 0) return SOC_E_NONE;
    dsw_vlan_t def = 0;
    pbmp_t vp, vu;
    int stg = 0;
    SOC_IF_ERROR_RETURN(dsw_vlan_default_get(unit, &def));
    SOC_IF_ERROR_RETURN(dsw_vlan_port_get(unit, def, &vp, &vu));
    SOC_IF_ERROR_RETURN(dsw_vlan_stg_get(unit, def, &stg));
    for (int port = 0; port < 64; ++port) {
        if (!_dsw_pbmp_member(pbmp, port)) continue;
        dsw_port_cfg_t cfg;
        SOC_IF_ERROR_RETURN(cfg_get(unit, port, &cfg));
        if (cfg.untagged_vid == 0) continue;  // "none"
        const int rv = dsw_vlan_port_get(unit, cfg.untagged_vid, &vp, &vu);
        if (rv == SOC_E_NOT_FOUND) {
            cfg.untagged_vid = def;
            SOC_IF_ERROR_RETURN(cfg_set(unit, port, &cfg));
            continue;
        }
        SOC_IF_ERROR_RETURN(rv);
        SOC_IF_ERROR_RETURN(dsw_vlan_stg_get(unit, cfg.untagged_vid, &stg));
    }
    return SOC_E_NONE;
}

// The untagged priority.

int dsw_esw_port_untagged_priority_set(int unit, int port, int priority) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    int rv = SOC_E_NONE;
    dsw_port_cfg_t cfg;
    if (priority >= 8) {
        rv = SOC_E_PARAM;
    } else if (!soc_feature(unit, soc_feature_remap_ut_prio)) {
        rv = priority < 0 ? SOC_E_PARAM : SOC_E_UNAVAIL;
    } else if ((rv = cfg_get(unit, port, &cfg)) >= 0) {
        if (priority < 0) {
            cfg.map_tag_priority = 0;
        } else {
            cfg.map_tag_priority = 1;
            cfg.untagged_prio = priority;
        }
        rv = cfg_set(unit, port, &cfg);
        if (rv >= 0) {
            dsw_port_info[unit][port].untagged_priority = cfg.untagged_prio;
            rv = SOC_E_NONE;
        }
    }
    _dsw_port_unlock(unit);
    soc_cm_debug(DK_CM_PORT, "dsw_port_ut_priority_set: u=%d p=%d pri=%d rv=%d\n", unit, port,
                 priority, rv);
    return rv;
}

int dsw_esw_port_untagged_priority_get(int unit, int port, int *priority) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (priority != nullptr) {
        *priority = dsw_port_info[unit][port].untagged_priority;
        soc_cm_debug(DK_CM_PORT, "dsw_port_ut_priority_get: u=%d p=%d pri=%d\n", unit, port,
                     *priority);
    }
    return SOC_E_NONE;
}

// The spanning-tree state.

int dsw_esw_port_stp_set(int unit, int port, int stp_state) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    SOC_IF_ERROR_RETURN(_dsw_lock_init(unit));
    config_lock(unit);
    int *list = nullptr;
    int count = 0;
    int rv = dsw_stg_list(unit, &list, &count);
    if (rv == SOC_E_UNAVAIL) {
        rv = stp_state == DSW_STG_STP_FORWARD ? SOC_E_NONE : SOC_E_PARAM;
    } else if (rv >= 0) {
        for (int i = 0; i < count && rv >= 0; ++i) {
            rv = dsw_stg_stp_set(unit, list[i], port, stp_state);
        }
        dsw_stg_list_destroy(unit, list, count);
    }
    config_unlock(unit);
    soc_cm_debug(DK_CM_PORT, "dsw_port_stp_set: u=%d p=%d state=%d rv=%d\n", unit, port, stp_state,
                 rv);
    return rv;
}

int dsw_esw_port_stp_get(int unit, int port, int *stp_state) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    int stg = 0;
    int rv = dsw_stg_default_get(unit, &stg);
    if (rv >= 0) {
        rv = dsw_stg_stp_get(unit, stg, port, stp_state);
    } else if (rv == SOC_E_UNAVAIL) {
        *stp_state = DSW_STG_STP_FORWARD;
        rv = SOC_E_NONE;
    }
    soc_cm_debug(DK_CM_PORT, "dsw_port_stp_get: u=%d p=%d state=%d rv=%d\n", unit, port, *stp_state,
                 rv);
    return rv;
}

// BPDUs, layer 3, trunk membership, ingress mirroring, discard.

int dsw_esw_port_bpdu_enable_get(int unit, int port, int *enable) {
    return cfg_read(unit, port, [&](const dsw_port_cfg_t &c) { *enable = c.bpdu_drop ? 0 : 1; });
}

int dsw_esw_port_bpdu_enable_set(int unit, int port, int enable) {
    return cfg_modify(unit, port, [&](dsw_port_cfg_t &c) { c.bpdu_drop = enable ? 0 : 1; });
}

int dsw_esw_port_l3_enable_get(int unit, int port, int *enable) {
    return cfg_read(unit, port, [&](const dsw_port_cfg_t &c) { *enable = c.l3_flags ? 1 : 0; });
}

int dsw_esw_port_l3_enable_set(int unit, int port, int enable) {
    return cfg_modify(unit, port, [&](dsw_port_cfg_t &c) { c.l3_flags = enable ? 0x3 : 0; });
}

int dsw_esw_port_tgid_get(int unit, int port, int *tgid, int *psc) {
    return cfg_read(unit, port, [&](const dsw_port_cfg_t &c) {
        *tgid = c.trunk_id;
        *psc = 0;
    });
}

int dsw_esw_port_tgid_set(int unit, int port, int tgid, int) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // TGID holds 5 bits: a group id past it is refused before anything is written.
    if (tgid < -1 || tgid > 31) return SOC_E_PARAM;
    return cfg_modify(unit, port, [&](dsw_port_cfg_t &c) {
        c.trunk_member = tgid == -1 ? 0 : 1;
        c.trunk_id = tgid == -1 ? 0 : tgid;
    });
}

int _dsw_port_mirror_enable_get(int unit, int port, int *enable) {
    return cfg_read(unit, port, [&](const dsw_port_cfg_t &c) { *enable = c.mirror_ingress; });
}

int _dsw_port_mirror_enable_set(int unit, int port, int enable) {
    return cfg_modify(unit, port, [&](dsw_port_cfg_t &c) { c.mirror_ingress = enable; });
}

int dsw_esw_port_discard_get(int unit, int port, int *mode) {
    return cfg_read(unit, port, [&](const dsw_port_cfg_t &c) { *mode = c.discard_mode; });
}

int dsw_esw_port_discard_set(int unit, int port, int mode) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (mode < DSW_PORT_DISCARD_NONE || mode > DSW_PORT_DISCARD_TAG) return SOC_E_PARAM;
    return cfg_modify(unit, port, [&](dsw_port_cfg_t &c) { c.discard_mode = mode; });
}

// Learn modes.

int dsw_esw_port_learn_get(int unit, int port, uint32_t *flags) {
    int cml = -1;
    SOC_IF_ERROR_RETURN(cfg_read(unit, port, [&](const dsw_port_cfg_t &c) { cml = c.learn_mode; }));
    if (cml < 0 || cml > 5) return SOC_E_INTERNAL;
    *flags = kCmlToFlags[cml];
    return SOC_E_NONE;
}

int dsw_esw_port_learn_set(int unit, int port, uint32_t flags) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (flags < 8 && kFlagsToCml[flags] < 0) return SOC_E_UNAVAIL;
    // Flags of 8 or more leave the mode as it is: the record goes back as read.
    return cfg_modify(unit, port, [&](dsw_port_cfg_t &c) {
        if (flags < 8) c.learn_mode = kFlagsToCml[flags];
    });
}

int dsw_esw_port_learn_modify(int unit, int port, uint32_t add, uint32_t remove) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    uint32_t flags = 0;
    int rv = dsw_port_learn_get(unit, port, &flags);
    if (rv >= 0) rv = dsw_port_learn_set(unit, port, (flags | add) & ~remove);
    _dsw_port_unlock(unit);
    return rv < 0 ? rv : SOC_E_NONE;
}

// VLAN membership filtering.

int dsw_esw_port_vlan_member_get(int unit, int port, uint32_t *flags) {
    *flags = 0;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    uint32_t e[4] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e));
    if (soc_mem_field32_get(unit, PORT_TABm, e, EN_IFILTERf)) {
        *flags |= DSW_PORT_VLAN_MEMBER_INGRESS;
    }
    uint32_t egr = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, EGR_PORTr, port, 0), &egr));
    if (soc_reg_field_get(unit, EGR_PORTr, egr, EN_EFILTERf)) {
        *flags |= DSW_PORT_VLAN_MEMBER_EGRESS;
    }
    return SOC_E_NONE;
}

int dsw_esw_port_vlan_member_set(int unit, int port, uint32_t flags) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    uint32_t e[4] = {};
    int rv = soc_mem_read(unit, PORT_TABm, COPYNO_ALL, port, e);
    if (rv >= 0) {
        soc_mem_field32_set(unit, PORT_TABm, e, EN_IFILTERf,
                            flags & DSW_PORT_VLAN_MEMBER_INGRESS ? 1 : 0);
        rv = soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, e);
    }
    if (rv >= 0) {
        rv = soc_reg_field32_modify(unit, EGR_PORTr, port, EN_EFILTERf,
                                    flags & DSW_PORT_VLAN_MEMBER_EGRESS ? 1 : 0);
    }
    _dsw_port_unlock(unit);
    return rv;
}

int dsw_esw_port_ifilter_get(int unit, int port, int *mode) {
    uint32_t flags = 0;
    const int rv = dsw_esw_port_vlan_member_get(unit, port, &flags);
    if (rv >= 0) *mode = (flags & DSW_PORT_VLAN_MEMBER_INGRESS) ? 1 : 0;
    return rv;
}

int dsw_esw_port_ifilter_set(int unit, int port, int mode) {
    uint32_t flags = 0;
    SOC_IF_ERROR_RETURN(dsw_esw_port_vlan_member_get(unit, port, &flags));
    flags = mode ? (flags | DSW_PORT_VLAN_MEMBER_INGRESS) : (flags & ~DSW_PORT_VLAN_MEMBER_INGRESS);
    return dsw_esw_port_vlan_member_set(unit, port, flags);
}

// The port filter mode: this chip family has none per port.

namespace {

int pfm_check(int unit, int port) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return cpu_port(unit, port) ? SOC_E_PORT : SOC_E_NONE;
}

}  // namespace

int dsw_esw_port_pfm_set(int unit, int port, int) {
    SOC_IF_ERROR_RETURN(pfm_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_pfm_get(int unit, int port, int *mode) {
    SOC_IF_ERROR_RETURN(pfm_check(unit, port));
    *mode = DSW_PORT_PFM_FLOOD_NONE;
    return SOC_E_UNAVAIL;
}
