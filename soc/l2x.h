// The chip layer's L2 table watch: the shadow table and the modification messages.
#pragma once

// Creates the L2 shadow tree and the watch mutexes; 0, or -2 (its own work undone).
int soc_l2x_attach(int unit);
// Releases what soc_l2x_attach created; 0.
int soc_l2x_detach(int unit);
