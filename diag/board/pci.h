// PCI device access and tests on rows of the PCI device table: finding a device by its
// configuration header, its windows mapped and read or written a word at a time, register and
// configuration-register commands, the memory test of a window and the menus' PCI test. Results
// are 1 for success and 0 for failure unless a diagResult is named. Offsets that are not a multiple
// of 4 are refused: nothing is accessed.
#pragma once

#include <cstdint>

#include "diag/board/pciTable.h"
#include "diag/core/diag.h"

int pciDeviceFind(pciDevice *d);
void pciDeviceDump(pciDevice *d);
int pciMmapInit(pciDevice *d, int bar);
int pciMmapDone(pciDevice *d, int bar);
int pciMemoryRead(pciDevice *d, int bar, uint32_t offset, uint32_t *value);
int pciMemoryWrite(pciDevice *d, int bar, uint32_t offset, uint32_t value);
int pciRegisterGet(pciDevice *d, int bar, uint32_t offset, uint32_t *value);
int pciRegisterSet(pciDevice *d, int bar, uint32_t offset, uint32_t value);
int pciRegisterPut(pciDevice *d, int bar, uint32_t offset, uint32_t value);
int pciFieldSet(pciDevice *d, int bar, uint32_t offset, uint32_t value, uint32_t mask);
int pciConfigRead(pciDevice *d, uint32_t offset, uint32_t *value);
int pciConfigWrite(pciDevice *d, uint32_t offset, uint32_t value);
int pciConfigGet(pciDevice *d, uint32_t offset, uint32_t *value);
int pciConfigSet(pciDevice *d, uint32_t offset, uint32_t value);

// Menu routines: 0 after printing their usage.
int pciRegister(int argc, char **argv, pciDevice *d, int bar);
int pciRegisterBar(int argc, char **argv, pciDevice *d);
int pciRegisterCfg(int argc, char **argv, pciDevice *d);

diagResult pciDeviceTest(pciDevice *d);
diagResult pciMemoryTest(pciDevice *d, int bar, uint32_t offset, uint32_t words);
diagResult diagPCITest(int argc, char **argv, pciDevice *d, int bar, uint32_t offset,
                       uint32_t words);

// The PCI device of a present logical device with that SDK unit, or null after "No Device found
// for Unit %d\n".
pciDevice *pciFromUnit(int unit);
// The name of the logical device a row shows.
const char *pciLogicalName(const pciDevice *d);
