// The CPU send header (PBSMH): three words in network order in front of a packet the CPU sends to
// one port, set, read and printed by field id. The layout follows the unit's DMA descriptor
// type: layout 1 for types 9, 10 and 13, layout 2 for 11, 12 and 15 (this chip); a unit of any
// other type has none, and its sets do nothing and its gets read 0, silently.
#pragma once

#include <cstdint>

enum soc_pbsmh_field_t : int {
    PBSMH_start = 0,
    PBSMH_src_mod = 1,
    PBSMH_dst_port = 2,
    PBSMH_cos = 3,
    PBSMH_pri = 4,
    PBSMH_l3pbm_sel = 5,
    PBSMH_COUNT = 6,
};

// The six names by id, then a null entry.
extern const char *const soc_pbsmh_field_names[PBSMH_COUNT + 1];

// The id of an exactly matching name, or -1; "??" for an id outside 0..5. The unit is not used.
int soc_pbsmh_name_to_field(int unit, const char *name);
const char *soc_pbsmh_field_to_name(int unit, int field);

// Setting start stores its low byte in byte 0 and clears bytes 1 to 9 (layout 1) or 1 to 8
// (layout 2), so start comes first. A field the layout lacks is reported at class WARN and
// changes nothing (set) or reads 0 (get). Bits above a field's width are dropped.
void soc_pbsmh_field_set(int unit, void *hdr, int field, uint32_t value);
uint32_t soc_pbsmh_field_get(int unit, const void *hdr, int field);
void _soc_pbsmh_v1_field_set(int unit, void *hdr, int field, uint32_t value);
uint32_t _soc_pbsmh_v1_field_get(int unit, const void *hdr, int field);
void _soc_pbsmh_v2_field_set(int unit, void *hdr, int field, uint32_t value);
uint32_t _soc_pbsmh_v2_field_get(int unit, const void *hdr, int field);

// One console line with start, cos, pri, l3pbm_sel, src_mod and dst_port.
void soc_pbsmh_dump(int unit, const char *prefix, const void *hdr);
