// Reset of the board: a request stops the kernel; then qelsim restarts the image on the same board
// by executing itself again with the reset cause, the bench's state, and on a warm restart with
// the board RAM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/os/internal/host_kernel.h"

namespace board {
namespace {

// Records the first reset request, stops the kernel, and later replaces the process with a new run
// of the same program. requestReset() fills the pending pair; restartImage() reads it and puts the
// cause, the bench text and the open descriptors on the new command line. A carrier must be
// registered before benchCarry() or benchRestore() runs, since both work on a copy of the list.
// resetLock guards the shared state and is released before carriers or the kernel are called.
std::mutex resetLock;
ResetCause bootCause = ResetCause::none;
ResetCause pending = ResetCause::none;
bool pendingCold = false;
std::vector<std::string> restartArgs;

// Built on first use and never destroyed, so static construction and destruction order do not
// matter. Call it with resetLock held.
std::vector<BenchCarrier> &carriers() {
    static std::vector<BenchCarrier> *c = new std::vector<BenchCarrier>;
    return *c;
}

}  // namespace

// Clears close-on-exec and keeps the other descriptor flags; false when the descriptor is not
// open.
bool benchInherit(int fd) {
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

void registerBenchCarrier(BenchCarrier carrier) {
    std::lock_guard<std::mutex> g(resetLock);
    carriers().push_back(std::move(carrier));
}

std::string benchCarry() {
    std::vector<BenchCarrier> list;
    {
        std::lock_guard<std::mutex> g(resetLock);
        // Copied so that save() runs unlocked: resetLock is not recursive, and a carrier may call
        // back into functions that take it.
        list = carriers();
    }
    std::string text;
    for (const BenchCarrier &c : list)
        for (const std::string &line : c.save()) text += c.name + " " + line + "\n";
    return text;
}

void benchRestore(const std::string &text) {
    std::vector<BenchCarrier> list;
    {
        std::lock_guard<std::mutex> g(resetLock);
        list = carriers();
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        size_t space = line.find(' ');
        std::string name = line.substr(0, space);
        bool taken = false;
        for (const BenchCarrier &c : list) {
            if (c.name != name) continue;
            // Only the first space splits: "a 5 6" hands "5 6" to each carrier named "a".
            c.restore(space == std::string::npos ? "" : line.substr(space + 1));
            taken = true;
        }
        if (!taken) std::fprintf(stderr, "qelsim: bench state not restored: %s\n", line.c_str());
    }
}

void requestReset(ResetCause cause, bool cold) {
    if (cause == ResetCause::none) return;
    {
        std::lock_guard<std::mutex> g(resetLock);
        if (pending != ResetCause::none) return;  // the first request is the reset that happens
        // Never set back to none, so a process takes one reset. Both values change under one lock,
        // so restartImage() reads a matching pair.
        pending = cause;
        pendingCold = cold;
    }
    host::kernelShutdown();
}

ResetCause lastResetCause() {
    std::lock_guard<std::mutex> g(resetLock);
    return bootCause;
}

void setLastResetCause(ResetCause cause) {
    std::lock_guard<std::mutex> g(resetLock);
    bootCause = cause;
}

ResetCause pendingReset() {
    std::lock_guard<std::mutex> g(resetLock);
    return pending;
}

bool pendingResetCold() {
    std::lock_guard<std::mutex> g(resetLock);
    return pendingCold;
}

// Warm only for target 0xBFC00008 with bit 0x02 clear: start type 0 there keeps the RAM, while
// 0x02 there or another target is cold.
void bootRomEntry(uint32_t target, int startType) {
    constexpr uint32_t kWarmEntry = 0xBFC00008u;
    constexpr int kBootClear = 0x02;
    bool cold = target != kWarmEntry || (startType & kBootClear) != 0;
    requestReset(ResetCause::bootRom, cold);
}

int resetExitStatus(ResetCause cause) {
    return kResetExitBase + int(cause);
}

// The first element must be the program name, as the list becomes argv.
void setRestartArguments(std::vector<std::string> args) {
    std::lock_guard<std::mutex> g(resetLock);
    restartArgs = std::move(args);
}

void restartImage(const std::vector<std::string> &internalArgs) {
    std::vector<std::string> args;
    ResetCause cause;
    bool cold;
    {
        std::lock_guard<std::mutex> g(resetLock);
        args = restartArgs;
        cause = pending;
        cold = pendingCold;
    }
    if (args.empty()) args.push_back("qelsim");
    args.insert(args.end(), internalArgs.begin(), internalArgs.end());
    args.push_back("--reset-cause");
    args.push_back(std::to_string(int(cause)));
    if (std::string bench = benchCarry(); !bench.empty()) {
        args.push_back("--bench-carry");
        args.push_back(bench);
    }
    int ram = ramFd();
    if (!cold && ram >= 0 && benchInherit(ram)) {
        args.push_back("--ram-fd");
        args.push_back(std::to_string(ram));
    }
    int control = controlDetach();
    if (control >= 0 && benchInherit(control)) {
        args.push_back("--control-fd");
        args.push_back(std::to_string(control));
    }
    std::vector<char *> argv;
    // These pointers reach into the strings of args, so args must not change from here to execv.
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The new image starts with no signal blocked, as a fresh process would.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Buffered output would be lost when execv replaces the process.
    std::fflush(nullptr);
    // Runs the same executable whatever argv[0] or the working directory is, and returns only on
    // failure.
    execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "qelsim: cannot restart after reset: %s\n", std::strerror(errno));
    std::_Exit(1);
}

}  // namespace board
