// The chip shell's Dump command over the chip model:
// - `dump File=... l2x` of the whole L2 table, every one of its 8,192 entries valid, written to a
//   file on a RAM disk, beside the floor of the same 8,192 soc_mem_read calls with
//   soc_mem_entry_dump into a memory print sink in the same run. Goal: the command at most 1.5x
//   the floor (counter "ratio"); "entries_per_s" is the command's rate.
// - `dump soc` over every register instance, beside soc_reg32_read of the same addresses. Goal:
//   at most 3x per instance (counter "ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "soc/chip_ids.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

using Clock = std::chrono::steady_clock;

bool switch_up = false;  // set by main before the benchmarks run

// Where the driver's print routine writes: to printk, as in the image (into the dump's file
// while the command runs), or formatted into memory (the floor).
bool to_memory = false;
char sink[512];
int driverOut(uint32_t flags, const char *format, va_list args) {
    if (flags != 0) return 0;
    if (to_memory) return std::vsnprintf(sink, sizeof sink, format, args);
    return vprintk(format, args);
}

int command(const char *text) {
    char line[160];
    std::snprintf(line, sizeof line, "%s", text);
    return sh_process_command(0, line);
}

// Every L2 entry valid, each with an address of its own.
bool fillL2() {
    const int n = SOC_MEM_INDEX_MAX(0, L2Xm) + 1;
    for (int i = 0; i < n; i++) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        uint32_t mac[2] = {uint32_t(i) | 0x01000000u, 0x0002};
        soc_mem_field_set(0, L2Xm, e, MAC_ADDRf, mac);
        soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, 1);
        soc_mem_field32_set(0, L2Xm, e, VALIDf, 1);
        if (soc_mem_write(0, L2Xm, COPYNO_ALL, i, e) < 0) return false;
    }
    return true;
}

void BM_DumpL2ToFileBesideReads(benchmark::State &state) {
    if (!switch_up || !fillL2()) {
        state.SkipWithError("unit 0 or its L2 table did not come up");
        return;
    }
    const int n = SOC_MEM_INDEX_MAX(0, L2Xm) + 1;
    double dumpTime = 0, floorTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const int rv = command("dump File=DB:/l2x.txt l2x");
        auto t1 = Clock::now();
        if (rv != 0) {
            state.SkipWithError("the dump failed");
            return;
        }
        to_memory = true;
        uint32_t e[SOC_MAX_MEM_WORDS];
        for (int i = 0; i < n; i++) {
            soc_mem_read(0, L2Xm, COPYNO_ALL, i, e);
            soc_mem_entry_dump(0, L2Xm, e);
        }
        to_memory = false;
        benchmark::DoNotOptimize(sink[0]);
        auto t2 = Clock::now();
        dumpTime += std::chrono::duration<double>(t1 - t0).count();
        floorTime += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = floorTime > 0 ? dumpTime / floorTime : 0;
    state.counters["entries_per_s"] =
        dumpTime > 0 ? double(n) * double(state.iterations()) / dumpTime : 0;
    state.counters["dump_ms"] = 1e3 * dumpTime / double(state.iterations());
    state.counters["floor_ms"] = 1e3 * floorTime / double(state.iterations());
}
BENCHMARK(BM_DumpL2ToFileBesideReads)->Unit(benchmark::kMillisecond)->UseRealTime();

int collect(int, soc_regaddrinfo_t *ainfo, void *data) {
    static_cast<std::vector<uint32_t> *>(data)->push_back(ainfo->addr);
    return 0;
}

void BM_DumpSocBesideReads(benchmark::State &state) {
    if (!switch_up) {
        state.SkipWithError("unit 0 did not come up");
        return;
    }
    std::vector<uint32_t> addrs;
    soc_reg_iterate(0, collect, &addrs);
    double dumpTime = 0, readTime = 0;
    printk_cons_enable(0);
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(command("dump soc"));
        auto t1 = Clock::now();
        uint32_t v = 0;
        for (uint32_t a : addrs) soc_reg32_read(0, a, &v);
        benchmark::DoNotOptimize(v);
        auto t2 = Clock::now();
        dumpTime += std::chrono::duration<double>(t1 - t0).count();
        readTime += std::chrono::duration<double>(t2 - t1).count();
    }
    printk_cons_enable(1);
    state.counters["ratio"] = readTime > 0 ? dumpTime / readTime : 0;
    state.counters["instances"] = double(addrs.size());
    state.counters["dump_us_per_instance"] =
        addrs.empty() ? 0 : 1e6 * dumpTime / double(state.iterations()) / double(addrs.size());
}
BENCHMARK(BM_DumpSocBesideReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp(driverOut)) {
            std::fprintf(stderr, "shell_dump_bench: unit 0 did not come up\n");
            return false;
        }
        // 8,192 entries of about 300 characters: a RAM disk of 8 MB.
        BLK_DEV *blk = ramDevCreate(nullptr, 512, 0, 16384, 0);
        if (blk == nullptr || dosFsMkfs("DB:", blk) == nullptr) {
            std::fprintf(stderr, "shell_dump_bench: no RAM disk\n");
            return false;
        }
        cmdlist_init();
        switch_up = true;
        return true;
    });
}
