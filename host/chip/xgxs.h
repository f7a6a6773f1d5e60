// The XGXS core of a test-chip 10G port (host/chip/xport.h), at the port's internal address:
// identity 0x0143/0xBD90 (an XGXS5, chosen), every register but the identifiers banked by the
// block that register 31 selects (the lane block's convention), reading what was written. The
// line is up at 10 Gb/s while a partner is there; bit 0 of register 8 of block 0x0010 is the
// link status (LMD mode). As the port's 10G PHY it answers clause 45 in its PCS (device 3) alone,
// registers reading what was written: bit 14 of the PCS control (register 0) loops what the port
// sends back to it (system loopback). The loopback bit of block 0's control (register 0: bit 14,
// or bit 0, the newer cores' 10G Ethernet bit) loops the core's lanes: its line is up at 10 Gb/s
// at once, without a partner, as in any PHY's loopback. The other devices answer nothing, so the
// identification of an external PHY (device 1) still finds none.
// The core of a port holds the port's XAUI lane block (host/chip/mac_xaui.h): registers 0x10-0x1E
// of blocks 0x0020, 0x0030, 0x00A0 and 0x00F0 (bit 15 of the select ignored) are the lane
// block's, so that its pattern generator and checker run across the port's cable.
#pragma once

#include <memory>

#include "host/chip/phy.h"

namespace chip {

class XauiLanePhy;

class XgxsCore : public Phy {
  public:
    // `port` the chip port whose lane block it holds (none for -1).
    explicit XgxsCore(int port = -1);
    const char *kind() const override { return "XGXS core"; }
    std::shared_ptr<XauiLanePhy> lanes() const { return lanes_; }

  protected:
    bool bankedRead(int reg, uint16_t *value) override;
    bool bankedWrite(int reg, uint16_t value) override;
    bool answers45(int dev) const override { return dev == 3; }
    bool loopbackOn() override;
    LineState resolve() override;

  private:
    bool laneRegister(int block, int reg) const;
    std::shared_ptr<XauiLanePhy> lanes_;
};

}  // namespace chip
