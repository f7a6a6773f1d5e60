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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_task.h"
#include "diag/core/snmpAgent.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/snmp_host.h"
#include "host/os/net.h"

namespace {

constexpr const char *kCommunity = "tarnix020051454D01";
int agentPort;
int snmpdPort;
pid_t snmpd = -1;
std::string snmpdDir;

int freeUdpPort() {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// One client: a GET of sysDescr.0 in v2c and its reply; false on a timeout.
class Client {
  public:
    Client(int port, const std::string &community) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        host::snmp::Message m;
        m.version = 1;
        m.community = community;
        m.pdu = SNMP_PDU_GET;
        m.requestId = 1;
        m.vbs = {host::snmp::VarBind{{1, 3, 6, 1, 2, 1, 1, 1, 0}, {}}};
        request_ = host::snmp::encode(m);
    }
    ~Client() { ::close(fd_); }
    bool get() {
        if (::send(fd_, request_.data(), request_.size(), 0) < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (host::blockingHostCall([&] { return ::poll(&p, 1, 2000); }) != 1) return false;
        char buf[2048];
        return ::recv(fd_, buf, sizeof buf, 0) > 0;
    }

  private:
    int fd_ = -1;
    std::vector<uint8_t> request_;
};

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
    std::ofstream(snmpdDir + "/snmpd.conf") << "rocommunity " << kCommunity << " 127.0.0.1\n";
    std::atexit(stopSnmpd);
    snmpd = fork();
    if (snmpd == 0) {
        std::string addr = "udp:127.0.0.1:" + std::to_string(snmpdPort);
        std::string conf = snmpdDir + "/snmpd.conf";
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl("/usr/sbin/snmpd", "snmpd", "-f", "-Ln", "-C", "-c", conf.c_str(), "-M", "/dev/null",
              "-m", "", "-p", (snmpdDir + "/pid").c_str(), addr.c_str(), nullptr);
        _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
        Client probe(snmpdPort, kCommunity);
        if (probe.get()) return true;
        host::blockingHostCall([] { return ::usleep(50000); });
    }
    return false;
}

void BM_SysDescrGet(benchmark::State &state) {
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
            if (!startSnmpd())
                return std::fprintf(stderr, "snmp_bench: snmpd did not answer\n"), false;
            return true;
        },
        stopSnmpd);
}
