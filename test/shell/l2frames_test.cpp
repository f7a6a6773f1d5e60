// The L2, MCAST, VLAN and STG commands seen by frames through the chip model: ge5, ge6, ge7, ge23
// up with recording peers, every front port forwarding.
#include <gtest/gtest.h>

#include <string>

#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "shell/commands.h"
#include "soc/drv/init.h"
#include "test/shell/port_fixture.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

using porttest::kGe23;
using porttest::kGe5;
using porttest::kGe6;
constexpr int kGe7 = 8;

class ShellL2Frames : public porttest::ShellPortCmd {
  protected:
    void beforeInit() override { ASSERT_EQ(soc_mmu_init(0), 0); }
    void SetUp() override {
        ShellPortCmd::SetUp();
        // An earlier test's L2 CLEAR Module=1 would send the added addresses to another module.
        l2StartValues();
        ASSERT_TRUE(switchstart::framePortsUp({kGe5, kGe6, kGe7, kGe23}));
        clear();
    }
    static void clear() {
        for (int p : {kGe5, kGe6, kGe7, kGe23}) board::clearPeerFrames(p);
    }
    static board::Frame frame(uint64_t da, uint64_t sa, uint16_t type = 0x0800) {
        board::Frame f = testframes::macHeader(da, sa);
        f.insert(f.end(), {uint8_t(type >> 8), uint8_t(type)});
        f.resize(60, 0x5a);
        return board::withFcs(f);
    }
    static uint64_t cpuFrames() {
        uint64_t n = 0;
        for (const auto &c : chip::switchChip().packetDma().classCounts()) n += c.held + c.dropped;
        return n;
    }
    // Which of the four ports a frame left, as a set of flags in port order.
    static std::string outOf() {
        std::string s;
        for (int p : {kGe5, kGe6, kGe7, kGe23}) s += board::peerFrames(p).empty() ? '-' : 'x';
        return s;
    }
};

TEST_F(ShellL2Frames, AddedAddressSteersFramesToItsPort) {
    ASSERT_EQ(run("l2 add PortBitMap=ge5,ge6 MACaddress=00:00:00:00:00:ff Vlanid=1 STatic=true"),
              CMD_OK);
    board::portReceive(kGe23, frame(0x0000000000ffull, 0x000a0b0c0d02ull));
    EXPECT_EQ(outOf(), "x---");
    clear();
    board::portReceive(kGe23, frame(0x000000000100ull, 0x000a0b0c0d02ull));
    EXPECT_EQ(outOf(), "-x--");
    ASSERT_EQ(run("l2 clear MACaddress=00:00:00:00:00:00 Vlanid=1 Port=ge5"), CMD_OK);
    ASSERT_EQ(run("l2 clear Vlanid=1 Port=ge6"), CMD_OK);
}

TEST_F(ShellL2Frames, McastGroupReachesItsPortsOnly) {
    ASSERT_EQ(run("mcast add MACaddress=01:00:5e:01:02:03 Vlanid=1 PortBitMap=ge5,ge6 Index=-1"),
              CMD_OK);
    board::portReceive(kGe23, frame(0x01005e010203ull, 0x000a0b0c0d02ull));
    EXPECT_EQ(outOf(), "xx--");
    ASSERT_EQ(run("mcast del"), CMD_OK);
}

TEST_F(ShellL2Frames, BlockedPortDropsItsFrames) {
    std::string out;
    ASSERT_EQ(run("vlan create 10 PortBitMap=ge5,ge6,ge7,ge23 UntagBitMap=ge5,ge6,ge7,ge23"),
              CMD_OK);
    ASSERT_EQ(run("pvlan set ge5,ge6 10"), CMD_OK);
    ASSERT_EQ(run("stg create", &out), CMD_OK);
    const std::string id = out.substr(27, out.size() - 28);
    ASSERT_EQ(run("stg add " + id + " 10"), CMD_OK);
    ASSERT_EQ(run("stg stp " + id + " ge5-ge7,ge23 f"), CMD_OK);
    board::portReceive(kGe5, frame(0x000a0b0c0d09ull, 0x000a0b0c0d01ull));
    EXPECT_EQ(outOf(), "-xxx");
    clear();
    ASSERT_EQ(run("stg stp " + id + " ge5 b"), CMD_OK);
    board::portReceive(kGe5, frame(0x000a0b0c0d09ull, 0x000a0b0c0d03ull));
    EXPECT_EQ(outOf(), "----");
    board::portReceive(kGe6, frame(0x000a0b0c0d09ull, 0x000a0b0c0d04ull));
    EXPECT_EQ(outOf(), "--xx");
    ASSERT_EQ(run("pvlan set ge5,ge6 1"), CMD_OK);
    ASSERT_EQ(run("stg destroy " + id), CMD_OK);
    ASSERT_EQ(run("vlan destroy 10"), CMD_OK);
}

TEST_F(ShellL2Frames, BpduSlotSendsItsFramesToTheCpu) {
    ASSERT_EQ(run("bpdu add Index=2 MACaddress=01:80:c2:00:00:10"), CMD_OK);
    const uint64_t before = cpuFrames();
    board::portReceive(kGe5, frame(0x0180c2000010ull, 0x000a0b0c0d05ull));
    EXPECT_EQ(cpuFrames(), before + 1);
    EXPECT_EQ(outOf(), "----");
    ASSERT_EQ(run("bpdu del Index=2"), CMD_OK);
}

// An L2 cache entry marked BPDU with CPU mirroring takes its frames to the CPU, out of no port:
// the reserved address of the command's example (which the chip keeps from the ports anyway),
// and a group that floods without the entry (the CPU port, a member of VLAN 1, among the rest).
TEST_F(ShellL2Frames, CacheBpduEntrySendsItsFramesToTheCpuOnly) {
    struct Case {
        const char *mac;
        uint64_t da;
        const char *without;  // the ports a frame leaves without the entry
    };
    const Case cases[] = {
        {"01:80:c2:00:00:0e", 0x0180c200000eull, nullptr},
        {"03:00:00:00:00:0e", 0x03000000000eull, "-xxx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mac);
        clear();
        uint64_t before = cpuFrames();
        if (c.without != nullptr) {
            board::portReceive(kGe5, frame(c.da, 0x000a0b0c0d07ull));
            EXPECT_EQ(outOf(), c.without);
            EXPECT_EQ(cpuFrames(), before + 1);
            clear();
        }
        std::string out;
        ASSERT_EQ(run(std::string("l2 cache add MACaddress=") + c.mac + " BPDU=true CPUmirror=true",
                      &out),
                  CMD_OK);
        const size_t at = out.find(" => using index ");
        ASSERT_NE(at, std::string::npos) << out;
        const int index = std::stoi(out.substr(at + 16));
        before = cpuFrames();
        board::portReceive(kGe5, frame(c.da, 0x000a0b0c0d07ull));
        EXPECT_EQ(cpuFrames(), before + 1);
        EXPECT_EQ(outOf(), "----");
        ASSERT_EQ(run("l2 cache del CacheIndex=" + std::to_string(index)), CMD_OK);
        if (c.without != nullptr) {
            before = cpuFrames();
            board::portReceive(kGe5, frame(c.da, 0x000a0b0c0d07ull));
            EXPECT_EQ(outOf(), c.without);
            EXPECT_EQ(cpuFrames(), before + 1);
        }
    }
}

// A VLAN's multicast flood mode: unknown groups flood under the default, none under mode 2.
TEST_F(ShellL2Frames, McastFloodNoneDropsUnknownGroups) {
    ASSERT_EQ(run("vlan create 10 PortBitMap=ge5,ge6,ge7,ge23 UntagBitMap=ge5,ge6,ge7,ge23"),
              CMD_OK);
    ASSERT_EQ(run("pvlan set ge23 10"), CMD_OK);
    board::portReceive(kGe23, frame(0x01005e7f0001ull, 0x000a0b0c0d08ull));
    EXPECT_EQ(outOf(), "xxx-");
    clear();
    ASSERT_EQ(run("vlan MulticastFlood 10 2"), CMD_OK);
    board::portReceive(kGe23, frame(0x01005e7f0001ull, 0x000a0b0c0d08ull));
    EXPECT_EQ(outOf(), "----");
    // A known group still reaches its ports.
    ASSERT_EQ(run("mcast add MACaddress=01:00:5e:7f:00:02 Vlanid=10 PortBitMap=ge6 Index=-1"),
              CMD_OK);
    board::portReceive(kGe23, frame(0x01005e7f0002ull, 0x000a0b0c0d08ull));
    EXPECT_EQ(outOf(), "-x--");
    ASSERT_EQ(run("mcast del"), CMD_OK);
    ASSERT_EQ(run("pvlan set ge23 1"), CMD_OK);
    ASSERT_EQ(run("vlan destroy 10"), CMD_OK);
}

TEST_F(ShellL2Frames, ProtocolVlanTagsIpv4AndLeavesArp) {
    ASSERT_EQ(run("vlan create 10 PortBitMap=ge5,ge6"), CMD_OK);
    ASSERT_EQ(run("vlan protocol add PortBitMap=ge5 Frame=1 Ether=0x800 VLan=10"), CMD_OK);
    board::portReceive(kGe5, frame(0x000a0b0c0d09ull, 0x000a0b0c0d06ull));
    ASSERT_EQ(outOf(), "-x--");
    const auto seen = board::peerFrames(kGe6);
    const board::Frame tagged = seen.back();
    ASSERT_GE(tagged.size(), 16u);
    EXPECT_EQ(tagged[12], 0x81);
    EXPECT_EQ(tagged[13], 0x00);
    EXPECT_EQ(((tagged[14] & 0x0f) << 8) | tagged[15], 10);
    clear();
    board::portReceive(kGe5, frame(0x000a0b0c0d09ull, 0x000a0b0c0d06ull, 0x0806));
    EXPECT_EQ(outOf(), "-xxx");  // ARP stays in ge5's VLAN 1
    ASSERT_EQ(run("vlan protocol clear PortBitMap=ge5"), CMD_OK);
    ASSERT_EQ(run("vlan destroy 10"), CMD_OK);
}

}  // namespace
