// The board's CPLD: a 256-byte register window at 0xBDFFFF00 (over the last bytes of the boot
// flash range, where it takes precedence). Each register is read with a 16-bit load whose low
// byte is the value and written with a 16-bit store; offset 0xFF answers nothing. The model holds
// the slot id (board setting "slot-id", default 1: bay 1), the watchdog, the reset and reset-cause
// registers, path enables and LEDs, the management-module bits, version and release, the POST
// code and status; the rest keep what is written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"

namespace board {

// What the CPLD's JTAG pin register (0x30) drives and its version register (0x20) reads: the
// programmable device's TAP and the version and release its USERCODE gave at power-on.
class JtagPort {
  public:
    virtual ~JtagPort() = default;
    virtual void pins(uint8_t value) = 0;  // a write of register 0x30
    virtual bool tdo() = 0;                // bit 0 of a read of register 0x30
    virtual uint8_t versionRelease() = 0;  // register 0x20
};

class Cpld : public Device {
  public:
    static constexpr uintptr_t kBase = 0xBDFFFF00u;
    static constexpr uint32_t kWindow = 0x100u;

    static constexpr uint32_t kRegSlot = 0x00, kRegWdog = 0x04, kRegPostCtl = 0x0C;
    static constexpr uint32_t kRegResetCause = 0x10, kRegControl = 0x14, kRegMM = 0x18;
    static constexpr uint32_t kRegVersion = 0x20, kRegMMStatus = 0x40, kRegPostStatus = 0x44;
    static constexpr uint32_t kRegPostCode = 0x48, kRegPostMode = 0x4C;
    static constexpr uint32_t kRegJtag = 0x30;

    static constexpr uint8_t kPostCtlReset = 0x80;  // setting it resets the board
    static constexpr uint8_t kCtlVpdEnable = 0x01, kCtlI2cSwitchReset = 0x02, kCtlSmsEnable = 0x04;
    static constexpr uint8_t kMMVpdReady = 0x01;  // register 0x18: the VPD path is granted
    static constexpr uint8_t kCtlWdogEnable = 0x08, kCtlFaultLed = 0x20, kCtlOkLed = 0x40;
    static constexpr uint8_t kVersionRelease = 0x12;  // version 1, release 2, with no JTAG port
    static constexpr uint8_t kMMDefault = 0x08;       // management module 1 active

    // Reset causes the CPLD leaves for the next boot.
    static constexpr uint8_t kCausePowerOn = 0x85, kCauseWatchdog = 0x02, kCauseCpldReset = 0x04;

    // The watchdog counts down one unit every 1.6 seconds of target time; 10 units is its period.
    static constexpr uint64_t kWdogUnitNanos = 1600000000ull;

    // `slotId` is the value of register 0x00's bits 7-5; `lastCause` the cause of the reset
    // that started this boot.
    Cpld(uint8_t slotId, ResetCause lastCause);
    ~Cpld() override;
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;

    // Called (on the model's thread) when the watchdog runs out the first time: the board's
    // pre-reset interrupt. The second run-out resets the board with the watchdog cause.
    void setPreResetHandler(std::function<void()> handler);

    // The board reset the CPLD asks for; board::requestReset unless replaced (tests).
    void setResetHandler(std::function<void(ResetCause cause, bool cold)> handler);

    // Told of every write the firmware makes (offset, byte written), after it took effect; on
    // the writing thread, without the model's lock.
    void setWriteListener(std::function<void(uint32_t offset, uint8_t value)> listener);

    // Connects the programmable device (registers 0x20 and 0x30); null disconnects it.
    void setJtagPort(JtagPort *port);

    uint8_t reg(uint32_t offset);  // host-side view (tests, control channel)
    void setReg(uint32_t offset, uint8_t value);
    uint64_t busReads(uint32_t offset);  // how often the firmware has read the register
    bool preResetRaised();

    // The I2C bus paths the control register opens: the VPD segment while its enable is set and
    // the VPD reports ready (register 0x18 bit 0), the NVRAM segment while its enable is set;
    // neither while the I2C switch is held in reset.
    bool vpdPathOpen();
    bool smsPathOpen();
    // Fault: the VPD never reports ready (the management module holds the VPD).
    void setVpdNeverReady(bool never);
    bool vpdNeverReady();

    // The control channel's "cpld" command.
    std::string control(const std::vector<std::string> &words);

  private:
    uint32_t regValue(uint32_t offset);      // with m_ held
    uint8_t counterNow(uint64_t now) const;  // with m_ held
    void setCounter(uint8_t value, uint64_t now);
    void thread();

    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<uint8_t> regs_;
    std::vector<uint64_t> busReads_ = std::vector<uint64_t>(kWindow);
    uint64_t due_ = 0;     // target time the counter reaches 0; 0 while not counting
    uint8_t held_ = 0;     // the counter while the watchdog is disabled
    bool warned_ = false;  // the pre-reset interrupt was raised
    bool vpdNeverReady_ = false;
    JtagPort *jtag_ = nullptr;
    std::function<void()> preReset_;
    std::function<void(ResetCause, bool)> reset_ = requestReset;
    std::function<void(uint32_t, uint8_t)> writeListener_;
    std::thread thread_;
};

// The reset cause the CPLD shows after a reset of `cause`.
uint8_t cpldResetCause(ResetCause cause);

// Builds the CPLD on the bus once (later calls return the same), with the slot id from the board
// setting "slot-id" (1, 2, 4 or 7; default 1), wires its pre-reset line to `preReset` and
// registers the "cpld" control command.
Cpld &attachCpld(std::function<void()> preReset = {});

}  // namespace board
