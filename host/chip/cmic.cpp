// The CMIC core: the register window's map, its plain storage, the identity and PLL words, the
// CMIC soft reset and the interrupt line.
#include "host/chip/cmic.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;

constexpr uint32_t kCompatEnd = L::SCHAN_MESSAGE_COMPAT + 4 * L::SCHAN_MESSAGE_COMPAT_WORDS;

// The identity register's value: the DIR56218's, with the device id of the board setting
// "chip-device-id" when one is given (another part of the family, or one the driver lacks).
uint32_t identityValue() {
    std::string text = host::setting("chip-device-id", "");
    if (text.empty()) return kIdentityValue;
    char *end = nullptr;
    unsigned long id = std::strtoul(text.c_str(), &end, 0);
    if (*end != 0 || text[0] == '-' || id > 0xFFFFu) {
        static std::once_flag told;  // the identity is set again at every reset
        std::call_once(told, [&] {
            std::fprintf(stderr, "qelsim: chip-device-id %s is not a 16-bit number; using 0x%04x\n",
                         text.c_str(), unsigned(kIdentityValue & 0xFFFFu));
        });
        return kIdentityValue;
    }
    return (kIdentityValue & ~0xFFFFu) | uint32_t(id);
}

}  // namespace

CmicCore::CmicCore() : owner_(kWindowSize / 4, Owner{this, true, {}}), words_(kWindowSize / 4, 0) {
    devices_.push_back(this);
    for (uint32_t i = 0; i < owner_.size(); ++i) refreshDirect(i);
    powerOn();
}

void CmicCore::refreshDirect(uint32_t i) {
    Owner &o = owner_[i];
    o.canonical = canonical(i * 4);
    const Owner &c = owner_[o.canonical / 4];
    o.directRead = o.words && c.dev == o.dev;
    o.direct = o.directRead && c.listeners.empty();
}

void CmicCore::refreshWord(uint32_t offset) {
    uint32_t off = canonical(offset);
    refreshDirect(off / 4);
    if (off >= L::SCHAN_MESSAGE && off < L::SCHAN_MESSAGE + (kCompatEnd - L::SCHAN_MESSAGE_COMPAT))
        refreshDirect((L::SCHAN_MESSAGE_COMPAT + (off - L::SCHAN_MESSAGE)) / 4);
}

uint32_t CmicCore::canonical(uint32_t offset) {
    uint32_t off = (offset % kWindowSize) & ~3u;
    if (off >= L::SCHAN_MESSAGE_COMPAT && off < kCompatEnd) {
        off = L::SCHAN_MESSAGE + (off - L::SCHAN_MESSAGE_COMPAT);
    }
    return off;
}

void CmicCore::map(uint32_t offset, uint32_t size, ChipDevice *device) {
    for (uint32_t off = offset & ~3u; off < offset + size && off < kWindowSize; off += 4) {
        owner_[off / 4].dev = device;
        owner_[off / 4].words = device->wordRegisters();
    }
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) {
        devices_.push_back(device);
    }
    for (uint32_t off = offset & ~3u; off < offset + size && off < kWindowSize; off += 4) {
        refreshDirect(off / 4);
        refreshWord(off);
    }
}

void CmicCore::listen(uint32_t offset, ChipDevice *device) {
    owner_[canonical(offset) / 4].listeners.push_back(device);
    refreshWord(offset);
}

uint32_t CmicCore::stuckBits(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(m_);
    auto it = stuck_.find(offset);
    return it == stuck_.end() ? value : (value & ~it->second.mask) | it->second.value;
}

uint32_t CmicCore::accessRead(uint32_t offset, int width) {
    uint32_t off = canonical(offset);
    const Owner &o = owner_[off / 4];
    if (!o.words) return o.dev->read(off | (offset & 3u), width);
    uint32_t w = stuck(off, o.dev->readWord(off));
    return width == 4 ? w : laneOf(w, offset, width);
}

void CmicCore::accessWrite(uint32_t offset, uint32_t value, int width) {
    uint32_t off = canonical(offset);
    const Owner &o = owner_[off / 4];
    if (!o.words) {
        o.dev->write(off | (offset & 3u), value, width);
        return;
    }
    if (width != 4) value = withLane(stuck(off, o.dev->readWord(off)), offset, value, width);
    value = stuck(off, value);
    o.dev->writeWord(off, value);
    for (ChipDevice *l : o.listeners) l->writeWord(off, value);
}

uint32_t CmicCore::windowWord(uint32_t offset) {
    uint32_t off = canonical(offset);
    return stuck(off, owner_[off / 4].dev->readWord(off));
}

void CmicCore::setWindowWord(uint32_t offset, uint32_t value) {
    uint32_t off = canonical(offset);
    ChipDevice *dev = owner_[off / 4].dev;
    if (dev == this) {
        std::lock_guard<std::mutex> g(m_);
        if (off == L::CMIC_IRQ_MASK::offset) {
            mask_.store(value);
            publish();
        } else {
            words_[off / 4] = value;
        }
    } else {
        dev->setWord(off, value);
    }
}

uint32_t CmicCore::readWord(uint32_t offset) {
    // An interrupt routine's reads of the status and the mask take no lock.
    if (offset == L::CMIC_IRQ_STAT::offset) return sources_.load();
    if (offset == L::CMIC_IRQ_MASK::offset) return mask_.load();
    std::lock_guard<std::mutex> g(m_);
    switch (offset) {
        case L::CMIC_XGXS_PLL_CONTROL_2::offset:
            return pllUnlocked_
                       ? words_[offset / 4]
                       : words_[offset / 4] | L::CMIC_XGXS_PLL_CONTROL_2::PLL_SM_FREQ_PASS.bit();
        default:
            return words_[offset / 4];
    }
}

void CmicCore::writeWord(uint32_t offset, uint32_t value) {
    // A mask write that leaves the mask as it is while it selects nothing pending (an interrupt
    // routine's last write, its sources cleared) changes nothing: no lock. A source that becomes
    // pending meanwhile sees the same mask and evaluates the line itself.
    if (offset == L::CMIC_IRQ_MASK::offset && value == mask_.load() &&
        (sources_.load() & value) == 0 && settled_.load())
        return;
    {
        std::lock_guard<std::mutex> g(m_);
        switch (offset) {
            case L::IDENTITY::offset:
            case L::CMIC_IRQ_STAT::offset:
                return;  // read-only
            case L::CMIC_IRQ_MASK::offset:
                mask_.store(value);
                evaluate(true);
                return;
            case L::CMIC_CONFIG::offset:
                if (L::CMIC_CONFIG::RESET_CPS.get(value)) break;
                words_[offset / 4] = value;
                return;
            default:
                words_[offset / 4] = value;
                return;
        }
    }
    softReset();
}

void CmicCore::softReset() {
    // Every device's CMIC words back at their reset values; the line drops without a new edge.
    for (ChipDevice *dev : devices_) dev->cmicReset();
    std::lock_guard<std::mutex> g(m_);
    line_ = false;
    publish();
}

void CmicCore::cmicReset() {
    std::lock_guard<std::mutex> g(m_);
    for (uint32_t i = 0; i < words_.size(); ++i) words_[i] = cmicResetValue(i * 4);
    words_[L::IDENTITY::offset / 4] = identityValue();
    mask_.store(cmicResetValue(L::CMIC_IRQ_MASK::offset));
    evaluate(false);
}

void CmicCore::powerOn() {
    {
        std::lock_guard<std::mutex> g(m_);
        stuck_.clear();
        anyStuck_.store(false, std::memory_order_release);
        sources_.store(0);
        lineHeld_ = false;
        pllUnlocked_ = false;
    }
    cmicReset();
    std::lock_guard<std::mutex> g(m_);
    line_ = false;
    publish();
}

void CmicCore::evaluate(bool maskWrite) {
    // The mask is stored before the sources are loaded here, and a source's change before its
    // device loads the mask (sourcesChanged): of a change and a mask write at once, at least one
    // sees the other, so a source the new mask selects is never missed.
    bool level = !lineHeld_ && (sources_.load() & mask_.load()) != 0;
    bool rose = level && !line_;
    line_ = level;
    publish();
    if (level && (rose || maskWrite)) host::raiseInterrupt(vector_);
}

void CmicCore::publish() {
    settled_.store(line_ == (!lineHeld_ && (sources_.load() & mask_.load()) != 0));
}

void CmicCore::reevaluate() {
    std::lock_guard<std::mutex> g(m_);
    evaluate(false);
}

void CmicCore::setSources(uint32_t mask, bool pending) {
    uint32_t from = pending ? sources_.fetch_or(mask) : sources_.fetch_and(~mask);
    sourcesChanged(from, pending ? from | mask : from & ~mask);
}

void CmicCore::driveSources(uint32_t mask, uint32_t pending) {
    // A device drives its sources after every write; when they stay as they are and the line
    // already follows them, nothing changes.
    uint32_t from = sources_.load();
    uint32_t to;
    do {
        to = (from & ~mask) | (pending & mask);
        if (to == from) break;
    } while (!sources_.compare_exchange_weak(from, to));
    sourcesChanged(from, to);
}

uint32_t CmicCore::sources() {
    return sources_.load();
}

void CmicCore::setInterruptVector(int vector) {
    std::lock_guard<std::mutex> g(m_);
    vector_ = vector;
}

int CmicCore::interruptVector() {
    std::lock_guard<std::mutex> g(m_);
    return vector_;
}

bool CmicCore::interruptLine() {
    std::lock_guard<std::mutex> g(m_);
    return !lineHeld_ && (sources_.load() & mask_.load()) != 0;
}

void CmicCore::stickBit(uint32_t offset, int bit, bool value) {
    std::lock_guard<std::mutex> g(m_);
    Stuck &s = stuck_[canonical(offset)];
    uint32_t b = 1u << (bit & 31);
    s.mask |= b;
    s.value = value ? s.value | b : s.value & ~b;
    anyStuck_.store(true, std::memory_order_release);
}

void CmicCore::holdLine(bool held) {
    std::lock_guard<std::mutex> g(m_);
    lineHeld_ = held;
    evaluate(true);
}

void CmicCore::failPllLock(bool unlocked) {
    std::lock_guard<std::mutex> g(m_);
    pllUnlocked_ = unlocked;
}

void CmicCore::clearFaults() {
    std::lock_guard<std::mutex> g(m_);
    stuck_.clear();
    anyStuck_.store(false, std::memory_order_release);
    pllUnlocked_ = false;
    lineHeld_ = false;
    evaluate(true);
}

std::vector<FaultWord> CmicCore::faultWords() {
    return {
        {"stuck", "OFFSET BIT 0|1",
         "bit BIT of the CMIC word at OFFSET (the message buffer included) reads and stores as the "
         "value",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             uint32_t v[3];
             if (a.size() != 3 || !parseNumber(a[0], &v[0]) || v[0] >= kWindowSize ||
                 !parseNumber(a[1], &v[1]) || v[1] > 31 || !parseNumber(a[2], &v[2]) || v[2] > 1) {
                 return std::nullopt;
             }
             stickBit(v[0], int(v[1]), v[2] != 0);
             return "stuck " + a[0] + " bit " + a[1] + " at " + a[2];
         }},
        {"irq-off", "", "the chip's interrupt line is held off: no source raises it",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             if (!a.empty()) return std::nullopt;
             holdLine(true);
             return "interrupt line held off";
         }},
        {"pll-unlocked", "",
         "the PLL never locks (PLL_SM_FREQ_PASS of CMIC_XGXS_PLL_CONTROL_2 reads as stored)",
         [this](const std::vector<std::string> &a) -> std::optional<std::string> {
             if (!a.empty()) return std::nullopt;
             failPllLock(true);
             return "pll unlocked";
         }},
    };
}

}  // namespace chip
