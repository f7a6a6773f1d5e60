// The port-feature and traffic commands (COS, RATE, RateBw, COLOR, MIRror, DMIRror, EGRess,
// DSCP, IPG, DTAG, SwitchControl) on unit 0 over the chip model with the switch API initialised:
// what they show, and what their set forms leave behind as the switch API reads it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dsw/dispatch.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "soc/drv/control.h"
#include "host/board/ports.h"
#include "soc/drv/init.h"
#include "test/shell/port_fixture.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

using namespace porttest;

class ShellFeatCmd : public ShellPortCmd {
  protected:
    bool has(const std::string &out, const std::string &what) {
        return out.find(what) != std::string::npos;
    }
};

// ---- COS ---------------------------------------------------------------------------------------

TEST_F(ShellFeatCmd, CosShowListsModeAndEightMappings) {
    ASSERT_EQ(run("COS strict"), CMD_OK);
    const std::string out = show("COS show");
    EXPECT_EQ(out.find("COS configuration:\n  Config (max queues): "), 0u) << out;
    EXPECT_TRUE(has(out, "  Schedule mode: strict\n")) << out;
    EXPECT_FALSE(has(out, "Weighting")) << out;
    EXPECT_EQ(countOf(out, "    PRIO "), 8) << out;
    EXPECT_FALSE(has(out, "PRIO 8 ")) << out;
    std::string o;
    EXPECT_EQ(run("COS strict extra", &o), CMD_USAGE);
    EXPECT_EQ(run("COS show extra"), CMD_USAGE);
    EXPECT_EQ(run("COS bogus"), CMD_USAGE);
    EXPECT_EQ(run("COS"), CMD_USAGE);
}

TEST_F(ShellFeatCmd, CosWeightKeepsTheOtherWeights) {
    ASSERT_EQ(run("COS weight W0=1 W1=2 W2=3 W3=4 W4=5 W5=6 W6=7 W7=8"), CMD_OK);
    ASSERT_EQ(run("COS weight W2=5"), CMD_OK);
    int mode = 0, w[8] = {}, delay = 0;
    ASSERT_EQ(dsw_cosq_sched_get(0, &mode, w, &delay), 0);
    EXPECT_EQ(mode, 3);
    const int want[8] = {1, 2, 5, 4, 5, 6, 7, 8};
    for (int q = 0; q < 8; ++q) EXPECT_EQ(w[q], want[q]) << q;
    const std::string out = show("COS show");
    EXPECT_TRUE(has(out, "  Schedule mode: weighted round-robin\n  Weighting (in packets):\n"
                         "    COSQ 0 = 1 packets\n")) << out;
    for (const char *line : {"COS fair W0=1", "COS weight W0=16", "COS bounded Delay=5"}) {
        std::string o;
        EXPECT_EQ(run(line, &o), CMD_FAIL) << line;
        EXPECT_TRUE(has(o, "COS: ERROR: Invalid parameter\n")) << line << ": " << o;
    }
}

TEST_F(ShellFeatCmd, CosMapPerPortAndARefusedPriorityIsNotKept) {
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
    EXPECT_EQ(run("COS map Pri=3 Queue=2"), CMD_OK);
    ASSERT_EQ(dsw_cosq_mapping_get(0, 3, &q), 0);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(run("COS map Pri=3 Queue=" + std::to_string(before)), CMD_OK);
}

TEST_F(ShellFeatCmd, CosDiscardAndBandwidthForms) {
    std::string o;
    EXPECT_EQ(run("COS discard Enable=true", &o), CMD_FAIL);
    EXPECT_TRUE(has(o, "COS: ERROR: Feature unavailable\n")) << o;
    EXPECT_EQ(run("COS discard_show", &o), CMD_FAIL);
    EXPECT_EQ(o.find("  Discard (WRED): discard disabled, cap-average disabled\n"
                     "  Discard (WRED) port configuration:\n"), 0u) << o;
    EXPECT_EQ(countOf(o, "    -----+"), 1) << o;
    EXPECT_TRUE(has(o, "COS: ERROR: Feature unavailable\n")) << o;
    EXPECT_EQ(run("COS discard_port PortBitMap=ge5 Color=Red", &o), CMD_FAIL);
    EXPECT_EQ(o, "COS ERROR: Invalid color value\n");
    EXPECT_EQ(run("COS discard_port Queue=2 Color=red", &o), CMD_FAIL);
    EXPECT_EQ(o, "COS ERROR: empty port bitmap\n");
    EXPECT_EQ(run("COS bandwidth Queue=0 KbpsMAx=1000", &o), CMD_FAIL);
    EXPECT_EQ(o, "COS ERROR: empty port bitmap\n");
    // This chip has no per-queue bandwidth buckets: the switch API refuses both forms.
    EXPECT_EQ(run("COS bandwidth PortBitMap=ge5 Queue=0 KbpsMAx=1000", &o), CMD_FAIL);
    EXPECT_EQ(o, "COS: ERROR: Feature unavailable\n");
    EXPECT_EQ(run("COS bandwidth_show", &o), CMD_FAIL);
    EXPECT_EQ(o.find("  COSQ bandwith configuration:\n    port | q | KbpsMin  | KbpsMax  | Flags\n"
                     "    -----+---+----------+----------+-------\n"), 0u) << o;
    EXPECT_TRUE(has(o, "COS: ERROR: Feature unavailable\n")) << o;
}

// ---- RATE, RateBw, COLOR -----------------------------------------------------------------------

TEST_F(ShellFeatCmd, RateShowsAndSetsKeepingOtherBits) {
    ASSERT_EQ(dsw_rate_set(0, 0x10, 0x3), 0);
    std::string o = show("RATE");
    EXPECT_EQ(o.find("Current settings:\n"), 0u) << o;
    for (const char *k : {"Limit=", "Bcast=", "Mcast=", "Dlf="}) EXPECT_TRUE(has(o, k)) << o;
    ASSERT_EQ(run("RATE Limit=0x64 Bcast=true"), CMD_OK);
    int pps = 0, flags = 0;
    ASSERT_EQ(dsw_rate_get(0, &pps, &flags), 0);
    EXPECT_EQ(pps, 100);
    EXPECT_EQ(flags & 0x7, 0x7);
    EXPECT_EQ(run("RATE Limit=0 Bcast=false Mcast=false Dlf=false"), CMD_OK);
    EXPECT_EQ(run("RATE Bogus=1", &o), CMD_OK);  // a word that names no key stays unread
}

TEST_F(ShellFeatCmd, RateBwSetShowAndErrors) {
    ASSERT_EQ(run("RateBw ge5 b 1000 100"), CMD_OK);
    // The meter keeps the chip's granularity: the line shows what the switch API reads back.
    uint32_t rate = 0, burst = 0;
    ASSERT_EQ(dsw_rate_bandwidth_get(0, kGe5, 0x4, &rate, &burst), 0);
    EXPECT_GE(rate, 1000u);
    char want[96];
    snprintf(want, sizeof want, " ge5:\tBandwidth meter: %8d kbps %8d kbits max burst.\n",
             int(rate), int(burst));
    std::string o = show("RateBw ge5 bcast");
    EXPECT_EQ(o, want);
    EXPECT_EQ(run("RateBw ge m 1000", &o), CMD_FAIL);
    EXPECT_EQ(o, "RateBw: Error: missing port burst size\n");
    EXPECT_EQ(show("RateBw ge m"), "");
    EXPECT_EQ(run("RateBw", &o), CMD_FAIL);
    EXPECT_EQ(o, "RateBw: Error: unspecified port bitmap: (null)\n");
    EXPECT_EQ(run("RateBw ge5", &o), CMD_FAIL);
    EXPECT_EQ(o, "RateBw: Error: missing rate type: (null) need bcast or mcast or dlf\n");
    EXPECT_EQ(run("RateBw ge5 x", &o), CMD_FAIL);
    EXPECT_EQ(o, "RateBw: Error: unrecognized rate type: x\n");
    EXPECT_EQ(run("RateBw cpu b", &o), CMD_OK);
    EXPECT_EQ(o.find("No ports specified.\n"), 0u) << o;
    EXPECT_EQ(run("RateBw ge5 b 0 0"), CMD_OK);
}

TEST_F(ShellFeatCmd, ColorSetShowAndMaps) {
    ASSERT_EQ(run("COLOR set Port=ge5 PRio=3 Color=Yellow"), CMD_OK);
    std::string o = show("COLOR show Port=ge5");
    EXPECT_EQ(o.find("Color settings for port ge5\n"), 0u) << o;
    EXPECT_TRUE(has(o, "Priority 3\tYellow\n")) << o;
    EXPECT_EQ(countOf(o, "\n"), 11) << o;
    EXPECT_EQ(run("COLOR set Port=ge5 PRio=8 Color=Green", &o), CMD_FAIL);
    EXPECT_EQ(o, "COLOR: ERROR: Priority 8 exceeds maximum\n");
    EXPECT_EQ(run("COLOR set Port=ge5 PRio=3 CFI=1"), CMD_USAGE);
    EXPECT_EQ(run("COLOR set Port=ge5", &o), CMD_FAIL);
    EXPECT_EQ(o, "COLOR: ERROR: No parameter to assign color\n");
    EXPECT_EQ(run("COLOR map Port=ge5", &o), CMD_FAIL);
    EXPECT_EQ(o, "Color map settings for port ge5\nCOLOR: ERROR: Feature unavailable\n");
    EXPECT_EQ(run("COLOR paint", &o), CMD_USAGE);
    EXPECT_TRUE(has(o, "COLOR: ERROR: Unknown color subcommand: paint\n")) << o;
    EXPECT_TRUE(has(show("COLOR show"), "Port=")) << show("COLOR show");
    ASSERT_EQ(run("COLOR set Port=ge5 PRio=3 Color=Green"), CMD_OK);
}

}  // namespace

namespace {

using namespace porttest;

constexpr int kGe7 = 8, kGe9 = 10;

// Frames through the model: ge5, ge6, ge7 and ge9 up, the station learned on ge6.
class ShellFeatFrames : public ShellPortCmd {
  protected:
    static constexpr uint64_t kStation = 0x000a0b0c0d01ull, kSender = 0x000a0b0c0d02ull;
    void beforeInit() override { ASSERT_EQ(soc_mmu_init(0), 0); }
    void SetUp() override {
        ShellPortCmd::SetUp();
        ASSERT_TRUE(switchstart::framePortsUp({kGe5, kGe6, kGe7, kGe9}));
        board::portReceive(kGe6, frame(kSender, kStation));
        for (int p : {kGe5, kGe6, kGe7, kGe9}) board::clearPeerFrames(p);
    }
    static board::Frame frame(uint64_t da, uint64_t sa, size_t len = 64) {
        board::Frame f = testframes::macHeader(da, sa);
        f.insert(f.end(), {0x08, 0x00});
        f.resize(len - 4, 0x5a);
        return board::withFcs(f);
    }
};

TEST_F(ShellFeatFrames, MirrorShowsTheChipAndReportsARefusedSet) {
    ASSERT_EQ(dsw_mirror_ingress_set(0, kGe7, 1), 0);
    std::string o = show("MIRror");
    EXPECT_EQ(o.find("Current settings:\n"), 0u) << o;
    for (const char *k : {"\tMode=Off\n", "\tPort=", "\tIngressBitMap=0x0000000000000100, ge7\n", "\tEgressBitMap="})
        EXPECT_TRUE(o.find(k) != std::string::npos) << k << " in " << o;
    EXPECT_EQ(o.find("PreserveForMat"), std::string::npos) << o;
    // This chip mirrors through directed mirroring only, which it cannot switch off: the switch
    // API refuses a unit-wide mirror-to port, and the command stops there with nothing changed.
    EXPECT_EQ(run("MIRror Mode=L2 Port=ge9 IngressBitMap=ge5-ge6", &o), CMD_FAIL);
    EXPECT_EQ(o, "MIRror: dsw_mirror_to_set failed: Invalid configuration\n");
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
    EXPECT_EQ(show("DMIRror ge5"), " ge5: -\n");
    ASSERT_EQ(run("DMIRror ge5 Mode=Ingress DestPort=ge9"), CMD_OK);
    EXPECT_EQ(show("DMIRror ge5"), " ge5: Mirror ingress to local port ge9\n");
    const board::Frame sent = frame(kStation, kSender);
    board::portReceive(kGe5, sent);
    ASSERT_EQ(board::peerFrames(kGe9).size(), 1u);
    ASSERT_EQ(run("DMIRror ge5 Mode=OFF"), CMD_OK);
    EXPECT_EQ(show("DMIRror ge5"), " ge5: -\n");
    ASSERT_EQ(run("DMIRror ge5 Mode=Ingress DestModule=3 DestPort=4"), CMD_OK);
    EXPECT_EQ(show("DMIRror ge5"), " ge5: Mirror ingress to module 3, port 5\n");
    ASSERT_EQ(run("DMIRror ge5 Mode=OFF"), CMD_OK);
    std::string o;
    EXPECT_EQ(run("DMIRror ge5 Mode=All DestTrunk=2", &o), CMD_USAGE);
    EXPECT_EQ(run("DMIRror ge5 DestPort=ge9"), CMD_USAGE);
    EXPECT_EQ(run("DMIRror"), CMD_USAGE);
    EXPECT_EQ(run("DMIRror bogus", &o), CMD_FAIL);
    EXPECT_EQ(o, "DMIRror: Error: unrecognized port bitmap: bogus\n");
    EXPECT_EQ(show("DMIRror cpu"), "cpu0: -\n");
}

}  // namespace
