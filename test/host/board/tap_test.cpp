// The TAP far end through the control channel's "port" row: the names it refuses, a device made
// and gone with its far end, and frames both ways against a raw socket in a network namespace of
// this run's own (what the device sends enters the port padded and with its FCS; what leaves the
// port reaches the device without it); and a device replaced while its frames come back out of
// the port, its name free at once.
#include <gtest/gtest.h>

#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/ports.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

TEST(TapFarEnd, RefusesNamesThatAreNoNewInterface) {
    const std::string nameRule =
        "error: interface name must have 1 to 15 letters, digits, '_', '-' or '.'";
    const struct {
        std::string line, answer;
    } cases[] = {
        {"port 6 far tap " + std::string(16, 'a'), nameRule},
        {"port 6 far tap a/b", nameRule},
        {"port 6 far tap ..", nameRule},
        {"port 6 far tap a:b", nameRule},
        {"port 0 far tap qeltap0", "error: port 0 has no wire"},
    };
    for (const auto &c : cases) EXPECT_EQ(board::controlExecute(c.line), c.answer) << c.line;
    EXPECT_EQ(board::farEnd(6), board::FarEnd::none);
}

// What entered port 6 with the test's EtherType.
struct Entered {
    std::mutex m;
    std::vector<board::Frame> frames;
} entered;

TEST(TapFarEnd, FramesBothWaysWithoutTheirFcsOnTheDevice) {
    if (!qeltest::haveProgram("ip")) GTEST_SKIP() << "ip missing";
    const std::string tap = "qeltapb" + std::to_string(getpid()), ns = "qel-" + tap;
    {
        // A frame of an earlier run would stand for the peer's before the peer sent it.
        std::lock_guard<std::mutex> g(entered.m);
        entered.frames.clear();
    }
    board::setPortIngress([](int port, const board::Frame &f) {
        if (port != 6 || f.size() < 14 || f[12] != 0x88 || f[13] != 0xb5) return;
        std::lock_guard<std::mutex> g(entered.m);
        entered.frames.push_back(f);
    });
    std::string answer = board::controlExecute("port 6 far tap " + tap);
    if (answer.rfind("error: ", 0) == 0) {
        board::setPortIngress(nullptr);
        GTEST_SKIP() << "no TAP device: " << answer;
    }
    struct Cleanup {
        std::string ns;
        ~Cleanup() {
            board::resetPorts();
            board::setPortIngress(nullptr);
            qeltest::runCommand("ip netns del " + ns + " 2>/dev/null");
        }
    } cleanup{ns};
    EXPECT_EQ(answer, "port 6 far tap " + tap);
    EXPECT_NE(board::controlExecute("port").find("port 6 external far tap " + tap + " "),
              std::string::npos);
    EXPECT_NE(if_nametoindex(tap.c_str()), 0u);
    // A second device of the same name is refused, whatever had it.
    EXPECT_EQ(board::controlExecute("port 7 far tap " + tap),
              "error: cannot make TAP device " + tap + ": it exists");
    EXPECT_EQ(board::controlExecute("port 7 far tap lo"),
              "error: cannot make TAP device lo: it exists");

    if (qeltest::runCommand("ip netns add " + ns + " 2>&1").status != 0)
        GTEST_SKIP() << "no network namespace";
    const std::string in = "ip netns exec " + ns + " ";
    qeltest::CommandResult r = qeltest::runCommand("ip link set " + tap + " netns " + ns + " && " +
                                                   in + "ip link set " + tap + " up 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;

    // The peer sends a 42-byte frame, then prints the first frame of EtherType 0x88b6 it gets.
    qeltest::TempDir dir;
    const std::string script =
        "import socket, sys\n"
        "s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x88b6))\n"
        "s.bind((sys.argv[1], 0))\n"
        "s.settimeout(30)\n"
        "s.send(bytes.fromhex('ffffffffffff02000000002f88b5') + bytes(range(1, 29)))\n"
        "f = s.recv(65536)\n"
        "print(len(f), f.hex(), flush=True)\n";
    ASSERT_TRUE(qeltest::writeHostFile(dir.file("peer.py"), script));
    qeltest::PeerProcess peer;
    ASSERT_TRUE(peer.start(
        {"/usr/sbin/ip", "netns", "exec", ns, "/usr/bin/python3", dir.file("peer.py"), tap},
        dir.file("peer.log")));
    ASSERT_TRUE(qeltest::waitForOnHost([] {
        std::lock_guard<std::mutex> g(entered.m);
        return !entered.frames.empty();
    })) << qeltest::readHostFile(dir.file("peer.log"));
    {
        std::lock_guard<std::mutex> g(entered.m);
        const board::Frame &f = entered.frames[0];
        ASSERT_EQ(f.size(), 64u);
        EXPECT_TRUE(board::fcsGood(f));
        EXPECT_EQ(f[41], 28);
        EXPECT_EQ(board::Frame(f.begin() + 42, f.end() - 4), board::Frame(18, 0));
    }

    std::vector<uint8_t> out(60, 0x5a);
    for (int i = 0; i < 6; ++i) out[size_t(i)] = 0x02, out[size_t(6 + i)] = 0x04;
    out[12] = 0x88, out[13] = 0xb6;
    board::portTransmit(6, board::withFcs(out));
    ASSERT_TRUE(peer.waitFile(dir.file("peer.log")));
    std::string hex;
    for (uint8_t b : out) {
        static const char *digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_EQ(qeltest::readHostFile(dir.file("peer.log")), "60 " + hex + "\n");

    // The device goes with its far end.
    EXPECT_EQ(board::controlExecute("port 6 far none"), "port 6 far none");
    r = qeltest::runCommand(in + "ip link show " + tap + " 2>&1");
    EXPECT_NE(r.status, 0) << r.output;
}

// Sets the interface `name` up; false when it cannot.
bool setUp(const std::string &name) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    bool ok = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    if (s >= 0) close(s);
    return ok;
}

// A raw socket that sends on the interface `name` and receives nothing; -1 when it cannot.
int sender(const std::string &name) {
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_ifindex = int(if_nametoindex(name.c_str()));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What entered each port, of those that the replacements below use.
constexpr int kFirstPort = 6, kReplacedPorts = 4;
std::atomic<int> echoed[kFirstPort + kReplacedPorts];

// Replaces the TAP far end `tap` of `port` again and again while the host's side sends frames
// into it that come back out of the port, and the chip's side sends frames out of the port too,
// then lets it go; each name must be free at once. On a thread of its own, in a network namespace
// of its own (nothing of the host's sees the devices). *skip says why it could not begin.
void replaceWhileFramesPass(int port, const std::string &tap, std::string *skip) {
    if (unshare(CLONE_NEWNET) != 0) {
        *skip = std::string("no network namespace: ") + std::strerror(errno);
        return;
    }
    std::string error;
    if (!board::setFarEndPath(port, board::FarEnd::tap, tap, &error)) {
        *skip = "no TAP device: " + error;
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> current{-1};
    // The host's side of the device sends frames into it as fast as it takes them, each device
    // from when it is set up until the next one is.
    std::thread peer([&] {
        std::vector<uint8_t> frame(60, 0);
        for (int i = 0; i < 6; ++i) frame[size_t(i)] = 0xff, frame[size_t(6 + i)] = 0x02;
        frame[12] = 0x88, frame[13] = 0xb5;
        int fd = -1;
        while (!stop.load()) {
            if (int next = current.exchange(-1); next >= 0) {
                if (fd >= 0) close(fd);
                fd = next;
            }
            if (fd < 0 || send(fd, frame.data(), frame.size(), MSG_DONTWAIT) < 0)
                std::this_thread::yield();
        }
        if (fd >= 0) close(fd);
    });
    // Another thread holds the far end while a frame leaves the port, and may be the last to.
    std::thread egress([&] {
        std::vector<uint8_t> frame(60, 0);
        for (int i = 0; i < 6; ++i) frame[size_t(i)] = 0x02, frame[size_t(6 + i)] = 0x04;
        frame[12] = 0x88, frame[13] = 0xb6;
        const board::Frame f = board::withFcs(frame);
        while (!stop.load()) board::portTransmit(port, f);
    });
    // A failed assertion below returns early: the peer and the egress stop first.
    struct JoinPeer {
        std::atomic<bool> &stop;
        std::thread &peer, &egress;
        std::atomic<int> &current;
        ~JoinPeer() {
            stop.store(true);
            if (peer.joinable()) peer.join();
            if (egress.joinable()) egress.join();
            if (int fd = current.exchange(-1); fd >= 0) close(fd);
        }
    } joinPeer{stop, peer, egress, current};
    for (int round = 0; round < 32; ++round) {
        if (round > 0) {
            ASSERT_TRUE(board::setFarEndPath(port, board::FarEnd::tap, tap, &error))
                << "port " << port << " round " << round << ": " << error;
        }
        ASSERT_TRUE(setUp(tap));
        int fd = sender(tap);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        if (int old = current.exchange(fd); old >= 0) close(old);
        // The next replacement comes while this device's frames pass through the port.
        const int before = echoed[port].load();
        ASSERT_TRUE(qeltest::waitForOnHost([&] { return echoed[port].load() >= before + 16; }));
    }
    board::setFarEnd(port, board::FarEnd::none);
    EXPECT_EQ(if_nametoindex(tap.c_str()), 0u) << tap;
}

// Several ports at once, as closing a device takes the host a while but overlaps.
TEST(TapFarEnd, ReplacedWhileItsFramesComeBackOutOfThePort) {
    struct Cleanup {
        ~Cleanup() {
            board::resetPorts();
            board::setPortIngress(nullptr);
        }
    } cleanup;
    // What enters the ports leaves them again, as through a plug: the reading thread holds the
    // far end while it sends, and may be the last to hold it.
    board::setPortIngress([](int port, const board::Frame &f) {
        if (port < kFirstPort || port >= kFirstPort + kReplacedPorts) return;
        board::portTransmit(port, f);
        ++echoed[port];
    });
    std::string skip[kReplacedPorts];
    std::vector<std::thread> threads;
    for (int i = 0; i < kReplacedPorts; ++i) {
        const int port = kFirstPort + i;
        const std::string tap = "qelr" + std::to_string(getpid()) + "." + std::to_string(port);
        threads.emplace_back(replaceWhileFramesPass, port, tap, &skip[i]);
    }
    for (std::thread &t : threads) t.join();
    if (!skip[0].empty()) GTEST_SKIP() << skip[0];
    for (int i = 0; i < kReplacedPorts; ++i) {
        EXPECT_EQ(skip[i], "");
        EXPECT_EQ(board::farEnd(kFirstPort + i), board::FarEnd::none);
    }
}

}  // namespace
