// The qualifier operations: checks and encodings of each qualifier's data and mask, written into
// the software entry only (the entry's next install writes the chip). Each operation that changes
// an entry holds the unit's field lock around the change.
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/field/field.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/property.h"
#include "sal/core/alloc.h"

namespace {

constexpr uint32_t CHIP_FP_DOV3 = CHIP_DOV3_FAMILIES;

bool rorori_layer(int unit) {
    return (SOC_INFO(unit).chip & (CHIP_DIR56218 | CHIP_RIV56224)) != 0;
}
// The first of the common checks alone: a unit with a chip record.
bool unit_ok_for_field(int unit) {
    return _dsw_chip_unit(unit);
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

namespace {

int qualify32(int unit, int eid, int qual, uint32_t data, uint32_t mask, bool warn) {
    if (warn && (data & ~mask) != 0) {
        FP_DEBUG(DSW_DBG_WARN,
                 ("FP Warning: data=%#x bits set that are being masked=%#x\n", data, mask));
    }
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_qual_get(unit, eid, qual, &f_ent));
    _field_qual_info_t *qi = nullptr;
    SOC_IF_ERROR_RETURN(_field_qual_info_get(unit, &qi, f_ent, qual));
    if (mask == 0xffffffffu && qi->width < 32) mask = (1u << qi->width) - 1;
    if (qi->width < 32 && ((data >> qi->width) != 0 || (mask >> qi->width) != 0)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: data=%#x or mask=%#x too big for field\n", data, mask));
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(_field_qual_value32_set(qi, f_ent, data, mask));
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

}  // namespace

int _field_qualify32(int unit, int eid, int qual, uint32_t data, uint32_t mask) {
    return qualify32(unit, eid, qual, data, mask, true);
}

int dsw_esw_field_qualify_InPort(int unit, int eid, int data, int mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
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
    _field_lock_hold hold(_field_control[unit]);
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
    _field_lock_hold hold(_field_control[unit]);
    return _field_qualify32(unit, eid, dswFieldQualOutPorts, data.pbits[0], mask.pbits[0]);
}

int dsw_esw_field_qualify_Stage(int unit, int eid, int stage) {
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: dsw_esw_field_qualify_Stage(unit=%d, entry=%d, stage=%s(%d))\n",
                               unit, eid, _field_qual_stage_name(stage), stage));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    if ((SOC_INFO(unit).chip & CHIP_FP_DOV3) == 0) return SOC_E_UNAVAIL;
    switch (stage) {
        case 0:
        case 1:
        case 3:
        case 4:
            return SOC_E_NONE;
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
    _field_lock_hold hold(_field_control[unit]);
    if (type < 0 || type >= dswFieldIpTypeCount) return SOC_E_PARAM;
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    // Data/mask pairs without (A) and with (B) the IpType key field; 0xff: none.
    static constexpr uint8_t table_a[dswFieldIpTypeCount][2] = {
        {0, 0}, {0, 3}, {0, 1}, {0xff, 0xff}, {0xff, 0xff},
        {1, 3}, {0, 2}, {2, 3}, {0xff, 0xff}, {0xff, 0xff}};
    static constexpr uint8_t table_b[dswFieldIpTypeCount][2] = {
        {0, 0}, {0, 3},       {0, 1}, {1, 3},       {3, 3},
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
    if (data == 0xff && mask == 0xff &&
        (!soc_feature(unit, soc_feature_field_qual_IpType) ||
         f_ent->group->stage_id == _FP_STAGE_INGRESS)) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: %s not supported on unit=%d\n", _field_qual_IpType_name(type), unit));
        return SOC_E_UNAVAIL;
    }
    FP_DEBUG(DSW_DBG_VERBOSE,
             ("FP: entry=%d qualifying on Iptype, data=%#x, mask=%#x\n", eid, data, mask));
    if (!rorori_layer(unit)) return _field_qualify32(unit, eid, dswFieldQualIpType, data, mask);
    SOC_IF_ERROR_RETURN(stored_part_get(unit, eid, dswFieldQualIpType, "IpType", &f_ent));
    f_ent->tcam.ip_type = uint8_t(type);
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

// -- The plain qualifiers: the common road with 8-, 16- or 32-bit values.

namespace {

int q32(int unit, int eid, int qual, uint32_t data, uint32_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    return _field_qualify32(unit, eid, qual, data, mask);
}

// Data and mask both at most `max`, else -4 with the qualifier's range message.
int range_check(const char *name, uint32_t data, uint32_t mask, uint32_t max) {
    if (data > max || mask > max) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: %s data=%#x or mask=%#x out of range (0-%d).", name, data,
                               mask, int(max)));
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

// Writes a value of several words (word 0 the least significant) into the part that holds it.
int qualify_wide(int unit, int eid, int qual, const uint32_t *data, const uint32_t *mask) {
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_qual_get(unit, eid, qual, &f_ent));
    _field_qual_info_t *qi = nullptr;
    SOC_IF_ERROR_RETURN(_field_qual_info_get(unit, &qi, f_ent, qual));
    SOC_IF_ERROR_RETURN(_field_qual_value_set(qi, f_ent, data, mask));
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

// Bytes, byte 0 most significant, as words with word 0 the least significant.
void bytes_to_words(const uint8_t *bytes, int len, uint32_t *words) {
    for (int i = 0; i < (len + 3) / 4; ++i) words[i] = 0;
    for (int i = 0; i < len; ++i) {
        const int bit = (len - 1 - i) * 8;
        words[bit / 32] |= uint32_t(bytes[i]) << (bit % 32);
    }
}

int qualify_bytes(int unit, int eid, int qual, const uint8_t *data, const uint8_t *mask, int len) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    if (data == nullptr || mask == nullptr) return SOC_E_PARAM;
    uint32_t d[4];
    uint32_t m[4];
    bytes_to_words(data, len, d);
    bytes_to_words(mask, len, m);
    return qualify_wide(unit, eid, qual, d, m);
}

int qualify_port(int unit, int eid, int dmod, int mmod, int dport, int mport, int qual) {
    if (qual != dswFieldQualSrcPort && qual != dswFieldQualDstPort) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: _field_qualify_Port() only works with SrcPort or DstPort \n"));
        return SOC_E_INTERNAL;
    }
    if (dport > 54) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: data_port=%#x too large\n", uint32_t(dport)));
        return SOC_E_PARAM;
    }
    const int t = SOC_INFO(unit).trunk_bit_pos;
    if (mmod == -1) mmod = SOC_INFO(unit).modid_max;
    if (mport == -1) mport = (1 << (t + 1)) - 1;
    const uint32_t data = ((uint32_t(dmod) << (t + 1)) | uint32_t(dport)) & ~(1u << t);
    const uint32_t mask = (uint32_t(mmod) << (t + 1)) | uint32_t(mport);
    return _field_qualify32(unit, eid, qual, data, mask);
}

int qualify_trunk(int unit, int eid, int data, int mask, int qual) {
    if (qual != dswFieldQualSrcTrunk && qual != dswFieldQualDstTrunk) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: _field_qualify_Trunk() only works with SrcTrunk or DstTrunk \n"));
        return SOC_E_INTERNAL;
    }
    const int max = soc_property_get(unit, "trunk_extend", 0) == 0 ? 31 : 127;
    if (data < 0 || data > max || mask < 0 || mask > max) return SOC_E_PARAM;
    const int t = SOC_INFO(unit).trunk_bit_pos;
    auto encode = [t](uint32_t v) {
        return ((v & (3u << t)) << 1) | (1u << t) | (v & ((1u << t) - 1));
    };
    return _field_qualify32(unit, eid, qual, encode(uint32_t(data)), encode(uint32_t(mask)));
}

}  // namespace

#define FIELD_QUALIFY32(name, type)                                                \
    int dsw_esw_field_qualify_##name(int unit, int eid, type data, type mask) {    \
        return q32(unit, eid, dswFieldQual##name, uint32_t(data), uint32_t(mask)); \
    }
FIELD_QUALIFY32(SrcIp, dsw_ip_t)
FIELD_QUALIFY32(DstIp, dsw_ip_t)
FIELD_QUALIFY32(Drop, uint8_t)
FIELD_QUALIFY32(OuterVlan, dsw_vlan_t)
FIELD_QUALIFY32(InnerVlan, dsw_vlan_t)
FIELD_QUALIFY32(L4SrcPort, uint32_t)
FIELD_QUALIFY32(L4DstPort, uint32_t)
FIELD_QUALIFY32(EtherType, uint16_t)
FIELD_QUALIFY32(IpProtocol, uint8_t)
FIELD_QUALIFY32(Ip6NextHeader, uint8_t)
FIELD_QUALIFY32(Ip6TrafficClass, uint8_t)
FIELD_QUALIFY32(Ip6HopLimit, uint8_t)
FIELD_QUALIFY32(SrcModid, int)
FIELD_QUALIFY32(DstModid, int)
FIELD_QUALIFY32(DstPortTgid, int)
FIELD_QUALIFY32(OutPort, uint32_t)
#undef FIELD_QUALIFY32

int dsw_esw_field_qualify_DSCP(int unit, int eid, uint8_t data, uint8_t mask) {
    return q32(unit, eid, dswFieldQualDSCP, data, mask);
}
int dsw_esw_field_qualify_Tos(int unit, int eid, uint8_t data, uint8_t mask) {
    return q32(unit, eid, dswFieldQualDSCP, data, mask);
}

int dsw_esw_field_qualify_SrcPortTgid(int unit, int eid, int data, int mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    return qualify32(unit, eid, dswFieldQualSrcPortTgid, uint32_t(data), uint32_t(mask), false);
}

int dsw_esw_field_qualify_Ip6FlowLabel(int unit, int eid, uint32_t data, uint32_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    SOC_IF_ERROR_RETURN(range_check("Ip6FlowLabel", data, mask, 0xfffff));
    return _field_qualify32(unit, eid, dswFieldQualIp6FlowLabel, data, mask);
}

int dsw_esw_field_qualify_LookupStatus(int unit, int eid, uint32_t data, uint32_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    SOC_IF_ERROR_RETURN(range_check("LookupStatus", data, mask, 0xffff));
    if ((SOC_INFO(unit).chip & CHIP_DIR56218) != 0 &&
        (data == 0x400 || data == 0x800 || data == 0x1000 || data == 0x2000)) {
        return SOC_E_UNAVAIL;
    }
    return _field_qualify32(unit, eid, dswFieldQualLookupStatus, data, mask);
}

int dsw_esw_field_qualify_TcpControl(int unit, int eid, uint8_t data, uint8_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    SOC_IF_ERROR_RETURN(range_check("TcpControl", data, mask, 63));
    return _field_qualify32(unit, eid, dswFieldQualTcpControl, data, mask);
}

int dsw_esw_field_qualify_IpInfo(int unit, int eid, uint32_t data, uint32_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    SOC_IF_ERROR_RETURN(range_check("IpInfo", data, mask, 7));
    if (varav(unit)) data ^= 2u;
    return _field_qualify32(unit, eid, dswFieldQualIpInfo, data, mask);
}

int dsw_esw_field_qualify_MHOpcode(int unit, int eid, uint8_t data, uint8_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    if (data > 4) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: data=%d too large.\n", data));
        return SOC_E_PARAM;
    }
    return _field_qualify32(unit, eid, dswFieldQualMHOpcode, data, mask);
}

int dsw_esw_field_qualify_IpFlags(int unit, int eid, uint8_t data, uint8_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    data &= uint8_t(~4u);
    mask &= uint8_t(~4u);
    SOC_IF_ERROR_RETURN(range_check("IpFlags", data, mask, 3));
    return _field_qualify32(unit, eid, dswFieldQualIpFlags, data, mask);
}

int dsw_esw_field_qualify_PacketRes(int unit, int eid, uint32_t data, uint32_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    SOC_IF_ERROR_RETURN(range_check("PacketRes", data, mask, 15));
    const bool rorori = (SOC_INFO(unit).chip & CHIP_DIR56218) != 0;
    if (data == 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: PacketRes data=%#x undefined\n", data));
        return SOC_E_PARAM;
    }
    if (data >= 12 || (rorori && (data == 6 || data == 7 || data == 10 || data == 11))) {
        return SOC_E_UNAVAIL;
    }
    return _field_qualify32(unit, eid, dswFieldQualPacketRes, data, mask);
}

int dsw_esw_field_qualify_SrcMacGroup(int unit, int eid, uint32_t data, uint32_t mask) {
    if (!unit_ok_for_field(unit)) return SOC_E_UNIT;
    if (!soc_feature(unit, soc_feature_src_mac_group)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    const uint32_t chip = SOC_INFO(unit).chip;
    uint32_t limit = 0;
    if ((chip & (CHIP_DIR56218 | CHIP_RIV56224)) != 0) {
        limit = 32;
    } else if ((chip & CHIP_ZEDOVIRA_FAMILY) != 0) {
        limit = 16;
    } else {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: unit not supported\n"));
        return SOC_E_PARAM;
    }
    if (data >= limit) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Src MAC Group = %d out of range. Range = 0..%d\n",
                               int(data), int(limit)));
        return SOC_E_PARAM;
    }
    if (mask >= limit) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Src MAC Group mask = %d out of range. Range = 0..%d\n",
                               int(mask), int(limit)));
        return SOC_E_PARAM;
    }
    return _field_qualify32(unit, eid, dswFieldQualSrcMacGroup, data, mask);
}

int dsw_esw_field_qualify_SrcIp6(int unit, int eid, dsw_ip6_t data, dsw_ip6_t mask) {
    return qualify_bytes(unit, eid, dswFieldQualSrcIp6, data, mask, 16);
}
int dsw_esw_field_qualify_DstIp6(int unit, int eid, dsw_ip6_t data, dsw_ip6_t mask) {
    return qualify_bytes(unit, eid, dswFieldQualDstIp6, data, mask, 16);
}
int dsw_esw_field_qualify_SrcIp6High(int unit, int eid, dsw_ip6_t data, dsw_ip6_t mask) {
    return qualify_bytes(unit, eid, dswFieldQualSrcIp6High, data, mask, 8);
}
int dsw_esw_field_qualify_DstIp6High(int unit, int eid, dsw_ip6_t data, dsw_ip6_t mask) {
    return qualify_bytes(unit, eid, dswFieldQualDstIp6High, data, mask, 8);
}
int dsw_esw_field_qualify_SrcMac(int unit, int eid, dsw_mac_t data, dsw_mac_t mask) {
    return qualify_bytes(unit, eid, dswFieldQualSrcMac, data, mask, 6);
}
int dsw_esw_field_qualify_DstMac(int unit, int eid, dsw_mac_t data, dsw_mac_t mask) {
    if (data != nullptr && mask != nullptr) {
        FP_DEBUG(DSW_DBG_VERBOSE,
                 ("FP Qual DstMac:  mac=%#x%x, mask=%#x%x\n", (data[0] << 8) | data[1],
                  uint32_t(data[2] << 24 | data[3] << 16 | data[4] << 8 | data[5]),
                  (mask[0] << 8) | mask[1],
                  uint32_t(mask[2] << 24 | mask[3] << 16 | mask[4] << 8 | mask[5])));
    }
    return qualify_bytes(unit, eid, dswFieldQualDstMac, data, mask, 6);
}

int dsw_esw_field_qualify_SrcPort(int unit, int eid, int dmod, int mmod, int dport, int mport) {
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN dsw_field_qualify_SrcPort(unit=%d, entry=%d, data_modid=%#x, mask_modid=%#x, "
              "data_port=%#x, mask_port=%#x)\n",
              unit, eid, dmod, mmod, dport, mport));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    return qualify_port(unit, eid, dmod, mmod, dport, mport, dswFieldQualSrcPort);
}
int dsw_esw_field_qualify_DstPort(int unit, int eid, int dmod, int mmod, int dport, int mport) {
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN dsw_field_qualify_DstPort(unit=%d, entry=%d, data_modid=%#x, mask_modid=%#x, "
              "data_port=%#x, mask_port=%#x)\n",
              unit, eid, dmod, mmod, dport, mport));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    return qualify_port(unit, eid, dmod, mmod, dport, mport, dswFieldQualDstPort);
}
int dsw_esw_field_qualify_SrcTrunk(int unit, int eid, int data, int mask) {
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN dsw_field_qualify_SrcTrunk(unit=%d, entry=%d, data=0x%x, mask=0x%x)\n", unit,
              eid, data, mask));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    return qualify_trunk(unit, eid, data, mask, dswFieldQualSrcTrunk);
}
int dsw_esw_field_qualify_DstTrunk(int unit, int eid, int data, int mask) {
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN dsw_field_qualify_DstTrunk(unit=%d, entry=%d, data=0x%x, mask=0x%x)\n", unit,
              eid, data, mask));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    return qualify_trunk(unit, eid, data, mask, dswFieldQualDstTrunk);
}

int dsw_esw_field_qualify_RangeCheck(int unit, int eid, int range, int invert) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    field_control_t *fc = _field_control[unit];
    sal_mutex_take(fc->lock, -1);
    _field_entry_t *f_ent = nullptr;
    int rv = _field_entry_qual_get(unit, eid, dswFieldQualRangeCheck, &f_ent);
    if (rv == SOC_E_NONE && f_ent->group == nullptr) rv = SOC_E_INTERNAL;
    _field_stage_t *stage = nullptr;
    if (rv == SOC_E_NONE) rv = _field_stage_control_get(unit, f_ent->group->stage_id, &stage);
    int hw = -1;
    if (rv == SOC_E_NONE) {
        for (const _field_range_t *r = stage->ranges; r != nullptr; r = r->next) {
            if (r->rid == range) {
                hw = r->hw_index;
                break;
            }
        }
    }
    sal_mutex_give(fc->lock);
    SOC_IF_ERROR_RETURN(rv);
    if (hw < 0) return SOC_E_NOT_FOUND;
    _field_qual_info_t *qi = nullptr;
    SOC_IF_ERROR_RETURN(_field_qual_info_get(unit, &qi, f_ent, dswFieldQualRangeCheck));
    uint32_t data = 0;
    uint32_t mask = 0;
    SOC_IF_ERROR_RETURN(_field_qual_value32_get(qi, f_ent, &data, &mask));
    const uint32_t bit = 1u << hw;
    if (invert < 0) {
        mask &= ~bit;
    } else if (invert == 0) {
        mask |= bit;
        data |= bit;
    } else {
        mask |= bit;
        data &= ~bit;
    }
    SOC_IF_ERROR_RETURN(_field_qual_value32_set(qi, f_ent, data, mask));
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int dsw_esw_field_qualify_UserDefined(int unit, int eid, int udf_id, uint8_t *data, uint8_t *mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    if (udf_id < 1 || udf_id > DSW_FIELD_USER_NUM_UDFS || data == nullptr || mask == nullptr) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: udf_id=%d out-of-range or data==NULL || mask==NULL\n", udf_id));
        return SOC_E_PARAM;
    }
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    const _field_group_t *fg = f_ent->group;
    if (!_field_qset_udf_test(&fg->qset, udf_id)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: udf_id %d not in group=%d Qset\n", udf_id, fg->gid));
        return SOC_E_PARAM;
    }
    const _field_udf_t &slot = _field_control[unit]->udf[udf_id - 1];
    int qual = -1;
    if (slot.udf_num == 0) {
        qual = dswFieldQualUserDefined0;
    } else if (slot.udf_num == 1) {
        qual = dswFieldQualUserDefined1;
    } else {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Unknown UDF\n"));
        _sal_assert("0", __FILE__, __LINE__);
        return SOC_E_INTERNAL;
    }
    if (!field_qset_test(fg->qset, qual)) {
        _sal_assert("DSW_FIELD_QSET_TEST(fg->qset,qid)", __FILE__, __LINE__);
        return SOC_E_INTERNAL;
    }
    SOC_IF_ERROR_RETURN(_field_entry_qual_get(unit, eid, qual, &f_ent));
    _field_qual_info_t *qi = nullptr;
    SOC_IF_ERROR_RETURN(_field_qual_info_get(unit, &qi, f_ent, qual));
    _field_qual_info_t word = *qi;
    word.offset += 32 * (3 - slot.user_num);
    word.width = 32;
    uint32_t d = 0;
    uint32_t m = 0;
    bytes_to_words(data, 4, &d);
    bytes_to_words(mask, 4, &m);
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: UDF qual offset=%d, width=%d, data=0x%08x, mask=0x%08x\n",
                               word.offset, word.width, d, m));
    SOC_IF_ERROR_RETURN(_field_qual_value32_set(&word, f_ent, d, m));
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int dsw_esw_field_qualify_L2Format(int unit, int eid, int type) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    FP_DEBUG(
        DSW_DBG_VVERBOSE,
        ("BEGIN dsw_esw_field_qualify_L2Format(unit=%d, entry=%d, type=%d)\n", unit, eid, type));
    if (type < 0 || type > 4) return SOC_E_PARAM;
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &f_ent));
    static constexpr uint8_t pairs[5][2] = {{0, 0}, {0, 3}, {1, 3}, {2, 3}, {2, 3}};
    return _field_qualify32(unit, eid, dswFieldQualL2Format, pairs[type][0], pairs[type][1]);
}

int dsw_esw_field_qualify_VlanFormat(int unit, int eid, uint8_t data, uint8_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    FP_DEBUG(DSW_DBG_VVERBOSE, ("BEGIN dsw_esw_field_qualify_VlanFormat(unit=%d, entry=%d,        "
                                "       type=%d mask %d\n",
                                unit, eid, data, mask));
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &f_ent));
    return _field_qualify32(unit, eid, dswFieldQualVlanFormat, data, mask);
}

int dsw_esw_field_qualify_PacketFormat(int unit, int eid, uint32_t data, uint32_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &f_ent));
    const uint32_t e = data & mask & 3u;
    int l2 = 0;
    if (e == 1) {
        l2 = 2;
    } else if (e >= 2) {
        l2 = 3;
    } else if ((mask & 3u) != 0) {
        l2 = 1;
    }
    SOC_IF_ERROR_RETURN(dsw_esw_field_qualify_L2Format(unit, eid, l2));
    SOC_IF_ERROR_RETURN(dsw_esw_field_qualify_VlanFormat(unit, eid, uint8_t((data >> 2) & 3u),
                                                         uint8_t((mask >> 2) & 3u)));
    const uint32_t index = ((data >> 4) & 3u) * 4 + ((mask >> 4) & 3u);
    static constexpr int8_t kinds[16] = {
        dswFieldIpTypeAny, dswFieldIpTypeIpv4Not, dswFieldIpTypeIpv6Not, dswFieldIpTypeNonIp,
        dswFieldIpTypeAny, dswFieldIpTypeIpv4Any, dswFieldIpTypeIpv6Not, dswFieldIpTypeIpv4Any,
        dswFieldIpTypeAny, dswFieldIpTypeIpv4Not, dswFieldIpTypeIpv6,    dswFieldIpTypeIpv6,
        dswFieldIpTypeAny, dswFieldIpTypeIpv4Any, dswFieldIpTypeIpv6,    -1};
    const int kind = kinds[index];
    if (kind < 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP ERROR: a packet can't be both IPv4 and IPv6.\n"));
        return SOC_E_PARAM;
    }
    FP_DEBUG(DSW_DBG_VERBOSE,
             ("FP: type=%#x produced iptype=%s\n", data, _field_qual_IpType_name(kind)));
    if (kind == dswFieldIpTypeAny) return SOC_E_NONE;
    return dsw_esw_field_qualify_IpType(unit, eid, kind);
}

int dsw_esw_field_qualify_VaDur(int unit, int eid, uint8_t data, uint8_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    if ((SOC_INFO(unit).chip & CHIP_FP_DOV3) == 0) return SOC_E_UNAVAIL;
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    if (!field_qset_test(f_ent->group->qset, dswFieldQualVaDur)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: VaDur not in entry=%d Qset.\n", eid));
        return SOC_E_PARAM;
    }
    f_ent->tcam.vadur = data;
    f_ent->tcam.vadur_mask = mask;
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int dsw_esw_field_qualify_Ttl(int unit, int eid, uint8_t data, uint8_t mask) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    if (!varav(unit)) return _field_qualify32(unit, eid, dswFieldQualTtl, data, mask);
    _field_entry_t *parts[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, eid, parts));
    const _field_group_t *fg = parts[0]->group;
    if (field_qset_test(fg->qset, dswFieldQualTtl)) {
        return _field_qualify32(unit, eid, dswFieldQualTtl, data, mask);
    }
    const uint32_t v = data & mask;
    const uint32_t c = v == 0 ? 0 : v == 1 ? 1 : v == 255 ? 3 : 2;
    const uint32_t m = mask & 3u;
    const int width = (fg->flags & FIELD_GROUP_TRIPLE)   ? 3
                      : (fg->flags & FIELD_GROUP_DOUBLE) ? 2
                                                         : 1;
    // The parts in slice order: the primary, the second slice's, the third slice's.
    _field_entry_t *by_slice[3] = {parts[0], nullptr, nullptr};
    for (int i = 1; i < 4; ++i) {
        if (parts[i] == nullptr) continue;
        if (parts[i]->flags & _FP_ENTRY_SECONDARY && !(parts[i]->flags & _FP_ENTRY_SECOND_HALF)) {
            by_slice[1] = parts[i];
        }
        if (parts[i]->flags & _FP_ENTRY_TERTIARY) by_slice[2] = parts[i];
    }
    for (int p = 0; p < width; ++p) {
        _field_entry_t *e = by_slice[p];
        if (e == nullptr || fg->sel[p].fpf4 == 1) continue;
        e->tcam.f4 = (e->tcam.f4 & ~m) | c;
        e->tcam.f4_mask = (e->tcam.f4_mask & ~m) | m;
        e->flags |= _FP_ENTRY_DIRTY;
        return SOC_E_NONE;
    }
    return SOC_E_PARAM;
}

int dsw_esw_field_qualify_L3Routable(int unit, int eid, uint8_t data, uint8_t mask) {
    if (!unit_ok_for_field(unit)) return SOC_E_UNIT;
    if (!varav(unit)) return SOC_E_UNAVAIL;
    return q32(unit, eid, dswFieldQualL3Routable, data, mask);
}

int dsw_esw_field_qualify_Vrf(int unit, int eid, uint32_t data, uint32_t mask) {
    if (!unit_ok_for_field(unit)) return SOC_E_UNIT;
    if (!varav(unit)) return SOC_E_UNAVAIL;
    return q32(unit, eid, dswFieldQualVrf, data, mask);
}

int dsw_esw_field_qualify_IpFrag(int unit, int eid, int frag_info) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    if (frag_info < 0 || frag_info > 3) return SOC_E_PARAM;
    if (!varav(unit)) return SOC_E_UNAVAIL;
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    if (f_ent->group->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    static constexpr uint8_t pairs[4][2] = {{3, 3}, {1, 3}, {1, 1}, {0, 3}};
    return _field_qualify32(unit, eid, dswFieldQualIpFrag, pairs[frag_info][0],
                            pairs[frag_info][1]);
}

int dsw_esw_field_qualify_IpProtocolCommon(int unit, int, int protocol) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    return protocol >= 0 && protocol < 8 ? SOC_E_UNAVAIL : SOC_E_PARAM;
}

int dsw_esw_field_qualify_Snap(int unit, int, dsw_field_snap_header_t, dsw_field_snap_header_t) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_Llc(int unit, int, dsw_field_llc_header_t, dsw_field_llc_header_t) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_PortClass(int unit, int, uint32_t, uint32_t) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    return SOC_E_UNAVAIL;
}

// Qualifiers this chip cannot match: -16 whatever the unit.
int dsw_esw_field_qualify_InnerTpid(int, int, uint16_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_OuterTpid(int, int, uint16_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_Decap(int, int, int) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_SrcIpEqualDstIp(int, int, uint32_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_EqualL4Port(int, int, uint32_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_TcpSequenceZero(int, int, uint32_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_TcpHeaderSize(int, int, uint8_t, uint8_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_L3IntfGroup(int, int, uint32_t, uint32_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_UdpSrcPortRange(int, int, uint8_t, uint8_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_UdpDstPortRange(int, int, uint8_t, uint8_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_TcpSrcPortRange(int, int, uint8_t, uint8_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_TcpDstPortRange(int, int, uint8_t, uint8_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_field_qualify_LookupClass0(int, int, uint32_t, uint32_t) {
    return SOC_E_UNAVAIL;
}

int dsw_esw_field_qualify_clear(int unit, int eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *parts[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, eid, parts));
    for (_field_entry_t *p : parts) {
        if (p == nullptr) continue;
        p->tcam = _field_tcam_t{};
        p->flags |= _FP_ENTRY_DIRTY;
    }
    return SOC_E_NONE;
}
