// MDIO access of a unit.
#include "soc/phy/miim.h"

#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/link.h"
#include "soc/reg.h"
#include "soc/timeout.h"

namespace {

constexpr uint32_t MIIM_RD_START_SET = 0x90;
constexpr uint32_t MIIM_WR_START_SET = 0x91;
constexpr uint32_t MIIM_OP_DONE_CLR = 0x12;
constexpr uint32_t MIIM_OP_DONE_TST = 0x40000;  // bit 18
constexpr uint32_t IRQ_MIIM_OP_DONE = 0x80000;

void miim_context_check() {
    if (sal_int_context()) _sal_assert("!sal_int_context()", "miim", __LINE__);
}

uint32_t miim_address_reg(int unit) {
    return soc_reg_addr(unit, CMIC_MIIM_ADDRESSr, REG_ANY_PORT, 0);
}

// Starts the transaction of the parameter word already written and waits for it: 0 or
// SOC_E_TIMEOUT. Before the start MIIM_OP_DONE is cleared and a give left by an earlier
// transaction that timed out is taken, so a late completion cannot end this one early.
int miim_run(int unit, bool write) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, MIIM_OP_DONE_CLR);
    sal_sem_take(soc->miim_intr, 0);
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, write ? MIIM_WR_START_SET : MIIM_RD_START_SET);
    int rv = SOC_E_NONE;
    if (soc->miim_intr_enb) {
        soc_intr_enable(unit, IRQ_MIIM_OP_DONE);
        // The done routine clears MIIM_OP_DONE and gives the semaphore; a take that times out
        // is the transaction's time-out.
        if (sal_sem_take(soc->miim_intr, soc->miim_timeout) != 0) {
            rv = SOC_E_TIMEOUT;
        } else {
            soc_cm_debug(DK_CM_MIIM | DK_CM_VERBOSE, "  Interrupt received\n");
        }
        soc_intr_disable(unit, IRQ_MIIM_OP_DONE);
    } else {
        soc_timeout_t to;
        soc_timeout_init(&to, soc->miim_timeout, 250);
        for (;;) {
            if (soc_cmic_read(unit, CMIC_SCHAN_CTRL) & MIIM_OP_DONE_TST) break;
            if (soc_timeout_check(&to)) {
                rv = SOC_E_TIMEOUT;
                break;
            }
        }
        if (rv == SOC_E_NONE)
            soc_cm_debug(DK_CM_MIIM | DK_CM_VERBOSE, "  Done in %d polls\n", to.polls);
        soc_cmic_write(unit, CMIC_SCHAN_CTRL, MIIM_OP_DONE_CLR);
    }
    return rv;
}

// Takes the pause and the lock, runs the transaction and gives them back.
int miim_transaction(int unit, uint32_t param, uint32_t address, bool write) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_linkscan_pause(unit);
    sal_mutex_take(soc->miim_mutex, -1);
    if (address != ~0u) soc_cmic_write(unit, miim_address_reg(unit), address);
    soc_cmic_write(unit, CMIC_MIIM_PARAM, param);
    int rv = miim_run(unit, write);
    if (rv == SOC_E_TIMEOUT) ++soc->stats.miim_timeout_count;
    return rv;
}

void miim_done(int unit) {
    sal_mutex_give(SOC_CONTROL(unit)->miim_mutex);
    soc_linkscan_continue(unit);
}

// Clause 22: the address byte shifted into the parameter word, the register in
// CMIC_MIIM_ADDRESS (chips with clause 45) or in bits 24-28.
uint32_t miim_param22(int unit, uint8_t phy_id, uint8_t reg, uint16_t data, uint32_t *address) {
    uint32_t param = (uint32_t(phy_id) << 16) | data;
    if (soc_feature(unit, soc_feature_phy_cl45)) {
        *address = reg;
    } else {
        *address = ~0u;
        param |= uint32_t(reg) << 24;
    }
    return param;
}

// Clause 45: the parameter word by its fields; the address byte's bits 6 and 7 cleared as they
// are placed. The id left is what the messages print.
uint32_t miim_param45(int unit, uint8_t *phy_id, uint16_t data, bool write) {
    uint32_t param = 0;
    soc_reg_field_set(unit, CMIC_MIIM_PARAMr, &param, MIIM_CYCLEf, 0);
    if (*phy_id & 0x80) {
        *phy_id &= 0x7f;
        soc_reg_field_set(unit, CMIC_MIIM_PARAMr, &param, INTERNAL_SELf, 1);
    }
    if (soc_feature(unit, soc_feature_mdio_enhanced)) {
        soc_reg_field_set(unit, CMIC_MIIM_PARAMr, &param, C45_SELf, 1);
        soc_reg_field_set(unit, CMIC_MIIM_PARAMr, &param, HG_SELf, (*phy_id >> 6) & 1);
        *phy_id &= 0xbf;
    }
    soc_reg_field_set(unit, CMIC_MIIM_PARAMr, &param, PHY_IDf, *phy_id);
    if (write) soc_reg_field_set(unit, CMIC_MIIM_PARAMr, &param, PHY_DATAf, data);
    return param;
}

uint32_t miim_address45(int unit, uint8_t devad, uint16_t reg) {
    uint32_t address = 0;
    soc_reg_field_set(unit, CMIC_MIIM_ADDRESSr, &address, CLAUSE_45_DTYPEf, devad);
    soc_reg_field_set(unit, CMIC_MIIM_ADDRESSr, &address, CLAUSE_45_REGADRf, reg);
    return address;
}

}  // namespace

int soc_miim_write(int unit, uint8_t phy_id, uint8_t phy_reg_addr, uint16_t phy_wr_data) {
    miim_context_check();
    soc_cm_debug(DK_CM_MIIM, "soc_miim_write: id=0x%02x addr=0x%02x data=0x%04x\n", phy_id,
                 phy_reg_addr, phy_wr_data);
    uint32_t address;
    uint32_t param = miim_param22(unit, phy_id, phy_reg_addr, phy_wr_data, &address);
    int rv = miim_transaction(unit, param, address, true);
    if (rv == SOC_E_TIMEOUT) {
        soc_cm_debug(DK_CM_ERR, "soc_miim_write: timeout (id=0x%02x addr=0x%02x data=0x%04x)\n",
                     phy_id, phy_reg_addr, phy_wr_data);
    }
    miim_done(unit);
    return rv;
}

int soc_miim_read(int unit, uint8_t phy_id, uint8_t phy_reg_addr, uint16_t *phy_rd_data) {
    miim_context_check();
    if (phy_rd_data == nullptr) _sal_assert("phy_rd_data", "miim", __LINE__);
    soc_cm_debug(DK_CM_MIIM, "soc_miim_read: id=0x%02x addr=0x%02x\n", phy_id, phy_reg_addr);
    uint32_t address;
    uint32_t param = miim_param22(unit, phy_id, phy_reg_addr, 0, &address);
    int rv = miim_transaction(unit, param, address, false);
    if (rv == SOC_E_TIMEOUT) {
        soc_cm_debug(DK_CM_ERR, "soc_miim_read: timeout (id=0x%02x addr=0x%02x)\n", phy_id,
                     phy_reg_addr);
    } else {
        uint16_t data = uint16_t(soc_cmic_read(unit, CMIC_MIIM_READ_DATA));
        if (phy_rd_data != nullptr) *phy_rd_data = data;
        soc_cm_debug(DK_CM_MIIM, "soc_miim_read: read data=0x%04x\n", data);
    }
    miim_done(unit);
    return rv;
}

int soc_miimc45_write(int unit, uint8_t phy_id, uint8_t phy_devad, uint16_t phy_reg_addr,
                      uint16_t phy_wr_data) {
    miim_context_check();
    soc_cm_debug(DK_CM_MIIM,
                 "soc_miimc45_write: id=0x%02x phy_devad=0x%02x addr=0x%02x data=0x%04x\n", phy_id,
                 phy_devad, phy_reg_addr, phy_wr_data);
    if (!soc_feature(unit, soc_feature_phy_cl45)) return SOC_E_UNAVAIL;
    uint32_t param = miim_param45(unit, &phy_id, phy_wr_data, true);
    int rv = miim_transaction(unit, param, miim_address45(unit, phy_devad, phy_reg_addr), true);
    if (rv == SOC_E_TIMEOUT) {
        soc_cm_debug(DK_CM_ERR, "soc_miimc45_write: timeout (id=0x%02x addr=0x%02x data=0x%04x)\n",
                     phy_id, phy_reg_addr, phy_wr_data);
    }
    miim_done(unit);
    return rv;
}

int soc_miimc45_read(int unit, uint8_t phy_id, uint8_t phy_devad, uint16_t phy_reg_addr,
                     uint16_t *phy_rd_data) {
    miim_context_check();
    if (phy_rd_data == nullptr) _sal_assert("phy_rd_data", "miim", __LINE__);
    soc_cm_debug(DK_CM_MIIM, "soc_miimc45_read: id=0x%02x phy_devad=0x%02x addr=0x%02x\n", phy_id,
                 phy_devad, phy_reg_addr);
    if (!soc_feature(unit, soc_feature_phy_cl45)) return SOC_E_UNAVAIL;
    uint32_t param = miim_param45(unit, &phy_id, 0, false);
    int rv = miim_transaction(unit, param, miim_address45(unit, phy_devad, phy_reg_addr), false);
    if (rv == SOC_E_TIMEOUT) {
        soc_cm_debug(DK_CM_ERR, "soc_miimc45_read: timeout (id=0x%02x addr=0x%02x)\n", phy_id,
                     phy_reg_addr);
    } else {
        uint16_t data = uint16_t(soc_cmic_read(unit, CMIC_MIIM_READ_DATA));
        if (phy_rd_data != nullptr) *phy_rd_data = data;
        soc_cm_debug(DK_CM_MIIM, "soc_miimc45_read: read data=0x%04x\n", data);
    }
    miim_done(unit);
    return rv;
}

namespace {

// A read-modify-write as two transactions; no write when the value stays.
template <typename Read, typename Write>
int miim_modify(uint16_t data, uint16_t mask, Read read, Write write) {
    data &= mask;
    uint16_t old = 0;
    int rv = read(&old);
    if (rv < 0) return rv;
    uint16_t value = uint16_t((old & ~mask) | data);
    if (value == old) return SOC_E_NONE;
    rv = write(value);
    return rv < 0 ? rv : SOC_E_NONE;
}

}  // namespace

int soc_miim_modify(int unit, uint8_t phy_id, uint8_t phy_reg_addr, uint16_t phy_wr_data,
                    uint16_t phy_wr_mask) {
    return miim_modify(
        phy_wr_data, phy_wr_mask,
        [&](uint16_t *v) { return soc_miim_read(unit, phy_id, phy_reg_addr, v); },
        [&](uint16_t v) { return soc_miim_write(unit, phy_id, phy_reg_addr, v); });
}

int soc_miimc45_modify(int unit, uint8_t phy_id, uint8_t phy_devad, uint16_t phy_reg_addr,
                       uint16_t phy_wr_data, uint16_t phy_wr_mask) {
    return miim_modify(
        phy_wr_data, phy_wr_mask,
        [&](uint16_t *v) { return soc_miimc45_read(unit, phy_id, phy_devad, phy_reg_addr, v); },
        [&](uint16_t v) { return soc_miimc45_write(unit, phy_id, phy_devad, phy_reg_addr, v); });
}

int soc_esw_miim_write(int unit, uint32_t phy_id, uint32_t phy_reg_addr, uint16_t phy_wr_data) {
    return soc_miim_write(unit, uint8_t(phy_id), uint8_t(phy_reg_addr), phy_wr_data);
}

int soc_esw_miim_read(int unit, uint32_t phy_id, uint32_t phy_reg_addr, uint16_t *phy_rd_data) {
    return soc_miim_read(unit, uint8_t(phy_id), uint8_t(phy_reg_addr), phy_rd_data);
}

int soc_esw_miimc45_write(int unit, uint32_t phy_id, uint32_t phy_reg_addr, uint16_t phy_wr_data) {
    return soc_miimc45_write(unit, uint8_t(phy_id), uint8_t((phy_reg_addr >> 16) & 0x3f),
                             uint16_t(phy_reg_addr & 0xffff), phy_wr_data);
}

int soc_esw_miimc45_read(int unit, uint32_t phy_id, uint32_t phy_reg_addr, uint16_t *phy_rd_data) {
    return soc_miimc45_read(unit, uint8_t(phy_id), uint8_t((phy_reg_addr >> 16) & 0x3f),
                            uint16_t(phy_reg_addr & 0xffff), phy_rd_data);
}
