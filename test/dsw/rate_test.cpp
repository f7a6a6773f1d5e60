// Storm control, the byte-rate storm meters, the port rate limits and the samplers over the chip
// model: what each setter leaves in the registers and tables, what the getters read back, the
// refusals, and the bucket conversions.
#include <string>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/rate.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"

namespace {

class RateTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
    }
    static uint32_t reg(soc_reg_t r, int port, soc_field_t f) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
        return soc_reg_field_get(0, r, v, f);
    }
    static uint32_t word(soc_reg_t r, int port) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, port, 0), &v), 0);
        return v;
    }
    static uint32_t meter(soc_mem_t m, int port, soc_field_t f) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, m, COPYNO_ALL, port, e), 0);
        return soc_mem_field32_get(0, m, e, f);
    }
};

TEST_F(RateTest, StormControl) {
    ASSERT_EQ(dsw_rate_set(0, 1000, 4), 0);
    for (int port : {0, 6, 53}) {
        EXPECT_EQ(reg(BCAST_STORM_CONTROLr, port, ENABLEf), 1u) << port;
        EXPECT_EQ(reg(MCAST_STORM_CONTROLr, port, ENABLEf), 0u) << port;
        EXPECT_EQ(reg(DLFBC_STORM_CONTROLr, port, ENABLEf), 0u) << port;
        for (soc_reg_t r : {BCAST_STORM_CONTROLr, MCAST_STORM_CONTROLr, DLFBC_STORM_CONTROLr}) {
            EXPECT_EQ(reg(r, port, THRESHOLDf), 1000u) << port;
        }
    }
    int pps = -1, flags = -1;
    const int first = SOC_INFO(0).all.port[0];
    ASSERT_EQ(dsw_rate_bcast_set(0, 500, 4, first), 0);
    ASSERT_EQ(dsw_rate_dlfbc_set(0, 300, 1, first), 0);
    EXPECT_EQ(dsw_rate_get(0, &pps, &flags), 0);
    EXPECT_EQ(pps, 300);
    EXPECT_EQ(flags, 5);
    // A disabled class reads 0 and 0 though a threshold is stored; so does the global get.
    EXPECT_EQ(dsw_rate_mcast_get(0, &pps, &flags, 6), 0);
    EXPECT_EQ(pps, 0);
    EXPECT_EQ(flags, 0);
    ASSERT_EQ(dsw_rate_set(0, 77, 0), 0);
    pps = 99;
    EXPECT_EQ(dsw_rate_get(0, &pps, &flags), 0);
    EXPECT_EQ(pps, 0);
    EXPECT_EQ(flags, 0);
    // Thresholds too wide for the field are refused before any write.
    for (int bad : {33554432, -1}) {
        EXPECT_EQ(dsw_rate_set(0, bad, 7), -4);
        EXPECT_EQ(dsw_rate_bcast_set(0, bad, 4, 6), -4);
        dsw_rate_limit_t rl = {1, 2, bad, 7, 0};
        EXPECT_EQ(dsw_rate_type_set(0, &rl), -4);
    }
    EXPECT_EQ(reg(BCAST_STORM_CONTROLr, 6, THRESHOLDf), 77u);
    EXPECT_EQ(dsw_rate_bcast_set(0, 33554431, 4, 6), 0);
    EXPECT_EQ(dsw_rate_bcast_get(0, &pps, &flags, 6), 0);
    EXPECT_EQ(pps, 33554431);
    EXPECT_EQ(dsw_rate_bcast_set(0, 1, 4, 54), -18);
    EXPECT_EQ(dsw_rate_bcast_get(0, &pps, &flags, 54), -18);
    dsw_rate_limit_t rl = {30, 20, 10, 6, 0};
    ASSERT_EQ(dsw_rate_type_set(0, &rl), 0);
    dsw_rate_limit_t back = {};
    ASSERT_EQ(dsw_rate_type_get(0, &back), 0);
    EXPECT_EQ(back.bcast_rate, 10);
    EXPECT_EQ(back.mcast_rate, 20);
    EXPECT_EQ(back.dlfbc_rate, 0);  // DLF not enabled
    EXPECT_EQ(back.flags, 6);
}

TEST_F(RateTest, ByteRateMeters) {
    uint32_t sec = 9, burst = 9;
    ASSERT_EQ(dsw_rate_bandwidth_set(0, 6, 4, 64, 32), 0);
    EXPECT_EQ(meter(FP_SC_BCAST_METER_TABLEm, 6, REFRESHCOUNTf), 1u);
    EXPECT_EQ(meter(FP_SC_BCAST_METER_TABLEm, 6, BUCKETSIZEf), 1u);
    EXPECT_EQ(reg(SC_BYTE_METER_CONFIGr, 6, BCAST_ENABLEf), 1u);
    ASSERT_EQ(dsw_rate_bandwidth_get(0, 6, 4, &sec, &burst), 0);
    EXPECT_EQ(sec, 64u);
    EXPECT_EQ(burst, 65u);
    // Flags 6 report broadcast only: multicast enabled, broadcast off gives 0 and 0.
    ASSERT_EQ(dsw_rate_bandwidth_set(0, 6, 2, 640, 100), 0);
    ASSERT_EQ(dsw_rate_bandwidth_set(0, 6, 4, 0, 100), 0);
    ASSERT_EQ(dsw_rate_bandwidth_get(0, 6, 6, &sec, &burst), 0);
    EXPECT_EQ(sec, 0u);
    EXPECT_EQ(burst, 0u);
    ASSERT_EQ(dsw_rate_bandwidth_get(0, 6, 2, &sec, &burst), 0);
    EXPECT_EQ(sec, 640u);
    EXPECT_EQ(burst, 131u);
    ASSERT_EQ(dsw_rate_bandwidth_set(0, 6, 7, 0, 0), 0);
    EXPECT_EQ(word(SC_BYTE_METER_CONFIGr, 6), 0u);
    for (soc_mem_t m :
         {FP_SC_BCAST_METER_TABLEm, FP_SC_MCAST_METER_TABLEm, FP_SC_DLF_METER_TABLEm}) {
        EXPECT_EQ(meter(m, 6, REFRESHCOUNTf), 0x7ffffu);
        EXPECT_EQ(meter(m, 6, BUCKETSIZEf), 12u);
    }
    ASSERT_EQ(dsw_rate_bandwidth_set(0, 6, 1, 0x1ffffc0, 134217), 0);
    EXPECT_EQ(meter(FP_SC_DLF_METER_TABLEm, 6, REFRESHCOUNTf), 0x7ffffu);
    struct Case {
        int port;
        uint32_t flags, sec, burst;
        int rv;
    };
    for (const Case &c : {Case{6, 4, 0x1ffffc1, 10, -4}, Case{6, 4, 100, 134218, -4},
                          Case{6, 8, 100, 100, -4}, Case{54, 4, 100, 100, -18}}) {
        EXPECT_EQ(dsw_rate_bandwidth_set(0, c.port, c.flags, c.sec, c.burst), c.rv) << c.sec;
    }
}

TEST_F(RateTest, PortRates) {
    uint32_t a = 9, b = 9;
    ASSERT_EQ(dsw_port_rate_ingress_set(0, 6, 1000, 1000), 0);
    EXPECT_EQ(reg(BKPMETERINGCONFIGr, 6, REFRESHCOUNTf), 16u);
    EXPECT_EQ(reg(BKPMETERINGCONFIGr, 6, PAUSE_THDf), 6u);
    EXPECT_EQ(reg(BKPMETERINGCONFIGr, 6, DISCARD_THDf), 3u);
    EXPECT_EQ(reg(BKPMETERINGCONFIGr, 6, RESUME_THDf), 0u);
    EXPECT_EQ(reg(BKPMETERINGCONFIGr, 6, BKPDISCARD_ENf), 1u);
    ASSERT_EQ(dsw_port_rate_ingress_get(0, 6, &a, &b), 0);
    EXPECT_EQ(a, 1024u);
    EXPECT_EQ(b, 1179u);
    ASSERT_EQ(dsw_port_rate_pause_get(0, 6, &a, &b), 0);
    EXPECT_EQ(a, 131u);
    EXPECT_EQ(b, 393u);
    ASSERT_EQ(dsw_port_rate_ingress_set(0, 6, 1000, 0), 0);
    EXPECT_EQ(word(BKPMETERINGCONFIGr, 6), 0u);  // IFG_ACCT_SEL's reset value 2 gone too
    ASSERT_EQ(dsw_port_rate_ingress_get(0, 6, &a, &b), 0);
    EXPECT_EQ(a + b, 0u);
    ASSERT_EQ(dsw_port_rate_ingress_set(0, 6, 0xffffffff, 200000), 0);
    EXPECT_EQ(reg(BKPMETERINGCONFIGr, 6, REFRESHCOUNTf), 0x3ffffu);
    EXPECT_EQ(reg(BKPMETERINGCONFIGr, 6, PAUSE_THDf), 13u);

    ASSERT_EQ(dsw_port_rate_egress_set(0, 7, 500, 0), 0);
    EXPECT_EQ(reg(EGRMETERINGCONFIGr, 7, REFRESHf), 8u);
    EXPECT_EQ(reg(EGRMETERINGCONFIGr, 7, THD_SELf), 0u);
    ASSERT_EQ(dsw_port_rate_egress_get(0, 7, &a, &b), 0);
    EXPECT_EQ(a + b, 0u);
    ASSERT_EQ(dsw_port_rate_egress_set(0, 7, 640, 100), 0);
    ASSERT_EQ(dsw_port_rate_egress_get(0, 7, &a, &b), 0);
    EXPECT_EQ(a, 640u);
    EXPECT_EQ(b, 131u);

    EXPECT_EQ(dsw_port_rate_pause_set(0, 6, 0, 5), 0);
    EXPECT_EQ(dsw_port_rate_pause_set(0, 6, 100, 0), -16);
    EXPECT_EQ(dsw_port_rate_ingress_get(0, 6, nullptr, &b), -4);
    EXPECT_EQ(dsw_port_rate_egress_set(0, 54, 1, 1), -18);
}

TEST_F(RateTest, Samplers) {
    int ing = -1, egr = -1;
    ASSERT_EQ(dsw_port_sample_rate_set(0, 6, 4096, 0), 0);
    EXPECT_EQ(reg(SFLOW_ING_THRESHOLDr, 6, ENABLEf), 1u);
    EXPECT_EQ(reg(SFLOW_ING_THRESHOLDr, 6, THRESHOLDf), 16u);
    EXPECT_EQ(word(SFLOW_EGR_THRESHOLDr, 6), 0u);
    ASSERT_EQ(dsw_port_sample_rate_get(0, 6, &ing, &egr), 0);
    EXPECT_EQ(ing, 4096);
    EXPECT_EQ(egr, 0);
    ASSERT_EQ(dsw_port_sample_rate_set(0, 6, 1, 1), 0);
    EXPECT_EQ(reg(SFLOW_ING_THRESHOLDr, 6, THRESHOLDf), 0xffffu);
    EXPECT_EQ(reg(SFLOW_EGR_THRESHOLDr, 6, THRESHOLDf), 0xffffu);
    ASSERT_EQ(dsw_port_sample_rate_get(0, 6, &ing, &egr), 0);
    EXPECT_EQ(ing, 1);
    EXPECT_EQ(egr, 1);
    // 65536 / 65537 would store a sampler that never samples: refused before any write.
    EXPECT_EQ(dsw_port_sample_rate_set(0, 6, 65537, 0), -4);
    EXPECT_EQ(dsw_port_sample_rate_set(0, 6, 0, -1), -4);
    EXPECT_EQ(reg(SFLOW_ING_THRESHOLDr, 6, THRESHOLDf), 0xffffu);
    ASSERT_EQ(dsw_port_sample_rate_set(0, 6, 65536, 0), 0);
    EXPECT_EQ(reg(SFLOW_ING_THRESHOLDr, 6, THRESHOLDf), 1u);
    // Inconsistent samplers: off with a threshold, on without one.
    struct Case {
        uint32_t word;
        int rv;
    };
    for (const Case &c : {Case{5, -1}, Case{0x10000, -1}, Case{0x10002, 0}}) {
        ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, SFLOW_ING_THRESHOLDr, 6, 0), c.word), 0);
        EXPECT_EQ(dsw_port_sample_rate_get(0, 6, &ing, &egr), c.rv) << c.word;
    }
    EXPECT_EQ(ing, 32768);
}

TEST(RateConversions, Buckets) {
    struct Case {
        uint32_t kbits;
        int linear;
        uint32_t code, back;
    };
    for (const Case &c :
         {Case{100, 0, 0x187, 101}, Case{131, 0, 0x200, 132}, Case{1000, 0, 0x4e9, 1002},
          Case{65536, 0, 0xaf4, 65536}, Case{1000000, 0, 0xedd, 1000342},
          Case{1073741, 0, 0xf00, 1073742}, Case{1073742, 0, 0xfff, 2143290}, Case{100, 1, 4, 131},
          Case{1000, 1, 31, 1015}, Case{134153, 1, 0xfff, 134184}}) {
        EXPECT_EQ(_dsw_fb2_kbits_to_bucket_encoding(c.kbits, c.linear), c.code) << c.kbits;
        EXPECT_EQ(_dsw_fb2_bucket_encoding_to_kbits(c.code, c.linear), c.back) << c.kbits;
    }
    EXPECT_EQ(_dsw_fb2_kbits_to_bucket_encoding(0, 0), 0u);
    EXPECT_EQ(_dsw_fb2_kbits_to_bucket_encoding(32, 0), 1u);  // 32,000 bits, one step
    EXPECT_EQ(_dsw_fb_kbits_to_bucketsize(200000), 13);
    EXPECT_EQ(_dsw_fb_kbits_to_bucketsize(32), 1);
    EXPECT_EQ(_dsw_fb_kbits_to_bucketsize(0), 0);
    EXPECT_EQ(_dsw_fb_bucketsize_to_kbits(14), 0u);
    EXPECT_EQ(_dsw_kbits_to_bucket_size(31), 0);
    EXPECT_EQ(_dsw_kbits_to_bucket_size(32), 1);
    EXPECT_EQ(_dsw_kbits_to_bucket_size(134217), 12);
    EXPECT_EQ(_dsw_bucket_size_to_kbits(2), 131u);
}

}  // namespace
