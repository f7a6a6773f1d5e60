// The diagnostics' PCI device table and logical device table, as data.
#pragma once

#include <cstdint>

#include "diag/ports/portMap.h"

// One window of a PCI device: physical base, size in bytes, the address it is mapped at (0 when
// not mapped) and the mapping's handle (-1 when none).
struct pciWindow {
    uint32_t base;
    uint32_t size;
    uint32_t mapped;
    int32_t handle;
};

// A row of the PCI device table; a null name ends the table. Window 0 is filled in when the
// device is found; windows 6 and 7 are the configuration address and data registers.
struct pciDevice {
    const char *name;
    uint16_t vendor;
    uint16_t device;
    uint8_t bus;
    uint8_t dev;
    uint8_t fun;
    uint8_t rev;  // filled in when found
    uint8_t irq;  // filled in when found
    pciWindow bar[8];
    int32_t diagDev;  // row of diagDevice whose name is shown (18 or more: row 0's)
    int32_t unit;     // S-channel unit
    int32_t spare;
    uint8_t swap;   // reverse the bytes of every 32-bit datum
    uint8_t lock;   // hold the unit's S-channel lock during the memory test
    uint8_t found;  // found on the bus
};

extern pciDevice diagPCIDevice[2];

// The logical device table that names the devices: diag/ports/portMap.h.
