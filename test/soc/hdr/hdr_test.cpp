// Module headers by field id (VaDur, VaDur2, the CPU send header), the VaDur bitmap conversions
// and the table self-test, on unit 0 over the scripted CMIC with the chip word or descriptor type
// a test sets.
#include <cstring>
#include <string>
#include <vector>

#include "soc/bist.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/pbsmh.h"
#include "soc/vadur.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using soctest::printed;

class HdrTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        ASSERT_EQ(soctest::attachFake(), 0);
        soctest::clearMessages();
    }
    // A chip of neither VaDur2 family, so that the start byte chooses the layout.
    void plainChip() { info().chip = CHIP_REZ56504; }
    void dcbType(int type) { soc()->soc_dcb_op.dcbtype = type; }
};

uint32_t word(const uint8_t *h, int w) {
    return uint32_t(h[4 * w]) << 24 | uint32_t(h[4 * w + 1]) << 16 | uint32_t(h[4 * w + 2]) << 8 |
           h[4 * w + 3];
}

TEST_F(HdrTest, VadurFieldsLandInTheirBitsAndReadBack) {
    plainChip();
    uint8_t h[16] = {0xFB};
    soc_vadur_field_set(0, h, HG_src_mod, 0x7f);
    EXPECT_EQ(word(h, 1) >> 27, 0x1fu);
    EXPECT_EQ((word(h, 2) >> 23) & 1, 1u);
    EXPECT_EQ((word(h, 0) >> 17) & 1, 1u);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_src_mod), 0x7fu);

    // hgi is byte 1 in place: set after hdr_ext_len it clears it.
    soc_vadur_field_set(0, h, HG_hdr_ext_len, 5);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_hdr_ext_len), 5u);
    soc_vadur_field_set(0, h, HG_hgi, 0x80);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_hdr_ext_len), 0u);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_hgi), 0x80u);
    EXPECT_EQ(h[1], 0x80);

    uint8_t m[12] = {0xFB};
    soc_vadur_field_set(0, m, HG_l2mc_ptr, 0x3ff);
    EXPECT_EQ((word(m, 1) >> 11) & 0x1f, 0x1fu);
    EXPECT_EQ(word(m, 1) & 0x1f, 0x1fu);
    EXPECT_EQ(soc_vadur_field_get(0, m, HG_dst_port), 0x1fu);
    EXPECT_EQ(soc_vadur_field_get(0, m, HG_l2mc_ptr), 0x3ffu);
    // Bits above a field's width are dropped.
    soc_vadur_field_set(0, m, HG_opcode, 0xf);
    EXPECT_EQ(soc_vadur_field_get(0, m, HG_opcode), 7u);
}

TEST_F(HdrTest, StartByteOrChipChoosesTheLayout) {
    plainChip();
    uint8_t v1[16] = {0xFB}, v2[16] = {0xFC};
    soc_vadur_field_set(0, v1, HG_dst_port, 0x5);
    soc_vadur_field_set(0, v2, HG_dst_port, 0x5);
    EXPECT_EQ(word(v1, 1), 0x5u << 11);
    EXPECT_EQ(word(v2, 0), 0xFC000005u);
    // On the DIR56218 a 0xFB header takes the VaDur2 layout too.
    info().chip = CHIP_DIR56218;
    uint8_t v3[16] = {0xFB};
    soc_vadur_field_set(0, v3, HG_dst_port, 0x5);
    EXPECT_EQ(word(v3, 0), 0xFB000005u);
}

TEST_F(HdrTest, Vadur2OverlaysAndHgi) {
    info().chip = CHIP_DIR56218;
    uint8_t h[16] = {0xFC};
    soc_vadur_field_set(0, h, HG_tc, 3);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_cos), 3u);
    soc_vadur_field_set(0, h, HG_mgid, 0x1234);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_dst_mod), 0x12u);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_dst_port), 0x34u);
    uint8_t before[16];
    std::memcpy(before, h, 16);
    soc_vadur_field_set(0, h, HG_hgi, 0xC0);
    EXPECT_EQ(std::memcmp(before, h, 16), 0);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_hgi), 2u);
    soc_vadur_field_set(0, h, HG_vlan_tag, 0x2005);
    EXPECT_EQ(word(h, 3) >> 16, 0x2005u);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_vlan_id), 5u);
    EXPECT_EQ(soc_vadur_field_get(0, h, HG_vlan_pri), 1u);
}

TEST_F(HdrTest, UnknownFieldsAreReportedAndIgnored) {
    plainChip();
    uint8_t h[16] = {0xFB};
    soc_vadur_field_set(0, h, HG_tc, 3);
    EXPECT_EQ(soctest::messagesOf(DK_CM_WARN), "hg_set: unit 0: Unknown vadur field=28 val=0x3\n");
    EXPECT_EQ(word(h, 0), 0xFB000000u);
    soctest::clearMessages();
    EXPECT_EQ(soc_vadur_field_get(0, h, -1), 0u);
    EXPECT_EQ(soctest::messagesOf(DK_CM_WARN), "hg_get: unit 0: Unknown vadur field=-1\n");
    soctest::clearMessages();
    uint8_t v2[16] = {0xFC};
    soc_vadur_field_set(0, v2, HG_tc, 3);
    EXPECT_EQ(soc_vadur_field_get(0, v2, HG_cos), 3u);
    soc_vadur_field_set(0, v2, HG_COUNT, 1);
    EXPECT_EQ(soctest::messagesOf(DK_CM_WARN), "hg_set: unit 0: Unknown vadur2 field=35 val=0x1\n");
}

TEST_F(HdrTest, FieldNames) {
    struct Case {
        int id;
        const char *name;
    };
    for (const Case &c : {Case{35, "??"}, Case{-1, "??"}, Case{0, "start"}, Case{34, "src_t"}}) {
        EXPECT_STREQ(soc_vadur_field_to_name(0, c.id), c.name) << c.id;
    }
    EXPECT_EQ(soc_vadur_name_to_field(0, "mgid"), 30);
    EXPECT_EQ(soc_vadur_name_to_field(0, "MGID"), -1);
    EXPECT_EQ(soc_vadur_field_names[HG_COUNT], nullptr);
    EXPECT_EQ(soc_pbsmh_name_to_field(0, "l3pbm_sel"), 5);
    EXPECT_EQ(soc_pbsmh_name_to_field(0, "L3PBM_SEL"), -1);
    EXPECT_STREQ(soc_pbsmh_field_to_name(0, 6), "??");
}

TEST_F(HdrTest, Vadur2DumpFollowsPpdType) {
    info().chip = CHIP_DIR56218;
    struct Case {
        uint32_t ppd;
        int lines;
        const char *fourth;  // the start of the fourth line, if any
        const char *label;   // the label line, if any
    };
    for (const Case &c :
         {Case{0, 7, "> 0x00000000 <DST_T=0", ">             LP=0 VC_LABEL=0x00000>\n"},
          Case{1, 6, "> 0x00000000 <CTAG=0x0>", nullptr}, Case{2, 3, nullptr, nullptr}}) {
        soctest::clearMessages();
        uint8_t h[16] = {0xFC};
        soc_vadur_field_set(0, h, HG_ppd_type, c.ppd);
        soc_vadur2_dump(0, "> ", h);
        const std::string out = printed();
        int lines = 0;
        for (char ch : out) lines += ch == '\n';
        EXPECT_EQ(lines, c.lines) << out;
        EXPECT_EQ(out.rfind("> 0xfc000000 <START=0xfc MCST=0x0 TC=0 DST_MOD=0 DST_PORT=0\n", 0), 0u)
            << out;
        if (c.fourth != nullptr) {
            EXPECT_NE(out.find(c.fourth), std::string::npos) << out;
        }
        if (c.label != nullptr) {
            EXPECT_NE(out.find(c.label), std::string::npos) << out;
        }
    }
}

TEST_F(HdrTest, VadurDumpPrintsSevenLines) {
    plainChip();
    uint8_t h[12] = {0xFB};
    soc_vadur_field_set(0, h, HG_hgi, 0x80);
    soc_vadur_field_set(0, h, HG_vc_label, 0x12345);
    soc_vadur_dump(0, "", h);
    const std::string out = printed();
    EXPECT_EQ(out.rfind("0xfb800000 <START=0xfb HXL=0 VLAN_PRI=0 VLAN_CFI=0 VLAN_ID=0>\n", 0), 0u);
    EXPECT_NE(out.find("            LP=0 VC_LABEL=0x12345\n"), std::string::npos) << out;
    EXPECT_NE(out.find("            OVERLAY: CTAG=0x1>\n"), std::string::npos) << out;
}

TEST_F(HdrTest, PbsmhLayoutTwo) {
    dcbType(12);
    uint8_t h[12];
    std::memset(h, 0xAA, sizeof(h));
    soc_pbsmh_field_set(0, h, PBSMH_start, 0xFF);
    soc_pbsmh_field_set(0, h, PBSMH_src_mod, 3);
    soc_pbsmh_field_set(0, h, PBSMH_dst_port, 0x85);  // stored as 5
    soc_pbsmh_field_set(0, h, PBSMH_cos, 2);
    soc_pbsmh_field_set(0, h, PBSMH_pri, 7);
    soc_pbsmh_field_set(0, h, PBSMH_l3pbm_sel, 1);
    const Bytes want = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x72, 0x85};
    EXPECT_EQ(Bytes(h, h + 12), want);
    EXPECT_EQ(soc_pbsmh_field_get(0, h, PBSMH_dst_port), 5u);
    // A later start clears bytes 1 to 8 only.
    std::memset(h + 1, 0x55, 8);
    soc_pbsmh_field_set(0, h, PBSMH_start, 0xFE);
    EXPECT_EQ(Bytes(h, h + 12), (Bytes{0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x72, 0x85}));
    soc_pbsmh_dump(0, "  ", h);
    EXPECT_EQ(printed(), "  <START=0xfe COS=2 PRI=7 L3PBM_SEL=1 SRC_MODID=3 DST_PORT=5>\n");
    soc_pbsmh_field_set(0, h, 9, 1);
    EXPECT_EQ(soctest::messagesOf(DK_CM_WARN),
              "pbsmh_set: unit 0: Unknown pbsmh field=9 val=0x1\n");
}

TEST_F(HdrTest, PbsmhLayoutOne) {
    dcbType(9);
    uint8_t h[12] = {};
    soc_pbsmh_field_set(0, h, PBSMH_src_mod, 0x3f);
    soc_pbsmh_field_set(0, h, PBSMH_cos, 5);
    soc_pbsmh_field_set(0, h, PBSMH_dst_port, 0x13);
    h[9] = 0x77;
    soc_pbsmh_field_set(0, h, PBSMH_start, 0xFF);
    EXPECT_EQ(Bytes(h, h + 12), (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3f, 0xb3}));
    EXPECT_EQ(soc_pbsmh_field_get(0, h, PBSMH_src_mod), 0x3fu);
    EXPECT_EQ(soc_pbsmh_field_get(0, h, PBSMH_cos), 5u);
    EXPECT_EQ(soc_pbsmh_field_get(0, h, PBSMH_dst_port), 0x13u);
    soc_pbsmh_field_set(0, h, PBSMH_pri, 1);
    soc_pbsmh_field_set(0, h, 9, 1);
    EXPECT_EQ(soctest::messagesOf(DK_CM_WARN),
              "pbsmh_set: unit 0: Unknown pbsmh field=pri val=0x1\n"
              "pbsmh_set: unit 0: Unknown pbsmh field=?? val=0x1\n");
    EXPECT_EQ(Bytes(h, h + 12), (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3f, 0xb3}));
}

TEST_F(HdrTest, PbsmhWithoutLayoutIsSilent) {
    dcbType(14);
    uint8_t h[12] = {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int f = 0; f < PBSMH_COUNT; ++f) EXPECT_EQ(soc_pbsmh_field_get(0, h, f), 0u) << f;
    soc_pbsmh_field_set(0, h, PBSMH_start, 0);
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_TRUE(soctest::messages().empty());
}

// The DIR56218's stacking ports 1 and 2 with hg_offset 0: the single-port forms count from port
// 1, the bitmap forms from port 0.
TEST_F(HdrTest, VadurBitmapConversions) {
    info().chip = CHIP_DIR56218;
    info().hg_offset = 0;
    info().st.bitmap = pbmp_t{{0x6, 0}};
    uint32_t vb = 0;
    EXPECT_EQ(soc_dov3_port_to_vadur_bitmap(0, 1, &vb), 0);
    EXPECT_EQ(vb, 0x1u);
    EXPECT_EQ(soc_dov3_port_to_vadur_bitmap(0, 2, &vb), 0);
    EXPECT_EQ(vb, 0x2u);
    EXPECT_EQ(soc_dov3_port_to_vadur_bitmap(0, 3, &vb), SOC_E_PORT);
    struct ToPort {
        uint32_t vb;
        int rv, port;
    };
    for (const ToPort &c : {ToPort{0x3, 0, 1}, ToPort{0x2, 0, 2}, ToPort{0x10, SOC_E_NOT_FOUND, -1},
                            ToPort{0, SOC_E_NOT_FOUND, -1}}) {
        int port = -1;
        EXPECT_EQ(soc_dov3_vadur_bitmap_to_port(0, c.vb, &port), c.rv) << c.vb;
        EXPECT_EQ(port, c.port) << c.vb;
    }
    pbmp_t out{};
    EXPECT_EQ(soc_dov3_bitmap_to_vadur_bitmap(0, pbmp_t{{0x6, 0}}, &out), 0);
    EXPECT_EQ(out.pbits[0], 0x6u);
    out = pbmp_t{};
    EXPECT_EQ(soc_dov3_vadur_bitmap_to_bitmap(0, pbmp_t{{0x6, 0}}, &out), 0);
    EXPECT_EQ(out.pbits[0], 0x6u);
    for (auto [v, n] : {std::pair<uint32_t, int>{0, -1}, {0x1, 0}, {0x80000000u, 31}}) {
        EXPECT_EQ(soc_dov3_vadur_bitmap_to_vadur_port_num(v), n) << v;
    }
    // A chip of an older family (no bit of the DOV3 group) has no VaDur bitmaps.
    info().chip = 0x4;
    EXPECT_EQ(soc_dov3_port_to_vadur_bitmap(0, 1, &vb), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_dov3_vadur_bitmap_to_port(0, 1, nullptr), SOC_E_UNAVAIL);
}

TEST_F(HdrTest, RivBitmapsUseTheMap) {
    info().chip = CHIP_RIV56224;
    info().st.bitmap = pbmp_t{{0x37, 0}};
    uint32_t vb = 0;
    EXPECT_EQ(soc_dov3_port_to_vadur_bitmap(0, 4, &vb), 0);
    EXPECT_EQ(vb, 0x4u);
    pbmp_t out{};
    EXPECT_EQ(soc_dov3_vadur_bitmap_to_bitmap(0, pbmp_t{{0x21, 0}}, &out), SOC_E_PORT);
    EXPECT_EQ(out.pbits[0], 0x2u);  // the port of bit 0 stays
    EXPECT_EQ(soc_dov3_bitmap_to_vadur_bitmap(0, pbmp_t{{0x1, 0}}, &out), 0);
    EXPECT_EQ(out.pbits[0], 0x10u);
}

TEST_F(HdrTest, BistRefusedOnAChipWithoutItsRegisters) {
    const uint32_t ops = soc()->stats.schan_op_count;
    const size_t writes = soctest::fake().writes.size();
    EXPECT_EQ(soc_bist_all(0), SOC_E_UNAVAIL);
    EXPECT_EQ(soc()->stats.schan_op_count, ops);
    EXPECT_EQ(soctest::fake().writes.size(), writes);
    // Invalid ids: one warning each, then the same refusal.
    soctest::clearMessages();
    const soc_mem_t bad[] = {-1, NUM_SOC_MEM, NUM_SOC_MEM + 7};
    EXPECT_EQ(soc_bist(0, bad, 3, 100), SOC_E_UNAVAIL);
    EXPECT_EQ(soctest::countOf(soctest::messagesOf(DK_CM_VERBOSE), "Warning: Memory "), 3);
    EXPECT_NE(soctest::messagesOf(DK_CM_VERBOSE).find(" not valid for chip "), std::string::npos);
    // A valid table without a BIST kind.
    soctest::clearMessages();
    soc_mem_t plain[] = {0};
    while (!SOC_MEM_IS_VALID(0, plain[0]) ||
           (soc_mem_info(0, plain[0])->flags & (SOC_MEM_FLAG_BISTCBIT | SOC_MEM_FLAG_BISTEPIC))) {
        ++plain[0];
    }
    EXPECT_EQ(soc_bist(0, plain, 1, 100), SOC_E_UNAVAIL);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("soc_bist: cannot bist "), std::string::npos);
}

TEST_F(HdrTest, BistReportWording) {
    struct Case {
        int count;
        const char *first, *second;
    };
    const std::string name = soc_mem_ufname[1];
    for (const Case &c : {Case{1, " failed with 1 error\n", "bist: failed address 0x00000010\n"},
                          Case{2, " failed with 2 errors\n",
                               "bist: failed addresses (first-last) 0x00000010-0x00000020\n"},
                          Case{15, " failed with 15 or more errors\n",
                               "bist: failed addresses (first-last) 0x00000010-0x00000020\n"}}) {
        soctest::clearMessages();
        _soc_bist_report(0, 1, -1, c.count, 0x10, 0x20);
        EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
                  "bist: memory " + name + ".*" + c.first + c.second);
    }
}

}  // namespace
