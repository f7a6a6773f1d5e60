// The DIR56218 description as the documentation states it: worked register and entry addresses,
// the telling register rows, table rows, blocks, ports, counter maps, features, the null entries
// the one-time initialisation fills, chip types, names and validity.
#include <string>

#include "soc/chip.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "test/soc/access/access_fixture.h"

namespace {

using soctest::ScopedConfig;

// Holds the chip description against literal numbers: addresses computed from it, rows of the
// register and table records, blocks, ports, features and names. Tests that ask about unit 0 call
// attach first, while those that read only the static tables do without it. The fixture collects
// failed assertions, so a call with a bad argument returns and assertionsText then tells whether
// it asserted. Several tests check the same data from two sides, so a changed block or counter row
// can fail in more than one place.
class DescTest : public accesstest::AccessTest {};

TEST_F(DescTest, WorkedAddresses) {
    attach();
    // An address is the register's offset with the block's S-channel number from bit 20 and the
    // port from bit 12. GRPKT has offset 0x1b: port 6 is the first port of a block with number 2,
    // giving 0x20001b, and port 7 is the second, giving 0x20101b. EGR_ENABLE and COSLCCOUNT take
    // the port number itself, so port 30 adds 0x1e000. An index adds 1 per element in COSLCCOUNT
    // (0x2f + 3 = 0x32) but 4 in CMIC_SCHAN_MESSAGE (5 * 4 = 0x14).
    struct RegCase {
        const char *what;
        soc_reg_t reg;
        int port;
        int index;
        uint32_t addr;
    } regs[] = {
        {"GRPKT of port 6", GRPKTr, 6, 0, 0x20001b},
        {"GRPKT of port 7", GRPKTr, 7, 0, 0x20101b},
        {"GRPKT of port 1", GRPKTr, 1, 0, 0x10001b},
        {"EGR_ENABLE of port 6", EGR_ENABLEr, 6, 0, 0xa906100},
        {"ING_CONFIG", ING_CONFIGr, REG_ANY_PORT, 0, 0x1780000},
        {"ING_CONFIG with a port", ING_CONFIGr, 17, 0, 0x1780000},
        {"COSLCCOUNT of port 6, index 3", COSLCCOUNTr, 6, 3, 0x606032},
        {"COSLCCOUNT of port 30 (port number in bits 12-17)", COSLCCOUNTr, 30, 0, 0x61e02f},
        {"element 5 of CMIC_SCHAN_MESSAGE", CMIC_SCHAN_MESSAGEr, REG_ANY_PORT, 5, 0x14},
    };
    for (const RegCase &c : regs) {
        EXPECT_EQ(soc_reg_addr(0, c.reg, c.port, c.index), c.addr) << c.what;
    }
    // The block here is a row of block_info, not the number that goes into the address. L2X has
    // base 0x6000000 and lies in row 9, whose S-channel number is 7, so entry 5 is 0x6000000 +
    // 0x700000 + 5 = 0x6700005.
    struct MemCase {
        const char *what;
        soc_mem_t mem;
        int block;
        int index;
        uint32_t addr;
    } mems[] = {
        {"L2X entry 5 in ipipe", L2Xm, 9, 5, 0x6700005},
        {"VLAN_TAB entry 1", VLAN_TABm, 9, 1, 0x5700001},
        {"EGR_VLAN entry 2 in epipe", EGR_VLANm, 2, 2, 0x4910002},
        {"MMU_XQ0 entry 0 in mmu", MMU_XQ0m, 11, 0, 0xb600000},
    };
    for (const MemCase &c : mems) {
        EXPECT_EQ(soc_mem_addr(0, c.mem, c.block, c.index), c.addr) << c.what;
    }
    // None of the lookups asserted, not even ING_CONFIG when given a port it doesn't use.
    EXPECT_EQ(assertionsText(), "");
}

TEST_F(DescTest, TellingRegisterRows) {
    attach();
    // The offset is kept without the block number: ING_CONFIG has 0x1080000 here and 0x1780000 as
    // an address, after block number 7 is added.
    struct Row {
        soc_reg_t reg;
        uint32_t block;
        int regtype;
        int numels;
        uint32_t offset;
        uint32_t flags;
        uint32_t reset;
    } rows[] = {
        {CMIC_SCHAN_MESSAGEr, SOC_BLK_CMIC, soc_cpureg, 20, 0x0, 0x4, 0},
        {CMIC_SCHAN_CTRLr, SOC_BLK_CMIC, soc_cpureg, 1, 0x50, 0, 0},
        {CMIC_SCHAN_ERRr, SOC_BLK_CMIC, soc_cpureg, 1, 0x5c, 0, 0},
        {CMIC_CONFIGr, SOC_BLK_CMIC, soc_cpureg, 1, 0x10c, 0, 0x43},
        {CMIC_IRQ_STATr, SOC_BLK_CMIC, soc_cpureg, 1, 0x144, 0x10, 0},
        {CMIC_IRQ_MASKr, SOC_BLK_CMIC, soc_cpureg, 1, 0x148, 0, 0},
        {CMIC_ENDIANESS_SELr, SOC_BLK_CMIC, soc_cpureg, 1, 0x174, 0, 0},
        {CMIC_SCHAN_MESSAGE_EXTr, SOC_BLK_CMIC, soc_cpureg, 22, 0x800, 0x4, 0},
        {ING_CONFIGr, SOC_BLK_IPIPE, soc_genreg, 1, 0x1080000, 0, 0x60000e},
        {HOL_STAT_BMAPr, SOC_BLK_IPIPE, soc_genreg, 8, 0xe080114, 0x4, 0},
        {EGR_ENABLEr, SOC_BLK_EPIPE, soc_portreg, 1, 0xa000100, 0, 0},
        {COSLCCOUNTr, SOC_BLK_MMU, soc_portreg, 8, 0x2f, 0x14, 0},
        {GRPKTr, SOC_BLK_GPORT, soc_portreg, 1, 0x1b, 0x2, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(soc_reg_name[r.reg]);
        // Stops the test before the record of a register the chip lacks would be read.
        ASSERT_TRUE(soc_reg_valid(0, r.reg));
        const soc_reg_info_t *ri = soc_reg_info(0, r.reg);
        EXPECT_EQ(ri->block, r.block);
        EXPECT_EQ(ri->regtype, r.regtype);
        EXPECT_EQ(ri->numels, r.numels);
        EXPECT_EQ(ri->offset, r.offset);
        EXPECT_EQ(ri->flags, r.flags);
        EXPECT_EQ(ri->rst_val_lo, r.reset);
        EXPECT_EQ(ri->rst_val_hi, 0u);
    }
    // Counter rows: GR64 is row 51 and GRPKT row 61 of the counter maps.
    EXPECT_EQ(soc_reg_info(0, GR64r)->ctr_idx, 51);
    // These are positions in the counter maps: the driver record test finds the same registers at
    // rows 51 and 61 of map 1.
    EXPECT_EQ(soc_reg_info(0, GRPKTr)->ctr_idx, 61);
    // A register that is not a counter has -1.
    EXPECT_EQ(soc_reg_info(0, ING_CONFIGr)->ctr_idx, -1);
    // The L2 age timer's stated reset: enabled, age value 300.
    EXPECT_EQ(soc_reg_info(0, L2_AGE_TIMERr)->rst_val_lo, 0x10012cu);
    // With a field of 20 bits, the reset 0x10012c splits into age value 0x12c, which is 300, and
    // the enable bit at bit 20.
    EXPECT_EQ(soc_reg_field_length(0, L2_AGE_TIMERr, AGE_VALf), 20);
}

TEST_F(DescTest, TableRows) {
    attach();
    // The last index is inclusive, so 8191 means 8192 entries. A base alone doesn't identify a
    // table: IPORT_TABLE and PORT_TAB share 0x1000000 and differ only by block, 10 against 9.
    struct Row {
        soc_mem_t mem;
        int id;
        int index_max;
        int bytes;
        int block;
        uint32_t base;
        uint32_t flags;
        int nfields;
    } rows[] = {
        {BSAFE_CMD_DATA_INm, 3, 255, 4, 0, 0x10000, 0x22, 1},
        {DSCP_TABLEm, 36, 3455, 2, 9, 0xb010000, 0x22, 3},
        {EGR_VLANm, 59, 4095, 8, 2, 0x4010000, 0x22, 8},
        {EGR_VLAN_STGm, 60, 127, 14, 2, 0x4020000, 0x22, 54},
        {FP_POLICY_TABLEm, 87, 1023, 21, 9, 0xc050000, 0x22, 49},
        {FP_SC_DLF_METER_TABLEm, 91, 53, 7, 9, 0xc08006c, 0x22, 3},
        {FP_SLICE_MAPm, 95, 0, 6, 9, 0xc030000, 0x80002, 16},
        {FP_TCAMm, 96, 1023, 47, 9, 0xc020000, 0x80002, 17},
        {IPORT_TABLEm, 132, 2, 9, 10, 0x1000000, 0x2, 32},
        {L2Xm, 137, 8191, 12, 9, 0x6000000, 0x120002, 24},
        {L2_USER_ENTRYm, 151, 127, 18, 9, 0x6040000, 0x180022, 13},
        {MMU_CBPDATA0m, 214, 4095, 16, 11, 0xa000000, 0xa56, 1},
        {MMU_CBPDATA7m, 221, 4095, 16, 11, 0xa01c000, 0xd56, 1},
        {MMU_XQ0m, 387, 767, 21, 11, 0xb000000, 0x2d56, 28},
        {MMU_XQ5m, 392, 767, 3, 11, 0xb014000, 0x2056, 7},
        {MMU_XQ6m, 393, 511, 3, 11, 0xb018000, 0x2056, 7},
        {MMU_XQ53m, 440, 511, 3, 11, 0xb0d4000, 0x2056, 7},
        {PORT_TABm, 456, 53, 9, 9, 0x1000000, 0x22, 32},
        {VLAN_MACm, 477, 511, 8, 9, 0x4050000, 0x20022, 4},
        {VLAN_TABm, 489, 4095, 8, 9, 0x5000000, 0x22, 6},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(soc_mem_name[r.mem]);
        // Pins the enumerator's number, since arrays such as soc_mem_name are indexed by it.
        EXPECT_EQ(r.mem, r.id);
        ASSERT_TRUE(soc_mem_valid(0, r.mem));
        const soc_mem_info_t *mi = soc_mem_info(0, r.mem);
        EXPECT_EQ(mi->index_min, 0);
        EXPECT_EQ(mi->index_max, r.index_max);
        EXPECT_EQ(mi->bytes, r.bytes);
        EXPECT_EQ(mi->minblock, r.block);
        EXPECT_EQ(mi->maxblock, r.block);
        // Each of these tables lies in a single block, so the mask has one bit: block 9 gives
        // 0x200.
        EXPECT_EQ(mi->blocks, 1u << r.block);
        EXPECT_EQ(mi->base, r.base);
        EXPECT_EQ(mi->gran, 1u);
        EXPECT_EQ(mi->flags, r.flags);
        EXPECT_EQ(mi->nFields, r.nfields);
    }
    EXPECT_EQ(soc_mem_info(0, L2Xm)->cmp_fn, _soc_mem_cmp_l2x2);
    EXPECT_EQ(soc_mem_info(0, VLAN_MACm)->cmp_fn, _soc_mem_cmp_vlan_mac);
    // A table without a compare function of its own gets the undefined one.
    EXPECT_EQ(soc_mem_info(0, VLAN_TABm)->cmp_fn, _soc_mem_cmp_undef);
    // Agrees with the 6 bytes in the FP_SLICE_MAP row above.
    EXPECT_EQ(soc_mem_entry_bits(0, FP_SLICE_MAPm), 48);
    EXPECT_STREQ(soc_mem_ufname[L2Xm], "L2_ENTRY");
    EXPECT_STREQ(soc_mem_ufname[VLAN_TABm], "VLAN");
}

TEST_F(DescTest, CountsAndValidity) {
    attach();
    int regs = 0;
    // Adds up the answers themselves, so the total holds only if a valid register answers 1.
    for (soc_reg_t r = 0; r < NUM_SOC_REG; ++r) regs += soc_reg_valid(0, r);
    int mems = 0;
    for (soc_mem_t m = 0; m < NUM_SOC_MEM; ++m) mems += soc_mem_valid(0, m);
    EXPECT_EQ(regs, 585);
    EXPECT_EQ(mems, 133);
    EXPECT_FALSE(soc_reg_valid(0, INVALIDr));
    // A negative number must be refused before it is used as an index.
    EXPECT_FALSE(soc_reg_valid(0, -1));
    EXPECT_FALSE(soc_reg_valid(0, GRDROPr)) << "a name of the family this chip lacks";
    EXPECT_FALSE(soc_mem_valid(0, INVALIDm));
    EXPECT_FALSE(soc_mem_valid(0, ARLm));
    EXPECT_FALSE(soc_mem_valid(0, -1));
    EXPECT_STREQ(soc_reg_name[INVALIDr], "");
    EXPECT_STREQ(soc_reg_name[CMIC_SCHAN_CTRLr], "CMIC_SCHAN_CTRL");
    EXPECT_STREQ(soc_fieldnames[0], "FIELD");
    EXPECT_STREQ(soc_feature_name[soc_feature_led_proc], "led_proc");
    // The name table has an entry for the count as well, which shows that the names keep step with
    // the enumerators up to the end.
    EXPECT_STREQ(soc_feature_name[soc_feature_count], "count");
    EXPECT_EQ(soc_feature_count, 259);
    EXPECT_STREQ(soc_regtypenames[soc_portreg], "port");
    // The values stand in the order of the register types, so a type inserted between others
    // shifts the rest. There must be one for each type the loop visits.
    const int gran[] = {1, 1, 1, 1, 4, 4, 1, 1, 4, 2, 1, 0};
    for (int k = 0; k < SOC_NUM_REGTYPES; ++k) EXPECT_EQ(soc_regtype_gran[k], gran[k]) << k;
}

TEST_F(DescTest, DriverRecordBlocksPortsAndCounterMaps) {
    // Read straight from the static record, so no attach is needed.
    const soc_driver_t &d = soc_driver_dir56218_a0;
    EXPECT_EQ(d.type, 26);
    EXPECT_STREQ(d.chip_string, "rorori");
    EXPECT_EQ(d.pci_vendor, 0x14e4);
    EXPECT_EQ(d.pci_device, 0xb218);
    EXPECT_EQ(d.pci_revision, 1);
    EXPECT_EQ(d.num_cos, 8);
    EXPECT_EQ(soc_base_driver_table[26], &d);
    // This chip type has an entry in the table, but one without a description of its blocks.
    EXPECT_EQ(soc_base_driver_table[25]->block_info, nullptr);
    // number counts the blocks of one type, while schan and cmic are their bus numbers and follow
    // another order. The five 0x400 blocks are rows 4 to 8, and the last has S-channel number 1:
    // that is why GRPKT of port 1 is at 0x10001b and that of port 6 at 0x20001b.
    struct Block {
        int type, number, schan, cmic;
    } blocks[] = {{0x200000, 0, 11, 11}, {0x20, 0, 0, 0},   {0x4000, 0, 9, 9}, {0x8000, 0, 10, 10},
                  {0x400, 0, 2, 2},      {0x400, 1, 3, 3},  {0x400, 2, 4, 4},  {0x400, 3, 5, 5},
                  {0x400, 4, 1, 1},      {0x1000, 0, 7, 7}, {0x2000, 0, 8, 8}, {0x100, 0, 6, 6}};
    for (int b = 0; b < 12; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(d.block_info[b].type, blocks[b].type);
        EXPECT_EQ(d.block_info[b].number, blocks[b].number);
        EXPECT_EQ(d.block_info[b].schan, blocks[b].schan);
        EXPECT_EQ(d.block_info[b].cmic, blocks[b].cmic);
    }
    // A type of -1 ends the list, so code walking it needs no count.
    EXPECT_EQ(d.block_info[12].type, -1);
    // Port 0 the CPU; 1-5 block 8; then twelve each in blocks 4 to 7.
    EXPECT_EQ(d.port_info[0].blk, 1);
    // Port 6 gives block 4, index 0; port 17 block 4, index 11; port 18 block 5, index 0; and port
    // 53 block 4 + 47 / 12 = 7, index 11. Together that is 5 + 4 * 12 = 53 ports beside the CPU.
    for (int p = 1; p <= 53; ++p) {
        int blk = p <= 5 ? 8 : 4 + (p - 6) / 12;
        int idx = p <= 5 ? p - 1 : (p - 6) % 12;
        EXPECT_EQ(d.port_info[p].blk, blk) << p;
        EXPECT_EQ(d.port_info[p].bindex, idx) << p;
    }
    // The entry after the last port ends the list.
    EXPECT_EQ(d.port_info[54].blk, -1);
    EXPECT_EQ(d.port_info[54].bindex, -1);
    // Counter maps: map 1 the 34 switch and 60 MAC counters; map 5 the 34 and 60 empty rows.
    EXPECT_EQ(d.counter_maps[1].cmap_size, 94);
    EXPECT_EQ(d.counter_maps[1].cmap_base[0].reg, RIPD4r);
    EXPECT_EQ(d.counter_maps[1].cmap_base[33].reg, TPCEr);
    EXPECT_EQ(d.counter_maps[1].cmap_base[51].reg, GR64r);
    EXPECT_EQ(d.counter_maps[1].cmap_base[61].reg, GRPKTr);
    EXPECT_EQ(d.counter_maps[1].cmap_base[93].reg, GTPOKr);
    EXPECT_EQ(d.counter_maps[5].cmap_size, 94);
    EXPECT_EQ(d.counter_maps[5].cmap_base[33].reg, TPCEr);
    // The rows are kept but empty, so a register's counter index means the same position in map 1
    // and map 5.
    for (int i = 34; i < 94; ++i) EXPECT_EQ(d.counter_maps[5].cmap_base[i].reg, -1) << i;
    for (int k : {0, 2, 3, 4}) EXPECT_EQ(d.counter_maps[k].cmap_size, 0) << k;
    // Table views, each ended by -1.
    EXPECT_EQ(d.mem_views[0][0], L2Xm);
    EXPECT_EQ(d.mem_views[0][3], L2_HITSA_ONLYm);
    EXPECT_EQ(d.mem_views[0][4], -1);
    // A view without tables consists of the end mark alone.
    EXPECT_EQ(d.mem_views[3][0], -1);
}

// Asks about each feature number below the count through soc_feature, so it sees what the last
// soc_feature_init left for the unit.
int featureCount(int unit) {
    int n = 0;
    for (int f = 0; f < soc_feature_count; ++f) n += soc_feature(unit, soc_feature_t(f));
    return n;
}

TEST_F(DescTest, FeaturesOfTheBoardsChipAndItsVariants) {
    attach();
    // The listed 75, l3, fp_based_routing, the four DMA features and field_slices8 (the
    // documentation counts them as 81; the lists give 82).
    EXPECT_EQ(featureCount(0), 82);
    for (soc_feature_t f :
         {soc_feature_arl_hashed, soc_feature_schmsg_alias, soc_feature_schan_hw_timeout,
          soc_feature_l3, soc_feature_fp_based_routing, soc_feature_table_dma,
          soc_feature_tslam_dma, soc_feature_field_slices8, soc_feature_sgmii_autoneg}) {
        EXPECT_TRUE(soc_feature(0, f)) << soc_feature_name[f];
    }
    for (soc_feature_t f :
         {soc_feature_zero, soc_feature_add_gth_prefix, soc_feature_arl_sorted,
          soc_feature_field_slices2, soc_feature_mem_cmd, soc_feature_fp_routing_mirage}) {
        EXPECT_FALSE(soc_feature(0, f)) << soc_feature_name[f];
    }
    // 300 is beyond the 259 features, and the chip's own function must answer no for it.
    EXPECT_EQ(soc_features_dir56218_a0(0, soc_feature_t(300)), 0);
    // A remote CPU has no DMA features.
    soc()->remote_cpu = 1;
    // The features are worked out here and then kept, so a change to the unit's record shows only
    // after another call.
    soc_feature_init(0);
    for (int f = 50; f <= 53; ++f) EXPECT_FALSE(soc_feature(0, soc_feature_t(f))) << f;
    // The 82 from above less the four DMA features.
    EXPECT_EQ(featureCount(0), 78);
    // Takes effect with the next soc_feature_init, in the loop below.
    soc()->remote_cpu = 0;
    // The VEZ53716 and the DIR53718/DIR53714.
    struct Part {
        uint16_t dev;
        bool l3;
        bool slices2, slices4, slices8;
    } parts[] = {{0xc716, false, true, false, false},
                 {0xc71a, true, false, true, false},
                 {0xc71b, true, false, true, false},
                 {0xb219, true, false, false, true}};
    for (const Part &p : parts) {
        SCOPED_TRACE(p.dev);
        // Only the device id is changed. The unit stays attached as it was, and the feature setup
        // alone is run again for the other part.
        soc_cm_device[0].dev_id = p.dev;
        soc_feature_init(0);
        EXPECT_EQ(soc_feature(0, soc_feature_l3) != 0, p.l3);
        // Routing through the field processor comes and goes with l3 in these parts.
        EXPECT_EQ(soc_feature(0, soc_feature_fp_based_routing) != 0, p.l3);
        // In each row just one of the three slice features is set, so a part that got two of them
        // would fail.
        EXPECT_EQ(soc_feature(0, soc_feature_field_slices2) != 0, p.slices2);
        EXPECT_EQ(soc_feature(0, soc_feature_field_slices4) != 0, p.slices4);
        EXPECT_EQ(soc_feature(0, soc_feature_field_slices8) != 0, p.slices8);
    }
}

TEST_F(DescTest, PrivateNullEntriesAfterTheFirstAttach) {
    attach();
    const soc_mem_info_t *sm = soc_mem_info(0, FP_SLICE_MAPm);
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        // The fields are listed by name, so the loop doesn't depend on their enumerators being
        // consecutive.
        const soc_field_t physs[] = {
            VIRTUAL_SLICE_0_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_1_PHYSICAL_SLICE_NUMBERf,
            VIRTUAL_SLICE_2_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_3_PHYSICAL_SLICE_NUMBERf,
            VIRTUAL_SLICE_4_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_5_PHYSICAL_SLICE_NUMBERf,
            VIRTUAL_SLICE_6_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_7_PHYSICAL_SLICE_NUMBERf};
        const soc_field_t groups[] = {
            VIRTUAL_SLICE_0_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_1_VIRTUAL_SLICE_GROUPf,
            VIRTUAL_SLICE_2_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_3_VIRTUAL_SLICE_GROUPf,
            VIRTUAL_SLICE_4_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_5_VIRTUAL_SLICE_GROUPf,
            VIRTUAL_SLICE_6_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_7_VIRTUAL_SLICE_GROUPf};
        // The null entry maps each virtual slice to itself: slice 3 reads 3 both as physical slice
        // and as group. An all-zero entry would send all eight to slice 0.
        EXPECT_EQ(soc_mem_field32_get(0, FP_SLICE_MAPm, sm->null_entry, physs[n]), uint32_t(n));
        EXPECT_EQ(soc_mem_field32_get(0, FP_SLICE_MAPm, sm->null_entry, groups[n]), uint32_t(n));
    }
    const soc_mem_info_t *ml = soc_mem_info(0, PORT_OR_TRUNK_MAC_LIMITm);
    // 0x3fff is fourteen one bits, so an empty entry carries a limit of 16383 where a zero entry
    // would carry 0.
    EXPECT_EQ(
        soc_mem_field32_get(0, PORT_OR_TRUNK_MAC_LIMITm, ml->null_entry, PORT_TRUNK_MAC_LIMITf),
        0x3fffu);
    // Every other table shares the all-zero entry.
    const soc_mem_info_t *vt = soc_mem_info(0, VLAN_TABm);
    // Compares the pointers: both tables use the same storage, so a write through one would change
    // the null entry of the other.
    EXPECT_EQ(vt->null_entry, soc_mem_info(0, L2Xm)->null_entry);
    // The shared entry has to cover the longest table entry, so it is checked over the full
    // maximum length and not just the 8 bytes of VLAN_TAB.
    for (int w = 0; w < SOC_MAX_MEM_WORDS; ++w) EXPECT_EQ(vt->null_entry[w], 0u);
}

TEST_F(DescTest, ChipTypesAndIndexes) {
    EXPECT_EQ(soc_chip_type_to_index(26), 26);
    // Index and type are separate numberings that agree only for some chips: 26 maps to itself,
    // but 24 to 10.
    EXPECT_EQ(soc_chip_type_to_index(24), 10);
    EXPECT_EQ(soc_chip_type_to_index(4), 5);
    EXPECT_EQ(soc_index_to_chip_type(10), 24);
    // Going there and back over all types shows that no two of them share an index.
    for (int t = 0; t < SOC_CHIP_TYPES_COUNT; ++t) {
        EXPECT_EQ(soc_index_to_chip_type(soc_chip_type_to_index(t)), t) << t;
    }
    // Checked before the bad arguments below, so the two assertions found later can only come from
    // those.
    EXPECT_EQ(assertionsText(), "");
    EXPECT_EQ(soc_chip_type_to_index(29), -1);
    EXPECT_EQ(soc_index_to_chip_type(-1), -1);
    // Each of the two calls returned -1 and also asserted once, with the text 0; assertionsText
    // puts a semicolon after each.
    EXPECT_EQ(assertionsText(), "0;0;");
    EXPECT_STREQ(soc_chip_type_names[26], "DIR56218_A0");
    // The map leads from chip type to group, here from 26 to 18, and the group name is looked up
    // by that second number.
    EXPECT_STREQ(soc_chip_group_names[soc_chip_type_map[26]], "DIR56218");
    EXPECT_EQ(soc_chip_type_map[26], 18);
}

TEST_F(DescTest, BlockNames) {
    EXPECT_EQ(soc_block_name_match("gport"), 0x400u);
    // Bit 0x20 answers to the name "cpu" here but is called "cmic" by the block name lookup below,
    // so name and type don't convert back and forth unchanged.
    EXPECT_EQ(soc_block_name_match("cpu"), 0x20u);
    // Matching depends on case, and a name that isn't found gives 0, which is no block type.
    EXPECT_EQ(soc_block_name_match("GPORT"), 0u);
    EXPECT_EQ(soc_block_name_match("ipipe_hi"), 0x2000u);
    EXPECT_STREQ(soc_block_port_name_lookup(0x400), "ge");
    EXPECT_STREQ(soc_block_port_name_lookup(0x20), "cpu");
    // This block exists on the chip, in the last row of block_info, but has no ports and so no
    // port name.
    EXPECT_STREQ(soc_block_port_name_lookup(0x100), "?");
    EXPECT_STREQ(soc_block_name_lookup(0x2), "gpic");
    EXPECT_STREQ(soc_block_name_lookup(0x20), "cmic");
    EXPECT_STREQ(soc_block_name_lookup(0x10000000), "?");
    EXPECT_EQ(soc_block_port_name_match("hg"), 0x400000u) << "the first row with the name";
}

}  // namespace
