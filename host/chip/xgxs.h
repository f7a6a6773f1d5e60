// The XGXS core of a test-chip 10G port (host/chip/xport.h), at the port's internal address:
// identity 0x0143/0xBD90 (an XGXS5, chosen), every register but the identifiers banked by the
// block that register 31 selects (the lane block's convention), reading what was written. The
// line is up at 10 Gb/s while a partner is there; bit 0 of register 8 of block 0x0010 is the
// link status (LMD mode). As the port's 10G PHY it answers clause 45 in its PCS (device 3) alone,
// registers reading what was written: bit 14 of the PCS control (register 0) loops what the port
// sends back to it (system loopback). The other devices answer nothing, so the identification
// of an external PHY (device 1) still finds none.
#pragma once

#include "host/chip/phy.h"

namespace chip {

class XgxsCore : public Phy {
  public:
    XgxsCore();
    const char *kind() const override { return "XGXS core"; }

  protected:
    bool bankedRead(int reg, uint16_t *value) override;
    bool bankedWrite(int reg, uint16_t value) override;
    bool answers45(int dev) const override { return dev == 3; }
    LineState resolve() override;
};

}  // namespace chip
