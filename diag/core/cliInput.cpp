// Console line input of the diagnostics: the key reader, the line editor with its key table and
// history recall, password entry, the history ring and the question prompts.
#include "diag/core/cliInput.h"

#include <cstring>

#include "diag/core/result.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/kernel/kernel.h"
#include "host/os/io/tty.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"

namespace {

// Keys of the line editor.
constexpr int KEY_HOME = 1;    // Ctrl-A
constexpr int KEY_LEFT = 2;    // Ctrl-B
constexpr int KEY_BREAK = 3;   // Ctrl-C
constexpr int KEY_DELETE = 4;  // Ctrl-D
constexpr int KEY_RIGHT = 6;   // Ctrl-F
constexpr int KEY_BELL = 7;
constexpr int KEY_BS = 8;
constexpr int KEY_LF = 10;
constexpr int KEY_CR = 13;
constexpr int KEY_NEXT = 14;  // Ctrl-N
constexpr int KEY_PREV = 16;  // Ctrl-P
constexpr int KEY_ESC = 27;
constexpr int KEY_DEL = 127;
constexpr int KEY_END_OF_INPUT = 0xFF;
constexpr int KEY_IGNORED = -1;  // an escape sequence without meaning

// Times the key reader looks again while the console's far end is away (end of input).
constexpr int kAwayPollsPerSecond = 10;

// The console's far end is away (the last read ended the input); a login session is open; its
// console hung up while it was. The console task alone reads and sets them.
bool away = false;
bool sessionOpen = false;
bool hungUp = false;

// The history ring: line i lives in slot i modulo 32 while first <= i <= last.
struct History {
    char lines[CLI_HIST_LINES][CLI_HIST_LINE_SIZE];
    int first;
    int last;
};
History hist = {{}, 0, -1};

bool histValid(int index) {
    return index >= hist.first && index <= hist.last && index >= 0;
}

char *histSlot(int index) {
    return hist.lines[index % CLI_HIST_LINES];
}

void copyBounded(char *dst, const char *src, int size) {
    int n = 0;
    if (src != nullptr)
        while (n < size - 1 && src[n] != 0) ++n;
    std::memcpy(dst, src, static_cast<size_t>(n));
    std::memset(dst + n, 0, static_cast<size_t>(size - n));
}

// The echo of one key, written in one piece.
class Echo {
  public:
    // A task deleted meanwhile ends at the write (a kernel call): let that pass.
    ~Echo() noexcept(false) { flush(); }
    void put(char c) {
        if (n_ == sizeof(buf_)) flush();
        buf_[n_++] = c;
    }
    void put(const char *s, int count) {
        for (int i = 0; i < count; ++i) put(s[i]);
    }
    void back(int count) {
        for (int i = 0; i < count; ++i) put('\b');
    }
    void flush() {
        if (n_ > 0) cliWrite(buf_, n_);
        n_ = 0;
    }
    static void cliWrite(const char *s, int count) {
        vx::fflush(nullptr);
        sal_console_write(s, count);
    }

  private:
    char buf_[256];
    int n_ = 0;
};

// The line being edited.
struct Line {
    char *buf;
    int size;
    int len;
    int cur;
};

// Deletes the character at `at` and redraws from there to the end, leaving the cursor at `at`.
void deleteAt(Line &l, int at, Echo &e) {
    std::memmove(l.buf + at, l.buf + at + 1, static_cast<size_t>(l.len - at - 1));
    --l.len;
    l.buf[l.len] = 0;
    l.cur = at;
    e.put(l.buf + at, l.len - at);
    e.put(' ');
    e.back(l.len - at + 1);
}

void insertAt(Line &l, char c, Echo &e) {
    e.put(c);
    e.put(l.buf + l.cur, l.len - l.cur);
    std::memmove(l.buf + l.cur + 1, l.buf + l.cur, static_cast<size_t>(l.len - l.cur));
    l.buf[l.cur] = c;
    ++l.len;
    l.buf[l.len] = 0;
    e.back(l.len - l.cur - 1);
    ++l.cur;
}

// Replaces the whole text by a history line and leaves the cursor at its end.
void replaceLine(Line &l, const char *entry, Echo &e) {
    e.put(l.buf + l.cur, l.len - l.cur);
    for (int i = 0; i < l.len; ++i) e.put("\b \b", 3);
    int oldLen = l.len;
    int n = 0;
    while (entry[n] != 0 && l.size - n >= 2) {
        l.buf[n] = entry[n];
        e.put(entry[n]);
        ++n;
    }
    if (oldLen > n) std::memset(l.buf + n, 0, static_cast<size_t>(oldLen - n));
    l.buf[n] = 0;
    l.len = n;
    l.cur = n;
}

// The next key, with escape sequences turned into the keys they stand for.
int readKey() {
    int c = uartGetC(1);
    while (c == KEY_ESC) {
        c = uartGetC(1);
        if (c != '[') continue;  // backspace and 127 keep their meaning; others are plain keys
        do c = uartGetC(1);
        while ((c >= '0' && c <= '9') || c == ';');
        switch (c) {
            case 'A':
                return KEY_PREV;
            case 'B':
                return KEY_NEXT;
            case 'C':
                return KEY_RIGHT;
            case 'D':
                return KEY_LEFT;
            default:
                return KEY_IGNORED;
        }
    }
    return c;
}

int cliVprintf(const char *fmt, va_list ap) {
    char text[2048];
    int n = sal_vsnprintf(text, sizeof(text), fmt, ap);
    int len = n < static_cast<int>(sizeof(text)) ? n : static_cast<int>(sizeof(text)) - 1;
    if (len > 0) Echo::cliWrite(text, len);
    return n;
}

}  // namespace

int cliPrintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = cliVprintf(fmt, ap);
    va_end(ap);
    return n;
}

void cliPuts(const char *text) {
    if (text != nullptr && *text != 0) Echo::cliWrite(text, static_cast<int>(std::strlen(text)));
}

namespace {

// The number of bytes that a read gets without waiting.
int uartPending() {
    int n = 0;
    if (vx::ioctl(vx::STD_IN, FIONREAD, reinterpret_cast<intptr_t>(&n)) != OK) return 0;
    return n;
}

}  // namespace

void cliSessionOpen(bool open) {
    sessionOpen = open;
    if (!open) hungUp = false;
}

bool cliHungUp() {
    return hungUp;
}

int uartGetC(int wait) {
    for (;;) {
        if (!wait && uartPending() <= 0) return 0;
        char c = 0;
        // A read of one byte waits in the tty until a key arrives.
        const int n = vx::read(vx::STD_IN, &c, 1);
        if (n == 1) {
            away = false;
            return static_cast<uint8_t>(c);
        }
        if (!wait) return 0;
        // End of input: the far end of the console is away. Its going ends an open session's
        // line once; then look again later. A read cut short (n < 0) is no hang-up.
        if (n == 0 && !away) {
            away = true;
            if (sessionOpen && !hungUp) {
                hungUp = true;
                return KEY_END_OF_INPUT;  // the line being read ends without an answer
            }
        }
        int ticks = sysClkRateGet() / kAwayPollsPerSecond;
        taskDelay(ticks > 0 ? ticks : 1);
    }
}

namespace {

// Discards what has been typed and not read yet.
void uartFlushInput() {
    while (uartPending() > 0) {
        char c;
        if (vx::read(vx::STD_IN, &c, 1) != 1) break;
    }
}

}  // namespace

char *uartGetS(char *buf, int size, int history) {
    if (buf == nullptr || size <= 0) return buf;
    std::memset(buf, 0, static_cast<size_t>(size));
    Line l = {buf, size, 0, 0};
    int hcur = hist.last + 1;
    for (;;) {
        Echo e;
        int c = readKey();
        switch (c) {
            case KEY_IGNORED:
                break;
            case KEY_HOME:
                e.back(l.cur);
                l.cur = 0;
                break;
            case KEY_LEFT:
                if (l.cur > 0) {
                    e.put('\b');
                    --l.cur;
                }
                break;
            case KEY_BREAK:
                e.put(" <break>\n", 9);
                l.cur = 0;
                return buf;
            case KEY_DELETE:
                if (l.cur < l.len) deleteAt(l, l.cur, e);
                break;
            case KEY_RIGHT:
                if (l.cur < l.len) e.put(l.buf[l.cur++]);
                break;
            case KEY_BS:
            case KEY_DEL:
                if (l.cur > 0) {
                    e.put('\b');
                    deleteAt(l, l.cur - 1, e);
                }
                break;
            case KEY_LF:
            case KEY_CR:
                e.put('\n');
                return buf;
            case KEY_NEXT:
            case KEY_PREV: {
                if (!history) break;
                int want = c == KEY_NEXT ? hcur + 1 : hcur - 1;
                if (histValid(want)) {
                    hcur = want;
                    replaceLine(l, histSlot(want), e);
                }
                break;
            }
            case KEY_END_OF_INPUT:
                return nullptr;
            default:
                // A key that is no printable character, or no room left for one: the bell.
                if (c < 32 || c >= 128 || l.size - l.len < 2) {
                    e.put(static_cast<char>(KEY_BELL));
                } else {
                    insertAt(l, static_cast<char>(c), e);
                }
                break;
        }
    }
}

int cliGetPass(char *buf, int max) {
    if (buf == nullptr || max < 0) return 0;
    int options = vx::ioctl(vx::STD_IN, FIOGETOPTIONS, 0);
    if (options != ERROR) vx::ioctl(vx::STD_IN, FIOSETOPTIONS, options & ~OPT_ECHO);
    // The line end is stored like any byte while there is room and then overwritten, so the
    // buffer never takes more than max + 1 bytes.
    int stored = 0;
    for (;;) {
        int c = uartGetC(1);
        if (stored < max + 1) buf[stored++] = static_cast<char>(c);
        if (c == KEY_LF || c == KEY_CR) break;
    }
    buf[stored - 1] = 0;
    if (options != ERROR) vx::ioctl(vx::STD_IN, FIOSETOPTIONS, options);
    return stored - 1;
}

void histClear() {
    std::memset(hist.lines, 0, sizeof(hist.lines));
    hist.first = 0;
    hist.last = -1;
}

void histAdd(const char *text) {
    ++hist.last;
    copyBounded(histSlot(hist.last), text, CLI_HIST_LINE_SIZE);
    if (hist.last >= CLI_HIST_LINES) hist.first = hist.last - CLI_HIST_LINES + 1;
}

void histList() {
    for (int i = hist.first; i <= hist.last; ++i) cliPrintf("    %2d   %s\n", i + 1, histSlot(i));
}

const char *histGet(int index) {
    if (!histValid(index)) return nullptr;
    const char *line = histSlot(index);
    return *line != 0 ? line : nullptr;
}

const char *histFind(const char *prefix) {
    size_t n = prefix != nullptr ? std::strlen(prefix) : 0;
    for (int i = hist.last; i >= hist.first && i >= 0; --i) {
        const char *line = histGet(i);
        if (line != nullptr && std::strncmp(line, prefix, n) == 0) return line;
    }
    return nullptr;
}

int histOldest() {
    return hist.first;
}

int histNewest() {
    return hist.last;
}

void histReplace(int index, const char *text) {
    if (histValid(index)) copyBounded(histSlot(index), text, CLI_HIST_LINE_SIZE);
}

char *dsw_diag_shell_getsn(char *buf, int size) {
    if (buf == nullptr || size <= 0) return buf;
    std::memset(buf, 0, static_cast<size_t>(size));
    if (uartGetS(buf, size - 1, 1) == nullptr) cliPuts("uartGetS error\n");
    return buf;
}

int cliAskYesNo(const char *question, int yes, int no, int dflt) {
    const char *suffix = dflt == no ? " (y/n) ? [n] " : dflt == yes ? " (y/n) ? [y] " : " (y/n) ? ";
    uartFlushInput();
    int answer;
    for (;;) {
        cliPuts(question);
        cliPuts(suffix);
        int c = uartGetC(1);
        if (c == 'y' || c == 'Y') {
            answer = yes;
        } else if (c == 'n' || c == 'N') {
            answer = no;
        } else if (c == KEY_LF || c == KEY_CR) {
            answer = dflt;
        } else {
            cliPuts("\n");
            continue;
        }
        break;
    }
    uartFlushInput();
    cliPuts("\n");
    return answer;
}

int cliConfirm(const char *action) {
    char line[64];
    cliPrintf("Confirm %s [y/n]: ", action);
    for (;;) {
        if (uartGetS(line, sizeof(line), 0) == nullptr) return 0;
        if (line[0] == 'y' || line[0] == 'Y') return 1;
        if (line[0] == 'n' || line[0] == 'N') return 0;
        cliPuts("Please enter y to perform the action, n to skip it: ");
    }
}

void cliWait(const char *action, int seconds) {
    uartFlushInput();
    if (seconds > 0) {
        cliPrintf("\nRunning For %d secs. Enter Any Key To %s.\n", seconds, action);
        for (int s = 0; s < seconds && uartPending() <= 0; ++s) diagWait(1, 0);
    } else {
        cliPrintf("\nEnter Any Key To %s ...\n", action);
        uartGetC(1);
    }
    uartFlushInput();
    cliPuts("\n");
}

void cliPutEnDis(const char *name, uint8_t value, int lineEnd) {
    cliPrintf("   %s is currently %s%c", name, value ? "Enabled" : "Disabled",
              lineEnd ? '\n' : ' ');
}

int cliGetEnDis(const char *answer, uint8_t *flag) {
    if (answer == nullptr || flag == nullptr) return 0;
    if (*flag && (answer[0] == 'd' || answer[0] == 'D')) {
        *flag = 0;
        return 1;
    }
    if (!*flag && (answer[0] == 'e' || answer[0] == 'E')) {
        *flag = 1;
        return 1;
    }
    return 0;
}

int cliEnDis(int count, char **words, uint8_t *flag, const char *name) {
    if (flag == nullptr) return 0;
    if (name == nullptr)
        name = (count > 0 && words != nullptr && words[0] != nullptr) ? words[0] : "";
    char line[80];
    const char *answer;
    if (count <= 1) {
        cliPutEnDis(name, *flag, 0);
        cliPrintf("... enter [%c|<cr>]: ", *flag ? 'd' : 'e');
        answer = uartGetS(line, sizeof(line), 0);
    } else {
        answer = words[1];
    }
    if (answer == nullptr || answer[0] == 0) return 0;
    int changed = cliGetEnDis(answer, flag);
    cliPutEnDis(name, *flag, 1);
    return changed;
}
