// The port commands PORT, PortStat, PortRate, PortSampRate and LINKscan on unit 0 over the chip
// model, the switch API initialised with the board's PHY map: what they show of the PHY model and
// the port, and what their set forms leave in the PHY registers, the link-scan module and the
// meters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/init.h"
#include "host/chip/board_phys.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "sal/core/time.h"
#include "shell/commands.h"
#include "shell/port/port_modes.h"
#include "shell/shell.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "test/shell/port_fixture.h"
#include "test/shell/pty_console.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"
#include "test/support/test_kernel.h"

namespace {

using namespace porttest;

TEST_F(ShellPortCmd, SharedTablesAndSpeedText) {
    EXPECT_STREQ(port_mode_name(forward_mode, 4), "Forward");
    // An index past the end of a table or below 0 gives "?" and is not used to read outside it.
    EXPECT_STREQ(port_mode_name(forward_mode, 5), "?");
    EXPECT_STREQ(port_mode_name(medium_status, -1), "?");
    EXPECT_EQ(port_mode_count(linkscan_mode), 5);
    // The name is padded to 16 characters, which lines up the equals signs when the settings are
    // listed.
    EXPECT_EQ(std::strlen(phy_control[0]), 16u);
    char buf[16];
    // Speeds are in Mb/s. 0 shows as a dash, and 2500 keeps its fraction as "2.5G".
    const struct {
        int speed;
        const char *text;
    } speeds[] = {{0, "-"},       {10, "10M"},    {100, "100M"}, {1000, "1G"},
                  {2500, "2.5G"}, {10000, "10G"}, {12000, "12G"}};
    for (const auto &s : speeds) EXPECT_STREQ(port_speed_format(buf, s.speed), s.text);
}

TEST_F(ShellPortCmd, DisplayOfALinkedPort) {
    linkGe5();
    const std::string out = show("PORT ge5");
    // The asterisk marks the link as up. linkGe5 has already waited for this text, so one read is
    // enough here.
    EXPECT_EQ(out.find("PORT: Status (* indicates PHY link up)\n *ge5 LS(SW) Auto(1GFD"), 0u)
        << out;
    for (const char *part :
         {"Local(", "Remote(", "STP(Disable) ", "Lrn(ARL,FWD) ", "UtPri(0) ", "Pfm(", "IF(SGMII) ",
          "Max_frame(1518) ", "MDIX(Auto, Normal) ", "Medium(Copper) "})
        EXPECT_NE(out.find(part), std::string::npos) << part << " in " << out;
    EXPECT_LT(out.find("Local("), out.find("Remote("));
    // A bare query shows only its attribute, without the autonegotiation state.
    EXPECT_EQ(show("PORT ge5 SPeed"), "PORT: Status (* indicates PHY link up)\n *ge5 AN?(1G) \n");
    // A stacking port shows its encapsulation and none of the per-port forwarding elements.
    const std::string st = show("PORT ge0");
    EXPECT_NE(st.find("  ge0 VADUR2("), std::string::npos) << st;
    for (const char *part : {"Lrn(", "Disc(", "UtPri(", "Pfm("})
        EXPECT_EQ(st.find(part), std::string::npos) << part;
    // A default-made partner offers no link, so the port loses the one it had. The change shows
    // after the link scan's next pass, hence the wait.
    ASSERT_TRUE(chip::setPortPartner(kGe5, chip::LinkPartner{}));
    EXPECT_TRUE(waitFor([&] {
        return show("PORT ge5").find("  ge5 LS(SW) Auto(no link) Local(") != std::string::npos;
    }));
}

TEST_F(ShellPortCmd, WordsThatShowNothing) {
    std::string out;
    // The CPU port is not one this command works on. With no port left it succeeds silently, even
    // though the line ends in an unknown word.
    EXPECT_EQ(run("PORT cpu Enable=false anything", &out), CMD_OK);
    EXPECT_EQ(out, "");
    // A key that may not stand alone fails without a message of its own; a bare word that is no
    // key (a bare key must be its whole name or its capitals) is an unknown argument.
    EXPECT_EQ(run("PORT ge5 ENC", &out), CMD_FAIL);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("PORT ge5 ENCap", &out), CMD_FAIL);
    EXPECT_EQ(out, "PORT: Unknown argument ENCap\n");
    // A query and a setting cannot share a line. The reason goes to the core's message log, which
    // run gathers in core_, so the shell's own output stays empty.
    EXPECT_EQ(run("PORT ge5 SPeed AutoNeg=on", &out), CMD_FAIL);
    EXPECT_EQ(out, "");
    EXPECT_NE(core_.find("PORT: Cannot get and set port properties in one command\n"),
              std::string::npos);
    EXPECT_EQ(run("PORT zz9", &out), CMD_FAIL);
    EXPECT_EQ(out, "PORT: Error: unrecognized port bitmap: zz9\n");
    EXPECT_EQ(run("PORT", &out), CMD_USAGE);
    EXPECT_EQ(run("PORT ge5 = SPeed=1", &out), CMD_USAGE);
}

TEST_F(ShellPortCmd, SpeedDuplexAndPauseBecomeTheAdvertisement) {
    linkGe5();
    // Bits 10 and 11 of PHY register 4 advertise pause. They are kept to show that a change of
    // speed and duplex leaves them alone.
    const uint16_t pause = phyReg(kGe5, 4) & 0x0c00;
    ASSERT_EQ(run("PORT ge5 SPeed=100 FullDuplex=false"), CMD_OK);
    // Bits 5 to 8 are 10 half, 10 full, 100 half and 100 full. 0x00a0 is 0x20 + 0x80: the speed
    // given acts as an upper limit, so 10 half is offered too.
    EXPECT_EQ(phyReg(kGe5, 4) & 0x01e0, 0x00a0);  // 10 and 100 half only
    EXPECT_EQ(phyReg(kGe5, 4) & 0x0c00, pause);
    // Bits 8 and 9 of register 9 offer 1000 half and full, both above the limit of 100.
    EXPECT_EQ(phyReg(kGe5, 9) & 0x0300, 0);
    // The new advertisement takes effect through a renegotiation, which needs time. The partner
    // offers everything, so the outcome is the best mode ge5 still offers.
    EXPECT_TRUE(waitFor([] {
        const chip::LineState l = chip::externalPhy(kGe5)->line();
        return l.link && l.speed == 100 && !l.fullDuplex;
    }));
    ASSERT_EQ(run("PORT ge5 SPeed=0 FullDuplex=true"), CMD_OK);  // the port's maximum
    // 1000 full is offered again, and 100 full in the next line: the earlier limit does not
    // linger.
    EXPECT_EQ(phyReg(kGe5, 9) & 0x0200, 0x0200);
    EXPECT_EQ(phyReg(kGe5, 4) & 0x0100, 0x0100);
    ASSERT_EQ(run("PORT ge5 AutoNeg=off SPeed=100"), CMD_OK);
    const uint16_t ctrl = phyReg(kGe5, 0);
    EXPECT_EQ(ctrl & 0x1000, 0);       // no autonegotiation
    // Bits 13 and 6 together select the forced speed: 0x2000 is 100 Mb/s, 0x0040 would be 1000 and
    // 0 would be 10.
    EXPECT_EQ(ctrl & 0x2040, 0x2000);  // 100 Mb/s forced
}

TEST_F(ShellPortCmd, AsymmetricPauseOnABladePortWritesNothing) {
    // The whole display is compared before and after, so a setting written ahead of the refusal
    // would be noticed.
    const std::string before = show("PORT ge23");
    std::string out;
    EXPECT_EQ(run("PORT ge23 TxPAUse=on RxPAUse=off", &out), CMD_FAIL);
    EXPECT_EQ(out,
              "port parse: Error: Asymmetrical pause not available\n"
              "PORT: Error: Could not parse port ge23 info: Internal error\n");
    EXPECT_EQ(show("PORT ge23"), before);
}

TEST_F(ShellPortCmd, LinkScanDetachAndTheInteractiveForm) {
    int mode = -1;
    ASSERT_EQ(run("PORT ge5 LinkScan=ON"), CMD_OK);
    ASSERT_EQ(dsw_linkscan_mode_get(0, kGe5, &mode), 0);
    // Mode 1 is scanning by software and 0 is none; LinkScanModesAndInterval shows 2 for hardware.
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(run("PORT ge5 LinkScan=OFF"), CMD_OK);
    ASSERT_EQ(dsw_linkscan_mode_get(0, kGe5, &mode), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(show("PORT ge5 detach"), "Detached port bitmap 0x0000000000000040\n");
    // The probe attaches the PHY that the line before detached. 0x40 is bit 6, ge5.
    EXPECT_EQ(show("PORT ge5 probe"), "Probed port bitmap 0x0000000000000040\n");
}

// The interactive form asks every key with the first port's values and writes the answers to
// every port of the bitmap.
TEST_F(ShellPortCmd, InteractiveFormWritesEveryPort) {
    // This gives ge5 a value that ge6 does not have. Nobody types it below, so finding it on ge6
    // proves that the kept answers are written to every port as well.
    ASSERT_EQ(run("PORT ge5 FrameMax=9000"), CMD_OK);
    dsw_port_info_t before{};
    // The next checks make sure that ge6 does not already hold the values expected at the end,
    // which would make the test pass without any write.
    ASSERT_EQ(dsw_port_info_get(0, kGe6, &before), 0);
    ASSERT_NE(before.learn, 4u);
    ASSERT_NE(before.frame_max, 9000);
    shelltest::PtyConsole console;
    ASSERT_TRUE(console.open("PortEq"));
    std::string seen;
    // The command blocks while it waits for answers, so a second thread has to type them.
    std::thread typist([&] {
        // Each key in turn, kept (an empty answer) but LeaRN: 4, forwarding only.
        const std::pair<const char *, const char *> answers[] = {
            {"Enable[", ""},     {"AutoNeg[", ""},  {"ADVert[", ""}, {"SPeed[", ""},
            {"FullDuplex[", ""}, {"LinkScan[", ""}, {"LeaRN[", "4"}, {"DISCard[", ""}};
        for (const auto &[key, answer] : answers) {
            seen += console.seenUntil(key);
            // The answer is typed once the closing bracket is out, so it comes after the value
            // shown and not in the middle of the prompt.
            seen += console.seenUntil("] ");
            console.type(std::string(answer) + "\r");
        }
        seen += console.seenUntil("VlanFilter[");
        console.hangUp();  // the rest keep the values shown
    });
    // The command gets a writable, null-terminated buffer. It is called directly because run would
    // capture the output that the typist has to see on the console.
    std::vector<char> line{'P', 'O', 'R', 'T', ' ', 'g', 'e', '5',
                           '-', 'g', 'e', '6', ' ', '=', '\0'};
    const int rv = sh_process_command(0, line.data());
    // seen belongs to the typist until this join; reading it earlier would be a data race.
    typist.join();
    console.close();
    EXPECT_EQ(rv, CMD_OK) << seen;
    EXPECT_NE(seen.find("Enable[True] "), std::string::npos) << seen;
    for (int port : {kGe5, kGe6}) {
        dsw_port_info_t info{};
        ASSERT_EQ(dsw_port_info_get(0, port, &info), 0);
        EXPECT_EQ(info.learn, 4u) << port << seen;
        EXPECT_EQ(info.frame_max, 9000) << port;
    }
}

// A stand-in port module: ge6 cannot be read, ge5's ingress meter is below the shown range.
int failingGet(int unit, int port, dsw_port_info_t *info) {
    // The other ports go to the real function, taken from the switch's own table. Going through
    // the unit's current dispatch would lead back to this function.
    if (port == kGe6) return -11;
    return dsw_esw_dispatch.port_selective_get(unit, port, info);
}
int smallMeter(int, int, uint32_t *rate, uint32_t *burst) {
    *rate = 32;
    *burst = 8;
    return 0;
}
const dsw_dispatch_t *standIn() {
    // The table is a copy of the real one with two entries replaced, so the rest of the switch API
    // keeps working. It is static because the unit holds a pointer to it until the fixture's
    // TearDown puts the old table back.
    static dsw_dispatch_t t = [] {
        dsw_dispatch_t d = dsw_esw_dispatch;
        d.port_selective_get = failingGet;
        d.port_rate_ingress_get = smallMeter;
        return d;
    }();
    return &t;
}

TEST_F(ShellPortCmd, StatusTable) {
    // 5 is 4, the forwarding bit, plus 1 for learning in the ARL; the table shows the two as "FA".
    ASSERT_EQ(run("PORT ge5 LeaRN=5 Enable=true"), CMD_OK);
    ASSERT_EQ(run("PORT ge6 Enable=false"), CMD_OK);
    const std::string out = show("PortStat ge5-ge7");
    const std::string head =
        "      ena/  speed/  link  auto    STP                   lrn  inter   max  loop\n"
        "port  link  duplex  scan  neg?   state   pause  discrd  ops   face frame  back\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    // Two heading lines and one for each of the three ports.
    EXPECT_EQ(countOf(out, "\n"), 5);
    EXPECT_NE(out.find(" ge5  down    -     None   Yes  Disable  TX RX   None    FA  SGMII  1518"
                       "      \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" ge6  !ena    -  "), std::string::npos) << out;
    std::string msg;
    EXPECT_EQ(run("PortStat cpu", &msg), CMD_OK);
    EXPECT_EQ(msg, "No ports specified.\n");
    // From here on, ge6 cannot be read. The message is then the whole output, so not even the row
    // of ge5, which comes before it, is printed.
    dsw_control[0]->dispatch = standIn();
    EXPECT_EQ(run("PortStat ge5-ge7", &msg), CMD_FAIL);
    EXPECT_EQ(msg, "PortStat: Error: Could not get port ge6 information: Operation failed\n");
}

TEST_F(ShellPortCmd, RateMeters) {
    std::string out;
    ASSERT_EQ(run("PortRate ge5 e 1000 64", &out), CMD_OK);
    uint32_t rate = 0, burst = 0;
    // The meter may not hold exactly the figures given, so the expected line is built from what
    // the API reads back.
    ASSERT_EQ(dsw_port_rate_egress_get(0, kGe5, &rate, &burst), 0);
    ASSERT_NE(rate, 0u);
    char line[128];
    std::snprintf(line, sizeof line, " ge5:\tEgress meter:  %8d kbps %8d kbits max burst.\n",
                  int(rate), int(burst));
    EXPECT_EQ(show("PortRate ge5"), line);
    // A meter that is not set prints nothing, and the command still succeeds.
    EXPECT_EQ(show("PortRate ge5 in"), "");
    ASSERT_EQ(run("PortRate ge5 ingress 1000 0"), CMD_OK);  // a burst of 0: the meter off
    ASSERT_EQ(dsw_port_rate_ingress_get(0, kGe5, &rate, &burst), 0);
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(run("PortRate ge5 pause 10 20", &out), CMD_FAIL);
    EXPECT_EQ(out, "PortRate: Error: unrecognized port rate type: pause\n");
    EXPECT_EQ(run("PortRate ge5 e 1000", &out), CMD_FAIL);
    EXPECT_EQ(out, "PortRate: Error: missing port burst size\n");
    EXPECT_EQ(run("PortRate cpu", &out), CMD_OK);
    EXPECT_EQ(out, "No ports specified.\n");
    dsw_control[0]->dispatch = standIn();
    EXPECT_EQ(show("PortRate ge5 i"), " ge5:\tIngress meter: ? kbps ? kbits max burst.\n");
}

TEST_F(ShellPortCmd, SamplingRates) {
    // The two numbers are the ingress and the egress rate. A rate of 10 means one packet in 10,
    // and 0 turns sampling off.
    ASSERT_EQ(run("PortSampRate ge5 10 0"), CMD_OK);
    EXPECT_EQ(show("PortSampRate ge5"),
              " ge5:\tingress: 1 out of 10 packets,\tegress: not sampling,\n");
    std::string out;
    // Both rates must be given; one alone is refused and does not stand for both directions.
    EXPECT_EQ(run("PortSampRate ge5 100", &out), CMD_FAIL);
    EXPECT_EQ(out, "PortSampRate: Error: missing egress rate \n");
    ASSERT_EQ(run("PortSampRate ge5 0 0"), CMD_OK);
    EXPECT_EQ(show("PortSampRate ge5"), " ge5:\tingress: not sampling,\tegress: not sampling,\n");
    // A given bitmap is used whole, the CPU port too.
    EXPECT_EQ(show("PortSampRate cpu,ge5"),
              "cpu0:\tingress: not sampling,\tegress: not sampling,\n"
              " ge5:\tingress: not sampling,\tegress: not sampling,\n");
}

TEST_F(ShellPortCmd, LinkScanModesAndInterval) {
    EXPECT_EQ(show("LINKscan"), "LINKscan: Linkscan disabled\n");
    // Naming ports is enough to switch the link scan on, at the interval of 250000 microseconds
    // read below.
    ASSERT_EQ(run("LINKscan SwPortBitMap=ge5-ge8 HwPortBitMap=ge9"), CMD_OK);
    int mode = -1, interval = 0;
    for (int port = kGe5; port <= kGe5 + 3; ++port) {
        ASSERT_EQ(dsw_linkscan_mode_get(0, port, &mode), 0);
        EXPECT_EQ(mode, 1) << port;
    }
    ASSERT_EQ(dsw_linkscan_mode_get(0, kGe5 + 4, &mode), 0);
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(dsw_linkscan_enable_get(0, &interval), 0);
    EXPECT_EQ(interval, 250000);
    // ge5 to ge8 are ports 6 to 9, so their bits add up to 0x40 + 0x80 + 0x100 + 0x200 = 0x3c0,
    // and ge9 is bit 10, 0x400. The disabled map holds the remaining front ports; the CPU's bit 0
    // is not in it.
    EXPECT_EQ(show("LINKscan"),
              "LINKscan: Linkscan enabled\n"
              "LINKscan:   Software polling interval: 250000 usec\n"
              "LINKscan:   Software Port BitMap 0x00000000000003c0: ge5-ge8\n"
              "LINKscan:   Hardware Port BitMap 0x0000000000000400: ge9\n"
              "LINKscan:   Disabled Port BitMap 0x003ffffffffff83e: ge0-ge4,ge10-ge52\n");
    // 5000 is below the shortest interval and is raised to 10000, without an error.
    ASSERT_EQ(run("LINKscan Interval=5000"), CMD_OK);
    ASSERT_EQ(dsw_linkscan_enable_get(0, &interval), 0);
    EXPECT_EQ(interval, 10000);
    // Turning the scan off keeps each port's mode, so "on" brings back software for ge5 and
    // hardware for ge9 without naming them again.
    ASSERT_EQ(run("LINKscan off"), CMD_OK);
    EXPECT_EQ(show("LINKscan"), "LINKscan: Linkscan disabled\n");
    ASSERT_EQ(run("LINKscan on"), CMD_OK);
    ASSERT_EQ(dsw_linkscan_mode_get(0, kGe5, &mode), 0);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(dsw_linkscan_mode_get(0, kGe5 + 4, &mode), 0);
    EXPECT_EQ(mode, 2);
    std::string out;
    EXPECT_EQ(run("LINKscan SwPortBitMap=ge5 HwPortBitMap=ge5", &out), CMD_FAIL);
    EXPECT_EQ(out, "LINKscan: Error: Same port can't use both software and hardware linkscan\n");
    // The conflict is found before anything is written, so ge5 keeps its mode.
    ASSERT_EQ(dsw_linkscan_mode_get(0, kGe5, &mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(run("LINKscan SwPortBitMap=ge5 soon", &out), CMD_USAGE);
    EXPECT_EQ(run("LINKscan SwPortBitMap=zz", &out), CMD_FAIL);
    EXPECT_NE(out.find("LINKscan: Invalid argument: SwPortBitMap=zz\n"), std::string::npos) << out;
}

// The forced update reaches the link callbacks once with no change of link.
std::mutex forcedLock;
// The link-scan thread appends to this list while the test polls it, so each access takes the
// lock.
std::vector<int> forced;
void recordLink(int, int port, dsw_port_info_t *) {
    std::lock_guard<std::mutex> g(forcedLock);
    forced.push_back(port);
}
std::vector<int> forcedPorts() {
    std::lock_guard<std::mutex> g(forcedLock);
    // The list is returned as a copy made under the lock, so the caller can walk it while more
    // callbacks arrive.
    return forced;
}

// A forced update makes the thread report ge5 to the link callbacks although its link stays.
TEST_F(ShellPortCmd, ForcedUpdateAndAnUninitialisedModule) {
    linkGe5();
    {
        // The list is a global, so it is emptied before the callback is registered, when nothing
        // else can be adding to it.
        std::lock_guard<std::mutex> g(forcedLock);
        forced.clear();
    }
    ASSERT_EQ(dsw_linkscan_register(0, recordLink), 0);
    // The link is already up and stays so. A callback therefore comes from the forced update and
    // not from a change.
    ASSERT_EQ(run("LINKscan Force=ge5"), CMD_OK);
    EXPECT_TRUE(waitFor([] { return !forcedPorts().empty(); }));
    dsw_linkscan_unregister(0, recordLink);
    for (int port : forcedPorts()) EXPECT_EQ(port, kGe5);
    EXPECT_TRUE(waitFor([&] { return show("PORT ge5").find(" *ge5 ") != std::string::npos; }));
    // "off" alone on a unit whose link-scan module is down.
    ASSERT_EQ(dsw_linkscan_enable_set(0, 0), 0);
    // Clearing the module's flag makes the unit look as if link scan had never been initialised.
    // The scan is stopped first, so its thread does not run in that state.
    _dsw_initialized_flag[0] &= ~DSW_MODULE_LINKSCAN;
    std::string out;
    EXPECT_EQ(run("LINKscan off", &out), CMD_OK);
    EXPECT_EQ(out, "");
    // The flag has to be back before TearDown, which switches link scan off through the API.
    _dsw_initialized_flag[0] |= DSW_MODULE_LINKSCAN;
}

// Frames through the model: ge5 and ge6 up as the start-up leaves them, the station learned on
// ge6 and the sender on ge5.
class ShellPortFrames : public ShellPortCmd {
  protected:
    static constexpr uint64_t kStation = 0x000a0b0c0d01ull, kSender = 0x000a0b0c0d02ull;
    // The memory management unit is set up before the switch API starts, as these tests pass real
    // frames through the queues.
    void beforeInit() override { ASSERT_EQ(soc_mmu_init(0), 0); }
    void SetUp() override {
        ShellPortCmd::SetUp();
        ASSERT_TRUE(switchstart::framePortsUp({kGe5, kGe6}));
        // The arguments are destination, then source. This frame teaches the switch that the
        // station is on ge6, and the next that the sender is on ge5, so later frames go to one
        // known port and are not flooded.
        board::portReceive(kGe6, frame(kSender, kStation));
        board::portReceive(kGe5, frame(kStation, kSender));
        // The two learning frames may have gone out of these ports, so the peers' lists are
        // emptied and a test counts its own frames alone.
        board::clearPeerFrames(kGe5);
        board::clearPeerFrames(kGe6);
    }
    static board::Frame frame(uint64_t da, uint64_t sa, size_t len = 64) {
        board::Frame f = testframes::macHeader(da, sa);
        f.insert(f.end(), {0x08, 0x00});
        // len counts the whole frame with its 4-byte checksum: for 64 the frame is filled to 60
        // bytes, and withFcs adds the other 4.
        f.resize(len - 4, 0x5a);
        return board::withFcs(f);
    }
    static uint64_t cpuFrames() {
        uint64_t n = 0;
        // Dropped frames count too, so the figure does not depend on how many the CPU's queues
        // have room for.
        for (const auto &c : chip::switchChip().packetDma().classCounts()) n += c.held + c.dropped;
        return n;
    }
};

TEST_F(ShellPortFrames, SamplerCopiesOneInTen) {
    ASSERT_EQ(run("PortSampRate ge5 10 0"), CMD_OK);
    auto offer = [&] {
        // Each run starts from the same seed, which makes the sampler's choices repeat.
        EXPECT_EQ(dsw_switch_control_set(0, 33, 0x1234), 0);  // the sampler's seed
        const uint64_t before = cpuFrames();
        // Both addresses are known, so these frames pass from ge5 to ge6 in hardware. What reaches
        // the CPU is the sampler's copies.
        for (int i = 0; i < 1000; ++i) board::portReceive(kGe5, frame(kStation, kSender));
        return cpuFrames() - before;
    };
    const uint64_t copies = offer();
    // 1000 frames at one in 10 give about 100 copies; the bounds leave 40 either way for chance.
    EXPECT_GT(copies, 60u);
    EXPECT_LT(copies, 140u);
    EXPECT_EQ(offer(), copies);  // the same seed, the same samples
    ASSERT_EQ(run("PortSampRate ge5 0 0"), CMD_OK);
    // With sampling off nothing is copied, which confirms that the earlier copies came from the
    // sampler.
    EXPECT_EQ(offer(), 0u);
}

TEST_F(ShellPortFrames, EgressMeterHoldsFramesBack) {
    ASSERT_EQ(run("PortRate ge5 e 1000 64"), CMD_OK);
    qeltest::HeldTargetTime held;  // the bucket does not drain meanwhile
    // 200 frames of 1000 bytes are 1600 kbits, far more than the burst of 64, so the meter must
    // step in.
    for (int i = 0; i < 200; ++i) board::portReceive(kGe6, frame(kSender, kStation, 1000));
    const size_t passed = board::peerFrames(kGe5).size();
    EXPECT_GT(passed, 0u);
    EXPECT_LT(passed, 200u);
    const std::string view = chip::switchChip().pipeline().qos().queueView(kGe5);
    // The three figures are read from the line of queue 0. A result of 3 means that all of them
    // were found, so none is left at its initial 0 by a change of format.
    unsigned frames = 0, dropped = 0, waiting = 0;
    ASSERT_EQ(std::sscanf(view.c_str(), "queue 0 frames %u dropped %u waiting %u", &frames,
                          &dropped, &waiting),
              3)
        << view;
    EXPECT_GT(waiting, 0u) << view;  // held back by the meter
    EXPECT_GT(dropped, 0u) << view;  // and then dropped when the queue is full
}

}  // namespace
