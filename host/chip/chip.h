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
#include "host/chip/bsafe.h"
#include "host/chip/cmic.h"
#include "host/chip/counters.h"
#include "host/chip/i2c.h"
#include "host/chip/l2_engine.h"
#include "host/chip/l2_hash.h"
#include "host/chip/l3_block.h"
#include "host/chip/led.h"
#include "host/chip/mac.h"
#include "host/chip/miim.h"
#include "host/chip/mmu_status.h"
#include "host/chip/packet_dma.h"
#include "host/chip/pci_header.h"
#include "host/chip/pipeline.h"
#include "host/chip/reset.h"
#include "host/chip/route_stage.h"
#include "host/chip/schan.h"
#include "host/chip/stat_dma.h"
#include "host/chip/table_dma.h"
#include "host/chip/xport.h"

namespace chip {

// The chip's register window: the uncached view of physical 0x08000000, just above board RAM.
// 64 KB holds every register of the chip's interface block and is the spacing the device
// enumerator keeps between devices.
constexpr uintptr_t kRegBase = 0xA8000000u;
constexpr uint32_t kRegWindowSize = CmicCore::kWindowSize;
constexpr uint32_t kIdentityOffset = layout::IDENTITY::offset;  // the identity word (cmic.h)

// A device on the external bus: the uncached view of physical 0x1A000000. Its 32-bit registers
// are reached either as whole words at their offset or through its 16-bit port, where the
// half-word address of register offset R keeps R's upper 16 bits and doubles its lower 16 bits,
// so 128 KB covers a 64 KB register space.
constexpr uintptr_t kExtBusBase = 0xBA000000u;
constexpr uint32_t kExtBusWindowSize = 0x20000u;

// The chip: its devices (host/chip/device.h) on the register window of the CMIC core
// (host/chip/cmic.h), each with its own state and lock:
// - the CMIC core: the window, plain storage, identity, PLL, the CMIC soft reset, interrupts;
// - the S-channel with the blocks' storage behind the S-bus (host/chip/schan.h, sbus.h);
// - the table DMA and SLAM engines (host/chip/table_dma.h);
// - the packet DMA engine (host/chip/packet_dma.h) and the packet pipeline between it and the
//   board's ports (host/chip/pipeline.h);
// - the L2 block's hash commands (host/chip/l2_hash.h) and its engines: the pipeline's L2 stage,
//   aging, the per-port age engine and the modification FIFO (host/chip/l2_engine.h);
// - the L3 test chip's host-table commands and hash unit (host/chip/l3_block.h);
// - the blocks' reset and status latches (host/chip/reset.h);
// - the I2C controller (host/chip/i2c.h);
// - the MIIM engine with its MDIO buses and the link scanner (host/chip/miim.h);
// - the PCI configuration header on the board's configuration path (host/chip/pci_header.h);
// - the ports' MAC view and queued cells (host/chip/mac.h);
// - the memory manager's status registers (host/chip/mmu_status.h);
// - the statistics DMA engine (host/chip/stat_dma.h) and the ports' counter registers
//   (host/chip/counters.h);
// - the security module on the bsafe block's command registers (host/chip/bsafe.h);
// and the places of those still to come (host/chip/port_devices.h).
// The methods below are the host-side views of the devices for tests and other models.
class SwitchChip : public board::Device {
  public:
    SwitchChip();
    uint32_t read(uint32_t offset, int width) override { return cmic_.windowRead(offset, width); }
    void write(uint32_t offset, uint32_t value, int width) override {
        cmic_.windowWrite(offset, value, width);
    }

    // Back to the power-on state: every register at its reset value, tables zero, no fault, the
    // line low. The interrupt vector stays.
    void reset();

    CmicCore &cmic() { return cmic_; }
    SchanEngine &schan() { return schan_; }
    TableEngines &tableEngines() { return tables_; }
    L2Block &l2() { return l2_; }
    L2Engine &l2Engine() { return l2Engine_; }
    L3Block &l3() { return l3_; }
    ResetDevice &blockReset() { return reset_; }
    I2cController &i2c() { return i2c_; }
    PacketDma &packetDma() { return dma_; }
    Pipeline &pipeline() { return pipeline_; }
    MiimEngine &miim() { return miim_; }
    PciHeader &pciHeader() { return pci_; }
    MacDevice &mac() { return mac_; }
    StatDma &statDma() { return statDma_; }
    Counters &counters() { return counters_; }
    XportDevice &xport() { return xport_; }
    BsafeDevice &bsafe() { return bsafe_; }
    LedProcessor &led() { return led_; }

    // The fault words of every device, with the device's name, and the answer to the words of a
    // "chip-fault" line (the first word the command's).
    struct Fault {
        const char *device;
        FaultWord word;
    };
    std::vector<Fault> faults();
    std::string faultCommand(const std::vector<std::string> &words);
    // The synopsis of the fault words ("WORD ARGS | ..."), as the command's usage shows it.
    std::string faultSynopsis();

    // Host-side view of a CMIC word (offset rounded down to its word), without side effects.
    uint32_t reg(uint32_t offset) { return cmic_.windowWord(offset); }
    void setReg(uint32_t offset, uint32_t value) { cmic_.setWindowWord(offset, value); }
    // Host-side view of the blocks behind the S-channel, by S-bus address.
    bool sbusRegister(uint32_t addr, uint32_t *value);
    bool setSbusRegister(uint32_t addr, uint32_t value);
    bool tableEntry(uint32_t addr, uint32_t *entry, int words);
    bool setTableEntry(uint32_t addr, const uint32_t *entry, int words);
    // Every register instance of the blocks (address, value), by address.
    std::vector<std::pair<uint32_t, uint32_t>> sbusRegisters();

    // The vector the interrupt line raises: the board's first external vector (68) plus the
    // chip's line (0 on this board).
    void setInterruptVector(int vector) { cmic_.setInterruptVector(vector); }
    int interruptVector() { return cmic_.interruptVector(); }
    bool interruptLine() { return cmic_.interruptLine(); }
    // Sources of CMIC_IRQ_STAT that models outside the chip drive.
    void setIrqSources(uint32_t mask, bool pending) { cmic_.setSources(mask, pending); }

    // The devices' faults (also on the control channel, command "chip-fault").
    void failSchan(int count, int after = 0) { schan_.fail(count, after); }
    void hangSchan(int count) { schan_.hang(count); }
    void stickBit(uint32_t offset, int bit, bool value) { cmic_.stickBit(offset, bit, value); }
    void holdLine(bool held) { cmic_.holdLine(held); }
    void clearFaults();
    void failPllLock(bool unlocked) { cmic_.failPllLock(unlocked); }
    void hangHwReset(bool hang) { reset_.hangHwReset(hang); }
    bool injectMemFail(int bit, uint32_t location) { return reset_.injectMemFail(bit, location); }
    bool injectL2Parity(uint32_t bucket, uint32_t bitmap) {
        return reset_.injectL2Parity(bucket, bitmap);
    }
    void injectSchanError(uint32_t value) { schan_.injectError(value); }
    bool stallCells(int port, uint32_t cells) { return mac_.stallCells(port, cells); }

    // What the S-channel saw: operations started, abort pulses on CMIC_CONFIG.
    uint64_t schanStarts() { return schan_.starts(); }
    uint64_t schanAborts() { return schan_.aborts(); }

    // The table DMA and SLAM engines (table_dma.h).
    void tableEngineHang(TableEngines::Engine e, int count) { tables_.hang(e, count); }
    void tableEngineFail(TableEngines::Engine e, int count) { tables_.fail(e, count); }
    uint64_t tableTransfers(TableEngines::Engine e) { return tables_.transfers(e); }
    uint64_t tableAborts(TableEngines::Engine e) { return tables_.aborts(e); }
    uint32_t tableLastStart(TableEngines::Engine e) { return tables_.lastStart(e); }
    bool tableEngineRunning(TableEngines::Engine e) { return tables_.running(e); }
    // Table storage faults by entry address (sbus.h).
    bool stickTableBit(uint32_t addr, int bit, bool value);
    bool badTableCell(uint32_t addr);
    // Storage for a table or register a test chip adds (sbus.h).
    bool addTableStorage(uint32_t base, int entries, int words);
    bool addRegisterStorage(uint32_t addr);
    bool addViewStorage(uint32_t base, int entries, int words, uint32_t fullBase, int group,
                        int slotBits);

  private:
    std::vector<ChipDevice *> devices();

    CmicCore cmic_;
    SchanEngine schan_{cmic_};
    TableEngines tables_{cmic_, schan_};
    PacketDma dma_{cmic_};
    L2Block l2_;
    L2Engine l2Engine_{schan_};
    L3Block l3_;
    ResetDevice reset_{cmic_, schan_};
    I2cController i2c_{cmic_};
    Pipeline pipeline_{schan_, dma_, mac_};  // mac_ is used only once built
    RouteStage route_;                       // the pipeline's routing by field-processor rule
    MiimEngine miim_{cmic_};
    PciHeader pci_;
    MacDevice mac_{schan_};
    MmuStatus mmu_{pipeline_.qos(),
                   [this](SbusBlocks &b, int port) { return mac_.queuedClasses(b, port); }};
    StatDma statDma_{cmic_, schan_, dma_};
    XportDevice xport_{schan_, miim_};
    Counters counters_{schan_};
    BsafeDevice bsafe_{schan_};
    LedProcessor led_{cmic_};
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
