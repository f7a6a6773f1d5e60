// SEArch of a byte pattern over a full L2 table (8,192 valid entries) with the console output
// discarded, beside 8,192 soc_mem_read calls of the same table, both timed in each iteration.
// Goal: the search at most 1.5x the reads' time (counter "ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_unit.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "shell/regs/symtab.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

soc_mem_t l2 = -1;

bool tableFull() {
    static const bool up = [] {
        benchtask::startClock();
        // The unit is attached by the program's start (runBenchmarks).
        if (soc_reset_init(0) != 0) return false;
        cmdlist_init();
        init_symtab();
        if (parse_memory_name(0, &l2, "L2_ENTRY", nullptr) != 0) return false;
        const int n = SOC_MEM_INDEX_MAX(0, l2) + 1;
        const int words = SOC_MEM_WORDS(0, l2);
        std::vector<uint32_t> buf(size_t(n) * words, 0);
        soc_field_t valid = -1, mac = -1;
        for (soc_field_t f = 0; f < NUM_SOC_FIELD; f++) {
            if (soc_fieldnames[f] == nullptr) continue;
            if (std::strcmp(soc_fieldnames[f], "VALID") == 0) valid = f;
            if (std::strcmp(soc_fieldnames[f], "MAC_ADDR") == 0) mac = f;
        }
        for (int i = 0; i < n; i++) {
            uint32_t *e = &buf[size_t(i) * words];
            soc_mem_field32_set(0, l2, e, valid, 1);
            const uint32_t m[2] = {0x10000u + uint32_t(i), 0x0200u};
            soc_mem_field_set(0, l2, e, mac, m);
        }
        for (int i = 0; i < n; i++)
            if (soc_mem_write(0, l2, -1, i, &buf[size_t(i) * words]) != 0) return false;
        return true;
    }();
    return up;
}

void BM_SearchBesideReads(benchmark::State &state) {
    if (!tableFull()) {
        state.SkipWithError("unit 0 or its L2 table did not come up");
        return;
    }
    const int n = SOC_MEM_INDEX_MAX(0, l2) + 1;
    double searchTime = 0, readTime = 0;
    printk_cons_enable(0);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        char line[] = "search L2_ENTRY 0x020000011234";
        benchmark::DoNotOptimize(sh_process_command(0, line));
        auto t1 = std::chrono::steady_clock::now();
        uint32_t e[SOC_MAX_MEM_WORDS];
        for (int i = 0; i < n; i++) soc_mem_read(0, l2, -1, i, e);
        benchmark::DoNotOptimize(e[0]);
        auto t2 = std::chrono::steady_clock::now();
        searchTime += std::chrono::duration<double>(t1 - t0).count();
        readTime += std::chrono::duration<double>(t2 - t1).count();
    }
    printk_cons_enable(1);
    state.counters["ratio"] = readTime > 0 ? searchTime / readTime : 0;
    state.counters["search_ms"] = 1e3 * searchTime / double(state.iterations());
    state.counters["reads_ms"] = 1e3 * readTime / double(state.iterations());
}
BENCHMARK(BM_SearchBesideReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "shell_search_bench");
}
