// An SNMP walk of the statistics: dsw_stat_get over the 104 kinds on the 54 ports (5,616 reads)
// per walk, against the same sums read directly: a loop of soc_counter_get over each kind's own
// counters on the gigabit ports, and the DMA counters of the CPU port, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/stat.h"
#include "soc/drv/control.h"
#include "soc/counter/counter.h"

namespace {

// Times two ways of producing one grand total of unit 0's statistics. The first asks the switch
// API for each port and kind; the second adds up the underlying counters itself, from a table
// built before timing starts. Both rows visit the same ports and kinds and report the same item
// count, so their times compare directly. The set-up in main brings the unit up first, since both
// rows read its live state.
constexpr int kPorts = 54;
constexpr int kKinds = 104;

void BM_StatWalk(benchmark::State &state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int port = 0; port < kPorts; ++port) {
            for (int kind = 0; kind < kKinds; ++kind) {
                uint64_t v = 0;
                // A kind whose read fails on a port adds nothing, but it still counts as an item
                // below.
                if (dsw_stat_get(0, port, kind, &v) == 0) sum += v;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPorts * kKinds);
}
BENCHMARK(BM_StatWalk)->Unit(benchmark::kMicrosecond);

// The counters each kind sums on a gigabit port, in the getter's order (kind 11's queue count
// adds nothing on this chip); the custom kinds 80..100 read their debug counters.
struct Kind {
    int n;
    int reg[5];
};
// The row's position is the kind, so empty rows must stay as placeholders: kind 5 has n = 0 and
// adds nothing, while kind 4 adds five counters. Dropping a row would shift every later kind, and
// the missing tail would be zero-filled without a compile error.
constexpr Kind kSums[80] = {
    {1, {GRBYTr}},
    {1, {GRUCr}},
    {2, {GRMCAr, GRBCAr}},
    {1, {RDBGC0r}},
    {5, {GRUNDr, GRFRGr, GRFCSr, GRMTUEr, GRJBRr}},
    {0, {}},
    {1, {GTBYTr}},
    {1, {GTUCr}},
    {2, {GTMCAr, GTBCAr}},
    {2, {GTEDFr, TDBGC3r}},
    {1, {GTXCLr}},
    {0, {}},
    {2, {RIPC4r, RIPC6r}},
    {2, {RIPHE4r, RIPHE6r}},
    {1, {TDBGC4r}},
    {4, {RIPHE4r, RIPD4r, RIPHE6r, RIPD6r}},
    {1, {GTEDFr}},
    {2, {GRMTUEr, GTOVRr}},
    {1, {GRPKTr}},
    {1, {GTPKTr}},
    {4, {RDISCr, RIPD4r, RIPD6r, RPORTDr}},
    {1, {RDISCr}},
    {2, {GRMCAr, GTMCAr}},
    {2, {GRBCAr, GTBCAr}},
    {1, {GRUNDr}},
    {1, {GRFRGr}},
    {2, {GR64r, GT64r}},
    {2, {GR127r, GT127r}},
    {2, {GR255r, GT255r}},
    {2, {GR511r, GT511r}},
    {2, {GR1023r, GT1023r}},
    {2, {GR1518r, GT1518r}},
    {2, {GROVRr, GTOVRr}},
    {1, {GRJBRr}},
    {2, {GRBYTr, GTBYTr}},
    {2, {GRPKTr, GTPKTr}},
    {1, {GTNCLr}},
    {1, {GRFCSr}},
    {1, {GTPOKr}},
    {1, {GRPOKr}},
    {1, {GRALNr}},
    {1, {GRFCSr}},
    {1, {GTSCLr}},
    {1, {GTMCLr}},
    {0, {}},
    {1, {GTDFRr}},
    {1, {GTLCLr}},
    {1, {GTXCLr}},
    {0, {}},
    {1, {GRFCRr}},
    {1, {GRMTUEr}},
    {0, {}},
    {1, {GRCDEr}},
    {1, {GRXUOr}},
    {1, {GRXPFr}},
    {1, {GTXPFr}},
    {1, {GRBYTr}},
    {1, {GRUCr}},
    {1, {GRMCAr}},
    {1, {GRBCAr}},
    {1, {GTBYTr}},
    {1, {GTUCr}},
    {1, {GTMCAr}},
    {1, {GTBCAr}},
    {2, {RIPC6r, IMRP6r}},
    {1, {RIPHE6r}},
    {1, {RIPHE6r}},
    {1, {RIPD6r}},
    {1, {TDBGC0r}},
    {1, {TDBGC1r}},
    {1, {IMRP6r}},
    {1, {TDBGC2r}},
    {0, {}},
    {0, {}},
    {0, {}},
    {0, {}},
    {2, {GRMGVr, GTMGVr}},
    {2, {GR2047r, GT2047r}},
    {2, {GR4095r, GT4095r}},
    {2, {GR9216r, GT9216r}},
};

// The bounds are tested in rising order, so each subtraction starts its debug table at entry 0.
// DSW_STAT_CUSTOM_RX0 must not exceed 80, the length of kSums. Kinds 101 to 103 get an empty sum.
Kind kindSum(int kind) {
    if (kind < DSW_STAT_CUSTOM_RX0) return kSums[kind];
    if (kind < DSW_STAT_CUSTOM_TX0) return {1, {dsw_dbg_cntr_rx[kind - DSW_STAT_CUSTOM_RX0].reg}};
    if (kind <= 100) return {1, {dsw_dbg_cntr_tx[kind - DSW_STAT_CUSTOM_TX0].reg}};
    return {0, {}};
}

// The CPU port has only byte and packet totals here, so kinds other than these four give 0.
uint64_t cpuSum(int kind) {
    const soc_control_t *soc = SOC_CONTROL(0);
    switch (kind) {
        case 0:
            return soc->stats.dma_rx_bytes;
        case 1:
            return soc->stats.dma_rx_packets;
        case 6:
            return soc->stats.dma_tx_bytes;
        case 7:
            return soc->stats.dma_tx_packets;
        default:
            return 0;
    }
}

void BM_CounterGetLoop(benchmark::State &state) {
    Kind sums[kKinds];
    // Resolved once, outside the timed loop, so the loop pays for counter reads and not for table
    // lookups.
    for (int kind = 0; kind < kKinds; ++kind) sums[kind] = kindSum(kind);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int kind = 0; kind < kKinds; ++kind) sum += cpuSum(kind);
        // Starts at 1 because port 0, the CPU, was already added through cpuSum.
        for (int port = 1; port < kPorts; ++port) {
            for (const Kind &k : sums) {
                for (int i = 0; i < k.n; ++i) {
                    uint64_t v = 0;
                    soc_counter_get(0, port, k.reg[i], 0, &v);
                    sum += v;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    // Items are port and kind pairs, not register reads: kind 4 costs five reads per port yet
    // counts once.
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
        // Clears just the API bit and keeps the other debug bits.
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
