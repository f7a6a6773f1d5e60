// Hosts and routes as field-processor rules (chips with fp_based_routing): the rule slots and
// their field-processor groups, entries and counters, created at every L3 start-up; host and
// route add, delete, look-up and walk (slots 20-23 and 29-32 of l3_rp_hw_ops).
//
// Slots 0..N-1, R to a group: routes fill slots from 0 up without holes and stay ordered by
// prefix length across groups (every route of a group is at least as long as every route of a
// lower group; within a group the entry priority, which grows with the length, decides); hosts
// fill slots from N-1 down. Each rule matches the L3-routable lookup status and the destination
// address under its prefix mask, switches to its next hop and counts in one position of a
// counter shared by a pair of slots: that position is the rule's hit state.
#include <algorithm>
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/l3/l3.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/sort.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"

const l3_fp_calls_t l3_fp_api_calls = {
    dsw_field_group_create,   dsw_field_group_destroy,        dsw_field_entry_create,
    dsw_field_entry_destroy,  dsw_field_entry_install,        dsw_field_entry_remove,
    dsw_field_entry_prio_set, dsw_field_qualify_LookupStatus, dsw_field_qualify_IpType,
    dsw_field_qualify_DstIp6, dsw_field_action_add,           dsw_field_action_remove_all,
    dsw_field_counter_create, dsw_field_counter_share,        dsw_field_counter_destroy,
    dsw_field_counter_get,    dsw_field_counter_set,
};
const l3_fp_calls_t *l3_fp_calls = &l3_fp_api_calls;

namespace {

constexpr int kSlots = 254;
constexpr int kSlotsMirage = 126;
constexpr uint32_t kLookupL3Routable = 0x100;
constexpr int kActionL3Switch = 37;

// The entry of a slot counts in position 0 of its counter (else 1). Kept with the entry id when
// records are swapped, so that a rule's hit state follows its entry.
constexpr uint32_t kRuleCountsPos0 = 0x2;

const l3_fp_calls_t &fp() {
    return *l3_fp_calls;
}

l3_fp_info_t &info(int unit) {
    return _dsw_l3_module_data[unit]->fp_info;
}

int slot_count(int unit) {
    return soc_feature(unit, soc_feature_fp_routing_mirage) ? kSlotsMirage : kSlots;
}

bool installed(const l3_fp_rule_t &r) {
    return (r.flags & L3_FP_RULE_INSTALLED) != 0;
}

int counter_pos(const l3_fp_rule_t &r) {
    return (r.flags & kRuleCountsPos0) ? 0 : 1;
}

// Slot i owns a counter when even or the first of its group; else it shares slot i-1's.
bool owns_counter(int i, int per_group) {
    return (i % 2) == 0 || (i % per_group) == 0;
}

bool same_family(uint32_t a, uint32_t b) {
    return ((a ^ b) & L3_IP6) == 0;
}

bool same_addr(const l3_fp_rule_t &r, uint32_t flags, const uint32_t addr[4]) {
    if (flags & L3_IP6) return std::memcmp(r.addr, addr, 16) == 0;
    return r.addr[0] == addr[0];
}

// Holds the routing mutex for a scope.
class Locked {
  public:
    explicit Locked(int unit) : lock_(info(unit).lock) { sal_mutex_take(lock_, -1); }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~Locked() noexcept(false) { sal_mutex_give(lock_); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

  private:
    sal_mutex_id lock_;
};

int _dsw_rp_grp_rules_num_get(int unit, int *per_group) {
    const soc_mem_info_t *mi = soc_mem_info(unit, FP_TCAMm);
    const int entries = SOC_MEM_INDEX_MAX(unit, FP_TCAMm) - mi->index_min + 1;
    int slices = 16;
    if (soc_feature(unit, soc_feature_field_slices2)) {
        slices = 2;
    } else if (soc_feature(unit, soc_feature_field_slices4)) {
        slices = 4;
    } else if (soc_feature(unit, soc_feature_field_slices8)) {
        slices = 8;
    }
    *per_group = entries / slices - 1;
    return *per_group > 0 ? SOC_E_NONE : SOC_E_UNAVAIL;
}

// Groups in the order of their precedence, the outranked first: the field processor here ranks
// the hit of a lower slice above that of a higher one, and groups take slices in the order of
// their ids, so the higher id comes first (group 0 holds the shortest routes).
int _dsw_rp_grp_priority_cmp(const void *a, const void *b) {
    return _dsw_dov3_cmp_int(b, a);
}

int _dsw_rp_l3_rule_create(int unit, int i) {
    l3_fp_info_t &fi = info(unit);
    const int R = fi.rules_per_group;
    int eid = -1;
    SOC_IF_ERROR_RETURN(fp().entry_create(unit, fi.groups[i / R].gid, &eid));
    const int rv = owns_counter(i, R) ? fp().counter_create(unit, eid)
                                      : fp().counter_share(unit, fi.rules[i - 1].eid, eid);
    if (rv < 0) {
        (void)fp().entry_destroy(unit, eid);
        return rv;
    }
    fi.rules[i].eid = eid;
    if (((i ^ 1) & 1) == 0) fi.rules[i].flags |= kRuleCountsPos0;
    return SOC_E_NONE;
}

int _dsw_rp_l3_rule_destroy(int unit, int i) {
    l3_fp_info_t &fi = info(unit);
    l3_fp_rule_t &r = fi.rules[i];
    if (r.eid < 0) return SOC_E_NONE;
    if (installed(r)) SOC_IF_ERROR_RETURN(fp().entry_remove(unit, r.eid));
    if (owns_counter(i, fi.rules_per_group)) SOC_IF_ERROR_RETURN(fp().counter_destroy(unit, r.eid));
    return fp().entry_destroy(unit, r.eid);
}

// The hit value of slot i: from the flags (src -1) or copied from slot src's counter position.
int _dsw_rp_l3_usage_cntr_set(int unit, int i, int src, uint32_t flags) {
    l3_fp_info_t &fi = info(unit);
    uint64_t v = (flags & L3_HIT) ? 1 : 0;
    if (src != -1) {
        SOC_IF_ERROR_RETURN(
            fp().counter_get(unit, fi.rules[src].eid, counter_pos(fi.rules[src]), &v));
    }
    return fp().counter_set(unit, fi.rules[i].eid, counter_pos(fi.rules[i]), v);
}

// Qualifies, prioritises and installs slot i from a rule record (the slot keeps its entry).
int _dsw_rp_l3_entry_add(int unit, int i, const l3_fp_rule_t &rec) {
    l3_fp_info_t &fi = info(unit);
    l3_fp_rule_t &s = fi.rules[i];
    const int eid = s.eid;
    const uint32_t keep = s.flags & kRuleCountsPos0;
    s = rec;
    s.eid = eid;
    s.flags = (rec.flags & ~(L3_FP_RULE_INSTALLED | kRuleCountsPos0)) | keep;
    uint32_t p = uint32_t(rec.nh);
    if (_dsw_l3_egress_mode(unit)) {
        p += (rec.flags & L3_MULTIPATH) ? L3_EGRESS_MPATH_BASE : L3_EGRESS_NH_BASE;
    }
    SOC_IF_ERROR_RETURN(fp().qualify_LookupStatus(unit, eid, kLookupL3Routable, kLookupL3Routable));
    dsw_ip6_t data = {}, mask = {};
    int prio = 0;
    if (rec.flags & L3_IP6) {
        SOC_IF_ERROR_RETURN(fp().qualify_IpType(unit, eid, dswFieldIpTypeIpv6));
        (void)dsw_ip6_mask_create(mask, rec.prefix_len);  // length 0 leaves it all zero
        std::memcpy(data, rec.addr, 16);
        prio = rec.prefix_len;
    } else {
        SOC_IF_ERROR_RETURN(fp().qualify_IpType(unit, eid, dswFieldIpTypeIpv4NoOpts));
        const int len = rec.prefix_len;
        const uint32_t m = len == 0 ? 0 : ~(len >= 32 ? 0u : (1u << (32 - len)) - 1u);
        for (int b = 0; b < 4; ++b) {
            mask[12 + b] = uint8_t(m >> (24 - 8 * b));
            data[12 + b] = uint8_t(rec.addr[0] >> (24 - 8 * b));
        }
        prio = len == 0 ? 0 : len + 96;
    }
    SOC_IF_ERROR_RETURN(fp().qualify_DstIp6(unit, eid, data, mask));
    SOC_IF_ERROR_RETURN(fp().entry_prio_set(unit, eid, prio));
    int rv = fp().action_add(unit, eid, kActionL3Switch, p, 0);
    if (rv >= 0) {
        rv = fp().action_add(unit, eid, dswFieldActionUpdateCounter, uint32_t(counter_pos(s) + 1),
                             0);
    }
    if (rv >= 0) rv = _dsw_rp_l3_usage_cntr_set(unit, i, -1, rec.flags);
    if (rv >= 0) rv = fp().entry_install(unit, eid);
    if (rv < 0) {
        // The slot stays free: without its actions it can be programmed again.
        (void)fp().action_remove_all(unit, eid);
        return rv;
    }
    s.flags |= L3_FP_RULE_INSTALLED;
    return SOC_E_NONE;
}

// Takes slot i out of hardware; its entry, qualifiers and counter stay.
int _dsw_rp_l3_entry_delete(int unit, int i) {
    l3_fp_rule_t &s = info(unit).rules[i];
    SOC_IF_ERROR_RETURN(fp().entry_remove(unit, s.eid));
    SOC_IF_ERROR_RETURN(fp().action_remove_all(unit, s.eid));
    s.flags &= ~L3_FP_RULE_INSTALLED;
    return SOC_E_NONE;
}

// Before a slot is programmed again in place: out of hardware and its actions gone, whatever
// state it was in.
void slot_clear(int unit, int i) {
    l3_fp_rule_t &s = info(unit).rules[i];
    (void)fp().entry_remove(unit, s.eid);
    (void)fp().action_remove_all(unit, s.eid);
    s.flags &= ~L3_FP_RULE_INSTALLED;
}

void _dsw_rp_l3_entry_swap(int unit, int a, int b) {
    std::swap(info(unit).rules[a], info(unit).rules[b]);
}

int _dsw_rp_lpm_entry_remove(int unit, int i);

// Moves the rule of slot "from" to slot "to": a swap of records within one group, else "to"
// programmed and "from" released. A slot above the top route holds a host, else a route; the
// prefix length cannot tell (an IPv4 route may be 32 long).
int _dsw_rp_l3_entry_shift(int unit, int to, int from) {
    l3_fp_info_t &fi = info(unit);
    const int R = fi.rules_per_group;
    if (to / R == from / R) {
        _dsw_rp_l3_entry_swap(unit, to, from);
        return SOC_E_NONE;
    }
    const bool host = from > fi.top_route;
    const l3_fp_rule_t rec = fi.rules[from];
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_add(unit, to, rec));
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_usage_cntr_set(unit, to, from, 0));
    return host ? _dsw_rp_l3_entry_delete(unit, from) : _dsw_rp_lpm_entry_remove(unit, from);
}

void lowest_host_advance(int unit, int from) {
    l3_fp_info_t &fi = info(unit);
    const int n = slot_count(unit);
    int s = from;
    while (s < n && !installed(fi.rules[s])) ++s;
    fi.lowest_host = s;
}

// Frees the slot above the top route by moving the lowest host to the highest free host slot.
int _dsw_rp_l3_pack(int unit) {
    l3_fp_info_t &fi = info(unit);
    int j = slot_count(unit) - 1;
    while (j > fi.top_route && installed(fi.rules[j])) --j;
    if (j == fi.top_route) return SOC_E_FULL;
    const int lowest = fi.lowest_host;
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_shift(unit, j, lowest));
    lowest_host_advance(unit, lowest + 1);
    return SOC_E_NONE;
}

// ---- group bookkeeping ----------------------------------------------------------------------

void _dsw_rp_lpm_group_update(int unit, int g) {
    l3_fp_info_t &fi = info(unit);
    const int R = fi.rules_per_group;
    l3_fp_group_t &grp = fi.groups[g];
    grp.longest = grp.shortest = -1;
    for (int s = g * R; s < (g + 1) * R && s <= fi.top_route; ++s) {
        const l3_fp_rule_t &r = fi.rules[s];
        if (!installed(r)) continue;
        if (grp.longest < 0) {
            grp.longest = grp.shortest = s;
            continue;
        }
        if (r.prefix_len < fi.rules[grp.shortest].prefix_len) grp.shortest = s;
        if (r.prefix_len > fi.rules[grp.longest].prefix_len) grp.longest = s;
    }
}

void _dsw_rp_lpm_group_add_del(int unit, int i, int len) {
    l3_fp_info_t &fi = info(unit);
    const int g = i / fi.rules_per_group;
    l3_fp_group_t &grp = fi.groups[g];
    if (len != -1) {
        if (grp.count == 0) {
            grp.longest = grp.shortest = i;
        } else {
            if (len < fi.rules[grp.shortest].prefix_len) grp.shortest = i;
            if (len > fi.rules[grp.longest].prefix_len) grp.longest = i;
        }
        ++grp.count;
        return;
    }
    if (grp.count <= 1) {
        grp.longest = grp.shortest = -1;
    } else if (i == grp.longest || i == grp.shortest) {
        _dsw_rp_lpm_group_update(unit, g);
    }
    if (grp.count > 0) --grp.count;
}

// ---- ordered insert and removal of routes ----------------------------------------------------

int _dsw_rp_lpm_entry_insert(int unit, const l3_fp_rule_t &rule, int from) {
    l3_fp_info_t &fi = info(unit);
    const int R = fi.rules_per_group;
    const int G = fi.group_count;
    int g = from == -1 ? 0 : from / R + 1;
    int target = -1;
    while (g < G) {
        if (fi.top_route + 1 < (g + 1) * R) {
            if (fi.top_route + 1 == fi.lowest_host) SOC_IF_ERROR_RETURN(_dsw_rp_l3_pack(unit));
            ++fi.top_route;
            target = fi.top_route;
            break;
        }
        const int longest = fi.groups[g].longest;
        if (longest >= 0 && rule.prefix_len < fi.rules[longest].prefix_len) {
            if (g == G - 1) break;
            const l3_fp_rule_t moved = fi.rules[longest];
            SOC_IF_ERROR_RETURN(_dsw_rp_lpm_entry_insert(unit, moved, longest));
            target = longest;
            break;
        }
        ++g;
    }
    if (target < 0) return SOC_E_FULL;
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_add(unit, target, rule));
    _dsw_rp_lpm_group_add_del(unit, target, rule.prefix_len);
    if (from != -1) {
        SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_delete(unit, from));
        _dsw_rp_lpm_group_add_del(unit, from, -1);
    }
    return SOC_E_NONE;
}

int _dsw_rp_lpm_entry_remove(int unit, int i) {
    l3_fp_info_t &fi = info(unit);
    const int R = fi.rules_per_group;
    const int g = i / R;
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_delete(unit, i));
    _dsw_rp_lpm_group_add_del(unit, i, -1);
    if (i == fi.top_route) {
        --fi.top_route;
        return SOC_E_NONE;
    }
    if (fi.top_route / R == g) {
        const int top = fi.top_route;
        _dsw_rp_l3_entry_swap(unit, i, top);
        l3_fp_group_t &grp = fi.groups[g];
        if (grp.longest == top) grp.longest = i;
        if (grp.shortest == top) grp.shortest = i;
        --fi.top_route;
        return SOC_E_NONE;
    }
    // The route region goes on above: the shortest route of the next group fills the hole.
    const int s = fi.groups[g + 1].shortest;
    const int len = fi.rules[s].prefix_len;
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_shift(unit, i, s));
    _dsw_rp_lpm_group_add_del(unit, i, len);
    return SOC_E_NONE;
}

// ---- look-ups and record conversions ---------------------------------------------------------

void host_key(const l3_entry_cfg_t &h, uint32_t addr[4]) {
    std::memset(addr, 0, 16);
    if (h.flags & L3_IP6) {
        std::memcpy(addr, h.ip6_addr, 16);
    } else {
        addr[0] = h.ip_addr;
    }
}

void route_key(const l3_route_cfg_t &r, uint32_t addr[4]) {
    std::memset(addr, 0, 16);
    if (r.flags & L3_IP6) {
        std::memcpy(addr, r.ip6_addr, 16);
    } else {
        addr[0] = r.ip_addr;
    }
}

int _dsw_rp_l3_entry_idx_get(int unit, const l3_entry_cfg_t &h, int *slot) {
    l3_fp_info_t &fi = info(unit);
    uint32_t addr[4];
    host_key(h, addr);
    for (int s = fi.lowest_host; s < slot_count(unit); ++s) {
        const l3_fp_rule_t &r = fi.rules[s];
        if (installed(r) && same_family(r.flags, h.flags) && same_addr(r, h.flags, addr)) {
            *slot = s;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

int _dsw_rp_lpm_entry_idx_get(int unit, const l3_route_cfg_t &rt, int *slot) {
    l3_fp_info_t &fi = info(unit);
    uint32_t addr[4];
    route_key(rt, addr);
    for (int s = 0; s <= fi.top_route; ++s) {
        const l3_fp_rule_t &r = fi.rules[s];
        if (installed(r) && same_family(r.flags, rt.flags) && r.prefix_len == rt.prefix_len &&
            same_addr(r, rt.flags, addr)) {
            *slot = s;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

bool slot_hit(int unit, int s) {
    const l3_fp_rule_t &r = info(unit).rules[s];
    uint64_t v = 0;
    return fp().counter_get(unit, r.eid, counter_pos(r), &v) >= 0 && v != 0;
}

int hit_clear(int unit, int s) {
    const l3_fp_rule_t &r = info(unit).rules[s];
    return fp().counter_set(unit, r.eid, counter_pos(r), 0);
}

void _dsw_rp_l3_ent_parse(int unit, l3_entry_cfg_t *h, int *nh, int s) {
    h->flags &= L3_IP6;
    h->hw_index = s;
    h->vrf = 0;
    if (slot_hit(unit, s)) h->flags |= L3_HIT;
    if (nh != nullptr) *nh = info(unit).rules[s].nh;
}

void _dsw_rp_lpm_ent_parse(int unit, l3_route_cfg_t *rt, int *nh, int s) {
    const l3_fp_rule_t &r = info(unit).rules[s];
    rt->flags = (rt->flags & L3_IP6) | (r.flags & L3_MULTIPATH);
    rt->ecmp = (r.flags & L3_MULTIPATH) ? 1 : 0;
    if (slot_hit(unit, s)) rt->flags |= L3_HIT;
    rt->vrf = 0;
    rt->hw_index = s;
    if (nh != nullptr) *nh = r.nh;
}

bool ready(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    return md != nullptr && md->fp_info.rules != nullptr && md->fp_info.lock != nullptr;
}

void count_change(int unit, bool ip6, bool route, int by) {
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    int &c = route ? (ip6 ? bk.defip_ip6_count : bk.defip_ip4_count)
                   : (ip6 ? bk.l3_ip6_count : bk.l3_ip4_count);
    c += by;
}

}  // namespace

// ---- start-up and teardown -------------------------------------------------------------------

int _dsw_rp_l3_deinit(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    if (md == nullptr) return SOC_E_NONE;
    l3_fp_info_t &fi = md->fp_info;
    if (fi.rules == nullptr || fi.groups == nullptr) {
        if (fi.rules != nullptr) sal_free(fi.rules);
        if (fi.groups != nullptr) sal_free(fi.groups);
        if (fi.lock != nullptr) sal_mutex_destroy(fi.lock);
        fi = {};
        return SOC_E_NONE;
    }
    int first = SOC_E_NONE;
    for (int i = 0; i < slot_count(unit); ++i) {
        const int rv = _dsw_rp_l3_rule_destroy(unit, i);
        if (rv < 0 && first == SOC_E_NONE) first = rv;
    }
    for (int g = 0; g < fi.group_count; ++g) {
        if (fi.groups[g].gid < 0) continue;
        const int rv = fp().group_destroy(unit, fi.groups[g].gid);
        if (rv < 0 && first == SOC_E_NONE) first = rv;
    }
    sal_free(fi.rules);
    sal_free(fi.groups);
    if (fi.lock != nullptr) sal_mutex_destroy(fi.lock);
    fi = {};
    return first;
}

int _dsw_rp_l3_init(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    if (md == nullptr) return SOC_E_INIT;
    l3_fp_info_t &fi = md->fp_info;
    // A repeated start-up builds everything again: every host and route is lost.
    if (_dsw_l3_bk_info[unit].l3_initialized || fi.rules != nullptr || fi.groups != nullptr) {
        (void)_dsw_rp_l3_deinit(unit);
    }
    int R = 0;
    SOC_IF_ERROR_RETURN(_dsw_rp_grp_rules_num_get(unit, &R));
    const int n = slot_count(unit);
    const int G = n / R;
    fi.rules_per_group = R;
    fi.group_count = G;
    fi.groups = static_cast<l3_fp_group_t *>(sal_alloc(sizeof(l3_fp_group_t) * G, "l3_fp_groups"));
    fi.rules = static_cast<l3_fp_rule_t *>(sal_alloc(sizeof(l3_fp_rule_t) * n, "l3_fp_rules"));
    if (fi.groups == nullptr || fi.rules == nullptr) {
        (void)_dsw_rp_l3_deinit(unit);
        return SOC_E_MEMORY;
    }
    std::memset(fi.groups, 0, sizeof(l3_fp_group_t) * G);
    std::memset(fi.rules, 0, sizeof(l3_fp_rule_t) * n);
    for (int g = 0; g < G; ++g) fi.groups[g] = {-1, -1, -1, 0};
    for (int i = 0; i < n; ++i) fi.rules[i].eid = -1;
    dsw_field_qset_t qset = {};
    field_qset_add(qset, dswFieldQualDstIp6);
    field_qset_add(qset, dswFieldQualLookupStatus);
    field_qset_add(qset, dswFieldQualPacketFormat);
    for (int g = 0; g < G; ++g) {
        const int rv = fp().group_create(unit, qset, -1, &fi.groups[g].gid);
        if (rv < 0) {
            fi.groups[g].gid = -1;
            (void)_dsw_rp_l3_deinit(unit);
            return rv;
        }
    }
    _shr_sort(fi.groups, G, sizeof(l3_fp_group_t), _dsw_rp_grp_priority_cmp);
    for (int i = 0; i < n; ++i) {
        const int rv = _dsw_rp_l3_rule_create(unit, i);
        if (rv < 0) {
            (void)_dsw_rp_l3_deinit(unit);
            return rv;
        }
    }
    fi.lock = sal_mutex_create("fp_l3_mutex");
    if (fi.lock == nullptr) {
        (void)_dsw_rp_l3_deinit(unit);
        return SOC_E_MEMORY;
    }
    fi.top_route = -1;
    fi.lowest_host = n;
    return SOC_E_NONE;
}

// ---- hosts -----------------------------------------------------------------------------------

int _dsw_rp_l3_get(int unit, l3_entry_cfg_t *host, int *nh_idx) {
    if (host == nullptr) return SOC_E_PARAM;
    if (!ready(unit)) return SOC_E_INIT;
    const bool clear = (host->flags & L3_HIT_CLEAR) != 0;
    Locked l(unit);
    int s = -1;
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_idx_get(unit, *host, &s));
    _dsw_rp_l3_ent_parse(unit, host, nh_idx, s);
    return clear ? hit_clear(unit, s) : SOC_E_NONE;
}

int _dsw_rp_l3_add(int unit, l3_entry_cfg_t *host, int nh_idx) {
    if (host == nullptr) return SOC_E_PARAM;
    if (!ready(unit)) return SOC_E_INIT;
    l3_fp_info_t &fi = info(unit);
    const int n = slot_count(unit);
    Locked l(unit);
    l3_fp_rule_t rule = {};
    const bool ip6 = (host->flags & L3_IP6) != 0;
    rule.prefix_len = ip6 ? 128 : 32;
    host_key(*host, rule.addr);
    rule.nh = nh_idx;
    rule.flags = host->flags & (L3_IP6 | L3_HIT);
    if (host->hw_index != -1) {
        // A replace names an installed host slot.
        const int s = host->hw_index;
        if (s < fi.lowest_host || s >= n || s <= fi.top_route || !installed(fi.rules[s])) {
            return SOC_E_PARAM;
        }
        slot_clear(unit, s);
        return _dsw_rp_l3_entry_add(unit, s, rule);
    }
    int s = n - 1;
    while (s > fi.top_route && installed(fi.rules[s])) --s;
    if (s == fi.top_route) return SOC_E_FULL;
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_add(unit, s, rule));
    count_change(unit, ip6, false, 1);
    if (s < fi.lowest_host) fi.lowest_host = s;
    return SOC_E_NONE;
}

int _dsw_rp_l3_del(int unit, l3_entry_cfg_t *host) {
    if (host == nullptr) return SOC_E_PARAM;
    if (!ready(unit)) return SOC_E_INIT;
    l3_fp_info_t &fi = info(unit);
    Locked l(unit);
    int s = -1;
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_idx_get(unit, *host, &s));
    SOC_IF_ERROR_RETURN(_dsw_rp_l3_entry_delete(unit, s));
    count_change(unit, (host->flags & L3_IP6) != 0, false, -1);
    if (s == fi.lowest_host) lowest_host_advance(unit, s + 1);
    return SOC_E_NONE;
}

int _dsw_rp_l3_get_by_idx(int unit, void *, int idx, l3_entry_cfg_t *host, int *nh_idx) {
    if (host == nullptr) return SOC_E_PARAM;
    if (!ready(unit)) return SOC_E_INIT;
    const int n = slot_count(unit);
    if (idx < 1 || idx > n) return SOC_E_NOT_FOUND;
    l3_fp_info_t &fi = info(unit);
    const uint32_t asked = host->flags;
    Locked l(unit);
    const int s = n - idx;
    if (s < fi.lowest_host || !installed(fi.rules[s])) return SOC_E_NOT_FOUND;
    const l3_fp_rule_t &r = fi.rules[s];
    host->flags = r.flags & L3_IP6;
    if (!same_family(asked, r.flags)) return SOC_E_NONE;  // the walk skips it by its flags
    if (r.flags & L3_IP6) {
        std::memcpy(host->ip6_addr, r.addr, 16);
    } else {
        host->ip_addr = r.addr[0];
    }
    _dsw_rp_l3_ent_parse(unit, host, nh_idx, s);
    const int rv = (asked & L3_HIT_CLEAR) ? hit_clear(unit, s) : SOC_E_NONE;
    host->hw_index = idx;
    return rv;
}

// ---- routes ----------------------------------------------------------------------------------

int _dsw_rp_lpm_get(int unit, l3_route_cfg_t *route, int *nh_idx) {
    if (route == nullptr) return SOC_E_PARAM;
    if (!ready(unit)) return SOC_E_INIT;
    const bool clear = (route->flags & L3_HIT_CLEAR) != 0;
    Locked l(unit);
    int s = -1;
    SOC_IF_ERROR_RETURN(_dsw_rp_lpm_entry_idx_get(unit, *route, &s));
    _dsw_rp_lpm_ent_parse(unit, route, nh_idx, s);
    return clear ? hit_clear(unit, s) : SOC_E_NONE;
}

int _dsw_rp_lpm_add(int unit, l3_route_cfg_t *route, int nh_idx) {
    if (route == nullptr) return SOC_E_PARAM;
    if (!ready(unit)) return SOC_E_INIT;
    l3_fp_info_t &fi = info(unit);
    l3_fp_rule_t rule = {};
    rule.prefix_len = route->prefix_len;
    route_key(*route, rule.addr);
    rule.nh = nh_idx;
    rule.flags = route->flags & (L3_IP6 | L3_HIT | L3_MULTIPATH);
    Locked l(unit);
    if (route->hw_index != -1) {
        // A replace names an installed route slot and changes only its next hop.
        const int s = route->hw_index;
        if (s < 0 || s > fi.top_route || !installed(fi.rules[s])) return SOC_E_PARAM;
        slot_clear(unit, s);
        l3_fp_rule_t stored = fi.rules[s];
        stored.nh = nh_idx;
        return _dsw_rp_l3_entry_add(unit, s, stored);
    }
    SOC_IF_ERROR_RETURN(_dsw_rp_lpm_entry_insert(unit, rule, -1));
    count_change(unit, (route->flags & L3_IP6) != 0, true, 1);
    return SOC_E_NONE;
}

int _dsw_rp_lpm_del(int unit, l3_route_cfg_t *route) {
    if (route == nullptr) return SOC_E_PARAM;
    if (!ready(unit)) return SOC_E_INIT;
    Locked l(unit);
    int s = -1;
    SOC_IF_ERROR_RETURN(_dsw_rp_lpm_entry_idx_get(unit, *route, &s));
    SOC_IF_ERROR_RETURN(_dsw_rp_lpm_entry_remove(unit, s));
    count_change(unit, (route->flags & L3_IP6) != 0, true, -1);
    return SOC_E_NONE;
}

int _dsw_rp_lpm_update_match(int unit, l3_trv_desc_t *trv) {
    if (trv == nullptr) return SOC_E_PARAM;
    if (!ready(unit)) return SOC_E_INIT;
    l3_fp_info_t &fi = info(unit);
    l3_fp_rule_t *copy = nullptr;
    int count = 0;
    {
        Locked l(unit);
        if (fi.top_route < 0) return SOC_E_NONE;
        count = fi.top_route + 1;
        copy = static_cast<l3_fp_rule_t *>(
            sal_alloc(sizeof(l3_fp_rule_t) * count, "rp_routes_shadow"));
        if (copy == nullptr) return SOC_E_MEMORY;
        std::memcpy(copy, fi.rules, sizeof(l3_fp_rule_t) * count);
    }
    int rv = SOC_E_NONE;
    for (int s = 0; s < count; ++s) {
        const l3_fp_rule_t &r = copy[s];
        if (!installed(r) || !same_family(r.flags, trv->flags)) continue;
        l3_route_cfg_t rt = {};
        rt.flags = r.flags & L3_IP6;
        if (r.flags & L3_IP6) {
            std::memcpy(rt.ip6_addr, r.addr, 16);
        } else {
            rt.ip_addr = r.addr[0];
        }
        rt.prefix_len = r.prefix_len;
        int nh = 0;
        const int got = _dsw_rp_lpm_get(unit, &rt, &nh);
        if (got == SOC_E_NOT_FOUND) continue;  // gone since the copy
        if (got < 0) {
            rv = got;
            break;
        }
        if (trv->op_cb == nullptr) continue;
        int cmp = 0;
        const int cb = trv->op_cb(unit, trv, &rt, &nh, &cmp);
        if (cb < 0) {
            rv = cb;
            break;
        }
    }
    sal_free(copy);
    return rv;
}
