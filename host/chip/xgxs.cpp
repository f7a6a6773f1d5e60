// The test chip's XGXS core: block-banked registers and a 10 Gb/s line.
#include "host/chip/xgxs.h"

namespace chip {

namespace {

constexpr uint16_t kId0 = 0x0143, kId1 = 0xBD90;

}  // namespace

XgxsCore::XgxsCore() : Phy(true, true) {
    defineReg(2, kId0, 0xffff);
    defineReg(3, kId1, 0xffff);
}

bool XgxsCore::bankedRead(int reg, uint16_t *value) {
    if (reg == 2 || reg == 3) return false;
    const int block = selected_.count(31) ? selected_[31] : 0;
    if (reg == 31) {
        *value = uint16_t(block);
        return true;
    }
    auto it = banks_.find({block, reg});
    *value = it == banks_.end() ? 0 : it->second;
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
    banks_[{block, reg}] = value;
    return true;
}

LineState XgxsCore::resolve() {
    LineState s;
    if (partner_.kind == LinkPartner::Kind::None) return s;
    s.link = true;
    s.speed = 10000;
    s.fullDuplex = true;
    return s;
}

}  // namespace chip
