// Result codes of the chip driver: 0 or a negative code; the texts are _shr_errmsg.
#pragma once

constexpr int SOC_E_NONE = 0;
constexpr int SOC_E_INTERNAL = -1;
constexpr int SOC_E_MEMORY = -2;
constexpr int SOC_E_UNIT = -3;
constexpr int SOC_E_PARAM = -4;
constexpr int SOC_E_EMPTY = -5;
constexpr int SOC_E_FULL = -6;
constexpr int SOC_E_NOT_FOUND = -7;
constexpr int SOC_E_EXISTS = -8;
constexpr int SOC_E_TIMEOUT = -9;
constexpr int SOC_E_BUSY = -10;
constexpr int SOC_E_FAIL = -11;
constexpr int SOC_E_DISABLED = -12;
constexpr int SOC_E_BADID = -13;
constexpr int SOC_E_RESOURCE = -14;
constexpr int SOC_E_CONFIG = -15;
constexpr int SOC_E_UNAVAIL = -16;
constexpr int SOC_E_INIT = -17;
constexpr int SOC_E_PORT = -18;

// Returns from the calling function with the code when it is negative.
#define SOC_IF_ERROR_RETURN(op)          \
    do {                                 \
        int soc_rv_ = (op);              \
        if (soc_rv_ < 0) return soc_rv_; \
    } while (0)
