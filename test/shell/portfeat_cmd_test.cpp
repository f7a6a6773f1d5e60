// The port-feature and traffic commands (COS, RATE, RateBw, COLOR, MIRror, DMIRror, EGRess,
// DSCP, IPG, DTAG, SwitchControl) on unit 0 over the chip model with the switch API initialised:
// what they show, and what their set forms leave behind as the switch API reads it back; frames
// through the model for the egress mask, rate limit, DSCP map, weights, ARP copies and mirrors
// (ARP and IPv4 frames made by scapy); the XAUI sweep on the 10G test chip's lanes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "dsw/dispatch.h"
#include "shell/commands.h"
#include "dsw/switch_control.h"
#include "dsw/mirror.h"
#include "shell/field/names.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/mac_xaui.h"
#include "soc/mac/xaui.h"
#include "test/support/test_kernel.h"
#include "soc/drv/init.h"
#include "test/shell/port_fixture.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"
#include "test/shell/handler_run.h"
#include "test/soc/xport/testchip.h"
#include "host/chip/xgxs.h"
#include "host/chip/xport.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/capture.h"
#include "test/dsw/rx_fixture.h"
#include "host/chip/packet_dma.h"

namespace {

using namespace porttest;

// Adds a substring check to the port command fixture, for output whose other parts depend on the
// chip and are not pinned.
class ShellFeatCmd : public ShellPortCmd {
  protected:
    bool has(const std::string &out, const std::string &what) {
        return out.find(what) != std::string::npos;
    }
};

// ---- COS ---------------------------------------------------------------------------------------

TEST_F(ShellFeatCmd, CosShowListsModeAndEightMappings) {
    // Strict mode is set first because the listing prints its Weighting section for weighted
    // modes; here that section must be absent.
    ASSERT_EQ(run("COS strict"), CMD_OK);
    const std::string out = show("COS show");
    EXPECT_EQ(out.find("COS configuration:\n  Config (max queues): "), 0u) << out;
    EXPECT_TRUE(has(out, "  Schedule mode: strict\n")) << out;
    EXPECT_FALSE(has(out, "Weighting")) << out;
    // Eight PRIO lines with no PRIO 8 among them.
    EXPECT_EQ(countOf(out, "    PRIO "), 8) << out;
    EXPECT_FALSE(has(out, "PRIO 8 ")) << out;
    std::string o;
    // An extra word after a complete subcommand, an unknown subcommand and a missing one end alike
    // in CMD_USAGE.
    EXPECT_EQ(run("COS strict extra", &o), CMD_USAGE);
    EXPECT_EQ(run("COS show extra"), CMD_USAGE);
    EXPECT_EQ(run("COS bogus"), CMD_USAGE);
    EXPECT_EQ(run("COS"), CMD_USAGE);
}

TEST_F(ShellFeatCmd, CosWeightKeepsTheOtherWeights) {
    // All eight weights are given distinct values, so that the second line, which names W2 alone,
    // shows whether the command reads the others back or overwrites them.
    ASSERT_EQ(run("COS weight W0=1 W1=2 W2=3 W3=4 W4=5 W5=6 W6=7 W7=8"), CMD_OK);
    ASSERT_EQ(run("COS weight W2=5"), CMD_OK);
    int mode = 0, w[8] = {}, delay = 0;
    ASSERT_EQ(dsw_cosq_sched_get(0, &mode, w, &delay), 0);
    // Mode 3 is the one that COS show names weighted round-robin below.
    EXPECT_EQ(mode, 3);
    const int want[8] = {1, 2, 5, 4, 5, 6, 7, 8};
    for (int q = 0; q < 8; ++q) EXPECT_EQ(w[q], want[q]) << q;
    const std::string out = show("COS show");
    // Heading, mode and first weight are matched as one string, which pins their order as well as
    // their text.
    EXPECT_TRUE(has(out,
                    "  Schedule mode: weighted round-robin\n  Weighting (in packets):\n"
                    "    COSQ 0 = 1 packets\n"))
        << out;
    // These lines use known subcommands and keys, so the refusal comes as CMD_FAIL with an error
    // text and not as CMD_USAGE. A weight of 16 is refused, as are a weight for fair and a delay
    // for bounded in the forms given here.
    for (const char *line : {"COS fair W0=1", "COS weight W0=16", "COS bounded Delay=5"}) {
        std::string o;
        EXPECT_EQ(run(line, &o), CMD_FAIL) << line;
        EXPECT_TRUE(has(o, "COS: ERROR: Invalid parameter\n")) << line << ": " << o;
    }
}

TEST_F(ShellFeatCmd, CosMapPerPortAndARefusedPriorityIsNotKept) {
    // The mapping of priority 3 is read twice before anything changes: ge6's own, to prove that a
    // change at ge5 leaves it alone, and the unit-wide one, to put back at the end.
    int before = 0, other = 0;
    ASSERT_EQ(dsw_cosq_port_mapping_get(0, kGe6, 3, &other), 0);
    ASSERT_EQ(dsw_cosq_mapping_get(0, 3, &before), 0);
    ASSERT_EQ(run("COS map Pri=3 Queue=1 PortBitMap=ge5"), CMD_OK);
    int q = -1;
    ASSERT_EQ(dsw_cosq_port_mapping_get(0, kGe5, 3, &q), 0);
    EXPECT_EQ(q, 1);
    ASSERT_EQ(dsw_cosq_port_mapping_get(0, kGe6, 3, &q), 0);
    EXPECT_EQ(q, other);
    // The listing starts from the last priority used.
    EXPECT_TRUE(has(show("COS map"), "Pri=3")) << show("COS map");
    std::string o;
    EXPECT_EQ(run("COS map Pri=9 Queue=1", &o), CMD_FAIL);
    EXPECT_TRUE(has(o, "COS: ERROR: ")) << o;
    // No PortBitMap here, and the result is read with the unit-wide getter, not the per-port one
    // used above.
    EXPECT_EQ(run("COS map Pri=3 Queue=2"), CMD_OK);
    ASSERT_EQ(dsw_cosq_mapping_get(0, 3, &q), 0);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(run("COS map Pri=3 Queue=" + std::to_string(before)), CMD_OK);
}

TEST_F(ShellFeatCmd, CosDiscardAndBandwidthForms) {
    std::string o;
    // The discard commands are well formed, but the switch API refuses them on this chip, so what
    // is tested is how far each one gets before the error.
    EXPECT_EQ(run("COS discard Enable=true", &o), CMD_FAIL);
    EXPECT_TRUE(has(o, "COS: ERROR: Feature unavailable\n")) << o;
    EXPECT_EQ(run("COS discard_show", &o), CMD_FAIL);
    // The show form prints its headings before the read that is refused, so the output begins with
    // them and the error follows.
    EXPECT_EQ(o.find("  Discard (WRED): discard disabled, cap-average disabled\n"
                     "  Discard (WRED) port configuration:\n"),
              0u)
        << o;
    EXPECT_EQ(countOf(o, "    -----+"), 1) << o;
    EXPECT_TRUE(has(o, "COS: ERROR: Feature unavailable\n")) << o;
    // The colour word is case-sensitive: Red is refused here, while red on the next command gets
    // past the colour check and fails on the bitmap.
    EXPECT_EQ(run("COS discard_port PortBitMap=ge5 Color=Red", &o), CMD_FAIL);
    EXPECT_EQ(o, "COS ERROR: Invalid color value\n");
    // The ge5 of the failed command before is not carried over; without PortBitMap the bitmap is
    // empty and the command stops.
    EXPECT_EQ(run("COS discard_port Queue=2 Color=red", &o), CMD_FAIL);
    EXPECT_EQ(o, "COS ERROR: empty port bitmap\n");
    EXPECT_EQ(run("COS bandwidth Queue=0 KbpsMAx=1000", &o), CMD_FAIL);
    EXPECT_EQ(o, "COS ERROR: empty port bitmap\n");
    // This chip has no per-queue bandwidth buckets: the switch API refuses both forms.
    EXPECT_EQ(run("COS bandwidth PortBitMap=ge5 Queue=0 KbpsMAx=1000", &o), CMD_FAIL);
    EXPECT_EQ(o, "COS: ERROR: Feature unavailable\n");
    EXPECT_EQ(run("COS bandwidth_show", &o), CMD_FAIL);
    // As with discard_show, the table heading is out before the switch API refuses the read.
    EXPECT_EQ(o.find("  COSQ bandwith configuration:\n    port | q | KbpsMin  | KbpsMax  | Flags\n"
                     "    -----+---+----------+----------+-------\n"),
              0u)
        << o;
    EXPECT_TRUE(has(o, "COS: ERROR: Feature unavailable\n")) << o;
}

// ---- RATE, RateBw, COLOR -----------------------------------------------------------------------

TEST_F(ShellFeatCmd, RateShowsAndSetsKeepingOtherBits) {
    // Starts from a limit of 16 with flag bits 0x3 set, so the later command has something to
    // keep.
    ASSERT_EQ(dsw_rate_set(0, 0x10, 0x3), 0);
    std::string o = show("RATE");
    EXPECT_EQ(o.find("Current settings:\n"), 0u) << o;
    for (const char *k : {"Limit=", "Bcast=", "Mcast=", "Dlf="}) EXPECT_TRUE(has(o, k)) << o;
    // Limit=0x64 is 100, and Bcast adds bit 0x4 to the 0x3 already set, which gives 0x7. If the
    // command built its flags from the given keys alone, the result would be 0x4.
    ASSERT_EQ(run("RATE Limit=0x64 Bcast=true"), CMD_OK);
    int pps = 0, flags = 0;
    ASSERT_EQ(dsw_rate_get(0, &pps, &flags), 0);
    EXPECT_EQ(pps, 100);
    EXPECT_EQ(flags & 0x7, 0x7);
    // Every flag is named, because a key left out keeps its current setting.
    EXPECT_EQ(run("RATE Limit=0 Bcast=false Mcast=false Dlf=false"), CMD_OK);
    EXPECT_EQ(run("RATE Bogus=1", &o), CMD_OK);  // a word that names no key stays unread
}

TEST_F(ShellFeatCmd, RateBwSetShowAndErrors) {
    // The rate type may be shortened: b stands for broadcast here, and the show below spells it
    // bcast. The numbers are the rate in kbps and the burst in kbits.
    ASSERT_EQ(run("RateBw ge5 b 1000 100"), CMD_OK);
    // The meter keeps the chip's granularity: the line shows what the switch API reads back.
    uint32_t rate = 0, burst = 0;
    ASSERT_EQ(dsw_rate_bandwidth_get(0, kGe5, 0x4, &rate, &burst), 0);
    // Rounding to the meter's granularity may raise the rate but must not take it below what was
    // asked for.
    EXPECT_GE(rate, 1000u);
    char want[96];
    // The expected line is built from the values read back, so the test does not depend on the
    // size of the rounding step. The casts match the %d of the format.
    snprintf(want, sizeof want, " ge5:\tBandwidth meter: %8d kbps %8d kbits max burst.\n",
             int(rate), int(burst));
    std::string o = show("RateBw ge5 bcast");
    EXPECT_EQ(o, want);
    // A rate without a burst size is refused as a whole. The show that follows prints nothing for
    // any ge port, so no multicast meter was left behind.
    EXPECT_EQ(run("RateBw ge m 1000", &o), CMD_FAIL);
    EXPECT_EQ(o, "RateBw: Error: missing port burst size\n");
    EXPECT_EQ(show("RateBw ge m"), "");
    // The arguments are taken in order: ports, rate type, rate, burst. A missing one is named in
    // the message by the literal text (null).
    EXPECT_EQ(run("RateBw", &o), CMD_FAIL);
    EXPECT_EQ(o, "RateBw: Error: unspecified port bitmap: (null)\n");
    EXPECT_EQ(run("RateBw ge5", &o), CMD_FAIL);
    EXPECT_EQ(o, "RateBw: Error: missing rate type: (null) need bcast or mcast or dlf\n");
    EXPECT_EQ(run("RateBw ge5 x", &o), CMD_FAIL);
    EXPECT_EQ(o, "RateBw: Error: unrecognized rate type: x\n");
    // The CPU port does not count as a port to set; with it alone in the bitmap the command says
    // so and still returns CMD_OK.
    EXPECT_EQ(run("RateBw cpu b", &o), CMD_OK);
    EXPECT_EQ(o.find("No ports specified.\n"), 0u) << o;
    EXPECT_EQ(run("RateBw ge5 b 0 0"), CMD_OK);
}

TEST_F(ShellFeatCmd, ColorSetShowAndMaps) {
    ASSERT_EQ(run("COLOR set Port=ge5 PRio=3 Color=Yellow"), CMD_OK);
    std::string o = show("COLOR show Port=ge5");
    EXPECT_EQ(o.find("Color settings for port ge5\n"), 0u) << o;
    EXPECT_TRUE(has(o, "Priority 3\tYellow\n")) << o;
    // Eleven newlines are the heading and ten lines of settings.
    EXPECT_EQ(countOf(o, "\n"), 11) << o;
    // The highest priority accepted is 7, so 8 is the first value past the end.
    EXPECT_EQ(run("COLOR set Port=ge5 PRio=8 Color=Green", &o), CMD_FAIL);
    EXPECT_EQ(o, "COLOR: ERROR: Priority 8 exceeds maximum\n");
    // PRio and CFI exclude each other and give CMD_USAGE; a line with neither of them fails in the
    // next case with a message of its own.
    EXPECT_EQ(run("COLOR set Port=ge5 PRio=3 CFI=1"), CMD_USAGE);
    EXPECT_EQ(run("COLOR set Port=ge5", &o), CMD_FAIL);
    EXPECT_EQ(o, "COLOR: ERROR: No parameter to assign color\n");
    EXPECT_EQ(run("COLOR map Port=ge5", &o), CMD_FAIL);
    // The map heading is printed before the switch API refuses the read, so both appear in one
    // output.
    EXPECT_EQ(o, "Color map settings for port ge5\nCOLOR: ERROR: Feature unavailable\n");
    EXPECT_EQ(run("COLOR paint", &o), CMD_USAGE);
    EXPECT_TRUE(has(o, "COLOR: ERROR: Unknown color subcommand: paint\n")) << o;
    // Without a port the command prints its current parameters. The show call after the stream
    // operator runs again, but only when the expectation fails.
    EXPECT_TRUE(has(show("COLOR show"), "Port=")) << show("COLOR show");
    ASSERT_EQ(run("COLOR set Port=ge5 PRio=3 Color=Green"), CMD_OK);
}

}  // namespace

namespace {

using namespace porttest;

// Unit port numbers are one above the number in the name: ge7 is port 8, which is also its bit in
// a port bitmap.
constexpr int kGe7 = 8, kGe8 = 9, kGe9 = 10;

// Frames through the model: ge5, ge6, ge7 and ge9 up, the station learned on ge6.
class ShellFeatFrames : public ShellPortCmd {
  protected:
    // SetUp teaches the switch kStation at ge6, so frames to it leave by ge6 alone. Tests send
    // from kSender or addresses just above it.
    static constexpr uint64_t kStation = 0x000a0b0c0d01ull, kSender = 0x000a0b0c0d02ull;
    void beforeInit() override { ASSERT_EQ(soc_mmu_init(0), 0); }
    void SetUp() override {
        ShellPortCmd::SetUp();
        ASSERT_TRUE(switchstart::framePortsUp({kGe5, kGe6, kGe7, kGe8, kGe9, kGe23}));
        // The station is the source address of this frame, which is what the switch learns. Its
        // destination is not yet known, so the frame may be flooded; the peers' lists are cleared
        // afterwards to let every test count from zero.
        board::portReceive(kGe6, frame(kSender, kStation));
        for (int p : {kGe5, kGe6, kGe7, kGe8, kGe9, kGe23}) board::clearPeerFrames(p);
    }
    // Builds an untagged frame with type 0x0800 and a filler payload. len counts the 4 FCS bytes,
    // so the default gives 60 bytes plus FCS, or 64. It must be at least 18, or the resize would
    // cut into the 14 header bytes.
    static board::Frame frame(uint64_t da, uint64_t sa, size_t len = 64) {
        board::Frame f = testframes::macHeader(da, sa);
        f.insert(f.end(), {0x08, 0x00});
        f.resize(len - 4, 0x5a);
        return board::withFcs(f);
    }
};

TEST_F(ShellFeatFrames, EgressMaskLimitsABroadcast) {
    // No module or source port is named, so the mask applies to all of them, including ge23, where
    // the broadcast enters.
    ASSERT_EQ(run("EGRess set Pbmp=ge5-ge8"), CMD_OK);
    board::portReceive(kGe23, frame(0xffffffffffffull, kSender + 2));
    for (int p : {kGe5, kGe6, kGe7, kGe8}) EXPECT_EQ(board::peerFrames(p).size(), 1u) << p;
    // ge9 is up like the others and would receive the broadcast, so an empty list here is the work
    // of the mask.
    EXPECT_EQ(board::peerFrames(kGe9).size(), 0u);
    // The two -1 arguments select every module and every source port; this opens the mask to all
    // ports again.
    EXPECT_EQ(dsw_port_egress_set(0, -1, -1, SOC_INFO(0).all.bitmap), 0);
}

// The frames of feat_frames.py (scapy) by name, padded and with their FCS; empty without scapy.
const std::map<std::string, board::Frame> &scapyFrames() {
    static const std::map<std::string, board::Frame> frames = [] {
        std::map<std::string, board::Frame> out;
        // The pair is taken by value because the frame is resized below.
        for (auto [name, f] : rxtest::scapyFramesOf("test/shell/feat_frames.py")) {
            // 60 bytes and the 4 of the FCS make 64, the smallest Ethernet frame.
            if (f.size() < 60) f.resize(60, 0);
            out[name] = board::withFcs(f);
        }
        return out;
    }();
    return frames;
}

// Frames held or dropped for the CPU, every class.
uint64_t cpuFrames() {
    uint64_t n = 0;
    // Dropped frames count as well as held ones, so a copy is seen even when the receive queue had
    // no room for it.
    for (const auto &c : chip::switchChip().packetDma().classCounts()) n += c.held + c.dropped;
    return n;
}

// Queue q's frame count in "port N queues".
uint64_t queueFrames(int port, int q) {
    const std::string view = board::controlExecute("port " + std::to_string(port) + " queues");
    const std::string key = "queue " + std::to_string(q) + " frames ";
    const size_t at = view.find(key);
    return at == std::string::npos ? ~0ull : std::stoull(view.substr(at + key.size()));
}

// The unit-wide limit through the shell: 100 of each flooding class pass ge5 in one target
// second, for broadcasts set by the line and for multicast and DLF, whose bits it kept.
TEST_F(ShellFeatFrames, RateLimitsFloodingInOneSecond) {
    // The first command switches on multicast and DLF with a limit of 16. The second names
    // neither, so their rows below pass only if it keeps both bits and replaces the limit by 100.
    ASSERT_EQ(run("RATE Limit=0x10 Bcast=false Mcast=true Dlf=true"), CMD_OK);
    ASSERT_EQ(run("RATE Limit=0x64 Bcast=true"), CMD_OK);
    const struct {
        const char *kind;
        uint64_t da;
        int sent;
    } cases[] = {{"broadcast", 0xffffffffffffull, 1000},
                 {"multicast", 0x01005e000001ull, 150},
                 {"unknown unicast", 0x000a0b0c0d99ull, 150}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // Flooded frames are counted at ge9, one of the ports they reach. Each class starts from
        // an empty list and its own held window.
        board::clearPeerFrames(kGe9);
        qeltest::HeldTargetTime held;  // one window, however slow the host sends
        for (int i = 0; i < c.sent; ++i) board::portReceive(kGe5, frame(c.da, kSender + 1));
        // Each class sends more than the limit, 1000 or 150 frames, so exactly 100 get through
        // while time stands still.
        EXPECT_EQ(board::peerFrames(kGe9).size(), 100u);
        held.advance(1'100'000'000);  // the next window
        // After 1.1 seconds the count starts afresh, and a single frame takes the total from 100
        // to 101. If the port stayed blocked the total would remain 100.
        board::portReceive(kGe5, frame(c.da, kSender + 1));
        EXPECT_EQ(board::peerFrames(kGe9).size(), 101u);
    }
    // Known unicast is no flooding class.
    board::clearPeerFrames(kGe6);
    qeltest::HeldTargetTime held;
    // 150 frames are above the limit of 100, so their full arrival at ge6 shows that the limit was
    // not applied to them.
    for (int i = 0; i < 150; ++i) board::portReceive(kGe5, frame(kStation, kSender + 1));
    EXPECT_EQ(board::peerFrames(kGe6).size(), 150u);
}

// DSCP trust with the port's map: an IPv4 frame of DSCP 10 takes priority 3's queue at ge6.
TEST_F(ShellFeatFrames, DscpMapPicksTheEgressQueue) {
    if (scapyFrames().empty()) GTEST_SKIP() << "python3-scapy missing";
    const board::Frame &ip = scapyFrames().at("dscp10");
    int q0 = -1, q3 = -1;
    ASSERT_EQ(dsw_cosq_port_mapping_get(0, kGe6, 0, &q0), 0);
    ASSERT_EQ(dsw_cosq_port_mapping_get(0, kGe6, 3, &q3), 0);
    // If both priorities shared a queue at ge6, the counters could not tell which priority the
    // frame was given.
    ASSERT_NE(q0, q3);
    const uint64_t before0 = queueFrames(kGe6, q0), before3 = queueFrames(kGe6, q3);
    board::portReceive(kGe5, ip);  // untrusted: the port's priority 0
    EXPECT_EQ(queueFrames(kGe6, q0), before0 + 1);
    // Mode=2 makes ge5 trust the DSCP, and the rest of the line maps 10 to 20 with priority 3. The
    // same frame should now raise the other counter by one and leave the first where it was.
    ASSERT_EQ(run("DSCP ge5 Mode=2 10 20 3"), CMD_OK);
    board::portReceive(kGe5, ip);
    EXPECT_EQ(queueFrames(kGe6, q3), before3 + 1);
    EXPECT_EQ(queueFrames(kGe6, q0), before0 + 1);
    ASSERT_EQ(board::peerFrames(kGe6).size(), 2u);
    // The second frame is compared byte for byte, FCS included, so the 20 in the map has not been
    // written into the packet.
    EXPECT_EQ(board::peerFrames(kGe6)[1], ip);  // the frame keeps its DSCP
    ASSERT_EQ(run("DSCP ge5 Mode=0 10 10 0"), CMD_OK);
}

// ARP requests of ge5 copied to the CPU. A unicast request goes to its station alone, so only
// the control brings it to the CPU; ge7, without the control, sends none.
TEST_F(ShellFeatFrames, ArpRequestToCpuCopiesThePortsRequests) {
    if (scapyFrames().empty()) GTEST_SKIP() << "python3-scapy missing";
    const board::Frame &arp = scapyFrames().at("arp_unicast");
    // The first pass runs with the control off and gives the baseline: forwarded to ge6, with no
    // copy for the CPU.
    uint64_t cpu = cpuFrames();
    board::portReceive(kGe5, arp);
    EXPECT_EQ(cpuFrames(), cpu);
    EXPECT_EQ(board::peerFrames(kGe6).size(), 1u);
    ASSERT_EQ(run("SwitchControl PortBitMap=ge5 ArpRequestToCpu=1"), CMD_OK);
    board::portReceive(kGe5, arp);
    EXPECT_EQ(cpuFrames(), cpu + 1);
    EXPECT_EQ(board::peerFrames(kGe6).size(), 2u);  // and still forwarded
    // The baseline is read again because the copy from ge5 has just raised it.
    cpu = cpuFrames();
    board::portReceive(kGe7, arp);
    EXPECT_EQ(cpuFrames(), cpu);
    ASSERT_EQ(run("SwitchControl PortBitMap=ge5 ArpRequestToCpu=0"), CMD_OK);
    board::portReceive(kGe5, arp);
    EXPECT_EQ(cpuFrames(), cpu);
}

// Weighted round robin after COS weight W2=5: a burst waiting at ge5's egress meter leaves by
// rounds from the highest queue, W2 = 5, W1 = 1 and W0 = 2 frames each.
TEST_F(ShellFeatFrames, CosWeightsOrderTheQueues) {
    constexpr uint64_t kBehindGe5 = 0x000a0b0c0d05ull;
    // Teaches the switch an address behind ge5, so the frames sent later to that address leave by
    // ge5 and are not flooded.
    board::portReceive(kGe5, frame(kSender, kBehindGe5));
    ASSERT_TRUE(switchstart::tagIn(1, {kGe5}));  // ge5 sends tagged: its frames show their priority
    // The first command leaves W2 at 1 and the second changes it alone, so the weights in force
    // for queues 0 to 2 are 2, 1 and 5.
    ASSERT_EQ(run("COS weight W0=2 W1=1 W2=1 W3=1"), CMD_OK);
    ASSERT_EQ(run("COS weight W2=5"), CMD_OK);
    // A priority of each of queues 0 to 2 at ge5.
    int pri[3] = {-1, -1, -1};
    // Counts down, so that when several priorities share a queue the lowest one is kept. The
    // assertion after the loop makes sure that each of the three queues has one.
    for (int p = 7; p >= 0; --p) {
        int q = -1;
        ASSERT_EQ(dsw_cosq_port_mapping_get(0, kGe5, p, &q), 0);
        if (q >= 0 && q < 3) pri[q] = p;
    }
    for (int q = 0; q < 3; ++q) ASSERT_GE(pri[q], 0) << q;
    auto tagged = [&](int p) {
        board::Frame f = testframes::macHeader(kBehindGe5, kSender);
        // The priority sits in the top three bits of the tag and the VLAN, 1, in the low twelve:
        // priority 3 gives 0x6001. With the FCS the frame comes to 1,000 bytes, the size the meter
        // arithmetic below relies on.
        const uint16_t tci = uint16_t(p << 13 | 1);
        f.insert(f.end(), {0x81, 0x00, uint8_t(tci >> 8), uint8_t(tci), 0x08, 0x00});
        f.resize(996, 0x5a);
        return board::withFcs(f);
    };
    board::clearPeerFrames(kGe5);
    // Time has to stand still before the meter is set, or the bucket would refill while frames are
    // being queued and some would leave before the scheduler had a choice.
    qeltest::HeldTargetTime held;
    // The meter at 64 kbit/s with a 32-kbit bucket: four frames of 1,000 bytes fill it.
    ASSERT_EQ(dsw_port_rate_egress_set(0, kGe5, 64, 32), 0);
    // These four frames use up the bucket, 4 times 8,000 bits, and leave at once. Whatever comes
    // next has to wait in its queue.
    for (int i = 0; i < 4; ++i) board::portReceive(kGe6, tagged(pri[0]));
    ASSERT_EQ(board::peerFrames(kGe5).size(), 4u);
    // Three frames for queue 0, two for queue 1 and six for queue 2, mixed so that the order of
    // arrival differs from the order expected at the end.
    const int burst[] = {0, 1, 2, 0, 1, 2, 0, 2, 2, 2, 2};  // by queue
    for (int q : burst) board::portReceive(kGe6, tagged(pri[q]));
    // Still four: the burst is waiting as a whole, so the scheduler has every queue filled when it
    // first chooses.
    ASSERT_EQ(board::peerFrames(kGe5).size(), 4u);
    // Each second of target time lets some frames out, possibly several at once, so the count is
    // read again and not stepped by one. A second without any new frame ends the test through the
    // wait.
    for (size_t sent = 4; sent < 4 + std::size(burst);) {
        held.advance(1'000'000'000);
        ASSERT_TRUE(qeltest::waitForOnHost([&] { return board::peerFrames(kGe5).size() > sent; }));
        sent = board::peerFrames(kGe5).size();
    }
    std::vector<int> order;
    const std::vector<board::Frame> got = board::peerFrames(kGe5);
    // The first four frames are the ones that filled the bucket and are left out of the order.
    for (size_t i = 4; i < got.size(); ++i) {
        // Byte 14 is the first byte of the tag's priority and VLAN field, after 12 address bytes
        // and 2 of tag type; its top three bits are the priority. For priority 5 the byte is 0xa0,
        // and shifted by 5 it gives 5.
        const int p = got[i][14] >> 5;
        // Turns the priority back into its queue. A priority that was never sent becomes -1 and
        // spoils the comparison.
        order.push_back(p == pri[0] ? 0 : p == pri[1] ? 1 : p == pri[2] ? 2 : -1);
    }
    // The first round takes five of the six frames of queue 2, one of queue 1 and two of queue 0.
    // One frame is left in each queue, and the second round sends them from the highest queue
    // down.
    EXPECT_EQ(order, (std::vector<int>{2, 2, 2, 2, 2, 1, 0, 0, 2, 1, 0}));
    ASSERT_EQ(dsw_port_rate_egress_set(0, kGe5, 0, 0), 0);
    ASSERT_EQ(run("COS strict"), CMD_OK);
}

TEST_F(ShellFeatFrames, MirrorShowsTheChipAndReportsARefusedSet) {
    // Set through the switch API, not the command, so that the listing must come from the chip.
    // ge7 is port 8, hence the bitmap 0x100.
    ASSERT_EQ(dsw_mirror_ingress_set(0, kGe7, 1), 0);
    std::string o = show("MIRror");
    EXPECT_EQ(o.find("Current settings:\n"), 0u) << o;
    for (const char *k : {"\tMode=Off\n", "\tPort=", "\tIngressBitMap=0x0000000000000100, ge7\n",
                          "\tEgressBitMap="})
        EXPECT_TRUE(o.find(k) != std::string::npos) << k << " in " << o;
    EXPECT_EQ(o.find("PreserveForMat"), std::string::npos) << o;
    // This chip mirrors through directed mirroring only, which it cannot switch off: the switch
    // API refuses a unit-wide mirror-to port, and the command stops there with nothing changed.
    EXPECT_EQ(run("MIRror Mode=L2 Port=ge9 IngressBitMap=ge5-ge6", &o), CMD_FAIL);
    EXPECT_EQ(o, "MIRror: dsw_mirror_to_set failed: Invalid configuration\n");
    // ge5 was in the refused command and must still be off; ge7 was not in it and must still be
    // on.
    int enabled = -1;
    ASSERT_EQ(dsw_mirror_ingress_get(0, kGe5, &enabled), 0);
    EXPECT_EQ(enabled, 0);
    ASSERT_EQ(dsw_mirror_ingress_get(0, kGe7, &enabled), 0);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(run("MIRror Mode=Bogus", &o), CMD_FAIL);
    EXPECT_TRUE(o.find("MIRror: Error: Unknown option: ") != std::string::npos) << o;
    ASSERT_EQ(dsw_mirror_ingress_set(0, kGe7, 0), 0);
}

TEST_F(ShellFeatFrames, DirectedMirrorSetShowAndCopies) {
    // A port without mirroring shows a dash.
    EXPECT_EQ(show("DMIRror ge5"), " ge5: -\n");
    ASSERT_EQ(run("DMIRror ge5 Mode=Ingress DestPort=ge9"), CMD_OK);
    EXPECT_EQ(show("DMIRror ge5"), " ge5: Mirror ingress to local port ge9\n");
    // The destination is the station at ge6, so this frame has no reason of its own to reach ge9:
    // what arrives there is the mirror copy.
    const board::Frame sent = frame(kStation, kSender);
    board::portReceive(kGe5, sent);
    ASSERT_EQ(board::peerFrames(kGe9).size(), 1u);
    EXPECT_EQ(board::peerFrames(kGe9)[0], sent);  // the copy as received
    board::portReceive(kGe7, frame(kStation, kSender + 1));
    EXPECT_EQ(board::peerFrames(kGe9).size(), 1u);  // ge7 is not mirrored
    ASSERT_EQ(run("DMIRror ge5 Mode=OFF"), CMD_OK);
    EXPECT_EQ(show("DMIRror ge5"), " ge5: -\n");
    // With a DestModule the port is a number on that module; DestPort=4 is shown as port 5.
    ASSERT_EQ(run("DMIRror ge5 Mode=Ingress DestModule=3 DestPort=4"), CMD_OK);
    EXPECT_EQ(show("DMIRror ge5"), " ge5: Mirror ingress to module 3, port 5\n");
    ASSERT_EQ(run("DMIRror ge5 Mode=OFF"), CMD_OK);
    std::string o;
    // A trunk destination in this form and a destination without a Mode are both usage errors,
    // unlike an unknown port name, which fails with a message.
    EXPECT_EQ(run("DMIRror ge5 Mode=All DestTrunk=2", &o), CMD_USAGE);
    EXPECT_EQ(run("DMIRror ge5 DestPort=ge9"), CMD_USAGE);
    EXPECT_EQ(run("DMIRror"), CMD_USAGE);
    EXPECT_EQ(run("DMIRror bogus", &o), CMD_FAIL);
    EXPECT_EQ(o, "DMIRror: Error: unrecognized port bitmap: bogus\n");
    // The port name is right-aligned in four columns: ge5 gets a leading blank, cpu0 fills the
    // field.
    EXPECT_EQ(show("DMIRror cpu"), "cpu0: -\n");
}

}  // namespace

namespace {

using namespace porttest;

class ShellFeatPort : public ShellPortCmd {};

TEST_F(ShellFeatPort, EgressSetShowAndRememberedBitmap) {
    // Source ports whose mask is open to every port are left out of the listing, so it starts out
    // empty.
    EXPECT_EQ(show("EGRess show"), "");
    ASSERT_EQ(run("EGRess set Pbmp=ge5-ge8"), CMD_OK);
    pbmp_t bits = {};
    // Two samples far apart, port 24 of module 0 and port 3 of module 15, stand for the whole
    // range that a set without Modid and Port covers.
    ASSERT_EQ(dsw_port_egress_get(0, 24, 0, &bits), 0);
    char names[148];
    format_pbmp(0, names, sizeof names, bits);
    EXPECT_STREQ(names, "ge5-ge8");
    ASSERT_EQ(dsw_port_egress_get(0, 3, 15, &bits), 0);
    format_pbmp(0, names, sizeof names, bits);
    EXPECT_STREQ(names, "ge5-ge8");
    EXPECT_EQ(show("EGRess show Modid=0 Port=24"),
              "Module 0, port 24:  Enabled egress ports ge5-ge8\n");
    // One source port without a module gives a line for each of the 16 modules.
    EXPECT_EQ(countOf(show("EGRess show Port=24"), "\n"), 16);
    // A set without arguments prints the parameters it holds and does not fail.
    std::string o = show("EGRess set");
    EXPECT_EQ(o.find("Current settings:\n"), 0u) << o;
    EXPECT_TRUE(o.find("Pbmp=") != std::string::npos) << o;
    // Back to every port, then the remembered bitmap on one source port of every module.
    const pbmp_t all = SOC_INFO(0).all.bitmap;
    ASSERT_EQ(dsw_port_egress_set(0, -1, -1, all), 0);
    // Pbmp is not given, so the command uses ge5-ge8 from its earlier run. The chip was reset in
    // between, which rules out that the old mask is simply still there.
    ASSERT_EQ(run("EGRess set Port=30"), CMD_OK);
    o = show("EGRess show");
    // Sixteen lines in total and sixteen for port 30 mean that no other source port was touched.
    EXPECT_EQ(countOf(o, "\n"), 16) << o;
    EXPECT_EQ(countOf(o, ", port 30:  Enabled egress ports ge5-ge8\n"), 16) << o;
    ASSERT_EQ(dsw_port_egress_set(0, -1, -1, all), 0);
    EXPECT_EQ(run("EGRess"), CMD_USAGE);
    EXPECT_EQ(run("EGRess list"), CMD_USAGE);
    EXPECT_EQ(run("EGRess show Bogus=1", &o), CMD_FAIL);
}

TEST_F(ShellFeatPort, DscpMapPerPort) {
    std::string o;
    ASSERT_EQ(run("DSCP ge5 10 20 3 1"), CMD_OK);
    int mapped = 0, prio = 0;
    ASSERT_EQ(dsw_port_dscp_map_get(0, kGe5, 10, &mapped, &prio), 0);
    EXPECT_EQ(mapped, 20);
    // The priority is in the low bits and the cng flag is 0x100, so priority 3 with cng 1 reads
    // back as 0x103.
    EXPECT_EQ(prio, 0x103);
    EXPECT_EQ(show("DSCP ge5 10"), "0:ge5 dscp map:\n 10->20 prio=3 cng=1\n\n");
    // A full listing leaves out the points that map to themselves (0 here).
    o = show("DSCP ge5");
    // Point 0 maps to 0 and is skipped, so the list begins with point 1.
    EXPECT_EQ(o.find("0:ge5 dscp map:\n 1->"), 0u) << o;
    EXPECT_NE(o.find("\n 10->20 prio=3 cng=1\n"), std::string::npos) << o;
    // With a single DSCP value and no target the command is a read, so the Mode has nothing to
    // apply to and is dropped with a warning. The output also shows that an unset point maps to 0.
    EXPECT_EQ(run("DSCP ge5 Mode=2 11", &o), CMD_OK);
    EXPECT_EQ(o, "DSCP: WARNING: ignore mode argument\n0:ge5 dscp map:\n 11->0 prio=0 cng=0\n\n");
    EXPECT_EQ(run("DSCP", &o), CMD_FAIL);
    EXPECT_EQ(o, "DSCP: ERROR: missing port bitmap\n");
    EXPECT_EQ(run("DSCP bogus", &o), CMD_FAIL);
    EXPECT_EQ(o, "DSCP: ERROR: unrecognized port bitmap: bogus\n");
    // The refused mode is reported with the unit and port it failed on.
    EXPECT_EQ(run("DSCP ge5 Mode=1 10 10", &o), CMD_FAIL);
    EXPECT_TRUE(o.find("0:ge5 ERROR: dscp mode set mode=1: Feature unavailable\n") !=
                std::string::npos)
        << o;
    ASSERT_EQ(run("DSCP ge5 Mode=2 10 20 3"), CMD_OK);
    ASSERT_EQ(run("DSCP ge5 10 10 0"), CMD_OK);
}

TEST_F(ShellFeatPort, IpgSetsAndShowsColumns) {
    // No port is named, so the gap goes to all of them and the listing has a row for each.
    std::string o = show("IPG SPeed=1000 FullDuplex=true Gap=96");
    EXPECT_EQ(o.find("            10HD    10FD   100HD   100FD  1000HD  1000FD  2500HD  2500FD "
                     "10000FD\n"),
              0u)
        << o;
    int bits = 0;
    ASSERT_EQ(dsw_port_ifg_get(0, kGe5, 1000, 1, &bits), 0);
    EXPECT_EQ(bits, 96);
    // A row is an 8-character name field followed by nine columns of 8, or 80 characters. The
    // newline in the search keeps it at the start of a line.
    const std::string ge5 = o.substr(o.find("\nge5 ") + 1, 8 + 9 * 8);
    // 1000FD is the sixth column: 5 blanks finish the name field, five empty columns take 40, and
    // 6 more right-align the 96. Three empty columns follow, and 3 + 5 + 40 + 6 + 2 + 24 makes 80.
    EXPECT_EQ(ge5, "ge5" + std::string(5 + 5 * 8 + 6, ' ') + "96" + std::string(3 * 8, ' '));
    EXPECT_EQ(countOf(o, "\n"), 1 + SOC_INFO(0).port.num) << o;
    // A speed without a duplex shows both 100 Mb/s columns and leaves the rest blank.
    o = show("IPG SPeed=100 PortBitMap=ge5");
    ASSERT_EQ(countOf(o, "\n"), 2) << o;
    const std::string row = o.substr(o.find("ge5"));
    // The extra character is the newline that ends the row.
    EXPECT_EQ(row.size(), 8u + 9 * 8 + 1) << row;
    // After the name field come the two 10 Mb/s columns at offsets 8 to 23, then the two for 100
    // at 24 to 39, where a value must appear, then five empty ones from 40.
    EXPECT_EQ(row.substr(8, 16), std::string(16, ' ')) << row;
    EXPECT_NE(row.substr(24, 16).find_first_not_of(' '), std::string::npos) << row;
    EXPECT_EQ(row.substr(40, 8 * 5), std::string(40, ' ')) << row;
    EXPECT_EQ(run("IPG Bogus=1", &o), CMD_FAIL);
}

TEST_F(ShellFeatPort, DtagModesTpidAndRefusals) {
    // The command passes 5; this chip keeps no inner-tag action, so the port reads back 1.
    ASSERT_EQ(run("DTAG mode ge5 internal removeInnerTag"), CMD_OK);
    int mode = 0;
    ASSERT_EQ(dsw_port_dtag_mode_get(0, kGe5, &mode), 0);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(run("DTAG tpid ge5 0x9100"), CMD_OK);
    uint16_t tpid = 0;
    ASSERT_EQ(dsw_port_tpid_get(0, kGe5, &tpid), 0);
    EXPECT_EQ(tpid, 0x9100);
    EXPECT_EQ(show("DTAG show ge5"),
              "port 0:ge5\tdouble tag mode internal (service provider), tpid 0x9100\n");
    // The mode and tpid forms without a value are reads, each printing its own half of what show
    // prints.
    EXPECT_EQ(show("DTAG mode ge5"), "port 0:ge5\tdouble tag mode internal (service provider)\n");
    EXPECT_EQ(show("DTAG tpid ge5"), "port 0:ge5\ttpid 0x9100\n");
    std::string o;
    // The single TPID of the port can be replaced, as above, but this chip refuses adding to or
    // deleting from a list.
    EXPECT_EQ(run("DTAG addTpid ge5 0x88a8", &o), CMD_FAIL);
    EXPECT_EQ(o, "DTAG: ERROR: Feature unavailable\n");
    EXPECT_EQ(run("DTAG deleteTpid ge5 all", &o), CMD_FAIL);
    EXPECT_EQ(o, "DTAG: ERROR: Feature unavailable\n");
    EXPECT_EQ(run("DTAG mode ge5 internal bogus"), CMD_USAGE);
    EXPECT_EQ(run("DTAG mode ge5 sideways"), CMD_USAGE);
    EXPECT_EQ(run("DTAG twist ge5"), CMD_USAGE);
    EXPECT_EQ(run("DTAG show bogus", &o), CMD_FAIL);
    EXPECT_EQ(o, "DTAG: ERROR: unrecognized port bitmap: bogus\n");
    // The misspelt mode commands before this must not have changed the port.
    ASSERT_EQ(dsw_port_dtag_mode_get(0, kGe5, &mode), 0);
    EXPECT_EQ(mode, 1);
    // Without arguments the command lists every Ethernet port of the unit.
    EXPECT_EQ(countOf(show("DTAG"), "double tag mode"), SOC_INFO(0).ether.num);
    ASSERT_EQ(run("DTAG mode ge5 none"), CMD_OK);
    ASSERT_EQ(run("DTAG tpid ge5 0x8100"), CMD_OK);
}

}  // namespace

namespace {

using namespace porttest;

TEST(SwitchControlNames, TableFollowsTheSwitchApiNumbers) {
    // Numbers written out here tie names to fixed positions, so an entry inserted or lost in the
    // table shifts the later ones and shows up.
    const struct {
        const char *name;
        int control;
    } known[] = {{"HgHdrErrToCpu", 0},
                 {"ArpRequestToCpu", 78},
                 {"DirectedMirroring", DSW_SWITCH_DIRECTED_MIRRORING},
                 {"HashL2", 123},
                 {"ColorSelect", 131},
                 {"8021xToCPU", 182},
                 {"STPBlockedFieldBypass", 222}};
    for (const auto &k : known) {
        EXPECT_EQ(parse_switch_control(k.name), k.control) << k.name;
        EXPECT_STREQ(switch_control_name(k.control), k.name);
    }
    // Each number must survive the trip to its name and back. A name used twice would return the
    // same number for both entries and fail for one of them; a missing name would return
    // SWITCH_CONTROL_NONE.
    for (int c = 0; c < SWITCH_CONTROL_NONE; ++c)
        EXPECT_EQ(parse_switch_control(switch_control_name(c)), c) << switch_control_name(c);
    EXPECT_EQ(switch_control_name(SWITCH_CONTROL_NONE), nullptr);
    // The parser also takes a plain number and the long form with the dswSwitch prefix, but no
    // abbreviation: hashl is not completed to HashL2.
    EXPECT_EQ(parse_switch_control("12"), 12);
    EXPECT_EQ(parse_switch_control("dswSwitchHashL2"), 123);
    EXPECT_EQ(parse_switch_control("hashl"), SWITCH_CONTROL_NONE);
    EXPECT_EQ(parse_switch_control(nullptr), SWITCH_CONTROL_NONE);
    char buf[64];
    EXPECT_STREQ(format_switch_control(buf, 123), "dswSwitchHashL2");
    // An unknown number is printed in hex; 223 is 0xdf, one past the last named control.
    EXPECT_STREQ(format_switch_control(buf, 223), "invalid control value=0xdf");
}

class ShellSwitchControl : public ShellPortCmd {};

TEST_F(ShellSwitchControl, ListingReadAndWrite) {
    std::string o = show("SwitchControl");
    // One line for each control from 0 to 222.
    ASSERT_EQ(countOf(o, "\n"), 223) << o;
    // Names are padded to 40 columns, 13 characters and 27 blanks here, 6 and 34 for HashL2 below.
    EXPECT_EQ(o.substr(0, 40), "HgHdrErrToCpu" + std::string(27, ' '));
    EXPECT_NE(o.find("\nHashL2" + std::string(34, ' ') + "0x"), std::string::npos) << o;
    // A control the chip refuses gets the error as its value, and the listing goes on.
    EXPECT_NE(o.find("Feature unavailable\n"), std::string::npos) << o;
    // The search for a newline starts at size - 2 to step over the final one, so the position
    // after it is the start of the last line.
    EXPECT_EQ(o.rfind("STPBlockedFieldBypass"), o.rfind('\n', o.size() - 2) + 1) << o;
    int before = 0;
    ASSERT_EQ(dsw_switch_control_get(0, 123, &before), 0);
    // The name is matched without regard to case. Control 123 is HashL2, read back by number to
    // bypass the command's own table.
    ASSERT_EQ(run("SwitchControl hashl2=5"), CMD_OK);
    int v = 0;
    ASSERT_EQ(dsw_switch_control_get(0, 123, &v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(show("SwitchControl HashL2"), "0x5\n");
    EXPECT_EQ(run("SwitchControl HashL2=" + std::to_string(before)), CMD_OK);
    EXPECT_EQ(run("SwitchControl HashL", &o), CMD_FAIL);
    EXPECT_EQ(o, "Unknown switch control: HashL\n");
    // The command is stricter than parse_switch_control, which accepts both the prefixed name and
    // the number.
    EXPECT_EQ(run("SwitchControl dswSwitchHashL2", &o), CMD_FAIL);
    EXPECT_EQ(run("SwitchControl 123", &o), CMD_FAIL);
    // A word is cut to 39 characters before the lookup.
    const std::string longword = "FabricTrunkHashSet0NonUnicastOffsetXXXXXXXXXX";  // 45
    EXPECT_EQ(run("SwitchControl " + longword, &o), CMD_FAIL);
    EXPECT_EQ(o, "Unknown switch control: " + longword.substr(0, 39) + "\n");
    // An unknown name in a write is reported without its value.
    EXPECT_EQ(run("SwitchControl PktAgeX=1", &o), CMD_FAIL);
    EXPECT_EQ(o, "Unknown switch control: PktAgeX\n");
}

TEST_F(ShellSwitchControl, PerPortForms) {
    ASSERT_EQ(run("SwitchControl PortBitMap=ge5 ArpRequestToCpu=1"), CMD_OK);
    int v = 0;
    // 78 is ArpRequestToCpu. ge6 is read as well, to show that the write stayed on the port named.
    ASSERT_EQ(dsw_switch_control_port_get(0, kGe5, 78, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(dsw_switch_control_port_get(0, kGe6, 78, &v), 0);
    EXPECT_EQ(v, 0);
    // With a bitmap each value is preceded by its port, even though a single control is asked for.
    EXPECT_EQ(show("SwitchControl PortBitMap=ge5-ge6 ArpRequestToCpu"), "ge5: 0x1\nge6: 0x0\n");
    const std::string o = show("SwitchControl PortBitMap=ge5");
    EXPECT_EQ(o.find("ge5:\n    HgHdrErrToCpu"), 0u) << o;
    // The 223 controls and the line with the port name.
    EXPECT_EQ(countOf(o, "\n"), 224) << o;
    EXPECT_NE(o.find("\n    ArpRequestToCpu" + std::string(25, ' ') + "0x1\n"), std::string::npos)
        << o;
    ASSERT_EQ(run("SwitchControl PortBitMap=ge5 ArpRequestToCpu=0"), CMD_OK);
}

}  // namespace

namespace {

using namespace porttest;

constexpr int kLanePort = 26;  // internal bus 0, address 26

// Lets a port of the ordinary board pass for a 10-gigabit one. fitLanes changes the chip model's
// management bus and the unit's port bitmap, both of which outlive the test object, so TearDown
// has to undo them.
class ShellXaui : public ShellPortCmd {
  protected:
    void TearDown() override {
        // A null lanes_ means that fitLanes never ran and there is nothing to put back. The
        // restore comes before the base class takes its own setup down.
        if (lanes_ != nullptr) {
            chip::switchChip().miim().attach(chip::MdioBus::Internal0, kLanePort, board_,
                                             kLanePort);
            soc_pbmp_port_remove(SOC_INFO(0).xe.bitmap, kLanePort);
        }
        ShellPortCmd::TearDown();
    }
    // The port in the 10-gigabit group with a lane block at its internal address.
    void fitLanes() {
        // The present occupant of the address must be saved before attach puts the lane block in
        // its place, or TearDown would have nothing to restore.
        board_ = chip::switchChip().miim().phyAt(chip::MdioBus::Internal0, kLanePort);
        soc_pbmp_port_add(SOC_INFO(0).xe.bitmap, kLanePort);
        lanes_ = std::make_shared<chip::XauiLanePhy>(kLanePort);
        chip::switchChip().miim().attach(chip::MdioBus::Internal0, kLanePort, lanes_, kLanePort);
    }
    std::shared_ptr<chip::Phy> board_;
    std::shared_ptr<chip::XauiLanePhy> lanes_;
};

TEST_F(ShellXaui, RefusesPortsThatAreNotTenGigabit) {
    std::string o;
    EXPECT_EQ(run("XAUI bert SrcPort=ge5 DestPort=ge6", &o), CMD_FAIL);
    // The message gives unit port numbers: ge5 is 6 and ge6 is 7.
    EXPECT_EQ(o, "XAUI: ERROR: Invalid port selection 6, 7\n");
    EXPECT_EQ(run("XAUI"), CMD_USAGE);
    EXPECT_EQ(run("XAUI test", &o), CMD_USAGE);
    EXPECT_TRUE(o.find("XAUI: ERROR: Unknown xaui subcommand: test\n") != std::string::npos) << o;
    o = show("XAUI bert");
    EXPECT_EQ(o.find("Current settings:\n"), 0u) << o;
}

// A port looped to itself whose speed the switch API refuses: the sweep ends at its first run
// with the error, the saved lane setting and the link-scan interval put back.
TEST_F(ShellXaui, LoopedSweepRestoresWhatItChanged) {
    fitLanes();
    // Pre-emphasis 3, driver current 5 and equalizer 2 differ from the first point of the sweep,
    // which is 0 for all three, so a setting that was not restored is noticed.
    soc_xaui_config_t before = {3, 5, 7, 2};
    ASSERT_EQ(soc_xaui_config_set(0, kLanePort, &before), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    qeltest::ScopedTimeScale fast(100);
    std::string o;
    const std::string line = "XAUI bert SrcPort=" + std::string(SOC_PORT_NAME(0, kLanePort)) +
                             " DestPort=" + SOC_PORT_NAME(0, kLanePort);
    // This board's port cannot run at 10 Gb/s: the first run ends the sweep.
    EXPECT_EQ(run(line, &o), CMD_FAIL);
    // The row label for driver current 0 is already printed when the first run fails, so the error
    // follows it on the same line.
    EXPECT_EQ(o.find("\nPreemphasis = 0\n                                   Equalizer\n"
                     "I_Driver     0      1      2      3      4      5      6      7\n       0  "
                     "XAUI: ERROR: Invalid configuration\n"),
              0u)
        << o;
    soc_xaui_config_t after = {};
    ASSERT_EQ(soc_xaui_config_get(0, kLanePort, &after), 0);
    EXPECT_EQ(after.preemphasis, 3);
    EXPECT_EQ(after.driver_current, 5);
    EXPECT_EQ(after.equalizer, 2);
    int interval = 0;
    ASSERT_EQ(dsw_linkscan_enable_get(0, &interval), 0);
    EXPECT_EQ(interval, 10000);
}

}  // namespace

namespace {

// ---- XAUI on the test chip: xe0 (port 24) and xe1 (port 25), each with its core's lanes ---------

constexpr int kXe0 = 24, kXe1 = 25;

// Brings up the switch API on the test chip with a cable between xe0 and xe1. It does not derive
// from the port command fixture and therefore has its own run, which also silences the driver's
// messages.
class ShellXauiChip : public xporttest::TestChip {
  protected:
    static void SetUpTestSuite() {
        TestChip::SetUpTestSuite();
        soctest::deviceUp();
    }
    // Bits 24 and 25, the numbers of xe0 and xe1.
    const char *xePorts() override { return "0x3000000"; }
    void SetUp() override {
        TestChip::SetUp();
        cfg_.set("dsw_stat_pbmp", "0x0");
        cfg_.set("dsw_stat_flags", "0");
        board::resetPorts();
        ASSERT_TRUE(board::setFarEnd(kXe0, board::FarEnd::cable, kXe1));
        ASSERT_EQ(dsw_init(0), 0);
        cmdlist_init();
        ASSERT_STREQ(SOC_PORT_NAME(0, kXe0), "xe0");
        ASSERT_STREQ(SOC_PORT_NAME(0, kXe1), "xe1");
    }
    void TearDown() override {
        // The link scan is stopped while the switch API is still there to stop it; the ports are
        // reset once nothing drives them any more.
        dsw_linkscan_enable_set(0, 0);
        dswtest::switchApiDown(0);
        soc_counter_stop(0);
        board::resetPorts();
        TestChip::TearDown();
    }
    int run(const std::string &line, std::string *out) {
        // The command processor gets a writable, null-terminated copy of the line.
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        // A sweep's driver messages (about a million) are not kept.
        soctest::messagesDropped() = true;
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(0, buf.data());
        *out = cap.text();
        // The flag is shared beyond this fixture; left set, it would drop the messages of later
        // tests too.
        soctest::messagesDropped() = false;
        return rv;
    }
    // The marks of a sweep's matrices: for each pre-emphasis, per driver current the eight marks
    // as "P"/"F" letters; empty rows where a matrix is missing or malformed.
    static std::vector<std::vector<std::string>> matrices(const std::string &out) {
        std::vector<std::vector<std::string>> m(16);
        for (int pre = 0; pre < 16; ++pre) {
            // The newline directly after the number keeps pre-emphasis 1 from matching the heading
            // of 10 to 15.
            const std::string head =
                "\nPreemphasis = " + std::to_string(pre) +
                "\n                                   Equalizer\n"
                "I_Driver     0      1      2      3      4      5      6      "
                "7\n";
            size_t at = out.find(head);
            if (at == std::string::npos) continue;
            at += head.size();
            for (int drv = 0; drv < 16; ++drv) {
                const size_t end = out.find('\n', at);
                char lead[16];
                snprintf(lead, sizeof lead, "%8d  ", drv);
                const std::string row = out.substr(at, end - at);
                // A row is a 10-character label and eight marks of 7 characters, 66 in all. The
                // first row that differs ends its matrix, which then has fewer than 16 rows and
                // fails the callers' size check.
                if (row.rfind(lead, 0) != 0 || row.size() != 10 + 8 * 7) break;
                std::string marks;
                for (int eq = 0; eq < 8; ++eq) {
                    const std::string mark = row.substr(10 + 7 * size_t(eq), 7);
                    // Unknown text becomes a question mark, so the string keeps its eight
                    // positions and the mismatch shows in the right column.
                    marks += mark == " ( P ) " ? "P" : mark == " ( F ) " ? "F" : "?";
                }
                m[size_t(pre)].push_back(marks);
                at = end + 1;
            }
        }
        return m;
    }
};

// A window of pre-emphasis 4-9 at xe0: the matrices pass there and fail elsewhere, in both
// directions since either end's setting counts; afterwards both ports' lane settings, their
// speed and the link-scan interval are what they were.
TEST_F(ShellXauiChip, SweepPassesExactlyInsideTheLaneWindow) {
    // The three ranges are pre-emphasis, driver current and equalizer. The last two are fully
    // open, so pre-emphasis alone decides the result.
    ASSERT_EQ(board::controlExecute("xaui 24 window 4-9 0-15 0-7"), "xaui 24 window set");
    // The two ports get different values, so a restore that mixed them up would be caught.
    soc_xaui_config_t set0 = {3, 5, 7, 2}, set1 = {6, 2, 1, 4};
    ASSERT_EQ(soc_xaui_config_set(0, kXe0, &set0), 0);
    ASSERT_EQ(soc_xaui_config_set(0, kXe1, &set1), 0);
    int speed0 = 0, speed1 = 0;
    ASSERT_EQ(dsw_port_speed_get(0, kXe0, &speed0), 0);
    ASSERT_EQ(dsw_port_speed_get(0, kXe1, &speed1), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    qeltest::ScopedTimeScale fast(100);
    std::string out;
    ASSERT_EQ(run("XAUI bert SrcPort=xe0 DestPort=xe1", &out), CMD_OK) << out;
    const auto m = matrices(out);
    for (int pre = 0; pre < 16; ++pre) {
        SCOPED_TRACE(pre);
        ASSERT_EQ(m[size_t(pre)].size(), 16u) << out.substr(0, 2000);
        // All eight marks of a row agree: at pre-emphasis 4 the row is PPPPPPPP, at 3 or 10 it is
        // FFFFFFFF.
        const std::string want(8, pre >= 4 && pre <= 9 ? 'P' : 'F');
        for (const std::string &row : m[size_t(pre)]) EXPECT_EQ(row, want);
    }
    soc_xaui_config_t got = {};
    ASSERT_EQ(soc_xaui_config_get(0, kXe0, &got), 0);
    EXPECT_EQ(std::vector<int>({got.preemphasis, got.driver_current, got.equalizer}),
              std::vector<int>({3, 5, 2}));
    ASSERT_EQ(soc_xaui_config_get(0, kXe1, &got), 0);
    EXPECT_EQ(std::vector<int>({got.preemphasis, got.driver_current, got.equalizer}),
              std::vector<int>({6, 2, 4}));
    int speed = 0;
    ASSERT_EQ(dsw_port_speed_get(0, kXe0, &speed), 0);
    EXPECT_EQ(speed, speed0);
    ASSERT_EQ(dsw_port_speed_get(0, kXe1, &speed), 0);
    EXPECT_EQ(speed, speed1);
    int interval = 0;
    ASSERT_EQ(dsw_linkscan_enable_get(0, &interval), 0);
    EXPECT_EQ(interval, 10000);
}

// Verbose: one line per setting with both directions' counts; a driver current outside xe1's
// window fails with bit errors and no lock.
TEST_F(ShellXauiChip, VerboseSweepShowsTheCountsOfEachSetting) {
    // The window is at the far port this time and limits the driver current to 0-3.
    ASSERT_EQ(board::controlExecute("xaui 25 window 0-15 0-3 0-7"), "xaui 25 window set");
    qeltest::ScopedTimeScale fast(100);
    std::string out;
    ASSERT_EQ(run("XAUI bert SrcPort=xe0 DestPort=xe1 Verbose=1", &out), CMD_OK)
        << out.substr(0, 2000);
    const std::string header =
        "\n Preemph, I_Driver, Equalizer,   Src->Des,    tx_byte,    rx_byte,    bit_err, PRBS "
        "Lock,    Des->Src,    tx_byte,    rx_byte,    bit_err, PRBS Lock\n";
    EXPECT_EQ(countOf(out, header), 16);
    // Four of the 16 driver currents pass, for 16 pre-emphasis and 8 equalizer values: 512 passes,
    // and 1,536 failures from the other twelve.
    EXPECT_EQ(countOf(out, " ( P ) \n"), 16 * 4 * 8);
    EXPECT_EQ(countOf(out, " ( F ) \n"), 16 * 12 * 8);
    // One setting's line: per direction the bytes sent and received, the bit errors and the
    // lock, then the mark.
    struct Counts {
        unsigned tx[2], rx[2], errors[2];
        char lock[2][16];
        char mark;
    };
    // Finds the line of one setting and splits it into its fields. An ASSERT in a lambda leaves
    // the lambda only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    auto countsOf = [&](int pre, int drv, int eq, Counts *c) {
        char lead[40];
        snprintf(lead, sizeof lead, "\n%8d, %8d, %9d,", pre, drv, eq);
        const size_t at = out.find(lead);
        ASSERT_NE(at, std::string::npos) << lead;
        const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
        // The lead begins with a newline that the extracted line does not have, hence the - 1. The
        // set [!OK] reads either OK or !OK, and the width of 15 leaves room for the terminator.
        // All nine fields must convert.
        ASSERT_EQ(sscanf(line.c_str() + strlen(lead) - 1,
                         "  xe0-> xe1, 0x%x, 0x%x, 0x%x, %15[!OK],  xe1-> xe0, 0x%x, 0x%x, 0x%x, "
                         "%15[!OK],  ( %c ) ",
                         &c->tx[0], &c->rx[0], &c->errors[0], c->lock[0], &c->tx[1], &c->rx[1],
                         &c->errors[1], c->lock[1], &c->mark),
                  9)
            << line;
    };
    Counts good = {}, bad = {};
    // Driver current 3 is the last value inside the window and 4 the first outside; the other two
    // settings are the same.
    ASSERT_NO_FATAL_FAILURE(countsOf(7, 3, 6, &good));
    ASSERT_NO_FATAL_FAILURE(countsOf(7, 4, 6, &bad));
    EXPECT_EQ(good.mark, 'P');
    EXPECT_EQ(bad.mark, 'F');
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        EXPECT_GT(good.tx[d], 0u);
        EXPECT_EQ(good.rx[d], good.tx[d]);
        EXPECT_EQ(good.errors[d], 0u);
        EXPECT_STREQ(good.lock[d], "OK");
        // Outside the window the packets still arrive in full, so the failure has to come from the
        // error count and the lock.
        EXPECT_EQ(bad.rx[d], bad.tx[d]);
        // One bit error per packet of 128 bytes, in a 16-bit counter that stops at its top (a
        // slow host leaves the generator running longer).
        EXPECT_EQ(bad.errors[d], std::min(bad.tx[d] / 128, 0xffffu));
        EXPECT_STREQ(bad.lock[d], "!OK");
    }
}

// A port to itself (no cable: its generator reaches its own checker). A second enable of the
// generator in a run would clear its counts after packets had arrived and fail every setting:
// the matrices pass wherever the window lets them.
TEST_F(ShellXauiChip, LoopedPortRunsItsGeneratorAndCheckerOnce) {
    // Removes the cable the fixture put in.
    ASSERT_TRUE(board::setFarEnd(kXe0, board::FarEnd::none));
    ASSERT_EQ(board::controlExecute("xaui 24 window 0-15 0-15 2-5"), "xaui 24 window set");
    qeltest::ScopedTimeScale fast(100);
    std::string out;
    ASSERT_EQ(run("XAUI bert SrcPort=xe0 DestPort=xe0", &out), CMD_OK) << out.substr(0, 2000);
    const auto m = matrices(out);
    for (int pre = 0; pre < 16; ++pre) {
        ASSERT_EQ(m[size_t(pre)].size(), 16u) << pre;
        // The window lets equalizer values 2 to 5 pass, which are the third to sixth marks of each
        // row.
        for (const std::string &row : m[size_t(pre)]) EXPECT_EQ(row, "FFPPPPFF") << pre;
    }
}

// The window command's forms and refusals.
TEST_F(ShellXauiChip, LaneWindowCommand) {
    // Ranges may be a single value, as 5-5, but not reversed, past the top of their setting,
    // written without a dash or left out. A port without lanes has its own error.
    const struct {
        const char *line, *answer;
    } cases[] = {
        {"xaui 24 window 0-15 0-15 0-7", "xaui 24 window set"},
        {"xaui 25 window 5-5 1-2 7-7", "xaui 25 window set"},
        {"xaui 24 window 0-16 0-15 0-7", "error: usage:"},
        {"xaui 24 window 0-15 0-15 0-8", "error: usage:"},
        {"xaui 24 window 9-4 0-15 0-7", "error: usage:"},
        {"xaui 24 window 4 0-15 0-7", "error: usage:"},
        {"xaui 24 window 0-15 0-15", "error: usage:"},
        {"xaui 6 window 0-15 0-15 0-7", "error: port 6 has no XAUI lane block"},
    };
    for (const auto &c : cases) {
        const std::string got = board::controlExecute(c.line);
        // The answer is compared as a prefix, so the rest of the usage text is left open.
        EXPECT_EQ(got.rfind(c.answer, 0), 0u) << c.line << ": " << got;
    }
    // Reads the window back from the model for port 25. One command in the list addresses that
    // port, so its three ranges must be the ones found, in the order given.
    auto core = chip::switchChip().xport().core(kXe1);
    ASSERT_NE(core, nullptr);
    const chip::XauiLaneWindow w = core->lanes()->window();
    EXPECT_EQ(
        std::vector<uint32_t>({w.low[0], w.high[0], w.low[1], w.high[1], w.low[2], w.high[2]}),
        std::vector<uint32_t>({5, 5, 1, 2, 7, 7}));
}

}  // namespace
