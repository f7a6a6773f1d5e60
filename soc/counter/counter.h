// Counter collection of a unit.
#pragma once

// Checks the description's counter maps against the register descriptions.
void _soc_counter_verify(int unit);
// Sets up counter collection (no thread yet); 0, non-zero on failure.
int soc_counter_attach(int unit);
// Stops collection and frees the counter buffers.
int soc_counter_detach(int unit);
// Stops the counter thread and the statistics DMA.
int soc_counter_stop(int unit);
