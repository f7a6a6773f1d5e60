// An SNMP walk of the statistics: dsw_stat_get over the 104 kinds on the 54 ports (5,616 reads)
// per walk, against a loop of soc_counter_get reading two counters per kind and port (the
// typical two-term sum) over the same ports, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "soc/counter/counter.h"

namespace {

constexpr int kPorts = 54;
constexpr int kKinds = 104;

void BM_StatWalk(benchmark::State &state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int port = 0; port < kPorts; ++port) {
            for (int kind = 0; kind < kKinds; ++kind) {
                uint64_t v = 0;
                if (dsw_stat_get(0, port, kind, &v) == 0) sum += v;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPorts * kKinds);
}
BENCHMARK(BM_StatWalk)->Unit(benchmark::kMicrosecond);

void BM_CounterGetLoop(benchmark::State &state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int port = 0; port < kPorts; ++port) {
            for (int kind = 0; kind < kKinds; ++kind) {
                uint64_t a = 0, b = 0;
                soc_counter_get(0, port, GR64r, 0, &a);
                soc_counter_get(0, port, GT64r, 0, &b);
                sum += a + b;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPorts * kKinds);
}
BENCHMARK(BM_CounterGetLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::unitUp() || dsw_init(0) < 0) {
            std::fprintf(stderr, "stat_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
