// The Auth command on unit 0 over the chip model: the ports' access modes through the switch
// API, the switch's own addresses, and the frames a port blocked for ingress still lets through.
#include <gtest/gtest.h>

#include <string>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "shell/commands.h"
#include "soc/drv/init.h"
#include "test/shell/port_fixture.h"
#include "test/support/frames.h"
#include "test/support/gcc_bounds.h"
#include "test/support/switch_start.h"

namespace {

using porttest::kGe23;
using porttest::kGe5;
using porttest::kGe6;

// Asks the switch API for the mode, so the tests don't rely on the shell's own text. The mode
// starts at 0, which no expectation here uses, so a failed read also fails the caller's
// comparison. The check must be an EXPECT, because ASSERT can't be used in a function that returns
// a value.
uint32_t modeOf(int port) {
    uint32_t mode = 0;
    EXPECT_EQ(dsw_auth_mode_get(0, port, &mode), 0);
    return mode;
}

// The unit as the start-up leaves it, the L3 start-up's rules in place.
class ShellAuthCmd : public porttest::ShellPortCmd {
  protected:
    // The dispatch pointer goes back first. FailuresOfTheApi points it at a table that is a local
    // of the test body, gone by the time this runs, so nothing may call through it before it is
    // restored.
    void TearDown() override {
        dsw_control[0]->dispatch = dispatch_;
        dsw_auth_detach(0);
        ShellPortCmd::TearDown();
    }
};

TEST_F(ShellAuthCmd, ModesOfThePortsAndShow) {
    std::string out;
    ASSERT_EQ(run("Auth init"), CMD_OK);
    // This bitmap is kept by the command. Later forms without PortBitMap act on the kept one, so
    // the order of the lines in this test matters.
    ASSERT_EQ(run("Auth enable PortBitMap=ge5-ge8 LearnEnable=true", &out), CMD_OK);
    EXPECT_EQ(out,
              "port ge5 authorization enabled.\nport ge6 authorization enabled.\n"
              "port ge7 authorization enabled.\nport ge8 authorization enabled.\n");
    // Counts on ge5 to ge8 having consecutive port numbers. The listing below gives ge5 the bitmap
    // 0x40, which is bit 6, so the loop covers ports 6 to 9.
    for (int p = kGe5; p <= kGe5 + 3; p++) EXPECT_EQ(modeOf(p), 0x24u) << p;
    ASSERT_EQ(run("Auth show", &out), CMD_OK);
    EXPECT_NE(out.find("port ge5 is authorized with condition(s) L2LEARN \n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("port ge4 in uncontrolled state.\n"), std::string::npos) << out;

    // The CPU port is no Ethernet port: it leaves the kept bitmap for good.
    ASSERT_EQ(run("Auth block PortBitMap=cpu,ge5 IngressOnly=true", &out), CMD_OK);
    // The whole output is compared, which shows that cpu got no line of its own, neither a success
    // nor an error.
    EXPECT_EQ(out, "port ge5 blocked in ingress direction(s).\n");
    EXPECT_EQ(modeOf(kGe5), 0x0au);
    // A new PortBitMap replaces the kept one. ge6 was in the first bitmap but not in this one, and
    // so it keeps 0x24 from the enable.
    EXPECT_EQ(modeOf(kGe6), 0x24u);
    ASSERT_EQ(run("Auth show", &out), CMD_OK);
    EXPECT_NE(out.find("port ge5 is unauthorized for ingress direction(s).\n"), std::string::npos)
        << out;
    std::string mac_show;
    ASSERT_EQ(run("Auth mac show", &mac_show), CMD_OK);
    EXPECT_EQ(mac_show, out);

    // One line to run, the exact text it prints and the resulting mode. The rows build on each
    // other: each starts from the bitmap and mode the previous one left, so they can't be
    // reordered or run alone.
    struct Step {
        const char *line;
        const char *text;
        uint32_t mode;  // of ge5 afterwards
    };
    // A form given no keyword only lists the kept values; one given other keys acts on the
    // kept bitmap.
    const Step steps[] = {
        {"Auth block IngressOnly=false", "port ge5 blocked in all direction(s).\n", 0x12},
        {"Auth enable IgnorLink=true", "port ge5 authorization enabled.\n", 0x44},
        {"Auth unblock", "Current settings:\n\tPortBitMap=0x0000000000000040, ge5\n", 0x44},
        {"Auth unblock PortBitMap=ge5", "port ge5 unblock - all traffic allowed now.\n", 0x1},
        {"Auth disable PortBitMap=ge5", "port ge5 authorization disable - no traffic allowed.\n",
         0x12},
    };
    // A line that fails outright stops the test, since the later rows would start from the wrong
    // state. Wrong text or a wrong mode is only recorded.
    for (const Step &s : steps) {
        ASSERT_EQ(run(s.line, &out), CMD_OK) << s.line;
        EXPECT_EQ(out, s.text) << s.line;
        EXPECT_EQ(modeOf(kGe5), s.mode) << s.line;
    }
    // The disable in the last row left 0x12, the same mode as a block in all directions, and so
    // the listing describes it in the same words.
    ASSERT_EQ(run("Auth show", &out), CMD_OK);
    EXPECT_NE(out.find("port ge5 is unauthorized for all direction(s).\n"), std::string::npos)
        << out;
    ASSERT_EQ(run("Auth enable", &out), CMD_OK);
    // A prefix test: rfind with position 0 matches only at the start of the text. The bitmap's
    // value is left open.
    EXPECT_EQ(out.rfind("Current settings:\n\tPortBitMap=", 0), 0u) << out;
    ASSERT_EQ(run("Auth unblock PortBitMap=ge5-ge8"), CMD_OK);
}

TEST_F(ShellAuthCmd, SwitchAddresses) {
    std::string out;
    // Leaves ge5 alone in the kept bitmap, and the address forms below that name no port work on
    // it.
    ASSERT_EQ(run("Auth block PortBitMap=ge5 IngressOnly=true"), CMD_OK);
    ASSERT_EQ(run("Auth mac add Mac=02:00:51:45:4c:01", &out), CMD_OK) << out;
    EXPECT_EQ(out, "port ge5 MAC address 02:00:51:45:4c:01 set.\n");
    ASSERT_EQ(run("Auth mac clear PortBitMap=ge5", &out), CMD_OK);
    EXPECT_EQ(out, "port ge5 all MAC addresses deleted.\n");
    // The clear above removed the address, so it has to be added again for the delete to find
    // something.
    ASSERT_EQ(run("Auth mac add Mac=02:00:51:45:4c:01"), CMD_OK);
    ASSERT_EQ(run("Auth mac del Mac=02:00:51:45:4c:01", &out), CMD_OK);
    EXPECT_EQ(out, "port ge5 MAC address 02:00:51:45:4c:01 deleted.\n");
    // The first failing port ends the form with its error.
    EXPECT_EQ(run("Auth mac del PortBitMap=ge5-ge6", &out), CMD_FAIL);
    // ge5 fails because its address was deleted in the step before. The reason after the prefix
    // isn't pinned down.
    EXPECT_EQ(out.rfind("ERROR: Auth del port ge5 failed: ", 0), 0u) << out;
    // The key the usage names MACaddress is Mac.
    EXPECT_EQ(run("Auth mac add MACaddress=02:00:51:45:4c:01", &out), CMD_FAIL);
    EXPECT_EQ(out, "Auth: Error: Unknown option: MACaddress=02:00:51:45:4c:01\n");

    EXPECT_EQ(run("Auth mac init", &out), CMD_FAIL);
    EXPECT_EQ(out, "station_mac_address not set\n");
    {
        // The inner scope ends the malformed setting before the valid one is made below. The text
        // isn't hexadecimal in its third byte, and the command must refuse it instead of setting a
        // partial address.
        soctest::ScopedConfig cfg;
        cfg.set("station_mac_address", "02:00:zz:45:4c:02");
        EXPECT_EQ(run("Auth mac init", &out), CMD_FAIL);
        EXPECT_EQ(out, "Auth: ERROR: Invalid parameter\n");
    }
    soctest::ScopedConfig cfg;
    cfg.set("station_mac_address", "02:00:51:45:4c:02");
    ASSERT_EQ(run("Auth mac init", &out), CMD_OK);
    EXPECT_EQ(out, "All ports set to MAC address 02:00:51:45:4c:02\n");
    ASSERT_EQ(run("Auth unblock PortBitMap=ge5"), CMD_OK);

    for (const char *line : {"Auth", "Auth mac", "Auth bogus", "Auth mac bogus"}) {
        EXPECT_EQ(run(line, &out), CMD_USAGE) << line;
        EXPECT_NE(out.find("\tauth show\n"), std::string::npos) << line;
    }
}

// Serves as both auth_init and auth_detach, which take just the unit. The shell prints -16 as
// "Feature unavailable".
int failInit(int) {
    return -16;
}
// The shell prints -13 as "Invalid identifier".
int failModeSet(int, int, uint32_t) {
    return -13;
}

TEST_F(ShellAuthCmd, FailuresOfTheApi) {
    // A copy of the live table, so that three entries can be replaced while all other calls still
    // reach the real functions and the original stays unchanged.
    dsw_dispatch_t fake = *dsw_control[0]->dispatch;
    fake.auth_init = failInit;
    fake.auth_detach = failInit;
    fake.auth_mode_set = failModeSet;
    dsw_control[0]->dispatch = &fake;
    std::string out;
    EXPECT_EQ(run("Auth init", &out), CMD_OK);
    EXPECT_EQ(out, "Auth: error initializing: Feature unavailable\n");
    EXPECT_EQ(run("Auth detach", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: Auth detach failed: Feature unavailable\n");
    EXPECT_EQ(run("Auth Enable PortBitMap=ge5-ge6", &out), CMD_FAIL);
    // The message repeats the subcommand as typed, with its capital E, and the run ends at ge5
    // without a line for ge6.
    EXPECT_EQ(out, "ERROR: Auth Enable port ge5 failed: Invalid identifier\n");
}

// A port blocked for ingress: EAPOL frames to a switch address reach the CPU, the rest drops.
class ShellAuthFrames : public ShellAuthCmd {
  protected:
    void beforeInit() override { ASSERT_EQ(soc_mmu_init(0), 0); }
    void SetUp() override {
        ShellAuthCmd::SetUp();
        ASSERT_TRUE(switchstart::framePortsUp({kGe5, kGe6, kGe23}));
        // Frames sent while the ports came up must not count as output of the test.
        clear();
    }
    static void clear() {
        for (int p : {kGe5, kGe6, kGe23}) board::clearPeerFrames(p);
    }
    QEL_GCC12_FALSE_BOUNDS_BEGIN
    static board::Frame frame(uint64_t da, uint64_t sa, uint16_t type) {
        board::Frame f = testframes::macHeader(da, sa);
        // The type goes out high byte first, as Ethernet orders it: 0x888e becomes 0x88, 0x8e.
        f.insert(f.end(), {uint8_t(type >> 8), uint8_t(type)});
        // 60 bytes and the 4 of the FCS make 64, the smallest Ethernet frame, so the frame can't
        // be refused as a runt.
        f.resize(60, 0x5a);
        return board::withFcs(f);
    }
    QEL_GCC12_FALSE_BOUNDS_END
    static uint64_t cpuFrames() {
        uint64_t n = 0;
        // Dropped frames count too: a frame that reached the CPU's queues and found no room still
        // passed the port's block.
        for (const auto &c : chip::switchChip().packetDma().classCounts()) n += c.held + c.dropped;
        return n;
    }
    // ge5 is left out because it is the port the frames come in on.
    static bool leftAnyPort() {
        return !board::peerFrames(kGe6).empty() || !board::peerFrames(kGe23).empty();
    }
};

TEST_F(ShellAuthFrames, EapolToTheSwitchAddressPasses) {
    const uint64_t station = 0x020051454c01ull, peer = 0x000a0b0c0d05ull;
    // Before: ge5's broadcast floods.
    board::portReceive(kGe5, frame(0xffffffffffffull, peer, 0x0800));
    // Shows that the path works while ge5 is open. Without it the later checks for silence would
    // also pass on a dead link.
    EXPECT_TRUE(leftAnyPort());
    clear();
    ASSERT_EQ(run("Auth block PortBitMap=ge5 IngressOnly=true"), CMD_OK);
    ASSERT_EQ(run("Auth mac add Mac=02:00:51:45:4c:01"), CMD_OK);
    // Taken after the commands, so that only the frames received below are measured.
    const uint64_t before = cpuFrames();
    board::portReceive(kGe5, frame(station, peer, 0x888e));
    EXPECT_EQ(cpuFrames(), before + 1);
    EXPECT_FALSE(leftAnyPort());
    for (const uint16_t type : {uint16_t(0x0800), uint16_t(0x888e)}) {
        // Each frame breaks one half of the rule: the 0x0800 one has the wrong type, and the
        // 0x888e one goes to an address ending in 09 that was never added. The count is a running
        // total and must stay at before + 1 after both.
        const uint64_t da = type == 0x888e ? 0x020051454c09ull : 0xffffffffffffull;
        board::portReceive(kGe5, frame(da, peer, type));
        EXPECT_EQ(cpuFrames(), before + 1) << type;
        EXPECT_FALSE(leftAnyPort()) << type;
    }
    ASSERT_EQ(run("Auth unblock PortBitMap=ge5"), CMD_OK);
    ASSERT_EQ(run("Auth mac clear PortBitMap=ge5"), CMD_OK);
}

}  // namespace
