// Table entries per second through the chip model: single reads over the S-channel, range reads
// by table DMA and range writes by SLAM, each over a whole table (VLAN_TAB, 4096 entries of two
// words, uncached). The counter entries_per_s is what to compare; the DMA and SLAM rows also give
// their speed in single reads (ratio_to_single).
#include <chrono>
#include <vector>

#include "bench/bench_unit.h"
#include "soc/drv/cm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr soc_mem_t kMem = VLAN_TABm;

int entries() {
    return SOC_MEM_INDEX_MAX(0, kMem) + 1;
}

uint32_t *dmaBuffer() {
    static uint32_t *buf =
        static_cast<uint32_t *>(soc_cm_salloc(0, entries() * SOC_MEM_WORDS(0, kMem) * 4, "bench"));
    return buf;
}

double singleSeconds(int n) {
    uint32_t e[SOC_MAX_MEM_WORDS];
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) soc_mem_read(0, kMem, COPYNO_ALL, i % entries(), e);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_SingleRead(benchmark::State &state) {
    double secs = 0;
    int64_t n = 0;
    for (auto _ : state) {
        secs += singleSeconds(256);
        n += 256;
    }
    state.counters["entries_per_s"] = secs > 0 ? double(n) / secs : 0.0;
}
BENCHMARK(BM_SingleRead);

// A whole-table transfer per iteration; `read` picks table DMA or SLAM.
void rangeBench(benchmark::State &state, bool read) {
    uint32_t *buf = dmaBuffer();
    double secs = 0;
    int64_t n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        int rv = read ? soc_mem_read_range(0, kMem, COPYNO_ALL, 0, entries() - 1, buf)
                      : soc_mem_write_range(0, kMem, COPYNO_ALL, 0, entries() - 1, buf);
        secs += std::chrono::duration<double>(Clock::now() - t0).count();
        if (rv < 0) {
            state.SkipWithError("transfer failed");
            return;
        }
        n += entries();
    }
    double rate = secs > 0 ? double(n) / secs : 0.0;
    double single = 256 / singleSeconds(256);
    state.counters["entries_per_s"] = rate;
    state.counters["ratio_to_single"] = single > 0 ? rate / single : 0.0;
}

void BM_DmaRangeRead(benchmark::State &state) {
    rangeBench(state, true);
}
BENCHMARK(BM_DmaRangeRead);

void BM_SlamRangeWrite(benchmark::State &state) {
    rangeBench(state, false);
}
BENCHMARK(BM_SlamRangeWrite);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "mem_range_bench");
}
