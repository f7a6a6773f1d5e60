// Interrupt dispatch.
#include "soc/drv/intr.h"

#include "sal/core/dpc.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "soc/chip_family.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/i2c.h"
#include "soc/drv/parity.h"
#include "soc/drv/pci.h"
#include "soc/reg.h"
#include "soc/schan.h"

namespace {

// Dispatches a unit's interrupts: soc_intr reads the pending sources, keeps those set in the
// unit's irq_mask, runs the handler of the first matching table row and reads again until none is
// left. Many handlers count the event in soc->stats, then quiet the source, wake a waiting thread
// through a semaphore or leave slower work to a DPC. irq_mask is the software copy of the enabled
// sources; soc_intr_enable and soc_intr_disable change it and the register together. Several
// handlers switch their own source off, so it must be enabled again before it can be dispatched
// once more.
constexpr int SOC_INTR_BUDGET = 100000;
constexpr uint32_t ROWS_0_10 = 0xb807f;  // the sources of rows 0 to 10
constexpr uint32_t ROWS_0_3 = 0x38008;   // the sources of rows 0 to 3

void *unit_ptr(int unit) {
    // Carries the unit number in the pointer argument of a DPC; the value is not an address, and
    // ptr_unit turns it back.
    return reinterpret_cast<void *>(intptr_t(unit));
}

int ptr_unit(void *p) {
    return int(reinterpret_cast<intptr_t>(p));
}

// Adapts the table's uint32_t argument to the int channel of the DMA code; the row's data field
// holds the channel.
void soc_dma_done_chain_row(int unit, uint32_t channel) {
    soc_dma_done_chain(unit, int(channel));
}

void soc_dma_done_desc_row(int unit, uint32_t channel) {
    soc_dma_done_desc(unit, int(channel));
}

void _soc_sch_error_unblock(void *unit, void *, void *, void *, void *) {
    soc_intr_enable(ptr_unit(unit), IRQ_SCHAN_ERR);
}

// Reports a burst of PCI errors in one message. old_count is the counter before the burst's first
// error, so with old_count 5 and a counter now at 8 it prints 3 errors. The unsigned difference
// also holds when the counter wraps.
void _soc_pci_report_error(void *unit_vp, void *dma_stat_vp, void *kind_vp, void *old_vp, void *) {
    int unit = ptr_unit(unit_vp);
    uint32_t dma_stat = uint32_t(reinterpret_cast<uintptr_t>(dma_stat_vp));
    int kind = ptr_unit(kind_vp);
    uint32_t old_count = uint32_t(reinterpret_cast<uintptr_t>(old_vp));
    soc_control_t *soc = SOC_CONTROL(unit);
    const char *word;
    uint32_t count;
    if (kind == 1) {
        // Cleared before the counter is read: an error arriving in between queues a new report,
        // whereas the other order could leave it out of both.
        soc->pci_parity_pending = 0;
        count = soc->stats.intr_pci_parity_count;
        word = "Parity";
    } else {
        soc->pci_fatal_pending = 0;
        count = soc->stats.intr_pci_fatal_count;
        word = "Fatal";
    }
    // The channel is bits 29 and 30 of the status saved at the first error, so 0x40000000 gives
    // channel 2; later errors of the burst are printed under the same channel.
    int channel = int((dma_stat >> 29) & 3u);
    if (count - old_count == 1) {
        soc_cm_debug(DK_CM_ERR, "UNIT %d ERROR interrupt: PCI %s Error on DMA CH%d\n", unit, word,
                     channel);
    } else {
        soc_cm_debug(DK_CM_ERR, "UNIT %d ERROR interrupt: %d PCI %s Errors on DMA CH%d\n", unit,
                     int(count - old_count), word, channel);
    }
}

void _soc_intr_mem_parity_analyze(void *unit_vp, void *src_port, void *, void *mem_fail, void *) {
    int unit = ptr_unit(unit_vp);
    (void)src_port;
    (void)mem_fail;
    soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Memory parity error\n", unit);
}

void _soc_intr_mem_pdll_analyze(void *unit_vp, void *, void *, void *mem_fail, void *) {
    (void)mem_fail;
    soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: PLL/DLL lock loss error\n", ptr_unit(unit_vp));
}

// Counts a PCI error, kind 1 for parity and otherwise fatal, and queues at most one delayed report
// for each kind. Errors that come while it is pending only raise the counter, which keeps a storm
// of errors from flooding the log and the DPC queue.
void soc_intr_pci_error(int unit, int kind) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_pci_analyzer_trigger(unit);
    uint32_t dma_stat = soc_cmic_read(unit, CMIC_DMA_STAT);
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, kind == 1 ? 10 : 9);
    uint32_t &count =
        kind == 1 ? soc->stats.intr_pci_parity_count : soc->stats.intr_pci_fatal_count;
    int &pending = kind == 1 ? soc->pci_parity_pending : soc->pci_fatal_pending;
    uint32_t old_count = count++;
    if (pending == 0) {
        pending = 1;
        sal_dpc_time(250000, _soc_pci_report_error, unit_ptr(unit),
                     reinterpret_cast<void *>(uintptr_t(dma_stat)), unit_ptr(kind),
                     reinterpret_cast<void *>(uintptr_t(old_count)), nullptr);
    }
}

// The notification shared by the ARL sources: the event flag for the waiting thread, and the
// semaphore given once.
void soc_intr_arl_notify(soc_control_t *soc, int &event) {
    if (soc->arl_notify == nullptr) return;
    // Set before the semaphore is given, so the woken thread finds the reason. While arl_notified
    // is non-zero, more events only set their flags and the semaphore does not count up.
    event = 1;
    if (soc->arl_notified == 0) {
        soc->arl_notified = 1;
        sal_sem_give(soc->arl_notify);
    }
}

}  // namespace

// The row order is the priority, and soc_intr relies on it: ROWS_0_3 and ROWS_0_10 must hold
// exactly the bits of rows 0 to 3 and 0 to 10. Moving a row across those borders means changing
// the constants and the start indexes 4 and 11 too.
const soc_intr_handler_t soc_intr_handlers[SOC_INTR_HANDLER_COUNT] = {
    {0x8000, soc_intr_pci_parity, 0, "PCI_PARITY_ERR"},
    {0x10000, soc_intr_pci_fatal, 0, "PCI_FATAL_ERR"},
    {0x20000, soc_intr_schan_error, 0, "SCHAN_ERR"},
    {0x8, soc_intr_gbp_full, 0, "GBP_FULL"},
    {0x1, soc_intr_schan_done, 0, "SCH_MSG_DONE"},
    {0x80000, soc_intr_miim_op, 0, "MIIM_OP_DONE"},
    {0x10, soc_intr_link_stat, 0, "LINK_STAT_MOD"},
    {0x2, soc_intr_arl_mbuf, 0, "ARL_MBUF"},
    {0x4, soc_intr_arl_drop, 0, "ARL_MBUF_DROP"},
    {0x40, soc_intr_arl_cnt0, 0, "ARL_DMA_CNT0"},
    {0x20, soc_intr_arl_xfer, 0, "ARL_DMA_XFER"},
    {0x20000000, soc_intr_tdma_done, 0, "TDMA_DONE"},
    {0x40000000, soc_intr_tslam_done, 0, "TSLAM_DONE"},
    {0x100, soc_dma_done_chain_row, 0, "CH0_CHAIN_DONE"},
    {0x400, soc_dma_done_chain_row, 1, "CH1_CHAIN_DONE"},
    {0x1000, soc_dma_done_chain_row, 2, "CH2_CHAIN_DONE"},
    {0x4000, soc_dma_done_chain_row, 3, "CH3_CHAIN_DONE"},
    {0x80, soc_dma_done_desc_row, 0, "CH0_DESC_DONE"},
    {0x200, soc_dma_done_desc_row, 1, "CH1_DESC_DONE"},
    {0x800, soc_dma_done_desc_row, 2, "CH2_DESC_DONE"},
    {0x2000, soc_dma_done_desc_row, 3, "CH3_DESC_DONE"},
    {0x200000, soc_intr_bit21, 0, "MMU_IRQ_STAT"},
    {0x100000, soc_intr_stat_dma, 0, "STAT_ITER_DONE"},
    {0x40000, soc_intr_i2c, 0, "I2C_INTR"},
    {0x01000000, soc_intr_lpm_lo_parity, 0, "LPM_LO_PARITY"},
    {0x02000000, soc_intr_bit25, 0, "LPM_HI_PARITY/BSE"},
    {0x04000000, soc_intr_bit26, 0, "L3_PARITY/CSE"},
    {0x08000000, soc_intr_bit27, 0, "L2_PARITY/HSE"},
    {0x10000000, soc_intr_bit28, 0, "VLAN_PARITY/MEMFAIL"},
};

void soc_intr(void *data) {
    int unit = ptr_unit(data);
    // Limits the dispatches of one call, whatever their source, so a source that its handler
    // cannot clear does not hold the processor for ever.
    int budget = SOC_INTR_BUDGET;
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return;
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc == nullptr || (soc->soc_flags & SOC_F_BUSY) || !(soc->soc_flags & SOC_F_ATTACHED)) {
        return;
    }
    ++soc->stats.intr_count;
    soc_cmic_read(unit, CMIC_SCHAN_CTRL);
    soc_cmic_read(unit, CMIC_DMA_STAT);

    for (;;) {
        // Read again after each handler, so a source of higher priority that came up meanwhile
        // goes first.
        uint32_t pending = soc_cmic_read(unit, CMIC_IRQ_STAT) & soc->irq_mask;
        if (pending == 0) {
            // In polled mode the register must stay 0, as soc_intr_mask_change leaves it, or the
            // chip would raise its interrupt line as well.
            if ((soc->soc_flags & SOC_F_POLLED) == 0) {
                soc_cmic_write(unit, CMIC_IRQ_MASK, soc->irq_mask);
            }
            return;
        }
        int first = 0;
        // Skips rows that cannot match. With 0x101 pending, no bit of rows 0 to 3 is set, so the
        // search starts at row 4 and finds SCH_MSG_DONE; once that is cleared, 0x100 alone starts
        // at row 11.
        if ((pending & ROWS_0_10) == 0) {
            first = 11;
        } else if ((pending & ROWS_0_3) == 0) {
            first = 4;
        }
        const soc_intr_handler_t *row = nullptr;
        for (int i = first; i < SOC_INTR_HANDLER_COUNT; ++i) {
            if (pending & soc_intr_handlers[i].mask) {
                row = &soc_intr_handlers[i];
                break;
            }
        }
        if (row == nullptr) {
            // Only sources without a handler are pending (bits 22, 23 and 31): nothing would ever
            // clear them, so they are switched off rather than read again for ever.
            uint32_t handled = 0;
            for (const soc_intr_handler_t &h : soc_intr_handlers) handled |= h.mask;
            uint32_t stray = pending & ~handled;
            soc_cm_debug(DK_CM_ERR,
                         "soc_intr unit %d: ERROR can't clear interrupt(s): IRQ=0x%x "
                         "(disabling 0x%x)\n",
                         unit, pending, stray);
            soc_intr_disable(unit, stray);
            continue;
        }
        soc_cm_debug(DK_CM_INTR, "soc_intr unit %d: dispatch %s\n", unit, row->name);
        row->handler(unit, row->data);
        // The source whose dispatch uses up the budget is the one switched off, and the others get
        // a fresh budget.
        if (--budget == 0) {
            soc_cm_debug(DK_CM_ERR,
                         "soc_intr unit %d: ERROR can't clear interrupt(s): IRQ=0x%x "
                         "(disabling 0x%x)\n",
                         unit, pending, row->mask);
            soc_intr_disable(unit, row->mask);
            budget = SOC_INTR_BUDGET;
        }
    }
}

namespace {

// Changes the software mask and the register as one step. sal_splhi keeps soc_intr or another
// thread from changing irq_mask between the read and the write, which would lose one of the
// changes. Disabling 0x8 in a mask of 0x20008 leaves 0x20000 and returns 0x20008.
uint32_t soc_intr_mask_change(int unit, uint32_t set, uint32_t clear) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int s = sal_splhi();
    uint32_t old = soc->irq_mask;
    soc->irq_mask = (old | set) & ~clear;
    soc_cmic_write(unit, CMIC_IRQ_MASK, (soc->soc_flags & SOC_F_POLLED) ? 0 : soc->irq_mask);
    sal_spl(s);
    return old;
}

}  // namespace

uint32_t soc_intr_enable(int unit, uint32_t mask) {
    return soc_intr_mask_change(unit, mask, 0);
}

uint32_t soc_intr_disable(int unit, uint32_t mask) {
    return soc_intr_mask_change(unit, 0, mask);
}

void soc_intr_schan_done(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    // Saved before the write below and before the semaphore is given, so the woken thread finds
    // the status of its own operation.
    soc->schan_result = soc_cmic_read(unit, CMIC_SCHAN_CTRL);
    ++soc->stats.intr_schan_done_count;
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, 1);
    if (soc->schan_intr != nullptr) sal_sem_give(soc->schan_intr);
}

// Logs and counts an S-channel error. Only the opcode MEM_FAIL_NOTIFY, on chips outside CHIP_DOV3,
// is broken down further, by soc_schan_error_type; other opcodes end with the two general lines.
void soc_intr_schan_error(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_pci_analyzer_trigger(unit);
    uint32_t err = soc_cmic_read(unit, CMIC_SCHAN_ERR);
    // The report is read first, because this write clears it.
    soc_cmic_write(unit, CMIC_SCHAN_ERR, 0);
    ++soc->stats.intr_schan_error_count;

    bool dov3 = (soc->info.chip & CHIP_DOV3) != 0;
    uint32_t ve = soc_reg_field_get(unit, CMIC_SCHAN_ERRr, err, dov3 ? ERRBITf : VALIDf);
    uint32_t src = soc_reg_field_get(unit, CMIC_SCHAN_ERRr, err, SRC_PORTf);
    uint32_t dst = soc_reg_field_get(unit, CMIC_SCHAN_ERRr, err, DST_PORTf);
    uint32_t opcode = soc_reg_field_get(unit, CMIC_SCHAN_ERRr, err, OP_CODEf);
    uint32_t err_code = soc_reg_field_get(unit, CMIC_SCHAN_ERRr, err, ERR_CODEf);
    soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: V/E=%d SRC=%d DST=%d ", unit, int(ve), int(src),
                 int(dst));
    soc_cm_debug(DK_CM_ERR, "OPCODE=%d(%s) ERRCODE=0x%x\n", int(opcode),
                 soc_schan_op_name(int(opcode)), err_code);

    if (dov3) {
        soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Unknown reason\n", unit);
    } else if (opcode == MEM_FAIL_NOTIFY) {
        soc_stat_t &st = soc->stats;
        uint32_t mem_fail;
        switch (soc_schan_error_type(unit, err_code)) {
            case 0:
                ++st.err_cfap_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: CFAP oversubscribed\n", unit);
                break;
            case 1:
                ++st.err_sdram_count;
                // The logged GBP index is the slot times 64: slot 0x3 gives 0xc0.
                mem_fail = soc_cmic_read(unit, CMIC_MEM_FAIL);
                soc_cm_debug(DK_CM_ERR,
                             "UNIT %d SCHAN ERROR: SDRAM checksum error, slot=0x%x (GBP index "
                             "0x%x)\n",
                             unit, mem_fail, mem_fail << 6);
                break;
            case 2:
                ++st.err_first_cell_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Unexpected first cell\n", unit);
                break;
            case 3:
                ++st.err_mmu_soft_reset_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: MMU soft reset\n", unit);
                break;
            case 4:
                ++st.err_cbp_cell_crc_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: CBP Cell CRC error\n", unit);
                break;
            case 5:
                ++st.err_cbp_header_parity_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: CBP Header parity error\n", unit);
                break;
            case 6:
                ++st.err_cells_not_in_packet_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: MMU sent cells not in packet\n",
                             unit);
                break;
            case 7:
                ++st.err_mem_parity_count;
                // The failure register is read here, at the time of the error, and the logging is
                // left to a DPC.
                mem_fail = soc_cmic_read(unit, CMIC_MEM_FAIL);
                sal_dpc(_soc_intr_mem_parity_analyze, unit_ptr(unit), unit_ptr(int(src)), nullptr,
                        reinterpret_cast<void *>(uintptr_t(mem_fail)), nullptr);
                break;
            case 8:
                ++st.err_pll_dll_count;
                mem_fail = soc_cmic_read(unit, CMIC_MEM_FAIL);
                sal_dpc(_soc_intr_mem_pdll_analyze, unit_ptr(unit), nullptr, nullptr,
                        reinterpret_cast<void *>(uintptr_t(mem_fail)), nullptr);
                break;
            case 9:
                ++st.err_cell_data_crc_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Cell data CRC error\n", unit);
                break;
            case 10:
                ++st.err_cell_data_crc2_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Cell data CRC error\n", unit);
                break;
            case 11:
                ++st.err_frame_data_crc_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Frame data CRC error\n", unit);
                break;
            case 12:
                ++st.err_cell_ptr_crc_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Cell pointer block CRC error\n",
                             unit);
                break;
            case 13:
                ++st.err_multiple_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Multiple errors: 0x%x\n", unit,
                             err_code);
                break;
            default:
                ++st.err_unknown_mem_count;
                soc_cm_debug(DK_CM_ERR, "UNIT %d SCHAN ERROR: Unknown memory error\n", unit);
                break;
        }
    }

    // Holds the source off for schan_error_block, so a stream of errors cannot keep the processor
    // in this handler; 0 leaves it enabled throughout.
    if (soc->schan_error_block != 0) {
        soc_intr_disable(unit, IRQ_SCHAN_ERR);
        sal_dpc_time(soc->schan_error_block, _soc_sch_error_unblock, unit_ptr(unit), nullptr,
                     nullptr, nullptr, nullptr);
    }
}

// Maps an error code to the kind that soc_intr_schan_error switches on. Groups 0 to 3 hold the
// kind as a number in the low two bits, so 0x6 gives 2. The other known groups have one bit for
// each cause: in group 5, 0x20 gives 7, 0x30 gives 13 for several causes, and 0x40 gives 14 for
// unknown.
int soc_schan_error_type(int unit, uint32_t err_code) {
    struct bit_kind_t {
        uint32_t bit;
        int kind;
    };
    // The same bit means different things by group: 0x10 is kind 6 here, kind 7 in groups 7 and
    // 16, and not tested in groups 6 and 8, where it gives 14.
    static constexpr bit_kind_t groups_5_10[] = {{0x10, 6}, {0x20, 7}, {0x1, 0},
                                                 {0x2, 3},  {0x4, 4},  {0x8, 5}};
    static constexpr bit_kind_t groups_6_8[] = {{0x1, 0}, {0x2, 3}, {0x4, 4}, {0x8, 5}};
    static constexpr bit_kind_t groups_7_16[] = {{0x1, 9},  {0x2, 10}, {0x4, 11},
                                                 {0x8, 12}, {0x10, 7}, {0x20, 8}};
    const bit_kind_t *tests = nullptr;
    int n = 0;
    switch (SOC_INFO(unit).driver_group) {
        case 0:
        case 1:
        case 2:
        case 3:
            return int(err_code & 3u);
        case 5:
        case 10:
            tests = groups_5_10;
            n = 6;
            break;
        case 6:
        case 8:
            tests = groups_6_8;
            n = 4;
            break;
        case 7:
        case 16:
            tests = groups_7_16;
            n = 6;
            break;
        default:
            return 14;
    }
    int kind = 14;
    int bits = 0;
    for (int i = 0; i < n; ++i) {
        if (err_code & tests[i].bit) {
            kind = tests[i].kind;
            ++bits;
        }
    }
    return bits >= 2 ? 13 : kind;
}

void soc_intr_gbp_full(int unit, uint32_t) {
    ++SOC_CONTROL(unit)->stats.intr_gbp_full_count;
    soc_pci_analyzer_trigger(unit);
    // Stays off until soc_intr_enable is called for it, so a lasting condition is counted once
    // rather than on each pass of soc_intr.
    soc_intr_disable(unit, IRQ_GBP_FULL);
}

void soc_intr_link_stat(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_pci_analyzer_trigger(unit);
    ++soc->stats.intr_link_stat_count;
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, 8);
    // Runs at the level of soc_intr, so the callout must not sleep; without one the event is only
    // counted.
    if (soc->link_stat_callout != nullptr) soc->link_stat_callout(unit);
}

void soc_intr_pci_parity(int unit, uint32_t) {
    soc_intr_pci_error(unit, 1);
}

void soc_intr_pci_fatal(int unit, uint32_t) {
    soc_intr_pci_error(unit, 2);
}

void soc_intr_arl_mbuf(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    // Switched off until it is enabled again, so a source that stays pending is not dispatched on
    // each pass of soc_intr.
    soc_intr_disable(unit, IRQ_ARL_MBUF);
    ++soc->stats.intr_arl_mbuf_count;
    soc_intr_arl_notify(soc, soc->arl_mbuf_done);
}

void soc_intr_arl_drop(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_pci_analyzer_trigger(unit);
    soc_intr_disable(unit, IRQ_ARL_MBUF_DROP);
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, 12);
    ++soc->stats.intr_arl_drop_count;
    soc_intr_arl_notify(soc, soc->arl_msg_drop);
}

// Unlike the other ARL handlers, this one leaves its source enabled and relies on the two register
// writes.
void soc_intr_arl_cnt0(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, 6);
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, 7);
    ++soc->stats.intr_arl_cnt0_count;
    soc_intr_arl_notify(soc, soc->arl_dma_cnt0);
}

void soc_intr_arl_xfer(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_intr_disable(unit, IRQ_ARL_DMA_XFER);
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, 13);
    ++soc->stats.intr_arl_xfer_count;
    soc_intr_arl_notify(soc, soc->arl_dma_xfer);
}

void soc_intr_tdma_done(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    // Switched off before the semaphore is given: in the other order, the woken thread could
    // enable the source for its next operation and have that undone here.
    soc_intr_disable(unit, IRQ_TDMA_DONE);
    ++soc->stats.intr_table_dma_count;
    if (soc->table_dma_intr != nullptr) sal_sem_give(soc->table_dma_intr);
}

void soc_intr_tslam_done(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_intr_disable(unit, IRQ_TSLAM_DONE);
    ++soc->stats.intr_tslam_dma_count;
    if (soc->tslam_dma_intr != nullptr) sal_sem_give(soc->tslam_dma_intr);
}

void soc_intr_miim_op(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cmic_write(unit, CMIC_SCHAN_CTRL, 18);
    ++soc->stats.intr_miim_count;
    if (soc->miim_intr != nullptr) sal_sem_give(soc->miim_intr);
}

void soc_intr_stat_dma(int unit, uint32_t) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cmic_write(unit, CMIC_DMA_STAT, 14);
    ++soc->stats.intr_stat_dma_count;
    if (soc->counter_intr != nullptr) sal_sem_give(soc->counter_intr);
}

void soc_intr_i2c(int unit, uint32_t) {
    ++SOC_CONTROL(unit)->stats.intr_i2c_count;
    soc_i2c_intr(unit);
}

// These sources need no handling on this chip family: their rows do nothing.
void soc_intr_bit21(int, uint32_t) {}
void soc_intr_lpm_lo_parity(int, uint32_t) {}
void soc_intr_bit25(int, uint32_t) {}
void soc_intr_bit26(int, uint32_t) {}
void soc_intr_bit27(int, uint32_t) {}

void soc_intr_bit28(int unit, uint32_t) {
    soc_pci_analyzer_trigger(unit);
    if (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) {
        // Switched off before the DPC is queued, so the pending failure does not queue another on
        // each pass of soc_intr.
        soc_intr_disable(unit, IRQ_MEM_FAIL);
        sal_dpc(soc_fb_mmu_parity_error, unit_ptr(unit), nullptr, nullptr, nullptr, nullptr);
    }
}
