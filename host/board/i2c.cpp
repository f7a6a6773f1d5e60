// The board's I2C segments and their devices: EEPROMs over board files, LM75 sensors, the board
// logic, and the "i2c" control command with the faults.
#include "host/board/i2c.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/board/i2c_bench.h"
#include "host/board/vpd_factory.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/host_kernel.h"

namespace board {

// data must stay mapped for the life of the device and hold size bytes, since reads and
// programming go straight to it.
Eeprom::Eeprom(uint8_t *data, uint32_t size, int offsetBytes, uint32_t pageSize)
    : data_(data), size_(size), offsetBytes_(offsetBytes), pageSize_(pageSize) {}

bool Eeprom::busy() {
    // busyUntil_ starts at 0, so a new device is ready at once.
    return host::targetNanos() < busyUntil_;
}

// A random read is a write start with the offset bytes, then a read start. The read start
// therefore leaves pointer_ alone, while a write start zeroes it for the new offset and drops
// bytes that no stop has programmed.
bool Eeprom::start(bool read) {
    if (busy()) return false;
    offsetLeft_ = read ? 0 : offsetBytes_;
    if (!read) {
        pending_.clear();
        pointer_ = 0;
    }
    return true;
}

bool Eeprom::writeByte(uint8_t byte) {
    if (offsetLeft_ > 0) {
        // Offset bytes arrive high byte first: 0x01 then 0x23 give 0x123. The modulo keeps the
        // pointer inside data_, so 0x12 then 0x34 on a 4096-byte part end at 0x234.
        pointer_ = ((pointer_ << 8) | byte) % size_;
        --offsetLeft_;
        return true;
    }
    // Inside a page the address wraps; a byte written twice keeps its last value.
    uint32_t page = pointer_ - pointer_ % pageSize_;
    // Within one write the pointer stays in a single page, so pending_ holds at most pageSize_
    // entries and a linear search is enough.
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const auto &p) { return p.first == pointer_; });
    if (it != pending_.end())
        it->second = byte;
    else
        pending_.push_back({pointer_, byte});
    // With 32-byte pages, 0x3F is followed by 0x20: page is 0x20 and (0x3F + 1 - 0x20) % 32 is 0.
    pointer_ = page + (pointer_ + 1 - page) % pageSize_;
    return true;
}

uint8_t Eeprom::readByte() {
    // Reads come from the array itself, so bytes still waiting in pending_ are not seen until the
    // stop.
    uint8_t b = data_[pointer_];
    pointer_ = (pointer_ + 1) % size_;
    return b;
}

void Eeprom::stop() {
    // A read, or a write that only set the offset, leaves nothing pending and must not start a
    // write cycle, or the read after it would go unacknowledged.
    if (pending_.empty()) return;
    for (const auto &[at, byte] : pending_) data_[at] = byte;
    pending_.clear();
    // Until this time start() refuses the address, which lets a master poll for the end of the
    // cycle by addressing the device again.
    busyUntil_ = host::targetNanos() + kWriteCycleNanos;
}

// In half-degree steps from bit 7 these are 25.0 degrees (0x1900 >> 7 is 50), 75.0 and 80.0.
Lm75::Lm75() : regs_{0x1900, 0x00, 0x4B00, 0x5000} {}

// pointer_ survives both kinds of start, so a read returns the register that the last write
// selected.
bool Lm75::start(bool read) {
    written_ = read ? -1 : 0;
    readIndex_ = 0;
    return true;
}

bool Lm75::writeByte(uint8_t byte) {
    if (written_ < 0) return false;
    // The first byte after a write start selects the register. Data sent to register 0 is
    // acknowledged but changes nothing, which keeps the temperature read-only for the master.
    if (written_ == 0) {
        pointer_ = byte & 3u;
    } else if (pointer_ == 1) {
        regs_[1] = byte;  // one byte; more are ignored
    } else if (pointer_ >= 2 && written_ <= 2) {
        // Most significant byte first; only the top 9 bits are kept.
        uint16_t v = regs_[pointer_];
        // Each byte replaces its own half, so a write of one byte keeps the old low half. 0x4B
        // then 0x80 stores 0x4B80, which is 75.5 degrees.
        v = written_ == 1 ? uint16_t((v & 0x00FF) | (byte << 8)) : uint16_t((v & 0xFF00) | byte);
        regs_[pointer_] = uint16_t(v & 0xFF80);
    }
    // The count also stops a third data byte from altering a 16-bit register, though that byte is
    // still acknowledged.
    ++written_;
    return true;
}

uint8_t Lm75::readByte() {
    uint16_t v = regs_[pointer_];
    int i = readIndex_++;
    if (pointer_ == 1) return uint8_t(v);
    // A longer read repeats the high and low bytes in turn.
    return (i % 2) == 0 ? uint8_t(v >> 8) : uint8_t(v);
}

// Integer division truncates toward zero, so negative values are rounded by magnitude: 253 gives
// 51 halves (25.5 degrees), 252 gives 50, and -3 gives -1.
void Lm75::setTenths(int tenths) {
    // Half degrees, rounded to the nearest; the register holds them in bits 15..7.
    int halves = tenths >= 0 ? (tenths + 2) / 5 : -((-tenths + 2) / 5);
    // The cast to unsigned comes before the shift so that a negative value keeps its two's
    // complement bits: -1 becomes 0xFF80.
    regs_[0] = uint16_t(uint16_t(halves) << 7);
}

int Lm75::tenths() {
    // The cast to signed makes the shift carry the sign: 0xFF80 gives -1, hence -5 tenths.
    return (int16_t(regs_[0]) >> 7) * 5;
}

uint16_t Lm75::reg(int index) {
    return regs_[index & 3];
}

BoardLogic::BoardLogic() {
    std::memset(regs_, 0, sizeof regs_);
    regs_[0] = 0x01;
}

bool BoardLogic::start(bool read) {
    // A read start keeps the pointer, so reading goes on from the register last selected or
    // reached.
    if (!read) havePointer_ = false;
    return true;
}

bool BoardLogic::writeByte(uint8_t byte) {
    if (!havePointer_) {
        pointer_ = byte;
        havePointer_ = true;
        return true;
    }
    // Unlike the EEPROM, a register changes as soon as its byte arrives, without waiting for the
    // stop.
    regs_[pointer_] = pointer_ == 0 ? uint8_t(byte | 0x01) : byte;
    // The 8-bit pointer wraps from 0xFF to 0x00, so it cannot leave the 256 registers.
    ++pointer_;
    return true;
}

uint8_t BoardLogic::readByte() {
    return regs_[pointer_++];
}

uint8_t BoardLogic::reg(uint8_t offset) {
    return regs_[offset];
}

I2cBus::I2cBus(Cpld &cpld) : cpld_(cpld) {}

// Names are not checked for duplicates; lookups by name act on the first match.
void I2cBus::add(const std::string &name, I2cSegment segment, uint8_t address, I2cDevice *device) {
    std::lock_guard<std::mutex> g(m_);
    slots_.push_back({name, segment, address, device});
}

bool I2cBus::remove(const std::string &name) {
    std::lock_guard<std::mutex> g(m_);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->name != name) continue;
        // The slot's pointer must leave selected_ before the list node is freed, or the next byte
        // of a running transaction would follow a dangling pointer. The device gets no stop.
        selected_.erase(std::remove(selected_.begin(), selected_.end(), &*it), selected_.end());
        slots_.erase(it);
        return true;
    }
    return false;
}

// This is evaluated again for every byte, so a path that closes or a fault that is set in
// mid-transaction takes effect at once.
bool I2cBus::connected(const Slot &s) {
    // The VPD and NVRAM segments hang off the main bus behind their switches: a main bus that is
    // down takes them down too.
    if (s.absent || segmentDown_[int(s.segment)] || segmentDown_[int(I2cSegment::main)])
        return false;
    switch (s.segment) {
        case I2cSegment::vpd:
            return cpld_.vpdPathOpen();
        case I2cSegment::nvram:
            return cpld_.smsPathOpen();
        default:
            return true;
    }
}

bool I2cBus::address(uint8_t addressByte) {
    std::lock_guard<std::mutex> g(m_);
    // No device is sent a stop here. After a repeated start an EEPROM still has the offset from
    // the preceding write.
    selected_.clear();
    reading_ = addressByte & 1u;
    bool ack = false;
    for (Slot &s : slots_) {
        // The low bit is the direction: 0xA1 addresses 0x50 for reading.
        if (s.address != (addressByte >> 1) || !connected(s)) continue;
        // Every device that is addressed takes part, as on a wired-AND bus.
        if (s.device->start(reading_)) {
            selected_.push_back(&s);
            ack = true;
        }
    }
    return ack;
}

bool I2cBus::write(uint8_t byte) {
    std::lock_guard<std::mutex> g(m_);
    bool ack = false;
    for (Slot *s : selected_) {
        // Every connected device receives the byte even after another has acknowledged it.
        if (connected(*s) && s->device->writeByte(byte)) ack = true;
    }
    return ack;
}

uint8_t I2cBus::read() {
    std::lock_guard<std::mutex> g(m_);
    uint8_t b = 0xFF;  // the pull-ups when nobody drives the line
    for (Slot *s : selected_) {
        // Zeros win when several devices answer: 0xF0 and 0x3C read as 0x30.
        if (connected(*s)) b &= s->device->readByte();
    }
    return b;
}

void I2cBus::stop() {
    std::lock_guard<std::mutex> g(m_);
    for (Slot *s : selected_) {
        // An EEPROM that is cut off before the stop does not program its pending page here.
        if (connected(*s)) s->device->stop();
    }
    selected_.clear();
}

bool I2cBus::setAbsent(const std::string &name, bool absent) {
    std::lock_guard<std::mutex> g(m_);
    for (Slot &s : slots_) {
        if (s.name == name) {
            s.absent = absent;
            return true;
        }
    }
    return false;
}

void I2cBus::setSegmentDown(I2cSegment segment, bool down) {
    std::lock_guard<std::mutex> g(m_);
    segmentDown_[int(segment)] = down;
}

// The lock is released on return, so a caller that changes the device must take it again, and the
// device must not be deleted meanwhile.
I2cDevice *I2cBus::find(const std::string &name) {
    std::lock_guard<std::mutex> g(m_);
    for (Slot &s : slots_) {
        if (s.name == name) return s.device;
    }
    return nullptr;
}

void I2cBus::locked(const std::function<void()> &fn) {
    // The mutex is not recursive: fn must not call the bus's own locking methods.
    std::lock_guard<std::mutex> g(m_);
    fn();
}

namespace {

// The order must match I2cSegment, because the index is cast to and from the enum.
constexpr const char *kSegmentNames[] = {"main", "vpd", "nvram"};

bool segmentOf(const std::string &text, I2cSegment *out) {
    for (int i = 0; i < 3; ++i) {
        if (text == kSegmentNames[i]) {
            *out = I2cSegment(i);
            return true;
        }
    }
    return false;
}

bool onOff(const std::string &text, bool *out) {
    if (text == "on")
        *out = true;
    else if (text == "off")
        *out = false;
    else
        return false;
    return true;
}

// Degrees with at most one decimal ("25.5", "-3"), as tenths.
bool parseTenths(const std::string &text, int *out) {
    char *end = nullptr;
    // Further decimals are accepted and rounded to the nearest tenth: 25.26 gives 253.
    double v = std::strtod(text.c_str(), &end);
    // Written so that a NaN fails too.
    if (text.empty() || *end != 0 || !(v >= -55.0 && v <= 125.0)) return false;
    *out = int(v >= 0 ? v * 10 + 0.5 : v * 10 - 0.5);
    return true;
}

// Null until attachI2cBus has built the bus.
I2cBus *theBus;

const ControlCommand kCommand{
    "i2c",
    std::string("[temp NAME DEGREES | absent NAME on|off | segment main|vpd|nvram up|down | "
                "vpd-ready never|normal | ") +
        kBenchUsage + "]",
    std::string("the I2C devices: name, segment, 7-bit address, whether it is connected now, and "
                "a sensor's temperature; temp sets sensor tp1 to tp4 (-55 to 125, kept to half "
                "degrees); faults: a device that never answers its address, a segment on which "
                "nothing answers, a CPLD that never reports the VPD path ready (the management "
                "module holds the VPD); ") +
        kBenchHelp,
    [](const std::vector<std::string> &words) { return theBus->control(words); }};

}  // namespace

// words[0] is the command's name and must be present. Alone it lists the bus; anything that
// matches no form below gets the usage text.
std::string I2cBus::control(const std::vector<std::string> &words) {
    if (words.size() == 1) {
        std::string out;
        std::lock_guard<std::mutex> g(m_);
        for (Slot &s : slots_) {
            char line[128];
            std::snprintf(line, sizeof line, "%-4s %-5s 0x%02x %s", s.name.c_str(),
                          kSegmentNames[int(s.segment)], unsigned(s.address),
                          s.absent       ? "absent"
                          : connected(s) ? "connected"
                                         : "not connected");
            out += line;
            if (auto *t = dynamic_cast<Lm75 *>(s.device)) {
                int tenths = t->tenths();
                // The sign is printed apart because -5 / 10 is 0 and would lose it: -5 tenths must
                // show as -0.5.
                std::snprintf(line, sizeof line, " %s%d.%d C", tenths < 0 ? "-" : "",
                              std::abs(tenths) / 10, std::abs(tenths) % 10);
                out += line;
            }
            out += "\n";
        }
        for (int i = 0; i < 3; ++i) {
            if (segmentDown_[i]) out += std::string("segment ") + kSegmentNames[i] + " down\n";
        }
        if (cpld_.vpdNeverReady()) out += "vpd-ready never\n";
        return out;
    }
    // These are set only when their parser returns true, so each parser must come before the use
    // of its value.
    bool flag;
    I2cSegment seg;
    int tenths;
    std::string bench;
    if (benchControl(*this, words, &bench)) return bench;
    if (words[1] == "temp" && words.size() == 4) {
        // An unknown name gives a null pointer, which the cast passes on, so it gets the same
        // error as a device that is no sensor.
        auto *t = dynamic_cast<Lm75 *>(find(words[2]));
        if (t == nullptr) return "error: no temperature sensor " + words[2];
        if (!parseTenths(words[3], &tenths)) return "error: degrees -55 to 125";
        // Taken only now because find() locks the same mutex.
        std::lock_guard<std::mutex> g(m_);
        t->setTenths(tenths);
        // The reply repeats the degrees as typed, while the listing shows what was kept: 25.3 is
        // listed as 25.5.
        return words[2] + " " + words[3] + " C";
    }
    if (words[1] == "absent" && words.size() == 4 && onOff(words[3], &flag)) {
        if (!setAbsent(words[2], flag)) return "error: no device " + words[2];
        return words[2] + (flag ? " absent" : " present");
    }
    if (words[1] == "segment" && words.size() == 4 && segmentOf(words[2], &seg) &&
        (words[3] == "up" || words[3] == "down")) {
        setSegmentDown(seg, words[3] == "down");
        return "segment " + words[2] + " " + words[3];
    }
    if (words[1] == "vpd-ready" && words.size() == 3 &&
        (words[2] == "never" || words[2] == "normal")) {
        cpld_.setVpdNeverReady(words[2] == "never");
        return "vpd-ready " + words[2];
    }
    return kCommand.usage();
}

std::vector<uint8_t> vpdFactoryContents(int bay) {
    // The factory image (generated from diag/board/vpd_factory.yaml, as the firmware's VPD
    // initialisation writes it), then erased bytes to the end of the EEPROM.
    static_assert(kVpdFactorySize <= kVpdSize, "the factory image fits the EEPROM");
    std::vector<uint8_t> v(kVpdSize, 0xFF);
    std::copy(std::begin(kVpdFactoryImage), std::end(kVpdFactoryImage), v.begin());
    // Set after the copy, which would otherwise overwrite the bay number.
    v[kVpdFactoryBayAt] = uint8_t(bay);
    return v;
}

namespace {

uint8_t *theVpd;

// Slot ids 1, 2, 4 and 7 are bays 1 to 4; other ids give bay 0.
int bayOfSlot(uint8_t slotId) {
    switch (slotId) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 4:
            return 3;
        case 7:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

uint8_t *vpdMemory() {
    return theVpd;
}

I2cBus &attachI2cBus() {
    static std::once_flag once;
    std::call_once(once, [] {
        Cpld &cpld = attachCpld();
        // The slot id is the top three bits, 0 to 7, so it can be ORed into the device addresses
        // below: slot 4 puts the VPD at 0x54 and the board logic at 0x5C.
        uint8_t slot = uint8_t(cpld.reg(Cpld::kRegSlot) >> 5);
        theBus = new I2cBus(cpld);  // lives as long as the process, with its devices
        static const char *const sensors[] = {"tp1", "tp2", "tp3", "tp4"};
        for (int i = 0; i < 4; ++i)
            theBus->add(sensors[i], I2cSegment::main, uint8_t(0x48 + i), new Lm75);
        // The factory contents are used only when the file is missing; an existing file keeps its
        // bay number even if the slot differs.
        theVpd = mapFile("vpd.bin", vpdFactoryContents(bayOfSlot(slot)));
        if (theVpd) {
            theBus->add("vpd", I2cSegment::vpd, uint8_t(0x50 | slot),
                        new Eeprom(theVpd, kVpdSize, 2, 32));
        }
        theBus->add("pld", I2cSegment::vpd, uint8_t(0x58 | slot), new BoardLogic);
        static const char *const nvram[] = {"nvram0.bin", "nvram1.bin"};
        for (int i = 0; i < 2; ++i) {
            uint8_t *data = mapFile(nvram[i], kNvramSize, 0xFF);
            if (data) {
                theBus->add(i == 0 ? "nv0" : "nv1", I2cSegment::nvram, uint8_t(0x56 + i),
                            new Eeprom(data, kNvramSize, 1, 8));
            }
        }
        // Registered after theBus is set, since the command's handler dereferences it.
        controlRegister(kCommand);
        // This still runs inside call_once, so it must use the bus passed to it: calling
        // attachI2cBus from here would deadlock.
        registerMgmtModule(*theBus, cpld);
    });
    return *theBus;
}

}  // namespace board
