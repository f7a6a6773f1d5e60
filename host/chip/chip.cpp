// The switch chip's register window and the external-bus device on the board bus.
#include "host/chip/chip.h"

#include <cstring>

namespace chip {
namespace {

// The bytes of a 32-bit register as memory would hold them in the CPU's order: a narrower access
// takes its lane from there, so the same words are right on either host.
uint32_t laneOf(uint32_t word, uint32_t offset, int width) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    uint32_t lane = offset & 3u;
    if (width == 1) return bytes[lane];
    uint16_t half;
    std::memcpy(&half, bytes + (lane & 2u), 2);
    return half;
}

uint32_t withLane(uint32_t word, uint32_t offset, uint32_t value, int width) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    uint32_t lane = offset & 3u;
    if (width == 1) {
        bytes[lane] = uint8_t(value);
    } else {
        uint16_t half = uint16_t(value);
        std::memcpy(bytes + (lane & 2u), &half, 2);
    }
    std::memcpy(&word, bytes, 4);
    return word;
}

}  // namespace

SwitchChip::SwitchChip() : regs_(kRegWindowSize / 4, 0) {
    regs_[kIdentityOffset / 4] = kIdentityValue;
}

uint32_t SwitchChip::word(uint32_t offset) {
    return regs_[(offset % kRegWindowSize) / 4];
}

uint32_t SwitchChip::read(uint32_t offset, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    uint32_t w = word(offset);
    return width == 4 ? w : laneOf(w, offset, width);
}

void SwitchChip::write(uint32_t offset, uint32_t value, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    uint32_t index = (offset % kRegWindowSize) / 4;
    if (index == kIdentityOffset / 4) return;  // read-only
    regs_[index] = width == 4 ? value : withLane(regs_[index], offset, value, width);
}

uint32_t SwitchChip::reg(uint32_t offset) {
    std::lock_guard<std::mutex> g(mutex_);
    return word(offset);
}

void SwitchChip::setReg(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(mutex_);
    regs_[(offset % kRegWindowSize) / 4] = value;
}

ExtBusDevice::ExtBusDevice() : regs_(kExtBusWindowSize / 4, 0) {}

// The register behind a half-word address: upper 16 bits kept, lower 16 bits halved.
uint32_t ExtBusDevice::regOfHalf(uint32_t halfOffset) {
    return (halfOffset & 0xFFFF0000u) | ((halfOffset & 0xFFFFu) >> 1);
}

uint32_t ExtBusDevice::read(uint32_t offset, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    uint32_t value;
    if (width == 2) {
        if (!readHigh_) {
            readLatch_ = regs_[(regOfHalf(offset) % kExtBusWindowSize) / 4];
            value = readLatch_ & 0xFFFFu;
        } else {
            value = readLatch_ >> 16;
        }
        readHigh_ = !readHigh_;
    } else {
        uint32_t w = regs_[(offset % kExtBusWindowSize) / 4];
        value = width == 4 ? w : laneOf(w, offset, width);
    }
    log_.push_back({false, offset, width, value});
    return value;
}

void ExtBusDevice::write(uint32_t offset, uint32_t value, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    log_.push_back({true, offset, width, value});
    if (width == 2) {
        if (!writeHigh_) {
            writeLow_ = value & 0xFFFFu;
        } else {
            regs_[(regOfHalf(offset) % kExtBusWindowSize) / 4] = (value << 16) | writeLow_;
        }
        writeHigh_ = !writeHigh_;
        return;
    }
    uint32_t &w = regs_[(offset % kExtBusWindowSize) / 4];
    w = width == 4 ? value : withLane(w, offset, value, width);
}

uint32_t ExtBusDevice::reg(uint32_t offset) {
    std::lock_guard<std::mutex> g(mutex_);
    return regs_[(offset % kExtBusWindowSize) / 4];
}

void ExtBusDevice::setReg(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(mutex_);
    regs_[(offset % kExtBusWindowSize) / 4] = value;
}

std::vector<ExtBusDevice::Access> ExtBusDevice::log() {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
}

void ExtBusDevice::clearLog() {
    std::lock_guard<std::mutex> g(mutex_);
    log_.clear();
    readHigh_ = false;
    writeHigh_ = false;
}

SwitchChip &switchChip() {
    static SwitchChip *chip = new SwitchChip;  // outlives the bus: never destroyed
    return *chip;
}

ExtBusDevice &extBus() {
    static ExtBusDevice *dev = new ExtBusDevice;
    return *dev;
}

void attachToBoard() {
    static std::once_flag once;
    std::call_once(once, [] {
        board::mapDevice(kRegBase, kRegWindowSize, &switchChip(), "switch chip");
        board::mapDevice(kExtBusBase, kExtBusWindowSize, &extBus(), "external bus");
    });
}

}  // namespace chip
