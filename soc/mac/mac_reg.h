// Register steps the MAC drivers share: a port register read or written whole, and a
// read-modify-write of named fields (optionally written back only when the value changed).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/phy/link.h"
#include "soc/reg.h"

namespace mac_reg {

using field_value = std::pair<soc_field_t, uint32_t>;

inline int get(int unit, soc_reg_t reg, int port, uint64_t *value) {
    return soc_reg_read(unit, reg, soc_reg_addr(unit, reg, port, 0), value);
}

inline int put(int unit, soc_reg_t reg, int port, uint64_t value) {
    return soc_reg_write(unit, reg, soc_reg_addr(unit, reg, port, 0), value);
}

inline uint32_t field(int unit, soc_reg_t reg, uint64_t value, soc_field_t f) {
    return soc_reg64_field32_get(unit, reg, value, f);
}

// Reads a field of the port's register.
inline int field_get(int unit, soc_reg_t reg, int port, soc_field_t f, uint32_t *out) {
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(get(unit, reg, port, &v));
    *out = field(unit, reg, v, f);
    return SOC_E_NONE;
}

// Read, set the fields, write back (only when it changed, when asked).
inline int modify(int unit, soc_reg_t reg, int port, std::initializer_list<field_value> fields,
                  bool only_when_changed = false) {
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(get(unit, reg, port, &v));
    uint64_t old = v;
    for (const field_value &fv : fields) soc_reg64_field32_set(unit, reg, &v, fv.first, fv.second);
    if (only_when_changed && v == old) return SOC_E_NONE;
    return put(unit, reg, port, v);
}

// A value built from zero with the fields set.
inline uint64_t build(int unit, soc_reg_t reg, std::initializer_list<field_value> fields) {
    uint64_t v = 0;
    for (const field_value &fv : fields) soc_reg64_field32_set(unit, reg, &v, fv.first, fv.second);
    return v;
}

inline bool member(const soc_ptype_t &group, int port) {
    return soc_pbmp_member(group.bitmap, port);
}

}  // namespace mac_reg

namespace mac_reg {

// Whether the unit's chip group is one of the named groups.
inline bool group_in(int unit, std::initializer_list<const char *> groups) {
    const char *name = soc_chip_group_names[SOC_INFO(unit).driver_group];
    for (const char *g : groups) {
        if (std::strcmp(name, g) == 0) return true;
    }
    return false;
}

}  // namespace mac_reg

namespace mac_reg {

// The port's bit of link mask 2, the ports whose MAC is enabled, and the chip's link bitmap.
inline int link_mask2_port(int unit, int port, bool on) {
    pbmp_t mask;
    soc_link_mask2_get(unit, &mask);
    if (on) {
        soc_pbmp_port_add(mask, port);
    } else {
        soc_pbmp_port_remove(mask, port);
    }
    return soc_link_mask2_set(unit, mask);
}

}  // namespace mac_reg
