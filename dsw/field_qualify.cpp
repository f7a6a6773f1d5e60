// The qualifier operations: checks and encodings of each qualifier's data and mask, written into
// the software entry only (the entry's next install writes the chip).
#include "dsw/dispatch.h"
#include "dsw/field.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"

namespace {

constexpr uint32_t CHIP_FP_DOV3 = CHIP_DOV3_FAMILIES;

bool rorori_layer(int unit) {
    return (SOC_INFO(unit).chip & (CHIP_DIR56218 | CHIP_RIV56224)) != 0;
}
bool varav(int unit) {
    return (SOC_INFO(unit).chip & CHIP_RIV56224) != 0;
}

// The entry's primary part; -1 for a part without a group.
int primary_get(int unit, int eid, _field_entry_t **f_ent) {
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, f_ent));
    return (*f_ent)->group == nullptr ? SOC_E_INTERNAL : SOC_E_NONE;
}

// The part that holds a stored (keyless) qualifier whose group set must hold it.
int stored_part_get(int unit, int eid, int qual, const char *name, _field_entry_t **f_ent) {
    SOC_IF_ERROR_RETURN(_field_entry_qual_get(unit, eid, qual, f_ent));
    if ((*f_ent)->group == nullptr) return SOC_E_INTERNAL;
    if (!field_qset_test((*f_ent)->group->qset, qual)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: %s not in entry=%d Qset.\n", name, eid));
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

}  // namespace

int _field_qualify32(int unit, int eid, int qual, uint32_t data, uint32_t mask) {
    if ((data & ~mask) != 0) {
        FP_DEBUG(DSW_DBG_WARN,
                 ("FP Warning: data=%#x bits set that are being masked=%#x\n", data, mask));
    }
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_qual_get(unit, eid, qual, &f_ent));
    _field_qual_info_t *qi = nullptr;
    SOC_IF_ERROR_RETURN(_field_qual_info_get(unit, &qi, f_ent, qual));
    if (mask == 0xffffffffu && qi->width < 32) mask = (1u << qi->width) - 1;
    if (qi->width < 32 && ((data >> qi->width) != 0 || (mask >> qi->width) != 0)) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: data=%#x or mask=%#x too big for field\n", data, mask));
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(_field_qual_value32_set(qi, f_ent, data, mask));
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int dsw_esw_field_qualify_InPort(int unit, int eid, int data, int mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!soc_feature(unit, soc_feature_table_hi) && !varav(unit)) {
        return _field_qualify32(unit, eid, dswFieldQualInPort, uint32_t(data), uint32_t(mask));
    }
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_qual_get(unit, eid, dswFieldQualInPort, &f_ent));
    if (f_ent->group == nullptr || !field_qset_test(f_ent->group->qset, dswFieldQualInPort)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: InPorts not in entry=%d Qset.\n", eid));
        return SOC_E_PARAM;
    }
    if (data < 0 || data > 63) return SOC_E_PARAM;
    f_ent->pbmp = pbmp_t{{0, 0}};
    f_ent->pbmp.pbits[data / 32] = 1u << (data % 32);
    f_ent->pbmp_mask = pbmp_t{{0xffffffffu, 0xffffffffu}};
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int dsw_esw_field_qualify_InPorts(int unit, int eid, pbmp_t data, pbmp_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!soc_feature(unit, soc_feature_table_hi) && !varav(unit)) {
        return _field_qualify32(unit, eid, dswFieldQualInPorts, data.pbits[0], mask.pbits[0]);
    }
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_qual_get(unit, eid, dswFieldQualInPorts, &f_ent));
    if (f_ent->group == nullptr || !field_qset_test(f_ent->group->qset, dswFieldQualInPorts)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: InPorts not in entry=%d Qset.\n", eid));
        return SOC_E_PARAM;
    }
    f_ent->pbmp = data;
    f_ent->pbmp_mask = mask;
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int dsw_esw_field_qualify_OutPorts(int unit, int eid, pbmp_t data, pbmp_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    return _field_qualify32(unit, eid, dswFieldQualOutPorts, data.pbits[0], mask.pbits[0]);
}

int dsw_esw_field_qualify_Stage(int unit, int eid, int stage) {
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: dsw_esw_field_qualify_Stage(unit=%d, entry=%d, stage=%s(%d))\n",
                               unit, eid, _field_qual_stage_name(stage), stage));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if ((SOC_INFO(unit).chip & CHIP_FP_DOV3) == 0) return SOC_E_UNAVAIL;
    switch (stage) {
        case 0:
        case 1:
        case 3:
        case 4: return SOC_E_NONE;
        case 2:
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: unit=%d only has IngressEarly stage\n", unit));
            return SOC_E_PARAM;
        default:
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: unsupported stage=%d\n", stage));
            return SOC_E_PARAM;
    }
}

int dsw_esw_field_qualify_IpType(int unit, int eid, int type) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("BEGIN dsw_esw_field_qualify_IpType(unit=%d, entry=%d, type=%s)\n",
                                unit, eid, _field_qual_IpType_name(type)));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (type < 0 || type >= dswFieldIpTypeCount) return SOC_E_PARAM;
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    // Data/mask pairs without (A) and with (B) the IpType key field; 0xff: none.
    static constexpr uint8_t table_a[dswFieldIpTypeCount][2] = {
        {0, 0}, {0, 3}, {0, 1}, {0xff, 0xff}, {0xff, 0xff},
        {1, 3}, {0, 2}, {2, 3}, {0xff, 0xff}, {0xff, 0xff}};
    static constexpr uint8_t table_b[dswFieldIpTypeCount][2] = {
        {0, 0}, {0, 3}, {0, 1}, {1, 3},       {3, 3},
        {1, 1}, {0xff, 0xff}, {2, 3}, {0xff, 0xff}, {0xff, 0xff}};
    uint32_t data = 0xff;
    uint32_t mask = 0xff;
    if (!soc_feature(unit, soc_feature_field_qual_IpType)) {
        data = table_a[type][0];
        mask = table_a[type][1];
    } else if (f_ent->group->stage_id == _FP_STAGE_INGRESS) {
        data = table_b[type][0];
        mask = table_b[type][1];
    } else {
        _sal_assert("data != DSW_FIELD_IPTYPE_BAD && mask != DSW_FIELD_IPTYPE_BAD", __FILE__,
                    __LINE__);
    }
    if (data == 0xff && mask == 0xff && (!soc_feature(unit, soc_feature_field_qual_IpType) ||
                                         f_ent->group->stage_id == _FP_STAGE_INGRESS)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: %s not supported on unit=%d\n",
                               _field_qual_IpType_name(type), unit));
        return SOC_E_UNAVAIL;
    }
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: entry=%d qualifying on Iptype, data=%#x, mask=%#x\n", eid,
                               data, mask));
    if (!rorori_layer(unit)) return _field_qualify32(unit, eid, dswFieldQualIpType, data, mask);
    SOC_IF_ERROR_RETURN(stored_part_get(unit, eid, dswFieldQualIpType, "IpType", &f_ent));
    f_ent->tcam.ip_type = uint8_t(type);
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}
