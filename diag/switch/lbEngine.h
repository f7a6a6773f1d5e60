// The diagnostic layer's loopback engine: one loopback test at a time on the switch chip. A test
// is recorded, the port (and its partner) looped, the port's ingress redirected to the CPU, and
// numbered test frames sent from the CPU are received back and compared; the queue purges and the
// DMA stop the engine uses.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Test kinds.
enum diagLBTestKind {
    DIAG_LB_TEST_NONE = 0,
    DIAG_LB_TEST_MAC = 1,
    DIAG_LB_TEST_PHY = 2,
    DIAG_LB_TEST_EXT = 3,
    DIAG_LB_TEST_PAIR = 4,
    DIAG_LB_TEST_TRAF = 5,
    DIAG_LB_TEST_SYS = 6,
    DIAG_LB_TEST_USER = 7,
    DIAG_LB_TEST_REM = 8,
};

constexpr int DIAG_LB_RANDOM_SIZE = 2048;

// The engine's state.
extern int diagLBkind;
extern int diagLBunit;
extern int diagLBport;
extern int diagLButwo;
extern int diagLBptwo;
extern uint16_t diagLBSeed;

const char *diagDSW_LBName(int mode);
const char *diagDSW_LBTestName(int kind);
// Starts a test; FAILED when one runs, the kind is unknown or a kind that needs a second port has
// none (the engine idle then); else PASSED when every set-up step passed.
diagResult diagDSW_lb_init(int unit, int port, int utwo, int ptwo, int test, int speed);
// Sends `count` numbered frames through the loop and compares each one coming back.
diagResult diagDSW_lb_test(int len, int count, const uint8_t *pat, int plen, int *iters,
                           int *fails);
// Undoes the running test (reinit: the ports brought back into service) and leaves the engine idle.
diagResult diagDSW_lb_done(int reinit, int speed);
// Empties what the chip queues for the port; 0.
int diagPurge(int unit, int port);
// Every port of the unit; PASSED, or SKIPPED on the HERC unit.
diagResult diagDSW_purge(int unit);
// `len` (at most 2,048) fresh random bytes in the engine's buffer.
uint8_t *diag_lb_random(int len);

// Aborts the unit's DMA and sets its default channels up again; 0.
int diag_dma_stop(int unit);
// One frame of the class received into slot 0; 0, or -1 when none came.
int diag_cmic_purge_one(int unit, int cos);
