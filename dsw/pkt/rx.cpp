// Receive control: the receive state of each unit and of the system, the configuration with its
// defaults and checks, the set-up of the DMA channels with their vectors and packets, the start of
// the receive thread, and stop, clean-up and clear.
#include "dsw/pkt/rx.h"

#include <cstring>

#include "dsw/control.h"
#include "dsw/family.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/chip_family.h"
#include "soc/dma/live.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/property.h"

rx_ctl_t *rx_ctl[DSW_RX_UNITS];
rx_globals_t rx_globals;
int dsw_rx_token_check_us = 100000;

const dsw_rx_cfg_t dsw_rx_default_cfg = {
    13312,
    4,
    1000,
    0,
    {{0, 0, 0, 0}, {4, 1000, 0, 0xff}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    dsw_rx_pool_alloc,
    dsw_rx_pool_free,
    0,
};

const char *const dsw_rx_dv_state_names[6] = {"Needs Fill", "Filled",     "Scheduled",
                                              "Active",     "Chain Done", "Error"};

namespace {

constexpr uint32_t kCmicConfig = 0x10c;
constexpr uint32_t kCmicCosCtrlRx = 0x180;
constexpr uint32_t kCosRxEn = 1u << 24;
constexpr int kThreadStack = 16384;

bool unit_ok(int unit) {
    return unit >= 0 && unit < DSW_RX_UNITS;
}

// Creates the unit's receive state when it has none: 0 or the error of the public init.
int rx_init_check(int unit) {
    return RX_INIT_DONE(unit) ? SOC_E_NONE : dsw_rx_init(unit);
}

void rx_dcb_per_pkt_init(int unit) {
    rx_ctl_t *ctl = RX_CTL(unit);
    for (int c = 0; c < DSW_RX_CHANNELS; ++c) {
        int n = 1;
        if (ctl->cfg.chan_cfg[c].flags & DSW_RX_CHAN_F_SPLIT_HDR) n = rx_sl_tagged(unit) ? 4 : 3;
        ctl->chan_ctl[c].dcb_per_pkt = n;
    }
}

void rx_user_cfg_check(int unit) {
    dsw_rx_cfg_t &cfg = RX_CTL(unit)->cfg;
    int active = 0;
    for (int c = 0; c < DSW_RX_CHANNELS; ++c) {
        int &chains = cfg.chan_cfg[c].chains;
        if (chains == 0) continue;
        if (chains < 0) {
            soc_cm_debug(DK_WARN, "rx_config %d %d: Warning: chains < 0.", unit, c);
            chains = 0;
        } else if (chains > DSW_RX_CHAINS_MAX) {
            soc_cm_debug(DK_WARN, "rx_config %d %d: Warning: Bad chain cnt %d.  Now %d.\n", unit, c,
                         chains, DSW_RX_CHAINS_MAX);
            chains = DSW_RX_CHAINS_MAX;
        }
        if (chains > 0) ++active;
    }
    if (cfg.pkts_per_chain < 1 || cfg.pkts_per_chain > DSW_RX_PPC_MAX) {
        soc_cm_debug(DK_WARN, "rx_config: Warning: bad pkts/chn %d. Now %d.\n", cfg.pkts_per_chain,
                     4);
        cfg.pkts_per_chain = 4;
    }
    const bool zir = _dsw_chip_unit(unit) && (SOC_INFO(unit).chip & CHIP_ZIR);
    if (zir) {
        uint32_t seen = 0;
        for (int c = 0; c < DSW_RX_CHANNELS; ++c) {
            if (cfg.chan_cfg[c].chains == 0) continue;
            if (cfg.chan_cfg[c].cos_bmp & seen) {
                soc_cm_debug(DK_WARN,
                             "rx_config: Warning: COS overlap may not function correctly, unit "
                             "%d, channel %d\n",
                             unit, c);
            }
            seen |= cfg.chan_cfg[c].cos_bmp;
        }
        if ((seen & 0xff) != 0xff) {
            soc_cm_debug(DK_WARN, "rx_config: Warning: Not mapping COS 0x%x for unit %d\n",
                         ~seen & 0xffu, unit);
        }
    } else if (active > 1) {
        soc_cm_debug(DK_WARN,
                     "rx_config: Warning: Activating more than one channel on non-zir system\n");
    }
    if (cfg.all_cos_pps < 0) cfg.all_cos_pps = 0;
    for (rx_queue &q : RX_CTL(unit)->queues) {
        if (q.pps < 0) q.pps = 0;
        if (q.max_len < 0) q.max_len = 0;
    }
}

dv_t *rx_dv_alloc(int unit, int c, int j) {
    rx_ctl_t *ctl = RX_CTL(unit);
    auto *info = static_cast<dv_info_t *>(sal_alloc(sizeof(dv_info_t), "dv_info"));
    if (info == nullptr) return nullptr;
    memset(info, 0, sizeof(*info));
    const int dcbs = ctl->chan_ctl[c].dcb_per_pkt * ctl->cfg.pkts_per_chain;
    dv_t *dv = soc_dma_dv_alloc(unit, DV_RX, dcbs);
    if (dv == nullptr) {
        sal_free(info);
        return nullptr;
    }
    memset(dv->dv_dcb, 0, static_cast<size_t>(dcbs) * SOC_DCB(unit)->dcbsize);
    dv->dv_done_chain = rx_done_chain;
    dv->dv_done_packet = rx_done_packet;
    info->chain = static_cast<uint8_t>(j);
    info->chan = static_cast<uint8_t>(c);
    info->state = DV_S_NEEDS_FILL;
    dv->dv_user1.ptr = info;
    dv->dv_user2.whole = rx_globals.dv_seq++;
    return dv;
}

void rx_dv_dealloc(int unit, int c, int j) {
    rx_chan_ctl &ch = RX_CHAN(unit, c);
    dv_t *dv = ch.dv[j];
    if (dv == nullptr) return;
    ch.dv[j] = nullptr;
    sal_free(DV_INFO(dv));
    soc_dma_dv_free(unit, dv);
}

int rx_channel_dv_setup(int unit, int c) {
    rx_ctl_t *ctl = RX_CTL(unit);
    rx_chan_ctl &ch = ctl->chan_ctl[c];
    const dsw_rx_chan_cfg_t &cc = ctl->cfg.chan_cfg[c];
    const int8_t chan = static_cast<int8_t>(c);
    int rv = SOC_E_NONE;
    switch (soc_dma_chan_dvt_get(unit, chan)) {
        case DV_NONE:
            rv = soc_dma_chan_config(unit, chan, DV_RX, SOC_DMA_F_MBM);
            break;
        case DV_RX:
            if (cc.flags & DSW_RX_CHAN_F_OVERSIZED) {
                soc_cm_debug(DK_VERBOSE, "rx: accept oversized pkts\n");
                rv = soc_dma_chan_config(unit, chan, DV_RX, SOC_DMA_F_MBM | SOC_DMA_F_TX_DROP);
            }
            break;
        default:
            soc_cm_debug(DK_ERR, "Incompatible channel setup for %d/%d\n", unit, c);
            return SOC_E_PARAM;
    }
    if (rv < 0) {
        soc_cm_debug(DK_ERR, "Could not configure channel %d on %d\n", c, unit);
        return rv;
    }
    const int ppc = ctl->cfg.pkts_per_chain;
    if (ch.pkt_array == nullptr) {
        const unsigned bytes = static_cast<unsigned>(cc.chains * ppc) * sizeof(dsw_pkt_t);
        ch.pkt_array = static_cast<dsw_pkt_t *>(sal_alloc(bytes, "rx_pkts"));
        if (ch.pkt_array == nullptr) return SOC_E_MEMORY;
        memset(ch.pkt_array, 0, bytes);
    }
    const bool sl = rx_sl_tagged(unit);
    for (int j = 0; j < cc.chains; ++j) {
        dv_t *dv = rx_dv_alloc(unit, c, j);
        if (dv == nullptr) {
            for (int k = 0; k < j; ++k) rx_dv_dealloc(unit, c, k);
            for (int i = 0; i < j * ppc; ++i)
                soc_dma_live_set(SOC_DMA_LIVE_PKT, &ch.pkt_array[i], false);
            sal_free(ch.pkt_array);
            ch.pkt_array = nullptr;
            return SOC_E_MEMORY;
        }
        for (int k = 0; k < ppc; ++k) {
            dsw_pkt_t *pkt = &ch.pkt_array[j * ppc + k];
            pkt->_idx = static_cast<int8_t>(k);
            pkt->dv = dv;
            pkt->unit = static_cast<uint8_t>(unit);
            pkt->pkt_data = &pkt->inline_blk;
            pkt->block_count = 1;
            if (sl) pkt->flags |= DSW_PKT_F_SL_TAG;
            soc_dma_live_set(SOC_DMA_LIVE_PKT, pkt, true);
        }
        DV_INFO(dv)->state = DV_S_NEEDS_FILL;
        ch.dv[j] = dv;
    }
    return SOC_E_NONE;
}

void rx_channel_shutdown(int unit, int c) {
    if (rx_remote_cpu(unit)) return;
    rx_ctl_t *ctl = RX_CTL(unit);
    rx_chan_ctl &ch = ctl->chan_ctl[c];
    if (ctl->chan_running & (1u << c)) {
        ctl->chan_running &= ~(1u << c);
        --rx_globals.channels_running;
    }
    const int chains = ctl->cfg.chan_cfg[c].chains;
    if (chains == 0) return;
    if (ch.pkt_array != nullptr) {
        for (int i = 0; i < chains * ctl->cfg.pkts_per_chain; ++i) {
            dsw_pkt_t *pkt = &ch.pkt_array[i];
            soc_dma_live_set(SOC_DMA_LIVE_PKT, pkt, false);
            if (pkt->alloc_buf != nullptr) dsw_rx_free(unit, pkt->alloc_buf);
            pkt->alloc_buf = nullptr;
            pkt->inline_blk.data = nullptr;
        }
        sal_free(ch.pkt_array);
        ch.pkt_array = nullptr;
    }
    for (int j = 0; j < DSW_RX_CHAINS_MAX; ++j) rx_dv_dealloc(unit, c, j);
}

int rx_thread_start(int unit) {
    if (rx_globals.notify_sem == nullptr) {
        rx_globals.notify_sem = sal_sem_create("RX pkt ntfy", 1, 0);
        if (rx_globals.notify_sem == nullptr) return SOC_E_MEMORY;
    }
    rx_globals.notify_given = 0;
    const int pri = soc_property_get(unit, "dsw_rx_thread_pri", 200);
    rx_globals.thread_exited = 0;
    rx_globals.thread_id = sal_thread_create("dswRX", kThreadStack, pri, rx_pkt_thread, nullptr);
    if (rx_globals.thread_id == SAL_THREAD_ERROR) {
        rx_globals.thread_id = 0;
        return SOC_E_MEMORY;
    }
    return SOC_E_NONE;
}

}  // namespace

bool rx_remote_cpu(int unit) {
    return _dsw_chip_unit(unit) && SOC_CONTROL(unit)->remote_cpu != 0;
}

bool rx_sl_tagged(int unit) {
    return _dsw_chip_unit(unit) && (SOC_CONTROL(unit)->soc_flags & SOC_F_SL_MODE) &&
           !(RX_CTL(unit)->cfg.flags & DSW_RX_F_IGNORE_SL_TAG);
}

void rx_notify_thread() {
    const int s = sal_splhi();
    const bool give = !rx_globals.notify_given;
    rx_globals.notify_given = 1;
    sal_spl(s);
    if (give && rx_globals.notify_sem != nullptr) sal_sem_give(rx_globals.notify_sem);
}

int dsw_esw_rx_init(int unit) {
    if (!unit_ok(unit)) return SOC_E_PARAM;
    if (RX_INIT_DONE(unit)) {
        if (dsw_rx_active(unit)) {
            const int rv = dsw_rx_stop(unit, nullptr);
            if (rv < 0) {
                soc_cm_debug(DK_ERR, "Error in RX Init: RX Stop returned %s\n",
                             _shr_errmsg_text(rv));
                return rv;
            }
        }
        return SOC_E_NONE;
    }
    auto *ctl = static_cast<rx_ctl_t *>(sal_alloc(sizeof(rx_ctl_t), "rx_ctl"));
    if (ctl == nullptr) return SOC_E_MEMORY;
    memset(ctl, 0, sizeof(*ctl));
    ctl->cfg = dsw_rx_default_cfg;
    for (rx_queue &q : ctl->queues) q.max_len = 200;
    ctl->lock = sal_mutex_create("RX_MUTEX");
    if (ctl->lock == nullptr) {
        sal_free(ctl);
        return SOC_E_MEMORY;
    }
    const int rv = rx_discard_handler_setup(unit, ctl);
    if (rv < 0) {
        sal_mutex_destroy(ctl->lock);
        sal_free(ctl);
        return rv;
    }
    rx_ctl[unit] = ctl;
    if (!dsw_rx_pool_setup_done()) {
        soc_cm_debug(DK_RX, "RX: Starting rx pool\n");
        SOC_IF_ERROR_RETURN(dsw_rx_pool_setup(-1, ctl->cfg.pkt_size + 4));
    }
    soc_cm_debug(DK_RX, "RX: Initialized unit %d\n", unit);
    return SOC_E_NONE;
}

int dsw_esw_rx_cfg_init(int unit) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    SOC_IF_ERROR_RETURN(rx_init_check(unit));
    if (RX_UNIT_STARTED(unit)) return SOC_E_BUSY;
    RX_CTL(unit)->cfg = dsw_rx_default_cfg;
    return SOC_E_NONE;
}

int dsw_esw_rx_start(int unit, dsw_rx_cfg_t *cfg) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    SOC_IF_ERROR_RETURN(rx_init_check(unit));
    rx_ctl_t *ctl = RX_CTL(unit);
    if (ctl->flags & RX_F_STARTED) {
        soc_cm_debug(DK_RX, "RX start %d:  Already started\n", unit);
        return SOC_E_BUSY;
    }
    const bool remote = rx_remote_cpu(unit);
    // Channels need the chip driver's unit.
    if (!remote && !_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (cfg != nullptr) {
        if (cfg->pkt_size == 0 || cfg->pkts_per_chain == 0) return SOC_E_PARAM;
        ctl->cfg = *cfg;
        if (ctl->cfg.alloc_fn == nullptr) ctl->cfg.alloc_fn = dsw_rx_pool_alloc;
        if (ctl->cfg.free_fn == nullptr) ctl->cfg.free_fn = dsw_rx_pool_free;
        rx_user_cfg_check(unit);
    }
    soc_cm_debug(DK_RX, "RX: Starting unit %d\n", unit);
    // A unit stopped while another ran keeps its channels with the thread: they are released
    // before new ones are set up, so that no vector is lost and no channel counted twice.
    if (!remote && ctl->chan_running != 0) rx_cleanup(unit);
    if (!remote) rx_dcb_per_pkt_init(unit);
    if (ctl->cfg.alloc_fn != dsw_rx_pool_alloc) dsw_rx_pool_cleanup();
    rx_init_all_tokens(unit);
    ctl->pkts_since_start = 0;
    ctl->owned = 0;
    if (!remote) {
        uint32_t cos_word = 0;
        int cos_channels = 0;
        for (int c = 0; c < DSW_RX_CHANNELS; ++c) {
            const dsw_rx_chan_cfg_t &cc = ctl->cfg.chan_cfg[c];
            if (cc.chains == 0) continue;
            if (cc.cos_bmp != 0) {
                ++cos_channels;
                cos_word |= (cc.cos_bmp & 0xffu) << (8 * c);
            }
            const int rv = rx_channel_dv_setup(unit, c);
            if (rv < 0) {
                soc_cm_debug(DK_ERR, "RX: Error on setup unit %d, chan %d\n", unit, c);
                rx_cleanup(unit);
                return rv;
            }
            ctl->chan_running |= 1u << c;
            ++rx_globals.channels_running;
        }
        if (soc_feature(unit, soc_feature_cos_rx_dma)) {
            uint32_t config = soc_cmic_read(unit, kCmicConfig);
            if (cos_channels <= 1) {
                soc_cmic_write(unit, kCmicCosCtrlRx, 0);
                config &= ~kCosRxEn;
            } else {
                soc_cmic_write(unit, kCmicCosCtrlRx, cos_word);
                config |= kCosRxEn;
            }
            soc_cmic_write(unit, kCmicConfig, config);
        }
    }
    const int s = sal_splhi();
    if (!rx_globals.thread_running) {
        rx_globals.thread_running = 1;
        sal_spl(s);
        const int rv = rx_thread_start(unit);
        if (rv < 0) {
            rx_globals.thread_running = 0;
            rx_cleanup(unit);
            return rv;
        }
    } else {
        sal_spl(s);
    }
    ctl->flags |= RX_F_STARTED;
    return SOC_E_NONE;
}

int dsw_esw_rx_stop(int unit, dsw_rx_cfg_t *cfg) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    SOC_IF_ERROR_RETURN(rx_init_check(unit));
    rx_ctl_t *ctl = RX_CTL(unit);
    soc_cm_debug(DK_RX, "RX: Stopping unit %d\n", unit);
    if (cfg != nullptr) *cfg = ctl->cfg;
    int s = sal_splhi();
    for (int u = 0; u < DSW_RX_UNITS; ++u) {
        if (u == unit || !RX_UNIT_STARTED(u)) continue;
        ctl->flags &= ~RX_F_STARTED;
        sal_spl(s);
        return SOC_E_NONE;
    }
    if (rx_globals.thread_running) {
        rx_globals.thread_exited = 0;
        rx_globals.thread_running = 0;
        sal_spl(s);
        rx_notify_thread();
        for (int i = 0; i < 10 && !rx_globals.thread_exited; ++i) sal_usleep(500000);
        if (rx_globals.thread_exited) {
            rx_globals.thread_id = 0;
        } else {
            soc_cm_debug(DK_WARN,
                         "RX %d: Thread %p running after signaled to stop; \nDVs may not be "
                         "cleaned up.\n",
                         unit,
                         reinterpret_cast<void *>(static_cast<intptr_t>(rx_globals.thread_id)));
        }
    } else {
        sal_spl(s);
    }
    ctl->flags &= ~RX_F_STARTED;
    return SOC_E_NONE;
}

void rx_cleanup(int unit) {
    if (rx_remote_cpu(unit)) {
        rx_rcpu_cleanup_queues(unit);
        return;
    }
    if (!RX_INIT_DONE(unit)) return;
    rx_ctl_t *ctl = RX_CTL(unit);
    if (_dsw_chip_unit(unit)) {
        if (soc_dma_abort(unit) < 0) soc_cm_debug(DK_WARN, "RX: Error aborting DMA\n");
        sal_usleep(100000);
    }
    for (int c = 0; c < DSW_RX_CHANNELS; ++c) {
        if (ctl->cfg.chan_cfg[c].chains != 0) rx_channel_shutdown(unit, c);
    }
    rx_free_queued(unit);
    for (rx_queue &q : ctl->queues) {
        if (q.count == 0) continue;
        q.head = nullptr;
        q.tail = nullptr;
        q.count = 0;
    }
}

int dsw_esw_rx_clear(int) {
    // Every unit is stopped before any is released: the thread may be walking a later unit's
    // vectors until the last started unit stops it.
    for (int u = 0; u < DSW_RX_UNITS; ++u) {
        if (RX_INIT_DONE(u)) dsw_rx_stop(u, nullptr);
    }
    for (int u = 0; u < DSW_RX_UNITS; ++u) {
        if (!RX_INIT_DONE(u)) continue;
        rx_cleanup(u);
        rx_ctl_t *ctl = rx_ctl[u];
        rx_ctl[u] = nullptr;
        for (rx_callout *co = ctl->callouts; co != nullptr;) {
            rx_callout *next = co->next;
            sal_free(co);
            co = next;
        }
        sal_mutex_destroy(ctl->lock);
        sal_free(ctl);
    }
    return SOC_E_NONE;
}

int dsw_esw_rx_cfg_get(int unit, dsw_rx_cfg_t *cfg) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    SOC_IF_ERROR_RETURN(rx_init_check(unit));
    if (cfg != nullptr) *cfg = RX_CTL(unit)->cfg;
    return RX_UNIT_STARTED(unit) ? SOC_E_NONE : SOC_E_INIT;
}

int dsw_esw_rx_active(int unit) {
    return RX_UNIT_STARTED(unit) ? 1 : 0;
}

int dsw_esw_rx_channels_running(int unit, uint32_t *channels) {
    if (!RX_INIT_DONE(unit)) return SOC_E_INIT;
    if (channels != nullptr) *channels = RX_CTL(unit)->chan_running;
    return SOC_E_NONE;
}

int dsw_esw_rx_alloc(int unit, int pkt_size, uint32_t flags, void **buf) {
    *buf = nullptr;
    if (!RX_INIT_DONE(unit)) return SOC_E_INIT;
    const dsw_rx_cfg_t &cfg = RX_CTL(unit)->cfg;
    if (pkt_size <= 0) pkt_size = cfg.pkt_size;
    return cfg.alloc_fn(unit, pkt_size, flags, buf);
}

int dsw_esw_rx_free(int unit, void *pkt_data) {
    if (!RX_INIT_DONE(unit) || RX_CTL(unit)->cfg.free_fn == nullptr) return SOC_E_MEMORY;
    if (pkt_data != nullptr) RX_CTL(unit)->cfg.free_fn(unit, pkt_data);
    return SOC_E_NONE;
}
