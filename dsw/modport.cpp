// The module-port map: MODPORT_MAP's per-module bitmap of the stack ports that lead to a module,
// by port (set, get, add, delete, clear) and as port bitmaps (the unicast bitmaps). Bit b of the
// two-bit field is stack port b + 1.
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/port/port.h"
#include "dsw/stk.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/chip_family.h"
#include "soc/mem_access.h"

namespace {

constexpr int kFieldBits = 2;

// The port's bit in the field: -18 for a port outside the stack port group or one the two bits
// cannot hold.
int port_bit(int unit, int port, uint32_t *bit) {
    if (port < 0 || port >= SOC_MAX_NUM_PORTS || !IS_ST_PORT(unit, port)) return SOC_E_PORT;
    const int b = port - 1;
    if (b < 0 || b >= kFieldBits) return SOC_E_PORT;
    *bit = 1u << b;
    return SOC_E_NONE;
}

// The field as ports; -18 when a port is not a stack port or has no bit.
int bitmap_bits(int unit, const pbmp_t &pbmp, uint32_t *bits) {
    *bits = 0;
    for (int p = 0; p < 64; ++p) {
        if (!((pbmp.pbits[p / 32] >> (p % 32)) & 1u)) continue;
        uint32_t bit = 0;
        SOC_IF_ERROR_RETURN(port_bit(unit, p, &bit));
        *bits |= bit;
    }
    return SOC_E_NONE;
}

int modid_check(int unit, int modid) {
    return modid < 0 || modid > SOC_INFO(unit).modid_max ? SOC_E_PARAM : SOC_E_NONE;
}

// The start of a change of one module's port: its line, then the module (-4) and the port's bit.
int modport_bit(int unit, const char *what, int modid, int port, uint32_t *bit) {
    DSW_DEBUG(DSW_DBG_STK, ("STK %d: modport %s: modid %d to port %d\n", unit, what, modid, port));
    SOC_IF_ERROR_RETURN(modid_check(unit, modid));
    return port_bit(unit, port, bit);
}

int field_read(int unit, int modid, uint32_t *field) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, MODPORT_MAPm, COPYNO_ALL, modid, e));
    *field = soc_mem_field32_get(unit, MODPORT_MAPm, e, VADUR_PORT_BITMAPf);
    return SOC_E_NONE;
}

// A read-modify-write of a module's field under the table lock; `change` gives the new field, or
// a negative code to stop without a write (0 also ends without one).
template <typename F>
int field_update(int unit, int modid, F change) {
    soc_mem_lock(unit, MODPORT_MAPm);
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    int rv = soc_mem_read(unit, MODPORT_MAPm, COPYNO_ALL, modid, e);
    if (rv >= 0) {
        uint32_t field = soc_mem_field32_get(unit, MODPORT_MAPm, e, VADUR_PORT_BITMAPf);
        bool write = true;
        rv = change(&field, &write);
        if (rv >= 0 && write) {
            soc_mem_field32_set(unit, MODPORT_MAPm, e, VADUR_PORT_BITMAPf, field);
            rv = soc_mem_write(unit, MODPORT_MAPm, COPYNO_ALL, modid, e);
        }
    }
    soc_mem_unlock(unit, MODPORT_MAPm);
    return rv;
}

// The lowest port of a field; -7 for an empty one.
int field_port(uint32_t field, int *port) {
    for (int b = 0; b < kFieldBits; ++b) {
        if ((field >> b) & 1u) {
            *port = b + 1;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

// A unicast-bitmap change of a module's field on the chips that have the map: `change` takes the
// field and the bitmap's bits.
template <typename F>
int ucbitmap_update(int unit, int modid, const pbmp_t &pbmp, F change) {
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    uint32_t bits = 0;
    SOC_IF_ERROR_RETURN(bitmap_bits(unit, pbmp, &bits));
    return field_update(unit, modid, [&](uint32_t *field, bool *) {
        change(field, bits);
        return SOC_E_NONE;
    });
}

}  // namespace

int dsw_esw_stk_modport_set(int unit, int modid, int port) {
    uint32_t bit = 0;
    SOC_IF_ERROR_RETURN(modport_bit(unit, "set", modid, port, &bit));
    return field_update(unit, modid, [&](uint32_t *field, bool *) {
        *field = bit;
        return SOC_E_NONE;
    });
}

int dsw_esw_stk_modport_get(int unit, int modid, int *port) {
    SOC_IF_ERROR_RETURN(modid_check(unit, modid));
    if (port == nullptr) return SOC_E_PARAM;
    uint32_t field = 0;
    SOC_IF_ERROR_RETURN(field_read(unit, modid, &field));
    return field_port(field, port);
}

int dsw_esw_stk_modport_add(int unit, int modid, int port) {
    uint32_t bit = 0;
    SOC_IF_ERROR_RETURN(modport_bit(unit, "add", modid, port, &bit));
    return field_update(unit, modid, [&](uint32_t *field, bool *write) {
        *write = (*field & bit) == 0;
        *field |= bit;
        return SOC_E_NONE;
    });
}

int dsw_esw_stk_modport_delete(int unit, int modid, int port) {
    uint32_t bit = 0;
    SOC_IF_ERROR_RETURN(modport_bit(unit, "delete", modid, port, &bit));
    return field_update(unit, modid, [&](uint32_t *field, bool *) {
        if ((*field & bit) == 0) return SOC_E_PARAM;
        *field &= ~bit;
        return SOC_E_NONE;
    });
}

int dsw_esw_stk_modport_clear(int unit, int modid) {
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_VERBOSE,
              ("STK %d: Clearing mod port info of modid %d.\n", unit, modid));
    const soc_info_t &si = SOC_INFO(unit);
    int port = 0;
    if (si.ipic_port >= 0) {
        port = si.ipic_port;
    } else if (si.st.num > 0) {
        port = si.st.port[0];
    }
    return dsw_stk_modport_set(unit, modid, port);
}

int dsw_esw_stk_modport_clear_all(int unit) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_VERBOSE, ("STK %d: Clearing all mod port info.\n", unit));
    for (int modid = 0; modid <= SOC_INFO(unit).modid_max; ++modid) {
        (void)dsw_stk_modport_clear(unit, modid);
    }
    return SOC_E_NONE;
}

int dsw_esw_stk_ucbitmap_set(int unit, int, int modid, pbmp_t pbmp) {
    return ucbitmap_update(unit, modid, pbmp,
                           [](uint32_t *field, uint32_t bits) { *field = bits; });
}

int dsw_esw_stk_ucbitmap_get(int unit, int, int modid, pbmp_t *pbmp) {
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    if (pbmp == nullptr) return SOC_E_PARAM;
    uint32_t field = 0;
    SOC_IF_ERROR_RETURN(field_read(unit, modid, &field));
    pbmp->pbits[0] = field << 1;
    pbmp->pbits[1] = 0;
    return SOC_E_NONE;
}

int dsw_esw_stk_ucbitmap_del(int unit, int, int modid, pbmp_t pbmp) {
    return ucbitmap_update(unit, modid, pbmp,
                           [](uint32_t *field, uint32_t bits) { *field &= ~bits; });
}
