// System configuration of the chip shell: hands the device manager its output hooks, creates a
// device for each switch chip the device enumerator reports, and attaches and detaches units
// with access vectors built from the enumerator's operations.
#pragma once

#include <cstdint>

#include "soc/drv/cm.h"

int sysconf_init();
int sysconf_debug_vectors_get(soc_cm_init_vectors_t *vectors);
// 0 after probing; -1 on a second call or when the enumerator cannot be created.
int sysconf_probe();
// Replaces the device id and revision of enumerator device `index` from the "pci_override_dev"
// and "pci_override_rev" variables (also in their ".index" forms).
void sysconf_chip_override(int index, uint16_t *dev_id, uint8_t *rev_id);
// 0 when the unit was attached, else -1.
int sysconf_attach(int unit);
int sysconf_detach(int unit);

// Forgets that a probe was made. For tests.
void sysconf_reset_for_test();
