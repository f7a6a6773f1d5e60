// Console output, printk/debugk and line input of the abstraction layer.
#include "sal/appl/io.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "bsp/flashFsLib.h"
#include "bsp/sysLib.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/appl/file.h"
#include "sal/core/alloc.h"
#include "sal/core/dpc.h"
#include "sal/core/seam.h"
#include "sal/core/libc.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"

// printk sends its text first to the log file, if one is open, and then to the console, if that is
// switched on; debugk does the same after a test against debugk_mask. Task-level console output is
// serialised by a mutex, while interrupt level prints by polling and leaves its log lines to the
// deferred-call thread. The log needs printk_file_open first, after which printk_file_enable can
// close and reopen it under the kept name. Prompted input runs through readline_with, whose
// callers differ in the line source and in whether a trailing backslash asks for another line.
const char *const debugk_names[32] = {
    "PCi",     "SChan",   "SOCMEM", "SYMTAB", "VERInet", "L3",    "INTr",    "ARL",
    "ARLMon",  "L2table", "DMA",    "POrt",   "PAcket",  "TX",    "RCLOAD",  "TEsts",
    "VERbose", "MIIm",    "PHY",    "END",    "LInk",    "ERRor", "CounTeR", "IP",
    "STP",     "VLAN",    "RX",     "WARN",   "I2C",     "REG",   "MEM",     "STK",
};

namespace {

constexpr char kMonitorTrapChar = 28;  // Ctrl-\ on the console line
constexpr int kPolledBufSize = 256;    // interrupt-level output is cut to 255 characters

std::atomic<sal_mutex_id> console_mutex{nullptr};
// Gates printk, vprintk and printk_cons only; sal_printf and sal_console_write print regardless.
int printk_cons_on = 1;
uint32_t debugk_mask = DK_ERR | DK_WARN;
sal_getsn_fn getsn_ptr;

// One jump buffer and one saved handler serve sal_console_read, so two reads must not overlap. The
// buffer is valid only while that function is running.
std::jmp_buf TTYget_jb;
vx::sighandler_t TTYget_orig_sigint;

void TTYget_sighandler(int) {
    std::longjmp(TTYget_jb, 1);
}

// The log file of printk: open exactly while the stream is.
vx::FILE *printk_file_fp;
// Outlives the stream: switching the log off closes the stream but keeps this name for reopening,
// and printk_file_close frees it.
char *printk_file_name_p;
int printk_file_held;  // the holder's text waits for the end of its line (printk_file_hold)
// Only this thread's text waits in held_line; other threads write straight to the file.
sal_thread_id printk_file_holder;
// The holder's line so far: written with the piece that ends it, in one write and one flush.
char held_line[1024];
// held_line carries no terminator, so this count alone says how much of it is valid.
size_t held_len;

// Writes what the holder's line holds so far (a hold's end, a close, a text too long to wait).
void held_write() {
    // Nothing is flushed here: callers flush or close the stream next. Without an open stream the
    // text is dropped, so this has to run before printk_file_fp is cleared.
    if (held_len > 0 && printk_file_fp != nullptr)
        vx::fwrite(held_line, 1, held_len, printk_file_fp);
    held_len = 0;
}

// Log lines of interrupt level (or of an interrupt lock): formatted at once into one of these
// records, written later by the deferred-call thread. A line that finds no free record is lost.
constexpr int kDeferredLines = 16;
struct deferred_line_t {
    // 0 for a free record, 1 from its claim until the deferred call has written it.
    std::atomic<int> busy;
    char text[kPolledBufSize];
};
deferred_line_t deferred_lines[kDeferredLines];

void printk_file_dpc(void *owner, void *, void *, void *, void *) {
    auto *line = static_cast<deferred_line_t *>(owner);
    // The log may have been closed since the line was queued. The line is then dropped, but its
    // record is still given back.
    if (printk_file_fp != nullptr) {
        // The text is already formatted, so it is written as plain text and a '%' in it has no
        // effect.
        vx::fputs(line->text, printk_file_fp);
        vx::fflush(printk_file_fp);
    }
    // Comes last, since a record marked free earlier could be refilled by an interrupt while it is
    // being written.
    line->busy.store(0);
}

// Opens the kept name with `mode`; reports a failure.
int printk_file_reopen(const char *mode) {
    printk_file_fp = sal_fopen(printk_file_name_p, mode);
    if (printk_file_fp == nullptr) {
        vx::perror("Error opening file");
        return -1;
    }
    return 0;
}

char *console_gets_fn(char *buf, int size) {
    return sal_console_gets(buf, size);
}

char *qel_gets_fn(char *buf, int size) {
    // Without an installed line editor the console's own line read serves.
    return getsn_ptr ? getsn_ptr(buf, size) : sal_console_gets(buf, size);
}

// Returns buf, or null when the input ends, memory is short or bufsize is 0. An empty line takes
// defl if there is one. When the first read ends the input, buf is emptied; when a continuation
// does, buf keeps the earlier text without its backslash.
char *readline_with(sal_getsn_fn gets, const char *prompt, char *buf, int bufsize, const char *defl,
                    bool join = true) {
    if (bufsize == 0) return nullptr;

    // The 3 covers the "[", "]" and space around the default, the 1 the terminator: "Port" with
    // default "1" prints "Port[1] " and needs 9 bytes.
    size_t plen = std::strlen(prompt) + (defl ? std::strlen(defl) + 3 : 0) + 1;
    char *full_prompt = static_cast<char *>(sal_alloc(static_cast<unsigned>(plen), __FILE__));
    char *line = static_cast<char *>(sal_alloc(static_cast<unsigned>(bufsize), __FILE__));
    if (full_prompt == nullptr || line == nullptr) {
        if (full_prompt) sal_free(full_prompt);
        if (line) sal_free(line);
        return nullptr;
    }
    if (defl)
        sal_snprintf(full_prompt, static_cast<int>(plen), "%s[%s] ", prompt, defl);
    else
        sal_snprintf(full_prompt, static_cast<int>(plen), "%s", prompt);
    printk("%s", full_prompt);

    if (gets(line, bufsize) == nullptr) {
        sal_free(line);
        buf[0] = 0;
        sal_free(full_prompt);
        return nullptr;
    }

    // The line source may be an installed editor, so the terminator does not depend on it.
    line[bufsize - 1] = 0;
    if (char *nl = std::strchr(line, '\n')) *nl = 0;
    for (unsigned char *p = reinterpret_cast<unsigned char *>(line); *p; ++p) {
        // Bell and tab stay, while other control characters and bytes from 0x80 up become spaces.
        // The unsigned pointer makes the upper test work where char is signed.
        if ((*p < 0x20 && *p != 7 && *p != 9) || *p >= 0x80) *p = ' ';
    }
    if (printk_file_is_enabled()) {
        // A typed remote name may carry a password: the log gets it masked.
        int mlen = bufsize * 2 + 8;
        // Masking at most doubles a text: the shortest case, "%x@", grows from 3 characters to 6
        // as "%****@".
        char *masked = static_cast<char *>(sal_alloc(static_cast<unsigned>(mlen), __FILE__));
        if (masked != nullptr) {
            // Only the log gets the line; the prompt reached it through printk above.
            printk_file("%s\n", sal_path_mask(line, masked, mlen));
            sal_free(masked);
        }
    }

    if (line[0] != 0) {
        int len = static_cast<int>(std::strlen(line));
        if (len > bufsize - 1) {
            printk("WARNING: input line truncated to %d chars\n", bufsize - 1);
            len = bufsize - 1;
        }
        std::memcpy(buf, line, static_cast<size_t>(len));
        buf[len] = 0;
    } else if (defl != nullptr) {
        // A caller may pass its current value as both buf and defl. It then stays in place, as
        // strncpy must not copy a buffer onto itself.
        if (defl != buf) {
            std::strncpy(buf, defl, static_cast<size_t>(bufsize - 1));
            buf[bufsize - 1] = 0;
        }
    } else {
        buf[0] = 0;
    }
    sal_free(line);

    char *result = buf;
    size_t len = std::strlen(buf);
    // With bufsize 80 and "ab\" read, len is 3, so the next line is read to buf + 2 with 78 bytes
    // left. A default ending in a backslash is continued in the same way.
    if (join && len > 0 && buf[len - 1] == '\\') {
        // The continuation overwrites the backslash and gets the rest of the buffer.
        const char *more_prompt = prompt[0] ? "? " : "";
        if (readline_with(gets, more_prompt, buf + len - 1, bufsize - static_cast<int>(len - 1),
                          nullptr) == nullptr)
            result = nullptr;
    }
    sal_free(full_prompt);
    return result;
}

// The console lock. Tasks that the network start spawns can print before the console's start
// makes it; the first of them makes it then, so that early output does not stop the board.
sal_mutex_id console_lock() {
    // The acquire pairs with the release of whoever stored the mutex, so a pointer seen here leads
    // to a finished object.
    sal_mutex_id m = console_mutex.load(std::memory_order_acquire);
    if (m != nullptr) return m;
    sal_mutex_id made = sal_mutex_create("console mutex");
    // Two tasks can both get this far. The exchange lets one mutex in and, for the loser, loads
    // the winner's into m.
    if (console_mutex.compare_exchange_strong(m, made, std::memory_order_acq_rel)) return made;
    sal_mutex_destroy(made);  // another printer made it first
    return m;
}

}  // namespace

int sal_console_init() {
    console_mutex.store(sal_mutex_create("console mutex"), std::memory_order_release);
    tyMonitorTrapSet(kMonitorTrapChar);
    return 0;
}

int sal_vprintf(const char *fmt, va_list ap) {
    // An interrupt cannot wait for a mutex, so the text is formatted on the stack and sent by the
    // board's serial print routine, without the lock or the stream.
    if (sal_int_context() || sal_int_locked()) {
        char buf[kPolledBufSize];
        int n = sal_vsnprintf(buf, sizeof(buf), fmt, ap);
        sysSerialPrintString(buf);
        return n;
    }
    sal_mutex_id lock = console_lock();
    sal_mutex_take(lock, -1);
    int n = vx::vprintf(fmt, ap);
    // Flushed before the lock is given back, so one call's text is out before the next caller's
    // begins.
    vx::fflush(vx::stdoutFp());
    sal_mutex_give(lock);
    return n;
}

int sal_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = sal_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

int vprintk(const char *fmt, va_list ap) {
    va_list file_ap;
    // The arguments are walked twice, for the log and for the console, and a va_list is used up by
    // the first walk.
    va_copy(file_ap, ap);
    int n = vprintk_file(fmt, file_ap);
    va_end(file_ap);
    // The console's count replaces the log's, which is returned only while the console is off.
    if (printk_cons_on) n = sal_vprintf(fmt, ap);
    return n;
}

int printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vprintk(fmt, ap);
    va_end(ap);
    return n;
}

// Console output that stays out of the log, even while one is open.
int printk_cons(const char *fmt, ...) {
    if (!printk_cons_on) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = sal_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

// The previous setting is returned, so that a caller can silence the console and restore it
// afterwards.
int printk_cons_enable(int on) {
    int old = printk_cons_on;
    printk_cons_on = on;
    return old;
}

int printk_cons_is_enabled() {
    return printk_cons_on;
}

int vprintk_file(const char *fmt, va_list ap) {
    if (printk_file_fp == nullptr) return 0;
    if (sal_int_context() || sal_int_locked()) {
        for (deferred_line_t &line : deferred_lines) {
            int idle = 0;
            // The exchange tests and claims the record in one step, so an interrupt that breaks in
            // here cannot take the same one.
            if (!line.busy.compare_exchange_strong(idle, 1)) continue;
            // Formatted now because the arguments may no longer be valid when the deferred call
            // runs.
            sal_vsnprintf(line.text, sizeof line.text, fmt, ap);
            // A call that was not accepted will never free the record, so it is released here. On
            // success the return value is 0, not a character count.
            if (sal_dpc(printk_file_dpc, &line, nullptr, nullptr, nullptr, nullptr) != 0) {
                line.busy.store(0);
                return -1;
            }
            return 0;
        }
        return -1;
    }
    if (printk_file_held && sal_thread_self() == printk_file_holder) {
        // Held, the holder's text waits only for the end of its line: a line printed in pieces
        // goes out in one write, and no more than the line being printed is lost if the board
        // stops.
        char local[256];
        va_list again;
        // Formatting into local uses up ap; this copy serves the direct write when the text is too
        // long to hold.
        va_copy(again, ap);
        int n = std::vsnprintf(local, sizeof local, fmt, ap);
        // A piece has to fit both local and what is left of held_line: with 1000 bytes held, 23
        // more still fit and 24 do not. Text that does not fit is written directly, after the held
        // part so that the order is kept.
        if (n >= 0 && static_cast<size_t>(n) < sizeof local &&
            held_len + static_cast<size_t>(n) < sizeof held_line) {
            std::memcpy(held_line + held_len, local, static_cast<size_t>(n));
            held_len += static_cast<size_t>(n);
            // Only a newline at the end of the piece sends the line; one in the middle waits with
            // the rest.
            if (n > 0 && local[n - 1] == '\n') {
                held_write();
                vx::fflush(printk_file_fp);
            }
        } else {
            held_write();
            n = vx::vfprintf(printk_file_fp, fmt, again);
            vx::fflush(printk_file_fp);
        }
        va_end(again);
        return n;
    }
    int n = vx::vfprintf(printk_file_fp, fmt, ap);
    vx::fflush(printk_file_fp);
    return n;
}

int printk_file(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vprintk_file(fmt, ap);
    va_end(ap);
    return n;
}

int printk_file_open(const char *name, int append) {
    // An earlier log is closed first, even when name turns out to be null and the call fails.
    if (printk_file_name_p != nullptr) printk_file_close();
    if (name == nullptr) return -1;
    // A copy of its own is needed because printk_file_enable reopens by this name long after the
    // caller's text may be gone.
    char *copy =
        static_cast<char *>(sal_alloc(static_cast<unsigned>(std::strlen(name) + 1), __FILE__));
    if (copy == nullptr) return -1;
    std::strcpy(copy, name);
    printk_file_name_p = copy;
    if (printk_file_reopen(append ? "a" : "w") != 0) {
        // Without the name the log counts as not opened, so a later printk_file_enable(1) is
        // refused.
        sal_free(printk_file_name_p);
        printk_file_name_p = nullptr;
        return -1;
    }
    return 0;
}

int printk_file_hold(int on) {
    const int was = printk_file_held;
    if (on) printk_file_holder = sal_thread_self();
    printk_file_held = on != 0 ? 1 : 0;
    // Ending the hold writes out an unfinished line, which would otherwise stay behind in
    // held_line.
    if (was && !printk_file_held && printk_file_fp != nullptr) {
        held_write();
        vx::fflush(printk_file_fp);
    }
    return was;
}

int printk_file_close() {
    // Must precede the clearing of printk_file_fp below, as held_write drops its text when no
    // stream is open.
    held_write();
    printk_file_held = 0;
    if (printk_file_name_p == nullptr) {
        printk("File logging is not on\n");
        return -1;
    }
    int r = 0;
    if (printk_file_fp != nullptr) {
        vx::FILE *fp = printk_file_fp;
        // Cleared before the close, so that text printed in the meantime finds no open log instead
        // of a stream being closed.
        printk_file_fp = nullptr;
        r = sal_fclose(fp) == 0 ? 0 : -1;
    }
    sal_free(printk_file_name_p);
    printk_file_name_p = nullptr;
    return r;
}

// Returns the previous state, 1 or 0, or -1 when the log cannot be switched on. Asking for the
// state already in force changes nothing.
int printk_file_enable(int on) {
    int was = printk_file_fp != nullptr ? 1 : 0;
    if (on && !was) {
        if (printk_file_name_p == nullptr) {
            printk("Logging file not opened, can't enable\n");
            return -1;
        }
        // Opened for appending, so what was logged before the pause is kept.
        if (printk_file_reopen("a") != 0) return -1;
    } else if (!on && was) {
        held_write();
        printk_file_held = 0;
        vx::FILE *fp = printk_file_fp;
        printk_file_fp = nullptr;
        sal_fclose(fp);
    }
    return was;
}

int printk_file_is_enabled() {
    return printk_file_fp != nullptr ? 1 : 0;
}

const char *printk_file_name() {
    return printk_file_name_p;
}

// Replaces the whole mask, whereas debugk_enable and debugk_disable change only the bits given.
// All three return the old mask, which can be passed back here to restore it.
uint32_t debugk_select(uint32_t mask) {
    uint32_t old = debugk_mask;
    debugk_mask = mask;
    return old;
}

uint32_t debugk_enable(uint32_t mask) {
    uint32_t old = debugk_mask;
    debugk_mask |= mask;
    return old;
}

uint32_t debugk_disable(uint32_t mask) {
    uint32_t old = debugk_mask;
    debugk_mask &= ~mask;
    return old;
}

int debugk_check(uint32_t mask) {
    // Every bit asked for must be on: a message marked DK_ERR | DK_WARN is silent if either is
    // off. A mask of 0 passes.
    return (debugk_mask & mask) == mask;
}

int vdebugk(uint32_t mask, const char *fmt, va_list ap) {
    return debugk_check(mask) ? vprintk(fmt, ap) : 0;
}

int debugk(uint32_t mask, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vdebugk(mask, fmt, ap);
    va_end(ap);
    return n;
}

int sal_console_write(const void *buf, int count) {
    // Written straight to the descriptor, without the console lock, the log or the printk switch.
    return vx::write(vx::STD_OUT, static_cast<const char *>(buf), static_cast<size_t>(count));
}

int sal_console_info_get(sal_console_info_t *info) {
    if (!vx::isatty(vx::STD_IN)) return -1;
    // info may be null when only the question whether input is a terminal matters. Zero columns
    // and rows carry no size.
    if (info) {
        info->cols = 0;
        info->rows = 0;
    }
    return 0;
}

int sal_flash_sync() {
    return flashFsSync();
}

char *sal_console_gets(char *buf, int size) {
    char *r = vx::fgets(buf, size, vx::stdinFp());
    // End of file and errors stick to a stream, so without this the reads that follow could fail
    // at once.
    if (r == nullptr) vx::clearerr(vx::stdinFp());
    return r;
}

int sal_console_read(void *buf, int count) {
    // volatile because n is changed after setjmp and read after a possible longjmp, where an
    // ordinary local could be indeterminate.
    volatile int n = 0;
    // The handler is in place only during the read; both paths reach the restore below.
    TTYget_orig_sigint = vx::signal(SIGINT, TTYget_sighandler);
    if (setjmp(TTYget_jb) == 0) {
        n = vx::read(vx::STD_IN, static_cast<char *>(buf), static_cast<size_t>(count));
    } else {
        // An interrupt during the read arrives as one ordinary byte, so buf needs room for at
        // least one.
        static_cast<char *>(buf)[0] = 3;  // Ctrl-C
        n = 1;
    }
    vx::signal(SIGINT, TTYget_orig_sigint);
    return n;
}

char *sal_readline(const char *prompt, char *buf, int bufsize, const char *defl) {
    return readline_with(console_gets_fn, prompt, buf, bufsize, defl);
}

char *sal_qel_readline(const char *prompt, char *buf, int bufsize, const char *defl) {
    return readline_with(qel_gets_fn, prompt, buf, bufsize, defl);
}

// No joining here: a trailing backslash stays in the text, and the caller decides whether to ask
// for more.
char *sal_qel_readline_piece(const char *prompt, char *buf, int bufsize) {
    return readline_with(qel_gets_fn, prompt, buf, bufsize, nullptr, false);
}

void set_getsn_ptr(sal_getsn_fn fn) {
    // Null brings back the console's own line read in the sal_qel_readline calls; sal_readline
    // does not use the editor at all.
    getsn_ptr = fn;
}

int sal_readchar(const char *prompt) {
    char line[64];
    printk("%s", prompt);
    // A whole line is read, up to 63 characters, and only its first is returned. An empty line
    // therefore gives the newline, 10, and the end of input -1.
    if (sal_console_gets(line, sizeof(line)) == nullptr) return -1;
    return static_cast<unsigned char>(line[0]);
}
