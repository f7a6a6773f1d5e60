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

// MAX127: a control byte (start bit, channel, range) starts a conversion of its channel; the
// two bytes read are the 12-bit sample, most significant bits first, left-aligned in 16 bits.
class Max127 : public I2cDevice {
  public:
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override;
    double volts[8] = {};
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
// sum of the first 13 with its reply.
class Pd63000 : public I2cDevice {
  public:
    Pd63000();
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override;
    void stop() override;
    std::deque<uint8_t> out;
    std::vector<std::vector<uint8_t>> received;
    static std::vector<uint8_t> message(uint8_t key);  // a valid message of that key byte

  private:
    bool writing_ = false;
};

}  // namespace board
