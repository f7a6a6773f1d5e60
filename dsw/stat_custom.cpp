// The trigger selections of the receive and transmit debug counters: set or read a whole
// selection, enable, disable or test one trigger. The select registers are the chip's, not a
// port's: the port is only checked.
#include "dsw/dispatch.h"
#include "dsw/stat.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/reg.h"

const dsw_dbg_cntr_t dsw_dbg_cntr_rx[9] = {
    {80, RDBGC0r, RDBGC0_SELECTr}, {81, RDBGC1r, RDBGC1_SELECTr}, {82, RDBGC2r, RDBGC2_SELECTr},
    {83, RDBGC3r, RDBGC3_SELECTr}, {84, RDBGC4r, RDBGC4_SELECTr}, {85, RDBGC5r, RDBGC5_SELECTr},
    {86, RDBGC6r, RDBGC6_SELECTr}, {87, RDBGC7r, RDBGC7_SELECTr}, {88, RDBGC8r, RDBGC8_SELECTr},
};

const dsw_dbg_cntr_t dsw_dbg_cntr_tx[15] = {
    {89, TDBGC0r, TDBGC0_SELECTr},   {90, TDBGC1r, TDBGC1_SELECTr},
    {91, TDBGC2r, TDBGC2_SELECTr},   {92, TDBGC3r, TDBGC3_SELECTr},
    {93, TDBGC4r, TDBGC4_SELECTr},   {94, TDBGC5r, TDBGC5_SELECTr},
    {95, TDBGC6r, TDBGC6_SELECTr},   {96, TDBGC7r, TDBGC7_SELECTr},
    {97, TDBGC8r, TDBGC8_SELECTr},   {98, TDBGC9r, TDBGC9_SELECTr},
    {99, TDBGC10r, TDBGC10_SELECTr}, {100, TDBGC11r, TDBGC11_SELECTr},
    {101, TDBGC12r, TDBGC_SELECTr},  {102, TDBGC13r, TDBGC_SELECTr},
    {103, TDBGC14r, TDBGC_SELECTr},
};

const dsw_stat_reserved_t dsw_stat_reserved[9] = {
    {80, 0x0400ad11}, {81, 0x1000},  {82, 0x4000}, {89, 0x50}, {90, 0xa0},
    {91, 0x40},       {92, 0x40000}, {93, 0x11},   {94, 0x88},
};

namespace {

constexpr int kAnyPort = -10;
constexpr uint32_t kRxMask = 0x7ffffff;
constexpr uint32_t kTxMask = 0x1fffff;
constexpr int kLastTrigger = 74;

const dsw_stat_reserved_t *reserved(int kind) {
    for (const dsw_stat_reserved_t &r : dsw_stat_reserved) {
        if (r.kind == kind) return &r;
    }
    return nullptr;
}

bool customKind(int kind) {
    return kind >= DSW_STAT_CUSTOM_RX0 && kind <= 100;
}

bool portOk(int unit, int port) {
    return SOC_PORT_VALID(unit, port);
}

// The kind's row and its trigger direction; null when neither table holds it.
const dsw_dbg_cntr_t *row(int kind, int *direction) {
    for (const dsw_dbg_cntr_t &r : dsw_dbg_cntr_rx) {
        if (r.kind == kind) {
            *direction = DSW_STAT_CUSTOM_DIR_RX;
            return &r;
        }
    }
    for (const dsw_dbg_cntr_t &r : dsw_dbg_cntr_tx) {
        if (r.kind == kind) {
            *direction = DSW_STAT_CUSTOM_DIR_TX;
            return &r;
        }
    }
    return nullptr;
}

int readBitmap(int unit, soc_reg_t select, uint32_t *bitmap) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, select, kAnyPort, 0), &v));
    *bitmap = soc_reg_field_get(unit, select, v, BITMAPf);
    return SOC_E_NONE;
}

int writeBitmap(int unit, soc_reg_t select, uint32_t bitmap) {
    const uint32_t addr = soc_reg_addr(unit, select, kAnyPort, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    soc_reg_field_set(unit, select, &v, BITMAPf, bitmap);
    return soc_reg32_write(unit, addr, v);
}

// The kind's row, the register's selection and the trigger's bit.
int locate(int unit, int kind, int trigger, const dsw_dbg_cntr_t **r, uint32_t *bitmap, int *bit) {
    int direction = 0;
    *r = row(kind, &direction);
    if (*r == nullptr) return SOC_E_NOT_FOUND;
    SOC_IF_ERROR_RETURN(readBitmap(unit, (*r)->select, bitmap));
    return _dsw_stat_custom_to_bit(unit, direction, trigger, bit);
}

}  // namespace

int _dsw_stat_custom_to_bit(int, int direction, int trigger, int *bit) {
    if (direction == DSW_STAT_CUSTOM_DIR_TX) {
        if (trigger >= 40 && trigger <= 59) {
            *bit = trigger - 40;
            return SOC_E_NONE;
        }
        return (trigger >= 60 && trigger <= 72) ? SOC_E_UNAVAIL : SOC_E_NOT_FOUND;
    }
    if (direction != DSW_STAT_CUSTOM_DIR_RX) return SOC_E_PARAM;
    if (trigger >= 0 && trigger <= 19) {
        *bit = trigger;
        return SOC_E_NONE;
    }
    if (trigger == 21) {
        *bit = 20;
        return SOC_E_NONE;
    }
    if (trigger >= 23 && trigger <= 28) {
        *bit = trigger - 2;
        return SOC_E_NONE;
    }
    switch (trigger) {
        case 20:
        case 22:
        case 31:
        case 32:
        case 33:
        case 34:
            return SOC_E_UNAVAIL;
        case 29:
        case 30:
        case 73:
        case 74:
            return SOC_E_PARAM;
        default:
            break;
    }
    if (trigger >= 35 && trigger <= 39) return SOC_E_PARAM;
    return SOC_E_NOT_FOUND;
}

int _dsw_stat_custom_change(int unit, int port, int kind, int trigger, int add) {
    if (!customKind(kind)) return SOC_E_PARAM;
    if (reserved(kind) != nullptr) return SOC_E_CONFIG;
    if (!portOk(unit, port)) return SOC_E_PORT;
    const dsw_dbg_cntr_t *r = nullptr;
    uint32_t bitmap = 0;
    int bit = 0;
    SOC_IF_ERROR_RETURN(locate(unit, kind, trigger, &r, &bitmap, &bit));
    if (add) {
        bitmap |= 1u << bit;
    } else {
        bitmap &= ~(1u << bit);
    }
    return writeBitmap(unit, r->select, bitmap);
}

int dsw_esw_stat_custom_set(int unit, int port, int kind, uint32_t flags) {
    if (!customKind(kind)) return SOC_E_PARAM;
    const dsw_stat_reserved_t *res = reserved(kind);
    if (res != nullptr && res->flags != flags) return SOC_E_CONFIG;
    if (port != -1 && !portOk(unit, port)) return SOC_E_PORT;
    for (const dsw_dbg_cntr_t &r : dsw_dbg_cntr_rx) {
        if (r.kind == kind) SOC_IF_ERROR_RETURN(writeBitmap(unit, r.select, flags & kRxMask));
    }
    for (const dsw_dbg_cntr_t &r : dsw_dbg_cntr_tx) {
        if (r.kind == kind) return writeBitmap(unit, r.select, flags & kTxMask);
    }
    return SOC_E_NONE;
}

int dsw_esw_stat_custom_get(int unit, int port, int kind, uint32_t *flags) {
    if (!customKind(kind)) return SOC_E_PARAM;
    if (!portOk(unit, port)) return SOC_E_PORT;
    int direction = 0;
    const dsw_dbg_cntr_t *r = row(kind, &direction);
    if (r == nullptr) return SOC_E_NOT_FOUND;
    return readBitmap(unit, r->select, flags);
}

int dsw_esw_stat_custom_add(int unit, int port, int kind, int trigger) {
    return _dsw_stat_custom_change(unit, port, kind, trigger, 1);
}

int dsw_esw_stat_custom_delete(int unit, int port, int kind, int trigger) {
    return _dsw_stat_custom_change(unit, port, kind, trigger, 0);
}

int dsw_esw_stat_custom_check(int unit, int port, int kind, int trigger, int *result) {
    if (!customKind(kind)) return SOC_E_PARAM;
    if (!portOk(unit, port)) return SOC_E_PORT;
    const dsw_dbg_cntr_t *r = nullptr;
    uint32_t bitmap = 0;
    int bit = 0;
    SOC_IF_ERROR_RETURN(locate(unit, kind, trigger, &r, &bitmap, &bit));
    *result = (bitmap >> bit) & 1u;
    return SOC_E_NONE;
}

// Clears every trigger the kind's direction maps; numbers it does not map are skipped, so one
// unmapped number does not leave the rest enabled. Refusals of the kind or port and register
// failures still end it.
int dsw_esw_stat_custom_delete_all(int unit, int port, int kind) {
    if (!customKind(kind)) return SOC_E_PARAM;
    int direction = 0;
    if (row(kind, &direction) == nullptr) return SOC_E_NOT_FOUND;
    for (int trigger = 0; trigger <= kLastTrigger; ++trigger) {
        int bit = 0;
        if (_dsw_stat_custom_to_bit(unit, direction, trigger, &bit) < 0) continue;
        SOC_IF_ERROR_RETURN(dsw_stat_custom_delete(unit, port, kind, trigger));
    }
    return SOC_E_NONE;
}
