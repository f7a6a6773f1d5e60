// VaDur and VaDur2 module headers: the field layouts of both formats as tables of bit places,
// the set and get by field id, names, the dumps; and the VaDur bitmap conversions.
#include "soc/vadur.h"

#include <cstring>

#include "sal/shared/bitop.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"

const char *const soc_vadur_field_names[HG_COUNT + 1] = {
    "start",   "hgi",      "vlan_tag", "vlan_pri",       "vlan_cfi",    "vlan_id",       "src_mod",
    "opcode",  "pfm",      "src_port", "dst_port",       "cos",         "hdr_format",    "cng",
    "dst_mod", "dst_t",    "dst_tgid", "ingress_tagged", "mirror_only", "mirror_done",   "mirror",
    "tgid",    "l2mc_ptr", "ctag",     "hdr_ext_len",    "l3",          "label_present", "vc_label",
    "tc",      "mcst",     "mgid",     "lbid",           "dp",          "ppd_type",      "src_t",
    nullptr,
};

const int soc_rv_modport_map[5] = {1, 2, 4, 5, 0};

namespace {

// One run of a field's bits: word w (bytes 4w..4w+3, most significant first), bits
// [lsb + width - 1 : lsb]. A field takes its value's bits from its places in order, lowest first.
struct Place {
    uint8_t w, lsb, width;
};
struct Layout {
    uint8_t n;  // places; 0: the field is not stored
    Place p[3];
};

constexpr Layout kNone = {0, {}};
constexpr Layout one(uint8_t w, uint8_t hi, uint8_t lo) {
    return {1, {{w, lo, uint8_t(hi - lo + 1)}}};
}

// VaDur (12 bytes). hgi is handled apart: it is byte 1 in place.
constexpr Layout kVadur[28] = {
    one(0, 31, 24),                             // start
    kNone,                                      // hgi
    one(0, 15, 0),                              // vlan_tag
    one(0, 15, 13),                             // vlan_pri
    one(0, 12, 12),                             // vlan_cfi
    one(0, 11, 0),                              // vlan_id
    {3, {{1, 27, 5}, {2, 23, 1}, {0, 17, 1}}},  // src_mod
    one(1, 26, 24),                             // opcode
    one(1, 23, 22),                             // pfm
    one(1, 21, 16),                             // src_port
    one(1, 15, 11),                             // dst_port
    one(1, 10, 8),                              // cos
    one(1, 7, 6),                               // hdr_format
    {2, {{1, 5, 1}, {0, 21, 1}}},               // cng
    {3, {{1, 0, 5}, {2, 22, 1}, {0, 16, 1}}},   // dst_mod
    one(2, 31, 31),                             // dst_t
    one(2, 30, 28),                             // dst_tgid
    one(2, 27, 27),                             // ingress_tagged
    one(2, 26, 26),                             // mirror_only
    one(2, 25, 25),                             // mirror_done
    one(2, 24, 24),                             // mirror
    one(1, 21, 16),                             // tgid
    {2, {{1, 11, 5}, {1, 0, 5}}},               // l2mc_ptr
    one(2, 31, 16),                             // ctag
    one(0, 20, 18),                             // hdr_ext_len
    one(2, 21, 21),                             // l3
    one(2, 20, 20),                             // label_present
    one(2, 19, 0),                              // vc_label
};

// VaDur2 (16 bytes). hgi is not stored.
constexpr Layout kVadur2[HG_COUNT] = {
    one(0, 31, 24),  // start
    kNone,           // hgi
    one(3, 31, 16),  // vlan_tag
    one(3, 31, 29),  // vlan_pri
    one(3, 28, 28),  // vlan_cfi
    one(3, 27, 16),  // vlan_id
    one(1, 31, 24),  // src_mod
    one(3, 10, 8),   // opcode
    one(3, 15, 14),  // pfm
    one(1, 23, 16),  // src_port
    one(0, 7, 0),    // dst_port
    one(0, 19, 16),  // cos
    one(1, 2, 0),    // hdr_format
    one(1, 7, 6),    // cng
    one(0, 15, 8),   // dst_mod
    one(2, 31, 31),  // dst_t
    one(2, 30, 28),  // dst_tgid
    one(2, 27, 27),  // ingress_tagged
    one(2, 26, 26),  // mirror_only
    one(2, 25, 25),  // mirror_done
    one(2, 24, 24),  // mirror
    one(1, 23, 16),  // tgid
    one(0, 15, 0),   // l2mc_ptr
    one(2, 31, 16),  // ctag
    one(3, 7, 5),    // hdr_ext_len
    one(2, 21, 21),  // l3
    one(2, 20, 20),  // label_present
    one(2, 19, 0),   // vc_label
    one(0, 19, 16),  // tc
    one(0, 20, 20),  // mcst
    one(0, 15, 0),   // mgid
    one(1, 15, 8),   // lbid
    one(1, 7, 6),    // dp
    one(1, 2, 0),    // ppd_type
    one(3, 13, 13),  // src_t
};

uint32_t mask(int width) {
    return width >= 32 ? 0xffffffffu : (1u << width) - 1u;
}

void layout_set(uint8_t *h, const Layout &f, uint32_t value) {
    for (int i = 0; i < f.n; ++i) {
        const Place &p = f.p[i];
        uint32_t w = _shr_get_be32(h + 4 * p.w);
        const uint32_t m = mask(p.width) << p.lsb;
        w = (w & ~m) | ((value << p.lsb) & m);
        _shr_put_be32(h + 4 * p.w, w);
        value = p.width >= 32 ? 0 : value >> p.width;
    }
}

uint32_t layout_get(const uint8_t *h, const Layout &f) {
    uint32_t value = 0;
    int shift = 0;
    for (int i = 0; i < f.n; ++i) {
        const Place &p = f.p[i];
        const uint32_t bits = (_shr_get_be32(h + 4 * p.w) >> p.lsb) & mask(p.width);
        value |= bits << shift;
        shift += p.width;
    }
    return value;
}

// A format's field layouts, by field id below `count`; `name` for the warnings.
struct Format {
    const char *name;
    const Layout *fields;
    int count;
};
constexpr Format kVadurFormat = {"vadur", kVadur, HG_vc_label + 1};
constexpr Format kVadur2Format = {"vadur2", kVadur2, HG_COUNT};

void format_set(int unit, const Format &fmt, void *hdr, int field, uint32_t value) {
    if (static_cast<unsigned>(field) >= static_cast<unsigned>(fmt.count)) {
        soc_cm_debug(DK_CM_WARN, "hg_set: unit %d: Unknown %s field=%d val=0x%x\n", unit, fmt.name,
                     field, value);
        return;
    }
    layout_set(static_cast<uint8_t *>(hdr), fmt.fields[field], value);
}

uint32_t format_get(int unit, const Format &fmt, const void *hdr, int field) {
    if (static_cast<unsigned>(field) >= static_cast<unsigned>(fmt.count)) {
        soc_cm_debug(DK_CM_WARN, "hg_get: unit %d: Unknown %s field=%d\n", unit, fmt.name, field);
        return 0;
    }
    return layout_get(static_cast<const uint8_t *>(hdr), fmt.fields[field]);
}

// The dump lines of word 2, the same in both formats; `close` ends the label line.
void dump_word2(int unit, const char *prefix, const void *hdr,
                uint32_t (*f)(int, const void *, int), const char *close) {
    const uint8_t *h = static_cast<const uint8_t *>(hdr);
    soc_cm_print("%s0x%02x%02x%02x%02x <DST_T=%d DST_TGID=%d IT=%d MO=%d MD=%d M=%d L3=%d\n",
                 prefix, h[8], h[9], h[10], h[11], int(f(unit, hdr, HG_dst_t)),
                 int(f(unit, hdr, HG_dst_tgid)), int(f(unit, hdr, HG_ingress_tagged)),
                 int(f(unit, hdr, HG_mirror_only)), int(f(unit, hdr, HG_mirror_done)),
                 int(f(unit, hdr, HG_mirror)), int(f(unit, hdr, HG_l3)));
    soc_cm_print("%s            LP=%d VC_LABEL=0x%05x%s\n", prefix,
                 int(f(unit, hdr, HG_label_present)), f(unit, hdr, HG_vc_label), close);
}

bool vadur2_layout(int unit, const void *hdr) {
    if (static_cast<const uint8_t *>(hdr)[0] == 0xFC) return true;
    return soc_unit_valid(unit) && (SOC_INFO(unit).chip & (CHIP_DIR56218 | CHIP_RIV56224)) != 0;
}

constexpr uint8_t kHgiMask = 0xC0;

}  // namespace

int soc_vadur_name_to_field(int, const char *name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < HG_COUNT; ++i) {
        if (std::strcmp(soc_vadur_field_names[i], name) == 0) return i;
    }
    return -1;
}

const char *soc_vadur_field_to_name(int, int field) {
    return field >= 0 && field < HG_COUNT ? soc_vadur_field_names[field] : "??";
}

void soc_vadur_field_set(int unit, void *hdr, int field, uint32_t value) {
    if (vadur2_layout(unit, hdr)) {
        _soc_vadur2_field_set(unit, hdr, field, value);
        return;
    }
    if (field == HG_hgi) {
        static_cast<uint8_t *>(hdr)[1] = uint8_t(value & kHgiMask);
        return;
    }
    format_set(unit, kVadurFormat, hdr, field, value);
}

uint32_t soc_vadur_field_get(int unit, const void *hdr, int field) {
    if (vadur2_layout(unit, hdr)) return _soc_vadur2_field_get(unit, hdr, field);
    if (field == HG_hgi) return static_cast<const uint8_t *>(hdr)[1] & kHgiMask;
    return format_get(unit, kVadurFormat, hdr, field);
}

void _soc_vadur2_field_set(int unit, void *hdr, int field, uint32_t value) {
    format_set(unit, kVadur2Format, hdr, field, value);  // hgi: nothing stored
}

uint32_t _soc_vadur2_field_get(int unit, const void *hdr, int field) {
    if (field == HG_hgi) return 2;
    return format_get(unit, kVadur2Format, hdr, field);
}

void soc_vadur_dump(int unit, const char *prefix, const void *hdr) {
    const uint8_t *h = static_cast<const uint8_t *>(hdr);
    auto f = [&](int field) { return soc_vadur_field_get(unit, hdr, field); };
    soc_cm_print("%s0x%02x%02x%02x%02x <START=0x%x HXL=%d VLAN_PRI=%d VLAN_CFI=%d VLAN_ID=%d>\n",
                 prefix, h[0], h[1], h[2], h[3], f(HG_start), int(f(HG_hdr_ext_len)),
                 int(f(HG_vlan_pri)), int(f(HG_vlan_cfi)), int(f(HG_vlan_id)));
    soc_cm_print("%s0x%02x%02x%02x%02x <SRC_MOD=%d OPCODE=%d PFM=%d SRC_PORT=%d\n", prefix, h[4],
                 h[5], h[6], h[7], int(f(HG_src_mod)), int(f(HG_opcode)), int(f(HG_pfm)),
                 int(f(HG_src_port)));
    soc_cm_print("%s            DST_PORT=%d COS=%d HDR_FMT=%d CNG=%d DST_MOD=%d\n", prefix,
                 int(f(HG_dst_port)), int(f(HG_cos)), int(f(HG_hdr_format)), int(f(HG_cng)),
                 int(f(HG_dst_mod)));
    soc_cm_print("%s            OVERLAY: TGID=%d L2MC_PTR=0x%x>\n", prefix, int(f(HG_tgid)),
                 f(HG_l2mc_ptr));
    dump_word2(unit, prefix, hdr, soc_vadur_field_get, "");
    soc_cm_print("%s            OVERLAY: CTAG=0x%x>\n", prefix, f(HG_ctag));
}

void soc_vadur2_dump(int unit, const char *prefix, const void *hdr) {
    const uint8_t *h = static_cast<const uint8_t *>(hdr);
    auto f = [&](int field) { return _soc_vadur2_field_get(unit, hdr, field); };
    soc_cm_print("%s0x%02x%02x%02x%02x <START=0x%x MCST=0x%x TC=%d DST_MOD=%d DST_PORT=%d\n",
                 prefix, h[0], h[1], h[2], h[3], f(HG_start), f(HG_mcst), int(f(HG_tc)),
                 int(f(HG_dst_mod)), int(f(HG_dst_port)));
    soc_cm_print("%s            OVERLAY: MGID=%d>\n", prefix, int(f(HG_mgid)));
    const uint32_t ppd = f(HG_ppd_type);
    soc_cm_print("%s0x%02x%02x%02x%02x <SRC_MOD=%d SRC_PORT=%d LBID=%d DP=%d PPD_TYPE=%d>\n",
                 prefix, h[4], h[5], h[6], h[7], int(f(HG_src_mod)), int(f(HG_src_port)),
                 int(f(HG_lbid)), int(f(HG_dp)), int(ppd));
    if (ppd == 0) {
        dump_word2(unit, prefix, hdr, _soc_vadur2_field_get, ">");
    } else if (ppd == 1) {
        soc_cm_print("%s0x%02x%02x%02x%02x <CTAG=0x%x>\n", prefix, h[8], h[9], h[10], h[11],
                     f(HG_ctag));
    } else {
        return;
    }
    soc_cm_print("%s0x%02x%02x%02x%02x <VLAN_PRI=%d VLAN_CFI=%d VLAN_ID=%d\n", prefix, h[12], h[13],
                 h[14], h[15], int(f(HG_vlan_pri)), int(f(HG_vlan_cfi)), int(f(HG_vlan_id)));
    soc_cm_print("%s            PFM=%d SRC_T=%d OPCODE=%d HXL=%d>\n", prefix, int(f(HG_pfm)),
                 int(f(HG_src_t)), int(f(HG_opcode)), int(f(HG_hdr_ext_len)));
}

// VaDur bitmaps.

namespace {

enum class BitmapKind { riv, offset, none };

BitmapKind bitmap_kind(int unit) {
    const uint32_t chip = SOC_INFO(unit).chip;
    if (chip & CHIP_RIV56224) return BitmapKind::riv;
    if (chip & CHIP_DOV3_FAMILIES) return BitmapKind::offset;
    return BitmapKind::none;
}

// The DIR56218's single-port forms count from the port after hg_offset.
int single_port_shift(int unit) {
    return (SOC_INFO(unit).chip & CHIP_DIR56218) ? 1 : 0;
}

int rv_index(int port) {
    for (int i = 0; i < 5; ++i) {
        if (soc_rv_modport_map[i] == port) return i;
    }
    return -1;
}

// The RIV56224 bitmaps in either direction: each set bit b of in (0 to 63) becomes bit to(b) of
// *out, SOC_E_PORT at the first bit that has none (-1), with the bits before it already set.
template <typename To>
int rv_remap(const pbmp_t &in, pbmp_t *out, To to) {
    *out = pbmp_t{};
    for (int b = 0; b < 64; ++b) {
        if (!((in.pbits[b / 32] >> (b % 32)) & 1u)) continue;
        const int t = to(b);
        if (t < 0) return SOC_E_PORT;
        out->pbits[t / 32] |= 1u << (t % 32);
    }
    return SOC_E_NONE;
}

}  // namespace

int soc_dov3_port_to_vadur_bitmap(int unit, int port, uint32_t *vadur_bitmap) {
    const soc_info_t &si = SOC_INFO(unit);
    if (port < 0 || port >= 64 || !((si.st.bitmap.pbits[port / 32] >> (port % 32)) & 1u)) {
        return SOC_E_PORT;
    }
    switch (bitmap_kind(unit)) {
        case BitmapKind::riv: {
            const int i = rv_index(port);
            if (i < 0) return SOC_E_PORT;
            *vadur_bitmap = 1u << i;
            return SOC_E_NONE;
        }
        case BitmapKind::offset: {
            const int i = port - si.hg_offset - single_port_shift(unit);
            *vadur_bitmap = i >= 0 && i < 32 ? 1u << i : 0;
            return SOC_E_NONE;
        }
        default:
            return SOC_E_UNAVAIL;
    }
}

int soc_dov3_vadur_bitmap_to_port(int unit, uint32_t vadur_bitmap, int *port) {
    switch (bitmap_kind(unit)) {
        case BitmapKind::riv: {
            if (vadur_bitmap == 0) return SOC_E_NOT_FOUND;
            int bit = 0;
            while (!((vadur_bitmap >> bit) & 1u)) ++bit;
            if (bit >= 5) return SOC_E_PORT;  // no map entry for it
            *port = soc_rv_modport_map[bit];
            return SOC_E_NONE;
        }
        case BitmapKind::offset:
            for (int bit = 0; bit < 4; ++bit) {
                if ((vadur_bitmap >> bit) & 1u) {
                    *port = SOC_INFO(unit).hg_offset + bit + single_port_shift(unit);
                    return SOC_E_NONE;
                }
            }
            return SOC_E_NOT_FOUND;
        default:
            return SOC_E_UNAVAIL;
    }
}

int soc_dov3_vadur_bitmap_to_bitmap(int unit, pbmp_t vadur_bitmap, pbmp_t *pbmp) {
    switch (bitmap_kind(unit)) {
        case BitmapKind::riv:
            return rv_remap(vadur_bitmap, pbmp,
                            [](int i) { return i < 5 ? soc_rv_modport_map[i] : -1; });
        case BitmapKind::offset: {
            const int off = SOC_INFO(unit).hg_offset;
            pbmp->pbits[0] = off >= 32 ? 0 : vadur_bitmap.pbits[0] << off;
            return SOC_E_NONE;
        }
        default:
            return SOC_E_UNAVAIL;
    }
}

int soc_dov3_bitmap_to_vadur_bitmap(int unit, pbmp_t pbmp, pbmp_t *vadur_bitmap) {
    switch (bitmap_kind(unit)) {
        case BitmapKind::riv:
            return rv_remap(pbmp, vadur_bitmap, rv_index);
        case BitmapKind::offset: {
            const int off = SOC_INFO(unit).hg_offset;
            vadur_bitmap->pbits[0] = off >= 32 ? 0 : pbmp.pbits[0] >> off;
            return SOC_E_NONE;
        }
        default:
            return SOC_E_UNAVAIL;
    }
}

int soc_dov3_vadur_bitmap_to_vadur_port_num(uint32_t vadur_bitmap) {
    int count = 0;
    for (; vadur_bitmap != 0; vadur_bitmap >>= 1) ++count;
    return count - 1;
}
