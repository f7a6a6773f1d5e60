// Memory parity handling of the chip family: the deferred analysis of the memory-failure
// interrupt, which reports the pipeline's table parity errors and the MMU's failures with the
// locations the chip latched, clears the status and enables the source again.
#pragma once

// The deferred call; the first argument carries the unit, the others are ignored.
void soc_fb_mmu_parity_error(void *unit, void *d1, void *d2, void *d3, void *d4);
// 0 or the first failing register access's code.
int _soc_hx_ipipe_parity_error(int unit);
int _soc_fb_mmu_parity_error(int unit);
