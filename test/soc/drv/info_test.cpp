// The port and block model of an attached DIR56218: the groups, names, blocks and limits with no
// properties set, the "pbmp_valid" and "pbmp_gport_stack" cases, the parts of the family, the
// VRF limit and the first present copy of each table.
#include <string>

#include "soc/drv/info.h"
#include "soc/mem.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

using soctest::ScopedConfig;

// The ports of a bitmap, as text "a-b,c".
std::string portsOf(const pbmp_t &p) {
    std::string out;
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(p, port)) continue;
        int last = port;
        while (last + 1 < 64 && soc_pbmp_member(p, last + 1)) ++last;
        if (!out.empty()) out += ",";
        out += std::to_string(port);
        if (last > port) out += "-" + std::to_string(last);
        port = last;
    }
    return out;
}

// A group's list, count, limits and bitmap must agree.
void expectGroup(const soc_ptype_t &pt, const std::string &ports, const char *what) {
    EXPECT_EQ(portsOf(pt.bitmap), ports) << what;
    int num = 0;
    int prev = -1;
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pt.bitmap, port)) continue;
        ASSERT_LT(num, pt.num) << what;
        EXPECT_EQ(pt.port[num], port) << what;
        EXPECT_GT(port, prev) << what;
        prev = port;
        ++num;
    }
    EXPECT_EQ(pt.num, num) << what;
    EXPECT_EQ(pt.min, num ? pt.port[0] : -1) << what;
    EXPECT_EQ(pt.max, num ? pt.port[num - 1] : -1) << what;
}

class InfoTest : public soctest::UnitTest {};

TEST_F(InfoTest, DefaultModelOfTheBoardsChip) {
    ASSERT_EQ(soctest::attachFake(), 0);
    const soc_info_t &si = info();
    EXPECT_EQ(si.driver_type, 26);
    EXPECT_EQ(si.driver_group, 18);
    EXPECT_EQ(si.chip, 0x20000u);
    EXPECT_EQ(si.port_num, 54);
    EXPECT_EQ(si.block_num, 12);
    expectGroup(si.all, "0-53", "all");
    expectGroup(si.port, "1-53", "port");
    expectGroup(si.ge, "1-53", "ge");
    expectGroup(si.st, "1-2", "st");
    expectGroup(si.ge_stack, "1-2", "ge_stack");
    expectGroup(si.ether, "3-53", "ether");
    for (const soc_ptype_t *pt : {&si.fe, &si.xe, &si.hg}) expectGroup(*pt, "", "empty");
    for (const soc_ptype_t *pt : {&si.gx, &si.xg}) {
        EXPECT_EQ(pt->num, 0);
        EXPECT_EQ(pt->min, 0);  // these two keep 0
        EXPECT_EQ(pt->max, 0);
    }
    EXPECT_EQ(portsOf(si.cmic_bitmap), "0");
    EXPECT_EQ(portsOf(si.serdes_2500_bitmap), "1-2");
    EXPECT_EQ(portsOf(si.no_serdes_bitmap), "3");
    EXPECT_STREQ(si.port_name[0], "cpu0");
    EXPECT_EQ(si.port_type[0], 0x20u);
    for (int port = 1; port <= 53; ++port) {
        EXPECT_EQ(si.port_name[port], "ge" + std::to_string(port - 1));
        EXPECT_EQ(si.port_offset[port], port - 1);
        EXPECT_EQ(si.port_type[port], 0x400u);
        EXPECT_EQ(si.port_speed_max[port], 0);
    }
    EXPECT_EQ(si.cmic_port, 0);
    EXPECT_EQ(si.cmic_block, 1);
    EXPECT_EQ(si.ipic_port, -1);
    EXPECT_EQ(si.ipic_block, -1);

    const char *names[] = {"bsafe0", "cmic0",  "epipe0", "epipe_h", "gport0",  "gport1",
                           "gport2", "gport3", "gport4", "ipipe0",  "ipipe_h", "mmu0"};
    const int valid[] = {1, 1, 1, 1, 12, 12, 12, 12, 5, 1, 1, 1};
    const int first[] = {-10, 0, -10, -10, 6, 18, 30, 42, 1, -10, -10, -10};
    for (int b = 0; b < 12; ++b) {
        EXPECT_STREQ(si.block_name[b], names[b]) << b;
        EXPECT_EQ(si.block_valid[b], valid[b]) << b;
        EXPECT_EQ(si.block_port[b], first[b]) << b;
    }
    EXPECT_EQ(portsOf(si.block_bitmap[4]), "6-17");
    EXPECT_EQ(portsOf(si.block_bitmap[8]), "1-5");
    EXPECT_EQ(portsOf(si.block_bitmap[3]), "0-2");   // epipe_hi: stacking and CPU ports
    EXPECT_EQ(portsOf(si.block_bitmap[10]), "0-2");  // ipipe_hi
    EXPECT_EQ(si.mmu_block, 11);
    EXPECT_EQ(si.ipipe_block, 9);
    EXPECT_EQ(si.ipipe_hi_block, 10);
    EXPECT_EQ(si.epipe_block, 2);
    EXPECT_EQ(si.epipe_hi_block, 3);
    EXPECT_EQ(si.bsafe_block, 0);
    for (int b : {si.arl_block, si.mcu_block, si.igr_block, si.egr_block, si.bse_block,
                  si.cse_block, si.hse_block}) {
        EXPECT_EQ(b, -1);
    }
    EXPECT_EQ(si.has_block, 0x20f520u);
    EXPECT_EQ(si.modid_count, 1);
    EXPECT_EQ(si.modid_max, 15);
    EXPECT_EQ(si.trunk_bit_pos, 6);
    EXPECT_EQ(si.port_addr_max, 63);
    EXPECT_EQ(si.hg_offset, 0);

    // The first present copy of a table, and -1 for an id the chip lacks.
    EXPECT_EQ(si.mem_block_any[L2Xm], 9);
    EXPECT_EQ(si.mem_block_any[EGR_VLANm], 2);
    EXPECT_EQ(si.mem_block_any[MMU_XQ0m], 11);
    EXPECT_EQ(si.mem_block_any[IPORT_TABLEm], 10);
    EXPECT_EQ(si.mem_block_any[0], -1);
    EXPECT_TRUE(soc_mem_block_valid(0, L2Xm, 9));
    EXPECT_FALSE(soc_mem_block_valid(0, L2Xm, 10));
    EXPECT_FALSE(soc_mem_block_valid(0, L2Xm, 12));
    EXPECT_FALSE(soc_mem_block_valid(0, L2Xm, -1));

    EXPECT_TRUE(SOC_PORT_VALID(0, 53));
    EXPECT_FALSE(SOC_PORT_VALID(0, 54));
    EXPECT_FALSE(SOC_PORT_VALID(0, -1));
    EXPECT_EQ(soctest::messagesOf(DK_CM_WARN), "");
}

TEST_F(InfoTest, ValidPortsZeroToThirteen) {
    ScopedConfig cfg;
    cfg.set("pbmp_valid", "0x3fff");
    ASSERT_EQ(soctest::attachFake(), 0);
    const soc_info_t &si = info();
    expectGroup(si.ge, "1-13", "ge");
    expectGroup(si.ether, "3-13", "ether");
    expectGroup(si.all, "0-13", "all");
    EXPECT_EQ(si.port_num, 54);
    for (int port = 14; port <= 53; ++port) {
        EXPECT_EQ(si.port_name[port], "?" + std::to_string(port));
        EXPECT_EQ(si.port_type[port], 0u);
        EXPECT_EQ(si.port_offset[port], port);
        EXPECT_FALSE(SOC_PORT_VALID(0, port));
    }
    for (int b : {5, 6, 7}) {
        EXPECT_EQ(si.block_valid[b], 0) << b;
        EXPECT_EQ(si.block_port[b], -10) << b;
    }
    EXPECT_EQ(si.block_valid[4], 8);
    EXPECT_EQ(portsOf(si.block_bitmap[4]), "6-13");
}

TEST_F(InfoTest, CpuPortCannotBeDisabled) {
    ScopedConfig cfg;
    cfg.set("pbmp_valid", "0x3ffe");
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_EQ(portsOf(info().all.bitmap), "0-13");
    EXPECT_STREQ(info().port_name[0], "cpu0");
    EXPECT_EQ(soctest::countOf(soctest::messagesOf(DK_CM_WARN),
                               "soc_info_config: cannot disable cpu port\n"),
              1);
}

TEST_F(InfoTest, PropertyCasesOfTheValidAndStackingPorts) {
    struct {
        const char *name;
        const char *value;
        const char *all;
        const char *st;
        const char *ether;
    } cases[] = {
        {"pbmp_gport_stack", "0", "0-53", "", "1-53"},
        {"pbmp_gport_stack", "0x30", "0-53", "4-5", "1-3,6-53"},
        {"pbmp_gport_stack", "bad", "0-53", "", "1-53"},  // unparsable: no ports
        {"pbmp_valid", "0x0", "0", "", ""},               // only the CPU port stays
        {"pbmp_valid", "xyz", "0", "", ""},
        {"pbmp_valid.0", "0x7", "0-2", "1-2", ""},
        {"pbmp_valid.DIR56218", "0x0000000000000f", "0-3", "1-2", "3"},
    };
    for (const auto &c : cases) {
        ScopedConfig cfg;
        cfg.set(c.name, c.value);
        ASSERT_EQ(soctest::attachFake(), 0);
        std::string what = std::string(c.name) + "=" + c.value;
        expectGroup(info().all, c.all, what.c_str());
        expectGroup(info().st, c.st, what.c_str());
        expectGroup(info().ge_stack, c.st, what.c_str());
        expectGroup(info().ether, c.ether, what.c_str());
        soctest::unitDown();
    }
}

TEST_F(InfoTest, PartsOfTheFamily) {
    struct {
        uint16_t dev;
        const char *all;
        const char *fe;
        const char *st;
    } cases[] = {
        {0xc710, "0-53", "", "1-2"},     {0xb219, "0-53", "", "1-2"},
        {0xb21a, "0,3,6-53", "", ""},    {0xb214, "0-29", "", "1-2"},
        {0xb21d, "0,3,6-29", "", ""},    {0xb216, "0-21", "", "1-2"},
        {0xb212, "0-13", "", "1-2"},     {0xc71a, "0,3,6-53", "", ""},
        {0xc71b, "0,3,6-29", "", ""},    {0xc716, "0,3,6-21", "", ""},
        {0xb018, "0-53", "6-53", "1-2"}, {0xb014, "0-29", "6-29", "1-2"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(soctest::attachFake(c.dev), 0) << std::hex << c.dev;
        std::string what = "device " + std::to_string(c.dev);
        EXPECT_EQ(soc()->chip_driver, &soc_driver_dir56218_a0) << what;
        expectGroup(info().all, c.all, what.c_str());
        expectGroup(info().fe, c.fe, what.c_str());
        expectGroup(info().st, c.st, what.c_str());
        soctest::unitDown();
    }
    // A RUD56018's Fast Ethernet ports are named fe0 to fe47, its gigabit ports ge0 to ge4.
    ASSERT_EQ(soctest::attachFake(0xb018), 0);
    expectGroup(info().ge, "1-5", "ge");
    EXPECT_STREQ(info().port_name[6], "fe0");
    EXPECT_STREQ(info().port_name[53], "fe47");
    EXPECT_STREQ(info().port_name[5], "ge4");
    EXPECT_EQ(info().port_type[6], 0x400u);
}

TEST_F(InfoTest, VrfLimitOnlyZero) {
    ASSERT_EQ(soctest::attachFake(), 0);
    uint16_t max = 7;
    EXPECT_EQ(soc_max_supported_vrf_get(0, &max), 0);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(soc_max_supported_vrf_get(0, nullptr), -4);
    EXPECT_EQ(soc_max_vrf_set(0, 0), 0);
    EXPECT_EQ(soc()->max_vrf, 0);
    EXPECT_EQ(soc_max_vrf_set(0, 1), -4);
    EXPECT_EQ(soc_max_vrf_set(0, -1), -4);
    EXPECT_EQ(soc_xport_type_verify(0), 0);  // no xe or hg ports
}

TEST_F(InfoTest, EmulationRegistersAreDisabledUnlessAsked) {
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_EQ(soc()->disabled_reg_flags & 0x100u, 0x100u);
    soctest::unitDown();
    soc()->disabled_reg_flags = 0;
    ScopedConfig cfg;
    cfg.set("emulation_regs", "1");
    ASSERT_EQ(soctest::attachFake(), 0);
    EXPECT_EQ(soc()->disabled_reg_flags & 0x100u, 0u);
}

}  // namespace
