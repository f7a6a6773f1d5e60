// The CMIC's LED processor (window 0x1000-0x1FFF) as its driver sees it: the control word (bit 0
// runs the processor), the status word, and the 256-byte program and data memories at 0x1800 and
// 0x1C00, one byte in the low 8 bits of each word (the upper bits read 0). While control bit 0 is
// 1 the status reads bit 8 (running) with the program counter (bits 0-7) at 0; the model does not
// run the program. The window's other words are plain storage.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "host/chip/cmic.h"

namespace chip {

class LedProcessor : public ChipDevice {
  public:
    static constexpr uint32_t kOffset = 0x1000u;
    static constexpr uint32_t kWindow = 0x1000u;

    explicit LedProcessor(CmicCore &cmic);
    const char *name() const override { return "LED processor"; }

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void powerOn() override;
    void cmicReset() override { powerOn(); }

  private:
    std::mutex m_;
    std::vector<uint32_t> words_;  // by word of the window
};

}  // namespace chip
