// The API unit table: a unit is usable once it is attached, which binds its number to a dispatch
// type (the table of functions that implements the public interface, dsw_dispatch_t) and to the
// unit number on the implementation side. This system knows one type, "esw", whose remote unit
// is the chip driver's unit.
#pragma once

#include <cstdint>

#include "dsw/dispatch.h"

constexpr int DSW_MAX_UNITS = 128;

// Bits of caps.
constexpr uint32_t DSW_CAPS_SWITCH = 0x1;
constexpr uint32_t DSW_CAPS_L3 = 0x4;
constexpr uint32_t DSW_CAPS_IPMC = 0x8;
constexpr uint32_t DSW_CAPS_LOCAL = 0x1000;
constexpr uint32_t DSW_CAPS_REMOTE = 0x2000;

struct dsw_control_t {
    const dsw_dispatch_t *dispatch;
    int remote_unit;
    char *subtype;  // owned copy, or null
    int chip_vendor;
    int chip_device;
    int chip_revision;
    uint32_t caps;
};

extern dsw_control_t *dsw_control[DSW_MAX_UNITS];

// Whether 0 <= unit < 128 and the unit is attached; read without the table's lock.
inline bool _dsw_unit_attached(int unit) {
    return static_cast<unsigned>(unit) < static_cast<unsigned>(DSW_MAX_UNITS) &&
           dsw_control[unit] != nullptr;
}

// Attaches unit (a negative unit takes the lowest free slot) as the dispatch type named type
// (null or empty: "esw"): the unit number; -2 Out of memory, -6 Table full (no free slot), -8
// Entry exists, -15 Invalid configuration (no such type), -3 Invalid unit (unit 128 or more),
// or the type's attach failure. A failed attach leaves the slot free and nothing allocated.
int dsw_attach(int unit, const char *type, const char *subtype, int remote_unit);
// The type's detach result (the unit is free afterwards), or -3 Invalid unit.
int dsw_detach(int unit);
// The lowest attached unit with that remote unit, type (null: any) and subtype (both absent or
// equal texts); -7 Entry not found.
int dsw_find(const char *type, const char *subtype, int remote_unit);
// 0 when attached, else -3 Invalid unit.
int dsw_attach_check(int unit);
// 0; *max_units is the highest attached unit, -1 when none is.
int dsw_attach_max(int *max_units);
// Attaches a chip driver unit that is not attached yet (no type, no subtype, the unit as its
// remote unit), then initialises its modules (dsw_esw_init through slot 270); -3 Invalid unit.
int dsw_init(int unit);
int dsw_unit_valid(int unit);   // 1 when attached, else 0
int dsw_unit_local(int unit);   // 1 when attached and local, else 0
int dsw_unit_remote(int unit);  // 1 when attached and remote, else 0
int dsw_unit_max();             // 128
// 0 and the remote unit; -7 Entry not found (not attached), -4 Invalid parameter (no output).
int dsw_unit_remote_unit_get(int unit, int *remote_unit);
// The bytes copied: the subtype and its terminator, cut to len (then without terminator); a unit
// without subtype copies the empty text (1 byte). -7 Entry not found, -4 Invalid parameter.
int dsw_unit_subtype_get(int unit, char *subtype, int len);

// The attach and detach operations of the "esw" type (slots 1 and 2).
int _dsw_esw_attach(int unit, const char *subtype);
int _dsw_esw_detach(int unit);
// The operations for a type without implementation; no table uses them.
int _dsw_null_attach(int unit, const char *subtype);
int _dsw_null_detach(int unit);

// Every public function of the layer, in ascending byte order of name: the entry points, the
// unit-table functions, the record initialisers and the utilities. Nothing calls through it; it
// keeps each of them in the image.
using dsw_api_fn_t = void (*)();
extern const dsw_api_fn_t dsw_api_tbl[];
extern const int dsw_api_tbl_count;
