// The socket far end's lifetime: its reading thread may be the one that lets the far end go (a
// frame it passed in changed the port's far end, or came back out of the port while another
// thread replaced it); the thread then ends on its own, and the path is free at once. Frames a
// burst sends out of other socket far ends arrive whole and, per port, in order. A peer that keeps
// the far end's queue full does not keep a new peer out.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/board/ports.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

// A peer connected to the socket far end at `path`; -1 when it cannot connect.
int connectPeer(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    timeval limit{10, 0};  // a far end that never answers fails the test instead of hanging it
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

const board::Frame &testFrame() {
    static const board::Frame f = [] {
        std::vector<uint8_t> b(60, 0);
        for (int i = 0; i < 6; ++i) b[size_t(i)] = 0xff, b[size_t(6 + i)] = 0x02;
        b[12] = 0x88, b[13] = 0xb5;
        return board::withFcs(b);
    }();
    return f;
}

struct Cleanup {
    ~Cleanup() {
        board::resetPorts();
        board::setPortIngress(nullptr);
    }
};

TEST(SocketFarEnd, ItsReaderCanDropTheFarEndAndThePathIsFreeAtOnce) {
    qeltest::TempDir dir;
    const std::string path = dir.file("p6");
    Cleanup cleanup;
    std::atomic<int> entered{0};
    // The chip's side of port 6 takes the far end away on the reading thread.
    board::setPortIngress([&](int port, const board::Frame &) {
        if (port != 6) return;
        board::setFarEnd(6, board::FarEnd::none);
        ++entered;
    });
    std::string error;
    ASSERT_TRUE(board::setFarEndPath(6, board::FarEnd::socket, path, &error)) << error;
    int fd = connectPeer(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, testFrame().data(), testFrame().size(), 0), ssize_t(testFrame().size()));
    ASSERT_TRUE(qeltest::waitForOnHost([&] { return entered.load() == 1; }));
    EXPECT_EQ(board::farEnd(6), board::FarEnd::none);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // The old far end lets its peer go.
    char c;
    EXPECT_EQ(recv(fd, &c, 1, 0), 0);
    close(fd);

    // A new far end at the same path works both ways.
    board::setPortIngress([&](int port, const board::Frame &) { entered += port == 6; });
    ASSERT_TRUE(board::setFarEndPath(6, board::FarEnd::socket, path, &error)) << error;
    fd = connectPeer(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, testFrame().data(), testFrame().size(), 0), ssize_t(testFrame().size()));
    ASSERT_TRUE(qeltest::waitForOnHost([&] { return entered.load() == 2; }));
    board::portTransmit(6, testFrame());
    uint8_t buf[128];
    EXPECT_EQ(recv(fd, buf, sizeof buf, 0), ssize_t(testFrame().size()));
    close(fd);
}

TEST(SocketFarEnd, ABurstLeavesOtherSocketFarEndsWholeAndInOrder) {
    qeltest::TempDir dir;
    Cleanup cleanup;
    // Each frame into port 6 leaves port 7 and, with its last byte changed, port 9.
    board::setPortIngress([](int port, const board::Frame &f) {
        if (port != 6) return;
        board::portTransmit(7, f);
        board::Frame other = f;
        other.back() ^= 0xff;
        board::portTransmit(9, other);
    });
    std::string error;
    int fds[3] = {-1, -1, -1};
    const int ports[3] = {6, 7, 9};
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.file("p" + std::to_string(ports[i]));
        ASSERT_TRUE(board::setFarEndPath(ports[i], board::FarEnd::socket, path, &error)) << error;
        fds[i] = connectPeer(path);
        ASSERT_GE(fds[i], 0) << path;
    }
    // The far ends take their peers on their own threads: a first frame crosses once they have.
    uint8_t buf[256];
    bool through = false;
    for (int i = 0; i < 500 && !through; ++i) {
        ASSERT_GT(send(fds[0], testFrame().data(), testFrame().size(), 0), 0);
        through = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT) > 0;
        if (!through) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(through);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (recv(fds[1], buf, sizeof buf, MSG_DONTWAIT) > 0 ||
           recv(fds[2], buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    // A burst the reader takes several at a time; each frame numbered in its payload.
    constexpr int kFrames = 300;
    for (int n = 0; n < kFrames; ++n) {
        board::Frame f = testFrame();
        f[20] = uint8_t(n >> 8);
        f[21] = uint8_t(n);
        ASSERT_EQ(send(fds[0], f.data(), f.size(), 0), ssize_t(f.size()));
    }
    for (int side = 1; side <= 2; ++side) {
        for (int n = 0; n < kFrames; ++n) {
            ASSERT_EQ(recv(fds[side], buf, sizeof buf, 0), ssize_t(testFrame().size()))
                << "port " << ports[side] << " frame " << n;
            EXPECT_EQ(buf[20] << 8 | buf[21], n) << "port " << ports[side];
            const uint8_t last = testFrame().back();
            EXPECT_EQ(buf[testFrame().size() - 1], side == 1 ? last : uint8_t(last ^ 0xff));
        }
    }
    for (int fd : fds) close(fd);
}

TEST(SocketFarEnd, APeerThatKeepsTheQueueFullDoesNotKeepANewPeerOut) {
    qeltest::TempDir dir;
    const std::string path = dir.file("p6");
    Cleanup cleanup;
    // Frames from the new peer carry 0x01 where the old one's carry 0; the old one's take a
    // while each, so that its sender stays ahead of the reader.
    std::atomic<bool> fromNew{false};
    board::setPortIngress([&](int port, const board::Frame &f) {
        if (port != 6) return;
        if (f[20] == 1) fromNew.store(true);
        if (f[20] == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
    });
    std::string error;
    ASSERT_TRUE(board::setFarEndPath(6, board::FarEnd::socket, path, &error)) << error;
    const int old = connectPeer(path);
    ASSERT_GE(old, 0);
    // The old peer sends for as long as the far end keeps it: each send waits for room, so that
    // the far end finds its queue full at every read.
    std::thread flood([&] {
        while (send(old, testFrame().data(), testFrame().size(), MSG_NOSIGNAL) > 0) {
        }
    });
    struct JoinFlood {
        std::thread &t;
        int fd;
        ~JoinFlood() {
            ::shutdown(fd, SHUT_RDWR);  // ends the flood whatever the far end did
            t.join();
            close(fd);
        }
    } joinFlood{flood, old};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = connectPeer(path);
    ASSERT_GE(fd, 0);
    board::Frame mine = testFrame();
    mine[20] = 1;
    // Queued on the connection until the far end takes it: within a few hundred of the old
    // peer's frames (some milliseconds), not once the old peer happens to pause (tens of seconds
    // on a quiet host, or never).
    ASSERT_EQ(send(fd, mine.data(), mine.size(), MSG_NOSIGNAL), ssize_t(mine.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fromNew.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(fromNew.load());
    close(fd);
}

TEST(SocketFarEnd, ReplacedWhileItsFramesComeBackOutOfThePort) {
    qeltest::TempDir dir;
    Cleanup cleanup;
    // What enters port 6 leaves it again, as through a plug: the reading thread holds the far
    // end while it sends, and may be the last to hold it.
    board::setPortIngress([](int port, const board::Frame &f) {
        if (port == 6) board::portTransmit(6, f);
    });
    std::atomic<bool> stop{false};
    std::atomic<int> current{-1};
    std::thread peer([&] {
        while (!stop.load()) {
            int fd = current.exchange(-1);
            if (fd < 0) {
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < 64 && !stop.load(); ++i) {
                if (send(fd, testFrame().data(), testFrame().size(), MSG_DONTWAIT) < 0) break;
                uint8_t buf[128];
                (void)recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            }
            close(fd);
        }
    });
    // A failed assertion below returns early: the peer stops first.
    struct JoinPeer {
        std::atomic<bool> &stop;
        std::thread &peer;
        ~JoinPeer() {
            stop.store(true);
            if (peer.joinable()) peer.join();
        }
    } joinPeer{stop, peer};
    std::string error;
    for (int round = 0; round < 200; ++round) {
        const std::string path = dir.file("p6." + std::to_string(round % 2));
        ASSERT_TRUE(board::setFarEndPath(6, board::FarEnd::socket, path, &error)) << error;
        int fd = connectPeer(path);
        ASSERT_GE(fd, 0) << path;
        int old = current.exchange(fd);
        if (old >= 0) close(old);
        std::this_thread::yield();
    }
    board::setFarEnd(6, board::FarEnd::none);
    stop.store(true);
    peer.join();
    if (int fd = current.exchange(-1); fd >= 0) close(fd);
    EXPECT_EQ(board::farEnd(6), board::FarEnd::none);
}

}  // namespace
