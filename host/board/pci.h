// The board's PCI configuration path: configuration mechanism #1 with its address register at
// 0xFEC00000 and its data register at 0xFEE00000. The address word (bit 31 enable, bus in bits
// 23..16, device 15..11, function 10..8, register 7..2) is written byte-reversed; configuration
// data is little-endian on the bus, so a 32-bit read at the data register gives the register
// byte-reversed, a 16-bit read at +2 the upper half byte-reversed and a byte read at +n byte n.
// The same values in either build. A function no device answers for reads all ones.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "host/board/board.h"

namespace board {

constexpr uintptr_t kPciConfigAddress = 0xFEC00000u;
constexpr uintptr_t kPciConfigData = 0xFEE00000u;

// A PCI function's configuration space: 32-bit registers at offsets that are multiples of 4.
class PciFunction {
  public:
    virtual ~PciFunction() = default;
    virtual uint32_t configRead(uint32_t reg) = 0;
    virtual void configWrite(uint32_t reg, uint32_t value) = 0;
};

class PciConfigBus {
  public:
    // Maps the two registers on the board's bus (once).
    PciConfigBus();
    void attach(int bus, int device, int function, PciFunction *f);
    uint32_t addressWord();  // the address last written, in its plain order

  private:
    struct AddressReg : Device {
        PciConfigBus *owner;
        uint32_t read(uint32_t offset, int width) override;
        void write(uint32_t offset, uint32_t value, int width) override;
    };
    struct DataReg : Device {
        PciConfigBus *owner;
        uint32_t read(uint32_t offset, int width) override;
        void write(uint32_t offset, uint32_t value, int width) override;
    };
    PciFunction *selected(uint32_t *reg);  // with m_ held

    std::mutex m_;
    uint32_t address_ = 0;
    std::map<uint32_t, PciFunction *> functions_;  // by bus, device and function bits
    AddressReg addressReg_;
    DataReg dataReg_;
};

// The board's configuration path (mapped on first use).
PciConfigBus &pciConfigBus();

}  // namespace board
