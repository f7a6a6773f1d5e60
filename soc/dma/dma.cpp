// Packet DMA of a unit.
#include "soc/dma/dma.h"

#include "sal/core/seam.h"
#include "soc/error.h"

void soc_dcb_unit_init(int unit) {
    (void)unit;
    QEL_SEAM("soc_dcb_unit_init: DMA descriptor operations");
}

int soc_dma_detach(int unit) {
    (void)unit;
    QEL_SEAM("soc_dma_detach: packet DMA");
    return SOC_E_UNAVAIL;
}

void soc_dma_done_desc(int unit, int channel) {
    (void)unit;
    (void)channel;
    QEL_SEAM("soc_dma_done_desc: descriptor-done interrupt");
}

void soc_dma_done_chain(int unit, int channel) {
    (void)unit;
    (void)channel;
    QEL_SEAM("soc_dma_done_chain: chain-done interrupt");
}

int soc_dma_attach(int unit, int reset) {
    (void)unit;
    (void)reset;
    QEL_SEAM("soc_dma_attach: DMA channels and vector list");
    // Success until the packet DMA driver lands: a failure would fail the chip initialisation, and
    // the start-up must initialise the chip without packet DMA.
    return SOC_E_NONE;
}

int soc_dma_init(int unit) {
    (void)unit;
    QEL_SEAM("soc_dma_init: DMA engine set-up");
    // Success until the packet DMA driver lands, as soc_dma_attach.
    return SOC_E_NONE;
}

int soc_dma_abort(int unit) {
    (void)unit;
    QEL_SEAM("soc_dma_abort: abort of the active chains");
    return SOC_E_UNAVAIL;
}
