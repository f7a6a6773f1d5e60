// The places of the devices the port and packet work adds to the chip, in the same shape as the
// others (host/chip/device.h): each registers on the CMIC core's window the words named here,
// drives the interrupt sources named here, and reaches the blocks over the S-bus
// (host/chip/schan.h). None has behaviour yet: until one is built its words are the CMIC core's
// plain storage, and the chip does not construct it.
// - MiimEngine, the MIIM (MDIO) engine and the PHYs behind it: CMIC_MIIM_PARAM,
//   CMIC_MIIM_ADDRESS, CMIC_MIIM_READ_DATA; started by MIIM_RD_START or MIIM_WR_START of
//   CMIC_SCHAN_CTRL (a listener of that word), done by setting latch MIIM_OP_DONE with a bit
//   command on the window (source MIIM_OP_DONE).
// - LinkScanner: CMIC_SCAN_PORTS, CMIC_SCAN_PORTS_HI, CMIC_LINK_STAT, CMIC_LINK_STAT_HI; runs
//   while MIIM_LINK_SCAN_EN of CMIC_SCHAN_CTRL is set, reports a change by latch 8 of
//   CMIC_SCHAN_CTRL (source LINK_STAT_MOD).
// - CounterBlock: the statistics DMA words (CMIC_STAT_DMA_*), counter registers of the blocks
//   over the S-bus, done by latch STATS_DMA_ITER_DONE of CMIC_DMA_STAT (source STAT_ITER_DONE).
// - PipelineStage: an ingress or egress stage of the packet pipeline; reads its tables and
//   registers over the S-bus, moves packets between the packet DMA engine and the ports.
#pragma once

#include "host/chip/device.h"

namespace chip {

class MiimEngine : public ChipDevice {
  public:
    const char *name() const override { return "MIIM engine"; }
};

class LinkScanner : public ChipDevice {
  public:
    const char *name() const override { return "link scanner"; }
};

class CounterBlock : public ChipDevice {
  public:
    const char *name() const override { return "counter block"; }
};

class PipelineStage : public ChipDevice {
  public:
    const char *name() const override { return "pipeline stage"; }
};

}  // namespace chip
