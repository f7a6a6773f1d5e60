// The ports' MACs as the chip model sees them, and their queued cells.
// - The MAC view of a port, derived from the port registers on each call: the active MAC by
//   GE_PORT_CONFIG.SPEED_SELECT (0 the gigabit MAC, 1 the 10/100 MAC at 100 Mb/s, 2 at 10 Mb/s),
//   receive and transmit enable (GMACC1 RXEN0/TXEN0; FE_MAC1 RX_EN, the 10/100 transmitter always
//   on), duplex, pause, MAC loopback (GMACC0 L32B; FE_MAC1 LBACK), the largest frame (MAXFR;
//   FE_MAXF - 1), the speed (1000, or 2500 on ports 1 and 2 by GPORT_CONFIG PLL_MODE_DEF_S0/_S1),
//   EGR_ENABLE.PRT_ENABLE and the port's EPC_LINK_BMAP bit. A MAC whose speed disagrees with the
//   resolved speed of the port's PHY passes no frames (a choice of the model). The control
//   channel's "mac PORT" shows it.
// - Queued cells: COSLCCOUNT per port and class of service counts the cells (128 bytes each) of
//   the frames waiting in the port's egress queue of that class (behind its egress meter,
//   host/chip/qos_stage.h), dropped while GE_EGR_PKT_DROP_CTL.FLUSH is 1, and the cells a test
//   stalls on a port ("chip-fault cells PORT N [MODE]"); the stalled cells sit in class 0 and
//   leave by the stall's mode: stuck (never), flush (while GE_EGR_PKT_DROP_CTL.FLUSH is 1),
//   loopback (while GMACC0.L32B is 1), or drain MS (one cell every MS ms of target time).
// It serves the reads of COSLCCOUNT as an agent of the S-bus, under the bus's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;

struct MacView {
    enum class Active { Gigabit, Fe100, Fe10 };
    Active active = Active::Gigabit;
    bool rxEnable = false;
    bool txEnable = false;
    bool fullDuplex = false;
    bool pauseTx = false;
    bool pauseRx = false;
    bool loopback = false;
    uint32_t frameMax = 0;
    int speed = 0;              // Mb/s
    bool egressEnable = false;  // EGR_ENABLE.PRT_ENABLE
    bool linkGate = false;      // the port's bit of EPC_LINK_BMAP
    bool phyLink = false;       // the line of the port's PHY
    int phySpeed = 0;
    // Receive and transmit enabled, egress enabled, the link bitmap open, the PHY up at the MAC's
    // speed.
    bool passes() const;
};

class MacDevice : public ChipDevice, public SbusAgent {
  public:
    enum class CellMode { Stuck, Flush, Loopback, Drain };

    explicit MacDevice(SchanEngine &sbus);
    const char *name() const override { return "MAC"; }

    // The port's MAC as its registers stand; false for a port without MAC registers.
    bool view(int port, MacView *out);
    // Whether the port's active MAC (by GE_PORT_CONFIG.SPEED_SELECT) is in loopback, as the view
    // says, with the bus held.
    bool loopback(SbusBlocks &b, int port) const;
    // The same, taking the bus; false for a port without MAC registers.
    bool loopback(int port);
    // The speed of the port's active MAC in Mb/s, as the view gives it, from the two registers
    // that set it (a frame's wire time); 0 for a port without MAC registers.
    int speed(int port);
    // "mac PORT": the view as text.
    std::string viewText(int port);

    // Cells stuck on a port (class 0), leaving by the mode; drainMs for Drain. False for a port
    // outside the chip.
    bool stallCells(int port, uint32_t cells, CellMode mode = CellMode::Stuck,
                    uint32_t drainMs = 0);

    // The classes of a port whose COSLCCOUNT is not zero now, one bit each, with the bus held.
    uint32_t queuedClasses(SbusBlocks &blocks, int port);

    // Where the CPU port's queued cells of a class come from (the packet DMA's held frames).
    void setCpuCells(std::function<uint32_t(int cos)> cells) { cpuCells_ = std::move(cells); }
    // Where a front port's waiting frames are counted and dropped (the egress queues).
    void setQueuedCells(std::function<uint32_t(int port, int cos)> cells,
                        std::function<void(int port)> flush) {
        queuedCells_ = std::move(cells);
        flushQueued_ = std::move(flush);
    }

    uint64_t opcodes() const override;
    uint32_t addressBlocks() const override;
    bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) override;
    void powerOn() override;
    std::vector<FaultWord> faultWords() override;

  private:
    // GE_PORT_CONFIG, GMACC0, FE_MAC1 by port: the loopback and speed looks of every frame.
    uint32_t portAddrs_[64][3];
    // Their instances, found with the bus held by the first loopback look and again once
    // registers were added (the instances never move): a frame reads them without a look-up.
    mutable const SbusBlocks::Instance *portRegs_[64][3] = {};
    mutable size_t regsFound_ = 0;
    struct Stall {
        uint32_t cells = 0;
        CellMode mode = CellMode::Stuck;
        uint32_t drainMs = 0;
        uint64_t since = 0;  // target ns
    };
    // With the bus lock held: the stalled cells left on a port, and a front port's cells of a
    // class.
    uint32_t update(SbusBlocks &blocks, int port);
    uint32_t frontCells(SbusBlocks &blocks, int port, int cos);

    SchanEngine &sbus_;
    std::unordered_map<uint32_t, int> cellAddrs_;  // COSLCCOUNT instance -> port
    std::unordered_map<int, Stall> stalls_;        // under the bus lock
    std::function<uint32_t(int)> cpuCells_;
    std::function<uint32_t(int, int)> queuedCells_;
    std::function<void(int)> flushQueued_;
};

// Registers the control channel's "mac" command (once).
void registerMacCommand(MacDevice &dev);

}  // namespace chip
