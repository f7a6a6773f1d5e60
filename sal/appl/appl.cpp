// Application start of the abstraction layer and the board services the driver and the chip
// shell reach through it.
#include "sal/appl/appl.h"

#include <csignal>
#include <ctime>

#include "bsp/cacheDma.h"
#include "bsp/sysLib.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/shell.h"
#include "host/os/io/tty.h"
#include "sal/appl/config.h"
#include "sal/appl/dma.h"
#include "sal/appl/file.h"
#include "sal/appl/flash.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"

int sal_telnet_active;

namespace {

constexpr int kShellStack = 10000;
constexpr unsigned int kShellPollUsec = 100000;

int sal_appl_inited;
uint32_t sal_led_value;

// The line input's start and end notify this hook; the board has nothing to do then.
void sal_readline_hook(int on) {
    (void)on;
}

// The console driver calls a routine without a result.
void sal_abort_tty() {
    sal_abort_func();
}
void abort_default_tty() {
    abortFuncDefault();
}

// The abort job, on the exception task. The interrupted task's kernel control block field that
// the target clears has no counterpart in this kernel's task record.
void sal_abort_job(intptr_t interrupted, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    (void)interrupted;
    sal_thread_id main_thread = sal_thread_main_get();
    if (main_thread != 0) vx::kill(main_thread, SIGINT);
}

void shell_restart_job(intptr_t stay_secure, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    shellRestart(stay_secure);
}

void sal_shell_hook() {
    sal_shell();
}

int fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

}  // namespace

int sal_appl_init() {
    if (sal_appl_inited) return 0;
    sal_appl_inited = 1;
    sal_console_init();
    sal_dma_cache_funcs_set(&cacheNullFuncs);
    sal_stats();
    if (sal_boot_flags_get() & BOOT_F_MONITOR_SHELL) {
        sysToMonitorHook = sal_shell_hook;
    } else {
        // A fatal error resets the board.
        sysToMonitorExcMessage = 0;
        sysToMonitorBacktrace = 0;
        sysToMonitorReboot = 1;
    }
    tyAbortFuncSet(sal_abort_tty);
    sal_readline_init();
    sal_flash_init(0);
    sal_config_refresh();
    sal_homedir_set(nullptr);
    sal_cd(nullptr);
    return 0;
}

int sal_abort_func() {
    excJobAdd(sal_abort_job, taskIdSelf());
    return 0;
}

int abortFuncDefault() {
    vx::ioctl(ioGlobalStdGet(vx::STD_IN), FIORFLUSH, 0);
    excJobAdd(shell_restart_job, 1);
    return 0;
}

void sal_shell() {
    tyAbortFuncSet(abort_default_tty);
    sal_readline_term();
    shellInit(kShellStack, 1);
    if (sal_telnet_active) {
        shellOrigStdSet(vx::STD_IN, ioTaskStdGet(0, vx::STD_IN));
        shellOrigStdSet(vx::STD_OUT, ioTaskStdGet(0, vx::STD_OUT));
        shellOrigStdSet(vx::STD_ERR, ioTaskStdGet(0, vx::STD_ERR));
        shellLock(FALSE);
        excJobAdd(shell_restart_job, 1);
    }
    while (taskNameToId("tShell") != ERROR) sal_usleep(kShellPollUsec);
    sal_readline_init();
    tyAbortFuncSet(sal_abort_tty);
}

void sal_reboot() {
    printk("Resetting...");
    sal_usleep(1000000);
    printk("\n");
    sal_usleep(100000);
    vx::close(vx::STD_IN);
    vx::close(vx::STD_OUT);
    vx::close(vx::STD_ERR);
    sysReboot();
}

int sal_date_set(uint32_t *seconds) {
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(*seconds);
    vx::clock_settime(CLOCK_REALTIME, &ts);  // the board's clock; the host's is never touched
    struct tm tm {};
    time_t t = ts.tv_sec;
    vx::gmtime_r(&t, &tm);
    if (sysTodSet(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) <
        0)
        return -1;
    return 0;
}

int sal_date_get(uint32_t *seconds) {
    *seconds = static_cast<uint32_t>(vx::time(nullptr));
    return 0;
}

uint32_t sal_led(uint32_t value) {
    uint32_t old = sal_led_value;
    sal_led_value = value;
    return old;
}

void sal_led_string(const char *text) {
    sysLedDsply(text);
}

// The abstraction layer has no watchdog on this board (the board's own is the CPLD's).
int sal_watchdog_arm(uint32_t usec) {
    (void)usec;
    return -1;
}

void sal_stats() {
    uint32_t cpu = 0, backplane = 0, third = 0;
    sys47xxClocks(&cpu, &backplane, &third);
    // The memory runs on the backplane clock.
    if (cpu != 0)
        printk("CPU: %d MHz, MEM: %d MHz, ", static_cast<int>(cpu / 1000000),
               static_cast<int>(backplane / 1000000));
    else
        printk("CPU: Unknown Mhz, MEM: Unknown Mhz, ");
    if (backplane != 0)
        printk("SB: %d MHz\n", static_cast<int>(backplane / 1000000));
    else
        printk("SB: Unknown MHz\n");
}

void sal_readline_init() {
    sal_readline_hook(1);
}

void sal_readline_term() {
    sal_readline_hook(0);
}

int sal_rand() {
    uint32_t a = static_cast<uint32_t>(vx::rand());
    uint32_t b = static_cast<uint32_t>(vx::rand());
    uint32_t c = static_cast<uint32_t>(vx::rand());
    return static_cast<int>(((a << 22) ^ (b << 11) ^ c) & 0x7FFFFFFFu);
}

void sal_srand(unsigned seed) {
    vx::srand(seed);
}

int sal_strcasecmp(const char *s1, const char *s2) {
    for (;; ++s1, ++s2) {
        int c1 = fold(static_cast<unsigned char>(*s1));
        int c2 = fold(static_cast<unsigned char>(*s2));
        if (c1 != c2 || c1 == 0) return c1 - c2;
    }
}

int sal_strncasecmp(const char *s1, const char *s2, int count) {
    for (int i = 0; i < count; ++i, ++s1, ++s2) {
        int c1 = fold(static_cast<unsigned char>(*s1));
        int c2 = fold(static_cast<unsigned char>(*s2));
        if (c1 != c2 || c1 == 0) return c1 - c2;
    }
    return 0;
}
