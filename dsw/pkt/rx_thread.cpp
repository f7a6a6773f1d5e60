// Receive callouts and queues: registration, the discard callout, the dispatch in interrupt
// context, the per-class queues, the free-later list, the receive thread "dswRX" and the packets
// that arrive through a remote CPU.
#include <cstring>

#include "dsw/control.h"
#include "dsw/family.h"
#include "dsw/pkt/rx.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/dma/dma.h"
#include "soc/error.h"

namespace {

// Moves received packets from interrupt context to the registered callouts. rx_intr_dispatch
// offers a packet to the interrupt callouts first and otherwise queues it by class and wakes the
// thread; rx_pkt_thread then takes batches from the queues, highest class first, and offers each
// packet to the thread callouts. The first callout that claims a packet ends the walk, and an
// unclaimed one is reported and released. The callout list is shared by both contexts, so a change
// needs the unit's mutex against the thread and a raised interrupt level against the dispatch.
// Queues, tokens and the free-later list are guarded by the interrupt level alone. Between batches
// the thread also frees deferred buffers and checks the vectors.
constexpr int kIdleCapUs = 500000;

// The low 16 flag bits form a mask of accepted classes: with 0xc0ff, class 14 is accepted and
// class 9 is not. The mask on cos keeps the shift within those bits.
bool accepts(const rx_callout *co, int cos) {
    return (co->flags >> (cos & 0xf)) & 1u;
}

// Clears a kept buffer out of the packet so that the next fill attaches a new one.
void pkt_disown(dsw_pkt_t *pkt) {
    pkt->pkt_data[0].data = nullptr;
    pkt->alloc_buf = nullptr;
}

// Sits at priority 0 and claims whatever the callouts before it left, so such packets are counted
// on their channel and their buffers reused.
int rx_discard_packet(int unit, dsw_pkt_t *pkt, void *) {
    rx_chan_ctl &ch = RX_CHAN(unit, pkt->dma_channel & 3);
    ++ch.dpkt;
    ch.dbyte += pkt->tot_len;
    return DSW_RX_HANDLED;
}

void queue_lock(rx_queue &q) {
    // The previous level is kept in the queue itself, so the lock must not be nested: a second
    // lock would overwrite the level that the unlock restores.
    q.spl = sal_splhi();
}
void queue_unlock(rx_queue &q) {
    sal_spl(q.spl);
}

// The caller holds the queue lock or runs in interrupt context. A null tail means an empty queue,
// so code that empties a queue must clear tail along with head. count follows the current length;
// tot_pkts only grows.
void queue_append(rx_queue &q, dsw_pkt_t *pkt) {
    pkt->queue_next = nullptr;
    if (q.tail == nullptr) {
        q.head = pkt;
    } else {
        q.tail->queue_next = pkt;
    }
    q.tail = pkt;
    ++q.count;
    ++q.tot_pkts;
}

// The longest sleep of the thread: the token check interval while a channel runs, so that buckets
// are refilled on time, and half a second when none does.
int cap_us() {
    return rx_globals.channels_running < 1 ? kIdleCapUs : dsw_rx_token_check_us;
}

void no_handler_error(int unit, const dsw_pkt_t *pkt) {
    // A unit that is not a local chip has no port names to look up, so it prints a question mark.
    const char *port = _dsw_chip_unit(unit) ? SOC_PORT_NAME(unit, pkt->rx_port & 0x3f) : "?";
    soc_cm_debug(DK_ERR, "dsw_rx_process_packet: No handler processed packet: Unit %d Port %s\n",
                 unit, port);
}

void rx_process_packet(int unit, dsw_pkt_t *pkt) {
    RX_ASSERT(pkt);
    rx_ctl_t *ctl = RX_CTL(unit);
    RX_ASSERT(pkt == DV_PKT(pkt->dv, pkt->_idx));
    if (soc_cm_debug_check(DK_PACKET)) {
        soc_cm_debug(DK_RX | DK_PACKET, "rx_process_packet: packet in len=%d, untagged %d\n",
                     pkt->base_len, pkt->rx_untagged);
        if (soc_cm_debug_check(DK_RX | DK_VERBOSE | DK_PACKET)) {
            soc_dma_dump_pkt(unit, "Data: ", pkt->pkt_data[0].data, 20);
        }
        if (soc_cm_debug_check(DK_VERBOSE | DK_DMA)) soc_dma_dump_dv(unit, "rx dv: ", pkt->dv);
    }
    // Tested again although the dispatch did so, because the last callout may have been
    // unregistered while the packet was queued.
    if (ctl->handler_count == 0) {
        rx_pkt_give_back(unit, pkt);
        ++ctl->no_handler;
        return;
    }
    bool handled = false;
    // Held through the callbacks, so a callout cannot be unlinked and freed while the walk stands
    // on it.
    sal_mutex_take(ctl->lock, -1);
    for (rx_callout *co = ctl->callouts; co != nullptr && !handled; co = co->next) {
        // Interrupt callouts had their chance in rx_intr_dispatch and are passed over here.
        if ((co->flags & DSW_RCO_F_INTR) || !accepts(co, pkt->cos)) continue;
        const int rv = co->fn(unit, pkt, co->cookie);
        switch (rv) {
            case DSW_RX_HANDLED:
                rx_pkt_give_back(unit, pkt);
                soc_cm_debug(DK_VERBOSE | DK_PACKET, "rx: pkt handled by %s\n", co->name);
                ++co->pkts_handled;
                handled = true;
                break;
            case DSW_RX_HANDLED_OWNED:
                // The callout keeps the data, so the packet must lose its pointers before it goes
                // back for refilling; otherwise new data would land in a buffer someone else owns.
                pkt_disown(pkt);
                rx_pkt_give_back(unit, pkt);
                soc_cm_debug(DK_VERBOSE | DK_PACKET, "rx: pkt owned by %s\n", co->name);
                ++ctl->owned;
                ++co->pkts_owned;
                handled = true;
                break;
            case DSW_RX_NOT_HANDLED:
                break;
            // An unknown value counts as not handled, and the walk goes on to the next callout.
            default:
                soc_cm_debug(DK_WARN,
                             "rx_process_packet: unit=%d: Invalid callback return value=%d\n", unit,
                             rv);
                break;
        }
    }
    pkt->flags &= DSW_TX_HG_HDR | DSW_PKT_F_SL_TAG;
    sal_mutex_give(ctl->lock);
    if (!handled) {
        no_handler_error(unit, pkt);
        rx_pkt_give_back(unit, pkt);
    }
}

// A packet that came through a remote CPU: every path releases it with dsw_pkt_rx_free.
void rx_rcpu_process_packet(int unit, dsw_pkt_t *pkt) {
    RX_ASSERT(pkt);
    rx_ctl_t *ctl = RX_CTL(unit);
    bool handled = false;
    sal_mutex_take(ctl->lock, -1);
    for (rx_callout *co = ctl->callouts; co != nullptr && !handled; co = co->next) {
        if ((co->flags & DSW_RCO_F_INTR) || !accepts(co, pkt->cos)) continue;
        const int rv = co->fn(unit, pkt, co->cookie);
        if (rv == DSW_RX_HANDLED) {
            dsw_pkt_rx_free(unit, pkt);
            soc_cm_debug(DK_VERBOSE | DK_PACKET, "rx: pkt handled by %s\n", co->name);
            ++co->pkts_handled;
            handled = true;
        } else if (rv == DSW_RX_HANDLED_OWNED) {
            // Clears every block pointer, the inline block and alloc_buf, so that the free that
            // follows finds no reference to data the callout now owns.
            for (int i = 0; i < pkt->block_count; ++i) pkt->pkt_data[i].data = nullptr;
            pkt->inline_blk.data = nullptr;
            pkt->alloc_buf = nullptr;
            dsw_pkt_rx_free(unit, pkt);
            soc_cm_debug(DK_VERBOSE | DK_PACKET, "rx: pkt owned by %s\n", co->name);
            ++ctl->owned;
            ++co->pkts_owned;
            handled = true;
        } else if (rv != DSW_RX_NOT_HANDLED) {
            soc_cm_debug(DK_WARN, "rx_process_packet: unit=%d: Invalid callback return value=%d\n",
                         unit, rv);
        }
    }
    sal_mutex_give(ctl->lock);
    if (!handled) {
        no_handler_error(unit, pkt);
        dsw_pkt_rx_free(unit, pkt);
    }
}

// Drops a packet the thread took but did not process.
void rx_drop_taken(int unit, dsw_pkt_t *pkt) {
    if (rx_remote_cpu(unit)) {
        dsw_pkt_rx_free(unit, pkt);
    } else {
        rx_pkt_give_back(unit, pkt);
    }
}

// One batch of a queue: 1 when every packet taken was processed, else 0.
int rx_thread_pkts_process(int unit, int cos) {
    rx_ctl_t *ctl = RX_CTL(unit);
    rx_queue &q = ctl->queues[cos];
    const bool remote = rx_remote_cpu(unit);
    queue_lock(q);
    const bool limited = q.pps >= 1;
    dsw_pkt_t *head = q.head;
    int taken = 0;
    // An unlimited queue is taken whole. So is a limited one without tokens, whose packets then
    // fail the token test below and are dropped.
    if (!limited || q.tokens < 1) {
        taken = q.count;
        q.head = q.tail = nullptr;
        q.count = 0;
    } else {
        dsw_pkt_t *last = nullptr;
        // Takes no more packets than there are tokens. With 10 queued and 4 tokens, 4 are taken
        // and 6 stay; if no refill comes before the next call, those 6 are taken, dropped and
        // added to rate_disc.
        for (dsw_pkt_t *p = q.head; p != nullptr && taken < q.tokens; p = p->queue_next) {
            last = p;
            ++taken;
        }
        if (last != nullptr) {
            q.head = last->queue_next;
            // Taking the last packet must clear tail too, or the next append would link to a
            // packet that has left the queue.
            if (q.head == nullptr) q.tail = nullptr;
            // Cuts the batch off, since the packets behind it remain in the queue.
            last->queue_next = nullptr;
            q.count -= taken;
        }
    }
    queue_unlock(q);
    if (taken == 0) return 0;
    int processed = 0;
    dsw_pkt_t *pkt = head;
    while (pkt != nullptr && processed < taken) {
        if (limited) {
            queue_lock(q);
            // Checked afresh for each packet, because the interrupt-time dispatch may have spent
            // tokens since the batch was cut.
            const bool token = q.tokens >= 1;
            if (token) --q.tokens;
            queue_unlock(q);
            if (!token) break;
        }
        // Read before processing, which releases the packet and may reuse its link.
        dsw_pkt_t *next = pkt->queue_next;
        if (remote) {
            rx_rcpu_process_packet(unit, pkt);
        } else {
            rx_process_packet(unit, pkt);
        }
        ++processed;
        pkt = next;
        // A stop request takes effect between packets; the rest of the batch is dropped below.
        if (!rx_globals.thread_running) break;
    }
    for (int i = processed; i < taken && pkt != nullptr; ++i) {
        dsw_pkt_t *next = pkt->queue_next;
        rx_drop_taken(unit, pkt);
        ++q.rate_disc;
        pkt = next;
    }
    // A 0 tells the thread to leave this queue for the round: it was empty, ran out of tokens or
    // the thread is stopping.
    return processed == taken ? 1 : 0;
}

}  // namespace

// Must run before other callouts are registered, because it replaces the list head without linking
// what was there. It does not raise handler_count, the count that rx_intr_dispatch tests before
// queueing.
int rx_discard_handler_setup(int, rx_ctl_t *ctl) {
    auto *co = static_cast<rx_callout *>(sal_alloc(sizeof(rx_callout), "rx_callout"));
    if (co == nullptr) return SOC_E_MEMORY;
    memset(co, 0, sizeof(*co));
    co->name = "Discard";
    co->fn = rx_discard_packet;
    co->priority = 0;
    co->flags = DSW_RX_COS_USED;
    ctl->callouts = co;
    return SOC_E_NONE;
}

int dsw_esw_rx_register(int unit, const char *name, dsw_rx_cb_f callback, uint8_t priority,
                        void *cookie, uint32_t flags) {
    if (unit < 0 || unit >= DSW_RX_UNITS) return SOC_E_UNIT;
    if (!RX_INIT_DONE(unit)) SOC_IF_ERROR_RETURN(dsw_rx_init(unit));
    if (callback == nullptr) return SOC_E_PARAM;
    rx_ctl_t *ctl = RX_CTL(unit);
    soc_cm_debug(DK_RX, "RX: Registering %s on %d, flags 0x%x%s\n", name, unit, flags,
                 (flags & DSW_RCO_F_INTR) ? "(intr)" : "");
    // Only a warning: the callout is still registered, but accepts turns down every class for it.
    if (!(flags & DSW_RX_COS_USED)) {
        soc_cm_debug(DK_WARN, "RX unit %d: Registering callback with no COS accepted.\n", unit);
        soc_cm_debug(DK_WARN, "    Callbacks will not occur to %s\n", name);
    }
    // Callback and priority together identify a callout. Repeating a registration with the same
    // flags and cookie succeeds without a second entry; different ones are refused. One callback
    // can therefore serve several cookies only at different priorities, as the SOCEND driver does.
    for (rx_callout *co = ctl->callouts; co != nullptr; co = co->next) {
        if (co->fn != callback || co->priority != priority) continue;
        if (co->flags == flags && co->cookie == cookie) return SOC_E_NONE;
        soc_cm_debug(DK_RX | DK_VERBOSE, "RX: %s registered with diff params\n", name);
        return SOC_E_PARAM;
    }
    auto *rco = static_cast<rx_callout *>(sal_alloc(sizeof(rx_callout), "rx_callout"));
    if (rco == nullptr) return SOC_E_MEMORY;
    memset(rco, 0, sizeof(*rco));
    // Only the pointer is kept, so the name must outlive the registration.
    rco->name = name;
    rco->cookie = cookie;
    rco->fn = callback;
    rco->flags = flags;
    rco->priority = priority;
    // The mutex keeps out the thread's walk and the raised level the dispatch's. The mutex comes
    // first because taking it may block.
    sal_mutex_take(ctl->lock, -1);
    const int s = sal_splhi();
    rx_callout *prev = nullptr;
    // Equal priorities keep their order of registration: among 200, 100 and 0, a new 100 goes
    // after the old 100. A thread callout added at 0 lands behind the discard callout and gets no
    // packet of the classes that one claims.
    for (rx_callout *co = ctl->callouts; co != nullptr && co->priority >= priority; co = co->next) {
        prev = co;
    }
    if (prev == nullptr) {
        rco->next = ctl->callouts;
        ctl->callouts = rco;
    } else {
        rco->next = prev->next;
        prev->next = rco;
    }
    // The dispatch skips its walk when there are no interrupt callouts, and packets are not queued
    // when there are no thread callouts, so both counts must match the list.
    if (flags & DSW_RCO_F_INTR) {
        ++ctl->intr_handler_count;
    } else {
        ++ctl->handler_count;
    }
    sal_spl(s);
    sal_mutex_give(ctl->lock);
    soc_cm_debug(DK_RX | DK_VERBOSE, "RX: %s registered %s%s.\n", name,
                 prev != nullptr ? "after " : "first", prev != nullptr ? prev->name : "");
    return SOC_E_NONE;
}

int dsw_esw_rx_unregister(int unit, dsw_rx_cb_f callback, uint8_t priority) {
    if (unit < 0 || unit >= DSW_RX_UNITS) return SOC_E_UNIT;
    if (!RX_INIT_DONE(unit)) SOC_IF_ERROR_RETURN(dsw_rx_init(unit));
    rx_ctl_t *ctl = RX_CTL(unit);
    sal_mutex_take(ctl->lock, -1);
    const int s = sal_splhi();
    rx_callout *prev = nullptr;
    rx_callout *co = ctl->callouts;
    for (; co != nullptr; prev = co, co = co->next) {
        // The cookie is not compared; registration allows only one entry for a callback and
        // priority.
        if (co->fn == callback && co->priority == priority) break;
    }
    if (co == nullptr) {
        sal_spl(s);
        sal_mutex_give(ctl->lock);
        return SOC_E_NOT_FOUND;
    }
    if (prev == nullptr) {
        ctl->callouts = co->next;
    } else {
        prev->next = co->next;
    }
    if (co->flags & DSW_RCO_F_INTR) {
        --ctl->intr_handler_count;
    } else {
        --ctl->handler_count;
    }
    sal_spl(s);
    sal_mutex_give(ctl->lock);
    soc_cm_debug(DK_RX, "RX: Unregistered %s on %d\n", co->name, unit);
    // Freed only once unlinked and with both guards released; no walk can reach it any more, and
    // its name has been printed.
    sal_free(co);
    return SOC_E_NONE;
}

void rx_intr_dispatch(int unit, dsw_pkt_t *pkt) {
    rx_ctl_t *ctl = RX_CTL(unit);
    rx_queue &q = ctl->queues[pkt->cos & 0xf];
    if (ctl->intr_handler_count != 0) {
        // Without a token the packet is dropped before any callout sees it. This test applies only
        // while interrupt callouts exist; otherwise the thread enforces the rate.
        if (q.pps > 0 && q.tokens < 1) {
            ++q.rate_disc;
            rx_pkt_give_back(unit, pkt);
            return;
        }
        bool handled = false;
        for (rx_callout *co = ctl->callouts; co != nullptr && !handled; co = co->next) {
            if (!(co->flags & DSW_RCO_F_INTR) || !accepts(co, pkt->cos)) continue;
            const int rv = co->fn(unit, pkt, co->cookie);
            if (rv == DSW_RX_HANDLED) {
                // A token is charged only for a claimed packet. One that goes on to the queue pays
                // when the thread processes it, so no packet pays twice.
                if (q.pps > 0) --q.tokens;
                rx_pkt_give_back(unit, pkt);
                ++co->pkts_handled;
                handled = true;
            } else if (rv == DSW_RX_HANDLED_OWNED) {
                if (q.pps > 0) --q.tokens;
                pkt_disown(pkt);
                rx_pkt_give_back(unit, pkt);
                ++ctl->owned;
                ++co->pkts_owned;
                handled = true;
            } else if (rv != DSW_RX_NOT_HANDLED) {
                ++ctl->bad_handler;
            }
        }
        if (handled) {
            pkt->flags &= DSW_TX_HG_HDR | DSW_PKT_F_SL_TAG;
            return;
        }
    }
    // The length limit bounds how many receive buffers a slow thread can tie up in one class.
    if (q.max_len < 1 || q.count >= q.max_len) {
        rx_pkt_give_back(unit, pkt);
        ++q.qlen_disc;
        return;
    }
    if (ctl->handler_count == 0) {
        rx_pkt_give_back(unit, pkt);
        ++ctl->no_handler;
        return;
    }
    // No queue_lock here: this runs in interrupt context, which the thread holds off while it
    // works on the queue.
    queue_append(q, pkt);
    rx_notify_thread();
}

int dsw_esw_rx_free_enqueue(int unit, void *pkt_data) {
    RX_ASSERT(pkt_data != NULL);
    if (pkt_data == nullptr || !RX_INIT_DONE(unit)) return SOC_E_PARAM;
    rx_ctl_t *ctl = RX_CTL(unit);
    const int s = sal_splhi();
    // The list is linked through the buffers themselves: the first bytes of each hold the pointer
    // to the next. The buffer must be at least pointer-sized, its contents are lost, and memcpy
    // puts no demand on its alignment.
    memcpy(pkt_data, &ctl->free_later, sizeof(void *));
    ctl->free_later = pkt_data;
    sal_spl(s);
    rx_notify_thread();
    return SOC_E_NONE;
}

void rx_free_queued(int unit) {
    rx_ctl_t *ctl = RX_CTL(unit);
    const int s = sal_splhi();
    // Detaches the whole list in one step, so interrupts are held off for two assignments and not
    // for the frees.
    void *list = ctl->free_later;
    ctl->free_later = nullptr;
    sal_spl(s);
    while (list != nullptr) {
        void *next = nullptr;
        // The link lies inside the buffer and must be read before the buffer is freed.
        memcpy(&next, list, sizeof(void *));
        dsw_rx_free(unit, list);
        list = next;
    }
}

int dsw_esw_rx_remote_pkt_enqueue(int, dsw_pkt_t *) {
    return SOC_E_UNAVAIL;
}

// On failure the packet is not released and stays with the caller, unlike rx_intr_dispatch, which
// gives a refused packet back itself.
int rcpu_rx_pkt_enqueue(int unit, dsw_pkt_t *pkt) {
    if (!RX_INIT_DONE(unit)) return SOC_E_PARAM;
    rx_queue &q = RX_CTL(unit)->queues[pkt->cos & 0xf];
    if (q.max_len < 1 || q.count >= q.max_len) {
        ++q.qlen_disc;
        return SOC_E_RESOURCE;
    }
    queue_lock(q);
    queue_append(q, pkt);
    queue_unlock(q);
    rx_notify_thread();
    return SOC_E_NONE;
}

void rx_rcpu_cleanup_queues(int unit) {
    if (!RX_INIT_DONE(unit)) return;
    rx_free_queued(unit);
    for (rx_queue &q : RX_CTL(unit)->queues) {
        queue_lock(q);
        // The queue is emptied under the lock and the packets freed outside it, which keeps the
        // time at raised level short. The running totals are kept.
        dsw_pkt_t *pkt = q.head;
        q.head = q.tail = nullptr;
        q.count = 0;
        queue_unlock(q);
        while (pkt != nullptr) {
            dsw_pkt_t *next = pkt->queue_next;
            dsw_pkt_rx_free(unit, pkt);
            pkt = next;
        }
    }
}

void rx_pkt_thread(void *) {
    soc_cm_debug(DK_RX, "RX:  Packet thread starting\n");
    rx_globals.sleep_us = cap_us();
    while (rx_globals.thread_running) {
        const uint32_t now = sal_time_usecs();
        // A clock that seems to have gone back restarts the interval; otherwise no refill would
        // happen until the time caught up.
        if (static_cast<int32_t>(now - rx_globals.last_token_fill) < 0) {
            rx_globals.last_token_fill = now;
        }
        if (static_cast<int32_t>(now - rx_globals.last_token_fill) >= dsw_rx_token_check_us) {
            _all_tokens_update(now);
        }
        // Serves the highest class first, and within a class every initialised unit.
        for (int cos = DSW_RX_COS - 1; cos >= 0 && rx_globals.thread_running; --cos) {
            for (int unit = 0; unit < DSW_RX_UNITS && rx_globals.thread_running; ++unit) {
                if (!RX_INIT_DONE(unit)) continue;
                // Weights the classes: the loop body runs at most 8 times for class 7 and once for
                // class 0, so low classes still get a turn in each round.
                int budget = cos + 1;
                while (rx_thread_pkts_process(unit, cos) && budget > 0) {
                    // Done between batches as well, so a long queue does not hold up deferred
                    // frees or the vectors.
                    rx_free_queued(unit);
                    rx_thread_dv_check(unit);
                    --budget;
                }
                // Runs even when the queue was empty, since vectors and deferred buffers need
                // attention without new packets.
                rx_free_queued(unit);
                rx_thread_dv_check(unit);
            }
        }
        if (!rx_globals.thread_running) break;
        const int cap = cap_us();
        // rx_chain_start_or_sched may have shortened the sleep for a scheduled vector. The cap is
        // applied here again because the channels running may have changed during the round.
        if (rx_globals.sleep_us > cap) rx_globals.sleep_us = cap;
        sal_sem_take(rx_globals.notify_sem, rx_globals.sleep_us);
        rx_globals.notify_given = 0;
        // Back to the longest sleep, so that the next round's scheduling can shorten it anew.
        rx_globals.sleep_us = cap;
    }
    for (int unit = 0; unit < DSW_RX_UNITS; ++unit) {
        if (RX_INIT_DONE(unit)) rx_cleanup(unit);
    }
    // Set after the cleanup, so whoever sees it knows that the units have been cleaned up.
    rx_globals.thread_exited = 1;
    soc_cm_debug(DK_RX, "RX: Packet thread exitting\n");
    sal_thread_exit(0);
}
