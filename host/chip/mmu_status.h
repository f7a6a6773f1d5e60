// The memory manager's status registers, served from the state of the class-of-service stages
// (host/chip/qos_stage.h) and the ports' queued cells (host/chip/mac.h). Chosen where the chip's
// description says no more:
// - BKP_DISC_BMAP holds, one bit per port 0-31, the ingress ports whose back-pressure meter
//   discarded a frame (BKPMETERINGCONFIG.BKPDISCARD_EN past the discard level);
//   BKP_DISC_BMAP_HI ports 32-63 by bit (port - 32);
// - HOL_STAT_BMAP(q) holds the egress ports 0-31 whose queue q reached HOLCOSPKTSETLIMIT
//   (frames waiting behind the port's egress meter up to the limit, or a frame dropped at it);
//   HOL_STAT_BMAP_HI ports 32-63 whose queue of any class did;
// - both are kept until written: a write, whatever its value, clears what the register shows;
// - HOLD_COS0 shows, for the port in HOLD_COS_PORT_SELECT (bits 0-5), one bit per class: the
//   queues that hold frames now (waiting behind the egress meter, or cells queued by
//   "chip-fault cells", the CPU port's held DMA frames); writes leave it as it is.
// It answers no message itself: it brings the registers' storage up to date before a read and
// clears the state at a write, then the storage serves the message. Its fault word holds a
// port's egress ("chip-fault egress-hold PORT on|off"), as a far end that never takes a frame.
#pragma once

#include <cstdint>
#include <functional>

#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class QosStage;

class MmuStatus : public ChipDevice, public SbusAgent {
  public:
    // `cells` gives the classes of a port whose queued cells are not zero, with the bus held.
    MmuStatus(QosStage &qos, std::function<uint32_t(SbusBlocks &, int port)> cells);
    const char *name() const override { return "memory manager"; }
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

    uint64_t opcodes() const override;
    uint32_t addressBlocks() const override;
    bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) override;

  private:
    uint32_t discardWord(int first) const;
    uint32_t limitWord(int first, uint32_t queues) const;
    void clearDiscards(int first);
    void clearLimits(int first, uint32_t queues);

    QosStage &qos_;
    std::function<uint32_t(SbusBlocks &, int)> cells_;
    uint32_t disc_, discHi_, hol_[8], holHi_, select_, hold_;
};

}  // namespace chip
