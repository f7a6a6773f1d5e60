// The switch chip as the board's bus sees it, host side: its register window and a device on the
// SoC's external bus. For now the register window is plain storage apart from the identity
// register; the chip's own behaviour comes with its core model.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "host/board/board.h"

namespace chip {

// The chip's register window: the uncached view of physical 0x08000000, just above board RAM.
// 64 KB holds every register of the chip's interface block and is the spacing the device
// enumerator keeps between devices.
constexpr uintptr_t kRegBase = 0xA8000000u;
constexpr uint32_t kRegWindowSize = 0x10000u;
constexpr uint32_t kIdentityOffset = 0x178;       // device id in bits 0-15, revision in 16-19
constexpr uint32_t kIdentityValue = 0x0001B218u;  // DIR56218, revision 1

// A device on the external bus: the uncached view of physical 0x1A000000. Its 32-bit registers
// are reached either as whole words at their offset or through its 16-bit port, where the
// half-word address of register offset R keeps R's upper 16 bits and doubles its lower 16 bits,
// so 128 KB covers a 64 KB register space.
constexpr uintptr_t kExtBusBase = 0xBA000000u;
constexpr uint32_t kExtBusWindowSize = 0x20000u;

// The register window: 32-bit registers in the CPU's own byte order, so that a narrower access
// sees the bytes of a register where memory would hold them.
class SwitchChip : public board::Device {
  public:
    SwitchChip();
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;

    // Host-side view of a register (offset rounded down to its word), for tests.
    uint32_t reg(uint32_t offset);
    void setReg(uint32_t offset, uint32_t value);

  private:
    uint32_t word(uint32_t offset);  // with mutex_ held
    std::mutex mutex_;
    std::vector<uint32_t> regs_;
};

// The external-bus device. On its 16-bit port the first access of a pair carries the low half of
// the register and the second the high half: a read latches the whole register at the first
// half, a write takes effect at the second. Every access is logged for tests.
class ExtBusDevice : public board::Device {
  public:
    struct Access {
        bool write;
        uint32_t offset;  // in the window
        int width;        // bytes
        uint32_t value;   // read or written
        bool operator==(const Access &) const = default;
    };

    ExtBusDevice();
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;

    uint32_t reg(uint32_t offset);
    void setReg(uint32_t offset, uint32_t value);
    std::vector<Access> log();
    // Empties the log and starts both directions of the 16-bit port at the low half.
    void clearLog();

  private:
    static uint32_t regOfHalf(uint32_t halfOffset);
    std::mutex mutex_;
    std::vector<uint32_t> regs_;
    std::vector<Access> log_;
    bool readHigh_ = false;  // the next 16-bit read gives the high half
    uint32_t readLatch_ = 0;
    bool writeHigh_ = false;  // the next 16-bit write gives the high half
    uint32_t writeLow_ = 0;
};

// Maps the chip's devices on the board bus (once; later calls do nothing). qelsim calls it when it
// builds the board, tests from their fixtures.
void attachToBoard();
SwitchChip &switchChip();
ExtBusDevice &extBus();

}  // namespace chip
