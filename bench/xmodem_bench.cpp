// The XMODEM receiver's CPU time per 1K block against lrzsz's rx on the same input: sx -k sends
// the same file to both (to ours over the console's pseudo-terminal, to rx over pipes), and the
// counter "ratio" of BM_XmodemReceiveRatio is our CPU time in units of rx's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bsp/usrConfig.h"
#include "bsp/xmodem.h"
#include "host/os/dosfs.h"
#include "host/os/internal/host_channel.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/iosys.h"
#include "host/os/ramdisk.h"
#include "host/os/tty.h"

// The target's open flags, taken before the host's headers define theirs as macros.
namespace {
constexpr int kVxRdWr = vx::O_RDWR;
constexpr int kVxWrOnly = vx::O_WRONLY;
}  // namespace

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kBlocks = 64;
constexpr int kClockVector = 70;

void clockTick(intptr_t) {
    tickAnnounce();
}
const char *kDir = "/tmp/qel_xmodem_bench";

double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double childCpu(pid_t pid) {
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

pid_t shell(const std::string &cmd, int in = -1, int out = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

struct Board {
    std::unique_ptr<host::ConsoleChannel> chan;
    std::string slave;
    int fd = -1;
    bool ready = false;
    Board() {
        usrLayersConnect();
        host::adoptCurrentThread("tBench", 100);
        intConnect(kClockVector, clockTick, 0);
        host::periodicInterrupt(kClockVector, sysClkRateGet());
        if (iosInit(20, 50, "/null") != OK || ttyDrv() != OK || dosFsInit(20) != OK) return;
        BLK_DEV *blk = ramDevCreate(nullptr, 512, 0, 2048, 0);
        if (blk == nullptr || dosFsMkfs("DEV1:", blk) == nullptr) return;
        ioDefPathSet("DEV1:/");
        std::string error;
        chan = host::ConsoleChannel::create("pty", "", &error);
        if (chan == nullptr || ttyDevCreate("/tyBench/0", chan->chan(), 512, 512) != OK) return;
        fd = vx::open("/tyBench/0", kVxRdWr, 0);
        slave = chan->where();
        ioTaskStdSet(0, vx::STD_IN, fd);
        ioTaskStdSet(0, vx::STD_OUT, fd);
        ioTaskStdSet(0, vx::STD_ERR, vx::open("/null", kVxWrOnly, 0));
        host::setTimeScale(200);  // the line at 9600 x 200 baud: the run is CPU, not waiting
        mkdir(kDir, 0755);
        std::string data(static_cast<size_t>(kBlocks) * 1024, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 1024);
        int f = ::open((std::string(kDir) + "/src").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ready = f >= 0 && ::write(f, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        if (f >= 0) ::close(f);
    }
};

Board &board() {
    static Board b;
    return b;
}

// CPU seconds of our receiver for one transfer of the file.
double oursOnce() {
    Board &b = board();
    int slave = ::open(b.slave.c_str(), O_RDWR | O_NOCTTY);
    pid_t pid = shell(std::string("cd ") + kDir + " && sleep 0.1 && exec sx -k src", slave, slave);
    double t0 = threadCpu();
    char *argv[] = {const_cast<char *>("xmodem"), const_cast<char *>("-rbct"),
                    const_cast<char *>("bench.out"), nullptr};
    Xmodem(2, argv);
    double spent = threadCpu() - t0;
    childCpu(pid);
    ::close(slave);
    return spent;
}

// CPU seconds of rx for the same transfer from sx over two pipes.
double rxOnce() {
    int toRx[2], toSx[2];
    if (pipe(toRx) != 0 || pipe(toSx) != 0) return 0;
    pid_t sx = shell(std::string("cd ") + kDir + " && exec sx -k src", toSx[0], toRx[1]);
    pid_t rx = shell(std::string("cd ") + kDir + " && exec rx -c rx.out", toRx[0], toSx[1]);
    for (int fd : {toRx[0], toRx[1], toSx[0], toSx[1]}) ::close(fd);
    double spent = childCpu(rx);
    childCpu(sx);
    return spent;
}

void BM_XmodemReceiveRatio(benchmark::State &state) {
    if (!board().ready || access("/usr/bin/sx", X_OK) != 0) {
        state.SkipWithError("no board or no lrzsz");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += oursOnce();
        theirs += rxOnce();
    }
    double n = static_cast<double>(state.iterations()) * kBlocks;
    state.counters["ours_us_per_block"] = ours / n * 1e6;
    state.counters["rx_us_per_block"] = theirs / n * 1e6;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_XmodemReceiveRatio)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
