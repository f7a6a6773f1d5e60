// The board's programmable logic device behind the CPLD's JTAG pin register (CPLD register 0x30):
// an IEEE 1149.1 TAP with all 16 states, sampled on TCK's rising edge (TDI bit 1, TMS bit 2,
// TCK bit 3; bits 5-6 ignored), TDO (bit 0 on read) changing on the falling edge. The device
// (board setting "pld-device": 17e, 5e or none) has an 8-bit instruction register, a row array,
// a USERCODE and a 1-bit status register that reads 0 while an erase (100 ms of target time) or a
// row program (1 ms) runs.
//
// pld.bin in the board folder keeps both kinds' USERCODE and array, and the state that lives as
// long as the card is powered: the version and release that CPLD register 0x20 reads (taken from
// the fitted kind's USERCODE at power-on, kept by a warm restart) and the bench's faults (kept by
// any restart, cleared when qelsim starts afresh).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/board/cpld.h"

namespace board {

enum class PldKind : int { none = 0, e17 = 1, e5 = 2 };

struct PldGeometry {
    const char *name;   // "17e", "5e"
    uint32_t idcode;    // what IDCODE reads
    uint32_t rows;      // rows of the array
    uint32_t rowBits;   // bits of one row
    uint8_t factoryVR;  // factory USERCODE's version << 4 | release
    uint32_t rowBytes() const { return (rowBits + 7) / 8; }
};

// The data register as a ring of bits; logical bit 0 faces TDO.
struct PldRing {
    std::vector<uint8_t> bits;
    size_t pos = 0;
    void load(size_t n, const uint8_t *stream) {  // stream null: zeros
        bits.assign(n, 0);
        pos = 0;
        if (stream != nullptr)
            for (size_t i = 0; i < n; ++i) bits[i] = (stream[i / 8] >> (7 - i % 8)) & 1;
    }
    bool out() const { return bits.empty() ? true : bits[pos] != 0; }
    void shift(bool in) {
        if (bits.empty()) return;
        bits[pos] = in;
        pos = (pos + 1) % bits.size();
    }
    bool at(size_t j) const { return bits[(pos + j) % bits.size()] != 0; }
    uint32_t low32() const {
        uint32_t v = 0;
        for (size_t j = 0; j < bits.size() && j < 32; ++j) v |= uint32_t(at(j)) << j;
        return v;
    }
};

class Pld : public JtagPort {
  public:
    // Instruction codes of the model.
    static constexpr uint8_t kBypass = 0xFF, kIdcode = 0x16, kUsercode = 0x17, kEnable = 0x15,
                             kErase = 0x03, kProgramRow = 0x67, kVerifyRow = 0x6A,
                             kProgramUsercode = 0x1A, kDisable = 0x1E, kStatus = 0x4A;
    static constexpr uint64_t kEraseNanos = 100'000'000ull, kRowNanos = 1'000'000ull;
    // USERCODE of version V and release R: 0x51454C00 | V << 4 | R.
    static constexpr uint32_t kUsercodeTag = 0x51454C00u;
    static constexpr uint32_t usercode(uint8_t vr) { return kUsercodeTag | vr; }

    enum State : int {
        TLR,
        RTI,
        SelDR,
        CapDR,
        ShDR,
        Ex1DR,
        PauseDR,
        Ex2DR,
        UpdDR,
        SelIR,
        CapIR,
        ShIR,
        Ex1IR,
        PauseIR,
        Ex2IR,
        UpdIR
    };

    static const PldGeometry &geometry(PldKind kind);  // kind e17 or e5
    static const char *stateName(int state);
    // Byte `i` of row `row` of a kind's factory program (the bits past the row's end are 0);
    // tools/mkvme.py writes the same rows into the programming programs.
    static uint8_t factoryByte(PldKind kind, uint32_t row, uint32_t i);
    // The size of pld.bin, and a factory-fresh one.
    static size_t fileSize();
    static std::vector<uint8_t> factoryFile();

    // `file` is pld.bin's memory (fileSize() bytes, already holding its contents). A fresh start
    // fits `fitted` and clears the faults, else both are kept from the file; `powerOn` takes the
    // version in effect from the USERCODE, else it is kept.
    Pld(uint8_t *file, PldKind fitted, bool freshStart, bool powerOn);

    // JtagPort.
    void pins(uint8_t value) override;
    bool tdo() override;
    uint8_t versionRelease() override;

    // Host-side views (tests, control channel).
    PldKind kind();
    int tapState();
    uint32_t storedUsercode();                 // the fitted kind's; 0 with no device
    std::vector<uint8_t> row(uint32_t index);  // the fitted kind's row
    uint64_t erases(), programs(), verifies();
    uint64_t shiftClocks();  // rising edges of TCK in Shift-DR or Shift-IR
    uint64_t tckEdges();     // rising edges of TCK

    // Faults.
    void setKind(PldKind kind);
    void setBusyNever(bool never);
    void setVerifyError(int64_t row, uint32_t bit);  // row -1: none
    void setStoredVersion(uint8_t vr);               // an outside programmer's USERCODE write

    std::string control(const std::vector<std::string> &words);

  private:
    void risingEdge(bool tms, bool tdi);  // with m_ held
    void capture();
    void update();
    void updateIR();
    uint32_t drBits() const;
    bool busy(uint64_t now) const;
    uint8_t *array(PldKind k);
    void setUsercodeStored(PldKind k, uint32_t code);
    uint32_t usercodeStored(PldKind k);

    std::mutex m_;
    uint8_t *file_;
    uint8_t lastPins_ = 0;
    int state_ = TLR;
    uint8_t ir_ = kIdcode, irShift_ = 0;
    PldRing dr_;  // the selected data register
    bool tdo_ = true;
    bool enabled_ = false;
    uint32_t address_ = 0;
    uint64_t busyUntil_ = 0;
    uint64_t erases_ = 0, programs_ = 0, verifies_ = 0, shiftClocks_ = 0, edges_ = 0;
};

// Builds the device from the setting "pld-device" and the board folder's pld.bin once and
// connects it to the CPLD's JTAG register and version register; registers the "pld" control
// command. Null when pld.bin cannot be used.
Pld *attachPld(Cpld &cpld);

}  // namespace board
