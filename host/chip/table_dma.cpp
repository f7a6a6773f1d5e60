// The CMIC's table DMA and SLAM DMA engines.
#include "host/chip/table_dma.h"

#include <cstring>

#include "host/board/bus.h"
#include "host/chip/cmic.h"
#include "host/chip/schan.h"

namespace chip {
namespace {

namespace L = layout;
// Both configuration words have the same fields but ORDER (SLAM only: highest index first).
namespace cfgf = layout::CMIC_SLAM_DMA_CFG;
// Size of the stack buffer in move(), which refuses a larger BEATS before it copies anything.
constexpr uint32_t kEntryWordsMax = 32;

// One engine's CMIC byte offsets, and in done the interrupt source bit that its DONE raises.
struct Words {
    uint32_t pci, sbus, count, cfg, done;
};
// Indexed by Engine, as ch_ is, so the rows must keep the order of the enum: table DMA 0, SLAM 1.
constexpr Words kWords[2] = {
    {TableEngines::kTdmaPciAddr, TableEngines::kTdmaSbusAddr, TableEngines::kTdmaCount,
     TableEngines::kTdmaCfg, L::IRQ_TDMA_DONE},
    {TableEngines::kSlamPciAddr, TableEngines::kSlamSbusAddr, TableEngines::kSlamCount,
     TableEngines::kSlamCfg, L::IRQ_TSLAM_DONE},
};
// The code below decodes both configuration words through cfgf, so the build stops if DONE or
// BEATS sit at different bits in the two.
static_assert(L::CMIC_TABLE_DMA_CFG::DONE.bp == cfgf::DONE.bp &&
                  L::CMIC_TABLE_DMA_CFG::BEATS.bp == cfgf::BEATS.bp,
              "the two configurations share their layout");

}  // namespace

TableEngines::TableEngines(CmicCore &cmic, SchanEngine &sbus) : cmic_(cmic), sbus_(sbus) {
    for (const Words &w : kWords) {
        for (uint32_t off : {w.pci, w.sbus, w.count, w.cfg}) cmic.map(off, 4, this);
    }
    std::lock_guard<std::mutex> g(m_);
    resetWords();
}

// Sets just the four programmed words of each engine. Armed faults, the counters and lastStart are
// left to the caller, which is what separates a CMIC reset from a power-on.
void TableEngines::resetWords() {
    for (int e = 0; e < 2; ++e) {
        ch_[e].pci = cmicResetValue(kWords[e].pci);
        ch_[e].sbus = cmicResetValue(kWords[e].sbus);
        ch_[e].count = cmicResetValue(kWords[e].count);
        ch_[e].cfg = cmicResetValue(kWords[e].cfg);
    }
    updateSources();
}

void TableEngines::powerOn() {
    std::lock_guard<std::mutex> g(m_);
    // A fresh Channel also drops armed faults, counters and the running flag; resetWords() must
    // follow, as it would otherwise leave zeros where a reset value differs.
    for (int e = 0; e < 2; ++e) ch_[e] = Channel();
    resetWords();
}

void TableEngines::cmicReset() {
    // The words return to their reset values; what the engines saw stays.
    std::lock_guard<std::mutex> g(m_);
    resetWords();
}

uint32_t TableEngines::readWord(uint32_t offset) {
    std::lock_guard<std::mutex> g(m_);
    for (int e = 0; e < 2; ++e) {
        const Words &w = kWords[e];
        if (offset == w.pci) return ch_[e].pci;
        if (offset == w.sbus) return ch_[e].sbus;
        if (offset == w.count) return ch_[e].count;
        if (offset == w.cfg) return ch_[e].cfg;
    }
    return 0;
}

// The address and count words are just stored. The configuration write acts on what they hold at
// that moment, so they have to be programmed before it.
void TableEngines::writeWord(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    for (int e = 0; e < 2; ++e) {
        const Words &w = kWords[e];
        if (offset == w.pci) ch_[e].pci = value;
        if (offset == w.sbus) ch_[e].sbus = value;
        if (offset == w.count) ch_[e].count = value;
        if (offset == w.cfg) {
            configWritten(Engine(e), value);
            // Driven once, after the transfer has ended: a restart that clears DONE and sets it
            // again shows the interrupt source its final state alone.
            updateSources();
        }
    }
}

// Stores the raw value, DONE and ERROR included, and starts no transfer even with EN set; the
// interrupt sources still follow the stored DONE bits.
void TableEngines::setWord(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    for (int e = 0; e < 2; ++e) {
        const Words &w = kWords[e];
        if (offset == w.pci) ch_[e].pci = value;
        if (offset == w.sbus) ch_[e].sbus = value;
        if (offset == w.count) ch_[e].count = value;
        if (offset == w.cfg) ch_[e].cfg = value;
    }
    updateSources();
}

// Recomputes both sources from the stored DONE bits, so it has to run after each change of a cfg
// word.
void TableEngines::updateSources() {
    uint32_t pending = 0;
    for (int e = 0; e < 2; ++e) {
        if (ch_[e].cfg & cfgf::DONE.mask()) pending |= kWords[e].done;
    }
    cmic_.driveSources(L::IRQ_TDMA_DONE | L::IRQ_TSLAM_DONE, pending);
}

// Moves the whole range; false at the first entry that cannot be moved.
bool TableEngines::move(Engine e) {
    const Channel &c = ch_[e];
    uint32_t beats = cfgf::BEATS.get(c.cfg);
    uint32_t count = L::CMIC_TABLE_DMA_ENTRY_COUNT::COUNT.get(c.count);
    // Tested before BEATS, so an empty range succeeds whatever entry size is programmed.
    if (count == 0) return true;
    if (beats == 0 || beats > kEntryWordsMax) return false;
    uint32_t bytes = beats * 4;
    bool descending = e == kSlam && cfgf::ORDER.get(c.cfg);
    // The whole range moves inside one withBus call, with m_ already held: the lock order is m_,
    // then the bus.
    return sbus_.withBus([&](SbusBlocks &blocks) {
        uint32_t entry[kEntryWordsMax];
        for (uint32_t n = 0; n < count; ++n) {
            // With count 4 and ORDER set, n = 0, 1, 2, 3 gives i = 3, 2, 1, 0. The same i picks
            // the RAM slot and the table entry, so the order never changes where an entry lands.
            uint32_t i = descending ? count - 1 - n : n;
            // 64-bit, so that a buffer near the top of the address space cannot wrap to low RAM:
            // 0xfffffff0 with i = 1 and 16-byte entries gives 0x100000000, which the next line
            // turns into a null slot.
            uint64_t at = uint64_t(c.pci) + uint64_t(i) * bytes;
            void *slot = at + bytes <= 0xffffffffull ? ram_phys_to_uncached(uint32_t(at)) : nullptr;
            if (slot == nullptr || !ram_contains(slot, bytes)) return false;
            if (e == kTableDma) {
                // Read into the local buffer first: when the table read fails, this entry's RAM
                // slot keeps its old contents.
                if (!blocks.tableEntry(c.sbus + i, entry, int(beats))) return false;
                std::memcpy(slot, entry, bytes);
            } else {
                std::memcpy(entry, slot, bytes);
                if (!blocks.setTableEntry(c.sbus + i, entry, int(beats))) return false;
            }
        }
        return true;
    });
}

// Decides in a fixed order: ABORT, EN clear, armed hang, armed failure, real transfer. The caller
// updates the interrupt sources afterwards.
void TableEngines::configWritten(Engine e, uint32_t value) {
    Channel &c = ch_[e];
    const uint32_t done = cfgf::DONE.mask(), error = cfgf::ERROR.mask();
    // DONE and ERROR belong to the engine.
    c.cfg = value & ~(done | error);
    // Comes before EN, so a write with both bits starts nothing. DONE rises and the abort is
    // counted even when no transfer was running.
    if (cfgf::ABORT.get(value)) {
        ++c.aborts;
        c.running = false;
        c.cfg |= done;
        return;
    }
    // A write without EN leaves DONE and ERROR clear, which is how software acknowledges a
    // finished transfer and lowers its interrupt.
    if (!cfgf::EN.get(value)) {
        c.running = false;
        return;
    }
    // Counted ahead of the fault checks, so hung and failed starts are included.
    ++c.transfers;
    c.lastStart = c.cfg;
    // A hang is used up before a failure: with one of each armed, the first start hangs and the
    // second ends with ERROR.
    if (c.hang > 0) {
        --c.hang;
        c.running = true;
        return;
    }
    c.running = false;
    if (c.fail > 0) {
        --c.fail;
        c.cfg |= done | error;
        return;
    }
    // DONE rises either way; ERROR alone tells a transfer that stopped early from a complete one.
    c.cfg |= move(e) ? done : done | error;
}

// Replaces the armed number, it does not add to it; 0 disarms the fault.
void TableEngines::hang(Engine e, int count) {
    std::lock_guard<std::mutex> g(m_);
    ch_[e].hang = count;
}

void TableEngines::fail(Engine e, int count) {
    std::lock_guard<std::mutex> g(m_);
    ch_[e].fail = count;
}

uint64_t TableEngines::transfers(Engine e) {
    std::lock_guard<std::mutex> g(m_);
    return ch_[e].transfers;
}

uint64_t TableEngines::aborts(Engine e) {
    std::lock_guard<std::mutex> g(m_);
    return ch_[e].aborts;
}

uint32_t TableEngines::lastStart(Engine e) {
    std::lock_guard<std::mutex> g(m_);
    return ch_[e].lastStart;
}

bool TableEngines::running(Engine e) {
    std::lock_guard<std::mutex> g(m_);
    return ch_[e].running;
}

void TableEngines::clearFaults() {
    std::lock_guard<std::mutex> g(m_);
    // Affects later starts. A transfer that already hangs stays running until the configuration is
    // written again.
    for (Channel &c : ch_) c.hang = c.fail = 0;
}

std::vector<FaultWord> TableEngines::faultWords() {
    struct Kind {
        const char *word;
        Engine engine;
        bool hang;
        const char *help;
    };
    static constexpr Kind kKinds[] = {
        {"tdma-hang", kTableDma, true, "the next N table DMA transfers (default 1) never finish"},
        {"tdma-error", kTableDma, false, "the next N table DMA transfers end at once with ERROR"},
        {"tslam-hang", kSlam, true, "the next N SLAM DMA transfers (default 1) never finish"},
        {"tslam-error", kSlam, false, "the next N SLAM DMA transfers end at once with ERROR"},
    };
    std::vector<FaultWord> out;
    for (const Kind &k : kKinds) {
        // The handler keeps this, so the returned words must not outlive the engines. It runs
        // without m_, which hang() and fail() take themselves.
        out.push_back({k.word, "[N]", k.help,
                       [this, k](const std::vector<std::string> &a) -> std::optional<std::string> {
                           std::optional<int> n = countArgument(a);
                           // An argument countArgument() rejects arms nothing, and the empty
                           // result reports that to the caller.
                           if (!n) return std::nullopt;
                           if (k.hang) {
                               hang(k.engine, *n);
                           } else {
                               fail(k.engine, *n);
                           }
                           return std::string(k.word) + " " + std::to_string(*n);
                       }});
    }
    return out;
}

}  // namespace chip
