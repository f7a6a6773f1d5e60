// The places of the devices the port and packet work adds to the chip, in the same shape as the
// others (host/chip/device.h): each registers on the CMIC core's window the words named here,
// drives the interrupt sources named here, and reaches the blocks over the S-bus
// (host/chip/schan.h). None has behaviour yet: until one is built its words are the CMIC core's
// plain storage, and the chip does not construct it.
// (The MIIM engine and the link scanner are built: host/chip/miim.h; the statistics DMA and the
// counter registers too: host/chip/stat_dma.h, host/chip/counters.h.)
// - PipelineStage: an ingress or egress stage of the packet pipeline; reads its tables and
//   registers over the S-bus, moves packets between the packet DMA engine and the ports.
#pragma once

#include "host/chip/device.h"

namespace chip {

class PipelineStage : public ChipDevice {
  public:
    const char *name() const override { return "pipeline stage"; }
};

}  // namespace chip
