// The CPLD register window. A thread of the model runs the watchdog on target time: fed with a
// count, it runs out after count x 1.6 seconds while enabled; the first run-out raises the
// pre-reset interrupt and gives one more period (a last feed may set it), the second resets the
// board with the watchdog cause. A feed of a full period (10) after the warning starts over.
#include "host/board/cpld.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/os/internal/host_cpu.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/host_kernel.h"

namespace board {
namespace {

// A full watchdog period: 10 units of 1.6 seconds, 16 seconds in all. It is the count held at
// power-on, the count loaded again at the warning, and the one fed value that clears the warning.
constexpr uint8_t kFeed = 10;

}  // namespace

uint8_t cpldResetCause(ResetCause cause) {
    switch (cause) {
        case ResetCause::watchdog:
            return Cpld::kCauseWatchdog;
        case ResetCause::software:
        case ResetCause::bootRom:
            return Cpld::kCauseCpldReset;
        default:
            return Cpld::kCausePowerOn;
    }
}

// The slot id goes into bits 7-5, so slot 1 reads 0x20 and slot 7 reads 0xE0. The watchdog starts
// disabled with a full period held, so enabling it without a feed gives 16 seconds.
Cpld::Cpld(uint8_t slotId, ResetCause lastCause) : regs_(kWindow, 0) {
    regs_[kRegSlot] = uint8_t((slotId & 7u) << 5);
    regs_[kRegResetCause] = cpldResetCause(lastCause);
    regs_[kRegMM] = kMMDefault;
    regs_[kRegVersion] = kVersionRelease;
    held_ = kFeed;
    // Started last, because the thread reads the members set above.
    thread_ = std::thread([this] { thread(); });
}

// The flag changes under the lock so that the thread cannot miss it between its test and its wait.
// The join comes after the lock is dropped, as the thread needs the lock to leave its loop.
Cpld::~Cpld() {
    {
        std::lock_guard<std::mutex> g(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// While counting, the count is derived from the time left until due_, so nothing has to tick.
uint8_t Cpld::counterNow(uint64_t now) const {
    if (due_ == 0) return held_;
    if (now >= due_) return 0;
    // Rounds up, so the count reads 0 only once the time is reached: 16 s left reads 10, 14.5 s
    // reads 10, 14.4 s reads 9.
    uint64_t units = (due_ - now + kWdogUnitNanos - 1) / kWdogUnitNanos;
    return uint8_t(std::min<uint64_t>(units, 0xFF));
}

// Call with m_ held. A disabled watchdog just keeps the value in held_ for the next enable. When
// enabled, a value of 0 falls due one nanosecond later, so due_ never becomes 0, which would mean
// not counting. The notify makes the thread wait for the new time.
void Cpld::setCounter(uint8_t value, uint64_t now) {
    held_ = value;
    if (regs_[kRegControl] & kCtlWdogEnable)
        due_ = now + std::max<uint64_t>(1, value * kWdogUnitNanos);
    cv_.notify_all();
}

uint32_t Cpld::read(uint32_t offset, int width) {
    (void)width;
    offset %= kWindow;
    // Answered before the lock and the count, so busReads() stays 0 for this offset.
    if (offset == 0xFF) return 0xFFFFu;
    std::lock_guard<std::mutex> g(m_);
    ++busReads_[offset];
    return regValue(offset);
}

// Overlays the live values on the stored bytes: the counter, the port's version and TDO bit, and
// the VPD ready bit. Other registers read as stored.
uint32_t Cpld::regValue(uint32_t offset) {
    if (offset == kRegWdog) return counterNow(host::targetNanos());
    if (offset == kRegVersion && jtag_ != nullptr) return jtag_->versionRelease();
    if (offset == kRegJtag && jtag_ != nullptr)
        return uint8_t((regs_[offset] & ~1u) | (jtag_->tdo() ? 1u : 0u));
    if (offset == kRegMM) {
        bool ready = (regs_[kRegControl] & kCtlVpdEnable) && !vpdNeverReady_;
        return uint8_t((regs_[offset] & ~kMMVpdReady) | (ready ? kMMVpdReady : 0));
    }
    return regs_[offset];
}

// The register changes under the lock, but the listener and the reset handler run after it is
// released, since m_ is not recursive and they may call back into this object.
void Cpld::write(uint32_t offset, uint32_t value, int width) {
    (void)width;
    offset %= kWindow;
    uint8_t v = uint8_t(value & 0xFFu);
    bool reset = false;
    std::function<void(uint32_t, uint8_t)> listener;
    {
        std::lock_guard<std::mutex> g(m_);
        listener = writeListener_;
        uint64_t now = host::targetNanos();
        switch (offset) {
            case kRegSlot:
            case kRegVersion:
            case kRegMM:
            case kRegMMStatus:
            case 0xFF:
                break;  // read-only
            case kRegJtag:
                regs_[offset] = v;
                // Runs with m_ held, so a port must not call the locking methods here from pins();
                // the same holds for tdo() and versionRelease().
                if (jtag_ != nullptr) jtag_->pins(v);
                break;
            case kRegWdog:
                // A smaller feed after the warning, say 3, sets the time left to 4.8 seconds but
                // keeps the warning, so the next run-out still resets the board.
                if (v == kFeed) warned_ = false;
                setCounter(v, now);
                break;
            case kRegPostCtl:
                // The reset bit is a trigger and is not stored.
                regs_[offset] = uint8_t(v & ~kPostCtlReset);
                reset = (v & kPostCtlReset) != 0;
                break;
            case kRegControl: {
                bool was = regs_[offset] & kCtlWdogEnable;
                bool on = v & kCtlWdogEnable;
                if (was && !on) {
                    // Freezes the count before due_ is cleared, as counterNow() needs it. With 5 s
                    // left it holds 4 units, so a later enable runs 6.4 s.
                    held_ = counterNow(now);
                    due_ = 0;
                }
                // Stored before setCounter(), which looks at the enable bit in this register. A
                // write that leaves the bit set does not restart the count.
                regs_[offset] = v;
                if (!was && on) setCounter(held_, now);
                break;
            }
            default:
                regs_[offset] = v;
        }
    }
    // Also told of writes to read-only registers, and before a reset is requested; the offset is
    // already reduced to the window.
    if (listener) listener(offset, v);
    if (reset) {
        std::function<void(ResetCause, bool)> handler;
        {
            std::lock_guard<std::mutex> g(m_);
            handler = reset_;
        }
        handler(ResetCause::software, true);
    }
}

void Cpld::setPreResetHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(m_);
    preReset_ = std::move(handler);
}

void Cpld::setWriteListener(std::function<void(uint32_t, uint8_t)> listener) {
    std::lock_guard<std::mutex> g(m_);
    writeListener_ = std::move(listener);
}

// The port is not owned: it must outlive its connection, or be disconnected with null first.
void Cpld::setJtagPort(JtagPort *port) {
    std::lock_guard<std::mutex> g(m_);
    jtag_ = port;
}

void Cpld::setResetHandler(std::function<void(ResetCause, bool)> handler) {
    std::lock_guard<std::mutex> g(m_);
    reset_ = std::move(handler);
}

// Reads like the bus, live values included, but does not add to busReads().
uint8_t Cpld::reg(uint32_t offset) {
    offset %= kWindow;
    if (offset == 0xFF) return 0xFF;
    std::lock_guard<std::mutex> g(m_);
    return uint8_t(regValue(offset));
}

uint64_t Cpld::busReads(uint32_t offset) {
    std::lock_guard<std::mutex> g(m_);
    return busReads_[offset % kWindow];
}

// Stores the byte without the effects of a bus write: no listener, no reset request, no change to
// the running watchdog. Registers that are read-only on the bus can be set this way.
void Cpld::setReg(uint32_t offset, uint8_t value) {
    std::lock_guard<std::mutex> g(m_);
    regs_[offset % kWindow] = value;
}

// Stays true until a full feed; disabling the watchdog does not clear it.
bool Cpld::preResetRaised() {
    std::lock_guard<std::mutex> g(m_);
    return warned_;
}

// A control value of 0x05 opens both this path and the SMS one; 0x07 closes both, as bit 1 holds
// the switch in reset.
bool Cpld::vpdPathOpen() {
    std::lock_guard<std::mutex> g(m_);
    uint8_t ctl = regs_[kRegControl];
    return (ctl & kCtlVpdEnable) && !(ctl & kCtlI2cSwitchReset) && !vpdNeverReady_;
}

bool Cpld::smsPathOpen() {
    std::lock_guard<std::mutex> g(m_);
    uint8_t ctl = regs_[kRegControl];
    return (ctl & kCtlSmsEnable) && !(ctl & kCtlI2cSwitchReset);
}

void Cpld::setVpdNeverReady(bool never) {
    std::lock_guard<std::mutex> g(m_);
    vpdNeverReady_ = never;
}

bool Cpld::vpdNeverReady() {
    std::lock_guard<std::mutex> g(m_);
    return vpdNeverReady_;
}

// Sleeps until due_ and looks at the state afresh after each wake. Handlers are copied under the
// lock and called without it, so they can feed or reconfigure the watchdog.
void Cpld::thread() {
    host::TargetTimeWait wait(m_, cv_);
    std::unique_lock<std::mutex> lk(m_);
    while (!stopping_) {
        uint64_t now = host::targetNanos();
        if (due_ != 0 && now >= due_) {
            if (!warned_) {
                // The second period is set up before the handler runs, so a feed made by the
                // handler is not overwritten.
                warned_ = true;
                held_ = kFeed;
                due_ = now + kFeed * kWdogUnitNanos;
                auto handler = preReset_;
                lk.unlock();
                if (handler) handler();
                lk.lock();
            } else {
                // Stops the count first, so that one run-out asks for one reset.
                due_ = 0;
                held_ = 0;
                auto handler = reset_;
                lk.unlock();
                handler(ResetCause::watchdog, false);
                lk.lock();
            }
            continue;
        }
        // A feed, an enable and the stop wake it; so does a change of the time base.
        wait.until(lk, due_ == 0 ? UINT64_MAX : due_);
    }
}

namespace {
Cpld *theCpld;

const ControlCommand kCommand{
    "cpld", "[reg OFF [VAL]]",
    "the CPLD's OK and fault LEDs, POST code and watchdog state and counter; reg shows or sets one "
    "CPLD register (hexadecimal offsets 00 to fe)",
    [](const std::vector<std::string> &words) { return theCpld->control(words); }};
}  // namespace

std::string Cpld::control(const std::vector<std::string> &words) {
    char line[96];
    if (words.size() == 1) {
        uint8_t ctl = reg(kRegControl);
        std::snprintf(line, sizeof line, "ok-led %s\nfault-led %s\npost 0x%02x\nwatchdog %s %u",
                      ctl & kCtlOkLed ? "on" : "off", ctl & kCtlFaultLed ? "on" : "off",
                      unsigned(reg(kRegPostCode)), ctl & kCtlWdogEnable ? "enabled" : "disabled",
                      unsigned(reg(kRegWdog)));
        return line;
    }
    if (words[1] == "reg" && (words.size() == 3 || words.size() == 4)) {
        char *end = nullptr;
        unsigned long off = std::strtoul(words[2].c_str(), &end, 16);
        // Offset ff is refused because it answers nothing on the bus.
        if (*end != 0 || off >= 0xFF) return "error: offset 00 to fe (hex)";
        if (words.size() == 4) {
            unsigned long v = std::strtoul(words[3].c_str(), &end, 16);
            if (*end != 0 || v > 0xFF) return "error: value 00 to ff (hex)";
            setReg(uint32_t(off), uint8_t(v));
        }
        // Reads the register back, so live registers show their computed value rather than the
        // byte just given.
        std::snprintf(line, sizeof line, "0x%02lx = 0x%02x", off, unsigned(reg(uint32_t(off))));
        return line;
    }
    return kCommand.usage();
}

// The first call decides everything: a `preReset` passed later is ignored.
Cpld &attachCpld(std::function<void()> preReset) {
    static std::once_flag once;
    std::call_once(once, [&] {
        std::string slot = host::setting("slot-id", "1");
        int id = std::atoi(slot.c_str());
        // Text that is not a number gives 0 from atoi and so also falls back to 1.
        if (id != 1 && id != 2 && id != 4 && id != 7) {
            std::fprintf(stderr, "qelsim: slot-id %s is not 1, 2, 4 or 7; using 1\n", slot.c_str());
            id = 1;
        }
        theCpld = new Cpld(uint8_t(id), lastResetCause());  // lives as long as the process
        // Wired before the window is mapped, so the handler is in place before firmware can enable
        // the watchdog.
        theCpld->setPreResetHandler(std::move(preReset));
        mapDevice(Cpld::kBase, Cpld::kWindow, theCpld, "cpld");
        // Comes after theCpld is set, as the command uses the pointer without a test.
        controlRegister(kCommand);
    });
    return *theCpld;
}

}  // namespace board
