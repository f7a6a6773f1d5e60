// The TRUNK, stacking (STACKMode, StackPortSet, StackPortGet, STKMode) and ModMap commands on
// unit 0 over the chip model, checked through the tables the chip holds and the switch API.
#include <gtest/gtest.h>

#include <string>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/records.h"
#include "host/board/ports.h"
#include "shell/commands.h"
#include "shell/l2/stack.h"
#include "soc/chip_ids.h"
#include "soc/drv/init.h"
#include "soc/mem.h"
#include "test/shell/port_fixture.h"
#include "test/support/capture.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

using porttest::kGe23;
using porttest::kGe5;
using porttest::kGe6;

// Sends trunk, stacking and module map commands through the shell and checks the printed text, and
// for trunks and the module id also the entries that tableField reads back from the chip's tables.
// Values given to a command can carry over to later lines of the same test, so the order of the
// lines matters. The trunk suites share a TearDown that restores the dispatch table and destroys
// leftover trunks. One trunk test swaps in fake read functions to reach display cases, and another
// sends frames through the ports. StackReport calls the flag printer directly, without a fixture.
uint32_t tableField(soc_mem_t mem, int index, soc_field_t field) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
    return soc_mem_field32_get(0, mem, e, field);
}

// Any nonzero result counts as no trunk, and the record that was read is thrown away.
bool trunkExists(int tid) {
    dsw_trunk_add_info_t t;
    return dsw_trunk_get(0, tid, &t) == 0;
}

class ShellTrunkCmd : public porttest::ShellPortCmd {
  protected:
    void TearDown() override {
        // A test's fake dispatch table lived on its stack: the unit's own goes back first.
        dsw_control[0]->dispatch = dispatch_;
        // Covers ids 0 to 31, the 32 groups that "trunk show" reports. Results are ignored because
        // an id need not hold a trunk.
        for (int tid = 0; tid < 32; tid++) dsw_trunk_destroy(0, tid);
        ShellPortCmd::TearDown();
    }
};

TEST_F(ShellTrunkCmd, AddShowPscAndRemove) {
    std::string out;
    ASSERT_EQ(run("trunk show", &out), CMD_OK);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the line is left open.
    EXPECT_EQ(out.rfind("Device supports 32 trunk groups:\n  32 front panel trunks, ", 0), 0u)
        << out;
    EXPECT_NE(out.find("[no matching trunks defined]\n"), std::string::npos) << out;

    ASSERT_EQ(run("trunk add Id=1 Rtag=3 Pbmp=ge5-ge6"), CMD_OK);
    // Members fill the slots in port order, ge5 first. The bitmap entry of the same trunk must
    // agree with them, with bit p standing for port p.
    EXPECT_EQ(tableField(TRUNK_GROUPm, 1, PORT0f), uint32_t(kGe5));
    EXPECT_EQ(tableField(TRUNK_GROUPm, 1, PORT1f), uint32_t(kGe6));
    EXPECT_EQ(tableField(TRUNK_BITMAPm, 1, TRUNK_BITMAP_LOf), (1u << kGe5) | (1u << kGe6));
    // Rtag=3 comes back as the psc name with its number in hex. Since add named no member for dlf,
    // mc or ipmc, those three read "any".
    const std::string line =
        "trunk 1: (front panel, 2 ports)=ge5,ge6 dlf=any mc=any ipmc=any psc=srcdestmac (0x3)\n";
    ASSERT_EQ(run("trunk show", &out), CMD_OK);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find("[no matching"), std::string::npos) << out;
    ASSERT_EQ(run("trunk show Id=1", &out), CMD_OK);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // psc acts on the trunk that add named.
    ASSERT_EQ(run("trunk psc Rtag=4"), CMD_OK);
    ASSERT_EQ(run("trunk show Id=1", &out), CMD_OK);
    EXPECT_NE(out.find(" psc=srcip (0x4)\n"), std::string::npos) << out;
    // Asking for an id without a trunk is no error: the command succeeds and says that nothing
    // matched.
    ASSERT_EQ(run("trunk show Id=5", &out), CMD_OK);
    EXPECT_NE(out.find("[no matching trunks defined]\n"), std::string::npos) << out;

    // A refused replacement keeps the members the trunk had.
    EXPECT_EQ(run("trunk add Id=1 Pbmp=none", &out), CMD_FAIL);
    EXPECT_EQ(out, "TRUNK: ERROR: Invalid parameter\n");
    ASSERT_EQ(run("trunk show Id=1", &out), CMD_OK);
    EXPECT_NE(out.find("trunk 1: (front panel, 2 ports)=ge5,ge6 "), std::string::npos) << out;

    // Taking one of two members leaves a trunk of one port. Removing the whole member list, as
    // done further down, makes the trunk itself disappear.
    ASSERT_EQ(run("trunk remove Id=1 Pbmp=ge5"), CMD_OK);
    ASSERT_EQ(run("trunk show Id=1", &out), CMD_OK);
    EXPECT_NE(out.find("trunk 1: (front panel, 1 ports)=ge6 "), std::string::npos) << out;
    ASSERT_EQ(run("trunk add Id=1 Pbmp=ge5-ge6"), CMD_OK);
    ASSERT_EQ(run("trunk remove Id=1 Pbmp=ge5-ge6"), CMD_OK);
    EXPECT_FALSE(trunkExists(1));
}

TEST_F(ShellTrunkCmd, RefusalsAndFeaturesThisChipLacks) {
    std::string out;
    // Nine ports do not fit the membership record: nothing is created or written.
    EXPECT_EQ(run("trunk add Id=2 Rtag=3 Pbmp=ge0-ge8", &out), CMD_FAIL);
    EXPECT_EQ(out, "TRUNK: ERROR: Invalid parameter\n");
    EXPECT_FALSE(trunkExists(2));
    // Checks the chip's table as well as the API, since a refused add could have left a bitmap
    // behind without a trunk.
    EXPECT_EQ(tableField(TRUNK_BITMAPm, 2, TRUNK_BITMAP_LOf), 0u);
    // A new trunk that the API refuses is removed again.
    EXPECT_EQ(run("trunk add Id=3 Pbmp=none"), CMD_FAIL);
    EXPECT_FALSE(trunkExists(3));

    struct Case {
        const char *line;
        int result;
        const char *text;  // the whole output, or null for the usage
    };
    // The mcast rows differ by the Mac keyword: without it the line ends in usage, with it the
    // command gets as far as looking for the entry and finds none. An unknown subcommand gives
    // usage, but an unknown keyword gives a failure that names it.
    const Case cases[] = {
        {"trunk egress Id=1 Pbmp=ge5", CMD_FAIL, "TRUNK: ERROR: Feature unavailable\n"},
        {"trunk hash set Pbmp=ge5-ge6 HashValue=1", CMD_FAIL,
         "TRUNK: ERROR: Feature unavailable\n"},
        {"trunk hash get Pbmp=ge5", CMD_FAIL, "TRUNK: ERROR: Feature unavailable\n"},
        {"trunk mcast Id=1 Vlanid=1", CMD_USAGE, nullptr},
        {"trunk mcast Id=9 Mac=01:00:5e:00:00:01 Vlanid=1", CMD_FAIL,
         "TRUNK: ERROR: Entry not found\n"},
        {"trunk hash", CMD_USAGE, nullptr},
        {"trunk hash bogus", CMD_USAGE, nullptr},
        {"trunk bogus", CMD_USAGE, nullptr},
        {"trunk", CMD_USAGE, nullptr},
        {"trunk add Id=1 Bogus=1", CMD_FAIL, "TRUNK: Error: Unknown option: Bogus=1\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.line, &out), c.result) << c.line;
        if (c.text != nullptr) {
            EXPECT_EQ(out, c.text) << c.line;
        } else {
            // One line of the usage text is enough to recognise it, so other lines may change
            // without touching this test.
            EXPECT_NE(out.find("trunk psc <Id=val> <Rtag=val>"), std::string::npos) << c.line;
        }
    }
    // Without keywords psc sets nothing; it lists the values it holds and succeeds.
    ASSERT_EQ(run("trunk psc", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Current settings:\n\tId=", 0), 0u) << out;
}

// What a trunk read reports, for the show form's names: one trunk 4 of ge5 and ge6.
int fake_psc = 0;
int fakeTrunkGet(int, int tid, dsw_trunk_add_info_t *t) {
    // The error for the other ids makes them look undefined, so that id 4 can be shown with no
    // trunk on the chip.
    if (tid != 4) return -7;
    dsw_trunk_add_info_t_init(t);
    t->member_count = 2;
    t->member_port[0] = kGe5;
    t->member_port[1] = kGe6;
    t->psc = fake_psc;
    // These are positions in member_port, not port numbers: 1 is shown as ge6, 0 as ge5, and -1 as
    // "any".
    t->dlf_member = 1;
    t->mc_member = 0;
    t->ipmc_member = -1;
    return 0;
}
// Gives the same answer for whichever trunk is asked about. The bitmap is cleared first, so ge6 is
// its one port; writing to word 0 relies on the port number being below 32.
int fakeEgressGet(int, int, pbmp_t *p) {
    *p = pbmp_t{};
    p->pbits[0] = 1u << kGe6;
    return 0;
}

TEST_F(ShellTrunkCmd, ShowNamesCriterionMembersAndEgress) {
    // A copy of the unit's own table with two entries replaced, so that the other API calls still
    // go where they did.
    dsw_dispatch_t fake = *dsw_control[0]->dispatch;
    fake.trunk_get = fakeTrunkGet;
    fake.trunk_egress_get = fakeEgressGet;
    dsw_control[0]->dispatch = &fake;
    struct Case {
        int psc;
        const char *shown;
    };
    // The name comes from the low four bits, while the hex shows the whole value: 0x13 reads like
    // 3, and 0x10 is unknown just as 0 is. The last named value is 9, 10 reads as invalid, and 11
    // lies beyond the names.
    const Case cases[] = {{3, "srcdestmac (0x3)"}, {0x13, "srcdestmac (0x13)"},
                          {0, "unknown (0x0)"},    {11, "unknown (0xb)"},
                          {16, "unknown (0x10)"},  {9, "portflow (0x9)"},
                          {10, "invalid (0xa)"}};
    for (const Case &c : cases) {
        fake_psc = c.psc;
        std::string out;
        ASSERT_EQ(run("trunk show", &out), CMD_OK);
        EXPECT_NE(out.find(std::string("trunk 4: (front panel, 2 ports)=ge5,ge6 dlf=ge6 mc=ge5 "
                                       "ipmc=any psc=") +
                           c.shown + "\ntrunk 4: egress ports=ge6\n"),
                  std::string::npos)
            << out;
    }
}

// Unicast frames to a station learned on a trunk: each flow leaves by one member, always the
// same one.
class ShellTrunkFrames : public ShellTrunkCmd {
  protected:
    void beforeInit() override { ASSERT_EQ(soc_mmu_init(0), 0); }
    void SetUp() override {
        ShellTrunkCmd::SetUp();
        ASSERT_TRUE(switchstart::framePortsUp({kGe5, kGe6, kGe23}));
        // Drops whatever the ports sent while coming up, so that the counts in the test start at
        // zero.
        clear();
    }
    static void clear() {
        for (int p : {kGe5, kGe6, kGe23}) board::clearPeerFrames(p);
    }
    // The type bytes 08 00 mark the frame as IPv4, though the rest is mere filler. Padding to 60
    // bytes plus the 4 of the frame check sequence gives 64, the smallest legal Ethernet frame.
    static board::Frame frame(uint64_t da, uint64_t sa) {
        board::Frame f = testframes::macHeader(da, sa);
        f.insert(f.end(), {0x08, 0x00});
        f.resize(60, 0x5a);
        return board::withFcs(f);
    }
};

TEST_F(ShellTrunkFrames, EachFlowLeavesByOneMember) {
    ASSERT_EQ(run("trunk add Id=1 Rtag=3 Pbmp=ge5-ge6"), CMD_OK);
    const uint64_t station = 0x000a0b0c0d01ull;
    // Sent to the broadcast address, this frame has the station as its source, which is what the
    // switch learns from. Its flooded copies would spoil the counts below, hence the clear after
    // it.
    board::portReceive(kGe5, frame(0xffffffffffffull, station));  // learned on trunk 1
    clear();
    int on5 = 0, on6 = 0;
    // Sixteen flows, with source addresses ending in 01 to 10 hex. The destination stays fixed, so
    // the source alone moves the srcdestmac choice that Rtag=3 selects.
    for (uint64_t sa = 0x000200000001ull; sa < 0x000200000011ull; sa++) {
        std::string first;
        for (int round = 0; round < 2; round++) {
            board::portReceive(kGe23, frame(station, sa));
            const size_t n5 = board::peerFrames(kGe5).size(), n6 = board::peerFrames(kGe6).size();
            // Requires one frame over both members together. This rules out loss and duplicates,
            // and lets the next line name the member from n5 alone.
            ASSERT_EQ(n5 + n6, 1u) << std::hex << sa;
            const std::string member = n5 != 0 ? "ge5" : "ge6";
            if (round == 0) {
                first = member;
                (n5 != 0 ? on5 : on6)++;
            } else {
                // The second frame of a flow must take the member the first one took; the counters
                // go up in the first round alone, so they count flows and not frames.
                EXPECT_EQ(member, first) << std::hex << sa;
            }
            clear();
        }
    }
    // Each flow staying on one port would also hold if one member took them all, so both members
    // must have carried at least one.
    EXPECT_GT(on5, 0);
    EXPECT_GT(on6, 0);
}

class ShellStackCmd : public porttest::ShellPortCmd {};

TEST_F(ShellStackCmd, ModeAndPortFlags) {
    std::string out;
    ASSERT_EQ(run("STACKMode", &out), CMD_OK);
    EXPECT_EQ(out, "Stack flags for unit 0: (0x80)\n    hg \n");
    ASSERT_EQ(run("StackPortGet", &out), CMD_OK);
    EXPECT_EQ(out, "");
    ASSERT_EQ(run("StackPortSet Port=1"), CMD_OK);
    ASSERT_EQ(run("StackPortSet Port=2 Capable=T"), CMD_OK);
    ASSERT_EQ(run("StackPortGet", &out), CMD_OK);
    // 0x82 is enable (0x02) plus hg (0x80). Capable=T on port 2 leads to the same flags as naming
    // port 1 alone.
    EXPECT_EQ(out,
              "Stack flags for unit 0, port 1: (0x82)\n    enable \n    hg \n"
              "Stack flags for unit 0, port 2: (0x82)\n    enable \n    hg \n");
    // Port 5 was left out of the listing above, but asking for it by number prints its flags all
    // the same.
    ASSERT_EQ(run("StackPortGet Port=5", &out), CMD_OK);
    EXPECT_EQ(out, "Stack flags for unit 0, port 5: (0x20)\n    none \n");
    // A negative unit asks for the listing over units, as the call after next shows, and a single
    // port makes no sense with that.
    EXPECT_EQ(run("StackPortGet Unit=-1 Port=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: Can't specify port with unit < 0\n");
    ASSERT_EQ(run("StackPortGet Unit=-1", &out), CMD_OK);
    EXPECT_NE(out.find("Stack flags for unit 0, port 2: (0x82)\n"), std::string::npos) << out;

    EXPECT_EQ(run("StackPortSet Port=1 Simplex=T Duplex=T", &out), CMD_FAIL);
    // 0x1a is enable (0x02) plus simplex and duplex (0x18 together), a pair the API refuses.
    EXPECT_EQ(out, "ERROR: stk_port_set unit 0 port 1 flags 0x1a: Invalid parameter\n");
    EXPECT_EQ(run("StackPortSet Capable=T", &out), CMD_USAGE);
    EXPECT_EQ(out.rfind("ERROR: Must specify port number > 0\n", 0), 0u) << out;
    EXPECT_NE(out.find("StackPortSet Port=<n> [Unit=<n>]"), std::string::npos) << out;
    EXPECT_EQ(run("StackPortSet Port=x"), CMD_USAGE);
    ASSERT_EQ(run("STACKMode SL=F"), CMD_OK);
    // Disabling both ports empties the listing again, which returns it to the state at the start
    // of the test.
    ASSERT_EQ(run("StackPortSet Port=1 Enable=F"), CMD_OK);
    ASSERT_EQ(run("StackPortSet Port=2 Enable=F"), CMD_OK);
    ASSERT_EQ(run("StackPortGet", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("STACKMode SL=maybe"), CMD_USAGE);
}

TEST_F(ShellStackCmd, ModuleIdAndHopCount) {
    std::string out;
    ASSERT_EQ(run("STKMode", &out), CMD_OK);
    EXPECT_EQ(out, "STKMode: unit 0: module id 0\n");
    ASSERT_EQ(run("STKMode Modid=3"), CMD_OK);
    // The module id is kept in the port table, and the entry of ge5 serves as the sample. Setting
    // it back to 0 further down is checked in the same entry.
    EXPECT_EQ(tableField(PORT_TABm, kGe5, MY_MODIDf), 3u);
    ASSERT_EQ(run("STKMode", &out), CMD_OK);
    EXPECT_EQ(out, "STKMode: unit 0: module id 3\n");
    ASSERT_EQ(run("STKMode Modid=0 ModPortClear=T"), CMD_OK);
    EXPECT_EQ(tableField(PORT_TABm, kGe5, MY_MODIDf), 0u);
    EXPECT_EQ(run("STKMode SLCount=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "STKMode: ERROR: dsw_stk_sl_simplex_count_set: Feature unavailable\n");
    // A count of 40 is rejected as a bad value, while 1 gets as far as the missing feature, so the
    // two errors tell a range fault from a lack of support.
    EXPECT_EQ(run("STKMode SLCount=40", &out), CMD_FAIL);
    EXPECT_EQ(out, "STKMode: ERROR: dsw_stk_sl_simplex_count_set: Invalid parameter\n");
    EXPECT_EQ(run("STKMode Modid=x", &out), CMD_FAIL);
    EXPECT_EQ(out, "STKMode: Invalid argument: Modid=x\n");
    ASSERT_EQ(run("STKMode SimplexPorts=ge0 DuplexPorts=ge1"), CMD_OK);
}

TEST(StackReport, FlagLines) {
    struct Case {
        int port;
        uint32_t flags;
        const char *text;
    };
    // Names print in bit order, up to five to a line, and a line without names is left out. 0x2c5
    // is 0x200+0x80+0x40+0x04+0x01: capable and inactive fall in the first five bits, sl, hg and
    // no_link in the next five. The port is named just when it is above 0, and flags of 0 leave
    // the heading alone.
    const Case cases[] = {
        {5, 0x2c5,
         "Stack flags for unit 0, port 5: (0x2c5)\n    capable inactive \n"
         "    sl hg no_link \n"},
        {0, 0x18, "Stack flags for unit 0: (0x18)\n    simplex duplex \n"},
        {-1, 0x120, "Stack flags for unit 0: (0x120)\n    none internal \n"},
        {3, 0, "Stack flags for unit 0, port 3: (0x0)\n"},
    };
    for (const Case &c : cases) {
        qeltest::CaptureStdout cap;
        _report_flags(0, c.port, c.flags);
        EXPECT_EQ(cap.text(), c.text) << c.flags;
    }
}

class ShellModmapCmd : public porttest::ShellPortCmd {};

TEST_F(ShellModmapCmd, EveryMapCallIsUnavailable) {
    std::string out;
    // Without a port, show walks the ports and stops at the first failure, so ge0 is the one
    // named.
    EXPECT_EQ(run("ModMap show", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: ModMap show port ge0 failed: Feature unavailable\n");
    // ge5 is no stack port: it drops out of the kept bitmap and nothing is called.
    ASSERT_EQ(run("ModMap enable PortBitMap=ge5", &out), CMD_OK);
    EXPECT_EQ(out, "");
    ASSERT_EQ(run("ModMap disable", &out), CMD_OK);
    // The zero bitmap confirms that ge5 was not kept by the enable before it.
    EXPECT_EQ(out, "Current settings:\n\tPortBitMap=0x0000000000000000, none\n");
    EXPECT_EQ(run("ModMap group set Group=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: ModMap set failed: Feature unavailable\n");
    EXPECT_EQ(run("ModMap group show", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: ModMap show failed: Feature unavailable\n");
    EXPECT_EQ(run("ModMap lmod get Port=ge1", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: ModMap get port ge1 failed: Feature unavailable\n");
    // group show kept every stack port: smod get walks them and fails on the first.
    EXPECT_EQ(run("ModMap smod get FModule=2", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: ModMap get failed: Feature unavailable\n");
    // Blanks around the equals sign split it into separate words, so the command meets a bare
    // "PortBitMap" and refuses it as an option.
    EXPECT_EQ(run("ModMap enable PortBitMap = all", &out), CMD_FAIL);
    EXPECT_EQ(out, "ModMap: Error: Unknown option: PortBitMap\n");
}

TEST_F(ShellModmapCmd, FormsWithoutKeywordsAndUsage) {
    std::string out;
    // Given no keywords, these forms print their settings and return success, although the calls
    // behind them are unavailable on this chip.
    for (const char *form :
         {"enable", "disable", "lmod set", "lmod get", "smod set", "smod get", "group set"}) {
        ASSERT_EQ(run(std::string("ModMap ") + form, &out), CMD_OK) << form;
        EXPECT_EQ(out.rfind("Current settings:\n", 0), 0u) << form << ": " << out;
    }
    // A verb is tied to its group: smod has no show, and group has show but no get, so both end in
    // usage like an unknown word.
    for (const char *line :
         {"ModMap", "ModMap lmod", "ModMap smod show", "ModMap group get", "ModMap bogus"}) {
        EXPECT_EQ(run(line, &out), CMD_USAGE) << line;
        EXPECT_NE(out.find("modmap group show\n"), std::string::npos) << line;
    }
}

}  // namespace
