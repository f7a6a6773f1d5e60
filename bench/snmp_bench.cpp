// Sequential GETs of sysDescr.0 by one client: against this firmware's agent (the engine behind
// the agent's socket, views and community, served by the agent's own calls in a task of its
// priority) and against net-snmp's snmpd on a free loopback port, in one run. The "ratio" counter
// is the agent's time per request in units of snmpd's (goal: at most 1.0).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_host.h"
#include "bench/bench_task.h"
#include "diag/core/snmpAgent.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/snmp_host.h"
#include "host/os/kernel/kernel.h"
#include "host/os/net/net.h"

namespace {

constexpr const char *kCommunity = "tarnix020051454D01";
int agentPort;
int snmpdPort;
pid_t snmpd = -1;
std::string snmpdDir;

using benchhost::freeUdpPort;

// A GET client of the loopback port, from this task.
class Client : public benchhost::SnmpClient {
  public:
    Client(int port, const std::string &community)
        : SnmpClient(::socket(AF_INET, SOCK_DGRAM, 0), "127.0.0.1", port, community, true) {}
};

// Set at the end of the run: the agent's loop returns at its next datagram, so that its task ends.
std::atomic<bool> agentStopping{false};

// The agent's serving calls: its socket, views and receive loop (the agent's own, without the
// start data from the VPD).
void agentMain() {
    if (snmpIoInit() != 0) return;
    snmpIoViewInit();
    static char buf[2048];
    for (;;) {
        vx::sockaddr_in remote{}, local{};
        int remoteLen = sizeof remote, localLen = sizeof local;
        int n = vx::recvfrom(snmpSocket, buf, sizeof buf, 0,
                             reinterpret_cast<vx::sockaddr *>(&remote), &remoteLen);
        if (agentStopping) return;
        if (n <= 0) continue;
        vx::getsockname(snmpSocket, reinterpret_cast<vx::sockaddr *>(&local), &localLen);
        snmpdPktProcess(n, buf, &remote, &local, &snmpSocket);
    }
}

bool startAgent() {
    host::setSetting("snmp-port", "0");
    std::strcpy(communityString, kCommunity);
    // The agent's task runs the serving calls; the VPD that builds the community is not here.
    snmpdApplication.ioMain = agentMain;
    if (snmpdStart(nullptr, 0) != OK) return false;
    for (int i = 0; i < 200 && host::snmp::agentPort() == 0; ++i)
        host::blockingHostCall([] { return ::usleep(10000); });
    agentPort = host::snmp::agentPort();
    return agentPort != 0;
}

// The agent's task ends: its loop, blocked in the host's receive, is woken by one datagram.
void stopAgent() {
    if (agentPort == 0) return;
    agentStopping = true;
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(agentPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, "", 0, 0, reinterpret_cast<::sockaddr *>(&to), sizeof to);
    ::close(fd);
    for (int i = 0; i < 200 && taskNameToId("tSnmpd") != TASK_ID(ERROR); ++i)
        host::blockingHostCall([] { return ::usleep(10000); });
}

// snmpd ends with the program, whichever way it ends.
void stopSnmpd() {
    if (snmpd > 0) {
        ::kill(snmpd, SIGTERM);
        ::waitpid(snmpd, nullptr, 0);
        snmpd = -1;
    }
    if (!snmpdDir.empty()) std::filesystem::remove_all(snmpdDir);
}

bool startSnmpd() {
    char dir[] = "/tmp/qel-snmpd-XXXXXX";
    if (mkdtemp(dir) == nullptr) return false;
    snmpdDir = dir;
    snmpdPort = freeUdpPort();
    std::atexit(stopSnmpd);
    snmpd = benchhost::startSnmpd(snmpdDir, kCommunity, snmpdPort);
    for (int i = 0; i < 100; ++i) {
        Client probe(snmpdPort, kCommunity);
        if (probe.get()) return true;
        host::blockingHostCall([] { return ::usleep(50000); });
    }
    return false;
}

void BM_SysDescrGet(benchmark::State &state) {
    if (!benchhost::haveSnmpd())
        return benchcheck::skipHere(state, "no snmpd (net-snmp) on this host");
    Client agent(agentPort, kCommunity), reference(snmpdPort, kCommunity);
    bool ok = true;
    benchtask::timeRatio(
        state, [&] { ok = agent.get() && ok; }, [&] { ok = reference.get() && ok; });
    if (!ok) state.SkipWithError("a request got no reply");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SysDescrGet)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(
        argc, argv,
        [] {
            // The agent serves from its own task while this one waits in the host's poll.
            if (!startAgent())
                return std::fprintf(stderr, "snmp_bench: the agent did not start\n"), false;
            if (benchhost::haveSnmpd() && !startSnmpd())
                return std::fprintf(stderr, "snmp_bench: snmpd did not answer\n"), false;
            return true;
        },
        [] {
            stopAgent();
            stopSnmpd();
        });
}
