// Motorola S-record loader (see srecLoad.h).
#include "bsp/srecLoad.h"

#include <cstring>

namespace {

constexpr int kLineMax = 516;  // a read takes at most 515 bytes
constexpr int kAddrLen[10] = {2, 2, 3, 4, 0, 2, 0, 4, 3, 2};

// Two upper-case hexadecimal digits; -1 otherwise.
int hexPair(const char *p) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int hi = digit(p[0]);
    if (hi < 0) return -1;
    int lo = digit(p[1]);
    if (lo < 0) return -1;
    return hi << 4 | lo;
}

}  // namespace

int srecLoad(vx::FILE *fp, char *buf, int bufLen, uint32_t *entry) {
    std::memset(buf, 0, size_t(bufLen > 0 ? bufLen : 0));
    *entry = 0;
    uint32_t records = 0;
    int total = 0;
    char line[kLineMax];
    while (vx::fgets(line, sizeof line, fp) != nullptr) {
        if (line[0] != 'S') continue;
        if (line[1] < '0' || line[1] > '9') return SREC_FORMAT;
        int type = line[1] - '0';
        const char *p = line + 2;
        int count = hexPair(p);
        if (count < 0) return SREC_FORMAT;
        int addrLen = kAddrLen[type];
        if (count - addrLen <= 0) return SREC_FORMAT;
        p += 2;
        unsigned sum = unsigned(count);
        uint32_t addr = 0;
        for (int i = 0; i < addrLen; ++i, p += 2) {
            int b = hexPair(p);
            if (b < 0) return SREC_TRUNCATED;
            addr = addr << 8 | uint32_t(b);
            sum += unsigned(b);
        }
        int dataLen = count - addrLen - 1;
        uint8_t data[256];
        for (int i = 0; i < dataLen; ++i, p += 2) {
            int b = hexPair(p);
            if (b < 0) return SREC_TRUNCATED;
            data[i] = uint8_t(b);
            sum += unsigned(b);
        }
        int check = hexPair(p);
        if (check < 0) return SREC_TRUNCATED;
        if (((sum + unsigned(check)) & 0xFF) != 0xFF) return SREC_CHECKSUM;
        switch (type) {
            case 0:
                records = 0;
                break;
            case 1:
            case 2:
            case 3:
                if (int32_t(addr) < 0 || uint64_t(addr) + uint64_t(dataLen) > uint64_t(bufLen)) {
                    vx::printf("addr=0x%x, addr+dataLen=0x%x, bufLen=%d\n", addr,
                               addr + uint32_t(dataLen), bufLen);
                    return SREC_RANGE;
                }
                std::memcpy(buf + addr, data, size_t(dataLen));
                ++records;
                total += dataLen;
                break;
            case 5:
                if (addr != records) return SREC_COUNT;
                break;
            case 7:
            case 8:
            case 9:
                *entry = addr;
                records = 0;
                break;
            default:  // S4, S6
                return SREC_FORMAT;
        }
    }
    return total;
}

const char *srecErrmsg(int code) {
    switch (code) {
        case SREC_OK:
            return "Success";
        case SREC_FORMAT:
            return "File format error";
        case SREC_CHECKSUM:
            return "Checksum mismatch";
        case SREC_COUNT:
            return "Incorrect number of records";
        case SREC_TRUNCATED:
            return "Truncated line";
        case SREC_RANGE:
            return "Address out of range";
        default:
            return "Unknown error";
    }
}
