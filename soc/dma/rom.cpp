// Polled single-packet DMA: channel 0 sends one DCB at a time, channel 1 receives into one.
#include <cstring>

#include "sal/core/alloc.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"

namespace {

// One unit's polled state. The two vectors stay allocated between packets while their DCBs change.
// Each vector carries the address of its done flag, so the record must stay in place while DMA
// runs.
struct soc_dma_rom_state_t {
    dv_t *tx_dv;
    int tx_done;  // 1: idle or finished
    dv_t *rx_dv;
    int rx_done;  // 1: a packet is waiting
    int rx_size;
};

soc_dma_rom_state_t rom_state[SOC_MAX_NUM_DEVICES];

// Hands the flag's address to the completion callback through dv_user4.ptr, then starts the
// channel. Both callers reset the vector first, so these fields are filled in after the reset.
int rom_start(int unit, int8_t c, dv_t *dv, int *flag) {
    SAL_ASSERT(dv != nullptr);
    dv->dv_flags |= DV_F_NOTIFY_CHN;
    dv->dv_user4.ptr = flag;
    dv->dv_done_chain = soc_dma_poll_done;
    return soc_dma_start(unit, c, dv);
}

// Arms channel 1 with a fresh DCB and a buffer of rx_size bytes. A failed start frees that DCB and
// nulls dv_dcb, so no stale pointer is left for detach to free again.
int rom_rx_start(int unit) {
    soc_dma_rom_state_t &st = rom_state[unit];
    if (st.rx_dv == nullptr) return SOC_E_INIT;
    soc_dma_dv_reset(DV_RX, st.rx_dv);
    st.rx_dv->dv_dcb = soc_dma_rom_dcb_alloc(unit, st.rx_size);
    if (st.rx_dv->dv_dcb == nullptr) return SOC_E_MEMORY;
    int rv = rom_start(unit, 1, st.rx_dv, &st.rx_done);
    if (rv < 0) {
        soc_dma_rom_dcb_free(unit, st.rx_dv->dv_dcb);
        st.rx_dv->dv_dcb = nullptr;
    }
    return rv;
}

}  // namespace

int soc_dma_rom_init(int unit, int size) {
    int rv = soc_dma_init(unit);
    if (rv < 0) return rv;
    soc_dma_rom_state_t &st = rom_state[unit];
    std::memset(&st, 0, sizeof(st));
    const uint32_t flags = SOC_DMA_F_MBM | SOC_DMA_F_POLL | SOC_DMA_F_DEFAULT;
    (void)soc_dma_chan_config(unit, 0, DV_TX, flags);
    (void)soc_dma_chan_config(unit, 1, DV_RX, flags);
    // Must be set before rom_rx_start, which sizes the receive buffer by it.
    st.rx_size = size;
    dv_t *rx = soc_dma_dv_alloc(unit, DV_RX, 1);
    if (rx == nullptr) return SOC_E_MEMORY;
    dv_t *tx = soc_dma_dv_alloc(unit, DV_TX, 1);
    if (tx == nullptr) {
        soc_dma_dv_free(unit, rx);
        return SOC_E_MEMORY;
    }
    // The DCBs that came with the vectors are given back: receive uses DCBs from
    // soc_dma_rom_dcb_alloc, transmit the one its caller passes.
    soc_cm_sfree(unit, rx->dv_dcb);
    soc_cm_sfree(unit, tx->dv_dcb);
    rx->dv_dcb = nullptr;
    tx->dv_dcb = nullptr;
    st.rx_dv = rx;
    st.tx_dv = tx;
    (void)rom_rx_start(unit);
    st.tx_done = 1;
    return SOC_E_NONE;
}

int soc_dma_rom_detach(int unit) {
    int rv = soc_dma_detach(unit);
    soc_dma_rom_state_t &st = rom_state[unit];
    // Init sets both vectors together, so this test covers tx_dv too. The memset below makes a
    // repeated detach skip the block.
    if (st.rx_dv != nullptr) {
        soc_dma_rom_dcb_free(unit, st.rx_dv->dv_dcb);
        int size = SOC_DCB(unit)->dcbsize;
        st.rx_dv->dv_dcb = static_cast<dcb_t *>(soc_cm_salloc(unit, size, "sdma_dv_alloc"));
        st.tx_dv->dv_dcb = static_cast<dcb_t *>(soc_cm_salloc(unit, size, "sdma_dv_alloc"));
        std::memset(&st, 0, sizeof(st));
    }
    return rv;
}

// Returns a DCB with its own packet buffer, or null with nothing left allocated. The buffer's
// address is kept only in the DCB, where soc_dma_rom_dcb_free reads it back.
dcb_t *soc_dma_rom_dcb_alloc(int unit, int size) {
    const dcb_op_t *op = SOC_DCB(unit);
    auto *dcb = static_cast<dcb_t *>(soc_cm_salloc(unit, op->dcbsize, "soc_dma_rom_dcb_alloc"));
    if (dcb == nullptr) return nullptr;
    void *buf = soc_cm_salloc(unit, size, "soc_dma_rom_dcb_alloc_packet");
    if (buf == nullptr) {
        soc_cm_sfree(unit, dcb);
        return nullptr;
    }
    op->init(dcb);
    op->addr_set(unit, dcb, buf);
    op->reqcount_set(dcb, uint32_t(size));
    op->sg_set(dcb, 0);
    op->chain_set(dcb, 0);
    op->tx_cos_set(dcb, 0);
    op->tx_crc_set(dcb, 1);
    return dcb;
}

int soc_dma_rom_dcb_free(int unit, dcb_t *dcb) {
    if (dcb == nullptr) return SOC_E_NONE;
    void *buf = SOC_DCB(unit)->addr_get(unit, dcb);
    if (buf != nullptr) soc_cm_sfree(unit, buf);
    soc_cm_sfree(unit, dcb);
    return SOC_E_NONE;
}

int soc_dma_rom_tx_start(int unit, dcb_t *dcb) {
    soc_dma_rom_state_t &st = rom_state[unit];
    if (st.tx_dv == nullptr) return SOC_E_INIT;
    soc_dma_dv_reset(DV_TX, st.tx_dv);
    st.tx_dv->dv_dcb = dcb;
    // Cleared before the start, so that a completion arriving at once is not overwritten.
    st.tx_done = 0;
    return rom_start(unit, 0, st.tx_dv, &st.tx_done);
}

// The return value is SOC_E_NONE even while the packet is still going out; only *done tells.
int soc_dma_rom_tx_poll(int unit, int *done) {
    soc_dma_poll(unit, 0);
    *done = static_cast<volatile int &>(rom_state[unit].tx_done);
    return SOC_E_NONE;
}

int soc_dma_rom_tx_abort(int unit) {
    soc_dma_rom_state_t &st = rom_state[unit];
    if (st.tx_done != 0) return SOC_E_NONE;
    st.tx_done = 1;
    return soc_dma_abort_dv(unit, st.tx_dv);
}

// A packet in *out belongs to the caller, who releases it with soc_dma_rom_dcb_free; null means
// none is waiting.
int soc_dma_rom_rx_poll(int unit, dcb_t **out) {
    soc_dma_rom_state_t &st = rom_state[unit];
    *out = nullptr;
    if (st.rx_dv == nullptr) return SOC_E_NONE;
    soc_dma_poll(unit, 1);
    if (static_cast<volatile int &>(st.rx_done)) {
        *out = st.rx_dv->dv_dcb;
        st.rx_dv->dv_dcb = nullptr;
        // Cleared before re-arming, or the next packet's completion could be lost.
        st.rx_done = 0;
        (void)rom_rx_start(unit);
    }
    return SOC_E_NONE;
}
