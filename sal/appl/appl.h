// Application platform glue of the abstraction layer: its once-only start, the platform's target
// shell, reboot, the date, LEDs and watchdog hooks, the clock report, random numbers and
// case-insensitive comparison.
#pragma once

#include <cstdint>

int sal_appl_init();

// Set while a remote login owns the console (the shell then uses the caller's standard files).
extern int sal_telnet_active;

void sal_shell();
[[noreturn]] void sal_reboot();
int sal_date_set(uint32_t *seconds);  // seconds since 1970-01-01 UTC; -1 when the board's clock
int sal_date_get(uint32_t *seconds);  // refuses (the kernel's clock is set all the same)
uint32_t sal_led(uint32_t value);     // records the value; returns the previous one
void sal_led_string(const char *text);
int sal_watchdog_arm(uint32_t usec);  // not supported on this board: -1
void sal_stats();
void sal_readline_init();
void sal_readline_term();
int sal_rand();  // 0 to 0x7FFFFFFF
void sal_srand(unsigned seed);
int sal_strcasecmp(const char *s1, const char *s2);
int sal_strncasecmp(const char *s1, const char *s2, int count);

// The console's abort function (Ctrl-C) while the layer runs, and while the target shell does.
int sal_abort_func();
int abortFuncDefault();
