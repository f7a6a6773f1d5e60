// Pieces the chip drivers share: the sector arithmetic, the checked sector erase and read around
// a family's own erase, and the AMD/Fujitsu standard command set for either cycle width.
#pragma once

#include <array>
#include <cstdint>

#include "bsp/flashDrv.h"
#include "host/board/bus.h"
#include "host/os/clib.h"

// Address of the first byte of `sector`.
uintptr_t flashSectorAddress(int sector);

// Checks `sector`, then under the chip lock erases it with `eraseAt` (which prints its own
// failure), followed by the `pieceCount` parameter blocks at `pieces` (offsets within the sector)
// when the sector is 0, stopping at the first piece that fails. 0 or -1.
int flashSectorErase(int sector, int (*eraseAt)(uintptr_t addr), const uintptr_t *pieces,
                     int pieceCount);

// Checks `sector` and copies `count` bytes from `offset` in it, under the chip lock. 0 or -1.
int flashSectorRead(int sector, char *buf, int offset, int count);

// The line a failed write prints for the address `at` that failed.
void flashWriteFailed(int sector, uintptr_t at);

// One bus cycle of each width.
template <class Word>
struct flashCycleWidth;
template <>
struct flashCycleWidth<uint8_t> {
    static uint8_t read(uintptr_t addr) { return hw_read8(addr); }
    static void write(uintptr_t addr, uint8_t value) { hw_write8(addr, value); }
};
template <>
struct flashCycleWidth<uint16_t> {
    static uint16_t read(uintptr_t addr) { return hw_read16(addr); }
    static void write(uintptr_t addr, uint16_t value) { hw_write16(addr, value); }
};

// The AMD/Fujitsu standard command set. `Chip` gives the cycle width (`Word`), the second unlock
// address (`kUnlockAddr2`), the device code (`kDevice`) and the parameter blocks of sector 0
// (`kPieces`, offsets erased after the sector's own address; empty for a uniform chip). A word
// of the chip holds its bytes in flash order, the lowest address in the most significant byte.
template <class Chip>
struct flashAmdCommandSet {
    using Word = typename Chip::Word;
    using Bus = flashCycleWidth<Word>;

    static constexpr uint32_t kAmd = 0x01;
    static constexpr uint32_t kFujitsu = 0x52;
    static constexpr uintptr_t kUnlockAddr1 = 0xAAA;
    static constexpr Word kReset = 0xF0;
    static constexpr Word kUnlock1 = 0xAA;
    static constexpr Word kUnlock2 = 0x55;
    static constexpr Word kAutoSelect = 0x90;
    static constexpr Word kProgram = 0xA0;
    static constexpr Word kEraseSetup = 0x80;
    static constexpr Word kSectorErase = 0x30;
    static constexpr Word kDq7 = 0x80;
    static constexpr Word kDq5 = 0x20;
    static constexpr int kErasePolls = 750;
    static constexpr int kErasePollTicks = 2;
    static constexpr int kProgramPolls = 100000;

    static void cycle(uintptr_t offset, Word value) {
        Bus::write(flashBaseAddress + offset, value);
    }

    static void unlock() {
        cycle(kUnlockAddr1, kUnlock1);
        cycle(Chip::kUnlockAddr2, kUnlock2);
    }

    static void reset() { cycle(kUnlockAddr1, kReset); }

    static void autoSelect(uint32_t *dev, uint32_t *mfr) {
        uint32_t m = 0, d = 0;
        {
            flashChipHold hold;
            reset();
            unlock();
            cycle(kUnlockAddr1, kAutoSelect);
            m = Bus::read(flashBaseAddress + 0);
            d = Bus::read(flashBaseAddress + 2);
            if (flashVerbose) vx::printf("flashAutoSelect(): dev = 0x%x, vendor = 0x%x\n", d, m);
            reset();
        }
        if (d != Chip::kDevice || (m != kAmd && m != kFujitsu)) m = d = 0xFF;
        *dev = d;
        *mfr = m;
    }

    // Erases the sector at `addr`; the caller holds the chip lock.
    static int eraseDevices(uintptr_t addr) {
        if (flashVerbose) vx::printf("Erasing Sector @ 0x%08x\n", unsigned(addr));
        unlock();
        cycle(kUnlockAddr1, kEraseSetup);
        unlock();
        Bus::write(addr, kSectorErase);
        Word v = 0;
        for (int i = 0; i < kErasePolls; ++i) {
            taskDelay(kErasePollTicks);
            v = Bus::read(addr);
            if (v & kDq7) {
                if (flashVerbose >= 2) vx::printf("flashEraseDevices(): all devices erased\n");
                return 0;
            }
        }
        if (v & kDq5)
            vx::printf("flashEraseDevices(): addr 0x%08x erase failed\n", unsigned(addr));
        else
            vx::printf("flashEraseDevices(): addr 0x%08x erase timed out\n", unsigned(addr));
        reset();
        return -1;
    }

    // Programs one word at `addr`; the caller holds the chip lock.
    static int programDevices(uintptr_t addr, Word value) {
        unlock();
        cycle(kUnlockAddr1, kProgram);
        Bus::write(addr, value);
        Word v = 0;
        for (int i = 0; i < kProgramPolls; ++i) {
            v = Bus::read(addr);
            if ((v & kDq7) == (value & kDq7)) {
                if (flashVerbose >= 3) vx::printf("flashProgramDevices(): devices programmed\n");
                return 0;
            }
        }
        if (v & kDq5)
            vx::printf("flashProgramDevices(): Address 0x%08x program failed\n", unsigned(addr));
        else
            vx::printf("flashProgramDevices(): timed out\n");
        reset();
        return -1;
    }

    static int eraseSector(int sector) {
        return flashSectorErase(sector, eraseDevices, Chip::kPieces.data(),
                                int(Chip::kPieces.size()));
    }

    // Programs whole words in flash order. A range that starts or ends in the middle of a word
    // gives the other bytes of that word the values the flash holds there now, so they stay as
    // they are and the completion poll sees the data it expects: nothing outside the requested
    // bytes is programmed.
    static int write(int sector, const char *buf, int offset, int count) {
        constexpr uintptr_t kWidth = sizeof(Word);
        const auto *src = reinterpret_cast<const uint8_t *>(buf);
        uintptr_t addr = flashSectorAddress(sector) + uintptr_t(offset);
        uintptr_t end = addr + uintptr_t(count > 0 ? count : 0);
        flashChipHold hold;
        for (uintptr_t a = addr & ~(kWidth - 1); a < end; a += kWidth) {
            uint32_t value = 0;
            for (uintptr_t b = a; b < a + kWidth; ++b)
                value = value << 8 | (b >= addr && b < end ? src[b - addr] : hw_read8(b));
            if (programDevices(a, Word(value)) != 0) {
                flashWriteFailed(sector, a);
                return -1;
            }
        }
        return 0;
    }

    static constexpr flashChipOps ops() {
        return flashChipOps{
            .devId = Chip::kDevice,
            .mfrId = kAmd,
            .autoSelect = autoSelect,
            .eraseSector = eraseSector,
            .read = flashSectorRead,
            .write = write,
            .spare1 = nullptr,
            .spare2 = nullptr,
        };
    }
};
