// The chip's PCI configuration header (bus 0, device 0, function 0 of the board's configuration
// path): vendor 0x14E4, the device id and revision of the chip's identity, class "network
// controller", BAR0 at physical 0x08000000 over its 64 KB register window (writing all ones reads
// back the size mask 0xFFFF0000) and the chip's interrupt line, pin INTA. Other registers read 0
// and ignore writes, but the interrupt line byte. Its fault: the chip absent from the bus, every
// register reading all ones.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/board/pci.h"
#include "host/chip/device.h"

namespace chip {

class PciHeader : public ChipDevice, public board::PciFunction {
  public:
    static constexpr uint32_t kVendor = 0x14E4;
    static constexpr uint32_t kBar0 = 0x08000000u;
    static constexpr uint32_t kBar0Size = 0x10000u;

    const char *name() const override { return "PCI header"; }
    uint32_t configRead(uint32_t reg) override;
    void configWrite(uint32_t reg, uint32_t value) override;
    void powerOn() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;
    void setAbsent(bool absent);

  private:
    std::mutex m_;
    uint32_t bar0_ = kBar0;
    uint8_t intLine_ = 0;
    bool absent_ = false;
};

}  // namespace chip
