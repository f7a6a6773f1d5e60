// The diagnostic layer's traffic over a datapath a caller has built, on a loopback test of kind
// "Traffic": single frames, a burst of up to 64 frames, a cycle that closes the chain into a ring
// and lets the frames circulate, the rate from the byte counters; and the raw send and receive of
// the port commands.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

extern int diagTrafficCount;

// Builds `count` frames (a fresh random payload each without a pattern); DONE when no traffic
// test runs.
diagResult diagDSW_traffic_init(int len, int count, const uint8_t *pat, int plen);
// Sends, receives and checks frames 0..n-1 with sequence bytes 0x80 + c.
diagResult diagDSW_traffic_test(int n);
// Closes the ring with the high-priority rule of the exit port and injects the frames.
diagResult diagDSW_traffic_cycle();
// Opens the ring again and collects what circulated (at most 1,024 frames); the rule step's result.
diagResult diagDSW_traffic_done();
// Prints the busier direction's byte rate of the port over the elapsed seconds.
void diagDSW_traffic_rate(const char *label, int unit, int port, int elapsed);
void diag_rate_print(const char *label, double rate, double secs, uint8_t show);
// One frame in slot 0; DONE when no traffic test runs.
diagResult diagDSW_loop_init(int len, const uint8_t *pat, int plen);
// Sends slot 0 with the sequence byte, receives and checks it; PASSED or FAILED.
diagResult diagDSW_loop_test(uint8_t seq);

diagResult diagDSW_send(int unit, int port, int len, const uint8_t *pat, int plen);
diagResult diagDSW_recv(int unit, int *len);
diagResult diagDSW_send_init(int unit);
diagResult diagDSW_recv_init(int unit);
diagResult diagDSW_send_done(int unit);
diagResult diagDSW_recv_done(int unit);
