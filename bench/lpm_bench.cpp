// The LPM route table manager on the L3 test chip (test/chip/dir56218_l3.yaml), unit 0 over the
// chip model.
// Worst-case inserts: a table of 64 usable rows whose zones (IPv4 prefix lengths 0 to 31 of one
// VRF) all hold routes, built from the shortest prefix up so that the only free rows lie in the
// shortest zones; then a /32, a new longest prefix, which moves one row per zone between it and
// the zone that gives a free row. Counters: the zones moved, the row writes of the insert (from
// the rows' contents before and after), its S-channel operations (reads and writes), the time of
// the insert beside one L3_DEFIP row write of
// the same run, and the goal: at most 1.5 x (zones moved + 1) row writes of time (`ratio` below
// `goal`). The manager moves rows from its copy of what it wrote, so the insert's S-channel
// operations are its row writes and the index look-up of the new key. Argument 1: every route
// shows a hit and was looked up before (as a route walk does), which lets the caller clear the
// hit in the row; the moves then read each of those rows back from the chip once.
// Index look-ups: a match of each stored route reads exactly the rows of its chain up to its node
// and then the route's row (`reads_per_expected` is 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "host/chip/chip.h"
#include "soc/chip.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/chip/dir56218_l3.h"

namespace {

constexpr int kRows = 64;

struct Row {
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
};

Row route(uint32_t addr, int len, uint32_t hit = 0) {
    Row r;
    soc_mem_field32_set(0, L3_DEFIPm, r.w, HIT0f, hit);
    const uint32_t mask = len == 0 ? 0u : 0xffffffffu << (32 - len);
    soc_mem_field32_set(0, L3_DEFIPm, r.w, VALID0f, 1);
    soc_mem_field32_set(0, L3_DEFIPm, r.w, IP_ADDR0f, addr & mask);
    soc_mem_field32_set(0, L3_DEFIPm, r.w, IP_ADDR_MASK0f, mask);
    soc_mem_field32_set(0, L3_DEFIPm, r.w, VRF_ID_0f, 5);
    soc_mem_field32_set(0, L3_DEFIPm, r.w, VRF_ID_MASK0f, 1023);
    soc_mem_field32_set(0, L3_DEFIPm, r.w, NEXT_HOP_INDEX0f, uint32_t(len + 1));
    return r;
}

bool up() {
    benchtask::startClock();
    soc_base_driver_table[soc_chip_type_to_index(26)] = &soc_driver_dir56218_l3;
    testchip::setFeature(soc_feature_lpm_tcam, true);
    if (!benchunit::unitUp()) return false;
    const soc_mem_info_t *mi = soc_mem_info(0, L3_DEFIPm);
    for (int blk = mi->minblock; blk <= mi->maxblock; ++blk) {
        if (((mi->blocks >> blk) & 1u) &&
            !chip::switchChip().addTableStorage(soc_mem_addr(0, L3_DEFIPm, blk, 0),
                                                mi->index_max + 1, 8)) {
            return false;
        }
    }
    SOC_CONTROL(0)->max_vrf = 1023;
    SOC_MEM_INDEX_MAX(0, L3_DEFIPm) = kRows - 1;
    return true;
}

// The table's rows, to count what an insert changed.
std::vector<Row> rows() {
    std::vector<Row> out(kRows);
    for (int i = 0; i < kRows; ++i) soc_mem_read(0, L3_DEFIPm, COPYNO_ALL, i, out[size_t(i)].w);
    return out;
}

void BM_LpmWorstCaseInsert(benchmark::State &state) {
    double insertNs = 0, writeNs = 0, moved = 0, writes = 0, ops = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        soc_fb_lpm_init(0);
        const Row zero;
        for (int i = 0; i < kRows; ++i) soc_mem_write(0, L3_DEFIPm, COPYNO_ALL, i, zero.w);
        const uint32_t hit = state.range(0) == 1 ? 1 : 0;
        for (int len = 0; len < 32; ++len) soc_fb_lpm_insert(0, route(0x80000000u, len, hit).w);
        if (hit) {
            for (int len = 0; len < 32; ++len) {
                Row out;
                int slot = -1;
                soc_fb_lpm_match(0, route(0x80000000u, len).w, out.w, &slot);
            }
        }
        std::vector<int> starts(33);
        for (int len = 0; len < 32; ++len)
            starts[size_t(len)] = soc_fb_lpm_zones(0)[99 + len].start;
        const std::vector<Row> before = rows();
        Row r = route(0xc0a80101u, 32);
        state.ResumeTiming();
        const uint64_t s0 = chip::switchChip().schanStarts();
        auto t0 = std::chrono::steady_clock::now();
        const int rv = soc_fb_lpm_insert(0, r.w);
        auto t1 = std::chrono::steady_clock::now();
        ops += double(chip::switchChip().schanStarts() - s0);
        soc_mem_write(0, L3_DEFIPm, COPYNO_ALL, kRows - 1, before[kRows - 1].w);
        auto t2 = std::chrono::steady_clock::now();
        state.PauseTiming();
        if (rv != 0) state.SkipWithError("insert failed");
        insertNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        writeNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
        for (int len = 0; len < 32; ++len) {
            if (soc_fb_lpm_zones(0)[99 + len].start != starts[size_t(len)]) moved += 1;
        }
        const std::vector<Row> after = rows();
        for (int i = 0; i < kRows; ++i) {
            if (std::memcmp(before[size_t(i)].w, after[size_t(i)].w, sizeof(Row)) != 0) writes += 1;
        }
        ++runs;
        state.ResumeTiming();
    }
    if (runs == 0) return;
    state.counters["zones_moved"] = moved / runs;
    state.counters["rows_changed"] = writes / runs;
    state.counters["schan_ops"] = ops / runs;
    state.counters["insert_us"] = insertNs / runs / 1000.0;
    state.counters["row_write_us"] = writeNs / runs / 1000.0;
    state.counters["ratio"] = insertNs / writeNs;
    state.counters["goal"] = 1.5 * (moved / runs + 1);
}
BENCHMARK(BM_LpmWorstCaseInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LpmIndexLookup(benchmark::State &state) {
    soc_fb_lpm_init(0);
    std::vector<Row> routes;
    for (int i = 0; i < 48; ++i) {
        routes.push_back(route(0x0a000000u + uint32_t(i) * 0x100u, 24));
        soc_fb_lpm_insert(0, routes.back().w);
    }
    const soc_fb_lpm_index_t *ix = soc_fb_lpm_index(0);
    double reads = 0, expected = 0;
    for (auto _ : state) {
        for (const Row &r : routes) {
            Row out;
            int slot = -1;
            const uint64_t s0 = chip::switchChip().schanStarts();
            soc_fb_lpm_match(0, const_cast<uint32_t *>(r.w), out.w, &slot);
            reads += double(chip::switchChip().schanStarts() - s0);
            // The chain up to the route's node, then its row.
            uint32_t key[SOC_FB_LPM_KEY_WORDS] = {
                soc_mem_field32_get(0, L3_DEFIPm, r.w, IP_ADDR0f),
                soc_mem_field32_get(0, L3_DEFIPm, r.w, IP_ADDR_MASK0f), 0, SOC_FB_LPM_IP4_KEY_WORD3,
                soc_mem_field32_get(0, L3_DEFIPm, r.w, VRF_ID_0f)};
            int n = ix->bucket_table[_soc_fb_lpm_key_crc(key) % uint32_t(ix->bucket_count)];
            int walked = 1;
            while (n != slot && n != SOC_FB_LPM_NO_NODE) {
                n = ix->link_table[n & 0x3fff];
                ++walked;
            }
            expected += walked + 1;
        }
    }
    state.counters["reads_per_lookup"] = reads / (double(state.iterations()) * routes.size());
    state.counters["reads_per_expected"] = reads / expected;
}
BENCHMARK(BM_LpmIndexLookup);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (up()) return true;
        std::fprintf(stderr, "lpm_bench: unit 0 on the L3 test chip did not come up\n");
        return false;
    });
}
