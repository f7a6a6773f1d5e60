// Configuration variable lookups with 500 variables set, as the driver reads its properties:
// names found at the head, in the middle and at the tail of the list, per-unit names formed with
// "%s.%d", and names that are not set (a walk of the whole list).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_task.h"
#include "sal/appl/config.h"

namespace {

constexpr int kVariables = 500;

// Names as the driver's properties look: a base name and per-unit forms of some of them.
std::vector<std::string> &names() {
    static std::vector<std::string> n;
    return n;
}

void fill() {
    sal_config_refresh();
    names().clear();
    char name[64];
    for (int i = 0; i < kVariables; ++i) {
        if (i % 5 == 0)
            std::snprintf(name, sizeof name, "%s.%d", "port_init_speed", i / 5);
        else
            std::snprintf(name, sizeof name, "property_%03d_setting", i);
        names().push_back(name);
        sal_config_set(name, "1");
    }
}

void BM_ConfigGetSpread(benchmark::State &state) {
    fill();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sal_config_get(names()[i].c_str()));
        i = (i + 37) % names().size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConfigGetSpread);

void BM_ConfigGetNewest(benchmark::State &state) {
    fill();
    const char *name = names().back().c_str();
    for (auto _ : state) benchmark::DoNotOptimize(sal_config_get(name));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConfigGetNewest);

void BM_ConfigGetOldest(benchmark::State &state) {
    fill();
    const char *name = names().front().c_str();
    for (auto _ : state) benchmark::DoNotOptimize(sal_config_get(name));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConfigGetOldest);

void BM_ConfigGetPerUnit(benchmark::State &state) {
    fill();
    char name[64];
    int unit = 0;
    for (auto _ : state) {
        std::snprintf(name, sizeof name, "%s.%d", "port_init_speed", unit);
        benchmark::DoNotOptimize(sal_config_get(name));
        unit = (unit + 1) % (kVariables / 5);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConfigGetPerUnit);

void BM_ConfigGetMissing(benchmark::State &state) {
    fill();
    for (auto _ : state) benchmark::DoNotOptimize(sal_config_get("not_a_property"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConfigGetMissing);

}  // namespace

int main(int argc, char **argv) {
    // The store allocates from the platform's memory: run as a kernel task.
    return benchtask::runAsTask(argc, argv, {}, [] { sal_config_refresh(); });
}
