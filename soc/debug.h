// The chip layer's own debug mask (beside the driver's 32 classes of soc_cm_debug_names): bit n
// is class n of soc_debug_names. Nothing sets a bit at start.
#pragma once

#include <cstdint>

constexpr int SOC_DEBUG_NAMES_COUNT = 20;
constexpr uint32_t SOC_DBG_VERBOSE = 0x8;
constexpr uint32_t SOC_DBG_10G = 0x80000;

extern uint32_t soc_debug_level;
extern const char *const soc_debug_names[SOC_DEBUG_NAMES_COUNT];
