// The 10G part of the test chip (test/chip/dir56218_10g.yaml, a SYNTHETIC description): the
// registers that description adds to the DIR56218, served on the S-bus while the test chip is
// on. The xport blocks of ports 24-27 hold the 64-bit MAC registers; the gports gain the full
// SerDes control word and the autonegotiation registers. Its behaviour:
// - MAC_XGXS_STAT.TXPLL_LOCK is 1 from 100 us of target time after HW_RSTL of MAC_XGXS_CTRL
//   rises with IDDQ and PWRDWN at 0 (fault word "xgxs-pll-unlocked PORT": never); any write
//   that takes HW_RSTL, or sets IDDQ or PWRDWN, unlocks it.
// - MAC_XGXS_STAT.LINK follows the line of the port's XGXS core (host/chip/xgxs.h), which sits at
//   the port's internal MDIO address while the test chip is on (the SerDes there comes back
//   when it goes off).
// - The gports' MAC-side SerDes: ANSTT.SYNCOK (and LINKOK) while the port's SerDes has a partner,
//   or its pair loops (EWRAP of the pair's even port), and DTRD and DRRD are 0; ANCPLT besides
//   once ANCTL.ANEN is set; ANLPA the partner's abilities (PAUSE alone both pause directions,
//   ASMDR alone transmit, both receive; in a loop its own ANNPG), LPANERR by the fault
//   word "serdes-partner-fault PORT".
// - MAC_CTRL.RMTLOOP of a 10G port turns the frames from its wire back out (remoteLoopback).
// - Every other register holds what is written, from its reset value.
// Off (the DIR56218 alone) the device answers no message.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;
class MiimEngine;
class Phy;
class XgxsCore;

class XportDevice : public ChipDevice, public SbusAgent {
  public:
    XportDevice(SchanEngine &sbus, MiimEngine &miim);
    const char *name() const override { return "xport"; }

    // The test chip on or off; off forgets every value.
    void setEnabled(bool on);
    bool enabled();
    // A register's value by name on a chip port (a gport register on the port's gport); false
    // for a name the test chip does not add or a port without it.
    bool value(const char *reg, int port, uint64_t *out);
    bool setValue(const char *reg, int port, uint64_t v);
    // The S-bus address of such a register, for a raw S-channel message to it.
    bool registerAddress(const char *reg, int port, uint32_t *addr);
    // Whether MAC_CTRL.RMTLOOP of the port is set while the test chip is on: the 10G MAC sends
    // what arrives from the wire back out, the chip gets none of it.
    bool remoteLoopback(int port);
    // The XGXS core of port 24-27 while the test chip is on (null otherwise).
    std::shared_ptr<XgxsCore> core(int port);

    uint64_t opcodes() const override;
    uint32_t addressBlocks() const override;
    bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) override;
    void powerOn() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    struct Reg {
        int row;  // of the test chip's register list
        uint32_t addr;
    };
    bool find(uint32_t addr, int *row);
    bool address(const char *reg, int port, uint32_t *addr, int *row);
    uint64_t get(uint32_t addr, int row);
    uint64_t stored(const char *reg, int port);
    void written(uint32_t addr, int row, uint64_t old, uint64_t now);
    int portOf(uint32_t addr);

    MiimEngine &miim_;
    std::array<std::shared_ptr<XgxsCore>, 4> cores_;  // ports 24-27
    std::array<std::shared_ptr<Phy>, 4> displaced_;   // what sat at their addresses
    std::mutex mu_;
    // Changed with mu_ held; a message looks at it first without the lock (off, the usual case,
    // answers none).
    std::atomic<bool> on_{false};
    std::unordered_map<uint32_t, uint64_t> values_;
    std::unordered_map<int, uint64_t> lockAt_;  // port -> target ns the PLL locks
    std::set<int> unlocked_;                    // ports whose PLL never locks
    std::set<int> partnerFault_;                // ports whose SerDes partner reports LPANERR
};

}  // namespace chip
