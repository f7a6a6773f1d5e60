// The test chip's XGXS core: block-banked registers and a 10 Gb/s line.
#include "host/chip/xgxs.h"

#include "host/chip/mac_xaui.h"

namespace chip {

namespace {

// Register traffic runs through bankedRead and bankedWrite, which share the last block select and
// send each access to the port's lane block or to the map of stored words. The line state comes
// from the link partner and from loopback bits in that same map.
constexpr uint16_t kId0 = 0x0143, kId1 = 0xBD90;
constexpr uint16_t kLoopback = 0x4000, kLoopbackNewer = 0x0001;  // of block 0's control

}  // namespace

XgxsCore::XgxsCore(int port) : Phy(true, true) {
    defineReg(2, kId0, 0xffff);
    defineReg(3, kId1, 0xffff);
    if (port >= 0) lanes_ = std::make_shared<XauiLanePhy>(port);
}

bool XgxsCore::laneRegister(int block, int reg) const {
    // The mask serves this match alone: 0x8020 counts as 0x0020, while banks_ is keyed by the full
    // select.
    const int b = block & 0x7fff;
    return lanes_ != nullptr && reg >= 0x10 && reg <= 0x1e &&
           (b == 0x0020 || b == 0x0030 || b == 0x00a0 || b == 0x00f0);
}

bool XgxsCore::bankedRead(int reg, uint16_t *value) {
    if (reg == 2 || reg == 3) return false;
    const int block = selected_.count(31) ? selected_[31] : 0;
    if (reg == 31) {
        *value = uint16_t(block);
        return true;
    }
    if (laneRegister(block, reg)) {
        // A write to register 31 only changes selected_, so the lane block has to be given the
        // select before each access.
        lanes_->write22(31, uint16_t(block));
        return lanes_->read22(reg, value);
    }
    auto it = banks_.find({block, reg});
    *value = it == banks_.end() ? 0 : it->second;
    // The live link replaces stored bit 0, so writing that bit never shows in a read.
    if (block == 0x0010 && reg == 8) *value = uint16_t((*value & ~1u) | (settled().link ? 1 : 0));
    return true;
}

bool XgxsCore::bankedWrite(int reg, uint16_t value) {
    if (reg == 2 || reg == 3) return false;
    if (reg == 31) {
        selected_[31] = value;
        return true;
    }
    const int block = selected_.count(31) ? selected_[31] : 0;
    if (laneRegister(block, reg)) {
        lanes_->write22(31, uint16_t(block));
        return lanes_->write22(reg, value);
    }
    banks_[{block, reg}] = value;
    return true;
}

bool XgxsCore::loopbackOn() {
    auto it = banks_.find({0, 0});
    return it != banks_.end() && (it->second & (kLoopback | kLoopbackNewer)) != 0;
}

LineState XgxsCore::resolve() {
    LineState s;
    if (partner_.kind == LinkPartner::Kind::None && !loopbackOn()) return s;
    s.link = true;
    s.speed = 10000;
    s.fullDuplex = true;
    return s;
}

}  // namespace chip
