// The chip-family functions of the Zedovira family: the pipeline set-up, the MMU queue limits and
// packet aging, the L2 age timer, the pipeline table reset and the link-scan PHY map.
//
// Steps for other chips of the family whose registers or fields this driver's description does
// not name (the REZ56504 CAM controls, the 10-Gigabit port configuration, the mirroring and trunk
// distribution modes, remote-learn trust) are left out: they cannot run on a DIR56218 unit.
#include "soc/drv/zedovira.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/seam.h"
#include "sal/core/time.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/info.h"
#include "soc/drv/intr.h"
#include "soc/drv/post.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/timeout.h"

namespace {

constexpr int SOC_FB_NUM_COS = 8;
constexpr int PKT_AGE_MAX = 0x1bfa;             // 7162
constexpr uint32_t PKT_AGING_TIMER_MAX = 8191;  // DURATIONSELECT, all bits

using field_value = std::pair<soc_field_t, uint32_t>;

int reg_get(int unit, soc_reg_t reg, int port, int index, uint32_t *value) {
    return soc_reg32_read(unit, soc_reg_addr(unit, reg, port, index), value);
}

int reg_put(int unit, soc_reg_t reg, int port, int index, uint32_t value) {
    return soc_reg32_write(unit, soc_reg_addr(unit, reg, port, index), value);
}

// Read, set the fields the register has, write back (only when changed if asked).
int reg_modify(int unit, soc_reg_t reg, int port, std::initializer_list<field_value> fields,
               bool only_when_changed = false) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(reg_get(unit, reg, port, 0, &v));
    uint32_t old = v;
    for (const field_value &fv : fields) {
        if (soc_reg_field_valid(unit, reg, fv.first)) {
            soc_reg_field_set(unit, reg, &v, fv.first, fv.second);
        }
    }
    if (only_when_changed && v == old) return SOC_E_NONE;
    return reg_put(unit, reg, port, 0, v);
}

uint32_t cmic_addr(int unit, soc_reg_t reg) {
    return soc_reg_addr(unit, reg, REG_ANY_PORT, 0);
}

bool member(const pbmp_t &pbmp, int port) {
    return soc_pbmp_member(pbmp, port);
}

// Calls f(port) for each port of the group in ascending order; the first failure ends the walk.
template <typename F>
int for_each_port(const soc_ptype_t &group, F f) {
    for (int port = group.min; port >= 0 && port <= group.max; ++port) {
        if (!member(group.bitmap, port)) continue;
        SOC_IF_ERROR_RETURN(f(port));
    }
    return SOC_E_NONE;
}

// Clears PARITY_IRQ_EN (writing only when that changes the value), then enables the check and its
// interrupt.
int soc_parity_control_arm(int unit, soc_reg_t reg) {
    SOC_IF_ERROR_RETURN(reg_modify(unit, reg, REG_ANY_PORT, {{PARITY_IRQ_ENf, 0}}, true));
    return reg_modify(unit, reg, REG_ANY_PORT, {{PARITY_ENf, 1}, {PARITY_IRQ_ENf, 1}});
}

// Writes GPORT_CONFIG of each GE and FE port block once: consecutive ports of one block share
// its register address.
int soc_gport_config_write(int unit, const soc_info_t &si, uint32_t value) {
    uint32_t last = 0xffffffffu;
    for (const soc_ptype_t *group : {&si.ge, &si.fe}) {
        SOC_IF_ERROR_RETURN(for_each_port(*group, [&](int port) {
            uint32_t addr = soc_reg_addr(unit, GPORT_CONFIGr, port, 0);
            if (addr == last) return SOC_E_NONE;
            last = addr;
            return soc_reg32_write(unit, addr, value);
        }));
    }
    return SOC_E_NONE;
}

// The hardware reset control's DONE, polled with the shared timeout; a timeout is reported only.
int soc_hw_reset_wait(int unit, soc_reg_t reg, soc_timeout_t *to, const char *what) {
    for (;;) {
        uint32_t v = 0;
        SOC_IF_ERROR_RETURN(reg_get(unit, reg, REG_ANY_PORT, 0, &v));
        if (soc_reg_field_get(unit, reg, v, DONEf)) return SOC_E_NONE;
        if (soc_timeout_check(to)) {
            soc_cm_debug(DK_CM_WARN, "unit %d : %s timeout\n", unit, what);
            return SOC_E_NONE;
        }
    }
}

// The buffer limits of every port's eight queues from the "mmu_xq_weight" shares. A share below
// 0 would give a negative limit, or with the others sum to 0 and divide by it: such a set is
// refused whole and every class takes the default share. All zeros is a set of its own: every
// queue gets the skid reserve alone.
int soc_zedovira_queue_limits(int unit) {
    const soc_info_t &si = SOC_INFO(unit);
    int weight[SOC_FB_NUM_COS];
    for (int c = 0; c < SOC_FB_NUM_COS; ++c) {
        weight[c] = soc_property_cos_get(unit, c, "mmu_xq_weight", 1);
    }
    for (int c = 0; c < SOC_FB_NUM_COS; ++c) {
        if (weight[c] >= 0) continue;
        soc_cm_debug(DK_CM_WARN,
                     "unit %d: mmu_xq_weight of cos %d is %d, below 0: refused, every class takes "
                     "weight 1\n",
                     unit, c, weight[c]);
        for (int &w : weight) w = 1;
        break;
    }
    int64_t total = 0;  // shares of up to 2^31 - 1 each
    int zeros = 0;
    for (int w : weight) {
        total += w;
        if (w == 0) ++zeros;
    }
    uint32_t misc = 0;
    SOC_IF_ERROR_RETURN(reg_get(unit, MISCCONFIGr, REG_ANY_PORT, 0, &misc));
    int skid = int(soc_reg_field_get(unit, MISCCONFIGr, misc, SKIDMARKERf)) + 4;

    return for_each_port(si.all, [&](int port) {
        soc_mem_t xq;
        SOC_IF_ERROR_RETURN(soc_fb_xq_mem(unit, port, &xq));
        int index_min = SOC_CONTROL(unit)->chip_driver->mem_info[xq]->index_min;
        int avail = SOC_MEM_INDEX_MAX(unit, xq) - index_min + 1 - skid * zeros;
        for (int c = 0; c < SOC_FB_NUM_COS; ++c) {
            int limit;
            if (weight[c] == 0) {
                limit = skid;
            } else if (weight[c] == total) {
                limit = avail;
            } else {
                limit = int(int64_t(avail) * weight[c] / total);
            }
            uint32_t v = 0;
            SOC_IF_ERROR_RETURN(reg_get(unit, HOLCOSPKTSETLIMITr, port, c, &v));
            soc_reg_field_set(unit, HOLCOSPKTSETLIMITr, &v, PKTSETLIMITf, uint32_t(limit));
            SOC_IF_ERROR_RETURN(reg_put(unit, HOLCOSPKTSETLIMITr, port, c, v));
        }
        return SOC_E_NONE;
    });
}

// Packet aging per class from "mmu_xq_aging": one timer for all classes and a 3-bit limit each.
int soc_zedovira_packet_aging(int unit) {
    int age[SOC_FB_NUM_COS];
    int max_age = 0;
    int min_age = PKT_AGE_MAX;
    bool any = false;
    bool some_off = false;
    for (int c = 0; c < SOC_FB_NUM_COS; ++c) {
        age[c] = soc_property_cos_get(unit, c, "mmu_xq_aging", 0);
        if (age[c] > 0) {
            any = true;
            age[c] = std::min(age[c], PKT_AGE_MAX);
            min_age = std::min(min_age, age[c]);
        } else {
            some_off = true;
            age[c] = 0;
        }
        max_age = std::max(max_age, age[c]);
    }
    uint32_t timer_addr = soc_reg_addr(unit, PKTAGINGTIMERr, REG_ANY_PORT, 0);
    uint32_t limit_addr = soc_reg_addr(unit, PKTAGINGLIMITr, REG_ANY_PORT, 0);
    if (!any) {
        SOC_IF_ERROR_RETURN(soc_reg32_write(unit, timer_addr, 0));
        return soc_reg32_write(unit, limit_addr, 0);
    }
    int floor_age = (2 * max_age + 6) / 7;
    if (min_age < floor_age) min_age = floor_age;
    if (some_off) max_age = (7 * min_age) / 2;
    // With classes off and a long shortest age the timer would pass DURATIONSELECT's 13 bits and
    // spill into AGINGTICKSEL: it stays at the field's largest value.
    uint32_t timer = std::min(uint32_t(8 * max_age + 6) / 7, PKT_AGING_TIMER_MAX);
    SOC_IF_ERROR_RETURN(soc_reg32_write(unit, timer_addr, timer));

    uint32_t limit = 0;
    for (int c = 0; c < SOC_FB_NUM_COS; ++c) {
        int a = age[c];
        if (a == 0) {
            a = -1;
        } else if (a < min_age) {
            a = min_age;
        }
        uint32_t v = a > 0 ? (8u * uint32_t(a) + timer - 1) / timer : 7u;
        limit |= ((7u - v) & 7u) << (3 * c);
    }
    return soc_reg32_write(unit, limit_addr, limit);
}

// The external PHY's MDIO address byte of a port, as the PHY control layer keeps it.
uint32_t soc_port_phy_addr(int unit, int port) {
    return uint32_t(soc_phy_addr_of_port(unit, port));
}

void mem_index_max_set(int unit, std::initializer_list<soc_mem_t> mems, int index_max) {
    for (soc_mem_t mem : mems) SOC_MEM_INDEX_MAX(unit, mem) = index_max;
}

void mem_range_index_max_set(int unit, soc_mem_t first, soc_mem_t last, int index_max) {
    for (soc_mem_t mem = first; mem <= last; ++mem) SOC_MEM_INDEX_MAX(unit, mem) = index_max;
}

// The L3 tables that the smaller devices of the family lack.
void mem_l3_absent(int unit) {
    mem_index_max_set(unit,
                      {L3_DEFIPm, L3_DEFIP_DATA_ONLYm, L3_DEFIP_HIT_ONLYm, L3_DEFIP_ONLYm, L3_ECMPm,
                       L3_ENTRY_HIT_ONLYm, L3_ENTRY_IPV4_MULTICASTm, L3_ENTRY_IPV4_UNICASTm,
                       L3_ENTRY_IPV6_MULTICASTm, L3_ENTRY_IPV6_UNICASTm, L3_ENTRY_ONLYm,
                       L3_ENTRY_VALID_ONLYm, L3_IPMCm, L3_TUNNELm},
                      -1);
}

void mem_cell_tables(int unit, soc_mem_t last_data, int index_max) {
    mem_range_index_max_set(unit, MMU_CBPDATA0m, last_data, index_max);
    mem_index_max_set(
        unit, {MMU_CBPCELLHEADERm, MMU_CBPPKTHEADER0m, MMU_CBPPKTHEADER1m, MMU_CCPm, MMU_CFAPm},
        index_max);
}

// The smaller L2 and cell-pool devices.
void mem_small_l2(int unit) {
    mem_l3_absent(unit);
    mem_range_index_max_set(unit, MMU_IPMC_GROUP_TBL0m, MMU_IPMC_GROUP_TBL2m, -1);
    mem_index_max_set(unit, {MMU_IPMC_VLAN_TBLm}, -1);
    mem_index_max_set(unit, {L2Xm, L2_ENTRY_ONLYm}, 8191);
    mem_index_max_set(unit, {L2_HITDA_ONLYm, L2_HITSA_ONLYm}, 1023);
    mem_cell_tables(unit, MMU_CBPDATA7m, 4095);
}

}  // namespace

const soc_reg_t soc_phy_addr_map_regs[16] = {
    CMIC_MIIM_EXT_PHY_ADDR_MAP_3_0r,   CMIC_MIIM_EXT_PHY_ADDR_MAP_7_4r,
    CMIC_MIIM_EXT_PHY_ADDR_MAP_11_8r,  CMIC_MIIM_EXT_PHY_ADDR_MAP_15_12r,
    CMIC_MIIM_EXT_PHY_ADDR_MAP_19_16r, CMIC_MIIM_EXT_PHY_ADDR_MAP_23_20r,
    CMIC_MIIM_EXT_PHY_ADDR_MAP_27_24r, CMIC_MIIM_EXT_PHY_ADDR_MAP_31_28r,
    CMIC_MIIM_EXT_PHY_ADDR_MAP_35_32r, CMIC_MIIM_EXT_PHY_ADDR_MAP_39_36r,
    CMIC_MIIM_EXT_PHY_ADDR_MAP_43_40r, CMIC_MIIM_EXT_PHY_ADDR_MAP_47_44r,
    CMIC_MIIM_EXT_PHY_ADDR_MAP_51_48r, CMIC_MIIM_EXT_PHY_ADDR_MAP_55_52r,
    CMIC_MIIM_EXT_PHY_ADDR_MAP_59_56r, CMIC_MIIM_EXT_PHY_ADDR_MAP_63_60r,
};
const soc_field_t soc_phy_addr_map_fields[4] = {PHY_ID_0f, PHY_ID_1f, PHY_ID_2f, PHY_ID_3f};

const soc_functions_t soc_zedovira_drv_funs = {
    .misc_init = soc_zedovira_misc_init,
    .mmu_init = soc_zedovira_mmu_init,
    .age_timer_get = soc_zedovira_age_timer_get,
    .age_timer_max_get = soc_zedovira_age_timer_max_get,
    .age_timer_set = soc_zedovira_age_timer_set,
};

int soc_zedovira_misc_init(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    const soc_info_t &si = soc->info;

    if (si.chip & CHIP_RIV56224) {
        SOC_IF_ERROR_RETURN(reg_put(unit, L2_ENTRY_ADDR_MASKr, REG_ANY_PORT, 0,
                                    uint32_t(SOC_MEM_INDEX_MAX(unit, L2_HITDA_ONLYm))));
        if (SOC_REG_IS_VALID(unit, L3_ENTRY_ADDR_MASKr)) {
            SOC_IF_ERROR_RETURN(reg_put(unit, L3_ENTRY_ADDR_MASKr, REG_ANY_PORT, 0,
                                        uint32_t(SOC_MEM_INDEX_MAX(unit, L3_ENTRY_VALID_ONLYm))));
        }
        if (SOC_REG_IS_VALID(unit, VLAN_STG_ADDR_MASKr)) {
            uint32_t stg = uint32_t(SOC_MEM_INDEX_MAX(unit, STGm));
            SOC_IF_ERROR_RETURN(reg_put(unit, VLAN_STG_ADDR_MASKr, REG_ANY_PORT, 0, stg));
            SOC_IF_ERROR_RETURN(reg_put(unit, EGR_VLAN_STG_ADDR_MASKr, REG_ANY_PORT, 0, stg));
        }
    }

    if (soc_feature(unit, soc_feature_l2x_parity)) {
        SOC_IF_ERROR_RETURN(soc_parity_control_arm(unit, L2_ENTRY_PARITY_CONTROLr));
    }

    soc->l2_group_enable = soc_feature(unit, soc_feature_src_mac_group)
                               ? soc_property_get(unit, "l2_group_enable", 0)
                               : 0;

    if (soc_feature(unit, soc_feature_l3x_parity)) {
        SOC_IF_ERROR_RETURN(soc_parity_control_arm(unit, L3_ENTRY_PARITY_CONTROLr));
    }
    if (soc_feature(unit, soc_feature_l3defip_parity)) {
        SOC_IF_ERROR_RETURN(soc_parity_control_arm(unit, L3_DEFIP_PARITY_CONTROLr));
    }

    if (si.chip & CHIP_REZ56504) SOC_IF_ERROR_RETURN(_soc_fb_cam_sam_set(unit, 0));

    SOC_IF_ERROR_RETURN(_soc_fb_pipe_hw_reset(unit));

    if (soc_feature(unit, soc_feature_mac_learn_limit)) {
        SOC_IF_ERROR_RETURN(soc_mem_clear(unit, PORT_OR_TRUNK_MAC_LIMITm, COPYNO_ALL, 1));
        SOC_IF_ERROR_RETURN(reg_put(unit, SYS_MAC_LIMITr, REG_ANY_PORT, 0, 0x3fff));
    }

    SOC_IF_ERROR_RETURN(reg_put(unit, MEMFAILINTSTATUSr, REG_ANY_PORT, 0, 0));
    SOC_IF_ERROR_RETURN(reg_modify(unit, MEMFAILINTMASKr, REG_ANY_PORT,
                                   {{CFAPPARITYERRORINTMASKf, 1},
                                    {CCPPARITYERRORINTMASKf, 1},
                                    {CBPPKTHDRPARITYERRORINTMASKf, 1},
                                    {CBPCELLHDRPARITYERRORINTMASKf, 1},
                                    {XQPARITYERRORINTMASKf, 1},
                                    {CRCERRORINTMASKf, 1},
                                    {CFAPFAILINTMASKf, 1},
                                    {SOFTRESETINTMASKf, 1},
                                    {CELLNOTIPINTMASKf, 1}}));
    SOC_IF_ERROR_RETURN(
        reg_modify(unit, MISCCONFIGr, REG_ANY_PORT,
                   {{PARITY_CHECK_ENf, 1}, {CELLCRCCHECKENf, 1}, {METERING_CLK_ENf, 1}}));
    uint32_t status = 0;
    SOC_IF_ERROR_RETURN(reg_get(unit, MEMFAILINTSTATUSr, REG_ANY_PORT, 0, &status));
    soc_intr_enable(unit, IRQ_MEM_FAIL);

    SOC_IF_ERROR_RETURN(for_each_port(si.all, [&](int port) {
        uint64_t v = 0;
        soc_reg64_field32_set(unit, EGR_ENABLEr, &v, PRT_ENABLEf, 1);
        return soc_reg_write(unit, EGR_ENABLEr, soc_reg_addr(unit, EGR_ENABLEr, port, 0), v);
    }));

    uint32_t bmap = 0;
    soc_reg_field_set(unit, EPC_LINK_BMAPr, &bmap, PORT_BITMAPf, si.cmic_bitmap.pbits[0]);
    SOC_IF_ERROR_RETURN(reg_put(unit, EPC_LINK_BMAPr, REG_ANY_PORT, 0, bmap));
    if (soc_feature(unit, soc_feature_register_hi)) {
        bmap = 0;
        soc_reg_field_set(unit, EPC_LINK_BMAP_HIr, &bmap, PORT_BITMAPf, si.cmic_bitmap.pbits[1]);
        SOC_IF_ERROR_RETURN(reg_put(unit, EPC_LINK_BMAP_HIr, REG_ANY_PORT, 0, bmap));
    }

    // Clear the counters of every GE and FE port block, then enable the blocks.
    uint32_t gport = 0;
    soc_reg_field_set(unit, GPORT_CONFIGr, &gport, CLR_CNTf, 1);
    soc_reg_field_set(unit, GPORT_CONFIGr, &gport, GPORT_ENf, 1);
    SOC_IF_ERROR_RETURN(soc_gport_config_write(unit, si, gport));
    soc_reg_field_set(unit, GPORT_CONFIGr, &gport, CLR_CNTf, 0);
    SOC_IF_ERROR_RETURN(soc_gport_config_write(unit, si, gport));

    // The two stacking ports of the shared port block.
    if (si.chip & (CHIP_DIR56218 | CHIP_RIV56224)) {
        bool dir = (si.chip & CHIP_DIR56218) != 0;
        if (si.port_type[1] != 0) {
            soc_reg_field_set(unit, GPORT_CONFIGr, &gport, HGIG2_EN_S0f,
                              member(si.st.bitmap, 1) ? 1 : 0);
            if (dir) soc_reg_field_set(unit, GPORT_CONFIGr, &gport, SEL_LCPLL_S0f, 1);
            SOC_IF_ERROR_RETURN(reg_put(unit, GPORT_CONFIGr, 1, 0, gport));
        }
        if (si.port_type[2] != 0) {
            soc_reg_field_set(unit, GPORT_CONFIGr, &gport, HGIG2_EN_S1f,
                              member(si.st.bitmap, 2) ? 1 : 0);
            if (dir) soc_reg_field_set(unit, GPORT_CONFIGr, &gport, SEL_LCPLL_S1f, 1);
            SOC_IF_ERROR_RETURN(reg_put(unit, GPORT_CONFIGr, 2, 0, gport));
        }
    }

    SOC_IF_ERROR_RETURN(reg_modify(unit, ING_CONFIGr, REG_ANY_PORT,
                                   {{L3SRC_HIT_ENABLEf, 1},
                                    {L2DST_HIT_ENABLEf, 0},
                                    {APPLY_EGR_MASK_ON_L2f, 1},
                                    {APPLY_EGR_MASK_ON_L3f, 1}}));
    SOC_IF_ERROR_RETURN(reg_modify(unit, EGR_CONFIG_1r, REG_ANY_PORT, {{RING_MODEf, 1}}));

    if (soc_feature(unit, soc_feature_lpm_tcam)) {
        int rv = soc_mem_clear(unit, L3_DEFIPm, COPYNO_ALL, 1);
        if (rv < 0) {
            soc_cm_print("soc_mem_clear: LPM flush failed.\n");
            return rv;
        }
    }

    // Reference clocks: core clock times DIVIDEND / DIVISOR.
    uint32_t rate = 0;
    soc_reg_field_set(unit, CMIC_RATE_ADJUSTr, &rate, DIVISORf, 27);
    soc_reg_field_set(unit, CMIC_RATE_ADJUSTr, &rate, DIVIDENDf, 1);
    soc_cmic_write(unit, cmic_addr(unit, CMIC_RATE_ADJUSTr), rate);
    for (soc_reg_t reg : {CMIC_RATE_ADJUST_INT_MDIOr, CMIC_RATE_ADJUST_I2Cr}) {
        if (SOC_REG_IS_VALID(unit, reg)) soc_cmic_write(unit, cmic_addr(unit, reg), rate);
    }
    soc_cmic_write(unit, cmic_addr(unit, CMIC_I2C_STATr), 1);

    if (si.chip & (CHIP_DIR56218 | CHIP_RIV56224)) soc_rorori_hw_linkscan_map_init(unit);
    return SOC_E_NONE;
}

int _soc_fb_pipe_hw_reset(int unit) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(reg_put(unit, ING_HW_RESET_CONTROL_1r, REG_ANY_PORT, 0, 0));
    soc_reg_field_set(unit, ING_HW_RESET_CONTROL_2r, &v, RESET_ALLf, 1);
    soc_reg_field_set(unit, ING_HW_RESET_CONTROL_2r, &v, VALIDf, 1);
    soc_reg_field_set(unit, ING_HW_RESET_CONTROL_2r, &v, COUNTf, 0x4000);
    SOC_IF_ERROR_RETURN(reg_put(unit, ING_HW_RESET_CONTROL_2r, REG_ANY_PORT, 0, v));

    SOC_IF_ERROR_RETURN(reg_put(unit, EGR_HW_RESET_CONTROL_0r, REG_ANY_PORT, 0, 0));
    v = 0;
    soc_reg_field_set(unit, EGR_HW_RESET_CONTROL_1r, &v, RESET_ALLf, 1);
    soc_reg_field_set(unit, EGR_HW_RESET_CONTROL_1r, &v, VALIDf, 1);
    soc_reg_field_set(unit, EGR_HW_RESET_CONTROL_1r, &v, COUNTf, 0x2000);
    SOC_IF_ERROR_RETURN(reg_put(unit, EGR_HW_RESET_CONTROL_1r, REG_ANY_PORT, 0, v));

    soc_timeout_t to;
    int usec = (sal_boot_flags_get() & BOOT_F_SIMULATED) ? 10000000 : 50000;
    soc_timeout_init(&to, usec, 0);
    SOC_IF_ERROR_RETURN(soc_hw_reset_wait(unit, ING_HW_RESET_CONTROL_2r, &to, "ING_HW_RESET"));
    SOC_IF_ERROR_RETURN(soc_hw_reset_wait(unit, EGR_HW_RESET_CONTROL_1r, &to, "EGR_HW_RESET"));

    SOC_IF_ERROR_RETURN(reg_put(unit, ING_HW_RESET_CONTROL_2r, REG_ANY_PORT, 0, 0));
    return reg_put(unit, EGR_HW_RESET_CONTROL_1r, REG_ANY_PORT, 0, 0);
}

int _soc_fb_cam_sam_set(int unit, int value) {
    // The REZ56504's CAM search controls are not part of this driver's description.
    (void)unit;
    (void)value;
    QEL_SEAM("_soc_fb_cam_sam_set: the REZ56504's CAM search controls");
    return SOC_E_UNAVAIL;
}

int soc_rorori_hw_linkscan_map_init(int unit) {
    const soc_info_t &si = SOC_INFO(unit);
    for_each_port(si.port, [&](int port) {
        int k = port / 4;
        if (k >= 16) {
            _sal_assert("(port / 4) < (sizeof(map_r)/sizeof(map_r[0]))", __FILE__, __LINE__);
            return SOC_E_NONE;
        }
        soc_reg_t reg = soc_phy_addr_map_regs[k];
        uint32_t addr = cmic_addr(unit, reg);
        uint32_t old = soc_cmic_read(unit, addr);
        uint32_t v = old;
        soc_reg_field_set(unit, reg, &v, soc_phy_addr_map_fields[port - 4 * k],
                          soc_port_phy_addr(unit, port) & 0x1fu);
        if (v != old) soc_cmic_write(unit, addr, v);
        return SOC_E_NONE;
    });
    uint32_t addr = cmic_addr(unit, CMIC_CONFIGr);
    uint32_t old = soc_cmic_read(unit, addr);
    uint32_t v = old;
    soc_reg_field_set(unit, CMIC_CONFIGr, &v, MIIM_ADDR_MAP_ENABLEf, 1);
    if (v != old) soc_cmic_write(unit, addr, v);
    return SOC_E_NONE;
}

int soc_zedovira_mmu_init(int unit) {
    int rv = soc_zedovira_internal_mmu_init(unit);
    if (SOC_INFO(unit).chip & (CHIP_DIR56218 | CHIP_RIV56224)) {
        uint32_t start = sal_time_usecs();
        rv = soc_post_init(unit);
        if (rv < 0) soc_cm_print("soc_post_init failed on unit %d\n", unit);
        soc_cm_debug(DK_CM_VERBOSE, "soc_post_init: took %d usec\n", int(sal_time_usecs() - start));
    }
    return rv;
}

int soc_zedovira_internal_mmu_init(int unit) {
    uint32_t pool = uint32_t(SOC_MEM_INDEX_MAX(unit, MMU_CFAPm));
    SOC_IF_ERROR_RETURN(reg_modify(unit, CFAPCONFIGr, REG_ANY_PORT, {{CFAPPOOLSIZEf, pool}}, true));
    if (pool == 0x17ff) {
        SOC_IF_ERROR_RETURN(reg_modify(unit, CFAPFULLTHRESHOLDr, REG_ANY_PORT,
                                       {{CFAPFULLRESETPOINTf, 0x1700}, {CFAPFULLSETPOINTf, 0x1770}},
                                       true));
    }
    SOC_IF_ERROR_RETURN(soc_zedovira_queue_limits(unit));
    SOC_IF_ERROR_RETURN(soc_zedovira_packet_aging(unit));

    const soc_info_t &si = SOC_INFO(unit);
    uint32_t v = 0;
    soc_reg_field_set(unit, MMUPORTENABLEr, &v, MMUPORTENABLEf, si.all.bitmap.pbits[0]);
    SOC_IF_ERROR_RETURN(reg_put(unit, MMUPORTENABLEr, REG_ANY_PORT, 0, v));
    if (soc_feature(unit, soc_feature_register_hi)) {
        // Ports 32 to 53 are always enabled.
        v = 0;
        soc_reg_field_set(unit, MMUPORTENABLE_HIr, &v, MMUPORTENABLEf, 0x3fffff);
        SOC_IF_ERROR_RETURN(reg_put(unit, MMUPORTENABLE_HIr, REG_ANY_PORT, 0, v));
    }
    return SOC_E_NONE;
}

int soc_fb_xq_mem(int unit, int port, soc_mem_t *mem) {
    (void)unit;
    if (port < 0 || port > 53) return SOC_E_PORT;
    *mem = MMU_XQ0m + port;
    return SOC_E_NONE;
}

int soc_zedovira_age_timer_get(int unit, int *age_value, int *enabled) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(reg_get(unit, L2_AGE_TIMERr, REG_ANY_PORT, 0, &v));
    *age_value = int(soc_reg_field_get(unit, L2_AGE_TIMERr, v, AGE_VALf));
    *enabled = int(soc_reg_field_get(unit, L2_AGE_TIMERr, v, AGE_ENAf));
    return SOC_E_NONE;
}

int soc_zedovira_age_timer_max_get(int unit, int *max_value) {
    int len = soc_reg_field_length(unit, L2_AGE_TIMERr, AGE_VALf);
    *max_value = int((len >= 32) ? 0xffffffffu : ((1u << len) - 1u));
    return SOC_E_NONE;
}

int soc_zedovira_age_timer_set(int unit, int age_value, int enable) {
    // Both values are cut to their field widths, as the field setter does.
    uint32_t v = 0;
    soc_reg_field_set(unit, L2_AGE_TIMERr, &v, AGE_ENAf, uint32_t(enable) & 1u);
    int len = soc_reg_field_length(unit, L2_AGE_TIMERr, AGE_VALf);
    uint32_t mask = (len >= 32) ? 0xffffffffu : ((1u << len) - 1u);
    soc_reg_field_set(unit, L2_AGE_TIMERr, &v, AGE_VALf, uint32_t(age_value) & mask);
    return reg_put(unit, L2_AGE_TIMERr, REG_ANY_PORT, 0, v);
}

void soc_dizad_mem_config(int unit) {
    mem_index_max_set(unit, {L3_DEFIPm, L3_DEFIP_ONLYm, L3_DEFIP_DATA_ONLYm, L3_DEFIP_HIT_ONLYm},
                      255);
    mem_index_max_set(
        unit,
        {FP_TCAMm, FP_TCAM_PLUS_POLICYm, FP_POLICY_TABLEm, FP_METER_TABLEm, FP_COUNTER_TABLEm},
        1023);
    mem_index_max_set(unit, {L3_ECMPm}, 127);
    mem_index_max_set(unit, {ING_L3_NEXT_HOPm, EGR_L3_NEXT_HOPm}, 2047);
    mem_range_index_max_set(unit, MMU_XQ0m, MMU_XQ23m, 767);
    mem_range_index_max_set(unit, MMU_XQ24m, MMU_XQ27m, 1023);
    mem_index_max_set(unit, {MMU_XQ28m, MMU_AGING_CTRm, MMU_AGING_EXPm}, 767);
    mem_cell_tables(unit, MMU_CBPDATA15m, 6143);
}

void soc_riz53300_mem_config(int unit) {
    mem_cell_tables(unit, MMU_CBPDATA15m, 4095);
    mem_index_max_set(unit, {EGR_VLAN_STGm, STG_TABm}, 31);
    mem_index_max_set(unit, {L2MCm}, 255);
    mem_index_max_set(unit, {TRUNK_BITMAPm, TRUNK_EGR_MASKm, TRUNK_GROUPm}, 15);
    mem_index_max_set(
        unit,
        {FP_TCAMm, FP_TCAM_PLUS_POLICYm, FP_POLICY_TABLEm, FP_METER_TABLEm, FP_COUNTER_TABLEm},
        511);
    mem_l3_absent(unit);
    mem_range_index_max_set(unit, MMU_IPMC_GROUP_TBL0m, MMU_IPMC_GROUP_TBL7m, -1);
    mem_index_max_set(unit, {MMU_IPMC_VLAN_TBLm}, -1);
}

void soc_red56225_mem_config(int unit) {
    mem_l3_absent(unit);
    mem_range_index_max_set(unit, MMU_IPMC_GROUP_TBL0m, MMU_IPMC_GROUP_TBL2m, -1);
    mem_index_max_set(unit, {MMU_IPMC_VLAN_TBLm}, -1);
}

void soc_div53724_mem_config(int unit) {
    mem_index_max_set(unit, {FP_TCAMm, FP_POLICY_TABLEm, FP_METER_TABLEm, FP_COUNTER_TABLEm}, 511);
    mem_small_l2(unit);
    mem_index_max_set(unit, {L2MCm}, 255);
}

void soc_zuv53314_mem_config(int unit) {
    mem_index_max_set(unit, {FP_TCAMm, FP_POLICY_TABLEm, FP_METER_TABLEm, FP_COUNTER_TABLEm}, -1);
    mem_small_l2(unit);
    mem_index_max_set(unit, {L2MCm}, 127);
}

void soc_zedovira_mem_config(int unit, uint16_t dev_id) {
    switch (dev_id) {
        case 0xb404:
            soc_dizad_mem_config(unit);
            break;
        case 0xb006:
        case 0xb008:
        case 0xb206:
            soc_riz53300_mem_config(unit);
            break;
        case 0xb225:
        case 0xb227:
        case 0xb229:
            soc_red56225_mem_config(unit);
            break;
        case 0xc724:
        case 0xc726:
            soc_div53724_mem_config(unit);
            break;
        case 0xc314:
        case 0xc316:
            soc_zuv53314_mem_config(unit);
            break;
        default:
            break;
    }
}
