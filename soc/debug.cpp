// The chip layer's own debug mask and its class names.
#include "soc/debug.h"

uint32_t soc_debug_level = 0;

const char *const soc_debug_names[SOC_DEBUG_NAMES_COUNT] = {
    "NORmal", "ERRor", "WARN", "VERbose", "VVERbose", "POrt",    "PKTdata", "LInk", "PCI", "SChan",
    "INTr",   "ARL",   "DMA",  "MIIm",    "PHY",      "CounTeR", "I2C",     "REG",  "MEM", "10G",
};
