// Protocol, MAC and subnet VLANs, VLAN controls, DSCP maps, port attributes, egress masks and
// flood blocking, PHY pass-through, encapsulation and the VaDur proxy, over the chip model.
#include <cstring>
#include <string>
#include <vector>

#include "dsw/port/port.h"
#include "dsw/port/port_phy.h"
#include "dsw/proxy.h"
#include "dsw/vlan/vlan.h"
#include "host/board/board.h"
#include "host/chip/chip.h"
#include "host/chip/schan.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"

namespace {

// Reads the entry from the chip model's table rather than through the call under test, so a wrong
// write cannot hide behind a matching read. The helper returns a value, so it cannot use ASSERT. A
// refused read is reported, and the field is still taken from the buffer, which starts as zeros.
uint32_t mem(soc_mem_t m, int index, soc_field_t f) {
    uint32_t e[8] = {};
    EXPECT_EQ(soc_mem_read(0, m, COPYNO_ALL, index, e), 0);
    return soc_mem_field32_get(0, m, e, f);
}

uint32_t reg(soc_reg_t r, int port, soc_field_t f) {
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
    return soc_reg_field_get(0, r, v, f);
}

uint32_t regValue(soc_reg_t r, int port) {
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
    return v;
}

// A running count that other work also raises, so only the difference between two readings means
// something. Tests use it to show how many chip operations a call cost, or that it was refused
// before reaching the chip.
uint64_t schanOps() {
    return chip::switchChip().schan().starts();
}

// Starts from the ports the chip has, not from all 64 bits, so the result holds no port that a
// bitmap check would refuse. Port 40 would be word 1, bit 8; port 7 clears 0x80 in word 0.
pbmp_t allBut(int port) {
    pbmp_t p = SOC_INFO(0).all.bitmap;
    p.pbits[port / 32] &= ~(1u << (port % 32));
    return p;
}

bool eq(const pbmp_t &a, const pbmp_t &b) {
    return a.pbits[0] == b.pbits[0] && a.pbits[1] == b.pbits[1];
}

// Each test starts with the switch layer initialised. dsw_init is asserted, so when it fails the
// test body does not run on a half-started unit.
class PortFeatTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
    }
    void TearDown() override {
        // Faults a test injected are cleared before the base class shuts down, so neither the
        // shutdown nor the next test meets them.
        board::controlExecute("chip-fault clear");
        DswTest::TearDown();
    }
};

// Protocol VLANs.

TEST_F(PortFeatTest, ProtocolVlanPatternsAndDefaults) {
    ASSERT_TRUE(IS_E_PORT(0, 5) && IS_E_PORT(0, 6) && IS_E_PORT(0, 7));
    // The add call has no priority argument. The PRI expected below comes from the port's untagged
    // priority, so this must be set first.
    ASSERT_EQ(dsw_port_untagged_priority_set(0, 6, 3), 0);
    ASSERT_EQ(dsw_port_protocol_vlan_add(0, 6, 1, 0x0800, 10), 0);
    EXPECT_EQ(mem(VLAN_PROTOCOLm, 0, ETHERTYPEf), 0x0800u);
    EXPECT_EQ(mem(VLAN_PROTOCOLm, 0, ETHERIIf), 1u);
    EXPECT_EQ(mem(VLAN_PROTOCOLm, 0, SNAPf), 0u);
    EXPECT_EQ(mem(VLAN_PROTOCOLm, 0, MATCHUPPERf), 1u);
    EXPECT_EQ(mem(VLAN_PROTOCOLm, 0, MATCHLOWERf), 1u);
    // Each port owns 16 rows, one for each pattern, so a row is port * 16 + pattern: port 6 with
    // pattern 0 is row 96.
    EXPECT_EQ(mem(VLAN_PROTOCOL_DATAm, 96, VLAN_IDf), 10u);
    EXPECT_EQ(mem(VLAN_PROTOCOL_DATAm, 96, PRIf), 3u);
    // The other covered ports (the CPU port among them) take their untagged VLAN.
    for (int port : {0, 5, 7, 41}) EXPECT_EQ(mem(VLAN_PROTOCOL_DATAm, port * 16, VLAN_IDf), 1u);

    // A repeat on 6 answers -8 before any default is written: port 5's row stays unprogrammed.
    uint32_t zero[1] = {};
    // A zeroed row works as a marker. Had the repeated add rewritten the defaults, port 5's row
    // would read VLAN 1 again.
    ASSERT_EQ(soc_mem_write(0, VLAN_PROTOCOL_DATAm, COPYNO_ALL, 5 * 16, zero), 0);
    EXPECT_EQ(dsw_port_protocol_vlan_add(0, 6, 1, 0x0800, 10), -8);
    EXPECT_EQ(mem(VLAN_PROTOCOL_DATAm, 5 * 16, VLAN_IDf), 0u);
    // The same frame type and EtherType on another port shares pattern 0, so only port 7's own row
    // 112 changes from the default to VLAN 20.
    EXPECT_EQ(dsw_port_protocol_vlan_add(0, 7, 1, 0x0800, 20), 0);
    EXPECT_EQ(mem(VLAN_PROTOCOL_DATAm, 7 * 16, VLAN_IDf), 20u);

    // Another frame set for the same EtherType is another pattern; the table holds 16.
    EXPECT_EQ(dsw_port_protocol_vlan_add(0, 6, 3, 0x0800, 10), 0);
    EXPECT_EQ(mem(VLAN_PROTOCOLm, 1, SNAPf), 1u);
    // Patterns 0 and 1 are in use, so these fourteen EtherTypes, 0x9002 to 0x900f, fill 2 to 15.
    // The next new one finds no room and gets -6.
    for (int i = 2; i < 16; ++i) ASSERT_EQ(dsw_port_protocol_vlan_add(0, 6, 1, 0x9000 + i, 10), 0);
    EXPECT_EQ(dsw_port_protocol_vlan_add(0, 6, 1, 0x8000, 10), -6);
    ASSERT_TRUE(IS_ST_PORT(0, 1));
    // This pattern is already in the table, so the full table cannot be what refuses the call. The
    // answer is about port 1, a stacking port.
    EXPECT_EQ(dsw_port_protocol_vlan_add(0, 1, 1, 0x0800, 10), -18);

    // Port 6 leaves pattern 0: its row goes back to its untagged VLAN, port 7 keeps the pattern.
    EXPECT_EQ(dsw_port_protocol_vlan_delete(0, 6, 1, 0x0800), 0);
    EXPECT_EQ(mem(VLAN_PROTOCOL_DATAm, 96, VLAN_IDf), 1u);
    EXPECT_EQ(mem(VLAN_PROTOCOLm, 0, ETHERIIf), 1u);
    // The last user frees it: every covered row and the pattern are cleared.
    EXPECT_EQ(dsw_port_protocol_vlan_delete(0, 7, 1, 0x0800), 0);
    EXPECT_EQ(mem(VLAN_PROTOCOLm, 0, ETHERIIf), 0u);
    for (int port : {0, 6, 7, 41}) EXPECT_EQ(mem(VLAN_PROTOCOL_DATAm, port * 16, VLAN_IDf), 0u);
    EXPECT_EQ(dsw_port_protocol_vlan_delete(0, 7, 1, 0x0800), -7);
    // Delete-all on 6 frees the other fifteen.
    EXPECT_EQ(dsw_port_protocol_vlan_delete_all(0, 6), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mem(VLAN_PROTOCOLm, i, ETHERIIf), 0u) << i;
}

// MAC and subnet VLANs, VLAN controls, translation.

TEST_F(PortFeatTest, SubnetVlansStayInPrefixOrder) {
    const uint32_t net8 = 0x0a000000, net16 = 0x0a010000;
    // The shorter prefix goes in first on purpose: the /16 added next must still land in row 0 and
    // push the /8 to row 1. The table stays longest prefix first whatever the order of the adds.
    ASSERT_EQ(dsw_vlan_ip4_add(0, net8, 0xff000000, 20, 1), 0);
    ASSERT_EQ(dsw_vlan_ip4_add(0, net16, 0xffff0000, 30, 2), 0);
    EXPECT_EQ(mem(VLAN_SUBNETm, 0, VLAN_IDf), 30u);
    EXPECT_EQ(mem(VLAN_SUBNETm, 1, VLAN_IDf), 20u);
    uint32_t e[8] = {}, w[2] = {};
    ASSERT_EQ(soc_mem_read(0, VLAN_SUBNETm, COPYNO_ALL, 0, e), 0);
    // The field is 64 bits wide and comes back low word first. The IPv4 address is in w[0], masked
    // by its prefix, while the high word holds a fixed pattern that is compared in full.
    soc_mem_field_get(0, VLAN_SUBNETm, e, IP_ADDRf, w);
    EXPECT_EQ(w[1], 0xffff0000u);
    EXPECT_EQ(w[0], net16);
    soc_mem_field_get(0, VLAN_SUBNETm, e, MASKf, w);
    EXPECT_EQ(w[1], 0xffffffffu);
    EXPECT_EQ(w[0], 0xffff0000u);
    // The /8 again changes only its VLAN.
    ASSERT_EQ(dsw_vlan_ip4_add(0, net8, 0xff000000, 40, 1), 0);
    EXPECT_EQ(mem(VLAN_SUBNETm, 1, VLAN_IDf), 40u);
    // Row 2 is still empty, so the repeated add found the existing /8 by address and mask and did
    // not insert a duplicate.
    EXPECT_EQ(mem(VLAN_SUBNETm, 2, VALIDf), 0u);

    dsw_vlan_ip_t ip6;
    dsw_vlan_ip_t_init(&ip6);
    ip6.flags = 0x4000;
    ip6.ip6[0] = 0x20;
    ip6.vid = 5;
    for (int prefix : {65, -1}) {
        ip6.prefix = prefix;
        EXPECT_EQ(dsw_vlan_ip_add(0, &ip6), -4) << prefix;
    }
    // 0xff0f0000 has a gap in its ones and so stands for no prefix length. On the next line the
    // VLAN id 4096 is one past the 12-bit range.
    EXPECT_EQ(dsw_vlan_ip4_add(0, net16, 0xff0f0000, 30, 0), -4);
    EXPECT_EQ(dsw_vlan_ip4_add(0, net16, 0xffff0000, 4096, 0), -4);
    EXPECT_EQ(dsw_vlan_ip4_delete(0, 0x0b000000, 0xff000000), -7);
    // Deleting the /16 moves the /8 down.
    EXPECT_EQ(dsw_vlan_ip4_delete(0, net16, 0xffff0000), 0);
    EXPECT_EQ(mem(VLAN_SUBNETm, 0, VLAN_IDf), 40u);
    EXPECT_EQ(mem(VLAN_SUBNETm, 1, VALIDf), 0u);

    // A full table: 256 host routes, then one more.
    for (uint32_t i = 1; i < 256; ++i) ASSERT_EQ(dsw_vlan_ip4_add(0, 0xc0a80000 + i, ~0u, 7, 0), 0);
    EXPECT_EQ(dsw_vlan_ip4_add(0, 0xc0a90000, ~0u, 7, 0), -6);
    EXPECT_EQ(dsw_vlan_ip_delete_all(0), 0);
    EXPECT_EQ(mem(VLAN_SUBNETm, 0, VALIDf), 0u);
}

TEST_F(PortFeatTest, MacVlanPriority) {
    uint8_t mac[6] = {0x00, 0x10, 0x18, 0x01, 0x02, 0x03};
    EXPECT_EQ(dsw_vlan_mac_add(0, mac, 10, 0x200), -4);
    // The priority argument carries more than the priority: of 0x105 the low bits give PRI 5.
    // 0x200 above is out of range and refused.
    ASSERT_EQ(dsw_vlan_mac_add(0, mac, 10, 0x105), 0);
    int index = -1;
    uint32_t key[2] = {}, found[2] = {};
    // The entry is looked up by its MAC address, since the test does not assume which row the
    // table chose for it.
    soc_mem_mac_addr_set(0, VLAN_MACm, key, MAC_ADDRf, mac);
    ASSERT_EQ(soc_mem_search(0, VLAN_MACm, COPYNO_ALL, &index, key, found, 0), 0);
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_MACm, found, PRIf), 5u);
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_MACm, found, VLAN_IDf), 10u);
    EXPECT_EQ(dsw_vlan_mac_delete(0, mac), 0);
    EXPECT_EQ(dsw_vlan_mac_delete(0, mac), 0);  // a missing entry counts as deleted
}

TEST_F(PortFeatTest, VlanControls) {
    const int first = SOC_INFO(0).ether.port[0];
    // The value only counts as on or off: 5 reads back as 1. Control 2 is the opposite preference
    // and so reads 0, and the first Ethernet port sees the change through its own control 0.
    EXPECT_EQ(dsw_vlan_control_set(0, 1, 5), 0);  // preferip4
    int v = -1;
    EXPECT_EQ(dsw_vlan_control_get(0, 2, &v), 0);  // prefermac
    EXPECT_EQ(v, 0);
    EXPECT_EQ(dsw_vlan_control_get(0, 1, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dsw_vlan_control_port_get(0, first, 0, &v), 0);
    EXPECT_EQ(v, 1);

    // sharedid equal to LEARN_VID reads VLAN_CTRL and writes nothing.
    EXPECT_EQ(dsw_vlan_control_get(0, 4, &v), 0);
    // Taken after the get above, so that its read is not counted. The one operation left is the
    // set's own read, which finds the value unchanged.
    const uint64_t before = schanOps();
    EXPECT_EQ(dsw_vlan_control_set(0, 4, v), 0);
    EXPECT_EQ(schanOps() - before, 1u);
    EXPECT_EQ(dsw_vlan_control_set(0, 4, 1), 0);
    EXPECT_EQ(dsw_vlan_control_set(0, 3, 1), 0);
    // Both settings must also reach the egress side: the shared id goes to LEARN_VID and its
    // enable to USE_LEARN_VID.
    EXPECT_EQ(reg(EGR_CONFIGr, -10, LEARN_VIDf), 1u);
    EXPECT_EQ(reg(EGR_CONFIGr, -10, USE_LEARN_VIDf), 1u);
    EXPECT_EQ(dsw_vlan_control_set(0, 4, 4096), -4);

    // Per port: lookups are port-table fields; the varav controls are refused.
    EXPECT_EQ(dsw_vlan_control_port_set(0, 6, 8, 1), 0);
    EXPECT_EQ(dsw_vlan_control_port_get(0, 6, 8, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dsw_vlan_control_port_set(0, 6, 12, 2), -16);
    EXPECT_EQ(dsw_vlan_control_port_set(0, 54, 9, 1), -18);

    dsw_vlan_control_vlan_t ctl;
    dsw_vlan_control_vlan_t_init(&ctl);
    // VLAN 0 is refused for its id before the missing feature is looked at, while the valid VLAN 1
    // gets as far as -16.
    EXPECT_EQ(dsw_vlan_control_vlan_set(0, 0, ctl), -13);
    EXPECT_EQ(dsw_vlan_control_vlan_get(0, 1, &ctl), -16);
    // With the flag down a valid call answers -17 instead of -16, so the init check comes first.
    // The checks here are EXPECT, not ASSERT: an early return would leave the flag at 0 for the
    // rest of the test and the shutdown.
    dsw_vlan_info[0].init = 0;
    EXPECT_EQ(dsw_vlan_control_vlan_get(0, 1, &ctl), -17);
    EXPECT_EQ(dsw_vlan_translate_add(0, 6, 10, 20, -1), -17);
    dsw_vlan_info[0].init = 1;

    // Translation: the VLAN ids are checked, then the chip has no tables.
    EXPECT_EQ(dsw_vlan_translate_add(0, 6, 0, 20, -1), -13);
    EXPECT_EQ(dsw_vlan_dtag_add(0, 6, 10, 20, -1), -16);
    EXPECT_EQ(dsw_vlan_translate_egress_delete(0, 6, 4096), -13);
    // The range runs from 20 down to 10 and is refused as a bad parameter. The delete after it has
    // its bounds in order and reaches the -16.
    EXPECT_EQ(dsw_vlan_translate_range_add(0, 6, 20, 10, 30, -1), -4);
    EXPECT_EQ(dsw_vlan_dtag_range_delete(0, 6, 10, 20), -16);
}

// DSCP maps.

TEST_F(PortFeatTest, DscpMapAndMode) {
    // The source code point -1 means all 64, so port 7 fills rows 448 (7 * 64) to 511. The first,
    // a middle and the last row are sampled, and row 512, port 8's first, must stay untouched.
    ASSERT_EQ(dsw_port_dscp_map_set(0, 7, -1, 10, 0x103), 0);
    for (int i : {448, 480, 511}) {
        EXPECT_EQ(mem(DSCP_TABLEm, i, DSCPf), 10u) << i;
        EXPECT_EQ(mem(DSCP_TABLEm, i, PRIf), 3u) << i;
        EXPECT_EQ(mem(DSCP_TABLEm, i, CNGf), 1u) << i;
    }
    EXPECT_EQ(mem(DSCP_TABLEm, 512, DSCPf), 0u);
    int mapcp = 0, prio = 0;
    EXPECT_EQ(dsw_port_dscp_map_get(0, 7, 20, &mapcp, &prio), 0);
    EXPECT_EQ(mapcp, 10);
    EXPECT_EQ(prio, 0x103);

    // Values are cut to their fields by the layer.
    EXPECT_EQ(dsw_port_dscp_map_set(0, 7, 5, -1, 0), 0);
    EXPECT_EQ(mem(DSCP_TABLEm, 7 * 64 + 5, DSCPf), 63u);
    EXPECT_EQ(dsw_port_dscp_map_set(0, 7, 6, 1, 300), 0);
    EXPECT_EQ(mem(DSCP_TABLEm, 7 * 64 + 6, CNGf), 1u);
    EXPECT_EQ(mem(DSCP_TABLEm, 7 * 64 + 6, PRIf), 4u);
    for (int bad : {0x200, -1}) EXPECT_EQ(dsw_port_dscp_map_set(0, 7, 6, 1, bad), -4) << bad;
    EXPECT_EQ(dsw_port_dscp_map_set(0, 7, 64, 1, 0), -4);

    // The rows depend on their order. A refused mode must leave the previous one in place, so mode
    // 1 still reads 0 and mode 3 still reads the 2 set just before it.
    const struct { int mode, rv, reads; } modes[] = {{1, -16, 0}, {2, 0, 2}, {3, -4, 2}, {0, 0, 0}};
    for (const auto &c : modes) {
        EXPECT_EQ(dsw_port_dscp_map_mode_set(0, 7, c.mode), c.rv) << c.mode;
        int mode = -1;
        EXPECT_EQ(dsw_port_dscp_map_mode_get(0, 7, &mode), 0);
        EXPECT_EQ(mode, c.reads) << c.mode;
    }
    EXPECT_EQ(dsw_port_dscp_map_mode_set(0, 1, 2), -18);  // a stacking port
}

// Colour and other attributes.

TEST_F(PortFeatTest, AttributesOfThisChip) {
    // The register's code is not the colour number: colour 1 is stored as 3 and colour 2 as 1. The
    // unknown colour 5 is stored like colour 2 and so reads back as 2.
    const struct {
        int color;
        uint32_t code;
        int reads;
    } colors[] = {{1, 3, 1}, {5, 1, 2}, {2, 1, 2}, {0, 0, 0}};
    for (const auto &c : colors) {
        EXPECT_EQ(dsw_port_priority_color_set(0, 6, 3, c.color), 0);
        EXPECT_EQ(reg(CNG_MAPr, 6, PRIORITY3_CNGf), c.code) << c.color;
        int got = -1;
        EXPECT_EQ(dsw_port_priority_color_get(0, 6, 3, &got), 0);
        EXPECT_EQ(got, c.reads) << c.color;
    }
    int got = 0;
    EXPECT_EQ(dsw_port_priority_color_set(0, 54, 3, 1), -18);
    EXPECT_EQ(dsw_port_priority_color_get(0, 54, 3, &got), -18);
    EXPECT_EQ(dsw_port_priority_color_set(0, 6, 8, 1), -4);
    // The CFI argument 2 lands in the CFI1 field, so a nonzero value counts as 1. Colour 1 takes
    // the same code 3 as in the priority fields.
    EXPECT_EQ(dsw_port_cfi_color_set(0, 6, 2, 1), 0);
    EXPECT_EQ(reg(CNG_MAPr, 6, CFI1_CNGf), 3u);

    const int cpu = SOC_INFO(0).cmic_port;
    // Turning jam on is refused for the CPU port, but turning it off succeeds, so a caller may
    // clear it on every port without an error.
    EXPECT_EQ(dsw_port_jam_set(0, cpu, 1), -15);
    EXPECT_EQ(dsw_port_jam_set(0, cpu, 0), 0);
    EXPECT_EQ(dsw_port_jam_set(0, 6, 0), 0);
    EXPECT_EQ(dsw_port_jam_get(0, 6, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(dsw_port_jam_set(0, 6, 7), 0);
    EXPECT_EQ(reg(GE_PORT_CONFIGr, 6, JAM_ENf), 1u);

    uint32_t flags = 0;
    EXPECT_EQ(dsw_port_l3_modify_set(0, 6, 5), 0);
    EXPECT_EQ(regValue(EGR_PORT_L3UC_MODSr, 6) & 0xf, 5u);
    EXPECT_EQ(dsw_port_l3_modify_get(0, 6, &flags), 0);
    EXPECT_EQ(flags, 5u);

    int a = 0, b = 0;
    uint16_t tag = 0;
    uint32_t id = 0;
    EXPECT_EQ(dsw_port_vlan_priority_map_set(0, 6, 1, 0, 1, 0), -16);
    EXPECT_EQ(dsw_port_vlan_priority_unmap_get(0, 6, 1, 0, &a, &b), -16);
    EXPECT_EQ(dsw_port_trunk_index_set(0, 99, 1), -16);
    EXPECT_EQ(dsw_port_ipmc_modify_set(0, 6, 1), -16);
    EXPECT_EQ(dsw_port_force_forward_get(0, 6, &a, &b), -16);
    EXPECT_EQ(dsw_port_vlan_inner_tag_get(0, 6, &tag), -16);
    // Class 0 passes the argument check and gets the answer for a feature this chip lacks. Class 2
    // and the null pointer below get -4, so arguments are checked before support.
    EXPECT_EQ(dsw_port_class_set(0, 6, 0, 1), -16);
    EXPECT_EQ(dsw_port_class_set(0, 6, 2, 1), -4);
    EXPECT_EQ(dsw_port_class_get(0, 6, 1, nullptr), -4);
    EXPECT_EQ(dsw_port_fault_get(0, 6, &id), 0);
    EXPECT_EQ(id, 0u);
}

// Egress masks, module egress and enable, flood blocking.

TEST_F(PortFeatTest, EgressMasks) {
    // The call takes the ports allowed, the table holds the ports blocked. Leaving out port 7
    // therefore stores 0x80. The row is module * 64 + port: 2 * 64 + 3 = 131.
    ASSERT_EQ(dsw_port_egress_set(0, 3, 2, allBut(7)), 0);
    EXPECT_EQ(mem(EGR_MASKm, 131, EGRESS_MASK_LOf), 0x80u);
    EXPECT_EQ(mem(EGR_MASKm, 131, EGRESS_MASK_HIf), 0u);
    pbmp_t got = {};
    EXPECT_EQ(dsw_port_egress_get(0, 3, 2, &got), 0);
    EXPECT_TRUE(eq(got, allBut(7)));

    // Every module and port 0 to 63.
    const pbmp_t none = {};
    ASSERT_EQ(dsw_port_egress_set(0, -1, -1, none), 0);
    std::vector<uint32_t> all(1024 * 2);
    ASSERT_EQ(soc_mem_read_range(0, EGR_MASKm, COPYNO_ALL, 0, 1023, all.data()), 0);
    int blocked = 0;
    // 16 modules of 64 ports make 1,024 rows of two words each. With no port allowed, each row
    // blocks exactly the ports the chip has, not all 32 bits of the word.
    for (int i = 0; i < 1024; ++i) {
        blocked += soc_mem_field32_get(0, EGR_MASKm, &all[i * 2], EGRESS_MASK_LOf) ==
                   SOC_INFO(0).all.bitmap.pbits[0];
    }
    EXPECT_EQ(blocked, 1024);

    const uint64_t before = schanOps();
    // Module 16 and port 64 are both one too many, and the module is judged first: -4 here, then
    // -18 once the module is valid. The unchanged count shows that nothing was read or written.
    EXPECT_EQ(dsw_port_egress_set(0, 64, 16, none), -4);
    EXPECT_EQ(dsw_port_egress_set(0, 64, 0, none), -18);
    EXPECT_EQ(schanOps(), before);
}

TEST_F(PortFeatTest, ModuleEgressAndEnable) {
    const int cpu = SOC_INFO(0).cmic_port;
    // Ethernet port 6 is refused as a source, so the rest of the test uses the CPU port.
    EXPECT_EQ(dsw_port_modid_egress_set(0, 6, 0, SOC_INFO(0).all.bitmap), -18);
    pbmp_t outside = SOC_INFO(0).all.bitmap;
    outside.pbits[1] |= 0x80000000u;
    EXPECT_EQ(dsw_port_modid_egress_set(0, cpu, 0, outside), -4);

    ASSERT_EQ(dsw_port_modid_enable_set(0, cpu, -1, 0), 0);
    for (int m = 0; m < 16; ++m) {
        uint32_t e[1] = {};
        ASSERT_EQ(soc_mem_read(0, SRC_MODID_BLOCKm, COPYNO_ALL, m, e), 0);
        // These bits block, so disabling a source sets all seven of them. The walk over -1 must
        // have reached each of the 16 modules.
        EXPECT_EQ(e[0] & 0x7f, 0x7fu) << m;
    }
    int enable = -1;
    EXPECT_EQ(dsw_port_modid_enable_get(0, cpu, 3, &enable), 0);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(dsw_port_modid_enable_set(0, cpu, 3, 1), 0);
    EXPECT_EQ(dsw_port_modid_enable_get(0, cpu, 3, &enable), 0);
    EXPECT_EQ(enable, 1);

    // Module egress blocking port 1 and the Ethernet ports, read back.
    pbmp_t allowed = allBut(1);
    allowed.pbits[0] &= ~SOC_INFO(0).ether.bitmap.pbits[0];
    allowed.pbits[1] &= ~SOC_INFO(0).ether.bitmap.pbits[1];
    ASSERT_EQ(dsw_port_modid_egress_set(0, cpu, 4, allowed), 0);
    pbmp_t got = {};
    EXPECT_EQ(dsw_port_modid_egress_get(0, cpu, 4, &got), 0);
    EXPECT_TRUE(eq(got, allowed));

    // A refused read ends the walk with its error.
    board::controlExecute("chip-fault schan-nack 1");
    // The new mask would allow all ports. Module 4 still reads back its earlier mask, so the walk
    // stopped before reaching it, and that read succeeding shows that the fault was used up.
    EXPECT_LT(dsw_port_modid_egress_set(0, cpu, -1, SOC_INFO(0).all.bitmap), 0);
    EXPECT_EQ(dsw_port_modid_egress_get(0, cpu, 4, &got), 0);
    EXPECT_TRUE(eq(got, allowed));
}

TEST_F(PortFeatTest, FloodBlocking) {
    // The low register is kept whole and compared later. Port 40 belongs to the HI register, as
    // bit 40 - 32 = 8, and blocking it must not disturb ports 0 to 31.
    const uint32_t low = regValue(BCAST_BLOCK_MASKr, 10);
    ASSERT_EQ(dsw_port_flood_block_set(0, 10, 40, 1), 0);
    EXPECT_EQ(reg(BCAST_BLOCK_MASK_HIr, 10, BLK_BITMAPf), 1u << 8);
    EXPECT_EQ(reg(UNKNOWN_UCAST_BLOCK_MASK_HIr, 10, BLK_BITMAPf), 0u);
    EXPECT_EQ(regValue(BCAST_BLOCK_MASKr, 10), low);
    uint32_t flags = 0;
    EXPECT_EQ(dsw_port_flood_block_get(0, 10, 40, &flags), 0);
    EXPECT_EQ(flags, 1u);
    ASSERT_EQ(dsw_port_flood_block_set(0, 10, 12, 6), 0);
    // Only bit 12 is compared, so other ports already blocked in this register do not matter.
    // Flags 6 select two kinds of traffic without broadcast, and the get must gather both again.
    EXPECT_EQ(reg(UNKNOWN_UCAST_BLOCK_MASKr, 10, BLK_BITMAPf) & (1u << 12), 1u << 12);
    EXPECT_EQ(dsw_port_flood_block_get(0, 10, 12, &flags), 0);
    EXPECT_EQ(flags, 6u);
    for (int egress : {40, 12}) {
        ASSERT_EQ(dsw_port_flood_block_set(0, 10, egress, 0), 0);
        EXPECT_EQ(dsw_port_flood_block_get(0, 10, egress, &flags), 0);
        EXPECT_EQ(flags, 0u) << egress;
    }
    EXPECT_EQ(dsw_port_flood_block_set(0, 10, 54, 1), -18);
}

// PHY pass-through and encapsulation.

int resetHook(int, int, void *) {
    // Two functions with the same body are needed because registration tells hooks apart by
    // address.
    return 0;
}
int otherHook(int, int, void *) {
    return 0;
}

TEST_F(PortFeatTest, PhyPassThrough) {
    // Register 2 (the PHY identifier) at the port's external address.
    const uint8_t ext = uint8_t(soc_phy_addr_of_port(0, 6));
    uint32_t data = 0;
    EXPECT_EQ(dsw_port_phy_get(0, 6, 0, 2, &data), 0);
    EXPECT_EQ(data, 0x0143u);
    uint16_t direct = 0;
    ASSERT_EQ(soc_miim_read(0, 5, 2, &direct), 0);
    // With flag 2 the port argument is itself the MII address, so the result must equal the direct
    // read at address 5.
    EXPECT_EQ(dsw_port_phy_get(0, 5, 2, 2, &data), 0);
    EXPECT_EQ(data, direct);
    ASSERT_EQ(soc_miimc45_read(0, ext, 1, 0, &direct), 0);
    // Flag 4 selects a clause 45 access, with the device in the upper half of the register word: 1
    // << 16 is device 1, register 0, as in the direct read above.
    EXPECT_EQ(dsw_port_phy_get(0, 6, 4, 1u << 16, &data), 0);
    EXPECT_EQ(data, direct);
    soctest::clearMessages();
    // Flag 2 names a bare MII address, while the register's top bit asks for the port's PHY
    // driver. The two do not go together and are refused. Messages are cleared first so that the
    // search below sees only what these calls logged.
    EXPECT_EQ(dsw_port_phy_get(0, 6, 2, 0x80000001u, &data), -4);
    EXPECT_EQ(dsw_port_phy_set(0, 6, 2, 0x80000001u, 0), -4);
    EXPECT_EQ(soctest::messagesOf(DK_CM_PORT).find("dsw_esw_port_phy_get"), std::string::npos);
    EXPECT_EQ(dsw_port_phy_get(0, 54, 0, 2, &data), -18);
    // Writes take the same ways (register 4, the advertisement): at the port's address, at an
    // MII address given, and with the PHY driver asked first.
    const struct {
        int port;
        uint32_t flags, reg;
        uint8_t mii;
        uint16_t value;
    } writes[] = {
        {6, 0, 4, ext, 0x0de1},
        {5, 2, 4, 5, 0x01e1},
        {6, 0, 0x80000004u, ext, 0x0c01},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.reg);
        ASSERT_EQ(dsw_port_phy_set(0, w.port, w.flags, w.reg, w.value), 0);
        // The value is checked on the MII bus itself. A set and a get that both went to the same
        // wrong place would otherwise agree with each other.
        ASSERT_EQ(soc_miim_read(0, w.mii, 4, &direct), 0);
        EXPECT_EQ(direct, w.value);
        EXPECT_EQ(dsw_port_phy_get(0, w.port, w.flags, w.reg, &data), 0);
        EXPECT_EQ(data, w.value);
    }

    int v = 0;
    // A port has room for one hook. The same hook and cookie again is a duplicate, -8, and a
    // different hook finds the slot taken, -6. Unregistering must give the same cookie as well:
    // the null one matches nothing.
    EXPECT_EQ(dsw_port_phy_reset_register(0, 6, resetHook, &v), 0);
    EXPECT_EQ(dsw_port_phy_reset_register(0, 6, resetHook, &v), -8);
    EXPECT_EQ(dsw_port_phy_reset_register(0, 6, otherHook, &v), -6);
    EXPECT_EQ(dsw_port_phy_reset_unregister(0, 6, resetHook, nullptr), -7);
    EXPECT_EQ(dsw_port_phy_reset(0, 6), 0);
    EXPECT_EQ(dsw_port_phy_reset_unregister(0, 6, resetHook, &v), 0);

    phy_driver_t *pd = nullptr;
    ZVdiagGetPHYD(0, 6, &pd);
    ASSERT_NE(pd, nullptr);
    // The port's own driver is set again, so the call is exercised while the port keeps the driver
    // it had.
    EXPECT_EQ(ZVdiagSetPHYD(0, 6, pd, 1), 0);
    phy_driver_t *again = nullptr;
    ZVdiagGetPHYD(0, 6, &again);
    EXPECT_EQ(again, pd);
    const mac_driver_t *md = nullptr;
    EXPECT_EQ(ZVdiagGetMACD(0, 6, &md), dsw_port_info[0][6].mac_driver);
}

TEST_F(PortFeatTest, EncapsulationQueuedCountDriverName) {
    ASSERT_TRUE(IS_GE_PORT(0, 1) && IS_ST_PORT(0, 1));
    // The mode follows the port's role: port 1 is a gigabit port but also a stacking port, so it
    // takes only mode 3 of those tried and refuses the 0 that port 6 accepts.
    const struct {
        int port, mode, rv;
    } sets[] = {{6, 0, 0}, {6, 1, -16}, {1, 3, 0}, {1, 0, -16}, {54, 0, -18}};
    for (const auto &c : sets) {
        EXPECT_EQ(dsw_port_encap_set(0, c.port, c.mode), c.rv) << c.port << " " << c.mode;
    }
    int mode = -1;
    EXPECT_EQ(dsw_port_encap_get(0, 1, &mode), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(dsw_port_encap_get(0, 6, &mode), 0);
    EXPECT_EQ(mode, 0);

    uint32_t count = 7;
    EXPECT_EQ(dsw_port_queued_count_get(0, 6, &count), 0);
    EXPECT_EQ(count, 0u);
    board::controlExecute("chip-fault cells 6 25");
    EXPECT_EQ(dsw_port_queued_count_get(0, 6, &count), 0);
    EXPECT_EQ(count, 25u);
    // Preset to a value no answer here gives, to show that a refused port still has its count set
    // to 0.
    count = 7;
    EXPECT_EQ(dsw_port_queued_count_get(0, 54, &count), -18);
    EXPECT_EQ(count, 0u);

    char name[64];
    std::memset(name, 'x', sizeof(name));
    // "invalid port" is 12 characters and needs 13 with its terminator. A buffer of 12 is left
    // untouched, one of 13 is filled, and both calls return the port error.
    EXPECT_EQ(dsw_port_phy_drv_name_get(0, 54, name, 12), -18);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(dsw_port_phy_drv_name_get(0, 54, name, 13), -18);
    EXPECT_STREQ(name, "invalid port");
    EXPECT_EQ(dsw_port_phy_drv_name_get(0, 6, name, sizeof(name)), 0);
    EXPECT_GT(std::strlen(name), 0u);
}

// The proxy over a dispatch whose field slots record their calls.

struct FieldCalls {
    std::vector<std::string> calls;
    int install_rv = 0;
    dsw_field_qset_t qset = {};
    int pri = 0;
    pbmp_t in_data = {}, in_mask = {};
    uint16_t ether = 0, ether_mask = 0;
    uint32_t param0 = 0, param1 = 0;
    int action = 0;
};
// Global because the slots are plain function pointers: only lambdas without captures convert to
// those, so they cannot reach the fixture. SetUp resets it, so no test sees another's calls.
FieldCalls fc;

// Puts a copy of the switch's dispatch table in place with the field slots used by the proxy
// replaced. The other slots still lead to the real functions, so port checks behave as usual.
class ProxyTest : public PortFeatTest {
  protected:
    void SetUp() override {
        PortFeatTest::SetUp();
        fc = FieldCalls{};
        fake_ = dsw_esw_dispatch;
        // The ids handed out, 4 for the group and 9 for the entry, differ so that the log shows
        // the proxy passing each one on to the right call.
        fake_.field_group_create = [](int, dsw_field_qset_t q, int pri, int *gid) {
            fc.calls.push_back("group_create");
            fc.qset = q;
            fc.pri = pri;
            *gid = 4;
            return 0;
        };
        fake_.field_entry_create = [](int, int gid, int *eid) {
            fc.calls.push_back("entry_create " + std::to_string(gid));
            *eid = 9;
            return 0;
        };
        fake_.field_qualify_InPorts = [](int, int, pbmp_t d, pbmp_t m) {
            fc.calls.push_back("InPorts");
            fc.in_data = d;
            fc.in_mask = m;
            return 0;
        };
        fake_.field_qualify_EtherType = [](int, int, uint16_t d, uint16_t m) {
            fc.calls.push_back("EtherType");
            fc.ether = d;
            fc.ether_mask = m;
            return 0;
        };
        fake_.field_action_add = [](int, int, int action, uint32_t p0, uint32_t p1) {
            fc.calls.push_back("action");
            fc.action = action;
            fc.param0 = p0;
            fc.param1 = p1;
            return 0;
        };
        fake_.field_entry_install = [](int, int eid) {
            fc.calls.push_back("install " + std::to_string(eid));
            return fc.install_rv;
        };
        fake_.field_entry_remove = [](int, int) {
            fc.calls.push_back("remove");
            return 0;
        };
        fake_.field_entry_destroy = [](int, int) {
            fc.calls.push_back("entry_destroy");
            return 0;
        };
        fake_.field_group_destroy = [](int, int) {
            fc.calls.push_back("group_destroy");
            return 0;
        };
        real_ = dsw_control[0]->dispatch;
        dsw_control[0]->dispatch = &fake_;
    }
    void TearDown() override {
        // Restored before the base shutdown, which must run on the real table. The fake one is a
        // member and is gone once the fixture is destroyed.
        dsw_control[0]->dispatch = real_;
        PortFeatTest::TearDown();
    }
    dsw_dispatch_t fake_;
    const dsw_dispatch_t *real_ = nullptr;
};

TEST_F(ProxyTest, ClientRuleAndList) {
    ASSERT_EQ(dsw_proxy_client_set(0, 6, 1, 2, 5, 1), 0);
    const std::vector<std::string> made = {"group_create", "entry_create 4", "InPorts",
                                           "EtherType",    "action",         "install 9"};
    EXPECT_EQ(fc.calls, made);
    EXPECT_EQ(fc.pri, -1);
    // The group has to declare each qualifier that its entry will use: bits 21 and 31 are set and
    // no others.
    EXPECT_EQ(fc.qset.w[0], 1u << 21 | 1u << 31);  // InPorts and EtherType
    EXPECT_EQ(fc.qset.w[1], 0u);
    EXPECT_TRUE(eq(fc.in_data, _dsw_pbmp_port(6)));
    // The mask covers all of the chip's ports while the data has only port 6, so the rule matches
    // frames that came in on that port alone.
    EXPECT_TRUE(eq(fc.in_mask, SOC_INFO(0).all.bitmap));
    EXPECT_EQ(fc.ether, 0x0800);
    EXPECT_EQ(fc.ether_mask, 0xffff);
    EXPECT_EQ(fc.action, 22);
    EXPECT_EQ(fc.param0, 2u);
    EXPECT_EQ(fc.param1, 5u);
    EXPECT_EQ(_dsw_proxy_client_enabled(0), 1);
    EXPECT_EQ(dsw_proxy_client_set(0, 6, 1, 2, 5, 1), -8);

    fc.calls.clear();
    // Unsupported types are turned down before a field call is made, so there is no group or entry
    // to undo.
    for (int type : {2, 5, 15}) EXPECT_EQ(dsw_proxy_client_set(0, 6, type, 2, 5, 1), -4) << type;
    EXPECT_TRUE(fc.calls.empty());
    EXPECT_EQ(dsw_proxy_client_set(0, 54, 1, 2, 5, 1), -18);
    EXPECT_EQ(dsw_proxy_client_set(0, 6, 1, 2, 64, 1), -18);

    EXPECT_EQ(dsw_proxy_client_set(0, 6, 1, 2, 5, 0), 0);
    // The teardown runs against the order of creation: the entry leaves the hardware, then is
    // destroyed, and the group goes last, when it no longer holds an entry.
    const std::vector<std::string> taken = {"remove", "entry_destroy", "group_destroy"};
    EXPECT_EQ(fc.calls, taken);
    EXPECT_EQ(dsw_proxy_client_set(0, 6, 1, 2, 5, 0), -7);
    EXPECT_EQ(_dsw_proxy_client_enabled(0), 0);

    // A failed install takes the entry and the group down and lists nothing.
    fc.calls.clear();
    fc.install_rv = -6;
    EXPECT_EQ(dsw_proxy_client_set(0, 7, 4, 2, 5, 1), -6);
    EXPECT_EQ(fc.calls.back(), "group_destroy");
    // Looked up from the end of the log, because only the order of the clean-up matters here: the
    // entry before its group. The install's own error must reach the caller, not the result of the
    // clean-up.
    EXPECT_EQ(fc.calls[fc.calls.size() - 2], "entry_destroy");
    EXPECT_EQ(_dsw_proxy_client_enabled(0), 0);
}

TEST_F(PortFeatTest, ProxyServer) {
    // Serving is done by putting the port in loopback, which the port call below reads as 1. The 5
    // is only taken as on, and the get returns 1.
    EXPECT_EQ(dsw_proxy_server_set(0, 6, 1, 5), 0);
    int lb = -1, on = -1;
    EXPECT_EQ(dsw_port_loopback_get(0, 6, &lb), 0);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(dsw_proxy_server_get(0, 6, 1, &on), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(dsw_proxy_server_set(0, 6, 2, 1), -4);
    EXPECT_EQ(dsw_proxy_server_set(0, 54, 1, 1), -18);
    EXPECT_EQ(dsw_proxy_server_set(0, 6, 1, 0), 0);
    EXPECT_EQ(dsw_proxy_server_get(0, 6, 1, &on), 0);
    EXPECT_EQ(on, 0);
}

}  // namespace
