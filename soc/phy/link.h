// Link masks and the hardware link scan of a unit: the link forwarding bitmap of the ingress
// pipeline as the AND of link_fwd and the two link masks, and the CMIC's scanner that reads the
// PHYs' status over MDIO in the background (its ports, their buses, addresses and clauses, the
// callout of its interrupt, and the pause around every software MDIO transaction).
#pragma once

#include "sal/shared/pbmp.h"

int soc_link_fwd_set(int unit, pbmp_t fwd);
void soc_link_fwd_get(int unit, pbmp_t *fwd);
int soc_link_mask1_set(int unit, pbmp_t mask);
void soc_link_mask1_get(int unit, pbmp_t *mask);
int soc_link_mask2_set(int unit, pbmp_t mask);
void soc_link_mask2_get(int unit, pbmp_t *mask);

// Stops the hardware scanner (nested); returns once a pass in progress has finished, or after
// miim_timeout microseconds with an error message when the scanner stays busy.
void soc_linkscan_pause(int unit);
// Undoes one pause; restarts the scanner when the count returns to 0 and scanning is configured.
void soc_linkscan_continue(int unit);
// Installs the link-status-change callout: 0, or SOC_E_EXISTS with one installed; null removes it.
int soc_linkscan_register(int unit, void (*f)(int unit));
// Selects the ports the hardware scans over MDIO (hw_mii) and directly (hw_direct).
int soc_linkscan_config(int unit, pbmp_t hw_mii, pbmp_t hw_direct);
// Programs every front-panel port's scan maps from its PHY information.
int soc_linkscan_hw_init(int unit);
