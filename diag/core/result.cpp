// Result reporting of the diagnostics console: text, information and error lines indented by the
// nesting level, one-line results padded to the 80-column record, and the shared formatting and
// parsing helpers of the test commands.
#include "diag/core/result.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "diag/board/i2c.h"
#include "diag/core/runner.h"
#include "diag/core/sysmenu.h"
#include "host/board/bus.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "sal/core/time.h"
#include "sal/shared/parse.h"

namespace {

constexpr uintptr_t kUncachedSpan = 0x20000000u;  // what KSEG1 shows of physical space

constexpr std::array<char, CLIRECLEN + 1> makeFill(char c) {
    std::array<char, CLIRECLEN + 1> fill{};
    for (int i = 0; i < CLIRECLEN; ++i) fill[i] = c;
    fill[CLIRECLEN] = 0;
    return fill;
}

constexpr std::array<char, CLIRECLEN + 1> kDotFill = makeFill('.');
constexpr std::array<char, CLIRECLEN + 1> kBlankFill = makeFill(' ');

// Longest indentation of an information line: the indent text's "#" and 12 blanks.
constexpr int kIndentMax = 13;

diagOutputFn outputFn = nullptr;

__attribute__((format(printf, 1, 2))) int out(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = (outputFn ? outputFn : vprintk)(fmt, ap);
    va_end(ap);
    return n;
}

struct ResultWords {
    const char *top;     // level 1
    const char *deeper;  // other levels
};

constexpr ResultWords kResultWords[] = {
    {"DONE   ", "done   "},  // DONE
    {"STARTED", "start  "},  // STARTED
    {"PASSED ", "pass   "},  // PASSED
    {"FAILED ", "fail   "},  // FAILED
    {"SKIPPED", "skip   "},  // SKIPPED
    {"STOPPED", "stop   "},  // STOPPED
};

const char *resultWord(diagResult result, int32_t level) {
    int32_t r = result;
    if (r < 0 || r >= static_cast<int32_t>(sizeof(kResultWords) / sizeof(kResultWords[0])))
        return "??????";
    return level == 1 ? kResultWords[r].top : kResultWords[r].deeper;
}

// An information or error line one level deeper.
void diagIndented(const char *text) {
    ++gLevel;
    // The indent text bounds the depth; deeper levels share the deepest indentation.
    int depth = gLevel < 0 ? 0 : gLevel;
    int len = static_cast<int>(strnlen(thisTest.indent, sizeof(thisTest.indent) - 1));
    if (depth > len) depth = len;
    if (depth > kIndentMax) depth = kIndentMax;
    char saved = thisTest.indent[depth];
    thisTest.indent[depth] = 0;
    diagText(thisTest.indent);
    thisTest.indent[depth] = saved;
    diagText(text);
    --gLevel;
}

// Twelve characters of a MAC address's text form: two from each of six words, or the six pairs of
// one word joined by colons.
bool textPairs(int count, char **words, uint8_t *out) {
    if (count >= 6) {
        for (int i = 0; i < 6; ++i) {
            if (std::strlen(words[i]) != 2) return false;
            out[2 * i] = uint8_t(words[i][0]);
            out[2 * i + 1] = uint8_t(words[i][1]);
        }
        return true;
    }
    const char *w = words[0];
    if (std::strlen(w) != 17) return false;
    for (int i = 0; i < 6; ++i) {
        if (i < 5 && w[3 * i + 2] != ':') return false;
        out[2 * i] = uint8_t(w[3 * i]);
        out[2 * i + 1] = uint8_t(w[3 * i + 1]);
    }
    return true;
}

void copyText(char *out, const char *text) {
    sal_snprintf(out, 10, "%s", text);
}

// Nine-bit two's complement temperature in half degrees, as LM75 and DS1621 sensors give it.
void formatTemperature(const uint8_t raw[2], char *out) {
    int half = static_cast<int8_t>(raw[0]) * 2 + (raw[1] >> 7);
    int magnitude = half < 0 ? -half : half;
    sal_snprintf(out, 10, "%s%d%s C", half < 0 ? "-" : "", magnitude / 2,
                 (magnitude & 1) ? ".5" : ".0");
}

// The width low bits of value, highest first, as one and zero characters with a space between
// groups of group bits; into buf, which it returns.
char *bitText(char *buf, uint64_t value, int width, int group, char one, char zero) {
    int p = 0;
    for (int bit = width - 1; bit >= 0; --bit) {
        buf[p++] = ((value >> bit) & 1) ? one : zero;
        if (bit % group == 0 && bit != 0) buf[p++] = ' ';
    }
    buf[p] = 0;
    return buf;
}

}  // namespace

int32_t gLevel = 0;
int32_t gVerb = 1;
uint8_t gVonF = 0;
uint8_t gDots = 0;
uint8_t gTime = 0;
uint8_t gNoneMode = 0;
uint8_t gManuMode = 0;

diagTestRec thisTest = {
    DONE, 0, "#            ", kDotFill.data(), kBlankFill.data(), 0,
};

diagOutputFn diagOutputSet(diagOutputFn fn) {
    diagOutputFn old = outputFn ? outputFn : vprintk;
    outputFn = fn;
    return old;
}

void diagText(const char *text) {
    if (thisTest.openLine) {
        out("\n");
        thisTest.openLine = 0;
    }
    if (text == nullptr) return;
    if (text[0] == '%') {
        uint32_t year, month, day, hour, minute, second, weekday;
        getClock(&year, &month, &day, &hour, &minute, &second, &weekday);
        // One output with its time: another task's line never lands between the two.
        out("(%02lu:%02lu:%02lu) %s", static_cast<unsigned long>(hour),
            static_cast<unsigned long>(minute), static_cast<unsigned long>(second), text + 1);
        return;
    }
    out("%s", text);
}

void diagTextf(const char *fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    sal_vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    diagText(line);
}

void diagInfo(const char *text) {
    if (gDots || gNoneMode || gVerb < gLevel + 1) return;
    diagIndented(text);
}

void diagErrs(const char *text) {
    if (gVonF || (!gNoneMode && gVerb >= gLevel + 1)) diagIndented(text);
}

void putResult(const char *name, diagResult result, int32_t level, uint32_t total, uint32_t fails) {
    static char cutName[CLIRECLEN];
    static char prefix[CLIRECLEN + 1];

    int64_t reserved = static_cast<int64_t>(level) + (total != 0 ? 22 : 9);

    if (gDots) {
        if (result != FAILED) {
            out(".");
            thisTest.openLine = 1;
            return;
        }
        if (thisTest.openLine) {
            out("\n");
            thisTest.openLine = 0;
        }
    }
    if (name == nullptr) return;
    if (level < 1) {
        out("** internal error in put result (level < 1) **\n");
        return;
    }

    int64_t room = CLIRECLEN - reserved;
    int64_t len = static_cast<int64_t>(std::strlen(name));
    if (len > room) {
        len = room > 0 ? room : 0;
        std::memcpy(cutName, name, static_cast<size_t>(len));
        cutName[len] = 0;
        name = cutName;
    }
    if (reserved + len > CLIRECLEN) {
        out("** internal error in put result (len > CLIRECLEN) **\n");
        return;
    }

    const char *word = resultWord(result, level);
    const char *fill = (level == 1 ? thisTest.dots : thisTest.blanks) + reserved + len;

    // Level 1 has no prefix; level n is "#" and n - 2 blanks (level is at most 71 here).
    int prefixLen = level == 1 ? 0 : level - 1;
    if (prefixLen > 0) {
        prefix[0] = '#';
        std::memset(prefix + 1, ' ', static_cast<size_t>(prefixLen - 1));
    }
    prefix[prefixLen] = 0;

    if (result == STARTED) {
        if (thisTest.openLine) {
            const char *end = "";
            if (gManuMode) end = thisTest.openLine == 1 ? "STARTED" : "start";
            out("%s\n", end);
        }
        out("%s%s %s %s", prefix, name, fill, gManuMode ? "" : word);
        thisTest.openLine = level;
        return;
    }

    if (gManuMode && thisTest.openLine) {
        out("%s", word);
    } else {
        if (thisTest.openLine) out("\r");  // the result line overwrites its STARTED line
        out("%s%s %s %s", prefix, name, fill, word);
    }
    if (total != 0)
        out(" [%05lu/%05lu]", static_cast<unsigned long>(fails), static_cast<unsigned long>(total));
    out("\n");
    thisTest.openLine = 0;
}

void diagPutR(const char *name, diagResult result) {
    if (!gManuMode && gVonF && result == FAILED) {
        diagText("");
        putResult(name, FAILED, gLevel, 0, 0);
        return;
    }
    if (gNoneMode || gLevel > gVerb) return;
    bool timed = gTime && gLevel >= 2;
    if (timed && result == STARTED) diagTime(1);
    putResult(name, result, gLevel, 0, 0);
    if (timed && result != STARTED) diagTime(2);
}

void diagHookPutR(const char *name, diagResult result) {
    if (gNoneMode) return;
    ++gLevel;
    diagPutR(name, result);
    --gLevel;
}

void diagHookText(const char *text, int kind) {
    if (kind == 2 || kind == 3) {
        ++gLevel;
        if (kind == 2)
            diagInfo(text);
        else
            diagErrs(text);
        --gLevel;
        return;
    }
    diagText(text);
}

char *_d2b(uint32_t high, uint32_t low, char one, char zero) {
    static char buf[72];
    return bitText(buf, (static_cast<uint64_t>(high) << 32) | low, 64, 8, one, zero);
}

char *_l2b(uint32_t value, char one, char zero) {
    static char buf[36];
    return bitText(buf, value, 32, 8, one, zero);
}

char *_w2b(uint16_t value, char one, char zero) {
    static char buf[20];
    return bitText(buf, value, 16, 4, one, zero);
}

char *_b2b(uint8_t value, char one, char zero) {
    static char buf[10];
    return bitText(buf, value, 8, 4, one, zero);
}

void diagDump(uint32_t base, const uint8_t *data, uint16_t length) {
    if (data == nullptr) return;
    char row[96];
    for (uint32_t offset = 0; offset < length; offset += 16) {
        uint32_t count = length - offset < 16 ? length - offset : 16;
        int p = sal_snprintf(row, sizeof(row), "0x%08lx ",
                             static_cast<unsigned long>(static_cast<uint32_t>(base + offset)));
        char column[17];
        for (uint32_t i = 0; i < 16; ++i) {
            if (i < count) {
                uint8_t b = data[offset + i];
                p += sal_snprintf(row + p, static_cast<int>(sizeof(row)) - p, "%02x ", b);
                column[i] = (b < 32 || b >= 127) ? '.' : static_cast<char>(b);
            } else {
                p += sal_snprintf(row + p, static_cast<int>(sizeof(row)) - p, "   ");
                column[i] = ' ';
            }
        }
        column[16] = 0;
        sal_snprintf(row + p, static_cast<int>(sizeof(row)) - p, "%s\n", column);
        diagText(row);
    }
}

// "%lx" as the target reads it: the hexadecimal digits at the start of the word, a value past 32
// bits saturated, a '-' taken modulo 2^32; so both builds give the same value.
uint32_t getVal(const char *text) {
    const char *p = text;
    bool negative = p != nullptr && *p == '-';
    if (p != nullptr && (*p == '-' || *p == '+')) ++p;
    uint32_t value = 0;
    int rv = shr_scan_uint(&p, SHR_PARSE_HEX_WORD, 0xFFFFFFFFu, &value);
    if (rv == SHR_PARSE_E_RANGE) return 0xFFFFFFFFu;
    if (rv < 0) {
        diagText("Warning : Bad Value\n");
        return 0;
    }
    return negative ? 0u - value : value;
}

int getMAC(int count, char **words, uint8_t *out, int textForm) {
    if (count < 1 || words == nullptr) return 0;
    // Parsed into a copy, so that a bad address leaves the output as it was.
    uint8_t mac[12];
    bool ok;
    if (textForm)
        ok = textPairs(count, words, mac);
    else if (count >= 6)  // six hexadecimal words, the low byte of each
        ok = shr_parse_bytes(6, words, 0xFFFF, mac, 6, nullptr) == 6;
    else
        ok = shr_parse_mac(words[0], mac) == SHR_PARSE_OK;
    if (!ok) {
        diagText("MAC Input Error\n");
        return 0;
    }
    std::memcpy(out, mac, textForm ? 12 : 6);
    return 1;
}

int putMAC(const uint8_t *mac, char *out, int textForm) {
    if (!textForm) {
        sal_snprintf(out, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                     mac[4], mac[5]);
    } else {
        sal_snprintf(out, 18, "%c%c:%c%c:%c%c:%c%c:%c%c:%c%c", mac[0], mac[1], mac[2], mac[3],
                     mac[4], mac[5], mac[6], mac[7], mac[8], mac[9], mac[10], mac[11]);
    }
    return 1;
}

char *getLM75(const char *device, char *out) {
    uint8_t raw[2];
    if (device == nullptr) {
        copyText(out, "NONE");
    } else if (!diagI2Cread(device, 2, 2, raw)) {
        copyText(out, "ERROR");
    } else if (raw[0] == 0xFF && raw[1] == 0xFF) {
        copyText(out, "--.-");  // no sensor answers
    } else if (!diagI2Cread(device, 0, 2, raw)) {
        copyText(out, "ERROR");
    } else {
        formatTemperature(raw, out);
    }
    return out;
}

char *getDS1621(const char *device, char *out) {
    uint8_t raw[2];
    if (device == nullptr)
        copyText(out, "NONE");
    else if (!diagI2Cread(device, 0xAA, 2, raw))
        copyText(out, "ERROR");
    else
        formatTemperature(raw, out);
    return out;
}

// A zero divisor gives a quotient of 0 and leaves the dividend as the remainder; the one
// quotient that does not fit (the most negative value divided by -1) wraps.
int64_t diag_div(uint32_t high, uint32_t low, int32_t divisor) {
    uint64_t dividend = (static_cast<uint64_t>(high) << 32) | low;
    if (divisor == 0) return 0;
    if (divisor == -1) return static_cast<int64_t>(0 - dividend);
    return static_cast<int64_t>(dividend) / divisor;
}

int64_t diag_rem(uint32_t high, uint32_t low, int32_t divisor) {
    uint64_t dividend = (static_cast<uint64_t>(high) << 32) | low;
    if (divisor == 0) return static_cast<int64_t>(dividend);
    if (divisor == -1) return 0;
    return static_cast<int64_t>(dividend) % divisor;
}

int64_t diag_mul(int32_t a, int32_t b) {
    // The product wraps at 32 bits before it is widened.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

void diagWait(uint32_t seconds, uint32_t microseconds) {
    // sal_usleep takes 32-bit microseconds: a longer wait is split into shorter sleeps, not
    // wrapped.
    constexpr uint64_t kLongest = 4000000000u;
    uint64_t total = static_cast<uint64_t>(seconds) * 1000000u + microseconds;
    do {
        uint64_t sleep = total < kLongest ? total : kLongest;
        sal_usleep(static_cast<unsigned int>(sleep));
        total -= sleep;
    } while (total > 0);
}

int diagMmap(uintptr_t physical, uint32_t size, uintptr_t *mapped, uint32_t *handle) {
    (void)size;
    // The first 512 MB of physical space (RAM and the chip's PCI window) through the uncached
    // segment; addresses already in a segment (the CPLD window) as they are.
    *mapped = physical < kUncachedSpan ? KSEG1_BASE + physical : physical;
    *handle = 0;
    return 1;
}

// The fixed mapping of diagMmap holds nothing to release.
int diagUnMap(uintptr_t mapped, uint32_t size, uint32_t handle) {
    (void)mapped;
    (void)size;
    (void)handle;
    return 1;
}
