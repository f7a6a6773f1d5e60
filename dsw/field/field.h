// The field processor's shared records and internal interfaces: the qualifier numbers and sets,
// the unit's field_control with its stage, slices, UDF slots and chip vector, the group and entry
// records, the virtual slice map, and the routines the field files call among themselves.
// Every routine returns 0 (SOC_E_NONE) or a negative SOC_E_ code unless it says otherwise.
#pragma once

#include <cstdint>

#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/types.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/pbmp.h"
#include "soc/chip.h"
#include "soc/drv/control.h"

// Qualifier numbers (dsw_field_qual_t) with their names, in number order.
// clang-format off
#define DSW_FIELD_QUALIFIERS(X)                                                                    \
    X(UserDefined0) X(UserDefined1) X(UserDefined2) X(UserDefined3) X(UserDefined4)                \
    X(UserDefined5) X(UserDefined6) X(UserDefined7) X(UserDefined8) X(UserDefined9) X(SrcIp6)      \
    X(DstIp6) X(SrcIp6High) X(DstIp6High) X(SrcMac) X(DstMac) X(Snap) X(SrcIp) X(DstIp) X(Llc)     \
    X(InPort) X(InPorts) X(OutPorts) X(Drop) X(Ip6FlowLabel) X(OuterVlan) X(InnerVlan)             \
    X(LookupStatus) X(RangeCheck) X(L4SrcPort) X(L4DstPort) X(EtherType) X(IpProtocol) X(DSCP)     \
    X(Ttl) X(Ip6NextHeader) X(Ip6TrafficClass) X(Ip6HopLimit) X(SrcModid) X(SrcPortTgid)           \
    X(SrcPort) X(SrcTrunk) X(DstModid) X(DstPortTgid) X(DstPort) X(DstTrunk) X(TcpControl)         \
    X(PacketRes) X(PacketFormat) X(PortClass) X(SrcMacGroup) X(IpInfo) X(IpProtocolCommon)         \
    X(MHOpcode) X(IpFlags) X(InnerTpid) X(OuterTpid) X(IpType) X(Chain) X(Decap) X(VaDur)          \
    X(VaDurProxy) X(Stage) X(StageIngress) X(StageLookup) X(StageEgress) X(SrcIpEqualDstIp)        \
    X(EqualL4Port) X(TcpSequenceZero) X(TcpHeaderSize) X(L3IntfGroup) X(UdpSrcPortRange)           \
    X(UdpDstPortRange) X(TcpSrcPortRange) X(TcpDstPortRange) X(L3Routable) X(IpFrag)               \
    X(LookupClass0) X(Vrf) X(OutPort) X(Ip4) X(Ip6) X(L2Format) X(VlanFormat)
// clang-format on

#define DSW_FIELD_QUAL_ENUM_(name) dswFieldQual##name,
enum dsw_field_qual_t : int { DSW_FIELD_QUALIFIERS(DSW_FIELD_QUAL_ENUM_) dswFieldQualCount };
#undef DSW_FIELD_QUAL_ENUM_

// Group modes (dsw_field_grp_mode_t).
constexpr int DSW_FIELD_GROUP_MODE_SINGLE = 0;
constexpr int DSW_FIELD_GROUP_MODE_DOUBLE = 1;
constexpr int DSW_FIELD_GROUP_MODE_TRIPLE = 2;
constexpr int DSW_FIELD_GROUP_MODE_AUTO = 3;

// IP kinds (dsw_field_ip_kind_t).
enum : int {
    dswFieldIpTypeAny,
    dswFieldIpTypeNonIp,
    dswFieldIpTypeIpv4Not,
    dswFieldIpTypeIpv4NoOpts,
    dswFieldIpTypeIpv4WithOpts,
    dswFieldIpTypeIpv4Any,
    dswFieldIpTypeIpv6Not,
    dswFieldIpTypeIpv6,
    dswFieldIpTypeIp,
    dswFieldIpTypeArp,
    dswFieldIpTypeCount
};

// Action numbers (dsw_field_act_t) the field code names; the names table holds all 109.
enum : int {
    dswFieldActionCosQNew = 0,
    dswFieldActionCosQCpuNew = 1,
    dswFieldActionCopyToCpu = 19,
    dswFieldActionSwitchToCpuCancel = 21,
    dswFieldActionRedirectPort = 22,
    dswFieldActionRedirectPbmp = 25,
    dswFieldActionEgressMask = 26,
    dswFieldActionChain = 27,
    dswFieldActionDrop = 28,
    dswFieldActionDropCancel = 29,
    dswFieldActionMirrorOverride = 30,
    dswFieldActionMirrorEgress = 32,
    dswFieldActionL3ChangeVlan = 33,
    dswFieldActionL3SwitchCancel = 38,
    dswFieldActionAddClassTag = 39,
    dswFieldActionRpDrop = 41,
    dswFieldActionRpOuterVlanPrioNew = 47,
    dswFieldActionYpOuterlanPrioNew = 67,
    dswFieldActionUpdateCounter = 81,
    dswFieldActionMeterConfig = 82,
    dswFieldActionColorIndependent = 83,
    dswFieldActionClassSet = 84,
    dswFieldActionVlanAdd = 89,
    dswFieldActionGpDrop = 92,
    dswFieldActionGpOuterVlanPrioNew = 95,
    dswFieldActionCount = 109
};

// Entry priorities: -1 above every other, -2 the default, -3 only while an entry is created.
constexpr int DSW_FIELD_ENTRY_PRIO_HIGHEST = -1;
constexpr int DSW_FIELD_ENTRY_PRIO_DEFAULT = -2;
constexpr int DSW_FIELD_ENTRY_PRIO_LOWEST = -3;

// Field controls.
constexpr int DSW_FIELD_CONTROL_STAGE = 0;
constexpr int DSW_FIELD_CONTROL_COLOR_INDEPENDENT = 1;

// Qualifier sets: qualifier q is bit q & 31 of word q / 32.
inline void field_qset_add(dsw_field_qset_t &q, int qual) {
    q.w[qual / 32] |= 1u << (qual % 32);
}
inline void field_qset_remove(dsw_field_qset_t &q, int qual) {
    q.w[qual / 32] &= ~(1u << (qual % 32));
}
inline bool field_qset_test(const dsw_field_qset_t &q, int qual) {
    return ((q.w[qual / 32] >> (qual % 32)) & 1u) != 0;
}

// Group mode flags.
constexpr uint8_t FIELD_GROUP_SINGLE = 0x01;
constexpr uint8_t FIELD_GROUP_DOUBLE = 0x02;
constexpr uint8_t FIELD_GROUP_TRIPLE = 0x04;
constexpr uint8_t FIELD_GROUP_INTRASLICE = 0x08;
constexpr uint8_t FIELD_GROUP_EXTERNAL = 0x10;
constexpr uint8_t FIELD_GROUP_ENABLED = 0x20;
constexpr uint8_t FIELD_GROUP_WIDTH_MASK = 0x0f;

// Entry part flags.
constexpr uint16_t _FP_ENTRY_DIRTY = 0x01;
constexpr uint16_t _FP_ENTRY_PRIMARY = 0x02;
constexpr uint16_t _FP_ENTRY_SECONDARY = 0x04;
constexpr uint16_t _FP_ENTRY_TERTIARY = 0x08;
constexpr uint16_t _FP_ENTRY_MTP_ING = 0x10;
constexpr uint16_t _FP_ENTRY_MTP_EGR = 0x20;
constexpr uint16_t _FP_ENTRY_SECOND_HALF = 0x40;
constexpr uint16_t _FP_ENTRY_INSTALLED = 0x80;
constexpr uint16_t _FP_ENTRY_COLOR_HANDED = 0x100;

// The width-mode field of each slice in FP_SLICE_CONFIG.
inline constexpr soc_field_t _field_slice_mode_fields[8] = {
    SLICE_0_MODEf, SLICE_1_MODEf, SLICE_2_MODEf, SLICE_3_MODEf,
    SLICE_4_MODEf, SLICE_5_MODEf, SLICE_6_MODEf, SLICE_7_MODEf};

constexpr int _FP_STAGE_INGRESS = 0;
constexpr int _FP_PARTS = 4;
constexpr int _FP_SEL_CODES = 32;
constexpr int _FP_VMAP_SIZE = 16;
constexpr int _FP_SLICE_ENTRIES = 256;
constexpr int _FP_ENTRY_HASH = 256;

// Selectors of the stage's tables, in this order.
enum : int {
    _FP_FPF0,
    _FP_FPF1,
    _FP_FPF2,
    _FP_FPF3,
    _FP_FPF4,
    _FP_FPF_EXTN,
    _FP_FPF_DOUBLEWIDE,
    _FP_FPF_COUNT
};

// Where a qualifier lies: in `KEY` or `F4` of FP_TCAM, at `offset` with `width` bits.
struct _field_qual_info_t {
    int qid;
    soc_field_t fpf;
    int offset;
    int width;
    _field_qual_info_t *next;
};

// The select codes of one part; -1 nothing, -2 external.
struct _field_sel_t {
    int8_t fpf0;
    int8_t fpf1;
    int8_t fpf2;
    int8_t fpf3;
    int8_t fpf4;
};

// One selector's rows as the chip layer fills them: 32 list heads, 32 qsets, the chip field.
struct _field_fpf_table_t {
    _field_qual_info_t **lists;
    dsw_field_qset_t *qsets;
    soc_field_t fpf;
};

struct _field_vmap_t {
    int in_use;
    int phys_slice;
    int vgroup;
    int key_slice;
    int flags;
};

struct _field_entry_t;
struct _field_group_t;
// A range checker of a stage's list.
struct _field_range_t {
    uint32_t flags;
    int32_t rid;
    uint32_t min;
    uint32_t max;
    int32_t hw_index;
    uint8_t style;
    _field_range_t *next;
};
struct _field_action_t;
struct _field_counter_t;
struct _field_meter_t;

struct _field_slice_t {
    uint8_t slice_numb;
    uint8_t is_external;
    uint32_t *counters_bmp;
    uint32_t *meters_bmp;
    pbmp_t pbmp;
    int stage_id;
    _field_entry_t *entries[_FP_SLICE_ENTRIES];
    _field_slice_t *next;
    _field_slice_t *prev;
};

struct _field_stage_t {
    int stage_id;
    int tcam_sz;
    int tcam_slices;
    int tcam_slice_sz;
    int counters_per_slice;
    int meters_per_slice;
    _field_slice_t *slices;
    _field_range_t *ranges;
    int range_id;
    _field_vmap_t vmap[_FP_VMAP_SIZE];
    _field_qual_info_t *fpf_lists[_FP_FPF_COUNT][_FP_SEL_CODES];
    dsw_field_qset_t *fpf_qsets[_FP_FPF_COUNT];
    dsw_field_qset_t supported_qset;
    uint64_t *counters64;
    _field_stage_t *next;
};

// The TCAM image of an entry part: KEY as key/mask words (bit b in word b / 32), F4 apart.
struct _field_tcam_t {
    uint32_t key[20];
    uint32_t mask[20];
    uint32_t f4;
    uint32_t f4_mask;
    uint8_t ip_type;
    uint8_t vadur;
    uint8_t vadur_mask;
};

// One part of an entry (the entry operations own it; here as the slices and keys see it).
struct _field_entry_t {
    int32_t eid;
    int32_t prio;
    uint16_t slice_idx;
    uint16_t flags;
    uint8_t color_indep;
    _field_tcam_t tcam;
    pbmp_t pbmp;
    pbmp_t pbmp_mask;
    _field_action_t *actions;
    _field_counter_t *counter;
    int32_t counter_mode;
    _field_meter_t *meter;
    int32_t meter_mode;
    uint8_t meter_sel;
    // The mirror-to-port slots of the part's reservations (flags 0x10 and 0x20), kept so that a
    // reinstall writes the mirror again without a second reservation.
    uint8_t im_mtp_index;
    uint8_t em_mtp_index;
    _field_slice_t *fs;
    _field_group_t *group;
    _field_entry_t *next;
};

struct _field_group_t {
    int gid;
    dsw_field_qset_t qset;
    uint8_t flags;
    _field_slice_t *slices;
    pbmp_t pbmp;
    _field_sel_t sel[_FP_PARTS];
    _field_qual_info_t *qual_lists[_FP_PARTS];
    dsw_field_qset_t part_qset[_FP_PARTS];
    int stage_id;
    dsw_field_group_status_t group_status;
    _field_group_t *next;
};

// One action of an entry part; the part's list is newest first.
struct _field_action_t {
    int action;
    uint32_t param0;
    uint32_t param1;
    pbmp_t ports;
    uint8_t dirty;
    _field_action_t *next;
};

// A counter pair of a slice and the number of entries that use it.
struct _field_counter_t {
    int index;
    uint16_t entries;
};

// A meter pair of a slice: rates and bursts in kbit, the pair's number, its users and the halves
// not yet written (bit 0 committed, bit 1 peak).
struct _field_meter_t {
    uint32_t peak_kbits_sec;
    uint32_t peak_kbits_burst;
    uint32_t commit_kbits_sec;
    uint32_t commit_kbits_burst;
    int index;
    uint16_t entries;
    uint8_t dirty;
};
constexpr uint8_t _FP_METER_COMMITTED_DIRTY = 0x1;
constexpr uint8_t _FP_METER_PEAK_DIRTY = 0x2;
constexpr uint32_t _FP_METER_RATE_MAX = 0x1FFFFFF;
constexpr uint32_t _FP_METER_BURST_MAX = 0x4000;

struct _field_udf_t {
    uint8_t valid;
    int use_count;
    int udf_num;
    uint8_t user_num;
};

struct field_control_t;

// The chip-family vector; a null slot answers -16 through field_funct_call.
struct _field_funct_t {
    int (*detach)(int unit, field_control_t *fc);
    int (*udf_spec_set)(int unit, dsw_field_udf_spec_t *spec, uint32_t flags, uint32_t offset);
    int (*udf_spec_get)(int unit, dsw_field_udf_spec_t *spec, uint32_t *flags, uint32_t *offset);
    int (*udf_write)(int unit, dsw_field_udf_spec_t *spec, int udf_num, int user_num);
    int (*udf_read)(int unit, dsw_field_udf_spec_t *spec, int udf_num, int user_num);
    int (*group_install)(int unit, _field_group_t *fg);
    int (*selcodes_install)(int unit, _field_group_t *fg, uint8_t slice_numb, pbmp_t pbmp,
                            int part);
    int (*group_remove)(int unit, _field_group_t *fg);
    int (*entry_remove)(int unit, _field_entry_t *f_ent, int tcam_idx);
    int (*entry_move)(int unit, _field_entry_t **parts, int amount);
    int (*action_remove)(int unit, _field_entry_t *f_ent, _field_action_t *fa, int tcam_idx);
    int (*mtp_release)(int unit, _field_entry_t *f_ent, int tcam_idx);
    int (*selcode_get)(int unit, _field_stage_t *stage, dsw_field_qset_t *qset, _field_group_t *fg);
    int (*selcode_to_qset)(_field_stage_t *stage, _field_group_t *fg, int part,
                           dsw_field_qset_t *qset);
    int (*qual_lists_get)(int unit, _field_stage_t *stage, _field_group_t *fg);
    int (*tcam_policy_clear)(int unit, int stage_id, int tcam_idx);
    int (*tcam_policy_install)(int unit, _field_entry_t *f_ent, int tcam_idx);
    int (*meter_install)(int unit, _field_entry_t *f_ent);
    void *reserved;
};

struct field_control_t {
    sal_mutex_id lock;
    dsw_field_status_t field_status;
    uint8_t color_indep;
    int stage;
    int tcam_ext_numb;
    _field_udf_t udf[DSW_FIELD_USER_NUM_UDFS];
    _field_group_t *groups;
    _field_stage_t *stages;
    _field_funct_t functions;
    _field_entry_t *entry_hash[_FP_ENTRY_HASH];
    // Set only while a priority change in a full group moves its entry: the slot the entry leaves
    // already holds the entry shifted into it. Kept per unit, as the lock that guards it.
    int prio_set_with_no_free_entries;
    // A number of its own (never 0) for each priority change while it moves entries, else 0.
    // Within one change only the change writes the rows it moves, under the lock, so the chip
    // layer may keep what it read of them until the number changes.
    uint32_t move_scope;
};

// The unit table (null while a unit's field processor is down) and the last entry id handed out.
extern field_control_t *_field_control[SOC_MAX_NUM_DEVICES];
extern int _field_last_entry_id;

// Holds the unit's recursive field lock for one public operation.
struct _field_lock_hold {
    field_control_t *fc;
    explicit _field_lock_hold(field_control_t *c) : fc(c) { sal_mutex_take(fc->lock, -1); }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~_field_lock_hold() noexcept(false) { sal_mutex_give(fc->lock); }
    _field_lock_hold(const _field_lock_hold &) = delete;
    _field_lock_hold &operator=(const _field_lock_hold &) = delete;
};

// Messages of the field processor: under FieldProcessor and the given level.
#define FP_DEBUG(level, stuff) DSW_DEBUG(DSW_DBG_FP | (level), stuff)

// -- Unit control and look-ups.
// The common checks of every public operation: -3 bad unit, -16 no field processor, -17 with
// its message before init.
int _field_unit_check(int unit);
int _field_control_get(int unit, field_control_t **fc);
int _field_stage_control_get(int unit, int stage_id, _field_stage_t **stage);
int _field_group_get(int unit, int gid, _field_group_t **group);
int _field_entry_get(int unit, int eid, uint16_t flags, _field_entry_t **entry);
int _field_entry_get_by_id(int unit, int eid, _field_entry_t *entries[4]);
int _field_get_wide_entry(int unit, _field_entry_t *entries[4]);
int _dsw_field_get_entry_part(const _field_entry_t *f_ent, int *part);
int _field_entry_slice_idx_change(int unit, _field_entry_t *f_ent, int amount);
int _field_counter_alloc(int unit, _field_slice_t *fs, int *index);
int _field_port_filter_enable_set(int unit, field_control_t *fc, int enable);
int _field_meter_refresh_enable_set(int unit, field_control_t *fc, int enable);
int _field_group_stage_get(int unit, const dsw_field_qset_t *qset, int *stage_id);
// Chip vector slot call: the slot's result, -16 for an empty slot.
#define FIELD_FUNCT(fc, slot, ...) \
    ((fc)->functions.slot != nullptr ? (fc)->functions.slot(__VA_ARGS__) : -16)

// Free rows, counters and meters of a slice (whole pairs for counters and meters).
int _field_entries_free_get(int unit, _field_slice_t *fs, _field_group_t *fg, int *free_cnt);
int _field_counter_free_get(_field_stage_t *stage, _field_slice_t *fs, int *free_cnt);
int _field_meter_free_get(_field_stage_t *stage, _field_slice_t *fs, int *free_cnt);
// The stage's counter table (FP_COUNTER_TABLE on the ingress stage; -1 none).
int _field_counter_mem_get(int unit, field_control_t *fc, _field_stage_t *stage, soc_mem_t *mem,
                           soc_mem_t *mem2);
// The counter hook of the counter thread.
void _dsw_esw_fp_counters_collect(int unit);

// -- Entries, their slots and priorities.
constexpr int _FP_ENTRY_ID_BASE = 1;
int _field_entry_phys_create(int unit, int eid, int prio, _field_slice_t *fs, _field_group_t *fg,
                             _field_entry_t **f_ent);
int _field_entry_phys_destroy(int unit, _field_entry_t *f_ent);
int _field_find_empty_slice(int unit, _field_group_t *fg, _field_slice_t **fs);
int _field_entry_tcam_idx_get(int unit, const _field_entry_t *f_ent, int *tcam_idx);
int _field_entry_prio_cmp(int prio_first, int prio_second);
int _field_reqd_prio_set_move(int unit, _field_entry_t *f_ent, int prio);
int _field_no_free_entries(int unit, _field_group_t *fg);
int _field_entry_move(int unit, _field_entry_t *f_ent, int amount);
// Slots of one slice a group uses (half the slice for an intraslice double-wide group).
int _field_group_slots(const _field_stage_t *stage, const _field_group_t *fg);

// The common road of the qualifiers of up to 32 bits.
int _field_qualify32(int unit, int eid, int qual, uint32_t data, uint32_t mask);

// -- Actions and counters as the entry code needs them.
int _field_entry_actions_free(_field_entry_t *f_ent, int color_only);
int _field_action_alloc(int action, uint32_t param0, uint32_t param1, _field_action_t **fa);
// 1 when the chip cannot do the action, 0 when it can.
int _field_action_not_supported(int unit, const _field_entry_t *f_ent, int action);
// The rule by which two actions cannot share an entry, 0 when they can.
int _field_actions_conflict(int unit, int action, int present, uint32_t param0,
                            uint32_t present_param0);
int _field_in_odd_slice(const _field_entry_t *f_ent);
int _field_counter_find(int unit, int eid, _field_entry_t **f_ent);
int _field_counter_free(_field_entry_t *f_ent);
int _field_counter_hw_index_get(int unit, _field_stage_t *stage, const _field_entry_t *f_ent,
                                int counter_num, int *idx);
int _field_32bit_counter_update(int unit, const uint32_t *new_val, uint64_t *counter);

// -- Qualifier sets, names, descriptions and select codes.
int _field_qset_union(const dsw_field_qset_t *qset1, const dsw_field_qset_t *qset2,
                      dsw_field_qset_t *qset_union);
int _field_qset_is_subset(const dsw_field_qset_t *qset1, const dsw_field_qset_t *qset2);
dsw_field_qset_t _field_qset_diff(dsw_field_qset_t qset1, dsw_field_qset_t qset2);
int _field_qset_is_empty(const dsw_field_qset_t *qset);
int _field_qset_udf_test(const dsw_field_qset_t *qset, int udf_id);
void _field_udf_usecount_update(_field_udf_t *udf, const dsw_field_qset_t *old_qset,
                                const dsw_field_qset_t *new_qset);
int _field_qset_validate(int unit, const dsw_field_qset_t *qset);
int _field_internal_qset_add(int unit, _field_group_t *fg);
const char *_field_qual_name(int qid);
const char *_field_qual_stage_name(int stage);
const char *_field_qual_IpType_name(int type);
const char *_field_action_name(int action);
const char *_field_group_mode_name(uint8_t flags);
int _field_stage_fpf_init(int unit, _field_stage_t *stage);
int _field_stage_fpf_destroy(int unit, _field_stage_t *stage);
int _field_qual_add(const _field_fpf_table_t *table, int qid, int offset, int width, int code);
int _field_qual_list_copy(_field_qual_info_t **dest, const _field_qual_info_t *src, int offset_adj);
void _field_qual_list_destroy(_field_qual_info_t **head);
int _field_qual_info_get(int unit, _field_qual_info_t **qi, _field_entry_t *f_ent, int qual);
int _field_entry_qual_get(int unit, int eid, int qual, _field_entry_t **f_ent);
int _field_qual_value_set(const _field_qual_info_t *qi, _field_entry_t *f_ent,
                          const uint32_t *p_data, const uint32_t *p_mask);
int _field_qual_value_get(const _field_qual_info_t *qi, const _field_entry_t *f_ent,
                          uint32_t *p_data, uint32_t *p_mask);
int _field_qual_value32_set(const _field_qual_info_t *qi, _field_entry_t *f_ent, uint32_t data,
                            uint32_t mask);
int _field_qual_value32_get(const _field_qual_info_t *qi, const _field_entry_t *f_ent,
                            uint32_t *data, uint32_t *mask);
int _field_selcode_get(int unit, int mode, _field_group_t *fg);
int _field_selcode_assign(int unit, dsw_field_qset_t qset, int clear, _field_group_t *fg);
int _field_selcode_external_set(int unit, dsw_field_qset_t qset, _field_group_t *fg);
void _field_qset_dump(const char *prefix, const dsw_field_qset_t *qset, const char *suffix);

// -- Meters.
int _field_meter_find(int unit, int eid, _field_entry_t **f_ent);
int _field_meter_alloc(int unit, _field_slice_t *fs, int *index, _field_meter_t **meter);
int _field_meter_alloc_bmp(int unit, _field_slice_t *fs, int *index);
int _field_meter_free(_field_entry_t *f_ent);
int _field_fb_bucket_calc(int unit, uint32_t burst, uint32_t *bucket_size, uint32_t *bucket_count);
int _field_fb_meter_hw_update(int unit, _field_entry_t *f_ent, int meter, uint32_t bucket_size,
                              uint32_t bucket_count, uint32_t refresh_count);

// -- Range checkers.
int _field_fb_er_range_check_set(int unit, int range, uint32_t flags, int enable, uint32_t min,
                                 uint32_t max);
void _field_range_dump(const char *prefix, const _field_range_t *fr);
void _field_stage_ranges_free(_field_stage_t *stage);

// -- Show and dump helpers (console; the three debug ones under FieldProcessor VERbose).
void _field_qset_debug(const dsw_field_qset_t *qset);
void _field_qual_list_dump(const char *prefix, const _field_qual_info_t *list, const char *suffix);
void _field_qual_info_dump(const _field_qual_info_t *qi);
void _field_qual_info_tbl_dump(int count, _field_qual_info_t *const *table, const char *name);
void _field_selcode_dump(int unit, const char *prefix, const _field_sel_t *sel, const char *suffix);
void _field_slice_dump(int unit, const char *prefix, const _field_slice_t *fs, const char *suffix);
void _field_counter_dump(const _field_entry_t *f_ent);
void _field_meter_dump(const _field_entry_t *f_ent);
void _field_action_dump(const _field_action_t *fa);
void _field_group_status_dump(const dsw_field_group_status_t *gs);
void _field_entry_phys_dump(int unit, const _field_entry_t *f_ent);

// -- User-defined fields as groups count them.
int _field_trans_flags_to_index(int unit, uint32_t flags, uint8_t *tbl_idx);
int _field_udf_usecount_increment(field_control_t *fc, _field_group_t *fg);
// Creates (or finds) the UDF of the 32-bit word after the EtherType in every frame format.
int _dsw_field_setup_post_ethertype_udf(int unit, int *udf_id);

// -- Groups and slices.
int _field_group_id_generate(int unit, int *gid);
int _field_group_deinit(int unit, _field_group_t *fg);
int _field_group_uninstall(int unit, _field_group_t *fg);
int _field_slice_clear(int unit, int gid, _field_slice_t *fs, pbmp_t pbmp);
int _field_slice_allocate(int unit, int pri, _field_group_t *fg);
int _field_group_priority_validate(int unit, int pri, _field_stage_t **stage, _field_group_t *fg);
int _field_group_ports_validate(_field_stage_t *stage, int slice, uint8_t flags, pbmp_t pbmp);
int _field_group_mode_validate(int unit, _field_stage_t *stage, _field_group_t *fg, int slice);
int _field_mode_read(int unit, _field_stage_t *stage, int slice, uint8_t *mode);
void _field_group_status_calc(int unit, _field_group_t *fg);
int _field_group_is_empty(int unit, _field_group_t *fg);
int _dsw_esw_field_group_mode_get(uint8_t flags, int *mode);
int _field_fb_entries_enable_set(int unit, _field_group_t *fg, _field_slice_t *fs, int enable);
int _field_fb_slice_enable_set(int unit, _field_group_t *fg, int slice, int enable);
int _field_fb_slice_to_field(const _field_group_t *fg, int slice, soc_field_t *field);

// -- Virtual slice map.
int _field_find_and_adjust_virtual_map(int unit, _field_stage_t *stage, int flags, int slice);
int _field_adjust_virtual_map(int unit, _field_stage_t *stage, int flags, int pos, int phys,
                              int key, int vgroup);
int _field_group_destroy_adjust_virtual_map(int unit, _field_group_t *fg, int slice, int n);

// -- The Zedovira-family operations this chip reuses.
int _dsw_field_fb_selcode_get(int unit, _field_stage_t *stage, dsw_field_qset_t *qset,
                              _field_group_t *fg);
int _dsw_field_fb_selcode_single_get(_field_stage_t *stage, const dsw_field_qset_t *qset,
                                     _field_group_t *fg);
int _dsw_field_fb_selcode_double_get(_field_stage_t *stage, dsw_field_qset_t qset,
                                     _field_group_t *fg);
int _dsw_field_fb_selcode_triple_get(_field_stage_t *stage, const dsw_field_qset_t *qset,
                                     _field_group_t *fg);
int _field_fb_selcode_satisfies_qset(_field_stage_t *stage, const _field_sel_t *sel, int part,
                                     const dsw_field_qset_t *qset, dsw_field_qset_t *remainder);
int _dsw_field_fb_selcode_to_qset(_field_stage_t *stage, _field_group_t *fg, int part,
                                  dsw_field_qset_t *qset);
int _field_fb_group_inner_vlan_overlay_get(int unit, _field_group_t *fg, int *overlay);
int _field_fb_selcode_conflict_check(int unit, _field_group_t *fg);
int _dsw_field_fb_qual_lists_get(int unit, _field_stage_t *stage, _field_group_t *fg);
int _field_fb_qual_list_get(int unit, _field_stage_t *stage, _field_group_t *fg, int part);
int _field_fb_tcam_policy_mem_get(int unit, int stage_id, soc_mem_t *tcam_mem,
                                  soc_mem_t *policy_mem);
int _field_fb_mode_set(int unit, uint8_t slice_numb, _field_group_t *fg, uint8_t flags);
int _field_fb_ingress_mode_set(int unit, uint8_t slice_numb, _field_group_t *fg, uint8_t flags);
int _dsw_field_fb_group_remove(int unit, _field_group_t *fg);
int _dsw_field_fb_udf_write(int unit, dsw_field_udf_spec_t *spec, int udf_num, int user_num);
int _dsw_field_fb_udf_read(int unit, dsw_field_udf_spec_t *spec, int udf_num, int user_num);
int _dsw_field_fb_meter_install(int unit, _field_entry_t *f_ent);

// -- The DIR56218 layer.
int _dsw_field_rorori_init(int unit, field_control_t *fc);
int _field_rorori_detach(int unit, field_control_t *fc);
// Frees what the unit's priority changes kept of the rows they moved (see move_scope).
void _field_rorori_move_rows_free(int unit);
int _field_rorori_hw_clear(int unit, _field_stage_t *stage);
int _field_rorori_udf_spec_set(int unit, dsw_field_udf_spec_t *spec, uint32_t flags,
                               uint32_t offset);
int _field_rorori_udf_spec_get(int unit, dsw_field_udf_spec_t *spec, uint32_t *flags,
                               uint32_t *offset);
int _field_rorori_group_install(int unit, _field_group_t *fg);
int _field_rorori_selcodes_install(int unit, _field_group_t *fg, uint8_t slice_numb, pbmp_t pbmp,
                                   int part);
int _field_rorori_entry_install(int unit, _field_entry_t *f_ent, int tcam_idx);
int _field_rorori_tcam_install(int unit, _field_entry_t *f_ent, int tcam_idx);
// The FP_TCAM row of a part into t_entry (SOC_MAX_MEM_WORDS words).
int _field_rorori_tcam_get(int unit, _field_entry_t *f_ent, uint32_t *t_entry);
int _field_rorori_policy_install(int unit, _field_entry_t *f_ent, int tcam_idx);
int _field_rorori_meter_idx_get(int unit, _field_entry_t *f_ent, uint32_t *p_entry);
int _field_rorori_ipbm_install(int unit, _field_entry_t *f_ent);
int _field_rorori_ipbm_entry_set(int unit, int row, int bit, int value);
int _field_rorori_ipbm_entry_get(int unit, int row, int bit, int *value);
int _field_rorori_entry_remove(int unit, _field_entry_t *f_ent, int tcam_idx);
int _field_rorori_tables_entry_clear(int unit, int stage_id, int tcam_idx);
// A mirror action's reservation of its mirror-to-port, once per part: the part keeps the index
// and its mark; a part that holds one already keeps it. The reserve's failure leaves it unmarked.
int _field_entry_mtp_reserve(int unit, _field_entry_t *f_ent, const _field_action_t *fa,
                             bool egress);
// One action into a policy row buffer: -4 for a value its field cannot hold or an unknown action.
int _field_rorori_action_get(int unit, _field_entry_t *f_ent, int tcam_idx, _field_action_t *fa,
                             uint32_t *p_entry);
int _field_rorori_action_remove(int unit, _field_entry_t *f_ent, _field_action_t *fa, int tcam_idx);
int _field_rorori_mtp_release(int unit, _field_entry_t *f_ent, int tcam_idx);
int _field_rorori_ing_mtp_unreserve(int unit, const uint32_t *p_entry, _field_entry_t *f_ent);
int _field_rorori_egr_mtp_unreserve(int unit, const uint32_t *p_entry, _field_entry_t *f_ent);
// Moves an installed entry (its parts, primary first, ending at the first null) by `amount` rows.
int _field_rorori_entry_move(int unit, _field_entry_t **parts, int amount);
int _field_rorori_entry_rule_copy(int unit, int from, int to);
int _field_rorori_entry_rule_del(int unit, int index);
int _field_rorori_entry_ipbm_copy(int unit, _field_entry_t *f_ent, int dest);
int _field_rorori_counter_adjust_wide_mode(int unit, _field_entry_t *f_ent, _field_entry_t *s_ent,
                                           uint32_t *p_policy, uint32_t *s_policy);
int _field_rorori_meter_adjust_wide_mode(int unit, _field_entry_t *f_ent, _field_entry_t *s_ent,
                                         uint32_t *p_policy, uint32_t *s_policy);

// -- Entry install and removal.
int _field_tcam_policy_install(int unit, int eid);
int _field_color_related_actions_replicate(int unit, _field_entry_t **parts);
int _field_color_related_actions_free(int unit, _field_entry_t **parts);

// The Zedovira-family layer's init (that family's chips other than the DIR56218 and RIV56224;
// dsw/field/field_zed.h has the rest of the layer).
int _dsw_field_fb_init(int unit, field_control_t *fc);
