// The DMA layer's record of the objects it has live: the DMA vectors between their allocation and
// their free, and the packets of the packet layer between theirs. A command that is given an
// address (the shell's DUMP dv and pkt) asks the record before it reads anything there.
#pragma once

#include <cstdint>

enum soc_dma_live_kind_t { SOC_DMA_LIVE_DV = 0, SOC_DMA_LIVE_PKT = 1 };

// Marks `p` live or no longer live. A record that is full keeps no further object (an address of
// one is then refused as unknown, never read).
void soc_dma_live_set(soc_dma_live_kind_t kind, const void *p, bool live);
// Whether `p` is a live object of the kind.
bool soc_dma_live_has(soc_dma_live_kind_t kind, const void *p);
// The live object of the kind that an address names, as the shell prints it (the host pointer,
// %p) or as the target sees it (an address in one of the RAM windows); null when none is live.
void *soc_dma_live_find(soc_dma_live_kind_t kind, uint64_t address);
