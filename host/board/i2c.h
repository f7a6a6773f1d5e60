// The board's I2C bus behind the switch chip's controller: three really separate segments. The
// main segment carries the four LM75 temperature sensors; the VPD segment (connected only while the
// CPLD's VPD path enable is set and the VPD reports ready) carries the VPD EEPROM (4 KB, 16-bit
// offsets) and the board logic at addresses from the slot id; the NVRAM segment (connected while
// the SMS path enable is set) carries the two NVRAM EEPROMs (256 bytes, 8-bit offsets). The
// EEPROMs are files in the board folder ("vpd.bin", "nvram0.bin", "nvram1.bin").
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "host/board/cpld.h"

namespace board {

// One device as the bus sees it during a transaction. Calls come with the bus lock held.
class I2cDevice {
  public:
    virtual ~I2cDevice() = default;
    // Addressed with the read or write bit; true when the device acknowledges.
    virtual bool start(bool read) = 0;
    // A byte the master sends; true when acknowledged.
    virtual bool writeByte(uint8_t byte) = 0;
    // A byte the master receives.
    virtual uint8_t readByte() = 0;
    // The stop condition (also when the transaction ends by a controller reset).
    virtual void stop() {}
};

// A serial EEPROM over a board file: one or two offset bytes, sequential reads that wrap at the
// end, page writes that wrap inside their page and are programmed at the stop, and a write cycle
// during which the device acknowledges nothing.
class Eeprom : public I2cDevice {
  public:
    static constexpr uint64_t kWriteCycleNanos = 5000000;  // 5 ms

    Eeprom(uint8_t *data, uint32_t size, int offsetBytes, uint32_t pageSize);
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override;
    void stop() override;
    bool busy();  // in its write cycle now

  private:
    uint8_t *data_;
    uint32_t size_;
    int offsetBytes_;
    uint32_t pageSize_;
    uint32_t pointer_ = 0;
    int offsetLeft_ = 0;  // offset bytes still expected in this write
    std::vector<std::pair<uint32_t, uint8_t>> pending_;
    uint64_t busyUntil_ = 0;  // target time
};

// An LM75 temperature sensor: pointer register, temperature (read-only), configuration,
// hysteresis and overtemperature registers; 16-bit registers read most significant byte first.
class Lm75 : public I2cDevice {
  public:
    Lm75();
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override;
    void setTenths(int tenths);  // the temperature, in tenths of a degree (kept to 0.5 degrees)
    int tenths();
    uint16_t reg(int index);

  private:
    uint8_t pointer_ = 0;
    int written_ = -1;  // bytes written since the start; -1 when reading
    int readIndex_ = 0;
    uint16_t regs_[4];  // temperature, configuration (low byte), hysteresis, overtemperature
};

// The board logic on the VPD segment: 256 byte registers at an 8-bit offset; register 0x00 bit 0
// always reads 1.
class BoardLogic : public I2cDevice {
  public:
    BoardLogic();
    bool start(bool read) override;
    bool writeByte(uint8_t byte) override;
    uint8_t readByte() override;
    uint8_t reg(uint8_t offset);

  private:
    uint8_t regs_[256];
    uint8_t pointer_ = 0;
    bool havePointer_ = false;
};

enum class I2cSegment { main, vpd, nvram };

// The bus: devices on segments, a transaction at a time (the controller's), faults.
class I2cBus {
  public:
    explicit I2cBus(Cpld &cpld);

    // Adds a device on a segment at its 7-bit address under a name for the control channel.
    void add(const std::string &name, I2cSegment segment, uint8_t address, I2cDevice *device);
    // Takes the named device off the bus (a transaction it takes part in goes on without it);
    // false when there is none. The caller owns the device.
    bool remove(const std::string &name);

    // The controller's side: an address byte after a start (bit 0 the read bit); true on an
    // acknowledge. Then bytes, then the stop. A new start (repeated) ends nothing but the phase.
    bool address(uint8_t addressByte);
    bool write(uint8_t byte);
    uint8_t read();
    void stop();

    // Faults: a device that never answers; a segment on which nothing answers.
    bool setAbsent(const std::string &name, bool absent);
    void setSegmentDown(I2cSegment segment, bool down);
    I2cDevice *find(const std::string &name);
    // Runs `fn` with the bus lock held: another master's access to a device's memory.
    void locked(const std::function<void()> &fn);

    // The control channel's "i2c" command.
    std::string control(const std::vector<std::string> &words);

  private:
    struct Slot {
        std::string name;
        I2cSegment segment;
        uint8_t address;
        I2cDevice *device;
        bool absent = false;
    };
    bool connected(const Slot &s);  // with m_ held

    std::mutex m_;
    Cpld &cpld_;
    std::list<Slot> slots_;         // stable: a transaction holds pointers to its slots
    std::vector<Slot *> selected_;  // the devices that acknowledged the address
    bool reading_ = false;
    bool segmentDown_[3] = {false, false, false};
};

// The VPD EEPROM's size and the factory contents of a new board's VPD for bay `bay`.
constexpr uint32_t kVpdSize = 4096;
constexpr uint32_t kNvramSize = 256;
std::vector<uint8_t> vpdFactoryContents(int bay);

// Builds the bus with its devices and files once (later calls return the same), on the CPLD
// (which it attaches), and registers the "i2c" and "mm" control commands. An EEPROM whose board
// file is unusable (reported on stderr) is left off the bus, so it never answers.
I2cBus &attachI2cBus();
// The VPD file's memory (null when unusable): what the management module writes into.
uint8_t *vpdMemory();
// Puts the management module (host/board/mm.cpp) on the bus beside the CPLD; attachI2cBus calls it.
void registerMgmtModule(I2cBus &bus, Cpld &cpld);

}  // namespace board
