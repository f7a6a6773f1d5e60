// The packet DMA engine's place on the register window. Today it owns CMIC_DMA_STAT, which takes
// bit commands: per channel c the enable (CHc_DMA_EN), chain done and descriptor done latches
// (CHc_CHAIN_DONE, CHc_DESC_DONE) and the statistics DMA done latch (STATS_DMA_ITER_DONE), each
// latch driving its interrupt source. The engine's descriptors, channels and rings in board RAM
// (CMIC_DMA_CTRL, CMIC_DMA_DESC0-3) join it with the packet DMA work; until then those words are
// the CMIC core's plain storage.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/chip/device.h"

namespace chip {

class CmicCore;

class PacketDma : public ChipDevice {
  public:
    explicit PacketDma(CmicCore &cmic);
    const char *name() const override { return "packet DMA"; }

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void setWord(uint32_t offset, uint32_t value) override;
    void powerOn() override { cmicReset(); }
    void cmicReset() override;

  private:
    void updateSources();  // with m_ held

    CmicCore &cmic_;
    std::mutex m_;
    uint32_t stat_ = 0;  // CMIC_DMA_STAT
};

}  // namespace chip
