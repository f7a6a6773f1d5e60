/*
 * Backs the CMIC window with one stored 32-bit word per four bytes, shared by reads, writes and
 * reset under one mutex. The status word is the exception: each read derives it from control bit
 * 0, and a write to it is dropped.
 */
#include "host/chip/led.h"

namespace chip {

namespace {

constexpr uint32_t kCtrl = 0x1000u, kStatus = 0x1004u, kProgram = 0x1800u;
constexpr uint32_t kRunning = 0x100u;

}  // namespace

LedProcessor::LedProcessor(CmicCore &cmic) : words_(kWindow / 4, 0) {
    cmic.map(kOffset, kWindow, this);
}

uint32_t LedProcessor::readWord(uint32_t offset) {
    std::lock_guard<std::mutex> g(m_);
    // Offsets align down: 0x1803 gives index (0x1800 - 0x1000) / 4 = 512.
    const uint32_t at = offset % CmicCore::kWindowSize & ~3u;
    if (at == kStatus) return (words_[(kCtrl - kOffset) / 4] & 1u) ? kRunning : 0u;
    return words_[(at - kOffset) / 4];
}

void LedProcessor::writeWord(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    const uint32_t at = offset % CmicCore::kWindowSize & ~3u;
    if (at == kStatus) return;
    // The two memories keep a byte a word.
    words_[(at - kOffset) / 4] = at >= kProgram ? value & 0xffu : value;
}

void LedProcessor::powerOn() {
    std::lock_guard<std::mutex> g(m_);
    for (uint32_t &w : words_) w = 0;
}

}  // namespace chip
