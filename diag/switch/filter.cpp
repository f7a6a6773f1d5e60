// The diagnostic layer's filters: one field-processor group per unit whose qualifier set holds
// only the ingress ports, the redirect table of the datapath commands and unit 0's two loopback
// rules, created once and afterwards only re-qualified, installed and removed.
#include "diag/switch/filter.h"

#include <cstdio>

#include "diag/switch/loopback.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "soc/drv/control.h"

diagFilter_t diagFilter[DIAG_FILTER_MAX];
dsw_field_qset_t diagQset[18];
int diagGroup[18];
int diagLBFilter[2];
uint8_t diagLBFiltActive[2];

namespace {

using dswdiag::step;
using dswdiag::traced;

constexpr int kQualInPorts = 21;
constexpr int kGroupPrioAny = -1;

pbmp_t onePort(int port) {
    pbmp_t p{};
    diag_pbmp_port(&p, port);
    return p;
}

int cpuPort(int unit) {
    return SOC_INFO(unit).cmic_port;
}

}  // namespace

diagResult diagFilter_init(int unit) {
    if (unit != 0) return DONE;
    diagQset[unit] = dsw_field_qset_t{};
    field_qset_add(diagQset[unit], kQualInPorts);
    diagResult overall = DONE;
    step(&overall,
         "dsw_field_group_create(unit, diagQset[unit], DSW_FIELD_GROUP_PRIO_ANY, &diagGroup[unit])",
         [&] {
             return dsw_field_group_create(unit, diagQset[unit], kGroupPrioAny, &diagGroup[unit]);
         });
    for (diagFilter_t &f : diagFilter) {
        f.used = 0;
        f.filter = 0;
    }
    (void)diag_lb_filter(unit, -1, -1, LB_FILT_INIT, LB_FILT_LO);
    return overall;
}

diagResult diagDSW_filter(int unit, int port, int dunit, int dport) {
    if (unit < 0 || unit >= 18 || dunit < 0 || dunit >= 18) return FAILED;
    if (diag_port_is_hg(unit, port)) return FAILED;
    diagFilter_t *f = nullptr;
    for (diagFilter_t &e : diagFilter) {
        if (!e.used) {
            f = &e;
            break;
        }
    }
    if (f == nullptr) return FAILED;
    diagResult overall = DONE;
    step(&overall, "dsw_field_entry_create(unit, diagGroup[unit], &diagFilter[f].filter)",
         [&] { return dsw_field_entry_create(unit, diagGroup[unit], &f->filter); });
    if (f->filter == 0) {
        dswdiag::message("Filter ID Zero\n", 0);
        return FAILED;
    }
    const int id = f->filter;
    step(&overall, "dsw_field_qualify_InPorts(unit, filter, PBMP_PORT(src), PBMP_ALL(unit))", [&] {
        return dsw_field_qualify_InPorts(unit, id, onePort(port), SOC_INFO(unit).all.bitmap);
    });
    step(&overall,
         "dsw_field_action_add( unit, filter, dswFieldActionRedirect, Unit2Mod[dunit], dst)", [&] {
             return dsw_field_action_add(unit, id, dswFieldActionRedirectPort,
                                         uint32_t(Unit2Mod[dunit]), uint32_t(dport));
         });
    step(&overall, "dsw_field_action_add( unit, filter, dswFieldActionDropCancel, 0, 0)",
         [&] { return dsw_field_action_add(unit, id, dswFieldActionDropCancel, 0, 0); });
    step(&overall, "dsw_field_entry_install( unit, filter)",
         [&] { return dsw_field_entry_install(unit, id); });
    f->unit = unit;
    f->port = port;
    f->dunit = dunit;
    f->dport = dport;
    f->used = 1;
    return overall;
}

diagResult diagDSW_filter_remove(int unit, int port, int dunit, int dport) {
    for (diagFilter_t &f : diagFilter) {
        if (!f.used || f.unit != unit || f.port != port || f.dunit != dunit || f.dport != dport)
            continue;
        diagResult overall = DONE;
        step(&overall, "diag_filter_remove(unit, filter)",
             [&] { return diag_filter_remove(f.unit, f.filter); });
        step(&overall, "diag_filter_delete(unit, filter)",
             [&] { return diag_filter_delete(f.unit, f.filter); });
        f.used = 0;
        return overall;
    }
    return DONE;
}

diagResult diagDSW_filter_reset() {
    diagResult overall = DONE;
    for (diagFilter_t &f : diagFilter) {
        if (!f.used) continue;
        step(&overall, "diag_filter_remove(unit, filter)",
             [&] { return diag_filter_remove(f.unit, f.filter); });
        // The entries are destroyed too: the group would otherwise fill up after a few resets.
        step(&overall, "diag_filter_delete(unit, filter)",
             [&] { return diag_filter_delete(f.unit, f.filter); });
        f.used = 0;
    }
    return overall;
}

diagResult diagDSW_filter_dump() {
    diagResult rv = DONE;
    for (const diagFilter_t &f : diagFilter) {
        if (!f.used) continue;
        dswdiag::textf("    0x%08x : (%d/%2d) ==> (%d/%2d)\n", unsigned(f.filter), f.unit, f.port,
                       f.dunit, f.dport);
        rv = PASSED;
    }
    return rv;
}

diagResult diagDSW_filter_ge_to_hg(int, int) {
    return FAILED;
}

int diag_filter_remove(int unit, int filter) {
    (void)traced("dsw_field_entry_remove( unit, filter)\n",
                 [&] { return dsw_field_entry_remove(unit, filter); });
    (void)traced("dsw_field_action_remove_all(unit, filter)\n",
                 [&] { return dsw_field_action_remove_all(unit, filter); });
    (void)traced("dsw_field_qualify_clear( unit, filter)\n",
                 [&] { return dsw_field_qualify_clear(unit, filter); });
    return 0;
}

int diag_filter_delete(int unit, int filter) {
    (void)traced("dsw_field_entry_destroy(unit, filter)\n",
                 [&] { return dsw_field_entry_destroy(unit, filter); });
    return 0;
}

int diag_lb_filter(int unit, int port, int dst, int op, int prio) {
    if (unsigned(op) > LB_FILT_DEL) return -1;
    // Only unit 0 has rules; a port outside the bitmap's range has no bit to match.
    if (unit != 0) return -1;
    if (op != LB_FILT_INIT && (port < 0 || port > 63)) return -1;
    if (op != LB_FILT_INIT && prio != LB_FILT_LO && prio != LB_FILT_HI) return -1;
    static const char kRedirect[] =
        "dsw_field_action_add( unit, filter, dswFieldActionRedirect, Unit2Mod[unit], dst)\n";
    static const char kRemoveRedirect[] =
        "dsw_field_action_remove(unit, filter, dswFieldActionRedirect)\n";
    // The rule's redirect to dst (the CPU port when -1), added and taken off again.
    const auto addRedirect = [&](int filter) {
        return traced(kRedirect, [&] {
            return dsw_field_action_add(unit, filter, dswFieldActionRedirectPort,
                                        uint32_t(Unit2Mod[unit]), uint32_t(dst));
        });
    };
    // A running board's pass-through rules drop most frames of the management ports. Actions
    // of different kinds combine across groups, so the loopback rule's redirect alone would
    // leave that drop in force: the rule also cancels any drop for the looped port's frames.
    const auto addDropCancel = [&](int filter) {
        return traced("dsw_field_action_add( unit, filter, dswFieldActionDropCancel, 0, 0)\n", [&] {
            return dsw_field_action_add(unit, filter, dswFieldActionDropCancel, 0, 0);
        });
    };
    const auto removeRedirect = [&](int filter) {
        return traced(kRemoveRedirect, [&] {
            return dsw_field_action_remove(unit, filter, dswFieldActionRedirectPort);
        });
    };
    switch (op) {
        case LB_FILT_INIT: {
            const int prios[2] = {DSW_FIELD_ENTRY_PRIO_LOWEST, DSW_FIELD_ENTRY_PRIO_HIGHEST};
            const char *prioTexts[2] = {
                "dsw_field_entry_prio_set(unit, filter, DSW_FIELD_ENTRY_PRIO_LOWEST)\n",
                "dsw_field_entry_prio_set(unit, filter, DSW_FIELD_ENTRY_PRIO_HIGHEST)\n"};
            for (int r = 0; r < 2; ++r) {
                int filter = 0;
                if (traced("dsw_field_entry_create(unit, diagGroup[unit], &filter)\n", [&] {
                        return dsw_field_entry_create(unit, diagGroup[unit], &filter);
                    }) < 0)
                    return -1;
                if (traced(prioTexts[r],
                           [&] { return dsw_field_entry_prio_set(unit, filter, prios[r]); }) < 0)
                    return -1;
                diagLBFilter[r] = filter;
                diagLBFiltActive[r] = 0;
            }
            return 0;
        }
        case LB_FILT_ADD: {
            if (dst == -1) dst = cpuPort(unit);
            const int filter = diagLBFilter[prio];
            if (diagLBFiltActive[prio]) {
                diagLBFiltActive[prio] = 0;
                dswdiag::message("Warning : existing LB Filter ... Removing.\n", 0);
                (void)traced("diag_filter_remove(unit, filter)\n",
                             [&] { return diag_filter_remove(unit, filter); });
            }
            if (traced("dsw_field_qualify_InPorts(unit, filter, PBMP_PORT(port), PBMP_ALL(unit))\n",
                       [&] {
                           return dsw_field_qualify_InPorts(unit, filter, onePort(port),
                                                            SOC_INFO(unit).all.bitmap);
                       }) < 0)
                return -1;
            if (addRedirect(filter) < 0) return -1;
            if (addDropCancel(filter) < 0) {
                (void)removeRedirect(filter);
                return -1;
            }
            if (dsw_field_entry_install(unit, filter) < 0) {
                diagLBFiltActive[prio] = 0;
                (void)removeRedirect(filter);
                (void)dsw_field_action_remove(unit, filter, dswFieldActionDropCancel);
                (void)traced("dsw_field_qualify_clear(unit, filter)\n",
                             [&] { return dsw_field_qualify_clear(unit, filter); });
                dswdiag::message("Install LB Filter Error\n", 0);
                return -1;
            }
            diagLBFiltActive[prio] = 1;
            return 0;
        }
        case LB_FILT_MOD: {
            const int filter = diagLBFilter[prio];
            if (!diagLBFiltActive[prio]) {
                dswdiag::message("Modifying Inactive LB Filter\n", 0);
                return -1;
            }
            if (dst == -1) dst = cpuPort(unit);
            if (removeRedirect(filter) < 0) return -1;
            if (addRedirect(filter) < 0) return -1;
            if (dsw_field_entry_reinstall(unit, filter) < 0) {
                diagLBFiltActive[prio] = 0;
                (void)removeRedirect(filter);
                dswdiag::message("Re-install LB Filter Error\n", 0);
                return -1;
            }
            return 0;
        }
        case LB_FILT_REM:
            if (diagLBFiltActive[prio]) {
                if (dsw_field_entry_remove(unit, diagLBFilter[prio]) < 0)
                    dswdiag::message("Remove LB Filter Error\n", 0);
            } else {
                dswdiag::message("Warning : Removing NULL LB Filter\n", 0);
            }
            return 0;
        default:  // LB_FILT_DEL
            if (diagLBFiltActive[prio]) {
                diagLBFiltActive[prio] = 0;
                const int filter = diagLBFilter[prio];
                (void)traced("diag_filter_remove(unit, filter)\n",
                             [&] { return diag_filter_remove(unit, filter); });
            } else {
                dswdiag::message("Warning : Deleting NULL LB Filter\n", 0);
            }
            return 0;
    }
}

diagResult diagDSW_port_loopback(int unit, int port, int speed, int mode) {
    int rv;
    if (diag_port_is_ge(unit, port))
        rv = diag_ge_loopback(unit, port, mode, -1, speed);
    else if (diag_port_is_xe(unit, port))
        rv = diag_xe_loopback(unit, port, mode, -1, -1, speed);
    else if (diag_port_is_hg(unit, port))
        rv = diag_hg_loopback(unit, port, mode);
    else
        return FAILED;
    return rv < 0 ? FAILED : PASSED;
}

diagResult diagDSW_pair_loopback(int unit, int port, int utwo, int ptwo, int speed, int mode) {
    int rv;
    if (diag_port_is_ge(unit, port))
        rv = diag_ge_loopback(unit, port, mode, ptwo, speed);
    else if (diag_port_is_xe(unit, port))
        rv = diag_xe_loopback(unit, port, mode, utwo, ptwo, speed);
    else if (diag_port_is_hg(unit, port))
        rv = diag_hg_loopback(unit, port, mode);
    else
        return FAILED;
    return rv < 0 ? FAILED : PASSED;
}

diagResult diagDSW_loopback_get(int unit, int port, int *mode) {
    return diag_port_loopback_get(unit, port, mode) < 0 ? FAILED : PASSED;
}
