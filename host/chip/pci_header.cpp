// The chip's PCI configuration header.
#include "host/chip/pci_header.h"

#include "host/chip/cmic.h"

namespace chip {

uint32_t PciHeader::configRead(uint32_t reg) {
    std::lock_guard<std::mutex> g(m_);
    if (absent_) return 0xFFFFFFFFu;
    switch (reg) {
        case 0x00:
            return (kIdentityValue & 0xFFFFu) << 16 | kVendor;
        case 0x04:
            return 0x00000006u;  // memory space and bus master enabled
        case 0x08:
            return 0x02000000u | (kIdentityValue >> 16 & 0xFFu);  // network controller, revision
        case 0x10:
            return bar0_;
        case 0x3C:
            return 0x0100u | intLine_;  // pin INTA, the line
        default:
            return 0;
    }
}

void PciHeader::configWrite(uint32_t reg, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    if (absent_) return;
    if (reg == 0x10) bar0_ = value & ~(kBar0Size - 1);  // a 32-bit memory window of 64 KB
    if (reg == 0x3C) intLine_ = uint8_t(value);
}

void PciHeader::powerOn() {
    std::lock_guard<std::mutex> g(m_);
    bar0_ = kBar0;
    intLine_ = 0;  // the chip's line on this board
}

void PciHeader::setAbsent(bool absent) {
    std::lock_guard<std::mutex> g(m_);
    absent_ = absent;
}

void PciHeader::clearFaults() {
    setAbsent(false);
}

std::vector<FaultWord> PciHeader::faultWords() {
    return {{"pci-absent", "",
             "the chip's PCI configuration header reads all ones, as from an empty slot",
             [this](const std::vector<std::string> &a) -> std::optional<std::string> {
                 if (!a.empty()) return std::nullopt;
                 setAbsent(true);
                 return "pci header absent";
             }}};
}

}  // namespace chip
