// Frames through the model's class-of-service stages, configured through the switch API: the
// egress queue and the CPU class a priority takes, storm control's window, a byte meter, the
// back-pressure meter's PAUSE frame (read by tshark), the unknown-unicast copy, the sampler, and
// a burst on an egress-metered port in the order of each scheduler.
#include <string>
#include <utility>
#include <vector>

#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/frames.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"
#include "test/support/test_kernel.h"

namespace {

using Frame = std::vector<uint8_t>;

constexpr uint64_t kStation = 0x000a0b0c0d07ull;  // behind port 7
constexpr uint64_t kSender = 0x000a0b0c0d06ull;   // behind port 6
constexpr uint64_t kBroadcast = 0xffffffffffffull;

// A frame with its FCS: the addresses, a tag of VLAN 1 at priority `pri` (none for -1), an IPv4
// type and a padded body.
Frame frame(uint64_t da, uint64_t sa, int pri, size_t len = 64) {
    Frame f = testframes::macHeader(da, sa);
    if (pri >= 0) {
        const uint16_t tci = uint16_t(pri << 13 | 1);
        f.insert(f.end(), {0x81, 0x00, uint8_t(tci >> 8), uint8_t(tci)});
    }
    f.insert(f.end(), {0x08, 0x00});
    f.resize(len - 4, 0x5a);
    return board::withFcs(f);
}

class QosFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(soc_mmu_init(0), 0);  // the queue limits, as the board's start sets them
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_TRUE(switchstart::framePortsUp({6, 7}));
        // Port 7 sends VLAN 1 tagged: its frames carry the priority they left by.
        ASSERT_TRUE(switchstart::tagIn(1, {7}));
        // The station is learned on port 7.
        board::portReceive(7, frame(kSender, kStation, 0));
        board::clearPeerFrames(6);
        board::clearPeerFrames(7);
    }
    static std::vector<uint64_t> cpuClasses() {
        std::vector<uint64_t> n;
        for (const auto &c : chip::switchChip().packetDma().classCounts()) {
            n.push_back(c.held + c.dropped);
        }
        return n;
    }
    static uint64_t cpuFrames() {
        uint64_t n = 0;
        for (uint64_t c : cpuClasses()) n += c;
        return n;
    }
    // A count of "port N queues": queue Q's frames, or with q -1 the ingress drops.
    static uint64_t queueCount(int port, int q) {
        const std::string view = chip::switchChip().pipeline().qos().queueView(port);
        const std::string key =
            q < 0 ? "ingress dropped " : "queue " + std::to_string(q) + " frames ";
        const size_t at = view.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(view.substr(at + key.size()));
    }
    // The priorities of port 7's peer's frames from the `from`th on.
    static std::vector<int> peerPriorities(size_t from) {
        std::vector<int> pri;
        const std::vector<Frame> got = board::peerFrames(7);
        for (size_t i = from; i < got.size(); ++i) pri.push_back(got[i][14] >> 5);
        return pri;
    }
    // Port 7's egress meter at 64 kbit/s with a bucket of 32 kbits, filled by four frames of
    // 1,000 bytes sent in held target time: what follows waits in port 7's queues.
    static void fillMeter() {
        ASSERT_EQ(dsw_port_rate_egress_set(0, 7, 64, 32), 0);
        for (int i = 0; i < 4; ++i) board::portReceive(6, frame(kStation, kSender, 1, 1000));
        ASSERT_EQ(board::peerFrames(7).size(), 4u);
    }
};

TEST_F(QosFramesTest, PriorityPicksTheQueueAndTheCpuClass) {
    int q5 = -1;
    ASSERT_EQ(dsw_cosq_port_mapping_get(0, 7, 5, &q5), 0);
    const uint64_t before = queueCount(7, q5);
    board::portReceive(6, frame(kStation, kSender, 5));
    EXPECT_EQ(board::peerFrames(7).size(), 1u);
    EXPECT_EQ(queueCount(7, q5), before + 1);
    // To the CPU: CPU_COS_SEL's class of priority 5, moved to class 6 for the test.
    ASSERT_EQ(dsw_cosq_port_mapping_set(0, 0, 5, 6), 0);
    const std::vector<uint64_t> cls = cpuClasses();
    board::portReceive(6, frame(kBroadcast, kSender, 5));
    EXPECT_EQ(cpuClasses()[6], cls[6] + 1);
    EXPECT_EQ(cpuFrames(), [&] {
        uint64_t n = 1;
        for (uint64_t c : cls) n += c;
        return n;
    }());
}

TEST_F(QosFramesTest, BroadcastStormWindow) {
    ASSERT_EQ(dsw_rate_bcast_set(0, 100, 4, 6), 0);
    qeltest::HeldTargetTime held;  // all within one window, however slow the host sends
    for (int i = 0; i < 1000; ++i) board::portReceive(6, frame(kBroadcast, kSender, -1));
    EXPECT_EQ(board::peerFrames(7).size(), 100u);
    EXPECT_EQ(queueCount(6, -1), 900u);
    // Unicast frames are not in the class.
    board::portReceive(6, frame(kStation, kSender, -1));
    EXPECT_EQ(board::peerFrames(7).size(), 101u);
}

TEST_F(QosFramesTest, ByteMeterPassesItsBucketThenItsRate) {
    // Broadcasts at 64 kbit/s with a burst of 32 kbits: a bucket of 65 kbits, full at first.
    ASSERT_EQ(dsw_rate_bandwidth_set(0, 6, 4, 64, 32), 0);
    qeltest::HeldTargetTime held;
    for (int i = 0; i < 20; ++i) board::portReceive(6, frame(kBroadcast, kSender, -1, 1000));
    EXPECT_EQ(board::peerFrames(7).size(), 8u);  // 8 x 8,000 bits
    EXPECT_EQ(queueCount(6, -1), 12u);
    held.advance(500'000'000);  // 32,000 bits more
    for (int i = 0; i < 10; ++i) board::portReceive(6, frame(kBroadcast, kSender, -1, 1000));
    EXPECT_EQ(board::peerFrames(7).size(), 12u);
    // Unicast frames are not metered.
    board::portReceive(6, frame(kStation, kSender, -1, 1000));
    EXPECT_EQ(board::peerFrames(7).size(), 13u);
}

TEST_F(QosFramesTest, MeteredPortSendsABurstInTheSchedulersOrder) {
    // Port 7's four queues take priorities {0, 1}, {2, 3}, {4, 5}, {6, 7}.
    struct Case {
        const char *name;
        int mode;
        std::vector<int> weights;                // by queue
        std::vector<std::pair<int, int>> burst;  // priority, length
        std::vector<int> order;                  // the priorities as port 7 sends them
    };
    auto frames = [](std::vector<std::pair<int, int>> a, int n) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; ++i) out.insert(out.end(), a.begin(), a.end());
        return out;
    };
    const std::vector<std::pair<int, int>> mixed = frames({{0, 1000}, {2, 1000}, {7, 1000}}, 3);
    const std::vector<Case> cases = {
        {"strict", 1, {}, mixed, {7, 7, 7, 2, 2, 2, 0, 0, 0}},
        {"round robin", 2, {}, mixed, {7, 2, 0, 7, 2, 0, 7, 2, 0}},
        // Frames by weight: queue 3 two, queue 1 one, queue 0 three a round.
        {"weighted round robin",
         3,
         {3, 1, 1, 2, 1, 1, 1, 1},
         frames({{0, 1000}, {0, 1000}, {0, 1000}, {2, 1000}, {7, 1000}, {7, 1000}}, 2),
         {7, 7, 2, 0, 0, 0, 7, 7, 2, 0, 0, 0}},
        // Bytes by weight: queue 3 4 KB a round for frames of 1,000 bytes, queue 0 2 KB for
        // frames of 1,500 that carry what is left to the next round (1, 1, 2 frames).
        {"deficit round robin",
         5,
         {2, 2, 2, 4, 2, 2, 2, 2},
         [&] {
             std::vector<std::pair<int, int>> b =
                 frames({{7, 1000}, {7, 1000}, {7, 1000}, {7, 1000}}, 4);
             std::vector<std::pair<int, int>> q0 = frames({{0, 1500}}, 4);
             b.insert(b.end(), q0.begin(), q0.end());
             return b;
         }(),
         {7, 7, 7, 7, 0, 7, 7, 7, 7, 0, 7, 7, 7, 7, 0, 0, 7, 7, 7, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        board::clearPeerFrames(7);
        std::vector<int> weights = c.weights;
        weights.resize(8, 0);
        pbmp_t pbm = {};
        pbm.pbits[0] = 1u << 7;
        ASSERT_EQ(dsw_cosq_port_sched_set(0, pbm, c.mode, weights.data(), 0), 0);
        qeltest::HeldTargetTime held;
        fillMeter();
        for (const auto &[pri, len] : c.burst) {
            board::portReceive(6, frame(kStation, kSender, pri, size_t(len)));
        }
        EXPECT_EQ(board::peerFrames(7).size(), 4u);
        // Each second empties the bucket: the next frames leave.
        for (size_t sent = 4; sent < 4 + c.burst.size();) {
            held.advance(1'000'000'000);
            ASSERT_TRUE(qeltest::waitForOnHost([&] { return board::peerFrames(7).size() > sent; }));
            sent = board::peerFrames(7).size();
        }
        EXPECT_EQ(peerPriorities(4), c.order);
        ASSERT_EQ(dsw_port_rate_egress_set(0, 7, 0, 0), 0);
    }
}

TEST_F(QosFramesTest, FullQueueDropsAndAnUnmeteredPortLetsTheRestGo) {
    uint32_t v = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, HOLCOSPKTSETLIMITr, 7, 0), &v), 0);
    const uint64_t limit = soc_reg_field_get(0, HOLCOSPKTSETLIMITr, v, PKTSETLIMITf);
    ASSERT_EQ(limit, 64u);  // an eighth of port 7's 512 transmit-queue entries
    qeltest::HeldTargetTime held;
    fillMeter();
    for (uint64_t i = 0; i < limit + 3; ++i) {
        board::portReceive(6, frame(kStation, kSender, 0, 1000));
    }
    const std::string view = chip::switchChip().pipeline().qos().queueView(7);
    EXPECT_NE(view.find("dropped 3 waiting " + std::to_string(limit) + "\n"), std::string::npos)
        << view;
    // The meter switched off: the waiting frames leave when the queues are next looked at.
    ASSERT_EQ(dsw_port_rate_egress_set(0, 7, 0, 0), 0);
    held.advance(100'000'000);
    EXPECT_TRUE(qeltest::waitForOnHost([&] { return board::peerFrames(7).size() == 4 + limit; }));
}

TEST_F(QosFramesTest, IngressLimitPausesThePeerBeforeDropping) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p6.pcap");
    std::string err;
    ASSERT_TRUE(board::setCapture(6, pcap, &err)) << err;
    ASSERT_EQ(dsw_port_rate_ingress_set(0, 6, 1000, 1000), 0);
    uint64_t dropsAtPause = ~0ull;
    // In held target time the bucket does not drain, however slow the host sends.
    qeltest::HeldTargetTime held;
    for (int i = 0; i < 300; ++i) {
        board::portReceive(6, frame(kStation, kSender, -1, 1000));
        if (dropsAtPause == ~0ull && !board::peerFrames(6).empty()) {
            dropsAtPause = queueCount(6, -1);
        }
    }
    EXPECT_EQ(dropsAtPause, 0u);
    EXPECT_GT(queueCount(6, -1), 0u);
    ASSERT_TRUE(board::setCapture(6, "", &err)) << err;
    const qeltest::CommandResult r = qeltest::runCommand(
        "tshark -r " + pcap +
        " -Y 'eth.type == 0x8808' -T fields -e eth.dst -e macc.opcode -e macc.pause_time "
        "2>/dev/null");
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "01:80:c2:00:00:01\t0x0001\t65535")
        << r.output;
}

TEST_F(QosFramesTest, UnknownUnicastIsFloodedAndCopied) {
    ASSERT_EQ(dsw_switch_control_set(0, 21, 1), 0);  // UnknownUcastToCpu
    ASSERT_EQ(dsw_switch_control_set(0, 15, 6), 0);  // CpuUnknownPrio
    const std::vector<uint64_t> cls = cpuClasses();
    board::portReceive(6, frame(0x000a0b0c0d99ull, kSender, -1));
    EXPECT_EQ(board::peerFrames(7).size(), 1u);
    EXPECT_EQ(cpuClasses()[6], cls[6] + 1);  // one copy, in the exception's class
    EXPECT_EQ(cpuClasses()[0], cls[0]);
}

TEST_F(QosFramesTest, SamplerCountIsTheSeeds) {
    ASSERT_EQ(dsw_port_sample_rate_set(0, 6, 4, 0), 0);
    // A new seed starts the sampler anew: the same seed draws the same samples.
    auto run = [&](int seed) {
        EXPECT_EQ(dsw_switch_control_set(0, 33, seed), 0);  // SampleIngressRandomSeed
        const uint64_t before = cpuFrames();
        for (int i = 0; i < 400; ++i) board::portReceive(6, frame(kStation, kSender, -1));
        return cpuFrames() - before;
    };
    const uint64_t first = run(0x1234);
    EXPECT_GT(first, 60u);
    EXPECT_LT(first, 140u);
    run(0x4321);
    EXPECT_EQ(run(0x1234), first);
    ASSERT_EQ(dsw_port_sample_rate_set(0, 6, 0, 0), 0);
    EXPECT_EQ(run(0x4321), 0u);
    // A chip reset starts the sampler anew too, even where the seed written after it is the one
    // it last drew with (no draw with sampling off took the seed register's new value).
    EXPECT_EQ(dsw_switch_control_set(0, 33, 0x1234), 0);
    TearDown();
    SetUp();
    ASSERT_EQ(dsw_port_sample_rate_set(0, 6, 4, 0), 0);
    EXPECT_EQ(run(0x1234), first);
}

}  // namespace
