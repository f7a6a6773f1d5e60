// Stacking over the chip model: the state after init, stack ports with their flags and the update
// sequence (VLANs, L2 multicast rows, callbacks in order), the refused flag sets, the mode, and
// the module-port map.
#include <string>
#include <vector>

#include "dsw/port/port.h"
#include "dsw/stk.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/dsw/dsw_fixture.h"

namespace {

std::vector<std::string> calls;

void first(int, int port, uint32_t flags, void *) {
    calls.push_back("first " + std::to_string(port) + " " + std::to_string(flags));
}
void second(int, int port, uint32_t, void *cookie) {
    calls.push_back("second " + std::to_string(port) + " " + static_cast<const char *>(cookie));
}

class StkPortTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        calls.clear();
    }
    void TearDown() override {
        dsw_stk_update_callback_unregister(0, first, nullptr);
        dsw_stk_update_callback_unregister(0, second, const_cast<char *>("b"));
        if (SOC_CONTROL(0) != nullptr) {
            SOC_PERSIST(0)->stk_current = SOC_PERSIST(0)->stk_inactive = pbmp_t{};
            SOC_PERSIST(0)->stk_previous = pbmp_t{};
        }
        DswTest::TearDown();
    }
    static bool vlanHas(int vid, int port) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, VLAN_TABm, COPYNO_ALL, vid, e), 0);
        const uint64_t b = soc_mem_field32_get(0, VLAN_TABm, e, PORT_BITMAP_LOf) |
                           uint64_t(soc_mem_field32_get(0, VLAN_TABm, e, PORT_BITMAP_HIf)) << 32;
        return b >> port & 1;
    }
    static bool rowHas(int index, int port) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, L2MCm, COPYNO_ALL, index, e), 0);
        return (uint64_t(e[0]) | uint64_t(e[1]) << 32) >> port & 1;
    }
    static uint32_t modport(int modid) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, MODPORT_MAPm, COPYNO_ALL, modid, e), 0);
        return soc_mem_field32_get(0, MODPORT_MAPm, e, VADUR_PORT_BITMAPf);
    }
};

TEST_F(StkPortTest, InitAndTheFlagsOfAPort) {
    int modid = 9;
    EXPECT_EQ(dsw_stk_my_modid_get(0, &modid), 0);
    EXPECT_EQ(modid, 0);
    EXPECT_EQ(SOC_PERSIST(0)->default_src_port, SOC_INFO(0).cmic_port);
    uint32_t flags = 0;
    EXPECT_EQ(dsw_stk_port_get(0, 6, &flags), 0);
    EXPECT_EQ(flags, DSW_STK_NONE);
    EXPECT_EQ(dsw_stk_mode_get(0, &flags), 0);
    EXPECT_EQ(flags, DSW_STK_HG);
    EXPECT_EQ(dsw_stk_mode_set(0, DSW_STK_SL), -16);
    EXPECT_EQ(dsw_stk_mode_set(0, DSW_STK_NONE), 0);
    EXPECT_EQ(dsw_stk_sl_simplex_count_set(0, 33), -4);
    EXPECT_EQ(dsw_stk_sl_simplex_count_set(0, 5), -16);
    int count = 0;
    EXPECT_EQ(dsw_stk_sl_simplex_count_get(0, &count), -16);
    EXPECT_EQ(dsw_stk_port_modmap_group_max_get(0, &count), -16);
    EXPECT_EQ(dsw_stk_modmap_enable_set(0, 1, 1), -16);
    struct Bad {
        const char *what;
        int port;
        uint32_t flags;
        int rv;
    };
    const Bad bad[] = {
        {"simplex and duplex", 1, DSW_STK_ENABLE | DSW_STK_SIMPLEX | DSW_STK_DUPLEX, -4},
        {"sl on a stack port", 1, DSW_STK_ENABLE | DSW_STK_SL, -4},
        {"hg on a gigabit port", 6, DSW_STK_ENABLE | DSW_STK_HG, -4},
        {"no such port", 60, DSW_STK_ENABLE, -4},
    };
    for (const Bad &b : bad) EXPECT_EQ(dsw_stk_port_set(0, b.port, b.flags), b.rv) << b.what;
    // A gigabit port outside the stack group: pause goes off, then the chip refuses it.
    ASSERT_TRUE(IS_GE_PORT(0, 6));
    ASSERT_EQ(dsw_port_pause_set(0, 6, 1, 1), 0);
    EXPECT_EQ(dsw_stk_port_set(0, 6, DSW_STK_ENABLE), -16);
    int tx = 1, rx = 1;
    ASSERT_EQ(dsw_port_pause_get(0, 6, &tx, &rx), 0);
    EXPECT_EQ(tx | rx, 0);
    pbmp_t cur = {{1, 1}}, inactive = {{1, 1}};
    EXPECT_EQ(dsw_stk_pbmp_get(0, &cur, &inactive), 0);
    EXPECT_EQ(cur.pbits[0] | cur.pbits[1] | inactive.pbits[0] | inactive.pbits[1], 0u);
}

TEST_F(StkPortTest, AStackPortJoinsEveryVlanAndGroupThenLeaves) {
    ASSERT_EQ(dsw_vlan_create(0, 10), 0);
    const dsw_mac_t group = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
    dsw_mcast_addr_t m;
    dsw_mcast_addr_t_init(&m, group, 1);
    m.pbmp.pbits[0] = 1u << 10;
    ASSERT_EQ(dsw_mcast_addr_add(0, &m), 0);
    dsw_mcast_addr_t got;
    ASSERT_EQ(dsw_mcast_port_get(0, const_cast<uint8_t *>(group), 1, &got), 0);
    ASSERT_EQ(dsw_stk_update_callback_register(0, first, nullptr), 0);
    ASSERT_EQ(dsw_stk_update_callback_register(0, second, const_cast<char *>("b")), 0);
    ASSERT_EQ(dsw_stk_update_callback_register(0, first, nullptr), 0);  // listed once

    ASSERT_EQ(dsw_stk_port_set(0, 1, DSW_STK_ENABLE), 0);
    uint32_t flags = 0;
    ASSERT_EQ(dsw_stk_port_get(0, 1, &flags), 0);
    EXPECT_EQ(flags, DSW_STK_ENABLE | DSW_STK_HG);
    EXPECT_TRUE(vlanHas(10, 1));
    EXPECT_TRUE(rowHas(got.l2mc_index, 1));
    const std::string f = std::to_string(DSW_STK_ENABLE | DSW_STK_HG);
    EXPECT_EQ(calls, std::vector<std::string>({"first 1 " + f, "second 1 b"}));

    ASSERT_EQ(dsw_stk_port_set(0, 1, DSW_STK_ENABLE | DSW_STK_INACTIVE), 0);
    ASSERT_EQ(dsw_stk_port_get(0, 1, &flags), 0);
    EXPECT_EQ(flags, DSW_STK_ENABLE | DSW_STK_INACTIVE | DSW_STK_HG);
    EXPECT_FALSE(rowHas(got.l2mc_index, 1));  // inactive: out of the groups

    calls.clear();
    ASSERT_EQ(dsw_stk_port_set(0, 1, 0), 0);
    ASSERT_EQ(dsw_stk_port_get(0, 1, &flags), 0);
    EXPECT_EQ(flags, DSW_STK_NONE);
    EXPECT_FALSE(vlanHas(10, 1));
    EXPECT_FALSE(rowHas(got.l2mc_index, 1));
    EXPECT_EQ(calls, std::vector<std::string>({"first 1 0", "second 1 b"}));
    ASSERT_EQ(dsw_stk_update_callback_unregister(0, first, nullptr), 0);
    ASSERT_EQ(dsw_stk_update_callback_unregister(0, first, nullptr), 0);  // not listed: fine
}

TEST_F(StkPortTest, ModulePortMap) {
    ASSERT_EQ(dsw_stk_modport_set(0, 3, 1), 0);
    ASSERT_EQ(dsw_stk_modport_add(0, 3, 2), 0);
    EXPECT_EQ(modport(3), 3u);
    int port = 0;
    EXPECT_EQ(dsw_stk_modport_get(0, 3, &port), 0);
    EXPECT_EQ(port, 1);
    pbmp_t p = {};
    EXPECT_EQ(dsw_stk_ucbitmap_get(0, 0, 3, &p), 0);
    EXPECT_EQ(p.pbits[0], 0x6u);
    ASSERT_EQ(dsw_stk_modport_delete(0, 3, 1), 0);
    EXPECT_EQ(modport(3), 2u);
    EXPECT_EQ(dsw_stk_modport_get(0, 3, &port), 0);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(dsw_stk_modport_delete(0, 3, 1), -4);
    struct Bad {
        const char *what;
        int (*op)(int, int, int);
        int modid, port, rv;
    };
    const Bad bad[] = {
        {"set module 16", dsw_stk_modport_set, 16, 1, -4},
        {"set a gigabit port", dsw_stk_modport_set, 3, 6, -18},
        {"add the CPU port", dsw_stk_modport_add, 3, 0, -18},
        {"delete a gigabit port", dsw_stk_modport_delete, 3, 6, -18},
    };
    for (const Bad &b : bad) EXPECT_EQ(b.op(0, b.modid, b.port), b.rv) << b.what;
    EXPECT_EQ(modport(3), 2u);
    EXPECT_EQ(dsw_stk_modport_get(0, 4, &port), -7);
    p = pbmp_t{{1u | 1u << 1, 0}};
    EXPECT_EQ(dsw_stk_ucbitmap_set(0, 0, 3, p), -18);
    p = pbmp_t{{1u << 1 | 1u << 2, 0}};
    EXPECT_EQ(dsw_stk_ucbitmap_set(0, 0, 40, p), 0);  // the bitmaps reach every entry
    EXPECT_EQ(modport(40), 3u);
    p = pbmp_t{{1u << 2, 0}};
    EXPECT_EQ(dsw_stk_ucbitmap_del(0, 0, 40, p), 0);
    EXPECT_EQ(modport(40), 1u);
    EXPECT_EQ(dsw_stk_modport_clear_all(0), 0);
    for (int m = 0; m < 16; ++m) EXPECT_EQ(modport(m), 1u) << m;  // the first stack port
}

}  // namespace
