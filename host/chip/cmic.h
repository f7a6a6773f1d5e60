// The CMIC core: the chip's register window and its interrupts.
// - The window maps every word of its 64 KB to the device that owns it; words no device owns are
//   plain storage of the core at the description's reset values. A device may also listen to a
//   word another owns (a wire from a register bit to its block): it sees every write after the
//   owner.
// - CMIC_CONFIG: a write with RESET_CPS is the CMIC soft reset: every device's CMIC words return
//   to their reset values (the blocks behind the S-channel keep theirs) and the line drops.
// - CMIC_XGXS_PLL_CONTROL_2: PLL_SM_FREQ_PASS reads 1, the PLL locked.
// - The identity word reads the chip's identity and ignores writes.
// - CMIC_IRQ_STAT is read-only, the sources the devices hold pending; CMIC_IRQ_MASK selects them.
//   While a selected source is pending the interrupt line is asserted, checked on every mask
//   write and whenever a source becomes pending, and delivered on the interrupt thread by raising
//   the board's vector for the chip.
// Its faults: a bit of any CMIC word stuck at a value (the word reads with it and every write
// stores it), the line held off, the PLL never locking.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "host/chip/device.h"

namespace chip {

// The chip's identity: DIR56218, revision 1.
constexpr uint32_t kIdentityValue = 0x0001B218u;

class CmicCore : public ChipDevice {
  public:
    static constexpr uint32_t kWindowSize = 0x10000u;

    CmicCore();
    const char *name() const override { return "CMIC core"; }

    // The window as the CPU and the host see it. While no bit is stuck, a word read of a word
    // whose device takes whole words goes straight to the device, and so does a word write when
    // no device listens to the word.
    uint32_t windowRead(uint32_t offset, int width) {
        const Owner &o = owner_[(offset % kWindowSize) / 4];
        if (width == 4 && o.directRead && !anyStuck_.load(std::memory_order_acquire))
            return o.dev->readWord(o.canonical);
        return accessRead(offset, width);
    }
    void windowWrite(uint32_t offset, uint32_t value, int width) {
        const Owner &o = owner_[(offset % kWindowSize) / 4];
        if (width == 4 && o.direct && !anyStuck_.load(std::memory_order_acquire)) {
            o.dev->writeWord(o.canonical, value);
            return;
        }
        accessWrite(offset, value, width);
    }
    uint32_t windowWord(uint32_t offset);                 // no side effect
    void setWindowWord(uint32_t offset, uint32_t value);  // the owner's storage, no behaviour

    // A device owns [offset, offset + size) of the window (at construction, before any access;
    // whether it has plain word registers is read then); a listener sees the writes of one word.
    void map(uint32_t offset, uint32_t size, ChipDevice *device);
    void listen(uint32_t offset, ChipDevice *device);
    // Every device on the window, in the order they were mapped (the core first).
    const std::vector<ChipDevice *> &devices() const { return devices_; }

    // Interrupt sources: a device sets its bits of CMIC_IRQ_STAT pending or clears them, or
    // drives the bits of `mask` to those of `pending`.
    void setSources(uint32_t mask, bool pending);
    void driveSources(uint32_t mask, uint32_t pending);
    uint32_t sources();
    void setInterruptVector(int vector);
    int interruptVector();
    bool interruptLine();  // asserted now

    // Faults.
    void stickBit(uint32_t offset, int bit, bool value);
    void holdLine(bool held);
    void failPllLock(bool unlocked);

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value) override;
    void powerOn() override;
    void cmicReset() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    struct Stuck {
        uint32_t mask = 0, value = 0;
    };
    static uint32_t canonical(uint32_t offset);  // the word's offset: message words have two
    uint32_t accessRead(uint32_t offset, int width);
    void accessWrite(uint32_t offset, uint32_t value, int width);
    // The `direct` and `canonical` of the offset of word i, and of every offset of the word at
    // `offset` (its own and its alias), from the map.
    void refreshDirect(uint32_t i);
    void refreshWord(uint32_t offset);
    // The value with the word's stuck bits; without a stuck bit (the usual case) no lock.
    uint32_t stuck(uint32_t offset, uint32_t value) {
        return anyStuck_.load(std::memory_order_acquire) ? stuckBits(offset, value) : value;
    }
    uint32_t stuckBits(uint32_t offset, uint32_t value);
    void softReset();
    void evaluate(bool maskWrite);  // with m_ held
    void publish();                 // with m_ held: whether the line follows the sources
    // Sources from `from` to `to` (already stored): the line evaluated when the change may move it.
    void sourcesChanged(uint32_t from, uint32_t to) {
        // A change of sources the mask hides leaves the line where it is: no lock.
        if (((from ^ to) & mask_.load()) == 0 && settled_.load()) return;
        reevaluate();
    }
    void reevaluate();  // the line, with m_ taken

    // Who answers a word: the device, whether it takes its accesses as whole words, and the
    // devices that listen to the word (in the order they were added). Kept by every offset of a
    // word: `canonical` is the word's own offset, `directRead` whether a word read of this offset
    // is its owner's alone (the owner takes whole words, an alias has the same owner) and
    // `direct` whether a word write is (so, and the word has no listener).
    struct Owner {
        ChipDevice *dev;
        bool words = true;
        std::vector<ChipDevice *> listeners;
        bool direct = false;
        bool directRead = false;
        uint32_t canonical = 0;
    };
    std::vector<Owner> owner_;  // by word; the listeners are the canonical word's
    std::vector<ChipDevice *> devices_;

    std::mutex m_;
    std::vector<uint32_t> words_;  // the plain storage
    std::map<uint32_t, Stuck> stuck_;
    std::atomic<bool> anyStuck_{false};  // stuck_ is not empty
    // The sources change without the lock (a change the mask hides leaves the line as it is);
    // the mask changes with it, and the line is evaluated with it.
    std::atomic<uint32_t> sources_{0};
    std::atomic<uint32_t> mask_{0};
    int vector_ = 68;
    bool line_ = false;
    bool lineHeld_ = false;
    bool pllUnlocked_ = false;
    std::atomic<bool> settled_{true};  // line_ follows the sources and the mask
};

}  // namespace chip
