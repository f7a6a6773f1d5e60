// The switch API's debug classes and output: dsw_debug_level selects the classes, dsw_debug_print
// is the output hook, and _dsw_debug_api prints the call trace of the public entry points.
#pragma once

#include <cstdint>

constexpr uint32_t DSW_DBG_NORMAL = 0x1;
constexpr uint32_t DSW_DBG_ERR = 0x2;
constexpr uint32_t DSW_DBG_WARN = 0x4;
constexpr uint32_t DSW_DBG_VERBOSE = 0x8;
constexpr uint32_t DSW_DBG_VVERBOSE = 0x10;
constexpr uint32_t DSW_DBG_PORT = 0x20;
constexpr uint32_t DSW_DBG_VLAN = 0x40;
constexpr uint32_t DSW_DBG_L2 = 0x80;
constexpr uint32_t DSW_DBG_L3 = 0x100;
constexpr uint32_t DSW_DBG_TX = 0x200;
constexpr uint32_t DSW_DBG_RX = 0x400;
constexpr uint32_t DSW_DBG_PKTDATA = 0x800;
constexpr uint32_t DSW_DBG_LINK = 0x1000;
constexpr uint32_t DSW_DBG_COUNTER = 0x2000;
constexpr uint32_t DSW_DBG_INTR = 0x4000;
constexpr uint32_t DSW_DBG_DMA = 0x8000;
constexpr uint32_t DSW_DBG_STK = 0x10000;
constexpr uint32_t DSW_DBG_ATTACH = 0x20000;
constexpr uint32_t DSW_DBG_MCAST = 0x40000;
constexpr uint32_t DSW_DBG_IPMC = 0x80000;
constexpr uint32_t DSW_DBG_FP = 0x100000;
constexpr uint32_t DSW_DBG_FILTER = 0x200000;
constexpr uint32_t DSW_DBG_API = 0x400000;

constexpr int DSW_DEBUG_NAMES_COUNT = 23;

extern uint32_t dsw_debug_level;  // 7 at start: NORmal, ERRor, WARN
extern const char *const dsw_debug_names[DSW_DEBUG_NAMES_COUNT];
using dsw_debug_print_t = int (*)(const char *format, ...);
extern dsw_debug_print_t dsw_debug_print;  // soc_cm_print at start

// Prints the call trace line of a public function (name, its parameter count, how many leading
// parameters to show, the unit, the next two parameters and the result) when the API class is
// on and the hook is set.
int _dsw_debug_api(const char *name, int nargs, int nshown, int unit, int a1, int a2, int rv);

// A debug message of the layer: printed when every class of the mask is on and the hook is set.
#define DSW_DEBUG(flags, stuff)                                                   \
    do {                                                                          \
        if ((dsw_debug_level & (flags)) == (flags) && dsw_debug_print != nullptr) \
            dsw_debug_print stuff;                                                \
    } while (0)
