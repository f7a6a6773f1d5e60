// The diagnostics flash driver (see flash.h): chip recognition from the table of three chips,
// AMD-command-set erase and program with completion polling and eight attempts, sector
// read-modify-write, byte ranges, the console commands and the engineering test.
//
// Locking: each range write holds the board-support driver's chip lock from its first sector to
// its last, each read holds it for its copy, so no command sequence of either driver runs inside
// another and no read sees status bits. A sector this driver rewrites may sit in the
// board-support sector cache (the NVRAM window's sector 4): its cached copy is written back before
// the sector is read and forgotten after it is programmed.
#include "diag/board/flash.h"

#include <cstring>

#include "bsp/flashDrv.h"
#include "diag/core/cli.h"
#include "diag/core/config.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"
#include "host/board/bus.h"
#include "host/os/clib.h"
#include "sal/core/time.h"
#include "sal/shared/parse.h"

const flashDevice flashDevices[3] = {
    {"AMD29LV640", 0x22D70000u, FLASH_BASE, 0x02000000u, 128, 0x40000u},
    {"SPA29GL128P", 0x227E0000u, FLASH_BASE, 0x01000000u, 128, 0x20000u},
    {"AMD29LV128", 0x227E0000u, FLASH_BASE, 0x04000000u, 256, 0x40000u},
};
const flashDevice *curFlashDevice = nullptr;
uint8_t *flashSectorBuffer = nullptr;

namespace {

constexpr uint32_t kUnlockAddr1 = 0xAAA;
constexpr uint32_t kUnlockAddr2 = 0x554;
constexpr uint16_t kUnlock1 = 0xAA, kUnlock2 = 0x55;
constexpr uint16_t kAutoselect = 0x90, kEraseSetup = 0x80, kSectorErase = 0x30;
constexpr uint16_t kProgram = 0xA0, kReset = 0xF0;
constexpr uint8_t kDq5 = 0x20;  // status: the operation ran past the chip's time limit

constexpr uint16_t kMfrAmd = 0x0001;
constexpr uint16_t kDev640 = 0x22D7, kDev128 = 0x227E;
constexpr uint16_t kExt1GL128P = 0x2221, kExt2GL128P = 0x2201;

constexpr int kAttempts = 8;
constexpr int kFastPolls = 60;      // 1-microsecond busy waits
constexpr int kSlowPolls = 200000;  // one clock tick each
constexpr int kDumpMax = 1024;
constexpr uint32_t kTestFirstSector = 20;
static_assert(sizeof(configRecord) == FLASH_CONFIG_SIZE && sizeof(syslogArea) == FLASH_SYSLOG_SIZE);

// A crash save waits at most this long for a writer in another task to finish its range.
constexpr int kCrashLockSeconds = 5;

constexpr auto textf = diagTextf;
using ChipHold = flashChipHold;

// flashSectorBuffer for the length of one range write.
class SectorBuffer {
  public:
    explicit SectorBuffer(uint32_t size) {
        flashSectorBuffer = static_cast<uint8_t *>(vx::malloc(size));
    }
    // A task deleted meanwhile ends at the free (a kernel call): let that pass.
    ~SectorBuffer() noexcept(false) {
        vx::free(flashSectorBuffer);
        flashSectorBuffer = nullptr;
    }
    SectorBuffer(const SectorBuffer &) = delete;
    SectorBuffer &operator=(const SectorBuffer &) = delete;
};

uint32_t sectorSize() {
    return curFlashDevice != nullptr ? curFlashDevice->sectorSize : 0;
}

void unlock() {
    diagFlashWrite16(kUnlockAddr1, kUnlock1);
    diagFlashWrite16(kUnlockAddr2, kUnlock2);
}

// A poll that never completed leaves the chip answering status: back to reading the array, so
// the next attempt (and every later read) sees data again.
void resetToRead() {
    diagFlashWrite16(0, kReset);
}

// The address handling of flashRead and flashWrite: the offset of a valid range, or false.
bool flashRange(unsigned addr, unsigned len, uint32_t *offset) {
    if (curFlashDevice == nullptr) return false;
    uint32_t base = curFlashDevice->base, size = curFlashDevice->size;
    uint32_t off = addr >= base ? addr - base : addr;
    if (len > size || off > size - len) {
        textf("Invalid flash addr range 0x%lx to 0x%lx\n", static_cast<unsigned long>(base + off),
              static_cast<unsigned long>(uint32_t(base + off + len - 1)));
        return false;
    }
    *offset = off;
    return true;
}

// Reads an area of one of the fixed sectors, for the area routines.
int readArea(uint32_t sector, void *buf, uint32_t len) {
    return flashRead(buf, sector * sectorSize(), len);
}

int writeArea(uint32_t sector, const void *buf, uint32_t len) {
    return flashWrite(buf, sector * sectorSize(), len);
}

// Programs `len` bytes (an even offset and length) a halfword at a time onto flash that is
// erased there, with polling and retries, and no erase.
int programRange(uint32_t first, const uint8_t *data, uint32_t len) {
    ChipHold hold;
    for (uint32_t i = 0; i + 1 < len; i += 2) {
        uint32_t offset = first + i;
        uint16_t word = uint16_t(data[i] << 8 | data[i + 1]);
        int left = kAttempts - 1;
        for (;; --left) {
            unlock();
            diagFlashWrite16(kUnlockAddr1, kProgram);
            diagFlashWrite16(offset, word);
            if (diagFlashWaitMatch(FLASH_BASE + offset, data + i, 2)) break;
            resetToRead();
            textf("Flash Write timeout @ 0x%08lx ... ",
                  static_cast<unsigned long>(FLASH_BASE + offset));
            if (left == 0) {
                diagText("Giving UP !\n");
                return 0;
            }
            textf("Trying again (%d) ...\n", left);
        }
    }
    return 1;
}

}  // namespace

void diagFlashWrite16(uint32_t offset, uint16_t value) {
    uint32_t addr = FLASH_BASE + offset;
    if (gDbug) textf("0x%08lx <= 0x%04x\n", static_cast<unsigned long>(addr), value);
    hw_write16(uintptr_t(addr), value);
}

void diagFlashRead16(uint32_t offset, uint16_t *value) {
    uint32_t addr = FLASH_BASE + offset;
    *value = hw_read16(uintptr_t(addr));
    if (gDbug) textf("0x%08lx => 0x%04x\n", static_cast<unsigned long>(addr), *value);
}

int diagFlashDetect() {
    ChipHold hold;
    curFlashDevice = nullptr;
    unlock();
    diagFlashWrite16(kUnlockAddr1, kAutoselect);
    diagWait(0, 1000);
    uint16_t mfr, dev, ext1, ext2;
    diagFlashRead16(0x00, &mfr);
    diagFlashRead16(0x02, &dev);
    diagFlashRead16(0x1C, &ext1);
    diagFlashRead16(0x1E, &ext2);
    if (mfr == kMfrAmd) {
        if (dev == kDev640)
            curFlashDevice = &flashDevices[0];
        else if (dev == kDev128 && ext1 == kExt1GL128P && ext2 == kExt2GL128P)
            curFlashDevice = &flashDevices[1];
        else if (dev == kDev128)
            curFlashDevice = &flashDevices[2];
    } else {
        textf("Flash Vendor: UNKNOWN (0x%hx)\n", mfr);
    }
    if (curFlashDevice != nullptr && gEngrMode)
        textf("Flash Device: %s 0x%08lx [0x%08lx]\n", curFlashDevice->name,
              static_cast<unsigned long>(curFlashDevice->base),
              static_cast<unsigned long>(curFlashDevice->size));
    diagFlashWrite16(0, kReset);
    diagWait(0, 1000);
    return curFlashDevice != nullptr ? 1 : 0;
}

int diagFlash_init() {
    if (diagFlashDetect()) return 1;
    diagText("Error initializing flash\n");
    return 0;
}

// The flash driver holds nothing to release.
void diagFlash_done() {}

unsigned diagGetFlashSectorSize() {
    return sectorSize();
}

int diagFlashWaitMatch(uint32_t addr, const uint8_t *expected, unsigned n) {
    auto matches = [&] {
        for (unsigned i = 0; i < n; ++i)
            if (hw_read8(uintptr_t(addr + i)) != expected[i]) return false;
        return true;
    };
    // A chip whose erase or program has failed sets DQ5 and answers status until it is reset: a
    // second read that still differs is the failure, and no later poll could match.
    auto failed = [&] {
        uint8_t v = hw_read8(uintptr_t(addr));
        return v != expected[0] && (v & kDq5) != 0 && hw_read8(uintptr_t(addr)) != expected[0];
    };
    for (int i = 0; i < kFastPolls; ++i) {
        sal_udelay(1);
        if (matches()) return 1;
        if (failed()) return 0;
    }
    for (int i = 0; i < kSlowPolls; ++i) {
        if (matches()) return 1;
        if (failed()) return 0;
        diagWait(0, 1);
    }
    return 0;
}

int diagFlashEraseSector(uint32_t sector) {
    ChipHold hold;
    uint32_t offset = sector * sectorSize();
    static const uint8_t erased[2] = {0xFF, 0xFF};
    for (int left = kAttempts - 1; left >= 0; --left) {
        unlock();
        diagFlashWrite16(kUnlockAddr1, kEraseSetup);
        unlock();
        diagFlashWrite16(offset, kSectorErase);
        if (diagFlashWaitMatch(FLASH_BASE + offset, erased, 2)) return 1;
        resetToRead();
        textf("Flash Erase timeout @ 0x%08lx (%ld) ... ",
              static_cast<unsigned long>(FLASH_BASE + offset), static_cast<long>(sector));
        if (left == 0) break;
        textf("Trying again (%d) ...\n", left);
    }
    diagText("Giving UP !\n");
    return 0;
}

int diagFlashProgramSector(uint32_t sector, const uint8_t *data) {
    uint32_t S = sectorSize();
    return programRange(sector * S, data, S);
}

int diagFlashUpdateSector(uint32_t sector, uint32_t offset, const uint8_t *data, uint32_t len) {
    ChipHold hold;
    uint32_t S = sectorSize();
    uint32_t first = sector * S;
    if (flashCacheFlushRange(first, S) != 0) return 0;
    if (gDBUG) diagText("read\n");
    flashCopyFromChip(uintptr_t(FLASH_BASE + first), reinterpret_cast<char *>(flashSectorBuffer),
                      int(S));
    if (gDBUG) diagText("modify\n");
    std::memcpy(flashSectorBuffer + offset, data, len);
    if (gDBUG) diagText("erase\n");
    int ok = diagFlashEraseSector(sector);
    if (ok) {
        if (gDBUG) diagText("write\n");
        ok = diagFlashProgramSector(sector, flashSectorBuffer);
    }
    flashCacheDropRange(first, S);
    return ok;
}

int diagFlashWriteRange(const uint8_t *data, uint32_t len, uint32_t addr) {
    uint32_t S = sectorSize();
    if (S == 0) return 0;
    uint32_t sector = (addr - FLASH_BASE) / S;
    uint32_t offset = (addr - FLASH_BASE) % S;
    if (gDbug)
        textf("Flash Write 0x%08lx to 0x%08lx\n", static_cast<unsigned long>(addr),
              static_cast<unsigned long>(uint32_t(addr + len - 1)));
    ChipHold hold;
    SectorBuffer buffer(S);
    if (flashSectorBuffer == nullptr) {
        diagText("Failed to allocate Flash Write Buffer\n");
        return 0;
    }
    uint32_t left = len;
    while (left > 0) {
        uint32_t chunk = left > S - offset ? S - offset : left;
        if (!diagFlashUpdateSector(sector, offset, data, chunk)) {
            diagText("Flash Write Error\n");
            return 0;
        }
        offset = 0;
        ++sector;
        data += chunk;
        left -= chunk;
    }
    return 1;
}

int diagFlashReadRange(uint8_t *dst, uint32_t len, uint32_t addr) {
    if (gDbug)
        textf("Flash Read 0x%08lx to 0x%08lx\n", static_cast<unsigned long>(addr),
              static_cast<unsigned long>(uint32_t(addr + len - 1)));
    ChipHold hold;
    flashCopyFromChip(uintptr_t(addr), reinterpret_cast<char *>(dst), int(len));
    return 1;
}

int flashRead(void *buf, unsigned addr, unsigned len) {
    uint32_t offset;
    if (!flashRange(addr, len, &offset)) return 0;
    return diagFlashReadRange(static_cast<uint8_t *>(buf), len, curFlashDevice->base + offset);
}

int flashWrite(const void *buf, unsigned addr, unsigned len) {
    uint32_t offset;
    if (!flashRange(addr, len, &offset)) return 0;
    return diagFlashWriteRange(static_cast<const uint8_t *>(buf), len,
                               curFlashDevice->base + offset);
}

diagResult diagFlash_dump(int argc, char **argv) {
    uint32_t addr, count = 1;
    if (shr_parse_hex(argv[1], 0xFFFFFFFFu, &addr) < 0 ||
        (argc > 2 && shr_parse_hex(argv[2], 0xFFFF, &count) < 0))
        return DIAG_USAGE;
    if (count > kDumpMax) count = kDumpMax;
    static uint8_t buf[kDumpMax];
    if (!flashRead(buf, addr, count)) {
        diagText("Error reading flash\n");
        return FAILED;
    }
    diagDump(addr, buf, count);
    return PASSED;
}

// Its help reads "Flash Write": the byte is written, then read back from the flash and shown.
diagResult diagFlash_byte(int argc, char **argv) {
    (void)argc;  // the runner has counted the words
    uint32_t addr, data;
    if (shr_parse_hex(argv[1], 0xFFFFFFFFu, &addr) < 0 || shr_parse_hex(argv[2], 0xFFFF, &data) < 0)
        return DIAG_USAGE;
    uint8_t byte = uint8_t(data);
    if (!flashWrite(&byte, addr, 1)) {
        diagText("Error writing flash\n");
        return FAILED;
    }
    if (!flashRead(&byte, addr, 1)) {
        diagText("Error reading flash\n");
        return FAILED;
    }
    diagDump(addr, &byte, 1);
    return PASSED;
}

diagResult diagFlash_info(int argc, char **argv) {
    (void)argc;
    (void)argv;
    const flashDevice *d = curFlashDevice;
    if (d == nullptr) {
        diagText("Error initializing flash\n");
        return FAILED;
    }
    textf("%s : \n", d->name);
    textf("%16s = 0x%08lx\n", "base", static_cast<unsigned long>(d->base));
    textf("%16s = 0x%08lx\n", "size", static_cast<unsigned long>(d->size));
    textf("%16s = 0x%08lx\n", "sectors", static_cast<unsigned long>(d->sectors));
    textf("%16s = 0x%08lx\n", "sector_size", static_cast<unsigned long>(d->sectorSize));
    return PASSED;
}

// On this board the basic self-test's image step passes without reading the flash.
diagResult diagFlashImage() {
    return PASSED;
}

diagResult diagFlashTest() {
    diagResult overall = DONE;
    ++gLevel;
    diagResult result = diagStep(&overall, "KelOS", [] { return diagFlashImage(); });
    --gLevel;
    return result;
}

void test_flash() {
    const flashDevice *d = curFlashDevice;
    if (d == nullptr) return;
    uint32_t S = d->sectorSize;
    auto *buf = static_cast<uint8_t *>(vx::malloc(S));
    if (buf == nullptr) return;
    for (uint32_t k = kTestFirstSector; k < d->sectors; ++k) {
        for (uint32_t j = 0; j < S; ++j) buf[j] = uint8_t(k + j);
        vx::printf("Writing sector %d ...", int(k));
        diagFlashWriteRange(buf, S, d->base + k * S);
        vx::printf(" Done. \n");
    }
    for (uint32_t k = kTestFirstSector; k < d->sectors; ++k) {
        vx::printf("Reading sector %d ...", int(k));
        diagFlashReadRange(buf, S, d->base + k * S);
        for (uint32_t j = 0; j < S; ++j)
            if (buf[j] != uint8_t(k + j))
                vx::printf("ERROR!, At %lx should be %d instead of %d \n",
                           static_cast<unsigned long>(d->base + k * S + j), int(uint8_t(k + j)),
                           int(buf[j]));
        vx::printf(" Done. \n");
    }
    vx::printf("End of test \n");
    vx::free(buf);
}

namespace {

int writeConfigAt(uint32_t sector, const void *rec) {
    if (curFlashDevice == nullptr) return 0;
    if (sectorSize() < FLASH_CONFIG_SIZE) {
        diagText("Config size is too big!\n");
        return 0;
    }
    return writeArea(sector, rec, FLASH_CONFIG_SIZE);
}

int readConfigAt(uint32_t sector, void *rec) {
    if (curFlashDevice == nullptr) return 0;
    if (sectorSize() < FLASH_CONFIG_SIZE) {
        diagText(" Error: size of config structure exceed max. alocated space\n");
        return 0;
    }
    return readArea(sector, rec, FLASH_CONFIG_SIZE);
}

}  // namespace

int flashWriteConfig(const void *rec) {
    return writeConfigAt(FLASH_SECTOR_CONFIG, rec);
}

int flashReadConfig(void *rec) {
    return readConfigAt(FLASH_SECTOR_CONFIG, rec);
}

int flashWriteConfigCopy(const void *rec) {
    return writeConfigAt(FLASH_SECTOR_CONFIG_COPY, rec);
}

int flashReadConfigCopy(void *rec) {
    return readConfigAt(FLASH_SECTOR_CONFIG_COPY, rec);
}

int flashReadCrashDump(void *rec, void *area) {
    if (rec == nullptr || area == nullptr) return 0;
    return readArea(FLASH_SECTOR_CRASH_CONFIG, rec, FLASH_CONFIG_SIZE) &&
           readArea(FLASH_SECTOR_CRASH_SYSLOG, area, FLASH_SYSLOG_SIZE);
}

int flashClearCrashDump() {
    static const char none[4] = {'n', 'o', 'n', 'e'};
    return writeArea(FLASH_SECTOR_CRASH_SYSLOG, none, sizeof none);
}

int flashSaveCrashDump(void (*beforeStep)()) {
    if (curFlashDevice == nullptr || cur_cfg == nullptr) return 0;
    auto step = [beforeStep] {
        if (beforeStep != nullptr) beforeStep();
        return 1;
    };
    step();
    uint32_t S = sectorSize();
    if (S < FLASH_CONFIG_SIZE || S < FLASH_SYSLOG_SIZE)
        diagText("flashSaveCrashDump(): Error, Not enough space to save crash dump\n");
    // A writer in another task holds the chip for one range at most; past that the dump is lost
    // rather than the reset.
    if (flashChipLockWait(kCrashLockSeconds * sysClkRateGet()) != 0) {
        diagText("flashSaveCrashDump(): Error, flash busy\n");
        return 0;
    }
    configRecord stored;
    config_stored_form(cur_cfg, &stored);
    // The syslog area goes first with its marker left erased, then the configuration copy, and
    // the marker last, programmed over the erased word without a new erase: a save cut short
    // leaves no marker (the old dump is gone with the first erase), never a marker over a dump
    // that is not all there.
    static syslogArea area;
    area = syslog_latest_msgs;
    uint8_t marker[sizeof area.magic];
    std::memcpy(marker, &area.magic, sizeof marker);
    std::memset(&area.magic, 0xFF, sizeof area.magic);
    uint32_t markerAt = FLASH_SECTOR_CRASH_SYSLOG * S;
    int ok = step() && writeArea(FLASH_SECTOR_CRASH_SYSLOG, &area, FLASH_SYSLOG_SIZE) && step() &&
             writeArea(FLASH_SECTOR_CRASH_CONFIG, &stored, FLASH_CONFIG_SIZE) && step() &&
             programRange(markerAt, marker, sizeof marker);
    flashCacheDropRange(markerAt, sizeof marker);
    flashChipUnlock();  // taken above with its bounded wait
    return ok;
}
