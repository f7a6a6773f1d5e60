// Field-processor groups over the chip model, in one run:
// - the pass-through group (DstMac, InPorts, OuterVlan, InnerVlan, EtherType, DstPort; double
//   wide at priority 6) created and destroyed: time and S-channel operations (counted by the
//   model) of each;
// - an Auto-mode create of a set no width offers (SrcIp6, DstIp6, SrcMac, DstMac, UserDefined0,
//   UserDefined1): the single walk, the double search and the triple walk with a double search
//   per candidate, ending in -14. Its time and its ratio to the pass-through create ("ratio").
//   Goal: at most 100, so that a hopeless set never holds the caller.
// - one field-counter collection pass (the 1,024 rows of FP_COUNTER_TABLE in two range reads,
//   folded into the 64-bit counters under the field lock) beside one port-counter pass by
//   statistics DMA of the 54 ports, in the same run: their times and the ratio field/port
//   ("ratio"). Goal: at most 1, since the counter thread runs both on every pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/field.h"
#include "host/chip/chip.h"
#include "sal/core/thread.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "soc/error.h"

namespace {

using Clock = std::chrono::steady_clock;

dsw_field_qset_t qset(std::initializer_list<int> quals) {
    dsw_field_qset_t q = {};
    for (int x : quals) field_qset_add(q, x);
    return q;
}

double since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void BM_PassThroughGroupBesideHopelessSet(benchmark::State &state) {
    const dsw_field_qset_t pass =
        qset({dswFieldQualDstMac, dswFieldQualInPorts, dswFieldQualOuterVlan, dswFieldQualInnerVlan,
              dswFieldQualEtherType, dswFieldQualDstPort});
    const dsw_field_qset_t hopeless =
        qset({dswFieldQualSrcIp6, dswFieldQualDstIp6, dswFieldQualSrcMac, dswFieldQualDstMac,
              dswFieldQualUserDefined0, dswFieldQualUserDefined1});
    double createUs = 0, destroyUs = 0, hopelessUs = 0;
    uint64_t createOps = 0, destroyOps = 0;
    for (auto _ : state) {
        int gid = 0, other = 0;
        uint64_t ops = chip::switchChip().schanStarts();
        auto t0 = Clock::now();
        const int rv = dsw_field_group_create_mode(0, pass, 6, DSW_FIELD_GROUP_MODE_DOUBLE, &gid);
        createUs += since(t0);
        createOps += chip::switchChip().schanStarts() - ops;
        if (rv != SOC_E_NONE) {
            state.SkipWithError("the pass-through group was refused");
            return;
        }
        ops = chip::switchChip().schanStarts();
        t0 = Clock::now();
        dsw_field_group_destroy(0, gid);
        destroyUs += since(t0);
        destroyOps += chip::switchChip().schanStarts() - ops;
        t0 = Clock::now();
        const int rv2 =
            dsw_field_group_create_mode(0, hopeless, -1, DSW_FIELD_GROUP_MODE_AUTO, &other);
        hopelessUs += since(t0);
        if (rv2 != SOC_E_RESOURCE) {
            state.SkipWithError("the hopeless set did not end in -14");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["create_us"] = createUs / n;
    state.counters["destroy_us"] = destroyUs / n;
    state.counters["schan_create"] = double(createOps) / n;
    state.counters["schan_destroy"] = double(destroyOps) / n;
    state.counters["hopeless_us"] = hopelessUs / n;
    const double ratio = createUs > 0 ? hopelessUs / createUs : 0.0;
    state.counters["ratio"] = ratio;
    if (ratio > 100.0) state.SkipWithError("the hopeless set costs more than 100 creates");
}
BENCHMARK(BM_PassThroughGroupBesideHopelessSet)->Unit(benchmark::kMillisecond);

// The port counters set up as the counter thread would, without the thread.
bool portCollectionUp() {
    static const bool up = [] {
        soc_control_t *soc = SOC_CONTROL(0);
        soc->counter_pbmp = pbmp_t{{0xffffffffu, 0x3fffffu}};
        soc->counter_flags = COUNTER_FLAG_DMA;
        if (soc->counter_intr == nullptr) soc->counter_intr = sal_sem_create("counter_intr", 1, 0);
        return soc->counter_intr != nullptr && counter_stat_dma_setup(0) == 0;
    }();
    return up;
}

bool portPass() {
    soc_control_t *soc = SOC_CONTROL(0);
    if (counter_stat_dma_pass(0, 1000000) < 0) return false;
    sal_mutex_take(soc->counter_lock, -1);
    const int rv = soc_counter_collect64(0, 0);
    sal_mutex_give(soc->counter_lock);
    return rv >= 0;
}

void BM_FieldCounterPassBesidePortPass(benchmark::State &state) {
    if (!portCollectionUp()) {
        state.SkipWithError("port counter collection did not start");
        return;
    }
    double fieldUs = 0, portUs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        _dsw_esw_fp_counters_collect(0);
        fieldUs += since(t0);
        t0 = Clock::now();
        if (!portPass()) {
            state.SkipWithError("the port pass failed");
            return;
        }
        portUs += since(t0);
    }
    const double n = double(state.iterations());
    state.counters["field_us"] = fieldUs / n;
    state.counters["port_us"] = portUs / n;
    const double ratio = portUs > 0 ? fieldUs / portUs : 0.0;
    state.counters["ratio"] = ratio;
    if (ratio > 1.0) state.SkipWithError("the field pass costs more than the port pass");
}
BENCHMARK(BM_FieldCounterPassBesidePortPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp()) {
            std::fprintf(stderr, "field_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
