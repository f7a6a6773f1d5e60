// The CPU send header: its two layouts by descriptor type, set, get, names and the dump.
#include "soc/pbsmh.h"

#include <cstring>

#include "sal/shared/bitop.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"

const char *const soc_pbsmh_field_names[PBSMH_COUNT + 1] = {
    "start", "src_mod", "dst_port", "cos", "pri", "l3pbm_sel", nullptr,
};

namespace {

// A field's bits in word 2: [lsb + width - 1 : lsb]; width 0 where the layout lacks it.
struct Bits {
    uint8_t lsb, width;
};
constexpr Bits kV1[PBSMH_COUNT] = {{0, 0}, {8, 6}, {0, 5}, {5, 3}, {0, 0}, {0, 0}};
constexpr Bits kV2[PBSMH_COUNT] = {{0, 0}, {16, 8}, {0, 7}, {8, 4}, {12, 4}, {7, 1}};

int layout(int unit) {
    if (!soc_unit_valid(unit)) return 0;
    switch (SOC_DCB(unit)->dcbtype) {
        case 9:
        case 10:
        case 13:
            return 1;
        case 11:
        case 12:
        case 15:
            return 2;
        default:
            return 0;
    }
}

void set_bits(uint8_t *h, Bits b, uint32_t value) {
    uint32_t w = _shr_get_be32(h + 8);
    const uint32_t m = ((1u << b.width) - 1u) << b.lsb;
    _shr_put_be32(h + 8, (w & ~m) | ((value << b.lsb) & m));
}

uint32_t get_bits(const uint8_t *h, Bits b) {
    return (_shr_get_be32(h + 8) >> b.lsb) & ((1u << b.width) - 1u);
}

uint32_t get(int unit, const void *hdr, int field, const Bits *bits) {
    const uint8_t *h = static_cast<const uint8_t *>(hdr);
    if (field == PBSMH_start) return h[0];
    if (static_cast<unsigned>(field) >= PBSMH_COUNT || bits[field].width == 0) {
        soc_cm_debug(DK_CM_WARN, "pbsmh_get: unit %d: Unknown pbsmh field=%d\n", unit, field);
        return 0;
    }
    return get_bits(h, bits[field]);
}

}  // namespace

int soc_pbsmh_name_to_field(int, const char *name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < PBSMH_COUNT; ++i) {
        if (std::strcmp(soc_pbsmh_field_names[i], name) == 0) return i;
    }
    return -1;
}

const char *soc_pbsmh_field_to_name(int, int field) {
    return field >= 0 && field < PBSMH_COUNT ? soc_pbsmh_field_names[field] : "??";
}

void _soc_pbsmh_v1_field_set(int unit, void *hdr, int field, uint32_t value) {
    uint8_t *h = static_cast<uint8_t *>(hdr);
    if (field == PBSMH_start) {
        h[0] = uint8_t(value);
        std::memset(h + 1, 0, 9);
        return;
    }
    if (static_cast<unsigned>(field) >= PBSMH_COUNT || kV1[field].width == 0) {
        soc_cm_debug(DK_CM_WARN, "pbsmh_set: unit %d: Unknown pbsmh field=%s val=0x%x\n", unit,
                     soc_pbsmh_field_to_name(unit, field), value);
        return;
    }
    set_bits(h, kV1[field], value);
}

uint32_t _soc_pbsmh_v1_field_get(int unit, const void *hdr, int field) {
    return get(unit, hdr, field, kV1);
}

void _soc_pbsmh_v2_field_set(int unit, void *hdr, int field, uint32_t value) {
    uint8_t *h = static_cast<uint8_t *>(hdr);
    if (static_cast<unsigned>(field) >= PBSMH_COUNT) {
        soc_cm_debug(DK_CM_WARN, "pbsmh_set: unit %d: Unknown pbsmh field=%d val=0x%x\n", unit,
                     field, value);
        return;
    }
    if (field == PBSMH_start) {
        h[0] = uint8_t(value);
        std::memset(h + 1, 0, 8);
        return;
    }
    set_bits(h, kV2[field], value);
}

uint32_t _soc_pbsmh_v2_field_get(int unit, const void *hdr, int field) {
    return get(unit, hdr, field, kV2);
}

void soc_pbsmh_field_set(int unit, void *hdr, int field, uint32_t value) {
    switch (layout(unit)) {
        case 1:
            _soc_pbsmh_v1_field_set(unit, hdr, field, value);
            break;
        case 2:
            _soc_pbsmh_v2_field_set(unit, hdr, field, value);
            break;
        default:
            break;
    }
}

uint32_t soc_pbsmh_field_get(int unit, const void *hdr, int field) {
    switch (layout(unit)) {
        case 1:
            return _soc_pbsmh_v1_field_get(unit, hdr, field);
        case 2:
            return _soc_pbsmh_v2_field_get(unit, hdr, field);
        default:
            return 0;
    }
}

void soc_pbsmh_dump(int unit, const char *prefix, const void *hdr) {
    auto f = [&](int field) { return int(soc_pbsmh_field_get(unit, hdr, field)); };
    const int start = f(PBSMH_start);
    const int cos = f(PBSMH_cos);
    const int pri = f(PBSMH_pri);
    const int l3 = f(PBSMH_l3pbm_sel);
    const int src_mod = f(PBSMH_src_mod);
    const int dst_port = f(PBSMH_dst_port);
    soc_cm_print("%s<START=0x%02x COS=%d PRI=%d L3PBM_SEL=%d SRC_MODID=%d DST_PORT=%d>\n", prefix,
                 start, cos, pri, l3, src_mod, dst_port);
}
