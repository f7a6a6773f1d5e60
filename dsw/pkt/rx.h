// Packet receive: the receive state of each unit and of the whole system, shared by the receive
// control (rx.cpp), the vectors and decoding (rx_dv.cpp), the callouts, queues and the receive
// thread (rx_thread.cpp), the rate limits (rx_rate.cpp), the buffer pool (rx_pool.cpp) and the
// status display (rx_show.cpp).
#pragma once

#include <cstdint>

#include "dsw/dispatch.h"
#include "dsw/pkt/pkt.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "soc/dma/dma.h"

constexpr int DSW_RX_UNITS = 128;
constexpr int DSW_RX_CHANNELS = 4;
constexpr int DSW_RX_COS = 16;
constexpr int DSW_RX_CHAINS_MAX = 20;
constexpr int DSW_RX_PPC_MAX = 16;
constexpr uint32_t DSW_RX_COS_USED = 0xc0ff;  // classes 0-7, 14 and 15

// Channel flags of dsw_rx_chan_cfg_t.
constexpr uint32_t DSW_RX_CHAN_F_CRC_STRIP = 0x1;
constexpr uint32_t DSW_RX_CHAN_F_SPLIT_HDR = 0x8;
constexpr uint32_t DSW_RX_CHAN_F_OVERSIZED = 0x10;
// flags of dsw_rx_cfg_t.
constexpr uint32_t DSW_RX_F_IGNORE_SL_TAG = 0x2;
// flags of a callout.
constexpr uint32_t DSW_RCO_F_INTR = 0x80000000u;
constexpr uint32_t DSW_RCO_F_COS_MASK = 0xffff;

// Callout results.
constexpr int DSW_RX_NOT_HANDLED = 1;
constexpr int DSW_RX_HANDLED = 2;
constexpr int DSW_RX_HANDLED_OWNED = 3;

// Vector states.
constexpr int DV_S_NEEDS_FILL = 0;
constexpr int DV_S_FILLED = 1;
constexpr int DV_S_SCHEDULED = 2;
constexpr int DV_S_ACTIVE = 3;
constexpr int DV_S_CHAIN_DONE = 4;
constexpr int DV_S_ERROR = 5;
extern const char *const dsw_rx_dv_state_names[6];

struct rx_callout {
    rx_callout *next;
    const char *name;
    void *cookie;
    dsw_rx_cb_f fn;
    uint32_t flags;
    uint8_t priority;
    int pkts_handled;
    int pkts_owned;
};

struct rx_queue {
    dsw_pkt_t *head;
    dsw_pkt_t *tail;
    int pps;
    int burst;
    int tokens;
    uint32_t last_fill;
    int count;
    int max_len;
    int tot_pkts;
    int rate_disc;
    int qlen_disc;
    int spl;  // the interrupt level saved while the queue is locked
};

struct rx_chan_ctl {
    dv_t *dv[DSW_RX_CHAINS_MAX];
    int dcb_per_pkt;
    int rpkt, rbyte;
    int dpkt, dbyte;
    int mem_fail;
    dsw_pkt_t *pkt_array;
};

struct rx_ctl_t {
    int intr_handler_count;
    uint32_t chan_running;
    int next_chan;
    rx_chan_ctl chan_ctl[DSW_RX_CHANNELS];
    dsw_rx_cfg_t cfg;
    rx_callout *callouts;
    int handler_count;
    rx_queue queues[DSW_RX_COS];
    int tokens;
    uint32_t last_fill;
    sal_mutex_id lock;
    uint32_t flags;
    int pkts;
    int pkts_since_start;
    int bad_handler;
    int no_handler;
    int not_running;
    int thread_not_running;
    int dcb_errors;
    int owned;
    int tunnelled;
    void *free_later;
};
constexpr uint32_t RX_F_STARTED = 0x1;

// The record hung on each receive vector (dv_user1).
struct dv_info_t {
    int state;
    uint32_t sched_time;
    int delay;
    int check_start;
    uint8_t chain;
    uint8_t chan;
    uint8_t pkts_done;
};

struct rx_globals_t {
    sal_sem_id notify_sem;
    volatile int notify_given;
    sal_thread_id thread_id;
    int sleep_us;
    volatile int thread_running;
    volatile int thread_exited;
    int sys_pps;
    int sys_tokens;
    uint32_t sys_last_fill;
    int channels_running;
    uint32_t last_token_fill;
    uint32_t dv_seq;
    int alloc_fail_reported;
};

extern rx_ctl_t *rx_ctl[DSW_RX_UNITS];
extern rx_globals_t rx_globals;
extern int dsw_rx_token_check_us;
extern const dsw_rx_cfg_t dsw_rx_default_cfg;

#define RX_ASSERT(expr) ((expr) ? (void)0 : _sal_assert(#expr, "rx", __LINE__))

inline rx_ctl_t *RX_CTL(int unit) {
    return rx_ctl[unit];
}
inline bool RX_INIT_DONE(int unit) {
    return unit >= 0 && unit < DSW_RX_UNITS && rx_ctl[unit] != nullptr;
}
inline bool RX_UNIT_STARTED(int unit) {
    return RX_INIT_DONE(unit) && (rx_ctl[unit]->flags & RX_F_STARTED);
}
inline dv_info_t *DV_INFO(dv_t *dv) {
    return static_cast<dv_info_t *>(dv->dv_user1.ptr);
}
inline rx_chan_ctl &RX_CHAN(int unit, int c) {
    return rx_ctl[unit]->chan_ctl[c];
}
inline dsw_rx_chan_cfg_t &RX_CHAN_CFG(int unit, int c) {
    return rx_ctl[unit]->cfg.chan_cfg[c];
}
// Packet i of a vector.
inline dsw_pkt_t *DV_PKT(dv_t *dv, int i) {
    const int unit = dv->dv_unit;
    dv_info_t *info = DV_INFO(dv);
    return &RX_CHAN(unit, info->chan).pkt_array[info->chain * rx_ctl[unit]->cfg.pkts_per_chain + i];
}

// Whether the unit's packets come through another CPU rather than its own DMA.
bool rx_remote_cpu(int unit);
// Whether the unit's receive packets carry an SL stacking tag.
bool rx_sl_tagged(int unit);

// Wakes the receive thread (gives the semaphore once until the thread takes it).
void rx_notify_thread();
// Gives a packet back to its vector.
void rx_pkt_give_back(int unit, dsw_pkt_t *pkt);
// Unit clean-up: aborts DMA and releases the unit's channels, vectors, buffers and queues.
void rx_cleanup(int unit);

// Vectors (rx_dv.cpp).
void rx_thread_dv_check(int unit);
int rx_chain_start(int unit, int chan, dv_t *dv);
void rx_done_chain(int unit, dv_t *dv);
void rx_done_packet(int unit, dv_t *dv, dcb_t *dcb);
void rx_intr_process_packet(int unit, dv_t *dv, dcb_t *dcb, dsw_pkt_t *pkt);
void pkt_len_get(int unit, int chan, dsw_pkt_t *pkt, dv_t *dv);
void single_dcb_fixup(int unit, dsw_pkt_t *pkt);
void multi_dcb_fixup(int unit, dsw_pkt_t *pkt, dv_t *dv, int idx);

// Callouts, queues and thread (rx_thread.cpp).
int rx_discard_handler_setup(int unit, rx_ctl_t *ctl);
void rx_intr_dispatch(int unit, dsw_pkt_t *pkt);
void rx_pkt_thread(void *arg);
void rx_free_queued(int unit);
void rx_rcpu_cleanup_queues(int unit);
int rcpu_rx_pkt_enqueue(int unit, dsw_pkt_t *pkt);

// Rate limits (rx_rate.cpp).
void _token_update(uint32_t now, int rate, int depth, int *tokens, uint32_t *last_fill);
void _all_tokens_update(uint32_t now);
void rx_init_all_tokens(int unit);
void rx_chain_start_or_sched(int unit, int chan, dv_t *dv);

// The receive buffer pool (rx_pool.cpp), shared by all units.
int dsw_rx_pool_setup(int count, int size);
int dsw_rx_pool_setup_done();
int dsw_rx_pool_cleanup();
int dsw_rx_pool_alloc(int unit, int size, uint32_t flags, void **buf);
int dsw_rx_pool_free(int unit, void *buf);
