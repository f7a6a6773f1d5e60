// Sequential GETs of sysDescr.0 by one client, against a booted board (qelsim at time scale 1, or
// QEL_BENCH_TIME_SCALE: the CTest run's brief pass boots it at 20) through its whole management
// path: from a network namespace whose TAP device is Management 1's
// far end, through the port, the chip model's stages and the bring-up's management rules, to the
// agent on "sc2" at the management address. Beside it, in the same run and against the same
// board, the loopback route (the agent's host socket on 127.0.0.1), and net-snmp's snmpd on a free
// loopback port answering the same client. Each row times its route and snmpd one after the other
// on each iteration: counters gets_per_s (its route), snmpd_gets_per_s, and "ratio", its time per
// request in units of snmpd's. The sc2 route runs twice: at the switch API's default receive limit
// (1,000 packets a second), then with the limit off (the chip shell's packet watcher at rate 0,
// after the login; goal: a ratio of at most 2.0, half snmpd's rate). The sc2 rows are skipped, with
// their reason, where this process cannot make a network namespace and a TAP device
// (CAP_NET_ADMIN).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_host.h"

namespace {

using benchhost::Clock;

constexpr int kMgmtPort = 47;                     // chip port of Management 1
constexpr const char *kMgmtAddr = "10.90.90.91";  // the factory VPD's management address
constexpr const char *kPeerAddr = "10.90.90.47";
constexpr auto kGiveUp = std::chrono::seconds(120);  // a boot and link on a loaded machine

std::string dir;  // the board's and snmpd's files
pid_t qelsim = -1, snmpd = -1;
std::string nsName;     // the namespace, when made
std::string community;  // the board's: the prefix and the management module's MAC
int agentPort = 0, snmpdPort = 0;
std::string wireSkip;   // why the sc2 row cannot run on this host; empty when it can
std::string wireError;  // why the sc2 row's far end failed where it could be made
std::atomic<bool> draining{true};
std::thread drainer;
int console = -1;  // the board's console: read and dropped by the drainer, but for a dialogue

using benchhost::freeUdpPort;
using benchhost::run;

// A GET client with the board's community.
class Client : public benchhost::SnmpClient {
  public:
    Client(int fd, const char *addr, int port) : SnmpClient(fd, addr, port, community) {}
};

// A UDP socket of the namespace: made while this thread is in it.
int namespaceSocket() {
    int here = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    int there = ::open(("/run/netns/" + nsName).c_str(), O_RDONLY | O_CLOEXEC);
    int s = -1;
    if (here >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
        s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (::setns(here, CLONE_NEWNET) != 0) std::abort();  // never go on in the wrong one
    }
    if (here >= 0) ::close(here);
    if (there >= 0) ::close(there);
    return s;
}

// The control channel: one line out, its answer block back (lines up to "."; "." stuffing off).
class Control {
  public:
    bool open(const std::string &path) {
        for (auto giveUp = Clock::now() + kGiveUp; Clock::now() < giveUp;) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
            if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return true;
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~Control() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::vector<std::string> ask(const std::string &line) {
        std::string out = line + "\n";
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            return {};
        std::vector<std::string> lines;
        for (;;) {
            size_t nl;
            while ((nl = buf_.find('\n')) == std::string::npos) {
                char b[4096];
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 30000) != 1) return {};
                ssize_t n = ::recv(fd_, b, sizeof b, 0);
                if (n <= 0) return {};
                buf_.append(b, static_cast<size_t>(n));
            }
            std::string text = buf_.substr(0, nl);
            buf_.erase(0, nl + 1);
            if (text == ".") return lines;
            lines.push_back(text.rfind('.', 0) == 0 ? text.substr(1) : text);
        }
    }

  private:
    int fd_ = -1;
    std::string buf_;
};
Control control;

// Why this process cannot make the namespace path, or empty.
std::string namespaceReason() {
    std::string probe = "qelwbchk" + std::to_string(getpid());
    if (!run({"ip", "netns", "add", probe.c_str()}))
        return "no network namespace here (ip netns add needs CAP_NET_ADMIN)";
    run({"ip", "netns", "del", probe.c_str()});
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no access to /dev/net/tun";
    return "";
}

void stopAll() {
    draining = false;
    if (drainer.joinable()) drainer.join();
    if (console >= 0) ::close(console);
    console = -1;
    for (pid_t *p : {&qelsim, &snmpd}) {
        if (*p > 0) {
            ::kill(*p, SIGTERM);
            ::waitpid(*p, nullptr, 0);
            *p = -1;
        }
    }
    if (!nsName.empty()) run({"ip", "netns", "del", nsName.c_str()});
    nsName.clear();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

// The console read and dropped as it comes (the board's log lines), so that it never waits.
void startDraining() {
    draining = true;
    drainer = std::thread([] {
        char buf[65536];
        while (draining) {
            pollfd p{console, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1 && ::read(console, buf, sizeof buf) <= 0) break;
        }
    });
}

// One dialogue on the console, the drainer stopped meanwhile: each of `steps` types its keys and
// waits for its text. False, with what was shown last, when a text did not come within kGiveUp.
bool consoleDialogue(const std::vector<std::pair<std::string, std::string>> &steps,
                     std::string *why) {
    draining = false;
    if (drainer.joinable()) drainer.join();
    bool ok = true;
    for (const auto &[keys, want] : steps) {
        if (::write(console, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
            ok = false;
            *why = "the console took no keys";
            break;
        }
        std::string shown;
        auto giveUp = Clock::now() + kGiveUp;
        while (shown.find(want) == std::string::npos && Clock::now() < giveUp) {
            char buf[4096];
            pollfd p{console, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            ssize_t n = ::read(console, buf, sizeof buf);
            if (n <= 0) break;
            shown.append(buf, static_cast<size_t>(n));
        }
        if (shown.find(want) == std::string::npos) {
            ok = false;
            for (char &c : shown)
                if (c == '\r' || c == '\n') c = ' ';
            *why = "no \"" + want + "\" on the console after \"" + keys.substr(0, keys.size() - 1) +
                   "\": " + shown.substr(shown.size() > 400 ? shown.size() - 400 : 0);
            break;
        }
    }
    startDraining();
    return ok;
}

bool startSnmpd() {
    snmpdPort = freeUdpPort();
    snmpd = benchhost::startSnmpd(dir, community, snmpdPort);
    Client probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "127.0.0.1", snmpdPort);
    return probe.answers(20);
}

// qelsim on a new board, its console read (and dropped) as it comes, until the agent has its
// loopback port.
bool startBoard(std::string *why) {
    const std::string board = dir + "/board", ctl = dir + "/ctl.sock", pty = dir + "/pty";
    const std::string scale = std::to_string(benchhost::timeScale());
    qelsim = benchhost::spawnQuiet({QEL_QELSIM, "--board", board, "--control", ctl, "--console",
                                    "pty", "--console-path-file", pty, "--set", "snmp-port=0",
                                    "--set", "snmp-route=both", "--time-scale", scale});
    console =
        qelsim > 0 ? benchhost::openRaw(benchhost::firstLine(pty, Clock::now() + kGiveUp)) : -1;
    if (console < 0) return *why = "qelsim gave no console", false;
    startDraining();
    if (!control.open(ctl)) return *why = "no control channel", false;
    control.ask("mm ports on");
    std::vector<std::string> mac = control.ask("mm read abe 6");
    if (mac.empty()) return *why = "no VPD", false;
    community = "tarnix";
    for (char c : mac[0])
        if (c != ' ') community += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (wireSkip.empty()) {
        // Management 1's far end: a TAP device moved into the namespace and addressed there.
        nsName = "qelwb" + std::to_string(getpid());
        const std::string tap = nsName.substr(0, 15);
        const std::string peer = std::string(kPeerAddr) + "/24";
        std::vector<std::string> got =
            control.ask("port " + std::to_string(kMgmtPort) + " far tap " + tap);
        if (!run({"ip", "netns", "add", nsName.c_str()}) || got.size() != 1 ||
            got[0].find("far tap") == std::string::npos ||
            !run({"ip", "link", "set", tap.c_str(), "netns", nsName.c_str()}) ||
            !run({"ip", "-n", nsName.c_str(), "link", "set", "lo", "up"}) ||
            !run({"ip", "-n", nsName.c_str(), "addr", "add", peer.c_str(), "dev", tap.c_str()}) ||
            !run({"ip", "-n", nsName.c_str(), "link", "set", tap.c_str(), "up"}))
            wireError = "the namespace's TAP far end could not be made";
    }
    for (auto giveUp = Clock::now() + kGiveUp; agentPort == 0;) {
        if (Clock::now() > giveUp) return *why = "the agent never bound its loopback port", false;
        for (const std::string &l : control.ask("snmp"))
            if (l.rfind("agent-port ", 0) == 0) agentPort = std::atoi(l.c_str() + 11);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void routeRow(benchmark::State &state, Client &route) {
    if (!benchhost::haveSnmpd())
        return benchcheck::skipHere(state, "no snmpd (net-snmp) on this host");
    Client reference(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "127.0.0.1", snmpdPort);
    bool ok = true;
    Clock::duration mine{}, theirs{};
    for (auto _ : state) {
        auto a = Clock::now();
        ok = route.get() && ok;
        auto b = Clock::now();
        ok = reference.get() && ok;
        auto c = Clock::now();
        mine += b - a;
        theirs += c - b;
    }
    if (!ok) state.SkipWithError("a request was not answered");
    const double n = static_cast<double>(state.iterations());
    const double m = std::chrono::duration<double>(mine).count();
    const double r = std::chrono::duration<double>(theirs).count();
    state.counters["gets_per_s"] = m > 0 ? n / m : 0;
    state.counters["snmpd_gets_per_s"] = r > 0 ? n / r : 0;
    state.counters["ratio"] = r > 0 ? m / r : 0;
}

// The sc2 route, at the receive limit as it stands.
void sc2Row(benchmark::State &state) {
    if (!wireSkip.empty()) {
        benchcheck::skipHere(state, wireSkip);
        return;
    }
    if (!wireError.empty()) {
        state.SkipWithError(wireError.c_str());
        return;
    }
    Client wire(namespaceSocket(), kMgmtAddr, 161);
    // The link, the bring-up's rules and ARP on both sides come first.
    if (!wire.answers(30)) {
        state.SkipWithError("the management address timed out");
        return;
    }
    routeRow(state, wire);
}

// At the switch API's default receive limit.
void BM_GetThroughSc2(benchmark::State &state) {
    sc2Row(state);
}
BENCHMARK(BM_GetThroughSc2)->UseRealTime();

// With the receive limit off: logged in on the console, the chip shell's packet watcher sets the
// unit's receive rate to 0 (no limit) and says so.
void BM_GetThroughSc2WithoutTheReceiveLimit(benchmark::State &state) {
    static bool tried = false;
    static std::string limitError;
    if (!tried && wireSkip.empty() && wireError.empty()) {
        tried = true;
        consoleDialogue({{"admin\r", "Enter password: "},
                         {"vortu\r", "CLI [Main]# "},
                         {"/dsw/dswshell\r", "DSW.0> "},
                         {"rovodovovidoz rate 0\r", "DSW.0> "},
                         {"rovodovovidoz rate\r", "No rate limiting."}},
                        &limitError);
    }
    if (!limitError.empty()) {
        state.SkipWithError(limitError.c_str());
        return;
    }
    sc2Row(state);
}
BENCHMARK(BM_GetThroughSc2WithoutTheReceiveLimit)->UseRealTime();

void BM_GetThroughLoopback(benchmark::State &state) {
    Client loop(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "127.0.0.1", agentPort);
    if (!loop.answers(30)) {
        state.SkipWithError("the agent's loopback port timed out");
        return;
    }
    routeRow(state, loop);
}
BENCHMARK(BM_GetThroughLoopback)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    char tmpl[] = "/tmp/qel-wire-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    dir = tmpl;
    wireSkip = namespaceReason();
    std::string why;
    if (!startBoard(&why)) {
        std::fprintf(stderr, "snmp_wire_bench: %s\n", why.c_str());
        stopAll();
        return 1;
    }
    if (benchhost::haveSnmpd() && !startSnmpd()) {
        std::fprintf(stderr, "snmp_wire_bench: snmpd did not answer\n");
        stopAll();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopAll();
    return 0;
}
