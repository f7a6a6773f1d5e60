// The VLAN command on unit 0 over the chip model, checked through the switch API.
#include <gtest/gtest.h>

#include <string>

#include "dsw/dispatch.h"
#include "shell/commands.h"
#include "test/shell/port_fixture.h"

namespace {

using porttest::kGe5;
using porttest::kGe6;

// Runs vlan command lines on unit 0 and checks them by the text they print and, for many settings,
// by reading the chip model back through the dsw_vlan calls. Each run replaces the contents of
// out, so a comparison sees the last command alone. Tests that create VLAN 10 also destroy it.
// Features the chip lacks are covered as well, by the error the command reports for them.
class ShellVlanCmd : public porttest::ShellPortCmd {};

// Matches at position 0 only, for output whose later lines a test leaves open.
bool starts(const std::string &text, const std::string &head) {
    return text.rfind(head, 0) == 0;
}

TEST_F(ShellVlanCmd, CreateShowAndMembers) {
    std::string out;
    ASSERT_EQ(run("vlan create 10 PortBitMap=ge5-ge8 UntagBitMap=ge5", &out), CMD_OK) << out;
    pbmp_t ports, untagged;
    ASSERT_EQ(dsw_vlan_port_get(0, 10, &ports, &untagged), 0);
    // The bits are port numbers: ge5 is port 6 and ge8 port 9, so ge5-ge8 sets bits 6 to 9, which
    // is 0x3c0, and ge5 alone is 0x40.
    EXPECT_EQ(ports.pbits[0], 0x3c0u);
    EXPECT_EQ(untagged.pbits[0], 0x40u);
    ASSERT_EQ(run("vlan show 10", &out), CMD_OK);
    EXPECT_EQ(out,
              "vlan 10\tports ge5-ge8 (0x00000000000003c0), untagged ge5 (0x0000000000000040)"
              " MCAST_FLOOD_UNKNOWN\n");
    ASSERT_EQ(run("vlan show", &out), CMD_OK);
    // VLAN 1 is there without having been created. The tab after the number keeps "vlan 1" from
    // matching the line of VLAN 10.
    EXPECT_NE(out.find("vlan 1\t"), std::string::npos) << out;
    EXPECT_NE(out.find("vlan 10\t"), std::string::npos) << out;
    EXPECT_EQ(run("vlan create 11 Bogus=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: Unknown option: Bogus=1\n");
    // The bad option must stop the command before it creates anything.
    EXPECT_NE(dsw_vlan_port_get(0, 11, &ports, &untagged), 0);
    // Without keywords the command lists its settings and succeeds.
    ASSERT_EQ(run("vlan add 10", &out), CMD_OK);
    EXPECT_TRUE(starts(out, "Current settings:\n")) << out;
    ASSERT_EQ(run("vlan remove 10 PortBitMap=ge8"), CMD_OK);
    ASSERT_EQ(dsw_vlan_port_get(0, 10, &ports, &untagged), 0);
    // Taking out ge8, bit 9 or 0x200, leaves 0x1c0.
    EXPECT_EQ(ports.pbits[0], 0x1c0u);
    ASSERT_EQ(run("vlan MulticastFlood 10 2"), CMD_OK);
    ASSERT_EQ(run("vlan MulticastFlood 10", &out), CMD_OK);
    EXPECT_EQ(out, "vlan 10 Multicast Flood Mode is MCAST_FLOOD_NONE\n");
    ASSERT_EQ(run("vlan default", &out), CMD_OK);
    EXPECT_EQ(out, "Default VLAN ID is 1\n");
    ASSERT_EQ(run("vlan destroy 10"), CMD_OK);
    EXPECT_NE(dsw_vlan_port_get(0, 10, &ports, &untagged), 0);
    EXPECT_EQ(run("vlan destroy"), CMD_USAGE);
    EXPECT_EQ(run("vlan"), CMD_USAGE);
}

TEST_F(ShellVlanCmd, Controls) {
    std::string out;
    ASSERT_EQ(run("vlan control", &out), CMD_OK);
    int lines = 0;
    // A true comparison adds 1, so this counts line ends, and the test expects one line for each
    // of six controls.
    for (char ch : out) lines += ch == '\n';
    EXPECT_EQ(lines, 6) << out;
    ASSERT_EQ(run("vlan control shared 1"), CMD_OK);
    int value = 0;
    // Reads the control by its API number, which ties the word "shared" to control 3.
    ASSERT_EQ(dsw_vlan_control_get(0, 3, &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(run("vlan control shared 0"), CMD_OK);
    EXPECT_EQ(run("vlan control bogus", &out), CMD_FAIL);
    EXPECT_EQ(out, "bogus: ERROR: Unknown control name\n");
    int ge6 = -1;
    // The neighbour's value is noted first, to show later that setting ge5 leaves ge6 alone.
    ASSERT_EQ(dsw_vlan_control_port_get(0, kGe6, 8, &ge6), 0);
    // With both values tried, at least one run has to change the setting, whatever it was before.
    // Ending on 1 gives the value that the display form prints after the loop.
    for (int v : {0, 1}) {
        ASSERT_EQ(run("vlan port ge5 lookupmac " + std::to_string(v), &out), CMD_OK);
        EXPECT_EQ(out, "\nVlan Control on Port=ge5\n");
        ASSERT_EQ(dsw_vlan_control_port_get(0, kGe5, 8, &value), 0);
        EXPECT_EQ(value, v);
        ASSERT_EQ(dsw_vlan_control_port_get(0, kGe6, 8, &value), 0);
        EXPECT_EQ(value, ge6);
    }
    ASSERT_EQ(run("vlan port ge5 lookupmac", &out), CMD_OK);
    EXPECT_EQ(out, "\nVlan Control on Port=ge5\nlookupmac                     1\n");
    EXPECT_EQ(run("vlan port ge5 bogus", &out), CMD_FAIL);
    // The port heading is printed before the bad name is noticed, so the error is searched for and
    // not compared as the whole output.
    EXPECT_NE(out.find("bogus: ERROR: Unknown port control name\n"), std::string::npos) << out;
    // The CPU port is dropped from the list, and an empty list is reported without failing.
    ASSERT_EQ(run("vlan port cpu0", &out), CMD_OK);
    EXPECT_EQ(out, "No ports specified.\n");
    // This chip has no inner tag (the API answers -16): the command reports it and fails.
    EXPECT_EQ(run("vlan innertag ge5 Priority=3 Cfi=0 Vlan=100", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: Feature unavailable\n");
    EXPECT_EQ(run("vlan innertag ge5", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: Feature unavailable\n");
    // The option is rejected as a word before the chip is asked, so the message differs from the
    // one above.
    EXPECT_EQ(run("vlan innertag ge5 Bogus=1", &out), CMD_FAIL);
    EXPECT_TRUE(starts(out, "VLAN: Error: Invalid option: Bogus=1\n")) << out;
}

TEST_F(ShellVlanCmd, PerVlanProperties) {
    std::string out;
    // The VLAN exists, so the failures below come from the missing feature and not from an unknown
    // VLAN.
    ASSERT_EQ(run("vlan create 10"), CMD_OK);
    // The per-VLAN control record is not available on this chip (-16): reported, and failed.
    EXPECT_EQ(run("vlan 10 LearnDisable=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: Feature unavailable\n");
    EXPECT_EQ(run("vlan 10", &out), CMD_FAIL);
    // 802.1Q reserves 0 and 4095, so valid numbers run from 1 to 4094; outside them the command
    // answers with its usage.
    EXPECT_EQ(run("vlan 0"), CMD_USAGE);
    EXPECT_EQ(run("vlan 4095"), CMD_USAGE);
    ASSERT_EQ(run("vlan destroy 10"), CMD_OK);
}

TEST_F(ShellVlanCmd, ClassificationForms) {
    std::string out;
    ASSERT_EQ(run("vlan create 10 PortBitMap=ge5-ge6"), CMD_OK);
    EXPECT_EQ(run("vlan protocol", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: missing protocol subcommand\n");
    ASSERT_EQ(run("vlan protocol clear", &out), CMD_OK);
    EXPECT_TRUE(starts(out, "Current settings:\n")) << out;
    EXPECT_NE(out.find("Usages: vlan protocol clear PortBitMap=<pbmp>\n"), std::string::npos);
    ASSERT_EQ(run("vlan protocol add PortBitMap=ge5 Frame=1 Ether=0x800 VLan=10", &out), CMD_OK)
        << out;
    // A delete names only what identifies the entry, so the VLAN of the add is left out.
    ASSERT_EQ(run("vlan protocol delete PortBitMap=ge5 Frame=1 Ether=0x800", &out), CMD_OK) << out;
    EXPECT_EQ(run("vlan protocol bogus", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: unknown protocol subcommand: bogus\n");
    // VLAN 20 is not created in this test, nor are 30 and 100 below: an entry may name a VLAN that
    // doesn't exist.
    ASSERT_EQ(run("vlan mac add MACaddress=00:11:22:33:44:55 VLan=20 Prio=2 Cng=1", &out), CMD_OK)
        << out;
    ASSERT_EQ(run("vlan mac delete MACaddress=00:11:22:33:44:55", &out), CMD_OK) << out;
    ASSERT_EQ(run("vlan ip4 add IPaddr=10.1.0.0 NetMask=255.255.0.0 VLan=30", &out), CMD_OK) << out;
    ASSERT_EQ(run("vlan ip4 delete IPaddr=10.1.0.0 NetMask=255.255.0.0", &out), CMD_OK) << out;
    // "ip" is taken as the ip4 form, as the message shows, and the address then stands where a
    // subcommand is expected.
    EXPECT_EQ(run("vlan ip 10.0.0.0", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: Unknown ip4 subcommand: 10.0.0.0\n");
    ASSERT_EQ(run("vlan ip6 add IPaddr=2001:0db8:0000:0000:0000:0000:0000:0001 prefiX=64 "
                  "VLan=100 Prio=1",
                  &out),
              CMD_OK)
        << out;
    ASSERT_EQ(run("vlan ip6 clear", &out), CMD_OK) << out;
    // "egress" itself is read as the subcommand, so "foo" is never reached.
    EXPECT_EQ(run("vlan translate egress foo", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: Unknown translate subcommand: egress\n");
    EXPECT_EQ(run("vlan translate", &out), CMD_FAIL);
    EXPECT_EQ(out, "VLAN: ERROR: Missing translate subcommand\n");
    EXPECT_EQ(run("vlan translate add Port=ge5", &out), CMD_FAIL);
    EXPECT_TRUE(starts(out, "VLAN: Error: Unknown option: Port=ge5")) << out;
    ASSERT_EQ(run("vlan destroy 10"), CMD_OK);
}

// The MAC, IPv4 and IPv6 classification forms share one frame: each names its own words, and an
// add or a delete without keywords lists that form's keywords alone.
TEST_F(ShellVlanCmd, ClassificationFormsNameTheirOwnWordsAndKeywords) {
    struct Case {
        const char *line;
        cmd_result_t result;
        const char *out;
    };
    // For each form the rows give a missing subcommand, an unknown one, then a bare add and
    // delete; the unknown word for ip4 is covered in the test above. A delete lists only the key,
    // such as MACaddress without VLan, Prio and Cng, and ip6 add has no Cng.
    const Case cases[] = {
        {"vlan mac", CMD_FAIL, "VLAN: ERROR: missing mac subcommand\n"},
        {"vlan mac bogus", CMD_FAIL, "VLAN: ERROR: Unknown MAC subcommand: bogus\n"},
        {"vlan mac add", CMD_OK,
         "Current settings:\n\tMACaddress=00:00:00:00:00:00\n\tVLan=0\n\tPrio=0\n\tCng=0\n"},
        {"vlan mac delete", CMD_OK, "Current settings:\n\tMACaddress=00:00:00:00:00:00\n"},
        {"vlan ip4", CMD_FAIL, "VLAN: ERROR: missing ip4 subcommand\n"},
        {"vlan ip4 add", CMD_OK,
         "Current settings:\n\tIPaddr=0.0.0.0\n\tNetMask=0.0.0.0\n\tVLan=0\n\tPrio=0\n"
         "\tCng=0\n"},
        {"vlan ip4 delete", CMD_OK, "Current settings:\n\tIPaddr=0.0.0.0\n\tNetMask=0.0.0.0\n"},
        {"vlan ip6", CMD_FAIL, "VLAN: ERROR: missing ip6 subcommand\n"},
        {"vlan ip6 bogus", CMD_FAIL, "VLAN: ERROR: Unknown ip6 subcommand: bogus\n"},
        {"vlan ip6 add", CMD_OK,
         "Current settings:\n\tIPaddr=0000:0000:0000:0000:0000:0000:0000:0000\n\tprefiX=0\n"
         "\tVLan=0\n\tPrio=0\n"},
        {"vlan ip6 delete", CMD_OK,
         "Current settings:\n\tIPaddr=0000:0000:0000:0000:0000:0000:0000:0000\n\tprefiX=0\n"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.result) << c.line;
        // Comparing the whole text also catches a keyword that belongs to another form.
        EXPECT_EQ(out, c.out) << c.line;
    }
}

}  // namespace
