// VaDur module headers in front of a packet: the 12-byte VaDur and the 16-byte VaDur2 header,
// handled as byte arrays in network order, set, read and printed by field id; and the VaDur
// bitmaps of the stacking ports with their conversions to and from ports and port bitmaps.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"

// Field ids 0..34; 0..27 exist in both formats, 28..34 only in VaDur2.
enum soc_vadur_field_t : int {
    HG_start = 0,
    HG_hgi = 1,
    HG_vlan_tag = 2,
    HG_vlan_pri = 3,
    HG_vlan_cfi = 4,
    HG_vlan_id = 5,
    HG_src_mod = 6,
    HG_opcode = 7,
    HG_pfm = 8,
    HG_src_port = 9,
    HG_dst_port = 10,
    HG_cos = 11,
    HG_hdr_format = 12,
    HG_cng = 13,
    HG_dst_mod = 14,
    HG_dst_t = 15,
    HG_dst_tgid = 16,
    HG_ingress_tagged = 17,
    HG_mirror_only = 18,
    HG_mirror_done = 19,
    HG_mirror = 20,
    HG_tgid = 21,
    HG_l2mc_ptr = 22,
    HG_ctag = 23,
    HG_hdr_ext_len = 24,
    HG_l3 = 25,
    HG_label_present = 26,
    HG_vc_label = 27,
    HG_tc = 28,
    HG_mcst = 29,
    HG_mgid = 30,
    HG_lbid = 31,
    HG_dp = 32,
    HG_ppd_type = 33,
    HG_src_t = 34,
    HG_COUNT = 35,
};

// The 35 names by id, then a null entry.
extern const char *const soc_vadur_field_names[HG_COUNT + 1];

// The id of an exactly matching name, or -1; the unit is not used.
int soc_vadur_name_to_field(int unit, const char *name);
// The name of an id, "??" outside 0..34; the unit is not used.
const char *soc_vadur_field_to_name(int unit, int field);

// The VaDur2 layout serves a header whose byte 0 is 0xFC and every header of a DIR56218 or
// RIV56224 unit; the VaDur layout the others. Values are right-aligned, bits above a field's
// width dropped on set; an unknown id is reported at class WARN and changes nothing (set) or
// reads 0 (get). A VaDur hgi set stores (value & 0xC0) as the whole of byte 1.
void soc_vadur_field_set(int unit, void *hdr, int field, uint32_t value);
uint32_t soc_vadur_field_get(int unit, const void *hdr, int field);
void _soc_vadur2_field_set(int unit, void *hdr, int field, uint32_t value);
uint32_t _soc_vadur2_field_get(int unit, const void *hdr, int field);

// Console dumps: seven lines of a VaDur header; three to seven of a VaDur2 header by its
// ppd_type (0 and 1 known, others end after the third line).
void soc_vadur_dump(int unit, const char *prefix, const void *hdr);
void soc_vadur2_dump(int unit, const char *prefix, const void *hdr);

// VaDur bitmaps of the stacking ports. On the RIV56224 bit i is port soc_rv_modport_map[i]; on
// the other chips of the DOV3 group bit i is port hg_offset + i for the bitmap forms and, on the
// DIR56218, hg_offset + i + 1 for the single-port forms. Results: 0; -18 (SOC_E_PORT) for a port
// that is not a stacking port or has no VaDur bit; -7 (SOC_E_NOT_FOUND) for a bitmap naming no
// port; -16 (SOC_E_UNAVAIL) on other chips. A failing bitmap conversion keeps what it wrote.
extern const int soc_rv_modport_map[5];
int soc_dov3_port_to_vadur_bitmap(int unit, int port, uint32_t *vadur_bitmap);
int soc_dov3_vadur_bitmap_to_port(int unit, uint32_t vadur_bitmap, int *port);
int soc_dov3_vadur_bitmap_to_bitmap(int unit, pbmp_t vadur_bitmap, pbmp_t *pbmp);
int soc_dov3_bitmap_to_vadur_bitmap(int unit, pbmp_t pbmp, pbmp_t *vadur_bitmap);
// The index of the highest set bit, -1 for 0.
int soc_dov3_vadur_bitmap_to_vadur_port_num(uint32_t vadur_bitmap);
