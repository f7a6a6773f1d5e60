// A fresh board's boot to "Enter username:" as a person waits for it: qelsim at time scale 1 with
// its console on a pseudo-terminal that is read as fast as it comes, at --console-speed host and
// at line, in one run. Counters: each boot's seconds, the bytes printed up to the prompt, the
// console floor (those bytes at 9,600 baud, 10 bits a byte) and each boot in units of the floor.
// QEL_BENCH_TIME_SCALE runs both boots at that time scale instead (the CTest run's brief pass):
// the line and the board's timers run that much faster, the floor with them, and the counter
// "time_scale" says so.
// Then the booted board at rest, at time scale 1 and 10: qelsim's processor time (user and
// system) over 10 s of host time (QEL_BENCH_REST_SECONDS: that many) from 5 s after the prompt,
// as a share of one core against its goal.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "bench/bench_check.h"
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

// A board that qelsim boots in a folder of its own, its console open; gone with the object.
struct Board {
    std::string dir;
    pid_t pid = -1;
    int fd = -1;

    Board() {
        char tmpl[] = "/tmp/qel-boot-bench-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) dir = tmpl;
    }
    ~Board() {
        if (fd >= 0) ::close(fd);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // Boots at console speed `speed` and time scale `scale`, reading the console up to the login
    // prompt.
    Boot toLogin(const char *speed, double scale) {
        Boot b;
        if (dir.empty()) {
            b.why = "no folder";
            return b;
        }
        const std::string board = dir + "/board", pathFile = dir + "/pty";
        Clock::time_point start = Clock::now(), giveUp = start + kGiveUp;
        pid = benchhost::spawnQuiet({QEL_QELSIM, "--board", board, "--console", "pty",
                                     "--console-path-file", pathFile, "--console-speed", speed,
                                     "--time-scale", std::to_string(scale)});
        fd = pid > 0 ? benchhost::openRaw(benchhost::firstLine(pathFile, giveUp)) : -1;
        if (fd < 0) {
            b.why = std::string(speed) + ": no console";
            return b;
        }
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
        return b;
    }

    // qelsim's processor time so far, user and system, in seconds (-1: not known).
    double cpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fields after the command's name, which ends at the last ')': utime and stime are
        // the 12th and 13th of them.
        size_t end = text.rfind(')');
        if (end == std::string::npos) return -1;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i)
            if (i >= 12) ticks += std::atof(field.c_str());
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

Boot boot(const char *speed) {
    Board board;
    return board.toLogin(speed, timeScale());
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

// The host time a board rests for: 10 s, or QEL_BENCH_REST_SECONDS.
double restSeconds() {
    const char *text = std::getenv("QEL_BENCH_REST_SECONDS");
    const double v = text != nullptr ? std::atof(text) : 0;
    return v > 0 && v <= 60 ? v : 10;
}

// A booted board at rest at time scale `scale` (the row's argument): what share of one core
// qelsim takes while its console is read and nothing else comes. The goal: 1 % at scale 1, 2 % at
// scale 10.
void BM_BoardAtRest(benchmark::State &state) {
    const auto scale = static_cast<double>(state.range(0));
    double percent = 0;
    for (auto _ : state) {
        Board board;
        Boot b = board.toLogin("host", scale);
        if (!b.why.empty()) {
            state.SkipWithError(b.why.c_str());
            return;
        }
        // The console drained meanwhile, as a terminal would.
        std::atomic<bool> done{false};
        std::thread reader([&] {
            char buf[4096];
            while (!done) {
                pollfd p{board.fd, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0 && ::read(board.fd, buf, sizeof buf) <= 0) break;
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(5));  // the last start-up steps
        const double cpu0 = board.cpuSeconds();
        const Clock::time_point from = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(restSeconds()));
        const double cpu = board.cpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(Clock::now() - from).count();
        done = true;
        reader.join();
        if (cpu0 < 0 || cpu < 0) {
            state.SkipWithError("no processor time of qelsim");
            return;
        }
        percent += cpu / wall * 100;
    }
    benchcheck::goal(state, "cpu_percent", percent / static_cast<double>(state.iterations()),
                     scale <= 1 ? 1 : 2);
    state.counters["time_scale"] = scale;
}
BENCHMARK(BM_BoardAtRest)
    ->ArgName("scale")
    ->Arg(1)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
