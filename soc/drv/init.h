// Reset and initialisation of a unit: the chip's reset with the family's block reset sequence,
// and the set-up of its interface block, DMA, interrupts and software state.
#pragma once

// The board's PHY address map, which the board's diagnostics connect (diag_phy_map): the unit
// initialisation calls it after the PHY control set-up and before the chip reset. None: no port
// is given an address.
extern void (*soc_phy_map_rtn)(int unit);

// soc_do_init with and without the chip reset.
int soc_reset_init(int unit);
int soc_init(int unit);
// Stops what runs on an initialised unit, rebuilds its model, resets the chip when reset is
// non-zero and sets the unit up again; 0 or an error code. A failure leaves it not initialised.
int soc_do_init(int unit, int reset);
// The chip reset: the CMIC soft reset, the family's block reset and the port cores; 0 or an
// error code.
int soc_reset(int unit);
void soc_reset_dir56218_a0(int unit);
void soc_reset_rez56504_a0(int unit);
void soc_xgxs_lcpll_reset(int unit);
// Reports an unlocked PLL; the reset goes on.
void soc_xgxs_lcpll_lock_check(int unit);
void soc_endian_config(int unit);
void soc_pci_burst_enable(int unit);
// The chip family's MMU set-up; -17 when the unit is not attached.
int soc_mmu_init(int unit);
