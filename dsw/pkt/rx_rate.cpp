// Receive rate limits: token buckets for the system, each unit and each class-of-service queue,
// their refill by the receive thread, the start or scheduling of a filled vector, and the rate,
// depth and queue-limit settings.
#include "dsw/pkt/rx.h"
#include "sal/appl/io.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"
#include "soc/drv/cm.h"
#include "soc/error.h"

namespace {

// Meters reception with token buckets at three levels that are spent in different places.
// rx_chain_start_or_sched charges the system and unit buckets for a whole chain before its vector
// starts, while queue tokens are spent packet by packet in rx_thread.cpp. The receive thread calls
// _all_tokens_update to turn elapsed microseconds into new tokens. A chain that overdraws a bucket
// is not refused: its vector is marked scheduled with a delay, and the thread's sleep is shortened
// to match. The per-unit settings pass through unit_state, which initialises a unit on first use,
// so even a getter can trigger dsw_rx_init.
int unit_state(int unit) {
    if (unit < 0 || unit >= DSW_RX_UNITS) return SOC_E_UNIT;
    return RX_INIT_DONE(unit) ? SOC_E_NONE : dsw_rx_init(unit);
}

// Setters pass true so that -1 can mean every queue; getters pass false, since they return a
// single value.
bool cos_ok(int cos, bool all_allowed) {
    return (all_allowed && cos == -1) || (cos >= 0 && cos < DSW_RX_COS);
}

// Applies fn to queue cos, or to every queue for -1.
template <typename F>
void each_queue(int unit, int cos, F fn) {
    rx_queue *queues = RX_CTL(unit)->queues;
    for (int n = 0; n < DSW_RX_COS; ++n) {
        if (cos == -1 || cos == n) fn(queues[n]);
    }
}

// A per-queue getter: -4 for a class outside the queues.
template <typename F>
int queue_get(int unit, int cos, int *out, F field) {
    // The class is checked before the unit, so a bad class is refused without initialising
    // anything.
    if (!cos_ok(cos, false)) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(unit_state(unit));
    if (out != nullptr) *out = field(RX_CTL(unit)->queues[cos]);
    return SOC_E_NONE;
}

}  // namespace

// Converts the time since last_fill into tokens and stops at the larger of depth and rate, so a
// bucket with a small depth still holds one second of traffic. last_fill moves only when tokens
// are added, which lets short intervals add up. At rate 5, 100000 us gives a limit of 5 / 10 = 0
// and changes nothing; at 200000 us the limit is 5 / 5 = 1 and one token is added.
void _token_update(uint32_t now, int rate, int depth, int *tokens, uint32_t *last_fill) {
    const int capacity = depth > rate ? depth : rate;
    // The signed difference of unsigned times stays right when the microsecond counter wraps. A
    // negative result restarts the interval from now without adding tokens.
    const int32_t diff = static_cast<int32_t>(now - *last_fill);
    if (diff < 0) {
        *last_fill = now;
        return;
    }
    if (diff == 0) return;
    int limit = capacity;
    // Below one second, the share of the rate for this interval: rate 1000 and 100000 us give 1000
    // / 10 = 100. The divisor is at least 1 because diff is under 1000000 here.
    if (diff < 1000000) limit = rate / (1000000 / diff);
    if (limit == 0 || *tokens >= capacity) return;
    // In 64 bits: diff x rate passes 32 bits after a few seconds at a high rate.
    int64_t add;
    if (rate < 1000) {
        add = static_cast<int64_t>(diff) * rate / 1000000;
    } else {
        // Counts whole steps of 10000 us: at rate 2000, 25000 us is two steps and adds 2 * 2000 /
        // 100 = 40 tokens.
        add = static_cast<int64_t>(diff / 10000) * rate / 100;
    }
    if (add > limit) add = limit;
    if (add > 0) {
        int64_t t = static_cast<int64_t>(*tokens) + add;
        if (t > capacity) t = capacity;
        *tokens = static_cast<int>(t);
        *last_fill = now;
    }
}

void _all_tokens_update(uint32_t now) {
    for (int unit = 0; unit < DSW_RX_UNITS; ++unit) {
        if (!RX_INIT_DONE(unit)) continue;
        rx_ctl_t *ctl = RX_CTL(unit);
        for (rx_queue &q : ctl->queues) {
            if (q.pps <= 0) continue;
            // The interrupt-time dispatch takes queue tokens too.
            const int s = sal_splhi();
            _token_update(now, q.pps, q.burst, &q.tokens, &q.last_fill);
            sal_spl(s);
        }
        if (ctl->cfg.all_cos_pps > 0) {
            _token_update(now, ctl->cfg.all_cos_pps, ctl->cfg.burst, &ctl->tokens, &ctl->last_fill);
        }
    }
    if (rx_globals.sys_pps > 0) {
        // Depth 0 makes the rate itself the capacity, so the system bucket holds at most one
        // second of packets.
        _token_update(now, rx_globals.sys_pps, 0, &rx_globals.sys_tokens,
                      &rx_globals.sys_last_fill);
    }
    rx_globals.last_token_fill = now;
}

// Starts the unit's buckets full, so that a first burst passes. The system bucket and the common
// fill time are reset too, whichever unit is being initialised.
void rx_init_all_tokens(int unit) {
    rx_ctl_t *ctl = RX_CTL(unit);
    const uint32_t now = sal_time_usecs();
    ctl->tokens = ctl->cfg.burst;
    ctl->last_fill = now;
    rx_globals.last_token_fill = now;
    for (rx_queue &q : ctl->queues) {
        q.tokens = q.burst;
        q.last_fill = now;
    }
    rx_globals.sys_tokens = rx_globals.sys_pps;
    rx_globals.sys_last_fill = now;
}

void rx_chain_start_or_sched(int unit, int c, dv_t *dv) {
    rx_ctl_t *ctl = RX_CTL(unit);
    dv_info_t *info = DV_INFO(dv);
    const int ppc = ctl->cfg.pkts_per_chain;
    soc_cm_debug(DK_RX | DK_VERBOSE, "RX: Chain. glob tok %d.\n", ctl->tokens);
    int sys_wait = 0;
    if (rx_globals.sys_pps > 0) {
        // The whole chain is charged up front and the balance may go negative. That debt stays in
        // the bucket until refills pay it off, so later chains wait longer.
        rx_globals.sys_tokens -= ppc;
        if (rx_globals.sys_tokens < 0) {
            // With 8 packets per chain, 1000 packets per second and 5 tokens, the balance becomes
            // -3 and the wait (8 + 3) * 1000 = 11000 us.
            sys_wait = (ppc - rx_globals.sys_tokens) * (1000000 / rx_globals.sys_pps);
        }
    }
    int unit_wait = 0;
    if (ctl->cfg.all_cos_pps != 0) {
        ctl->tokens -= ppc;
        if (ctl->tokens < 0) unit_wait = (ppc - ctl->tokens) * (1000000 / ctl->cfg.all_cos_pps);
    }
    // Both limits must be met, so the longer wait decides.
    const int wait = sys_wait > unit_wait ? sys_wait : unit_wait;
    if (wait == 0) {
        rx_chain_start(unit, c, dv);
        return;
    }
    const uint32_t now = sal_time_usecs();
    info->state = DV_S_SCHEDULED;
    info->sched_time = now;
    info->delay = wait;
    // rx_pkt_thread sleeps for at most sleep_us, so lowering it wakes the thread by the time this
    // vector is due.
    if (wait < rx_globals.sleep_us) rx_globals.sleep_us = wait;
    soc_cm_debug(DK_RX, "RX: Scheduling %d/%d/%d in %d us; cur %u; sleep %u\n", unit, c,
                 info->chain, wait, now, static_cast<unsigned>(rx_globals.sleep_us));
}

int dsw_esw_rx_rate_set(int unit, int pps) {
    if (pps < 0) return SOC_E_PARAM;
    if (unit == -1) {
        rx_globals.sys_pps = pps;
        return SOC_E_NONE;
    }
    SOC_IF_ERROR_RETURN(unit_state(unit));
    // Tokens already in the bucket stay; the new rate counts from the next refill or chain. 0
    // turns the unit limit off.
    RX_CTL(unit)->cfg.all_cos_pps = pps;
    return SOC_E_NONE;
}

int dsw_esw_rx_rate_get(int unit, int *pps) {
    if (unit == -1) {
        if (pps != nullptr) *pps = rx_globals.sys_pps;
        return SOC_E_NONE;
    }
    SOC_IF_ERROR_RETURN(unit_state(unit));
    if (pps != nullptr) *pps = RX_CTL(unit)->cfg.all_cos_pps;
    return SOC_E_NONE;
}

int dsw_esw_rx_burst_set(int unit, int burst) {
    SOC_IF_ERROR_RETURN(unit_state(unit));
    RX_CTL(unit)->cfg.burst = burst;
    // Refills the bucket at once, which also cancels any debt left by earlier chains.
    RX_CTL(unit)->tokens = burst;
    return SOC_E_NONE;
}

int dsw_esw_rx_burst_get(int unit, int *burst) {
    SOC_IF_ERROR_RETURN(unit_state(unit));
    if (burst != nullptr) *burst = RX_CTL(unit)->cfg.burst;
    return SOC_E_NONE;
}

int dsw_esw_rx_cos_rate_set(int unit, int cos, int pps) {
    if (!cos_ok(cos, true) || pps < 0) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(unit_state(unit));
    // 0 lifts the limit: refill, dispatch and thread all ignore the tokens of a queue whose pps is
    // not positive.
    each_queue(unit, cos, [pps](rx_queue &q) { q.pps = pps; });
    return SOC_E_NONE;
}

int dsw_esw_rx_cos_rate_get(int unit, int cos, int *pps) {
    return queue_get(unit, cos, pps, [](const rx_queue &q) { return q.pps; });
}

int dsw_esw_rx_cos_burst_set(int unit, int cos, int burst) {
    if (!cos_ok(cos, true)) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(unit_state(unit));
    each_queue(unit, cos, [burst](rx_queue &q) {
        // The interrupt-time dispatch decrements tokens, so depth and tokens change together with
        // interrupts held off, one queue at a time.
        const int s = sal_splhi();
        q.burst = burst;
        q.tokens = burst;
        sal_spl(s);
    });
    return SOC_E_NONE;
}

int dsw_esw_rx_cos_burst_get(int unit, int cos, int *burst) {
    return queue_get(unit, cos, burst, [](const rx_queue &q) { return q.burst; });
}

int dsw_esw_rx_cos_max_len_set(int unit, int cos, int max_q_len) {
    if (!cos_ok(cos, true) || max_q_len < 0) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(unit_state(unit));
    // 0 closes the queue: both enqueue paths discard when max_len is below 1. Packets already
    // queued stay.
    each_queue(unit, cos, [max_q_len](rx_queue &q) { q.max_len = max_q_len; });
    return SOC_E_NONE;
}

int dsw_esw_rx_cos_max_len_get(int unit, int cos, int *max_q_len) {
    return queue_get(unit, cos, max_q_len, [](const rx_queue &q) { return q.max_len; });
}
