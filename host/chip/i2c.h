// The switch chip's I2C controller in its CMIC window (offsets 0x120 to 0x13F), a two-wire master
// that signals every bus event by its interrupt flag (IFLG, control bit 0x08) and a status code:
//   0x120 CMIC_I2C_SLAVE_ADDR  own address (stored)
//   0x124 CMIC_I2C_DATA        the byte to send (address or data), the byte received
//   0x128 CMIC_I2C_CTRL        0x80 IEN, 0x40 ENAB, 0x20 STA, 0x10 STP, 0x08 IFLG, 0x04 AAK
//   0x12C CMIC_I2C_STAT        read: the status code; write: the clock, M in bits 3 and up and N
//                              in bits 2..0 (it does not touch the status)
//   0x13C CMIC_I2C_RESET       any write: back to idle (status 0xF8), the transaction dropped,
//                              the control bits cleared but the interrupt enable
// A step starts when the control register asks for a start (STA with IFLG clear) or when IFLG is
// cleared while set; it takes its bit times at the programmed clock (250 kHz / ((M + 1) 2^N)) of
// target time (the step's end is a device event of the kernel stand-in, so it comes before a tick
// due later however late the host runs a thread), then sets IFLG with the status of the step: 0x08
// start, 0x10 repeated start, 0x18 or 0x20 address and write bit with or without acknowledge, 0x40
// or 0x48 the same with the read bit, 0x28 or 0x30 data byte sent, 0x50 or 0x58 data byte received
// with or without the acknowledge that AAK asks for. STP ends the transaction at once (status 0xF8,
// no IFLG). While IFLG and IEN are both set the controller's source (I2C_INTR) of CMIC_IRQ_STAT is
// pending. Its registers are words: a narrower read sees 0 and a narrower write does nothing.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/chip/chip_layout.h"
#include "host/chip/device.h"

namespace board {
class I2cBus;
}

namespace chip {

class CmicCore;

class I2cController : public ChipDevice {
  public:
    static constexpr uint32_t kOffset = layout::CMIC_I2C_SLAVE_ADDR::offset;  // in the CMIC window
    static constexpr uint32_t kWindow = layout::CMIC_I2C_RESET::offset + 4 - kOffset;
    static constexpr uint32_t kIrqSource = layout::IRQ_I2C_INTR;

    explicit I2cController(CmicCore &cmic);
    const char *name() const override { return "I2C controller"; }
    bool wordRegisters() const override { return false; }
    // Offsets in the CMIC window or inside the controller's own 32 bytes.
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;
    void powerOn() override { reset(); }

    // The board's bus behind the controller; without one nothing answers.
    void connect(board::I2cBus *bus);
    // Power-on state (the chip's reset): idle, registers 0, no step running.
    void reset();

    // Host-side view (tests): the status code, the control register and the last clock write.
    uint8_t status();
    uint8_t control();
    uint32_t clock();

  private:
    enum class Step { none, start, address, transmit, receive };
    void begin(Step step, int bits);  // with m_ held
    void complete();                  // with m_ held: the running step ends now
    void completeIfDue();             // with m_ held
    void completeDue();               // not with m_ held: completeIfDue, then the interrupt
    void updateIrq();                 // not with m_ held

    CmicCore &cmic_;
    std::mutex irqOrder_;  // serialises the snapshots handed to the chip's interrupt sources
    std::mutex m_;
    board::I2cBus *bus_ = nullptr;
    uint32_t slaveAddr_ = 0, data_ = 0, ctrl_ = 0, clock_ = 0, spare_[4] = {};
    uint8_t status_ = 0xF8;
    bool master_ = false;  // a transaction is open on the bus
    Step step_ = Step::none;
    uint64_t due_ = 0;  // target time the running step ends
};

I2cController &i2cController();

}  // namespace chip
