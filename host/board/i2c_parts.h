// I2C parts that tests put on a test board's main segment at their device-table addresses (the
// qelsim board carries none of them): an I/O expander, an ADC, a DAC, an LCD, register files for
// the clock synthesisers and the PoE controllers, and the PD63000 with its message exchange. Every
// part records what the master sent, for the tests to read.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "host/board/i2c.h"

namespace board {

// PCF8574: one port byte; reads give the latch ANDed with the pins driven from outside.
class Pcf8574 : public I2cDevice {
  public:
    bool start(bool) override { return true; }
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override { return uint8_t(latch & pins); }
    uint8_t latch = 0xFF;
    uint8_t pins = 0xFF;
    std::vector<uint8_t> written;
};

class Ltc1427;

// MAX127: a control byte (start bit, channel, range) starts a conversion of its channel; the
// two bytes read are the 12-bit sample, most significant bits first, left-aligned in 16 bits.
// A channel coupled to an LTC1427 converts that converter's output instead of its own volts.
class Max127 : public I2cDevice {
  public:
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override;
    double volts[8] = {};
    const Ltc1427 *coupled[8] = {};
    std::vector<uint8_t> controls;  // every control byte received

  private:
    uint16_t sample_ = 0;
    int readIndex_ = 0;
};

// LTC1427 and the serial LCD: every byte written, by transaction.
class ByteSink : public I2cDevice {
  public:
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override { return 0xFF; }
    std::vector<std::vector<uint8_t>> transactions;
    std::vector<uint8_t> bytes() const;  // all of them in order
};

// LTC1427 on the bench: a ByteSink whose last two-byte transaction (high byte first) holds the
// 10-bit code; the output falls from 1.2 V by 0.5 mV a code, so that a calibration finds a range.
class Ltc1427 : public ByteSink {
  public:
    static constexpr double kTop = 1.2;
    static constexpr double kStep = 0.0005;
    int code() const;  // the last code written, 0 before any
    double output() const { return kTop - kStep * code(); }
};

// A byte-register file: the first byte written is the register pointer, later bytes write and
// reads read at the pointer, which advances. A register's write mask keeps its other bits (the
// LTC4258's register 0x13 has only its low four bits).
class RegisterFile : public I2cDevice {
  public:
    RegisterFile();
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override;
    uint8_t regs[256];
    uint8_t writeMask[256];
    std::vector<std::pair<uint8_t, uint8_t>> writes;  // (register, value) in order

  private:
    uint8_t pointer_ = 0;
    bool havePointer_ = false;
};

// PD63000: sends the queued message bytes one per read transaction (0xFF when none), receives
// messages (one per write transaction) and answers each 15-byte one whose last two bytes are the
// sum of the first 13 with its reply: a command (key 0x00) with a report (key 0x52, result 0), a
// request (key 0x02) with telemetry (key 0x03) of fixed values for the version (07 1E 21), the
// system status (07 3D), the power budget (07 0B 15) and power status (07 0B 17), a port's status
// (05 0E) and measurement (05 25); other subjects get telemetry of 0x4E bytes. A reply carries
// the message's echo. While echoSkew is set the controller is out of sync: a stray message with
// another echo (the next one) comes before each reply, which then waits to be read.
class Pd63000 : public I2cDevice {
  public:
    Pd63000();
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override;
    void stop() override;
    std::deque<uint8_t> out;
    std::vector<std::vector<uint8_t>> received;
    bool echoSkew = false;
    static std::vector<uint8_t> message(uint8_t key);  // a valid message of that key byte
    static std::vector<uint8_t> reply(const std::vector<uint8_t> &request, bool skew);

  private:
    bool writing_ = false;
};

}  // namespace board
