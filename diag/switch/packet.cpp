// The diagnostic layer's CPU packet engine: slot tables filled at attach, one-descriptor vectors
// on the chip driver's channel records, completion by the chain-done callback (interrupt-driven
// channels) or by the engine's own poll (polled channels), bounded waits and the DMA reset.
#include "diag/switch/packet.h"

#include <cstdio>
#include <cstring>

#include "diag/switch/filter.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"
#include "soc/chip_family.h"
#include "soc/chip_ids.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/intr.h"

dv_t *diag_tx_dv[DIAG_PKT_SLOTS];
dv_t *diag_rx_dv[DIAG_PKT_SLOTS];
uint8_t *diag_tx_pkt[DIAG_PKT_SLOTS];
uint8_t *diag_rx_pkt[DIAG_PKT_SLOTS];
uint16_t diag_tx_len[DIAG_PKT_SLOTS];
uint16_t diag_pkt_size[DIAG_PKT_SLOTS];
volatile uint8_t diag_tx_done;
volatile uint8_t diag_rx_done;

namespace {

#define DIAG_ASSERT(expr) ((expr) ? (void)0 : _sal_assert(#expr, "qel_dsw_diag", __LINE__))

constexpr int kPolls = 100;
// Set by a complete attach: a slot is never used without its vectors and buffers.
bool attached = false;

// The switch API's receive (the management interface's) shares the default receive channel:
// while it runs, its vectors sit ahead of the engine's and take every frame a test loops back.
// The engine's first send or receive stops it, and the DMA reset that ends every test starts
// it again with the configuration it had.
struct HeldReceive {
    bool held;
    dsw_rx_cfg_t cfg;
};
HeldReceive heldRx{};

void holdSwitchReceive(int unit) {
    if (heldRx.held || dsw_rx_active(unit) <= 0) return;
    dsw_rx_cfg_t cfg{};
    if (dsw_rx_stop(unit, &cfg) < 0) return;
    heldRx.cfg = cfg;
    heldRx.held = true;
}

uint32_t chainDoneIrq(int c) {
    return 0x100u << (2 * c);
}

// Gives back every vector and buffer of the tables.
void releaseSlots(int unit) {
    for (int s = 0; s < DIAG_PKT_SLOTS; ++s) {
        if (diag_tx_dv[s] != nullptr) soc_dma_dv_free(unit, diag_tx_dv[s]);
        if (diag_rx_dv[s] != nullptr) soc_dma_dv_free(unit, diag_rx_dv[s]);
        if (diag_tx_pkt[s] != nullptr) soc_cm_sfree(unit, diag_tx_pkt[s]);
        if (diag_rx_pkt[s] != nullptr) soc_cm_sfree(unit, diag_rx_pkt[s]);
        diag_tx_dv[s] = diag_rx_dv[s] = nullptr;
        diag_tx_pkt[s] = diag_rx_pkt[s] = nullptr;
        diag_tx_len[s] = 0;
        diag_pkt_size[s] = 0;
    }
}

bool allocateSlots(int unit) {
    for (int s = 0; s < DIAG_PKT_SLOTS; ++s) {
        diag_tx_dv[s] = soc_dma_dv_alloc(unit, DV_TX, 1);
        if (diag_tx_dv[s] == nullptr) return false;
        diag_dv_prepare(diag_tx_dv[s]);
        diag_rx_dv[s] = soc_dma_dv_alloc(unit, DV_RX, 1);
        if (diag_rx_dv[s] == nullptr) return false;
        diag_dv_prepare(diag_rx_dv[s]);
    }
    for (int s = 0; s < DIAG_PKT_SLOTS; ++s) {
        diag_tx_len[s] = 0;
        diag_pkt_size[s] = uint16_t(s == DIAG_PKT0 ? DIAG_PKT0_SIZE : DIAG_PKT_SIZE);
        diag_tx_pkt[s] = static_cast<uint8_t *>(soc_cm_salloc(unit, diag_pkt_size[s], "DIAG TX"));
        if (diag_tx_pkt[s] == nullptr) return false;
        diag_rx_pkt[s] = static_cast<uint8_t *>(soc_cm_salloc(unit, diag_pkt_size[s], "DIAG RX"));
        if (diag_rx_pkt[s] == nullptr) return false;
    }
    return true;
}

// Starts the vector on the channel and waits for its flag with up to 100 polls; aborts it when
// the flag never comes. `doneSleep` is the pause after a completion (none for receive).
int runVector(int unit, soc_dma_chan_t *sc, dv_t *dv, volatile uint8_t *done, unsigned doneSleep) {
    *done = 0;
    diag_dma_start(unit, sc->sc_channel, dv);
    for (int i = 0; i < kPolls; ++i) {
        diag_dma_poll_channel(unit, sc->sc_channel);
        if (*done) {
            *done = 0;
            if (doneSleep != 0) sal_usleep(doneSleep);
            return 0;
        }
        sal_usleep(10);
    }
    (void)soc_dma_abort_dv(unit, dv);
    return -1;
}

// A receive into the slot with the flags; "init_rx" when the vector cannot be set up.
int receiveInto(int unit, int slot, uint32_t flags) {
    if (!diag_slot_valid(unit, slot)) return -1;
    soc_dma_chan_t *sc = SOC_CONTROL(unit)->soc_dma_default_rx;
    if (diag_rx_dv_setup(diag_rx_dv[slot], diag_rx_pkt[slot], diag_pkt_size[slot], flags) < 0 ||
        sc == nullptr) {
        diagDSWHooks.message("init_rx\n", 3);
        return -1;
    }
    return runVector(unit, sc, diag_rx_dv[slot], &diag_rx_done, 0);
}

}  // namespace

bool diag_slot_valid(int unit, int slot) {
    return attached && unit == 0 && slot >= 0 && slot < DIAG_PKT_SLOTS;
}

diagResult diagDSW_SOC_attach(int unit) {
    if (unit == DSW_ABSENT_UNIT) return SKIPPED;
    diagResult overall = DONE;
    const diagResult rv =
        dswdiag::step(&overall, "diag_dma_init(unit)", [&] { return diag_dma_init(unit); });
    // The tables hold unit 0's slots only.
    if (unit != 0) return FAILED;
    soc_control_t *soc = SOC_CONTROL(unit);
    soc->soc_dv_size = 1;
    soc->soc_dv_free_max = 128;
    // A second attach gives back the first set before it builds a new one.
    attached = false;
    releaseSlots(unit);
    if (!allocateSlots(unit)) {
        releaseSlots(unit);
        dswdiag::message("diagDSW_SOC_attach: out of DMA memory\n", 3);
        return FAILED;
    }
    attached = true;
    // The filter group is the loopback engines' concern: its result does not change the attach's.
    diagDSWHooks.result("diagFilter_init(unit)", STARTED);
    (void)diagFilter_init(unit);
    diagDSWHooks.result("diagFilter_init(unit)", PASSED);
    return rv;
}

void diag_dv_prepare(dv_t *dv) {
    soc_dma_dv_reset(dv->dv_op, dv);
    dv->dv_flags &= ~DV_F_COMBINE_DCB;
    if (dv->dv_op == DV_TX || dv->dv_op == DV_RX) {
        dv->dv_flags &= ~DV_F_NOTIFY_DSC;
        dv->dv_done_desc = nullptr;
        dv->dv_done_packet = nullptr;
        dv->dv_flags |= DV_F_NOTIFY_CHN;
        dv->dv_done_chain = dv->dv_op == DV_TX ? diag_tx_done_cb : diag_rx_done_cb;
    } else {
        dv->dv_done_desc = nullptr;
        dv->dv_done_packet = nullptr;
        dv->dv_done_chain = nullptr;
    }
}

int diag_tx_dv_setup(dv_t *dv, uint8_t *pkt, int len, int port) {
    diag_dv_prepare(dv);
    const int unit = dv->dv_unit;
    const dcb_op_t *op = SOC_DCB(unit);
    if (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) {
        dcb_t *d = &dv->dv_dcb[0];
        std::memset(d, 0, sizeof(*d));
        op->addr_set(unit, d, pkt);
        op->reqcount_set(d, uint32_t(len));
        op->stat_set(d, 1);
        op->purge_set(d, 0);
        op->chain_set(d, 0);
        op->sg_set(d, 0);
        op->hg_set(d, 1);
        // Module header: start 0xFF; cos 9, priority 0, source module 0, the destination port.
        d->w[2] = 0xFF000000u;
        d->w[3] = 0;
        d->w[4] = 0x900u | uint32_t(port);
        dv->dv_vcnt = 1;
        return 0;
    }
    pbmp_t pbmp{}, empty{};
    diag_pbmp_port(&pbmp, port);
    const uint32_t flags = 0x8u | (uint32_t(SOC_INFO(unit).cmic_port) & 0x3f) << 5 |
                           (uint32_t(Unit2Mod[unit]) & 0x1f) << 11 | 1u << 17;
    static const char kAdd[] =
        "SOC_DCB_ADDTX(unit, dv, (sal_vaddr_t)pkt, len, pbmp, empty, empty, flags, (U32 *)NULL)\n";
    if (dswdiag::traced(kAdd, [&] {
            return op->addtx(dv, pkt, uint32_t(len), pbmp, empty, empty, flags, nullptr);
        }) < 0)
        return -1;
    soc_dma_desc_end_packet(dv);
    return 0;
}

int diag_rx_dv_setup(dv_t *dv, uint8_t *pkt, int size, uint32_t flags) {
    diag_dv_prepare(dv);
    const int unit = dv->dv_unit;
    const dcb_op_t *op = SOC_DCB(unit);
    if (SOC_INFO(unit).chip & CHIP_DOV3) {
        dcb_t *d = &dv->dv_dcb[0];
        std::memset(d, 0, sizeof(*d));
        op->addr_set(unit, d, pkt);
        op->reqcount_set(d, uint32_t(size));
        op->sg_set(d, 0);
        dv->dv_vcnt = 1;
        return 0;
    }
    (void)op->addrx(dv, pkt, uint32_t(size), flags);
    soc_dma_desc_end_packet(dv);
    return 0;
}

void diag_dma_start(int unit, int channel, dv_t *dv) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_dma_chan_t *sc = &soc->soc_channels[channel];
    DIAG_ASSERT(sc->sc_type == dv->dv_op);
    DIAG_ASSERT(!(dv->dv_flags & DV_F_NOTIFY_CHN) || dv->dv_done_chain);
    DIAG_ASSERT(!(dv->dv_flags & DV_F_NOTIFY_DSC) || dv->dv_done_desc);
    const dcb_op_t *op = SOC_DCB(unit);
    dcb_t *d = &dv->dv_dcb[0];
    const int count = int(op->reqcount_get(d));
    void *buf = op->addr_get(unit, d);
    soc_cm_sflush(unit, d, op->dcbsize);
    if (dv->dv_op == DV_RX) {
        soc_cm_sinval(unit, buf, count);
    } else {
        DIAG_ASSERT(dv->dv_op == DV_TX);
        soc_cm_sflush(unit, buf, count);
    }
    dv->dv_channel = int8_t(channel);
    dv->dv_next = nullptr;
    soc->soc_dma_lock = sal_splhi();
    if (sc->sc_q_cnt == 0)
        sc->sc_q = dv;
    else
        sc->sc_q_tail->dv_next = dv;
    sc->sc_q_tail = dv;
    ++sc->sc_q_cnt;
    if (sc->sc_dv_active == nullptr) diag_dma_start_channel(unit, sc);
    sal_spl(soc->soc_dma_lock);
}

void diag_dma_start_channel(int unit, soc_dma_chan_t *sc) {
    // The chip driver's channel start does exactly the engine's: head active, descriptor
    // register, enable, chain-done bit and interrupt.
    _soc_dma_start_channel(unit, sc);
}

void diag_dma_poll_channel(int unit, int channel) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_dma_chan_t *sc = &soc->soc_channels[channel];
    if (!(sc->sc_flags & SOC_DMA_F_POLL) || sc->sc_dv_active == nullptr) return;
    soc->soc_dma_lock = sal_splhi();
    if (soc_cmic_read(unit, CMIC_DMA_STAT) & (0x100u << channel)) {
        diag_dma_done_desc(unit, channel);
        --soc->stats.intr_desc_done_count;
    }
    if (soc_cmic_read(unit, CMIC_DMA_STAT) & (0x10u << channel)) {
        diag_dma_done_chain(unit, channel);
        --soc->stats.intr_chain_done_count;
    }
    sal_spl(soc->soc_dma_lock);
}

void diag_dma_done_desc(int unit, int channel) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_dma_chan_t *sc = &soc->soc_channels[channel];
    dv_t *dv_chain = sc->sc_q;
    dv_t *dv_active = sc->sc_dv_active;
    DIAG_ASSERT(sc->sc_q_cnt);
    DIAG_ASSERT(dv_chain);
    DIAG_ASSERT(dv_active);
    ++soc->stats.intr_desc_done_count;
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(channel) + 8);
    if (dv_chain == nullptr) return;
    sc->sc_dv_active = diag_dma_process_done(unit, dv_chain, dv_active);
}

void diag_dma_done_chain(int unit, int channel) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_dma_chan_t *sc = &soc->soc_channels[channel];
    DIAG_ASSERT(sc->sc_q_cnt > 0);
    DIAG_ASSERT(sc->sc_q != NULL);
    ++soc->stats.intr_chain_done_count;
    dv_t *dv = sc->sc_q;
    if (dv == nullptr) return;
    dv_t *active = sc->sc_dv_active;
    sc->sc_q = dv->dv_next;
    --sc->sc_q_cnt;
    soc_intr_disable(unit, chainDoneIrq(channel));
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(channel));
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(channel) + 8);
    diag_dma_start_channel(unit, sc);
    (void)diag_dma_process_done(unit, dv, active);
    if ((dv->dv_flags & DV_F_NOTIFY_CHN) && dv->dv_done_chain != nullptr)
        dv->dv_done_chain(unit, dv);
}

dv_t *diag_dma_process_done(int unit, dv_t *chain, dv_t *active) {
    if (active == nullptr || active->dv_dcnt != 0) return nullptr;
    soc_control_t *soc = SOC_CONTROL(unit);
    const bool tx = chain->dv_op == DV_TX;
    uint32_t count = 0;
    const int info = SOC_DCB(unit)->intrinfo(unit, &active->dv_dcb[0], tx ? 1 : 0, &count);
    if (info == 0) {
        active->dv_dcnt = 0;
        return active;
    }
    if (tx) {
        soc->stats.dma_tx_bytes += count;
        if (info & 1) ++soc->stats.dma_tx_packets;
    } else {
        soc->stats.dma_rx_bytes += count;
        if (info & 1) ++soc->stats.dma_rx_packets;
    }
    active->dv_dcnt = 1;
    return nullptr;
}

void diag_tx_done_cb(int, dv_t *) {
    diag_tx_done = 1;
}

void diag_rx_done_cb(int, dv_t *) {
    diag_rx_done = 1;
}

int diag_packet_send(int unit, int slot, int port, uint8_t number) {
    if (!diag_slot_valid(unit, slot)) return -1;
    holdSwitchReceive(unit);
    diag_tx_pkt[slot][18] = number;
    soc_dma_chan_t *sc = SOC_CONTROL(unit)->soc_dma_default_tx;
    if (sc == nullptr ||
        diag_tx_dv_setup(diag_tx_dv[slot], diag_tx_pkt[slot], diag_tx_len[slot], port) < 0) {
        diagDSWHooks.message("init_tx\n", 3);
        return -1;
    }
    if (runVector(unit, sc, diag_tx_dv[slot], &diag_tx_done, 8) == 0) return 0;
    char text[48];
    std::snprintf(text, sizeof text, "Timed Out On TX Pkt %d ...\n", slot);
    diagDSWHooks.message(text, 3);
    return -1;
}

int diag_packet_recv(int unit, int slot, uint8_t number) {
    (void)number;
    if (diag_slot_valid(unit, slot)) holdSwitchReceive(unit);
    return receiveInto(unit, slot, 0);
}

int diag_packet_drain(int unit, uint32_t rxFlags) {
    return receiveInto(unit, DIAG_PKT0, rxFlags);
}

int diag_dma_reset(int unit) {
    if (unit != 0 || !attached) return -1;
    // The switch API's receive loses its vectors to the abort: stopped first, started again after.
    // The receive the engine held, or one started since, is started again after the reset.
    dsw_rx_cfg_t cfg = heldRx.cfg;
    bool rxRan = heldRx.held;
    heldRx.held = false;
    if (!rxRan) rxRan = dsw_rx_active(unit) > 0 && dsw_rx_stop(unit, &cfg) >= 0;
    int rv = 0;
    auto keep = [&rv](int r) {
        if (r < 0 && rv == 0) rv = r;
    };
    (void)soc_dma_abort(unit);
    keep(soc_dma_chan_config(unit, 0, DV_NONE, 0));
    keep(soc_dma_chan_config(unit, 1, DV_NONE, 0));
    keep(diag_dma_init(unit));
    keep(soc_dma_chan_config(unit, 0, DV_TX, SOC_DMA_F_MBM | SOC_DMA_F_DEFAULT));
    keep(soc_dma_chan_config(unit, 1, DV_RX, SOC_DMA_F_MBM | SOC_DMA_F_DEFAULT));
    if (rxRan) keep(dsw_rx_start(unit, &cfg));
    return rv;
}
