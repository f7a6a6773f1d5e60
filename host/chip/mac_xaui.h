// The XAUI lane block of a port's 10-gigabit serial core, a PHY kind of the MDIO framework
// (host/chip/phy.h), clause 22 at the port's internal address. Register 0x1F selects the block
// (bit 15 ignored, so 0x00A0 and 0x80A0 are one block); registers 0x10-0x1E are the block's:
// - 0x00F0: 0x10 the error-symbol count (bit 15 valid, bits 0-13 the count; reading clears it),
//   valid while detection is on (0x11 has 0x1C00 and 0x19 has 0x0680); 0x11, 0x19, 0x1C stored;
// - 0x0000: 0x10, 0x17 stored;
// - 0x0020, the pattern generator: 0x10 bit 15 runs it, bit 0 clears its counts; 0x17/0x18 the
//   bytes and 0x19/0x1A the packets sent (low, high);
// - 0x0030, the checker: 0x10 bits 0-1 clear its counts, errors and lock, bit 15 runs it;
//   0x17-0x1A bytes and packets received, 0x1B-0x1D bit, byte and packet errors, bit 15 of 0x1E
//   its lock (set by the first packet it receives);
// - 0x00A0: 0x17 the lane's drive word, stored.
// A running generator sends a 128-byte packet every 10 us of target time (a choice of the model)
// to the checker of the port its cable reaches, else to its own. Injected errors (the control
// channel's "xaui PORT errors BITS BYTES PACKETS" and "xaui PORT symbols N") add to a checker's
// error counts and to the error-symbol count.
// Each port's lanes pass inside a window of settings (the control channel's "xaui PORT window
// PRE-PRE DRV-DRV EQ-EQ", at first every setting): while the pre-emphasis or driver current of
// the drive word (block 0x00A0, register 0x17, each field with its 4 bits reversed) or the
// equalizer (block 0x00F0, register 0x1C, bits 0-2) of either end lies outside its port's
// window, the checker counts one bit error per packet and loses its lock.
// The test chip's XGXS cores (host/chip/xgxs.h) hold such a lane block.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "host/chip/miim.h"
#include "host/chip/phy.h"

namespace chip {

// The settings a port's lanes pass in, each from low to high: pre-emphasis, driver current,
// equalizer.
struct XauiLaneWindow {
    uint32_t low[3] = {0, 0, 0};
    uint32_t high[3] = {15, 15, 7};
};

class XauiLanePhy : public Phy {
  public:
    explicit XauiLanePhy(int port);
    ~XauiLanePhy() override;
    const char *kind() const override { return "XAUI lanes"; }
    int port() const { return port_; }

    void injectErrors(uint32_t bits, uint32_t bytes, uint32_t packets);
    void injectSymbols(uint32_t count);
    void setWindow(const XauiLaneWindow &window);
    XauiLaneWindow window();

  protected:
    void written(int reg, uint16_t value) override;
    uint16_t readValue(int reg, uint16_t stored) override;
    LineState resolve() override { return {}; }
    // The block register 0x1F selects (with m_ held).
    int block();

  private:
    int port_;
    std::map<std::pair<int, int>, uint16_t> blockRegs_;  // (block, register)
};

// Fits a lane block at the port's internal address in place of what the board fitted there;
// null for a port without an internal address.
std::shared_ptr<XauiLanePhy> fitXauiLanes(MiimEngine &engine, int port);
// Registers the control channel's "xaui" command (once).
void registerXauiCommand();

}  // namespace chip
