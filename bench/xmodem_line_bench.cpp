// XMODEM-1K receive of 1 MB (QEL_BENCH_BLOCKS: that many 1K blocks) through the console line as the
// board has it (sx -k on the far end of the console's pseudo-terminal, the UART model at 9,600 baud
// times the time scale, the 16550 driver, the tty, the receiver writing to a RAM disk), beside
// lrzsz's rx fed by sx through a relay that paces both directions at the same line rate. Counters:
// each side's KB/s and process CPU per block, our receiving task's CPU per block, "ratio", our rate
// in units of rx's, and the CPU per block of the relay that paces rx's line (outside rx's figure;
// ours includes the UART model, which paces our line). Also the CPU that one timed sleep and
// wake-up of a host thread costs here, and what a block's receive FIFO wake-ups (a block over the
// FIFO's depth) cost at that price. Then ours alone at 115,200 baud on the line and at the host's
// speed (qelsim --console-speed host), at time scale 1, in one run: each side's KB/s and
// "host_over_line", the host speed's rate in units of the line's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "bench/bench_check.h"
#include "bsp/sysLib.h"
#include "bsp/usrConfig.h"
#include "bsp/xmodem.h"
#include "host/board/board.h"
#include "host/board/soc.h"
#include "host/board/uart.h"
#include "host/os/kernel/arch.h"
#include "host/os/io/dosfs.h"
#include "host/os/internal/host_channel.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "host/os/io/ramdisk.h"
#include "host/os/io/tty.h"

// The target's open flags, taken before the host's headers define theirs as macros.
namespace {
constexpr int kVxRdWr = vx::O_RDWR;
constexpr int kVxWrOnly = vx::O_WRONLY;
constexpr int kVxRdOnly = vx::O_RDONLY;
constexpr int kVxCreate = vx::O_WRONLY | vx::O_CREAT | vx::O_TRUNC;
}  // namespace

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// 1 MB in 1K blocks; QEL_BENCH_BLOCKS sets fewer (the CTest run's brief pass: the same rows and
// rates over a shorter file).
const int kBlocks = [] {
    const char *text = std::getenv("QEL_BENCH_BLOCKS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 && n <= 1024 ? n : 1024;
}();

// The console line: the UART's rate, the time scale, the receiver's options ("t": too busy to
// nap, it reads whenever a byte is there; without it it naps between reads of a block, timed for
// 9,600 baud, as it does by default).
struct Line {
    int baud;
    double scale;
    const char *flags;
    board::LineSpeed speed;
};

void tick(intptr_t) {
    tickAnnounce();
}

double seconds(const timeval &tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

double processCpu() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

double switches() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_nvcsw + ru.ru_nivcsw);
}

double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The CPU one timed sleep and wake-up of a host thread costs on this host, in microseconds: the
// interrupt thread's price for each moment it wakes at (a tick, a receive interrupt). A sleep of
// 50 us, taken many times; its timer costs what the interrupt thread's timed semaphore wait does.
double hostWakeCpuMicros() {
    constexpr int kWakes = 2000;
    double cpu0 = threadCpu();
    for (int i = 0; i < kWakes; ++i) {
        timespec ts{0, 50000};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    }
    return (threadCpu() - cpu0) / kWakes * 1e6;
}

// The last line of a text that is not empty, without its line end.
std::string lastLine(const std::string &text) {
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    size_t from = text.find_last_of('\n', end);
    from = from == std::string::npos ? 0 : from + 1;
    return text.substr(from, end + 1 - from);
}

// The child's CPU seconds once it has ended.
double reap(pid_t pid) {
    int status = 0;
    rusage ru{};
    if (pid <= 0 || wait4(pid, &status, 0, &ru) != pid) return 0;
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// `cmd` under /bin/sh; standard error to `err`, or to /dev/null.
pid_t shell(const std::string &cmd, int in, int out, int err = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err >= 0 ? err : ::open("/dev/null", O_WRONLY), 2);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// Whether process `pid` waits in a read of its standard input.
bool readsInput(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    long nr = -1;
    unsigned long fd = 1;
    bool reading = std::fscanf(f, "%ld %lx", &nr, &fd) == 2 && nr == SYS_read && fd == 0;
    std::fclose(f);
    return reading;
}

// Starts sx on `in` and `out` and returns once it waits for the receiver's start: it has written
// its banner and reads its input. A receiver at time scale 200 asks again after 5, 10, 15... ms of
// host time, and sx takes each request it finds waiting as one more request for block 1: it sends
// that block again, the ACKs of the copies make it skip blocks, and the receiver ends the transfer
// on a phase error. So sx's start, slow on a busy host, must be over before the receiver's begins.
// `*err` gets sx's standard error (a pipe that holds all it writes meanwhile, some 40 KB a
// megabyte), to close once sx has ended. The process id, or -1.
pid_t startSx(const std::string &dir, int in, int out, int *err) {
    int banner[2];
    *err = -1;
    if (pipe2(banner, O_CLOEXEC) != 0) return -1;
    fcntl(banner[1], F_SETPIPE_SZ, 1 << 20);
    pid_t pid = shell("cd " + dir + " && exec sx -k src", in, out, banner[1]);
    ::close(banner[1]);
    *err = banner[0];
    std::string text;
    char buf[256];
    for (ssize_t n;
         text.find('\n') == std::string::npos && (n = ::read(*err, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    while (text.find('\n') != std::string::npos && !readsInput(pid) && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return pid;
}

// One direction of a serial line between two pipes: a FIFO's worth at a time, each handed on
// when its last byte has gone out at the line's rate. `*cpu` gets the thread's CPU seconds.
void paceLine(int from, int to, double byteSeconds, double *cpu) {
    const double cpu0 = threadCpu();
    auto byteTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(byteSeconds));
    Clock::time_point free = Clock::now();
    char buf[board::Uart16550::kFifo];
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0) break;
        free = std::max(free, Clock::now()) + byteTime * n;
        std::this_thread::sleep_until(free);
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(to, buf + off, static_cast<size_t>(n - off));
            if (w <= 0) break;
            off += w;
        }
    }
    ::close(from);
    ::close(to);
    *cpu = threadCpu() - cpu0;
}

struct Transfer {
    double wall = 0, cpu = 0, taskCpu = 0, switches = 0;
    double lineCpu = 0;  // lrzsz's: the relay's, which paces the line for rx
    bool whole = true;  // the receiver has the file as sent
    std::string why;    // our receiver's last message, when it did not get the file
};

struct Board {
    std::unique_ptr<host::ConsoleChannel> chan;
    std::string slave, dir;
    std::string data;  // the file sent
    int fd = -1;
    int quiet = -1;  // the standard error stream between transfers
    bool ready = false;

    Board() {
        usrLayersConnect();
        host::adoptCurrentThread("tBench", 100);
        board::ramInit(false);
        board::attachSoc();
        std::string error;
        chan = host::ConsoleChannel::create("pty", "", &error, &board::socUart(0));
        if (chan == nullptr) return;
        board::socUart(0).attach(chan.get());
        slave = chan->where();
        sysHwInit();
        mtc0(CP0_STATUS, mfc0(CP0_STATUS) | SR_IE);
        sysClkConnect(tick, 0);  // the first connect runs sysHwInit2: the UART interrupts
        sysClkRateSet(60);
        sysClkEnable();
        excInit();
        if (iosInit(20, 50, "/null") != OK || ttyDrv() != OK || dosFsInit(20) != OK) return;
        if (ttyDevCreate("/tyCo/0", sysSerialChanGet(0), 512, 512) != OK) return;
        BLK_DEV *blk = ramDevCreate(nullptr, 512, 0, 4096, 0);
        if (blk == nullptr || dosFsMkfs("DEV1:", blk) == nullptr) return;
        ioDefPathSet("DEV1:/");
        fd = vx::open("/tyCo/0", kVxRdWr, 0);
        if (fd < 0) return;
        ioTaskStdSet(0, vx::STD_IN, fd);
        ioTaskStdSet(0, vx::STD_OUT, fd);
        quiet = vx::open("/null", kVxWrOnly, 0);
        ioTaskStdSet(0, vx::STD_ERR, quiet);

        char tmpl[] = "/tmp/qel-xmodem-line-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        dir = tmpl;
        data.assign(static_cast<size_t>(kBlocks) * 1024, '\0');
        uint32_t x = 1;
        for (char &c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        int f = ::open((dir + "/src").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ready = f >= 0 && ::write(f, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        if (f >= 0) ::close(f);
    }
    ~Board() {
        if (dir.empty()) return;
        for (const char *name : {"/src", "/rx.out"}) ::unlink((dir + name).c_str());
        ::rmdir(dir.c_str());
    }

    // Ours: sx on the pseudo-terminal's slave, the receiver on the console tty.
    // The line as `line` says; false when the UART cannot be set so.
    bool set(const Line &line) {
        host::setTimeScale(line.scale);
        board::setUartSpeed(line.speed);
        return sysBaudSpeed(line.baud) == 0;
    }
    // One byte's time on the line in host seconds: 10 bits at the UART's real rate.
    double byteSeconds() { return 10.0 / (board::socUart(0).baud() * host::timeScale()); }

    Transfer ours(const char *flags) {
        vx::remove("DEV1:/bench.out");
        int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY), sxErr;
        pid_t pid = startSx(dir, s, s, &sxErr);
        int err = vx::open("DEV1:/bench.err", kVxCreate, 0644);  // the receiver's messages
        ioTaskStdSet(0, vx::STD_ERR, err);
        Transfer t;
        Clock::time_point start = Clock::now();
        double cpu0 = processCpu(), task0 = threadCpu(), sw0 = switches();
        char *argv[] = {const_cast<char *>("xmodem"), const_cast<char *>(flags),
                        const_cast<char *>("bench.out"), nullptr};
        Xmodem(2, argv);
        t.taskCpu = threadCpu() - task0;
        t.switches = switches() - sw0;
        t.cpu = processCpu() - cpu0;
        t.wall = std::chrono::duration<double>(Clock::now() - start).count();
        vx::fflush(vx::stderrFp());
        ioTaskStdSet(0, vx::STD_ERR, quiet);
        vx::close(err);
        reap(pid);
        ::close(sxErr);
        ::close(s);
        t.whole = received() == data;
        if (!t.whole) t.why = lastLine(received("DEV1:/bench.err"));
        return t;
    }

    // A file on the RAM disk: what our receiver wrote, or its messages.
    std::string received(const char *name = "DEV1:/bench.out") {
        std::string got;
        int f = vx::open(name, kVxRdOnly, 0);
        if (f < 0) return got;
        char buf[4096];
        for (int n; (n = vx::read(f, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        vx::close(f);
        return got;
    }

    // lrzsz: sx and rx joined by the paced relay.
    Transfer lrzsz() {
        ::unlink((dir + "/rx.out").c_str());
        int toRelay[2], toRx[2], fromRx[2], toSx[2];
        for (int *p : {toRelay, toRx, fromRx, toSx})
            if (pipe2(p, O_CLOEXEC) != 0) return {};
        double bt = byteSeconds();
        // Both walls start with sx waiting for the receiver.
        int sxErr;
        pid_t sx = startSx(dir, toSx[0], toRelay[1], &sxErr);
        Transfer t;
        Clock::time_point start = Clock::now();
        pid_t rx = shell("cd " + dir + " && exec rx -X -c rx.out", toRx[0], fromRx[1]);
        for (int f : {toSx[0], toRelay[1], toRx[0], fromRx[1]}) ::close(f);
        double aheadCpu = 0, backCpu = 0;
        std::thread ahead([&] { paceLine(toRelay[0], toRx[1], bt, &aheadCpu); });
        std::thread back([&] { paceLine(fromRx[0], toSx[1], bt, &backCpu); });
        t.cpu = reap(rx);
        t.wall = std::chrono::duration<double>(Clock::now() - start).count();
        reap(sx);
        ::close(sxErr);
        ahead.join();
        back.join();
        t.lineCpu = aheadCpu + backCpu;
        struct stat st {};
        t.whole = ::stat((dir + "/rx.out").c_str(), &st) == 0 &&
                  static_cast<size_t>(st.st_size) == data.size();
        return t;
    }
};

Board &theBoard() {
    static Board b;
    return b;
}

void BM_XmodemLineReceive(benchmark::State &state, Line line) {
    Board &b = theBoard();
    if (!b.ready) {
        state.SkipWithError("no board");
        return;
    }
    if (access("/usr/bin/sx", X_OK) != 0 || access("/usr/bin/rx", X_OK) != 0) {
        benchcheck::skipHere(state, "no lrzsz (/usr/bin/sx, /usr/bin/rx) on this host");
        return;
    }
    if (!b.set(line)) {
        state.SkipWithError("the UART takes no such rate");
        return;
    }
    const char *flags = line.flags;
    Transfer ours, theirs;
    for (auto _ : state) {
        Transfer o = b.ours(flags), r = b.lrzsz();
        if (!o.whole || !r.whole) {
            // A rate of a transfer that broke off means nothing.
            std::string text = !o.whole ? "our receiver did not get the file: " + o.why
                                        : std::string("rx did not get the file");
            state.SkipWithError(text.c_str());
            return;
        }
        ours.wall += o.wall;
        ours.cpu += o.cpu;
        ours.taskCpu += o.taskCpu;
        ours.switches += o.switches;
        theirs.wall += r.wall;
        theirs.cpu += r.cpu;
        theirs.lineCpu += r.lineCpu;
    }
    double runs = static_cast<double>(state.iterations());
    double blocks = runs * kBlocks;
    auto kbps = [&](const Transfer &t) { return t.wall > 0 ? blocks / t.wall : 0; };
    state.counters["ours_KBps"] = kbps(ours);
    state.counters["rx_KBps"] = kbps(theirs);
    state.counters["ours_cpu_us_per_block"] = ours.cpu / blocks * 1e6;
    state.counters["ours_task_us_per_block"] = ours.taskCpu / blocks * 1e6;
    state.counters["ours_switches_per_block"] = ours.switches / blocks;
    state.counters["rx_cpu_us_per_block"] = theirs.cpu / blocks * 1e6;
    state.counters["rx_line_cpu_us_per_block"] = theirs.lineCpu / blocks * 1e6;
    state.counters["ratio"] = kbps(theirs) > 0 ? kbps(ours) / kbps(theirs) : 0;
    state.counters["line_KBps"] = 1.0 / b.byteSeconds() / 1024;
    // The receive FIFO is emptied at least once a FIFO's worth, each time on a wake-up of the
    // interrupt thread: what those wake-ups alone cost a block.
    const double wake = hostWakeCpuMicros();
    state.counters["host_wake_cpu_us"] = wake;
    state.counters["fifo_wakes_cpu_us_per_block"] = 1024.0 / board::Uart16550::kFifo * wake;
}
// 9,600 baud at time scale 200: 1.92 Mbaud of host time.
BENCHMARK_CAPTURE(BM_XmodemLineReceive, napping, Line{9600, 200, "-rbc", board::LineSpeed::line})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_XmodemLineReceive, too_busy, Line{9600, 200, "-rbct", board::LineSpeed::line})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// 1 MB at 115,200 baud on the line and at the host's speed: the same receiver, the same sx, the
// same file, one after the other. The receiver is too busy to nap: its naps are timed for 9,600
// baud in the board's time and would set the pace at either speed.
void BM_XmodemHostSpeedAgainstTheLine(benchmark::State &state) {
    Board &b = theBoard();
    if (!b.ready) {
        state.SkipWithError("no board");
        return;
    }
    if (access("/usr/bin/sx", X_OK) != 0) {
        benchcheck::skipHere(state, "no lrzsz (/usr/bin/sx) on this host");
        return;
    }
    const Line line{115200, 1, "-rbct", board::LineSpeed::line};
    const Line hostSpeed{115200, 1, "-rbct", board::LineSpeed::host};
    double lineWall = 0, hostWall = 0;
    int retries = 0;
    for (auto _ : state) {
        Transfer t[2];
        for (int i = 0; i < 2; ++i) {
            if (!b.set(i == 0 ? line : hostSpeed)) {
                state.SkipWithError("the UART takes no such rate");
                return;
            }
            t[i] = b.ours(line.flags);
            // At time scale 1 a host too busy to run sx and the line's threads in time can make
            // the receiver give up (ten errors in a row), as a real line too slow for it would:
            // that transfer is run once more, counted; a second break fails the row.
            if (!t[i].whole) {
                ++retries;
                t[i] = b.ours(line.flags);
            }
            if (!t[i].whole) {
                std::string text = std::string(i == 0 ? "line" : "host") +
                                   ": our receiver did not get the file: " + t[i].why;
                state.SkipWithError(text.c_str());
                return;
            }
        }
        lineWall += t[0].wall;
        hostWall += t[1].wall;
    }
    double blocks = static_cast<double>(state.iterations()) * kBlocks;
    state.counters["line_KBps"] = lineWall > 0 ? blocks / lineWall : 0;
    state.counters["host_KBps"] = hostWall > 0 ? blocks / hostWall : 0;
    state.counters["host_over_line"] = hostWall > 0 ? lineWall / hostWall : 0;
    state.counters["retries"] = retries;
}
BENCHMARK(BM_XmodemHostSpeedAgainstTheLine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The board at rest at time scale 200 (the task delayed, the line quiet): the process CPU
// that the clock and the models cost without any transfer, per second of host time.
void BM_BoardAtRest(benchmark::State &state) {
    if (!theBoard().ready || !theBoard().set(Line{9600, 200, "", board::LineSpeed::line})) {
        state.SkipWithError("no board");
        return;
    }
    const double kScale = 200;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        double cpu0 = processCpu();
        taskDelay(static_cast<int>(2 * kScale * sysClkRateGet()));  // two seconds of host time
        cpu += processCpu() - cpu0;
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["cpu_ms_per_s"] = wall > 0 ? cpu / wall * 1e3 : 0;
}
BENCHMARK(BM_BoardAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
