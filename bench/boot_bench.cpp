// A fresh board's boot to "Enter username:" as a person waits for it: qelsim at time scale 1 with
// its console on a pseudo-terminal that is read as fast as it comes, at --console-speed host and
// at line, in one run. Counters: each boot's seconds, the bytes printed up to the prompt, the
// console floor (those bytes at 9,600 baud, 10 bits a byte) and each boot in units of the floor.
// QEL_BENCH_TIME_SCALE runs both boots at that time scale instead (the CTest run's brief pass):
// the line and the board's timers run that much faster, the floor with them, and the counter
// "time_scale" says so.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_host.h"

namespace {

using benchhost::Clock;

constexpr const char *kPrompt = "Enter username:";
constexpr auto kGiveUp = std::chrono::seconds(900);  // a line boot on a loaded machine

// The time scale both boots run at: 1, or QEL_BENCH_TIME_SCALE.
using benchhost::timeScale;

struct Boot {
    double seconds = 0;
    size_t bytes = 0;
    std::string why;  // empty: it reached the prompt
};

Boot boot(const char *speed) {
    Boot b;
    char tmpl[] = "/tmp/qel-boot-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        b.why = "no folder";
        return b;
    }
    std::string dir = tmpl, board = dir + "/board", pathFile = dir + "/pty";
    Clock::time_point start = Clock::now(), giveUp = start + kGiveUp;
    const std::string scale = std::to_string(timeScale());
    const pid_t pid = benchhost::spawnQuiet({QEL_QELSIM, "--board", board, "--console", "pty",
                                             "--console-path-file", pathFile, "--console-speed",
                                             speed, "--time-scale", scale});
    const int fd = pid > 0 ? benchhost::openRaw(benchhost::firstLine(pathFile, giveUp)) : -1;
    if (fd >= 0) {
        std::string seen;
        char buf[65536];
        while (seen.find(kPrompt) == std::string::npos && Clock::now() < giveUp) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        b.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        size_t at = seen.find(kPrompt);
        if (at == std::string::npos)
            b.why = std::string(speed) + ": no login prompt";
        else
            b.bytes = at + std::char_traits<char>::length(kPrompt);
        ::close(fd);
    } else {
        b.why = std::string(speed) + ": no console";
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return b;
}

void BM_BootToLogin(benchmark::State &state) {
    double host = 0, line = 0, floor = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        Boot h = boot("host"), l = boot("line");
        if (!h.why.empty() || !l.why.empty()) {
            std::string why = !h.why.empty() ? h.why : l.why;
            state.SkipWithError(why.c_str());
            return;
        }
        host += h.seconds;
        line += l.seconds;
        bytes += l.bytes;
        floor += static_cast<double>(l.bytes) * 10 / (9600 * timeScale());
        state.counters["host_bytes"] = static_cast<double>(h.bytes);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["host_s"] = host / runs;
    state.counters["line_s"] = line / runs;
    state.counters["bytes"] = static_cast<double>(bytes) / runs;
    state.counters["floor_s"] = floor / runs;
    state.counters["host_over_floor"] = floor > 0 ? host / floor : 0;
    state.counters["line_over_floor"] = floor > 0 ? line / floor : 0;
    state.counters["time_scale"] = timeScale();
}
BENCHMARK(BM_BootToLogin)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
