// The diagnostics' own driver for the boot flash: the chip table and the recognised chip, sector
// erase and program with completion polling and retries, byte-range read and write through a
// read-modify-write of whole sectors, the flash commands of the console, and the fixed areas of
// the configuration record and the crash dump.
//
// Flash layout by sector (S = sector size of the recognised chip; base = 0xBC000000):
//   0..3 boot image (slot 0), 4 NVRAM window and the next-boot selector at 4S + 0x18000,
//   5..49 image slot 1, 50..94 image slot 2, 95 configuration record, 96 crash dump's copy of the
//   configuration record, 97 crash dump's syslog area, 108..127 loader slot (slot 3).
//
// Every routine returns 1 for success and 0 for failure. The chip's command sequences, their
// completion polls and direct reads run under the board-support flash driver's chip lock, so the
// two drivers never mix their cycles on the chip.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

struct flashDevice {
    const char *name;
    uint32_t deviceCode;  // informational: detection compares the ids itself
    uint32_t base;
    uint32_t size;
    uint32_t sectors;
    uint32_t sectorSize;
};

extern const flashDevice flashDevices[3];
extern const flashDevice *curFlashDevice;  // null until a chip was recognised
extern uint8_t *flashSectorBuffer;         // one sector, only during a range write

constexpr uint32_t FLASH_BASE = 0xBC000000u;

// Sectors of the fixed areas.
constexpr uint32_t FLASH_SECTOR_NVRAM = 4;
constexpr uint32_t FLASH_SELECTOR_OFFSET = 0x18000;  // in the NVRAM sector
constexpr uint32_t FLASH_SECTOR_CONFIG = 95;
constexpr uint32_t FLASH_SECTOR_CRASH_CONFIG = 96;
constexpr uint32_t FLASH_SECTOR_CRASH_SYSLOG = 97;
// The configuration record's second copy, in a sector the layout leaves unused: a save writes it
// first, so that a cut save leaves one whole record, the old or the new.
constexpr uint32_t FLASH_SECTOR_CONFIG_COPY = 98;
constexpr uint32_t FLASH_CONFIG_SIZE = 1396;   // a configRecord
constexpr uint32_t FLASH_SYSLOG_SIZE = 17256;  // a syslogArea

// Recognises the chip; 1, or 0 after "Error initializing flash".
int diagFlash_init();
void diagFlash_done();
// S of the recognised chip; 0 when none was recognised.
unsigned diagGetFlashSectorSize();

// `addr` is an offset into the flash or, at or above the base, an absolute address. Both refuse a
// range past the chip's end (with its absolute first and last address) and fail silently when no
// chip was recognised.
int flashRead(void *buf, unsigned addr, unsigned len);
int flashWrite(const void *buf, unsigned addr, unsigned len);

// Console commands of the manufacturing EEPROM menu.
diagResult diagFlash_dump(int argc, char **argv);
diagResult diagFlash_byte(int argc, char **argv);
diagResult diagFlash_info(int argc, char **argv);

// The flash image step of the basic power-on self-test, and the same as one reported test step.
diagResult diagFlashImage();
diagResult diagFlashTest();
// The destructive engineering test: patterns over every sector from 20 on, then read back.
void test_flash();

// The driver's own operations. Offsets are bytes from the flash base; `addr` in the range routines
// is absolute.
void diagFlashWrite16(uint32_t offset, uint16_t value);
void diagFlashRead16(uint32_t offset, uint16_t *value);
int diagFlashDetect();
// 1 once the `n` bytes at `addr` read `expected`; 0 when the tries are spent, or at once when the
// chip reports the operation failed (DQ5).
int diagFlashWaitMatch(uint32_t addr, const uint8_t *expected, unsigned n);
int diagFlashEraseSector(uint32_t sector);
int diagFlashProgramSector(uint32_t sector, const uint8_t *data);
int diagFlashUpdateSector(uint32_t sector, uint32_t offset, const uint8_t *data, uint32_t len);
int diagFlashWriteRange(const uint8_t *data, uint32_t len, uint32_t addr);
int diagFlashReadRange(uint8_t *dst, uint32_t len, uint32_t addr);

// The configuration area (sector 95) and the crash dump (sectors 96 and 97). The records are
// stored as they are given, byte for byte: callers pass them in their stored form.
int flashWriteConfig(const void *rec);
int flashReadConfig(void *rec);
// The same for the record's second copy (sector 98).
int flashWriteConfigCopy(const void *rec);
int flashReadConfigCopy(void *rec);
// Saves the current configuration record (cur_cfg, stored form) and syslog_latest_msgs. Waits a
// bounded time for the chip lock, so a crash path always goes on to its reset. `beforeStep`, when
// given, runs before the wait and before each sector the save writes (the panic path feeds the
// watchdog there, so that a slow save never meets the reset).
int flashSaveCrashDump(void (*beforeStep)() = nullptr);
int flashReadCrashDump(void *rec, void *area);
// Replaces the dump's marker by "none"; the rest of the dump stays.
int flashClearCrashDump();
