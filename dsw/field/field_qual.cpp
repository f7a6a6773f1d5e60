// Qualifier sets and their operations, the name tables, the stage's selector tables and the
// qualifier descriptions in them, qualifier values in an entry part's key image, and the common
// half of the select-code choice (the widths tried and the per-part sets).
#include <cstring>

#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"

namespace {

// Turns each qualifier of the list into its name as a string, so the table follows the list's
// order.
#define FIELD_QUAL_NAME_(name) #name,
constexpr const char *qual_names[] = {DSW_FIELD_QUALIFIERS(FIELD_QUAL_NAME_)};
#undef FIELD_QUAL_NAME_
// The build stops if the list and the qualifier count drift apart, since the names are looked up
// by qualifier number.
static_assert(sizeof(qual_names) / sizeof(qual_names[0]) == dswFieldQualCount);

constexpr const char *stage_names[] = {"First", "IngressEarly", "IngressLate", "Default", "Last"};
constexpr const char *iptype_names[] = {"Any",          "NonIp",   "Ipv4Not", "Ipv4NoOpts",
                                        "Ipv4WithOpts", "Ipv4Any", "Ipv6Not", "Ipv6",
                                        "Ip",           "ARP/RARP"};
// clang-format off
constexpr const char *action_names[] = {
    "CosQNew", "CosQCpuNew", "PrioPktAndIntCopy", "PrioPktAndIntNew", "PrioPktAndIntTos",
    "PrioPktAndIntCancel", "PrioPktCopy", "PrioPktNew", "PrioPktTos", "PrioPktCancel",
    "PrioIntCopy", "PrioIntNew", "PrioIntTos", "PrioIntCancel", "TosNew", "TosCopy", "TosCancel",
    "DscpNew", "DscpCancel", "CopyToCpu", "CopyToCpuCancel", "SwitchToCpuCancel", "RedirectPort",
    "RedirectTrunk", "RedirectPortCancel", "RedirectPbmp", "EgressMask", "Chain", "Drop",
    "DropCancel", "MirrorOverride", "MirrorIngress", "MirrorEgress", "L3ChangeVlan",
    "L3ChangeVlanCancel", "L3ChangeMacDa", "L3ChangeMacDaCancel", "L3Switch", "L3SwitchCancel",
    "AddClassTag", "DropPrecedence", "RpDrop", "RpDropCancel", "RpDropPrecedence", "RpCopyToCpu",
    "RpCopyToCpuCancel", "RpDscpNew", "RpOuterVlanPrioNew", "RpPrioPktCopy", "RpPrioPktNew",
    "RpPrioPktTos", "RpPrioPktCancel", "RpCosQNew", "RpPrioPktAndIntCopy", "RpPrioPktAndIntNew",
    "RpPrioPktAndIntTos", "RpPrioPktAndIntCancel", "RpPrioIntCopy", "RpPrioIntNew",
    "RpPrioIntTos", "RpPrioIntCancel", "YpDrop", "YpDropCancel", "YpDropPrecedence",
    "YpCopyToCpu", "YpCopyToCpuCancel", "YpDscpNew", "YpOuterlanPrioNew", "YpPrioPktCopy",
    "YpPrioPktNew", "YpPrioPktTos", "YpPrioPktCancel", "YpCosQNew", "YpPrioPktAndIntCopy",
    "YpPrioPktAndIntNew", "YpPrioPktAndIntTos", "YpPrioPktAndIntCancel", "YpPrioIntCopy",
    "YpPrioIntNew", "YpPrioIntTos", "YpPrioIntCancel", "UpdateCounter", "MeterConfig",
    "ColorIndependent", "ClassSet", "VrfSet", "InnerVlanNew", "InnerVlanPrioNew", "OuterVlanNew",
    "VlanAdd", "OuterVlanPrioNew", "OuterTpidNew", "GpDrop", "GpDropCancel", "GpDscpNew",
    "GpOuterVlanPrioNew", "GpPrioPktCopy", "GpPrioPktNew", "GpPrioPktTos", "GpPrioPktCancel",
    "GpCosQNew", "GpPrioPktAndIntCopy", "GpPrioPktAndIntNew", "GpPrioPktAndIntTos",
    "GpPrioPktAndIntCancel", "GpPrioIntCopy", "GpPrioIntNew", "GpPrioIntTos", "GpPrioIntCancel"};
// clang-format on
static_assert(sizeof(action_names) / sizeof(action_names[0]) == 109);
// Indexed by group mode. The order must match the mode numbers, and 4 is the first number without
// a name.
constexpr const char *mode_names[] = {"Single", "Double", "Triple", "Auto"};

template <size_t N>
const char *name_of(const char *const (&table)[N], int n) {
    return n >= 0 && size_t(n) < N ? table[n] : "??";
}

// Used as allocation names for the tables of each selector, in the order of the selector index.
constexpr const char *fpf_table_names[_FP_FPF_COUNT] = {
    "FPF0 Table", "FPF1 Table",    "FPF2 Table",      "FPF3 Table",
    "FPF4 Table", "FPFextn Table", "Doublewide Table"};

// Marks ids by their own value, hence the array one longer than the number of slots; empty slots
// and ids out of range are passed over. Repeated ids collapse into one mark.
void udf_ids_collect(const dsw_field_qset_t *q, bool seen[DSW_FIELD_USER_NUM_UDFS + 1]) {
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS; ++i) {
        const int id = q->udf_id[i];
        if (id > 0 && id <= DSW_FIELD_USER_NUM_UDFS) seen[id] = true;
    }
}

// Replaces the bits of word under `cmask` with `value`'s.
void put_bits(uint32_t &word, uint32_t cmask, uint32_t value) {
    // Changes only the masked bits: 0xABCD with mask 0x00F0 and value 0x0050 becomes 0xAB5D.
    word = (word & ~cmask) | (value & cmask);
}

}  // namespace

const char *_field_qual_name(int qid) {
    return name_of(qual_names, qid);
}
const char *_field_qual_stage_name(int stage) {
    return name_of(stage_names, stage);
}
const char *_field_qual_IpType_name(int type) {
    return name_of(iptype_names, type);
}
const char *_field_action_name(int action) {
    return name_of(action_names, action);
}
const char *_field_group_mode_name(uint8_t flags) {
    int mode = 4;
    _dsw_esw_field_group_mode_get(flags, &mode);
    return name_of(mode_names, mode);
}

// Joins the bit words and merges the user-defined ids. The ids come out ascending, without repeats
// and packed to the front with zeros behind: 3, 1 and 1, 2 give 1, 2, 3. The result may be one of
// the two inputs, since the ids are gathered before the first write.
int _field_qset_union(const dsw_field_qset_t *qset1, const dsw_field_qset_t *qset2,
                      dsw_field_qset_t *qset_union) {
    SAL_ASSERT(qset_union != NULL);
    if (qset_union == nullptr) return SOC_E_PARAM;
    // All ids are checked before the output is touched, so a refused call leaves it as it was.
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS; ++i) {
        if (qset1->udf_id[i] > DSW_FIELD_USER_NUM_UDFS ||
            qset2->udf_id[i] > DSW_FIELD_USER_NUM_UDFS) {
            _sal_assert(
                "(qset1->udf_id[idx1] <= DSW_FIELD_USER_NUM_UDFS) && "
                "(qset2->udf_id[idx1] <= DSW_FIELD_USER_NUM_UDFS)",
                __FILE__, __LINE__);
            // The handler may return: an id past the slots would index out of range.
            return SOC_E_PARAM;
        }
    }
    bool seen[DSW_FIELD_USER_NUM_UDFS + 1] = {};
    udf_ids_collect(qset1, seen);
    udf_ids_collect(qset2, seen);
    for (int i = 0; i < 3; ++i) qset_union->w[i] = qset1->w[i] | qset2->w[i];
    int n = 0;
    // There are as many possible ids as slots, and each is written once, so n can't run past the
    // array.
    for (int id = 1; id <= DSW_FIELD_USER_NUM_UDFS; ++id) {
        if (seen[id]) qset_union->udf_id[n++] = id;
    }
    while (n < DSW_FIELD_USER_NUM_UDFS) qset_union->udf_id[n++] = 0;
    return SOC_E_NONE;
}

// Compares the three bit words only; user-defined ids play no part. An empty first set is a subset
// of any other.
int _field_qset_is_subset(const dsw_field_qset_t *qset1, const dsw_field_qset_t *qset2) {
    for (int i = 0; i < 3; ++i) {
        if ((qset1->w[i] & ~qset2->w[i]) != 0) return 0;
    }
    return 1;
}

// Works on the bit words alone; the ids of the result are all zero, whatever the two sets hold.
dsw_field_qset_t _field_qset_diff(dsw_field_qset_t qset1, dsw_field_qset_t qset2) {
    dsw_field_qset_t d = {};
    for (int i = 0; i < 3; ++i) d.w[i] = qset1.w[i] & ~qset2.w[i];
    return d;
}

// Looks at the bit words alone, so user-defined ids by themselves don't make a set count as
// filled.
int _field_qset_is_empty(const dsw_field_qset_t *qset) {
    return (qset->w[0] | qset->w[1] | qset->w[2]) == 0 ? 1 : 0;
}

int _field_qset_udf_test(const dsw_field_qset_t *qset, int udf_id) {
    // The first zero ends the search, so the ids must be packed to the front, as _field_qset_union
    // leaves them.
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS && qset->udf_id[i] != 0; ++i) {
        if (qset->udf_id[i] == udf_id) return 1;
    }
    return 0;
}

// Adds a use for each id that the new set has and the old one lacks: from 2 to 2, 5 only udf[4]
// goes up, as ids start at 1. Ids that were dropped are not counted down.
void _field_udf_usecount_update(_field_udf_t *udf, const dsw_field_qset_t *old_qset,
                                const dsw_field_qset_t *new_qset) {
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS && new_qset->udf_id[i] != 0; ++i) {
        const int id = new_qset->udf_id[i];
        if (id < 1 || id > DSW_FIELD_USER_NUM_UDFS) continue;
        if (!_field_qset_udf_test(old_qset, id)) ++udf[id - 1].use_count;
    }
}

// Refuses qualifiers the chip can't match: Drop depends on a feature, Decap on the chip family.
// _field_selcode_assign calls it before it touches the group.
int _field_qset_validate(int unit, const dsw_field_qset_t *qset) {
    if (field_qset_test(*qset, dswFieldQualDrop) &&
        !soc_feature(unit, soc_feature_field_qual_drop)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Drop qualifier not supported on unit=%d\n", unit));
        return SOC_E_UNAVAIL;
    }
    if (field_qset_test(*qset, dswFieldQualDecap) &&
        (SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) != 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Decap qualifier not supported on unit=%d\n", unit));
        return SOC_E_UNAVAIL;
    }
    return SOC_E_NONE;
}

// Adds to the group's own set the qualifiers that others imply. PacketFormat, for example, brings
// in L2Format, VlanFormat and IpType, while Ip4 or Ip6 alone brings only IpType. Adding one that
// is already there changes nothing, so the call can be repeated.
int _field_internal_qset_add(int unit, _field_group_t *fg) {
    if (fg == nullptr) return SOC_E_PARAM;
    dsw_field_qset_t &q = fg->qset;
    if (fg->stage_id == _FP_STAGE_INGRESS && (fg->flags & FIELD_GROUP_EXTERNAL) == 0) {
        field_qset_add(q, dswFieldQualStage);
    }
    if (field_qset_test(q, dswFieldQualPacketFormat)) {
        field_qset_add(q, dswFieldQualL2Format);
        field_qset_add(q, dswFieldQualVlanFormat);
    }
    if (field_qset_test(q, dswFieldQualPacketFormat) || field_qset_test(q, dswFieldQualIp4) ||
        field_qset_test(q, dswFieldQualIp6)) {
        field_qset_add(q, dswFieldQualIpType);
    }
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    // A group on all ports needs no port match. Any smaller port set must be matched through a
    // qualifier, which only the ingress stage gets here.
    if (fg->pbmp.pbits[0] == all.pbits[0] && fg->pbmp.pbits[1] == all.pbits[1]) {
        return SOC_E_NONE;
    }
    if (fg->stage_id != _FP_STAGE_INGRESS) return SOC_E_UNAVAIL;
    // A single port would be matched through SOURCE_PORT_NUMBER_MASK of FP_TCAM where the chip
    // has that field; this chip's description names none, so every port set is InPorts.
    field_qset_add(q, dswFieldQualInPorts);
    return SOC_E_NONE;
}

int _field_stage_fpf_init(int, _field_stage_t *stage) {
    if (stage == nullptr) return SOC_E_PARAM;
    // The lists must be empty before anything can fail, because the cleanup below walks them.
    std::memset(stage->fpf_lists, 0, sizeof(stage->fpf_lists));
    bool failed = false;
    const unsigned bytes = _FP_SEL_CODES * sizeof(dsw_field_qset_t);
    // The loop goes on after a failure so that every pointer is set, to a table or to null, before
    // the destroy call frees what is there. Stopping early would leave later pointers with
    // whatever they held.
    for (int f = 0; f < _FP_FPF_COUNT; ++f) {
        stage->fpf_qsets[f] = static_cast<dsw_field_qset_t *>(sal_alloc(bytes, fpf_table_names[f]));
        if (stage->fpf_qsets[f] == nullptr) failed = true;
    }
    if (failed) {
        _field_stage_fpf_destroy(0, stage);
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Allocation failure for FPF Table.\n"));
        return SOC_E_MEMORY;
    }
    // Each select code starts with an empty set; _field_qual_add fills them in as qualifiers are
    // described.
    for (int f = 0; f < _FP_FPF_COUNT; ++f) std::memset(stage->fpf_qsets[f], 0, bytes);
    std::memset(&stage->supported_qset, 0, sizeof(stage->supported_qset));
    return SOC_E_NONE;
}

// Frees the descriptions of every code and selector, then the tables of sets. Heads and pointers
// end up null, so a second call finds nothing to free, and it also copes with a half-finished
// init.
int _field_stage_fpf_destroy(int, _field_stage_t *stage) {
    if (stage == nullptr) return SOC_E_PARAM;
    for (int code = 0; code < _FP_SEL_CODES; ++code) {
        for (int f = 0; f < _FP_FPF_COUNT; ++f)
            _field_qual_list_destroy(&stage->fpf_lists[f][code]);
    }
    for (int f = 0; f < _FP_FPF_COUNT; ++f) {
        if (stage->fpf_qsets[f] != nullptr) sal_free(stage->fpf_qsets[f]);
        stage->fpf_qsets[f] = nullptr;
    }
    return SOC_E_NONE;
}

// Describes where a qualifier lies under one select code. The list and the set of that code are
// changed together, so a qualifier in the set also has its offset and width in the list. A failed
// allocation changes neither.
int _field_qual_add(const _field_fpf_table_t *table, int qid, int offset, int width, int code) {
    if (table == nullptr || code < 0 || code >= _FP_SEL_CODES) return SOC_E_PARAM;
    auto *qi =
        static_cast<_field_qual_info_t *>(sal_alloc(sizeof(_field_qual_info_t), "Qualifier Info"));
    if (qi == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Allocation failure for Qualifier Info.\n"));
        return SOC_E_MEMORY;
    }
    *qi = {qid, table->fpf, offset, width, table->lists[code]};
    // New descriptions go to the front, so a list runs from the last one added to the first.
    table->lists[code] = qi;
    field_qset_add(table->qsets[code], qid);
    return SOC_E_NONE;
}

// Adds copies of src in front of what *dest already holds, each offset raised by offset_adj, so
// several lists can be gathered into one. The copies come out in reverse order. *dest must be null
// or a valid list on entry, and an empty src is an error.
int _field_qual_list_copy(_field_qual_info_t **dest, const _field_qual_info_t *src,
                          int offset_adj) {
    if (dest == nullptr || src == nullptr) return SOC_E_PARAM;
    for (; src != nullptr; src = src->next) {
        auto *qi = static_cast<_field_qual_info_t *>(
            sal_alloc(sizeof(_field_qual_info_t), "Qualifier Info"));
        if (qi == nullptr) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: Allocation failure for Qualifier Info.\n"));
            // The copies made so far stay linked in *dest and still belong to the caller, who can
            // free them with _field_qual_list_destroy.
            return SOC_E_MEMORY;
        }
        *qi = {src->qid, src->fpf, src->offset + offset_adj, src->width, *dest};
        *dest = qi;
    }
    return SOC_E_NONE;
}

void _field_qual_list_destroy(_field_qual_info_t **head) {
    if (head == nullptr) return;
    while (*head != nullptr) {
        // The link has to be read before the node is wiped and freed.
        _field_qual_info_t *next = (*head)->next;
        std::memset(*head, 0, sizeof(**head));
        sal_free(*head);
        *head = next;
    }
}

// Finds a qualifier's place in the key of one given part. The part must be the one that carries
// the qualifier, which _field_entry_qual_get can find from the entry id. The result points into
// the group's own list, so it must not be freed and ends with that list.
int _field_qual_info_get(int, _field_qual_info_t **qi, _field_entry_t *f_ent, int qual) {
    if (qi == nullptr || f_ent == nullptr || f_ent->fs == nullptr || f_ent->group == nullptr) {
        return SOC_E_PARAM;
    }
    const _field_group_t *fg = f_ent->group;
    // A qualifier the group doesn't have is the caller's mistake and gives SOC_E_PARAM. One that
    // the group has but this part lacks gives SOC_E_INTERNAL further down.
    if (!field_qset_test(fg->qset, qual)) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: qual=%s not in group=%d Qset\n", _field_qual_name(qual), fg->gid));
        return SOC_E_PARAM;
    }
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: qual=%s info get eid=%d flags=0x%x\n", _field_qual_name(qual),
                               f_ent->eid, f_ent->flags));
    int part = -1;
    if (_dsw_field_get_entry_part(f_ent, &part) < 0) return SOC_E_INTERNAL;
    if (!field_qset_test(fg->part_qset[part], qual)) return SOC_E_INTERNAL;
    for (_field_qual_info_t *q = fg->qual_lists[part]; q != nullptr; q = q->next) {
        if (q->qid == qual) {
            FP_DEBUG(DSW_DBG_VERBOSE, ("FP: QualInfo={qid=%s, field=%d, offset=%d, width=%d}\n",
                                       _field_qual_name(q->qid), q->fpf, q->offset, q->width));
            *qi = q;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

int _field_entry_qual_get(int unit, int eid, int qual, _field_entry_t **f_ent) {
    if (unit < 0 || unit >= DSW_MAX_UNITS || dsw_control[unit] == nullptr || f_ent == nullptr) {
        return SOC_E_PARAM;
    }
    FP_DEBUG(DSW_DBG_VVERBOSE, ("BEGIN _field_entry_qual_get(unit=%d, entry=%d, qual=%s)\n", unit,
                                eid, _field_qual_name(qual)));
    _field_entry_t *primary = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &primary));
    const _field_group_t *fg = primary->group;
    // Entries in external slices are answered with the primary, without a look at the part sets.
    if (fg->slices != nullptr && fg->slices->is_external) {
        *f_ent = primary;
        return SOC_E_NONE;
    }
    const uint8_t m = fg->flags;
    const bool intra = (m & FIELD_GROUP_INTRASLICE) != 0;
    const bool wide = (m & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) != 0;
    int part = -1;
    // The lowest part whose set has the qualifier is taken, should several have it.
    for (int p = 0; p < _FP_PARTS && part < 0; ++p) {
        if (field_qset_test(fg->part_qset[p], qual)) part = p;
    }
    int flags = -1;
    // The same part number asks for different entry flags by group width: part 1 is looked up with
    // 0x42 inside a slice but with 0x04 across slices. A part that the group's width can't have
    // leaves -1, which becomes SOC_E_INTERNAL.
    switch (part) {
        case 0:
            *f_ent = primary;
            return SOC_E_NONE;
        case 1:
            flags = intra ? 0x42 : (wide ? 0x04 : -1);
            break;
        case 2:
            flags = intra ? 0x04 : ((m & FIELD_GROUP_TRIPLE) ? 0x08 : -1);
            break;
        case 3:
            flags = intra ? 0x44 : -1;
            break;
        default:
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: field_entry_qual_find(eid=%d) can't find %s\n", eid,
                                   _field_qual_name(qual)));
            return SOC_E_NOT_FOUND;
    }
    if (flags < 0) return SOC_E_INTERNAL;
    return _field_entry_get(unit, eid, uint16_t(flags), f_ent);
}

// Writes a value of qi->width bits and its mask into the entry's key image, from bit qi->offset
// on. p_data and p_mask hold the value from the lowest word up and must have one word for each 32
// bits begun: width 40 takes two.
int _field_qual_value_set(const _field_qual_info_t *qi, _field_entry_t *f_ent,
                          const uint32_t *p_data, const uint32_t *p_mask) {
    SAL_ASSERT(qi != NULL);
    SAL_ASSERT(f_ent != NULL);
    SAL_ASSERT(p_data != NULL);
    SAL_ASSERT(p_mask != NULL);
    if (qi == nullptr || f_ent == nullptr || p_data == nullptr || p_mask == nullptr) {
        return SOC_E_PARAM;
    }
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: qi={offset=%d, width=%d}, data=0x%08x, mask=0x%08x\n",
                                qi->offset, qi->width, p_data[0], p_mask[0]));
    uint32_t *key = nullptr;
    uint32_t *mask = nullptr;
    int words = 0;
    // Picks the image and its length in words, which is the limit for every write below.
    if (qi->fpf == KEYf) {
        key = f_ent->tcam.key;
        mask = f_ent->tcam.mask;
        words = 20;
    } else if (qi->fpf == F4f) {
        key = &f_ent->tcam.f4;
        mask = &f_ent->tcam.f4_mask;
        words = 1;
    } else {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Bad TCAM field=%#05x\n", unsigned(qi->fpf)));
        _sal_assert("0", __FILE__, __LINE__);
        return SOC_E_INTERNAL;
    }
    const int s = qi->offset & 31;
    int j = qi->offset / 32;
    // A value too wide for the field fails before any word changes.
    const int last = (qi->width - 1) / 32;
    // Only the top word can hold bits beyond the field, and only if it is partly used. For width
    // 40 that is word 1 with mask 0xff, so 0x100 there is refused. The mask value has to fit as
    // well.
    if (qi->width > 0 && (qi->width % 32) != 0) {
        const uint32_t cmask = (1u << (qi->width % 32)) - 1;
        if ((p_data[last] & ~cmask) != 0 || (p_mask[last] & ~cmask) != 0) {
            if (s == 0) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: data=%#x or mask=%#x too big for field\n",
                                       p_data[0], p_mask[0]));
            } else {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: data=%#x ", p_data[0]));
                FP_DEBUG(DSW_DBG_ERR, ("or mask=%#x too big for field\n", p_mask[0]));
            }
            return SOC_E_PARAM;
        }
    }
    // Each source word lands in one or two image words. An 8-bit 0xAB at offset 60 starts at bit
    // 28 of word 1: B fills the top four bits there and A the lowest four of word 2.
    for (int i = 0, rest = qi->width; rest > 0; ++i, rest -= 32, ++j) {
        const uint32_t cmask = rest < 32 ? (1u << rest) - 1 : 0xffffffffu;
        const uint32_t d = p_data[i], k = p_mask[i];
        if (j >= words) return SOC_E_PARAM;
        // The aligned case stands apart because the other one shifts by 32 - s, and a shift of a
        // 32-bit word by 32 is undefined.
        if (s == 0) {
            put_bits(key[j], cmask, d);
            put_bits(mask[j], cmask, k);
        } else {
            put_bits(key[j], cmask << s, d << s);
            put_bits(mask[j], cmask << s, k << s);
            const uint32_t hi = cmask >> (32 - s);
            // Nothing spills over when the field ends in this word. The next word is then left
            // alone, and a field ending in the last word is not refused.
            if (hi != 0) {
                if (j + 1 >= words) return SOC_E_PARAM;
                put_bits(key[j + 1], hi, d >> (32 - s));
                put_bits(mask[j + 1], hi, k >> (32 - s));
            }
        }
    }
    // The image now differs from what was there before, so the part is marked for writing.
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

// The reverse of _field_qual_value_set for the key words: gathers the field into p_data and p_mask
// from the lowest word up. Both arrays need a word for each 32 bits begun.
int _field_qual_value_get(const _field_qual_info_t *qi, const _field_entry_t *f_ent,
                          uint32_t *p_data, uint32_t *p_mask) {
    SAL_ASSERT(qi != NULL);
    SAL_ASSERT(f_ent != NULL);
    SAL_ASSERT(p_data != NULL);
    SAL_ASSERT(p_mask != NULL);
    if (qi == nullptr || f_ent == nullptr || p_data == nullptr || p_mask == nullptr) {
        return SOC_E_PARAM;
    }
    SAL_ASSERT(qi->fpf == KEYf || qi->fpf == MASKf);
    const uint32_t *key = f_ent->tcam.key;
    const uint32_t *mask = f_ent->tcam.mask;
    const int s = qi->offset & 31;
    int j = qi->offset / 32;
    for (int i = 0, rest = qi->width; rest > 0; ++i, rest -= 32, ++j) {
        if (j >= 20) return SOC_E_PARAM;
        uint32_t d = key[j], k = mask[j];
        if (s != 0) {
            // The upper bits come from the next image word. Behind the last word there is none, so
            // zeros stand in for it.
            const uint32_t dn = j + 1 < 20 ? key[j + 1] : 0, kn = j + 1 < 20 ? mask[j + 1] : 0;
            // For 8 bits at offset 60, word 1 shifted down by 28 gives the low four bits and word
            // 2 shifted up by 4 the rest. The cut to the remaining width then drops the
            // neighbouring fields.
            d = (d >> s) | (dn << (32 - s));
            k = (k >> s) | (kn << (32 - s));
        }
        if (rest < 32) {
            d &= (1u << rest) - 1;
            k &= (1u << rest) - 1;
        }
        p_data[i] = d;
        p_mask[i] = k;
    }
    return SOC_E_NONE;
}

// Short form for fields of up to 32 bits. The width limit matters because the call below reads one
// word for each 32 bits begun, and data and mask are a single word each.
int _field_qual_value32_set(const _field_qual_info_t *qi, _field_entry_t *f_ent, uint32_t data,
                            uint32_t mask) {
    SAL_ASSERT(qi != NULL);
    if (qi == nullptr) return SOC_E_PARAM;
    SAL_ASSERT(qi->width <= 32);
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: setting qual values data=%#x, mask=%#x\n", data, mask));
    return _field_qual_value_set(qi, f_ent, &data, &mask);
}

int _field_qual_value32_get(const _field_qual_info_t *qi, const _field_entry_t *f_ent,
                            uint32_t *data, uint32_t *mask) {
    SAL_ASSERT(qi != NULL);
    if (qi == nullptr) return SOC_E_PARAM;
    // A wider field would have more than one word written through data and mask.
    SAL_ASSERT(qi->width <= 32);
    return _field_qual_value_get(qi, f_ent, data, mask);
}

// Finds select codes for the group's qualifier set by trying the widths its mode allows, one after
// the other, until _field_selcode_assign accepts one. On success the flags name the width that
// fitted.
int _field_selcode_get(int unit, int mode, _field_group_t *fg) {
    if (fg == nullptr) return SOC_E_PARAM;
    const uint8_t f = fg->flags;
    const bool intra = soc_feature(unit, soc_feature_field_intraslice_double_wide);
    // Four is the most that is needed, in automatic mode on a chip with double width inside a
    // slice.
    uint8_t tries[4];
    int n = 0;
    switch (mode) {
        case DSW_FIELD_GROUP_MODE_SINGLE:
            tries[n++] = 0x01;
            break;
        case DSW_FIELD_GROUP_MODE_DOUBLE:
            // Where the chip can pair up inside one slice, that is tried before a second slice is
            // used.
            if (intra) tries[n++] = 0x09;
            tries[n++] = 0x02;
            break;
        case DSW_FIELD_GROUP_MODE_TRIPLE:
            if (intra) return SOC_E_UNAVAIL;
            tries[n++] = 0x04;
            break;
        // Goes from narrow to wide, so the group takes no more room than its qualifiers need:
        // 0x01, 0x09, 0x02, 0x0A with double width inside a slice, otherwise 0x01, 0x02, 0x04.
        case DSW_FIELD_GROUP_MODE_AUTO:
            tries[n++] = 0x01;
            if (intra) tries[n++] = 0x09;
            tries[n++] = 0x02;
            tries[n++] = intra ? 0x0A : 0x04;
            break;
        default:
            return SOC_E_PARAM;
    }
    int rv = SOC_E_NONE;
    for (int i = 0; i < n; ++i) {
        // Each try starts again from the flags the group came with, so the width bits of a failed
        // try don't mix with the next.
        fg->flags = uint8_t(f | tries[i]);
        // Clearing on each try removes the codes that a failed width left behind. If none fits,
        // the error of the last try is returned.
        rv = _field_selcode_assign(unit, fg->qset, 1, fg);
        if (rv == SOC_E_NONE) break;
    }
    if (!soc_feature(unit, soc_feature_field_wide) && (fg->flags & FIELD_GROUP_SINGLE) == 0) {
        return SOC_E_UNAVAIL;
    }
    return rv;
}

// Has the chip layer choose select codes for the width in the group's flags, then works out from
// those codes which qualifiers each part really matches. These part sets are what the entry
// lookups use later to find the part with a qualifier.
int _field_selcode_assign(int unit, dsw_field_qset_t qset, int clear, _field_group_t *fg) {
    if (fg == nullptr) return SOC_E_PARAM;
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    int rv = _field_qset_validate(unit, &qset);
    if (rv < 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Qset contains unsupported qualifiers\n"));
        return rv;
    }
    // With clear set, every selector of every part goes back to -1 and the part sets are emptied,
    // so parts beyond the current width hold nothing from before.
    if (clear) {
        for (int p = 0; p < _FP_PARTS; ++p) {
            fg->sel[p] = {-1, -1, -1, -1, -1};
            std::memset(&fg->part_qset[p], 0, sizeof(fg->part_qset[p]));
        }
    }
    // The fixed external codes have to be in place before the chip layer is asked, and after the
    // clearing, which would wipe them.
    if (fg->flags & FIELD_GROUP_EXTERNAL) _field_selcode_external_set(unit, qset, fg);
    SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, selcode_get, unit, stage, &qset, fg));
    static constexpr int parts_single[] = {0};
    static constexpr int parts_double[] = {1, 0};
    static constexpr int parts_triple[] = {2, 1, 0};
    static constexpr int parts_quad[] = {3, 2, 1, 0};
    const int *parts = nullptr;
    int count = 0;
    // The width gives the number of parts: one for 0x01, two for 0x02 across slices and for 0x09
    // inside one, three for 0x04 and four for 0x0A. Other combinations are an internal error.
    switch (fg->flags & FIELD_GROUP_WIDTH_MASK) {
        case 0x01:
            parts = parts_single;
            count = 1;
            break;
        case 0x02:
        case 0x09:
            parts = parts_double;
            count = 2;
            break;
        case 0x04:
            parts = parts_triple;
            count = 3;
            break;
        case 0x0A:
            parts = parts_quad;
            count = 4;
            break;
        default:
            return SOC_E_INTERNAL;
    }
    // Runs after the chip layer's choice because each part's set is read back from the codes just
    // chosen, from the highest part down to part 0.
    for (int i = 0; i < count; ++i) {
        SOC_IF_ERROR_RETURN(
            FIELD_FUNCT(fc, selcode_to_qset, stage, fg, parts[i], &fg->part_qset[parts[i]]));
    }
    return SOC_E_NONE;
}

// Presets the selectors of part 0 for an external group; the other parts are left as they are.
int _field_selcode_external_set(int unit, dsw_field_qset_t qset, _field_group_t *fg) {
    if (fg == nullptr) return SOC_E_PARAM;
    field_qset_remove(qset, dswFieldQualStage);
    // -2 keeps these two selectors apart from the -1 that clearing leaves in them.
    fg->sel[0].fpf0 = -2;
    fg->sel[0].fpf1 = -2;
    // The special codes need SLICE16_F2 in FP_PORT_FIELD_SEL, which this chip's description does
    // not name: the delayed codes.
    (void)unit;
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: Trying delayed external select codes\n"));
    fg->sel[0].fpf2 = 16;
    fg->sel[0].fpf3 = 8;
    return SOC_E_NONE;
}
