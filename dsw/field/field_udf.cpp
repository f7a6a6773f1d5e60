// User-defined fields: the packet-format row of a set of UDF flags, the unit's eight UDF slots
// with their specs and the groups' use counts, the EtherType and IP-protocol match registers,
// UDF ids in qualifier sets, and the post-EtherType field.
#include <cstdint>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/reg.h"

namespace {

constexpr uint32_t UDF_TAG_BITS = 0x18;
constexpr uint32_t UDF_L2_BITS = 0x3;
constexpr uint32_t UDF_IP_BITS = 0x1c0;

}  // namespace

int _field_trans_flags_to_index(int unit, uint32_t flags, uint8_t *tbl_idx) {
    if (tbl_idx == nullptr) return SOC_E_PARAM;
    const uint32_t mask =
        (SOC_INFO(unit).chip & (CHIP_DIR56218 | CHIP_RIV56224)) != 0 ? 0x15db : 0xddb;
    if ((flags & ~mask) != 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Invalid Flags=0x%x, flag_mask=0x%x\n", flags, mask));
        return SOC_E_PARAM;
    }
    int tag = 0;
    switch (flags & UDF_TAG_BITS) {
        case 0x0:
            tag = 0;
            break;
        case 0x8:
            tag = 1;
            break;
        case 0x10:
            tag = 2;
            break;
        default:
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: Flags 0x%x needs a Tag flag.\n", flags));
            return SOC_E_RESOURCE;
    }
    const int l2 = int(flags & UDF_L2_BITS);
    if (l2 == 3) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Flags 0x%x needs L2 Format flag.\n", flags));
        return SOC_E_RESOURCE;
    }
    int ip = 0;
    switch (flags & UDF_IP_BITS) {
        case 0x0:
            ip = 0;
            break;
        case 0x40:
            ip = 1;
            break;
        case 0xc0:
            ip = 2;
            break;
        case 0x100:
            ip = 3;
            break;
        case 0x1c0:
            ip = 4;
            break;
        default:
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: Flags 0x%x needs IP Header Format flag.\n", flags));
            return SOC_E_RESOURCE;
    }
    *tbl_idx = uint8_t(32 * tag + 8 * l2 + ip);
    return SOC_E_NONE;
}

// A slot that is not configured fails the group, and the counts raised before it are given back:
// the failed group holds none (its creation then takes care that its removal lowers none).
int _field_udf_usecount_increment(field_control_t *fc, _field_group_t *fg) {
    if (fc == nullptr || fg == nullptr) return SOC_E_PARAM;
    const int *ids = fg->qset.udf_id;
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS && ids[i] != 0; ++i) {
        const int id = ids[i];
        if (id < 1 || id > DSW_FIELD_USER_NUM_UDFS || !fc->udf[id - 1].valid) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: Invalid UDF specified\n"));
            for (int k = 0; k < i; ++k) --fc->udf[ids[k] - 1].use_count;
            return SOC_E_RESOURCE;
        }
        ++fc->udf[id - 1].use_count;
    }
    return SOC_E_NONE;
}

namespace {

bool udf_id_valid(int udf_id) {
    return udf_id >= 1 && udf_id <= DSW_FIELD_USER_NUM_UDFS;
}

bool spec_equal(const dsw_field_udf_spec_t &a, const dsw_field_udf_spec_t &b) {
    for (size_t i = 0; i < sizeof(a.offset) / sizeof(a.offset[0]); ++i) {
        if (a.offset[i] != b.offset[i]) return false;
    }
    return true;
}

}  // namespace

int dsw_esw_field_udf_spec_set(int unit, dsw_field_udf_spec_t *udf_spec, uint32_t flags,
                               uint32_t offset) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if ((flags & UDF_TAG_BITS) == UDF_TAG_BITS) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: unit=%d, Invalid UDF spec flags=%#x\n", unit, flags));
        return SOC_E_PARAM;
    }
    field_control_t *fc = _field_control[unit];
    return FIELD_FUNCT(fc, udf_spec_set, unit, udf_spec, flags, offset);
}

int dsw_esw_field_udf_spec_get(int unit, dsw_field_udf_spec_t *udf_spec, uint32_t *flags,
                               uint32_t *offset) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    return FIELD_FUNCT(fc, udf_spec_get, unit, udf_spec, flags, offset);
}

int dsw_esw_field_udf_create_id(int unit, dsw_field_udf_spec_t *udf_spec, int udf_id) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (udf_spec == nullptr || !udf_id_valid(udf_id)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: udf_id=%d or udf_spec=%#x\n", udf_id,
                               unsigned(reinterpret_cast<uintptr_t>(udf_spec))));
        return SOC_E_PARAM;
    }
    field_control_t *fc = _field_control[unit];
    _field_lock_hold hold(fc);
    _field_udf_t &slot = fc->udf[udf_id - 1];
    if (!slot.valid) {
        SOC_IF_ERROR_RETURN(
            FIELD_FUNCT(fc, udf_write, unit, udf_spec, slot.udf_num, int(slot.user_num)));
        slot.valid = 1;
        slot.use_count = 0;
        return SOC_E_NONE;
    }
    dsw_field_udf_spec_t current = {};
    SOC_IF_ERROR_RETURN(
        FIELD_FUNCT(fc, udf_read, unit, &current, slot.udf_num, int(slot.user_num)));
    return spec_equal(current, *udf_spec) ? SOC_E_NONE : SOC_E_EXISTS;
}

int dsw_esw_field_udf_create(int unit, dsw_field_udf_spec_t *udf_spec, int *udf_id) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (udf_spec == nullptr || udf_id == nullptr) return SOC_E_PARAM;
    field_control_t *fc = _field_control[unit];
    _field_lock_hold hold(fc);
    int free_id = 0;
    for (int id = 1; id <= DSW_FIELD_USER_NUM_UDFS; ++id) {
        if (!fc->udf[id - 1].valid) {
            if (free_id == 0) free_id = id;
            continue;
        }
        const int rv = dsw_esw_field_udf_create_id(unit, udf_spec, id);
        if (rv == SOC_E_NONE) {
            *udf_id = id;
            return SOC_E_NONE;
        }
        if (rv != SOC_E_EXISTS) return rv;
    }
    if (free_id == 0) return SOC_E_RESOURCE;
    SOC_IF_ERROR_RETURN(dsw_esw_field_udf_create_id(unit, udf_spec, free_id));
    *udf_id = free_id;
    return SOC_E_NONE;
}

int dsw_esw_field_udf_get(int unit, dsw_field_udf_spec_t *udf_spec, int udf_id) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (udf_spec == nullptr || !udf_id_valid(udf_id)) return SOC_E_PARAM;
    field_control_t *fc = _field_control[unit];
    _field_lock_hold hold(fc);
    const _field_udf_t &slot = fc->udf[udf_id - 1];
    if (!slot.valid) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: udf=%d not configured in unit=%d.\n", udf_id, unit));
        return SOC_E_PARAM;
    }
    return FIELD_FUNCT(fc, udf_read, unit, udf_spec, slot.udf_num, int(slot.user_num));
}

int dsw_esw_field_udf_destroy(int unit, int udf_id) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!udf_id_valid(udf_id)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: udf=%d out-of-range.\n", udf_id));
        return SOC_E_PARAM;
    }
    field_control_t *fc = _field_control[unit];
    _field_lock_hold hold(fc);
    _field_udf_t &slot = fc->udf[udf_id - 1];
    if (!slot.valid) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: udf=%d not configured in unit=%d.\n", udf_id, unit));
        return SOC_E_PARAM;
    }
    if (slot.use_count > 0) return SOC_E_EXISTS;
    dsw_field_udf_spec_t empty = {};
    SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, udf_write, unit, &empty, slot.udf_num, int(slot.user_num)));
    slot.valid = 0;
    return SOC_E_NONE;
}

// Frame type 4 passes the documented check but L2_PACKET_FORMAT holds two bits: it is refused
// with the frame-type message and nothing is written.
int dsw_esw_field_udf_ethertype_set(int unit, int index, int frametype, uint16_t ethertype) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!soc_feature(unit, soc_feature_field_udf_ethertype)) return SOC_E_UNAVAIL;
    if (index < 0 || index > 7) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: index=%d not in (0->7)\n", index));
        return SOC_E_PARAM;
    }
    if (frametype < 0 || frametype > 2) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: invalid frametype=%d\n", frametype));
        return SOC_E_PARAM;
    }
    uint32_t v = 0;
    soc_reg_field_set(unit, UDF_ETHERTYPE_MATCHr, &v, ENABLEf, frametype != 0 ? 1 : 0);
    soc_reg_field_set(unit, UDF_ETHERTYPE_MATCHr, &v, L2_PACKET_FORMATf, uint32_t(frametype));
    soc_reg_field_set(unit, UDF_ETHERTYPE_MATCHr, &v, ETHERTYPEf, ethertype);
    return soc_reg32_write(unit, soc_reg_addr(unit, UDF_ETHERTYPE_MATCHr, -10, index), v);
}

int dsw_esw_field_udf_ethertype_get(int unit, int index, int *frametype, uint16_t *ethertype) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!soc_feature(unit, soc_feature_field_udf_ethertype)) return SOC_E_UNAVAIL;
    if (index < 0 || index > 7) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: index=%d not in (0->7)\n", index));
        return SOC_E_PARAM;
    }
    if (frametype == nullptr || ethertype == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: bad frametype or ethertype pointer\n"));
        return SOC_E_PARAM;
    }
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, UDF_ETHERTYPE_MATCHr, -10, index), &v));
    *frametype = soc_reg_field_get(unit, UDF_ETHERTYPE_MATCHr, v, ENABLEf) == 0
                     ? 0
                     : int(soc_reg_field_get(unit, UDF_ETHERTYPE_MATCHr, v, L2_PACKET_FORMATf));
    *ethertype = uint16_t(soc_reg_field_get(unit, UDF_ETHERTYPE_MATCHr, v, ETHERTYPEf));
    return SOC_E_NONE;
}

int dsw_esw_field_udf_ipprotocol_set(int unit, int index, uint32_t flags, uint8_t proto) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!soc_feature(unit, soc_feature_field_udf_ethertype)) return SOC_E_UNAVAIL;
    if (index < 0 || index > 1) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: index=%d not in (0 or 1)\n", index));
        return SOC_E_PARAM;
    }
    if ((flags & ~3u) != 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: invalid flags=%#x\n", flags));
        return SOC_E_PARAM;
    }
    uint32_t v = 0;
    soc_reg_field_set(unit, UDF_IPPROTO_MATCHr, &v, IPV4ENABLEf, (flags & 1u) ? 1 : 0);
    soc_reg_field_set(unit, UDF_IPPROTO_MATCHr, &v, IPV6ENABLEf, (flags & 2u) ? 1 : 0);
    soc_reg_field_set(unit, UDF_IPPROTO_MATCHr, &v, PROTOCOLf, proto);
    return soc_reg32_write(unit, soc_reg_addr(unit, UDF_IPPROTO_MATCHr, -10, index), v);
}

int dsw_esw_field_udf_ipprotocol_get(int unit, int index, uint32_t *flags, uint8_t *proto) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!soc_feature(unit, soc_feature_field_udf_ethertype)) return SOC_E_UNAVAIL;
    if (index < 0 || index > 1) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: index=%d not in (0 or 1)\n", index));
        return SOC_E_PARAM;
    }
    if (flags == nullptr || proto == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: bad flags or proto pointer\n"));
        return SOC_E_PARAM;
    }
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, UDF_IPPROTO_MATCHr, -10, index), &v));
    *flags = 0;
    if (soc_reg_field_get(unit, UDF_IPPROTO_MATCHr, v, IPV4ENABLEf)) *flags |= 1u;
    if (soc_reg_field_get(unit, UDF_IPPROTO_MATCHr, v, IPV6ENABLEf)) *flags |= 2u;
    *proto = uint8_t(soc_reg_field_get(unit, UDF_IPPROTO_MATCHr, v, PROTOCOLf));
    return SOC_E_NONE;
}

int dsw_esw_field_qset_add_udf(int unit, dsw_field_qset_t *qset, int udf_id) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    if (qset == nullptr || !udf_id_valid(udf_id) || !fc->udf[udf_id - 1].valid) {
        return SOC_E_PARAM;
    }
    if (_field_qset_udf_test(qset, udf_id)) return SOC_E_NONE;
    int n = 0;
    while (n < DSW_FIELD_USER_NUM_UDFS && qset->udf_id[n] != 0) ++n;
    if (n == DSW_FIELD_USER_NUM_UDFS) return SOC_E_RESOURCE;
    const int udf_idx = udf_id - 1;
    const int udf_num = fc->udf[udf_idx].udf_num;
    SAL_ASSERT((fc->udf[udf_idx].udf_num == 0) || (fc->udf[udf_idx].udf_num == 1));
    qset->udf_id[n] = udf_id;
    field_qset_add(*qset, udf_num == 0 ? dswFieldQualUserDefined0 : dswFieldQualUserDefined1);
    return SOC_E_NONE;
}

// The four bytes after the EtherType in every L2 format, tag count and IP kind: word offsets 4,
// 5 and 6 for no, one and two tags.
int _dsw_field_setup_post_ethertype_udf(int unit, int *udf_id) {
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    dsw_field_udf_spec_t spec = {};
    static const uint32_t l2s[] = {0x0, 0x1, 0x2};
    static const uint32_t tags[] = {0x0, 0x8, 0x10};
    static const uint32_t ips[] = {0x0, 0x40, 0xc0, 0x100, 0x1c0};
    for (uint32_t l2 : l2s) {
        for (int t = 0; t < 3; ++t) {
            for (uint32_t ipf : ips) {
                const int rv =
                    FIELD_FUNCT(fc, udf_spec_set, unit, &spec, l2 | tags[t] | ipf, uint32_t(4 + t));
                if (rv < 0) return rv;
            }
        }
    }
    return dsw_esw_field_udf_create(unit, &spec, udf_id);
}
