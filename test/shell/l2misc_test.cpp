// BPDU, MCAST, AGE, L2MODE and PVlan on unit 0 over the chip model, checked through the switch
// API and the chip access core.
#include <gtest/gtest.h>

#include <string>

#include "dsw/dispatch.h"
#include "sal/shared/macaddr.h"
#include "shell/commands.h"
#include "soc/l2xmsg.h"
#include "test/shell/port_fixture.h"

namespace {

using porttest::kGe5;
using porttest::kGe6;

// Runs the smaller layer 2 commands and compares what they print with what the switch API, or
// soc_l2x_running for L2MODE, reports afterwards. These commands also remember their arguments, so
// later lines in a test often leave some out.
class ShellL2Misc : public porttest::ShellPortCmd {
  protected:
    // L2MODE can start the L2X thread, and a failed ASSERT may leave the test before "l2mode off".
    // The stop therefore runs after every test, also where nothing was started, and ahead of the
    // base clean-up.
    void TearDown() override {
        soc_l2x_stop(0);
        ShellPortCmd::TearDown();
    }
};

// True if text begins with head: a reverse search from position 0 has only that one place to
// match.
bool starts(const std::string &text, const std::string &head) {
    return text.rfind(head, 0) == 0;
}

// Reads a BPDU slot back as text. The 18 characters hold six two-digit bytes, five colons and the
// closing zero.
std::string bpduSlot(int i) {
    uint8_t mac[6] = {};
    EXPECT_EQ(dsw_l2_bpdu_get(0, i, mac), 0);
    char text[18];
    format_macaddr(text, mac);
    return text;
}

TEST_F(ShellL2Misc, Bpdu) {
    std::string out;
    ASSERT_EQ(run("bpdu show", &out), CMD_OK);
    EXPECT_TRUE(starts(out, "unit 0 has 6 BPDU entries\n\tBPDU 0: ")) << out;
    int lines = 0;
    for (char ch : out) lines += ch == '\n';
    // One heading and six slots make seven lines.
    EXPECT_EQ(lines, 7);
    ASSERT_EQ(run("bpdu add Index=2 MACaddress=01:80:c2:00:00:10", &out), CMD_OK) << out;
    EXPECT_EQ(bpduSlot(2), "01:80:c2:00:00:10");
    // Slots run from 0 to 5, so 6 is the first index refused.
    EXPECT_EQ(run("bpdu add Index=6", &out), CMD_FAIL);
    EXPECT_EQ(out, "BPDU ERROR: Invalid parameter\n");
    ASSERT_EQ(run("bpdu del Index=2", &out), CMD_OK) << out;
    // A deleted slot reads as the all-zero address; the number of slots stays the same.
    EXPECT_EQ(bpduSlot(2), "00:00:00:00:00:00");
    ASSERT_EQ(run("bpdu add", &out), CMD_OK);
    EXPECT_NE(out.find("01:80:c2:00:00:10"), std::string::npos) << out;  // still remembered
    EXPECT_EQ(run("bpdu bogus"), CMD_USAGE);
}

TEST_F(ShellL2Misc, McastGroupAndPorts) {
    std::string out;
    ASSERT_EQ(run("mcast add MACaddress=01:00:5e:01:02:03 Vlanid=1 PortBitMap=ge5,ge6", &out),
              CMD_OK)
        << out;
    dsw_mac_t mac;
    ASSERT_EQ(parse_macaddr("01:00:5e:01:02:03", mac), 0);
    dsw_mcast_addr_t rec;
    ASSERT_EQ(dsw_mcast_port_get(0, mac, 1, &rec), 0);
    // The port numbers are 6 and 7, so the word must be exactly 0xc0: the group holds no port that
    // was not asked for.
    EXPECT_EQ(rec.pbmp.pbits[0], (1u << kGe5) | (1u << kGe6));
    // No VLAN is given; the 1 from the add is used. Bit 8, checked below, is ge7.
    ASSERT_EQ(run("mcast join MACaddress=01:00:5e:01:02:03 PortBitMap=ge7", &out), CMD_OK);
    EXPECT_TRUE(starts(out, "port ge7 ")) << out;
    ASSERT_EQ(dsw_mcast_port_get(0, mac, 1, &rec), 0);
    EXPECT_NE(rec.pbmp.pbits[0] & (1u << 8), 0u);
    ASSERT_EQ(run("mcast leave PortBitMap=ge7", &out), CMD_OK);
    EXPECT_EQ(out, "port ge7 updated\n");
    // The API's answer for a port outside the group is printed as it comes.
    ASSERT_EQ(run("mcast leave PortBitMap=ge8", &out), CMD_OK);
    EXPECT_TRUE(starts(out, "port ge8 ")) << out;
    // Only the beginning of the word counts here: "delfoo" runs the delete, and the lookup that
    // follows must fail.
    ASSERT_EQ(run("mcast delfoo MACaddress=01:00:5e:01:02:03 Vlanid=1", &out), CMD_OK) << out;
    EXPECT_NE(dsw_mcast_port_get(0, mac, 1, &rec), 0);
    EXPECT_EQ(run("mcast +"), CMD_USAGE);
    ASSERT_EQ(run("mcast add", &out), CMD_OK);
    EXPECT_TRUE(starts(out, "Current settings:\n")) << out;
}

TEST_F(ShellL2Misc, AgeAndL2mode) {
    std::string out;
    // Hex input is accepted: 0x12c is 256 + 32 + 12 = 300, and the answer is printed in decimal.
    ASSERT_EQ(run("age 0x12c", &out), CMD_OK);
    EXPECT_EQ(out, "Set age timer to 300. \n");
    int seconds = 0;
    ASSERT_EQ(dsw_l2_age_timer_get(0, &seconds), 0);
    EXPECT_EQ(seconds, 300);
    ASSERT_EQ(run("age", &out), CMD_OK);
    EXPECT_EQ(out, "Current age timer is 300.\n");
    // A word that is no integer leaves the timer as it was (it is not aging off).
    for (const char *line : {"age foo", "age 30s"}) {
        EXPECT_EQ(run(line, &out), CMD_USAGE) << line;
        ASSERT_EQ(dsw_l2_age_timer_get(0, &seconds), 0);
        EXPECT_EQ(seconds, 300) << line;
    }
    // Zero is a valid setting that turns aging off, which is why a mistyped word must not be read
    // as 0.
    ASSERT_EQ(run("age 0", &out), CMD_OK);
    EXPECT_EQ(out, "Set age timer to 0. (disabled)\n");
    ASSERT_EQ(run("l2mode Interval=3000000", &out), CMD_OK) << out;
    int interval = 0;
    // The answer 1 means running; the interval comes back through the pointer, and results that
    // are not wanted are passed as null.
    ASSERT_EQ(soc_l2x_running(0, nullptr, &interval), 1);
    EXPECT_EQ(interval, 3000000);
    ASSERT_EQ(run("l2mode", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Current settings:\n", 0), 0u) << out;
    EXPECT_NE(out.find("3000000"), std::string::npos) << out;
    // The extra word makes the whole line a usage error, so the plain "off" is what ends the
    // thread.
    EXPECT_EQ(run("l2mode off extra"), CMD_USAGE);
    ASSERT_EQ(run("l2mode off"), CMD_OK);
    EXPECT_EQ(soc_l2x_running(0, nullptr, nullptr), 0);
}

TEST_F(ShellL2Misc, Pvlan) {
    std::string out;
    ASSERT_EQ(run("vlan create 10 PortBitMap=ge5-ge6"), CMD_OK);
    ASSERT_EQ(run("pvlan set ge5 10", &out), CMD_OK) << out;
    dsw_vlan_t vid = 0;
    ASSERT_EQ(dsw_port_untagged_vlan_get(0, kGe5, &vid), 0);
    EXPECT_EQ(vid, 10);
    ASSERT_EQ(run("pvlan show ge5", &out), CMD_OK);
    EXPECT_EQ(out, "Port ge5 default VLAN is 10\n");
    // VLAN 77 does not exist. The port's error is printed with a hint, but the command itself
    // still returns CMD_OK, so the text has to be checked.
    ASSERT_EQ(run("pvlan set ge5 77", &out), CMD_OK);
    EXPECT_TRUE(starts(out, "Error setting port ge5 default VLAN to 77: ")) << out;
    EXPECT_NE(out.find("VLAN 77 must be created and contain the ports before being used for port "
                       "default VLAN.\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(run("pvlan disable ge5-ge6", &out), CMD_OK) << out;
    ASSERT_EQ(run("pvlan show ge5", &out), CMD_OK);
    // 4096 is one above the largest 12-bit VLAN number, 4095, and so cannot be a real VLAN.
    EXPECT_EQ(out, "Port ge5 default VLAN is 4096 (disabled)\n");
    EXPECT_EQ(run("pvlan set ge5", &out), CMD_USAGE);
    EXPECT_TRUE(starts(out, "Missing VID for set.\nUsage (PVlan): Usages:\n")) << out;
    // A VLAN word that is no integer sets nothing.
    for (const char *line : {"pvlan set ge5 10x", "pvlan set ge5 zz"}) {
        EXPECT_EQ(run(line, &out), CMD_USAGE) << line;
        EXPECT_TRUE(starts(out, "Usage (PVlan): ")) << line << "\n" << out;
        ASSERT_EQ(dsw_port_untagged_vlan_get(0, kGe5, &vid), 0);
        // The port still reads 4096 from the disable above. "10x" is not cut down to 10, although
        // VLAN 10 exists and contains ge5.
        EXPECT_EQ(vid, 4096) << line;
    }
    // cpu0 is a valid port name, so the command succeeds but prints no line for it; the unknown
    // name below is an error.
    ASSERT_EQ(run("pvlan show cpu0", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("pvlan show xyz", &out), CMD_FAIL);
    EXPECT_EQ(out, "PVlan: ERROR: unrecognized port bitmap: xyz\n");
    // The ports go back to VLAN 1 first, so that VLAN 10 is no port's default when it is
    // destroyed.
    ASSERT_EQ(run("pvlan set ge5-ge6 1"), CMD_OK);
    ASSERT_EQ(run("vlan destroy 10"), CMD_OK);
}

}  // namespace
