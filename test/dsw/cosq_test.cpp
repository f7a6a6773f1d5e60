// The class-of-service queue layer over the chip model: the MMU thresholds of the queue
// configuration (the board's unit, the worked example on 30 ports, the refusals), the spread of
// the priorities, the mapping and the schedulers read back from the chip.
#include <array>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "sal/appl/config.h"
#include "sal/core/alloc.h"
#include "soc/drv/init.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"

namespace {

int assertions = 0;
void countAssertion(const char *, const char *, int) {
    ++assertions;
}

class CosqTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
        ASSERT_EQ(mdsw_init(0), 0);
        ASSERT_EQ(soc_mmu_init(0), 0);
    }
    // The chip initialised again (with the driver variables set so far), its MMU set up.
    static void reinit() {
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(soc_mmu_init(0), 0);
    }
    void TearDown() override {
        for (const char *name : set_) sal_config_set(name, nullptr);
        DswTest::TearDown();
    }
    void config(const char *name, const char *value) {
        sal_config_set(name, value);
        set_.push_back(name);
    }
    static uint32_t reg(soc_reg_t r, int port, int index, soc_field_t f) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, index), &v), 0);
        return soc_reg_field_get(0, r, v, f);
    }
    static uint32_t word(soc_reg_t r, int port) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
        return v;
    }
    // The limits of one port: dynamic set and reset, IBP cell, discard and packet limits.
    static std::array<uint32_t, 5> portLimits(int port) {
        return {reg(DYNCELLLIMITr, port, 0, DYNCELLSETLIMITf),
                reg(DYNCELLLIMITr, port, 0, DYNCELLRESETLIMITf),
                reg(IBPCELLSETLIMITr, port, 0, CELLSETLIMITf),
                reg(IBPDISCARDSETLIMITr, port, 0, DISCARDSETLIMITf),
                reg(IBPPKTSETLIMITr, port, 0, PKTSETLIMITf)};
    }
    std::vector<const char *> set_;
};

using Limits = std::array<uint32_t, 5>;

TEST_F(CosqTest, BoardUnitThresholds) {
    ASSERT_EQ(SOC_INFO(0).all.num, 54);
    ASSERT_EQ(dsw_fb_cosq_init(0), 0);
    int numq = 0;
    EXPECT_EQ(dsw_fb_cosq_config_get(0, &numq), 0);
    EXPECT_EQ(numq, 4);
    EXPECT_EQ(reg(TOTALDYNCELLSETLIMITr, REG_ANY_PORT, 0, TOTALDYNCELLSETLIMITf), 1504u);
    EXPECT_EQ(reg(TOTALDYNCELLRESETLIMITr, REG_ANY_PORT, 0, TOTALDYNCELLRESETLIMITf), 1480u);
    EXPECT_EQ(portLimits(6), (Limits{27, 13, 37, 4095, 32}));
    EXPECT_EQ(portLimits(0), (Limits{27, 13, 4095, 4095, 767}));
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        const uint32_t hol = reg(HOLCOSPKTSETLIMITr, 6, c, PKTSETLIMITf);
        EXPECT_EQ(hol, 64u);  // a share of eight of the 512 transmit-queue entries
        const bool active = c < 4;
        EXPECT_EQ(reg(LWMCOSCELLSETLIMITr, 6, c, CELLSETLIMITf), active ? 12u : 0u);
        EXPECT_EQ(reg(LWMCOSCELLSETLIMITr, 6, c, CELLRESETLIMITf), active ? 12u : 0u);
        EXPECT_EQ(reg(CNGCOSPKTLIMIT0r, 6, c, CNGPKTSETLIMIT0f), active ? hol * 60 / 100 : 511u);
        EXPECT_EQ(reg(CNGCOSPKTLIMIT1r, 6, c, CNGPKTSETLIMIT1f), active ? hol * 80 / 100 : 511u);
    }
    EXPECT_EQ(reg(MISCCONFIGr, REG_ANY_PORT, 0, DYNAMIC_MEMORY_ENf), 1u);
    EXPECT_EQ(word(CPU_PRIORITY_SELr, REG_ANY_PORT), 0x76543210u);
}

TEST_F(CosqTest, StackPortTakesTwiceTheShare) {
    config("pbmp_stack", "0x2");
    reinit();
    ASSERT_EQ(dsw_fb_cosq_config_set(0, 4), 0);
    EXPECT_EQ(portLimits(1), (Limits{54, 30, 37, 4095, 48}));
}

TEST_F(CosqTest, WorkedExampleOnThirtyPorts) {
    config("pbmp_valid", "0x3fffffff");
    reinit();
    ASSERT_EQ(SOC_INFO(0).all.num, 30);
    ASSERT_EQ(dsw_fb_cosq_config_set(0, 4), 0);
    EXPECT_EQ(reg(TOTALDYNCELLSETLIMITr, REG_ANY_PORT, 0, TOTALDYNCELLSETLIMITf), 2656u);
    EXPECT_EQ(reg(TOTALDYNCELLRESETLIMITr, REG_ANY_PORT, 0, TOTALDYNCELLRESETLIMITf), 2632u);
    EXPECT_EQ(portLimits(6), (Limits{88, 64, 98, 4095, 32}));
    EXPECT_EQ(portLimits(0), (Limits{88, 64, 4095, 4095, 767}));
    config("mmu_static_bytes", "0");
    ASSERT_EQ(dsw_fb_cosq_config_set(0, 4), 0);
    EXPECT_EQ(reg(LWMCOSCELLSETLIMITr, 6, 0, CELLSETLIMITf), 17u);
    EXPECT_EQ(reg(LWMCOSCELLSETLIMITr, 6, 0, CELLRESETLIMITf), 12u);
    EXPECT_EQ(reg(TOTALDYNCELLSETLIMITr, REG_ANY_PORT, 0, TOTALDYNCELLSETLIMITf), 2056u);
    EXPECT_EQ(reg(DYNCELLLIMITr, 6, 0, DYNCELLSETLIMITf), 68u);
}

TEST_F(CosqTest, RefusedConfigurations) {
    int numq = 0;
    EXPECT_EQ(dsw_fb_cosq_config_get(1, &numq), -17);  // a unit never configured
    ASSERT_EQ(dsw_fb_cosq_config_set(0, 3), 0);
    // A class given no share of the transmit queue keeps the MMU set-up's limit of 4.
    config("mmu_xq_weight_cos1", "0");
    reinit();
    ASSERT_EQ(reg(HOLCOSPKTSETLIMITr, 6, 1, PKTSETLIMITf), 4u);
    EXPECT_EQ(dsw_fb_cosq_config_set(0, 4), -4);
    EXPECT_EQ(dsw_fb_cosq_config_get(0, &numq), 0);
    EXPECT_EQ(numq, 3);                          // the failed configuration left the count
    EXPECT_EQ(dsw_fb_cosq_config_set(0, 1), 0);  // queue 1 inactive
    // A driver variable whose threshold does not fit its field fails the step, it does not reach
    // the field setter's assertion.
    config("mmu_reset_bytes", "-100000000");
    assertions = 0;
    sal_assert_set(countAssertion);
    EXPECT_EQ(dsw_fb_cosq_config_set(0, 1), -4);
    sal_assert_set(nullptr);
    EXPECT_EQ(assertions, 0);
}

TEST_F(CosqTest, PrioritySpread) {
    const std::vector<std::vector<int>> want = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1},
                                                {0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 2, 3, 3},
                                                {0, 1, 2, 2, 3, 3, 4, 4}, {0, 1, 2, 3, 4, 4, 5, 5},
                                                {0, 1, 2, 3, 4, 5, 6, 6}, {0, 1, 2, 3, 4, 5, 6, 7}};
    for (int numq = 1; numq <= 8; ++numq) {
        SCOPED_TRACE(numq);
        ASSERT_EQ(dsw_fb_cosq_config_set(0, numq), 0);
        std::vector<int> got;
        for (int p = 0; p < 8; ++p) {
            int q = -1;
            EXPECT_EQ(dsw_fb_er_cosq_mapping_get(0, 7, p, &q), 0);
            got.push_back(q);
        }
        EXPECT_EQ(got, want[size_t(numq - 1)]);
    }
}

TEST_F(CosqTest, MappingOfAllPortsReachesTheCpuTables) {
    ASSERT_EQ(dsw_fb_cosq_config_set(0, 8), 0);
    ASSERT_EQ(dsw_fb_er_cosq_mapping_set(0, -1, 5, 2), 0);
    for (int port : {0, 1, 2, 6, 53}) EXPECT_EQ(reg(COS_SELr, port, 0, COS5f), 2u) << port;
    EXPECT_EQ(reg(CPU_COS_SELr, REG_ANY_PORT, 0, COS5f), 2u);
    EXPECT_EQ(reg(ICOS_SELr, 0, 0, COS5f), 2u);
    ASSERT_EQ(dsw_fb_er_cosq_mapping_set(0, 7, 5, 6), 0);
    int q = -1;
    EXPECT_EQ(dsw_fb_er_cosq_mapping_get(0, 7, 5, &q), 0);
    EXPECT_EQ(q, 6);
    EXPECT_EQ(dsw_fb_er_cosq_mapping_get(0, 6, 5, &q), 0);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(reg(CPU_COS_SELr, REG_ANY_PORT, 0, COS5f), 2u);  // a front port alone
    struct Case {
        int port, prio, cosq, rv;
    };
    for (const Case &c : {Case{-1, 8, 0, -4}, Case{-1, -1, 0, -4}, Case{-1, 0, 8, -4},
                          Case{54, 0, 0, -18}, Case{-2, 0, 0, -18}}) {
        EXPECT_EQ(dsw_fb_er_cosq_mapping_set(0, c.port, c.prio, c.cosq), c.rv) << c.port;
    }
    EXPECT_EQ(dsw_fb_er_cosq_mapping_get(0, 54, 0, &q), -18);
}

TEST_F(CosqTest, Schedulers) {
    pbmp_t pbm = {};
    pbm.pbits[0] = 0xc0;  // ports 6 and 7
    int mode = 0, delay = 7;
    int weights[8] = {2032, 1, 0, 254, 5, 6, 7, 8};
    ASSERT_EQ(dsw_fb_cosq_port_sched_set(0, pbm, 5, weights, 0), 0);
    EXPECT_EQ(reg(XQCOSARBSELr, 7, 0, COSARBf), 3u);
    EXPECT_EQ(reg(XQCOSARBSELr, 7, 0, MTU_QUANTA_SELECTf), 3u);
    EXPECT_EQ(reg(WRRWEIGHT_COSr, 7, 0, WEIGHTf), 127u);
    EXPECT_EQ(reg(WRRWEIGHT_COSr, 7, 1, WEIGHTf), 1u);
    EXPECT_EQ(reg(WRRWEIGHT_COSr, 7, 2, WEIGHTf), 1u);  // a weight of 0 counts one quantum
    int got[8] = {};
    ASSERT_EQ(dsw_fb_cosq_port_sched_get(0, pbm, &mode, got, &delay), 0);
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(got[0], 2032);
    EXPECT_EQ(got[1], 16);
    // At most 254 KB: 2 KB quanta; 6 KB is 3 quanta, 7 KB 4.
    int small[8] = {254, 6, 7, 0, 0, 0, 0, 0};
    ASSERT_EQ(dsw_fb_cosq_port_sched_set(0, pbm, 5, small, 0), 0);
    EXPECT_EQ(reg(XQCOSARBSELr, 6, 0, MTU_QUANTA_SELECTf), 0u);
    EXPECT_EQ(reg(WRRWEIGHT_COSr, 6, 1, WEIGHTf), 3u);
    EXPECT_EQ(reg(WRRWEIGHT_COSr, 6, 2, WEIGHTf), 4u);
    ASSERT_EQ(dsw_fb_cosq_port_sched_get(0, pbm, &mode, got, nullptr), 0);
    EXPECT_EQ(got[1], 6);
    // Refusals write nothing.
    int wrr[8] = {1, 2, 3, 16, 0, 0, 0, 0};
    int big[8] = {2033, 0, 0, 0, 0, 0, 0, 0};
    for (int m : {3, 4, 6, 0, 7}) {
        EXPECT_EQ(dsw_fb_cosq_port_sched_set(0, pbm, m, m == 3 ? wrr : weights, 0), -4) << m;
    }
    EXPECT_EQ(dsw_fb_cosq_port_sched_set(0, pbm, 5, big, 0), -4);
    EXPECT_EQ(reg(XQCOSARBSELr, 6, 0, COSARBf), 3u);
    // Strict: weights left as the caller passed them.
    ASSERT_EQ(dsw_fb_cosq_port_sched_set(0, pbm, 1, weights, 0), 0);
    int untouched[8] = {-5, -5, -5, -5, -5, -5, -5, -5};
    ASSERT_EQ(dsw_fb_cosq_port_sched_get(0, pbm, &mode, untouched, nullptr), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(untouched[0], -5);
    EXPECT_EQ(reg(XQCOSARBSELr, 6, 0, MTU_QUANTA_SELECTf), 0u);
    EXPECT_EQ(dsw_fb_cosq_port_sched_get(0, pbmp_t{}, &mode, got, nullptr), -1);
    int wmax = 0;
    struct Case {
        int mode, max, rv;
    };
    for (const Case &c : {Case{1, 0, 0}, Case{2, 1, 0}, Case{3, 15, 0}, Case{5, 2032, 0},
                          Case{4, -1, -4}, Case{6, -1, -4}}) {
        EXPECT_EQ(dsw_fb_cosq_sched_weight_max_get(0, c.mode, &wmax), c.rv) << c.mode;
        EXPECT_EQ(wmax, c.max) << c.mode;
    }
    uint32_t a = 0, b = 0, f = 0;
    EXPECT_EQ(dsw_fb_cosq_port_bandwidth_set(0, 6, 0, 100, 200, 0), -16);
    EXPECT_EQ(dsw_fb_cosq_port_bandwidth_get(0, 6, 0, &a, &b, &f), -16);
    EXPECT_EQ(dsw_fb_cosq_discard_set(0, 1), -16);
}

}  // namespace
