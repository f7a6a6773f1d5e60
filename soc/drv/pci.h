// The CMIC's PCI register window: register names by offset, the pattern test of the S-channel
// message buffer, and the marker read for a PCI bus analyser.
#pragma once

#include <cstdint>

// The name of the CMIC register at the offset (a multiple of 4), in a buffer the next call
// overwrites.
char *soc_pci_off2name(int unit, uint32_t offset);
// 0 when the message buffer holds every pattern written, -1 after a mismatch.
int soc_pci_test(int unit);
// Reads the unused word at 0x1fc, the trigger address of a bus analyser.
uint32_t soc_pci_analyzer_trigger(int unit);

// The names of the words from 0x50 to 0x174, null where there is no register.
constexpr int SOC_PCI_REG_NAMES = 74;
extern const char *const _soc_pci_reg_names[SOC_PCI_REG_NAMES];
