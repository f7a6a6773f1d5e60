// Packet DMA of a unit: the descriptor operations, the channels and their interrupts.
#pragma once

// Selects the unit's DMA descriptor operations from its features.
void soc_dcb_unit_init(int unit);
// Aborts all DMA and frees the unit's DMA vectors and buffers.
int soc_dma_detach(int unit);
// Descriptor-done and chain-done interrupts of a channel, at interrupt level.
void soc_dma_done_desc(int unit, int channel);
void soc_dma_done_chain(int unit, int channel);
// Sets up the unit's DMA channels and its list of DMA vectors; with reset 0 each channel is
// aborted first. 0 or an error code.
int soc_dma_attach(int unit, int reset);
// Programs the chip's DMA engine for the configured channels; 0, non-zero on failure.
int soc_dma_init(int unit);
// Aborts every active DMA chain of the unit and empties the channel queues.
int soc_dma_abort(int unit);
