// Field-processor groups over the chip model, in one run:
// - the pass-through group (DstMac, InPorts, OuterVlan, InnerVlan, EtherType, DstPort; double
//   wide at priority 6) created and destroyed: time and S-channel operations (counted by the
//   model) of each;
// - an Auto-mode create of a set no width offers (SrcIp6, DstIp6, SrcMac, DstMac, UserDefined0,
//   UserDefined1): the single walk, the double search and the triple walk with a double search
//   per candidate, ending in -14. Its time and its ratio to the pass-through create ("ratio").
//   Goal: at most 100, so that a hopeless set never holds the caller.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/field.h"
#include "host/chip/chip.h"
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
