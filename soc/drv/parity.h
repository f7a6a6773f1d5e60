// Memory parity handling of the chip family.
#pragma once

// Deferred analysis of a memory failure interrupt; enables the source again.
void soc_fb_mmu_parity_error(void *unit, void *d1, void *d2, void *d3, void *d4);
