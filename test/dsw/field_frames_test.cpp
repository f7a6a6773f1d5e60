// Frames through the model's field-processor stage, with rules the switch API installs on ports
// 1 to 4 (VLAN 1, untagged): what each action does to a flooded frame of port 1, the ranking of
// the slices, the qualifiers the stage builds from the frame and the lookup, the priority and
// DSCP rewrites, and the change of VLAN. Frames are made by scapy (field_frames.py), which also
// checks a rewritten IPv4 header.
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/mirror.h"
#include "dsw/port/port.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"

namespace {

using Frame = std::vector<uint8_t>;

const Frame &frame(const std::string &name) {
    static const auto frames = rxtest::scapyFramesOf("test/dsw/field_frames.py");
    static const Frame none;
    const auto it = frames.find(name);
    return it == frames.end() ? none : it->second;
}

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

dsw_field_qset_t qset(std::initializer_list<int> quals) {
    dsw_field_qset_t q = {};
    for (int x : quals) field_qset_add(q, x);
    return q;
}

std::string hex(const Frame &f) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i + 4 < f.size(); ++i) {  // without the FCS
        s += digits[f[i] >> 4];
        s += digits[f[i] & 15];
    }
    return s;
}

class FieldFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        if (frame("plain").empty()) GTEST_SKIP() << "python3-scapy missing";
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_EQ(dsw_l3_cleanup(0), 0);  // the L3 module's routing groups leave the slices free
        ASSERT_TRUE(switchstart::framePortsUp({1, 2, 3, 4}));
        // The CPU is no member of VLAN 1, so that a flood does not reach it.
        ASSERT_EQ(dsw_vlan_port_remove(0, 1, ports({0})), 0);
        // The pass-through table at slice 6 and a table at slice 0 above it.
        ASSERT_EQ(dsw_field_group_create_mode(0,
                                              qset({dswFieldQualInPorts, dswFieldQualInnerVlan,
                                                    dswFieldQualIpType, dswFieldQualDstPort}),
                                              6, DSW_FIELD_GROUP_MODE_SINGLE, &g6_),
                  0);
        ASSERT_EQ(dsw_field_group_create_mode(0, qset({dswFieldQualInPorts, dswFieldQualIpType}), 0,
                                              DSW_FIELD_GROUP_MODE_SINGLE, &g0_),
                  0);
    }
    void TearDown() override {
        board::resetPorts();
        DswTest::TearDown();
    }
    // A rule of port 1's frames in a group, its actions added by `actions`, installed.
    int rule(int gid, const std::function<void(int)> &actions, int in = 1) {
        int eid = 0;
        EXPECT_EQ(dsw_field_entry_create(0, gid, &eid), 0);
        EXPECT_EQ(dsw_field_qualify_InPorts(0, eid, ports({in}), ports({1, 2, 3, 4})), 0);
        actions(eid);
        EXPECT_EQ(dsw_field_entry_install(0, eid), 0);
        return eid;
    }
    static void clear() {
        for (int p : {1, 2, 3, 4}) board::clearPeerFrames(p);
    }
    // The ports 1 to 4 whose peers got a frame, after sending `name` on `from`.
    static std::set<int> sendFrom(int from, const std::string &name) {
        clear();
        board::portReceive(from, board::withFcs(frame(name)));
        std::set<int> got;
        for (int p : {1, 2, 3, 4}) {
            if (!board::peerFrames(p).empty()) got.insert(p);
        }
        return got;
    }
    static uint64_t cpuFrames() { return chip::switchChip().packetDma().heldFrames().size(); }
    // VLAN 20 with port 3 a tagged member; next hop 9 holds VLAN 20.
    static void nextHop9InVlan20() {
        ASSERT_EQ(dsw_vlan_create(0, 20), 0);
        ASSERT_EQ(dsw_vlan_port_add(0, 20, ports({3}), pbmp_t{}), 0);
        ASSERT_TRUE(switchstart::forwardPorts({1, 2, 3, 4}));
        uint32_t nh[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field32_set(0, ING_L3_NEXT_HOPm, nh, VLAN_IDf, 20);
        ASSERT_EQ(soc_mem_write(0, ING_L3_NEXT_HOPm, COPYNO_ALL, 9, nh), 0);
    }
    static uint32_t rdisc(int port) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, RDISCr, port, 0), &v), 0);
        return v;
    }
    static uint32_t counterRow(int row) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, FP_COUNTER_TABLEm, COPYNO_ALL, row, e), 0);
        return soc_mem_field32_get(0, FP_COUNTER_TABLEm, e, COUNTERf);
    }
    static uint64_t queueFrames(int port, int q) {
        const std::string view = chip::switchChip().pipeline().qos().queueView(port);
        const std::string key = "queue " + std::to_string(q) + " frames ";
        const size_t at = view.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(view.substr(at + key.size()));
    }
    int g6_ = 0, g0_ = 0;
};

const std::set<int> kFlood = {2, 3, 4};

TEST_F(FieldFramesTest, EachActionOnAFloodedFrameOfPort1) {
    struct Case {
        const char *name;
        std::function<void(int)> actions;
        std::set<int> leaves;
        bool cpu;
    };
    const std::vector<Case> cases = {
        {"none", [](int) {}, kFlood, false},
        {"RedirectPort 3",
         [](int e) { ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 3), 0); },
         {3},
         false},
        {"CopyToCpu",
         [](int e) { ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionCopyToCpu, 0, 0), 0); },
         kFlood, true},
        {"RedirectPbmp {3, 4}",
         [](int e) {
             ASSERT_EQ(dsw_field_action_ports_add(0, e, dswFieldActionRedirectPbmp, ports({3, 4})),
                       0);
         },
         {3, 4},
         false},
        {"EgressMask {2}",
         [](int e) {
             ASSERT_EQ(dsw_field_action_ports_add(0, e, dswFieldActionEgressMask, ports({2})), 0);
         },
         {2},
         false},
    };
    for (const Case &c : cases) {
        const int eid = rule(g6_, c.actions);
        const uint64_t cpu = cpuFrames();
        EXPECT_EQ(sendFrom(1, "plain"), c.leaves) << c.name;
        EXPECT_EQ(cpuFrames() - cpu, c.cpu ? 1u : 0u) << c.name;
        // Port 2's frames are not the rule's.
        EXPECT_EQ(sendFrom(2, "plain"), (std::set<int>{1, 3, 4})) << c.name;
        ASSERT_EQ(dsw_field_entry_destroy(0, eid), 0);
    }
}

TEST_F(FieldFramesTest, DropCountsTheFrameAndTheRulesCounter) {
    const int eid = rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDrop, 0, 0), 0);
        ASSERT_EQ(dsw_field_counter_create(0, e), 0);
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionUpdateCounter, 1, 0), 0);
    });
    _field_entry_t *f = nullptr;
    ASSERT_EQ(_field_entry_get(0, eid, _FP_ENTRY_PRIMARY, &f), 0);
    const int row = f->fs->slice_numb * 128 + 2 * f->counter->index;
    const uint32_t before = rdisc(1);
    EXPECT_TRUE(sendFrom(1, "plain").empty());
    EXPECT_EQ(rdisc(1), before + 1);
    EXPECT_EQ(counterRow(row), 1u);
    EXPECT_EQ(counterRow(row + 1), 0u);
    uint64_t v = 0;
    ASSERT_EQ(dsw_field_counter_get(0, eid, 0, &v), 0);
    EXPECT_EQ(v, 1u);
    // Byte mode (0x100): the frame's bytes, FCS included.
    ASSERT_EQ(dsw_field_action_remove(0, eid, dswFieldActionUpdateCounter), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionUpdateCounter, 0x101, 0), 0);
    ASSERT_EQ(dsw_field_entry_reinstall(0, eid), 0);
    sendFrom(1, "plain");
    EXPECT_EQ(counterRow(row), 1u + uint32_t(frame("plain").size() + 4));
}

TEST_F(FieldFramesTest, TheLowerSliceWinsEachConflictingAction) {
    // DropCancel at slice 0 passes a Drop at slice 6.
    const int drop = rule(
        g6_, [](int e) { ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDrop, 0, 0), 0); });
    const int cancel = rule(g0_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDropCancel, 0, 0), 0);
    });
    EXPECT_EQ(sendFrom(1, "plain"), kFlood);
    ASSERT_EQ(dsw_field_entry_remove(0, cancel), 0);
    EXPECT_TRUE(sendFrom(1, "plain").empty());
    ASSERT_EQ(dsw_field_entry_destroy(0, drop), 0);
    ASSERT_EQ(dsw_field_entry_destroy(0, cancel), 0);
    // Conflicting redirects: slice 0's; a copy to the CPU of the other applies as well.
    const int to3 = rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 3), 0);
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionCopyToCpu, 0, 0), 0);
    });
    rule(g0_,
         [](int e) { ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 4), 0); });
    const uint64_t cpu = cpuFrames();
    EXPECT_EQ(sendFrom(1, "plain"), (std::set<int>{4}));
    EXPECT_EQ(cpuFrames(), cpu + 1);
    (void)to3;
}

TEST_F(FieldFramesTest, QualifiersFromTheFrameAndTheLookup) {
    // A disabled group matches nothing until it is enabled.
    rule(g6_, [](int e) { ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDrop, 0, 0), 0); });
    ASSERT_EQ(dsw_field_group_enable_set(0, g6_, 0), 0);
    EXPECT_EQ(sendFrom(1, "plain"), kFlood);
    ASSERT_EQ(dsw_field_group_enable_set(0, g6_, 1), 0);
    EXPECT_TRUE(sendFrom(1, "plain").empty());
    ASSERT_EQ(dsw_field_entry_destroy_all(0), 0);

    // IPv4 without options: the frame with an option passes.
    rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_qualify_IpType(0, e, dswFieldIpTypeIpv4NoOpts), 0);
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDrop, 0, 0), 0);
    });
    EXPECT_TRUE(sendFrom(1, "plain").empty());
    EXPECT_EQ(sendFrom(1, "options"), kFlood);
    ASSERT_EQ(dsw_field_entry_destroy_all(0), 0);

    // The destination port of a learned station (behind port 4).
    EXPECT_EQ(sendFrom(4, "from_station"), (std::set<int>{1, 2, 3}));
    rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_qualify_DstPort(0, e, 0, -1, 4, -1), 0);
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 2), 0);
    });
    EXPECT_EQ(sendFrom(1, "to_station"), (std::set<int>{2}));
    EXPECT_EQ(sendFrom(1, "plain"), kFlood);  // unknown: no destination port
    ASSERT_EQ(dsw_field_entry_destroy_all(0), 0);

    // A customer port (4) under double tagging: its frames' own tags are the inner VLAN.
    for (int port : {0, 3, 4}) {
        ASSERT_EQ(dsw_port_inner_tpid_set(0, port, 0x8100), 0) << port;
        ASSERT_EQ(dsw_port_tpid_set(0, port, 0x9100), 0) << port;
        ASSERT_EQ(dsw_port_dtag_mode_set(0, port, 2), 0) << port;
    }
    rule(
        g6_,
        [](int e) {
            ASSERT_EQ(dsw_field_qualify_InnerVlan(0, e, 4095, 0xfff), 0);
            ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDrop, 0, 0), 0);
        },
        4);
    EXPECT_TRUE(sendFrom(4, "cust4095").empty());
    EXPECT_EQ(sendFrom(4, "cust7"), (std::set<int>{1, 2, 3}));
}

TEST_F(FieldFramesTest, PriorityAndDscpRewrites) {
    rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionCosQNew, 5, 0), 0);
        ASSERT_EQ(dsw_field_action_add(0, e, 17, 46, 0), 0);  // DscpNew
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 3), 0);
    });
    const uint64_t q5 = queueFrames(3, 5);
    EXPECT_EQ(sendFrom(1, "plain"), (std::set<int>{3}));
    EXPECT_EQ(queueFrames(3, 5), q5 + 1) << chip::switchChip().pipeline().qos().queueView(3);
    const std::vector<board::Frame> got = board::peerFrames(3);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(board::fcsGood(got[0]));
    const qeltest::CommandResult r =
        qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                            "/test/dsw/field_frames.py check " + hex(got[0]) + " 2>/dev/null");
    EXPECT_EQ(r.output, "46 ok\n");
}

// MirrorIngress to port 4 beside a redirect to port 2: port 4 gets the copy, after a qualifier
// change and a reinstall too; the removal releases the mirror-to-port.
TEST_F(FieldFramesTest, MirroredFramesStayMirroredAcrossAReinstall) {
    const int eid = rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, 31, 0, 4), 0);  // MirrorIngress
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 2), 0);
    });
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);  // a second install reserves nothing more
    EXPECT_EQ(sendFrom(1, "plain"), (std::set<int>{2, 4}));
    ASSERT_EQ(dsw_field_qualify_IpType(0, eid, dswFieldIpTypeIpv4Any), 0);
    ASSERT_EQ(dsw_field_entry_reinstall(0, eid), 0);
    EXPECT_EQ(sendFrom(1, "plain"), (std::set<int>{2, 4}));
    _field_entry_t *f = nullptr;
    ASSERT_EQ(_field_entry_get(0, eid, _FP_ENTRY_PRIMARY, &f), 0);
    const int slot = f->im_mtp_index;
    EXPECT_EQ(_dsw_mirror_units[0].mtp[slot].ref_count, 1);
    ASSERT_EQ(dsw_field_entry_remove(0, eid), 0);
    EXPECT_EQ(_dsw_mirror_units[0].mtp[slot].ref_count, 0);
    EXPECT_EQ(sendFrom(1, "plain"), kFlood);
}

TEST_F(FieldFramesTest, TheNextHopsVlanAndMacOnFrontPortCopies) {
    ASSERT_NO_FATAL_FAILURE(nextHop9InVlan20());
    const int eid = rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionL3ChangeVlan, 9, 0), 0);
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 3), 0);
    });
    EXPECT_EQ(sendFrom(1, "plain"), (std::set<int>{3}));
    const std::vector<board::Frame> got = board::peerFrames(3);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_GE(got[0].size(), 16u);
    EXPECT_EQ(got[0][12], 0x81);
    EXPECT_EQ(got[0][13], 0x00);
    EXPECT_EQ((got[0][14] & 0x0f) << 8 | got[0][15], 20);
    ASSERT_EQ(dsw_field_entry_destroy(0, eid), 0);

    // With a copy to the CPU: the CPU's copy keeps VLAN 1.
    rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionL3ChangeVlan, 9, 0), 0);
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionCopyToCpu, 0, 0), 0);
    });
    const size_t held = chip::switchChip().packetDma().heldFrames().size();
    sendFrom(1, "plain");
    const auto cpu = chip::switchChip().packetDma().heldFrames();
    ASSERT_EQ(cpu.size(), held + 1);
    const Frame &c = cpu.back();
    ASSERT_GE(c.size(), 16u);
    EXPECT_EQ((c[14] & 0x0f) << 8 | c[15], 1);
    ASSERT_EQ(dsw_field_entry_destroy_all(0), 0);

    // L3ChangeMacDa: the front port's copy takes next hop 9's MAC, its FCS made anew.
    const uint8_t mac[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0xaa};
    uint32_t egr[SOC_MAX_MEM_WORDS] = {};
    soc_mem_mac_addr_set(0, EGR_L3_NEXT_HOPm, egr, MAC_ADDRESSf, mac);
    ASSERT_EQ(soc_mem_write(0, EGR_L3_NEXT_HOPm, COPYNO_ALL, 9, egr), 0);
    rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, 35, 9, 0), 0);  // L3ChangeMacDa
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 2), 0);
    });
    EXPECT_EQ(sendFrom(1, "plain"), (std::set<int>{2}));
    const std::vector<board::Frame> to2 = board::peerFrames(2);
    ASSERT_EQ(to2.size(), 1u);
    EXPECT_EQ(Frame(to2[0].begin(), to2[0].begin() + 6), Frame(mac, mac + 6));
    EXPECT_TRUE(board::fcsGood(to2[0]));
}

// The two rewrites as tshark reads them from a pcap far end on port 3: the DSCP rewrite with a
// valid IPv4 checksum and FCS, and the change of VLAN as a tag of VLAN 20.
TEST_F(FieldFramesTest, RewritesReadByTshark) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    ASSERT_NO_FATAL_FAILURE(nextHop9InVlan20());
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p3.pcap");
    std::string err;
    ASSERT_TRUE(board::setFarEndPath(3, board::FarEnd::pcap, pcap, &err)) << err;
    const int dscp = rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, 17, 46, 0), 0);  // DscpNew
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 3), 0);
    });
    board::portReceive(1, board::withFcs(frame("plain")));
    ASSERT_EQ(dsw_field_entry_destroy(0, dscp), 0);
    rule(g6_, [](int e) {
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionL3ChangeVlan, 9, 0), 0);
        ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 3), 0);
    });
    board::portReceive(1, board::withFcs(frame("plain")));
    ASSERT_TRUE(board::setFarEnd(3, board::FarEnd::peer));  // closes the file
    const std::string out = rxtest::tsharkFields(
        pcap, "-e vlan.id -e ip.dsfield.dscp -e ip.checksum.status -e eth.fcs.status");
    EXPECT_EQ(out, "\t46\t1\t1\n20\t0\t1\t1\n");
}

}  // namespace
