// The switch chip as the board's bus sees it, host side: its register window (the CMIC, with the
// S-channel to the chip's blocks and the interrupt line) and a device on the SoC's external bus.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/board/board.h"
#include "host/chip/sbus.h"
#include "host/chip/table_dma.h"

namespace chip {

// The chip's register window: the uncached view of physical 0x08000000, just above board RAM.
// 64 KB holds every register of the chip's interface block and is the spacing the device
// enumerator keeps between devices.
constexpr uintptr_t kRegBase = 0xA8000000u;
constexpr uint32_t kRegWindowSize = 0x10000u;
constexpr uint32_t kIdentityOffset = 0x178;  // device id in bits 0-15, revision in 16-19
// DIR56218, revision 1; the board setting "chip-device-id" gives another device id.
constexpr uint32_t kIdentityValue = 0x0001B218u;

// A device on the external bus: the uncached view of physical 0x1A000000. Its 32-bit registers
// are reached either as whole words at their offset or through its 16-bit port, where the
// half-word address of register offset R keeps R's upper 16 bits and doubles its lower 16 bits,
// so 128 KB covers a 64 KB register space.
constexpr uintptr_t kExtBusBase = 0xBA000000u;
constexpr uint32_t kExtBusWindowSize = 0x20000u;

// The register window: 32-bit registers in the CPU's own byte order, so that a narrower access
// sees the bytes of a register where memory would hold them. Most of the CMIC window is plain
// storage (at the description's reset values); these behave as the chip does:
// - CMIC_SCHAN_CTRL (0x50) and CMIC_DMA_STAT (0x104) take bit commands: writing n below 0x80
//   clears bit n, 0x80 + n sets it. Setting MSG_START (bit 0) runs the S-channel engine: it clears
//   NACK (bit 21) and TIMEOUT (bit 22), serves the message in the buffer against the blocks'
//   registers and tables, replies in place and sets MSG_DONE (bit 1); a refused message gets NACK.
// - The message buffer: 22 words at 0x800, the first 20 of them also at 0x0.
// - CMIC_CONFIG (0x10c, reset 0x43): a write with SCHAN_ABORT (bit 7) aborts the operation in
//   progress (MSG_START clears); a write with RESET_CPS (bit 5) is the CMIC soft reset: every
//   CMIC register returns to its reset value (the blocks behind the S-channel keep theirs).
// - CMIC_SOFT_RESET_REG (0x25c) holds the blocks in reset and releases them (host/chip/reset.h);
//   CMIC_SBUS_RING_MAP is plain storage.
// - CMIC_XGXS_PLL_CONTROL_2 (0x588): PLL_SM_FREQ_PASS (bit 14) reads 1, the PLL locked.
// - CMIC_SCHAN_ERR (0x5c): the S-channel error source (0x20000) is pending while it is non-zero.
// - CMIC_DMA_STAT: per channel c the enable (bit c), chain done (4 + c, source 0x100 << 2c) and
//   descriptor done (8 + c, source 0x80 << 2c); statistics DMA done (bit 14, source 0x100000).
// - CMIC_IRQ_STAT (0x144) is read-only, composed from its sources: the S-channel control latches
//   (MSG_DONE for source 0x1, and the other event latches) and the sources other models set.
//   CMIC_IRQ_MASK (0x148) selects them; while a selected source is pending the interrupt line is
//   asserted, checked on every mask write and whenever a source becomes pending, and delivered
//   on the interrupt thread by raising the board's vector for the chip.
// - CMIC_DEV_REV_ID (0x178) reads the identity and ignores writes.
// - The I2C controller's registers (0x120 to 0x13F) are its own device (host/chip/i2c.h).
class SwitchChip : public board::Device {
  public:
    SwitchChip();
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;

    // Back to the power-on state: every register at its reset value, tables zero, no fault, the
    // line low. The interrupt vector stays.
    void reset();

    // Host-side view of a CMIC word (offset rounded down to its word), without side effects.
    uint32_t reg(uint32_t offset);
    void setReg(uint32_t offset, uint32_t value);
    // Host-side view of the blocks behind the S-channel, by S-bus address.
    bool sbusRegister(uint32_t addr, uint32_t *value);
    bool setSbusRegister(uint32_t addr, uint32_t value);
    bool tableEntry(uint32_t addr, uint32_t *entry, int words);
    bool setTableEntry(uint32_t addr, const uint32_t *entry, int words);
    // Every register instance of the blocks (address, value), by address.
    std::vector<std::pair<uint32_t, uint32_t>> sbusRegisters();

    // The vector the interrupt line raises: the board's first external vector (68) plus the
    // chip's line (0 on this board).
    void setInterruptVector(int vector);
    int interruptVector();
    bool interruptLine();  // asserted now
    // Sources of CMIC_IRQ_STAT that other device models drive (bits of the status register).
    void setIrqSources(uint32_t mask, bool pending);

    // Fault switches (also on the control channel, command "chip-fault"): the next `count`
    // S-channel operations are refused (NACK) or never complete (MSG_DONE never sets); a bit
    // of a CMIC word (the message buffer included) sticks at a value.
    void failSchan(int count, int after = 0);  // after `after` operations that succeed
    void hangSchan(int count);
    void stickBit(uint32_t offset, int bit, bool value);
    // The interrupt line is held off: no source raises it (chip-fault irq-off).
    void holdLine(bool held);
    void clearFaults();
    // Faults of the reset and the status latches (host/chip/reset.h): the PLL never locks
    // (PLL_SM_FREQ_PASS of CMIC_XGXS_PLL_CONTROL_2 reads as stored instead of 1); the pipeline
    // table resets never finish; an MMU memory failure (MEMFAILINTSTATUS bit 0-8 with its
    // location); an L2 parity error (false unless the check is armed); an S-channel error report
    // latched in CMIC_SCHAN_ERR (source 0x20000 while it is non-zero); queued cells stuck on a
    // port (COSLCCOUNT).
    void failPllLock(bool unlocked);
    void hangHwReset(bool hang);
    bool injectMemFail(int bit, uint32_t location);
    bool injectL2Parity(uint32_t bucket, uint32_t bitmap);
    void injectSchanError(uint32_t value);
    bool stallCells(int port, uint32_t cells);

    // What the chip saw: S-channel operations started, abort pulses on CMIC_CONFIG.
    uint64_t schanStarts();
    uint64_t schanAborts();

    // The table DMA and SLAM engines (table_dma.h): their faults (cleared by clearFaults too),
    // transfers started, ABORT writes, the configuration the last one started with, and whether
    // one runs.
    void tableEngineHang(TableEngines::Engine e, int count);
    void tableEngineFail(TableEngines::Engine e, int count);
    uint64_t tableTransfers(TableEngines::Engine e);
    uint64_t tableAborts(TableEngines::Engine e);
    uint32_t tableLastStart(TableEngines::Engine e);
    bool tableEngineRunning(TableEngines::Engine e);
    // Table storage faults by entry address (sbus.h).
    bool stickTableBit(uint32_t addr, int bit, bool value);
    bool badTableCell(uint32_t addr);

  private:
    uint32_t load(uint32_t index);               // with mutex_ held; index of a word
    void store(uint32_t index, uint32_t value);  // plain storage, stuck bits applied
    uint32_t irqStatus();                        // with mutex_ held
    void evaluateLine(bool maskWrite);           // with mutex_ held
    void startSchan();                           // with mutex_ held
    void powerOn();                              // with mutex_ held
    void cmicResetValues();                      // with mutex_ held; stuck bits kept

    std::mutex mutex_;
    std::vector<uint32_t> regs_;
    SbusBlocks sbus_;
    TableEngines engines_;
    uint32_t otherSources_ = 0;
    int vector_ = 68;
    bool line_ = false;
    bool lineHeld_ = false;
    int failSchan_ = 0;
    int failSchanAfter_ = 0;
    int hangSchan_ = 0;
    bool pllUnlocked_ = false;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> stuck_;  // word index: mask, value
    uint64_t starts_ = 0;
    uint64_t aborts_ = 0;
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

// A number of the control channel's commands: decimal, or hexadecimal with 0x.
bool parseNumber(const std::string &text, uint32_t *out);

// Maps the chip's devices on the board bus (once; later calls do nothing). qelsim calls it when it
// builds the board, tests from their fixtures.
void attachToBoard();
SwitchChip &switchChip();
ExtBusDevice &extBus();

}  // namespace chip
