// The CMIC's table DMA and SLAM DMA engines.
#include "host/chip/table_dma.h"

#include <cstring>

#include "host/board/bus.h"
#include "host/chip/chip.h"
#include "host/chip/sbus.h"

namespace chip {
namespace {

constexpr uint32_t kBeatsShift = 16;
constexpr uint32_t kBeatsMask = 0x1fu;
constexpr uint32_t kCountMask = 0xffffffu;
constexpr uint32_t kEntryWordsMax = 32;

struct Words {
    uint32_t pci, sbus, count, cfg;
};
constexpr Words kWords[2] = {
    {TableEngines::kTdmaPciAddr, TableEngines::kTdmaSbusAddr, TableEngines::kTdmaCount,
     TableEngines::kTdmaCfg},
    {TableEngines::kSlamPciAddr, TableEngines::kSlamSbusAddr, TableEngines::kSlamCount,
     TableEngines::kSlamCfg},
};

}  // namespace

void TableEngines::clear() {
    for (int e = 0; e < 2; ++e) {
        hang_[e] = 0;
        fail_[e] = 0;
    }
}

// Moves the whole range; false at the first entry that cannot be moved.
bool TableEngines::move(Engine e, const std::vector<uint32_t> &regs, SbusBlocks &sbus) {
    const Words &w = kWords[e];
    uint32_t cfg = regs[w.cfg / 4];
    uint32_t beats = (cfg >> kBeatsShift) & kBeatsMask;
    uint32_t count = regs[w.count / 4] & kCountMask;
    uint32_t phys = regs[w.pci / 4];
    uint32_t sbusAddr = regs[w.sbus / 4];
    if (count == 0) return true;
    if (beats == 0 || beats > kEntryWordsMax) return false;
    uint32_t bytes = beats * 4;
    bool descending = e == kSlam && (cfg & kOrder) != 0;
    uint32_t entry[kEntryWordsMax];
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t i = descending ? count - 1 - n : n;
        uint64_t at = uint64_t(phys) + uint64_t(i) * bytes;
        void *slot = at + bytes <= 0xffffffffull ? ram_phys_to_uncached(uint32_t(at)) : nullptr;
        if (slot == nullptr || !ram_contains(slot, bytes)) return false;
        if (e == kTableDma) {
            if (!sbus.tableEntry(sbusAddr + i, entry, int(beats))) return false;
            std::memcpy(slot, entry, bytes);
        } else {
            std::memcpy(entry, slot, bytes);
            if (!sbus.setTableEntry(sbusAddr + i, entry, int(beats))) return false;
        }
    }
    return true;
}

void TableEngines::configWritten(uint32_t offset, uint32_t value, std::vector<uint32_t> &regs,
                                 SbusBlocks &sbus) {
    Engine e = offset == kTdmaCfg ? kTableDma : kSlam;
    uint32_t &cfg = regs[offset / 4];
    // DONE and ERROR belong to the engine.
    cfg = value & ~(kDone | kError);
    if (value & kAbort) {
        ++aborts_[e];
        running_[e] = false;
        cfg |= kDone;
        return;
    }
    if ((value & kEn) == 0) {
        running_[e] = false;
        return;
    }
    ++transfers_[e];
    lastStart_[e] = cfg;
    if (hang_[e] > 0) {
        --hang_[e];
        running_[e] = true;
        return;
    }
    running_[e] = false;
    if (fail_[e] > 0) {
        --fail_[e];
        cfg |= kDone | kError;
        return;
    }
    cfg |= move(e, regs, sbus) ? kDone : kDone | kError;
}

uint32_t TableEngines::irqSources(const std::vector<uint32_t> &regs) const {
    uint32_t s = 0;
    if (regs[kTdmaCfg / 4] & kDone) s |= kTdmaDoneSource;
    if (regs[kSlamCfg / 4] & kDone) s |= kTslamDoneSource;
    return s;
}

std::string tableFaultCommand(const std::vector<std::string> &words) {
    struct EngineWord {
        const char *word;
        TableEngines::Engine engine;
        bool hang;
    };
    static constexpr EngineWord kEngineWords[] = {
        {"tdma-hang", TableEngines::kTableDma, true},
        {"tdma-error", TableEngines::kTableDma, false},
        {"tslam-hang", TableEngines::kSlam, true},
        {"tslam-error", TableEngines::kSlam, false},
    };
    const std::string error = "error: ";
    SwitchChip &chip = switchChip();
    const std::string &what = words[1];
    for (const EngineWord &w : kEngineWords) {
        if (what != w.word) continue;
        uint32_t count = 1;
        if (words.size() > 3 ||
            (words.size() == 3 && (!parseNumber(words[2], &count) || count > 0x7fffffffu))) {
            return error;
        }
        if (w.hang) {
            chip.tableEngineHang(w.engine, int(count));
        } else {
            chip.tableEngineFail(w.engine, int(count));
        }
        return what + " " + std::to_string(count);
    }
    uint32_t addr = 0, bit = 0, value = 0;
    if (what == "table-stuck") {
        if (words.size() != 5 || !parseNumber(words[2], &addr) || !parseNumber(words[3], &bit) ||
            bit > 0xffff || !parseNumber(words[4], &value) || value > 1 ||
            !chip.stickTableBit(addr, int(bit), value != 0)) {
            return error;
        }
        return "table-stuck " + words[2] + " bit " + words[3] + " at " + words[4];
    }
    if (what == "table-bad") {
        if (words.size() != 3 || !parseNumber(words[2], &addr) || !chip.badTableCell(addr)) {
            return error;
        }
        return "table-bad " + words[2];
    }
    return "";
}

}  // namespace chip
