// The packet DMA engine's status word and its latches.
#include "host/chip/packet_dma.h"

#include "host/chip/chip_layout.h"
#include "host/chip/cmic.h"

namespace chip {
namespace {

namespace L = layout;

uint32_t sourceMask() {
    uint32_t mask = 0;
    for (const L::Latch &l : L::latches) {
        if (l.offset == L::CMIC_DMA_STAT::offset) mask |= l.source;
    }
    return mask;
}

}  // namespace

PacketDma::PacketDma(CmicCore &cmic) : cmic_(cmic) {
    cmic.map(L::CMIC_DMA_STAT::offset, 4, this);
    cmicReset();
}

void PacketDma::cmicReset() {
    std::lock_guard<std::mutex> g(m_);
    stat_ = cmicResetValue(L::CMIC_DMA_STAT::offset);
    updateSources();
}

uint32_t PacketDma::readWord(uint32_t) {
    std::lock_guard<std::mutex> g(m_);
    return stat_;
}

void PacketDma::writeWord(uint32_t, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    stat_ = bitCommand(stat_, value);
    updateSources();
}

void PacketDma::setWord(uint32_t, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    stat_ = value;
    updateSources();
}

void PacketDma::updateSources() {
    uint32_t pending = 0;
    for (const L::Latch &l : L::latches) {
        if (l.offset == L::CMIC_DMA_STAT::offset && (stat_ >> l.bit & 1u)) pending |= l.source;
    }
    static const uint32_t mask = sourceMask();
    cmic_.driveSources(mask, pending);
}

}  // namespace chip
