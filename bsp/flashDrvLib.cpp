// Boot flash description, chip identification, and the write-back cache of three whole sectors
// between the flash users (NVRAM, the flash file system, the boot-image writer) and the chip
// drivers.
//
// Locking: one recursive flash mutex serialises every block routine and every chip command
// sequence, so a direct program, a bank erase and a flush in different tasks never mix their
// cycles on the chip and no slot changes under a reader. The slot locks of the cache record are
// taken inside it, one at a time, in slot order.
#include <cstring>

#include "bsp/flashDrv.h"
#include "host/board/bus.h"
#include "host/os/clib.h"
#include "sal/shared/bitop.h"

const flashChipOps *flashCurOps;
uintptr_t flashBaseAddress;
int flashSize;
int flashDevSectorSize;
int flashSectorCount;
int flashVerbose;

flashSectorSlot flashSectorCache[FLASH_CACHE_SLOTS] = {
    {nullptr, -1, 0, nullptr},
    {nullptr, -1, 0, nullptr},
    {nullptr, -1, 0, nullptr},
};

namespace {

constexpr uintptr_t kFlashBase = 0xBC000000u;
constexpr int kKB = 1024;
constexpr int kSlotLockOptions = SEM_Q_PRIORITY | SEM_DELETE_SAFE;
constexpr int kFlashLockOptions = SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE;
// The last 256 bytes of the chip's range are the CPLD's registers on this board.
constexpr int kCpldWindow = 256;

struct ChipRow {
    uint32_t mfr[2];
    uint32_t dev[2];
    int sectors;
    int sectorSize;
    const char *message;
};

constexpr uint32_t kAny = 0xFFFFFFFFu;  // no second id in a row

constexpr ChipRow kChips[] = {
    {{0x01, 0x52}, {0xA4, kAny}, 8, 64 * kKB, "flashInit(): 2F040 Found\n"},
    {{0x01, 0x52}, {0xD5, kAny}, 16, 64 * kKB, "flashInit(): 2F080 Found\n"},
    {{0x01, 0x52}, {0x38, kAny}, 16, 64 * kKB, "flashInit(): 29LV081B Found\n"},
    {{0x01, 0x52}, {0x49, 0xC8}, 32, 64 * kKB, "flashInit(): 29LV160D Found\n"},
    {{0x01, 0x52}, {0x227E, kAny}, 256, 128 * kKB, "flashInit(): 29GL256 Found\n"},
    {{0x89, kAny}, {0x16, kAny}, 32, 128 * kKB, "flashInit(): 28F320 Found\n"},
    {{0x89, kAny}, {0x18, kAny}, 128, 128 * kKB, "flashInit(): 28F128 Found\n"},
};

SEM_ID flashLock() {
    static SEM_ID sem = semMCreate(kFlashLockOptions);
    return sem;
}

using FlashHold = flashChipHold;

int identify() {
    flashBaseAddress = kFlashBase;
    flashCurOps = &flash29GL256;
    uint32_t dev = 0, mfr = 0;
    flashCurOps->autoSelect(&dev, &mfr);
    if (mfr == 0xFF && dev == 0xFF) {
        vx::printf("flashInit(): No flash Found\n");
        return -1;
    }
    bool knownVendor = false;
    for (const ChipRow &row : kChips) {
        bool vendor = row.mfr[0] == mfr || row.mfr[1] == mfr;
        knownVendor = knownVendor || vendor;
        if (vendor && (row.dev[0] == dev || row.dev[1] == dev)) {
            if (flashVerbose) vx::printf("%s", row.message);
            flashSectorCount = row.sectors;
            flashDevSectorSize = row.sectorSize;
            flashSize = flashSectorCount * flashDevSectorSize;
            return 0;
        }
    }
    if (knownVendor)
        vx::printf("flashInit(): Unrecognized Device (0x%02X)\n", dev);
    else
        vx::printf("flashInit(): Unrecognized Vendor (0x%02X)\n", mfr);
    return -1;
}

// Writes back and releases the slots of an earlier initialisation; -1 (slots kept) when a dirty
// slot cannot be written.
int releaseSlots() {
    for (int i = 0; i < FLASH_CACHE_SLOTS; ++i) {
        flashSectorSlot &s = flashSectorCache[i];
        if (s.lock == nullptr || s.sector < 0 || !s.dirty) continue;
        semTake(s.lock, WAIT_FOREVER);
        int rc = flashFlushLoadedSector(i, 0);
        semGive(s.lock);
        if (rc != 0) return -1;
    }
    for (flashSectorSlot &s : flashSectorCache) {
        if (s.lock != nullptr) semDelete(s.lock);
        vx::free(s.data);
        s = {nullptr, -1, 0, nullptr};
    }
    return 0;
}

// The slot holding `sector` with its lock taken, or -1.
int findSlotLocked(int sector) {
    for (int i = 0; i < FLASH_CACHE_SLOTS; ++i) {
        flashSectorSlot &s = flashSectorCache[i];
        if (s.lock == nullptr) continue;
        semTake(s.lock, WAIT_FOREVER);
        if (s.sector == sector) return i;
        semGive(s.lock);
    }
    return -1;
}

bool allErased(const char *p, int count) {
    for (int i = 0; i < count; ++i)
        if (uint8_t(p[i]) != 0xFF) return false;
    return true;
}

// A write that runs on into the following sectors: allowed only into erased flash, where the
// current copy of each sector (its cache slot, else the chip) is erased over the range. Pieces in
// cached sectors go into their slots; the rest is programmed straight onto the chip.
int writeAcrossSectors(int sector, const char *buf, int offset, int count) {
    int S = flashDevSectorSize;
    for (int s = sector, off = offset, left = count; left > 0; ++s, off = 0) {
        int n = left < S - off ? left : S - off;
        int slot = findSlotLocked(s);
        bool erased = slot >= 0 ? allErased(flashSectorCache[slot].data + off, n)
                                : flashRangeErased(s, off, n) == 0;
        if (slot >= 0) semGive(flashSectorCache[slot].lock);
        if (!erased) {
            vx::printf("flashBlkWrite(): Count 0x%x invalid\n", unsigned(count));
            return -1;
        }
        left -= n;
    }
    for (int s = sector, off = offset, left = count; left > 0; ++s, off = 0) {
        int n = left < S - off ? left : S - off;
        int slot = findSlotLocked(s);
        int rc = 0;
        if (slot >= 0) {
            flashSectorSlot &c = flashSectorCache[slot];
            std::memcpy(c.data + off, buf, size_t(n));
            c.dirty = 1;
            semGive(c.lock);
        } else {
            rc = flashCurOps->write(s, buf, off, n);
        }
        if (rc != 0) return -1;
        buf += n;
        left -= n;
    }
    return 0;
}

}  // namespace

void flashChipLock() {
    semTake(flashLock(), WAIT_FOREVER);
}

void flashChipUnlock() {
    semGive(flashLock());
}

int flashChipLockWait(int ticks) {
    return semTake(flashLock(), ticks) == OK ? 0 : -1;
}

namespace {

// Calls `each` with the cache slot (its lock taken) of every cached sector over the byte range.
template <typename Each>
int forCachedSectors(uint32_t offset, uint32_t count, Each each) {
    int S = flashDevSectorSize;
    if (S <= 0 || count == 0) return 0;
    uint64_t last = (uint64_t(offset) + count - 1) / unsigned(S);
    int rc = 0;
    for (uint64_t s = offset / unsigned(S); s <= last && s < uint64_t(flashSectorCount); ++s) {
        int slot = findSlotLocked(int(s));
        if (slot < 0) continue;
        if (each(slot) != 0) rc = -1;
        semGive(flashSectorCache[slot].lock);
    }
    return rc;
}

}  // namespace

int flashCacheFlushRange(uint32_t offset, uint32_t count) {
    FlashHold hold;
    return forCachedSectors(offset, count,
                            [](int slot) { return flashFlushLoadedSector(slot, 0); });
}

void flashCacheDropRange(uint32_t offset, uint32_t count) {
    FlashHold hold;
    forCachedSectors(offset, count, [](int slot) {
        flashSectorCache[slot].sector = -1;
        flashSectorCache[slot].dirty = 0;
        return 0;
    });
}

void flashCopyFromChip(uintptr_t addr, char *dst, int count) {
    if (count > 0) hw_read_bytes(addr, dst, size_t(count));
}

int flashDrvLibInit() {
    FlashHold hold;
    if (identify() != 0) return -1;

    char *fresh[FLASH_CACHE_SLOTS] = {};
    for (int i = 0; i < FLASH_CACHE_SLOTS; ++i) {
        fresh[i] = static_cast<char *>(vx::malloc(size_t(flashDevSectorSize)));
        if (fresh[i] == nullptr) {
            vx::printf("flashInit(): malloc() failed\n");
            for (int j = 0; j < i; ++j) vx::free(fresh[j]);
            return -1;
        }
    }
    // Pending writes of the slots in use reach the chip before the slots are given up.
    if (releaseSlots() != 0) {
        for (char *p : fresh) vx::free(p);
        return -1;
    }
    for (int i = 0; i < FLASH_CACHE_SLOTS; ++i)
        flashSectorCache[i] = {semMCreate(kSlotLockOptions), -1, 0, fresh[i]};
    return 0;
}

int flashGetSectorSize() {
    return flashDevSectorSize;
}

int flashGetSectorCount() {
    return flashSectorCount;
}

int flashBlkRead(int sector, char *buf, int offset, int count) {
    if (sector < 0 || sector >= flashSectorCount) {
        vx::printf("flashBlkRead(): Sector %d invalid\n", sector);
        return -1;
    }
    if (unsigned(offset) >= unsigned(flashDevSectorSize)) {
        vx::printf("flashBlkRead(): Offset 0x%x invalid\n", unsigned(offset));
        return -1;
    }
    if (unsigned(count) > unsigned(flashDevSectorSize - offset)) {
        vx::printf("flashBlkRead(): Count 0x%x invalid\n", unsigned(count));
        return -1;
    }
    FlashHold hold;
    int slot = findSlotLocked(sector);
    if (slot >= 0) {
        if (flashVerbose) vx::printf("flashBlkRead(): from loaded sector %d\n", sector);
        std::memcpy(buf, flashSectorCache[slot].data + offset, size_t(count));
        semGive(flashSectorCache[slot].lock);
        return 0;
    }
    flashCurOps->read(sector, buf, offset, count);
    return 0;
}

int flashBlkWrite(int sector, const char *buf, int offset, int count) {
    int S = flashDevSectorSize;
    if (sector < 0 || sector >= flashSectorCount) {
        vx::printf("flashBlkWrite(): Sector %d invalid\n", sector);
        return -1;
    }
    if (unsigned(offset) >= unsigned(S)) {
        vx::printf("flashBlkWrite(): Offset 0x%x invalid\n", unsigned(offset));
        return -1;
    }
    if (int64_t(unsigned(count)) > int64_t(flashSectorCount - sector) * S - offset) {
        vx::printf("flashBlkWrite(): Count 0x%x invalid\n", unsigned(count));
        return -1;
    }
    FlashHold hold;
    if (offset + count > S) return writeAcrossSectors(sector, buf, offset, count);

    int slot = findSlotLocked(sector);
    if (slot >= 0) {
        flashSectorSlot &c = flashSectorCache[slot];
        if (flashVerbose) vx::printf("%d ", sector);
        std::memcpy(c.data + offset, buf, size_t(count));
        c.dirty = 1;
        semGive(c.lock);
        return 0;
    }
    if (flashRangeErased(sector, offset, count) == 0)
        return flashCurOps->write(sector, buf, offset, count);

    // Make room: write back the oldest slot, move the others down, load the sector at slot 2.
    flashSectorSlot *c = flashSectorCache;
    if (c[0].lock == nullptr) return -1;  // no slots: the driver was never initialised
    semTake(c[0].lock, WAIT_FOREVER);
    int rc = flashFlushLoadedSector(0, 1);
    semGive(c[0].lock);
    if (rc != 0) return -1;
    char *kept = c[0].data;
    semTake(c[0].lock, WAIT_FOREVER);
    c[0].sector = c[1].sector;
    c[0].dirty = c[1].dirty;
    c[0].data = c[1].data;
    semGive(c[0].lock);
    semTake(c[1].lock, WAIT_FOREVER);
    c[1].sector = c[2].sector;
    c[1].dirty = c[2].dirty;
    c[1].data = c[2].data;
    semGive(c[1].lock);
    semTake(c[2].lock, WAIT_FOREVER);
    c[2].data = kept;
    if (flashCurOps->read(sector, kept, 0, S) != 0) {
        c[2].sector = -1;
        c[2].dirty = 0;
        semGive(c[2].lock);
        return -1;
    }
    std::memcpy(kept + offset, buf, size_t(count));
    c[2].sector = sector;
    c[2].dirty = 1;
    semGive(c[2].lock);
    if (flashVerbose) {
        vx::printf("flashBlkWrite(): load %d (and write to cache only)\n", sector);
        vx::printf("%d ", sector);
    }
    return 0;
}

int flashFlushLoadedSector(int slot, int fromBlkWrite) {
    if (slot < 0 || slot >= FLASH_CACHE_SLOTS) return -1;
    FlashHold hold;
    flashSectorSlot &c = flashSectorCache[slot];
    if (c.sector < 0 || !c.dirty) {
        if (flashVerbose) vx::printf("flashFlushLoadedSector(%d): not dirty\n", slot);
        return 0;
    }
    if (flashVerbose)
        vx::printf("flashFlushLoadedSector(%d): Flushing %d %s\n", slot, c.sector,
                   fromBlkWrite ? "<- flashBlkWrite" : "<- flashSync");
    // By way of the spare where one covers the sector, else erased and programmed in place.
    int rc = flashSpareRewrite(c.sector, c.data);
    if (rc < 0) return -1;
    if (rc > 0 && (flashCurOps->eraseSector(c.sector) != 0 ||
                   flashCurOps->write(c.sector, c.data, 0, flashDevSectorSize) != 0))
        return -1;
    if (flashVerbose) vx::printf("                           Flushing %d done\n", c.sector);
    c.sector = -1;
    c.dirty = 0;
    return 0;
}

int flashSyncFilesystem() {
    FlashHold hold;
    for (int i = 0; i < FLASH_CACHE_SLOTS; ++i) {
        flashSectorSlot &c = flashSectorCache[i];
        if (c.lock == nullptr) continue;
        semTake(c.lock, WAIT_FOREVER);
        int rc = flashFlushLoadedSector(i, 0);
        semGive(c.lock);
        if (rc != 0) return -1;
    }
    return 0;
}

int flashEraseBank(int firstSector, int count) {
    if (firstSector < 0 || count < 0 || firstSector + count > flashSectorCount) {
        vx::printf("flashEraseBank(): Illegal parms %d, %d\n", firstSector, count);
        return -1;
    }
    FlashHold hold;
    int failures = 0;
    for (int s = firstSector; s < firstSector + count; ++s) {
        vx::printf(".");
        if (flashCurOps->eraseSector(s) != 0) {
            ++failures;
            continue;
        }
        // The erased sector's cached copy is stale now: a later flush must not bring it back.
        int slot = findSlotLocked(s);
        if (slot >= 0) {
            flashSectorCache[slot].sector = -1;
            flashSectorCache[slot].dirty = 0;
            semGive(flashSectorCache[slot].lock);
        }
    }
    vx::printf("\n");
    return failures == 0 ? 0 : -1;
}

int flashRangeErased(int sector, int offset, int count) {
    if (count <= 0) return 0;
    uintptr_t addr =
        flashBaseAddress + uintptr_t(sector) * uintptr_t(flashDevSectorSize) + uintptr_t(offset);
    FlashHold hold;
    while (count > 0 && (addr & 3) != 0) {
        if (hw_read8(addr++) != 0xFF) return -1;
        --count;
    }
    for (; count >= 4; count -= 4, addr += 4)
        if (hw_read32(addr) != 0xFFFFFFFFu) return -1;
    while (count-- > 0)
        if (hw_read8(addr++) != 0xFF) return -1;
    return 0;
}

int flashDiagnostic() {
    if (flashDrvLibInit() != 0) return -1;
    FlashHold hold;
    int S = flashDevSectorSize;
    auto *buf = reinterpret_cast<uint8_t *>(flashSectorCache[0].data);
    // The CPLD registers over the end of the last sector are neither written nor checked.
    auto span = [&](int s) { return s == flashSectorCount - 1 ? S - kCpldWindow : S; };

    if (flashVerbose)
        vx::printf("flashDiagnostic(): Executing. Erasing %d Sectors\n", flashSectorCount);
    if (flashEraseBank(0, flashSectorCount) != 0) {
        if (flashVerbose) vx::printf("flashDiagnostic(): flashEraseBank() #1 failed\n");
        return -1;
    }
    auto fill = [&](int s) {
        for (int j = 0; j < S / 4; ++j) {
            _shr_put_be32(buf + 4 * j, uint32_t(j + s));
        }
    };
    for (int s = 0; s < flashSectorCount; ++s) {
        if (flashVerbose) vx::printf("flashDiagnostic(): writing sector %d\n", s);
        fill(s);
        if (flashCurOps->write(s, reinterpret_cast<char *>(buf), 0, span(s)) != 0) {
            if (flashVerbose) vx::printf("flashDiagnostic(): flashWrite() failed on %d\n", s);
            return -1;
        }
    }
    for (int s = 0; s < flashSectorCount; ++s) {
        if (flashVerbose) vx::printf("flashDiagnostic(): verifying sector %d\n", s);
        if (flashCurOps->read(s, reinterpret_cast<char *>(buf), 0, span(s)) != 0) {
            if (flashVerbose) vx::printf("flashDiagnostic(): flashRead() failed on %d\n", s);
            return -1;
        }
        for (int j = 0; j < span(s) / 4; ++j) {
            uint32_t got = _shr_get_be32(buf + 4 * j);
            uint32_t want = uint32_t(j + s);
            if (got != want) {
                if (flashVerbose) {
                    vx::printf("flashDiagnostic(): verification failed\n");
                    vx::printf("flashDiagnostic(): sector %d, offset 0x%x\n", s, unsigned(4 * j));
                    vx::printf("flashDiagnostic(): expected 0x%x, got 0x%x\n", want, got);
                }
                return -1;
            }
        }
    }
    if (flashEraseBank(0, flashSectorCount) != 0) {
        if (flashVerbose) vx::printf("flashDiagnostic(): flashEraseBank() #2 failed\n");
        return -1;
    }
    if (flashVerbose) vx::printf("flashDiagnostic(): Completed without error\n");
    return 0;
}
