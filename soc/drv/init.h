// Reset and initialisation of a unit.
#pragma once

// Resets the chip and initialises the unit again: DMA stopped, tables and caches cleared.
int soc_reset_init(int unit);
