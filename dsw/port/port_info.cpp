// The port information record: the selective get and set, which read or apply the fields that
// the record's action mask selects by calling the individual port operations in a fixed order,
// and the whole-record operations on top of them (info get and set, save and restore).
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "soc/chip_family.h"
#include "sal/shared/error.h"

namespace {

const char *err(int rv) {
    return _shr_errmsg_text(rv);
}

// The result of a step that failed, after its message.
int failed(const char *what, int rv) {
    soc_cm_debug(DK_CM_VERBOSE, "%s failed: %s\n", what, err(rv));
    return rv;
}

// The port's full mask: the stacking ports have their own.
uint32_t full_mask(int unit, int port, uint32_t zir_addition) {
    if (!IS_ST_PORT(unit, port)) return DSW_PORT_ATTR_ALL_MASK;
    uint32_t mask = DSW_PORT_ATTR_STACKING_MASK;
    if (SOC_INFO(unit).chip & CHIP_ZIR_SWITCH) mask |= zir_addition;
    return mask;
}

}  // namespace

#define STEP(bit, call, name)                                \
    do {                                                     \
        if (mask & (bit)) {                                  \
            const int step_rv_ = (call);                     \
            if (step_rv_ < 0) return failed(name, step_rv_); \
        }                                                    \
    } while (0)

int dsw_esw_port_selective_get(int unit, int port, dsw_port_info_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    const uint32_t mask = info->action_mask;
    int rv;
    STEP(DSW_PORT_ATTR_ENCAP, dsw_port_encap_get(unit, port, &info->encap_mode),
         "dsw_port_encap_get");
    STEP(DSW_PORT_ATTR_ENABLE, dsw_port_enable_get(unit, port, &info->enable),
         "dsw_port_enable_get");
    STEP(DSW_PORT_ATTR_LINKSTAT, dsw_port_link_status_get(unit, port, &info->linkstatus),
         "dsw_port_link_status_get");
    STEP(DSW_PORT_ATTR_AUTONEG, dsw_port_autoneg_get(unit, port, &info->autoneg),
         "dsw_port_autoneg_get");
    STEP(DSW_PORT_ATTR_LOCAL_ADVERT, dsw_port_advert_get(unit, port, &info->local_advert),
         "dsw_port_advert_get");
    if (mask & DSW_PORT_ATTR_REMOTE_ADVERT) {
        // Without a complete negotiation the partner's advertisement is recorded as not valid.
        if (dsw_port_advert_remote_get(unit, port, &info->remote_advert) < 0) {
            info->remote_advert = 0;
            info->remote_advert_valid = 0;
        } else {
            info->remote_advert_valid = 1;
        }
    }
    if (mask & DSW_PORT_ATTR_SPEED) {
        rv = dsw_port_speed_get(unit, port, &info->speed);
        if (rv == SOC_E_BUSY) {
            info->speed = 0;
        } else if (rv < 0) {
            return failed("dsw_port_speed_get", rv);
        }
    }
    if (mask & DSW_PORT_ATTR_DUPLEX) {
        rv = dsw_port_duplex_get(unit, port, &info->duplex);
        if (rv == SOC_E_BUSY) {
            info->duplex = 0;
        } else if (rv < 0) {
            return failed("dsw_port_duplex_get", rv);
        }
    }
    STEP(DSW_PORT_ATTR_PAUSE_TX | DSW_PORT_ATTR_PAUSE_RX,
         dsw_port_pause_get(unit, port, &info->pause_tx, &info->pause_rx), "dsw_port_pause_get");
    STEP(DSW_PORT_ATTR_PAUSE_MAC, dsw_port_pause_addr_get(unit, port, info->pause_mac),
         "dsw_port_pause_addr_get");
    STEP(DSW_PORT_ATTR_LINKSCAN, dsw_port_linkscan_get(unit, port, &info->linkscan),
         "dsw_port_linkscan_get");
    STEP(DSW_PORT_ATTR_LEARN, dsw_port_learn_get(unit, port, &info->learn), "dsw_port_learn_get");
    STEP(DSW_PORT_ATTR_DISCARD, dsw_port_discard_get(unit, port, &info->discard),
         "dsw_port_discard_get");
    STEP(DSW_PORT_ATTR_VLANFILTER, dsw_esw_port_vlan_member_get(unit, port, &info->vlanfilter),
         "dsw_esw_port_vlan_member_get");
    STEP(DSW_PORT_ATTR_UNTAG_PRI,
         dsw_port_untagged_priority_get(unit, port, &info->untagged_priority),
         "dsw_port_untagged_priority_get");
    STEP(DSW_PORT_ATTR_UNTAG_VLAN, dsw_port_untagged_vlan_get(unit, port, &info->untagged_vlan),
         "dsw_port_untagged_vlan_get");
    STEP(DSW_PORT_ATTR_STP_STATE, dsw_port_stp_get(unit, port, &info->stp_state),
         "dsw_port_stp_get");
    if (mask & DSW_PORT_ATTR_PFM) {
        rv = dsw_port_pfm_get(unit, port, &info->pfm);
        if (rv < 0 && rv != SOC_E_UNAVAIL) return failed("dsw_port_pfm_get", rv);
    }
    STEP(DSW_PORT_ATTR_LOOPBACK, dsw_port_loopback_get(unit, port, &info->loopback),
         "dsw_port_loopback_get");
    STEP(DSW_PORT_ATTR_PHY_MASTER, dsw_port_master_get(unit, port, &info->phy_master),
         "dsw_port_master_get");
    STEP(DSW_PORT_ATTR_INTERFACE, dsw_port_interface_get(unit, port, &info->interface),
         "dsw_port_interface_get");
    STEP(DSW_PORT_ATTR_RATE_MCAST,
         dsw_rate_mcast_get(unit, &info->mcast_limit, &info->mcast_limit_enable, port),
         "dsw_rate_mcast_get");
    STEP(DSW_PORT_ATTR_RATE_BCAST,
         dsw_rate_bcast_get(unit, &info->bcast_limit, &info->bcast_limit_enable, port),
         "dsw_rate_bcast_get");
    STEP(DSW_PORT_ATTR_RATE_DLFBC,
         dsw_rate_dlfbc_get(unit, &info->dlfbc_limit, &info->dlfbc_limit_enable, port),
         "dsw_rate_dlfbc_get");
    STEP(DSW_PORT_ATTR_SPEED_MAX, dsw_port_speed_max(unit, port, &info->speed_max),
         "dsw_port_speed_max");
    STEP(DSW_PORT_ATTR_ABILITY, dsw_port_ability_get(unit, port, &info->ability),
         "dsw_port_ability_get");
    STEP(DSW_PORT_ATTR_FRAME_MAX, dsw_port_frame_max_get(unit, port, &info->frame_max),
         "dsw_port_frame_max_get");
    STEP(DSW_PORT_ATTR_MDIX, dsw_port_mdix_get(unit, port, &info->mdix), "dsw_port_mdix_get");
    STEP(DSW_PORT_ATTR_MDIX_STATUS, dsw_port_mdix_status_get(unit, port, &info->mdix_status),
         "dsw_port_mdix_status_get");
    STEP(DSW_PORT_ATTR_MEDIUM, dsw_port_medium_get(unit, port, &info->medium),
         "dsw_port_medium_get");
    STEP(DSW_PORT_ATTR_FAULT, dsw_esw_port_fault_get(unit, port, &info->fault),
         "dsw_port_fault_get");
    return SOC_E_NONE;
}

namespace {

// A storm limit step: -16 (no such limit on the chip family) counts as done.
int rate_step(const char *name, int rv) {
    if (rv < 0 && rv != SOC_E_UNAVAIL) return failed(name, rv);
    return SOC_E_NONE;
}

}  // namespace

int dsw_esw_port_selective_set(int unit, int port, dsw_port_info_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    const uint32_t mask = info->action_mask;
    int rv;
    STEP(DSW_PORT_ATTR_ENCAP, dsw_port_encap_set(unit, port, info->encap_mode),
         "dsw_port_encap_set");
    STEP(DSW_PORT_ATTR_ENABLE, dsw_port_enable_set(unit, port, info->enable),
         "dsw_port_enable_set");
    STEP(DSW_PORT_ATTR_PAUSE_MAC, dsw_port_pause_addr_set(unit, port, info->pause_mac),
         "dsw_port_pause_addr_set");
    STEP(DSW_PORT_ATTR_INTERFACE, dsw_port_interface_set(unit, port, info->interface),
         "dsw_port_interface_set");
    STEP(DSW_PORT_ATTR_PHY_MASTER, dsw_port_master_set(unit, port, info->phy_master),
         "dsw_port_master_set");
    STEP(DSW_PORT_ATTR_LINKSCAN, dsw_port_linkscan_set(unit, port, info->linkscan),
         "dsw_port_linkscan_set");
    STEP(DSW_PORT_ATTR_LEARN, dsw_port_learn_set(unit, port, info->learn), "dsw_port_learn_set");
    STEP(DSW_PORT_ATTR_DISCARD, dsw_port_discard_set(unit, port, info->discard),
         "dsw_port_discard_set");
    STEP(DSW_PORT_ATTR_VLANFILTER, dsw_esw_port_vlan_member_set(unit, port, info->vlanfilter),
         "dsw_esw_port_vlan_member_set");
    STEP(DSW_PORT_ATTR_UNTAG_PRI,
         dsw_port_untagged_priority_set(unit, port, info->untagged_priority),
         "dsw_port_untagged_priority_set");
    if (mask & DSW_PORT_ATTR_UNTAG_VLAN) {
        rv = dsw_port_untagged_vlan_set(unit, port, info->untagged_vlan);
        if (rv < 0) {
            soc_cm_debug(DK_CM_VERBOSE, "dsw_port_untagged_vlan_set (%d) failed: %s\n",
                         int(info->untagged_vlan), err(rv));
            return rv;
        }
    }
    if (mask & DSW_PORT_ATTR_PFM) {
        rv = dsw_port_pfm_set(unit, port, info->pfm);
        if (rv < 0 && rv != SOC_E_UNAVAIL) return failed("dsw_port_pfm_set", rv);
    }
    STEP(DSW_PORT_ATTR_LOOPBACK, dsw_port_loopback_set(unit, port, info->loopback),
         "dsw_port_loopback_set");
    if (mask & DSW_PORT_ATTR_LOCAL_ADVERT) {
        rv = dsw_port_advert_set(unit, port, info->local_advert);
        if (rv < 0) {
            soc_cm_debug(DK_CM_VERBOSE, "dsw_port_advert_set failed: (0x%x): %s\n",
                         info->local_advert, err(rv));
            return rv;
        }
    }
    STEP(DSW_PORT_ATTR_AUTONEG, dsw_port_autoneg_set(unit, port, info->autoneg),
         "dsw_port_autoneg_set");
    STEP(DSW_PORT_ATTR_SPEED, dsw_port_speed_set(unit, port, info->speed), "dsw_port_speed_set");
    STEP(DSW_PORT_ATTR_DUPLEX, dsw_port_duplex_set(unit, port, info->duplex),
         "dsw_port_duplex_set");
    if (mask & (DSW_PORT_ATTR_PAUSE_TX | DSW_PORT_ATTR_PAUSE_RX)) {
        // A direction the mask leaves out goes as -1: the MAC keeps it.
        const int tx = mask & DSW_PORT_ATTR_PAUSE_TX ? info->pause_tx : -1;
        const int rx = mask & DSW_PORT_ATTR_PAUSE_RX ? info->pause_rx : -1;
        rv = dsw_port_pause_set(unit, port, tx, rx);
        if (rv < 0) return failed("dsw_port_pause_set", rv);
    }
    if (mask & DSW_PORT_ATTR_RATE_MCAST) {
        SOC_IF_ERROR_RETURN(
            rate_step("dsw_rate_mcast_port_set",
                      dsw_rate_mcast_set(unit, info->mcast_limit,
                                         info->mcast_limit_enable ? DSW_RATE_MCAST : 0, port)));
    }
    if (mask & DSW_PORT_ATTR_RATE_BCAST) {
        SOC_IF_ERROR_RETURN(
            rate_step("dsw_rate_bcast_port_set",
                      dsw_rate_bcast_set(unit, info->bcast_limit,
                                         info->bcast_limit_enable ? DSW_RATE_BCAST : 0, port)));
    }
    if (mask & DSW_PORT_ATTR_RATE_DLFBC) {
        SOC_IF_ERROR_RETURN(
            rate_step("dsw_rate_dlfbcast_port_set",
                      dsw_rate_dlfbc_set(unit, info->dlfbc_limit,
                                         info->dlfbc_limit_enable ? DSW_RATE_DLF : 0, port)));
    }
    STEP(DSW_PORT_ATTR_STP_STATE, dsw_port_stp_set(unit, port, info->stp_state),
         "dsw_port_stp_set");
    STEP(DSW_PORT_ATTR_FRAME_MAX, dsw_port_frame_max_set(unit, port, info->frame_max),
         "dsw_port_frame_max_set");
    STEP(DSW_PORT_ATTR_MDIX, dsw_port_mdix_set(unit, port, info->mdix), "dsw_port_mdix_set");
    return SOC_E_NONE;
}

#undef STEP

int dsw_esw_port_info_get(int unit, int port, dsw_port_info_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    dsw_port_info_t_init(info);
    info->action_mask = full_mask(unit, port, DSW_PORT_ATTR_STACKING_ZIR);
    return dsw_port_selective_get(unit, port, info);
}

int dsw_esw_port_info_set(int unit, int port, dsw_port_info_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    info->action_mask = full_mask(unit, port, DSW_PORT_ATTR_STACKING_ZIR);
    if (info->autoneg) info->action_mask &= ~DSW_PORT_ATTR_NEGOTIATED;
    return dsw_port_selective_set(unit, port, info);
}

int dsw_esw_port_info_save(int unit, int port, dsw_port_info_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    info->action_mask = full_mask(unit, port, DSW_PORT_ATTR_STACKING_SAVE_ZIR);
    SOC_IF_ERROR_RETURN(dsw_port_selective_get(unit, port, info));
    if (info->autoneg) info->action_mask &= ~DSW_PORT_ATTR_NEGOTIATED;
    return SOC_E_NONE;
}

int dsw_esw_port_info_restore(int unit, int port, dsw_port_info_t *info) {
    return dsw_port_selective_set(unit, port, info);
}
