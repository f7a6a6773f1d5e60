// The statistics DMA engine: its words, its passes over the counter registers and its faults.
#include "host/chip/stat_dma.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "host/board/bus.h"
#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "host/chip/cmic.h"
#include "host/chip/packet_dma.h"
#include "host/chip/schan.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;

// Copies the chip's counters into target memory, one block of 8-byte entries per enabled port.
// Writing the setup word with EN set queues a pass, which runs at the end of the writing task's
// access or else on the engine's own thread, through takePass either way. pass() turns the
// configuration words into a plan of addresses and counter slots, reuses it while nothing changed,
// and reports through the CMIC_DMA_STAT bits of dmaStat_. m_ guards the words and counts and is
// released before the bus or the status word is touched.
constexpr uint32_t kActive = L::CMIC_DMA_STAT::STATS_DMA_ACTIVE.bit();
constexpr uint32_t kError = L::CMIC_DMA_STAT::STATS_DMA_ERROR.bit();
constexpr uint32_t kDone =
    L::CMIC_DMA_STAT::STATS_DMA_OPN_COMPLETE.bit() | L::CMIC_DMA_STAT::STATS_DMA_ITER_DONE.bit();

// The words the engine owns: [offset, offset + bytes).
struct Range {
    uint32_t offset, bytes;
};
// Used both to map the words and to reset them, so a range added here gets both. Sizes are in
// bytes and must be whole words, as the reset steps by 4.
constexpr Range kRanges[] = {
    {L::CMIC_STAT_DMA_ADDR::offset, 12},
    {L::CMIC_STAT_DMA_PORT_TYPE_MAP::offset, 4},
    {L::CMIC_STAT_DMA_ING_STATS_CFG::offset, 12},
    {L::CMIC_STAT_DMA_BLKNUM_MAP_7_0::offset, 32},
    {L::CMIC_STAT_DMA_PORTNUM_MAP_3_0::offset, 64},
    {L::CMIC_STAT_DMA_PORTS_HI::offset, 8},
};

// The top byte of a register's offset holds its pipeline stage. It is stripped from the described
// offset, and plan() puts in the stage taken from the configuration.
constexpr uint32_t kStageBits = 0xff000000u;

}  // namespace

StatDma::StatDma(CmicCore &cmic, SchanEngine &sbus, PacketDma &dmaStat)
    : cmic_(cmic), sbus_(sbus), dmaStat_(dmaStat) {
    for (const Range &r : kRanges) cmic.map(r.offset, r.bytes, this);
    // The order of desc::counters within a block type becomes the order of the entries in memory.
    for (int c = 0; c < desc::counterCount; ++c) {
        const desc::Counter &ctr = desc::counters[c];
        for (int r = 0; r < desc::registerCount; ++r) {
            const desc::Register &reg = desc::registers[r];
            if (std::strcmp(reg.name, ctr.name) != 0) continue;
            Kind k{reg.offset & ~kStageBits};
            if (ctr.blockType == L::BLOCK_IPIPE) ing_.push_back(k);
            if (ctr.blockType == L::BLOCK_EPIPE) egr_.push_back(k);
            if (ctr.blockType == L::BLOCK_GPORT) gmac_.push_back(k);
            // Both port types share one list, which plan() uses for ports marked in the type map.
            if (ctr.blockType == L::BLOCK_XPORT || ctr.blockType == L::BLOCK_GXPORT)
                xmac_.push_back(k);
            break;
        }
    }
    powerOn();
    // Started last, when the words and counts that run() reads are set up.
    thread_ = std::thread([this] { run(); });
}

StatDma::~StatDma() {
    std::unique_lock<std::mutex> lk(m_);
    stop_ = true;
    cv_.notify_all();
    // The wait gives m_ up, so that run() can see stop_, set exited_ and signal back on idleCv_.
    bool ended = idleCv_.wait_for(lk, std::chrono::milliseconds(200), [&] { return exited_; });
    lk.unlock();
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void StatDma::cmicReset() {
    std::lock_guard<std::mutex> g(m_);
    regs_.clear();
    for (const Range &r : kRanges) {
        for (uint32_t off = r.offset; off < r.offset + r.bytes; off += 4) {
            regs_[off] = cmicResetValue(off);
        }
    }
    // Drops the passes still queued. One already taken goes on, since it works from its own copy
    // of the words.
    pending_ = 0;
}

void StatDma::powerOn() {
    {
        // The scope ends before cmicReset, which takes m_ itself; the mutex is not recursive.
        std::lock_guard<std::mutex> g(m_);
        hang_ = error_ = 0;
        activeStuck_ = false;
        passes_ = 0;
    }
    cmicReset();
}

// Called with m_ held. A word that is not in the map reads as 0.
uint32_t StatDma::word(uint32_t offset) {
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

uint32_t StatDma::readWord(uint32_t offset) {
    std::lock_guard<std::mutex> g(m_);
    return word(offset);
}

void StatDma::setWord(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    regs_[offset] = value;
}

void StatDma::writeWord(uint32_t offset, uint32_t value) {
    {
        std::lock_guard<std::mutex> g(m_);
        regs_[offset] = value;
        if (offset != L::CMIC_STAT_DMA_SETUP::offset || !L::CMIC_STAT_DMA_SETUP::EN.get(value)) {
            return;
        }
        // Counted, not flagged: two enabling writes before a pass starts ask for two passes. m_ is
        // released before the hand-off because workHere locks it.
        ++pending_;
    }
    // Started by a task's access: the pass runs on its thread at the access's end, and the
    // interrupt it raises is taken there, with no host thread hand-off; else on the engine's.
    if (!host::runAtAccessEnd([this] { workHere(); }, [this] { cv_.notify_all(); })) {
        cv_.notify_all();
    }
}

void StatDma::workHere() {
    std::unique_lock<std::mutex> lk(m_);
    // The engine's thread has taken the pass, or takes it when its own ends.
    while (!stop_ && pending_ > 0 && !busy_) takePass(lk, true);
}

void StatDma::run() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        cv_.wait(lk, [&] { return stop_ || pending_ > 0; });
        // Tested before any pass is taken, so stopping drops what is still queued.
        if (stop_) {
            exited_ = true;
            idleCv_.notify_all();
            return;
        }
        takePass(lk, false);
    }
}

// Entered and left with lk held. The pass is taken off the count before m_ is released, so no
// other thread takes the same one, and busy_ keeps settle() from seeing an empty queue as idle
// while it runs.
void StatDma::takePass(std::unique_lock<std::mutex> &lk, bool atAccessEnd) {
    --pending_;
    busy_ = true;
    lk.unlock();
    // At an access's end interrupts are already excluded.
    if (atAccessEnd) {
        pass();
    } else {
        host::excludeInterrupts([this] { pass(); });
    }
    lk.lock();
    busy_ = false;
    // Hung passes count too: the number tells how many ran, not how many reported completion.
    ++passes_;
    lastThread_ = std::this_thread::get_id();
    idleCv_.notify_all();
}

// Looks the counters up once, so that later passes just copy. Runs with the bus held and reads
// planRegs_, the copy made by pass(), because m_ is not held here.
void StatDma::plan(SbusBlocks &b) {
    auto r = [this](uint32_t offset) {
        auto it = planRegs_.find(offset);
        return it == planRegs_.end() ? 0u : it->second;
    };
    namespace I = L::CMIC_STAT_DMA_ING_STATS_CFG;
    namespace E = L::CMIC_STAT_DMA_EGR_STATS_CFG;
    namespace M = L::CMIC_STAT_DMA_MAC_STATS_CFG;
    uint32_t ing = r(I::offset), egr = r(E::offset), mac = r(M::offset);
    uint32_t ports[2] = {r(L::CMIC_STAT_DMA_PORTS::offset), r(L::CMIC_STAT_DMA_PORTS_HI::offset)};
    uint32_t wide[2] = {r(L::CMIC_STAT_DMA_PORT_TYPE_MAP::offset),
                        r(L::CMIC_STAT_DMA_PORT_TYPE_MAP_HI::offset)};
    uint32_t addr = r(L::CMIC_STAT_DMA_ADDR::offset);
    int cpuPort = int(M::CPU_STATS_PORT_NUM.get(mac));

    auto address = [](uint32_t stage, uint32_t blk, uint32_t pf, uint32_t offset) {
        return offset | stage << 24 | L::SBUS_ADDRESS::BLOCK.put(blk) |
               L::SBUS_ADDRESS::PORT.put(pf);
    };
    plan_.clear();
    planSlots_.clear();
    for (int p = 0; p < 64; ++p) {
        // Port 33, for example, is bit 1 of the second word.
        if (!(ports[p / 32] >> (p % 32) & 1u)) continue;
        // An index, not a pointer: planSlots_ may move in memory as it grows.
        const size_t first = planSlots_.size();
        auto take = [&](const std::vector<Kind> &kinds, uint32_t count, uint32_t stage,
                        uint32_t blk, uint32_t pf) {
            // The configured count rules, not the number of known counters. Places beyond the list
            // get null and are written as 0, so the next group still starts where the
            // configuration puts it.
            for (uint32_t k = 0; k < count; ++k) {
                planSlots_.push_back(k < kinds.size()
                                         ? b.registerAt(address(stage, blk, pf, kinds[k].offset))
                                         : nullptr);
            }
        };
        take(ing_, I::ING_STAT_COUNTERS_NUM.get(ing), I::ING_STATS_PIPELINE_STAGE_NUM.get(ing),
             I::ING_ETH_BLK_NUM.get(ing), uint32_t(p));
        take(egr_, E::EGR_STAT_COUNTERS_NUM.get(egr), E::EGR_STATS_PIPELINE_STAGE_NUM.get(egr),
             E::EGR_ETH_BLK_NUM.get(egr), uint32_t(p));
        // The CPU port gets no MAC counters; its block ends after the egress ones.
        if (p != cpuPort) {
            // Eight 4-bit fields to a word: port 10 is in the second word, shifted by 8.
            uint32_t blk =
                r(L::CMIC_STAT_DMA_BLKNUM_MAP_7_0::offset + 4 * uint32_t(p / 8)) >> (4 * (p % 8)) &
                0xfu;
            // Four byte-wide places to a word, 6 bits used in each: port 10 is in the third word,
            // shifted by 16.
            uint32_t pf =
                r(L::CMIC_STAT_DMA_PORTNUM_MAP_3_0::offset + 4 * uint32_t(p / 4)) >> (8 * (p % 4)) &
                0x3fu;
            bool x = wide[p / 32] >> (p % 32) & 1u;
            take(x ? xmac_ : gmac_,
                 x ? M::MAC_X_STAT_COUNTERS_NUM.get(mac) : M::MAC_G_STAT_COUNTERS_NUM.get(mac),
                 M::MAC_STATS_PIPELINE_STAGE_NUM.get(mac), blk, pf);
        }
        // Entries that would run into the next port's block are cut off.
        const size_t n = std::min<size_t>(planSlots_.size() - first, kPortStride / 8);
        // The place follows the port number, not the rank among enabled ports: port 3 is at addr +
        // 3 * kPortStride even when ports 0 to 2 are off.
        plan_.push_back({addr + kPortStride * uint32_t(p), first, n});
    }
    planBlocks_ = &b;
    planRegisters_ = b.registerCount();
    planned_ = true;
}

void StatDma::pass() {
    bool hang, error, stuck = false, changed;
    {
        std::lock_guard<std::mutex> g(m_);
        // Compares all the words, so a change to any of them leads to a new plan.
        changed = !planned_ || regs_ != planRegs_;
        if (changed) planRegs_ = regs_;
        hang = hang_ > 0;
        if (hang) --hang_;
        // A hang comes first and leaves the error count for a later pass.
        error = !hang && error_ > 0;
        if (error) --error_;
    }
    // ACTIVE shows before the first counter is copied.
    dmaStat_.setStatBits(kActive, kActive);

    sbus_.withBus([&](SbusBlocks &b) {
        // The slots point into the blocks, so the plan is also rebuilt for other blocks or when
        // their number of registers has changed, as a slot that was null may now be found.
        if (changed || planBlocks_ != &b || planRegisters_ != b.registerCount()) plan(b);
        for (const PortPlan &p : plan_) {
            void *dst = ram_phys_to_uncached(p.addr);
            // A port whose block does not lie wholly in RAM is skipped; the others are still
            // copied.
            if (dst == nullptr || !ram_contains(dst, p.count * 8)) continue;
            auto *w = static_cast<uint32_t *>(dst);
            const SbusBlocks::Instance *const *slot = planSlots_.data() + p.first;
            for (size_t k = 0; k < p.count; ++k) {
                w[2 * k] = slot[k] != nullptr ? slot[k]->value : 0;
                // The second word of the entry is cleared, so nothing old remains beside the new
                // value.
                w[2 * k + 1] = 0;
            }
        }
        return 0;
    });

    {
        // A stuck ACTIVE set while the pass ran holds too.
        std::lock_guard<std::mutex> g(m_);
        stuck = activeStuck_;
    }
    // The counters were copied all the same; what a hung pass leaves out is the done bits.
    if (hang) {
        dmaStat_.setStatBits(kActive, stuck ? kActive : 0);
        return;
    }
    // Comes after the copy, so the counters are in memory when the done bits show. kError is in
    // the mask, so a good pass clears the error of an earlier one.
    dmaStat_.setStatBits(kActive | kDone | kError,
                         (stuck ? kActive : 0) | kDone | (error ? kError : 0));
}

void StatDma::hang(int count) {
    std::lock_guard<std::mutex> g(m_);
    hang_ = count;
}

void StatDma::fail(int count) {
    std::lock_guard<std::mutex> g(m_);
    error_ = count;
}

void StatDma::stickActive(bool stuck) {
    {
        std::lock_guard<std::mutex> g(m_);
        activeStuck_ = stuck;
    }
    // Shows the stuck bit at once, without waiting for a pass. Unsticking does not clear it here:
    // the next pass or clearFaults does.
    if (stuck) dmaStat_.setStatBits(kActive, kActive);
}

uint64_t StatDma::passes() {
    std::lock_guard<std::mutex> g(m_);
    return passes_;
}

std::thread::id StatDma::lastPassThread() {
    std::lock_guard<std::mutex> g(m_);
    return lastThread_;
}

// Waits until nothing is queued or running; it also returns once the engine is stopping, when
// queued passes will not run.
void StatDma::settle() {
    std::unique_lock<std::mutex> lk(m_);
    idleCv_.wait(lk, [&] { return stop_ || (pending_ == 0 && !busy_); });
}

void StatDma::clearFaults() {
    bool wasStuck;
    {
        std::lock_guard<std::mutex> g(m_);
        hang_ = error_ = 0;
        wasStuck = activeStuck_;
        activeStuck_ = false;
    }
    // Cleared only if the fault was armed, so a normal pass in progress keeps its ACTIVE bit.
    if (wasStuck) dmaStat_.setStatBits(kActive, 0);
}

// The handlers return nullopt for arguments they do not accept. They arm the faults through
// methods that take m_, so they must be called without it.
std::vector<FaultWord> StatDma::faultWords() {
    return {
        {"sdma-hang", "[N]", "the next N statistics DMA passes (default 1) never complete",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             hang(*n);
             return "statistics DMA hangs " + std::to_string(*n) + " passes";
         }},
        {"sdma-error", "[N]",
         "the next N statistics DMA passes (default 1) end with STATS_DMA_ERROR",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             std::optional<int> n = countArgument(a);
             if (!n) return std::nullopt;
             fail(*n);
             return "statistics DMA fails " + std::to_string(*n) + " passes";
         }},
        {"sdma-active", "", "STATS_DMA_ACTIVE never clears",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             // This fault has no count: it holds until clearFaults, powerOn or stickActive(false).
             if (!a.empty()) return std::nullopt;
             stickActive(true);
             return "statistics DMA stays active";
         }},
    };
}

}  // namespace chip
