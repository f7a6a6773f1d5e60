// Interrupt dispatch: the one handler of the chip's interrupt line, the table of its sources in
// priority order, and the unit's enabled-source mask mirrored into CMIC_IRQ_MASK.
#pragma once

#include <cstdint>

// Interrupt sources (bits of CMIC_IRQ_STAT and CMIC_IRQ_MASK).
constexpr uint32_t IRQ_ARL_MBUF = 0x2;
constexpr uint32_t IRQ_ARL_MBUF_DROP = 0x4;
constexpr uint32_t IRQ_GBP_FULL = 0x8;
constexpr uint32_t IRQ_LINK_STAT_MOD = 0x10;
constexpr uint32_t IRQ_ARL_DMA_XFER = 0x20;
constexpr uint32_t IRQ_ARL_DMA_CNT0 = 0x40;
constexpr uint32_t IRQ_PCI_PARITY_ERR = 0x8000;
constexpr uint32_t IRQ_PCI_FATAL_ERR = 0x10000;
constexpr uint32_t IRQ_SCHAN_ERR = 0x20000;
constexpr uint32_t IRQ_I2C_INTR = 0x40000;
constexpr uint32_t IRQ_MIIM_OP_DONE = 0x80000;
constexpr uint32_t IRQ_STAT_ITER_DONE = 0x100000;
constexpr uint32_t IRQ_MEM_FAIL = 0x10000000;
constexpr uint32_t IRQ_TDMA_DONE = 0x20000000;
constexpr uint32_t IRQ_TSLAM_DONE = 0x40000000;

// One row of the dispatch table: the source's bit, its handler and the handler's argument.
struct soc_intr_handler_t {
    uint32_t mask;
    void (*handler)(int unit, uint32_t data);
    uint32_t data;
    const char *name;
};

constexpr int SOC_INTR_HANDLER_COUNT = 29;
extern const soc_intr_handler_t soc_intr_handlers[SOC_INTR_HANDLER_COUNT];

// The interrupt handler; data is the unit number. At interrupt level, or in the polling thread
// with interrupts locked.
void soc_intr(void *data);

// Add or remove sources of the unit; both return the previous mask.
uint32_t soc_intr_enable(int unit, uint32_t mask);
uint32_t soc_intr_disable(int unit, uint32_t mask);

// The kind (0 to 14) of an S-channel error report on chips of the older groups.
int soc_schan_error_type(int unit, uint32_t err_code);

// The handlers of the table.
void soc_intr_pci_parity(int unit, uint32_t data);
void soc_intr_pci_fatal(int unit, uint32_t data);
void soc_intr_schan_error(int unit, uint32_t data);
void soc_intr_gbp_full(int unit, uint32_t data);
void soc_intr_schan_done(int unit, uint32_t data);
void soc_intr_miim_op(int unit, uint32_t data);
void soc_intr_link_stat(int unit, uint32_t data);
void soc_intr_arl_mbuf(int unit, uint32_t data);
void soc_intr_arl_drop(int unit, uint32_t data);
void soc_intr_arl_cnt0(int unit, uint32_t data);
void soc_intr_arl_xfer(int unit, uint32_t data);
void soc_intr_tdma_done(int unit, uint32_t data);
void soc_intr_tslam_done(int unit, uint32_t data);
void soc_intr_bit21(int unit, uint32_t data);
void soc_intr_stat_dma(int unit, uint32_t data);
void soc_intr_i2c(int unit, uint32_t data);
void soc_intr_lpm_lo_parity(int unit, uint32_t data);
void soc_intr_bit25(int unit, uint32_t data);
void soc_intr_bit26(int unit, uint32_t data);
void soc_intr_bit27(int unit, uint32_t data);
void soc_intr_bit28(int unit, uint32_t data);
