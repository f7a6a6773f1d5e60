// Hosts and routes as field-processor rules over the chip model, in one run: the L3 module's
// routing rules built afresh, then 200 IPv4 routes added from the longest prefix down (lengths
// 32 to 8; once group 0 is full each insert moves a route into group 1), then 54 hosts, filling
// all 254 slots. Counters: time and field-processor calls per route add and per host add, the
// time of a single field-processor entry install (with its removal) in a group of its own, and
// the ratios route/install and host/install. Goals: a route add at most 8 install costs, a host
// add at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/field.h"
#include "dsw/l3.h"
#include "soc/error.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The routing code's field-processor calls, counted.
int calls = 0;
const l3_fp_calls_t counting = {
    [](int u, dsw_field_qset_t q, int p, int *g) { return ++calls, dsw_field_group_create(u, q, p, g); },
    [](int u, int g) { return ++calls, dsw_field_group_destroy(u, g); },
    [](int u, int g, int *e) { return ++calls, dsw_field_entry_create(u, g, e); },
    [](int u, int e) { return ++calls, dsw_field_entry_destroy(u, e); },
    [](int u, int e) { return ++calls, dsw_field_entry_install(u, e); },
    [](int u, int e) { return ++calls, dsw_field_entry_remove(u, e); },
    [](int u, int e, int p) { return ++calls, dsw_field_entry_prio_set(u, e, p); },
    [](int u, int e, uint32_t d, uint32_t m) {
        return ++calls, dsw_field_qualify_LookupStatus(u, e, d, m);
    },
    [](int u, int e, int t) { return ++calls, dsw_field_qualify_IpType(u, e, t); },
    [](int u, int e, dsw_ip6_t d, dsw_ip6_t m) {
        return ++calls, dsw_field_qualify_DstIp6(u, e, d, m);
    },
    [](int u, int e, int a, uint32_t p0, uint32_t p1) {
        return ++calls, dsw_field_action_add(u, e, a, p0, p1);
    },
    [](int u, int e) { return ++calls, dsw_field_action_remove_all(u, e); },
    [](int u, int e) { return ++calls, dsw_field_counter_create(u, e); },
    [](int u, int s, int d) { return ++calls, dsw_field_counter_share(u, s, d); },
    [](int u, int e) { return ++calls, dsw_field_counter_destroy(u, e); },
    [](int u, int e, int n, uint64_t *v) { return ++calls, dsw_field_counter_get(u, e, n, v); },
    [](int u, int e, int n, uint64_t v) { return ++calls, dsw_field_counter_set(u, e, n, v); },
};

// One install and removal of a plain entry in a group of its own: its time.
bool installCost(double *us, int n) {
    dsw_field_qset_t q = {};
    field_qset_add(q, dswFieldQualDstIp);
    int gid = 0, eid = 0;
    if (dsw_field_group_create(0, q, -1, &gid) < 0) return false;
    bool ok = dsw_field_entry_create(0, gid, &eid) >= 0 &&
              dsw_field_qualify_DstIp(0, eid, 0x0a000001, 0xffffffff) >= 0 &&
              dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0) >= 0;
    double total = 0;
    for (int i = 0; ok && i < n; ++i) {
        const auto t0 = Clock::now();
        ok = dsw_field_entry_install(0, eid) >= 0 && dsw_field_entry_remove(0, eid) >= 0;
        total += since(t0);
    }
    (void)dsw_field_entry_destroy(0, eid);
    (void)dsw_field_group_destroy(0, gid);
    *us = total / n;
    return ok;
}

void BM_RoutesThenHostsBesideInstalls(benchmark::State &state) {
    _dsw_l3_hw_calls_t *hw = _dsw_l3_hw(0);
    if (hw == nullptr || hw->lpm_add == nullptr) {
        state.SkipWithError("the unit has no routing vector");
        return;
    }
    l3_fp_calls = &counting;
    double routeUs = 0, hostUs = 0, installUs = 0;
    double routeCalls = 0, hostCalls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (_dsw_rp_l3_init(0) < 0) {
            state.SkipWithError("the routing rules could not be built");
            break;
        }
        state.ResumeTiming();
        for (int i = 0; i < 200; ++i) {
            l3_route_cfg_t r = {};
            r.ip_addr = 0x0a000000u | (uint32_t(i) << 8);
            r.prefix_len = 32 - i / 8;
            r.hw_index = -1;
            calls = 0;
            const auto t0 = Clock::now();
            const int rv = hw->lpm_add(0, &r, 1);
            routeUs += since(t0);
            routeCalls += calls;
            if (rv < 0) {
                state.SkipWithError("a route add failed");
                l3_fp_calls = &l3_fp_api_calls;
                return;
            }
        }
        for (int i = 0; i < 54; ++i) {
            l3_entry_cfg_t h = {};
            h.ip_addr = 0x0b000000u + uint32_t(i);
            h.hw_index = -1;
            calls = 0;
            const auto t0 = Clock::now();
            const int rv = hw->l3_add(0, &h, 2);
            hostUs += since(t0);
            hostCalls += calls;
            if (rv < 0) {
                state.SkipWithError("a host add failed");
                l3_fp_calls = &l3_fp_api_calls;
                return;
            }
        }
        state.PauseTiming();
        double one = 0;
        if (!installCost(&one, 50)) {
            state.SkipWithError("a single entry install failed");
            break;
        }
        installUs += one;
        state.ResumeTiming();
    }
    l3_fp_calls = &l3_fp_api_calls;
    const double n = double(state.iterations());
    state.counters["route_us"] = routeUs / (200 * n);
    state.counters["host_us"] = hostUs / (54 * n);
    state.counters["install_us"] = installUs / n;
    state.counters["route_fp_calls"] = routeCalls / (200 * n);
    state.counters["host_fp_calls"] = hostCalls / (54 * n);
    state.counters["route_ratio"] = routeUs / 200 / installUs;
    state.counters["host_ratio"] = hostUs / 54 / installUs;
}
BENCHMARK(BM_RoutesThenHostsBesideInstalls)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp()) {
            std::fprintf(stderr, "l3_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
