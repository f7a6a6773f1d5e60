// The SoC register window. Plain registers keep what is written; the identity, the straps, the
// LEDs, the watchdog pieces, reset control and the auxiliary timer behave as the board's do. A
// thread of the SoC runs the auxiliary timer and the SoC watchdog counter on target time.
#include "host/board/soc.h"

#include <algorithm>
#include <cstdio>

#include "host/os/internal/host_cpu.h"
#include "host/os/internal/host_kernel.h"

namespace board {
namespace {

// Models the register window as an array of words plus side effects on a few offsets. Bus accesses
// of any width are turned into a word and a mask, and writeWord() applies them and decides what
// follows. The auxiliary timer and the watchdog counter are kept as target-time deadlines;
// register writes set or clear them and wake timerThread(), which acts when they pass. m_ guards
// the registers, deadlines, log and line states, and is released before the reset handler is
// called. attachSoc() builds the single instance and must come before any use of the UARTs, which
// socUart() ensures.
constexpr uint64_t kNanos = 1000000000ull;

// Whole seconds and the remainder are converted apart, so the product with kNanos stays within 64
// bits. Rounds down: 133 cycles give 1000 ns, 1 cycle gives 7.
uint64_t nanosOfCycles(uint64_t cycles) {
    return cycles / Soc::kBackplaneHz * kNanos +
           cycles % Soc::kBackplaneHz * kNanos / Soc::kBackplaneHz;
}

// Big-endian lanes: the byte at offset 0 of a word is its top byte.
uint32_t laneShift(uint32_t offset, int width) {
    return 8u * (4u - uint32_t(width) - (offset & 3u));
}

uint32_t laneMask(int width) {
    // Width 4 is a case of its own because shifting a 32-bit value by 32 is undefined.
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
}

}  // namespace

Soc::Soc() : regs_(kWindow / 4, 0) {
    regs_[kRegChipId / 4] = kChipId;
    regs_[kRegStraps / 4] = kStraps;
    // Started last, once the registers hold their initial values, as the thread reads them at
    // once.
    thread_ = std::thread([this] { timerThread(); });
}

Soc::~Soc() {
    {
        std::lock_guard<std::mutex> g(m_);
        // Set under the lock, so the thread cannot miss the notification between testing the flag
        // and going to sleep.
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Works from the constant kStraps, not the register, so setStraps() has no effect on it. With bit
// 3 clear the result is 266 MHz; otherwise bits 4 and 5 choose the rate.
uint32_t Soc::cpuClockHz() {
    uint32_t straps = kStraps;
    if (!(straps & 0x8)) return 266000000u;
    bool family1 = ((kChipId & 0xFFFF) >> 4 & 0xF) == 1;
    switch (straps >> 4 & 3) {
        case 0:
            return 266000000u;
        case 1:
            return 299250000u;
        case 2:
            return family1 ? 199500000u : 332500000u;
        default:
            return 133000000u;
    }
}

uint32_t &Soc::word(uint32_t offset) {
    return regs_[(offset % kWindow) / 4];
}

uint32_t Soc::read(uint32_t offset, int width) {
    std::lock_guard<std::mutex> g(m_);
    uint32_t w = word(offset & ~3u);
    if ((offset & ~3u) == kRegWdCounter && watchdogDue_ != 0) {
        // Counting down in backplane cycles.
        uint64_t now = host::targetNanos();
        // Computed from the deadline at each read: 133000000 written reads back as 99750000 a
        // quarter of a second later. A deadline already passed reads 0.
        uint64_t left = watchdogDue_ > now ? watchdogDue_ - now : 0;
        w = uint32_t(left * kBackplaneHz / kNanos);
    }
    if (width == 4) return w;
    return (w >> laneShift(offset, width)) & laneMask(width);
}

// A byte 0xFE written at 0x67 becomes value 0xFE with mask 0xFF on word 0x64, leaving the other
// three bytes alone.
void Soc::write(uint32_t offset, uint32_t value, int width) {
    uint32_t shift = width == 4 ? 0 : laneShift(offset, width);
    writeWord(offset & ~3u, (value & laneMask(width)) << shift, laneMask(width) << shift);
}

// Cases that cannot reset the chip return from inside the lock; only the watchdog counter and
// reset control go on to the handler below.
void Soc::writeWord(uint32_t offset, uint32_t value, uint32_t mask) {
    bool reset = false, watchdogReset = false;
    {
        std::lock_guard<std::mutex> g(m_);
        uint32_t &w = word(offset);
        uint32_t old = w;
        uint32_t now = (old & ~mask) | (value & mask);
        switch (offset) {
            case kRegChipId:
            case kRegStraps:
                return;  // read-only
            case kRegLed:
                w = now;
                // Only a write that touches the low byte is logged, repeats included. The LEDs
                // show the complement, so 0xFE is logged as 0x01. A full log drops new codes.
                if (mask & 0xFFu) {
                    if (ledLog_.size() < kLedLogMax) ledLog_.push_back(uint8_t(~now & 0xFFu));
                }
                return;
            case kRegWdIntEnable:
                w = now;
                if (now == 0) preReset_ = false;
                updateLines();
                return;
            case kRegWdCounter: {
                w = now;
                uint64_t t = host::targetNanos();
                // At least 1, because 0 means stopped. Each nonzero write starts the count again
                // from now.
                watchdogDue_ = now == 0 ? 0 : std::max<uint64_t>(1, t + nanosOfCycles(now));
                watchdogReset = now != 0 && nanosOfCycles(now) == 0;
                cv_.notify_all();
                break;
            }
            case kRegReset:
                w = now;
                // Needs the old value: writing 1 over a 1 already there asks for no second reset.
                reset = !(old & 1u) && (now & 1u);  // the chip resets on bit 0 going to 1
                break;
            case kRegTimerStatus:
                // Other bits of the write are ignored, and writing 0 leaves the status as it is.
                if (value & mask & 1u) w &= ~1u;  // write 1 to clear
                updateLines();
                return;
            case kRegTimerEnable:
            case kRegTimerPeriod:
                w = now;
                timerNext_ = 0;  // starts afresh
                cv_.notify_all();
                return;
            default:
                w = now;
                return;
        }
    }
    // A reset of the chip keeps the board's RAM.
    if (reset || watchdogReset) {
        std::function<void(ResetCause, bool)> handler;
        {
            std::lock_guard<std::mutex> g(m_);
            // Copied under the lock and called without it, since m_ is not recursive and a handler
            // may use the SoC's registers.
            handler = reset_;
        }
        handler(reset ? ResetCause::software : ResetCause::watchdog, false);
    }
}

// Derives both line levels from the registers and preReset_, and tells the CPU only of changes.
// Call it after each change to those inputs.
void Soc::updateLines() {
    bool timer = (word(kRegTimerStatus) & 1u) != 0;
    bool watchdog = preReset_ && word(kRegWdIntEnable) != 0;
    if (timer != timerLine_) {
        timerLine_ = timer;
        host::cpuIrqSet(kTimerLine, timer);
    }
    if (watchdog != watchdogLine_) {
        watchdogLine_ = watchdog;
        host::cpuIrqSet(kWatchdogLine, watchdog);
    }
}

void Soc::timerThread() {
    host::TargetTimeWait wait(m_, cv_);
    std::unique_lock<std::mutex> lk(m_);
    while (!stopping_) {
        uint64_t t = host::targetNanos();
        uint64_t next = UINT64_MAX;
        uint32_t period = word(kRegTimerPeriod);
        // Runs only when the enable register is exactly 1; a zero period keeps the timer off.
        if (word(kRegTimerEnable) == 1 && period != 0) {
            uint64_t step = std::max<uint64_t>(1, nanosOfCycles(period));
            // Zero means a register write restarted the timer, so the first period is counted from
            // now.
            if (timerNext_ == 0) timerNext_ = t + step;
            if (t >= timerNext_) {
                word(kRegTimerStatus) |= 1u;
                updateLines();
                // Periods missed while the host was away are not made up.
                timerNext_ += step * ((t - timerNext_) / step + 1);
            }
            next = timerNext_;
        }
        if (watchdogDue_ != 0) {
            if (t >= watchdogDue_) {
                // Cleared before the lock is dropped, so one expiry calls the handler once, and a
                // deadline written meanwhile is kept.
                watchdogDue_ = 0;
                auto handler = reset_;
                lk.unlock();
                handler(ResetCause::watchdog, false);
                lk.lock();
                // Registers and stopping_ may have changed while unlocked, so everything is looked
                // at again before sleeping.
                continue;
            }
            next = std::min(next, watchdogDue_);
        }
        // Register writes and the stop wake it; so does a change of the time base.
        wait.until(lk, next);
    }
}

std::vector<uint8_t> Soc::ledLog() {
    std::lock_guard<std::mutex> g(m_);
    return ledLog_;
}

uint8_t Soc::ledCode() {
    std::lock_guard<std::mutex> g(m_);
    return uint8_t(~word(kRegLed) & 0xFFu);
}

// Makes room for new codes but leaves the LED register, and so the code shown now, unchanged.
void Soc::clearLedLog() {
    std::lock_guard<std::mutex> g(m_);
    ledLog_.clear();
}

// The warning is remembered even while the enable register is 0; the line rises once a nonzero
// value is written there.
void Soc::watchdogPreReset() {
    std::lock_guard<std::mutex> g(m_);
    preReset_ = true;
    updateLines();
}

uint32_t Soc::reg(uint32_t offset) {
    return read(offset & ~3u, 4);
}

void Soc::setResetHandler(std::function<void(ResetCause, bool)> handler) {
    std::lock_guard<std::mutex> g(m_);
    // An empty handler selects requestReset, so reset_ can be called without a test.
    reset_ = handler ? std::move(handler) : std::function<void(ResetCause, bool)>(requestReset);
}

void Soc::setStraps(uint32_t straps) {
    std::lock_guard<std::mutex> g(m_);
    word(kRegStraps) = straps;
}

namespace {

const ControlCommand kLed{
    "led", "[clear]",
    "the SoC's progress LED: now 0xNN (the code it shows), then log and every code it has shown "
    "since start (the first 4096), in order; clear empties the log",
    nullptr};
const ControlCommand kCpu{"cpu", "",
                          "the CPU's Status (its mask), Cause, Count and Compare, and the "
                          "interrupts taken per line (sw0 sw1 hw0 to hw5)",
                          nullptr};

}  // namespace

std::string Soc::control(const std::vector<std::string> &words) {
    if (words.size() == 2 && words[1] == "clear") {
        // Takes m_ itself, so it must come before the lock below.
        clearLedLog();
        return "led log cleared";
    }
    if (words.size() != 1) return kLed.usage();
    // Held to the end so that the current code and the log belong to the same moment; ledCode()
    // and ledLog() would lock again here.
    std::lock_guard<std::mutex> g(m_);
    char line[64];
    std::snprintf(line, sizeof line, "now 0x%02x\n", unsigned(~word(kRegLed) & 0xFFu));
    std::string out = line;
    out += "log";
    for (uint8_t code : ledLog_) {
        std::snprintf(line, sizeof line, " 0x%02x", code);
        out += line;
    }
    return out;
}

namespace {
Soc *theSoc;
Uart16550 *theUarts[2];
}  // namespace

Soc &attachSoc() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Set before the mapping and the commands, whose handlers reach the SoC through this
        // pointer.
        theSoc = new Soc;  // lives as long as the process: device threads use it
        for (int unit = 0; unit < 2; ++unit)
            theUarts[unit] = new Uart16550("uart" + std::to_string(unit), Soc::kUartLines[unit],
                                           Soc::kUartClockHz);
        mapDevice(Soc::kBase, Soc::kWindow, theSoc, "soc");
        // Both UART ranges lie inside the window mapped just above.
        mapDevice(Soc::kBase + 0x300, 8, theUarts[0], "uart0");
        mapDevice(Soc::kBase + 0x400, 8, theUarts[1], "uart1");
        host::cpuSetCountRate(Soc::cpuClockHz() / 2);
        // The constants carry no handler, so a copy gets one and is registered.
        ControlCommand led = kLed;
        led.handler = [](const std::vector<std::string> &words) { return theSoc->control(words); };
        controlRegister(std::move(led));
        ControlCommand uart = kUartCommand;
        uart.handler = [](const std::vector<std::string> &words) {
            // The unit is checked here because the UART's control() does not look at it.
            if (words.size() < 2 || (words[1] != "0" && words[1] != "1"))
                return kUartCommand.usage();
            return theUarts[words[1] == "1"]->control(words);
        };
        controlRegister(std::move(uart));
        ControlCommand cpu = kCpu;
        cpu.handler = [](const std::vector<std::string> &words) {
            if (words.size() != 1) return kCpu.usage();
            return host::cpuReport();
        };
        controlRegister(std::move(cpu));
    });
    return *theSoc;
}

// Any unit other than 1 gives UART 0. Builds the SoC first if need be, so the pointers are set.
Uart16550 &socUart(int unit) {
    attachSoc();
    return *theUarts[unit == 1 ? 1 : 0];
}

void setUartSpeed(LineSpeed speed) {
    for (int unit = 0; unit < 2; ++unit) socUart(unit).setLineSpeed(speed);
}

}  // namespace board
