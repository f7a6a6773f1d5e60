// Boot flash of the board-support package: the chip drivers (one record of operations per chip
// family), the flash description, and the write-back cache of whole sectors with byte-range block
// access, bank erase, flush and the destructive self-test.
#pragma once

#include <cstdint>

#include "host/os/kernel/kernel.h"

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
// Holds the lock for a scope. The release is a kernel call at which a task deleted meanwhile
// (a reset's stop of every task) ends, so the destructor lets that end pass rather than stop it.
class flashChipHold {
  public:
    flashChipHold() { flashChipLock(); }
    ~flashChipHold() noexcept(false) { flashChipUnlock(); }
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

// A spare sector pair that makes the cache's whole-sector rewrites survive a power cut. A dirty
// sector that `covers` accepts is written back by way of the spare: its new contents go into the
// copy sector first, then a record in the mark sector names the sector and the copy's CRC-32 and
// is committed, then the sector itself is erased and programmed, and the record is marked done.
// A cut leaves the sector old (record not committed) or its new contents in the copy (record
// committed); the attach at the next start carries out a committed record that is not done.
//
// Mark sector: a 16-byte header (magic 0x51535052 "QSPR", copy sector and mark sector as 16-bit
// words, their complements, version 1), then 16-byte records: sector, its complement, the CRC-32
// of the copy, the commit word, the done word (16 bits each, 0 when programmed), 4 bytes unused.
// All big-endian; records are appended, the sector is erased when full and no record is pending.
struct flashSpareArea {
    int copySector;
    int markSector;
    int (*covers)(int sector);  // non-zero for a sector rewritten by way of the spare
};
// With `create` 0: attaches the spare when the mark sector holds its header, after carrying out
// an interrupted rewrite; 1 when it holds none (nothing attached). With `create` non-zero: erases
// the mark sector, writes the header and attaches. 0, 1, or -1 on a flash failure (detached).
int flashSpareAttach(const flashSpareArea *area, int create);
void flashSpareDetach();
int flashSpareAttached();  // non-zero while a spare is attached
// The write-back of one cached sector through the spare when one covers it (`data` is the
// sector's new contents); 1 when no spare covers the sector. 0 or -1 otherwise. Chip lock held.
int flashSpareRewrite(int sector, const char *data);
