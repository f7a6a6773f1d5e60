// The L2 shell command over the chip model, with the console output discarded:
// - 1,000 `l2 add` commands of one address each on ge5, beside 1,000 dsw_l2_addr_add calls of
//   the same records in the same run (the table emptied before each half). Goal: the command at
//   most 1.3x the calls' time (counter "ratio").
// - `l2 show` of a table holding 4,000 entries, beside 8,192 soc_mem_read calls of L2X. Goal: the
//   listing at most 1.5x the reads' time (counter "ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/dispatch.h"
#include "dsw/l2/l2.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "soc/chip_ids.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGe5 = 6;

bool switch_up = false;  // set by main before the benchmarks run

bool up() {
    return switch_up;
}

void emptyGe5() {
    dsw_l2_addr_delete_by_port(0, -1, kGe5, DSW_L2_DELETE_STATIC);
}

void macOf(int i, uint8_t mac[6]) {
    const uint8_t m[6] = {0x00, 0x00, 0x01, 0x00, uint8_t(i >> 8), uint8_t(i)};
    std::memcpy(mac, m, 6);
}

int command(const char *text) {
    char line[128];
    std::snprintf(line, sizeof line, "%s", text);
    return sh_process_command(0, line);
}

void BM_L2AddBesideApi(benchmark::State &state) {
    if (!up()) {
        state.SkipWithError("unit 0 did not come up");
        return;
    }
    constexpr int kCount = 1000;
    double cmdTime = 0, apiTime = 0;
    printk_cons_enable(0);
    for (auto _ : state) {
        emptyGe5();
        // The remembered values set by a form that adds nothing (its bitmap is empty).
        command("l2 add PortBitMap=none MACaddress=00:00:01:00:00:00 Vlanid=1 STatic=true");
        auto t0 = Clock::now();
        for (int i = 0; i < kCount; i++) benchmark::DoNotOptimize(command("l2 add PortBitMap=ge5"));
        auto t1 = Clock::now();
        emptyGe5();
        auto t2 = Clock::now();
        for (int i = 0; i < kCount; i++) {
            uint8_t mac[6];
            macOf(i, mac);
            dsw_l2_addr_t a;
            dsw_l2_addr_t_init(&a, mac, 1);
            a.port = kGe5;
            a.flags = DSW_L2_STATIC | DSW_L2_SETPRI;
            benchmark::DoNotOptimize(dsw_l2_addr_add(0, &a));
        }
        auto t3 = Clock::now();
        cmdTime += std::chrono::duration<double>(t1 - t0).count();
        apiTime += std::chrono::duration<double>(t3 - t2).count();
    }
    printk_cons_enable(1);
    emptyGe5();
    state.counters["ratio"] = apiTime > 0 ? cmdTime / apiTime : 0;
    state.counters["command_ms"] = 1e3 * cmdTime / double(state.iterations());
    state.counters["api_ms"] = 1e3 * apiTime / double(state.iterations());
}
BENCHMARK(BM_L2AddBesideApi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_L2ShowBesideReads(benchmark::State &state) {
    if (!up()) {
        state.SkipWithError("unit 0 did not come up");
        return;
    }
    emptyGe5();
    int held = 0;
    for (int i = 0; held < 4000 && i < 20000; i++) {
        uint8_t mac[6] = {0x00, 0x00, 0x02, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
        dsw_l2_addr_t a;
        dsw_l2_addr_t_init(&a, mac, 1);
        a.port = kGe5;
        a.flags = DSW_L2_STATIC;
        if (dsw_l2_addr_add(0, &a) == 0) held++;
    }
    if (held < 4000) {
        state.SkipWithError("the L2 table did not take 4,000 entries");
        return;
    }
    const int n = SOC_MEM_INDEX_MAX(0, L2Xm) + 1;
    double showTime = 0, readTime = 0;
    printk_cons_enable(0);
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(command("l2 show"));
        auto t1 = Clock::now();
        uint32_t e[SOC_MAX_MEM_WORDS];
        for (int i = 0; i < n; i++) soc_mem_read(0, L2Xm, COPYNO_ALL, i, e);
        benchmark::DoNotOptimize(e[0]);
        auto t2 = Clock::now();
        showTime += std::chrono::duration<double>(t1 - t0).count();
        readTime += std::chrono::duration<double>(t2 - t1).count();
    }
    printk_cons_enable(1);
    emptyGe5();
    state.counters["ratio"] = readTime > 0 ? showTime / readTime : 0;
    state.counters["show_ms"] = 1e3 * showTime / double(state.iterations());
    state.counters["reads_ms"] = 1e3 * readTime / double(state.iterations());
}
BENCHMARK(BM_L2ShowBesideReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp()) {
            std::fprintf(stderr, "shell_l2_bench: unit 0 did not come up\n");
            return false;
        }
        cmdlist_init();
        switch_up = true;
        return true;
    });
}
