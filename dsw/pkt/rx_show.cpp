// The receive status display of a unit: configuration, rate limits, counters, callouts, channels
// with their vectors, and the class-of-service queues.
#include "dsw/pkt/rx.h"
#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/property.h"

// Prints a snapshot of one unit's receive state, initialising the unit first if needed. It goes
// from the global and unit figures to the callouts, the channels that have chains, and the queues.
// Vector details and token state appear only with verbose debugging on. Times are raw microsecond
// counts, and now is read once so that the ages shown refer to the same instant.
int dsw_esw_rx_show(int unit) {
    if (unit < 0 || unit >= DSW_RX_UNITS) return SOC_E_UNIT;
    if (!RX_INIT_DONE(unit)) {
        soc_cm_print("Initializing RX subsystem (%d)\n", dsw_rx_init(unit));
        // The result of the initialisation has been printed; with no control block to show, the
        // call still returns SOC_E_NONE.
        if (!RX_INIT_DONE(unit)) return SOC_E_NONE;
    }
    rx_ctl_t *ctl = RX_CTL(unit);
    const dsw_rx_cfg_t &cfg = ctl->cfg;
    const uint32_t now = sal_time_usecs();
    const bool verbose = soc_cm_debug_check(DK_VERBOSE) != 0;
    soc_cm_print(
        "RX Info @ time=%u: %sstarted. Last fill %u. Thread is %srunning.\n"
        "    +verbose for more info\n",
        now, (ctl->flags & RX_F_STARTED) ? "" : "not ", rx_globals.last_token_fill,
        rx_globals.thread_running ? "" : "not ");
    soc_cm_print("    Pkt Size %d. Pkts/Chain %d. All COS PPS %d. Burst %d\n", cfg.pkt_size,
                 cfg.pkts_per_chain, cfg.all_cos_pps, cfg.burst);
    soc_cm_print("    Sys PPS %d. Sys tokens %d. Sys fill %u.\n", rx_globals.sys_pps,
                 rx_globals.sys_tokens, rx_globals.sys_last_fill);
    soc_cm_print(
        "    Cntrs:  Pkts %d. Last start %d. Tunnel %d. Owned %d.\n"
        "        Bad Hndlr %d. No Hndlr %d. Not Running %d.\n"
        "        Thrd Not Running %d. DCB Errs %d.\n",
        ctl->pkts, ctl->pkts_since_start, ctl->tunnelled, ctl->owned, ctl->bad_handler,
        ctl->no_handler, ctl->not_running, ctl->thread_not_running, ctl->dcb_errors);
    soc_cm_debug(DK_VERBOSE,
                 "    Tokens %d. Sleep %d.\n    Thread: %p. run %d. exitted %d. pri %d.\n",
                 ctl->tokens, rx_globals.sleep_us,
                 reinterpret_cast<void *>(static_cast<intptr_t>(rx_globals.thread_id)),
                 rx_globals.thread_running, rx_globals.thread_exited,
                 soc_property_get(unit, "dsw_rx_thread_pri", 200));
    soc_cm_print("  Registered callbacks:\n");
    // Registration keeps this list in falling priority, so it prints in the order in which packets
    // are offered.
    for (const rx_callout *co = ctl->callouts; co != nullptr; co = co->next) {
        // The cookie is cut to its low 32 bits for display, so on a 64-bit build it is not a full
        // pointer.
        soc_cm_print("        %-10s Priority=%3d%s. Argument=0x%x. COS 0x%x.\n", co->name,
                     co->priority, (co->flags & DSW_RCO_F_INTR) ? " Interrupt" : "",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(co->cookie)),
                     co->flags & DSW_RX_COS_USED);
        // Handled packets were given back with their buffer; owned ones had the buffer kept by the
        // callout. Each packet counts in one of the two.
        soc_cm_print("        %10s Packets handled %u, owned %u.\n", " ",
                     static_cast<unsigned>(co->pkts_handled),
                     static_cast<unsigned>(co->pkts_owned));
    }
    soc_cm_print("  Channel Info\n");
    for (int c = 0; c < DSW_RX_CHANNELS; ++c) {
        const dsw_rx_chan_cfg_t &cc = cfg.chan_cfg[c];
        // A channel without chains is not configured and has no vectors to show.
        if (cc.chains == 0) continue;
        const rx_chan_ctl &ch = ctl->chan_ctl[c];
        soc_cm_print("    Chan %d is %s: Chains %d. COS 0x%x. DCB/pkt %d\n", c,
                     (ctl->chan_running & (1u << c)) ? "running" : "setup", cc.chains, cc.cos_bmp,
                     ch.dcb_per_pkt);
        // dpkt and dbyte grow in the discard callout, so they show traffic that no callout ahead
        // of it claimed.
        soc_cm_print("        rpkt %d. rbyte %d. dpkt %d. dbyte %d. mem fail %d.\n", ch.rpkt,
                     ch.rbyte, ch.dpkt, ch.dbyte, ch.mem_fail);
        if (!verbose) continue;
        // Bounded by the configured chain count and by the size of the dv array.
        for (int j = 0; j < cc.chains && j < DSW_RX_CHAINS_MAX; ++j) {
            dv_t *dv = ch.dv[j];
            // The vector must pass this check before DV_INFO reads through it.
            if (dv == nullptr || !soc_dma_dv_valid(dv)) {
                soc_cm_debug(DK_VERBOSE, "        DV %d (%p) is not valid\n", j,
                             static_cast<void *>(dv));
                continue;
            }
            const dv_info_t *info = DV_INFO(dv);
            // An out-of-range state is shown under the name of state 0, which keeps the index
            // inside the name table.
            const int state = info->state >= 0 && info->state <= DV_S_ERROR ? info->state : 0;
            // The packets of all chains lie in one array, chain after chain: with 8 packets per
            // chain, chain 2 with 3 packets done points at entry 2 * 8 + 3 = 19.
            soc_cm_debug(
                DK_VERBOSE, "        DV %d (%d, %p) %s. chan %d. pkt cnt %d. pkt[%d] %p\n", j,
                info->chain, static_cast<void *>(dv), dsw_rx_dv_state_names[state], info->chan,
                info->pkts_done, info->pkts_done,
                static_cast<void *>(&ch.pkt_array[j * cfg.pkts_per_chain + info->pkts_done]));
            if (info->state == DV_S_SCHEDULED) {
                // The last figure is the time left: a delay of 11000 set at 5000 and shown at 9000
                // gives 7000. It turns negative once the vector is overdue, and the unsigned
                // subtraction holds across a counter wrap.
                soc_cm_debug(DK_VERBOSE, "            Sched at %u for %d; future %d\n",
                             info->sched_time, info->delay,
                             info->delay - static_cast<int>(now - info->sched_time));
            }
        }
    }
    soc_cm_print("  Queue Info\n");
    for (int n = 0; n < DSW_RX_COS; ++n) {
        // DSW_RX_COS_USED has one bit per class; queues of classes outside it are left out.
        if (!((DSW_RX_COS_USED >> n) & 1u)) continue;
        const rx_queue &q = ctl->queues[n];
        // Disc rate counts packets dropped for want of tokens or when the thread stops in
        // mid-batch; qlen counts those refused because the queue was full or closed.
        soc_cm_print("    Queue %d: PPS %d. CurPkts %d. TotPkts %d. Disc rate %d, qlen %d.\n", n,
                     q.pps, q.count, q.tot_pkts, q.rate_disc, q.qlen_disc);
        soc_cm_debug(DK_VERBOSE, "        Tokens %d. Fill %u. Max %d. Brst %d. Head %p. Tail %p.\n",
                     q.tokens, q.last_fill, q.max_len, q.burst, static_cast<void *>(q.head),
                     static_cast<void *>(q.tail));
    }
    return SOC_E_NONE;
}
