// The L2 module over the chip model: the state after dsw_init, the L2 cache, the state checks,
// static entries steering scapy frames (one far end a pcap file that tshark reads), frames
// following the table's first entry and a changed hash selection, MAC blocking
// and its references, replacement in a full bucket, learned stations reported to an application
// callback, the delete-by operations, aging, learn limits, the key dump and native ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dsw/l2/l2.h"
#include "dsw/records.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/appl/config.h"
#include "sal/core/alloc.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

using Mac = std::array<uint8_t, 6>;
const Mac kStation = {0x02, 0, 0, 0, 0, 0x0a};
const Mac kM = {0x02, 0, 0, 0, 0, 0x0b};
const Mac kBpdu = {0x01, 0x80, 0xc2, 0, 0, 0};

const std::vector<uint8_t> &frame(const std::string &name) {
    static const auto frames = rxtest::scapyFramesOf("test/dsw/l2_frames.py");
    static const std::vector<uint8_t> none;
    auto it = frames.find(name);
    return it == frames.end() ? none : it->second;
}

void send(int port, const std::string &name) {
    board::portReceive(port, board::withFcs(frame(name)));
}

uint64_t cpuFrames() {
    uint64_t n = 0;
    for (const auto &c : chip::switchChip().packetDma().classCounts()) n += c.held + c.dropped;
    return n;
}

uint32_t reg(soc_reg_t r, soc_field_t f) {
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, REG_ANY_PORT, 0), &v), 0);
    return soc_reg_field_get(0, r, v, f);
}

uint32_t memField(soc_mem_t mem, int index, soc_field_t f) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
    return soc_mem_field32_get(0, mem, e, f);
}

uint8_t *mp(const Mac &m) {
    return const_cast<uint8_t *>(m.data());
}

dsw_l2_addr_t addr(const Mac &mac, int vid, int port, uint32_t flags = 0) {
    dsw_l2_addr_t a;
    dsw_l2_addr_t_init(&a, mac.data(), dsw_vlan_t(vid));
    a.port = port;
    a.flags = flags;
    return a;
}

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p{};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

// What an application callback heard.
struct Heard {
    Mac mac;
    int insert;
    uint32_t flags;
    int port;
};

struct Listener {
    std::mutex m;
    std::vector<Heard> seen;
    static void cb(int, dsw_l2_addr_t *a, int insert, void *user) {
        auto *l = static_cast<Listener *>(user);
        Heard h{};
        std::memcpy(h.mac.data(), a->mac, 6);
        h.insert = insert;
        h.flags = a->flags;
        h.port = a->port;
        std::lock_guard<std::mutex> g(l->m);
        l->seen.push_back(h);
    }
    std::vector<Heard> of(const Mac &mac) {
        std::lock_guard<std::mutex> g(m);
        std::vector<Heard> out;
        for (const Heard &h : seen) {
            if (h.mac == mac) out.push_back(h);
        }
        return out;
    }
};

class L2ApiTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        boot_ = sal_boot_flags_get();
        if (frame("to_m").empty()) GTEST_SKIP() << "python3-scapy missing";
        sal_config_set("l2xmsg_thread_usec", "20000");
        ASSERT_EQ(dsw_init(0), 0);
        soctest::openLinkGate();  // as link scan leaves linked ports
        ASSERT_TRUE(switchstart::forwardPorts({6, 7, 10, 11, 12}));  // as the start-up does
        for (int p : {6, 7, 10, 11, 12}) board::setFarEnd(p, board::FarEnd::peer);
        ASSERT_EQ(dsw_stk_modid_get(0, &own_), 0);
    }
    void TearDown() override {
        if (mdsw_driver[0] != nullptr) dsw_esw_l2_clear(0);
        soc_l2x_stop(0);
        sal_config_set("l2xmsg_thread_usec", nullptr);
        sal_config_set("l2delete_chunks", nullptr);
        sal_boot_flags_set(boot_);
        DswTest::TearDown();
    }
    static int lookupIndex(const Mac &mac, int vid) {
        uint32_t key[SOC_MAX_MEM_WORDS] = {}, found[SOC_MAX_MEM_WORDS] = {};
        soc_mem_mac_addr_set(0, L2Xm, key, MAC_ADDRf, mac.data());
        soc_mem_field32_set(0, L2Xm, key, VLAN_IDf, uint32_t(vid));
        int index = -1;
        return soc_fb_l2x_lookup(0, key, found, &index) == 0 ? index : -1;
    }
    static uint64_t framesOutAll() {
        uint64_t n = 0;
        for (int p = 1; p < board::kPortCount; ++p) n += board::framesOut(p);
        return n;
    }
    int own_ = 0;
    unsigned boot_ = 0;
};

TEST_F(L2ApiTest, StateAfterInit) {
    struct Row {
        int index;
        uint8_t last, lastMask;
    };
    const Row rows[] = {{0, 0x00, 0xff}, {1, 0x00, 0xff},   {2, 0x00, 0xff},
                        {3, 0x00, 0xff}, {4, 0x00, 0xff},   {5, 0x00, 0xff},
                        {6, 0x10, 0xff}, {127, 0x00, 0xf0}, {126, 0x20, 0xf0}};
    for (const Row &r : rows) {
        dsw_l2_cache_addr_t c;
        ASSERT_EQ(dsw_l2_cache_get(0, r.index, &c), 0) << r.index;
        const Mac mac = {0x01, 0x80, 0xc2, 0, 0, r.last};
        const Mac mask = {0xff, 0xff, 0xff, 0xff, 0xff, r.lastMask};
        EXPECT_EQ(std::memcmp(c.mac, mac.data(), 6), 0) << r.index;
        EXPECT_EQ(std::memcmp(c.mac_mask, mask.data(), 6), 0) << r.index;
        EXPECT_EQ(c.flags, DSW_L2_CACHE_CPU | DSW_L2_CACHE_BPDU) << r.index;
        EXPECT_EQ(c.vlan_mask, 0) << r.index;
    }
    dsw_l2_cache_addr_t c;
    EXPECT_EQ(dsw_l2_cache_get(0, 7, &c), -7);
    int age = -1;
    EXPECT_EQ(dsw_l2_age_timer_get(0, &age), 0);
    EXPECT_EQ(age, 0);
    EXPECT_EQ(reg(L2_AGE_TIMERr, AGE_ENAf), 0u);
    for (int i = 0; i < 6; ++i) {
        uint8_t mac[6] = {};
        EXPECT_EQ(dsw_l2_bpdu_get(0, i, mac), 0);
        EXPECT_EQ(std::memcmp(mac, kBpdu.data(), 6), 0) << i;
    }
    uint8_t mac[6];
    EXPECT_EQ(dsw_l2_bpdu_get(0, 6, mac), -4);
    EXPECT_EQ(dsw_l2_bpdu_get(0, -1, mac), -4);
    EXPECT_EQ(dsw_l2_bpdu_set(0, 6, mac), -4);

    // A simulation start writes the six BPDU slots alone.
    sal_boot_flags_set(0x10000);
    ASSERT_EQ(dsw_l2_init(0), 0);
    EXPECT_EQ(dsw_l2_cache_get(0, 5, &c), 0);
    for (int index : {6, 126, 127}) EXPECT_EQ(dsw_l2_cache_get(0, index, &c), -7) << index;
}

TEST_F(L2ApiTest, CacheEntries) {
    int size = 0;
    EXPECT_EQ(dsw_l2_cache_size_get(0, &size), 0);
    EXPECT_EQ(size, 128);
    dsw_l2_cache_addr_t c;
    dsw_l2_cache_addr_t_init(&c);
    std::memcpy(c.mac, kM.data(), 6);
    std::memset(c.mac_mask, 0xff, 6);
    c.vlan = 5;
    c.vlan_mask = 0xfff;
    c.flags = DSW_L2_CACHE_TRUNK;
    c.dest_trunk = 65;
    int used = -1;
    ASSERT_EQ(dsw_l2_cache_set(0, -1, &c, &used), 0);
    EXPECT_EQ(used, 7);  // exact addresses from the bottom, after the start-up entries
    EXPECT_EQ(memField(L2_USER_ENTRYm, used, PORT_TGIDf), 0x41u);
    EXPECT_EQ(memField(L2_USER_ENTRYm, used, MODULE_IDf), 1u);
    dsw_l2_cache_addr_t back;
    ASSERT_EQ(dsw_l2_cache_get(0, used, &back), 0);
    EXPECT_EQ(back.flags, DSW_L2_CACHE_TRUNK);
    EXPECT_EQ(back.dest_trunk, 65);
    EXPECT_EQ(back.vlan, 5);
    EXPECT_EQ(back.vlan_mask, 0xfff);

    struct Bad {
        int prio;
        uint16_t vlan;
    };
    for (const Bad &b : {Bad{8, 1}, Bad{-1, 1}, Bad{0, 4096}}) {
        dsw_l2_cache_addr_t x = c;
        x.prio = b.prio;
        x.vlan = b.vlan;
        EXPECT_EQ(dsw_l2_cache_set(0, -1, &x, &used), -4) << b.prio << " " << b.vlan;
    }
    EXPECT_EQ(dsw_l2_cache_get(0, 50, &back), -7);
    EXPECT_EQ(dsw_l2_cache_delete(0, used), 0);
    EXPECT_EQ(dsw_l2_cache_get(0, used, &back), -7);
}

TEST_F(L2ApiTest, OperationsNeedInit) {
    ASSERT_EQ(dsw_l2_detach(0), 0);
    uint8_t mac[6] = {};
    dsw_l2_addr_t a = addr(kM, 1, 10);
    dsw_l2_addr_t cf[3];
    int n = 0;
    const std::vector<std::pair<const char *, std::function<int()>>> ops = {
        {"add", [&] { return dsw_l2_addr_add(0, &a); }},
        {"delete", [&] { return dsw_l2_addr_delete(0, mac, 1); }},
        {"get", [&] { return dsw_l2_addr_get(0, mac, 1, &a); }},
        {"by_port", [&] { return dsw_l2_addr_delete_by_port(0, -1, 6, 0); }},
        {"by_mac", [&] { return dsw_l2_addr_delete_by_mac(0, mac, 0); }},
        {"by_vlan", [&] { return dsw_l2_addr_delete_by_vlan(0, 1, 0); }},
        {"by_trunk", [&] { return dsw_l2_addr_delete_by_trunk(0, 1, 0); }},
        {"by_mac_port", [&] { return dsw_l2_addr_delete_by_mac_port(0, mac, -1, 6, 0); }},
        {"by_vlan_port", [&] { return dsw_l2_addr_delete_by_vlan_port(0, 1, -1, 6, 0); }},
        {"by_vlan_trunk", [&] { return dsw_l2_addr_delete_by_vlan_trunk(0, 1, 1, 0); }},
        {"native", [&] { return dsw_l2_port_native(0, 0, 6); }},
        {"register", [&] { return dsw_l2_addr_register(0, Listener::cb, nullptr); }},
        {"unregister", [&] { return dsw_l2_addr_unregister(0, Listener::cb, nullptr); }},
        {"age_set", [&] { return dsw_l2_age_timer_set(0, 10); }},
        {"age_get", [&] { return dsw_l2_age_timer_get(0, &n); }},
        {"freeze", [&] { return dsw_l2_addr_freeze(0); }},
        {"thaw", [&] { return dsw_l2_addr_thaw(0); }},
        {"bpdu_set", [&] { return dsw_l2_bpdu_set(0, 0, mac); }},
        {"bpdu_get", [&] { return dsw_l2_bpdu_get(0, 0, mac); }},
        {"conflict", [&] { return dsw_l2_conflict_get(0, &a, cf, 3, &n); }},
    };
    for (const auto &[name, op] : ops) EXPECT_EQ(op(), -17) << name;
    // The exceptions.
    EXPECT_EQ(dsw_l2_bpdu_count(0), 6);
    EXPECT_EQ(dsw_l2_cache_size_get(0, &n), 0);
    EXPECT_EQ(dsw_l2_tunnel_add(0, mac, 1), -16);
    EXPECT_EQ(dsw_l2_tunnel_delete(0, mac, 1), -16);
    EXPECT_EQ(dsw_l2_tunnel_delete_all(0), -16);
    EXPECT_EQ(dsw_l2_clear(0), 0);
    EXPECT_EQ(dsw_l2_addr_get(0, mac, 1, &a), -7);
}

// Frames into Blade 1 (chip port 37) as a switch treats them, in VLAN 1 as the start leaves it:
// a minimum-size tagged frame leaves an untagged port padded to 64 bytes with a new FCS, a runt
// and an untagged giant are counted and go nowhere, a tagged frame of 1,522 bytes passes, and a
// priority-tagged frame floods VLAN 1 as an untagged one does. tshark reads the far end's file.
TEST_F(L2ApiTest, FrameSizesAndPriorityTagsOnTheWire) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    constexpr int kBlade1 = 37;  // SerDes port 1 of the board port map
    ASSERT_TRUE(switchstart::forwardPorts({kBlade1}));
    board::setFarEnd(kBlade1, board::FarEnd::peer);
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p7.pcap");
    std::string err;
    ASSERT_TRUE(board::setFarEndPath(7, board::FarEnd::pcap, pcap, &err)) << err;
    const auto counter = [](soc_reg_t r) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, kBlade1, 0), &v), 0);
        return v;
    };
    const uint32_t und = counter(GRUNDr), ovr = counter(GROVRr);
    const uint64_t out = framesOutAll();
    send(kBlade1, "runt");
    send(kBlade1, "giant");
    EXPECT_EQ(counter(GRUNDr), und + 1);
    EXPECT_EQ(counter(GROVRr), ovr + 1);
    EXPECT_EQ(framesOutAll(), out);
    for (const char *name : {"min_tagged", "tagged_max", "prio_tagged"}) {
        const uint64_t before = board::framesOut(7);
        send(kBlade1, name);
        EXPECT_EQ(board::framesOut(7), before + 1) << name;
        for (int p : {6, 10, 11, 12}) EXPECT_FALSE(board::peerFrames(p).empty()) << name << p;
    }
    EXPECT_EQ(counter(GRUNDr), und + 1);
    EXPECT_EQ(counter(GROVRr), ovr + 1);
    board::setFarEnd(7, board::FarEnd::none);  // closes the file
    const qeltest::CommandResult shark = qeltest::runCommand(
        "tshark -r " + pcap +
        " -o eth.fcs:Always -o eth.check_fcs:TRUE -T fields -e frame.len -e eth.fcs.status"
        " -e vlan.id 2>/dev/null");
    // Untagged as VLAN 1 leaves Ethernet ports: 64 (padded), 1,518, 64; each FCS good.
    EXPECT_EQ(shark.output, "64\t1\t\n1518\t1\t\n64\t1\t\n");
    const std::vector<board::Frame> got = board::peerFrames(6);
    ASSERT_EQ(got.size(), 3u);
    // The padding is zeros after the frame's own bytes.
    const std::vector<uint8_t> &sent = frame("min_tagged");
    ASSERT_EQ(got[0].size(), 64u);
    EXPECT_TRUE(std::equal(sent.begin() + 16, sent.end(), got[0].begin() + 12));
    EXPECT_TRUE(
        std::all_of(got[0].begin() + 56, got[0].end() - 4, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(board::fcsGood(got[0]));
}

// A static entry for M decides where frames to M go; frames from M elsewhere leave it alone.
TEST_F(L2ApiTest, StaticEntriesSteerFrames) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p10.pcap");
    std::string err;
    ASSERT_TRUE(board::setFarEndPath(10, board::FarEnd::pcap, pcap, &err)) << err;

    dsw_l2_addr_t a = addr(kM, 1, 10, DSW_L2_STATIC);
    a.modid = own_;
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    send(6, "to_m");
    EXPECT_EQ(board::framesOut(10), 1u);
    for (int p : {6, 7, 11, 12}) EXPECT_TRUE(board::peerFrames(p).empty()) << p;
    const qeltest::CommandResult shark =
        qeltest::runCommand("tshark -r " + pcap + " -T fields -e eth.dst -e vlan.id 2>/dev/null");
    EXPECT_EQ(shark.output, "02:00:00:00:00:0b\t\n");  // untagged: VLAN 1 untags Ethernet ports

    // Discarded at its destination: nothing leaves.
    a.flags = DSW_L2_STATIC | DSW_L2_DST_DISCARD;
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    const uint64_t before = framesOutAll();
    send(6, "to_m");
    EXPECT_EQ(framesOutAll(), before);

    // M's own frames from port 7 do not move a static entry.
    send(7, "from_m");
    dsw_l2_addr_t got;
    ASSERT_EQ(dsw_l2_addr_get(0, a.mac, 1, &got), 0);
    EXPECT_EQ(got.port, 10);
    EXPECT_EQ(got.flags & (DSW_L2_STATIC | DSW_L2_DST_DISCARD), DSW_L2_STATIC | DSW_L2_DST_DISCARD);

    // To the CPU port of the own module, whatever the record held.
    a = addr(kM, 1, 33, DSW_L2_LOCAL_CPU | DSW_L2_STATIC);
    a.modid = 5;
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    EXPECT_EQ(a.port, 0);
    EXPECT_EQ(a.modid, own_);
    ASSERT_EQ(dsw_l2_addr_get(0, a.mac, 1, &got), 0);
    EXPECT_EQ(got.port, 0);
    EXPECT_EQ(got.modid, own_);
    EXPECT_EQ(got.flags, DSW_L2_STATIC);
    const uint64_t cpu = cpuFrames(), out = framesOutAll();
    send(6, "to_m");
    EXPECT_EQ(cpuFrames(), cpu + 1);
    EXPECT_EQ(framesOutAll(), out);
}

// Frames follow the table as it changes under them: from an empty table (a port that learns
// nothing leaves it so) to its first entry, and to an entry added after the hash selection
// changed, in the bucket the new selection gives (the old entry stays in the old one's).
TEST_F(L2ApiTest, FramesFollowTheFirstEntryAndAChangedHashSelection) {
    dsw_esw_l2_clear(0);
    ASSERT_EQ(dsw_port_learn_set(0, 6, DSW_PORT_LEARN_FWD), 0);
    for (int i = 0; i < 3; ++i) send(6, "to_m");
    EXPECT_EQ(board::framesOut(10), 3u) << "flooded";
    EXPECT_EQ(board::framesOut(11), 3u) << "flooded";
    dsw_l2_addr_t a = addr(kM, 1, 10, DSW_L2_STATIC);
    a.modid = own_;
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    const int oldIndex = lookupIndex(kM, 1);
    send(6, "to_m");
    EXPECT_EQ(board::framesOut(10), 4u);
    EXPECT_EQ(board::framesOut(11), 3u);

    uint32_t hc = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, HASH_CONTROLr, REG_ANY_PORT, 0), &hc), 0);
    const uint32_t sel = soc_reg_field_get(0, HASH_CONTROLr, hc, L2_AND_VLAN_MAC_HASH_SELECTf);
    ASSERT_EQ(soc_reg_field32_modify(0, HASH_CONTROLr, REG_ANY_PORT, L2_AND_VLAN_MAC_HASH_SELECTf,
                                     sel == 1 ? 2u : 1u),
              0);
    a.port = 11;
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    ASSERT_NE(lookupIndex(kM, 1), oldIndex) << "the selections put M in one bucket";
    send(6, "to_m");
    EXPECT_EQ(board::framesOut(11), 4u);
    EXPECT_EQ(board::framesOut(10), 4u);
    ASSERT_EQ(
        soc_reg_field32_modify(0, HASH_CONTROLr, REG_ANY_PORT, L2_AND_VLAN_MAC_HASH_SELECTf, sel),
        0);
}

// A stream of one frame while what the L2 stage reads changes between its frames outside the
// L2 table: a MAC_BLOCK mask, the hit bits an age pass clears, the ingress port's trunk in
// SOURCE_TRUNK_MAP_TABLE. Each frame follows the tables as they stand when it arrives.
TEST_F(L2ApiTest, ARepeatedFrameFollowsEachTableTheStageReads) {
    ASSERT_EQ(dsw_l2_age_timer_set(0, 0), 0);  // the test's own age pass only
    const Mac other = {0x02, 0, 0, 0, 0, 0x0c};
    auto writeMem = [](soc_mem_t mem, int index, soc_field_t f, uint32_t v) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        ASSERT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        soc_mem_field32_set(0, mem, e, f, v);
        ASSERT_EQ(soc_mem_write(0, mem, COPYNO_ALL, index, e), 0);
    };
    // M's broadcasts from port 6 are kept from port 11 by its MAC block entry.
    dsw_l2_addr_t m = addr(kM, 1, 6, DSW_L2_STATIC);
    m.modid = own_;
    m.block_bitmap = ports({11});
    ASSERT_EQ(dsw_l2_addr_add(0, &m), 0);
    ASSERT_EQ(memField(L2Xm, lookupIndex(kM, 1), MAC_BLOCK_INDEXf), 1u);
    for (int i = 0; i < 2; ++i) send(6, "from_m");
    EXPECT_EQ(board::framesOut(11), 0u);
    EXPECT_EQ(board::framesOut(12), 2u);
    writeMem(MAC_BLOCKm, 1, MAC_BLOCK_MASK_LOf, 1u << 12);
    send(6, "from_m");
    EXPECT_EQ(board::framesOut(11), 1u) << "the mask as it was";
    EXPECT_EQ(board::framesOut(12), 2u) << "the mask as it was";
    writeMem(MAC_BLOCKm, 1, MAC_BLOCK_MASK_LOf, 1u << 11);
    ASSERT_EQ(dsw_l2_addr_delete(0, mp(kM), 1), 0);

    // Frames to M on port 10 from a station port 6 learns: an age pass clears both hit bits,
    // the next frame sets them again.
    m = addr(kM, 1, 10, DSW_L2_STATIC);
    m.modid = own_;
    ASSERT_EQ(dsw_l2_addr_add(0, &m), 0);
    const uint64_t to10 = board::framesOut(10);
    for (int i = 0; i < 2; ++i) send(6, "to_m");
    EXPECT_EQ(board::framesOut(10), to10 + 2);
    const int station = lookupIndex(other, 1);
    ASSERT_GE(station, 0);
    ASSERT_EQ(board::controlExecute("l2 age").rfind("aged ", 0), 0u);
    EXPECT_EQ(memField(L2Xm, lookupIndex(kM, 1), HITDAf), 0u);
    EXPECT_EQ(memField(L2Xm, station, HITSAf), 0u);
    send(6, "to_m");
    EXPECT_EQ(memField(L2Xm, lookupIndex(kM, 1), HITDAf), 1u);
    EXPECT_EQ(memField(L2Xm, station, HITSAf), 1u);

    // Port 6 made a member of trunk 2: the station's next frame moves its entry to the trunk.
    for (int i = 0; i < 2; ++i) send(6, "to_m");
    const int map = own_ * 64 + 6;
    writeMem(SOURCE_TRUNK_MAP_TABLEm, map, TGIDf, 2);
    writeMem(SOURCE_TRUNK_MAP_TABLEm, map, PORT_TYPEf, 1);
    send(6, "to_m");
    EXPECT_EQ(memField(L2Xm, station, Tf), 1u);
    EXPECT_EQ(memField(L2Xm, station, TGIDf), 2u);
    writeMem(SOURCE_TRUNK_MAP_TABLEm, map, PORT_TYPEf, 0);
    writeMem(SOURCE_TRUNK_MAP_TABLEm, map, TGIDf, 0);
    ASSERT_EQ(dsw_l2_addr_delete(0, mp(kM), 1), 0);
}

TEST_F(L2ApiTest, RecordChecks) {
    EXPECT_EQ(dsw_l2_addr_add(0, nullptr), -4);
    dsw_l2_addr_t a = addr(kM, 1, 10);
    a.cos_dst = 8;
    EXPECT_EQ(dsw_l2_addr_add(0, &a), -4);
    a = addr(kM, 4096, 10);
    EXPECT_EQ(dsw_l2_addr_add(0, &a), -4);
    EXPECT_EQ(dsw_l2_addr_get(0, a.mac, 4096, &a), -4);
    EXPECT_EQ(dsw_l2_addr_delete(0, a.mac, 4096), -4);
    // Mcast on a unicast address would read back as a module and port.
    a = addr(kM, 1, 0, DSW_L2_MCAST);
    EXPECT_EQ(dsw_l2_addr_add(0, &a), -4);
    // A destination outside the unit's module and port ranges, for an address and a cache entry.
    struct Dest {
        int modid, port, rv;
    };
    for (const Dest &d : {Dest{99, 1, -13}, Dest{-1, 1, -13}, Dest{0, 99, -18}, Dest{0, -1, -18}}) {
        a = addr(kM, 1, d.port);
        a.modid = d.modid;
        EXPECT_EQ(dsw_l2_addr_add(0, &a), d.rv) << d.modid << " " << d.port;
        dsw_l2_cache_addr_t c;
        dsw_l2_cache_addr_t_init(&c);
        c.dest_modid = d.modid;
        c.dest_port = d.port;
        int used = -1;
        EXPECT_EQ(dsw_l2_cache_set(0, -1, &c, &used), d.rv) << d.modid << " " << d.port;
    }

    // A group address reads back with Mcast and its index, never a trunk or a port.
    const Mac group = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
    a = addr(group, 1, 0, DSW_L2_MCAST);
    a.l2mc_index = 0x85;  // its bits overlap T and MODULE_ID
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    dsw_l2_addr_t got;
    ASSERT_EQ(dsw_l2_addr_get(0, a.mac, 1, &got), 0);
    EXPECT_EQ(got.flags, DSW_L2_MCAST);
    EXPECT_EQ(got.l2mc_index, 0x85);
    EXPECT_EQ(got.port, 0);
    EXPECT_EQ(got.tgid, 0);
    EXPECT_EQ(dsw_l2_addr_delete(0, a.mac, 1), 0);
    EXPECT_EQ(dsw_l2_addr_get(0, a.mac, 1, &got), -7);
    EXPECT_EQ(dsw_l2_addr_delete(0, a.mac, 1), -7);
}

TEST_F(L2ApiTest, MacBlocking) {
    dsw_l2_addr_t a = addr(kM, 1, 6, DSW_L2_STATIC);
    a.modid = own_;
    a.block_bitmap = ports({11});
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    EXPECT_EQ(memField(MAC_BLOCKm, 1, MAC_BLOCK_MASK_LOf), 1u << 11);
    EXPECT_EQ(memField(L2Xm, lookupIndex(kM, 1), MAC_BLOCK_INDEXf), 1u);
    EXPECT_EQ(_dsw_fb_mac_block_refs(0, 1), 1);
    dsw_l2_addr_t got;
    ASSERT_EQ(dsw_l2_addr_get(0, a.mac, 1, &got), 0);
    EXPECT_EQ(got.block_bitmap.pbits[0], 1u << 11);

    // M's broadcast from port 6 reaches every port but 6 and 11.
    send(6, "from_m");
    for (int p : {7, 10, 12}) EXPECT_EQ(board::framesOut(p), 1u) << p;
    for (int p : {6, 11}) EXPECT_EQ(board::framesOut(p), 0u) << p;

    // The same add again keeps the count.
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    EXPECT_EQ(_dsw_fb_mac_block_refs(0, 1), 1);

    // Indexes 1 to 31: the 32nd distinct bitmap finds none.
    for (int i = 1; i < 31; ++i) {
        dsw_l2_addr_t b = addr({0x02, 0, 0, 0, 1, uint8_t(i)}, 1, 6, DSW_L2_STATIC);
        b.block_bitmap = ports({11 + i});
        ASSERT_EQ(dsw_l2_addr_add(0, &b), 0) << i;
    }
    dsw_l2_addr_t full = addr({0x02, 0, 0, 0, 2, 0}, 1, 6, DSW_L2_STATIC);
    full.block_bitmap = ports({50});
    EXPECT_EQ(dsw_l2_addr_add(0, &full), -14);
    EXPECT_EQ(lookupIndex({0x02, 0, 0, 0, 2, 0}, 1), -1);

    // A failed change of M's bitmap gives the stored entry its reference back: the lookup and
    // the MAC_BLOCK write pass, the insert is refused.
    const Mac second = {0x02, 0, 0, 0, 1, 1};
    ASSERT_EQ(dsw_l2_addr_delete(0, mp(second), 1), 0);
    EXPECT_EQ(_dsw_fb_mac_block_refs(0, 2), 0);
    dsw_l2_addr_t changed = a;
    changed.block_bitmap = ports({51});
    chip::switchChip().failSchan(1, 2);
    EXPECT_LT(dsw_l2_addr_add(0, &changed), 0);
    chip::switchChip().clearFaults();
    // It had freed index 1 and handed it to the new bitmap: the old one is back in the chip.
    EXPECT_EQ(_dsw_fb_mac_block_refs(0, 1), 1);
    EXPECT_EQ(_dsw_fb_mac_block_refs(0, 2), 0);
    EXPECT_EQ(memField(MAC_BLOCKm, 1, MAC_BLOCK_MASK_LOf), 1u << 11);
    EXPECT_EQ(memField(MAC_BLOCKm, 1, MAC_BLOCK_MASK_HIf), 0u);

    // A delete the chip refuses keeps the entry and its reference.
    chip::switchChip().failSchan(1, 1);
    EXPECT_LT(dsw_l2_addr_delete(0, a.mac, 1), 0);
    chip::switchChip().clearFaults();
    EXPECT_EQ(_dsw_fb_mac_block_refs(0, 1), 1);
    EXPECT_GE(lookupIndex(kM, 1), 0);
    EXPECT_EQ(dsw_l2_addr_delete(0, a.mac, 1), 0);
    EXPECT_EQ(_dsw_fb_mac_block_refs(0, 1), 0);
}

// References given back on every way an entry goes: 10,000 adds in rounds of 25, each with one
// of 40 bitmaps (so that leaked references would use up the 31 indexes within two rounds), each
// round gone by aging, by address, by port, by VLAN or by trunk in turn.
TEST_F(L2ApiTest, MacBlockReferencesComeBack) {
    ASSERT_EQ(dsw_l2_age_timer_set(0, 0), 0);  // the test's own age passes only
    const int kRound = 25, kRounds = 400;
    int n = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int kind = round % 5;
        std::vector<Mac> macs;
        for (int k = 0; k < kRound; ++k, ++n) {
            const Mac mac = {0x02, 0, 0, 0x05, uint8_t(n >> 8), uint8_t(n)};
            dsw_l2_addr_t a = addr(mac, kind == 3 ? 2 : 1, 6);
            a.modid = own_;
            if (kind == 4) {
                a.flags |= DSW_L2_TRUNK_MEMBER;
                a.tgid = 3;
            }
            a.block_bitmap = ports({10 + n % 40});
            ASSERT_EQ(dsw_l2_addr_add(0, &a), 0) << "add " << n;
            macs.push_back(mac);
        }
        switch (kind) {
            case 0:
                ASSERT_EQ(board::controlExecute("l2 age"), "aged " + std::to_string(kRound));
                break;
            case 1:
                for (const Mac &m : macs) ASSERT_EQ(dsw_l2_addr_delete(0, mp(m), 1), 0);
                break;
            case 2:
                ASSERT_EQ(dsw_l2_addr_delete_by_port(0, -1, 6, 0), 0);
                break;
            case 3:
                ASSERT_EQ(dsw_l2_addr_delete_by_vlan(0, 2, 0), 0);
                break;
            default:
                ASSERT_EQ(dsw_l2_addr_delete_by_trunk(0, 3, 0), 0);
                break;
        }
        for (const Mac &m : macs) ASSERT_EQ(lookupIndex(m, kind == 3 ? 2 : 1), -1) << round;
    }
    for (int i = 0; i < 32; ++i) EXPECT_EQ(_dsw_fb_mac_block_refs(0, i), 0) << "index " << i;
}

// An entry that the chip ages out or that learning moves gives its reference back when change
// notification hears of it, with no other operation after.
TEST_F(L2ApiTest, MacBlockReferencesOfAgedAndMovedEntries) {
    ASSERT_EQ(dsw_l2_age_timer_set(0, 0), 0);
    Listener l;
    ASSERT_EQ(dsw_l2_addr_register(0, Listener::cb, &l), 0);
    const Mac aged = {0x02, 0, 0, 0x06, 0, 1};
    for (const Mac &mac : {aged, kStation}) {
        dsw_l2_addr_t a = addr(mac, 1, 6);
        a.modid = own_;
        a.block_bitmap = ports({12});
        ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
        // Heard: the scan knows it, so it hears it leave.
        ASSERT_TRUE(qeltest::waitFor([&] { return !l.of(mac).empty(); }));
    }
    EXPECT_EQ(_dsw_fb_mac_block_refs(0, 1), 2);
    const int index = lookupIndex(kStation, 1);
    ASSERT_GE(index, 0);
    send(7, "from_station");
    ASSERT_TRUE(qeltest::waitFor([&] { return memField(L2Xm, index, PORT_TGIDf) == 7u; }));
    EXPECT_EQ(memField(L2Xm, index, MAC_BLOCK_INDEXf), 0u);
    EXPECT_TRUE(qeltest::waitFor([] { return _dsw_fb_mac_block_refs(0, 1) == 1; }));
    // The moved station is fresh (hit); the other ages out.
    ASSERT_EQ(board::controlExecute("l2 age"), "aged 1");
    EXPECT_TRUE(qeltest::waitFor([] { return _dsw_fb_mac_block_refs(0, 1) == 0; }));
    ASSERT_EQ(dsw_l2_addr_delete(0, mp(kStation), 1), 0);
}

// Nine keys of one bucket: eight fill it, the ninth needs RplDyn.
TEST_F(L2ApiTest, ReplaceInAFullBucket) {
    int sel = int(reg(HASH_CONTROLr, L2_AND_VLAN_MAC_HASH_SELECTf));
    std::vector<Mac> keys;
    uint32_t bucket = 0;
    for (uint32_t n = 0; keys.size() < 9; ++n) {
        const Mac mac = {0x02, 0x10, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0x01};
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        soc_mem_mac_addr_set(0, L2Xm, e, MAC_ADDRf, mac.data());
        soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, 1);
        const uint32_t b = soc_l2x_software_hash(0, sel, e);
        if (keys.empty()) bucket = b;
        if (b == bucket) keys.push_back(mac);
    }
    struct Row {
        const char *what;
        std::vector<uint32_t> flags;  // of the eight stored entries
        int result;
        int slot;  // where the ninth lands
    };
    const uint32_t hit = DSW_L2_SRC_HIT, st = DSW_L2_STATIC;
    int cml = 0;
    const Row rows[] = {
        {"first unhit", {hit, hit, 0, hit, hit, 0, hit, hit}, 0, 2},
        {"last hit", {hit, hit, hit, hit, hit, hit, DSW_L2_DES_HIT, hit}, 0, 7},
        {"statics", {st, st, st, st, st, st, st, st}, -6, -1},
    };
    for (const Row &r : rows) {
        for (size_t i = 0; i < 8; ++i) {
            dsw_l2_addr_t a = addr(keys[i], 1, 20, r.flags[i]);
            if (i == size_t(r.slot)) a.block_bitmap = ports({12});
            ASSERT_EQ(dsw_l2_addr_add(0, &a), 0) << r.what << i;
            ASSERT_EQ(lookupIndex(keys[i], 1), int(bucket * 8 + i)) << r.what << i;
        }
        dsw_l2_addr_t ninth = addr(keys[8], 1, 21);
        EXPECT_EQ(dsw_l2_addr_add(0, &ninth), -6) << r.what;
        ninth.flags = DSW_L2_REPLACE_DYNAMIC;
        const int refs = _dsw_fb_mac_block_refs(0, 1);
        EXPECT_EQ(dsw_l2_addr_add(0, &ninth), r.result) << r.what;
        if (r.slot >= 0) {
            EXPECT_EQ(lookupIndex(keys[8], 1), int(bucket * 8) + r.slot) << r.what;
            EXPECT_EQ(lookupIndex(keys[size_t(r.slot)], 1), -1) << r.what;
            EXPECT_EQ(_dsw_fb_mac_block_refs(0, 1), refs - 1) << r.what;  // the victim's
        }
        EXPECT_LT(soc_l2x_frozen_cml_get(0, 6, &cml), 0) << r.what;  // thawed

        dsw_l2_addr_t cf[3];
        int count = -1;
        EXPECT_EQ(dsw_l2_conflict_get(0, &ninth, cf, 3, &count), 0);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(std::memcmp(cf[0].mac, keys[0].data(), 6), 0);
        ASSERT_EQ(dsw_l2_addr_delete_by_vlan(0, 1, DSW_L2_DELETE_STATIC), 0);
    }
}

// A learned station as an application hears of it, and the callback slots.
TEST_F(L2ApiTest, LearnedStationReachesTheCallback) {
    Listener l;
    ASSERT_EQ(dsw_l2_addr_register(0, Listener::cb, &l), 0);
    EXPECT_EQ(soc_l2x_running(0, nullptr, nullptr), 1);
    send(6, "from_station");
    ASSERT_TRUE(qeltest::waitFor([&] { return !l.of(kStation).empty(); }));
    dsw_l2_addr_t got;
    ASSERT_EQ(dsw_l2_addr_get(0, mp(kStation), 1, &got), 0);
    EXPECT_EQ(got.port, 6);
    EXPECT_EQ(got.modid, 0);
    EXPECT_NE(got.flags & DSW_L2_SRC_HIT, 0u);
    EXPECT_EQ(got.flags & DSW_L2_STATIC, 0u);
    std::vector<Heard> h = l.of(kStation);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].insert, 1);
    EXPECT_EQ(h[0].port, 6);
    EXPECT_NE(h[0].flags & DSW_L2_NATIVE, 0u);

    // The station moves to port 7: a delete, then an insert, both one move.
    send(7, "from_station");
    ASSERT_TRUE(qeltest::waitFor([&] { return l.of(kStation).size() >= 3; }));
    h = l.of(kStation);
    const uint32_t move = DSW_L2_MOVE | DSW_L2_MOVE_PORT | DSW_L2_FROM_NATIVE | DSW_L2_TO_NATIVE;
    EXPECT_EQ(h[1].insert, 0);
    EXPECT_EQ(h[1].port, 6);
    EXPECT_EQ(h[2].insert, 1);
    EXPECT_EQ(h[2].port, 7);
    EXPECT_EQ(h[1].flags & move, move);
    EXPECT_EQ(h[2].flags & move, move);

    // Slots: one per distinct pair, three at most.
    int other1 = 0, other2 = 0, other3 = 0;
    EXPECT_EQ(dsw_l2_addr_register(0, Listener::cb, &l), 0);
    EXPECT_EQ(l2_callback_table[0].count, 1);
    EXPECT_EQ(dsw_l2_addr_register(0, Listener::cb, &other1), 0);
    EXPECT_EQ(dsw_l2_addr_register(0, Listener::cb, &other2), 0);
    EXPECT_EQ(dsw_l2_addr_register(0, Listener::cb, &other3), -14);
    EXPECT_EQ(dsw_l2_addr_unregister(0, Listener::cb, &other3), 0);  // never registered
    for (void *p : {static_cast<void *>(&other1), static_cast<void *>(&other2)}) {
        EXPECT_EQ(dsw_l2_addr_unregister(0, Listener::cb, p), 0);
    }
    EXPECT_EQ(soc_l2x_running(0, nullptr, nullptr), 1);
    EXPECT_EQ(dsw_l2_addr_unregister(0, Listener::cb, &l), 0);
    EXPECT_EQ(soc_l2x_running(0, nullptr, nullptr), 0);

    // Notification someone else started outlives the last callback.
    ASSERT_EQ(soc_l2x_start(0, 0, 20000), 0);
    ASSERT_EQ(dsw_l2_addr_register(0, Listener::cb, &l), 0);
    ASSERT_EQ(dsw_l2_addr_unregister(0, Listener::cb, &l), 0);
    EXPECT_EQ(soc_l2x_running(0, nullptr, nullptr), 1);
}

// A callback that unregisters itself while the dispatcher runs it.
void unregisterSelf(int unit, dsw_l2_addr_t *a, int insert, void *user) {
    Listener::cb(unit, a, insert, user);
    dsw_l2_addr_unregister(unit, unregisterSelf, user);
}

TEST_F(L2ApiTest, CallbackMayUnregisterItself) {
    Listener l;
    ASSERT_EQ(dsw_l2_addr_register(0, unregisterSelf, &l), 0);
    send(6, "from_station");
    ASSERT_TRUE(qeltest::waitFor([&] { return !l.of(kStation).empty(); }));
    ASSERT_TRUE(qeltest::waitFor([] { return soc_l2x_running(0, nullptr, nullptr) == 0; }));
    EXPECT_EQ(l2_callback_table[0].count, 0);
}

struct Station {
    Mac mac;
    int vid, port;
    uint32_t flags;
};

TEST_F(L2ApiTest, DeleteBy) {
    const Mac a = {0x02, 0, 0, 0, 3, 1}, b = {0x02, 0, 0, 0, 3, 2}, c = {0x02, 0, 0, 0, 3, 3};
    const std::vector<Station> stations = {{a, 1, 6, 0},
                                           {b, 1, 6, DSW_L2_STATIC},
                                           {c, 1, 7, 0},
                                           {a, 2, 7, 0},
                                           {a, 3, 8, DSW_L2_STATIC}};
    struct Row {
        const char *what;
        std::function<int()> op;
        int result;
        std::vector<bool> left;  // per station
    };
    uint8_t ma[6];
    std::memcpy(ma, a.data(), 6);
    const std::vector<Row> rows = {
        {"port keeps statics",
         [] { return dsw_l2_addr_delete_by_port(0, -1, 6, 0); },
         0,
         {false, true, true, true, true}},
        {"port with statics",
         [] { return dsw_l2_addr_delete_by_port(0, -1, 6, 1); },
         0,
         {false, false, true, true, true}},
        {"mac in every VLAN",
         [&] { return dsw_l2_addr_delete_by_mac(0, ma, 0); },
         0,
         {false, true, true, false, true}},
        {"vlan",
         [] { return dsw_l2_addr_delete_by_vlan(0, 1, 0); },
         0,
         {false, true, false, true, true}},
        {"vlan and port",
         [] { return dsw_l2_addr_delete_by_vlan_port(0, 2, -1, 7, 0); },
         0,
         {true, true, true, false, true}},
        {"mac and port",
         [&] { return dsw_l2_addr_delete_by_mac_port(0, ma, -1, 7, 0); },
         0,
         {true, true, true, false, true}},
        {"vlan 4096",
         [] { return dsw_l2_addr_delete_by_vlan(0, 4096, 0); },
         -4,
         {true, true, true, true, true}},
        {"trunk 256",
         [] { return dsw_l2_addr_delete_by_trunk(0, 256, 0); },
         -4,
         {true, true, true, true, true}},
        {"module 16",
         [] { return dsw_l2_addr_delete_by_vlan_port(0, 1, 16, 6, 0); },
         -4,
         {true, true, true, true, true}},
    };
    ASSERT_EQ(dsw_l2_age_timer_set(0, 300), 0);
    const uint32_t cml6 = memField(PORT_TABm, 6, CMLf);
    int frozen = 0;
    for (const Row &r : rows) {
        for (const Station &s : stations) {
            dsw_l2_addr_t x = addr(s.mac, s.vid, s.port, s.flags);
            x.modid = own_;
            ASSERT_EQ(dsw_l2_addr_add(0, &x), 0) << r.what;
        }
        EXPECT_EQ(r.op(), r.result) << r.what;
        for (size_t i = 0; i < stations.size(); ++i) {
            EXPECT_EQ(lookupIndex(stations[i].mac, stations[i].vid) >= 0, r.left[i])
                << r.what << " station " << i;
        }
        EXPECT_EQ(reg(L2_AGE_TIMERr, AGE_ENAf), 1u) << r.what;
        EXPECT_EQ(memField(PORT_TABm, 6, CMLf), cml6) << r.what;
        EXPECT_LT(soc_l2x_frozen_cml_get(0, 6, &frozen), 0) << r.what;
        ASSERT_EQ(dsw_l2_addr_delete_by_vlan(0, 1, 1), 0);
        ASSERT_EQ(dsw_l2_addr_delete_by_vlan(0, 2, 1), 0);
        ASSERT_EQ(dsw_l2_addr_delete_by_vlan(0, 3, 1), 0);
    }

    // The trunk's engine encoding.
    ASSERT_EQ(dsw_l2_addr_delete_by_trunk(0, 65, 0), 0);
    EXPECT_EQ(reg(PER_PORT_AGE_CONTROLr, TGID_PORTf), 0x41u);
    EXPECT_EQ(reg(PER_PORT_AGE_CONTROLr, MODULE_IDf), 1u);
    EXPECT_EQ(reg(PER_PORT_AGE_CONTROLr, EXCL_STATICf), 1u);
}

TEST_F(L2ApiTest, DeleteByMacReadsInChunks) {
    struct Row {
        const char *setting;
        uint64_t reads;
        uint32_t last;
    };
    // The L2 message thread's scans and the counter thread's field-counter collection use the
    // table DMA as well: on a slow host one of them can fall inside the delete, so both are
    // stopped for the count.
    ASSERT_EQ(soc_l2x_stop(0), 0);
    ASSERT_EQ(soc_counter_stop(0), 0);
    for (const Row &r : {Row{"100", 82, 92}, Row{"0", 128, 64}, Row{nullptr, 128, 64}}) {
        sal_config_set("l2delete_chunks", r.setting);
        const uint64_t before = chip::switchChip().tableTransfers(chip::TableEngines::kTableDma);
        ASSERT_EQ(dsw_l2_addr_delete_by_mac(0, mp(kM), 0), 0);
        EXPECT_EQ(chip::switchChip().tableTransfers(chip::TableEngines::kTableDma) - before,
                  r.reads)
            << (r.setting ? r.setting : "default");
        EXPECT_EQ(soc_cmic_read(0, CMIC_TABLE_DMA_ENTRY_COUNT), r.last);
    }
}

// Removals reach the callback once each; a station learned again before the scan is heard
// leaving and coming back.
TEST_F(L2ApiTest, DeletesReachTheCallback) {
    Listener l;
    ASSERT_EQ(dsw_l2_addr_register(0, Listener::cb, &l), 0);
    dsw_l2_addr_t m = addr(kM, 1, 6);
    ASSERT_EQ(dsw_l2_addr_add(0, &m), 0);
    send(6, "from_station");
    ASSERT_TRUE(qeltest::waitFor([&] { return !l.of(kStation).empty() && !l.of(kM).empty(); }));
    ASSERT_EQ(dsw_l2_addr_delete_by_port(0, -1, 6, 0), 0);
    send(6, "from_station");
    ASSERT_TRUE(
        qeltest::waitFor([&] { return l.of(kM).size() >= 2 && l.of(kStation).size() >= 3; }));
    qeltest::waitFor([] { return false; }, 30);  // a few more scans report nothing new
    const std::vector<Heard> hm = l.of(kM), hs = l.of(kStation);
    ASSERT_EQ(hm.size(), 2u);
    EXPECT_EQ(hm[1].insert, 0);
    ASSERT_EQ(hs.size(), 3u);
    EXPECT_EQ(hs[1].insert, 0);
    EXPECT_EQ(hs[2].insert, 1);
}

TEST_F(L2ApiTest, AgeTimer) {
    EXPECT_EQ(dsw_l2_age_timer_set(0, 1048575), 0);
    int age = 0;
    EXPECT_EQ(dsw_l2_age_timer_get(0, &age), 0);
    EXPECT_EQ(age, 1048575);
    EXPECT_EQ(dsw_l2_age_timer_set(0, 1048576), -4);
    EXPECT_EQ(dsw_l2_age_timer_set(0, -1), -4);
    EXPECT_EQ(dsw_l2_age_timer_get(0, nullptr), -4);

    Listener l;
    ASSERT_EQ(dsw_l2_addr_register(0, Listener::cb, &l), 0);
    send(6, "from_station");
    ASSERT_TRUE(qeltest::waitFor([&] { return !l.of(kStation).empty(); }));
    ASSERT_EQ(dsw_l2_age_timer_set(0, 1), 0);
    // The first pass clears its hit bit (heard as a change), the second removes it.
    ASSERT_TRUE(qeltest::waitFor([&] { return lookupIndex(kStation, 1) == -1; }, 3000));
    ASSERT_TRUE(qeltest::waitFor([&] {
        const std::vector<Heard> h = l.of(kStation);
        return h.back().insert == 0 && (h.back().flags & DSW_L2_MOVE) == 0;
    }));
    ASSERT_EQ(dsw_l2_age_timer_set(0, 0), 0);
    EXPECT_EQ(dsw_l2_age_timer_get(0, &age), 0);
    EXPECT_EQ(age, 0);
}

TEST_F(L2ApiTest, LimitsDumpAndNativePorts) {
    dsw_l2_learn_limit_t limit;
    dsw_l2_learn_limit_t_init(&limit);
    EXPECT_EQ(dsw_l2_learn_limit_set(0, &limit), -16);
    EXPECT_EQ(dsw_l2_learn_limit_get(0, &limit), -16);
    EXPECT_EQ(dsw_l2_learn_limit_set(5, &limit), -3);
    EXPECT_EQ(dsw_l2_learn_limit_get(5, &limit), -3);

    dsw_l2_addr_t a = addr(kStation, 1, 0);
    soctest::clearMessages();
    EXPECT_EQ(dsw_l2_key_dump(0, "p ", &a, " s"), 0);
    EXPECT_EQ(dswtest::chipOutput(0), "l2: p VLAN=0x001 MAC=0x02000000000a s");

    struct Row {
        int modid, port, native;
    };
    for (const Row &r : {Row{own_ + 1, 6, 0}, Row{own_, 1, 0}, Row{own_, 6, 1}, Row{own_, -1, 0},
                         Row{own_, 64, 0}}) {
        EXPECT_EQ(dsw_l2_port_native(0, r.modid, r.port), r.native) << r.modid << "/" << r.port;
    }
}

}  // namespace
