// Frames through the model's class-of-service stages, configured through the switch API: the
// egress queue and the CPU class a priority takes, storm control's window, the back-pressure
// meter's PAUSE frame (read by tshark), the unknown-unicast copy and the sampler.
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/peers.h"

namespace {

using Frame = std::vector<uint8_t>;

constexpr uint64_t kStation = 0x000a0b0c0d07ull;  // behind port 7
constexpr uint64_t kSender = 0x000a0b0c0d06ull;   // behind port 6
constexpr uint64_t kBroadcast = 0xffffffffffffull;

// A frame with its FCS: the addresses, a tag of VLAN 1 at priority `pri` (none for -1), an IPv4
// type and a padded body.
Frame frame(uint64_t da, uint64_t sa, int pri, size_t len = 64) {
    Frame f;
    for (int i = 5; i >= 0; --i) f.push_back(uint8_t(da >> (8 * i)));
    for (int i = 5; i >= 0; --i) f.push_back(uint8_t(sa >> (8 * i)));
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
        ASSERT_EQ(dsw_init(0), 0);
        soctest::openLinkGate();  // as link scan leaves linked ports
        for (int p = 6; p <= 7; ++p) board::setFarEnd(p, board::FarEnd::peer);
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
    for (int i = 0; i < 1000; ++i) board::portReceive(6, frame(kBroadcast, kSender, -1));
    EXPECT_EQ(board::peerFrames(7).size(), 100u);
    EXPECT_EQ(queueCount(6, -1), 900u);
    // Unicast frames are not in the class.
    board::portReceive(6, frame(kStation, kSender, -1));
    EXPECT_EQ(board::peerFrames(7).size(), 101u);
}

TEST_F(QosFramesTest, IngressLimitPausesThePeerBeforeDropping) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p6.pcap");
    std::string err;
    ASSERT_TRUE(board::setCapture(6, pcap, &err)) << err;
    ASSERT_EQ(dsw_port_rate_ingress_set(0, 6, 1000, 1000), 0);
    uint64_t dropsAtPause = ~0ull;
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
}

}  // namespace
