// 29GL256 driver: AMD/Fujitsu standard command set with 16-bit command and data cycles; 256
// sectors of 128 KB. The chip's halfwords are big-endian in the flash (byte i is the high byte).
#include <cstring>

#include "bsp/flashDrv.h"
#include "host/board/bus.h"
#include "host/os/clib.h"

namespace {

constexpr uint32_t kDevice = 0x227E;
constexpr uint32_t kAmd = 0x01;
constexpr uint32_t kFujitsu = 0x52;

constexpr uintptr_t kUnlockAddr1 = 0xAAA;
constexpr uintptr_t kUnlockAddr2 = 0x554;
constexpr uint16_t kReset = 0xF0;
constexpr uint16_t kUnlock1 = 0xAA;
constexpr uint16_t kUnlock2 = 0x55;
constexpr uint16_t kAutoSelect = 0x90;
constexpr uint16_t kProgram = 0xA0;
constexpr uint16_t kEraseSetup = 0x80;
constexpr uint16_t kSectorErase = 0x30;

constexpr uint16_t kDq7 = 0x80;
constexpr uint16_t kDq5 = 0x20;
constexpr int kErasePolls = 750;
constexpr int kErasePollTicks = 2;
constexpr int kProgramPolls = 100000;

void cycle(uintptr_t offset, uint16_t value) {
    hw_write16(flashBaseAddress + offset, value);
}

void unlock() {
    cycle(kUnlockAddr1, kUnlock1);
    cycle(kUnlockAddr2, kUnlock2);
}

void flashReset() {
    cycle(kUnlockAddr1, kReset);
}

void flashAutoSelect(uint32_t *dev, uint32_t *mfr) {
    flashChipLock();
    flashReset();
    unlock();
    cycle(kUnlockAddr1, kAutoSelect);
    uint32_t m = hw_read16(flashBaseAddress + 0);
    uint32_t d = hw_read16(flashBaseAddress + 2);
    if (flashVerbose) vx::printf("flashAutoSelect(): dev = 0x%x, vendor = 0x%x\n", d, m);
    flashReset();
    flashChipUnlock();
    if (d != kDevice || (m != kAmd && m != kFujitsu)) m = d = 0xFF;
    *dev = d;
    *mfr = m;
}

int flashEraseDevices(uintptr_t addr) {
    if (flashVerbose) vx::printf("Erasing Sector @ 0x%08x\n", unsigned(addr));
    unlock();
    cycle(kUnlockAddr1, kEraseSetup);
    unlock();
    hw_write16(addr, kSectorErase);
    uint16_t v = 0;
    for (int i = 0; i < kErasePolls; ++i) {
        taskDelay(kErasePollTicks);
        v = hw_read16(addr);
        if (v & kDq7) {
            if (flashVerbose >= 2) vx::printf("flashEraseDevices(): all devices erased\n");
            return 0;
        }
    }
    if (v & kDq5)
        vx::printf("flashEraseDevices(): addr 0x%08x erase failed\n", unsigned(addr));
    else
        vx::printf("flashEraseDevices(): addr 0x%08x erase timed out\n", unsigned(addr));
    flashReset();
    return -1;
}

int flashProgramDevices(uintptr_t addr, uint16_t value) {
    unlock();
    cycle(kUnlockAddr1, kProgram);
    hw_write16(addr, value);
    uint16_t v = 0;
    for (int i = 0; i < kProgramPolls; ++i) {
        v = hw_read16(addr);
        if ((v & kDq7) == (value & kDq7)) {
            if (flashVerbose >= 3) vx::printf("flashProgramDevices(): devices programmed\n");
            return 0;
        }
    }
    if (v & kDq5)
        vx::printf("flashProgramDevices(): Address 0x%08x program failed\n", unsigned(addr));
    else
        vx::printf("flashProgramDevices(): timed out\n");
    flashReset();
    return -1;
}

uintptr_t sectorAddress(int sector) {
    return flashBaseAddress + uintptr_t(sector) * uintptr_t(flashDevSectorSize);
}

int flashEraseSector(int sector) {
    if (sector < 0 || sector >= flashSectorCount) {
        vx::printf("flashEraseSector(): Sector %d invalid\n", sector);
        return -1;
    }
    flashChipLock();
    int rc = flashEraseDevices(sectorAddress(sector));
    flashChipUnlock();
    if (rc != 0) {
        vx::printf("flashEraseSector(): erase devices failed sector=%d\n", sector);
        return -1;
    }
    if (flashVerbose) vx::printf("flashEraseSector(): Sector %d erased\n", sector);
    return 0;
}

int flashRead(int sector, char *buf, int offset, int count) {
    if (sector < 0 || sector >= flashSectorCount) {
        vx::printf("flashRead(): Illegal sector %d\n", sector);
        return -1;
    }
    flashChipLock();
    flashCopyFromChip(sectorAddress(sector) + uintptr_t(offset), buf, count);
    flashChipUnlock();
    return 0;
}

// Programs halfwords in device order. A range that starts or ends in the middle of a halfword
// gives the other byte of that halfword the value the flash holds there now, so that byte stays
// as it is and the completion poll sees the data it expects: nothing outside the requested bytes
// is programmed.
int flashWrite(int sector, const char *buf, int offset, int count) {
    const auto *src = reinterpret_cast<const uint8_t *>(buf);
    uintptr_t addr = sectorAddress(sector) + uintptr_t(offset);
    uintptr_t end = addr + uintptr_t(count > 0 ? count : 0);
    int rc = 0;
    flashChipLock();
    for (uintptr_t a = addr & ~uintptr_t(1); a < end; a += 2) {
        uint8_t hi = a >= addr ? src[a - addr] : hw_read8(a);
        uint8_t lo = a + 1 < end ? src[a + 1 - addr] : hw_read8(a + 1);
        if (flashProgramDevices(a, uint16_t(hi << 8 | lo)) != 0) {
            vx::printf("flashWrite(): Failed: Sector %d, address 0x%x\n", sector, unsigned(a));
            rc = -1;
            break;
        }
    }
    flashChipUnlock();
    return rc;
}

}  // namespace

const flashChipOps flash29GL256 = {
    .devId = kDevice,
    .mfrId = kAmd,
    .autoSelect = flashAutoSelect,
    .eraseSector = flashEraseSector,
    .read = flashRead,
    .write = flashWrite,
    .spare1 = nullptr,
    .spare2 = nullptr,
};
