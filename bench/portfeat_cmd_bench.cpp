// Two chip shell commands beside the switch API calls they make, both timed in each iteration
// with the console output discarded; the "ratio" counter is the command's time in units of the
// direct calls' time; goal at most 1.2 each:
// - EGRess set Pbmp=ge5-ge8 (every module and port: 1,024 entries) beside
//   dsw_port_egress_set(-1, -1) of the same bitmap;
// - the switch-wide SwitchControl listing (223 reads) beside 223 dsw_switch_control_get calls.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_unit.h"
#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"

namespace {

bool shellReady() {
    static const bool up = [] {
        cmdlist_init();
        return true;
    }();
    return up;
}

template <typename Cmd, typename Direct>
void ratio(benchmark::State &state, Cmd cmd, Direct direct) {
    double cmdTime = 0, directTime = 0;
    printk_cons_enable(0);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (cmd() != CMD_OK) {
            state.SkipWithError("the command failed");
            break;
        }
        const auto t1 = std::chrono::steady_clock::now();
        direct();
        const auto t2 = std::chrono::steady_clock::now();
        cmdTime += std::chrono::duration<double>(t1 - t0).count();
        directTime += std::chrono::duration<double>(t2 - t1).count();
    }
    printk_cons_enable(1);
    state.counters["ratio"] = directTime > 0 ? cmdTime / directTime : 0;
    state.counters["command_ms"] = 1e3 * cmdTime / double(state.iterations());
    state.counters["direct_ms"] = 1e3 * directTime / double(state.iterations());
}

void BM_EgressSetBesideApi(benchmark::State &state) {
    shellReady();
    pbmp_t pbm = {};
    if (parse_pbmp(0, "ge5-ge8", &pbm) != 0) {
        state.SkipWithError("no ge5-ge8 bitmap");
        return;
    }
    ratio(
        state,
        [] {
            char line[] = "EGRess set Pbmp=ge5-ge8";
            return sh_process_command(0, line);
        },
        [&] { benchmark::DoNotOptimize(dsw_port_egress_set(0, -1, -1, pbm)); });
    dsw_port_egress_set(0, -1, -1, SOC_INFO(0).all.bitmap);
}
BENCHMARK(BM_EgressSetBesideApi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwitchControlListBesideApi(benchmark::State &state) {
    shellReady();
    ratio(
        state,
        [] {
            char line[] = "SwitchControl";
            return sh_process_command(0, line);
        },
        [] {
            for (int c = 0; c < 223; ++c) {
                int value = 0;
                benchmark::DoNotOptimize(dsw_switch_control_get(0, c, &value));
                benchmark::DoNotOptimize(value);
            }
        });
}
BENCHMARK(BM_SwitchControlListBesideApi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "portfeat_cmd_bench");
}
