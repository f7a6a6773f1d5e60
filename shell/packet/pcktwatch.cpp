// The packet watcher (see pcktwatch.h). The lock "pw_lock" guards the pending list, the log, the
// free list and the counts; the DMA done callback appends without it and the thread takes the
// pending list with interrupts masked.
#include "shell/packet/pcktwatch.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "dsw/pkt/rx.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "shell/packet/decode.h"
#include "shell/parse.h"
#include "shell/util.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/property.h"

namespace {

constexpr int kUnits = 18;
constexpr int kDmaBuffer = 10240;
constexpr uint32_t PW_F_RUNNING = 0x1, PW_F_STOP = 0x2, PW_F_WAIT = 0x4;
constexpr uint32_t PW_COUNT = 0x1, PW_RAW = 0x2, PW_DECODE = 0x4, PW_DMA = 0x8, PW_CHANNEL = 0x10;

struct pw_pup_t {
    pw_pup_t *next;
    pw_pup_t *prev;
    dv_t *dv;
    int seq;
    uint8_t *buffer;
    dsw_pkt_t pkt;
};

struct pw_unit_t {
    uint32_t flags;
    sal_mutex_id lock;
    uint32_t channels;
    uint32_t report;
    uint32_t dump;
    double prev_total;
    double prev_time;
    sal_thread_id thread;
    sal_sem_id wake;
    sal_sem_id sync;
    pw_pup_t *pending;
    pw_pup_t *pu_ch_active[5];
    int counts[5];
    pw_pup_t *log;
    pw_pup_t *free_list;
    pw_pup_t *records;
    int log_count;
    int log_limit;
    int total;
    int interval;
    int mode;
    int rx_prio;
    uint32_t rx_flags;
    dsw_rx_cfg_t rx_cfg;
    int rate;
    int processed;
    int initialised;
};

pw_unit_t pw_units[kUnits];
char pw_names[kUnits][16];
const char *const pw_modes[] = {"RX", "SOC"};

const parse_pm_t pw_options[] = {
    {"Count", PW_COUNT},     {"Raw", PW_RAW}, {"DECode", PW_DECODE}, {"DMA", PW_DMA},
    {"CHannel", PW_CHANNEL}, {"@ALL", ~0u},   {"@*", ~0u},           {nullptr, 0},
};
const parse_pm_t pw_channels[] = {
    {"0", 0x1}, {"1", 0x2}, {"2", 0x4}, {"3", 0x8}, {"@ALL", 0xF}, {"@*", 0xF}, {nullptr, 0},
};

}  // namespace

extern const char pw_cmd_usage[] =
    "Parameters: [report +/-<values>] [stop|start] [count]\n"
    "\tlog [on|off|<n>]  - set the number of packets logged\n"
    "\tdump [<n>|options [+/-<values>]] - dump logged packets (-n newest first), or set\n"
    "\t                    what is dumped: count, decode, raw, dma, channel\n"
    "\t                    Prepend + to set, - to clear, nothing to toggle\n"
    "\tinterval <usec>   - SOC mode: sleep per packet processed\n"
    "\treport [+/-<values>] - what is reported as packets arrive (as for dump)\n"
    "\tquiet             - report nothing\n"
    "\tchannel [+/-<n>]  - DMA channels to receive on in SOC mode\n"
    "\trate [<pps>]      - packets per second\n"
    "\tstart             - start the watcher\n"
    "\tstop              - stop the watcher\n"
    "\tcount             - packets received\n"
    "\tmode [soc|rx]     - how packets are captured\n";

namespace {

pw_pup_t *pw_pup_alloc(pw_unit_t *pu) {
    pw_pup_t *p = pu->free_list;
    if (p != nullptr) pu->free_list = p->next;
    return p;
}

void pw_pup_free(int unit, pw_unit_t *pu, pw_pup_t *p) {
    if (pu->mode == 0 && p->pkt.alloc_buf != nullptr) {
        dsw_rx_free(unit, p->pkt.alloc_buf);
        p->pkt.alloc_buf = nullptr;
    }
    p->next = pu->free_list;
    pu->free_list = p;
}

// Appends to a list whose head's prev points to its tail.
void pw_append(pw_pup_t **list, pw_pup_t *p) {
    p->next = nullptr;
    if (*list == nullptr) {
        p->prev = p;
        *list = p;
    } else {
        pw_pup_t *tail = (*list)->prev;
        tail->next = p;
        p->prev = tail;
        (*list)->prev = p;
    }
}

void pw_log_packet(int unit, pw_unit_t *pu, pw_pup_t *p) {
    if (pu->log == nullptr) {
        p->next = p->prev = p;
        pu->log_count = 1;
    } else if (pu->log_count < pu->log_limit) {
        // Before the newest: next runs to older records, the newest's prev is the oldest.
        pw_pup_t *newest = pu->log;
        p->next = newest;
        p->prev = newest->prev;
        newest->prev->next = p;
        newest->prev = p;
        pu->log_count++;
    } else {
        pw_pup_t *oldest = pu->log->prev;
        if (oldest == pu->log) {
            p->next = p->prev = p;
        } else {
            p->next = pu->log;
            p->prev = oldest->prev;
            oldest->prev->next = p;
            pu->log->prev = p;
        }
        pw_pup_free(unit, pu, oldest);
    }
    pu->log = p;
}

void pw_dump_packet(int unit, pw_unit_t *pu, pw_pup_t *p, uint32_t mask) {
    if (mask == 0) return;
    int chan = pu->mode == 1 ? (p->dv != nullptr ? p->dv->dv_channel : -1) : p->pkt.dma_channel;
    const char *ch = "";
    static const char *const chn[] = {"-chn0", "-chn1", "-chn2", "-chn3"};
    if (mask & PW_CHANNEL) ch = chan == -1 ? "" : (chan >= 0 && chan < 4 ? chn[chan] : "-----");
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Packet[%d]%s: ", p->seq, ch);
    printk("\n");
    if (pu->mode == 1) {
        dcb_t *dcb = p->dv->dv_dcb;
        int len = static_cast<int>(SOC_DCB(unit)->xfercount_get(dcb));
        if (mask & PW_COUNT) {
            printk("%sReceived\n", prefix);
            SOC_DCB(unit)->reason_dump(unit, dcb, prefix);
        }
        if (mask & PW_DMA) soc_dma_dump_dv(unit, prefix, p->dv);
        if (mask & PW_RAW) soc_dma_dump_pkt(unit, prefix, p->buffer, len);
        if (mask & PW_DECODE) d_packet_format(prefix, 1, p->buffer, len);
        return;
    }
    dsw_pkt_t *pkt = &p->pkt;
    uint8_t *data = pkt->pkt_data != nullptr ? pkt->pkt_data[0].data : nullptr;
    if (mask & PW_COUNT) printk("%sTotal %d\n", prefix, pu->total);
    if ((mask & PW_DMA) && pkt->dv != nullptr) soc_dma_dump_dv(unit, prefix, pkt->dv);
    if (mask & PW_RAW) {
        soc_dma_ether_dump(unit, prefix, data, pkt->base_len, 0);
        printk("%slength %d (%d). rx-port %d. cos %d. prio_int %d. reason 0x%x. %s.\n", prefix,
               pkt->base_len, pkt->tot_len, pkt->rx_port, pkt->cos, pkt->prio_int, pkt->rx_reason,
               pkt->rx_untagged ? "Untagged" : "Tagged");
        bool trunk = (pkt->flags & DSW_TX_CRC_ALLOC) != 0;
        printk("%sdest-port %d. dest-mod %d. %s %d. src-mod %d. opcode %d. %s\n", prefix,
               pkt->dest_port, pkt->dest_mod, trunk ? "src-trunk" : "src-port",
               trunk ? pkt->src_trunk : pkt->src_port, pkt->src_mod, pkt->opcode,
               (pkt->flags & DSW_RX_TRUNCATED) ? "Truncated." : "");
    }
    if ((mask & PW_DECODE) && data != nullptr) d_packet_format(prefix, 1, data, pkt->base_len);
}

int pw_start_channel(int unit, int c) {
    pw_unit_t *pu = &pw_units[unit];
    pw_pup_t *p = pw_pup_alloc(pu);
    if (p == nullptr || pu->pu_ch_active[c + 1] != nullptr) {
        _sal_assert("pcktwatch", __FILE__, __LINE__);
        if (p != nullptr) pw_pup_free(unit, pu, p);
        return -1;
    }
    pbmp_t none = {};
    soc_dma_dv_reset(DV_RX, p->dv);
    int rv = soc_dma_desc_add(p->dv, p->buffer, kDmaBuffer, SOC_INFO(unit).all.bitmap, none, none,
                              0, nullptr);
    if (rv >= 0) {
        soc_dma_desc_end_packet(p->dv);
        p->dv->dv_done_chain = pw_esw_done_intr;
        p->dv->dv_flags |= DV_F_NOTIFY_CHN;
        p->dv->dv_channel = static_cast<int8_t>(c);
        p->dv->dv_user1.ptr = p;
        pu->pu_ch_active[c + 1] = p;
        rv = soc_dma_start(unit, static_cast<int8_t>(c), p->dv);
    }
    if (rv < 0) {
        pu->pu_ch_active[c + 1] = nullptr;
        pw_pup_free(unit, pu, p);
        printk("Failed to start DMA: %s\n", _shr_errmsg_text(rv));
        return -1;
    }
    return 0;
}

int pw_channel_config(int unit) {
    pw_unit_t *pu = &pw_units[unit];
    if (pu->channels == 0) return 0;
    int tx = -1;
    for (int c = 0; c < 4; c++) {
        if (!(pu->channels & (1u << c))) {
            if (tx < 0) tx = c;
            continue;
        }
        int rv = soc_dma_chan_config(unit, static_cast<int8_t>(c), DV_RX, 0);
        if (rv < 0)
            printk("%s: DMA channel configuration failed: %s\n", pw_names[unit],
                   _shr_errmsg_text(rv));
    }
    int rv =
        tx < 0 ? 0 : soc_dma_chan_config(unit, static_cast<int8_t>(tx), DV_TX, SOC_DMA_F_DEFAULT);
    if (tx >= 0 && rv >= 0) return 0;
    printk("%s: Unable to configure TX DMA channel: %s\n", pw_names[unit],
           tx < 0 ? "No remaining channels" : _shr_errmsg_text(rv));
    rv = soc_dma_init(unit);
    if (rv < 0)
        printk("%s: Unable to re-initialize DMA: %s\n", pw_names[unit], _shr_errmsg_text(rv));
    return -1;
}

int _pw_start_op(int unit) {
    pw_unit_t *pu = &pw_units[unit];
    if (pu->mode == 0) {
        pu->rx_cfg.all_cos_pps = pu->rate;
        int size = soc_property_get(unit, "diag_pw_buffer_size", -1);
        if (size > 67) {
            pu->rx_cfg.pkt_size = size;
            for (auto &cc : pu->rx_cfg.chan_cfg) cc.flags |= DSW_RX_CHAN_F_OVERSIZED;
        }
        int rv = dsw_rx_start(unit, &pu->rx_cfg);
        if (rv < 0 && rv != SOC_E_BUSY) return rv;
        return dsw_rx_register(unit, "RX CMD", pw_rx_callback, static_cast<uint8_t>(pu->rx_prio),
                               nullptr, pu->rx_flags);
    }
    if (pu->channels == 0) return pw_start_channel(unit, -1) < 0 ? SOC_E_FAIL : 0;
    for (int c = 0; c < 4; c++)
        if (pu->channels & (1u << c)) pw_start_channel(unit, c);
    return 0;
}

// Ends the thread with the lock held.
[[noreturn]] void pw_exit(int unit, int result) {
    pw_unit_t *pu = &pw_units[unit];
    if (pu->mode == 0) {
        sal_mutex_give(pu->lock);
        int rv = dsw_rx_stop(unit, nullptr);
        if (rv < 0) printk("PW stop error: Cannot stop RX: %s.\n", _shr_errmsg_text(rv));
        rv = dsw_rx_unregister(unit, pw_rx_callback, static_cast<uint8_t>(pu->rx_prio));
        if (rv < 0) printk("PW stop error: Cannot unregister handler: %s.\n", _shr_errmsg_text(rv));
        sal_mutex_take(pu->lock, -1);
    }
    if (pu->wake != nullptr) sal_sem_destroy(pu->wake);
    pu->wake = nullptr;
    pu->thread = SAL_THREAD_ERROR;
    if (pu->log != nullptr) {
        pw_pup_t *oldest = pu->log->prev;
        oldest->next = nullptr;
        for (pw_pup_t *p = pu->log, *n; p != nullptr; p = n) {
            n = p->next;
            pw_pup_free(unit, pu, p);
        }
        pu->log = nullptr;
    }
    while (pu->free_list != nullptr) {
        pw_pup_t *p = pw_pup_alloc(pu);
        if (pu->mode == 1) {
            if (p->dv != nullptr) soc_dma_dv_free(unit, p->dv);
            if (p->buffer != nullptr) soc_cm_sfree(unit, p->buffer);
        }
    }
    sal_free(pu->records);
    pu->records = nullptr;
    pu->log_count = 0;
    if (pu->flags & PW_F_WAIT)
        sal_sem_give(pu->sync);
    else
        debugk(DK_VERBOSE, "PW-Daemon[%d]: Exiting\n", unit);
    pu->flags = 0;
    sal_mutex_give(pu->lock);
    sal_thread_exit(result);
}

void pw_process_pending(int unit, pw_unit_t *pu) {
    int s = sal_splhi();
    pw_pup_t *list = pu->pending;
    pu->pending = nullptr;
    sal_spl(s);
    pu->processed = 0;
    for (pw_pup_t *p = list, *n; p != nullptr; p = n) {
        n = p->next;
        p->seq = ++pu->total;
        pw_log_packet(unit, pu, p);
        if (pu->mode == 1) {
            int c = p->dv->dv_channel;
            pw_start_channel(unit, c);
            pu->counts[c + 1]++;
        } else {
            pu->counts[0]++;
        }
        pw_dump_packet(unit, pu, p, pu->report);
        pu->processed++;
    }
}

void pw_thread(void *arg) {
    int unit = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    pw_unit_t *pu = &pw_units[unit];
    sal_mutex_take(pu->lock, -1);
    if (pu->log_limit == 0) pu->log_limit = 100;
    int n = 2 * pu->log_limit + (pu->mode == 1 ? 4 : 0);
    pu->records = static_cast<pw_pup_t *>(sal_alloc(n * sizeof(pw_pup_t), "PW-pup"));
    if (pu->records == nullptr) pw_exit(unit, -1);
    std::memset(pu->records, 0, n * sizeof(pw_pup_t));
    for (int i = 0; i < n; i++) {
        pw_pup_t *p = &pu->records[i];
        if (pu->mode == 1) {
            p->dv = soc_dma_dv_alloc(unit, DV_RX, 1);
            if (p->dv == nullptr) pw_exit(unit, -1);
            p->buffer = static_cast<uint8_t *>(soc_cm_salloc(unit, kDmaBuffer, "pw_thread"));
            if (p->buffer == nullptr) {
                soc_dma_dv_free(unit, p->dv);
                p->dv = nullptr;
                pw_exit(unit, -1);
            }
        }
        pw_pup_free(unit, pu, p);
    }
    if (pu->flags & PW_F_WAIT) {
        pu->flags &= ~PW_F_WAIT;
        sal_sem_give(pu->sync);
    } else {
        printk("PW-daemon[%d] -- Started\n", unit);
    }
    int rv = _pw_start_op(unit);
    if (rv < 0) {
        printk("PW rx mode: Cannot start %s: %s.\n", pw_modes[pu->mode], _shr_errmsg_text(rv));
        pw_exit(unit, -1);
    }
    sal_mutex_give(pu->lock);
    for (;;) {
        if (sal_sem_take(pu->wake, -1) < 0) {
            printk("Failed sem_take, exiting\n");
            sal_mutex_take(pu->lock, -1);
            pw_exit(unit, -1);
        }
        sal_mutex_take(pu->lock, -1);
        if (pu->flags & PW_F_STOP) {
            if (pu->mode == 1) {
                for (int c = 0; c < 5; c++) {
                    pw_pup_t *p = pu->pu_ch_active[c];
                    if (p == nullptr) continue;
                    soc_dma_abort_dv(unit, p->dv);
                    pu->pu_ch_active[c] = nullptr;
                    pw_pup_free(unit, pu, p);
                }
            }
            int s = sal_splhi();
            pw_pup_t *list = pu->pending;
            pu->pending = nullptr;
            sal_spl(s);
            for (pw_pup_t *p = list, *nx; p != nullptr; p = nx) {
                nx = p->next;
                pw_pup_free(unit, pu, p);
            }
            pw_exit(unit, 0);
        }
        pw_process_pending(unit, pu);
        int done = pu->processed;
        sal_mutex_give(pu->lock);
        if (pu->mode == 1 && pu->interval != 0 && done != 0)
            sal_usleep(static_cast<unsigned>(pu->interval) * static_cast<unsigned>(done));
    }
}

int _pw_set_rate(int unit, int rate) {
    pw_unit_t *pu = &pw_units[unit];
    if (rate > 0) {
        pu->rate = rate;
        pu->interval = 1000000 / rate;
    } else {
        // Rate limiting off: no pause between packets.
        pu->rate = 0;
        pu->interval = 0;
    }
    if (pu->mode == 1) return 0;
    int rv = dsw_rx_rate_set(unit, pu->rate);
    if (rv < 0) printk("PW RX rate set error: %s.\n", _shr_errmsg_text(rv));
    return rv;
}

void pw_print_mask(const char *on, const char *off, const parse_pm_t *table, uint32_t mask,
                   int width, uint32_t all) {
    printk("%s", on);
    parse_mask_format(width, table, mask);
    printk("%s", off);
    parse_mask_format(width, table, ~mask & all);
}

void pw_status(int unit) {
    pw_unit_t *pu = &pw_units[unit];
    printk("%s: Status: %s. Mode %s. Buffering up to %d packets.%s\n", pw_names[unit],
           (pu->flags & PW_F_RUNNING) ? "Running" : "Not Running", pw_modes[pu->mode],
           pu->log_limit, (pu->flags & PW_F_STOP) ? " STOP Requested." : "");
    if (pu->mode == 1 && pu->interval != 0) printk("Interval %d us", pu->interval);
    if (pu->rate <= 0)
        printk("Rate limiting is off.\n");
    else
        printk("Rate limit is %d (soc intvl %d).\n", pu->rate, pu->interval);
    pw_print_mask("Reporting is enabled for: ", "Reporting is disabled for: ", pw_options,
                  pu->report, 80, 0x1F);
    pw_print_mask("Dump options are enabled for: ", "Dump options are disabled for: ", pw_options,
                  pu->dump, 80, 0x1F);
    printk("RX on for channel(s): ");
    if (pu->channels == 0) {
        printk(" -- using default --\n");
    } else {
        parse_mask_format(50, pw_channels, pu->channels);
        printk("RX off for channel(s): ");
        parse_mask_format(50, pw_channels, ~pu->channels & 0xF);
    }
    if (pu->mode == 0) dsw_rx_show(unit);
}

// Option words change *mask until one is refused (left for the caller).
void pw_mask_words(args_t *a, const parse_pm_t *table, uint32_t *mask) {
    while (const char *w = args_peek(a)) {
        if (parse_mask(w, table, mask) < 0) return;
        args_next(a);
    }
}

}  // namespace

int pw_init(int unit) {
    pw_unit_t *pu = &pw_units[unit];
    if (pu->initialised) return 0;
    std::snprintf(pw_names[unit], sizeof pw_names[unit], "dswPW.%d", unit);
    pu->thread = SAL_THREAD_ERROR;
    pu->sync = sal_sem_create("pw_sync", 1, 0);
    pu->lock = sal_mutex_create("pw_lock");
    if (pu->sync == nullptr || pu->lock == nullptr) {
        printk("%s ERROR:  Could not allocate sync/lock\n", pw_names[unit]);
        return -1;
    }
    pu->rx_prio = 100;
    pu->rx_flags = 0xC0FF;
    dsw_rx_cfg_get(unit, &pu->rx_cfg);
    pu->rate = pu->rx_cfg.all_cos_pps;
    pu->initialised = 1;
    return 0;
}

int pw_running(int unit) {
    return unit >= 0 && unit < kUnits && (pw_units[unit].flags & PW_F_RUNNING) ? 1 : 0;
}

int pw_start(int unit, int wait) {
    pw_unit_t *pu = &pw_units[unit];
    if (pw_init(unit) < 0 || pu->sync == nullptr || pu->lock == nullptr) return -1;
    std::memset(pu->pu_ch_active, 0, sizeof pu->pu_ch_active);
    std::memset(pu->counts, 0, sizeof pu->counts);
    pu->pending = pu->log = pu->free_list = nullptr;
    pu->log_count = 0;
    if (pu->mode == 1 && pw_channel_config(unit) < 0) return -1;
    pu->flags = PW_F_RUNNING | (wait ? PW_F_WAIT : 0);
    pu->prev_total = 0;
    pu->prev_time = sal_time_double();
    pu->total = 0;
    pu->wake = sal_sem_create("pw_thread", 1, 0);
    pu->thread = pu->wake == nullptr
                     ? SAL_THREAD_ERROR
                     : sal_thread_create(
                           pw_names[unit], 16384, soc_property_get(unit, "diag_pw_thread_pri", 100),
                           pw_thread, reinterpret_cast<void *>(static_cast<intptr_t>(unit)));
    if (pu->thread == SAL_THREAD_ERROR) {
        printk("%s: Unable to start task\n", pw_names[unit]);
        if (pu->wake != nullptr) sal_sem_destroy(pu->wake);
        pu->wake = nullptr;
        pu->flags = 0;
        return -1;
    }
    if (wait && sal_sem_take(pu->sync, -1) < 0) {
        printk("%s: Failed to wait for start\n", pw_names[unit]);
        return -1;
    }
    return 0;
}

int pw_stop(int unit, int wait) {
    pw_unit_t *pu = &pw_units[unit];
    pu->flags |= PW_F_STOP | (wait ? PW_F_WAIT : 0);
    sal_sem_give(pu->wake);
    if (wait)
        sal_sem_take(pu->sync, -1);
    else
        printk("%s: Termination requested...\n", pw_names[unit]);
    return 0;
}

int pw_dump_log(int unit, int n) {
    pw_unit_t *pu = &pw_units[unit];
    sal_mutex_take(pu->lock, -1);
    if (pu->log == nullptr || pu->log_count == 0 || n == 0) {
        printk("pw_dump_log[%d]: Warning: no packets logged or selected to dump\n", unit);
    } else if (n > 0) {
        pw_pup_t *p = pu->log->prev;  // the oldest, then towards the newest
        for (int i = 0; i < n && i < pu->log_count; i++, p = p->prev)
            pw_dump_packet(unit, pu, p, pu->dump);
    } else {
        pw_pup_t *p = pu->log;
        for (int i = 0; i < -n && i < pu->log_count; i++, p = p->next)
            pw_dump_packet(unit, pu, p, pu->dump);
    }
    sal_mutex_give(pu->lock);
    return 0;
}

int pw_rx_callback(int unit, dsw_pkt_t *pkt, void *) {
    pw_unit_t *pu = &pw_units[unit];
    sal_mutex_take(pu->lock, -1);
    pw_pup_t *p = pw_pup_alloc(pu);
    if (p == nullptr) {
        sal_mutex_give(pu->lock);
        debugk(DK_VERBOSE, "PW: Failed to allocate pup struct.  Discarding\n");
        return DSW_RX_NOT_HANDLED;
    }
    p->pkt = *pkt;
    // A packet of one block points at its own inline block: the copy points at its own.
    if (pkt->pkt_data == &pkt->inline_blk) p->pkt.pkt_data = &p->pkt.inline_blk;
    pw_append(&pu->pending, p);
    sal_mutex_give(pu->lock);
    sal_sem_give(pu->wake);
    return DSW_RX_HANDLED_OWNED;
}

void pw_esw_done_intr(int unit, dv_t *dv) {
    pw_unit_t *pu = &pw_units[unit];
    auto *p = static_cast<pw_pup_t *>(dv->dv_user1.ptr);
    pu->pu_ch_active[dv->dv_channel + 1] = nullptr;
    pw_append(&pu->pending, p);
    sal_sem_give(pu->wake);
}

namespace {

// What a word of the command answers after it ran: the command's result (zero or negative) to
// end with, or kNextWord to go on with the next word.
constexpr int kNextWord = 1;

// "channel": with no more words the channels the watcher receives on, else a channel mask to
// take (not while it runs).
int pw_word_channel(int unit, args_t *a) {
    pw_unit_t *pu = &pw_units[unit];
    const char *name = pw_names[unit];
    if (args_left(a) == 0) {
        printk("%s: RX on for channel(s): ", name);
        if (pu->channels == 0) {
            printk(" -- using default --\n");
        } else {
            parse_mask_format(50, pw_channels, pu->channels);
            printk("%s: RX off for channel(s): ", name);
            parse_mask_format(50, pw_channels, ~pu->channels & 0xF);
        }
        return CMD_OK;
    }
    if (pw_running(unit)) {
        printk("%s: Unable to configure DMA channels while running\n", name);
        return CMD_FAIL;
    }
    uint32_t m = pu->channels;
    pw_mask_words(a, pw_channels, &m);
    pu->channels = m & 0xF;
    return kNextWord;
}

// "log": the count of packets kept (on 64, off 1, or a number; not while the watcher runs).
int pw_word_log(int unit, args_t *a) {
    pw_unit_t *pu = &pw_units[unit];
    const char *name = pw_names[unit];
    const char *v = args_next(a);
    if (v != nullptr && *v != '\0') {
        if (pw_running(unit)) {
            printk("%s: Can not change \"log\" while PW-daemon running\n", name);
            return CMD_FAIL;
        }
        if (!strcasecmp(v, "on")) {
            pu->log_limit = 64;
        } else if (!strcasecmp(v, "off")) {
            pu->log_limit = 1;
        } else if (isint(v)) {
            int n = parse_integer(v);
            if (n <= 0) {
                printk("%s: What is %s?\n", name, v);
                n = 1;
            }
            pu->log_limit = n;
        } else {
            printk("%s: Invalid count \"%s\"\n", name, v);
            return CMD_FAIL;
        }
    }
    printk("%s: Logging(%d-packets)\n", name, pu->log_limit);
    if (v == nullptr || *v == '\0' || args_left(a) == 0) return CMD_OK;
    return kNextWord;
}

// "dump": the logged packets (all, or a count), or the dump options shown or taken.
int pw_word_dump(int unit, args_t *a) {
    pw_unit_t *pu = &pw_units[unit];
    const char *name = pw_names[unit];
    const char *v = args_next(a);
    if (v == nullptr) {
        pw_dump_log(unit, pu->log_count);
    } else if (isint(v)) {
        pw_dump_log(unit, parse_integer(v));
    } else if (!strcasecmp(v, "options")) {
        if (args_left(a) == 0) {
            printk("%s: Dump options on for: ", name);
            parse_mask_format(50, pw_options, pu->dump);
            printk("%s: Dump options off for: ", name);
            parse_mask_format(50, pw_options, ~pu->dump & 0x1F);
        } else {
            uint32_t m = pu->dump;
            pw_mask_words(a, pw_options, &m);
            pu->dump = m & 0x1F;
        }
    } else {
        printk("%s: Invalid log count \"%s\"\n", name, v);
        return CMD_FAIL;
    }
    return CMD_OK;
}

// "mode": the capture mode shown, or set to "soc" or "rx" (not while the watcher runs).
int pw_word_mode(int unit, args_t *a) {
    pw_unit_t *pu = &pw_units[unit];
    const char *v = args_next(a);
    if (v == nullptr) {
        printk("Current mode is %s\n", pw_modes[pu->mode]);
        return CMD_OK;
    }
    if (pw_running(unit)) {
        printk("Can't set modes while running\n");
        return CMD_FAIL;
    }
    if (!strcasecmp(v, "soc"))
        pu->mode = 1;
    else if (!strcasecmp(v, "rx"))
        pu->mode = 0;
    else {
        printk("Unknown mode: %s\n", v);
        return CMD_FAIL;
    }
    return CMD_OK;
}

}  // namespace

cmd_result_t pw_command(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    pw_unit_t *pu = &pw_units[unit];
    if (!pu->initialised && pw_init(unit) < 0) return CMD_FAIL;
    const char *name = pw_names[unit];
    if (args_left(a) == 0) {
        pw_status(unit);
        return CMD_OK;
    }
    bool start = false, stop = false;
    while (const char *w = args_next(a)) {
        if (!strcasecmp(w, "start")) {
            if (pw_running(unit))
                printk("%s: WARNING: Already running\n", name);
            else
                start = true;
        } else if (!strcasecmp(w, "stop")) {
            if (!pw_running(unit)) {
                printk("%s: WARNING: Not running\n", name);
                return CMD_OK;
            }
            stop = true;
        } else if (!strcasecmp(w, "channel")) {
            if (int r = pw_word_channel(unit, a); r != kNextWord) return cmd_result_t(r);
        } else if (!strcasecmp(w, "quiet")) {
            pu->report = 0;
        } else if (!strcasecmp(w, "rate")) {
            const char *r = args_next(a);
            if (r == nullptr || !isint(r)) {
                if (pu->rate > 0)
                    printk("%s: Rate limit is currently %d pkts/sec.\n", name, pu->rate);
                else
                    printk("%s: No rate limiting.\n", name);
                return CMD_OK;
            }
            return _pw_set_rate(unit, parse_integer(r)) < 0 ? CMD_FAIL : CMD_OK;
        } else if (!strcasecmp(w, "report")) {
            if (args_left(a) == 0) {
                printk("%s: Reporting on for: ", name);
                parse_mask_format(50, pw_options, pu->report);
                printk("%s: Reporting off for: ", name);
                parse_mask_format(50, pw_options, ~pu->report & 0x1F);
            } else {
                uint32_t m = pu->report;
                pw_mask_words(a, pw_options, &m);
                pu->report = m & 0x1F;
            }
        } else if (!strcasecmp(w, "log")) {
            if (int r = pw_word_log(unit, a); r != kNextWord) return cmd_result_t(r);
        } else if (!strcasecmp(w, "dump")) {
            if (int r = pw_word_dump(unit, a); r != kNextWord) return cmd_result_t(r);
        } else if (!strcasecmp(w, "count")) {
            double now = sal_time_double();
            double secs = now - pu->prev_time;
            int per = secs > 0 ? static_cast<int>((pu->total - pu->prev_total) / secs) : 0;
            printk(
                "%s: Received %d packets [(%d),%d,%d,%d,%d] (%d/sec), last %d packet(s) logged\n",
                name, pu->total, pu->counts[0], pu->counts[1], pu->counts[2], pu->counts[3],
                pu->counts[4], per, pu->log_count);
            pu->prev_total = pu->total;
            pu->prev_time = now;
        } else if (!strcasecmp(w, "interval")) {
            const char *v = args_next(a);
            if (v == nullptr || !isint(v)) return CMD_USAGE;
            int n = parse_integer(v);
            if (n < 0) {
                printk("%s: Invalid interval: %s\n", name, v);
                return CMD_FAIL;
            }
            pu->interval = n;
        } else if (!strcasecmp(w, "mode")) {
            if (int r = pw_word_mode(unit, a); r != kNextWord) return cmd_result_t(r);
        } else {
            return CMD_USAGE;
        }
    }
    if (start) return pw_start(unit, 1) < 0 ? CMD_FAIL : CMD_OK;
    if (stop) pw_stop(unit, 1);
    return CMD_OK;
}
