// Hosts and routes as field-processor rules over the chip model, in one run: the L3 module's
// routing rules built afresh, then 200 IPv4 routes added from the longest prefix down (lengths
// 32 to 8; once group 0 is full each insert moves a route into group 1), then 54 hosts, filling
// all 254 slots. Counters: time and field-processor calls per route add and per host add, the
// time of a single field-processor entry install (with its removal) in a group of its own, and
// the ratios route/install and host/install, and the S-channel operations of each (the chip
// accesses, which the time follows). Goals: a route add at most 8 install costs, a host
// add at most 2. Then the same fill through the public calls beside the slot-level adds and
// std::map inserts (goal: at most 1.3 times the slot level), and the public reads on the full
// table beside std::map::find and single table reads (goal: at most 6 reads).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/l3/l3.h"
#include "dsw/records.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/drv/control.h"
#include "soc/error.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The routing code's field-processor calls, counted.
int calls = 0;
const l3_fp_calls_t counting = {
    [](int u, dsw_field_qset_t q, int p, int *g) {
        return ++calls, dsw_field_group_create(u, q, p, g);
    },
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

// S-channel operations of unit 0 so far.
uint32_t schanOps() {
    return SOC_CONTROL(0)->stats.schan_op_count;
}

// One install and removal of a plain entry in a group of its own: its time and S-channel
// operations.
bool installCost(double *us, double *ops, int n) {
    dsw_field_qset_t q = {};
    field_qset_add(q, dswFieldQualDstIp);
    int gid = 0, eid = 0;
    if (dsw_field_group_create(0, q, -1, &gid) < 0) return false;
    bool ok = dsw_field_entry_create(0, gid, &eid) >= 0 &&
              dsw_field_qualify_DstIp(0, eid, 0x0a000001, 0xffffffff) >= 0 &&
              dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0) >= 0;
    double total = 0;
    const uint32_t ops0 = schanOps();
    for (int i = 0; ok && i < n; ++i) {
        const auto t0 = Clock::now();
        ok = dsw_field_entry_install(0, eid) >= 0 && dsw_field_entry_remove(0, eid) >= 0;
        total += since(t0);
    }
    *ops = double(schanOps() - ops0) / n;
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
    double routeOps = 0, hostOps = 0, installOps = 0;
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
            const uint32_t ops0 = schanOps();
            const auto t0 = Clock::now();
            const int rv = hw->lpm_add(0, &r, 1);
            routeUs += since(t0);
            routeOps += double(schanOps() - ops0);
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
            const uint32_t ops0 = schanOps();
            const auto t0 = Clock::now();
            const int rv = hw->l3_add(0, &h, 2);
            hostUs += since(t0);
            hostOps += double(schanOps() - ops0);
            hostCalls += calls;
            if (rv < 0) {
                state.SkipWithError("a host add failed");
                l3_fp_calls = &l3_fp_api_calls;
                return;
            }
        }
        state.PauseTiming();
        double one = 0, oneOps = 0;
        if (!installCost(&one, &oneOps, 50)) {
            state.SkipWithError("a single entry install failed");
            break;
        }
        installUs += one;
        installOps += oneOps;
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
    state.counters["route_schan_ops"] = routeOps / (200 * n);
    state.counters["host_schan_ops"] = hostOps / (54 * n);
    state.counters["install_schan_ops"] = installOps / n;
}
BENCHMARK(BM_RoutesThenHostsBesideInstalls)->Unit(benchmark::kMillisecond);

// ---- the public calls beside the slots and beside std::map -----------------------------------

// The calling thread's CPU time in microseconds: the public calls, the slot calls and the model
// behind them all run on it, so that what else the host runs meanwhile stays out of the ratios.
double cpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) * 1e-3;
}
double cpuSince(double t0) {
    return cpuUs() - t0;
}

// A distinct first octet for every route, so that its key stays distinct under its mask.
uint32_t routeAddr(int i) {
    return uint32_t(1 + i) << 24;
}
int routeLen(int i) {
    return 32 - i / 8;
}
uint32_t hostAddr(int i) {
    return 0xd0000000u + uint32_t(i);  // outside every route's first octet
}
uint32_t maskOf(int len) {
    return len == 0 ? 0 : ~(len >= 32 ? 0u : (1u << (32 - len)) - 1u);
}
uint64_t key(uint32_t addr, int len) {
    return uint64_t(addr) << 8 | uint64_t(len);
}

dsw_l3_route_t publicRoute(int i) {
    dsw_l3_route_t r;
    dsw_l3_route_t_init(&r);
    r.ip_addr = routeAddr(i);
    r.ip_mask = maskOf(routeLen(i));
    r.intf = 1;
    r.port_tgid = 25;
    r.mac_addr[5] = 0x40;
    return r;
}
dsw_l3_host_t publicHost(int i) {
    dsw_l3_host_t h;
    dsw_l3_host_t_init(&h);
    h.ip_addr = hostAddr(i);
    h.intf = 1;
    h.port_tgid = 24;
    h.mac_addr[5] = 0x30;
    return h;
}

// The L3 module set up afresh (whatever an earlier run left in the rules), with interface 1.
bool interfaceOne() {
    if (dsw_l3_cleanup(0) < 0 || dsw_l3_init(0) < 0) return false;
    dsw_l3_intf_t i;
    dsw_l3_intf_t_init(&i);
    i.intf_id = 1;
    i.flags = L3_WITH_ID;
    i.vlan = 10;
    i.mac_addr[1] = 0x10;
    i.mac_addr[5] = 0x0a;
    return dsw_l3_intf_create(0, &i) >= 0;
}

bool fillPublic(double *routeUs, double *hostUs) {
    double t0 = cpuUs();
    for (int i = 0; i < 200; ++i) {
        dsw_l3_route_t r = publicRoute(i);
        if (dsw_l3_route_add(0, &r) < 0) return false;
    }
    *routeUs += cpuSince(t0);
    t0 = cpuUs();
    for (int i = 0; i < 54; ++i) {
        dsw_l3_host_t h = publicHost(i);
        if (dsw_l3_host_add(0, &h) < 0) return false;
    }
    *hostUs += cpuSince(t0);
    return true;
}

// Public adds of the 200-route, 54-host fill, the same adds at slot level, and std::map inserts
// of the same keys, in one run (times of the thread's CPU, summed over five fills). Goal: public
// at most 1.3 times the slot-level cost (ratios).
void BM_PublicAddsBesideSlotsAndMap(benchmark::State &state) {
    _dsw_l3_hw_calls_t *hw = _dsw_l3_hw(0);
    if (hw == nullptr || !interfaceOne()) {
        state.SkipWithError("no routing vector or interface");
        return;
    }
    // A first fill programs every rule's entry once (its first priority moves it in the TCAM),
    // so that both timed fills start from the same entries.
    double warm = 0;
    if (!fillPublic(&warm, &warm)) return state.SkipWithError("the first fill failed");
    (void)dsw_l3_route_delete_all(0, nullptr);
    (void)dsw_l3_host_delete_all(0, nullptr);
    double pubRoute = 0, pubHost = 0, slotRoute = 0, slotHost = 0, mapUs = 0;
    for (auto _ : state) {
        if (!fillPublic(&pubRoute, &pubHost)) {
            state.SkipWithError("a public add failed");
            return;
        }
        state.PauseTiming();
        (void)dsw_l3_route_delete_all(0, nullptr);
        (void)dsw_l3_host_delete_all(0, nullptr);
        state.ResumeTiming();
        double t0 = cpuUs();
        for (int i = 0; i < 200; ++i) {
            l3_route_cfg_t r = {};
            r.ip_addr = routeAddr(i);
            r.prefix_len = routeLen(i);
            r.hw_index = -1;
            if (hw->lpm_add(0, &r, 1) < 0) return state.SkipWithError("a slot route add failed");
        }
        slotRoute += cpuSince(t0);
        t0 = cpuUs();
        for (int i = 0; i < 54; ++i) {
            l3_entry_cfg_t h = {};
            h.ip_addr = hostAddr(i);
            h.hw_index = -1;
            if (hw->l3_add(0, &h, 1) < 0) return state.SkipWithError("a slot host add failed");
        }
        slotHost += cpuSince(t0);
        state.PauseTiming();
        for (int i = 0; i < 200; ++i) {
            l3_route_cfg_t r = {};
            r.ip_addr = routeAddr(i);
            r.prefix_len = routeLen(i);
            (void)hw->lpm_del(0, &r);
        }
        for (int i = 0; i < 54; ++i) {
            l3_entry_cfg_t h = {};
            h.ip_addr = hostAddr(i);
            (void)hw->l3_del(0, &h);
        }
        state.ResumeTiming();
        t0 = cpuUs();
        std::map<uint64_t, int> m;
        for (int i = 0; i < 200; ++i) m.emplace(key(routeAddr(i), routeLen(i)), 1);
        for (int i = 0; i < 54; ++i) m.emplace(key(hostAddr(i), 32), 2);
        benchmark::DoNotOptimize(m.size());
        mapUs += cpuSince(t0);
    }
    const double n = double(state.iterations());
    state.counters["public_route_us"] = pubRoute / (200 * n);
    state.counters["slot_route_us"] = slotRoute / (200 * n);
    state.counters["public_host_us"] = pubHost / (54 * n);
    state.counters["slot_host_us"] = slotHost / (54 * n);
    state.counters["map_insert_us"] = mapUs / (254 * n);
    state.counters["route_ratio"] = pubRoute / slotRoute;
    state.counters["host_ratio"] = pubHost / slotHost;
}
BENCHMARK(BM_PublicAddsBesideSlotsAndMap)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reads on the full table: dsw_l3_route_get and dsw_l3_host_find of every entry beside
// std::map::find and beside one S-channel table read (times of the thread's CPU). Goal: a public
// read at most 6 reads' cost.
void BM_PublicReadsOnAFullTable(benchmark::State &state) {
    if (!interfaceOne()) return state.SkipWithError("no interface");
    double unused = 0;
    if (!fillPublic(&unused, &unused)) return state.SkipWithError("the fill failed");
    std::map<uint64_t, int> m;
    for (int i = 0; i < 200; ++i) m.emplace(key(routeAddr(i), routeLen(i)), 1);
    for (int i = 0; i < 54; ++i) m.emplace(key(hostAddr(i), 32), 2);
    double routeUs = 0, hostUs = 0, mapUs = 0, readUs = 0;
    uint32_t entry[SOC_MAX_MEM_WORDS];
    for (auto _ : state) {
        double t0 = cpuUs();
        for (int i = 0; i < 200; ++i) {
            dsw_l3_route_t r = publicRoute(i);
            if (dsw_l3_route_get(0, &r) < 0) return state.SkipWithError("a route read failed");
        }
        routeUs += cpuSince(t0);
        t0 = cpuUs();
        for (int i = 0; i < 54; ++i) {
            dsw_l3_host_t h = publicHost(i);
            if (dsw_l3_host_find(0, &h) < 0) return state.SkipWithError("a host read failed");
        }
        hostUs += cpuSince(t0);
        t0 = cpuUs();
        int found = 0;
        for (int i = 0; i < 200; ++i) found += m.count(key(routeAddr(i), routeLen(i))) != 0;
        for (int i = 0; i < 54; ++i) found += m.count(key(hostAddr(i), 32)) != 0;
        benchmark::DoNotOptimize(found);
        mapUs += cpuSince(t0);
        t0 = cpuUs();
        for (int i = 0; i < 254; ++i) (void)soc_mem_read(0, FP_TCAMm, COPYNO_ALL, i, entry);
        readUs += cpuSince(t0);
    }
    (void)dsw_l3_route_delete_all(0, nullptr);
    (void)dsw_l3_host_delete_all(0, nullptr);
    const double n = double(state.iterations());
    state.counters["route_get_us"] = routeUs / (200 * n);
    state.counters["host_find_us"] = hostUs / (54 * n);
    state.counters["map_find_us"] = mapUs / (254 * n);
    state.counters["table_read_us"] = readUs / (254 * n);
    state.counters["route_reads"] = (routeUs / 200) / (readUs / 254);
    state.counters["host_reads"] = (hostUs / 54) / (readUs / 254);
}
BENCHMARK(BM_PublicReadsOnAFullTable)->Unit(benchmark::kMillisecond);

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
