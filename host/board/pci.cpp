// The board's PCI configuration registers.
#include "host/board/pci.h"

namespace board {
namespace {

// Reversal is its own inverse, so this one helper serves reads and writes: 0x80001904 becomes
// 0x04190080 and back.
uint32_t swap32(uint32_t v) {
    return (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24);
}
uint32_t swap16(uint32_t v) {
    return (v >> 8 & 0xFFu) | (v << 8 & 0xFF00u);
}

}  // namespace

// Both owners are set before mapping, because a register access goes straight through owner to the
// lock and the address.
PciConfigBus::PciConfigBus() {
    addressReg_.owner = this;
    dataReg_.owner = this;
    mapDevice(kPciConfigAddress, 4, &addressReg_, "PCI configuration address");
    mapDevice(kPciConfigData, 4, &dataReg_, "PCI configuration data");
}

void PciConfigBus::attach(int bus, int device, int function, PciFunction *f) {
    // The key keeps the bit positions of the address word, so selected() finds it with a mask
    // alone. Bus 0, device 3, function 1 gives 0x1900; attaching there again replaces the pointer.
    std::lock_guard<std::mutex> g(m_);
    functions_[uint32_t(bus & 0xFF) << 16 | uint32_t(device & 0x1F) << 11 |
               uint32_t(function & 7) << 8] = f;
}

uint32_t PciConfigBus::addressWord() {
    std::lock_guard<std::mutex> g(m_);
    return address_;
}

PciFunction *PciConfigBus::selected(uint32_t *reg) {
    // With the enable bit clear, *reg stays as the caller set it. Otherwise 0x80001904 looks up
    // key 0x1900 and gives register 4.
    if (!(address_ & 0x80000000u)) return nullptr;
    auto it = functions_.find(address_ & 0x00FFFF00u);
    *reg = address_ & 0xFCu;
    return it == functions_.end() ? nullptr : it->second;
}

uint32_t PciConfigBus::AddressReg::read(uint32_t, int width) {
    std::lock_guard<std::mutex> g(owner->m_);
    return width == 4 ? swap32(owner->address_) : 0xFFFFFFFFu >> (32 - 8 * width);
}

void PciConfigBus::AddressReg::write(uint32_t, uint32_t value, int width) {
    if (width != 4) return;  // the register takes whole words
    std::lock_guard<std::mutex> g(owner->m_);
    owner->address_ = swap32(value);
}

uint32_t PciConfigBus::DataReg::read(uint32_t offset, int width) {
    std::lock_guard<std::mutex> g(owner->m_);
    uint32_t reg = 0;
    PciFunction *f = owner->selected(&reg);
    // The function is called with m_ held, so it must not call back into this bus.
    uint32_t v = f ? f->configRead(reg) : 0xFFFFFFFFu;
    if (width == 4) return swap32(v);
    // With v = 0x12345678, offset 2 selects 0x1234 and returns 0x3412.
    if (width == 2) return swap16(v >> (8 * (offset & 2)));
    return v >> (8 * (offset & 3)) & 0xFF;
}

void PciConfigBus::DataReg::write(uint32_t offset, uint32_t value, int width) {
    std::lock_guard<std::mutex> g(owner->m_);
    uint32_t reg = 0;
    PciFunction *f = owner->selected(&reg);
    if (f == nullptr) return;
    if (width == 4) {
        f->configWrite(reg, swap32(value));
        return;
    }
    // A narrower write merges its bytes into the register.
    uint32_t shift = 8 * (offset & (width == 2 ? 2u : 3u));
    // A byte write at offset 3 gives shift 24 and mask 0xFF000000; the other three bytes are read
    // back and rewritten unchanged.
    uint32_t mask = (width == 2 ? 0xFFFFu : 0xFFu) << shift;
    uint32_t bits = (width == 2 ? swap16(value) : value & 0xFF) << shift;
    f->configWrite(reg, (f->configRead(reg) & ~mask) | (bits & mask));
}

PciConfigBus &pciConfigBus() {
    static PciConfigBus *bus = new PciConfigBus;
    return *bus;
}

}  // namespace board
