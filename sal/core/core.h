// Start of the abstraction layer's core.
#pragma once

// Calibrates the delay loop, records the caller as the main thread and starts the deferred-call
// service; 0, or -1 when that service does not start.
int sal_core_init();

// The board support's routines that the core calls: the system clock's rate (ticks a second) and
// the board's reboot. The image connects them before the core starts; without a rate a tick counts
// as a second and sal_sleep does not wait, without a reboot an assertion stops its task.
struct sal_board_t {
    int (*clk_rate_get)();
    void (*reboot)();
};
extern sal_board_t sal_board;
