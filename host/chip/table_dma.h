// The CMIC's two table engines: table DMA copies a range of table entries into board RAM, SLAM DMA
// copies board RAM into a range of entries. Each is programmed through four CMIC words (buffer bus
// address, S-bus address of the first entry, entry count, configuration); writing the
// configuration with EN starts the transfer, which runs to its end at once over the S-bus: DONE
// rises, with ERROR when an entry address holds no table, BEATS is not the table's entry size or
// the buffer leaves board RAM (the entries before it are moved). ABORT ends a transfer that never
// finished and raises DONE. DONE of either engine is an interrupt source (TDMA_DONE, TSLAM_DONE)
// until the configuration is written again. Entries are 32-bit words in the CPU's own order in
// RAM, the first slot holding the lowest index; SLAM's ORDER bit only makes it write from the
// highest.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/chip/chip_layout.h"
#include "host/chip/device.h"

namespace chip {

class CmicCore;
class SchanEngine;

class TableEngines : public ChipDevice {
  public:
    enum Engine { kTableDma = 0, kSlam = 1 };

    // CMIC byte offsets of the engines' words.
    static constexpr uint32_t kTdmaPciAddr = layout::CMIC_TABLE_DMA_PCIMEM_START_ADDR::offset;
    static constexpr uint32_t kTdmaSbusAddr = layout::CMIC_TABLE_DMA_SBUS_START_ADDR::offset;
    static constexpr uint32_t kTdmaCount = layout::CMIC_TABLE_DMA_ENTRY_COUNT::offset;
    static constexpr uint32_t kTdmaCfg = layout::CMIC_TABLE_DMA_CFG::offset;
    static constexpr uint32_t kSlamPciAddr = layout::CMIC_SLAM_DMA_PCIMEM_START_ADDR::offset;
    static constexpr uint32_t kSlamSbusAddr = layout::CMIC_SLAM_DMA_SBUS_START_ADDR::offset;
    static constexpr uint32_t kSlamCount = layout::CMIC_SLAM_DMA_ENTRY_COUNT::offset;
    static constexpr uint32_t kSlamCfg = layout::CMIC_SLAM_DMA_CFG::offset;

    // Configuration bits (both engines).
    static constexpr uint32_t kEn = layout::CMIC_SLAM_DMA_CFG::EN.mask();
    static constexpr uint32_t kAbort = layout::CMIC_SLAM_DMA_CFG::ABORT.mask();
    static constexpr uint32_t kDone = layout::CMIC_SLAM_DMA_CFG::DONE.mask();
    static constexpr uint32_t kError = layout::CMIC_SLAM_DMA_CFG::ERROR.mask();
    static constexpr uint32_t kOrder = layout::CMIC_SLAM_DMA_CFG::ORDER.mask();  // SLAM only

    static constexpr uint32_t kTdmaDoneSource = layout::IRQ_TDMA_DONE;
    static constexpr uint32_t kTslamDoneSource = layout::IRQ_TSLAM_DONE;

    TableEngines(CmicCore &cmic, SchanEngine &sbus);
    const char *name() const override { return "table engines"; }

    // Faults: the next `count` transfers of the engine never finish (until aborted), or end at
    // once with ERROR and nothing moved.
    void hang(Engine e, int count);
    void fail(Engine e, int count);

    // What the engines saw: transfers started, ABORT writes, the configuration each last started
    // with, and whether one is running (started, never finished, not aborted).
    uint64_t transfers(Engine e);
    uint64_t aborts(Engine e);
    uint32_t lastStart(Engine e);
    bool running(Engine e);

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void setWord(uint32_t offset, uint32_t value) override;
    void powerOn() override;
    void cmicReset() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    struct Channel {
        uint32_t pci = 0, sbus = 0, count = 0, cfg = 0;
        int hang = 0, fail = 0;
        uint64_t transfers = 0, aborts = 0;
        uint32_t lastStart = 0;
        bool running = false;
    };
    void configWritten(Engine e, uint32_t value);  // with m_ held
    bool move(Engine e);                           // with m_ held
    void updateSources();                          // with m_ held
    void resetWords();                             // with m_ held

    CmicCore &cmic_;
    SchanEngine &sbus_;
    std::mutex m_;
    Channel ch_[2];
};

}  // namespace chip
