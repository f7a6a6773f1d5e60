// 28F320/28F128 (StrataFlash class) driver: Intel/Sharp extended command set with 8-bit cycles,
// status register polling, and 32-byte buffered programming for the aligned middle of a range.
// Kept complete, never installed on this board.
#include "bsp/flashCmdSet.h"

namespace {

constexpr uint32_t kDevice320 = 0x16;
constexpr uint32_t kDevice128 = 0x18;
constexpr uint32_t kIntel = 0x89;

constexpr uint8_t kReadArray = 0xFF;
constexpr uint8_t kReadId = 0x90;
constexpr uint8_t kClearStatus = 0x50;
constexpr uint8_t kBlockErase = 0x20;
constexpr uint8_t kConfirm = 0xD0;
constexpr uint8_t kReadStatus = 0x70;
constexpr uint8_t kProgram = 0x40;
constexpr uint8_t kWriteToBuffer = 0xE8;

constexpr uint8_t kReady = 0x80;        // SR.7: the state machine is ready
constexpr uint8_t kEraseMask = 0xA0;    // ready and erase error
constexpr uint8_t kProgramMask = 0x90;  // ready and program error
constexpr int kBufferBytes = 32;
constexpr int kErasePolls = 750;
constexpr int kErasePollTicks = 2;
constexpr int kProgramPolls = 100000;
// The buffer-available wait has a bound, like the program poll, so that a chip that never offers
// its buffer fails the write instead of stopping the task.
constexpr int kBufferPolls = 100000;

void cycle(uintptr_t offset, uint8_t value) {
    hw_write8(flashBaseAddress + offset, value);
}

uint8_t status() {
    return hw_read8(flashBaseAddress + 0);
}

void flashReset() {
    cycle(0, kReadArray);
}

void flashAutoSelect(uint32_t *dev, uint32_t *mfr) {
    flashChipLock();
    flashReset();
    cycle(0, kReadId);
    uint32_t m = hw_read8(flashBaseAddress + 0);
    uint32_t d = hw_read8(flashBaseAddress + 2);
    if (flashVerbose) vx::printf("\nflashAutoSelect(): dev = 0x%x, vendor = 0x%x\n", d, m);
    flashReset();
    flashChipUnlock();
    if ((d != kDevice320 && d != kDevice128) || m != kIntel) m = d = 0xFF;
    *dev = d;
    *mfr = m;
}

int flashEraseDevices(uintptr_t addr) {
    if (flashVerbose) vx::printf("Erasing Sector @ 0x%08x\n", unsigned(addr));
    cycle(0, kReadArray);
    cycle(0, kClearStatus);
    hw_write8(addr, kBlockErase);
    hw_write8(addr, kConfirm);
    cycle(0, kReadStatus);
    uint8_t st = 0;
    for (int i = 0; i < kErasePolls; ++i) {
        taskDelay(kErasePollTicks);
        st = status();
        if (st & kReady) break;
    }
    flashReset();
    if ((st & kEraseMask) == kReady) return 0;
    vx::printf("flashEraseDevices(): addr 0x%08x erase failed\n", unsigned(addr));
    return -1;
}

// Polls the status register until ready, yielding between reads; returns the last status.
uint8_t pollReady(int polls) {
    uint8_t st = 0;
    for (int i = 0; i < polls; ++i) {
        st = status();
        if (st & kReady) break;
        taskDelay(0);
    }
    return st;
}

int flashProgramDevices(uintptr_t addr, uint8_t value) {
    cycle(0, kClearStatus);
    cycle(0, kReadArray);
    cycle(0, kProgram);
    hw_write8(addr, value);
    cycle(0, kReadStatus);
    uint8_t st = pollReady(kProgramPolls);
    flashReset();
    if ((st & kProgramMask) == kReady) return 0;
    vx::printf("flashProgramDevices(): Address 0x%08x program failed\n", unsigned(addr));
    return -1;
}

// Programs 32 bytes through the chip's write buffer. Leaves the chip in status mode: the next
// single program or read resets it.
int flashWriteBuffer(uintptr_t addr, const uint8_t *src) {
    hw_write8(addr, kWriteToBuffer);
    if ((pollReady(kBufferPolls) & kReady) == 0) {
        flashReset();
        vx::printf("flashProgramDevices(): Address 0x%08x program failed\n", unsigned(addr));
        return -1;
    }
    hw_write8(addr, uint8_t(kBufferBytes - 1));
    for (int i = 0; i < kBufferBytes; ++i) hw_write8(addr + uintptr_t(i), src[i]);
    hw_write8(addr, kConfirm);
    cycle(0, kReadStatus);
    uint8_t st = pollReady(kProgramPolls);
    if ((st & kProgramMask) == kReady) return 0;
    vx::printf("flashProgramDevices(): Address 0x%08x program failed\n", unsigned(addr));
    return -1;
}

int flashEraseSector(int sector) {
    return flashSectorErase(sector, flashEraseDevices, nullptr, 0);
}

// Leaves any status mode first, also for a sector out of range.
int flashRead(int sector, char *buf, int offset, int count) {
    {
        flashChipHold hold;
        flashReset();
    }
    return flashSectorRead(sector, buf, offset, count);
}

int flashWrite(int sector, const char *buf, int offset, int count) {
    const auto *src = reinterpret_cast<const uint8_t *>(buf);
    uintptr_t addr = flashSectorAddress(sector) + uintptr_t(offset);
    int left = count;
    int rc = 0;
    auto fail = [&](uintptr_t at) {
        flashWriteFailed(sector, at);
        rc = -1;
    };
    flashChipHold hold;
    while (rc == 0 && left > 0 && (addr % kBufferBytes) != 0) {
        if (flashProgramDevices(addr, *src) != 0) fail(addr);
        ++addr, ++src, --left;
    }
    while (rc == 0 && left > kBufferBytes) {
        if (flashWriteBuffer(addr, src) != 0) fail(addr);
        addr += kBufferBytes, src += kBufferBytes, left -= kBufferBytes;
    }
    while (rc == 0 && left > 0) {
        if (flashProgramDevices(addr, *src) != 0) fail(addr);
        ++addr, ++src, --left;
    }
    return rc;
}

}  // namespace

const flashChipOps flash28f320 = {
    .devId = kDevice320,
    .mfrId = kIntel,
    .autoSelect = flashAutoSelect,
    .eraseSector = flashEraseSector,
    .read = flashRead,
    .write = flashWrite,
    .spare1 = nullptr,
    .spare2 = nullptr,
};
