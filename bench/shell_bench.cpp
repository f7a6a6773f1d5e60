// The chip shell against floors, in one run each; the "ratio" counter is the shell's cost in
// units of its floor:
// - the tokeniser: diag_parse_args of a 60-character line with quotes and two variable
//   references, beside the same line copied and split at blanks with strtok_r; goal at most 5;
// - statements: sh_process_command of a two-statement line, beside copying it, splitting it with
//   strtok_r and scanning the 168 command names with strcasecmp; goal at most 10;
// - scripts: RCLoad of a 10,000-line script from a RAM disk, beside reading it with fgets; goal
//   at most 10.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/bench_task.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/script/rcload.h"
#include "shell/shell.h"
#include "shell/script/variable.h"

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

const char kStatements[] = "noecho $unit ${x}y 'a b' c d;noecho e f";

void BM_StatementRatio(benchmark::State &state) {
    char line[sizeof kStatements];
    char copy[sizeof kStatements];
    int rv = 0;
    benchtask::timeRatio(
        state,
        [&] {
            std::memcpy(line, kStatements, sizeof kStatements);
            rv = sh_process_command(0, line);
            benchmark::DoNotOptimize(rv);
        },
        [&] {
            std::memcpy(copy, kStatements, sizeof kStatements);
            int found = 0;
            char *save = nullptr;
            for (char *w = strtok_r(copy, " \t;", &save); w != nullptr;
                 w = strtok_r(nullptr, " \t;", &save)) {
                for (const cmd_t *t : {dsw_cmd_common, dsw_esw_cmd}) {
                    int count = t == dsw_cmd_common ? dsw_cmd_common_cnt : dsw_esw_cmd_cnt;
                    for (int i = 0; i < count; ++i) found += strcasecmp(t[i].name, w) == 0;
                }
            }
            benchmark::DoNotOptimize(found);
        });
    if (rv != 0) state.SkipWithError("the statements failed");
}
BENCHMARK(BM_StatementRatio);

constexpr int kScriptLines = 10000;
const char kScriptLine[] = "noecho $unit 'a b' c d\n";
const char kScript[] = "RB:/s.soc";

void BM_RcloadRatio(benchmark::State &state) {
    int rv = 0;
    char buf[SH_LINE_SIZE];
    benchtask::timeRatio(
        state,
        [&] {
            rv = sh_rcload_file(0, nullptr, kScript, 0);
            benchmark::DoNotOptimize(rv);
        },
        [&] {
            vx::FILE *fp = sal_fopen(kScript, "r");
            int lines = 0;
            while (vx::fgets(buf, sizeof buf, fp) != nullptr) ++lines;
            sal_fclose(fp);
            benchmark::DoNotOptimize(lines);
        });
    if (rv != 0) state.SkipWithError("the script failed");
}
BENCHMARK(BM_RcloadRatio);

// The script on a RAM disk "RB:".
bool scriptOnRamDisk() {
    BLK_DEV *blk = ramDevCreate(nullptr, 512, 0, 2048, 0);
    if (blk == nullptr || dosFsMkfs("RB:", blk) == nullptr) return false;
    vx::FILE *fp = sal_fopen(kScript, "w");
    if (fp == nullptr) return false;
    for (int i = 0; i < kScriptLines; ++i) vx::fputs(kScriptLine, fp);
    return sal_fclose(fp) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    // The variable store takes a kernel mutex: run as a kernel task.
    return benchtask::runAsTask(argc, argv, [] {
        sal_console_init();
        cmdlist_init();
        return var_set("v", "100", 0, 0) == 0 && var_set("p", "ge3", 0, 0) == 0 &&
               var_set("x", "x", 0, 0) == 0 && var_set("unit", "0", 0, 0) == 0 && scriptOnRamDisk();
    });
}
