// The switch chip's CPU subsystem as the board sees it: the SoC register window at 0xB8000000
// (identity and straps, the progress LEDs with a log of what they showed, reset control, the SoC
// watchdog counter, the watchdog pre-reset interrupt, the auxiliary timer) and its two UARTs.
// The registers are 32-bit and big-endian: byte 3 of a word (address 0xB8000067 of the LED word)
// is its low byte, whatever the host.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/uart.h"

namespace board {

class Soc : public Device {
  public:
    static constexpr uintptr_t kBase = 0xB8000000u;
    static constexpr uint32_t kWindow = 0x6000u;
    // Identity: the DIR56218's device id with revision 2 (A1), so the flash layout is not the
    // A0 one. Straps: bit 3 clear (a 266 MHz core), bit 8 clear (a flash, not a PROM).
    static constexpr uint32_t kChipId = 0x0002B218u;
    static constexpr uint32_t kStraps = 0x00000000u;
    static constexpr uint32_t kBackplaneHz = 133000000u;
    static constexpr uint32_t kUartClockHz = 133000000u;
    static constexpr int kUartLines[2] = {1, 2};  // CPU hardware lines of UART 0 and 1
    static constexpr int kTimerLine = 0;          // the auxiliary timer, on the shared line
    static constexpr int kWatchdogLine = 4;       // the watchdog pre-reset

    // Register offsets with a behaviour of their own.
    static constexpr uint32_t kRegChipId = 0x00, kRegStraps = 0x04, kRegLed = 0x64;
    static constexpr uint32_t kRegWdIntEnable = 0x74, kRegWdCounter = 0x80, kRegReset = 0x110;
    static constexpr uint32_t kRegTimerStatus = 0x5020, kRegTimerEnable = 0x5024;
    static constexpr uint32_t kRegTimerPeriod = 0x5028;
    static constexpr size_t kLedLogMax = 4096;

    Soc();
    ~Soc() override;
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;

    // The CPU clock the straps select (Count runs at half of it).
    static uint32_t cpuClockHz();

    // The codes the LEDs showed, in order (each the complement of the byte written), the first
    // kLedLogMax of them; and the one they show now.
    std::vector<uint8_t> ledLog();
    uint8_t ledCode();
    void clearLedLog();

    // The board watchdog's warning before it resets: hardware line 4, while register 0x74 enables
    // it; writing 0 there masks it and drops a pending one.
    void watchdogPreReset();

    uint32_t reg(uint32_t offset);  // host-side view (tests)
    // The strap pins as another board would have them (tests); the CPU's count rate stays.
    void setStraps(uint32_t straps);
    // The board reset the SoC asks for (reset control, its watchdog counter); board::requestReset
    // unless replaced (tests).
    void setResetHandler(std::function<void(ResetCause cause, bool cold)> handler);
    std::string control(const std::vector<std::string> &words);

  private:
    uint32_t &word(uint32_t offset);  // with m_ held
    void writeWord(uint32_t offset, uint32_t value, uint32_t laneMask);
    void updateLines();  // with m_ held
    void timerThread();

    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<uint32_t> regs_;
    std::vector<uint8_t> ledLog_;
    bool preReset_ = false;
    bool timerLine_ = false, watchdogLine_ = false;
    uint64_t timerNext_ = 0;    // target time of the next auxiliary timer period end
    uint64_t watchdogDue_ = 0;  // target time the SoC watchdog resets the chip; 0 stopped
    std::function<void(ResetCause, bool)> reset_ = requestReset;
    std::thread thread_;
};

// Builds the SoC and its UARTs on the bus once (later calls return the same) and sets the CPU's
// count rate from the straps. UART 0 is the console UART; its line connects with attach().
Soc &attachSoc();
Uart16550 &socUart(int unit);
// Both UARTs' line speed (qelsim --console-speed).
void setUartSpeed(LineSpeed speed);

}  // namespace board
