// A peer far end's record of the frames it received; a port's frames follow its far end as
// it changes, on a thread that sent frames before the change too.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/ports.h"

namespace {

// Frame i: its number in the first two bytes, `size` bytes in all.
board::Frame numbered(size_t i, size_t size) {
    board::Frame f(size, uint8_t(0x5a));
    f[0] = uint8_t(i >> 8);
    f[1] = uint8_t(i);
    return f;
}

TEST(PeerRecord, KeepsTheLastFramesOldestFirstWhateverTheirSizes) {
    constexpr int kPort = 5;
    // Frame counts below, at and past the record's length; sizes that change from frame to
    // frame (jumbo frames among small ones) so that a buffer kept is reused for another size.
    const size_t counts[] = {1, board::kPeerFrames, board::kPeerFrames + 1,
                             2 * board::kPeerFrames + 7};
    for (size_t n : counts) {
        board::resetPorts();
        ASSERT_TRUE(board::setFarEnd(kPort, board::FarEnd::peer));
        const auto sizeOf = [](size_t i) { return i % 7 == 3 ? size_t(9000) : 60 + i % 5; };
        for (size_t i = 0; i < n; ++i) board::portTransmit(kPort, numbered(i, sizeOf(i)));
        const std::vector<board::Frame> got = board::peerFrames(kPort);
        const size_t kept = std::min(n, board::kPeerFrames);
        ASSERT_EQ(got.size(), kept) << n << " frames";
        for (size_t k = 0; k < kept; ++k) {
            const size_t i = n - kept + k;
            ASSERT_EQ(got[k], numbered(i, sizeOf(i))) << "frame " << i << " of " << n;
        }
        board::clearPeerFrames(kPort);
        EXPECT_TRUE(board::peerFrames(kPort).empty());
        board::portTransmit(kPort, numbered(1, 64));
        EXPECT_EQ(board::peerFrames(kPort), std::vector<board::Frame>{numbered(1, 64)});
    }
    board::resetPorts();
}

TEST(PeerRecord, KeepsAsManyFramesAsSetUntilTheBoardIsReset) {
    constexpr int kPort = 6;
    board::resetPorts();
    ASSERT_TRUE(board::setFarEnd(kPort, board::FarEnd::peer));
    EXPECT_FALSE(board::setPeerKeep(kPort, 0));
    EXPECT_FALSE(board::setPeerKeep(board::kPortCount, 3));
    board::portTransmit(kPort, numbered(100, 64));
    ASSERT_TRUE(board::setPeerKeep(kPort, 3));
    EXPECT_TRUE(board::peerFrames(kPort).empty()) << "the record is cleared when its size is set";
    for (size_t i = 0; i < 5; ++i) board::portTransmit(kPort, numbered(i, 64));
    EXPECT_EQ(board::peerFrames(kPort),
              (std::vector<board::Frame>{numbered(2, 64), numbered(3, 64), numbered(4, 64)}));
    board::resetPorts();
    ASSERT_TRUE(board::setFarEnd(kPort, board::FarEnd::peer));
    for (size_t i = 0; i < board::kPeerFrames + 1; ++i) board::portTransmit(kPort, numbered(i, 64));
    EXPECT_EQ(board::peerFrames(kPort).size(), board::kPeerFrames);
    board::resetPorts();
}

// A thread that runs what it is given, one call at a time, and lives across them.
class Worker {
  public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        run(nullptr);
        thread_.join();
    }
    // Runs `fn` on the thread (nullptr: ends it) and waits for it.
    void run(std::function<void()> fn) {
        std::unique_lock<std::mutex> g(m_);
        job_ = std::move(fn);
        pending_ = true;
        cv_.notify_all();
        cv_.wait(g, [&] { return !pending_; });
    }

  private:
    void loop() {
        for (;;) {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [&] { return pending_; });
            std::function<void()> fn = std::move(job_);
            if (fn) fn();
            pending_ = false;
            cv_.notify_all();
            if (!fn) return;
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool pending_ = false;
    std::thread thread_;
};

TEST(PortFarEnd, EachFrameGoesWhereThePortStandsAtItsTimeWhicheverThreadSendsIt) {
    constexpr int kPort = 5, kOther = 6;
    struct Step {
        board::FarEnd kind;
        int other;
        // What one frame out of kPort does: recorded by its peer, into kPort (a plug) or
        // kOther (a cable), counted out.
        size_t recorded;
        int entersAt;
        uint64_t out;
    };
    const Step steps[] = {
        {board::FarEnd::peer, -1, 1, -1, 1},          {board::FarEnd::plug, -1, 0, kPort, 1},
        {board::FarEnd::cable, kOther, 0, kOther, 1}, {board::FarEnd::none, -1, 0, -1, 0},
        {board::FarEnd::peer, -1, 1, -1, 1},
    };
    std::vector<int> entered;
    board::setPortIngress([&](int port, const board::Frame &) { entered.push_back(port); });
    Worker worker;
    for (const bool onWorker : {false, true}) {
        board::resetPorts();
        // A frame before the first change, so that the sending thread has seen the ports.
        const auto send = [&] {
            const auto fn = [&] { board::portTransmit(kPort, numbered(7, 64)); };
            if (onWorker) {
                worker.run(fn);
            } else {
                fn();
            }
        };
        send();
        for (const Step &st : steps) {
            SCOPED_TRACE(std::string(onWorker ? "worker " : "main ") + "far end " +
                         std::to_string(int(st.kind)));
            ASSERT_TRUE(board::setFarEnd(kPort, st.kind, st.other));
            entered.clear();
            const uint64_t out = board::framesOut(kPort);
            const uint64_t inPort = board::framesIn(kPort), inOther = board::framesIn(kOther);
            send();
            EXPECT_EQ(board::peerFrames(kPort).size(), st.recorded);
            EXPECT_EQ(board::framesOut(kPort) - out, st.out);
            EXPECT_EQ(entered,
                      st.entersAt < 0 ? std::vector<int>{} : std::vector<int>{st.entersAt});
            EXPECT_EQ(board::framesIn(kPort) - inPort, st.entersAt == kPort ? 1u : 0u);
            EXPECT_EQ(board::framesIn(kOther) - inOther, st.entersAt == kOther ? 1u : 0u);
            board::clearPeerFrames(kPort);
        }
    }
    board::resetPorts();
    board::setPortIngress(nullptr);
}

}  // namespace
