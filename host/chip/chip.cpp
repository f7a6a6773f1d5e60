// The switch chip's register window and the external-bus device on the board bus.
#include "host/chip/chip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/chip/chip_desc.h"
#include "host/chip/reset.h"
#include "host/chip/i2c.h"
#include "host/chip/l2_hash.h"
#include "host/os/host_hooks.h"
#include "host/os/host_kernel.h"

namespace chip {
namespace {

// The bytes of a 32-bit register as memory would hold them in the CPU's order: a narrower access
// takes its lane from there, so the same words are right on either host.
uint32_t laneOf(uint32_t word, uint32_t offset, int width) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    uint32_t lane = offset & 3u;
    if (width == 1) return bytes[lane];
    uint16_t half;
    std::memcpy(&half, bytes + (lane & 2u), 2);
    return half;
}

uint32_t withLane(uint32_t word, uint32_t offset, uint32_t value, int width) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    uint32_t lane = offset & 3u;
    if (width == 1) {
        bytes[lane] = uint8_t(value);
    } else {
        uint16_t half = uint16_t(value);
        std::memcpy(bytes + (lane & 2u), &half, 2);
    }
    std::memcpy(&word, bytes, 4);
    return word;
}

}  // namespace

namespace {

// CMIC words with behaviour (byte offsets).
constexpr uint32_t kMsgCompat = 0x0;  // CMIC_SCHAN_MESSAGE: 20 words
constexpr uint32_t kMsgExt = 0x800;   // CMIC_SCHAN_MESSAGE_EXT: 22 words
constexpr uint32_t kMsgWords = 22;
constexpr uint32_t kMsgCompatWords = 20;
constexpr uint32_t kSchanCtrl = 0x50;
constexpr uint32_t kDmaStat = 0x104;
constexpr uint32_t kConfig = 0x10c;
constexpr uint32_t kIrqStat = 0x144;
constexpr uint32_t kIrqMask = 0x148;
constexpr uint32_t kSchanErr = 0x5c;
constexpr uint32_t kSoftResetReg = 0x25c;
constexpr uint32_t kPllControl2 = 0x588;
constexpr uint32_t kPllLocked = 1u << 14;  // PLL_SM_FREQ_PASS
constexpr uint32_t kResetCps = 1u << 5;    // CMIC_CONFIG
constexpr uint32_t kSchanErrSource = 0x20000;

// CMIC_SCHAN_CTRL bits.
constexpr uint32_t kMsgStart = 1u << 0;
constexpr uint32_t kMsgDone = 1u << 1;
constexpr uint32_t kNack = 1u << 21;
constexpr uint32_t kTimeout = 1u << 22;
constexpr uint32_t kSchanAbort = 1u << 7;  // CMIC_CONFIG

// Interrupt sources latched in CMIC_SCHAN_CTRL: the latch bit and the status bit it drives.
struct Latch {
    int bit;
    uint32_t source;
};
constexpr Latch kSchanLatches[] = {
    {1, 0x1},                  // S-channel message done
    {6, 0x40},                 // ARL DMA count 0
    {7, 0x40},     {8, 0x10},  // link status change
    {9, 0x10000},              // PCI fatal error
    {10, 0x8000},              // PCI parity error
    {12, 0x4},                 // ARL message buffer drop
    {13, 0x20},                // ARL DMA transfer (L2 modification FIFO not empty)
    {18, 0x80000},             // MDIO operation done
};
// Latched in CMIC_DMA_STAT: per channel c chain done (bit 4 + c) and descriptor done (8 + c),
// statistics DMA done.
constexpr Latch kDmaLatches[] = {
    {4, 0x100},     {5, 0x400}, {6, 0x1000}, {7, 0x4000},   // CHn_CHAIN_DONE
    {8, 0x80},      {9, 0x200}, {10, 0x800}, {11, 0x2000},  // CHn_DESC_DONE
    {14, 0x100000},
};

uint32_t bitCommand(uint32_t reg, uint32_t value) {
    uint32_t bit = 1u << (value & 0x1fu);
    return (value & 0x80u) ? reg | bit : reg & ~bit;
}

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

// The canonical word of an offset: the message buffer's first 20 words have two addresses.
uint32_t wordIndex(uint32_t offset) {
    uint32_t off = (offset % kRegWindowSize) & ~3u;
    if (off < kMsgCompat + 4 * kMsgCompatWords) off = kMsgExt + (off - kMsgCompat);
    return off / 4;
}

}  // namespace

SwitchChip::SwitchChip() : regs_(kRegWindowSize / 4, 0) {
    powerOn();
}

void SwitchChip::cmicResetValues() {
    std::fill(regs_.begin(), regs_.end(), 0);
    for (int r = 0; r < desc::registerCount; ++r) {
        const desc::Register &reg = desc::registers[r];
        if (reg.kind != desc::kCpu) continue;
        int elements = (reg.flags & desc::kFlagArray) ? reg.numels : 1;
        for (int e = 0; e < elements; ++e) {
            uint32_t off = reg.offset + 4u * uint32_t(e);
            if (off < kRegWindowSize) regs_[wordIndex(off)] = reg.reset;
        }
    }
    regs_[kIdentityOffset / 4] = identityValue();
    for (auto &[index, stuck] : stuck_) regs_[index] = (regs_[index] & ~stuck.first) | stuck.second;
}

void SwitchChip::powerOn() {
    stuck_.clear();
    cmicResetValues();
    sbus_.reset();
    l2hash::clearFaults();
    pllUnlocked_ = false;
    otherSources_ = 0;
    line_ = false;
    failSchan_ = 0;
    failSchanAfter_ = 0;
    hangSchan_ = 0;
    lineHeld_ = false;
    starts_ = 0;
    aborts_ = 0;
    engines_ = TableEngines();
}

void SwitchChip::reset() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        powerOn();
    }
    i2cController().reset();
}

uint32_t SwitchChip::load(uint32_t index) {
    if (index == kIrqStat / 4) return irqStatus();
    if (index == kPllControl2 / 4 && !pllUnlocked_) return regs_[index] | kPllLocked;
    return regs_[index];
}

void SwitchChip::store(uint32_t index, uint32_t value) {
    auto it = stuck_.find(index);
    if (it != stuck_.end()) value = (value & ~it->second.first) | it->second.second;
    regs_[index] = value;
}

uint32_t SwitchChip::irqStatus() {
    uint32_t status = otherSources_ | engines_.irqSources(regs_) | sbus_.behaviour().irqSources();
    if (regs_[kSchanErr / 4] != 0) status |= kSchanErrSource;
    uint32_t ctrl = regs_[kSchanCtrl / 4];
    for (const Latch &l : kSchanLatches) {
        if (ctrl & (1u << l.bit)) status |= l.source;
    }
    uint32_t dma = regs_[kDmaStat / 4];
    for (const Latch &l : kDmaLatches) {
        if (dma & (1u << l.bit)) status |= l.source;
    }
    return status;
}

void SwitchChip::evaluateLine(bool maskWrite) {
    bool level = !lineHeld_ && (irqStatus() & regs_[kIrqMask / 4]) != 0;
    bool rose = level && !line_;
    line_ = level;
    if (level && (rose || maskWrite)) host::raiseInterrupt(vector_);
}

void SwitchChip::startSchan() {
    uint32_t &ctrl = regs_[kSchanCtrl / 4];
    ctrl &= ~(kNack | kTimeout);
    ++starts_;
    if (hangSchan_ > 0) {
        --hangSchan_;  // MSG_START stays set until an abort
        return;
    }
    bool refuse = failSchan_ > 0 && failSchanAfter_ == 0;
    if (failSchan_ > 0 && failSchanAfter_ > 0) --failSchanAfter_;
    bool ok = false;
    if (refuse) {
        --failSchan_;
    } else {
        uint32_t msg[kMsgWords];
        for (uint32_t i = 0; i < kMsgWords; ++i) msg[i] = regs_[kMsgExt / 4 + i];
        ok = sbus_.serve(msg, int(kMsgWords));
        if (ok) {
            for (uint32_t i = 0; i < kMsgWords; ++i) store(kMsgExt / 4 + i, msg[i]);
        }
    }
    ctrl = (ctrl & ~kMsgStart) | kMsgDone | (ok ? 0 : kNack);
}

uint32_t SwitchChip::read(uint32_t offset, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    uint32_t w = load(wordIndex(offset));
    return width == 4 ? w : laneOf(w, offset, width);
}

void SwitchChip::write(uint32_t offset, uint32_t value, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    uint32_t index = wordIndex(offset);
    if (width != 4) value = withLane(load(index), offset, value, width);
    switch (index * 4) {
        case kIdentityOffset:
        case kIrqStat:
            return;  // read-only
        case kSchanCtrl: {
            regs_[index] = bitCommand(regs_[index], value);
            if ((value & 0x80u) && (value & 0x1fu) == 0) startSchan();
            evaluateLine(false);
            return;
        }
        case kDmaStat:
            regs_[index] = bitCommand(regs_[index], value);
            evaluateLine(false);
            return;
        case kConfig:
            if (value & kResetCps) {
                // The CMIC soft reset: every CMIC register back at its reset value.
                cmicResetValues();
                line_ = false;
                return;
            }
            store(index, value);
            if (value & kSchanAbort) {
                regs_[kSchanCtrl / 4] &= ~kMsgStart;
                ++aborts_;
            }
            return;
        case kSoftResetReg:
            store(index, value);
            sbus_.behaviour().softReset(regs_[index]);
            return;
        case kSchanErr:
            store(index, value);
            evaluateLine(false);
            return;
        case kIrqMask:
            store(index, value);
            evaluateLine(true);
            return;
        case TableEngines::kTdmaCfg:
        case TableEngines::kSlamCfg:
            engines_.configWritten(index * 4, value, regs_, sbus_);
            evaluateLine(false);
            return;
        default:
            store(index, value);
            return;
    }
}

uint32_t SwitchChip::reg(uint32_t offset) {
    std::lock_guard<std::mutex> g(mutex_);
    return load(wordIndex(offset));
}

void SwitchChip::setReg(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(mutex_);
    store(wordIndex(offset), value);
}

bool SwitchChip::sbusRegister(uint32_t addr, uint32_t *value) {
    std::lock_guard<std::mutex> g(mutex_);
    return sbus_.registerValue(addr, value);
}

bool SwitchChip::setSbusRegister(uint32_t addr, uint32_t value) {
    std::lock_guard<std::mutex> g(mutex_);
    return sbus_.setRegisterValue(addr, value);
}

bool SwitchChip::tableEntry(uint32_t addr, uint32_t *entry, int words) {
    std::lock_guard<std::mutex> g(mutex_);
    return sbus_.tableEntry(addr, entry, words);
}

bool SwitchChip::setTableEntry(uint32_t addr, const uint32_t *entry, int words) {
    std::lock_guard<std::mutex> g(mutex_);
    return sbus_.setTableEntry(addr, entry, words);
}

std::vector<std::pair<uint32_t, uint32_t>> SwitchChip::sbusRegisters() {
    std::lock_guard<std::mutex> g(mutex_);
    return sbus_.registerValues();
}

void SwitchChip::setInterruptVector(int vector) {
    std::lock_guard<std::mutex> g(mutex_);
    vector_ = vector;
}

int SwitchChip::interruptVector() {
    std::lock_guard<std::mutex> g(mutex_);
    return vector_;
}

bool SwitchChip::interruptLine() {
    std::lock_guard<std::mutex> g(mutex_);
    return !lineHeld_ && (irqStatus() & regs_[kIrqMask / 4]) != 0;
}

void SwitchChip::setIrqSources(uint32_t mask, bool pending) {
    std::lock_guard<std::mutex> g(mutex_);
    otherSources_ = pending ? otherSources_ | mask : otherSources_ & ~mask;
    evaluateLine(false);
}

void SwitchChip::failSchan(int count, int after) {
    std::lock_guard<std::mutex> g(mutex_);
    failSchan_ = count;
    failSchanAfter_ = after;
}

void SwitchChip::hangSchan(int count) {
    std::lock_guard<std::mutex> g(mutex_);
    hangSchan_ = count;
}

void SwitchChip::stickBit(uint32_t offset, int bit, bool value) {
    std::lock_guard<std::mutex> g(mutex_);
    uint32_t index = wordIndex(offset);
    auto &[mask, val] = stuck_[index];
    uint32_t b = 1u << (bit & 31);
    mask |= b;
    val = value ? val | b : val & ~b;
    store(index, regs_[index]);
}

void SwitchChip::clearFaults() {
    std::lock_guard<std::mutex> g(mutex_);
    failSchan_ = 0;
    failSchanAfter_ = 0;
    hangSchan_ = 0;
    stuck_.clear();
    engines_.clear();
    sbus_.clearTableFaults();
    l2hash::clearFaults();
    pllUnlocked_ = false;
    sbus_.behaviour().hangHwReset(false);
    lineHeld_ = false;
    evaluateLine(true);
}

void SwitchChip::holdLine(bool held) {
    std::lock_guard<std::mutex> g(mutex_);
    lineHeld_ = held;
    evaluateLine(true);
}

void SwitchChip::tableEngineHang(TableEngines::Engine e, int count) {
    std::lock_guard<std::mutex> g(mutex_);
    engines_.hang(e, count);
}

void SwitchChip::tableEngineFail(TableEngines::Engine e, int count) {
    std::lock_guard<std::mutex> g(mutex_);
    engines_.fail(e, count);
}

uint64_t SwitchChip::tableTransfers(TableEngines::Engine e) {
    std::lock_guard<std::mutex> g(mutex_);
    return engines_.transfers(e);
}

uint64_t SwitchChip::tableAborts(TableEngines::Engine e) {
    std::lock_guard<std::mutex> g(mutex_);
    return engines_.aborts(e);
}

uint32_t SwitchChip::tableLastStart(TableEngines::Engine e) {
    std::lock_guard<std::mutex> g(mutex_);
    return engines_.lastStart(e);
}

bool SwitchChip::tableEngineRunning(TableEngines::Engine e) {
    std::lock_guard<std::mutex> g(mutex_);
    return engines_.running(e);
}

bool SwitchChip::stickTableBit(uint32_t addr, int bit, bool value) {
    std::lock_guard<std::mutex> g(mutex_);
    return sbus_.stickTableBit(addr, bit, value);
}

bool SwitchChip::badTableCell(uint32_t addr) {
    std::lock_guard<std::mutex> g(mutex_);
    return sbus_.badTableCell(addr);
}

void SwitchChip::failPllLock(bool unlocked) {
    std::lock_guard<std::mutex> g(mutex_);
    pllUnlocked_ = unlocked;
}

void SwitchChip::hangHwReset(bool hang) {
    std::lock_guard<std::mutex> g(mutex_);
    sbus_.behaviour().hangHwReset(hang);
}

bool SwitchChip::injectMemFail(int bit, uint32_t location) {
    std::lock_guard<std::mutex> g(mutex_);
    bool ok = sbus_.behaviour().injectMemFail(bit, location);
    evaluateLine(false);
    return ok;
}

bool SwitchChip::injectL2Parity(uint32_t bucket, uint32_t bitmap) {
    std::lock_guard<std::mutex> g(mutex_);
    bool ok = sbus_.behaviour().injectL2Parity(bucket, bitmap);
    evaluateLine(false);
    return ok;
}

void SwitchChip::injectSchanError(uint32_t value) {
    std::lock_guard<std::mutex> g(mutex_);
    store(kSchanErr / 4, value);
    evaluateLine(false);
}

bool SwitchChip::stallCells(int port, uint32_t cells) {
    std::lock_guard<std::mutex> g(mutex_);
    return sbus_.behaviour().stallCells(port, cells);
}

uint64_t SwitchChip::schanStarts() {
    std::lock_guard<std::mutex> g(mutex_);
    return starts_;
}

uint64_t SwitchChip::schanAborts() {
    std::lock_guard<std::mutex> g(mutex_);
    return aborts_;
}

ExtBusDevice::ExtBusDevice() : regs_(kExtBusWindowSize / 4, 0) {}

// The register behind a half-word address: upper 16 bits kept, lower 16 bits halved.
uint32_t ExtBusDevice::regOfHalf(uint32_t halfOffset) {
    return (halfOffset & 0xFFFF0000u) | ((halfOffset & 0xFFFFu) >> 1);
}

uint32_t ExtBusDevice::read(uint32_t offset, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    uint32_t value;
    if (width == 2) {
        if (!readHigh_) {
            readLatch_ = regs_[(regOfHalf(offset) % kExtBusWindowSize) / 4];
            value = readLatch_ & 0xFFFFu;
        } else {
            value = readLatch_ >> 16;
        }
        readHigh_ = !readHigh_;
    } else {
        uint32_t w = regs_[(offset % kExtBusWindowSize) / 4];
        value = width == 4 ? w : laneOf(w, offset, width);
    }
    log_.push_back({false, offset, width, value});
    return value;
}

void ExtBusDevice::write(uint32_t offset, uint32_t value, int width) {
    std::lock_guard<std::mutex> g(mutex_);
    log_.push_back({true, offset, width, value});
    if (width == 2) {
        if (!writeHigh_) {
            writeLow_ = value & 0xFFFFu;
        } else {
            regs_[(regOfHalf(offset) % kExtBusWindowSize) / 4] = (value << 16) | writeLow_;
        }
        writeHigh_ = !writeHigh_;
        return;
    }
    uint32_t &w = regs_[(offset % kExtBusWindowSize) / 4];
    w = width == 4 ? value : withLane(w, offset, value, width);
}

uint32_t ExtBusDevice::reg(uint32_t offset) {
    std::lock_guard<std::mutex> g(mutex_);
    return regs_[(offset % kExtBusWindowSize) / 4];
}

void ExtBusDevice::setReg(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> g(mutex_);
    regs_[(offset % kExtBusWindowSize) / 4] = value;
}

std::vector<ExtBusDevice::Access> ExtBusDevice::log() {
    std::lock_guard<std::mutex> g(mutex_);
    return log_;
}

void ExtBusDevice::clearLog() {
    std::lock_guard<std::mutex> g(mutex_);
    log_.clear();
    readHigh_ = false;
    writeHigh_ = false;
}

SwitchChip &switchChip() {
    static SwitchChip *chip = new SwitchChip;  // outlives the bus: never destroyed
    return *chip;
}

ExtBusDevice &extBus() {
    static ExtBusDevice *dev = new ExtBusDevice;
    return *dev;
}

bool parseNumber(const std::string &text, uint32_t *out) {
    if (text.empty()) return false;
    size_t used = 0;
    unsigned long v;
    try {
        v = std::stoul(text, &used, 0);
    } catch (const std::exception &) {
        return false;
    }
    if (used != text.size() || v > 0xffffffffu) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

namespace {

constexpr const char *kFaultUsage =
    "usage: chip-fault schan-nack [N] | schan-hang [N] | stuck OFFSET BIT 0|1 | "
    "tdma-hang [N] | tdma-error [N] | tslam-hang [N] | tslam-error [N] | "
    "table-stuck ADDR BIT 0|1 | table-bad ADDR | l2-modfifo [N] | l2-parity BITMAP [N] | "
    "l2-bad-reply [N] | pll-unlocked | hw-reset-hang | memfail BIT [LOCATION] | "
    "l2-entry-parity BUCKET BITMAP | schan-error VALUE | cells PORT N | irq-off | clear";

// The L2 block's faults: l2-modfifo [N], l2-bad-reply [N], l2-parity BITMAP [N].
std::string l2FaultCommand(const std::vector<std::string> &words) {
    const std::string &what = words[1];
    size_t first = what == "l2-parity" ? 3 : 2;
    uint32_t bitmap = 0;
    uint32_t count = 1;
    if (words.size() < first || words.size() > first + 1 ||
        (first == 3 && (!parseNumber(words[2], &bitmap) || bitmap == 0 || bitmap > 0xff)) ||
        (words.size() == first + 1 && (!parseNumber(words[first], &count) || count > 0x7fffffffu))) {
        return std::string("error: ") + kFaultUsage;
    }
    if (what == "l2-modfifo") {
        l2hash::failModfifo(int(count));
    } else if (what == "l2-bad-reply") {
        l2hash::badReply(int(count));
    } else {
        l2hash::failParity(int(count), uint8_t(bitmap));
    }
    return what + " " + std::to_string(count);
}

// chip-fault schan-nack [N]: the next N S-channel operations (default 1) are refused with NACK;
// schan-hang [N]: they never complete; stuck OFFSET BIT 0|1: that bit of the CMIC word at OFFSET
// reads as the value; clear: no fault.
std::string faultCommand(const std::vector<std::string> &words) {
    SwitchChip &chip = switchChip();
    if (words.size() < 2) return std::string("error: ") + kFaultUsage;
    std::string table = tableFaultCommand(words);
    if (!table.empty()) return table.rfind("error: ", 0) == 0 ? "error: " + std::string(kFaultUsage) : table;
    const std::string &what = words[1];
    if (what == "schan-nack" || what == "schan-hang") {
        uint32_t count = 1;
        if (words.size() > 3 ||
            (words.size() == 3 && (!parseNumber(words[2], &count) || count > 0x7fffffffu))) {
            return std::string("error: ") + kFaultUsage;
        }
        if (what == "schan-nack") {
            chip.failSchan(int(count));
        } else {
            chip.hangSchan(int(count));
        }
        return what + " " + std::to_string(count);
    }
    if (what == "l2-modfifo" || what == "l2-bad-reply" || what == "l2-parity") {
        return l2FaultCommand(words);
    }
    if (what == "stuck") {
        uint32_t offset, bit, value;
        if (words.size() != 5 || !parseNumber(words[2], &offset) || offset >= kRegWindowSize ||
            !parseNumber(words[3], &bit) || bit > 31 || !parseNumber(words[4], &value) ||
            value > 1) {
            return std::string("error: ") + kFaultUsage;
        }
        chip.stickBit(offset, int(bit), value != 0);
        return "stuck " + words[2] + " bit " + words[3] + " at " + words[4];
    }
    if (what == "irq-off" && words.size() == 2) {
        chip.holdLine(true);
        return "interrupt line held off";
    }
    if (what == "clear" && words.size() == 2) {
        chip.clearFaults();
        return "cleared";
    }
    std::string reset = resetFaultCommand(words);
    if (!reset.empty()) return reset;
    return std::string("error: ") + kFaultUsage;
}

}  // namespace

void attachToBoard() {
    static std::once_flag once;
    std::call_once(once, [] {
        board::mapDevice(kRegBase, kRegWindowSize, &switchChip(), "switch chip");
        board::mapDevice(kExtBusBase, kExtBusWindowSize, &extBus(), "external bus");
        board::mapDevice(kRegBase + I2cController::kOffset, I2cController::kWindow,
                         &i2cController(), "switch chip I2C controller");
        board::controlRegister("chip-fault",
                               "schan-nack|schan-hang|tdma-hang|tdma-error|tslam-hang|"
                               "tslam-error [N]|stuck OFFSET BIT 0|1|table-stuck ADDR BIT 0|1|"
                               "table-bad ADDR|l2-modfifo [N]|l2-parity BITMAP [N]|"
                               "l2-bad-reply [N]|pll-unlocked|hw-reset-hang|memfail BIT [LOC]|"
                               "l2-entry-parity BUCKET BITMAP|schan-error VALUE|cells PORT N|"
                               "irq-off|clear: switch-chip faults",
                               faultCommand);
    });
}

}  // namespace chip
