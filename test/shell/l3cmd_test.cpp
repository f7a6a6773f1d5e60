// L3 on unit 0 over the chip model: the frame's words and dispatch, interfaces, hosts and routes
// whose field-processor rules route frames (made by scapy, read back by tshark), egress objects
// and the shell variable they set, tunnels and DSCP maps; through a recording dispatch, the
// records the forms hand the API and the failures they report; and the ECMP hash against
// crcmod's CRC.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/l3/l3_module.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "shell/commands.h"
#include "shell/l3/l3.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "soc/chip.h"
#include "soc/hash/hash.h"
#include "soc/reg.h"
#include "test/chip/dir56218_10g.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/shell/file_fixture.h"
#include "test/shell/handler_run.h"
#include "test/shell/reg_override.h"
#include "test/shell/shell_lines.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"
#include "test/support/text_match.h"

namespace {

// ---- the recording dispatch ------------------------------------------------------------------

std::vector<dsw_l3_route_t> &routesAdded() {
    // The list is a function-local static so that the dispatch's lambdas, which capture nothing,
    // can reach it. It outlives a test, which is why SetUp empties it.
    static std::vector<dsw_l3_route_t> r;
    return r;
}

std::vector<dsw_l3_tunnel_terminator_t> &terminatorsAdded() {
    static std::vector<dsw_l3_tunnel_terminator_t> t;
    return t;
}

// Each record pairs the interface id with a copy of the initiator, since the API passes the
// interface as a separate argument.
std::vector<std::pair<int, dsw_l3_tunnel_initiator_t>> &initiatorsSet() {
    static std::vector<std::pair<int, dsw_l3_tunnel_initiator_t>> t;
    return t;
}

// The first of each pair is the call's flags argument, kept apart from the flags field inside the
// egress object: the tests check the two separately.
std::vector<std::pair<uint32_t, dsw_l3_egress_t>> &egressCreated() {
    static std::vector<std::pair<uint32_t, dsw_l3_egress_t>> e;
    return e;
}

// The table starts as a copy of the ESW dispatch, so calls not replaced below still reach the
// driver. It is static because the unit's control keeps the returned pointer after this function
// ends; TearDown puts the real table back.
const dsw_dispatch_t *recorder() {
    static dsw_dispatch_t t = [] {
        dsw_dispatch_t d = dsw_esw_dispatch;
        // The lambda must stay free of captures, or it would not convert to the dispatch's plain
        // function pointer. It stores a copy of the route, so the record does not depend on how
        // long the caller's struct lives.
        d.l3_route_add = [](int, dsw_l3_route_t *r) {
            routesAdded().push_back(*r);
            return 0;
        };
        d.l3_tunnel_terminator_add = [](int, dsw_l3_tunnel_terminator_t *t) {
            terminatorsAdded().push_back(*t);
            return 0;
        };
        d.l3_tunnel_initiator_set = [](int, dsw_l3_intf_t *i, dsw_l3_tunnel_initiator_t *t) {
            initiatorsSet().push_back({i->intf_id, *t});
            return 0;
        };
        // The loop runs on after a match, so the last set for an interface wins. For an interface
        // without a record the caller's struct is left as it was and the call still succeeds.
        d.l3_tunnel_initiator_get = [](int, dsw_l3_intf_t *i, dsw_l3_tunnel_initiator_t *t) {
            for (const auto &e : initiatorsSet()) {
                if (e.first == i->intf_id) *t = e.second;
            }
            return 0;
        };
        d.l3_egress_create = [](int, uint32_t flags, dsw_l3_egress_t *e, int *id) {
            egressCreated().push_back({flags, *e});
            // A negative id asks for a new object and gets the fixed 100007. An id the caller gave
            // is left alone, as when EgrId=100007 replaces an object.
            if (*id < 0) *id = 100007;
            return 0;
        };
        // The shell prints -17 as "Feature not initialized" and the -16 below as "Feature
        // unavailable"; the different codes show that each form reports what the API returned.
        d.l3_defip_delete_all = [](int) { return -17; };
        d.l3_ip_delete_all = [](int) { return -17; };
        d.l3_route_age = [](int, uint32_t, dsw_l3_route_traverse_cb, void *) { return -16; };
        // One host is reported whatever range is asked for, at the index the caller starts from:
        // "l3 l3table show 5" therefore lists it as entry 5. The trunk flag gives the "3t" in that
        // line, and the 0x4 bit its "y".
        d.l3_host_traverse = [](int unit, uint32_t, uint32_t start, uint32_t,
                                dsw_l3_host_traverse_cb cb, void *u) {
            dsw_l3_host_t h = {};
            h.ip_addr = 0x0a000001;
            h.flags = L3_TRUNK | 0x4;
            h.port_tgid = 3;
            cb(unit, int(start), &h, u);
            return 0;
        };
        return d;
    }();
    return &t;
}

// ---- the fixture -----------------------------------------------------------------------------

class L3Shell : public shelltest::WithUnitDevice<dswtest::DswTest> {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        // The record lists last as long as the process, so without these calls a test that counts
        // records would also count those of a test run before it.
        routesAdded().clear();
        terminatorsAdded().clear();
        initiatorsSet().clear();
        egressCreated().clear();
    }
    void TearDown() override {
        // The driver's table goes back before the cleanup that follows, even when a failed
        // assertion ended the test early. The control pointer is checked because TearDown also
        // runs after a SetUp that failed.
        if (dsw_control[0] != nullptr) dsw_control[0]->dispatch = &dsw_esw_dispatch;
        dsw_l3_cleanup(0);
        board::resetPorts();
        DswTest::TearDown();
    }
    // The line goes straight to the handler, not through the shell. Usage text and the warning
    // about excess words are therefore not seen here; tests that want them use shelltest::runLine.
    static int run(const std::string &line, std::string *out = nullptr) {
        soctest::clearMessages();
        return shelltest::runHandler(if_l3, line, out);
    }
    // A failure is recorded with the line and its output, but the test goes on, and the caller
    // still gets the output to look at.
    static std::string ok(const std::string &line) {
        std::string out;
        EXPECT_EQ(run(line, &out), CMD_OK) << line << "\n" << out;
        return out;
    }
    static int port(const char *name) {
        int p = -1;
        EXPECT_EQ(parse_port(0, name, &p), 0) << name;
        return p;
    }
    // The router: interface 1 (MAC ...:01 in VLAN 10, which holds ge5 untagged and ge23).
    void router() {
        // A port bitmap holds 32 ports to a word: port 24 is bit 24 of word 0, and a port 33 would
        // be bit 1 of word 1.
        pbmp_t members = {}, untagged = {};
        for (int p : {port("ge5"), port("ge23")}) members.pbits[p / 32] |= 1u << (p % 32);
        // Only ge5 is untagged. Frames leave ge23 with their tag, which is how tshark can read
        // VLAN 10 from them.
        untagged.pbits[port("ge5") / 32] |= 1u << (port("ge5") % 32);
        // An ASSERT that fails here ends only this helper, and the calling test runs on without a
        // complete router.
        ASSERT_EQ(dsw_vlan_create(0, 10), 0);
        ASSERT_EQ(dsw_vlan_port_add(0, 10, members, untagged), 0);
        // Untagged frames that come in on ge5 are put in VLAN 10 by this setting, which is the
        // VLAN of the router's interface.
        ASSERT_EQ(dsw_port_untagged_vlan_set(0, port("ge5"), 10), 0);
        ok("l3 intf add Vlan=10 Mac=00:00:00:00:00:01 INtf=1");
    }
    void routedAsTsharkReads(const std::string &name, const std::string &add,
                             const std::string &want);
};

std::vector<uint8_t> frame(const std::string &name) {
    // The static makes the script run once per process, at the first call. A name that is not
    // found gives an empty vector, which routedAsTsharkReads takes as its reason to skip.
    static const auto frames = rxtest::scapyFramesOf("test/shell/l3_frames.py");
    const auto it = frames.find(name);
    return it == frames.end() ? std::vector<uint8_t>() : it->second;
}

// What tshark reads of the frames ge23 sent while `run` ran: DA, SA, VLAN, destination, TTL.
std::string sentOnGe23(int out, const std::function<void()> &run) {
    // The directory has to stay in scope until tshark has run, since the capture file lies in it.
    qeltest::TempDir dir;
    const std::string pcap = dir.file("out.pcap");
    std::string err;
    EXPECT_TRUE(board::setFarEndPath(out, board::FarEnd::pcap, pcap, &err)) << err;
    run();
    // The port goes back to its peer before tshark opens the file, so the capture is over by the
    // time it is read.
    EXPECT_TRUE(board::setFarEnd(out, board::FarEnd::peer));
    // The output is one line per frame with tab-separated fields. A caller that compares it with a
    // single line therefore also checks that exactly one frame left the port. The eth.fcs setting
    // makes tshark take the last four bytes as the checksum, not as payload.
    return qeltest::runCommand("tshark -r " + pcap +
                               " -o eth.fcs:Always -T fields -e eth.dst -e eth.src -e vlan.id"
                               " -e ip.dst -e ip.ttl 2>/dev/null")
        .output;
}

// The frame `name` (made by scapy) from ge5, after the router and the shell line `add` (a host or
// a route), as it left ge23: what tshark reads of it is `want`.
void L3Shell::routedAsTsharkReads(const std::string &name, const std::string &add,
                                  const std::string &want) {
    // GTEST_SKIP returns from this function only. The tests that call it do nothing afterwards,
    // and code added after such a call would run even when the test is skipped.
    if (frame(name).empty()) GTEST_SKIP() << "python3-scapy missing";
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    router();
    ok(add);
    const int ge23 = port("ge23");
    // The ports come up only after the router and the host or route are in place, and before the
    // frame is handed in.
    ASSERT_TRUE(switchstart::framePortsUp({port("ge5"), ge23}));
    EXPECT_EQ(
        sentOnGe23(ge23, [&] { board::portReceive(port("ge5"), board::withFcs(frame(name))); }),
        want);
}

// ---- the frame -------------------------------------------------------------------------------

TEST_F(L3Shell, WordsAreWholeAndActionsBelongToTheirObject) {
    // A null `out` means that the output is not compared; an empty string means that the line must
    // print nothing.
    struct Case {
        const char *line;
        int result;
        const char *out;
    };
    // Words are not shortened ("tab", "sh"), but their letter case does not matter, as the last
    // line shows. An action that exists for one object is refused for another: "find" works for
    // egress and not for intf, "untag" for l3table and not for ip6host. The usage results print
    // nothing because the handler only returns the code and leaves the text to the shell.
    const Case cases[] = {
        {"l3", CMD_USAGE, ""},
        {"l3 l3table", CMD_USAGE, ""},
        {"l3 l3tab show", CMD_USAGE, ""},
        {"l3 l3table sh", CMD_USAGE, ""},
        {"l3 l3table update", CMD_USAGE, ""},
        {"l3 l3table bogus", CMD_USAGE, ""},
        {"l3 bogus show", CMD_USAGE, ""},
        {"l3 intf find", CMD_USAGE, ""},
        {"l3 ip6host untag", CMD_USAGE, ""},
        {"l3 ip6route ecmp", CMD_USAGE, ""},
        {"l3 tunnel_init add", CMD_USAGE, ""},
        {"l3 tunnel_term set", CMD_USAGE, ""},
        {"l3 dscp_map clear", CMD_USAGE, ""},
        {"l3 multipath age", CMD_OK, "Unsupported command. \n"},
        {"l3 prefix_map find", CMD_OK, "Unsupported command. \n"},
        // The LPM check prints only under the L3 debug class; the prefix map answers -16 here.
        {"l3 defip check cmp", CMD_OK, ""},
        {"l3 prefix_map show", CMD_FAIL,
         "l3: Error reading prefix map entry: Feature unavailable\n"},
        {"L3 L3TABLE SHOW 0", CMD_OK, nullptr},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.result) << c.line;
        if (c.out != nullptr) {
            EXPECT_EQ(out, c.out) << c.line;
        }
    }
}

TEST_F(L3Shell, InitAndDetachReportButSucceed) {
    // After the first detach the table can't be read, yet a second detach still succeeds.
    ok("l3 detach");
    std::string out;
    EXPECT_EQ(run("l3 l3table show", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error L3 accessing: Feature not initialized\n");
    EXPECT_EQ(run("l3 detach", &out), CMD_OK);
    // The excess word stays for the shell to warn about.
    cmdlist_init();
    // This line does two jobs: it checks the warning, and it initializes L3 again after the
    // detach, without which the final "l3 l3table show" would fail.
    EXPECT_EQ(shelltest::runLine(0, "l3 init extra", &out), CMD_OK);
    EXPECT_NE(out.find("WARNING: excess arguments ignored beginning with 'extra'"),
              std::string::npos)
        << out;
    // A usage error shows the usage text, one entry per form.
    shelltest::runLine(0, "l3 l3table", &out);
    // The usage comes from the shell when the handler returns CMD_USAGE, so it is checked through
    // runLine and not through run().
    EXPECT_NE(out.find("Usages:\n\tl3 init\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tl3 prefix_map show\n\t       - Show ip6 prefix map to IPv4 entry\n"),
              std::string::npos)
        << out;
    ok("l3 l3table show");
}

// ---- interfaces ------------------------------------------------------------------------------

TEST_F(L3Shell, InterfacesAreCreatedListedAndCleared) {
    router();
    // The chip's interface entry and the router MAC's L2 entry.
    dsw_l3_intf_t intf = {};
    // The interface id is the key of the lookup; the call fills in the other fields.
    intf.intf_id = 1;
    ASSERT_EQ(dsw_l3_intf_get(0, &intf), 0);
    EXPECT_EQ(intf.vlan, 10);
    const uint8_t mac[6] = {0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(intf.mac_addr, mac, 6), 0);
    // The interface add also has to enter its MAC in the L2 table under VLAN 10. The cast is there
    // because the call takes a non-const pointer.
    dsw_l2_addr_t l2;
    EXPECT_EQ(dsw_l2_addr_get(0, const_cast<uint8_t *>(mac), 10, &l2), 0);

    std::string out = ok("l3 intf show");
    // The free count, MTU, TTL and tunnel columns may hold any number, while the rest is fixed. As
    // the whole output must match, a second interface line, such as the one for the CPU next hop,
    // would fail the test.
    const std::string listing(
        "Free L3INTF entries: [0-9]+\n"
        "Unit  Intf  VRF Group VLAN    Source Mac     MTU TTL Tunnel\n"
        "-{59}\n"
        "0     1     0     0     10   00:00:00:00:00:01  [0-9]+ +[0-9]+ +"
        "[0-9]+ *\n");
    EXPECT_TRUE(qeltest::fullMatch(out, listing)) << out;
    // With a single interface to show, the filtered listing equals the full one, down to the
    // header and the free count.
    EXPECT_EQ(ok("l3 intf show INtf=1"), out);
    // The two failures differ: 300 is outside the range of interface ids and is refused by its
    // number, while 7 is a possible id that no interface has.
    EXPECT_EQ(run("l3 intf show INtf=300", &out), CMD_FAIL);
    EXPECT_EQ(out, "Invalid interface index: 300\n");
    EXPECT_EQ(run("l3 intf show INtf=7", &out), CMD_FAIL);
    EXPECT_NE(out.find("Error L3 interface 7: Entry not found\n"), std::string::npos) << out;

    // Three refusals in turn: no parameter at all, a keyword this form does not know, and a
    // well-formed id that the API can't find.
    EXPECT_EQ(run("l3 intf delete", &out), CMD_FAIL);
    EXPECT_EQ(out, "Expected command parameters: Intf=id\n");
    EXPECT_EQ(run("l3 intf delete Vlan=3", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error: Unknown option: Vlan=3\n");
    EXPECT_EQ(run("l3 intf delete INtf=9", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error (Entry not found) destroy interface (9)\n");

    ok("l3 intf add Vlan=10 Mac=00:00:00:00:00:02 INtf=2");
    ok("l3 intf clear");
    // Only the CPU next hop's interface, the last, is left; the listing never shows it.
    dsw_l3_info_t info = {};
    ASSERT_EQ(dsw_l3_info(0, &info), 0);
    // The test reads words[7] as the number of interfaces in use and words[2] as the size of their
    // table, so the last interface has the id words[2] - 1.
    EXPECT_EQ(info.words[7], 1);
    intf = {};
    intf.intf_id = info.words[2] - 1;
    EXPECT_EQ(dsw_l3_intf_get(0, &intf), 0);
    out = ok("l3 intf show");
    // With no interface to show, the column header is left out as well, and so its absence proves
    // the listing empty.
    EXPECT_EQ(out.find("Unit  Intf"), std::string::npos) << out;
}

// ---- hosts -----------------------------------------------------------------------------------

// The host's frame from ge5 as it left ge23, read by tshark: the host's MAC, the router's, VLAN
// 10, the address, the TTL one less.
TEST_F(L3Shell, AHostRoutesAFrameAsTsharkReadsIt) {
    // The shell lines give the port by number: Port=24 is ge23, the port on which the routed frame
    // is captured.
    routedAsTsharkReads("host", "l3 l3table add IP=10.0.0.1 Mac=00:00:00:00:00:22 INtf=1 Port=24",
                        "00:00:00:00:00:22\t00:00:00:00:00:01\t10\t10.0.0.1\t63\n");
}

TEST_F(L3Shell, AHostIsListedAndDeleted) {
    router();
    ok("l3 l3table add IP=10.0.0.1 Mac=00:00:00:00:00:22 INtf=1 Port=24");
    std::string out = ok("l3 l3table show");
    // The first group is the free count and the second the entry's index, which the next show line
    // uses. The index is not fixed in the test because the driver chooses it.
    const std::string listing(
        "Unit 0, free L3 table entries: ([0-9]+)\n"
        "Entry VRF IP address       Mac Address           INTF MOD PORT HIT\n"
        "([0-9]+) +0    10\\.0\\.0\\.1         00:00:00:00:00:22     "
        "1    0   24     n\n");
    qeltest::Groups m;
    ASSERT_TRUE(qeltest::fullMatch(out, listing, &m)) << out;
    EXPECT_EQ(ok("l3 l3table show " + m[2]), out);

    EXPECT_EQ(run("l3 l3table show abc", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Invalid number: abc\n");
    dsw_l3_info_t info = {};
    ASSERT_EQ(dsw_l3_info(0, &info), 0);
    const int last = info.words[4];
    // The entry numbers run from 0 to words[4] inclusive, so words[4] + 1 is the smallest number
    // that is refused.
    EXPECT_EQ(run("l3 l3table show " + std::to_string(last + 1), &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error: Illegal entry number (0 to " + std::to_string(last) + ")\n");

    // Without parameters the form prints its settings and deletes nothing: the host is still there
    // for the delete further down. The address of the earlier add is not remembered either, as IP
    // shows 0.0.0.0.
    EXPECT_EQ(ok("l3 l3table delete"), "Current settings:\n\tVRF=0\n\tIP=0.0.0.0\n");
    EXPECT_EQ(run("l3 l3table delete IP=10.0.0.9", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error destroy 10.0.0.9 from L3 table: Entry not found\n");
    ok("l3 l3table delete IP=10.0.0.1");
    out = ok("l3 l3table show");
    EXPECT_EQ(out.find("10.0.0.1"), std::string::npos) << out;
    EXPECT_EQ(run("l3 l3table conflict DIP=10.0.0.1", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR l3: getting l3 conflicts Feature unavailable\n");
    ok("l3 l3table untag");
}

TEST_F(L3Shell, HostKeywordsAndIpv6Hosts) {
    router();
    // Trunk takes precedence over Port when both are given: port_tgid holds the trunk 3, not the
    // port 7, and the listing marks it "3t".
    ok("l3 l3table add IP=10.0.0.2 Mac=00:00:00:00:00:23 INtf=1 Trunk=3 Port=7");
    dsw_l3_host_t h = {};
    h.ip_addr = 0x0a000002;
    ASSERT_EQ(dsw_l3_host_find(0, &h), 0);
    EXPECT_EQ(h.port_tgid, 3);
    EXPECT_NE(h.flags & L3_TRUNK, 0u);
    EXPECT_NE(ok("l3 l3table show").find("    3t    n\n"), std::string::npos);

    std::string out;
    // The last octet is above 255, so the address does not parse and the line fails before any
    // host is added.
    EXPECT_EQ(run("l3 l3table add IP=10.0.0.300", &out), CMD_FAIL);
    ok("l3 ip6host add IP=2001:0db8:0:0:0:0:0:1 Mac=00:00:00:00:00:22 INtf=1 Port=24");
    out = ok("l3 ip6host show");
    // rfind with position 0 can match only at the very start, so the result 0 means "begins with".
    // The other tests use it the same way.
    EXPECT_EQ(out.rfind("Unit 0, free IPv6 table entries: ", 0), 0u) << out;
    EXPECT_NE(out.find("\nEntry VRF IP address                                   Mac Address     "
                       "   INTF MOD PORT HIT\n"),
              std::string::npos)
        << out;
    // The listing writes each group of the address with four digits and does not shorten runs of
    // zeros.
    EXPECT_NE(out.find(" 2001:0db8:0000:0000:0000:0000:0000:0001   "), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 6), "   n\n\n") << out;
    // The IPv4 host from the start of the test is still in the table, but the IPv6 listing has to
    // leave it out.
    EXPECT_EQ(out.find("10.0.0.2"), std::string::npos) << out;
    ok("l3 ip6host delete IP=2001:0db8:0:0:0:0:0:1");
    EXPECT_EQ(run("l3 ip6host delete IP=2001:0db8:0:0:0:0:0:1", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error deleting from L3 table Entry not found\n");
    ok("l3 ip6host clear");
    // Ageing with no IPv6 host left is not an error.
    ok("l3 ip6host age");
    ok("l3 l3table clear");
    EXPECT_EQ(dsw_l3_host_find(0, &h), SOC_E_NOT_FOUND);
}

TEST_F(L3Shell, AgeingTakesTheHitBitAndReportsWhatAgedOut) {
    router();
    ok("l3 l3table add IP=10.0.0.1 Mac=00:00:00:00:00:22 INtf=1 Port=24");
    // Not hit since it was added: it ages out at once.
    EXPECT_EQ(ok("l3 l3table age"), "IP Address 0xa000001 age out\n");
    EXPECT_EQ(ok("l3 l3table age"), "");
}

// ---- egress objects and multipath ------------------------------------------------------------

TEST_F(L3Shell, EgressObjectsNeedTheEgressModeAndSetTheVariable) {
    router();
    std::string out;
    EXPECT_EQ(run("l3 egress add Mac=00:00:00:00:00:22 INtf=1 Port=24", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error creating egress object entry: Operation disabled\n");
    // The commands have to be registered before runLine can find them; run() does not need this,
    // as it calls the L3 handler directly.
    cmdlist_init();
    ASSERT_EQ(shelltest::runLine(0, "SwitchControl L3EgressMode=1", &out), CMD_OK) << out;
    // In a script the id goes into the script's own scope, where its next line sees it.
    var_unset("egr_object_id", 1, 1, 0);
    shelltest::RamDisk disk("L3S:", 64);
    // The second line of the script echoes the variable, so the output itself shows that the id
    // was visible inside the script.
    ASSERT_TRUE(shelltest::putFile("L3S:/egr.soc",
                                   "l3 egress add Mac=00:00:00:00:00:22 INtf=1 Port=24\n"
                                   "echo id=$egr_object_id\n"));
    ASSERT_EQ(shelltest::runLine(0, "rcload L3S:/egr.soc", &out), CMD_OK) << out;
    // The variable was unset before the script ran, so finding none now proves that the script's
    // copy ended with the script and nothing was set globally.
    EXPECT_EQ(var_get("egr_object_id"), nullptr);
    qeltest::Groups m;
    ASSERT_TRUE(qeltest::fullMatch(out,
                                   "New egress object index: (1000[0-9][0-9])\n"
                                   "Environment variable \\(egr_object_id\\) was set\n"
                                   "id=([0-9]+)\n",
                                   &m))
        << out;
    const std::string id = m[1];
    // The first group is the id the command printed and the second the one the script read from
    // the variable.
    EXPECT_EQ(m[2], id);

    out = ok("l3 egress show");
    EXPECT_EQ(out, "Entry  Mac                 Vlan INTF PORT MOD MPLS_LABEL\n" + id +
                       "  00:00:00:00:00:22   10    1    24    0 0\n");
    EXPECT_EQ(ok("l3 egress show " + id), out);
    EXPECT_EQ(
        ok("l3 egress find Mac=00:00:00:00:00:22 INtf=1 Port=24"),
        "Egress object interface id: " + id + "\nEnvironment variable (egr_object_id) was set\n");
    // Outside a script it is set globally.
    ASSERT_NE(var_get("egr_object_id"), nullptr);
    EXPECT_EQ(std::string(var_get("egr_object_id")), id);
    // A search without a match still returns CMD_OK and reports it only in the text, unlike a show
    // or delete of an id that does not exist.
    EXPECT_EQ(ok("l3 egress find Mac=00:00:00:00:00:33 INtf=1 Port=24"),
              "l3: Couldn't find entry\n");
    EXPECT_EQ(run("l3 egress show x1", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Invalid number: x1\n");

    // Replaced in place by its id.
    EXPECT_EQ(
        ok("l3 egress add Mac=00:00:00:00:00:44 INtf=1 Port=24 EgrId=" + id),
        "New egress object index: " + id + "\nEnvironment variable (egr_object_id) was set\n");
    // The id is the same as before and now shows the new MAC, so the object was changed and not
    // added a second time.
    EXPECT_NE(ok("l3 egress show " + id).find("00:00:00:00:00:44"), std::string::npos);

    EXPECT_EQ(run("l3 egress delete", &out), CMD_FAIL);
    // The "(null)" is how the missing argument is printed in the message; the test keeps that text
    // as it stands.
    EXPECT_EQ(out, "l3: Invalid arguments: (null)\n");
    EXPECT_EQ(run("l3 egress delete one", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Invalid number: one\n");
    ok("l3 egress delete " + id);
    EXPECT_EQ(run("l3 egress show " + id, &out), CMD_FAIL);
    // The header is printed before the entry is read, so a failed show still begins with it and
    // the error follows.
    EXPECT_EQ(out.rfind("Entry  Mac", 0), 0u) << out;
    EXPECT_NE(out.find("l3: Error reading egress object entry: "), std::string::npos) << out;

    // The member ids need not exist here: the API refuses multipath as a whole on this chip. The
    // "abc" of the delete below is refused by the shell before the API is called.
    EXPECT_EQ(run("l3 multipath add Size=2 Intf0=100001 Intf1=100002", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error creating mpath egress object entry: Feature unavailable\n");
    EXPECT_EQ(run("l3 multipath delete abc", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Invalid object id: abc\n");
    EXPECT_EQ(run("l3 multipath insert EgrId=200001 INtf=100001", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error adding interface to egress obj: Feature unavailable\n");
}

TEST_F(L3Shell, MultipathMembersGoElevenThenTenALine) {
    int members[25];
    for (int i = 0; i < 25; ++i) members[i] = 100000 + i;
    qeltest::CaptureStdout cap;
    _l3_cmd_egress_mpath_obj_print(0, 200001, 25, members, nullptr);
    std::string want = "Multipath Egress Object 200001\nInterfaces:";
    for (int i = 0; i < 25; ++i) {
        want += " " + std::to_string(100000 + i);
        // The breaks come after the members with index 10 and 20. With 25 members the lines
        // therefore hold indexes 0 to 10, 11 to 20 and 21 to 24: eleven, ten and four members.
        if (i == 10 || i == 20) want += "\n           ";
    }
    EXPECT_EQ(cap.text(), want + "\n");
}

// ---- routes ----------------------------------------------------------------------------------

// A frame into the route from ge5 as it left ge23, read by tshark.
TEST_F(L3Shell, ARouteRoutesAFrameAsTsharkReadsIt) {
    routedAsTsharkReads(
        "route", "l3 defip add IP=10.1.0.0 MaSk=255.255.0.0 INtf=1 Mac=00:00:00:00:00:22 Port=24",
        "00:00:00:00:00:22\t00:00:00:00:00:01\t10\t10.1.2.3\t63\n");
}

TEST_F(L3Shell, ARouteIsListedAndDeleted) {
    router();
    ok("l3 defip add IP=10.1.0.0 MaSk=255.255.0.0 INtf=1 Mac=00:00:00:00:00:22 Port=24");
    dsw_l3_info_t info = {};
    ASSERT_EQ(dsw_l3_info(0, &info), 0);
    const std::string out = ok("l3 defip show");
    EXPECT_EQ(
        out.rfind("Unit 0, Total Number of DEFIP entries: " + std::to_string(info.words[5] + 1) +
                      "\nFree DEFIP entries: " + std::to_string(info.words[5] - info.words[9]) +
                      "\n#     VRF     Net addr             Next Hop Mac        INTF MODID "
                      "PORT PRIO HIT VLAN\n",
                  0),
        0u)
        << out;
    EXPECT_TRUE(qeltest::search(out,
                                "\n[0-9]+ +0        10\\.1\\.0\\.0/16 +"
                                "00:00:00:00:00:22    1    0    24     0  n\n"))
        << out;
    std::string text;
    // The whole word has to be a number: "1x" is refused and not read as 1.
    EXPECT_EQ(run("l3 defip show 1x", &text), CMD_FAIL);
    EXPECT_EQ(text, "l3: Invalid entry number: 1x\n");
    EXPECT_EQ(run("l3 defip delete IP=10.2.0.0 MaSk=255.255.0.0", &text), CMD_FAIL);
    EXPECT_EQ(text, "l3: Error deleting 10.2.0.0 from DEF IP table: Entry not found\n");
    ok("l3 defip delete IP=10.1.0.0 MaSk=255.255.0.0");
    EXPECT_EQ(ok("l3 defip show").find("10.1.0.0"), std::string::npos);
}

// Hosts and routes are rules of one shared set here: each listing counts what both take, up to
// the full set, where the listings show none free and another route is refused.
TEST_F(L3Shell, BothListingsCountTheRulesHostsAndRoutesShare) {
    router();
    dsw_l3_info_t info = {};
    ASSERT_EQ(dsw_l3_info(0, &info), 0);
    const int rules = info.words[5];
    // Hosts and routes report the same limit because they draw on the same rules. The counts below
    // rest on this.
    ASSERT_EQ(info.words[4], rules);
    auto free_counts = [] {
        qeltest::Groups h, r;
        EXPECT_TRUE(qeltest::search(ok("l3 l3table show"),
                                    "^Unit 0, free L3 table entries: ([0-9]+)\n", &h));
        EXPECT_TRUE(qeltest::search(ok("l3 defip show"), "\nFree DEFIP entries: ([0-9]+)\n", &r));
        // If a pattern does not match, its count becomes -1, so the comparison fails with readable
        // values and std::stoi is never given a missing group.
        return std::make_pair(h.size() > 1 ? std::stoi(h[1]) : -1,
                              r.size() > 1 ? std::stoi(r[1]) : -1);
    };
    EXPECT_EQ(free_counts(), std::make_pair(rules, rules));
    ok("l3 l3table add IP=10.0.0.1 Mac=00:00:00:00:00:22 INtf=1 Port=24");
    EXPECT_EQ(free_counts(), std::make_pair(rules - 1, rules - 1));
    ok("l3 defip add IP=10.1.0.0 MaSk=255.255.0.0 INtf=1 Mac=00:00:00:00:00:22 Port=24");
    EXPECT_EQ(free_counts(), std::make_pair(rules - 2, rules - 2));
    for (int i = 2; i < rules; ++i) {
        dsw_l3_host_t h;
        // The init call gives the fields not set below their defaults; without it the local struct
        // would hold indeterminate values.
        dsw_l3_host_t_init(&h);
        h.ip_addr = 0x0a000000u + uint32_t(i);
        h.intf = 1;
        h.port_tgid = 24;
        ASSERT_EQ(dsw_l3_host_add(0, &h), 0) << i;
    }
    EXPECT_EQ(free_counts(), std::make_pair(0, 0));
    // Only the refusal is checked, not its text.
    EXPECT_NE(run("l3 defip add IP=10.2.0.0 MaSk=255.255.0.0 INtf=1 Mac=00:00:00:00:00:22 "
                  "Port=24"),
              CMD_OK);
}

TEST_F(L3Shell, RouteKeywordsAndRefusals) {
    std::string out;
    EXPECT_EQ(run("l3 defip add IP=10.1.0.0 Gateway=10.0.0.1", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error: Unknown option: Gateway=10.0.0.1\n");
    // The mask check comes before the API, in the driver's warning class.
    EXPECT_EQ(run("l3 defip delete IP=10.0.0.0 MaSk=0.255.255.255", &out), CMD_FAIL);
    EXPECT_EQ(out, "");
    EXPECT_EQ(dswtest::trace(), "l3: Invalid mask\n");
    dswtest::trace().clear();
    const uint32_t level = dsw_debug_level;
    // With the warning class off the same line still fails, but without a message. The level is a
    // global, so the saved value has to go back before the later lines and tests.
    dsw_debug_level &= ~DSW_DBG_WARN;
    EXPECT_EQ(run("l3 defip delete IP=10.0.0.0 MaSk=0.255.255.255", &out), CMD_FAIL);
    EXPECT_EQ(dswtest::trace(), "");
    dsw_debug_level = level;
    // A default route passes any mask on; a mask with its top bit is not checked further.
    EXPECT_EQ(run("l3 defip delete IP=0.0.0.0 MaSk=0.255.255.255", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error deleting 0.0.0.0 from DEF IP table: Entry not found\n");
    EXPECT_EQ(run("l3 defip delete IP=10.0.0.0 MaSk=255.0.255.0", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: Error deleting 10.0.0.0 from DEF IP table: Entry not found\n");

    struct Case {
        const char *line;
        const char *out;
    };
    // The prefix length has to be given and may be at most 64 here: 65 is refused by the shell,
    // while 64 goes on to the API and fails only because there is no such route.
    const Case cases[] = {
        {"l3 ip6route delete IP=2001:0db8:0:0:0:0:0:0", "l3: Invalid prefix length.\n"},
        {"l3 ip6route delete IP=2001:0db8:0:0:0:0:0:0 MaskLen=65", "l3: Invalid prefix length.\n"},
        {"l3 ip6route delete IP=2001:0db8:0:0:0:0:0:0 MaskLen=64",
         "ERROR l3: delete 2001:0db8:0000:0000:0000:0000:0000:0000/64 from DEF IP table: Entry "
         "not found\n"},
        {"l3 defip ecmp MAX=4", "l3: ERROR: Feature unavailable\n"},
        {"l3 defip ecmphash DIP=10.0.0.1 COUNT=-1", "l3: ERROR: Invalid parameter\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.line, &out), CMD_FAIL) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
    // The DIR56218's own HASH_CONTROL has no ECMP hash fields, and the result here is 0. The
    // EcmpHash tests put a register with those fields in its place to check real selections.
    EXPECT_EQ(ok("l3 defip ecmphash DIP=10.0.0.1 SIP=10.0.0.2 COUNT=3"), "ECMP hash is 0 \n");
    EXPECT_EQ(ok("l3 ip6route show").find("Max number of ECMP"), std::string::npos);
    // Without MAX the form prints its settings; the 4 that was refused above has not been kept.
    EXPECT_EQ(ok("l3 defip ecmp"), "Current settings:\n\tMAX=0\n");
}

TEST_F(L3Shell, RecordsAndFailuresThroughTheDispatch) {
    dsw_control[0]->dispatch = recorder();
    ok("l3 defip add IP=10.1.0.0 MaSk=255.255.0.0 MplsLabel=5 TunnelOpt=3 Port=ge3 VLAN=0x10005");
    ok("l3 ip6route add IP=2001:0db8:0:0:0:0:0:0 MaskLen=32 Trunk=2 ECMP=1 Local=1");
    ASSERT_EQ(routesAdded().size(), 2u);
    // This is a reference into the vector, valid only until the next route is added.
    const dsw_l3_route_t &r = routesAdded()[0];
    EXPECT_EQ(r.flags, 0x80000000u);
    EXPECT_EQ(r.mpls_label, 5);
    EXPECT_EQ(r.tunnel_option, 0);
    EXPECT_EQ(r.ip_addr, 0x0a010000u);
    EXPECT_EQ(r.ip_mask, 0xffff0000u);
    EXPECT_EQ(r.port_tgid, port("ge3"));
    // Only the low bits of the VLAN reach the record: 0x10005 becomes 5. The terminator's 0x10064
    // below becomes 0x64, which is 100, in the same way.
    EXPECT_EQ(r.vlan, 5);
    const dsw_l3_route_t &r6 = routesAdded()[1];
    // The equality also excludes further flags: the IPv6 form, Trunk, ECMP and Local account for
    // one flag each.
    EXPECT_EQ(r6.flags, L3_IP6 | L3_TRUNK | L3_MULTIPATH | L3_LOCAL_ROUTE);
    EXPECT_EQ(r6.port_tgid, 2);
    // The form takes a length but the record holds a mask, so the mask is turned back into a
    // length to compare it.
    EXPECT_EQ(dsw_ip6_mask_length(r6.ip6_mask), 32);

    std::string out;
    // Both clear forms pass on the -17 of the recorder's delete-all entries.
    for (const char *line : {"l3 defip clear", "l3 l3table clear"}) {
        EXPECT_EQ(run(line, &out), CMD_FAIL) << line;
        EXPECT_EQ(out, "l3: ERROR: Feature not initialized\n") << line;
    }
    EXPECT_EQ(run("l3 ip6route age", &out), CMD_FAIL);
    EXPECT_EQ(out, "l3: ERROR: Feature unavailable\n");
    // A terminator's record: type, flags, VLAN and ports; the key is remembered from before.
    ok("l3 tunnel_term add DIP=10.0.0.5 SIP=0.0.0.0 TYpe=isatap OuterTTL=1 AllowSINF=1 "
       "VLanid=0x10064 PBMP=ge0");
    // Only the type is given here, so the destination address found in the second record can only
    // come from the line before.
    ok("l3 tunnel_term add TYpe=6to4-unchecked");
    ASSERT_EQ(terminatorsAdded().size(), 2u);
    const dsw_l3_tunnel_terminator_t &t = terminatorsAdded()[0];
    EXPECT_EQ(t.dip, 0x0a000005u);
    // The type names become numbers in the record: isatap is 3 and 6to4-unchecked is 9.
    EXPECT_EQ(t.type, 3);
    EXPECT_EQ(t.flags, 0x10000000u | 0x2000000u);
    EXPECT_EQ(t.vlan, 100);
    // Comparing the whole word, not just the one bit, shows that no other port of the first 32 is
    // in the bitmap.
    EXPECT_EQ(t.pbmp.pbits[0], 1u << port("ge0"));
    EXPECT_EQ(terminatorsAdded()[1].dip, 0x0a000005u);
    EXPECT_EQ(terminatorsAdded()[1].type, 9);
    EXPECT_EQ(terminatorsAdded()[1].vlan, 0);  // the VLAN is not remembered
    // An initiator's record in field order, the interface named by its id alone; the DSCP
    // selection -1 is shown as the API holds it.
    ok("l3 tunnel_init set INtf=4 TYpe=2 TTL=9 Mac=00:00:00:00:00:77 DIP=10.0.0.9 SIP=10.0.0.8 "
       "DSCPSel=-1 DSCPV=7 DFSEL4=2 DFSEL6=1 DSCPMap=3");
    ASSERT_EQ(initiatorsSet().size(), 1u);
    // The later set line appends to this vector and may move its elements, so `ti` must not be
    // read after that line.
    const dsw_l3_tunnel_initiator_t &ti = initiatorsSet()[0].second;
    EXPECT_EQ(initiatorsSet()[0].first, 4);
    EXPECT_EQ(ti.flags, 0u);
    EXPECT_EQ(ti.type, 2);
    EXPECT_EQ(ti.ttl, 9);
    EXPECT_EQ(ti.dmac[5], 0x77);
    EXPECT_EQ(ti.dip, 0x0a000009u);
    EXPECT_EQ(ti.sip, 0x0a000008u);
    // The value -1 gets through because the recorder accepts any record. The driver refuses it, as
    // TunnelInitiatorsAndDscpMaps shows.
    EXPECT_EQ(ti.dscp_sel, -1);
    EXPECT_EQ(ti.dscp, 7);
    EXPECT_EQ(ti.dip4_df_sel, 2);
    EXPECT_EQ(ti.dip6_df_sel, 1);
    EXPECT_EQ(ti.dscp_map, 3);
    // The show reads back through the recorder's get entry, which returns what the set line stored
    // for interface 4.
    out = ok("l3 tunnel_init show INtf=4");
    EXPECT_NE(out.find("\tMAC_ADDR    = 00:00:00:00:00:77 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tDSCP_SEL    = 0xffffffff\n"), std::string::npos) << out;
    // The MAC address is not remembered: a set without it passes zero.
    ok("l3 tunnel_init set INtf=4");
    ASSERT_EQ(initiatorsSet().size(), 2u);
    EXPECT_EQ(initiatorsSet()[1].second.dmac[5], 0);
    // The TTL of 9 comes from the earlier line although this one does not give it; the MAC, by
    // contrast, starts again from zero.
    EXPECT_EQ(initiatorsSet()[1].second.ttl, 9);
    // Egress records: a trunk group instead of the port, L2 to CPU, the label; an EgrId replaces.
    EXPECT_EQ(ok("l3 egress add Mac=00:00:00:00:00:22 INtf=1 Port=9 Trunk=2 L2tocpu=1 "
                 "MplsLabel=7 MOdule=3"),
              "New egress object index: 100007\nEnvironment variable (egr_object_id) was set\n");
    ok("l3 egress update Mac=00:00:00:00:00:22 INtf=1 Port=9 EgrId=100007");
    ASSERT_EQ(egressCreated().size(), 2u);
    const dsw_l3_egress_t &e = egressCreated()[0].second;
    // The call's flags are 0 because no EgrId was given: this asks for a new object. The update
    // line names one and so passes replace and with-id together.
    EXPECT_EQ(egressCreated()[0].first, 0u);
    EXPECT_EQ(e.flags, L3_TRUNK | L3_L2TOCPU);
    EXPECT_EQ(e.trunk, 2);
    // Port=9 was given along with Trunk=2, but the trunk takes its place and the port stays 0.
    EXPECT_EQ(e.port, 0);
    EXPECT_EQ(e.module, 3);
    // The MPLS label is handed over in aux_word.
    EXPECT_EQ(e.aux_word, 7u);
    EXPECT_EQ(egressCreated()[1].first, L3_REPLACE | L3_WITH_ID);
    // The trunk and L2-to-CPU flags of the line before are not carried over, and so the port 9 is
    // used this time.
    EXPECT_EQ(egressCreated()[1].second.flags, 0u);
    EXPECT_EQ(egressCreated()[1].second.port, 9);
    // The host listing's trunk and hit marks.
    out = ok("l3 l3table show 5");
    EXPECT_NE(out.find("\n5     0    10.0.0.1         00:00:00:00:00:00     0    0    3t    y\n"),
              std::string::npos)
        << out;
}

TEST_F(L3Shell, RouteLines) {
    dsw_l3_route_t r = {};
    // The VRF column shows words for two negative values, -2 as "Global" and -1 as "Override", and
    // plain numbers for others such as 9.
    r.vrf = -2;
    r.ip_addr = 0x0a000000;
    r.ip_mask = 0xff000000;
    r.flags = L3_MULTIPATH;
    r.port_tgid = 4;
    qeltest::CaptureStdout cap;
    _l3_cmd_route_print(0, 3, &r, nullptr);
    // The same struct is reused, so the address, mask and port of the first line carry over; only
    // what is assigned here differs.
    r.vrf = -1;
    r.flags = L3_LOCAL_ROUTE | L3_TRUNK;
    r.tunnel_option = 7;
    _l3_cmd_route_print(0, 4, &r, nullptr);
    r.vrf = 9;
    r.flags = L3_IP6 | L3_HIT;
    // A tunnel option of 0 leaves out the "(UDP tunnel)" line that the 7 before it produced.
    r.tunnel_option = 0;
    // The IPv6 address was never set, so the line shows all zeros with the /48 of this mask and
    // ignores the IPv4 address still in the struct.
    dsw_ip6_mask_create(r.ip6_mask, 48);
    _l3_cmd_route_print(0, 5, &r, nullptr);
    EXPECT_EQ(cap.text(),
              "3     Global   10.0.0.0/8           00:00:00:00:00:00    0    0     4     0  n"
              "      (ECMP)\n\n"
              "4     Override 10.0.0.0/8           00:00:00:00:00:00    0    0     4t    0  n"
              "      (LOCAL ROUTE)\n (UDP tunnel) 7\n"
              "5     9        0000:0000:0000:0000:0000:0000:0000:0000/48  00:00:00:00:00:00    0"
              "    0     4     0  y\n");
}

// ---- the ECMP hash ---------------------------------------------------------------------------

// The test chip's HASH_CONTROL, which has the ECMP hash fields, in place of the DIR56218's.
class EcmpHash : public L3Shell {
  protected:
    // The base class sets up the unit first; the other register description is put in place after
    // that and lasts as long as over_ holds it.
    void SetUp() override {
        L3Shell::SetUp();
        over_ = std::make_unique<shelltest::ScopedRegOverride>(
            HASH_CONTROLr, *soc_driver_dir56218_10g.reg_info[HASH_CONTROLr]);
    }
    // The fields are zeroed while the override is still in place, because the chip's own register
    // does not have them. Only then is the override dropped, and the base class cleans up last.
    void TearDown() override {
        set(0, 0, 0, 0);
        over_.reset();
        L3Shell::TearDown();
    }
    static void set(int sel, int use_dip, int udf, int ports) {
        uint32_t r = 0;
        // The register is read first so that fields other than the four set here keep their
        // values. Reading it back afterwards makes sure that a hash result is not judged against a
        // selection that was never stored.
        ASSERT_EQ(soc_reg_read_any_block(0, HASH_CONTROLr, &r), 0);
        soc_reg_field_set(0, HASH_CONTROLr, &r, ECMP_HASH_SELf, uint32_t(sel));
        soc_reg_field_set(0, HASH_CONTROLr, &r, ECMP_HASH_USE_DIPf, uint32_t(use_dip));
        soc_reg_field_set(0, HASH_CONTROLr, &r, ECMP_HASH_UDFf, uint32_t(udf));
        soc_reg_field_set(0, HASH_CONTROLr, &r, USE_TCP_UDP_PORTSf, uint32_t(ports));
        ASSERT_EQ(soc_reg_write_all_blocks(0, HASH_CONTROLr, r), 0);
        uint32_t back = 0;
        ASSERT_EQ(soc_reg_read_any_block(0, HASH_CONTROLr, &back), 0);
        ASSERT_EQ(back, r);
    }
    // The bytes are given as a hex string in the order in which they are hashed. No output, as
    // when crcmod is missing, gives 0; a test therefore has to check once that the script works
    // before it relies on the result.
    static uint32_t crc(const std::string &hex) {
        const auto res = qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                                             "/test/shell/ecmp_crc.py " + hex + " 2>/dev/null");
        return res.output.empty() ? 0 : uint32_t(std::stoul(res.output, nullptr, 16));
    }
    std::unique_ptr<shelltest::ScopedRegOverride> over_;
};

TEST_F(EcmpHash, SelectionsFollowTheRegister) {
    // The input is the ASCII text "123456789", the usual check string for CRCs. If the script
    // can't run, crc() returns 0, which differs from the expected value, and the test is skipped.
    if (crc("313233343536373839") != 0x11b4bfb4) GTEST_SKIP() << "python3-crcmod missing";
    soc_dov3_ecmp_hash_t k = {};
    k.sip = 0x0a000002;
    k.dip = 0x0a000001;
    k.l4_dst_port = 0x1234;
    k.l4_src_port = 0x5678;
    k.ecmp_count = 31;  // 32 paths: the hash's 5 bits whole
    set(0, 1, 0, 1);
    // Selection 0 turns the hash off: the first path is taken whatever the key holds.
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k), 0);
    set(3, 0, 0, 0);
    // Selection 3 takes the low bits of the source address without a CRC: 0x0a000002 & 0x1f is 2.
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k), 2);
    // Source, destination, ports and the user byte, least significant byte first.
    set(1, 1, 0xa5, 1);
    // The key is 13 bytes long, and the destination port comes before the source port: 0x1234 goes
    // in as 34 12, then 0x5678 as 78 56.
    const uint32_t full =
        crc("0200000a"
            "0100000a"
            "3412"
            "7856"
            "a5");
    // Selection 1 uses the top five bits of the CRC and selection 2 the bottom five. A CRC of
    // 0x11b4bfb4 would give 2 for the first and 20 for the second.
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k), int(full >> 27));
    set(2, 1, 0xa5, 1);
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k), int(full & 0x1f));
    // Without the destination and ports they are zero in the key; three paths.
    set(2, 0, 0, 0);
    k.ecmp_count = 2;
    // The fields switched off stay in the key as zero bytes, so its length does not change. An
    // ecmp_count of 2 stands for three paths: the five bits are taken first and then reduced
    // modulo 3.
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k), int((crc("0200000a"
                                                     "00000000"
                                                     "00000000"
                                                     "00") &
                                                 0x1f) %
                                                3));
    // IPv6: each address folded to four bytes.
    soc_dov3_ecmp_hash_t k6 = {};
    for (int i = 0; i < 16; ++i) {
        // The values run 0x11, 0x22 and so on to 0xff; the sixteenth, 0x110, is cut to 0x10. That
        // keeps the folded source from being all zero.
        k6.sip6[i] = uint8_t(0x11 * (i + 1));
        k6.dip6[i] = uint8_t(i);
    }
    k6.v6 = 1;
    k6.ecmp_count = 31;
    set(1, 1, 0, 0);
    // Bytes at the same place in each four-byte group are XORed, and the last of each group comes
    // first. For the source here 0x44 ^ 0x88 ^ 0xcc ^ 0x10 is 0x10 and the other three bytes
    // cancel to 0, which gives "10000000".
    auto fold = [](const uint8_t *a) {
        char b[9];
        std::snprintf(b, sizeof b, "%02x%02x%02x%02x", a[3] ^ a[7] ^ a[11] ^ a[15],
                      a[2] ^ a[6] ^ a[10] ^ a[14], a[1] ^ a[5] ^ a[9] ^ a[13],
                      a[0] ^ a[4] ^ a[8] ^ a[12]);
        return std::string(b);
    };
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k6), int(crc(fold(k6.sip6) + fold(k6.dip6) +
                                                     "00000000"
                                                     "00") >>
                                                 27));
    set(3, 0, 0, 0);
    // With selection 3 an IPv6 source is not folded: the result 0x11 is its first byte, whereas
    // the fold of this address has no byte 0x11.
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k6), 0x11 & 0x1f);
    // Selections above 3 and a count below 0.
    set(5, 0, 0, 0);
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k), -1);
    std::string out;
    EXPECT_EQ(run("l3 defip ecmphash SIP=10.0.0.2", &out), CMD_FAIL);
    // The shell turns the -1 of an unknown selection into "Internal error".
    EXPECT_EQ(out, "Internal error\n");
    set(3, 0, 0, 0);
    // COUNT, like ecmp_count, is one less than the number of paths: 4 means five paths, and the
    // source's low bits, 7, modulo 5 give 2. Four paths would have given 3.
    EXPECT_EQ(ok("l3 defip ecmphash SIP=10.0.0.7 COUNT=4 EHash=9 Hash=1"), "ECMP hash is 2 \n");
    // Selection 3 is valid at this point, so the -4 comes from the count alone. The shell reports
    // it as "Invalid parameter" for COUNT=-1.
    k.ecmp_count = -1;
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, &k), -4);
    EXPECT_EQ(soc_dov3_l3_ecmp_hash(0, nullptr), -4);
}

// ---- tunnels and DSCP maps -------------------------------------------------------------------

TEST_F(L3Shell, TunnelTerminatorsRememberTheirKey) {
    std::string out;
    const int rv =
        run("l3 tunnel_term add DIP=10.0.0.1 SIP=10.0.0.2 DipMask=255.255.255.255 "
            "SipMask=255.255.255.255 TYpe=ipip VLanid=100",
            &out);
    // The test accepts either answer from the chip to the add. What follows depends on `added`,
    // while the remembered key has to be the same in both cases.
    const bool added = rv == CMD_OK;
    if (!added) {
        EXPECT_EQ(out.rfind("ERROR l3: adding tunnel term ", 0), 0u) << out;
    }
    out = ok("l3 tunnel_term show");
    // Without parameters the form lists the key it remembers. The type and the VLAN are not part
    // of it, although the add line gave both.
    EXPECT_EQ(out,
              "Current settings:\n\tDIP=10.0.0.1\n\tSIP=10.0.0.2\n\tDipMask=255.255.255.255\n"
              "\tSipMask=255.255.255.255\n\tDstPort=0\n\tSrcPort=0\n");
    // DstPort=0 is the remembered value already; it is given only so that the form has a parameter
    // and looks up the entry instead of printing its settings.
    const int shown = run("l3 tunnel_term show DstPort=0", &out);
    if (added) {
        EXPECT_EQ(shown, CMD_OK);
        EXPECT_NE(out.find("\tType        = ipip\n"), std::string::npos) << out;
        // The chip's terminator entry keeps no VLAN (the record handed over is checked
        // through the recording dispatch).
        EXPECT_NE(out.find("\tVlan        = "), std::string::npos) << out;
        EXPECT_NE(out.find("\tSIP         = 0x0a000002\n"), std::string::npos) << out;
        ok("l3 tunnel_term delete DstPort=0");
    }
    // By now there is no such entry in either case: it was deleted above or never added.
    EXPECT_EQ(run("l3 tunnel_term show DstPort=0", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR Entry not found: Getting tunnel term :\n");
    EXPECT_EQ(run("l3 tunnel_term add TYpe=gre", &out), CMD_FAIL);
}

TEST_F(L3Shell, TunnelInitiatorsAndDscpMaps) {
    router();
    std::string out;
    // This chip's API refuses the selection -1, the set form's value until DSCPSel is given.
    EXPECT_EQ(run("l3 tunnel_init set INtf=1 TYpe=1 TTL=64 DIP=10.0.0.9 DSCPSel=-1", &out),
              CMD_FAIL);
    EXPECT_EQ(out, "ERROR l3: setting tunnel initiator for 1 Invalid parameter\n");
    // This time every DSCP and DF selection is given, so nothing depends on values remembered from
    // an earlier line.
    ok("l3 tunnel_init set INtf=1 TYpe=1 TTL=64 DIP=10.0.0.9 SIP=10.0.0.8 DSCPSel=1 DSCPV=10 "
       "DFSEL4=0 DFSEL6=0 DSCPMap=0");
    EXPECT_EQ(ok("l3 tunnel_init show INtf=1"),
              "Tunnel initiator:\n\tUnit        = 0\n\tInterface   = 1\n\tTUNNEL_TYPE = 1\n"
              "\tTTL         = 64\n\tMAC_ADDR    = 00:00:00:00:00:00 \n\tIP4_DF_SEL  = 0x0\n"
              "\tIP6_DF_SEL  = 0x0\n\tDIP         = 0x0a000009\n\tSIP         = 0x0a000008\n"
              "\tDSCP_SEL    = 0x1\n\tDSCP        = 0xa\n\tDSCP_MAP    = 0x0\n");
    ok("l3 tunnel_init clear INtf=1");
    // A cleared initiator reads as an error and not as an empty record. Interface 2 below was
    // never created and fails with the same opening words.
    EXPECT_EQ(run("l3 tunnel_init show INtf=1", &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("ERROR l3: getting tunnel initiator for 1 ", 0), 0u) << out;
    EXPECT_EQ(run("l3 tunnel_init show INtf=2", &out), CMD_FAIL);
    EXPECT_EQ(out.rfind("ERROR l3: getting tunnel initiator for 2 ", 0), 0u) << out;

    out = ok("l3 dscp_map add");
    qeltest::Groups m;
    ASSERT_TRUE(qeltest::fullMatch(out, "l3: Returned DSCP Map ID ([0-9]+)\n", &m)) << out;
    // The driver chooses the map's id, so all later lines take it from the output.
    const std::string id = m[1];
    ok("l3 dscp_map set DscpMapId=" + id + " Priority=3 Color=1 DSCPValue=46");
    out = ok("l3 dscp_map show DscpMapId=" + id);
    const std::string head = "\nDSCP Map " + id + ":\n\n-----------\n";
    ASSERT_EQ(out.rfind(head, 0), 0u) << out;
    const std::string body = out.substr(head.size());
    int lines = 0;
    for (char c : body) lines += c == '\n';
    // A map has one line for each of 8 priorities and 3 colours, 24 in all, whether or not the
    // entry was set.
    EXPECT_EQ(lines, 24);
    EXPECT_EQ(body.rfind(" Priority = 0, Color = Green,  DSCP = ", 0), 0u) << body;
    // Color=1 is shown as Yellow. The colour names are padded so that the DSCP column lines up.
    EXPECT_NE(body.find(" Priority = 3, Color = Yellow, DSCP = 46\n"), std::string::npos);
    EXPECT_NE(body.find(" Priority = 7, Color = Red,    DSCP = "), std::string::npos);
    // Without an id the delete form only prints its default of -1 and removes nothing: the id used
    // in the set line is not remembered, and the map is still there for the next delete.
    EXPECT_EQ(ok("l3 dscp_map delete"), "Current settings:\n\tDscpMapId=-1\n");
    ok("l3 dscp_map delete DscpMapId=" + id);
    EXPECT_EQ(run("l3 dscp_map show DscpMapId=" + id, &out), CMD_FAIL);
    // The heading is printed before the map is read, so it appears ahead of the error even for a
    // deleted map.
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    EXPECT_NE(out.find("l3: Error L3 accessing: "), std::string::npos) << out;
}

}  // namespace
