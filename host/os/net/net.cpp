// Sockets of the target over host sockets, and the network records of the start-up.
//
// A target socket is a descriptor of the I/O system whose driver holds the host socket; it has no
// name, so no path of the firmware can reach a host socket or file. Calls that wait on the network
// leave the simulated CPU while they wait.
#include "host/os/net/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/os/internal/host_hooks.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/net/inet.h"
#include "host/os/io/iosys.h"
#include "host/os/internal/end_host.h"
#include "host/os/internal/net_host.h"
#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"
#include "host/os/internal/snmp_host.h"
#include "host/os/internal/tcp_host.h"

namespace {

// Private ioctl requests of this driver. The argument is a pointer, cast to an integer, through
// which sockIoctl writes its answer. hostFdOf and sockFileOf send them to a descriptor of any kind
// and take a refusal to mean that it is not a socket.
constexpr int kHostFdRequest = 0x51454C01;    // private: the host socket behind a descriptor
constexpr int kSockFileRequest = 0x51454C02;  // private: the record behind a descriptor

// Datagrams that reached a UDP socket through an END interface ("sc2"): the route beside the
// host socket. The eventfd (semaphore mode) counts them, so that select and a blocking receive
// wait on the host socket and it together.
struct Inbox {
    // Sender address and port are in host byte order; recvfrom converts them with htonl and htons
    // before it fills the caller's record.
    struct Datagram {
        uint32_t addr;
        uint16_t port;
        std::vector<uint8_t> data;
    };
    static constexpr size_t kQueued = 64;  // more are dropped, as a full socket buffer does
    // Guards the queue together with the eventfd's count. Adding and taking both change the two
    // under this lock, so the count equals the number of queued datagrams and the event is
    // readable exactly while the queue holds something.
    std::mutex m;
    std::deque<Datagram> queue;
    int event = -1;
    uint16_t port = 0;  // bound on the interfaces; 0 none
    // Runs when the last shared_ptr goes. A receive that still holds one keeps the eventfd open,
    // even when the socket's record has been deleted meanwhile.
    ~Inbox() {
        if (event >= 0) ::close(event);
    }
};

// One record per target socket, created by socketAdopt and deleted by sockClose. It owns hostFd,
// which is present even when the TCP of the interfaces carries all the data, because descriptor
// checks and isUdp work on the host socket.
struct SockFile {
    int hostFd;
    std::shared_ptr<Inbox> inbox;  // a UDP socket's route through the END interfaces, or null
    // A stream socket's route through the END interfaces: the TCP's block, or null. `viaTcp`: the
    // connection itself lives there (connected or accepted through an interface); `tcpOnly`:
    // bound to an interface's address, so the host socket takes no part.
    host::TcpHandle tcp;
    bool viaTcp = false;
    bool tcpOnly = false;
};

// Binds the socket's inbox to `port` on the END interfaces (0: a free port); false when taken.
bool inboxBind(SockFile *f, uint16_t port) {
    if (f->inbox == nullptr) {
        auto box = std::make_shared<Inbox>();
        // Semaphore mode makes each read lower the count by one, not reset it to zero, so with
        // three datagrams queued, taking one leaves the event readable. Non-blocking mode keeps
        // inboxTake from hanging while it holds the lock.
        box->event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
        if (box->event < 0) return false;
        f->inbox = box;
    }
    if (f->inbox->port != 0) return port == 0 || port == f->inbox->port;
    // The sink holds a weak pointer because it is handed to the interface side, which may keep it.
    // A strong one would keep the inbox and its eventfd alive after the socket is closed; this way
    // a late datagram finds nothing and is dropped.
    std::weak_ptr<Inbox> weak = f->inbox;
    host::UdpSink sink = [weak](uint32_t addr, uint16_t from, const uint8_t *data, size_t len) {
        auto box = weak.lock();
        if (box == nullptr) return;
        std::lock_guard<std::mutex> g(box->m);
        if (box->queue.size() >= Inbox::kQueued) return;
        box->queue.push_back({addr, from, std::vector<uint8_t>(data, data + len)});
        uint64_t one = 1;
        (void)!::write(box->event, &one, sizeof one);
    };
    uint16_t got = port;
    if (port == 0) {
        got = host::udpPortBindFree(sink);
        if (got == 0) return false;
    } else if (!host::udpPortBind(port, sink)) {
        return false;
    }
    // Recorded only once the port is really held, since a port other than 0 is what tells
    // sockClose to give it back.
    f->inbox->port = got;
    return true;
}

// Takes the oldest datagram of the inbox; false when there is none.
bool inboxTake(Inbox &box, Inbox::Datagram *out) {
    std::lock_guard<std::mutex> g(box.m);
    if (box.queue.empty()) return false;
    *out = std::move(box.queue.front());
    box.queue.pop_front();
    uint64_t one;
    (void)!::read(box.event, &one, sizeof one);
    return true;
}

DEV_HDR sockDev;
std::once_flag sockOnce;

// The port is unbound and the TCP block closed before the record goes, as both are reached through
// it. The record is deleted even when closing the host socket fails, so the descriptor's value
// must not be used again after an ERROR.
int sockClose(intptr_t file) {
    auto *f = reinterpret_cast<SockFile *>(file);
    if (f->inbox != nullptr && f->inbox->port != 0) host::udpPortUnbind(f->inbox->port);
    if (f->tcp != nullptr) host::tcpClose(f->tcp);
    int r = ::close(f->hostFd);
    delete f;
    return r == 0 ? OK : ERROR;
}

// A connection on the TCP of the interfaces is read there; everything else is read from the host
// socket, where an interrupted wait is started again. Zero means that a stream's peer has finished
// sending, or that an empty datagram came.
int sockRead(intptr_t file, char *buf, size_t n) {
    auto *f = reinterpret_cast<SockFile *>(file);
    if (f->viaTcp) {
        long r = host::tcpRecv(f->tcp, reinterpret_cast<uint8_t *>(buf), n);
        return r < 0 ? ERROR : static_cast<int>(r);
    }
    ssize_t r;
    do {
        r = host::blockingHostCall([&] { return ::recv(f->hostFd, buf, n, 0); });
    } while (r < 0 && errno == EINTR);
    return r < 0 ? ERROR : static_cast<int>(r);
}

// On the host socket this sends the whole buffer, looping over partial sends, so a short count
// means that a later send failed. For example, if 3000 of 8000 bytes went out before the error,
// the result is 3000; ERROR is returned only when nothing was sent.
int sockWrite(intptr_t file, const char *buf, size_t n) {
    auto *f = reinterpret_cast<SockFile *>(file);
    if (f->viaTcp) {
        long r = host::tcpSend(f->tcp, reinterpret_cast<const uint8_t *>(buf), n);
        return r < 0 ? ERROR : static_cast<int>(r);
    }
    size_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error result; without it the host
        // would raise SIGPIPE, which by default ends the whole process.
        ssize_t r = host::blockingHostCall(
            [&] { return ::send(f->hostFd, buf + done, n - done, MSG_NOSIGNAL); });
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return done > 0 ? static_cast<int>(done) : ERROR;
        done += static_cast<size_t>(r);
    }
    return static_cast<int>(done);
}

int sockIoctl(intptr_t file, int request, intptr_t arg) {
    auto *f = reinterpret_cast<SockFile *>(file);
    switch (request) {
        case kHostFdRequest:
            *reinterpret_cast<int *>(arg) = f->hostFd;
            return OK;
        case kSockFileRequest:
            *reinterpret_cast<SockFile **>(arg) = f;
            return OK;
        case FIOISATTY:
            return FALSE;
        default:
            // Refusing unknown requests matters to callers that probe a descriptor: an OK without
            // an answer would look like success.
            errno = ENOTSUP;
            return ERROR;
    }
}

constexpr IOS_DRIVER sockDriver = {
    .create = nullptr,
    .remove = nullptr,
    .open = nullptr,
    .close = sockClose,
    .read = sockRead,
    .write = sockWrite,
    .ioctl = sockIoctl,
};

// Installs the driver on first use, once for all threads. A failed installation is remembered too:
// later calls return false without trying again. The driver number in sockDev has no meaning
// before this has run.
bool sockReady() {
    std::call_once(sockOnce, [] {
        sockDev.drvNum = iosDrvInstall(&sockDriver);
        std::strcpy(sockDev.name, "(socket)");
    });
    return sockDev.drvNum != ERROR;
}

// Null when the descriptor is closed or belongs to another driver. errno is put back, so that a
// probe which fails does not disturb the error that a caller is about to report. The pointer is
// borrowed and ends with the descriptor.
SockFile *sockFileOf(int s) {
    SockFile *f = nullptr;
    int saved = errno;
    if (vx::ioctl(s, kSockFileRequest, reinterpret_cast<intptr_t>(&f)) != OK) f = nullptr;
    errno = saved;
    return f;
}

// The usual first check of a socket call: unlike sockFileOf, it sets errno to EBADF on failure.
// Starting from -1 also catches a driver that answers OK to an unknown request without writing a
// result.
int hostFdOf(int s) {
    int h = -1;
    int saved = errno;
    if (vx::ioctl(s, kHostFdRequest, reinterpret_cast<intptr_t>(&h)) != OK || h < 0) {
        errno = EBADF;
        return -1;
    }
    errno = saved;
    return h;
}

constexpr int kAgentPort = 161;
constexpr int kTrapPort = 162;

// Asks the host for the type, so it also works for sockets that came in through socketAdopt. A
// failed query counts as not UDP.
bool isUdp(int hostFd) {
    int type = 0;
    socklen_t len = sizeof type;
    return ::getsockopt(hostFd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

// The board's agent port: 161 unless set; 0 asks for a free port.
int agentPortSetting() {
    std::string v = host::setting("snmp-port", "161");
    char *end = nullptr;
    long p = std::strtol(v.c_str(), &end, 10);
    return end != v.c_str() && *end == 0 && p >= 0 && p <= 65535 ? static_cast<int>(p) : kAgentPort;
}

// Where the agent listens: the host's route (its address, loopback unless set), the END
// interfaces ("sc2") or both. The setting "snmp-route"; unset, both, so that a far end plugged at
// any time reaches the agent through "sc2" as it reaches the board's other services.
enum class AgentRoute { loopback, interfaces, both };
AgentRoute agentRoute() {
    std::string v = host::setting("snmp-route", "");
    if (v == "loopback") return AgentRoute::loopback;
    if (v == "sc2") return AgentRoute::interfaces;
    return AgentRoute::both;
}

// Socket records of the target and the host have the same network-order fields.
bool toHost(const vx::sockaddr *a, int len, sockaddr_in &out) {
    if (a == nullptr || len < static_cast<int>(sizeof(vx::sockaddr_in))) {
        errno = EINVAL;
        return false;
    }
    auto *in = reinterpret_cast<const vx::sockaddr_in *>(a);
    if (in->sin_family != vx::AF_INET_) {
        errno = EAFNOSUPPORT;
        return false;
    }
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    std::memcpy(&out.sin_port, &in->sin_port, 2);
    std::memcpy(&out.sin_addr.s_addr, &in->sin_addr.s_addr, 4);
    return true;
}

// The caller's length is capacity on entry and the size written on return. With a null pointer or
// a length below the record's size nothing is written and no error is given, so the socket call
// itself still succeeds.
void fromHost(const sockaddr_in &h, vx::sockaddr *a, int *len) {
    if (a == nullptr || len == nullptr || *len < static_cast<int>(sizeof(vx::sockaddr_in))) return;
    auto *out = reinterpret_cast<vx::sockaddr_in *>(a);
    std::memset(out, 0, sizeof *out);
    out->sin_len = sizeof(vx::sockaddr_in);
    out->sin_family = vx::AF_INET_;
    std::memcpy(&out->sin_port, &h.sin_port, 2);
    std::memcpy(&out->sin_addr.s_addr, &h.sin_addr.s_addr, 4);
    *len = sizeof(vx::sockaddr_in);
}

// ---- stream sockets on our TCP ------------------------------------------------------------------

// A stream socket's bind: to an END interface's address only on our TCP (the host socket stays
// unbound); to any address with a port, on the host and on our TCP both, as a UDP socket does.
int streamBind(int s, int h, ::sockaddr_in a) {
    const uint32_t want = ntohl(a.sin_addr.s_addr);
    const bool ifAddr = want != INADDR_ANY && host::ipInterfaceAddress(want);
    const bool both = want == INADDR_ANY && a.sin_port != 0;
    SockFile *f = ifAddr || both ? sockFileOf(s) : nullptr;
    if (f != nullptr) {
        if (f->tcp == nullptr) f->tcp = host::tcpOpen();
        if (int e = host::tcpBind(f->tcp, ifAddr ? want : 0, ntohs(a.sin_port)); e != 0) {
            errno = e;
            return ERROR;
        }
        // The host socket is left out from here on. The flag makes listen, getsockname and select
        // use the TCP block only.
        if (ifAddr) {
            f->tcpOnly = true;
            return OK;
        }
    }
    if (::bind(h, reinterpret_cast<::sockaddr *>(&a), sizeof a) != 0) {
        // errno is saved first because closing the TCP block may change it, and the caller must
        // see why the host refused.
        int e = errno;
        if (f != nullptr) {
            host::tcpClose(f->tcp);  // the port goes back
            f->tcp = nullptr;
        }
        errno = e;
        return ERROR;
    }
    return OK;
}

// The target descriptor of a connection that our TCP accepted: a stream socket whose host socket
// is a placeholder (never connected), the connection on the TCP.
int adoptTcp(const host::TcpHandle &c) {
    int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (h < 0) {
        host::tcpClose(c);
        return ERROR;
    }
    // socketAdopt owns the placeholder from this call on and closes it itself on failure, so only
    // the connection is left to close here.
    int fd = host::socketAdopt(h);
    SockFile *f = fd >= 0 ? sockFileOf(fd) : nullptr;
    if (f == nullptr) {
        host::tcpClose(c);
        return ERROR;
    }
    f->tcp = c;
    f->viaTcp = true;
    return fd;
}

// Takes address and port in host byte order, and leaves the rules about the caller's buffer to
// fromHost.
void tcpAddress(uint32_t addr, uint16_t port, vx::sockaddr *out, int *len) {
    ::sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(addr);
    fromHost(a, out, len);
}

// Reports the connection's own idea of its addresses. The host socket cannot be asked, because it
// is a placeholder or unbound.
int tcpName(SockFile *f, bool peer, vx::sockaddr *out, int *len) {
    uint32_t la = 0, pa = 0;
    uint16_t lp = 0, pp = 0;
    host::tcpNames(f->tcp, &la, &lp, &pa, &pp);
    if (peer)
        tcpAddress(pa, pp, out, len);
    else
        tcpAddress(la, lp, out, len);
    return OK;
}

// accept on a listener of our TCP: its next connection, or one of the host socket's when it
// listens there too, whichever comes first.
int acceptEither(SockFile *f, vx::sockaddr *addr, int *addrLen) {
    for (;;) {
        if (host::TcpHandle c = host::tcpAcceptReady(f->tcp); c != nullptr) {
            uint32_t pa = 0;
            uint16_t pp = 0;
            host::tcpNames(c, nullptr, nullptr, &pa, &pp);
            tcpAddress(pa, pp, addr, addrLen);
            return adoptTcp(c);
        }
        pollfd p[2] = {{host::tcpEvent(f->tcp), POLLIN, 0}, {f->hostFd, POLLIN, 0}};
        // Both entries are always filled in, but a socket bound only to an interface polls just
        // the first, since its host socket does not listen.
        host::blockingHostCall([&] { return ::poll(p, f->tcpOnly ? 1 : 2, 50); });
        if (!f->tcpOnly && (p[1].revents & POLLIN)) {
            ::sockaddr_in a{};
            socklen_t len = sizeof a;
            int c = host::blockingHostCall([&] {
                return ::accept4(f->hostFd, reinterpret_cast<::sockaddr *>(&a), &len, SOCK_CLOEXEC);
            });
            if (c < 0) return ERROR;
            fromHost(a, addr, addrLen);
            // The new descriptor stands for an ordinary host connection: its record has no TCP
            // block, so its reads and writes go to the host socket.
            return host::socketAdopt(c);
        }
        if (host::taskDeletePending()) {
            errno = EINTR;
            return ERROR;
        }
    }
}

// ---- records ------------------------------------------------------------------------------------
std::mutex recLock;
// Start-up records from here on are plain memory guarded by recLock. The lock is not recursive, so
// a function holding it must not call another one that takes it.
bool netStarted;
// Addresses are kept in the text form that dotted() gives, so two equal addresses are equal
// strings and can be compared as such.
std::map<std::string, std::string> hostTable;  // name -> dotted address
std::string targetHostName;
struct IfRec {
    std::string addr;
    int mask = 0;
};
std::map<std::string, IfRec> interfaces;
std::map<std::string, std::string> routes;  // destination -> gateway
// The sockets opened through socket(): target descriptor and type (for udpstatShow, tcpstatShow).
struct OpenedSocket {
    int fd;
    int type;
};
std::vector<OpenedSocket> openedSockets;
std::string remUser, remPass;
bool ftpLsHook;
bool rlogin;

// The header is what the I/O system gets to know, and the record around it adds the remote host
// and protocol that netDevInfoGet returns.
struct NetDev {
    DEV_HDR hdr;
    std::string host;
    int protocol = 0;
};
std::vector<NetDev *> netDevs;
int netDrvNum = ERROR;

intptr_t netDevOpen(DEV_HDR *, const char *, int, int) {
    errno = ENOTSUP;  // a record only: remote files go through the remote-file layer
    return ERROR;
}
intptr_t netDevCreateFile(DEV_HDR *, const char *, int) {
    errno = ENOTSUP;
    return ERROR;
}
int netDevRemove(DEV_HDR *, const char *) {
    errno = ENOTSUP;
    return ERROR;
}
// As open and create both fail, no descriptor of this driver arises, which is why the slots that
// work on a descriptor are null.
constexpr IOS_DRIVER netDriver = {
    .create = netDevCreateFile,
    .remove = netDevRemove,
    .open = netDevOpen,
    .close = nullptr,
    .read = nullptr,
    .write = nullptr,
    .ioctl = nullptr,
};

std::string dotted(uint32_t a) {
    char buf[vx::INET_ADDR_LEN];
    vx::inet_ntoa_b(a, buf);
    return buf;
}

}  // namespace

namespace vx {

// The parentheses around the name keep a function-like macro of the same name in the host's
// headers from expanding here. On a little-endian host 0x1234 becomes 0x123400 | 0x12, and the
// cast cuts that to 0x3412.
uint16_t(htons)(uint16_t v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    return static_cast<uint16_t>(v << 8 | v >> 8);
}
uint16_t(ntohs)(uint16_t v) {
    return (htons)(v);
}
uint32_t(htonl)(uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    return (v << 24) | ((v << 8) & 0xFF0000u) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
uint32_t(ntohl)(uint32_t v) {
    return (htonl)(v);
}

// A set is two 32-bit words, hence the limit of 64 descriptors in the functions below and in
// select.
void fd_zero(fd_set *set) {
    set->bits[0] = set->bits[1] = 0;
}
// Descriptor 35 is bit 3 of word 1. Numbers outside 0 to 63 are ignored, as they would index past
// the two words.
void fd_add(int fd, fd_set *set) {
    if (fd >= 0 && fd < 64) set->bits[fd / 32] |= 1u << (fd % 32);
}
void fd_remove(int fd, fd_set *set) {
    if (fd >= 0 && fd < 64) set->bits[fd / 32] &= ~(1u << (fd % 32));
}
int fd_isset(int fd, const fd_set *set) {
    return fd >= 0 && fd < 64 && (set->bits[fd / 32] >> (fd % 32) & 1) ? 1 : 0;
}

int socket(int domain, int type, int protocol) {
    return host::standInCall([&] {
        // Only internet stream and datagram sockets exist here; any other domain or type is
        // refused with EAFNOSUPPORT before a host socket is made.
        if (domain != AF_INET_ || (type != SOCK_STREAM_ && type != SOCK_DGRAM_)) {
            errno = EAFNOSUPPORT;
            return ERROR;
        }
        int h = ::socket(AF_INET, (type == SOCK_STREAM_ ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                         protocol);
        if (h < 0) return ERROR;
        const int fd = host::socketAdopt(h);
        if (fd != ERROR) {
            std::lock_guard<std::mutex> g(recLock);
            openedSockets.push_back({fd, type});
        }
        return fd;
    });
}

// Streams go to streamBind. For UDP, the address decides which of two routes take the port: the
// END interfaces through the socket's inbox, the host through its own bind. The interface side
// comes first, so that a refusal there leaves the host socket untouched.
int bind(int s, const sockaddr *addr, int addrLen) {
    int h = hostFdOf(s);
    ::sockaddr_in a;
    if (h < 0 || !toHost(addr, addrLen, a)) return ERROR;
    const bool udp = isUdp(h);
    // Binding UDP port 161 is what marks a socket as the agent's; nothing else about the caller is
    // looked at.
    bool agent = udp && ntohs(a.sin_port) == kAgentPort;
    // A UDP socket bound to any address, or to an END interface's, takes its port on the
    // interfaces too (the agent's route permitting); one bound to an interface's address only
    // there.
    const uint32_t want = ntohl(a.sin_addr.s_addr);
    if (!udp) return streamBind(s, h, a);
    const bool ifAddr = udp && want != INADDR_ANY && host::ipInterfaceAddress(want);
    // With any address and port 0 the interface side is left out. Such a socket gets a port there
    // later, when sendto first needs one.
    bool viaIf = udp && (ifAddr || (want == INADDR_ANY && a.sin_port != 0));
    bool viaHost = !ifAddr;
    // The route setting can only take a route away from the agent, never add one that the address
    // has ruled out.
    if (agent) {
        AgentRoute route = agentRoute();
        viaIf = viaIf && route != AgentRoute::loopback;
        viaHost = viaHost && route != AgentRoute::interfaces;
    }
    SockFile *f = viaIf ? sockFileOf(s) : nullptr;
    // Remembered before binding: a port that the socket already held must survive a failure of
    // this call.
    const bool hadPort = f != nullptr && f->inbox != nullptr && f->inbox->port != 0;
    if (viaIf && (f == nullptr || !inboxBind(f, ntohs(a.sin_port)))) {
        errno = EADDRINUSE;
        return ERROR;
    }
    // A bind that fails on the host route takes back the port it took on the interfaces.
    auto fail = [&](int e) {
        if (viaIf && !hadPort) {
            // Setting the port to 0 along with the unbind keeps sockClose from giving it back a
            // second time, when another socket may already hold it.
            host::udpPortUnbind(f->inbox->port);
            f->inbox->port = 0;
        }
        errno = e;
        return ERROR;
    };
    const std::string ifRoute =
        agent && viaIf ? "sc2-route " + std::to_string(kAgentPort) + "\n" : "";
    if (!viaHost) {
        if (agent) host::snmp::agentRoutesBound(ifRoute);
        return OK;
    }
    // Applies to the host side alone; the interfaces keep 161. With "snmp-port" at 1161 a far end
    // uses port 161 on the interface, while a program on the host uses 1161.
    if (agent) a.sin_port = htons(static_cast<uint16_t>(agentPortSetting()));
    // The agent listens on the board's SNMP address only (loopback unless set), never on every
    // address of the machine.
    uint32_t agentAddr = 0;
    if (agent && a.sin_addr.s_addr == htonl(INADDR_ANY)) {
        // An address setting that does not parse makes the bind fail. Going on with INADDR_ANY
        // would open the agent on every address of the machine.
        if (!host::agentAddress(&agentAddr)) return fail(EADDRNOTAVAIL);
        a.sin_addr.s_addr = htonl(agentAddr);
    }
    if (::bind(h, reinterpret_cast<::sockaddr *>(&a), sizeof a) != 0) {
        const int e = errno;
        if (agent) host::snmp::agentBindRefused();
        return fail(e);
    }
    if (agent) {
        ::sockaddr_in got{};
        socklen_t len = sizeof got;
        // The port is read back because the setting may be 0, in which case only the host knows
        // the port it chose.
        if (::getsockname(h, reinterpret_cast<::sockaddr *>(&got), &len) == 0) {
            host::snmp::agentPortBound(ntohs(got.sin_port));
            char where[INET_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET, &got.sin_addr, where, sizeof where);
            host::snmp::agentRoutesBound("host-route " + std::string(where) + ":" +
                                         std::to_string(ntohs(got.sin_port)) + "\n" + ifRoute);
        }
    }
    return OK;
}

// A stream bound to any address with a port has a TCP block and a bound host socket, so both must
// listen. One bound to an interface's address stops after the first, because its host socket was
// never bound.
int listen(int s, int backlog) {
    int h = hostFdOf(s);
    if (h < 0) return ERROR;
    SockFile *f = sockFileOf(s);
    if (f != nullptr && f->tcp != nullptr) {
        if (int e = host::tcpListen(f->tcp, backlog); e != 0) {
            errno = e;
            return ERROR;
        }
        if (f->tcpOnly) return OK;
    }
    return ::listen(h, backlog) == 0 ? OK : ERROR;
}

int accept(int s, sockaddr *addr, int *addrLen) {
    return host::standInCall([&] {
        int h = hostFdOf(s);
        if (h < 0) return ERROR;
        SockFile *f = sockFileOf(s);
        // The TCP block alone is not enough: the socket goes to acceptEither only when that block
        // is listening. Otherwise the host socket decides, including the error for a socket that
        // does not listen.
        if (f != nullptr && f->tcp != nullptr && host::tcpListening(f->tcp))
            return acceptEither(f, addr, addrLen);
        ::sockaddr_in a{};
        socklen_t len = sizeof a;
        int c;
        do {
            c = host::blockingHostCall([&] {
                return ::accept4(h, reinterpret_cast<::sockaddr *>(&a), &len, SOCK_CLOEXEC);
            });
        } while (c < 0 && errno == EINTR);
        if (c < 0) return ERROR;
        fromHost(a, addr, addrLen);
        return host::socketAdopt(c);
    });
}

int connect(int s, const sockaddr *addr, int addrLen) {
    return host::standInCall([&] {
        int h = hostFdOf(s);
        ::sockaddr_in a;
        if (h < 0 || !toHost(addr, addrLen, a)) return ERROR;
        // A stream to a peer in an END interface's subnet is a connection of our own TCP.
        const uint32_t dst = ntohl(a.sin_addr.s_addr);
        // The test needs the address in host byte order. It comes before destinationAllowed, so
        // peers in an interface's subnet need no entry in the "outside-networks" setting.
        if (!isUdp(h) && host::udpRouted(dst, nullptr)) {
            SockFile *f = sockFileOf(s);
            if (f == nullptr) return ERROR;
            if (f->tcp == nullptr) f->tcp = host::tcpOpen();
            int e = host::tcpConnect(f->tcp, dst, ntohs(a.sin_port));
            if (e != 0) {
                errno = e;
                return ERROR;
            }
            // Set only after the connection stands, since from here on reads, writes, names and
            // shutdown go to the TCP block. After a failure the socket still counts as
            // unconnected.
            f->viaTcp = true;
            return OK;
        }
        // Checked before the host is asked, for datagram sockets as well: connecting a UDP socket
        // sets the destination of its later writes, which pass no other check.
        if (!host::destinationAllowed(ntohl(a.sin_addr.s_addr))) {
            errno = ENETUNREACH;
            return ERROR;
        }
        int r = host::blockingHostCall(
            [&] { return ::connect(h, reinterpret_cast<::sockaddr *>(&a), sizeof a); });
        return r == 0 ? OK : ERROR;
    });
}

int getsockname(int s, sockaddr *addr, int *addrLen) {
    int h = hostFdOf(s);
    if (h < 0) return ERROR;
    // Either flag means that the local port lives in the TCP block. A socket listening on both
    // sides has neither flag set and is answered by the host socket.
    if (SockFile *f = sockFileOf(s); f != nullptr && (f->viaTcp || f->tcpOnly))
        return tcpName(f, false, addr, addrLen);
    ::sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(h, reinterpret_cast<::sockaddr *>(&a), &len) != 0) return ERROR;
    fromHost(a, addr, addrLen);
    return OK;
}

int getpeername(int s, sockaddr *addr, int *addrLen) {
    int h = hostFdOf(s);
    if (h < 0) return ERROR;
    if (SockFile *f = sockFileOf(s); f != nullptr && (f->viaTcp || f->tcpOnly)) {
        // Bound to an interface's address but not connected: the block has no peer to report, so
        // this is an error and not an all-zero address.
        if (!f->viaTcp) {
            errno = ENOTCONN;
            return ERROR;
        }
        return tcpName(f, true, addr, addrLen);
    }
    ::sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(h, reinterpret_cast<::sockaddr *>(&a), &len) != 0) return ERROR;
    fromHost(a, addr, addrLen);
    return OK;
}

// Accepts three socket-level options with an int value and translates their numbers for the host.
// The value is applied to the host socket; a connection on our TCP is not told of it.
int setsockopt(int s, int level, int option, const void *value, int len) {
    int h = hostFdOf(s);
    if (h < 0) return ERROR;
    if (level != SOL_SOCKET_ || value == nullptr || len < static_cast<int>(sizeof(int))) {
        errno = EINVAL;
        return ERROR;
    }
    int hostOpt;
    switch (option) {
        case SO_REUSEADDR_:
            hostOpt = SO_REUSEADDR;
            break;
        case SO_KEEPALIVE_:
            hostOpt = SO_KEEPALIVE;
            break;
        case SO_SNDBUF_:
            hostOpt = SO_SNDBUF;
            break;
        default:
            errno = ENOPROTOOPT;
            return ERROR;
    }
    int v = *static_cast<const int *>(value);
    return ::setsockopt(h, SOL_SOCKET, hostOpt, &v, sizeof v) == 0 ? OK : ERROR;
}

int shutdown(int s, int how) {
    int h = hostFdOf(s);
    if (h < 0) return ERROR;
    if (SockFile *f = sockFileOf(s); f != nullptr && f->viaTcp) {
        // The TCP takes 0 for the receiving side, 1 for the sending side and 2 for both. Any value
        // of `how` other than the first two means both, on this route and on the host's.
        int e = host::tcpShutdown(f->tcp, how == SHUT_RD_ ? 0 : how == SHUT_WR_ ? 1 : 2);
        if (e != 0) errno = e;
        return e == 0 ? OK : ERROR;
    }
    int hostHow = how == SHUT_RD_ ? SHUT_RD : how == SHUT_WR_ ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(h, hostHow) == 0 ? OK : ERROR;
}

int send(int s, const char *buf, int len, int) {
    // The sign is checked before the cast: -1 as a size_t would be the largest possible length.
    // The flags argument is not used.
    return len < 0 ? ERROR : vx::write(s, buf, static_cast<size_t>(len));
}

int recv(int s, char *buf, int len, int) {
    return len < 0 ? ERROR : vx::read(s, buf, static_cast<size_t>(len));
}

int recvfrom(int s, char *buf, int len, int flags, sockaddr *from, int *fromLen) {
    (void)flags;
    return host::standInCall([&]() -> int {
        int h = hostFdOf(s);
        if (h < 0 || len < 0) return ERROR;
        ::sockaddr_in a{};
        socklen_t alen = sizeof a;
        SockFile *f = sockFileOf(s);
        // Copied as a shared pointer, so the inbox and its eventfd outlive this wait even if
        // another task closes the socket meanwhile.
        std::shared_ptr<Inbox> box = f != nullptr ? f->inbox : nullptr;
        if (box != nullptr) {
            // Whichever route has a datagram first; the host socket is read without waiting.
            for (;;) {
                Inbox::Datagram d;
                if (inboxTake(*box, &d)) {
                    // A datagram longer than the buffer is cut and its rest is lost, as on a host
                    // UDP socket: 1500 bytes read into 512 return 512. The next call starts with
                    // the next datagram.
                    size_t n = std::min(d.data.size(), static_cast<size_t>(len));
                    if (n > 0) std::memcpy(buf, d.data.data(), n);
                    a.sin_family = AF_INET;
                    a.sin_port = htons(d.port);
                    a.sin_addr.s_addr = htonl(d.addr);
                    fromHost(a, from, fromLen);
                    return static_cast<int>(n);
                }
                ssize_t r = ::recvfrom(h, buf, static_cast<size_t>(len), MSG_DONTWAIT,
                                       reinterpret_cast<::sockaddr *>(&a), &alen);
                if (r >= 0) {
                    fromHost(a, from, fromLen);
                    return static_cast<int>(r);
                }
                // Nothing there yet, or an interruption, leads to the wait below; any other error
                // ends the call.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return ERROR;
                // Waits for both routes at once. The 50 ms limit is there to check for a deleted
                // task; running out of time just starts another round.
                pollfd p[2] = {{h, POLLIN, 0}, {box->event, POLLIN, 0}};
                host::blockingHostCall([&] { return ::poll(p, 2, 50); });
                if (host::taskDeletePending()) {
                    errno = EINTR;
                    return ERROR;
                }
            }
        }
        // Reached by sockets without an inbox, where one blocking call on the host socket is
        // enough.
        ssize_t r;
        do {
            r = host::blockingHostCall([&] {
                return ::recvfrom(h, buf, static_cast<size_t>(len), 0,
                                  reinterpret_cast<::sockaddr *>(&a), &alen);
            });
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            // The target has its own number for this error, so the host's value is translated
            // before the caller sees it.
            if (errno == EAGAIN || errno == EWOULDBLOCK) errno = EWOULDBLOCK_;
            return ERROR;
        }
        fromHost(a, from, fromLen);
        return static_cast<int>(r);
    });
}

int sendto(int s, const char *buf, int len, int flags, const sockaddr *to, int toLen) {
    (void)flags;
    int h = hostFdOf(s);
    ::sockaddr_in a;
    if (h < 0 || len < 0 || !toHost(to, toLen, a)) return ERROR;
    // A destination in an END interface's subnet goes through that interface, from the socket's
    // port there (a free one is taken for a socket that has none).
    if (isUdp(h) && host::udpRouted(ntohl(a.sin_addr.s_addr), nullptr)) {
        SockFile *f = sockFileOf(s);
        // Port 0 means "keep the port or take a free one". A socket already bound on the
        // interfaces therefore sends from its known port, to which the peer can reply.
        if (f == nullptr || !inboxBind(f, 0)) {
            errno = EADDRINUSE;
            return ERROR;
        }
        int r =
            host::udpRouteSend(f->inbox->port, ntohl(a.sin_addr.s_addr), ntohs(a.sin_port),
                               reinterpret_cast<const uint8_t *>(buf), static_cast<size_t>(len));
        return r < 0 ? ERROR : r;
    }
    // Traps sent over the host go to the port that trapPort gives. Those to an interface's subnet
    // have already left above and keep port 162.
    if (isUdp(h) && ntohs(a.sin_port) == kTrapPort)
        a.sin_port = htons(static_cast<uint16_t>(host::snmp::trapPort()));
    if (!host::destinationAllowed(ntohl(a.sin_addr.s_addr))) {
        errno = ENETUNREACH;
        return ERROR;
    }
    ssize_t r;
    do {
        r = ::sendto(h, buf, static_cast<size_t>(len), MSG_NOSIGNAL,
                     reinterpret_cast<::sockaddr *>(&a), sizeof a);
    } while (r < 0 && errno == EINTR);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) errno = EWOULDBLOCK_;
    return r < 0 ? ERROR : static_cast<int>(r);
}

// Translates the target's sets into one host poll and back. A bad descriptor in a read or write
// set fails the call; the except set is not watched and comes back empty.
int select(int width, fd_set *readFds, fd_set *writeFds, fd_set *exceptFds, timeval *timeout) {
    return host::standInCall([&]() -> int {
        // `polls` and `targets` run in parallel: targets[i] is the target descriptor behind
        // polls[i]. One descriptor can have two entries, for its host socket and for its inbox or
        // listener.
        std::vector<pollfd> polls;
        std::vector<int> targets;
        std::vector<int> ready;  // writable stream sockets of our TCP
        // Keeps the loop within the 64 descriptors of a set, whatever width the caller passes.
        width = std::clamp(width, 0, 64);
        for (int fd = 0; fd < width; ++fd) {
            short ev = 0;
            if (readFds && fd_isset(fd, readFds)) ev |= POLLIN;
            if (writeFds && fd_isset(fd, writeFds)) ev |= POLLOUT;
            if (ev == 0) continue;
            int h = hostFdOf(fd);
            if (h < 0) return ERROR;
            SockFile *f = sockFileOf(fd);
            if (f != nullptr && f->tcp != nullptr && (f->viaTcp || f->tcpOnly)) {
                // Our TCP's socket: its event for reading; writable is known at once.
                if (ev & POLLIN) {
                    polls.push_back(pollfd{host::tcpEvent(f->tcp), POLLIN, 0});
                    targets.push_back(fd);
                }
                // Writable sockets of our TCP have no event to poll, so they are collected apart
                // and added to the write set after the wait.
                if ((ev & POLLOUT) && host::tcpWritable(f->tcp)) ready.push_back(fd);
                continue;
            }
            polls.push_back(pollfd{h, ev, 0});
            targets.push_back(fd);
            // A listener on both sides: a connection may arrive on either, so the TCP's event is
            // watched beside the host socket.
            if (f != nullptr && f->tcp != nullptr && (ev & POLLIN)) {
                polls.push_back(pollfd{host::tcpEvent(f->tcp), POLLIN, 0});
                targets.push_back(fd);
            }
            if ((ev & POLLIN) && f != nullptr && f->inbox != nullptr) {
                polls.push_back(pollfd{f->inbox->event, POLLIN, 0});
                targets.push_back(fd);
            }
        }
        if (exceptFds) fd_zero(exceptFds);
        long ms = -1;
        // Microseconds are rounded up: 1 microsecond becomes 1 ms, and 2 s with 1500 microseconds
        // becomes 2002 ms. Rounding down would turn a short wait into none at all. No timeout
        // record leaves -1, which waits without end.
        if (timeout != nullptr) ms = timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000;
        // Something is ready already, so the poll only collects what else is ready and does not
        // wait.
        if (!ready.empty()) ms = 0;
        int r;
        do {
            int hostMs =
                ms < 0 ? -1 : static_cast<int>(std::min<double>(ms / host::timeScale(), 1e9));
            // Waited for in slices, so that a task deleted meanwhile (a reset, the kernel's stop)
            // unwinds instead of staying behind in the host call.
            r = host::blockingHostCall([&] {
                constexpr int kSliceMs = 50;
                for (;;) {
                    // A wait of 120 ms runs as slices of 50, 50 and 20; when the rest equals the
                    // slice, that was the last one and its 0 means time is up. An endless wait
                    // keeps hostMs at -1, which equals no slice.
                    int slice = hostMs < 0 ? kSliceMs : std::min(hostMs, kSliceMs);
                    int n = ::poll(polls.data(), static_cast<nfds_t>(polls.size()), slice);
                    if (n != 0 || hostMs == slice) return n;
                    if (hostMs > 0) hostMs -= slice;
                    if (host::taskDeletePending()) return 0;
                }
            });
        } while (r < 0 && errno == EINTR);
        if (r < 0) return ERROR;
        // The sets are cleared only now, because they were the input until here and stay unchanged
        // when the poll fails.
        if (readFds) fd_zero(readFds);
        if (writeFds) fd_zero(writeFds);
        int count = 0;
        for (int fd : ready) {
            fd_add(fd, writeFds);
            ++count;
        }
        for (size_t i = 0; i < polls.size(); ++i) {
            short got = polls[i].revents;
            // Hang-up and error count as readable, so that the caller's next read returns the end
            // or the error instead of never being tried. The fd_isset test counts a descriptor
            // once for reading even when both its entries fired.
            if ((polls[i].events & POLLIN) && (got & (POLLIN | POLLHUP | POLLERR)) &&
                !fd_isset(targets[i], readFds)) {
                fd_add(targets[i], readFds);
                ++count;
            }
            if ((polls[i].events & POLLOUT) && (got & (POLLOUT | POLLHUP | POLLERR))) {
                fd_add(targets[i], writeFds);
                ++count;
            }
        }
        // Counts set bits over both sets, so a socket that is both readable and writable adds two.
        return count;
    });
}

// The address is in host byte order, top byte first. The buffer must have room for INET_ADDR_LEN
// bytes, as no size is passed.
void inet_ntoa_b(uint32_t a, char *buf) {
    std::snprintf(buf, INET_ADDR_LEN, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF,
                  a & 0xFF);
}

}  // namespace vx

namespace host {

int socketHostFd(int targetFd) {
    return hostFdOf(targetFd);
}

// Takes ownership of the host socket in every case: on failure it is closed here, on success
// sockClose closes it. The caller must not close it itself, or it might close an unrelated
// descriptor that got the same number.
int socketAdopt(int hostFd) {
    if (!sockReady()) {
        ::close(hostFd);
        errno = ENXIO;
        return -1;
    }
    auto *f = new SockFile{hostFd, nullptr, nullptr, false, false};
    int fd = iosFdNew(&sockDev, reinterpret_cast<intptr_t>(f));
    if (fd == ERROR) {
        // Saved because ::close may overwrite errno before the caller reads it.
        int e = errno;
        ::close(hostFd);
        delete f;
        errno = e;
        return -1;
    }
    return fd;
}

bool parseNetworks(const std::string &text, std::vector<std::pair<uint32_t, uint32_t>> *out) {
    std::vector<std::pair<uint32_t, uint32_t>> nets;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.find(',', at), text.size());
        std::string item = text.substr(at, end - at);
        at = end + 1;
        // The loop would otherwise end right after a last comma and accept the text, while an
        // empty item elsewhere is caught by the check on `quad`.
        if (end == text.size() - 1) return false;  // a trailing ','
        size_t slash = item.find('/');
        std::string quad = item.substr(0, slash);
        int len = 32;
        if (slash != std::string::npos) {
            std::string bits = item.substr(slash + 1);
            char *stop = nullptr;
            long v = std::strtol(bits.c_str(), &stop, 10);
            if (bits.empty() || bits.size() > 2 || *stop != 0 || v < 0 || v > 32) return false;
            len = static_cast<int>(v);
        }
        in_addr a{};
        if (quad.empty() || ::inet_pton(AF_INET, quad.c_str(), &a) != 1) return false;
        // A /20 shifts by 12 and gives 0xFFFFF000. Length 0 is handled apart, since shifting a
        // 32-bit value by 32 is undefined.
        uint32_t mask = len == 0 ? 0 : ~uint32_t(0) << (32 - len);
        // Host bits are cleared here, because destinationAllowed compares the masked address with
        // this value and would never match one that still had them.
        nets.emplace_back(ntohl(a.s_addr) & mask, mask);
    }
    if (out != nullptr) *out = std::move(nets);
    return true;
}

// Decides which addresses may be reached over the host's network. Loopback is always allowed;
// beyond that an empty or malformed setting allows nothing, so a typing error closes the way out
// and does not open it.
bool destinationAllowed(uint32_t addr) {
    if ((addr >> 24) == 127) return true;
    std::vector<std::pair<uint32_t, uint32_t>> nets;
    if (!parseNetworks(host::setting("outside-networks", ""), &nets)) return false;
    for (auto [net, mask] : nets)
        if ((addr & mask) == net) return true;
    return false;
}

// Either route will do: a subnet of an END interface, or the host's network within the limits of
// destinationAllowed.
bool clientReachable(uint32_t addr) {
    return udpRouted(addr, nullptr) || destinationAllowed(addr);
}

bool agentAddress(uint32_t *addr) {
    in_addr a{};
    std::string v = host::setting("snmp-address", "127.0.0.1");
    if (::inet_pton(AF_INET, v.c_str(), &a) != 1) return false;
    *addr = ntohl(a.s_addr);
    return true;
}

// Gives the address in host byte order. Dotted text is tried first and needs no lock; only other
// names are looked up in the table, under recLock, so a caller holding that lock must not pass a
// name.
bool resolveHost(const char *name, uint32_t &addr) {
    if (name == nullptr || name[0] == 0) return false;
    uint32_t a = vx::inet_addr(name);
    if (a != vx::INADDR_NONE_) {
        addr = a;
        return true;
    }
    std::lock_guard<std::mutex> g(recLock);
    auto it = hostTable.find(name);
    if (it == hostTable.end()) return false;
    addr = vx::inet_addr(it->second.c_str());
    return addr != vx::INADDR_NONE_;
}

// Returns 1 when ready, 0 when not and -1 on error. For a socket on our TCP, asking for writing
// answers at once and ignores the time; reading waits on the TCP's event.
int waitTarget(int targetFd, bool forWrite, long targetMs) {
    SockFile *f = sockFileOf(targetFd);
    if (f == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (f->tcp != nullptr && (f->viaTcp || f->tcpOnly)) {
        if (forWrite) return tcpWritable(f->tcp) ? 1 : 0;
        return waitSocket(tcpEvent(f->tcp), false, targetMs);
    }
    return waitSocket(f->hostFd, forWrite, targetMs);
}

// The time is in target milliseconds and is divided by the time scale: at a scale of 2, 1000 ms
// wait 500 on the host. The cap of 1e9 keeps the value within an int. Negative waits without
// limit.
int waitSocket(int hostFd, bool forWrite, long targetMs) {
    pollfd p{hostFd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int hostMs =
        targetMs < 0 ? -1 : static_cast<int>(std::min<double>(targetMs / timeScale(), 1e9));
    int r;
    do {
        r = blockingHostCall([&] { return ::poll(&p, 1, hostMs); });
    } while (r < 0 && errno == EINTR);
    // Any event counts as ready, an error or hang-up included; the caller finds out which from its
    // next call on the socket.
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
}

void interfaceAttach(const char *name) {
    std::lock_guard<std::mutex> g(recLock);
    // An interface already recorded keeps its address and mask, so attaching twice does no harm.
    interfaces.try_emplace(name);
}

void interfaceDetach(const char *name) {
    std::lock_guard<std::mutex> g(recLock);
    interfaces.erase(name);
}

int portSetting(const std::string &name, int standard) {
    std::string v = setting(name, std::to_string(standard));
    char *end = nullptr;
    long p = std::strtol(v.c_str(), &end, 10);
    // Unlike agentPortSetting, 0 is refused here and gives the standard port, as do text that is
    // not a number and values above 65535.
    if (end == v.c_str() || *end != 0 || p <= 0 || p > 65535) return standard;
    return static_cast<int>(p);
}

}  // namespace host

// ---- records ------------------------------------------------------------------------------------
STATUS sockLibInit(int) {
    return sockReady() ? OK : ERROR;
}

STATUS hostTblInit() {
    return OK;
}

STATUS netLibInit() {
    std::lock_guard<std::mutex> g(recLock);
    netStarted = true;
    return OK;
}

STATUS muxLibInit(int maxBindings) {
    // Nothing is set up; only the argument is checked.
    return maxBindings > 0 ? OK : ERROR;
}

BOOL netLibStarted() {
    std::lock_guard<std::mutex> g(recLock);
    return netStarted ? TRUE : FALSE;
}

STATUS hostAdd(const char *hostName, const char *hostAddr) {
    if (hostName == nullptr || hostName[0] == 0 || hostAddr == nullptr ||
        vx::inet_addr(hostAddr) == vx::INADDR_NONE_) {
        errno = EINVAL;
        return ERROR;
    }
    std::lock_guard<std::mutex> g(recLock);
    // Converted to a number and back, so that the stored text has one form that hostDelete can
    // compare. Adding a known name replaces its address.
    hostTable[hostName] = dotted(vx::inet_addr(hostAddr));
    return OK;
}

// Name and address must both match the entry; a right name with another address removes nothing.
STATUS hostDelete(const char *hostName, const char *hostAddr) {
    uint32_t addr = hostAddr != nullptr ? vx::inet_addr(hostAddr) : vx::INADDR_NONE_;
    std::lock_guard<std::mutex> g(recLock);
    auto it = hostName != nullptr ? hostTable.find(hostName) : hostTable.end();
    if (it == hostTable.end() || addr == vx::INADDR_NONE_ || it->second != dotted(addr)) {
        errno = EINVAL;
        return ERROR;
    }
    hostTable.erase(it);
    return OK;
}

void hostShow() {
    // The table is copied under the lock and printed after it is released, so slow output does not
    // hold up other users of the records.
    std::vector<std::pair<std::string, std::string>> list;
    {
        std::lock_guard<std::mutex> g(recLock);
        list.assign(hostTable.begin(), hostTable.end());
    }
    vx::printf("hostname         inet address       aliases\n");
    vx::printf("--------         ------------       -------\n");
    for (const auto &[name, addr] : list) vx::printf("%-16s %-18s\n", name.c_str(), addr.c_str());
}

BOOL netHostReachable(const char *name) {
    uint32_t a;
    return host::resolveHost(name, a) && host::clientReachable(a) ? TRUE : FALSE;
}

int hostGetByName(const char *name) {
    uint32_t a;
    if (!host::resolveHost(name, a)) {
        errno = ENOENT;
        return ERROR;
    }
    return static_cast<int>(a);
}

namespace vx {

STATUS sethostname(const char *name, int len) {
    if (name == nullptr || len < 0) return ERROR;
    std::lock_guard<std::mutex> g(recLock);
    // Stops at `len` or at the end of the string, whichever comes first, so the name need not be
    // terminated. A length of 0 clears the name.
    targetHostName.assign(name, strnlen(name, static_cast<size_t>(len)));
    return OK;
}

int gethostname(char *name, int len) {
    if (name == nullptr || len <= 0) return ERROR;
    std::lock_guard<std::mutex> g(recLock);
    std::strncpy(name, targetHostName.c_str(), static_cast<size_t>(len));
    // strncpy leaves no terminator when the name fills the buffer. A name too long is cut and
    // still returns OK: "board" with a length of 4 gives "boa".
    name[len - 1] = 0;
    return OK;
}

}  // namespace vx

STATUS loattach() {
    std::lock_guard<std::mutex> g(recLock);
    interfaces.try_emplace("lo0");
    return OK;
}

STATUS ifAddrSet(const char *ifName, const char *addr) {
    if (ifName == nullptr || addr == nullptr || vx::inet_addr(addr) == vx::INADDR_NONE_) {
        errno = EINVAL;
        return ERROR;
    }
    {
        std::lock_guard<std::mutex> g(recLock);
        auto it = interfaces.find(ifName);
        if (it == interfaces.end()) {
            errno = ENXIO;
            return ERROR;
        }
        it->second.addr = dotted(vx::inet_addr(addr));
    }
    // Called after the block above has released recLock, so it can take as long as it needs
    // without blocking the other records.
    host::ipAddressSet(ifName, vx::inet_addr(addr));  // an END device's IP answers for it now
    return OK;
}

STATUS ifMaskSet(const char *ifName, int netMask) {
    std::lock_guard<std::mutex> g(recLock);
    auto it = interfaces.find(ifName ? ifName : "");
    if (it == interfaces.end()) {
        errno = ENXIO;
        return ERROR;
    }
    // Changes the record only; the bits are kept in an int and read back as unsigned where they
    // are used.
    it->second.mask = netMask;
    return OK;
}

STATUS ifAddrGet(const char *ifName, char *addr) {
    std::lock_guard<std::mutex> g(recLock);
    auto it = interfaces.find(ifName ? ifName : "");
    if (it == interfaces.end() || addr == nullptr || it->second.addr.empty()) {
        errno = ENXIO;
        return ERROR;
    }
    std::strcpy(addr, it->second.addr.c_str());
    return OK;
}

// 0 stands both for an unknown interface and for one whose mask has not been set.
int ifMaskGet(const char *ifName) {
    std::lock_guard<std::mutex> g(recLock);
    auto it = interfaces.find(ifName ? ifName : "");
    return it == interfaces.end() ? 0 : it->second.mask;
}

int ifNameToIfIndex(const char *ifName) {
    std::lock_guard<std::mutex> g(recLock);
    // Counts from 1 in the map's order, which is by name: with "lo0" and "sc2" attached, "sc2" is
    // 2. Attaching or detaching an interface can shift the numbers, so they should be asked for
    // anew. 0 means not found.
    int index = 1;
    for (const auto &entry : interfaces) {
        if (ifName != nullptr && entry.first == ifName) return index;
        ++index;
    }
    return 0;
}

STATUS routeAdd(const char *destination, const char *gateway) {
    if (destination == nullptr || gateway == nullptr) return ERROR;
    uint32_t d = vx::inet_addr(destination), gw;
    // The gateway may be a name, and resolving it takes recLock, so this is done before the lock
    // below.
    if (d == vx::INADDR_NONE_ || !host::resolveHost(gateway, gw)) {
        errno = EINVAL;
        return ERROR;
    }
    std::lock_guard<std::mutex> g(recLock);
    // One gateway per destination: adding a known destination replaces its route.
    routes[dotted(d)] = dotted(gw);
    return OK;
}

STATUS routeDelete(const char *destination, const char *gateway) {
    uint32_t d = vx::inet_addr(destination ? destination : "");
    std::lock_guard<std::mutex> g(recLock);
    auto it = routes.find(dotted(d));
    if (d == vx::INADDR_NONE_ || it == routes.end()) {
        errno = ESRCH;
        return ERROR;
    }
    uint32_t gw;
    if (gateway != nullptr && (!host::resolveHost(gateway, gw) || dotted(gw) != it->second)) {
        errno = ESRCH;
        return ERROR;
    }
    routes.erase(it);
    return OK;
}

// Removes the routes that go through one interface and returns how many there were. Name and unit
// are joined, so "sc" and 2 mean "sc2". An interface without an address has no routes that could
// be matched.
int ifRouteDelete(const char *ifName, int unit) {
    if (ifName == nullptr) return 0;
    const std::string name = std::string(ifName) + std::to_string(unit);
    std::lock_guard<std::mutex> g(recLock);
    auto it = interfaces.find(name);
    if (it == interfaces.end() || it->second.addr.empty()) return 0;
    const uint32_t addr = vx::inet_addr(it->second.addr.c_str());
    const uint32_t mask = static_cast<uint32_t>(it->second.mask);
    int dropped = 0;
    for (auto r = routes.begin(); r != routes.end();) {
        const uint32_t gw = vx::inet_addr(r->second.c_str());
        const bool mine = mask != 0 ? (gw & mask) == (addr & mask) : gw == addr;
        if (mine) {
            // erase returns the next entry; the erased iterator itself must not be advanced.
            r = routes.erase(r);
            ++dropped;
        } else {
            ++r;
        }
    }
    return dropped;
}

STATUS routeGatewayGet(const char *destination, char *gateway) {
    uint32_t d = vx::inet_addr(destination ? destination : "");
    std::lock_guard<std::mutex> g(recLock);
    // Looks for exactly this destination as it was added; there is no search for a wider network
    // that contains it.
    auto it = routes.find(dotted(d));
    if (it == routes.end() || gateway == nullptr) return ERROR;
    std::strcpy(gateway, it->second.c_str());
    return OK;
}

int remLastResvPort = 1023;

STATUS remCurIdSet(const char *user, const char *passwd) {
    std::lock_guard<std::mutex> g(recLock);
    remUser = user ? user : "";
    remPass = passwd ? passwd : "";
    return OK;
}

void remCurIdGet(char *user, char *passwd) {
    std::lock_guard<std::mutex> g(recLock);
    // Cuts the user to 15 characters and the password to 39, so buffers of 16 and 40 bytes are
    // enough. Either pointer may be null.
    if (user) std::strcpy(user, remUser.substr(0, 15).c_str());
    if (passwd) std::strcpy(passwd, remPass.substr(0, 39).c_str());
}

STATUS ftpLsHookInstall() {
    std::lock_guard<std::mutex> g(recLock);
    ftpLsHook = true;
    return OK;
}

STATUS netDrv() {
    std::lock_guard<std::mutex> g(recLock);
    // Installs the driver once. After a failure the number stays ERROR, so the next call tries
    // again.
    if (netDrvNum == ERROR) netDrvNum = iosDrvInstall(&netDriver);
    return netDrvNum == ERROR ? ERROR : OK;
}

STATUS netDevCreate(const char *devName, const char *hostName, int protocol) {
    // netDrv takes recLock itself, so it has to run before this function locks it.
    if (netDrv() != OK || devName == nullptr || hostName == nullptr) return ERROR;
    auto *d = new NetDev;
    d->host = hostName;
    d->protocol = protocol;
    if (iosDevAdd(&d->hdr, devName, netDrvNum) != OK) {
        delete d;
        return ERROR;
    }
    std::lock_guard<std::mutex> g(recLock);
    // The record is kept from here on: the I/O system was given its header, and netDevInfoGet
    // reads the name and host from it.
    netDevs.push_back(d);
    return OK;
}

STATUS netDevInfoGet(const char *devName, char *hostName, int *protocol) {
    std::lock_guard<std::mutex> g(recLock);
    for (NetDev *d : netDevs) {
        // The name must match exactly. The host name is copied without a limit, so the caller's
        // buffer must be large enough for the name given to netDevCreate.
        if (devName != nullptr && std::strcmp(d->hdr.name, devName) == 0) {
            if (hostName) std::strcpy(hostName, d->host.c_str());
            if (protocol) *protocol = d->protocol;
            return OK;
        }
    }
    return ERROR;
}

STATUS rlogInit() {
    std::lock_guard<std::mutex> g(recLock);
    rlogin = true;  // asked for; no remote login without a login check is offered
    return OK;
}

BOOL rlogRequested() {
    std::lock_guard<std::mutex> g(recLock);
    return rlogin ? TRUE : FALSE;
}

void ifShow(const char *ifName) {
    std::vector<std::pair<std::string, IfRec>> list;
    {
        std::lock_guard<std::mutex> g(recLock);
        for (const auto &entry : interfaces)
            if (ifName == nullptr || entry.first == ifName) list.push_back(entry);
    }
    if (list.empty()) {
        // Nothing attached yet (the management interface's start is what attaches them).
        vx::printf(ifName == nullptr ? "No network interface is attached.\n"
                                     : "%s: no such network interface.\n",
                   ifName);
        return;
    }
    for (const auto &[name, rec] : list) {
        // The unit is read from the last character of the name: 2 for "sc2".
        vx::printf("%s (unit number %d):\n", name.c_str(),
                   std::atoi(name.c_str() + name.size() - 1));
        if (name == "lo0")
            vx::printf("     Flags: (0x8069) UP LOOPBACK MULTICAST ARP RUNNING\n");
        else
            vx::printf("     Flags: (0x8063) UP BROADCAST MULTICAST ARP RUNNING\n");
        if (!rec.addr.empty()) {
            vx::printf("     Internet address: %s\n", rec.addr.c_str());
            vx::printf("     Netmask 0x%08x Subnetmask %s\n", unsigned(rec.mask),
                       dotted(uint32_t(rec.mask)).c_str());
        }
    }
}

STATUS pingLibInit() {
    return OK;
}

namespace {

// An echo request's bytes: type 8, the sequence number, its checksum; 56 data bytes of zero.
std::vector<uint8_t> echoRequest(uint16_t id, uint16_t seq) {
    std::vector<uint8_t> packet(64, 0);
    packet[0] = ICMP_ECHO;
    packet[4] = uint8_t(id >> 8);
    packet[5] = uint8_t(id);
    packet[6] = uint8_t(seq >> 8);
    packet[7] = uint8_t(seq);
    uint32_t sum = 0;
    // Adds the packet as 16-bit big-endian words, with the checksum field still zero, then folds
    // the carries back in. For id 0x5145 and seq 1 the sum is 0x0800 + 0x5145 + 0x0001 = 0x5946,
    // and its complement 0xA6B9 is stored as A6 B9.
    for (size_t i = 0; i < packet.size(); i += 2) sum += uint32_t(packet[i] << 8 | packet[i + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    packet[2] = uint8_t(~sum >> 8);
    packet[3] = uint8_t(~sum);
    return packet;
}

// How ping's echo requests go and their replies come: send(seq) false when the send failed;
// replied(seq, ms) true once the reply to seq came within ms of target time.
struct EchoPath {
    std::function<bool(int seq)> send;
    std::function<bool(int seq, long ms)> replied;
};

}  // namespace

// Sends `count` requests about one second of target time apart and succeeds if at least one is
// answered. The parameter `host` does not hide the namespace, since a name before :: is looked up
// among namespaces and types only.
STATUS ping(const char *host, int count, uint32_t options) {
    (void)options;
    int addr = hostGetByName(host);
    if (host == nullptr || addr == ERROR) {
        vx::printf("ping: unknown host %s\n", host ? host : "");
        return ERROR;
    }
    // A host in the management subnet is reached through "sc2", as the file transfers reach it.
    const bool viaInterface = host::udpRouted(uint32_t(addr), nullptr);
    if (!viaInterface && !host::destinationAllowed(uint32_t(addr))) {
        vx::printf("ping: %s is outside the networks this board may reach\n", host);
        errno = ENETUNREACH;
        return ERROR;
    }
    EchoPath path;
    int fd = -1;
    std::mutex repliedLock;
    // No sequence number is -1, so request 0 is not taken as answered before its reply has come.
    int lastReplied = -1;
    constexpr uint16_t kEchoId = 0x5145;
    if (viaInterface) {
        // The callback writes to locals of this call, so it must be unbound before ping returns.
        // Replies from other addresses or with another id are ignored.
        host::echoReplyBind([&, addr](uint32_t from, uint16_t id, uint16_t seq) {
            if (from != uint32_t(addr) || id != kEchoId) return;
            std::lock_guard<std::mutex> g(repliedLock);
            lastReplied = seq;
        });
        path.send = [&](int seq) {
            const std::vector<uint8_t> p = echoRequest(kEchoId, uint16_t(seq));
            return host::ipRouteSend(1, uint32_t(addr), p.data(), p.size(), true) >= 0;
        };
        // The reply is looked for once a tick until the time is up.
        path.replied = [&](int seq, long ms) {
            const uint64_t until = host::targetNanos() + uint64_t(ms) * 1000000;
            for (;;) {
                {
                    std::lock_guard<std::mutex> g(repliedLock);
                    // Looks before it checks the time, so a reply that arrived during the last
                    // delay still counts. The lock is released before taskDelay, otherwise the
                    // callback could not store a reply meanwhile.
                    if (lastReplied == uint16_t(seq)) return true;
                }
                if (host::targetNanos() >= until) return false;
                taskDelay(1);
            }
        };
    } else {
        // A datagram ICMP socket needs no raw-socket rights, but the host may still refuse it, and
        // then ping ends here.
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            vx::printf("ping: this host does not allow ICMP echo here (%s)\n",
                       std::strerror(errno));
            return ERROR;
        }
        path.send = [&](int seq) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(uint32_t(addr));
            // The id is left at 0 because Linux puts its own into requests on such a socket and
            // delivers only the matching replies; the sequence number is all that is left to
            // compare.
            const std::vector<uint8_t> p = echoRequest(0, uint16_t(seq));
            return ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&to),
                            sizeof to) >= 0;
        };
        path.replied = [&](int seq, long ms) {
            // Waiting first means that the receive below finds something to read. A packet that is
            // not the wanted reply also gives false, and the loop in ping then calls again with
            // the time that is left.
            if (host::waitSocket(fd, false, ms) <= 0) return false;
            uint8_t reply[128];
            ssize_t n = host::blockingHostCall([&] { return ::recv(fd, reply, sizeof reply, 0); });
            const icmphdr *r = reinterpret_cast<const icmphdr *>(reply);
            return n >= ssize_t(sizeof(icmphdr)) && r->type == ICMP_ECHOREPLY &&
                   ntohs(r->un.echo.sequence) == uint16_t(seq);
        };
    }
    const std::string text = dotted(uint32_t(addr));
    const char *shown = text.c_str();
    vx::printf("PING %s: 56 data bytes\n", shown);
    int received = 0;
    for (int seq = 0; seq < count; ++seq) {
        uint64_t sent = host::targetNanos();
        if (!path.send(seq)) break;
        bool answered = false;
        // Each request has 1000 ms in all, however many other packets arrive: after an unrelated
        // one at 300 ms, only 700 ms are passed on.
        while (!answered) {
            uint64_t waited = (host::targetNanos() - sent) / 1000000;
            if (waited >= 1000) break;
            answered = path.replied(seq, long(1000 - waited));
            if (answered) {
                ++received;
                vx::printf("64 bytes from %s: icmp_seq=%d. time=%u. ms\n", shown, seq,
                           unsigned((host::targetNanos() - sent) / 1000000));
            }
        }
        uint64_t spent = (host::targetNanos() - sent) / 1000000;
        // Waits out the rest of the second, in ticks at 60 a second: after 250 ms spent, 750 * 60
        // / 1000 = 45 ticks. The last request is not followed by a wait.
        if (seq + 1 < count && spent < 1000) taskDelay(int((1000 - spent) * 60 / 1000));
    }
    if (viaInterface) {
        host::echoReplyBind(nullptr);
    } else {
        ::close(fd);
    }
    vx::printf("----%s PING Statistics----\n", shown);
    // Whole percent, rounded down: 2 replies to 3 requests give 33. The test avoids a division by
    // zero when nothing was to be sent.
    int loss = count > 0 ? (count - received) * 100 / count : 0;
    vx::printf("%d packets transmitted, %d packets received, %d%% packet loss\n", count, received,
               loss);
    return received > 0 ? OK : ERROR;
}

namespace {

// The opened sockets of one type that are still open, with their local ports.
void socketShow(int type, const char *title) {
    std::vector<OpenedSocket> list;
    {
        std::lock_guard<std::mutex> g(recLock);
        list = openedSockets;
    }
    vx::printf("%s\n", title);
    for (const OpenedSocket &o : list) {
        if (o.type != type) continue;
        // An entry says only that the descriptor was opened once. It may be closed by now or stand
        // for something else, so both the descriptor and its present type are checked before it is
        // shown.
        const int h = hostFdOf(o.fd);
        if (h < 0) continue;
        int kind = 0;
        socklen_t kl = sizeof kind;
        if (::getsockopt(h, SOL_SOCKET, SO_TYPE, &kind, &kl) != 0 ||
            kind != (type == vx::SOCK_STREAM_ ? SOCK_STREAM : SOCK_DGRAM))
            continue;
        // The target's name: a socket on our TCP has its port there, not on the host.
        vx::sockaddr_in a{};
        // Must hold the record's size on entry, as fromHost writes nothing into a buffer it takes
        // to be too small.
        int al = sizeof a;
        vx::getsockname(o.fd, reinterpret_cast<vx::sockaddr *>(&a), &al);
        vx::printf("  fd %3d local port %u\n", o.fd, unsigned(ntohs(a.sin_port)));
    }
}

}  // namespace

void udpstatShow() {
    socketShow(vx::SOCK_DGRAM_, "UDP sockets:");
}

void tcpstatShow() {
    socketShow(vx::SOCK_STREAM_, "TCP sockets:");
    // These counts belong to the TCP of the interfaces; streams that run over host sockets are not
    // part of them.
    const host::TcpCounts c = host::tcpCounts();
    vx::printf(
        "  sc2: %u segments received, %u sent, %u sent again, %u resets sent, "
        "%u bad checksums, %u active and %u passive opens\n",
        c.segsIn, c.segsOut, c.retransmits, c.resetsSent, c.badChecksums, c.activeOpens,
        c.passiveOpens);
}

void routeShow() {
    std::vector<std::pair<std::string, std::string>> list;
    {
        std::lock_guard<std::mutex> g(recLock);
        list.assign(routes.begin(), routes.end());
    }
    vx::printf("destination        gateway\n");
    vx::printf("-----------        -------\n");
    for (const auto &[dest, gw] : list) vx::printf("%-18s %s\n", dest.c_str(), gw.c_str());
}
