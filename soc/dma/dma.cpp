// Packet DMA of a unit: channels, vectors, start, completion and abort.
#include "soc/dma/dma.h"

#include <cstring>

#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "soc/dma/live.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/property.h"

namespace {

constexpr uint32_t DC_ABORT_DMA = 0x4;  // in a channel's control byte

// If _sal_assert returns, execution goes on, which is why several functions repeat the condition
// as an ordinary test with an error return.
#define DMA_ASSERT(expr) ((expr) ? (void)0 : _sal_assert(#expr, "dma", __LINE__))

// Each channel owns two neighbouring interrupt bits: channel 0 has 0x80 here and 0x100 for the
// chain, channel 1 has 0x200 and 0x400.
uint32_t desc_done_irq(int c) {
    return 0x80u << (2 * c);
}
uint32_t chain_done_irq(int c) {
    return 0x100u << (2 * c);
}

// The saved level sits in the control structure, one slot per unit, so the lock cannot nest: a
// second take would overwrite the level to restore. soc_dma_abort_channel, _soc_dma_start_channel
// and soc_dma_tx_purge therefore do not take it themselves.
void dma_lock(soc_control_t *soc) {
    soc->soc_dma_lock = sal_splhi();
}
void dma_unlock(soc_control_t *soc) {
    sal_spl(soc->soc_dma_lock);
}

dcb_t *dcb_of(dv_t *dv, int i) {
    return reinterpret_cast<dcb_t *>(reinterpret_cast<uint8_t *>(dv->dv_dcb) +
                                     i * SOC_DCB(dv->dv_unit)->dcbsize);
}

void free_vector(int unit, dv_t *dv) {
    if (dv->dv_dcb != nullptr) soc_cm_sfree(unit, dv->dv_dcb);
    soc_cm_sfree(unit, dv);
}

}  // namespace

// With reset zero a channel may still be running, so it is aborted before its record is wiped; the
// abort also reads the old sc_type to decide on a purge. A channel that fails to stop ends the
// attach with its error, before soc_dma_init has configured anything.
int soc_dma_attach(int unit, int reset) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc->soc_dv_size = 8;
    soc->soc_dv_free_max = 16;
    soc->stats.dv_alloc_count = 0;
    soc->stats.dv_free_count = 0;
    soc->stats.dv_alloc_queue_count = 0;
    soc->soc_dv_free_cnt = 0;
    soc->soc_dma_default_rx = nullptr;
    soc->soc_dma_default_tx = nullptr;
    soc->soc_max_channels = SOC_DMA_CHANNELS;
    if (soc_feature(unit, soc_feature_txdma_purge) && soc->soc_tx_purge_dcb == nullptr) {
        soc->soc_tx_purge_dcb = static_cast<dcb_t *>(soc_cm_salloc(unit, 64, "tx_purge"));
    }
    soc_cmic_write(unit, CMIC_DMA_CTRL, 0);
    for (int c = 0; c < SOC_DMA_CHANNELS; ++c) {
        if (!reset) {
            dma_lock(soc);
            int rv = soc_dma_abort_channel(unit, int8_t(c));
            dma_unlock(soc);
            if (rv < 0) return rv;
        }
        soc_dma_chan_t &sc = soc->soc_channels[c];
        std::memset(&sc, 0, sizeof(sc));
        sc.sc_type = DV_NONE;
        sc.sc_channel = int8_t(c);
    }
    return soc_dma_init(unit);
}

// The abort may send a purge descriptor from soc_tx_purge_dcb, so that buffer is freed after it.
// soc_dma_abort returns a count of dropped chains, which becomes SOC_E_NONE here.
int soc_dma_detach(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc == nullptr) return SOC_E_NONE;
    int rv = soc_dma_abort(unit);
    _soc_dma_free_list(unit);
    if (soc->soc_tx_purge_dcb != nullptr) {
        soc_cm_sfree(unit, soc->soc_tx_purge_dcb);
        soc->soc_tx_purge_dcb = nullptr;
    }
    return rv < 0 ? rv : SOC_E_NONE;
}

int soc_dma_init(int unit) {
    _soc_dma_free_list(unit);
    soc_cmic_write(unit, CMIC_DMA_CTRL, 0);
    int rv = soc_dma_chan_config(unit, 0, DV_TX, SOC_DMA_F_MBM | SOC_DMA_F_DEFAULT);
    if (rv >= 0) rv = soc_dma_chan_config(unit, 1, DV_RX, SOC_DMA_F_MBM | SOC_DMA_F_DEFAULT);
    if (rv >= 0) rv = soc_dma_chan_config(unit, 2, DV_NONE, SOC_DMA_F_MBM);
    if (rv >= 0) rv = soc_dma_chan_config(unit, 3, DV_NONE, SOC_DMA_F_MBM);
    return rv;
}

// Gives an idle channel a new type and flags. A channel with queued chains is left as it was and
// SOC_E_BUSY returned. Clearing sc_flags also drops SOC_DMA_F_STARTED, so the next start counts as
// the channel's first.
int soc_dma_chan_config(int unit, int8_t c, int8_t type, uint32_t flags) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cm_debug(DK_DMA, "soc_dma_chan_config: c=%d type=%d\n", c, type);
    bool in_range = c >= 0 && c < soc->soc_max_channels;
    DMA_ASSERT(in_range);
    DMA_ASSERT((flags & ~SOC_DMA_F_CALLER) == 0);
    if (!in_range || (flags & ~SOC_DMA_F_CALLER) != 0) return SOC_E_PARAM;
    bool known = type == DV_NONE || type == DV_TX || type == DV_RX;
    DMA_ASSERT(known);
    if (!known) return SOC_E_PARAM;

    soc_dma_chan_t *sc = &soc->soc_channels[c];
    dma_lock(soc);
    if (sc->sc_type != DV_NONE && sc->sc_q_cnt != 0) {
        dma_unlock(soc);
        return SOC_E_BUSY;
    }
    if (soc->soc_dma_default_tx == sc) {
        sc->sc_flags &= uint8_t(~SOC_DMA_F_DEFAULT);
        soc->soc_dma_default_tx = nullptr;
    }
    if (soc->soc_dma_default_rx == sc) {
        sc->sc_flags &= uint8_t(~SOC_DMA_F_DEFAULT);
        soc->soc_dma_default_rx = nullptr;
    }
    sc->sc_q = nullptr;
    sc->sc_dv_active = nullptr;
    sc->sc_q_cnt = 0;
    sc->sc_flags = 0;
    soc_intr_disable(unit, desc_done_irq(c) | chain_done_irq(c));
    // Clears start bit c, descriptor done c + 8 and chain done c + 4, so that an old completion
    // does not fire once the interrupts are enabled below.
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c));
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 8);
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 4);

    // A transmit channel with SOC_DMA_F_MBM, as soc_dma_init sets up channel 0, gives 0x01, and a
    // receive channel with the same flags gives 0. Bit 1 is inverted: it is set when the MBM flag
    // is absent.
    uint32_t byte = 0;
    if (!(flags & SOC_DMA_F_MBM)) byte |= 0x2;
    if (flags & SOC_DMA_F_INTR_ON_DESC) byte |= 0x10;
    if (flags & SOC_DMA_F_TX_DROP) byte |= 0x8;
    if (type == DV_TX) byte |= 0x1;
    bool intr = !(flags & SOC_DMA_F_POLL);
    if (type == DV_TX && (flags & SOC_DMA_F_DEFAULT)) soc->soc_dma_default_tx = sc;
    if (type == DV_RX && (flags & SOC_DMA_F_DEFAULT)) soc->soc_dma_default_rx = sc;
    if (type == DV_NONE) intr = false;
    if (intr) soc_intr_enable(unit, desc_done_irq(c) | chain_done_irq(c));
    sc->sc_type = type;
    uint32_t ctrl = soc_cmic_read(unit, CMIC_DMA_CTRL);
    // One control byte per channel: for channel 1 only bits 8 to 15 are replaced, and the other
    // channels keep their settings.
    ctrl = (ctrl & ~(0xffu << (8 * c))) | (byte << (8 * c));
    soc_cmic_write(unit, CMIC_DMA_CTRL, ctrl);
    sc->sc_flags = uint8_t(flags);
    dma_unlock(soc);
    return SOC_E_NONE;
}

int soc_dma_chan_dvt_get(int unit, int8_t c) {
    return SOC_CONTROL(unit)->soc_channels[c].sc_type;
}

// A negative c selects the default channel of the vector's operation, which is null when none is
// configured. An explicit channel must have the type dv_op, so a receive vector cannot end up on a
// transmit channel.
soc_dma_chan_t *soc_dma_channel(int unit, int8_t c, dv_t *dv) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (c < 0) {
        if (dv->dv_op == DV_TX) return soc->soc_dma_default_tx;
        if (dv->dv_op == DV_RX) return soc->soc_dma_default_rx;
        return nullptr;
    }
    if (c >= soc->soc_max_channels) return nullptr;
    soc_dma_chan_t *sc = &soc->soc_channels[c];
    return sc->sc_type == dv->dv_op ? sc : nullptr;
}

// Small requests are raised to soc_dv_size, so 3 becomes 8 and can be met from the free list,
// while 20 goes to the allocator. A cached vector keeps its descriptor array, dv_unit and dv_cnt,
// which is why those are set only on the fresh path. Returns null when memory runs out, with
// nothing left allocated.
dv_t *soc_dma_dv_alloc(int unit, int8_t op, int cnt) {
    soc_control_t *soc = SOC_CONTROL(unit);
    DMA_ASSERT(cnt > 0);
    if (cnt < soc->soc_dv_size) cnt = soc->soc_dv_size;
    dv_t *dv = nullptr;
    dma_lock(soc);
    ++soc->stats.dv_alloc_count;
    if (cnt == soc->soc_dv_size && soc->soc_dv_free != nullptr) {
        dv = soc->soc_dv_free;
        soc->soc_dv_free = dv->dv_chain;
        --soc->soc_dv_free_cnt;
        ++soc->stats.dv_alloc_queue_count;
    }
    dma_unlock(soc);
    if (dv == nullptr) {
        dv = static_cast<dv_t *>(soc_cm_salloc(unit, int(sizeof(dv_t)), "soc_dma_dv_alloc"));
        if (dv == nullptr) return nullptr;
        std::memset(dv, 0, sizeof(*dv));
        dv->dv_dcb = static_cast<dcb_t *>(
            soc_cm_salloc(unit, cnt * SOC_DCB(unit)->dcbsize, "sdma_dv_alloc"));
        if (dv->dv_dcb == nullptr) {
            soc_cm_sfree(unit, dv);
            return nullptr;
        }
        dv->dv_unit = unit;
        dv->dv_cnt = cnt;
    }
    // The combine bit follows the operation, for a vector from the free list too.
    dv->dv_flags = op == DV_TX ? DV_F_COMBINE_DCB : 0;
    // soc_dma_dv_reset does not touch the callbacks, so a recycled vector would otherwise call
    // those of its last user.
    dv->dv_done_packet = nullptr;
    dv->dv_done_desc = nullptr;
    dv->dv_done_chain = nullptr;
    dv->dv_magic = DV_MAGIC_NUMBER;
    soc_dma_dv_reset(op, dv);
    soc_dma_live_set(SOC_DMA_LIVE_DV, dv, true);
    return dv;
}

// Keeps up to soc_dv_free_max vectors of the standard size, linked through dv_chain; the rest go
// back to the allocator. Vectors joined behind this one are not released with it, and the link may
// be overwritten here, so the caller must read dv_chain first.
void soc_dma_dv_free(int unit, dv_t *dv) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_dma_live_set(SOC_DMA_LIVE_DV, dv, false);
    dma_lock(soc);
    ++soc->stats.dv_free_count;
    DMA_ASSERT(dv->dv_magic == DV_MAGIC_NUMBER);
    // A cleared magic makes soc_dma_dv_valid fail and trips the assertion above if a cached vector
    // is freed twice.
    dv->dv_magic = 0;
    if (dv->dv_cnt == soc->soc_dv_size && soc->soc_dv_free_cnt < soc->soc_dv_free_max) {
        dv->dv_chain = soc->soc_dv_free;
        soc->soc_dv_free = dv;
        ++soc->soc_dv_free_cnt;
        dma_unlock(soc);
        return;
    }
    dma_unlock(soc);
    free_vector(unit, dv);
}

// Empties a vector for reuse. The descriptor array, dv_cnt, the callbacks and the combine flag
// stay, but the notify flags go, so notification has to be asked for again after a reset. A
// dv_channel of -1 means not started, which soc_dma_abort_dv relies on.
void soc_dma_dv_reset(int8_t op, dv_t *dv) {
    dv->dv_op = op;
    dv->dv_channel = -1;
    dv->dv_vcnt = 0;
    dv->dv_dcnt = 0;
    dv->dv_flags &= ~(DV_F_NOTIFY_DSC | DV_F_NOTIFY_CHN);
    dv->dv_chain = nullptr;
    // Each user word cleared whole: a pointer is 8 bytes on the 64-bit host.
    dv->dv_user1.whole = 0;
    dv->dv_user2.whole = 0;
    dv->dv_user3.whole = 0;
    dv->dv_user4.whole = 0;
    std::memset(&dv->dv_tx_param, 0, sizeof(dv->dv_tx_param));
}

int soc_dma_dv_valid(dv_t *dv) {
    return dv->dv_magic == DV_MAGIC_NUMBER;
}

// Receive vectors ignore the bitmaps and hgh. The result is the count of free descriptors, so 0 is
// a success that filled the last slot and only a negative value is an error.
int soc_dma_desc_add(dv_t *dv, void *addr, uint16_t cnt, pbmp_t l2, pbmp_t ut, pbmp_t l3,
                     uint32_t flags, uint32_t *hgh) {
    const dcb_op_t *op = SOC_DCB(dv->dv_unit);
    if (dv->dv_op == DV_TX) return op->addtx(dv, addr, cnt, l2, ut, l3, flags, hgh);
    return op->addrx(dv, addr, cnt, flags);
}

// dcb_intrinfo takes the cleared bit as the end of a transmitted packet. Without this call the
// packet would be neither counted nor reported, and the next adjacent buffer could be merged into
// it.
void soc_dma_desc_end_packet(dv_t *dv) {
    if (dv->dv_vcnt > 0) SOC_DCB(dv->dv_unit)->sg_set(dcb_of(dv, dv->dv_vcnt - 1), 0);
}

// Spends one slot on a descriptor that sends the engine on to the array at dcbs, and sets the
// chain bit of the one before it so that the engine gets there.
int soc_dma_rld_desc_add(dv_t *dv, void *dcbs) {
    const dcb_op_t *op = SOC_DCB(dv->dv_unit);
    if (dv->dv_vcnt == dv->dv_cnt) return SOC_E_FULL;
    if (dv->dv_vcnt > 0) op->chain_set(dcb_of(dv, dv->dv_vcnt - 1), 1);
    dcb_t *d = dcb_of(dv, dv->dv_vcnt);
    op->init(d);
    op->reload_set(d, 1);
    op->addr_set(dv->dv_unit, d, dcbs);
    ++dv->dv_vcnt;
    return dv->dv_cnt - dv->dv_vcnt;
}

// Links dv_src behind the last vector of dv_list twice: a reload descriptor leads the engine to
// the new descriptor array, and dv_chain leads the software loops to the vector. The last vector
// needs one free slot for this, or SOC_E_FULL comes back with nothing changed.
int soc_dma_dv_join(dv_t *dv_list, dv_t *dv_src) {
    DMA_ASSERT(dv_list != nullptr && dv_src != nullptr);
    if (dv_list == nullptr || dv_src == nullptr) return SOC_E_PARAM;
    dv_t *last = dv_list;
    while (last->dv_chain != nullptr) last = last->dv_chain;
    if (last->dv_vcnt == last->dv_cnt) return SOC_E_FULL;
    // Completion uses only the callbacks of the first vector, so different ones on dv_src would be
    // ignored.
    DMA_ASSERT(dv_list->dv_done_chain == dv_src->dv_done_chain);
    DMA_ASSERT(dv_list->dv_done_desc == dv_src->dv_done_desc);
    const dcb_op_t *op = SOC_DCB(last->dv_unit);
    dcb_t *d = dcb_of(last, last->dv_vcnt);
    op->init(d);
    op->addr_set(last->dv_unit, d, dv_src->dv_dcb);
    op->reload_set(d, 1);
    op->chain_set(d, 1);
    if (last->dv_vcnt > 0) op->chain_set(dcb_of(last, last->dv_vcnt - 1), 1);
    ++last->dv_vcnt;
    last->dv_chain = dv_src;
    return SOC_E_NONE;
}

void soc_dma_dv_pkt_init(dv_t *dv, pbmp_t l2, pbmp_t ut, pbmp_t l3, int cos, int crc) {
    dv_tx_param_t &p = dv->dv_tx_param;
    std::memset(&p, 0, sizeof(p));
    p.cos = uint8_t(cos);
    p.prio = uint8_t(cos);
    if (crc) p.flags |= SOC_DMA_TX_F_CRC;
    p.l2pbm = l2;
    p.utpbm = ut;
    p.l3pbm = l3;
    const soc_persist_t *sop = SOC_PERSIST(dv->dv_unit);
    p.src_mod = uint8_t(sop->default_src_mod);
    p.src_port = uint8_t(sop->default_src_port);
    p.pfm = uint8_t(sop->default_pfm);
}

void _soc_dma_free_list(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    dma_lock(soc);
    // The list is detached under the lock and freed outside it, so an allocation in between finds
    // an empty list and not a vector about to be freed.
    dv_t *list = soc->soc_dv_free;
    soc->soc_dv_free = nullptr;
    soc->soc_dv_free_cnt = 0;
    dma_unlock(soc);
    while (list != nullptr) {
        dv_t *next = list->dv_chain;
        free_vector(unit, list);
        list = next;
    }
}

// Start and completion.

int soc_dma_start(int unit, int8_t c, dv_t *chain) {
    soc_dma_chan_t *sc = soc_dma_channel(unit, c, chain);
    if (sc == nullptr) return SOC_E_RESOURCE;
    _soc_dma_start(unit, sc, chain);
    return SOC_E_NONE;
}

// The caches are settled before queueing, as the engine may read the descriptors as soon as the
// channel starts. Descriptors and transmit data are flushed to memory, and receive buffers are
// invalidated so that stale lines cannot hide received data. The caller must leave the chain alone
// until it completes or is aborted.
void _soc_dma_start(int unit, soc_dma_chan_t *sc, dv_t *chain) {
    soc_control_t *soc = SOC_CONTROL(unit);
    DMA_ASSERT(sc->sc_type == chain->dv_op);
    DMA_ASSERT(!(chain->dv_flags & DV_F_NOTIFY_CHN) || chain->dv_done_chain != nullptr);
    DMA_ASSERT(!(chain->dv_flags & DV_F_NOTIFY_DSC) || chain->dv_done_desc != nullptr);
    if (soc_cm_debug_check(DK_DMA)) soc_dma_dump_dv(unit, "dma (before): ", chain);
    const dcb_op_t *op = SOC_DCB(unit);
    for (dv_t *dv = chain; dv != nullptr; dv = dv->dv_chain) {
        soc_cm_sflush(unit, dv->dv_dcb, dv->dv_vcnt * op->dcbsize);
        for (int i = 0; i < dv->dv_vcnt; ++i) {
            dcb_t *d = dcb_of(dv, i);
            int len = int(op->reqcount_get(d));
            void *buf = op->addr_get(unit, d);
            if (chain->dv_op == DV_RX) {
                soc_cm_sinval(unit, buf, len);
            } else {
                DMA_ASSERT(chain->dv_op == DV_TX);
                soc_cm_sflush(unit, buf, len);
            }
        }
    }
    chain->dv_channel = sc->sc_channel;
    dma_lock(soc);
    // dv_next links whole chains in the channel queue, unlike dv_chain, which links the vectors of
    // one chain.
    chain->dv_next = nullptr;
    if (sc->sc_q == nullptr) {
        sc->sc_q = chain;
    } else {
        sc->sc_q_tail->dv_next = chain;
    }
    sc->sc_q_tail = chain;
    ++sc->sc_q_cnt;
    if (sc->sc_dv_active == nullptr) _soc_dma_start_channel(unit, sc);
    dma_unlock(soc);
}

// Starts the head of the queue, or leaves the channel idle with sc_dv_active null when the queue
// is empty.
void _soc_dma_start_channel(int unit, soc_dma_chan_t *sc) {
    int c = sc->sc_channel;
    sc->sc_dv_active = sc->sc_q;
    if (sc->sc_q == nullptr) {
        sc->sc_q_tail = nullptr;
        return;
    }
    // The address must be in place before the start command. Bit 7 of a value written to
    // CMIC_DMA_STAT means set instead of clear, so 0x82 starts channel 2.
    soc_cmic_write(unit, CMIC_DMA_DESC0 + 4u * uint32_t(c), soc_cm_l2p(unit, sc->sc_q->dv_dcb));
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) | 0x80u);
    if (!(sc->sc_flags & SOC_DMA_F_STARTED)) {
        sc->sc_flags |= SOC_DMA_F_STARTED;
    } else {
        // soc_dma_done_chain leaves the chain done bit latched and its interrupt off. The bit is
        // cleared before the interrupt is enabled below, or the old latch would report the new
        // chain as finished.
        soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 4);
    }
    if (!(sc->sc_flags & SOC_DMA_F_POLL)) soc_intr_enable(unit, chain_done_irq(c));
}

// Handles finished descriptors from where the last call stopped. With dv_dcnt 3 of 8 and
// descriptors 3 and 4 done, it takes those two, stores 5 and returns this vector, and the next
// call goes on at 5. Null means that the whole chain is finished. Callbacks come from the first
// vector but are passed the vector that holds the descriptor.
dv_t *soc_dma_process_done_desc(int unit, dv_t *chain, dv_t *dv) {
    soc_control_t *soc = SOC_CONTROL(unit);
    const dcb_op_t *op = SOC_DCB(unit);
    int tx = chain->dv_op == DV_TX;
    for (; dv != nullptr; dv = dv->dv_chain) {
        soc_cm_sinval(unit, dv->dv_dcb, dv->dv_vcnt * op->dcbsize);
        for (int i = dv->dv_dcnt; i < dv->dv_vcnt; ++i) {
            dcb_t *d = dcb_of(dv, i);
            uint32_t count = 0;
            int info = op->intrinfo(unit, d, tx, &count);
            if (info == 0) {
                dv->dv_dcnt = i;
                return dv;
            }
            if ((chain->dv_flags & DV_F_NOTIFY_DSC) && chain->dv_done_desc != nullptr) {
                chain->dv_done_desc(unit, dv, d);
            }
            if (tx) {
                soc->stats.dma_tx_bytes += count;
                if (info & 1) {
                    if (chain->dv_done_packet != nullptr) chain->dv_done_packet(unit, dv, d);
                    ++soc->stats.dma_tx_packets;
                }
            } else {
                soc->stats.dma_rx_bytes += count;
                if (info & 1) {
                    if (chain->dv_done_packet != nullptr) chain->dv_done_packet(unit, dv, d);
                    ++soc->stats.dma_rx_packets;
                } else if (count >= 48 && chain->dv_done_packet != nullptr) {
                    // A receive descriptor that does not end its packet is still handed over when
                    // it holds at least 48 bytes, but it is not counted as a packet.
                    chain->dv_done_packet(unit, dv, d);
                }
            }
        }
        dv->dv_dcnt = dv->dv_vcnt;
    }
    return nullptr;
}

void soc_dma_done_desc(int unit, int c) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_dma_chan_t *sc = &soc->soc_channels[c];
    DMA_ASSERT(sc->sc_q_cnt != 0 && sc->sc_q != nullptr && sc->sc_dv_active != nullptr);
    ++soc->stats.intr_desc_done_count;
    // Cleared before the scan: a descriptor that finishes during it sets the bit again, so no
    // completion is lost.
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 8);
    if (sc->sc_q == nullptr || sc->sc_dv_active == nullptr) return;
    sc->sc_dv_active = soc_dma_process_done_desc(unit, sc->sc_q, sc->sc_dv_active);
}

// Retires the head of the queue. The next chain is started before the remaining callbacks of the
// finished one run, so the channel does not idle meanwhile.
void soc_dma_done_chain(int unit, int c) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_dma_chan_t *sc = &soc->soc_channels[c];
    DMA_ASSERT(sc->sc_q_cnt > 0 && sc->sc_q != nullptr);
    ++soc->stats.intr_chain_done_count;
    dv_t *chain = sc->sc_q;
    if (chain == nullptr) {
        soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 4);  // a stray latch: drop it
        return;
    }
    // Saved now, because _soc_dma_start_channel points sc_dv_active at the next chain. If
    // soc_dma_done_desc has already handled every descriptor this is null, and the scan below does
    // nothing, so none is reported twice.
    dv_t *active = sc->sc_dv_active;
    sc->sc_q = chain->dv_next;
    --sc->sc_q_cnt;
    soc_intr_disable(unit, chain_done_irq(c));
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c));
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 8);
    _soc_dma_start_channel(unit, sc);
    soc_dma_process_done_desc(unit, chain, active);
    if (chain->dv_flags & DV_F_NOTIFY_CHN) {
        if (chain->dv_done_chain != nullptr) {
            // The last use of chain here, so the callback may free or reuse it.
            chain->dv_done_chain(unit, chain);
        } else {
            soc_cm_debug(DK_WARN, "_soc_dma_done_chain: NULL callback: unit=%d chain=%p\n", unit,
                         static_cast<void *>(chain));
        }
    }
}

// Stands in for the interrupts on channels with SOC_DMA_F_POLL, and runs the callbacks with the
// lock held. The null test also keeps a chain done bit left latched on an idle channel from being
// taken for a new completion. The counters are stepped back so that the interrupt statistics leave
// out polled completions.
void soc_dma_poll_channel(int unit, int c) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_dma_chan_t *sc = &soc->soc_channels[c];
    if (!(sc->sc_flags & SOC_DMA_F_POLL) || sc->sc_dv_active == nullptr) return;
    dma_lock(soc);
    if (soc_cmic_read(unit, CMIC_DMA_STAT) & (1u << (8 + c))) {
        soc_dma_done_desc(unit, c);
        --soc->stats.intr_desc_done_count;
    }
    if (soc_cmic_read(unit, CMIC_DMA_STAT) & (1u << (4 + c))) {
        soc_dma_done_chain(unit, c);
        --soc->stats.intr_chain_done_count;
    }
    dma_unlock(soc);
}

void soc_dma_poll(int unit, int c) {
    soc_control_t *soc = SOC_CONTROL(unit);
    DMA_ASSERT(c < soc->soc_max_channels);
    if (c >= soc->soc_max_channels) return;
    if (c >= 0) {
        soc_dma_poll_channel(unit, c);
        return;
    }
    for (int i = 0; i < soc->soc_max_channels; ++i) soc_dma_poll_channel(unit, i);
}

void soc_dma_wait_done(int, dv_t *chain) {
    sal_sem_give(static_cast<sal_sem_id>(chain->dv_user4.ptr));
}

void soc_dma_poll_done(int, dv_t *chain) {
    *static_cast<volatile int *>(chain->dv_user4.ptr) = 1;
}

// Sends a chain on the default channel of its operation and waits for its end. It overwrites
// dv_user4, dv_done_chain and the notify flags, and does so before the start, since the chain may
// complete before _soc_dma_start returns. A usec of -1 sets no limit.
int soc_dma_wait_timeout(int unit, dv_t *chain, int usec) {
    soc_dma_chan_t *sc = soc_dma_channel(unit, -1, chain);
    if (sc == nullptr) return SOC_E_RESOURCE;
    bool polled = (sc->sc_flags & SOC_DMA_F_POLL) != 0;
    volatile int done = 0;
    sal_sem_id sem = nullptr;
    if (!polled) {
        sem = sal_sem_create("dv_sem", 1, 0);
        if (sem == nullptr) return SOC_E_MEMORY;
        chain->dv_user4.ptr = sem;
        chain->dv_done_chain = soc_dma_wait_done;
    } else {
        chain->dv_user4.ptr = const_cast<int *>(&done);
        chain->dv_done_chain = soc_dma_poll_done;
    }
    chain->dv_flags |= DV_F_NOTIFY_CHN;
    chain->dv_flags &= ~DV_F_NOTIFY_DSC;
    _soc_dma_start(unit, sc, chain);
    uint32_t start = sal_time_usecs();
    int rv = SOC_E_NONE;
    if (!polled) {
        // The limit holds here too: a chain that never ends is aborted.
        if (sal_sem_take(sem, usec) != 0) {
            // The chain must leave the queue before the semaphore is destroyed, or a late
            // completion would give a dead one.
            soc_dma_abort_dv(unit, chain);
            rv = SOC_E_TIMEOUT;
        }
        sal_sem_destroy(sem);
        return rv;
    }
    while (!done) {
        soc_dma_poll(unit, sc->sc_channel);
        // The signed difference stays right when the counter wraps: start 0xffffff00 and now 0x100
        // give 512. The !done test spares a chain that completed in the last poll. As done lives
        // in this stack frame, the chain is aborted before returning.
        if (usec != -1 && !done && int32_t(sal_time_usecs() - start) > usec) {
            soc_dma_abort_dv(unit, chain);
            return SOC_E_TIMEOUT;
        }
    }
    return rv;
}

int soc_dma_wait(int unit, dv_t *chain) {
    return soc_dma_wait_timeout(unit, chain, -1);
}

// Aborts.

int soc_dma_abort_channel(int unit, int8_t c) {
    // Stops the hardware only: the queue is left for the caller to put right. The caller must hold
    // the lock.
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cm_debug(DK_DMA, "soc_dma_abort_channel: c=%d\n", c);
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c));
    uint32_t ctrl = soc_cmic_read(unit, CMIC_DMA_CTRL);
    uint32_t abort_bit = DC_ABORT_DMA << (8 * c);
    DMA_ASSERT((ctrl & abort_bit) == 0);
    soc_cmic_write(unit, CMIC_DMA_CTRL, ctrl | abort_bit);
    // With the default of 500000 and steps of 1000 the status is read up to 501 times, about half
    // a second of busy waiting.
    int limit = soc_property_get(unit, "pdma_timeout_usec", 500000);
    uint32_t active = 1u << (18 + c);
    bool still = true;
    while (limit >= 0) {
        if (!(soc_cmic_read(unit, CMIC_DMA_STAT) & active)) {
            still = false;
            break;
        }
        sal_udelay(1000);
        limit -= 1000;
    }
    int rv = SOC_E_NONE;
    if (still) {
        soc_cm_debug(DK_ERR, "soc_dma_abort_channel unit %d: channel %d abort timeout\n", unit, c);
        rv = SOC_E_TIMEOUT;
    }
    // The abort bit is taken back even after a timeout, or the assertion above would trip on the
    // next abort.
    soc_cmic_write(unit, CMIC_DMA_CTRL, ctrl & ~abort_bit);
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 8);
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 4);
    if (rv >= 0 && soc->soc_channels[c].sc_type == DV_TX) rv = soc_dma_tx_purge(unit, c);
    return rv;
}

// Takes one chain out of its queue without a chain callback. Only the head can be on the hardware,
// so only that case stops the channel and starts the next chain. SOC_E_TIMEOUT is also the answer
// when the chain is not queued, for example because it has already completed.
int soc_dma_abort_dv(int unit, dv_t *chain) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int rv = SOC_E_TIMEOUT;
    dma_lock(soc);
    int c = chain->dv_channel;
    if (c >= 0 && c < soc->soc_max_channels && soc->soc_channels[c].sc_q != nullptr) {
        soc_dma_chan_t *sc = &soc->soc_channels[c];
        if (sc->sc_q == chain) {
            rv = soc_dma_abort_channel(unit, int8_t(c));
            sc->sc_q = chain->dv_next;
            --sc->sc_q_cnt;
            _soc_dma_start_channel(unit, sc);
        } else {
            for (dv_t *p = sc->sc_q; p->dv_next != nullptr; p = p->dv_next) {
                if (p->dv_next != chain) continue;
                p->dv_next = chain->dv_next;
                // Without this the next _soc_dma_start would append behind a chain that is no
                // longer queued, and its own chain would be lost.
                if (sc->sc_q_tail == chain) sc->sc_q_tail = p;
                --sc->sc_q_cnt;
                rv = SOC_E_NONE;
                break;
            }
        }
    }
    dma_unlock(soc);
    return rv;
}

// Returns the number of chains dropped, not a status. The results of the single aborts are
// ignored, so a stuck channel does not keep the others from being emptied. No callback runs and no
// vector is freed; that stays with the owner.
int soc_dma_abort(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int count = 0;
    dma_lock(soc);
    for (int c = 0; c < soc->soc_max_channels; ++c) {
        soc_dma_chan_t *sc = &soc->soc_channels[c];
        (void)soc_dma_abort_channel(unit, int8_t(c));
        while (sc->sc_q != nullptr) {
            dv_t *chain = sc->sc_q;
            DMA_ASSERT(chain->dv_channel >= 0);
            chain->dv_channel = int8_t(-chain->dv_channel);
            sc->sc_q = chain->dv_next;
            --sc->sc_q_cnt;
            ++count;
        }
        sc->sc_dv_active = nullptr;
        sc->sc_q_tail = nullptr;
        DMA_ASSERT(sc->sc_q == nullptr && sc->sc_q_cnt == 0);
    }
    dma_unlock(soc);
    return count;
}

// Pushes one purge descriptor through a stopped transmit channel, bypassing its queue, and polls
// for the end. Without the feature or the buffer it does nothing and reports success.
int soc_dma_tx_purge(int unit, int8_t c) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (!soc_feature(unit, soc_feature_txdma_purge) || soc->soc_tx_purge_dcb == nullptr) {
        return SOC_E_NONE;
    }
    dv_t dv;
    std::memset(&dv, 0, sizeof(dv));
    dv.dv_unit = unit;
    dv.dv_dcb = soc->soc_tx_purge_dcb;
    dv.dv_op = DV_TX;
    dv.dv_channel = c;
    dv.dv_cnt = 1;
    const dcb_op_t *op = SOC_DCB(unit);
    pbmp_t all = SOC_INFO(unit).all.bitmap;
    // The 64-byte buffer serves twice, as the 44-byte descriptor and as the data it points to.
    // dv_flags is zero, so no merge is tried.
    int rv = op->addtx(&dv, soc->soc_tx_purge_dcb, 64, all, all, all, SOC_DMA_PURGE, nullptr);
    if (rv < 0) return rv;
    op->sg_set(dv.dv_dcb, 0);
    soc_cm_sflush(unit, dv.dv_dcb, op->dcbsize);
    uint32_t ctrl = soc_cmic_read(unit, CMIC_DMA_CTRL);
    // Bit 0 of the channel's byte selects transmit; the saved ctrl is written back at the end.
    soc_cmic_write(unit, CMIC_DMA_CTRL, ctrl | (1u << (8 * c)));
    soc_cmic_write(unit, CMIC_DMA_DESC0 + 4u * uint32_t(c), soc_cm_l2p(unit, dv.dv_dcb));
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) | 0x80u);
    unsigned step = (sal_boot_flags_get() & BOOT_F_SIMULATED) ? 1000 : 10;
    uint32_t both = (1u << (8 + c)) | (1u << (4 + c));
    uint32_t start = sal_time_usecs();
    rv = SOC_E_NONE;
    for (;;) {
        sal_udelay(step);
        // Both descriptor done and chain done must be set, 0x110 for channel 0. The limit of 10000
        // microseconds is tested after the status, so a purge that ends late but before the read
        // still succeeds.
        if ((soc_cmic_read(unit, CMIC_DMA_STAT) & both) == both) break;
        if (int32_t(sal_time_usecs() - start) > 10000) {
            rv = SOC_E_TIMEOUT;
            break;
        }
    }
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c));
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 8);
    soc_cmic_write(unit, CMIC_DMA_STAT, uint32_t(c) + 4);
    soc_cmic_write(unit, CMIC_DMA_CTRL, ctrl);
    return rv;
}
