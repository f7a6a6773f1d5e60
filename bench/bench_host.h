// Helpers of the benchmarks that start programs or speak to a board over host sockets: the time
// scale a brief run asks for, quiet child processes, a pseudo-terminal's path from the file
// qelsim writes it to, a free UDP port and a client that GETs sysDescr.0.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/os/internal/host_kernel.h"
#include "host/os/internal/snmp_host.h"
#include "host/os/snmp/snmp.h"

namespace benchhost {

using Clock = std::chrono::steady_clock;

// The time scale a board runs at: 1, or QEL_BENCH_TIME_SCALE (up to qelsim's 100), which the
// brief CTest run sets for the benchmarks that wait on a board's boot.
inline double timeScale() {
    const char *text = std::getenv("QEL_BENCH_TIME_SCALE");
    const double v = text != nullptr ? std::atof(text) : 0;
    return v >= 1 && v <= 100 ? v : 1;
}

// `args` run without a shell (args[0] from PATH or a path), its standard files on /dev/null;
// the child's id, -1 when it could not be made.
inline pid_t spawnQuiet(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs `args` quietly to its end; true when it exits 0.
inline bool run(const std::vector<std::string> &args) {
    const pid_t pid = spawnQuiet(args);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The first line of `file` once it is there whole (qelsim writes its console's path so); empty
// when `giveUp` comes first.
inline std::string firstLine(const std::string &file, Clock::time_point giveUp) {
    while (Clock::now() < giveUp) {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "";
}

// The terminal at `path` opened in raw mode (nothing already there is flushed); -1 when it does
// not open.
inline int openRaw(const std::string &path) {
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

// A UDP port of the loopback address that is free now.
inline int freeUdpPort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Where net-snmp's snmpd is not installed the rows that set the agent beside it cannot run.
inline constexpr const char *kSnmpd = "/usr/sbin/snmpd";
inline bool haveSnmpd() {
    return ::access(kSnmpd, X_OK) == 0;
}

// net-snmp's snmpd on 127.0.0.1:`port` answering `community` read-only, its configuration and
// pid files in `dir`, no MIB files loaded; the child's id (-1: not made).
inline pid_t startSnmpd(const std::string &dir, const std::string &community, int port) {
    std::ofstream(dir + "/snmpd.conf") << "rocommunity " << community << " 127.0.0.1\n";
    return spawnQuiet({kSnmpd, "-f", "-Ln", "-C", "-c", dir + "/snmpd.conf", "-M", "/dev/null",
                       "-m", "", "-p", dir + "/snmpd.pid",
                       "udp:127.0.0.1:" + std::to_string(port)});
}

// One client socket (`fd`, owned) connected to `addr`:`port`: a GET of sysDescr.0 in v2c with
// `community` and its reply; false when none comes in 2 s. `inTask`: the caller is a kernel task,
// which leaves the simulated CPU while it waits.
class SnmpClient {
  public:
    SnmpClient(int fd, const char *addr, int port, const std::string &community,
               bool inTask = false)
        : fd_(fd), inTask_(inTask) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, addr, &a.sin_addr);
        ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        host::snmp::Message m;
        m.version = 1;
        m.community = community;
        m.pdu = SNMP_PDU_GET;
        m.requestId = 1;
        m.vbs = {host::snmp::VarBind{{1, 3, 6, 1, 2, 1, 1, 1, 0}, {}}};
        request_ = host::snmp::encode(m);
    }
    SnmpClient(const SnmpClient &) = delete;
    SnmpClient &operator=(const SnmpClient &) = delete;
    ~SnmpClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool get() {
        if (::send(fd_, request_.data(), request_.size(), 0) < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const auto wait = [&] { return ::poll(&p, 1, 2000); };
        if ((inTask_ ? host::blockingHostCall(wait) : wait()) != 1) return false;
        char buf[2048];
        return ::recv(fd_, buf, sizeof buf, 0) > 0;
    }
    // Until one GET is answered (ARP on both sides, an agent still starting), at most `tries`.
    bool answers(int tries) {
        for (int i = 0; i < tries; ++i) {
            if (get()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // refused: not yet bound
        }
        return false;
    }

  private:
    int fd_ = -1;
    bool inTask_;
    std::vector<uint8_t> request_;
};

}  // namespace benchhost
