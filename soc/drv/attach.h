// Unit attach and detach: the records, locks, semaphores, interrupt connection, port model, table
// limits and timeouts of a switch unit. Resetting and initialising the chip comes afterwards.
#pragma once

#include <cstdint>

#include "soc/drv/control.h"

// 0; -2 when memory or a lock is short, -16 without a description for the chip, -1 when the
// interrupt cannot be connected. A failure leaves nothing of the attempt behind but the records.
int soc_attach(int unit);
// 0; -3 for a unit that is not valid or not attached, -1 when the interrupt line stays connected.
int soc_detach(int unit);

// The chip description that drives the device, or null.
const soc_driver_t *soc_chip_driver_find(uint16_t dev_id, uint8_t rev_id);
// The chip-family function table of a description, or null.
const soc_functions_t *_soc_functions_find(const soc_driver_t *drv);
