// Port authentication over the chip model: the ports' states and their port settings, the
// address lists with the EAPOL rules they share in the field processor, the link-down callback,
// and frames through the model from a port that blocks ingress only.
#include <initializer_list>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/vlan/vlan.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "sal/core/alloc.h"
#include "soc/drv/control.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/field_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/dsw/linkscan_fixture.h"
#include "test/support/switch_start.h"

void _auth_linkscan_cb(int unit, int port, dsw_port_info_t *info);

namespace {

using Frame = std::vector<uint8_t>;

constexpr uint32_t kUncontrolled = 0x01, kUnauth = 0x02, kAuth = 0x04, kIngressOnly = 0x08,
                   kBlockAll = 0x10, kIgnoreLink = 0x40;

uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
uint8_t kOther[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

uint32_t mode(int port) {
    uint32_t m = 0;
    EXPECT_EQ(dsw_auth_mode_get(0, port, &m), 0);
    return m;
}

int stp(int port) {
    int s = -1;
    EXPECT_EQ(dsw_port_stp_get(0, port, &s), 0);
    return s;
}

// Back to a unit whose module registered its link callback just now.
void freshAuth() {
    dsw_linkscan_register(0, _auth_linkscan_cb);  // so that the detach can take it away
    ASSERT_EQ(dsw_auth_detach(0), 0);
    ASSERT_EQ(dsw_auth_init(0), 0);
}

class AuthTest : public dswtest::FieldUnitTest {
  protected:
    void SetUp() override {
        FieldUnitTest::SetUp();
        freshAuth();
    }
    void TearDown() override {
        SOC_PERSIST(0)->stk_current = {};
        dsw_auth_detach(0);
        FieldUnitTest::TearDown();
    }
    // The field entry of the unit's first address (entry 1, created with the groups).
    static bool entryHolds(int eid, pbmp_t p) {
        _field_entry_t *e = nullptr;
        if (_field_entry_get(0, eid, _FP_ENTRY_PRIMARY, &e) != 0) return false;
        return e->pbmp.pbits[0] == p.pbits[0] && e->pbmp.pbits[1] == p.pbits[1];
    }
    static bool entryExists(int eid) {
        _field_entry_t *e = nullptr;
        return _field_entry_get(0, eid, _FP_ENTRY_PRIMARY, &e) == 0;
    }
    static int groupOf(int eid) {
        _field_entry_t *e = nullptr;
        EXPECT_EQ(_field_entry_get(0, eid, _FP_ENTRY_PRIMARY, &e), 0);
        return e != nullptr && e->group != nullptr ? e->group->gid : 0;
    }
};

TEST_F(AuthTest, InitLeavesEveryPortUncontrolledAndRegistersItsCallback) {
    for (int i = 0; i < SOC_INFO(0).ether.num; ++i) {
        const int p = SOC_INFO(0).ether.port[i];
        EXPECT_EQ(mode(p), kUncontrolled) << p;
        EXPECT_EQ(dsw_auth_mac_delete_all(0, p), -5) << p;
    }
    // A second init leaves link scan's list as it was: taken away once, the callback is gone.
    ASSERT_EQ(dsw_auth_init(0), 0);
    EXPECT_EQ(dsw_linkscan_unregister(0, _auth_linkscan_cb), 0);
    EXPECT_EQ(dsw_linkscan_unregister(0, _auth_linkscan_cb), -7);
    // Gone from link scan (as after a unit's detach), the next init puts it back.
    ASSERT_EQ(dsw_auth_init(0), 0);
    EXPECT_EQ(dsw_linkscan_unregister(0, _auth_linkscan_cb), 0);
}

TEST_F(AuthTest, ModesBecomePortSettings) {
    // Unauthorised without ingress-only blocks both ways and is stored so.
    ASSERT_EQ(dsw_auth_mode_set(0, 3, kUnauth), 0);
    EXPECT_EQ(mode(3), kUnauth | kBlockAll);
    EXPECT_EQ(stp(3), 1);
    uint32_t learn = 0;
    ASSERT_EQ(dsw_port_learn_get(0, 3, &learn), 0);
    EXPECT_EQ(learn, 4u);
    // Ingress only keeps the spanning-tree state.
    ASSERT_EQ(dsw_port_stp_set(0, 4, 3), 0);
    ASSERT_EQ(dsw_auth_mode_set(0, 4, kUnauth | kIngressOnly), 0);
    EXPECT_EQ(mode(4), kUnauth | kIngressOnly);
    EXPECT_EQ(stp(4), 3);
    // Authorised forwards; learning only with its flag.
    ASSERT_EQ(dsw_auth_mode_set(0, 3, kAuth), 0);
    EXPECT_EQ(stp(3), 4);
    ASSERT_EQ(dsw_port_learn_get(0, 3, &learn), 0);
    EXPECT_EQ(learn, 2u);
    ASSERT_EQ(dsw_auth_mode_set(0, 3, kAuth | 0x20), 0);
    ASSERT_EQ(dsw_port_learn_get(0, 3, &learn), 0);
    EXPECT_EQ(learn, 5u);
    // Bad modes are refused on the first port, which keeps its state.
    const int first = SOC_INFO(0).ether.port[0];
    const uint32_t before = mode(first);
    for (uint32_t bad : {0x03u, 0x00u}) {
        EXPECT_EQ(dsw_auth_mode_set(0, -1, bad), -4) << bad;
        EXPECT_EQ(mode(first), before) << bad;
    }
    // Bad ports.
    EXPECT_EQ(dsw_auth_mode_set(0, 0, kAuth), -13);
    EXPECT_EQ(dsw_auth_mode_set(0, 54, kAuth), -13);
}

TEST_F(AuthTest, EgressOpensAndClosesOnlyAnUnauthorisedPort) {
    int en = -1;
    EXPECT_EQ(dsw_auth_egress_set(0, 5, 1), 0);  // uncontrolled: nothing
    EXPECT_EQ(mode(5), kUncontrolled);
    ASSERT_EQ(dsw_auth_mode_set(0, 5, kUnauth), 0);
    EXPECT_EQ(dsw_auth_egress_set(0, 5, 0), 0);  // blocked both ways already
    EXPECT_EQ(mode(5), kUnauth | kBlockAll);
    ASSERT_EQ(dsw_auth_egress_set(0, 5, 1), 0);
    EXPECT_EQ(mode(5), kUnauth | kIngressOnly);
    EXPECT_EQ(stp(5), 4);
    ASSERT_EQ(dsw_auth_egress_get(0, 5, &en), 0);
    EXPECT_EQ(en, 1);
    ASSERT_EQ(dsw_auth_egress_set(0, 5, 0), 0);
    EXPECT_EQ(mode(5), kUnauth | kBlockAll);
    EXPECT_EQ(stp(5), 1);
    ASSERT_EQ(dsw_auth_egress_get(0, 5, &en), 0);
    EXPECT_EQ(en, 0);
}

TEST_F(AuthTest, AllPortsSkipTheStackPorts) {
    SOC_PERSIST(0)->stk_current = ports({4});
    ASSERT_EQ(dsw_auth_mode_set(0, -1, kUnauth), 0);
    EXPECT_EQ(mode(4), kUncontrolled);
    EXPECT_EQ(mode(3), kUnauth | kBlockAll);
    EXPECT_EQ(mode(5), kUnauth | kBlockAll);
    // With every Ethernet port a stack port, nothing is looked at.
    SOC_PERSIST(0)->stk_current = SOC_INFO(0).ether.bitmap;
    EXPECT_EQ(dsw_auth_mode_set(0, -1, 0x07), 0);
    EXPECT_EQ(mode(4), kUncontrolled);
}

TEST_F(AuthTest, AddressListChecks) {
    uint8_t zero[6] = {}, pae[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
    EXPECT_EQ(dsw_auth_mac_add(0, 3, zero), -4);
    EXPECT_EQ(dsw_auth_mac_add(0, 3, pae), -4);
    ASSERT_EQ(dsw_auth_mac_add(0, 3, kMac), 0);
    EXPECT_EQ(dsw_auth_mac_add(0, 3, kMac), -8);
    EXPECT_EQ(dsw_auth_mac_delete(0, 3, kOther), -7);
    ASSERT_EQ(dsw_auth_mac_delete(0, 3, kMac), 0);
    EXPECT_EQ(dsw_auth_mac_delete(0, 3, kMac), -7);
    // Nothing installed: no rules for uninstalled ports.
    EXPECT_FALSE(entryExists(1));
}

TEST_F(AuthTest, PortsShareOneEntryPerAddressAndTheLastTakesTheGroupsAway) {
    ASSERT_EQ(dsw_auth_mac_add(0, 3, kMac), 0);
    ASSERT_EQ(dsw_auth_mac_add(0, 4, kMac), 0);
    ASSERT_EQ(dsw_auth_mode_set(0, 3, kUnauth | kIngressOnly), 0);
    ASSERT_EQ(dsw_auth_mode_set(0, 4, kUnauth | kIngressOnly), 0);
    // Entry 1 matches the address, 2 is the chain entry, 3 drops the blocked ports' frames.
    EXPECT_TRUE(entryHolds(1, ports({3, 4})));
    EXPECT_TRUE(entryHolds(3, ports({3, 4})));
    const int groups[3] = {groupOf(1), groupOf(2), groupOf(3)};
    EXPECT_FALSE(entryExists(4));  // one entry for both ports
    ASSERT_EQ(dsw_auth_mac_delete(0, 3, kMac), 0);
    EXPECT_TRUE(entryHolds(1, ports({4})));
    ASSERT_EQ(dsw_auth_mac_delete(0, 4, kMac), 0);
    for (int eid : {1, 2, 3}) EXPECT_FALSE(entryExists(eid)) << eid;
    for (int gid : groups) {
        _field_group_t *g = nullptr;
        EXPECT_NE(_field_group_get(0, gid, &g), 0) << gid;
    }
    // The ports stay installed: an address added now has its entry at once.
    ASSERT_EQ(dsw_auth_mac_add(0, 4, kOther), 0);
    const int eid = _field_last_entry_id - 2;  // the address entry of the new groups
    EXPECT_TRUE(entryHolds(eid, ports({4})));
    EXPECT_TRUE(entryHolds(eid + 2, ports({3, 4})));
    // Uncontrolled again: the last port's removal takes everything away.
    ASSERT_EQ(dsw_auth_mode_set(0, 3, kUncontrolled), 0);
    EXPECT_TRUE(entryHolds(eid + 2, ports({4})));
    ASSERT_EQ(dsw_auth_mode_set(0, 4, kUncontrolled), 0);
    EXPECT_FALSE(entryExists(eid));
}

TEST_F(AuthTest, DeleteAllOfAnEmptyPortKeepsItInstalled) {
    ASSERT_EQ(dsw_auth_mac_add(0, 3, kMac), 0);
    ASSERT_EQ(dsw_auth_mode_set(0, 3, kUnauth | kIngressOnly), 0);
    ASSERT_EQ(dsw_auth_mac_delete_all(0, 3), 0);
    EXPECT_FALSE(entryExists(1));
    EXPECT_EQ(dsw_auth_mac_delete_all(0, 3), -5);
    ASSERT_EQ(dsw_auth_mac_add(0, 3, kMac), 0);
    EXPECT_TRUE(entryHolds(_field_last_entry_id - 2, ports({3})));
}

TEST_F(AuthTest, AFailingInstallIsReturnedAndTheModeKept) {
    // Every slice taken: the groups cannot be made.
    for (int i = 0; i < 8; ++i) group({dswFieldQualInPorts}, i);
    ASSERT_EQ(dsw_auth_mac_add(0, 3, kMac), 0);
    EXPECT_LT(dsw_auth_mode_set(0, 3, kUnauth | kIngressOnly), 0);
    EXPECT_EQ(mode(3), kUncontrolled);
    ASSERT_EQ(dsw_auth_mode_set(0, 3, kUnauth), 0);
    EXPECT_LT(dsw_auth_egress_set(0, 3, 1), 0);
    EXPECT_EQ(mode(3), kUnauth | kBlockAll);
    // The address stays listed for a later try.
    EXPECT_EQ(dsw_auth_mac_add(0, 3, kMac), -8);
}

TEST_F(AuthTest, NoMemoryForTheUnitListTakesTheNewEntriesAway) {
    ASSERT_EQ(dsw_auth_mac_add(0, 3, kMac), 0);
    // The first address of the unit: its groups go with its entries.
    sal_alloc_fail_next("maclist");
    EXPECT_EQ(dsw_auth_mode_set(0, 3, kUnauth | kIngressOnly), -2);
    EXPECT_EQ(mode(3), kUncontrolled);
    for (int eid = 1; eid <= 3; ++eid) EXPECT_FALSE(entryExists(eid)) << eid;
    // A later address: its own entry goes, the groups stay.
    ASSERT_EQ(dsw_auth_mode_set(0, 3, kUnauth | kIngressOnly), 0);
    const int first = _field_last_entry_id - 2;
    sal_alloc_fail_next("maclist", 1);  // the port's record, then the unit list's
    EXPECT_EQ(dsw_auth_mac_add(0, 3, kOther), -2);
    EXPECT_TRUE(entryHolds(first, ports({3})));
    EXPECT_FALSE(entryExists(_field_last_entry_id));
    EXPECT_EQ(dsw_auth_mac_delete(0, 3, kOther), -7);  // not kept half-added
}

// Unit 0 as the start-up leaves it: the L3 module's hosts and routes hold their field entries,
// and the ids handed out go on after theirs.
class AuthBootedTest : public dswtest::FieldTestBase {
  protected:
    void afterInit() override { last_ = _field_last_entry_id; }
    void SetUp() override {
        FieldTestBase::SetUp();
        if (HasFatalFailure()) return;
        _field_last_entry_id = last_;
        freshAuth();
    }
    void TearDown() override {
        dsw_auth_detach(0);
        FieldTestBase::TearDown();
    }
    // The chain index of an entry's Chain action, -1 without one.
    static int chainOf(int eid) {
        uint32_t p0 = 0, p1 = 0;
        return dsw_field_action_get(0, eid, dswFieldActionChain, &p0, &p1) == 0 ? int(p0) : -1;
    }
    int last_ = 0;
};

TEST_F(AuthBootedTest, AnAddressAddsWithTheL3RulesInPlaceAndItsChainIndexIsGivenBack) {
    // Every later entry id lies above the seven bits of the chain index.
    ASSERT_GT(last_, 127);
    ASSERT_EQ(dsw_auth_mode_set(0, 6, kUnauth | kIngressOnly), 0);
    ASSERT_EQ(dsw_auth_mac_add(0, 6, kMac), 0);
    EXPECT_EQ(mode(6), kUnauth | kIngressOnly);
    const int address = _field_last_entry_id - 2;  // then the chain and the drop entry
    ASSERT_GT(address, 127);
    const int index = chainOf(address);
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 128);
    EXPECT_EQ(chainOf(address + 1), index);  // the chain entry carries the same index
    // The other order: the address listed first, the rules made by the block.
    ASSERT_EQ(dsw_auth_mac_add(0, 7, kOther), 0);
    ASSERT_EQ(dsw_auth_mode_set(0, 7, kUnauth | kIngressOnly), 0);
    EXPECT_EQ(mode(7), kUnauth | kIngressOnly);
    // Each last delete takes the groups away and gives the index back: many more rounds than
    // the field holds indices.
    ASSERT_EQ(dsw_auth_mode_set(0, 7, kUncontrolled), 0);
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(dsw_auth_mac_delete(0, 6, kMac), 0) << round;
        ASSERT_EQ(dsw_auth_mac_add(0, 6, kMac), 0) << round;
        ASSERT_EQ(chainOf(_field_last_entry_id - 2), index) << round;
    }
    EXPECT_EQ(mode(6), kUnauth | kIngressOnly);
}

struct Seen {
    int calls = 0;
    int port = -1;
    int reason = 0;
};
Seen seen;
void unauthorised(void *cookie, int unit, int port, int reason) {
    EXPECT_EQ(cookie, &seen);
    EXPECT_EQ(unit, 0);
    ++seen.calls;
    seen.port = port;
    seen.reason = reason;
}

TEST_F(AuthTest, LinkDownOfAnAuthorisedPort) {
    seen = {};
    ASSERT_EQ(dsw_auth_unauth_callback(0, unauthorised, &seen), 0);
    dsw_port_info_t down = {}, up = {};
    up.linkstatus = 1;
    struct Case {
        uint32_t mode;
        dsw_port_info_t *info;
        uint32_t after;
    };
    const Case cases[] = {
        {kAuth | kIgnoreLink, &down, kAuth | kIgnoreLink},
        {kAuth, &up, kAuth},
        {kUncontrolled, &down, kUncontrolled},
        {kUnauth | kIngressOnly, &down, kUnauth | kIngressOnly},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(dsw_auth_mode_set(0, 7, c.mode), 0);
        _auth_linkscan_cb(0, 7, c.info);
        EXPECT_EQ(mode(7), c.after) << c.mode;
    }
    EXPECT_EQ(seen.calls, 0);
    ASSERT_EQ(dsw_auth_mode_set(0, 7, kAuth), 0);
    _auth_linkscan_cb(0, 7, &down);
    EXPECT_EQ(mode(7), kUnauth | kBlockAll);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.port, 7);
    EXPECT_EQ(seen.reason, 0x4000);
}

TEST_F(AuthTest, PortChecks) {
    uint32_t m = 0;
    EXPECT_EQ(dsw_auth_mode_get(0, -1, &m), -13);
    EXPECT_EQ(dsw_auth_egress_set(0, 0, 1), -13);
    EXPECT_EQ(dsw_auth_mac_delete(0, 60, kMac), -13);
    EXPECT_EQ(dsw_auth_mac_add(0, 2, kMac), -13);  // a stacking port, no Ethernet port
}

// -- Frames.

// Frames made by scapy (ds_auth_frames.py), by name: EAPOL-Start to the listed address and to
// another, IPv4 to the listed address and to broadcast.
const Frame &frame(const std::string &name) {
    static const auto frames = rxtest::scapyFramesOf("test/dsw/ds_auth_frames.py");
    static const Frame none;
    const auto it = frames.find(name);
    return it == frames.end() ? none : it->second;
}

class AuthFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        if (frame("eapol_mac").empty()) GTEST_SKIP() << "python3-scapy missing";
        // The L3 start-up's rules stay, as on a booted board.
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_TRUE(switchstart::framePortsUp({5, 6, 7}));
        ASSERT_EQ(dsw_vlan_port_remove(0, 1, ports({0})), 0);
        freshAuth();
    }
    void TearDown() override {
        dsw_linkscan_enable_set(0, 0);
        dsw_auth_detach(0);
        board::resetPorts();
        DswTest::TearDown();
    }
    // The peers of ports 5 to 7 that got the frame sent on `from`, as a string like "57".
    static std::string sendFrom(int from, const Frame &f) {
        for (int p : {5, 6, 7}) board::clearPeerFrames(p);
        board::portReceive(from, board::withFcs(f));
        std::string got;
        for (int p : {5, 6, 7}) {
            if (!board::peerFrames(p).empty()) got += char('0' + p);
        }
        return got;
    }
    static size_t cpuFrames() { return chip::switchChip().packetDma().heldFrames().size(); }
};

TEST_F(AuthFramesTest, AnIngressBlockedPortPassesOnlyItsEapolFramesToTheCpu) {
    ASSERT_EQ(dsw_auth_mac_add(0, 6, kMac), 0);
    ASSERT_EQ(dsw_auth_mode_set(0, 6, kUnauth | kIngressOnly), 0);
    size_t cpu = cpuFrames();
    EXPECT_EQ(sendFrom(6, frame("eapol_mac")), "");
    EXPECT_EQ(cpuFrames(), cpu + 1);
    cpu = cpuFrames();
    EXPECT_EQ(sendFrom(6, frame("eapol_other")), "");
    EXPECT_EQ(sendFrom(6, frame("ip_mac")), "");
    EXPECT_EQ(sendFrom(6, frame("ip_bcast")), "");
    EXPECT_EQ(cpuFrames(), cpu);
    // Its egress stays open and the other ports pass.
    EXPECT_EQ(sendFrom(5, frame("ip_bcast")), "67");
    EXPECT_EQ(sendFrom(7, frame("eapol_mac")), "56");
    // Authorised with learning, its frames forward (without, a new source goes to the CPU).
    ASSERT_EQ(dsw_auth_mode_set(0, 6, kAuth | 0x20), 0);
    EXPECT_EQ(sendFrom(6, frame("ip_bcast")), "57");
}

TEST_F(AuthFramesTest, LinkDownUnauthorisesAnAuthorisedPortOnce) {
    seen = {};
    ASSERT_EQ(dsw_auth_unauth_callback(0, unauthorised, &seen), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 6, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 5, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    ASSERT_TRUE(lstest::waitFor(
        [] {
            dsw_port_info_t i = {};
            return dsw_port_info_get(0, 6, &i) == 0 && i.linkstatus == 1;
        },
        30000000));
    ASSERT_EQ(dsw_auth_mode_set(0, 6, kAuth), 0);
    ASSERT_EQ(dsw_auth_mode_set(0, 5, kAuth | kIgnoreLink), 0);
    board::controlExecute("port 6 far none");
    board::controlExecute("port 5 far none");
    ASSERT_TRUE(lstest::waitFor([] { return seen.calls > 0; }, 30000000));
    EXPECT_EQ(mode(6), kUnauth | kBlockAll);
    EXPECT_EQ(seen.port, 6);
    EXPECT_EQ(seen.reason, 0x4000);
    // Link scan runs on: no second report, and port 5 stays authorised.
    ASSERT_EQ(dsw_linkscan_enable_set(0, 0), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(mode(5), kAuth | kIgnoreLink);
}

}  // namespace
