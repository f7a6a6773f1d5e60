// The places of the devices the port and packet work adds to the chip, in the same shape as the
// others (host/chip/device.h): each registers on the CMIC core's window the words named here,
// drives the interrupt sources named here, and reaches the blocks over the S-bus
// (host/chip/schan.h). None has behaviour yet: until one is built its words are the CMIC core's
// plain storage, and the chip does not construct it.
// (The MIIM engine and the link scanner are built: host/chip/miim.h.)
// - CounterBlock: the statistics DMA words (CMIC_STAT_DMA_*), counter registers of the blocks
//   over the S-bus, done by latch STATS_DMA_ITER_DONE of CMIC_DMA_STAT (source STAT_ITER_DONE).
// - PipelineStage: an ingress or egress stage of the packet pipeline; reads its tables and
//   registers over the S-bus, moves packets between the packet DMA engine and the ports.
#pragma once

#include "host/chip/device.h"

namespace chip {

class CounterBlock : public ChipDevice {
  public:
    const char *name() const override { return "counter block"; }
};

class PipelineStage : public ChipDevice {
  public:
    const char *name() const override { return "pipeline stage"; }
};

}  // namespace chip
