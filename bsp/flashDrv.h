// Boot flash of the board-support package: the chip drivers (one record of operations per chip
// family), the flash description, and the write-back cache of whole sectors with byte-range block
// access, bank erase, flush and the destructive self-test.
#pragma once

#include <cstdint>

#include "host/os/kernel.h"

// One chip family's operations. Sector numbers, offsets and counts are bytes within the flash
// description below; every operation returns 0 or -1.
struct flashChipOps {
    uint32_t devId;  // what the record drives (identification does not read these)
    uint32_t mfrId;
    void (*autoSelect)(uint32_t *dev, uint32_t *mfr);
    int (*eraseSector)(int sector);
    int (*read)(int sector, char *buf, int offset, int count);
    int (*write)(int sector, const char *buf, int offset, int count);
    void (*spare1)();  // two further slots, empty in every record
    void (*spare2)();
};

extern const flashChipOps flash29l160;   // 29LV160 class, AMD command set, 8-bit cycles
extern const flashChipOps flash28f320;   // 28F320/28F128, Intel command set, 8-bit cycles
extern const flashChipOps flash29GL256;  // 29GL256, AMD command set, 16-bit cycles

// The flash description every flash routine of the board uses.
extern const flashChipOps *flashCurOps;
extern uintptr_t flashBaseAddress;  // address of flash byte 0
extern int flashSize;               // bytes: sector count x sector size
extern int flashDevSectorSize;
extern int flashSectorCount;
extern int flashVerbose;  // 1: trace, 2: erase successes too, 3: program successes too

// Identifies the chip with the 29GL256 record and sets the description, then sets up three empty
// cache slots (flushing and releasing those of an earlier call). 0 or -1.
int flashDrvLibInit();
int flashGetSectorSize();
int flashGetSectorCount();

// Sector cache: three slots of whole sectors, slot 0 the oldest.
struct flashSectorSlot {
    SEM_ID lock;
    int sector;  // -1 when empty
    int dirty;
    char *data;  // one sector
};
constexpr int FLASH_CACHE_SLOTS = 3;
extern flashSectorSlot flashSectorCache[FLASH_CACHE_SLOTS];

int flashBlkRead(int sector, char *buf, int offset, int count);
// A write within one sector goes through the cache unless its range of the chip is erased; only
// a write into erased flash may run on into the following sectors.
int flashBlkWrite(int sector, const char *buf, int offset, int count);
int flashFlushLoadedSector(int slot, int fromBlkWrite);  // the caller holds the slot's lock
int flashSyncFilesystem();
int flashEraseBank(int firstSector, int count);
int flashDiagnostic();
int flashRangeErased(int sector, int offset, int count);

// Shared by the chip families: bytes of the chip copied out in device order, and the lock that
// keeps one command sequence at a time on the chip.
void flashCopyFromChip(uintptr_t addr, char *dst, int count);
void flashChipLock();
void flashChipUnlock();
// Holds the lock for a scope.
class flashChipHold {
  public:
    flashChipHold() { flashChipLock(); }
    ~flashChipHold() { flashChipUnlock(); }
    flashChipHold(const flashChipHold &) = delete;
    flashChipHold &operator=(const flashChipHold &) = delete;
};
// The same lock with a bounded wait (the crash path must go on to its reset): 0 when taken within
// `ticks`, -1 when not.
int flashChipLockWait(int ticks);

// For another driver that rewrites flash bytes [offset, offset + count) itself: the cached copies
// of those sectors are written back first (so the rewrite starts from them) and forgotten after
// (so a later flush cannot bring back the bytes as they were). The caller holds the chip lock
// across both. 0, or -1 when a write-back failed.
int flashCacheFlushRange(uint32_t offset, uint32_t count);
void flashCacheDropRange(uint32_t offset, uint32_t count);
