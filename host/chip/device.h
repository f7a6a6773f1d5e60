// The devices of the switch chip. Each block of the chip is a device that owns its state and its
// lock and registers on the chip's register window (host/chip/cmic.h) the way the board's devices
// register on the board's bus. Devices meet only where blocks of the real chip do: the interrupt
// sources of CMIC_IRQ_STAT, the register window, the S-bus to the blocks' registers and tables
// (host/chip/schan.h) and board RAM.
//
// A device breaks in the ways its fault words say: each device lists its own, and the control
// channel's "chip-fault" command, its usage and the README's fault-word table are made from them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/chip/chip_layout.h"

namespace chip {

// A fault or control word of "chip-fault": the word, the synopsis of its arguments ("" for none),
// what it does, and its handler. The handler gets the words after the fault word and answers;
// nullopt when they do not fit the synopsis (the command then answers with its usage).
struct FaultWord {
    std::string word;
    std::string arguments;
    std::string help;
    std::function<std::optional<std::string>(const std::vector<std::string> &args)> handler;
};

// A device on the register window. Offsets are byte offsets in the window. A device of plain
// 32-bit registers implements readWord and writeWord: the window gives narrower accesses the lanes
// of the word as memory would hold them in the CPU's order, and a narrower write merges into the
// word it reads. A device with its own rules for narrow accesses overrides read and write.
class ChipDevice {
  public:
    virtual ~ChipDevice() = default;
    virtual const char *name() const = 0;

    // Plain 32-bit registers: the window reaches them through readWord and writeWord. False for a
    // device that takes accesses of any width itself (read and write).
    virtual bool wordRegisters() const { return true; }
    virtual uint32_t read(uint32_t offset, int width);
    virtual void write(uint32_t offset, uint32_t value, int width);
    // A whole word at a word offset; reading has no side effect.
    virtual uint32_t readWord(uint32_t) { return 0; }
    virtual void writeWord(uint32_t, uint32_t) {}
    // The host's view: stores the word as it is, without the behaviour of a write (a bit
    // command, a start); the sources it drives follow.
    virtual void setWord(uint32_t offset, uint32_t value) { writeWord(offset, value); }

    // The chip's power-on state: registers at their reset values, no fault, nothing running.
    virtual void powerOn() {}
    // The CMIC soft reset (RESET_CPS of CMIC_CONFIG): the device's CMIC words at their reset
    // values.
    virtual void cmicReset() {}

    virtual std::vector<FaultWord> faultWords() { return {}; }
    // Ends every fault of its words (what an injection latched stays, as the chip keeps it).
    virtual void clearFaults() {}
};

// The CMIC word's reset value from the chip description (0 for a word it does not name).
uint32_t cmicResetValue(uint32_t offset);

// The bytes of a 32-bit register as memory would hold them in the CPU's order: a narrower access
// takes its lane from there, so the same words are right on either host.
uint32_t laneOf(uint32_t word, uint32_t offset, int width);
uint32_t withLane(uint32_t word, uint32_t offset, uint32_t value, int width);

// A register written with bit commands (CMIC_SCHAN_CTRL, CMIC_DMA_STAT): BIT_POS names the bit,
// BIT_VAL its new value (the same fields in both registers). Inline: every S-channel operation
// writes two.
inline uint32_t bitCommand(uint32_t reg, uint32_t value) {
    namespace ctrl = layout::CMIC_SCHAN_CTRL;
    uint32_t bit = 1u << ctrl::BIT_POS.get(value);
    return ctrl::BIT_VAL.get(value) ? reg | bit : reg & ~bit;
}
// Whether a bit command sets bit `bit`.
inline bool setsBit(uint32_t value, uint32_t bit) {
    namespace ctrl = layout::CMIC_SCHAN_CTRL;
    return ctrl::BIT_VAL.get(value) && ctrl::BIT_POS.get(value) == bit;
}

// The argument parsers of fault words: a count (default 1 when absent, at most 0x7fffffff) as the
// only argument, and a list of numbers each at most `max`.
std::optional<int> countArgument(const std::vector<std::string> &args);
bool numberArguments(const std::vector<std::string> &args, size_t count, uint32_t *out,
                     uint32_t max);

}  // namespace chip
