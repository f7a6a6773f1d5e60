// The driver's console: output safe at any level, printk and its class-masked debug form, and
// line input with a prompt, a default answer and backslash continuation.
#pragma once

#include <cstdarg>
#include <cstdint>

// Debug classes of debugk: one bit each.
constexpr uint32_t DK_PCI = 0x1;
constexpr uint32_t DK_SCHAN = 0x2;
constexpr uint32_t DK_SOCMEM = 0x4;
constexpr uint32_t DK_SYMTAB = 0x8;
constexpr uint32_t DK_VERINET = 0x10;
constexpr uint32_t DK_L3 = 0x20;
constexpr uint32_t DK_INTR = 0x40;
constexpr uint32_t DK_ARL = 0x80;
constexpr uint32_t DK_ARLMON = 0x100;
constexpr uint32_t DK_L2TABLE = 0x200;
constexpr uint32_t DK_DMA = 0x400;
constexpr uint32_t DK_PORT = 0x800;
constexpr uint32_t DK_PACKET = 0x1000;
constexpr uint32_t DK_TX = 0x2000;
constexpr uint32_t DK_RCLOAD = 0x4000;
constexpr uint32_t DK_TESTS = 0x8000;
constexpr uint32_t DK_VERBOSE = 0x10000;
constexpr uint32_t DK_MIIM = 0x20000;
constexpr uint32_t DK_PHY = 0x40000;
constexpr uint32_t DK_END = 0x80000;
constexpr uint32_t DK_LINK = 0x100000;
constexpr uint32_t DK_ERR = 0x200000;
constexpr uint32_t DK_COUNTER = 0x400000;
constexpr uint32_t DK_IP = 0x800000;
constexpr uint32_t DK_STP = 0x1000000;
constexpr uint32_t DK_VLAN = 0x2000000;
constexpr uint32_t DK_RX = 0x4000000;
constexpr uint32_t DK_WARN = 0x8000000;
constexpr uint32_t DK_I2C = 0x10000000;
constexpr uint32_t DK_REG = 0x20000000;
constexpr uint32_t DK_MEM = 0x40000000;
constexpr uint32_t DK_STK = 0x80000000;

// The class names as the chip shell's debug command shows them, bit 0 first.
extern const char *const debugk_names[32];

struct sal_console_info_t {
    int cols;
    int rows;
};

int sal_console_init();
int sal_vprintf(const char *fmt, va_list ap);
int sal_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int sal_console_write(const void *buf, int count);
int sal_console_info_get(sal_console_info_t *info);
int sal_flash_sync();

int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintk(const char *fmt, va_list ap);
int printk_cons(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int printk_cons_enable(int on);
int printk_cons_is_enabled();

// The log file: printk writes to it too while it is open. At interrupt level (and inside an
// interrupt lock) a line is formatted at once and written later by the deferred-call thread.
int printk_file(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintk_file(const char *fmt, va_list ap);
int printk_file_open(const char *name, int append);
int printk_file_close();
int printk_file_enable(int on);
int printk_file_is_enabled();
const char *printk_file_name();  // as given: it may hold a password (show it with sal_path_mask)
// Each write to the log file is flushed at once, unless held: while held, the holding task's text
// waits only until a write ends its line (or the line grows past 1 KB), so a line printed in
// pieces goes out in one write and one flush; other tasks' text goes out at once. Releasing the
// hold, closing or switching the file off writes what waits; closing and switching off also
// release the hold. A command that writes a whole file of its own (DUMP File=) holds it for its
// run. Returns the previous setting.
int printk_file_hold(int on);

uint32_t debugk_select(uint32_t mask);
uint32_t debugk_enable(uint32_t mask);
uint32_t debugk_disable(uint32_t mask);
int debugk_check(uint32_t mask);
int debugk(uint32_t mask, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int vdebugk(uint32_t mask, const char *fmt, va_list ap);

using sal_getsn_fn = char *(*)(char *buf, int size);
char *sal_console_gets(char *buf, int size);
int sal_console_read(void *buf, int count);
char *sal_readline(const char *prompt, char *buf, int bufsize, const char *defl);
char *sal_qel_readline(const char *prompt, char *buf, int bufsize, const char *defl);
// One input line as sal_qel_readline reads it, without a default and without continuation: a
// final backslash stays in the line (the chip shell joins its lines itself).
char *sal_qel_readline_piece(const char *prompt, char *buf, int bufsize);
void set_getsn_ptr(sal_getsn_fn fn);
int sal_readchar(const char *prompt);
