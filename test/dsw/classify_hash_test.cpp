// The model's MAC-based VLAN lookup hashes the source address to its VLAN_MAC bucket itself:
// entries the switch API inserts (the firmware's own bucket) are found under every hash
// selection, every slot of a bucket is read, and an entry outside its bucket is not found.
#include <vector>

#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kPort = 7;
constexpr int kMacVlan = 20;

class ClassifyHashTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_TRUE(switchstart::framePortsUp({kPort}));
        pbmp_t member{};
        member.pbits[0] = 1u << kPort;
        ASSERT_EQ(dsw_vlan_create(0, kMacVlan), 0);
        ASSERT_EQ(dsw_vlan_port_add(0, kMacVlan, member, pbmp_t{}), 0);
        ASSERT_EQ(dsw_vlan_control_port_set(0, kPort, 8, 1), 0);  // lookupmac
    }
    static void hashSelect(int sel) {
        ASSERT_EQ(soc_reg_field32_modify(0, HASH_CONTROLr, REG_ANY_PORT,
                                         L2_AND_VLAN_MAC_HASH_SELECTf, uint32_t(sel)),
                  0);
    }
    // The VLAN an untagged frame from `station` into the port is learned in (0: none of 1 and
    // the MAC VLAN).
    static int classifiedVlan(uint64_t station) {
        dsw_mac_t mac;
        testframes::macBytes(station, mac);
        for (int vlan : {1, kMacVlan}) dsw_l2_addr_delete(0, mac, dsw_vlan_t(vlan));
        std::vector<uint8_t> f = testframes::macHeader(0xffffffffffffull, station);
        f.insert(f.end(), {0x88, 0xb5});
        f.resize(60, 0x5a);
        board::portReceive(kPort, board::withFcs(f));
        dsw_l2_addr_t addr;
        for (int vlan : {1, kMacVlan}) {
            if (dsw_l2_addr_get(0, mac, dsw_vlan_t(vlan), &addr) == 0) return vlan;
        }
        return 0;
    }
};

TEST_F(ClassifyHashTest, InsertedEntriesAreFoundUnderEverySelection) {
    const struct {
        int sel;
        std::vector<uint64_t> stations;
    } cases[] = {
        {0, {0x000a0b0c0d01ull, 0x02123456789aull, 0x00c0ffee0042ull}},  // all in bucket 0
        {1, {0x000a0b0c0d01ull, 0x02123456789aull, 0x00c0ffee0042ull}},
        {2, {0x000a0b0c0d01ull, 0x02123456789aull, 0x00c0ffee0042ull}},
        // Four sources of one bucket fill its four slots.
        {3, {0x000000000105ull, 0x000000000285ull, 0x0a0b0c0d0005ull, 0x00ffffffff85ull}},
        {4, {0x000a0b0c0d01ull, 0x02123456789aull, 0x00c0ffee0042ull}},
        {5, {0x000a0b0c0d01ull, 0x02123456789aull, 0x00c0ffee0042ull}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sel);
        hashSelect(c.sel);
        ASSERT_EQ(dsw_vlan_mac_delete_all(0), 0);
        for (uint64_t s : c.stations) {
            dsw_mac_t mac;
            testframes::macBytes(s, mac);
            ASSERT_EQ(dsw_vlan_mac_add(0, mac, kMacVlan, 0), 0);
        }
        for (uint64_t s : c.stations) EXPECT_EQ(classifiedVlan(s), kMacVlan) << std::hex << s;
        EXPECT_EQ(classifiedVlan(0x000a0b0c0dffull), 1);  // in no entry
    }
}

TEST_F(ClassifyHashTest, AnEntryOutsideItsBucketIsNotFound) {
    hashSelect(3);  // the address's low 7 bits: 0x09 is bucket 9
    const uint64_t station = 0x000a0b0c0d09ull;
    dsw_mac_t mac;
    testframes::macBytes(station, mac);
    uint32_t e[2] = {};
    soc_mem_mac_addr_set(0, VLAN_MACm, e, MAC_ADDRf, mac);
    soc_mem_field32_set(0, VLAN_MACm, e, VLAN_IDf, kMacVlan);
    soc_mem_field32_set(0, VLAN_MACm, e, VALIDf, 1);
    ASSERT_EQ(soc_mem_write(0, VLAN_MACm, COPYNO_ALL, 10 * 4, e), 0);  // bucket 10, slot 0
    EXPECT_EQ(classifiedVlan(station), 1);
    ASSERT_EQ(soc_mem_write(0, VLAN_MACm, COPYNO_ALL, 9 * 4 + 3, e), 0);  // its bucket, slot 3
    EXPECT_EQ(classifiedVlan(station), kMacVlan);
}

}  // namespace
