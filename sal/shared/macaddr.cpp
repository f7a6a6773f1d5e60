#include "sal/shared/macaddr.h"

#include <cstdio>
#include <cstring>

#include "sal/shared/parse.h"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" and 1 to 12 hexadecimal digits; every digit is checked before a byte is stored.
int parse_mac_number(const char *text, uint8_t mac[6]) {
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return -1;
    const char *digits = text + 2;
    size_t n = std::strlen(digits);
    if (n < 1 || n > 12) return -1;
    for (size_t i = 0; i < n; ++i) {
        if (hex_value(digits[i]) < 0) return -1;
    }
    uint8_t m[6] = {};
    for (size_t i = 0; i < n; ++i) {
        // Digit i from the right is the low (even i) or high nibble of byte 5 - i / 2.
        int v = hex_value(digits[n - 1 - i]);
        m[5 - i / 2] |= uint8_t((i % 2) ? v << 4 : v);
    }
    std::memcpy(mac, m, 6);
    return 0;
}

}  // namespace

int parse_macaddr(const char *text, uint8_t mac[6]) {
    if (text == nullptr) return -1;
    if (std::strchr(text, ':') == nullptr) return parse_mac_number(text, mac);
    return shr_parse_mac(text, mac) == SHR_PARSE_OK ? 0 : -1;
}

void format_macaddr(char *buf, const uint8_t mac[6]) {
    std::snprintf(buf, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
}
