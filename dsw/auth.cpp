// Port authentication: each Ethernet port's 802.1X state (uncontrolled, unauthorised in both
// directions or for ingress only, authorised) turned into the port's spanning-tree state and
// learning mode, the deletion of its learned addresses, and, while it blocks ingress only,
// field-processor rules that pass EAPOL frames to its listed addresses to the CPU and drop the
// rest of its frames. A link-scan callback drops an authorised port back to unauthorised when
// its link goes down and tells the application.
//
// The rules: one EAPOL group with one entry per distinct address of the unit (its InPorts the
// ports that list it), a chain group with one entry, and a drop group whose one entry drops the
// frames of the ports blocked for ingress only. The groups exist from the unit's first installed
// address until its last entry is destroyed.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/port/port.h"
#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr uint32_t AUTH_MODE_UNCONTROLLED = 0x01;
constexpr uint32_t AUTH_MODE_UNAUTHORIZED = 0x02;
constexpr uint32_t AUTH_MODE_AUTHORIZED = 0x04;
constexpr uint32_t AUTH_BLOCK_INGRESS = 0x08;
constexpr uint32_t AUTH_BLOCK_ALL = 0x10;
constexpr uint32_t AUTH_L2LEARN = 0x20;
constexpr uint32_t AUTH_IGNORE_LINK = 0x40;
constexpr int AUTH_REASON_LINK_DOWN = 0x4000;

constexpr int kStpBlock = 1;
constexpr int kStpForward = 4;
constexpr uint32_t kLearnNormal = 5;  // learn and forward
constexpr uint32_t kLearnForward = 4;
constexpr uint32_t kLearnCpu = 2;

constexpr uint16_t kEapolType = 0x888e;
// Group priorities on a chip with slices enough for them; -1 (any free slice) otherwise.
constexpr int kPriDrop = 13, kPriEapol = 14, kPriChain = 15;

struct auth_mac_t {
    dsw_mac_t mac;
    int filter_id;
    int entry_id;  // -1: destroyed, waiting to be dropped from the unit list
    pbmp_t ports;
    auth_mac_t *next;
};

struct auth_cntl_t {
    uint32_t mode;
    uint32_t egress;
    uint32_t installed;
    auth_mac_t *macs;
};

struct auth_cb_cntl_t {
    int registered;
    dsw_auth_cb_t cb;
    void *cookie;
};

struct auth_field_cntl_t {
    int installed;
    int entry_count;
    int eapol_group;
    auth_mac_t *unit_list;
    int chain_group;
    int chain_entry;
    int drop_group;
    int drop_entry;
    int chain_index;  // the index both Chain actions carry while the groups exist; -1 none
};

auth_cntl_t *auth_cntl[DSW_MAX_NUM_UNITS];
auth_cb_cntl_t auth_cb_cntl[DSW_MAX_NUM_UNITS];
auth_field_cntl_t auth_field_cntl[DSW_MAX_NUM_UNITS];

// The chain indices the module holds per unit, one bit each over the policy field's range.
constexpr int kChainIndexMax = 256;
uint32_t auth_chain_used[DSW_MAX_NUM_UNITS][kChainIndexMax / 32];

bool has_field(int unit) {
    return soc_feature(unit, soc_feature_field) != 0;
}

bool pbmp_has(const pbmp_t &p, int port) {
    return port >= 0 && port < 64 && ((p.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}
void pbmp_add(pbmp_t &p, int port) {
    p.pbits[port / 32] |= 1u << (port % 32);
}
void pbmp_del(pbmp_t &p, int port) {
    p.pbits[port / 32] &= ~(1u << (port % 32));
}
bool pbmp_none(const pbmp_t &p) {
    return p.pbits[0] == 0 && p.pbits[1] == 0;
}
pbmp_t one_port(int port) {
    pbmp_t p = {};
    pbmp_add(p, port);
    return p;
}

int port_count(int unit) {
    const int n = SOC_INFO(unit).port_num;
    return n > 0 && n <= SOC_MAX_NUM_PORTS ? n : SOC_MAX_NUM_PORTS;
}

// Checks 1 and 2 of every operation: the unit and its field or filter feature.
int unit_check(int unit) {
    if (unit < 0 || unit >= soc_ndev || unit >= DSW_MAX_NUM_UNITS || SOC_CONTROL(unit) == nullptr) {
        return SOC_E_UNIT;
    }
    if (!has_field(unit) && !soc_feature(unit, soc_feature_filter)) return SOC_E_UNAVAIL;
    return SOC_E_NONE;
}

// The checks of the operations on ports: unit, feature, Ethernet ports, initialised.
int ports_check(int unit) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (SOC_INFO(unit).ether.num <= 0) return SOC_E_BADID;
    if (auth_cntl[unit] == nullptr) return SOC_E_INIT;
    return SOC_E_NONE;
}

int port_check(int unit, int port) {
    if (port < 0 || port >= SOC_MAX_NUM_PORTS || !SOC_PORT_VALID(unit, port) ||
        !pbmp_has(SOC_INFO(unit).ether.bitmap, port)) {
        return SOC_E_BADID;
    }
    return SOC_E_NONE;
}

// The ports of an operation that takes a negative port for every Ethernet port.
int port_set(int unit, int port, pbmp_t *set) {
    SOC_IF_ERROR_RETURN(ports_check(unit));
    if (port < 0) {
        *set = SOC_INFO(unit).ether.bitmap;
        return SOC_E_NONE;
    }
    SOC_IF_ERROR_RETURN(port_check(unit, port));
    *set = one_port(port);
    return SOC_E_NONE;
}

int mac_is(const dsw_mac_t a, const dsw_mac_t b) {
    return std::memcmp(a, b, 6) == 0;
}

// -- Address lists.

int _auth_maclist_lookup(auth_mac_t **list, const dsw_mac_t mac, auth_mac_t **out) {
    for (auth_mac_t *m = *list; m != nullptr; m = m->next) {
        if (mac_is(m->mac, mac)) {
            *out = m;
            return 1;
        }
    }
    return 0;
}

int _auth_maclist_insert(auth_mac_t **list, const dsw_mac_t mac, auth_mac_t **out) {
    auth_mac_t *m = nullptr;
    if (_auth_maclist_lookup(list, mac, &m)) return SOC_E_EXISTS;
    m = static_cast<auth_mac_t *>(sal_alloc(sizeof(auth_mac_t), "maclist"));
    if (m == nullptr) return SOC_E_MEMORY;
    std::memset(m, 0, sizeof(*m));
    std::memcpy(m->mac, mac, 6);
    m->next = *list;
    *list = m;
    *out = m;
    return SOC_E_NONE;
}

int _auth_maclist_remove(auth_mac_t **list, const dsw_mac_t mac, auth_mac_t **out) {
    for (auth_mac_t **link = list; *link != nullptr; link = &(*link)->next) {
        if (mac_is((*link)->mac, mac)) {
            *out = *link;
            *link = (*link)->next;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

int _auth_maclist_destroy(auth_mac_t **list) {
    if (*list == nullptr) return SOC_E_EMPTY;
    while (*list != nullptr) {
        auth_mac_t *m = *list;
        *list = m->next;
        sal_free(m);
    }
    return SOC_E_NONE;
}

// -- Field variant.

int group_priority(int unit, int pri) {
    _field_stage_t *stage = nullptr;
    if (_field_stage_control_get(unit, _FP_STAGE_INGRESS, &stage) < 0 || stage == nullptr ||
        stage->tcam_slices <= kPriChain) {
        return -1;  // the three groups' actions never conflict: any free slices will do
    }
    return pri;
}

// How many chain indices the policy table's CHAIN_INDEX field holds (seven bits on this chip).
int chain_index_count(int unit) {
    int bits = 7;
    if (soc_mem_field_valid(unit, FP_POLICY_TABLEm, CHAIN_INDEXf)) {
        bits = soc_mem_field_length(unit, FP_POLICY_TABLEm, CHAIN_INDEXf);
    }
    return bits >= 8 ? kChainIndexMax : bits <= 0 ? 1 : 1 << bits;
}

// A chain index of the unit's field range for the address and chain entries to share: an entry
// id would do only while ids stay below the field's range, and the L3 rules alone take 254.
int chain_index_alloc(int unit, int *index) {
    const int n = chain_index_count(unit);
    for (int i = 0; i < n; ++i) {
        uint32_t &word = auth_chain_used[unit][i / 32];
        if ((word >> (i % 32) & 1u) == 0) {
            word |= 1u << (i % 32);
            *index = i;
            return SOC_E_NONE;
        }
    }
    return SOC_E_RESOURCE;
}

void chain_index_free(int unit, int *index) {
    if (*index >= 0 && *index < kChainIndexMax) {
        auth_chain_used[unit][*index / 32] &= ~(1u << (*index % 32));
    }
    *index = -1;
}

// The ports whose frames the drop entry drops: those blocked for ingress only, with the port
// being installed now.
pbmp_t drop_ports(int unit, int also) {
    pbmp_t p = {};
    const int n = port_count(unit);
    for (int port = 0; port <= n && port < 64; ++port) {
        if (auth_cntl[unit][port].installed) pbmp_add(p, port);
    }
    if (also >= 0) pbmp_add(p, also);
    return p;
}

// The drop entry follows the ports installed now.
int drop_update(int unit) {
    const auth_field_cntl_t &fc = auth_field_cntl[unit];
    if (!fc.installed) return SOC_E_NONE;
    const pbmp_t p = drop_ports(unit, -1);
    if (pbmp_none(p)) return SOC_E_NONE;  // the last port's removal tears the groups down
    SOC_IF_ERROR_RETURN(
        dsw_field_qualify_InPorts(unit, fc.drop_entry, p, SOC_INFO(unit).ether.bitmap));
    return dsw_field_entry_reinstall(unit, fc.drop_entry);
}

void mac_mask(dsw_mac_t m) {
    std::memset(m, 0xff, 6);
}

int address_qualify(int unit, int eid, pbmp_t ports, const dsw_mac_t mac) {
    dsw_mac_t mask;
    mac_mask(mask);
    dsw_mac_t data;
    std::memcpy(data, mac, 6);
    dsw_field_qualify_InPorts(unit, eid, ports, SOC_INFO(unit).ether.bitmap);
    dsw_field_qualify_DstMac(unit, eid, data, mask);
    dsw_field_qualify_EtherType(unit, eid, kEapolType, 0xffff);
    return SOC_E_NONE;
}

// The first address of the unit: the three groups, the address entry, the chain and drop
// entries.
int field_groups_create(int unit, int port, const dsw_mac_t mac) {
    auth_field_cntl_t &fc = auth_field_cntl[unit];
    int gids[3] = {0, 0, 0}, eids[3] = {0, 0, 0};  // address, chain, drop
    int chain = -1;
    SOC_IF_ERROR_RETURN(chain_index_alloc(unit, &chain));
    int rv = SOC_E_NONE;
    auto undo = [&]() {
        chain_index_free(unit, &chain);
        for (int i = 0; i < 3; ++i) {
            if (eids[i] != 0) dsw_field_entry_destroy(unit, eids[i]);
        }
        for (int i = 0; i < 3; ++i) {
            if (gids[i] != 0) dsw_field_group_destroy(unit, gids[i]);
        }
    };
    do {
        dsw_field_qset_t q;
        std::memset(&q, 0, sizeof(q));
        field_qset_add(q, dswFieldQualDstMac);
        field_qset_add(q, dswFieldQualInPorts);
        field_qset_add(q, dswFieldQualEtherType);
        if ((rv = dsw_field_group_create(unit, q, group_priority(unit, kPriEapol), &gids[0])) < 0)
            break;
        if ((rv = dsw_field_entry_create(unit, gids[0], &eids[0])) < 0) break;
        address_qualify(unit, eids[0], one_port(port), mac);

        int udf = 0;
        if ((rv = _dsw_field_setup_post_ethertype_udf(unit, &udf)) < 0) break;
        std::memset(&q, 0, sizeof(q));
        if ((rv = dsw_field_qset_add_udf(unit, &q, udf)) < 0) break;
        if ((rv = dsw_field_group_create(unit, q, group_priority(unit, kPriChain), &gids[1])) < 0)
            break;
        if ((rv = dsw_field_entry_create(unit, gids[1], &eids[1])) < 0) break;
        uint8_t data[4] = {0x01, 0, 0, 0}, mask[4] = {0xff, 0, 0, 0};
        dsw_field_qualify_UserDefined(unit, eids[1], udf, data, mask);

        // The drop entry qualifies the ports blocked for ingress only.
        std::memset(&q, 0, sizeof(q));
        field_qset_add(q, dswFieldQualInPorts);
        if ((rv = dsw_field_group_create(unit, q, group_priority(unit, kPriDrop), &gids[2])) < 0)
            break;
        if ((rv = dsw_field_entry_create(unit, gids[2], &eids[2])) < 0) break;
        if ((rv = dsw_field_qualify_InPorts(unit, eids[2], drop_ports(unit, port),
                                            SOC_INFO(unit).ether.bitmap)) < 0)
            break;

        if ((rv = dsw_field_action_add(unit, eids[0], dswFieldActionCopyToCpu, 0, 0)) < 0) break;
        if ((rv = dsw_field_action_add(unit, eids[0], dswFieldActionChain, uint32_t(chain), 1)) < 0)
            break;
        if ((rv = dsw_field_action_add(unit, eids[1], dswFieldActionChain, uint32_t(chain), 0)) < 0)
            break;
        if ((rv = dsw_field_action_add(unit, eids[2], dswFieldActionDrop, 0, 0)) < 0) break;
    } while (false);
    if (rv < 0) {
        undo();
        return rv;
    }
    auto take_away = [&]() {
        for (int i = 0; i < 3; ++i) {
            dsw_field_entry_remove(unit, eids[i]);
            dsw_field_entry_destroy(unit, eids[i]);
            dsw_field_group_destroy(unit, gids[i]);
        }
        chain_index_free(unit, &chain);
    };
    int results[3];
    for (int i = 0; i < 3; ++i) results[i] = dsw_field_entry_install(unit, eids[i]);
    for (int r : results) {
        if (r != 0) {
            take_away();
            return r;
        }
    }
    auth_mac_t *rec = nullptr;
    rv = _auth_maclist_insert(&fc.unit_list, mac, &rec);
    if (rv < 0) {
        // Without its unit-list record the entries could never be found again.
        take_away();
        return SOC_E_MEMORY;
    }
    rec->entry_id = eids[0];
    rec->ports = one_port(port);
    fc.eapol_group = gids[0];
    fc.chain_group = gids[1];
    fc.chain_entry = eids[1];
    fc.drop_group = gids[2];
    fc.drop_entry = eids[2];
    fc.chain_index = chain;
    fc.installed = 1;
    fc.entry_count++;
    return SOC_E_NONE;
}

int _auth_field_install(int unit, int port, const dsw_mac_t mac) {
    auth_field_cntl_t &fc = auth_field_cntl[unit];
    if (!fc.installed) return field_groups_create(unit, port, mac);
    auth_mac_t *rec = nullptr;
    if (_auth_maclist_lookup(&fc.unit_list, mac, &rec)) {
        pbmp_t p = rec->ports;
        pbmp_add(p, port);
        dsw_field_qualify_InPorts(unit, rec->entry_id, p, SOC_INFO(unit).ether.bitmap);
        const int rv = dsw_field_entry_reinstall(unit, rec->entry_id);
        rec->ports = p;
        return rv;
    }
    int eid = 0;
    SOC_IF_ERROR_RETURN(dsw_field_entry_create(unit, fc.eapol_group, &eid));
    address_qualify(unit, eid, one_port(port), mac);
    int rv = dsw_field_action_add(unit, eid, dswFieldActionCopyToCpu, 0, 0);
    if (rv >= 0) rv = dsw_field_entry_install(unit, eid);
    if (rv < 0) {
        dsw_field_entry_destroy(unit, eid);
        return rv;
    }
    rv = _auth_maclist_insert(&fc.unit_list, mac, &rec);
    if (rv < 0) {
        dsw_field_entry_remove(unit, eid);
        dsw_field_entry_destroy(unit, eid);
        return SOC_E_MEMORY;
    }
    rec->entry_id = eid;
    rec->ports = one_port(port);
    fc.entry_count++;
    return SOC_E_NONE;
}

// When the unit's last address entry is gone: the chain and drop entries and the three groups.
int field_teardown(int unit) {
    auth_field_cntl_t &fc = auth_field_cntl[unit];
    if (fc.entry_count != 0 || !fc.installed) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(dsw_field_entry_remove(unit, fc.chain_entry));
    SOC_IF_ERROR_RETURN(dsw_field_entry_destroy(unit, fc.chain_entry));
    SOC_IF_ERROR_RETURN(dsw_field_entry_remove(unit, fc.drop_entry));
    SOC_IF_ERROR_RETURN(dsw_field_entry_destroy(unit, fc.drop_entry));
    SOC_IF_ERROR_RETURN(dsw_field_group_destroy(unit, fc.eapol_group));
    SOC_IF_ERROR_RETURN(dsw_field_group_destroy(unit, fc.chain_group));
    SOC_IF_ERROR_RETURN(dsw_field_group_destroy(unit, fc.drop_group));
    _auth_maclist_destroy(&fc.unit_list);
    chain_index_free(unit, &fc.chain_index);
    fc.installed = 0;
    return SOC_E_NONE;
}

namespace {

// Takes the port out of an address's entry: the rule reinstalled for the ports left, or removed
// and destroyed with the last one (*last then set).
int entry_drop_port(int unit, auth_mac_t *rec, int port, bool *last) {
    pbmp_t p = rec->ports;
    pbmp_del(p, port);
    *last = pbmp_none(p);
    if (!*last) {
        dsw_field_qualify_InPorts(unit, rec->entry_id, p, SOC_INFO(unit).ether.bitmap);
        SOC_IF_ERROR_RETURN(dsw_field_entry_reinstall(unit, rec->entry_id));
        rec->ports = p;
        return SOC_E_NONE;
    }
    SOC_IF_ERROR_RETURN(dsw_field_entry_remove(unit, rec->entry_id));
    SOC_IF_ERROR_RETURN(dsw_field_entry_destroy(unit, rec->entry_id));
    auth_field_cntl[unit].entry_count--;
    return SOC_E_NONE;
}

}  // namespace

int _auth_field_remove(int unit, int port, const dsw_mac_t mac) {
    auth_field_cntl_t &fc = auth_field_cntl[unit];
    auth_mac_t *rec = nullptr;
    if (_auth_maclist_lookup(&fc.unit_list, mac, &rec)) {
        bool last = false;
        SOC_IF_ERROR_RETURN(entry_drop_port(unit, rec, port, &last));
        if (last) {
            auth_mac_t *gone = nullptr;
            _auth_maclist_remove(&fc.unit_list, mac, &gone);
            sal_free(gone);
        }
    }
    return field_teardown(unit);
}

int _auth_field_remove_all(int unit, int port);

// A failed install leaves nothing of the port's rules behind and is returned, so that the
// caller keeps the port's mode as it was (the port would forward everything otherwise).
int _auth_field_install_all(int unit, int port) {
    auth_cntl_t &pc = auth_cntl[unit][port];
    if (pc.installed) return SOC_E_EXISTS;
    int rv = SOC_E_NONE;
    for (auth_mac_t *m = pc.macs; m != nullptr && rv >= 0; m = m->next) {
        rv = _auth_field_install(unit, port, m->mac);
    }
    pc.installed = 1;
    if (rv < 0) {
        _auth_field_remove_all(unit, port);
        return rv;
    }
    const int d = drop_update(unit);
    if (d < 0) {
        _auth_field_remove_all(unit, port);
        return d;
    }
    return SOC_E_NONE;
}

int _auth_field_remove_all(int unit, int port) {
    auth_cntl_t &pc = auth_cntl[unit][port];
    if (!pc.installed) return SOC_E_NONE;
    auth_field_cntl_t &fc = auth_field_cntl[unit];
    for (auth_mac_t *rec = fc.unit_list; rec != nullptr; rec = rec->next) {
        if (rec->entry_id == -1 || !pbmp_has(rec->ports, port)) continue;
        bool last = false;
        SOC_IF_ERROR_RETURN(entry_drop_port(unit, rec, port, &last));
        if (last) {
            rec->entry_id = -1;
            rec->ports = {};
        }
    }
    if (fc.entry_count == 0 && fc.installed) {
        SOC_IF_ERROR_RETURN(field_teardown(unit));
    } else {
        for (auth_mac_t **link = &fc.unit_list; *link != nullptr;) {
            if ((*link)->entry_id == -1) {
                auth_mac_t *gone = *link;
                *link = gone->next;
                sal_free(gone);
            } else {
                link = &(*link)->next;
            }
        }
    }
    pc.installed = 0;
    return drop_update(unit);
}

// -- Filter variant (a chip with the filter module and without the field processor).

int _auth_filter_install(int, int, const dsw_mac_t, int *) {
    return SOC_E_UNAVAIL;
}
int _auth_filter_remove(int, int) {
    return SOC_E_UNAVAIL;
}

int _auth_filter_install_all(int unit, int port) {
    auth_cntl_t &pc = auth_cntl[unit][port];
    if (pc.installed) return SOC_E_EXISTS;
    for (auth_mac_t **link = &pc.macs; *link != nullptr;) {
        int fid = 0;
        if (_auth_filter_install(unit, port, (*link)->mac, &fid) < 0) {
            auth_mac_t *gone = *link;
            *link = gone->next;
            sal_free(gone);
        } else {
            (*link)->filter_id = fid;
            link = &(*link)->next;
        }
    }
    pc.installed = 1;
    return SOC_E_NONE;
}

int _auth_filter_remove_all(int unit, int port) {
    auth_cntl_t &pc = auth_cntl[unit][port];
    if (!pc.installed) return SOC_E_NONE;
    for (auth_mac_t *m = pc.macs; m != nullptr; m = m->next) {
        _auth_filter_remove(unit, m->filter_id);
        m->filter_id = 0;
    }
    pc.installed = 0;
    return SOC_E_NONE;
}

int install_all(int unit, int port) {
    return has_field(unit) ? _auth_field_install_all(unit, port)
                           : _auth_filter_install_all(unit, port);
}
int remove_all(int unit, int port) {
    return has_field(unit) ? _auth_field_remove_all(unit, port)
                           : _auth_filter_remove_all(unit, port);
}

// One port's new state; the mode word stored on success.
int mode_apply(int unit, int port, uint32_t mode) {
    auth_cntl_t &pc = auth_cntl[unit][port];
    switch (mode & 7u) {
        case AUTH_MODE_UNCONTROLLED:
            SOC_IF_ERROR_RETURN(remove_all(unit, port));
            dsw_port_learn_set(unit, port, kLearnNormal);
            dsw_port_stp_set(unit, port, kStpForward);
            pc.egress = 0;
            break;
        case AUTH_MODE_AUTHORIZED: {
            dsw_port_learn_set(unit, port, kLearnCpu);
            const int rv = remove_all(unit, port);
            if (rv < 0 && has_field(unit)) return rv;
            dsw_port_stp_set(unit, port, kStpForward);
            if (mode & AUTH_L2LEARN) dsw_port_learn_set(unit, port, kLearnNormal);
            pc.egress = 0;
            break;
        }
        case AUTH_MODE_UNAUTHORIZED:
            dsw_port_learn_set(unit, port, kLearnForward);
            dsw_l2_addr_delete_by_port(unit, -1, port, 1);
            if (mode & AUTH_BLOCK_INGRESS) {
                // Already blocking ingress only: its rules stand.
                if (!pc.installed) SOC_IF_ERROR_RETURN(install_all(unit, port));
            } else {
                SOC_IF_ERROR_RETURN(remove_all(unit, port));
                mode |= AUTH_BLOCK_ALL;
                SOC_IF_ERROR_RETURN(dsw_port_stp_set(unit, port, kStpBlock));
            }
            break;
        default:
            return SOC_E_PARAM;
    }
    pc.mode = mode;
    return SOC_E_NONE;
}

}  // namespace

void _auth_linkscan_cb(int unit, int port, dsw_port_info_t *info);

int dsw_esw_auth_init(int unit) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (auth_cntl[unit] == nullptr) {
        const size_t size = sizeof(auth_cntl_t) * size_t(port_count(unit) + 1);
        auto *c = static_cast<auth_cntl_t *>(sal_alloc(size, "auth_cntl"));
        if (c == nullptr) return SOC_E_MEMORY;
        std::memset(c, 0, size);
        auth_cntl[unit] = c;
    }
    for (int port = 0; port <= port_count(unit); ++port) {
        auth_cntl[unit][port].mode = AUTH_MODE_UNCONTROLLED;
        SOC_IF_ERROR_RETURN(remove_all(unit, port));
    }
    // Registered at every init: link scan keeps one entry per callback, and a unit detached and
    // attached again has a new link-scan record without it (the flag alone would say it is
    // there, and link-down would no longer unauthorise a port).
    SOC_IF_ERROR_RETURN(dsw_linkscan_register(unit, _auth_linkscan_cb));
    auth_cb_cntl[unit].registered = 1;
    return SOC_E_NONE;
}

int dsw_esw_auth_detach(int unit) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (auth_cntl[unit] == nullptr) return SOC_E_INIT;
    const pbmp_t ether = SOC_INFO(unit).ether.bitmap;
    for (int port = 0; port <= port_count(unit); ++port) {
        if (!pbmp_has(ether, port)) continue;
        auth_cntl_t &pc = auth_cntl[unit][port];
        SOC_IF_ERROR_RETURN(remove_all(unit, port));
        _auth_maclist_destroy(&pc.macs);
        dsw_port_learn_set(unit, port, kLearnNormal);
        dsw_port_stp_set(unit, port, kStpForward);
        pc.mode = AUTH_MODE_UNCONTROLLED;
        pc.egress = 0;
    }
    auth_cb_cntl[unit].cb = nullptr;
    auth_cb_cntl[unit].cookie = nullptr;
    if (auth_field_cntl[unit].installed) chain_index_free(unit, &auth_field_cntl[unit].chain_index);
    auth_field_cntl[unit].installed = 0;
    auth_field_cntl[unit].entry_count = 0;
    if (auth_cb_cntl[unit].registered) {
        SOC_IF_ERROR_RETURN(dsw_linkscan_unregister(unit, _auth_linkscan_cb));
        auth_cb_cntl[unit].registered = 0;
    }
    return SOC_E_NONE;
}

int dsw_esw_auth_mode_set(int unit, int port, uint32_t mode) {
    pbmp_t set;
    SOC_IF_ERROR_RETURN(port_set(unit, port, &set));
    const pbmp_t &stk = SOC_PERSIST(unit)->stk_current;
    set.pbits[0] &= ~stk.pbits[0];
    set.pbits[1] &= ~stk.pbits[1];
    for (int p = 0; p < 64; ++p) {
        if (!pbmp_has(set, p)) continue;
        SOC_IF_ERROR_RETURN(mode_apply(unit, p, mode));
    }
    return SOC_E_NONE;
}

int dsw_esw_auth_mode_get(int unit, int port, uint32_t *mode) {
    SOC_IF_ERROR_RETURN(ports_check(unit));
    SOC_IF_ERROR_RETURN(port_check(unit, port));
    if (mode == nullptr) return SOC_E_PARAM;
    *mode = auth_cntl[unit][port].mode;
    return SOC_E_NONE;
}

int dsw_esw_auth_egress_get(int unit, int port, int *enable) {
    SOC_IF_ERROR_RETURN(ports_check(unit));
    SOC_IF_ERROR_RETURN(port_check(unit, port));
    if (enable == nullptr) return SOC_E_PARAM;
    *enable = int(auth_cntl[unit][port].egress);
    return SOC_E_NONE;
}

int dsw_esw_auth_egress_set(int unit, int port, int enable) {
    SOC_IF_ERROR_RETURN(ports_check(unit));
    SOC_IF_ERROR_RETURN(port_check(unit, port));
    auth_cntl_t &pc = auth_cntl[unit][port];
    if (enable) {
        if (!(pc.mode & AUTH_MODE_UNAUTHORIZED) || (pc.mode & AUTH_BLOCK_INGRESS)) {
            return SOC_E_NONE;
        }
        if (!pc.installed) SOC_IF_ERROR_RETURN(install_all(unit, port));
        dsw_port_stp_set(unit, port, kStpForward);
        pc.mode = (pc.mode & ~AUTH_BLOCK_ALL) | AUTH_BLOCK_INGRESS;
        pc.egress = 1;
    } else {
        if (!(pc.mode & AUTH_MODE_UNAUTHORIZED) || !(pc.mode & AUTH_BLOCK_INGRESS)) {
            return SOC_E_NONE;
        }
        SOC_IF_ERROR_RETURN(remove_all(unit, port));
        dsw_port_stp_set(unit, port, kStpBlock);
        pc.mode = (pc.mode & ~AUTH_BLOCK_INGRESS) | AUTH_BLOCK_ALL;
        pc.egress = 0;
    }
    return SOC_E_NONE;
}

int dsw_esw_auth_unauth_callback(int unit, dsw_auth_cb_t func, void *cookie) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (auth_cntl[unit] == nullptr) return SOC_E_INIT;
    auth_cb_cntl[unit].cb = func;
    auth_cb_cntl[unit].cookie = cookie;
    return SOC_E_NONE;
}

int dsw_esw_auth_mac_add(int unit, int port, dsw_mac_t mac) {
    pbmp_t set;
    SOC_IF_ERROR_RETURN(port_set(unit, port, &set));
    static const dsw_mac_t zero = {0, 0, 0, 0, 0, 0};
    static const dsw_mac_t pae = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
    if (mac == nullptr || mac_is(mac, zero) || mac_is(mac, pae)) return SOC_E_PARAM;
    for (int p = 0; p < 64; ++p) {
        if (!pbmp_has(set, p)) continue;
        auth_cntl_t &pc = auth_cntl[unit][p];
        auth_mac_t *rec = nullptr;
        SOC_IF_ERROR_RETURN(_auth_maclist_insert(&pc.macs, mac, &rec));
        if (pc.installed && has_field(unit)) {
            const int rv = _auth_field_install(unit, p, mac);
            if (rv < 0) {
                auth_mac_t *gone = nullptr;
                _auth_maclist_remove(&pc.macs, mac, &gone);
                sal_free(gone);
                return rv;
            }
            // The groups may have been made again for this address: the drop entry follows.
            SOC_IF_ERROR_RETURN(drop_update(unit));
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_auth_mac_delete(int unit, int port, dsw_mac_t mac) {
    SOC_IF_ERROR_RETURN(ports_check(unit));
    SOC_IF_ERROR_RETURN(port_check(unit, port));
    if (mac == nullptr) return SOC_E_PARAM;
    auth_cntl_t &pc = auth_cntl[unit][port];
    auth_mac_t *rec = nullptr;
    SOC_IF_ERROR_RETURN(_auth_maclist_remove(&pc.macs, mac, &rec));
    int rv = SOC_E_NONE;
    if (pc.installed) {
        rv = has_field(unit) ? _auth_field_remove(unit, port, mac)
                             : _auth_filter_remove(unit, rec->filter_id);
    }
    sal_free(rec);
    return rv < 0 ? rv : SOC_E_NONE;
}

int dsw_esw_auth_mac_delete_all(int unit, int port) {
    SOC_IF_ERROR_RETURN(ports_check(unit));
    SOC_IF_ERROR_RETURN(port_check(unit, port));
    auth_cntl_t &pc = auth_cntl[unit][port];
    const uint32_t installed = pc.installed;
    SOC_IF_ERROR_RETURN(remove_all(unit, port));
    const int rv = _auth_maclist_destroy(&pc.macs);
    pc.installed = installed;
    // The port still blocks ingress: where other ports keep the groups, its frames drop again.
    if (has_field(unit) && installed) SOC_IF_ERROR_RETURN(drop_update(unit));
    return rv;
}

void _auth_linkscan_cb(int unit, int port, dsw_port_info_t *info) {
    if (unit < 0 || unit >= DSW_MAX_NUM_UNITS || auth_cntl[unit] == nullptr || info == nullptr) {
        return;
    }
    if (!pbmp_has(SOC_INFO(unit).ether.bitmap, port)) return;
    const uint32_t mode = auth_cntl[unit][port].mode;
    if ((mode & AUTH_MODE_UNCONTROLLED) || info->linkstatus != 0) return;
    if (!(mode & AUTH_MODE_AUTHORIZED) || (mode & AUTH_IGNORE_LINK)) return;
    dsw_auth_mode_set(unit, port, AUTH_MODE_UNAUTHORIZED);
    const auth_cb_cntl_t &cb = auth_cb_cntl[unit];
    if (cb.cb != nullptr) cb.cb(cb.cookie, unit, port, AUTH_REASON_LINK_DOWN);
}
