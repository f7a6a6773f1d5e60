// Reset and initialisation of a unit.
#include "soc/drv/init.h"

#include <initializer_list>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/avl.h"
#include "soc/chip_family.h"
#include "soc/counter/counter.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/i2c.h"
#include "soc/drv/info.h"
#include "soc/drv/intr.h"
#include "soc/drv/ipoll.h"
#include "soc/drv/mem_cache.h"
#include "soc/drv/pci.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/phy/fusioncore.h"
#include "soc/phy/miim.h"
#include "soc/phy/phyctrl.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/timeout.h"

void (*soc_phy_map_rtn)(int unit);

namespace {

int soc_reset_delay() {
    return (sal_boot_flags_get() & BOOT_F_EMULATION) ? 250000 : 10000;
}

uint32_t cmic_addr(int unit, soc_reg_t reg) {
    return soc_reg_addr(unit, reg, REG_ANY_PORT, 0);
}

uint32_t cmic_read(int unit, soc_reg_t reg) {
    return soc_cmic_read(unit, cmic_addr(unit, reg));
}

void cmic_write(int unit, soc_reg_t reg, uint32_t value) {
    soc_cmic_write(unit, cmic_addr(unit, reg), value);
}

bool pbmp_has(const pbmp_t &pbmp, int port) {
    return soc_pbmp_member(pbmp, port);
}

// Writes the same MDIO register 0 value to every port of a group, the port number as address.
int soc_miim_write_group(int unit, const soc_ptype_t &group, uint16_t value) {
    for (int port = group.min; port >= 0 && port <= group.max; ++port) {
        if (!pbmp_has(group.bitmap, port)) continue;
        int rv = soc_miim_write(unit, uint8_t(port), 0, value);
        if (rv < 0) return rv;
    }
    return SOC_E_NONE;
}

int soc_fusioncore_reset_group(int unit, const soc_ptype_t &group, bool vadur) {
    for (int port = group.min; port >= 0 && port <= group.max; ++port) {
        if (!pbmp_has(group.bitmap, port)) continue;
        int speed = 10000;
        if (vadur && soc_feature(unit, soc_feature_xgxs_lcpll) &&
            soc_property_port_get(unit, port, "xgxs_lcpll_12gbps", 0) != 0) {
            speed = 12000;
        }
        int rv = soc_fusioncore_reset(unit, port, speed);
        if (rv < 0) return rv;
    }
    return SOC_E_NONE;
}

// Stops what runs on an initialised unit before it is set up again.
void soc_init_stop_running(int unit, soc_control_t *soc) {
    soc_dma_abort(unit);
    soc_counter_stop(unit);
    soc_i2c_detach(unit);
    if (soc_feature(unit, soc_feature_arl_hashed)) soc_l2x_stop(unit);
    if (soc->arlShadow != nullptr) {
        sal_mutex_take(soc->arlShadowMutex, -1);
        shr_avl_delete_all(soc->arlShadow);
        sal_mutex_give(soc->arlShadowMutex);
    }
    if (soc->port_rate_egress_lock != nullptr) {
        sal_mutex_destroy(soc->port_rate_egress_lock);
        soc->port_rate_egress_lock = nullptr;
    }
    soc->soc_flags &= ~SOC_F_INITED;
}

}  // namespace

int soc_reset_init(int unit) {
    return soc_do_init(unit, 1);
}

int soc_init(int unit) {
    return soc_do_init(unit, 0);
}

int soc_do_init(int unit, int reset) {
    if (!soc_unit_valid(unit)) {
        soc_cm_debug(DK_CM_ERR, "soc_init: unit %d not valid\n", unit);
        return SOC_E_UNIT;
    }
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_persist_t *sop = SOC_PERSIST(unit);
    if ((soc->soc_flags & SOC_F_ATTACHED) == 0) {
        soc_cm_debug(DK_CM_ERR, "soc_init: unit %d not attached\n", unit);
        return SOC_E_UNIT;
    }

    if (soc->soc_flags & SOC_F_INITED) soc_init_stop_running(unit, soc);

    soc_info_config(unit, soc);
    soc_feature_init(unit);
    soc_dcb_unit_init(unit);

    soc_endian_config(unit);
    soc_pci_burst_enable(unit);

    if (soc_dma_attach(unit, reset) < 0) return SOC_E_INTERNAL;

    int rv = soc_phyctrl_software_init(unit);
    if (rv < 0) return rv;

    if (soc_phy_map_rtn != nullptr) soc_phy_map_rtn(unit);

    if (reset) {
        rv = soc_reset(unit);
        if (rv < 0) return rv;
    }

    soc->soc_flags &= SOC_F_ATTACHED | SOC_F_INITED | SOC_F_POLLED;
    sop->mmu_debug = 0;
    soc->gbp_size = 0;
    soc->gbp_banks = 0;
    soc->gbp_words[0] = 0;
    soc->gbp_words[1] = 0;

    if (soc_property_get(unit, "mmu_sdram_enable", 1) != 0) {
        soc->gbp_full_warn = soc_property_get(unit, "gbpfull_warn_enable", 1);
        soc->gbp_full_time = soc_property_get(unit, "gbpfull_warn_time", 5);
    } else {
        soc->gbp_full_warn = 0;
        soc->gbp_full_time = 0;
    }
    soc->pci_parity_pending = 0;
    soc->pci_fatal_pending = 0;

    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; ++mem) {
        const soc_mem_info_t *mi = soc->chip_driver->mem_info[mem];
        if (mi == nullptr || (mi->flags & SOC_MEM_FLAG_VALID) == 0) continue;
        for (int &w : sop->mem_index_max[mem].words) w = 0;
        soc_mem_cache_set(unit, mem, -1, 0);
    }
    sop->filter_enable = 0;
    sop->filter_word = 0;

    uint32_t boot_flags = sal_boot_flags_get();
    if ((boot_flags & BOOT_F_SIMULATION) == 0) {
        rv = soc_pci_test(unit);
        if (rv < 0) return rv;
    }

    if (soc_feature(unit, soc_feature_has_gbp)) {
        if ((cmic_read(unit, CMIC_SCHAN_CTRLr) & 0x8000u) == 0) {
            soc_cm_debug(DK_CM_ERR, "soc_init: GBP currently FULL or UNAVAILABLE\n");
            return SOC_E_INTERNAL;
        }
    }

    uint32_t config = cmic_read(unit, CMIC_CONFIGr);
    if (boot_flags & BOOT_F_SIMULATION)
        soc_reg_field_set(unit, CMIC_CONFIGr, &config, ACT_LOW_INTf, 0);
    config |= soc_feature(unit, soc_feature_purge_bug) ? 0xca003u : 0xc2003u;
    if ((soc->info.chip & CHIP_ZIR_SWITCH) &&
        soc_property_get(unit, "mdio_external_master", 0) == 0) {
        soc_reg_field_set(unit, CMIC_CONFIGr, &config, OVER_RIDE_EXT_MDIO_MSTR_CNTRLf, 1);
    }
    cmic_write(unit, CMIC_CONFIGr, config);

    if (soc_dma_init(unit) != 0) {
        soc_cm_debug(DK_CM_ERR, "soc_init: unit %d DMA initialization failed\n", unit);
        return SOC_E_INTERNAL;
    }

    soc_intr_enable(unit, IRQ_PCI_PARITY_ERR | IRQ_PCI_FATAL_ERR);
    soc_intr_enable(unit, IRQ_SCHAN_ERR);

    // Clear MSG_DONE and MIIM_OP_DONE.
    cmic_write(unit, CMIC_SCHAN_CTRLr, 1);
    cmic_write(unit, CMIC_SCHAN_CTRLr, 0x12);

    if (soc_feature(unit, soc_feature_has_gbp) && soc->gbp_full_warn != 0) {
        soc_intr_enable(unit, IRQ_GBP_FULL);
    }
    soc_intr_enable(unit, IRQ_LINK_STAT_MOD);

    soc->soc_flags |= SOC_F_INITED;

    soc->l2x_shadow_hit_bits = soc_property_get(unit, "l2xmsg_shadow_hit_bits", 1);
    if (soc_feature(unit, soc_feature_dual_hash)) {
        soc->dual_hash_recurse_depth = soc_property_get(unit, "dual_hash_recurse_depth", 0);
    }

    // A failure from here on leaves the unit not initialised, as any failed initialisation.
    rv = soc_feature(unit, soc_feature_arl_hashed) ? soc_l2x_init(unit) : SOC_E_NONE;
    if (rv >= 0) rv = soc_max_supported_vrf_get(unit, &soc->max_vrf);
    if (rv >= 0) {
        soc->port_rate_egress_lock = sal_mutex_create("port_rate_egress_lock");
        if (soc->port_rate_egress_lock == nullptr) rv = SOC_E_MEMORY;
    }
    if (rv < 0) {
        soc->soc_flags &= ~SOC_F_INITED;
        return rv;
    }

    if (soc_property_get(unit, "mem_clear_hw_acceleration", 1) != 0) {
        soc->soc_flags |= SOC_F_MEM_CLEAR_USE_DMA;
    }
    soc->mem_clear_chunk = uint16_t(soc_property_get(unit, "mem_clear_chunk_size", 4096));
    return SOC_E_NONE;
}

int soc_reset(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    uint32_t boot_flags = sal_boot_flags_get();

    soc_endian_config(unit);
    soc_pci_burst_enable(unit);
    soc_ipoll_pause(unit);

    if (soc_property_get(unit, "soc_skip_reset", 0) != 0) {
        soc_cm_debug(DK_CM_WARN, "soc_init: skipping hard reset\n");
    } else if ((boot_flags & BOOT_F_SIM_NO_RESET) == 0) {
        int s = sal_splhi();
        soc->soc_flags |= SOC_F_BUSY;
        uint32_t config = cmic_read(unit, CMIC_CONFIGr);
        soc_reg_field_set(unit, CMIC_CONFIGr, &config, RESET_CPSf, 1);
        cmic_write(unit, CMIC_CONFIGr, config);
        sal_spl(s);
        sal_usleep((boot_flags & BOOT_F_EMULATION) ? 10000 : 1000);
    }

    sal_usleep(soc_reset_delay());

    // The soft reset cleared the byte order and the bursts.
    soc_endian_config(unit);
    soc_pci_burst_enable(unit);
    soc_intr_disable(unit, 0xffffffffu);

    int s = sal_splhi();
    soc->soc_flags &= ~SOC_F_BUSY;
    sal_spl(s);
    soc_ipoll_continue(unit);

    const soc_info_t &si = soc->info;
    if (si.chip & CHIP_DIR56218) {
        soc_reset_dir56218_a0(unit);
    } else if (si.chip & CHIP_ZEDOVIRA_FAMILY) {
        soc_reset_rez56504_a0(unit);
    }

    if (si.chip & CHIP_DOV3) {
        cmic_write(unit, CMIC_MIIM_PORT_TYPE_MAPr, si.hg.bitmap.pbits[0] | si.xe.bitmap.pbits[0]);
        if (boot_flags & BOOT_F_EMULATION) {
            int rv = soc_miim_write_group(unit, si.ge, 0x140);
            if (rv < 0) return rv;
            rv = soc_miim_write_group(unit, si.fe, 0x2100);
            if (rv < 0) return rv;
        }
    }

    int rv = soc_fusioncore_reset_group(unit, si.hg, true);
    if (rv < 0) return rv;
    rv = soc_fusioncore_reset_group(unit, si.xe, false);
    if (rv < 0) return rv;
    return SOC_E_NONE;
}

void soc_reset_dir56218_a0(int unit) {
    int delay = soc_reset_delay();
    uint32_t val = 0;
    cmic_write(unit, CMIC_SOFT_RESET_REGr, val);

    for (soc_field_t f : {CMIC_XG_PLL_RST_Lf, CMIC_G2P51_RST_Lf, CMIC_G2P50_RST_Lf,
                          CMIC_GX12_RST_Lf, CMIC_GX2_RST_Lf}) {
        soc_reg_field_set(unit, CMIC_SOFT_RESET_REGr, &val, f, 1);
    }
    cmic_write(unit, CMIC_SOFT_RESET_REGr, val);
    sal_usleep(50);

    soc_xgxs_lcpll_reset(unit);
    sal_usleep(delay);

    for (soc_field_t f :
         {CMIC_FP_RST_Lf, CMIC_GP_RST_Lf, CMIC_IP_RST_Lf, CMIC_EP_RST_Lf, CMIC_MMU_RST_Lf}) {
        soc_reg_field_set(unit, CMIC_SOFT_RESET_REGr, &val, f, 1);
    }
    cmic_write(unit, CMIC_SOFT_RESET_REGr, val);
    sal_usleep(delay);

    cmic_write(unit, CMIC_SBUS_RING_MAPr, 0x0ad42aaa);
    soc_xgxs_lcpll_lock_check(unit);
}

void soc_reset_rez56504_a0(int unit) {
    int delay = soc_reset_delay();
    const soc_info_t &si = SOC_INFO(unit);
    uint32_t val = 0;
    cmic_write(unit, CMIC_SOFT_RESET_REGr, val);

    // The PLL and the security clock first.
    soc_reg_field_set(unit, CMIC_SOFT_RESET_REGr, &val, CMIC_XG_PLL_RST_Lf, 1);
    soc_reg_field_set(unit, CMIC_SOFT_RESET_REGr, &val, CMIC_BSAFE_RST_Lf, 1);
    cmic_write(unit, CMIC_SOFT_RESET_REGr, val);
    sal_usleep(50);
    soc_xgxs_lcpll_reset(unit);
    sal_usleep(delay);

    // Then the pipeline, the MMU and the port blocks but the last.
    for (soc_field_t f : {CMIC_FP_RST_Lf, CMIC_GP_RST_Lf, CMIC_IP_RST_Lf, CMIC_EP_RST_Lf,
                          CMIC_MMU_RST_Lf, CMIC_GX12_RST_Lf, CMIC_GX2_RST_Lf, CMIC_G2P50_RST_Lf}) {
        if (soc_reg_field_valid(unit, CMIC_SOFT_RESET_REGr, f)) {
            soc_reg_field_set(unit, CMIC_SOFT_RESET_REGr, &val, f, 1);
        }
    }
    cmic_write(unit, CMIC_SOFT_RESET_REGr, val);
    sal_usleep(delay);

    cmic_write(unit, CMIC_SBUS_RING_MAPr, 0x0ad42aaa);
    if (si.hg.num > 0 || si.xe.num > 0) soc_xgxs_lcpll_lock_check(unit);

    if ((sal_boot_flags_get() & BOOT_F_EMULATION) == 0 &&
        SOC_REG_IS_VALID(unit, BSAFE_GLB_DEV_STATUSr)) {
        soc_timeout_t to;
        soc_timeout_init(&to, 1000000, 0);
        for (;;) {
            uint32_t status = 0;
            if (soc_reg32_read(unit, soc_reg_addr(unit, BSAFE_GLB_DEV_STATUSr, REG_ANY_PORT, 0),
                               &status) < 0) {
                break;
            }
            if (soc_reg_field_get(unit, BSAFE_GLB_DEV_STATUSr, status, PROD_CFG_VLDf)) break;
            if (soc_timeout_check(&to)) break;
            sal_usleep(delay);
        }
    }

    soc_reg_field_set(unit, CMIC_SOFT_RESET_REGr, &val, CMIC_G2P51_RST_Lf, 1);
    cmic_write(unit, CMIC_SOFT_RESET_REGr, val);
}

void soc_xgxs_lcpll_reset(int unit) {
    if (!soc_feature(unit, soc_feature_xgxs_lcpll)) return;
    uint32_t val = cmic_read(unit, CMIC_XGXS_PLL_CONTROL_1r);
    if (soc_reg_field_valid(unit, CMIC_XGXS_PLL_CONTROL_1r, SEL_DIFF_CLOCKf)) {
        int xtal = soc_property_get(unit, "xgxs_lcpll_xtal_refclk", 0);
        soc_reg_field_set(unit, CMIC_XGXS_PLL_CONTROL_1r, &val, SEL_DIFF_CLOCKf, xtal == 0 ? 1 : 0);
    }
    soc_reg_field_set(unit, CMIC_XGXS_PLL_CONTROL_1r, &val, RESETf, 1);
    cmic_write(unit, CMIC_XGXS_PLL_CONTROL_1r, val);
    soc_reg_field_set(unit, CMIC_XGXS_PLL_CONTROL_1r, &val, RESETf, 0);
    sal_usleep(50);
    cmic_write(unit, CMIC_XGXS_PLL_CONTROL_1r, val);
    sal_usleep(50);
}

void soc_xgxs_lcpll_lock_check(int unit) {
    if (sal_boot_flags_get() & (BOOT_F_EMULATION | BOOT_F_SIMULATION)) return;
    if (!soc_feature(unit, soc_feature_xgxs_lcpll)) return;
    uint32_t val = cmic_read(unit, CMIC_XGXS_PLL_CONTROL_2r);
    if (soc_reg_field_get(unit, CMIC_XGXS_PLL_CONTROL_2r, val, PLL_SM_FREQ_PASSf) == 0) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_xgxs_lcpll_lock_check: LCPLL not locked on unit %d status = 0x%08x\n",
                     unit, val);
    }
}

void soc_endian_config(int unit) {
    int big_pio = 0, big_packet = 0, big_other = 0;
    soc_cm_get_endian(unit, &big_pio, &big_packet, &big_other);
    uint32_t val = 0;
    if (big_pio) val |= 0x01000001u;
    if (big_packet) val |= 0x02000002u;
    if (big_other) val |= 0x04000004u;
    cmic_write(unit, CMIC_ENDIANESS_SELr, val);
}

void soc_pci_burst_enable(int unit) {
    sal_usleep(1000);
    cmic_write(unit, CMIC_CONFIGr, cmic_read(unit, CMIC_CONFIGr) | 0x3u);
    sal_usleep(1000);
}

int soc_mmu_init(int unit) {
    soc_cm_debug(DK_CM_VERBOSE, "soc_mmu_init\n");
    if (!soc_attached(unit)) return SOC_E_INIT;
    const soc_functions_t *funs = SOC_CONTROL(unit)->chip_funs;
    if (funs == nullptr || funs->mmu_init == nullptr) return SOC_E_UNAVAIL;
    return funs->mmu_init(unit);
}
