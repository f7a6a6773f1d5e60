// The code-level records of the VPD switch section: build ID, image name and build date of the
// boot image and of the active and backup operating-system images.
#include <cstring>

#include "diag/board/eeprom.h"
#include "diag/board/flashImage.h"
#include "diag/board/vpd.h"
#include "diag/core/sysmenu.h"
#include "diag/core/syslog.h"
#include "sal/core/libc.h"
#include "soc/i2c/i2c.h"

namespace {

constexpr uint32_t kBuildIdLen = 14, kNameLen = 12, kDateLen = 10;
constexpr char kBorn[] = "Born: ";

// strncpy into a fixed field: padded with zero bytes when shorter, no terminator when full.
void field(uint8_t *out, const char *text, uint32_t length) {
    const size_t n = strnlen(text, length);
    std::memcpy(out, text, n);
    std::memset(out + n, 0, length - n);
}

void systemDate(char *out, int size) {
    uint32_t year, month, day, hour, minute, second, weekday;
    getClock(&year, &month, &day, &hour, &minute, &second, &weekday);
    sal_snprintf(out, size, "%02ld/%02ld/20%02ld", long(month), long(day), long(year));
}

}  // namespace

int GetCodeLevel(uint8_t *section, int kind) {
    if (kind < 0 || kind > 5) return 0;
    char buildId[32], name[32], date[32];
    std::memset(buildId, ' ', kBuildIdLen);
    std::memset(name, ' ', kNameLen);
    std::memset(date, ' ', kDateLen);
    buildId[kBuildIdLen] = name[kNameLen] = date[kDateLen] = 0;
    if (kind <= 2) {
        int slot = 0;
        if (kind != 0) {
            unsigned char sel = 0;
            flashGetImage(&sel);
            bool firstActive = sel == 1;
            slot = (kind == 1) == firstActive ? 1 : 2;
        }
        flashImageHeader h;
        if (!flashGetImageHeader(slot, &h)) {
            // The record is cleared only when the trailer could not be read at all.
            const flashImageHeader none = {};
            if (std::memcmp(&h, &none, sizeof h) == 0) {
                syslogf("Update Code Level: Error Reading Flash Image %d header.", slot);
                return 0;
            }
        } else {
            uint32_t v = h.version;
            sal_snprintf(buildId, sizeof buildId, "%02d%02d%s%02d%03d  ", int(v >> 24),
                         int(v >> 16 & 0xFF), "KQV", int(v >> 8 & 0xFF), int(v & 0xFF));
            if (slot == 0)
                sal_snprintf(name, sizeof name, "Boot Image  ");
            else
                sal_snprintf(name, sizeof name, "TarnixOS Im%d", slot);
            char info[17] = {};
            if (!flashGetImageBuildInfo(slot, info)) {
                syslogf("Update Code Level: Get build info failed for Image %d. Use system date!",
                        slot);
                systemDate(date, sizeof date);
            } else if (std::strncmp(info, kBorn, 6) != 0) {
                syslogf(
                    "Update Code Level: Image %d does not contain the build date. Use system "
                    "date!",
                    slot);
                systemDate(date, sizeof date);
            } else {
                std::memcpy(date, info + 6, kDateLen);
                date[kDateLen] = 0;
            }
        }
    }
    uint8_t *rec = section + (VPD_CODE_LEVEL - VPD_SWITCH) + VPD_CODE_LEVEL_SIZE * uint32_t(kind);
    field(rec, buildId, kBuildIdLen);
    field(rec + kBuildIdLen, name, kNameLen);
    field(rec + kBuildIdLen + kNameLen, date, kDateLen);
    return 1;
}

int vpdCodeLevelRead(int record, uint8_t *out) {
    // Each record as the VPD held it when the I2C bus had seen `at` writes: an image write or a
    // VPD write (any write on the bus) makes the next look read it again.
    struct Copy {
        bool have;
        uint32_t at;
        uint8_t bytes[VPD_CODE_LEVEL_SIZE];
    };
    static Copy copies[3];
    if (record < 0 || record > 2) return 0;
    Copy &c = copies[record];
    const uint32_t writes = soc_i2c_write_count();
    if (!c.have || c.at != writes) {
        uint8_t fresh[VPD_CODE_LEVEL_SIZE];
        if (!diagEEPromRead(vpd_ee, VPD_CODE_LEVEL + VPD_CODE_LEVEL_SIZE * uint32_t(record),
                            sizeof fresh, fresh))
            return 0;
        std::memcpy(c.bytes, fresh, sizeof fresh);
        c.at = writes;
        c.have = true;
    }
    std::memcpy(out, c.bytes, sizeof c.bytes);
    return 1;
}
