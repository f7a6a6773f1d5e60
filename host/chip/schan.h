// The S-channel and the blocks' storage: the CPU's way to the S-bus (host/chip/sbus.h), which it
// owns with its lock, so that the bus carries one message at a time.
// - CMIC_SCHAN_CTRL takes bit commands (host/chip/device.h). Setting MSG_START runs the engine: it
//   clears NACK and TIMEOUT, serves the message in the buffer against the blocks, replies in place
//   and sets MSG_DONE; a refused message gets NACK.
// - The message buffer: 22 words at 0x800, the first 20 of them also at 0x0.
// - CMIC_CONFIG (the CMIC core's) is wired to it: a write with SCHAN_ABORT aborts the operation in
//   progress (MSG_START clears).
// - CMIC_SCHAN_ERR: the S-channel error source is pending while it is non-zero.
// - The event latches of CMIC_SCHAN_CTRL (MSG_DONE, and those other engines set with bit
//   commands) drive their interrupt sources.
// Other masters reach the blocks through withBus, under the same lock.
// A message costs the lock once, at its start: the buffer's words, which only the CPU writes
// between messages, and the control and error words are read without it (the lock orders their
// changes, each word is atomic).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class CmicCore;

// The bus's lock: a free lock costs one atomic operation to take and one to give (a message takes
// it twice); a waiter sleeps on the word until the holder gives it.
class BusLock {
  public:
    void lock() {
        int c = 0;  // 0 free, 1 held, 2 held with waiters
        if (state_.compare_exchange_strong(c, 1, std::memory_order_acquire)) return;
        if (c != 2) c = state_.exchange(2, std::memory_order_acquire);
        while (c != 0) {
            state_.wait(2, std::memory_order_relaxed);
            c = state_.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock() {
        if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
    }

  private:
    std::atomic<int> state_{0};
};

class SchanEngine : public ChipDevice {
  public:
    explicit SchanEngine(CmicCore &cmic);
    const char *name() const override { return "S-channel"; }

    // Runs f(SbusBlocks &) with the bus to itself.
    template <typename F>
    auto withBus(F f) {
        std::lock_guard<BusLock> g(m_);
        return f(blocks_);
    }

    // Faults: the next `count` operations are refused (NACK), after `after` that succeed, or never
    // complete (MSG_DONE never sets); an error report latched in CMIC_SCHAN_ERR.
    void fail(int count, int after = 0);
    void hang(int count);
    void injectError(uint32_t value);
    // Sources that another model holds pending beside the control register's latches (the L2
    // block's ARL_DMA_XFER while modification records wait), read whenever the sources are
    // updated; refreshSources updates them after such a model changed outside a message.
    void setLevelSources(std::function<uint32_t()> level) { level_ = std::move(level); }
    void refreshSources();
    // What it saw: operations started, abort pulses on CMIC_CONFIG.
    uint64_t starts();
    uint64_t aborts();

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void setWord(uint32_t offset, uint32_t value) override;
    void powerOn() override;
    void cmicReset() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    // A write of the control or error word, or of CMIC_CONFIG (out of line: a message word's
    // write is a store).
    [[gnu::noinline]] void controlWrite(uint32_t offset, uint32_t value);
    void start();                   // with m_ held
    void clearCtrl(uint32_t bits);  // with m_ held
    void updateSources();           // with m_ held
    void resetWords();              // with m_ held

    CmicCore &cmic_;
    BusLock m_;
    SbusBlocks blocks_;
    // Changed with m_ held, except the message words the CPU stores; read without it.
    std::atomic<uint32_t> ctrl_{0};
    std::atomic<uint32_t> err_{0};
    // The message words, atomic to the CPU and the host views (word); the engine copies them
    // whole with m_ held.
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t msg_[22] = {};
    std::atomic_ref<uint32_t> word(uint32_t i) { return std::atomic_ref<uint32_t>(msg_[i]); }
    int fail_ = 0;
    int failAfter_ = 0;
    int hang_ = 0;
    uint64_t starts_ = 0;
    uint64_t aborts_ = 0;
    std::function<uint32_t()> level_;
};

}  // namespace chip
