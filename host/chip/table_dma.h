// The CMIC's two table engines: table DMA copies a range of table entries into board RAM, SLAM DMA
// copies board RAM into a range of entries. Each is programmed through four CMIC words (buffer bus
// address, S-bus address of the first entry, entry count, configuration); writing the
// configuration with EN starts the transfer, which runs to its end at once: DONE rises, with ERROR
// when an entry address holds no table, BEATS is not the table's entry size or the buffer leaves
// board RAM (the entries before it are moved). ABORT ends a transfer that never finished and
// raises DONE. DONE of either engine is an interrupt source (TDMA_DONE, TSLAM_DONE) until the
// configuration is written again. Entries are 32-bit words in the CPU's own order in RAM, the
// first slot holding the lowest index; SLAM's ORDER bit only makes it write from the highest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chip {

class SbusBlocks;

class TableEngines {
  public:
    enum Engine { kTableDma = 0, kSlam = 1 };

    // CMIC byte offsets of the engines' words.
    static constexpr uint32_t kTdmaPciAddr = 0x420;
    static constexpr uint32_t kTdmaSbusAddr = 0x424;
    static constexpr uint32_t kTdmaCount = 0x428;
    static constexpr uint32_t kTdmaCfg = 0x42c;
    static constexpr uint32_t kSlamPciAddr = 0x440;
    static constexpr uint32_t kSlamSbusAddr = 0x444;
    static constexpr uint32_t kSlamCount = 0x448;
    static constexpr uint32_t kSlamCfg = 0x44c;

    // Configuration bits (both engines).
    static constexpr uint32_t kEn = 1u << 0;
    static constexpr uint32_t kAbort = 1u << 1;
    static constexpr uint32_t kDone = 1u << 2;
    static constexpr uint32_t kError = 1u << 3;
    static constexpr uint32_t kOrder = 1u << 21;  // SLAM only: highest index first

    static constexpr uint32_t kTdmaDoneSource = 0x20000000u;
    static constexpr uint32_t kTslamDoneSource = 0x40000000u;

    // True for the configuration words the engines own.
    static bool isConfig(uint32_t offset) { return offset == kTdmaCfg || offset == kSlamCfg; }

    // A write of `value` to an engine's configuration word (`regs` the CMIC words by index, with
    // the chip's lock held): stores it, runs or aborts the transfer and sets DONE and ERROR.
    void configWritten(uint32_t offset, uint32_t value, std::vector<uint32_t> &regs,
                       SbusBlocks &sbus);
    // The interrupt sources the engines hold pending now.
    uint32_t irqSources(const std::vector<uint32_t> &regs) const;

    // Faults: the next `count` transfers of the engine never finish (until aborted), or end at
    // once with ERROR and nothing moved.
    void hang(Engine e, int count) { hang_[e] = count; }
    void fail(Engine e, int count) { fail_[e] = count; }
    void clear();

    // What the engines saw: transfers started, ABORT writes, the configuration each last started
    // with, and whether one is running (started, never finished, not aborted).
    uint64_t transfers(Engine e) const { return transfers_[e]; }
    uint64_t aborts(Engine e) const { return aborts_[e]; }
    uint32_t lastStart(Engine e) const { return lastStart_[e]; }
    bool running(Engine e) const { return running_[e]; }

  private:
    bool move(Engine e, const std::vector<uint32_t> &regs, SbusBlocks &sbus);

    int hang_[2] = {0, 0};
    int fail_[2] = {0, 0};
    uint64_t transfers_[2] = {0, 0};
    uint64_t aborts_[2] = {0, 0};
    uint32_t lastStart_[2] = {0, 0};
    bool running_[2] = {false, false};
};

// The words of "chip-fault" that name a table engine or table storage fault ("tdma-hang",
// "tdma-error", "tslam-hang", "tslam-error", "table-stuck", "table-bad"): the answer, or an empty
// string when the words are not about them.
std::string tableFaultCommand(const std::vector<std::string> &words);

}  // namespace chip
