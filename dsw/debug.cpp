// The switch API's debug classes, its output hook and the call trace of the public functions.
#include "dsw/debug.h"

#include "sal/shared/error.h"
#include "soc/drv/cm.h"

// Gates and formats debug output: callers test the level mask, then send text through the
// replaceable hook, and the API trace does both for a finished call.
uint32_t dsw_debug_level = DSW_DBG_NORMAL | DSW_DBG_ERR | DSW_DBG_WARN;

// Indexed by bit position, so the order must follow the DSW_DBG bits: entry 22, "API", names
// 0x400000, which is 1 << 22.
const char *const dsw_debug_names[DSW_DEBUG_NAMES_COUNT] = {
    "NORmal", "ERRor",  "WARN",  "VERbose", "VVERbose",       "POrt",    "VLAN", "L2",
    "L3",     "TX",     "RX",    "PKTdata", "LInk",           "CounTeR", "INTr", "DMA",
    "STK",    "ATTach", "MCAST", "IPMC",    "FieldProcessor", "Filter",  "API"};

dsw_debug_print_t dsw_debug_print = soc_cm_print;

// Returns the hook's own result, or 0 when nothing is printed. With nargs 5, nshown 2, unit 0, a1
// 7 and rv 0 the line ends "(0,7,...) -> 0 Ok".
int _dsw_debug_api(const char *name, int nargs, int nshown, int unit, int a1, int a2, int rv) {
    if (!(dsw_debug_level & DSW_DBG_API) || dsw_debug_print == nullptr) return 0;
    const char *text = rv >= 0 ? "Ok" : _shr_errmsg_text(rv);
    // The unit counts as the first shown parameter, so "..." appears once nargs exceeds nshown.
    switch (nshown) {
        case 0:
            return dsw_debug_print("API: %s(%s) -> %d %s\n", name, nargs > 0 ? "..." : "", rv,
                                   text);
        case 1:
            return dsw_debug_print("API: %s(%d%s) -> %d %s\n", name, unit, nargs >= 2 ? ",..." : "",
                                   rv, text);
        case 2:
            return dsw_debug_print("API: %s(%d,%d%s) -> %d %s\n", name, unit, a1,
                                   nargs >= 3 ? ",..." : "", rv, text);
        default:
            return dsw_debug_print("API: %s(%d,%d,%d%s) -> %d %s\n", name, unit, a1, a2,
                                   nargs >= 4 ? ",..." : "", rv, text);
    }
}
