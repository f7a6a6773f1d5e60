// The boot flash: a 32 MB parallel NOR chip on a 16-bit lane at the boot-flash window, backed by
// the board folder's "flash.bin". It follows the AMD command set: unlock cycles, autoselect, sector
// erase and word program with DQ7/DQ6/DQ5 status polling, and read-array reset. The control
// channel's "flash" command injects faults: erases or programs that never complete or fail with
// DQ5, a program disturb that a verify finds, other chip ids, and a power cut after the k-th erase
// or program.
#pragma once

#include <cstddef>
#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/board/board.h"

namespace board {

// Bytes are in device order: the halfword at even offset i reads data[i] << 8 | data[i + 1]. A
// 32-bit access is two 16-bit cycles, the lower address in the upper half (as the big-endian CPU
// sees a word); an 8-bit read returns one byte of its lane.
class FlashChip : public Device {
  public:
    static constexpr uintptr_t kBase = 0xBC000000u;
    static constexpr uint32_t kSize = 32u * 1024u * 1024u;
    static constexpr uint32_t kSectorSize = 128u * 1024u;
    static constexpr int kSectors = 256;

    static constexpr uint16_t kManufacturerId = 0x0001;
    static constexpr uint16_t kDeviceId = 0x227E;
    static constexpr uint16_t kDeviceId2 = 0x2221;  // extended device codes at words 0x0E, 0x0F
    static constexpr uint16_t kDeviceId3 = 0x2201;

    enum class Op { erase, program };
    enum class Fault { none, hang, fail };  // hang: busy for ever; fail: DQ5 set

    // An erase or program as it reached the array (for tests that replay a cut).
    struct Change {
        Op op;
        uint32_t offset;  // sector start for an erase, halfword offset for a program
        uint16_t value;   // the programmed halfword
    };

    explicit FlashChip(uint8_t *data);  // kSize bytes, owned by the caller (the board file)

    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, uint32_t value, int width) override;
    // In read-array mode (or with the power off) the bytes as they are; else single reads.
    bool readBytes(uint32_t offset, uint8_t *dst, uint32_t count) override;

    uint8_t *bytes() { return data_; }

    // Every later erase (or program) of `sector` (-1: of every sector) hangs or fails, until
    // cleared. A hung or failed operation leaves the array as it was; the chip answers status
    // until a reset command.
    void setFault(Op op, Fault fault, int sector = -1);
    void clearFaults();
    // Program disturb, once: after the halfword at `offset` has been programmed, the next program
    // of another halfword clears its lowest set bit, although its own completion poll had seen
    // the right data (what a verify after the write finds). Cleared with the other faults.
    void setDisturb(uint32_t offset);

    // Other ids in autoselect mode; resetIds() restores the chip's own.
    void setIds(uint16_t manufacturer, uint16_t device, uint16_t device2, uint16_t device3);
    void resetIds();

    // Power is cut when the k-th erase or program from now has reached the array (k >= 1; 0
    // disarms). With the power off, writes are lost and reads float high (all ones), and
    // `onPowerCut` (if set) is called once, outside the chip's lock.
    void cutAfter(uint64_t k);
    bool powered();
    void powerOn();
    void setPowerCutHandler(std::function<void()> handler);

    struct Counters {
        uint64_t erases = 0;
        uint64_t programs = 0;
    };
    Counters counters();
    // The sectors whose bytes an erase, a program or a disturb changed since resetCounters.
    std::bitset<kSectors> changedSectors();
    void resetCounters();  // the counters and the changed sectors

    // Runs `fn` with the chip's lock held: its commands wait meanwhile (tests of a host that runs
    // the chip late).
    void locked(const std::function<void()> &fn);

    // Records every change that reaches the array while on.
    void setRecording(bool on);
    std::vector<Change> takeRecording();

    // The control channel's "flash" command.
    std::string control(const std::vector<std::string> &words);

  private:
    enum class Mode { readArray, autoselect, busy };
    struct Rule {
        Op op;
        Fault fault;
        int sector;
    };

    uint16_t halfword(uint32_t offset) const;
    uint16_t readHalf(uint32_t offset);               // with lock_ held
    void writeHalf(uint32_t offset, uint16_t value);  // with lock_ held
    void startErase(uint32_t offset);
    void startProgram(uint32_t offset, uint16_t value);
    Fault faultFor(Op op, int sector) const;
    void finished();                    // one erase or program done: counts and the power cut
    void disturb(uint32_t programmed);  // the disturb fault after a program

    std::mutex lock_;
    uint8_t *data_;
    Mode mode_ = Mode::readArray;
    int cycle_ = 0;  // unlock cycles seen: 1 after AA, 2 after 55, 3 after 80 ...
    bool programNext_ = false;
    bool eraseSetup_ = false;
    // Status while busy: DQ7 is the complement of the awaited bit, DQ6 toggles, DQ5 on failure.
    bool busyDq7_ = false;
    bool busyDq5_ = false;
    bool toggle_ = false;
    uint16_t ids_[4];
    std::vector<Rule> rules_;
    bool disturbArmed_ = false;
    bool disturbPrimed_ = false;
    uint32_t disturbOffset_ = 0;
    bool powered_ = true;
    bool cutPending_ = false;
    uint64_t cutAfter_ = 0;
    std::function<void()> onPowerCut_;
    Counters counters_;
    std::bitset<kSectors> changed_;
    bool recording_ = false;
    std::vector<Change> recorded_;
};

// The factory state of the boot flash of a new board: erased, with the factory boot image in the
// boot sectors, the NVRAM window with the factory MAC address (the boot line left empty, so the
// image's built-in default is in force) and the next-boot selector beside it choosing image 1.
constexpr uint32_t kFactoryNvramOffset = 0x90000;
constexpr uint32_t kFactorySelectorOffset = 0x98000;  // byte 0x18000 of sector 4
constexpr uint8_t kFactoryMac[6] = {0x02, 0x00, 0x51, 0x45, 0x4C, 0x01};
void writeFactoryFlash(uint8_t *flash);

// Maps "flash.bin" of the board folder (made with the factory contents when new) at the boot-flash
// window, registers the "flash" control command, and makes a power cut a cold restart of the
// board. Null (with a message) when the file cannot be used; the board then has no flash.
FlashChip *attachFlash();
FlashChip *flashChip();  // the attached chip, or null

}  // namespace board
