// The S-channel engine and the blocks' storage.
#include "host/chip/schan.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/cmic.h"

namespace chip {
namespace {

namespace L = layout;
namespace ctrl = layout::CMIC_SCHAN_CTRL;

// Runs S-channel messages for the CPU and keeps the words it sees. A control write that sets
// MSG_START serves the message in msg_ against blocks_ before the write returns, with m_ held
// throughout. After a control or error word changes, updateSources works out the interrupt sources
// again from ctrl_, err_ and level_. Reads and message-word writes skip the lock and rely on
// release stores paired with acquire loads. The armed fault counts change what start() does with
// the next operations.
static_assert(L::SCHAN_MESSAGE_WORDS == 22, "the message buffer holds 22 words");

// The interrupt sources its registers drive, and the source of each latch of the control word.
constexpr uint32_t sourceMask() {
    // The error source comes from CMIC_SCHAN_ERR being non-zero, so it is put in by hand; the
    // latches of the control word add theirs.
    uint32_t mask = L::IRQ_SCHAN_ERR;
    for (const L::Latch &l : L::latches) {
        if (l.offset == ctrl::offset) mask |= l.source;
    }
    return mask;
}
constexpr uint32_t kSourceMask = sourceMask();

struct CtrlLatches {
    uint32_t bits = 0;         // the control word's latch bits
    uint32_t source[32] = {};  // by bit
};
constexpr CtrlLatches ctrlLatches() {
    CtrlLatches c;
    for (const L::Latch &l : L::latches) {
        if (l.offset != ctrl::offset) continue;
        c.bits |= 1u << l.bit;
        // Or-ed in, so that two latches on the same bit would both keep their sources.
        c.source[l.bit] |= l.source;
    }
    return c;
}
constexpr CtrlLatches kCtrlLatches = ctrlLatches();

}  // namespace

SchanEngine::SchanEngine(CmicCore &cmic) : cmic_(cmic) {
    cmic.map(L::SCHAN_MESSAGE, 4 * L::SCHAN_MESSAGE_WORDS, this);
    cmic.map(L::SCHAN_MESSAGE_COMPAT, 4 * L::SCHAN_MESSAGE_COMPAT_WORDS, this);
    cmic.map(ctrl::offset, 4, this);
    cmic.map(L::CMIC_SCHAN_ERR::offset, 4, this);
    // CMIC_CONFIG is listened to, not mapped: its writes arrive in writeWord, but readWord has no
    // case for it.
    cmic.listen(L::CMIC_CONFIG::offset, this);
    // updateSources, called by resetWords, expects m_ held. level_ is still empty here, which is
    // why it is tested before the call.
    std::lock_guard<BusLock> g(m_);
    resetWords();
}

void SchanEngine::resetWords() {
    ctrl_.store(cmicResetValue(ctrl::offset), std::memory_order_release);
    err_.store(cmicResetValue(L::CMIC_SCHAN_ERR::offset), std::memory_order_release);
    for (uint32_t i = 0; i < L::SCHAN_MESSAGE_WORDS; ++i) {
        word(i).store(cmicResetValue(L::SCHAN_MESSAGE + 4 * i), std::memory_order_release);
    }
    updateSources();
}

void SchanEngine::powerOn() {
    std::lock_guard<BusLock> g(m_);
    blocks_.reset();
    fail_ = failAfter_ = hang_ = 0;
    starts_ = aborts_ = 0;
    resetWords();
}

// Puts back the words alone: the blocks' storage, the armed faults and the counts survive, unlike
// in powerOn.
void SchanEngine::cmicReset() {
    std::lock_guard<BusLock> g(m_);
    resetWords();
}

void SchanEngine::updateSources() {
    uint32_t pending = err_.load(std::memory_order_relaxed) != 0 ? L::IRQ_SCHAN_ERR : 0;
    // Walks the set latch bits from the lowest: c & (c - 1) drops the bit just handled. With c =
    // 0b1010 it adds source[1], then source[3], and stops.
    for (uint32_t c = ctrl_.load(std::memory_order_relaxed) & kCtrlLatches.bits; c != 0; c &= c - 1)
        pending |= kCtrlLatches.source[std::countr_zero(c)];
    // level_ runs with m_ held, and BusLock is not recursive, so the function must not call
    // withBus or another method here that locks. The mask keeps it from raising sources outside
    // this engine's set.
    if (level_) pending |= level_() & kSourceMask;
    cmic_.driveSources(kSourceMask, pending);
}

void SchanEngine::refreshSources() {
    std::lock_guard<BusLock> g(m_);
    updateSources();
}

uint32_t SchanEngine::readWord(uint32_t offset) {
    // The acquire pairs with the release store at the end of start(): a reader that sees MSG_DONE
    // also sees the reply words.
    if (offset == ctrl::offset) return ctrl_.load(std::memory_order_acquire);
    if (offset == L::CMIC_SCHAN_ERR::offset) return err_.load(std::memory_order_acquire);
    // The index is counted in words from the start of the buffer: with the buffer at 0x800, offset
    // 0x808 is word 2.
    return word((offset - L::SCHAN_MESSAGE) / 4).load(std::memory_order_acquire);
}

void SchanEngine::writeWord(uint32_t offset, uint32_t value) {
    if (offset != ctrl::offset && offset != L::CMIC_SCHAN_ERR::offset &&
        offset != L::CMIC_CONFIG::offset) {
        // A message word: the engine reads the buffer once a start takes the lock.
        word((offset - L::SCHAN_MESSAGE) / 4).store(value, std::memory_order_release);
        return;
    }
    controlWrite(offset, value);
}

void SchanEngine::controlWrite(uint32_t offset, uint32_t value) {
    std::lock_guard<BusLock> g(m_);
    switch (offset) {
        case ctrl::offset:
            // The value is a command applied to the current word, not the new word itself.
            ctrl_.store(bitCommand(ctrl_.load(std::memory_order_relaxed), value),
                        std::memory_order_release);
            // Runs before updateSources, so that the MSG_DONE it sets reaches the interrupt
            // sources within the same write.
            if (setsBit(value, ctrl::MSG_START.bp)) start();
            updateSources();
            return;
        case L::CMIC_SCHAN_ERR::offset:
            // Stored as written, not as a bit command: writing 0 takes the error source away.
            err_.store(value, std::memory_order_release);
            updateSources();
            return;
        default:
            // The wire from CMIC_CONFIG: an abort pulse (a soft reset is the core's).
            if (L::CMIC_CONFIG::SCHAN_ABORT.get(value) && !L::CMIC_CONFIG::RESET_CPS.get(value)) {
                // An operation that was served or refused has already cleared MSG_START by itself,
                // so this matters after a hang. The pulse is counted even when nothing was in
                // progress.
                clearCtrl(ctrl::MSG_START.mask());
                ++aborts_;
            }
            return;
    }
}

// Stores the raw word: no bit command is decoded, and a value with MSG_START set does not run the
// engine. CMIC_CONFIG is left alone, since its word is not kept here.
void SchanEngine::setWord(uint32_t offset, uint32_t value) {
    std::lock_guard<BusLock> g(m_);
    if (offset == ctrl::offset) {
        ctrl_.store(value, std::memory_order_release);
    } else if (offset == L::CMIC_SCHAN_ERR::offset) {
        err_.store(value, std::memory_order_release);
    } else if (offset != L::CMIC_CONFIG::offset) {
        word((offset - L::SCHAN_MESSAGE) / 4).store(value, std::memory_order_release);
    }
    updateSources();
}

// The load and the store are two steps, so m_ must be held or a change made between them would be
// lost.
void SchanEngine::clearCtrl(uint32_t bits) {
    ctrl_.store(ctrl_.load(std::memory_order_relaxed) & ~bits, std::memory_order_release);
}

void SchanEngine::start() {
    clearCtrl(ctrl::NACK.mask() | ctrl::TIMEOUT.mask());
    ++starts_;
    // Tested first, so a hung operation uses up neither fail_ nor failAfter_.
    if (hang_ > 0) {
        --hang_;  // MSG_START stays set until an abort
        return;
    }
    // Decided before failAfter_ is lowered. After fail(2, 1) the first start is served and takes
    // failAfter_ to 0, the next two are refused as fail_ goes 2, 1, 0, and the fourth is served
    // again.
    bool refuse = fail_ > 0 && failAfter_ == 0;
    if (fail_ > 0 && failAfter_ > 0) --failAfter_;
    bool ok = false;
    if (refuse) {
        --fail_;
    } else {
        // The buffer is the engine's while MSG_START is set: plain copies, with m_ held.
        uint32_t msg[L::SCHAN_MESSAGE_WORDS];
        // The blocks work on a copy, so when serve fails the buffer still holds the request as the
        // CPU wrote it.
        std::memcpy(msg, msg_, sizeof msg);
        ok = blocks_.serve(msg, int(L::SCHAN_MESSAGE_WORDS));
        if (ok) std::memcpy(msg_, msg, sizeof msg);
    }
    // The reply is in the buffer before MSG_DONE shows.
    ctrl_.store((ctrl_.load(std::memory_order_relaxed) & ~ctrl::MSG_START.mask()) |
                    ctrl::MSG_DONE.mask() | (ok ? 0 : ctrl::NACK.mask()),
                std::memory_order_release);
}

// The counts replace those armed earlier; they do not add up.
void SchanEngine::fail(int count, int after) {
    std::lock_guard<BusLock> g(m_);
    fail_ = count;
    failAfter_ = after;
}

void SchanEngine::hang(int count) {
    std::lock_guard<BusLock> g(m_);
    hang_ = count;
}

// The value stays until the word is written again or reset; clearFaults does not remove it.
void SchanEngine::injectError(uint32_t value) {
    std::lock_guard<BusLock> g(m_);
    err_.store(value, std::memory_order_release);
    updateSources();
}

uint64_t SchanEngine::starts() {
    std::lock_guard<BusLock> g(m_);
    return starts_;
}

uint64_t SchanEngine::aborts() {
    std::lock_guard<BusLock> g(m_);
    return aborts_;
}

// Disarms what is still to come. An operation that already hung keeps MSG_START until an abort, a
// bit command or a reset clears it.
void SchanEngine::clearFaults() {
    std::lock_guard<BusLock> g(m_);
    fail_ = failAfter_ = hang_ = 0;
    blocks_.clearTableFaults();
}

// The handlers return nullopt for arguments they do not accept, and otherwise a line telling what
// was armed. They go through methods that take m_, so they must run without it.
std::vector<FaultWord> SchanEngine::faultWords() {
    auto counted = [this](bool nack) {
        // nack is captured by value because the handler outlives this call of counted.
        return [this, nack](const std::vector<std::string> &a) -> std::optional<std::string> {
            std::optional<int> n = countArgument(a);
            if (!n) return std::nullopt;
            if (nack) {
                fail(*n);
            } else {
                hang(*n);
            }
            return std::string(nack ? "schan-nack " : "schan-hang ") + std::to_string(*n);
        };
    };
    return {
        {"schan-nack", "[N]", "the next N S-channel operations (default 1) are refused with NACK",
         counted(true)},
        {"schan-hang", "[N]",
         "the next N S-channel operations never complete (MSG_DONE never sets)", counted(false)},
        {"schan-error", "VALUE",
         "an S-channel error report latched in CMIC_SCHAN_ERR (its source is pending while "
         "non-zero)",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t v;
             if (!numberArguments(a, 1, &v, ~0u)) return std::nullopt;
             injectError(v);
             return "schan-error " + a[0];
         }},
        {"table-stuck", "ADDR BIT 0|1",
         "bit BIT of the table entry at S-bus address ADDR keeps the value whatever is written",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t v[3];
             // The count is checked before the elements are touched, and the bit number is bounded
             // before it is cast to int. Whether the address and bit exist is left to
             // stickTableBit, whose false also ends as nullopt.
             if (a.size() != 3 || !parseNumber(a[0], &v[0]) || !parseNumber(a[1], &v[1]) ||
                 v[1] > 0xffff || !parseNumber(a[2], &v[2]) || v[2] > 1) {
                 return std::nullopt;
             }
             bool ok = withBus(
                 [&](SbusBlocks &b) { return b.stickTableBit(v[0], int(v[1]), v[2] != 0); });
             if (!ok) return std::nullopt;
             return "table-stuck " + a[0] + " bit " + a[1] + " at " + a[2];
         }},
        {"table-bad", "ADDR",
         "the table entry at S-bus address ADDR is a bad cell: every bit reads 0",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t addr;
             if (a.size() != 1 || !parseNumber(a[0], &addr) ||
                 !withBus([&](SbusBlocks &b) { return b.badTableCell(addr); })) {
                 return std::nullopt;
             }
             return "table-bad " + a[0];
         }},
    };
}

}  // namespace chip
