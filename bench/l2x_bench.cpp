// L2 inserts through the keyed-table interface and the chip model's L2 block: random keys into an
// empty table until the first insert finds its bucket full. Counters: inserts per second and the
// fill of the table reached (percent of its 8,192 entries) at that point, averaged over the runs;
// the rate is by wall clock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "bench/bench_unit.h"
#include "soc/error.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"

namespace {

void randomEntry(std::mt19937_64 &rng, uint32_t *e) {
    e[0] = e[1] = e[2] = 0;
    uint64_t r = rng();
    uint8_t mac[6];
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(r >> (8 * i));
    soc_mem_mac_addr_set(0, L2Xm, e, MAC_ADDRf, mac);
    soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, uint32_t(r >> 48) % 4095 + 1);
    soc_mem_field32_set(0, L2Xm, e, VALIDf, 1);
}

void BM_L2InsertUntilFullBucket(benchmark::State &state) {
    std::mt19937_64 rng(56218);
    double inserted = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (soc_fb_l2x_delete_all(0) < 0) state.SkipWithError("clear failed");
        state.ResumeTiming();
        for (;;) {
            uint32_t e[3];
            randomEntry(rng, e);
            int rv = soc_mem_insert(0, L2Xm, COPYNO_ALL, e);
            if (rv == SOC_E_FULL) break;
            if (rv < 0) {
                state.SkipWithError("insert failed");
                break;
            }
            ++inserted;
        }
        ++runs;
    }
    int entries = SOC_MEM_INDEX_MAX(0, L2Xm) + 1;
    state.counters["inserts_per_s"] = benchmark::Counter(inserted, benchmark::Counter::kIsRate);
    state.counters["fill_percent"] = runs > 0 ? 100.0 * inserted / runs / entries : 0.0;
}
BENCHMARK(BM_L2InsertUntilFullBucket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "l2x_bench");
}
