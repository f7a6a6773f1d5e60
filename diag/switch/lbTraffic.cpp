// Traffic through a caller's datapath on the loopback engine's recorded test, the rate printer,
// and the raw send and receive.
#include "diag/switch/lbTraffic.h"

#include "diag/switch/filter.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/loopback.h"
#include "diag/switch/packet.h"
#include "diag/switch/startup.h"
#include "diag/switch/testFrame.h"
#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "soc/counter/counter.h"
#include "soc/reg.h"

// Pushes frames through a caller's datapath between the two ports of a recorded traffic test, and
// offers raw send and receive that need no recorded test. diagDSW_lb_init with the traffic kind
// comes first, then diagDSW_traffic_init builds the frames. They are either checked one at a time
// by diagDSW_traffic_test or set circulating by diagDSW_traffic_cycle until diagDSW_traffic_done
// collects them. The loop functions do the same check with a single frame, and the rate printer
// turns byte counters into bits per second.
int diagTrafficCount;

namespace {

using dswdiag::step;

// Upper bound on the frames diagDSW_traffic_done collects, so that it ends even if frames keep
// arriving.
constexpr int kCollectMax = 1024;

}  // namespace

diagResult diagDSW_traffic_init(int len, int count, const uint8_t *pat, int plen) {
    // Without a recorded traffic test nothing is built and diagTrafficCount keeps its old value.
    if (diagLBkind != DIAG_LB_TEST_TRAF) return DONE;
    diagTrafficCount = count;
    diagResult rv = DONE;
    for (int c = 0; c < count; ++c) {
        if (pat != nullptr) {
            step(&rv, "diag_packet_init(diagLBunit, c, len, pat, plen)",
                 [&] { return diag_packet_init(diagLBunit, c, len, pat, plen); });
        } else {
            // Drawn inside the loop, so each slot is built from fresh bytes and not from one
            // common pattern.
            const uint8_t *p = diag_lb_random(len);
            const int n = len < DIAG_LB_RANDOM_SIZE ? len : DIAG_LB_RANDOM_SIZE;
            step(&rv, "diag_packet_init(diagLBunit, c, len, p, len)",
                 [&] { return diag_packet_init(diagLBunit, c, len, p, n); });
        }
    }
    return rv;
}

// Handles one frame completely before the next is sent. n is not compared with diagTrafficCount,
// so slots 0 to n - 1 must have been built beforehand.
diagResult diagDSW_traffic_test(int n) {
    diagResult rv = DONE;
    for (int c = 0; c < n; ++c) {
        diagResult last =
            step(&rv, "diag_packet_send(diagLBunit, c, diagLBport, (U8)(0x80+c))",
                 [&] { return diag_packet_send(diagLBunit, c, diagLBport, uint8_t(0x80 + c)); });
        if (last == PASSED)
            last = step(&rv, "diag_packet_recv(diagLBunit, c, c)",
                        [&] { return diag_packet_recv(diagLBunit, c, uint8_t(c)); });
        if (last == PASSED)
            step(&rv, "diag_packet_check(diagLBunit, c, c)",
                 [&] { return diag_packet_check(diagLBunit, c, c); });
    }
    return rv;
}

diagResult diagDSW_traffic_cycle() {
    diagResult rv = DONE;
    // The high-priority rule sends the partner's ingress back out of the first port, so frames go
    // round the datapath instead of ending at the CPU. If it cannot be added, no frame is sent.
    if (step(&rv, "diag_lb_filter(diagLButwo, diagLBptwo, diagLBport, LB_FILT_ADD, LB_FILT_HI)",
             [] {
                 return diag_lb_filter(diagLButwo, diagLBptwo, diagLBport, LB_FILT_ADD, LB_FILT_HI);
             }) == FAILED)
        return FAILED;
    // The pause falls between adding the rule and the first frame; nothing is received here, as
    // the frames are meant to stay in the loop.
    sal_sleep(2);
    for (int c = 0; c < diagTrafficCount; ++c)
        step(&rv, "diag_packet_send(diagLBunit, c, diagLBport, (U8)c)",
             [&] { return diag_packet_send(diagLBunit, c, diagLBport, uint8_t(c)); });
    return rv;
}

diagResult diagDSW_traffic_done() {
    diagResult rv = DONE;
    const diagResult filter = step(
        &rv, "diag_lb_filter(diagLButwo, diagLBptwo, LB_CPU_PORT, LB_FILT_REM, LB_FILT_HI)", [] {
            // With this rule out of the hardware, the low-priority one from diagDSW_lb_init
            // applies again and the circulating frames reach the CPU, where the loop below takes
            // them in. If the removal fails they are still circulating, so collecting is skipped.
            return diag_lb_filter(diagLButwo, diagLBptwo, LB_CPU_PORT, LB_FILT_REM, LB_FILT_HI);
        });
    if (filter == PASSED) {
        int i = 0;
        while (i < kCollectMax && diag_packet_recv(diagLBunit, 0, uint8_t(i)) == 0) ++i;
        if (i == kCollectMax) dswdiag::message("Limit reached\n", 0);
    }
    return filter;
}

void diagDSW_traffic_rate(const char *label, int unit, int port, int elapsed) {
    const uint32_t secs = uint32_t(elapsed);
    // Guards the division below; elapsed is in whole seconds.
    if (secs == 0) {
        dswdiag::message("Elapsed Time for Rate is Zero !\n", 0);
        return;
    }
    soc_reg_t tx, rx;
    uint8_t show = 1;
    if (diag_port_is_hg(unit, port)) {
        tx = ITBYTr;
        rx = IRBYTr;
        // This class uses the same counters as XE but prints the rate without the elapsed time.
        show = 0;
    } else if (diag_port_is_ge(unit, port)) {
        tx = GTBYTr;
        rx = GRBYTr;
    } else if (diag_port_is_xe(unit, port)) {
        tx = ITBYTr;
        rx = IRBYTr;
    } else {
        dswdiag::message("Unknown Port Type for Rate !\n", 0);
        return;
    }
    uint64_t txBytes = 0, rxBytes = 0;
    (void)soc_counter_get(unit, port, tx, 0, &txBytes);
    (void)soc_counter_get(unit, port, rx, 0, &rxBytes);
    // The busier direction is reported. A counter that cannot be read leaves its 0, so the other
    // one decides.
    const uint64_t larger = txBytes > rxBytes ? txBytes : rxBytes;
    const double bytes = double(uint32_t(larger >> 32)) * 4294967296.0 + double(uint32_t(larger));
    // The division comes first and all of it is in floating point, so the factor 8 cannot
    // overflow: 1250000000 bytes in 10 seconds give 1000000000 bits per second.
    const double rate = bytes / double(secs) * 8.0;
    diag_rate_print(label, rate, double(secs), show);
}

void diag_rate_print(const char *label, double rate, double secs, uint8_t show) {
    struct Row {
        double threshold;
        const char *unit;
    };
    // Must run from largest to smallest, as the first threshold reached wins. The units are powers
    // of 1024: 1000000000 is below the Gbps threshold and prints as 953.67 Mbps.
    static const Row rows[] = {
        {1099511627776.0, "Tbps"}, {1073741824.0, "Gbps"}, {1048576.0, "Mbps"}, {1024.0, "Kbps"}};
    for (const Row &r : rows) {
        if (rate >= r.threshold) {
            if (show)
                printk("%s %4.1f secs @ %6.2f %s", label, secs, rate / r.threshold, r.unit);
            else
                printk("%s %6.2f %s", label, rate / r.threshold, r.unit);
            printk("\n");
            return;
        }
    }
    // Rates below 1024 match no row and are printed as whole bits per second.
    if (show)
        printk("%s %4.1f secs @ %6u bps", label, secs, unsigned(uint32_t(rate)));
    else
        printk("%s %6u bps", label, unsigned(uint32_t(rate)));
    printk("\n");
}

diagResult diagDSW_loop_init(int len, const uint8_t *pat, int plen) {
    if (diagLBkind != DIAG_LB_TEST_TRAF) return DONE;
    if (pat != nullptr) {
        diagResult rv = DONE;
        return step(&rv, "diag_packet_init(diagLBunit, 0, len, pat, plen)",
                    [&] { return diag_packet_init(diagLBunit, 0, len, pat, plen); });
    }
    // Fills the single slot 0 with random bytes, the pattern capped at the generator's buffer
    // size.
    const uint8_t *p = diag_lb_random(len);
    const int n = len < DIAG_LB_RANDOM_SIZE ? len : DIAG_LB_RANDOM_SIZE;
    return diag_packet_init(diagLBunit, 0, len, p, n) < 0 ? FAILED : PASSED;
}

diagResult diagDSW_loop_test(uint8_t seq) {
    // Stops at the first call that fails. diagDSW_loop_init must have built the frame, and the
    // result does not say which stage broke.
    if (diag_packet_send(diagLBunit, DIAG_PKT0, diagLBport, seq) < 0 ||
        diag_packet_recv(diagLBunit, DIAG_PKT0, 0) < 0 ||
        diag_packet_check(diagLBunit, DIAG_PKT0, DIAG_PKT0) < 0)
        return FAILED;
    return PASSED;
}

diagResult diagDSW_send(int unit, int port, int len, const uint8_t *pat, int plen) {
    diagResult rv = DONE;
    // The pattern is handed on as it is, with no random payload in its place; a frame that could
    // not be built is not sent.
    if (step(&rv, "diag_packet_init(unit, DIAG_PKT0, len, pat, plen)",
             [&] { return diag_packet_init(unit, DIAG_PKT0, len, pat, plen); }) == PASSED)
        step(&rv, "diag_packet_send(unit, DIAG_PKT0, port, 0)",
             [&] { return diag_packet_send(unit, DIAG_PKT0, port, 0); });
    return rv;
}

diagResult diagDSW_recv(int unit, int *len) {
    *len = 0;
    // The length was zeroed first, so the caller reads 0 when no frame arrives.
    diagResult rv = DONE;
    if (step(&rv, "diag_packet_recv(unit, DIAG_PKT0, 0)",
             [&] { return diag_packet_recv(unit, DIAG_PKT0, 0); }) == PASSED)
        step(&rv, "diag_packet_show(unit, DIAG_PKT0, len, -1)",
             [&] { return diag_packet_show(unit, DIAG_PKT0, len, -1); });
    return rv;
}

diagResult diagDSW_send_init(int unit) {
    return diag_dma_init(unit) < 0 ? FAILED : PASSED;
}

diagResult diagDSW_recv_init(int unit) {
    return diag_dma_init(unit) < 0 ? FAILED : PASSED;
}

diagResult diagDSW_send_done(int unit) {
    (void)diag_dma_stop(unit);
    // The stop also sets the default channels up again, so receiving goes on after a raw send or
    // receive session.
    return DONE;
}

diagResult diagDSW_recv_done(int unit) {
    (void)diag_dma_stop(unit);
    return DONE;
}
