// The chip shell's numbers, addresses, strings, port bitmaps and port modes.
#include "shell/util.h"

#include <cstring>

#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"
#include "sal/shared/format.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"

namespace {

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The random form's bounds, without drawing: true for "rand(N)" or "rand(A,B)".
bool rand_form(const char *text, int *low, int *high) {
    if (text == nullptr || sal_strncasecmp(text, "rand(", 5) != 0) return false;
    const char *p = text + 5;
    char *end = nullptr;
    int a = sal_ctoi(p, &end);
    if (end == p) return false;
    p = end;
    if (*p == ',') {
        ++p;
        int b = sal_ctoi(p, &end);
        if (end == p || *end != ')') return false;
        *low = a;
        *high = b;
        return true;
    }
    if (*p != ')') return false;
    *low = 0;
    *high = a - 1;
    return true;
}

int rand_draw(int low, int high) {
    // A range with high below low is empty (rand(0)); the modulo would not keep the value inside.
    if (high < low) return 0;
    uint32_t r1 = uint32_t(sal_rand()), r2 = uint32_t(sal_rand());
    uint32_t r3 = uint32_t(sal_rand()), r4 = uint32_t(sal_rand());
    uint32_t r = (r1 << 17) ^ (r2 << 13) ^ (r3 << 5) ^ (r4 >> 3);
    uint32_t span = uint32_t(high) - uint32_t(low) + 1u;  // 0: the whole 32-bit range
    uint32_t off = span == 0 ? r : r % span;
    return int(uint32_t(low) + off);
}

// Appends text to a bounded buffer, always terminated; what does not fit is dropped.
void append(char *buf, int size, int *len, const char *text) {
    while (*text != 0 && *len < size - 1) buf[(*len)++] = *text++;
    buf[*len] = 0;
}

}  // namespace

// ---- integers ----------------------------------------------------------------------------------

int isint(const char *text) {
    if (text == nullptr) return 0;
    int low = 0, high = 0;
    if (rand_form(text, &low, &high)) return 1;
    const char *p = text;
    if (*p == '-') ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        base = 2;
        p += 2;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;  // the '0' itself stays a digit
    }
    if (*p == 0) return 0;
    for (; *p != 0; ++p) {
        int v = hex_value(*p);
        if (v < 0 || v >= base) return 0;
    }
    return 1;
}

int parse_rand(const char *text, int *result) {
    int low = 0, high = 0;
    if (!rand_form(text, &low, &high)) return 0;
    *result = rand_draw(low, high);
    return 1;
}

bool int_fits(const char *text, const char *end) {
    int low = 0, high = 0;
    if (text == nullptr || rand_form(text, &low, &high)) return true;
    const char *p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    const uint32_t base = sal_number_base(&p);
    const uint64_t most = negative ? 0x80000000ull : 0xffffffffull;
    uint64_t v = 0;
    for (; end == nullptr || p < end; ++p) {
        // Digits as sal_ctoi takes them: any decimal digit, letters below the base.
        int d = hex_value(*p);
        if (d < 0 || (d >= 10 && static_cast<uint32_t>(d) >= base)) break;
        v = v * base + static_cast<uint64_t>(d);
        if (v > most) return false;
    }
    return true;
}

int parse_int32(const char *text, int *value) {
    if (!isint(text)) return -1;
    if (!int_fits(text)) {
        printk("Invalid number: %s\n", text);
        return -1;
    }
    *value = parse_integer(text);
    return 0;
}

int parse_integer(const char *text) {
    int value = 0;
    if (parse_rand(text, &value)) return value;
    if (!isint(text)) {
        printk("WARNING: truncated malformed integer \"%s\"\n", text != nullptr ? text : "");
    } else if (!int_fits(text)) {
        printk("Invalid number: %s\n", text);
    }
    return _shr_ctoi(text);
}

uint32_t parse_address(const char *text) {
    int value = 0;
    if (parse_rand(text, &value)) return uint32_t(value);
    if (!isint(text)) {
        printk("WARNING: truncated malformed address \"%s\"\n", text != nullptr ? text : "");
    } else if (!int_fits(text)) {
        printk("Invalid number: %s\n", text);
    }
    return _shr_ctoa(text);
}

void parse_long_integer(uint32_t *words, int n, const char *text) {
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) words[i] = 0;
    if (text == nullptr) return;
    bool negative = *text == '-';
    if (negative) ++text;
    int value = 0;
    if (parse_rand(text, &value)) {
        words[0] = uint32_t(value);
    } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char *digits = text + 2;
        int count = 0;
        while (hex_value(digits[count]) >= 0) ++count;
        // Pieces of eight digits from the right: the last piece of the text is word 0.
        for (int w = 0; w < n && count > 0; ++w) {
            int first = count > 8 ? count - 8 : 0;
            uint32_t piece = 0;
            for (int i = first; i < count; ++i) piece = piece << 4 | uint32_t(hex_value(digits[i]));
            words[w] = piece;
            count = first;
        }
    } else {
        words[0] = uint32_t(parse_integer(text));
    }
    if (negative) neg_long_integer(words, n);
}

void format_long_integer(char *buf, const uint32_t *words, int n) {
    _shr_format_long_integer(buf, words, n);
}

void add_long_integer(uint32_t *dst, const uint32_t *src, int n) {
    uint32_t carry = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t sum = uint64_t(dst[i]) + src[i] + carry;
        dst[i] = uint32_t(sum);
        carry = uint32_t(sum >> 32);
    }
}

void sub_long_integer(uint32_t *dst, const uint32_t *src, int n) {
    uint32_t borrow = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t d = uint64_t(dst[i]) - src[i] - borrow;
        dst[i] = uint32_t(d);
        borrow = (d >> 32) != 0 ? 1 : 0;
    }
}

void neg_long_integer(uint32_t *words, int n) {
    uint32_t carry = 1;
    for (int i = 0; i < n; ++i) {
        uint64_t v = uint64_t(~words[i]) + carry;
        words[i] = uint32_t(v);
        carry = uint32_t(v >> 32);
    }
}

uint64_t parse_uint64(const char *text) {
    uint32_t w[2];
    parse_long_integer(w, 2, text);
    return uint64_t(w[1]) << 32 | w[0];
}

void format_uint64(char *buf, uint64_t value) {
    const uint32_t w[2] = {uint32_t(value), uint32_t(value >> 32)};
    format_long_integer(buf, w, 2);
}

char *format_uint64_decimal(char *buf, uint64_t value, char separator) {
    char *p = buf;
    uint64_t power = 10000000000000000000ull;  // 10^19
    bool started = false;
    for (int exp = 19; exp >= 0; --exp, power /= 10) {
        int digit = 0;
        while (value >= power) {
            value -= power;
            ++digit;
        }
        if (digit != 0) started = true;
        if (!started) continue;
        *p++ = char('0' + digit);
        if (separator != 0 && exp > 0 && exp % 3 == 0) *p++ = separator;
    }
    if (!started) *p++ = '0';
    *p = 0;
    return p;
}

// ---- addresses ---------------------------------------------------------------------------------

void increment_macaddr(uint8_t mac[6], int amount) {
    int carry = amount;
    for (int i = 5; i >= 0 && carry != 0; --i) {
        int v = mac[i] + carry;
        mac[i] = uint8_t(v & 0xff);
        carry = v >> 8;  // arithmetic: a borrow is -1
    }
}

int parse_ipaddr(const char *text, uint32_t *ip) {
    if (text == nullptr) return -1;
    if (std::strchr(text, '.') == nullptr) {
        if (!isint(text)) return -1;
        *ip = uint32_t(parse_integer(text));
        return 0;
    }
    uint32_t addr = 0;
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return -1;
        char *end = nullptr;
        int part = sal_ctoi(p, &end);
        if (end == p || part < 0 || part > 255) return -1;
        addr = addr << 8 | uint32_t(part);
        p = end;
    }
    if (*p != 0) return -1;
    *ip = addr;
    return 0;
}

void format_ipaddr(char *buf, uint32_t ip) {
    sal_sprintf(buf, "%d.%d.%d.%d", int(ip >> 24), int((ip >> 16) & 0xff), int((ip >> 8) & 0xff),
                int(ip & 0xff));
}

void format_ipaddr_mask(char *buf, uint32_t ip, uint32_t mask) {
    int len = 0;
    while (len < 32 && (mask & (0x80000000u >> len)) != 0) ++len;
    sal_sprintf(buf, "%d.%d.%d.%d/%d", int(ip >> 24), int((ip >> 16) & 0xff), int((ip >> 8) & 0xff),
                int(ip & 0xff), len);
}

int parse_ip6addr(const char *text, uint8_t ip6[16]) {
    if (text == nullptr || std::strchr(text, ':') == nullptr) return -1;
    // Past 47 characters the text is no address; cutting it there could read a wrong one.
    if (std::strlen(text) > 47) return -1;
    uint8_t out[16];
    const char *p = text;
    for (int g = 0; g < 8; ++g) {
        if (g > 0 && *p++ != ':') return -1;
        uint32_t v = 0;
        while (hex_value(*p) >= 0) {
            v = v << 4 | uint32_t(hex_value(*p++));
            if (v > 0xffff) return -1;
        }
        out[2 * g] = uint8_t(v >> 8);
        out[2 * g + 1] = uint8_t(v);
    }
    if (*p != 0) return -1;
    std::memcpy(ip6, out, 16);
    return 0;
}

void format_ip6addr(char *buf, const uint8_t ip6[16]) {
    sal_sprintf(buf, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", ip6[0] << 8 | ip6[1],
                ip6[2] << 8 | ip6[3], ip6[4] << 8 | ip6[5], ip6[6] << 8 | ip6[7],
                ip6[8] << 8 | ip6[9], ip6[10] << 8 | ip6[11], ip6[12] << 8 | ip6[13],
                ip6[14] << 8 | ip6[15]);
}

void increment_ip6addr(uint8_t ip6[16], int position, int amount) {
    if (position < 0 || position > 15) return;
    int carry = amount;
    for (int i = position; i >= 0 && carry != 0; --i) {
        int v = ip6[i] + carry;
        ip6[i] = uint8_t(v & 0xff);
        carry = v >> 8;
    }
}

// ---- strings -----------------------------------------------------------------------------------

const char *strcaseindex(const char *text, const char *word) {
    if (text == nullptr || word == nullptr || *text == 0) return nullptr;
    size_t n = std::strlen(word);
    for (const char *p = text; *p != 0; ++p) {
        if (sal_strncasecmp(p, word, int(n)) == 0) return p;
    }
    return nullptr;
}

char *strrepl(char *buf, int position, int count, const char *replacement) {
    size_t rlen = std::strlen(replacement);
    char *at = buf + position;
    size_t tail = std::strlen(at + count) + 1;  // with the terminator
    std::memmove(at + rlen, at + count, tail);
    std::memcpy(at, replacement, rlen);
    return buf;
}

char i2xdigit(int value) {
    return "0123456789abcdef"[value & 0xf];
}

int xdigit2i(int c) {
    int v = hex_value(c);
    return v < 0 ? 0 : v;
}

void tabify_line(char *dst, const char *src, int width) {
    if (width < 2) width = 1;
    int column = 0;
    while (*src != 0) {
        int stop = (column / width + 1) * width;
        int run = stop - column;
        int blanks = 0;
        while (blanks < run && src[blanks] == ' ') ++blanks;
        if (blanks == run && run >= 2) {
            *dst++ = '\t';
            src += run;
            column = stop;
        } else {
            *dst++ = *src++;
            ++column;
        }
    }
    *dst = 0;
}

// ---- ports and port bitmaps --------------------------------------------------------------------

namespace {

bool unit_ok(int unit) {
    return unit >= 0 && unit < SOC_MAX_NUM_DEVICES && SOC_CONTROL(unit) != nullptr;
}

bool pbmp_empty(const pbmp_t &b) {
    return b.pbits[0] == 0 && b.pbits[1] == 0;
}

// The n-th front-panel port from 1, or -1.
int front_port(const soc_info_t &si, int n) {
    if (n < 1 || n > si.port.num) return -1;
    return si.port.port[n - 1];
}

// The group bitmap of a name (case-insensitive, given by length), or false.
bool group_bitmap(const soc_info_t &si, const char *name, int len, pbmp_t *out) {
    auto is = [&](const char *n) {
        return int(std::strlen(n)) == len && sal_strncasecmp(name, n, len) == 0;
    };
    if (is("fe"))
        *out = si.fe.bitmap;
    else if (is("ge"))
        *out = si.ge.bitmap;
    else if (is("xe"))
        *out = si.xe.bitmap;
    else if (is("hg"))
        *out = si.hg.bitmap;
    else if (is("st"))
        *out = si.st.bitmap;
    else if (is("e"))
        *out = si.ether.bitmap;
    else if (is("cpu"))
        *out = si.cmic_bitmap;
    else if (is("all"))
        *out = si.all.bitmap;
    else if (is("*"))
        *out = si.port.bitmap;
    else if (is("none"))
        *out = pbmp_t{};
    else
        return false;
    return true;
}

// The ports of the valid blocks whose type has a bit of a block-port name row of that name (and
// whose number is `number` when it is not negative); false when no row has the name.
bool block_bitmap(int unit, const char *name, int len, int number, pbmp_t *out) {
    uint32_t types = 0;
    for (const soc_block_name_t *row = soc_block_port_names; row->type != 0; ++row) {
        if (int(std::strlen(row->name)) == len && sal_strncasecmp(name, row->name, len) == 0) {
            types |= row->type;
        }
    }
    if (types == 0) return false;
    *out = pbmp_t{};
    const soc_info_t &si = SOC_INFO(unit);
    const soc_driver_t *drv = SOC_CONTROL(unit)->chip_driver;
    if (drv == nullptr) return true;
    for (int blk = 0; blk < si.block_num && blk < SOC_MAX_NUM_BLKS; ++blk) {
        const soc_block_info_t &b = drv->block_info[blk];
        if ((uint32_t(b.type) & types) == 0 || si.block_valid[blk] == 0) continue;
        if (number >= 0 && b.number != number) continue;
        out->pbits[0] |= si.block_bitmap[blk].pbits[0];
        out->pbits[1] |= si.block_bitmap[blk].pbits[1];
    }
    return true;
}

// The port at a zero-based position among the bitmap's ports, or -1.
int nth_member(const pbmp_t &b, int position) {
    for (int port = 0; port < 64; ++port) {
        if (soc_pbmp_member(b, port) && position-- == 0) return port;
    }
    return -1;
}

int lowest(const pbmp_t &b) {
    for (int port = 0; port < 64; ++port) {
        if (soc_pbmp_member(b, port)) return port;
    }
    return -1;
}

int highest(const pbmp_t &b) {
    for (int port = 63; port >= 0; --port) {
        if (soc_pbmp_member(b, port)) return port;
    }
    return -1;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One part of an item: a name with an optional number, or a front-panel number. Sets *port for a
// single port, else *whole; *chosen receives the part's bitmap. False on a bad part.
bool parse_part(int unit, const char **text, int *port, pbmp_t *whole, pbmp_t *chosen,
                bool *has_chosen) {
    const soc_info_t &si = SOC_INFO(unit);
    const char *p = *text;
    const char *name = p;
    while (*p != 0 && !is_digit(*p) && *p != '-' && *p != ',' && *p != ':') ++p;
    int len = int(p - name);
    int number = -1;
    if (is_digit(*p)) {
        number = 0;
        while (is_digit(*p)) {
            number = number * 10 + (*p++ - '0');
            if (number > 0xffff) return false;
        }
    }
    *text = p;
    *port = -1;
    if (len == 0) {
        if (number < 0) return false;
        *port = front_port(si, number);
        return *port >= 0;
    }
    pbmp_t bm{};
    if (!group_bitmap(si, name, len, &bm)) {
        if (!block_bitmap(unit, name, len, number, &bm)) return false;
        number = -1;  // the block number is used up
    }
    if (!pbmp_empty(bm)) {
        *chosen = bm;
        *has_chosen = true;
    }
    if (number >= 0) {
        *port = nth_member(bm, number);
        return *port >= 0;
    }
    *whole = bm;
    return true;
}

}  // namespace

int parse_pbmp(int unit, const char *text, pbmp_t *pbmp) {
    if (text == nullptr || pbmp == nullptr) return -1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return _shr_pbmp_decode(text, pbmp);
    *pbmp = pbmp_t{};
    if (*text == 0 || !unit_ok(unit)) return -1;
    const char *p = text;
    for (;;) {
        bool exclude = false;
        if (*p == '~' || *p == '!') {
            exclude = true;
            ++p;
        }
        int start = -1, end = -1, step = 1;
        bool range_open = false, has_chosen = false;
        pbmp_t chosen{}, whole{};
        int port = -1;
        for (;;) {
            if (!parse_part(unit, &p, &port, &whole, &chosen, &has_chosen)) return -1;
            if (*p == '-') {
                if (port < 0 || range_open) return -1;
                start = port;
                range_open = true;
                ++p;
                continue;
            }
            break;
        }
        if (*p == ':') {
            ++p;
            if (!is_digit(*p)) return -1;
            step = 0;
            while (is_digit(*p)) {
                step = step * 10 + (*p++ - '0');
                if (step > 0xffff) return -1;
            }
            if (step == 0 || (*p != ',' && *p != 0)) return -1;
        } else if (*p != ',' && *p != 0) {
            return -1;
        }
        if (port < 0) {
            start = lowest(whole);  // a whole bitmap: its lowest to highest port
            end = highest(whole);
        } else if (!range_open) {
            start = end = port;
        } else {
            end = port;
        }
        if (start >= 0) {
            for (int q = start; q <= end; q += step) {
                if (q < 0 || q >= SOC_MAX_NUM_PORTS || !SOC_PORT_VALID(unit, q)) continue;
                if (has_chosen && !soc_pbmp_member(chosen, q)) continue;
                if (exclude)
                    soc_pbmp_port_remove(*pbmp, q);
                else
                    soc_pbmp_port_add(*pbmp, q);
            }
        }
        if (*p == 0) return 0;
        ++p;  // the ','
        if (*p == 0) return -1;
    }
}

int format_pbmp(int unit, char *buf, int size, pbmp_t pbmp) {
    if (buf == nullptr || size <= 0) return 0;
    int len = 0;
    buf[0] = 0;
    bool outside = !unit_ok(unit);
    if (!outside) {
        const pbmp_t &all = SOC_INFO(unit).all.bitmap;
        outside = (pbmp.pbits[0] & ~all.pbits[0]) != 0 || (pbmp.pbits[1] & ~all.pbits[1]) != 0;
    }
    if (outside) {
        char hex[SHR_PBMP_FMT_LEN];
        append(buf, size, &len, _shr_pbmp_format(pbmp, hex));
        return 0;
    }
    if (pbmp_empty(pbmp)) {
        append(buf, size, &len, "none");
        return 0;
    }
    const soc_info_t &si = SOC_INFO(unit);
    char work[152];
    int wlen = 0;
    work[0] = 0;
    if (soc_pbmp_member(pbmp, si.cmic_port)) append(work, sizeof work, &wlen, ",cpu");
    struct Group {
        const char *name;
        const soc_ptype_t *group;
    };
    const Group groups[] = {{"fe", &si.fe}, {"ge", &si.ge}, {"xe", &si.xe}, {"hg", &si.hg}};
    for (const Group &g : groups) {
        const soc_ptype_t &t = *g.group;
        if (t.num <= 0) continue;
        int in = 0;
        for (int i = 0; i < t.num; ++i) in += soc_pbmp_member(pbmp, t.port[i]) ? 1 : 0;
        char item[24];
        if (in == t.num) {
            sal_snprintf(item, sizeof item, ",%s", g.name);
            append(work, sizeof work, &wlen, item);
            continue;
        }
        for (int i = 0; i < t.num; ++i) {
            if (!soc_pbmp_member(pbmp, t.port[i])) continue;
            int last = i;
            while (last + 1 < t.num && soc_pbmp_member(pbmp, t.port[last + 1])) ++last;
            sal_snprintf(item, sizeof item, ",%s%d", g.name, i);
            append(work, sizeof work, &wlen, item);
            if (last > i) {
                sal_snprintf(item, sizeof item, "-%s%d", g.name, last);
                append(work, sizeof work, &wlen, item);
            }
            i = last;
        }
    }
    append(buf, size, &len, work[0] == ',' ? work + 1 : work);
    return 0;
}

int parse_port(int unit, const char *text, int *port) {
    if (text == nullptr || !unit_ok(unit)) return -1;
    if (isint(text)) {
        int p = front_port(SOC_INFO(unit), parse_integer(text));
        if (p < 0) return -1;
        *port = p;
        return 0;
    }
    bool any = sal_strcasecmp(text, "any") == 0;
    for (int p = 0; p < SOC_MAX_NUM_PORTS; ++p) {
        if (!SOC_PORT_VALID(unit, p)) continue;
        if (any || sal_strcasecmp(text, SOC_PORT_NAME(unit, p)) == 0) {
            *port = p;
            return 0;
        }
    }
    return -1;
}

int parse_mod_port(int unit, const char *text, int result[2]) {
    if (text == nullptr) return -1;
    const char *p = text;
    int mod = 0, port = 0;
    bool digits = false;
    while (is_digit(*p) && mod <= 0xffff) {
        mod = mod * 10 + (*p++ - '0');
        digits = true;
    }
    if (digits && *p == '.') {
        const char *q = p + 1;
        bool more = false;
        while (is_digit(*q) && port <= 0xffff) {
            port = port * 10 + (*q++ - '0');
            more = true;
        }
        if (more && *q == 0) {
            result[0] = mod;
            result[1] = port;
            return 0;
        }
    }
    int pp = -1;
    if (parse_port(unit, text, &pp) != 0) return -1;
    result[0] = -1;
    result[1] = pp;
    return 0;
}

// ---- port modes --------------------------------------------------------------------------------

namespace {

struct port_mode_row_t {
    const char *name;
    uint32_t bits;
};

constexpr port_mode_row_t port_mode_table[] = {
    {"full", 0x4a8002aa},   {"half", 0x25400155},  {"16G", 0xc000000},     {"16Gfull", 0x8000000},
    {"16Ghalf", 0x4000000}, {"13G", 0x3000000},    {"13Gfull", 0x2000000}, {"13Ghalf", 0x1000000},
    {"12G", 0xc00000},      {"12Gfull", 0x800000}, {"12Ghalf", 0x400000},  {"10G", 0x300},
    {"10Gfull", 0x200},     {"10Ghalf", 0x100},    {"2500", 0xc0},         {"2500full", 0x80},
    {"2500half", 0x40},     {"1000", 0x30},        {"1000full", 0x20},     {"1000half", 0x10},
    {"100", 0xc},           {"100full", 0x8},      {"100half", 0x4},       {"10", 0x3},
    {"10full", 0x2},        {"10half", 0x1},       {"pause", 0xc00},       {"pause_tx", 0x400},
    {"pause_rx", 0x800},    {"TBI", 0x2000},       {"MII", 0x4000},        {"GMII", 0x8000},
    {"SGMII", 0x10000},     {"XGMII", 0x20000},    {"combo", 0x80000000},
};

bool single_bit(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

int parse_port_mode(const char *text, uint32_t *mode) {
    if (text == nullptr) return -1;
    uint32_t m = 0;
    const char *p = text;
    while (*p != 0) {
        const port_mode_row_t *taken = nullptr;
        for (const port_mode_row_t &row : port_mode_table) {
            int n = int(std::strlen(row.name));
            if (sal_strncasecmp(p, row.name, n) == 0 && (p[n] == ',' || p[n] == 0)) {
                taken = &row;
                break;
            }
        }
        if (taken == nullptr) return -1;
        m |= taken->bits;
        p += std::strlen(taken->name);
        if (*p == ',') ++p;
    }
    *mode = m;
    return 0;
}

int format_port_mode(char *buf, int size, uint32_t mode, int grouped) {
    if (size < FORMAT_PORT_MODE_MIN) {
        _sal_assert("bufsize >= 80", "util", __LINE__);
        return -1;
    }
    int len = 0;
    buf[0] = 0;
    for (const port_mode_row_t &row : port_mode_table) {
        if (mode == 0) break;
        if (!grouped && !single_bit(row.bits)) continue;
        if ((mode & row.bits) != row.bits) continue;
        if (len > 0) append(buf, size, &len, ",");
        append(buf, size, &len, row.name);
        mode &= ~row.bits;
    }
    return 0;
}
