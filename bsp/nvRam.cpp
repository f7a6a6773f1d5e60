// NVRAM kept in flash: each access moves the whole window through the sector cache, so a set is
// a read-modify-write of the window followed by a flush of the cache (one erase and a full
// reprogramming of its sector), and the rest of the sector is kept.
#include "bsp/nvRam.h"

#include <cstring>

#include "bsp/flashDrv.h"
#include "bsp/flashFsLib.h"
#include "bsp/sysLib.h"
#include "host/os/clib.h"

namespace {

constexpr int kTimeZoneMax = 64;
constexpr int kTimeZoneFields = 4;  // ':' separators of a TIMEZONE value

bool validRange(int len, int offset) {
    return offset >= 0 && len >= 0 && offset < NV_RAM_SIZE && len <= NV_RAM_SIZE - offset;
}

// The whole window in a new heap buffer, or null.
char *readWindow() {
    int S = flashGetSectorSize();
    if (S <= 0) return nullptr;
    char *buf = static_cast<char *>(vx::malloc(NV_RAM_SIZE));
    if (buf == nullptr) return nullptr;
    if (flashBlkRead(flash_nvram_start / S, buf, flash_nvram_start & (S - 1), NV_RAM_SIZE) != 0) {
        vx::free(buf);
        return nullptr;
    }
    return buf;
}

}  // namespace

STATUS sysNvRamGet(char *buf, int len, int offset) {
    if (sysIsFlashProm() || !validRange(len, offset)) return ERROR;
    char *window = readWindow();
    if (window == nullptr) return ERROR;
    std::memcpy(buf, window + offset, size_t(len));
    vx::free(window);
    return OK;
}

STATUS sysNvRamSet(const char *buf, int len, int offset) {
    if (sysIsFlashProm() || !validRange(len, offset)) return ERROR;
    char *window = readWindow();
    if (window == nullptr) return ERROR;
    std::memcpy(window + offset, buf, size_t(len));
    int S = flashGetSectorSize();
    int rc = flashBlkWrite(flash_nvram_start / S, window, flash_nvram_start & (S - 1), NV_RAM_SIZE);
    // The change is durable only once the cache is written back: a failed flush is a failure.
    if (rc == 0) rc = flashSyncFilesystem();
    vx::free(window);
    return rc == 0 ? OK : ERROR;
}

int sysTimeZoneGood(char *text) {
    int colons = 0;
    for (int i = 0; i < kTimeZoneMax; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0 || c == '\n' || c == '\r') {
            text[i] = 0;
            return colons == kTimeZoneFields ? 1 : 0;
        }
        if (c < 0x20 || c >= 0x80) return 0;
        if (c == ':') ++colons;
    }
    return 0;
}
