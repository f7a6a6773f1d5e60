// The pass-through bring-up's field rules over unit 0, for the benchmarks that install them.
#pragma once

#include <initializer_list>
#include <vector>

#include "dsw/field/field.h"
#include "soc/drv/control.h"

namespace benchfield {

// The set starts zeroed and takes each qualifier through field_qset_add, so the order of the list
// does not matter here.
inline dsw_field_qset_t qset(std::initializer_list<int> quals) {
    dsw_field_qset_t q = {};
    for (int x : quals) field_qset_add(q, x);
    return q;
}

// The bring-up's ports: management 5 to 8, blade 24 to 37, external 40 to 53.
inline constexpr int kMgmt = 5, kBlade = 24, kExt = 40, kPairs = 14;

// Ports lo to lo + n - 1, 32 to a word: portRange(24, 14) sets bits 24 to 31 of word 0 and bits 0
// to 5 of word 1 (ports 32 to 37).
inline pbmp_t portRange(int lo, int n) {
    pbmp_t p = {};
    for (int port = lo; port < lo + n; ++port) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

// The 47 rules in the bring-up's order, each with a counter, set to its priority and installed;
// the moves of entries already placed into *moves. False when a call failed.
inline bool bringUpRules(int *gid, int *moves) {
    const dsw_field_qset_t q =
        qset({dswFieldQualDstMac, dswFieldQualInPorts, dswFieldQualOuterVlan, dswFieldQualInnerVlan,
              dswFieldQualEtherType, dswFieldQualDstPort});
    // *moves is zeroed only once the group exists: if this call fails, the caller's value stays as
    // it was.
    if (dsw_field_group_create_mode(0, q, 6, DSW_FIELD_GROUP_MODE_DOUBLE, gid) != 0) return false;
    std::vector<int> ids;
    *moves = 0;
    const pbmp_t all = SOC_INFO(0).all.bitmap;
    // Adds one rule. `p1` is the action's second parameter, the target port for a redirect;
    // `inner` also qualifies on inner VLAN 4095. The first call to fail skips the remaining set-up
    // calls.
    const auto add = [&](pbmp_t in, int prio, int action, uint32_t p1, bool inner) {
        int eid = 0;
        if (dsw_field_entry_create(0, *gid, &eid) != 0) return false;
        bool ok = dsw_field_qualify_InPorts(0, eid, in, all) == 0 &&
                  (!inner || dsw_field_qualify_InnerVlan(0, eid, 4095, 0xffff) == 0) &&
                  dsw_field_action_add(0, eid, action, 0, p1) == 0 &&
                  dsw_field_counter_create(0, eid) == 0 &&
                  dsw_field_action_add(0, eid, dswFieldActionUpdateCounter, 1, 0) == 0;
        // Slice positions just before the install, which may shift entries already placed to make
        // room.
        std::vector<int> before;
        for (int id : ids) {
            _field_entry_t *e = nullptr;
            _field_entry_get(0, id, _FP_ENTRY_PRIMARY, &e);
            before.push_back(e->slice_idx);
        }
        ok = ok && dsw_field_entry_prio_set(0, eid, prio) == 0 &&
             dsw_field_entry_install(0, eid) == 0;
        // Counts an entry once for each install that shifts it, however far it goes: one shifted
        // by three later installs adds 3. The new entry joins `ids` only afterwards, so its own
        // placement is not a move.
        for (size_t i = 0; i < ids.size(); ++i) {
            _field_entry_t *e = nullptr;
            _field_entry_get(0, ids[i], _FP_ENTRY_PRIMARY, &e);
            if (e->slice_idx != before[i]) ++*moves;
        }
        ids.push_back(eid);
        return ok;
    };
    const pbmp_t mgmt = portRange(kMgmt, 4);
    // The order of the adds affects *moves, because only entries already placed can be counted.
    bool ok = add(mgmt, -1, dswFieldActionRedirectPort, 0, false) &&
              add(mgmt, -1, dswFieldActionDropCancel, 0, true) &&
              add(mgmt, -1, dswFieldActionDropCancel, 0, false) &&
              add(mgmt, -3, dswFieldActionDrop, 0, false);
    // External to blade, pair by pair: port 40 redirects to 24, port 53 to 37.
    for (int i = 0; ok && i < kPairs; ++i) {
        ok = add(portRange(kExt + i, 1), -2, dswFieldActionRedirectPort, uint32_t(kBlade + i),
                 false);
    }
    ok = ok && add(portRange(kExt, kPairs), -1, dswFieldActionDrop, 0, true);
    // The way back, two rules a port, so the total is 4 + 14 + 1 + 28 = 47.
    for (int i = 0; ok && i < kPairs; ++i) {
        ok = add(portRange(kBlade + i, 1), -1, 24, 0, true) &&  // RedirectPortCancel
             add(portRange(kBlade + i, 1), -2, dswFieldActionRedirectPort, uint32_t(kExt + i),
                 false);
    }
    return ok;
}

}  // namespace benchfield
