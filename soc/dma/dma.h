// Packet DMA of a unit: the descriptor operations, the channels and their interrupts.
#pragma once

// Selects the unit's DMA descriptor operations from its features.
void soc_dcb_unit_init(int unit);
// Aborts all DMA and frees the unit's DMA vectors and buffers.
int soc_dma_detach(int unit);
// Descriptor-done and chain-done interrupts of a channel, at interrupt level.
void soc_dma_done_desc(int unit, int channel);
void soc_dma_done_chain(int unit, int channel);
