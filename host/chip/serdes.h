// The switch chip's internal SerDes of a gigabit port, host side: MII control, status,
// advertisement and partner words in registers 0-15, and register blocks selected through 0x1F
// (raw 0, 1, 2, 5) in 0x10-0x1E:
// - block 0: 0x10 (bit 0 1000BASE-X mode, else SGMII; 4 automatic medium; 12), 0x11, 0x14 (bit 0
//   SGMII, read only);
// - block 1: 0x10 the transmit driver word;
// - block 2: 0x10 (bit 0 set forbids 2.5 Gb/s), 0x1b (bit 0 local 2.5 Gb/s ability), 0x1d (bit 0
//   the partner's 2.5 Gb/s ability, read only);
// - block 5: 0x17 the transmit driver, 0x1e (bits 1-0 = 3 forces 2.5 Gb/s).
// The control reset bit reads 1 for 1 ms of target time after it is set (longer for a slow
// reset). Power-down (control bit 11) takes the line down. Clause-45 frames reach device 1, the
// identifier in registers 2 and 3.
//
// In 1000BASE-X mode the line is its own far end: a 1000BASE-X partner (full, half, pause, and
// the 2.5 Gb/s ability where the SerDes has it); the partner word holds its abilities once
// autonegotiation completes. In SGMII mode the SerDes follows the external copper PHY in front of
// it: its link and partner word (bit 0 = 1, speed in 11-10, duplex 12, link 15) are that PHY's.
#pragma once

#include <memory>

#include "host/chip/phy.h"

namespace chip {

class SerdesPhy : public Phy {
  public:
    SerdesPhy(uint16_t id0, uint16_t id1, bool has2500);
    const char *kind() const override { return "serdes"; }
    // The external PHY this SerDes sits behind (the port's copper side), or null.
    void setCopperSide(std::shared_ptr<Phy> copper);
    // Control's power-down bit: the SerDes passes no frames either way.
    bool poweredDown();
    // How long the reset bit reads 1 after a reset, in target ns (1 ms at construction): a slow
    // reset, outlasting a driver's sleep.
    void setResetTime(uint64_t ns);

  protected:
    void written(int reg, uint16_t value) override;
    uint16_t readValue(int reg, uint16_t stored) override;
    LineState resolve() override;
    bool bankedRead(int reg, uint16_t *value) override;
    bool bankedWrite(int reg, uint16_t value) override;

  private:
    bool fiberMode();
    bool can2500();
    uint16_t bank(int reg, int block);
    std::shared_ptr<Phy> copper_;
    bool has2500_;
    uint64_t resetAt_ = 0;  // target ns of the last reset
    uint64_t resetNs_;
};

}  // namespace chip
