/*
 * Turns Internet address text of one to four dotted parts into a 32-bit number, first part
 * highest. The parts are read first, then range-checked and joined according to their count, the
 * last one filling the bytes that remain.
 */
#include "host/os/net/inet.h"

#include <cctype>
#include <cstdlib>

namespace vx {

uint32_t inet_addr(const char *text) {
    if (text == nullptr) return INADDR_NONE_;
    uint32_t parts[4];
    int n = 0;
    const char *p = text;
    while (n < 4) {
        // strtoul would also take leading blanks or a sign, so each part must begin with a digit.
        if (!std::isdigit(static_cast<unsigned char>(*p))) return INADDR_NONE_;
        char *end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        if (end == p || v > 0xFFFFFFFFul) return INADDR_NONE_;
        parts[n++] = static_cast<uint32_t>(v);
        p = end;
        if (*p == '.') {
            ++p;
            continue;
        }
        break;
    }
    if (*p != 0) return INADDR_NONE_;
    // Short forms as the classic parser takes them: a, a.b (b 24 bits), a.b.c (c 16 bits).
    uint32_t addr;
    switch (n) {
        case 1:
            addr = parts[0];
            break;
        case 2:
            if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return INADDR_NONE_;
            addr = parts[0] << 24 | parts[1];
            break;
        // The last part spans two bytes: "1.2.3" gives 0x01020003.
        case 3:
            if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return INADDR_NONE_;
            addr = parts[0] << 24 | parts[1] << 16 | parts[2];
            break;
        default:
            for (int i = 0; i < 4; ++i)
                if (parts[i] > 0xFF) return INADDR_NONE_;
            addr = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
            break;
    }
    return addr;
}

}  // namespace vx
