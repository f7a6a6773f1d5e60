// User-defined fields as far as groups and the chip layer's offset store need them: the
// packet-format row of a set of UDF flags and the groups' use counts of the UDF slots.
#include "dsw/field.h"
#include "soc/chip_family.h"
#include "soc/error.h"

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
