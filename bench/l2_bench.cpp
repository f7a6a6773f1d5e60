// The L2 module's adds and lookups over the chip model, by wall clock:
// - dsw_l2_addr_add of random keys into an empty table until the first add finds its bucket full,
//   beside soc_mem_insert of the same keys the same way in the same run: adds and inserts per
//   second, the fill each reached (percent of the 8,192 entries), and the rate ratio. Goal: the
//   add at least 40 % of the insert's rate (it sends two messages, a lookup and the insert,
//   against one), and the same fill within 2 points.
// - dsw_l2_addr_get of a present key (the management interface's lookup of each frame's
//   destination) per second, beside a polled S-channel register read. Goal: 100,000 lookups per
//   second once the S-channel runs in interrupt mode at its own goal.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/debug.h"
#include "dsw/l2/l2.h"
#include "dsw/records.h"
#include "soc/error.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"

namespace {

using Clock = std::chrono::steady_clock;

void randomKey(std::mt19937_64 &rng, uint8_t mac[6], int *vid) {
    const uint64_t r = rng();
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(r >> (8 * i));
    mac[0] &= 0xfe;  // an individual address
    *vid = int(uint32_t(r >> 48) % 4095 + 1);
}

// Random keys until the first full bucket: the count, or -1 on another failure.
template <typename Add>
int fillUntilFull(std::mt19937_64 &rng, Add add) {
    int count = 0;
    for (;;) {
        uint8_t mac[6];
        int vid = 0;
        randomKey(rng, mac, &vid);
        const int rv = add(mac, vid);
        if (rv == SOC_E_FULL) return count;
        if (rv < 0) return -1;
        ++count;
    }
}

void BM_L2AddrAddBesideInsert(benchmark::State &state) {
    uint64_t seed = 11101;
    const int entries = SOC_MEM_INDEX_MAX(0, L2Xm) + 1;
    double adds = 0, inserts = 0;
    Clock::duration addTime{}, insertTime{};
    int runs = 0;
    for (auto _ : state) {
        // Both halves of a run take the same keys, so both should stop at the same fill.
        std::mt19937_64 rng(++seed);
        soc_fb_l2x_delete_all(0);
        auto t0 = Clock::now();
        const int a = fillUntilFull(rng, [](uint8_t *mac, int vid) {
            dsw_l2_addr_t r;
            dsw_l2_addr_t_init(&r, mac, dsw_vlan_t(vid));
            r.port = 5;
            return dsw_l2_addr_add(0, &r);
        });
        auto t1 = Clock::now();
        soc_fb_l2x_delete_all(0);
        rng.seed(seed);
        auto t2 = Clock::now();
        const int i = fillUntilFull(rng, [](uint8_t *mac, int vid) {
            uint32_t e[SOC_MAX_MEM_WORDS] = {};
            soc_mem_mac_addr_set(0, L2Xm, e, MAC_ADDRf, mac);
            soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, uint32_t(vid));
            soc_mem_field32_set(0, L2Xm, e, TGID_PORTf, 5);
            soc_mem_field32_set(0, L2Xm, e, VALIDf, 1);
            return soc_mem_insert(0, L2Xm, COPYNO_ALL, e);
        });
        auto t3 = Clock::now();
        if (a < 0 || i < 0) {
            state.SkipWithError("add or insert failed");
            break;
        }
        adds += a;
        inserts += i;
        addTime += t1 - t0;
        insertTime += t3 - t2;
        ++runs;
    }
    soc_fb_l2x_delete_all(0);
    const double addSecs = std::chrono::duration<double>(addTime).count();
    const double insSecs = std::chrono::duration<double>(insertTime).count();
    const double addRate = addSecs > 0 ? adds / addSecs : 0.0;
    const double insRate = insSecs > 0 ? inserts / insSecs : 0.0;
    state.counters["adds_per_s"] = addRate;
    state.counters["inserts_per_s"] = insRate;
    state.counters["rate_ratio"] = insRate > 0 ? addRate / insRate : 0.0;
    state.counters["add_fill_percent"] = runs > 0 ? 100.0 * adds / runs / entries : 0.0;
    state.counters["insert_fill_percent"] = runs > 0 ? 100.0 * inserts / runs / entries : 0.0;
}
BENCHMARK(BM_L2AddrAddBesideInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_L2AddrGetBesideSchanRead(benchmark::State &state) {
    soc_fb_l2x_delete_all(0);
    uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x0a};
    dsw_l2_addr_t r;
    dsw_l2_addr_t_init(&r, mac, 1);
    r.port = 5;
    if (dsw_l2_addr_add(0, &r) < 0) state.SkipWithError("add failed");
    constexpr int kBatch = 256;
    Clock::duration gets{}, reads{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            dsw_l2_addr_t out;
            if (dsw_l2_addr_get(0, mac, 1, &out) != 0) {
                state.SkipWithError("get failed");
                break;
            }
            benchmark::DoNotOptimize(out);
        }
        auto t1 = Clock::now();
        benchunit::schanReads(kBatch);
        auto t2 = Clock::now();
        gets += t1 - t0;
        reads += t2 - t1;
    }
    soc_fb_l2x_delete_all(0);
    const double n = double(state.iterations()) * kBatch;
    const double getSecs = std::chrono::duration<double>(gets).count();
    const double readSecs = std::chrono::duration<double>(reads).count();
    state.counters["gets_per_s"] = getSecs > 0 ? n / getSecs : 0.0;
    state.counters["schan_reads_per_s"] = readSecs > 0 ? n / readSecs : 0.0;
}
BENCHMARK(BM_L2AddrGetBesideSchanRead);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp()) {
            std::fprintf(stderr, "l2_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
