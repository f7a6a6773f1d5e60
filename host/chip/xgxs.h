// The XGXS core of a test-chip 10G port (host/chip/xport.h), at the port's internal address:
// identity 0x0143/0xBD90 (an XGXS5, chosen), every register but the identifiers banked by the
// block that register 31 selects (the lane block's convention), reading what was written. The
// line is up at 10 Gb/s while a partner is there; bit 0 of register 8 of block 0x0010 is the
// link status (LMD mode).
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
    LineState resolve() override;
};

}  // namespace chip
