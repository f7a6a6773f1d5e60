// The NVRAM EEPROM record, the boot menu's image and configuration choices, and the last reset
// cause line.
#include "diag/core/nvram.h"

#include <cstring>

#include "diag/board/flashImage.h"
#include "diag/board/eeprom.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "sal/core/libc.h"
#include "sal/shared/bitop.h"

namespace {

constexpr uint8_t kImageLoader = 3;

// A date field from its first seven bytes, the last one first.
const char *dateText(const uint8_t *b, char *out, int size) {
    sal_snprintf(out, size, "%02x/%d/%d %d %d:%d:%d", b[6], b[5], b[4], b[3], b[2], b[1], b[0]);
    return out;
}

const char *configName(uint8_t choice) {
    switch (choice) {
        case 'f':
            return "FACTORY";
        case 'a':
            return "ACTIVE";
        case 'b':
            return "BACKUP";
        default:
            return "UNKNOWN";
    }
}

}  // namespace

// The NVRAM EEPROMs need no preparation: each access addresses them itself.
void diagNVRAM_init() {}

uint8_t nvramGetConfig() {
    uint8_t choice = 0;
    if (!diagEEPromRead(nvr_ee, NVRAM_CONFIG, 1, &choice)) return 0;
    return choice;
}

int nvramSetConfig(uint8_t choice) {
    return diagEEPromWrite(nvr_ee, NVRAM_CONFIG, 1, &choice);
}

int nvramGetImage(uint8_t *image) {
    return flashGetImage(image);
}

int nvramSetImage(uint8_t image) {
    return flashSetImage(image);
}

void nvramGetReset() {
    diagTextf("\nLast reset reason: %s.\n", getLastResetCauseText());
}

diagResult diagNVRAM_image(int argc, char **argv) {
    uint8_t image = 0;
    nvramGetImage(&image);
    if (argc > 1) {
        uint8_t chosen;
        if (std::strcmp(argv[1], "1") == 0)
            chosen = 1;
        else if (std::strcmp(argv[1], "2") == 0)
            chosen = 2;
        else if (std::strcmp(argv[1], "loader") == 0)
            chosen = kImageLoader;
        else {
            diagText("Wrong image type!\n");
            return DONE;
        }
        if (chosen != image && nvramSetImage(chosen)) image = chosen;
    }
    if (image == kImageLoader)
        diagText("Next boot will use switch loader image. THIS IMAGE IS FOR MANUFACTURING ONLY.\n");
    else
        diagTextf("Next boot will use switch software image%d\n", image);
    return DONE;
}

diagResult diagNVRAM_config(int argc, char **argv) {
    uint8_t choice = nvramGetConfig();
    // A block that is not one of the three is refused, not passed over without a word.
    if (argc > 1 && argv[1][0] != 'f' && argv[1][0] != 'a' && argv[1][0] != 'b') return DIAG_USAGE;
    if (argc > 1) {
        uint8_t chosen = static_cast<uint8_t>(argv[1][0]);
        if (chosen != choice && nvramSetConfig(chosen)) choice = chosen;
    }
    diagTextf("Next boot will use switch %s (%c) config block.\n", configName(choice),
              choice != 0 ? choice : ' ');
    return DONE;
}

diagResult diagNVRAM_dump(int argc, char **argv) {
    (void)argc;
    (void)argv;
    uint8_t rec[NVRAM_RECORD_SIZE];
    if (!diagEEPromRead(nvr_ee, 0, sizeof rec, rec)) std::memset(rec, 0, sizeof rec);
    char date[40];
    diagTextf("Version       0x%02x\n", rec[0]);
    diagTextf("Image         0x%02x\n", rec[1]);
    diagTextf("Config Block  %c\n", rec[NVRAM_CONFIG] != 0 ? rec[NVRAM_CONFIG] : ' ');
    diagTextf("Last Reset    0x%02x\n", rec[3]);
    diagTextf("Image1 Date   %s\n", dateText(rec + 4, date, sizeof date));
    diagTextf("Image2 Date   %s\n", dateText(rec + 12, date, sizeof date));
    diagTextf("OS Date       %s\n", dateText(rec + 20, date, sizeof date));
    diagTextf("NVRAM Flags   %s\n", _l2b(_shr_get_be32(rec + 28), '1', '0'));
    diagTextf("T Mask Valid  %s\n", rec[65] == 't' ? "yes" : "no");
    diagTextf("MP Trace Mask %s\n", _l2b(_shr_get_be32(rec + 68), '1', '0'));
    if (gDBUG) diagDump(0, rec, sizeof rec);
    return DONE;
}
