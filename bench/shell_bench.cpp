// The chip shell's tokeniser against a floor, in one run: diag_parse_args of a 60-character line
// with quotes and two variable references, beside the same line copied and split at blanks with
// strtok_r. The "ratio" counter is the tokeniser's cost in units of the floor; the goal is at
// most 5.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/bench_task.h"
#include "shell/parse.h"
#include "shell/variable.h"

namespace {

// 60 characters: quoted words, a backslash-blank and two references.
const char kLine[] = "l2 add mac=00:01:02:03:04:05 vid=$v \"name=a b\" prt=${p} x\\ y";
static_assert(sizeof(kLine) - 1 == 60, "the benchmark line is 60 characters");

void BM_TokeniseRatio(benchmark::State &state) {
    auto a = std::make_unique<args_t>();
    auto copy = std::make_unique<char[]>(ARGS_BUFFER);
    auto words = std::make_unique<char *[]>(ARGS_CNT);
    int n = 0;
    benchtask::timeRatio(
        state,
        [&] {
            benchmark::DoNotOptimize(diag_parse_args(kLine, nullptr, a.get()));
            benchmark::DoNotOptimize(a->arg_count);
        },
        [&] {
            std::memcpy(copy.get(), kLine, sizeof kLine);
            n = 0;
            char *save = nullptr;
            for (char *w = strtok_r(copy.get(), " \t", &save); w != nullptr && n < ARGS_CNT;
                 w = strtok_r(nullptr, " \t", &save)) {
                words[n++] = w;
            }
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(words[0]);
        });
    if (a->arg_count != 7) state.SkipWithError("the line did not split into its seven words");
}
BENCHMARK(BM_TokeniseRatio);

}  // namespace

int main(int argc, char **argv) {
    // The variable store takes a kernel mutex: run as a kernel task.
    return benchtask::runAsTask(argc, argv, [] {
        return var_set("v", "100", 0, 0) == 0 && var_set("p", "ge3", 0, 0) == 0;
    });
}
