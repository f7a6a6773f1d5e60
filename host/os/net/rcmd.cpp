// rsh over host sockets: connect from a reserved port, name the error channel's port, send the
// users and the command, read the server's verdict byte.
#include "host/os/net/rcmd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "host/os/internal/end_host.h"
#include "host/os/internal/net_host.h"

namespace {

// Runs a command on a remote host over the rsh exchange and hands back the connected socket, plus
// a second one for the error channel when the caller asks for it. The lookup picks one of two
// parallel routes: target sockets for an address in the management subnet, host sockets for other
// permitted addresses. Both keep the same order: connect, listen for the error channel, send the
// head naming that port, accept the connection back, then read the verdict. Host sockets become
// target descriptors only at the end, so until then each route closes with its own calls.
constexpr long kAnswerWaitMs = 30000;  // target time for the server's verdict and error channel
// Lowest port tried, inclusive. If remLastResvPort is below it neither search loop runs:
// boundSocket then takes a free port, while reservedTarget fails with EADDRINUSE.
constexpr int kLowestResvPort = 512;

// A TCP socket bound to a reserved port when allowed, else to any port.
int boundSocket(uint32_t localAddr) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = localAddr;
    // One socket serves the whole search, since a failed bind leaves it unbound. A port in use
    // just moves the search down by one.
    for (int port = remLastResvPort; port >= kLowestResvPort; --port) {
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return s;
        if (errno == EACCES || errno == EPERM) break;  // not root: no reserved ports
    }
    // Port 0 lets the kernel pick a free port; a server that insists on reserved ports may then
    // refuse the command.
    a.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return s;
    ::close(s);
    return -1;
}

// Loops because a stream send may take only part of the bytes. MSG_NOSIGNAL turns a connection
// closed by the peer into a false result instead of a SIGPIPE that could end the process.
bool sendAll(int h, const std::string &s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::send(h, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The command's head: the error channel's port ("0" for none), the users and the command.
std::string headOf(const std::string &errPort, const char *localUser, const char *remoteUser,
                   const char *cmd) {
    // Each field ends in a zero byte, and a null pointer still yields its empty field, so the
    // server finds four fields in order. Port "1021", users "a" and "b" and command "ls" give 5 +
    // 2 + 2 + 3 = 12 bytes. Senders must use size(), as a C string would stop after the port.
    std::string head = errPort;
    head.push_back(0);
    head += localUser ? localUser : "";
    head.push_back(0);
    head += remoteUser ? remoteUser : "";
    head.push_back(0);
    head += cmd ? cmd : "";
    head.push_back(0);
    return head;
}

// A target stream socket at `local` (host order) on a reserved port, from remLastResvPort down.
int reservedTarget(uint32_t local) {
    int s = vx::socket(vx::AF_INET_, vx::SOCK_STREAM_, 0);
    if (s < 0) return ERROR;
    vx::sockaddr_in a{};
    a.sin_len = sizeof a;
    a.sin_family = vx::AF_INET_;
    a.sin_addr.s_addr = htonl(local);
    // Any bind failure moves on to the next port, and there is no fallback to a free one. If the
    // command's connection holds 1023, the error listener ends up on 1022 or lower.
    for (int port = remLastResvPort; port >= kLowestResvPort; --port) {
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (vx::bind(s, reinterpret_cast<vx::sockaddr *>(&a), sizeof a) == OK) return s;
    }
    vx::close(s);
    // Set after the close, which could overwrite errno.
    errno = EADDRINUSE;
    return ERROR;
}

// rsh to a host in the management subnet: the same exchange over target sockets, which take the
// platform's TCP through "sc2" (the error channel's listener at the management address).
int rcmdRouted(uint32_t addr, uint32_t local, int remotePort, const char *localUser,
               const char *remoteUser, const char *cmd, int *fd2p) {
    int s = reservedTarget(local), listener = ERROR, err = ERROR;
    // Captures by reference, so it closes whatever is open at the moment of failure. The error
    // code arrives by value, so the closes cannot disturb it.
    auto fail = [&](int e) {
        for (int fd : {s, listener, err})
            if (fd >= 0) vx::close(fd);
        errno = e;
        return ERROR;
    };
    if (s < 0) return fail(errno);
    vx::sockaddr_in server{};
    server.sin_len = sizeof server;
    server.sin_family = vx::AF_INET_;
    server.sin_port = htons(static_cast<uint16_t>(remotePort));
    server.sin_addr.s_addr = htonl(addr);
    if (vx::connect(s, reinterpret_cast<vx::sockaddr *>(&server), sizeof server) != OK)
        return fail(errno);
    std::string errPort = "0";
    if (fd2p != nullptr) {
        // The listener must exist before the head is sent, because the head carries its port and
        // the server may connect back at once.
        listener = reservedTarget(local);
        if (listener < 0 || vx::listen(listener, 1) != OK) return fail(errno);
        vx::sockaddr_in own{};
        int len = sizeof own;
        vx::getsockname(listener, reinterpret_cast<vx::sockaddr *>(&own), &len);
        errPort = std::to_string(ntohs(own.sin_port));
    }
    const std::string head = headOf(errPort, localUser, remoteUser, cmd);
    if (vx::write(s, head.data(), head.size()) != static_cast<int>(head.size())) return fail(EIO);
    if (listener >= 0) {
        // The server connects back from its own address; anyone else is turned away.
        for (;;) {
            if (host::waitTarget(listener, false, kAnswerWaitMs) != 1) return fail(ETIMEDOUT);
            vx::sockaddr_in from{};
            int len = sizeof from;
            int c = vx::accept(listener, reinterpret_cast<vx::sockaddr *>(&from), &len);
            if (c < 0) return fail(errno);
            if (from.sin_addr.s_addr == server.sin_addr.s_addr) {
                err = c;
                break;
            }
            vx::close(c);
        }
        vx::close(listener);
        // Marks the listener as closed, so a later failure does not close the same descriptor
        // number twice.
        listener = ERROR;
    }
    if (host::waitTarget(s, false, kAnswerWaitMs) != 1) return fail(ETIMEDOUT);
    char verdict = 1;
    // Exactly one byte is taken: after a zero verdict, what follows is the command's output and
    // belongs to the caller. An end of stream here counts as a reset.
    if (vx::read(s, &verdict, 1) != 1) return fail(ECONNRESET);
    if (verdict != 0) {
        std::string msg;
        char c;
        // Reads byte by byte up to the newline, the end of the stream or a timeout. Text past 256
        // characters is still consumed but not kept.
        while (host::waitTarget(s, false, kAnswerWaitMs) == 1 && vx::read(s, &c, 1) == 1 &&
               c != '\n')
            if (msg.size() < 256) msg += c;
        vx::fprintf(vx::stderrFp(), "rcmd: %s\n", msg.c_str());
        return fail(EACCES);
    }
    // Stored only on success; the caller then owns both descriptors. On failure *fd2p is left
    // untouched.
    if (fd2p != nullptr) *fd2p = err;
    return s;
}

int rcmdHost(const char *hostName, int remotePort, const char *localUser, const char *remoteUser,
             const char *cmd, int *fd2p) {
    uint32_t addr;
    if (!host::resolveHost(hostName, addr)) {
        vx::fprintf(vx::stderrFp(), "rcmd: unknown host %s\n", hostName ? hostName : "");
        errno = EHOSTUNREACH;
        return ERROR;
    }
    // A host in the management subnet is reached through "sc2", whatever "outside-networks".
    if (uint32_t local = 0; host::udpRouted(addr, &local))
        return rcmdRouted(addr, local, remotePort, localUser, remoteUser, cmd, fd2p);
    // Tested after the management route, so a host in that subnet is not refused here.
    if (!host::destinationAllowed(addr)) {
        vx::fprintf(vx::stderrFp(), "rcmd: %s is outside the networks this board may reach\n",
                    hostName);
        errno = ENETUNREACH;
        return ERROR;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(remotePort));
    server.sin_addr.s_addr = htonl(addr);
    // The local address stays open until connect chooses the one that leads to the server.
    int s = boundSocket(INADDR_ANY);
    if (s < 0) return ERROR;
    int listener = -1, err = -1;
    auto fail = [&](int e) {
        if (s >= 0) ::close(s);
        if (listener >= 0) ::close(listener);
        if (err >= 0) ::close(err);
        errno = e;
        return ERROR;
    };
    if (host::blockingHostCall([&] {
            return ::connect(s, reinterpret_cast<sockaddr *>(&server), sizeof server);
        }) != 0)
        return fail(errno);
    std::string errPort = "0";
    if (fd2p != nullptr) {
        sockaddr_in own{};
        socklen_t len = sizeof own;
        ::getsockname(s, reinterpret_cast<sockaddr *>(&own), &len);
        // After the connect, own holds the local address really in use. Listening there gives the
        // server the address it already sees as its peer.
        listener = boundSocket(own.sin_addr.s_addr);
        if (listener < 0 || ::listen(listener, 1) != 0) return fail(errno);
        // getsockname writes the length back, so it is set again before the second call.
        len = sizeof own;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&own), &len);
        errPort = std::to_string(ntohs(own.sin_port));
    }
    if (!sendAll(s, headOf(errPort, localUser, remoteUser, cmd))) return fail(EIO);
    if (listener >= 0) {
        // The server connects back from its own address; anyone else is turned away.
        for (;;) {
            if (host::waitSocket(listener, false, kAnswerWaitMs) != 1) return fail(ETIMEDOUT);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            int c = ::accept4(listener, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC);
            if (c < 0) return fail(errno);
            // Only the address is compared, both sides in network order; the server may use any
            // source port.
            if (from.sin_addr.s_addr == server.sin_addr.s_addr) {
                err = c;
                break;
            }
            ::close(c);
        }
        ::close(listener);
        listener = -1;
    }
    if (host::waitSocket(s, false, kAnswerWaitMs) != 1) return fail(ETIMEDOUT);
    char verdict = 1;
    if (::recv(s, &verdict, 1, 0) != 1) return fail(ECONNRESET);
    if (verdict != 0) {
        std::string msg;
        char c;
        while (host::waitSocket(s, false, kAnswerWaitMs) == 1 && ::recv(s, &c, 1, 0) == 1 &&
               c != '\n')
            if (msg.size() < 256) msg += c;
        vx::fprintf(vx::stderrFp(), "rcmd: %s\n", msg.c_str());
        return fail(EACCES);
    }
    int fd = host::socketAdopt(s);
    // Cleared whether or not the adoption worked, so fail leaves this descriptor alone but still
    // closes err.
    s = -1;
    if (fd < 0) return fail(EMFILE);
    if (fd2p != nullptr) {
        int efd = host::socketAdopt(err);
        err = -1;
        if (efd < 0) {
            // The first socket is already a target descriptor, so it needs the target's close;
            // fail no longer knows of it.
            vx::close(fd);
            return fail(EMFILE);
        }
        *fd2p = efd;
    }
    return fd;
}

}  // namespace

// Runs the whole exchange, from name lookup to adopted descriptors, inside a single standInCall
// and passes its result on.
int rcmd(const char *hostName, int remotePort, const char *localUser, const char *remoteUser,
         const char *cmd, int *fd2p) {
    return host::standInCall(
        [&] { return rcmdHost(hostName, remotePort, localUser, remoteUser, cmd, fd2p); });
}
