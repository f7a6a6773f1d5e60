// 29LV160-class driver: AMD/Fujitsu standard command set with 8-bit command and data cycles.
// Sector 0 is erased as four pieces (the boot block and its parameter blocks). Kept complete,
// never installed on this board.
#include "bsp/flashDrv.h"
#include "host/board/bus.h"
#include "host/os/clib.h"

namespace {

constexpr uint32_t kDevice = 0x49;
constexpr uint32_t kAmd = 0x01;
constexpr uint32_t kFujitsu = 0x52;

constexpr uintptr_t kUnlockAddr1 = 0xAAA;
constexpr uintptr_t kUnlockAddr2 = 0x555;
constexpr uint8_t kReset = 0xF0;
constexpr uint8_t kUnlock1 = 0xAA;
constexpr uint8_t kUnlock2 = 0x55;
constexpr uint8_t kAutoSelect = 0x90;
constexpr uint8_t kProgram = 0xA0;
constexpr uint8_t kEraseSetup = 0x80;
constexpr uint8_t kSectorErase = 0x30;

constexpr uint8_t kDq7 = 0x80;
constexpr uint8_t kDq5 = 0x20;
constexpr int kErasePolls = 750;
constexpr int kErasePollTicks = 2;
constexpr int kProgramPolls = 100000;

// The parameter blocks of sector 0, erased after the sector's own address.
constexpr uintptr_t kSubSectors[3] = {0x4000, 0x6000, 0x8000};

void cycle(uintptr_t offset, uint8_t value) {
    hw_write8(flashBaseAddress + offset, value);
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
    uint32_t m = hw_read8(flashBaseAddress + 0);
    uint32_t d = hw_read8(flashBaseAddress + 2);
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
    hw_write8(addr, kSectorErase);
    uint8_t v = 0;
    for (int i = 0; i < kErasePolls; ++i) {
        taskDelay(kErasePollTicks);
        v = hw_read8(addr);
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

int flashProgramDevices(uintptr_t addr, uint8_t value) {
    unlock();
    cycle(kUnlockAddr1, kProgram);
    hw_write8(addr, value);
    uint8_t v = 0;
    for (int i = 0; i < kProgramPolls; ++i) {
        v = hw_read8(addr);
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
    int failedPiece = 0;
    if (rc == 0 && sector == 0) {
        for (int i = 0; i < 3 && failedPiece == 0; ++i)
            if (flashEraseDevices(sectorAddress(0) + kSubSectors[i]) != 0) failedPiece = i + 1;
    }
    flashChipUnlock();
    if (rc != 0) {
        vx::printf("flashEraseSector(): erase devices failed sector=%d\n", sector);
        return -1;
    }
    if (failedPiece != 0) {
        vx::printf("flashEraseSector(): erase devices failed sector=0.%d\n", failedPiece);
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

int flashWrite(int sector, const char *buf, int offset, int count) {
    uintptr_t addr = sectorAddress(sector) + uintptr_t(offset);
    int rc = 0;
    flashChipLock();
    for (int i = 0; i < count; ++i) {
        if (flashProgramDevices(addr + uintptr_t(i), uint8_t(buf[i])) != 0) {
            vx::printf("flashWrite(): Failed: Sector %d, address 0x%x\n", sector,
                       unsigned(addr + uintptr_t(i)));
            rc = -1;
            break;
        }
    }
    flashChipUnlock();
    return rc;
}

}  // namespace

const flashChipOps flash29l160 = {
    .devId = kDevice,
    .mfrId = kAmd,
    .autoSelect = flashAutoSelect,
    .eraseSector = flashEraseSector,
    .read = flashRead,
    .write = flashWrite,
    .spare1 = nullptr,
    .spare2 = nullptr,
};
