// Record initialisers, module names, the L2 address dump, IP masks, the topology map and the
// packet record's byte functions.
#include <cstring>
#include <string>

#include "dsw/dispatch.h"
#include "dsw/pkt/pkt.h"
#include "test/dsw/dsw_fixture.h"

namespace {

using dswtest::chipOutput;

TEST(Records, ModuleNames) {
    const std::pair<int, const char *> cases[] = {{0, "port"},  {7, "stat"},     {14, "stg"},
                                                  {20, "rcpu"}, {21, "unknown"}, {-1, "unknown"}};
    for (const auto &[module, name] : cases) EXPECT_STREQ(dsw_module_name(0, module), name);
}

TEST(Records, Ip4Masks) {
    const std::pair<int, uint32_t> creates[] = {
        {0, 0}, {1, 0x80000000u}, {24, 0xffffff00u}, {32, 0xffffffffu}, {-3, 0}, {40, 0xffffffffu}};
    for (const auto &[len, mask] : creates) EXPECT_EQ(dsw_ip_mask_create(len), mask) << len;
    const std::pair<uint32_t, int> lengths[] = {
        {0xffffff00u, 24}, {0xff00ff00u, 8}, {0, 0}, {0xffffffffu, 32}, {0x7fffffffu, 0}};
    for (const auto &[mask, len] : lengths) EXPECT_EQ(dsw_ip_mask_length(mask), len) << mask;
}

TEST(Records, Ip6Masks) {
    dsw_ip6_t mask;
    memset(mask, 0xaa, sizeof(mask));
    EXPECT_EQ(dsw_ip6_mask_create(mask, 0), -4);
    for (uint8_t b : mask) EXPECT_EQ(b, 0);
    memset(mask, 0xaa, sizeof(mask));
    EXPECT_EQ(dsw_ip6_mask_create(mask, -5), 0);
    for (uint8_t b : mask) EXPECT_EQ(b, 0);
    EXPECT_EQ(dsw_ip6_mask_create(mask, 65), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mask[i], i < 8 ? 0xff : (i == 8 ? 0x80 : 0)) << i;
    EXPECT_EQ(dsw_ip6_mask_length(mask), 65);
    EXPECT_EQ(dsw_ip6_mask_create(mask, 200), 0);
    for (uint8_t b : mask) EXPECT_EQ(b, 0xff);
    EXPECT_EQ(dsw_ip6_mask_length(mask), 128);
}

TEST(Records, InitialisersClearAndSet) {
    dsw_vlan_control_vlan_t control;
    memset(&control, 0x5a, sizeof(control));
    dsw_vlan_control_vlan_t_init(&control);
    EXPECT_EQ(control.outer_tpid, 0x8100);
    EXPECT_EQ(control.flags, 0u);
    EXPECT_EQ(control.vrf, 0);
    EXPECT_EQ(control.l2_mcast_flood_mode, 0);
    dsw_vlan_control_vlan_t_init(nullptr);
    dsw_pkt_t_init(nullptr);
    dsw_pkt_blk_t_init(nullptr);
    dsw_port_config_t_init(nullptr);
    const dsw_mac_t mac = {0, 1, 2, 3, 4, 5};
    dsw_mcast_addr_t mc;
    memset(&mc, 0x5a, sizeof(mc));
    dsw_mcast_addr_t_init(&mc, mac, 7);
    EXPECT_EQ(memcmp(mc.mac, mac, 6), 0);
    EXPECT_EQ(mc.vid, 7);
    EXPECT_EQ(mc.pbmp.pbits[1], 0u);
    dsw_ipmc_addr_t ipmc;
    memset(&ipmc, 0x5a, sizeof(ipmc));
    dsw_ipmc_addr_t_init(&ipmc, 0x0a000001u, 0xe0000001u, 9);
    EXPECT_EQ(ipmc.src_ip, 0x0a000001u);
    EXPECT_EQ(ipmc.mc_ip, 0xe0000001u);
    EXPECT_EQ(ipmc.vlan_id, 9);
    EXPECT_EQ(ipmc.flags, 0u);
}

class DumpTest : public dswtest::DswTest {};

TEST_F(DumpTest, L2AddressInThreeLines) {
    const dsw_mac_t mac = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    dsw_l2_addr_t addr;
    dsw_l2_addr_t_init(&addr, mac, 1);
    addr.port = 3;
    dsw_l2_addr_dump(&addr);
    EXPECT_EQ(chipOutput(0),
              "MAC_ADDR=00:01:02:03:04:05, VLAN_TAG=0x1, PORT=3, TGID=0, RTAG=0,\n"
              "    MODID=0, L2MC_IDX=0, COS_DST=0, COS_SRC=0, \n"
              "    FLAGS=0x00000000\n");
}

// A frame in blocks of the given lengths over one buffer.
struct Frame {
    uint8_t bytes[64] = {};
    dsw_pkt_blk_t blks[3] = {};
    dsw_pkt_t pkt;
    Frame(std::initializer_list<int> lens) {
        dsw_pkt_t_init(&pkt);
        int at = 0;
        for (int len : lens) {
            blks[pkt.block_count] = {bytes + at, len};
            ++pkt.block_count;
            at += len;
        }
        pkt.pkt_data = blks;
    }
};

TEST(Packet, ByteIndexAcrossBlocks) {
    Frame f{10, 20};
    struct Case {
        int n;
        int rv;
        int offset;  // from the first byte, -1 for a null location
        int left;
        int blk;
    };
    const Case cases[] = {{0, 0, 0, 10, 0},  {9, 0, 9, 1, 0},    {10, 0, 10, 20, 1},
                          {29, 0, 29, 1, 1}, {30, -7, -1, 0, 0}, {-1, -4, -1, 0, 0}};
    for (const Case &c : cases) {
        int left = 0;
        int blk = 0;
        uint8_t *at = f.bytes;
        EXPECT_EQ(dsw_pkt_byte_index(&f.pkt, c.n, &left, &blk, &at), c.rv) << c.n;
        if (c.offset < 0) {
            EXPECT_EQ(at, nullptr) << c.n;
            continue;
        }
        EXPECT_EQ(at, f.bytes + c.offset) << c.n;
        EXPECT_EQ(left, c.left) << c.n;
        EXPECT_EQ(blk, c.blk) << c.n;
    }
    Frame z{0, 8};
    uint8_t *at = nullptr;
    EXPECT_EQ(dsw_pkt_byte_index(&z.pkt, 0, nullptr, nullptr, &at), 0);
    EXPECT_EQ(at, z.bytes);
}

TEST(Packet, CopyIntoTheFrame) {
    uint8_t src[40];
    for (int i = 0; i < 40; ++i) src[i] = static_cast<uint8_t>(0x80 + i);
    const struct {
        int dest;
        int len;
        int copied;
    } cases[] = {{5, 25, 25}, {5, 40, 25}, {30, 4, 0}, {-1, 4, 0}, {7, 0, 0}};
    for (const auto &c : cases) {
        Frame f{10, 20};
        EXPECT_EQ(dsw_pkt_memcpy(&f.pkt, c.dest, src, c.len), c.copied) << c.dest << "," << c.len;
        for (int i = 0; i < 30; ++i) {
            const bool written = c.dest >= 0 && i >= c.dest && i < c.dest + c.copied;
            EXPECT_EQ(f.bytes[i], written ? src[i - c.dest] : 0) << i;
        }
    }
}

class TopologyTest : public dswtest::DswTest {};

int stackPorts(int, pbmp_t *current, pbmp_t *inactive) {
    *current = {};
    *inactive = {};
    current->pbits[0] = (1u << 24) | (1u << 25);
    inactive->pbits[0] = 1u << 24;
    return 0;
}

int emptyBitmap(int, int, int, pbmp_t *pbmp) {
    *pbmp = {};
    return 0;
}

// The unit's module id as the stacking module reads it from the chip, which the scripted CMIC
// does not answer.
int moduleZero(int, int *modid) {
    *modid = 0;
    return 0;
}

// A chip without a module-port map and without unicast bitmaps.
int noModport(int, int, int *) {
    return -16;
}
int noUcbitmap(int, int, int, pbmp_t *) {
    return -16;
}

int mapToSeven(int, int, int *port) {
    *port = 7;
    return 3;
}

TEST_F(TopologyTest, DefaultMapAndInstalledMap) {
    ASSERT_EQ(dsw_init(0), 0);
    // Outlives the test: the fixture's TearDown still calls through the unit's table.
    static dsw_dispatch_t fake;
    fake = dsw_esw_dispatch;
    fake.stk_my_modid_get = moduleZero;
    dsw_control[0]->dispatch = &fake;
    int port = 99;
    EXPECT_EQ(dsw_topo_port_get(0, 0, &port), 0);  // the unit's own module
    EXPECT_EQ(port, -1);
    // The module-port map's stack port.
    ASSERT_EQ(dsw_stk_modport_set(0, 3, 2), 0);
    EXPECT_EQ(dsw_topo_port_get(0, 3, &port), 0);
    EXPECT_EQ(port, 2);
    // Without module map and unicast bitmaps, the lowest active stack port.
    fake.stk_modport_get = noModport;
    fake.stk_ucbitmap_get = noUcbitmap;
    fake.stk_pbmp_get = stackPorts;
    EXPECT_EQ(dsw_topo_port_get(0, 3, &port), 0);
    EXPECT_EQ(port, 25);
    // An empty unicast bitmap goes on to the stack ports.
    fake.stk_ucbitmap_get = emptyBitmap;
    port = 99;
    EXPECT_EQ(dsw_topo_port_get(0, 3, &port), 0);
    EXPECT_EQ(port, 25);
    fake.stk_pbmp_get = dsw_esw_stk_pbmp_get;
    EXPECT_EQ(dsw_topo_port_get(0, 3, &port), -16);
    EXPECT_EQ(dsw_topo_map_set(mapToSeven), 0);
    dsw_topo_map_f fn = nullptr;
    EXPECT_EQ(dsw_topo_map_get(&fn), 0);
    EXPECT_EQ(fn, mapToSeven);
    EXPECT_EQ(dsw_topo_port_get(0, 0, &port), 3);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(dsw_topo_map_set(nullptr), 0);
    EXPECT_EQ(dsw_topo_port_get(0, 0, &port), 0);
    EXPECT_EQ(port, -1);
}

}  // namespace
