// The platform's paths out: every one (UDP sendto, TCP connect, the TFTP, FTP and remote-shell
// clients, ping) refuses a destination outside the loopback network unless "outside-networks"
// lists its network, and nothing of a refused one reaches the host; the sockets the stand-ins
// open are not inherited by the restarted image; the network list's syntax.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "host/os/net/ftp.h"
#include "host/os/net/inet.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/net_host.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "host/os/net/rcmd.h"
#include "host/os/net/tftp.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"

#include <fcntl.h>  // after the target's headers, whose O_ names it would replace

namespace {

// A UDP listener on 127.0.0.1 at a free port, as a host socket of the test.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    bool got(int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }
};

vx::sockaddr_in to(const char *addr, uint16_t port) {
    vx::sockaddr_in a{};
    a.sin_len = sizeof a;
    a.sin_family = vx::AF_INET_;
    // The host's byte-order conversions (the same as the target's): with <netinet/in.h> here an
    // optimised build makes glibc's macros of vx::htons.
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(vx::inet_addr(addr));
    return a;
}

// One path out to `addr`; 0 when it got past the check (whatever the peer did), else the errno of
// the refusal. Port `port` is the UDP listener's.
using Path = std::function<int(const char *addr, uint16_t port)>;

int udpPath(const char *addr, uint16_t port) {
    int s = vx::socket(vx::AF_INET_, vx::SOCK_DGRAM_, 0);
    vx::sockaddr_in a = to(addr, port);
    errno = 0;
    int r = vx::sendto(s, "x", 1, 0, reinterpret_cast<vx::sockaddr *>(&a), sizeof a);
    int e = errno;
    vx::close(s);
    return r == 1 ? 0 : e;
}
int tcpPath(const char *addr, uint16_t port) {
    int s = vx::socket(vx::AF_INET_, vx::SOCK_STREAM_, 0);
    vx::sockaddr_in a = to(addr, port);
    errno = 0;
    int r = vx::connect(s, reinterpret_cast<vx::sockaddr *>(&a), sizeof a);
    int e = errno;
    vx::close(s);
    return r == OK || e != ENETUNREACH ? 0 : e;  // no TCP listener: refused by the peer
}
int tftpPath(const char *addr, uint16_t port) {
    int data = -1, err = -1;
    errno = 0;
    STATUS r = tftpXfer(addr, port, "f", "get", "octet", &data, &err);
    int e = errno;
    if (data >= 0) vx::close(data);
    if (err >= 0) vx::close(err);
    return r == OK || (e != ENETUNREACH && e != EHOSTUNREACH) ? 0 : e;
}
int ftpPath(const char *addr, uint16_t) {
    errno = 0;
    int s = ftpHookup(addr);
    int e = errno;
    if (s >= 0) vx::close(s);
    return s >= 0 || (e != ENETUNREACH && e != EHOSTUNREACH) ? 0 : e;
}
int rshPath(const char *addr, uint16_t) {
    qeltest::CaptureStdout quiet;
    errno = 0;
    int s = rcmd(addr, 1, "qel", "qel", "true", nullptr);
    int e = errno;
    if (s >= 0) vx::close(s);
    return s >= 0 || (e != ENETUNREACH && e != EHOSTUNREACH) ? 0 : e;
}
int pingPath(const char *addr, uint16_t) {
    qeltest::CaptureStdout out;
    errno = 0;
    STATUS r = ping(addr, 1, 0);
    int e = errno;
    return r == OK || (e != ENETUNREACH && out.text().find("unknown host") == std::string::npos)
               ? 0
               : ENETUNREACH;
}

class OutsideTraffic : public ::testing::Test {
  protected:
    void TearDown() override { host::setSetting("outside-networks", ""); }
};

TEST_F(OutsideTraffic, EveryPathRefusesDestinationsOffTheLoopbackUnlessListed) {
    const std::pair<const char *, Path> paths[] = {{"udp", udpPath},   {"tcp", tcpPath},
                                                   {"tftp", tftpPath}, {"ftp", ftpPath},
                                                   {"rsh", rshPath},   {"ping", pingPath}};
    const std::pair<const char *, bool> destinations[] = {
        {"127.0.0.1", true}, {"127.1.2.3", true},  {"0.0.0.0", false},
        {"10.1.0.1", false}, {"192.0.2.1", false}, {"255.255.255.255", false}};
    host::setSetting("outside-networks", "");
    // An allowed TFTP request to the silent listener waits out its retries in target time.
    qeltest::ScopedTimeScale fast(50);
    for (auto &[name, path] : paths) {
        for (auto [addr, allowed] : destinations) {
            if (allowed && std::strcmp(name, "ping") == 0) continue;  // ICMP may be closed here
            Listener l;
            int e = path(addr, l.port);
            EXPECT_EQ(e == 0, allowed) << name << " " << addr << ": " << std::strerror(e);
            // Nothing of a refused one reaches the machine (0.0.0.0 would be this host).
            if (!allowed) {
                EXPECT_FALSE(l.got(0)) << name << " " << addr;
            }
        }
    }
    Listener l;
    EXPECT_EQ(udpPath("127.0.0.1", l.port), 0);
    EXPECT_TRUE(l.got(5000));

    // Listed networks are allowed (asked only: their hosts are not reached from a test).
    const std::pair<uint32_t, bool> listed[] = {
        {0x00000000u, false}, {0x0A010001u, false}, {0xC0000201u, false}, {0xFFFFFFFFu, false}};
    for (auto [addr, _] : listed) EXPECT_FALSE(host::destinationAllowed(addr)) << addr;
    host::setSetting("outside-networks", "0.0.0.0/32,10.0.0.0/8,192.0.2.0/24,255.255.255.255");
    for (auto [addr, _] : listed) EXPECT_TRUE(host::destinationAllowed(addr)) << addr;
    EXPECT_FALSE(host::destinationAllowed(0x0B000001u));  // 11.0.0.1: not listed
    EXPECT_TRUE(host::destinationAllowed(0x7F000001u));
    // A malformed list allows nothing outside (qelsim refuses it at start).
    host::setSetting("outside-networks", "10.0.0.0/33");
    EXPECT_FALSE(host::destinationAllowed(0x0A010001u));
}

TEST(NetworkList, Syntax) {
    const std::pair<const char *, bool> cases[] = {
        {"", true},           {"10.0.0.0/8", true},           {"10.0.0.0/8,192.0.2.7", true},
        {"0.0.0.0/0", true},  {"10.0.0.0/33", false},         {"10.0.0/8", false},
        {"10.0.0.0/", false}, {"10.0.0.0/8,", false},         {",10.0.0.0/8", false},
        {"host/8", false},    {"10.0.0.0/8 ,1.2.3.4", false}, {"10.0.0.0/-1", false}};
    for (auto [text, ok] : cases) EXPECT_EQ(host::parseNetworks(text, nullptr), ok) << text;
    std::vector<std::pair<uint32_t, uint32_t>> nets;
    ASSERT_TRUE(host::parseNetworks("10.1.2.3/8,192.0.2.7", &nets));
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[0], (std::pair<uint32_t, uint32_t>{0x0A000000u, 0xFF000000u}));
    EXPECT_EQ(nets[1], (std::pair<uint32_t, uint32_t>{0xC0000207u, 0xFFFFFFFFu}));
}

TEST(StandInSockets, AreNotInheritedByTheRestartedImage) {
    auto cloexec = [](int targetFd) {
        int h = host::socketHostFd(targetFd);
        return h >= 0 && (::fcntl(h, F_GETFD) & FD_CLOEXEC) != 0;
    };
    int udp = vx::socket(vx::AF_INET_, vx::SOCK_DGRAM_, 0);
    int tcp = vx::socket(vx::AF_INET_, vx::SOCK_STREAM_, 0);
    EXPECT_TRUE(cloexec(udp));
    EXPECT_TRUE(cloexec(tcp));
    vx::sockaddr_in a = to("127.0.0.1", 0);
    ASSERT_EQ(vx::bind(tcp, reinterpret_cast<vx::sockaddr *>(&a), sizeof a), OK);
    ASSERT_EQ(vx::listen(tcp, 1), OK);
    int len = sizeof a;
    ASSERT_EQ(vx::getsockname(tcp, reinterpret_cast<vx::sockaddr *>(&a), &len), OK);
    int c = vx::socket(vx::AF_INET_, vx::SOCK_STREAM_, 0);
    ASSERT_EQ(vx::connect(c, reinterpret_cast<vx::sockaddr *>(&a), sizeof a), OK);
    int accepted = vx::accept(tcp, nullptr, nullptr);
    EXPECT_TRUE(cloexec(accepted));
    for (int fd : {udp, tcp, c, accepted}) vx::close(fd);
}

TEST(StandInSockets, ATaskWaitingInSelectWithoutEndStopsWhenDeleted) {
    // As the agent waits for its next request: a reset or the kernel's stop deletes it there.
    int s = vx::socket(vx::AF_INET_, vx::SOCK_DGRAM_, 0);
    vx::sockaddr_in a = to("127.0.0.1", 0);
    ASSERT_EQ(vx::bind(s, reinterpret_cast<vx::sockaddr *>(&a), sizeof a), OK);
    std::atomic<bool> waiting{false}, returned{false}, unwound{false};
    struct Unwind {
        std::atomic<bool> &done;
        ~Unwind() { done = true; }
    };
    TASK_ID t = qeltest::spawn("tSelect", 150, [&] {
        Unwind mark{unwound};  // the task's thread has left the host call and unwound
        vx::fd_set fds;
        vx::fd_zero(&fds);
        vx::fd_add(s, &fds);
        waiting = true;
        vx::select(s + 1, &fds, nullptr, nullptr, nullptr);
        returned = true;  // not reached: the task unwinds
    });
    ASSERT_NE(t, ERROR);
    ASSERT_TRUE(qeltest::waitFor([&] { return waiting.load(); }));
    qeltest::waitFor([] { return false; }, 2);
    ASSERT_EQ(taskDelete(t), OK);
    EXPECT_TRUE(qeltest::waitFor([&] { return unwound.load(); }));
    EXPECT_FALSE(returned.load());
    vx::close(s);
}

}  // namespace
