// qelsim: the simulated module. Builds the board (RAM, board folder, the SoC with its UARTs), sets
// the time scale, starts the control channel, connects the console line to UART 0 and boots the
// firmware image at its first routine.
// When the image resets the board, qelsim restarts it on the same board (or exits, for tests).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "bsp/sysLib.h"
#include "bsp/usrConfig.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/board/soc.h"
#include "host/os/internal/host_channel.h"
#include "host/os/internal/host_cpu.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/net_host.h"
#include "host/os/internal/host_kernel.h"
#include "host/qelsim/board_models.h"
#include "host/qelsim/settings.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
const char kUsage[] =
    "Usage: qelsim [options]\n"
    "Boots the module's firmware on a simulated board.\n"
    "\n"
    "  --board DIR               board folder: flash, EEPROMs, NVRAM (default ./board;\n"
    "                            created factory-fresh when missing)\n"
    "  --console stdio|pty|tcp:PORT\n"
    "                            console line: this terminal (default), a pseudo-terminal,\n"
    "                            or a TCP port on 127.0.0.1 (port 0: a free one)\n"
    "  --console-path-file FILE  with --console pty or tcp: write the pseudo-terminal's path\n"
    "                            or the TCP port to FILE\n"
    "  --console-speed host|line\n"
    "                            both UART lines: bytes as fast as the console takes them\n"
    "                            (host, default) or at the programmed baud rate (line)\n"
    "  --time-scale N            run ticks and timers N times as fast (default 1, at most\n"
    "                            100)\n"
    "  --control PATH            serve the control channel on the Unix socket PATH\n"
    "  --set NAME=VALUE          a setting of this board (for values the image would build in)\n"
    "  --exit-on-reset           exit when the board resets, with status 100 + the reset cause\n"
    "                            (101 software, 102 watchdog, 103 boot ROM, 104 power cycle)\n"
    "  --help                    show this text\n";

struct Options {
    std::string board = "./board";
    std::string console = "stdio";
    std::string consolePathFile;
    board::LineSpeed consoleSpeed = board::LineSpeed::host;
    double timeScale = 1;
    std::string control;
    std::vector<std::pair<std::string, std::string>> settings;
    bool exitOnReset = false;
    // Carried into a restarted image (internal).
    int resetCause = 0;
    int ramFd = -1;
    int controlFd = -1;
    std::string consoleInherited;       // the console line kept from the image before
    std::string benchCarried;           // the bench's state from the image before
    std::vector<std::string> userArgs;  // what a restart repeats
};

[[noreturn]] void usageError(const std::string &message) {
    std::fprintf(stderr, "qelsim: %s\nTry 'qelsim --help'.\n", message.c_str());
    std::exit(kExitUsage);
}

bool parseInt(const std::string &text, long low, long high, long *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

// An inherited descriptor: only one that is open in this process.
int parseFd(const std::string &option, const std::string &text) {
    long fd;
    if (!parseInt(text, 3, 1 << 20, &fd) || fcntl(int(fd), F_GETFD) < 0)
        usageError(option + ": not an open descriptor: " + text);
    return int(fd);
}

bool validConsole(const std::string &line) {
    if (line == "stdio" || line == "pty") return true;
    long port;
    return line.rfind("tcp:", 0) == 0 && parseInt(line.substr(4), 0, 65535, &port);
}

Options parseOptions(int argc, char **argv) {
    Options o;
    o.userArgs.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            inlineValue = true;
        }
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= argc) usageError("option " + arg + " needs a value");
            return argv[++i];
        };
        auto noValue = [&] {
            if (inlineValue) usageError("option " + arg + " takes no value");
        };
        bool internal = false;
        if (arg == "--help") {
            noValue();
            std::fputs(kUsage, stdout);
            std::fputs(("\n" + qelsim::settingsSummary()).c_str(), stdout);
            std::exit(0);
        } else if (arg == "--board") {
            o.board = takeValue();
            if (o.board.empty()) usageError("--board: empty folder name");
        } else if (arg == "--console") {
            o.console = takeValue();
            if (!validConsole(o.console))
                usageError("--console: expected stdio, pty or tcp:PORT, not '" + o.console + "'");
        } else if (arg == "--console-path-file") {
            o.consolePathFile = takeValue();
            if (o.consolePathFile.empty()) usageError("--console-path-file: empty file name");
        } else if (arg == "--console-speed") {
            std::string text = takeValue();
            if (text != "host" && text != "line")
                usageError("--console-speed: expected host or line, not '" + text + "'");
            o.consoleSpeed = text == "host" ? board::LineSpeed::host : board::LineSpeed::line;
        } else if (arg == "--time-scale") {
            std::string text = takeValue();
            double v = 0;
            const int parsed = host::parseTimeScale(text, &v);
            if (parsed < 0)
                usageError("--time-scale: expected a positive number, not '" + text + "'");
            if (parsed > 0)
                usageError("--time-scale: at most " + std::to_string(int(host::kMaxTimeScale)) +
                           " (faster, the watchdog resets the board before the start-up has fed "
                           "it), not '" +
                           text + "'");
            o.timeScale = v;
        } else if (arg == "--control") {
            o.control = takeValue();
            if (o.control.empty()) usageError("--control: empty socket path");
        } else if (arg == "--set") {
            std::string text = takeValue();
            size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0)
                usageError("--set: expected NAME=VALUE, not '" + text + "'");
            std::string error = qelsim::settingError(text.substr(0, eq), text.substr(eq + 1));
            if (!error.empty()) usageError(error);
            o.settings.emplace_back(text.substr(0, eq), text.substr(eq + 1));
        } else if (arg == "--exit-on-reset") {
            noValue();
            o.exitOnReset = true;
        } else if (arg == "--reset-cause") {
            long cause;
            std::string text = takeValue();
            if (!parseInt(text, 0, 4, &cause)) usageError("--reset-cause: bad cause " + text);
            o.resetCause = int(cause);
            internal = true;
        } else if (arg == "--ram-fd") {
            o.ramFd = parseFd(arg, takeValue());
            internal = true;
        } else if (arg == "--control-fd") {
            o.controlFd = parseFd(arg, takeValue());
            internal = true;
        } else if (arg == "--bench-carry") {
            o.benchCarried = takeValue();
            internal = true;
        } else if (arg == "--console-inherit") {
            o.consoleInherited = takeValue();
            internal = true;
        } else {
            usageError("unknown option '" + std::string(argv[i]) + "'");
        }
        if (!internal) {
            o.userArgs.push_back(arg);
            if (inlineValue)
                o.userArgs.back() += "=" + value;
            else if (arg != "--exit-on-reset")
                o.userArgs.push_back(argv[i]);  // the value taken after the option
        }
    }
    if (!o.consolePathFile.empty() && o.console == "stdio")
        usageError("--console-path-file needs --console pty or tcp:PORT");
    if (o.controlFd >= 0 && o.control.empty()) {
        close(o.controlFd);
        o.controlFd = -1;
    }
    return o;
}

std::atomic<int> stopSignal{0};

// Termination signals end the run cleanly (terminal restored, control socket removed): a thread
// of their own takes them and stops the kernel, so nothing runs in signal context.
void catchTerminationSignals() {
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        stopSignal = sig;
        host::kernelShutdown();
    }).detach();
}

[[noreturn]] void finish(int status) {
    board::controlStop();
    host::consoleRestoreTerminal();
    std::fflush(nullptr);
    // Device models may still run on their own threads: leave without static destructors.
    std::_Exit(status);
}

}  // namespace

int main(int argc, char **argv) {
    Options o = parseOptions(argc, argv);
    board::setRestartArguments(o.userArgs);
    catchTerminationSignals();
    host::catchTaskFaults();

    bool warm = o.ramFd >= 0;
    if (!board::setFolder(o.board)) finish(kExitFailure);
    try {
        board::ramInit(!warm, o.ramFd);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qelsim: %s\n", e.what());
        finish(kExitFailure);
    }
    // The devices read the settings and the last reset cause when they are built.
    board::setLastResetCause(board::ResetCause(o.resetCause));
    host::setTimeScale(o.timeScale);
    for (const auto &[name, value] : o.settings) host::setSetting(name, value);
    qelsim::attachBoardModels();
    // A part the folder cannot hold (no space, no permission) is a board that cannot run.
    if (board::folderPartFailed()) finish(kExitFailure);
    board::setUartSpeed(o.consoleSpeed);
    // The bench's cables, captures and requests are there before the image starts, as they stay
    // plugged in the chassis over the module's restart.
    board::benchRestore(o.benchCarried);
    if (std::string error = qelsim::applyBenchSetting(); !error.empty()) {
        std::fprintf(stderr, "qelsim: %s\n", error.c_str());
        finish(kExitUsage);
    }
    host::setResetHandler(
        [](bool cold) { board::requestReset(board::ResetCause::software, cold); });
    host::setJumpHandler(
        [](uint32_t target, intptr_t a0) { board::bootRomEntry(target, int(a0)); });

    if (!o.control.empty() && !board::controlListen(o.control, o.controlFd)) finish(kExitFailure);

    // The terminal's way out, said once (a restarted image keeps the same terminal).
    if (o.consoleInherited.empty() && o.console == "stdio" && isatty(STDIN_FILENO))
        std::fputs("qelsim: Ctrl-] q quits (Ctrl-] Ctrl-] sends one Ctrl-])\n", stderr);
    // UART 0's line is the console line; UART 1 has nothing connected.
    std::string consoleArg = o.consoleInherited.empty() ? o.console : o.consoleInherited;
    host::ConsoleChannel *console =
        host::ConsoleChannel::openLine(consoleArg, o.consolePathFile, &board::socUart(0));
    if (console == nullptr) finish(kExitFailure);
    board::socUart(0).attach(console);

    // The image starts at its boot entry, as the boot ROM hands over; a cold start finds RAM
    // cleared, a warm one the boot line still in it.
    usrLayersConnect();
    if (stopSignal == 0 && board::pendingReset() == board::ResetCause::none) sysInit();

    board::ResetCause cause = board::pendingReset();
    if (cause != board::ResetCause::none && stopSignal == 0) {
        if (o.exitOnReset) finish(board::resetExitStatus(cause));
        // The console line stays connected across the restart, as a serial cable would.
        board::restartImage({"--console-inherit", console->inheritLine()});
    }
    finish(stopSignal ? 128 + stopSignal.load() : 0);
}
