// DiffServ over the field processor: datapaths (a set of ports entered or left) with classifiers
// ordered by precedence; each installed classifier is a field group of its own with one entry
// whose qualifiers match its fields, whose actions are its in-profile actions, and whose meter
// with its red actions is its out-profile policy. An egress datapath's scheduler becomes the
// weighted round robin of the class-of-service queues. A small table binds a (datapath,
// classifier) pair to a value of the caller's.
//
// Everything reaches the field processor through the public switch API; "DS_MUTEX" is taken
// before the field processor's own lock.
#include <cstring>

#include "dsw/diffserv.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"

namespace {

// Keeps per-unit software records of datapaths and their classifiers and turns them into field
// groups, entries, meters and range checkers. A datapath is found by hashing its id; its
// classifiers hang off it in a list sorted by ascending precedence, and that order is also the
// order of installation. A classifier created in a datapath that isn't installed is merely stored,
// and installing the datapath later builds and installs its field entry; in an installed datapath
// this happens at creation. The datapath and classifier operations check the unit and that
// dsw_esw_ds_init has run, then take the unit's lock before they look up or change a record. The
// binding table is separate from the datapaths and need not name existing ones.
constexpr int kMaxDpid = 0x1fff;
// Bucket count: the bucket is the id modulo 256, so datapaths 44 and 300 share bucket 44.
constexpr int kHash = 256;
// Row 0 is reserved, so 255 bindings fit.
constexpr int kMibRows = 256;

// Datapath flags.
constexpr int DS_EGRESS = 0x1;
constexpr int DS_INGRESS = 0x2;

// Classifier flags.
constexpr uint32_t CF_DST_MAC = 0x1, CF_SRC_MAC = 0x2, CF_VLAN = 0x4, CF_ETHERTYPE = 0x8,
                   CF_IP_VERSION = 0x10, CF_IP_HDR_LEN = 0x20, CF_DSCP = 0x40,
                   CF_IP_PROTOCOL = 0x80, CF_SRC_IP = 0x100, CF_SRC_IP_MASK = 0x200,
                   CF_DST_IP = 0x400, CF_DST_IP_MASK = 0x800, CF_L4_SRC_MIN = 0x1000,
                   CF_L4_SRC_MAX = 0x2000, CF_L4_DST_MIN = 0x4000, CF_L4_DST_MAX = 0x8000,
                   CF_L4_SRC_PORT = 0x10000, CF_L4_SRC_MASK = 0x20000, CF_L4_DST_PORT = 0x40000,
                   CF_L4_DST_MASK = 0x80000, CF_PKT_FORMAT = 0x100000;

// In-profile flags.
constexpr uint32_t IN_PRIO_PKT_INT = 0x1, IN_PRIO_INT = 0x2, IN_TOS = 0x4, IN_COPY_CPU = 0x8,
                   IN_DROP = 0x10, IN_REDIRECT_A = 0x20, IN_MIRROR = 0x40, IN_COUNT = 0x80,
                   IN_PRIO_TOS = 0x100, IN_TOS_COPY = 0x200, IN_DSCP = 0x400, IN_REDIRECT_B = 0x800,
                   IN_DROP_CANCEL = 0x2000, IN_DROP_PREC = 0x4000, IN_REDIRECT_C = 0x8000,
                   IN_MODULE = 0x10000;

// Out-profile flags.
constexpr uint32_t OUT_COPY_CPU = 0x1, OUT_DROP = 0x2, OUT_DSCP = 0x4, OUT_DROP_PREC = 0x8,
                   OUT_DROP_CANCEL = 0x10;

// Field action numbers used here beyond those the field header names.
constexpr int kActPrioPktAndIntNew = 3, kActPrioPktAndIntTos = 4, kActPrioIntNew = 11,
              kActTosNew = 14, kActTosCopy = 15, kActDscpNew = 17, kActMirrorIngress = 31,
              kActDropPrecedence = 40, kActRpDropCancel = 42, kActRpDropPrecedence = 43,
              kActRpCopyToCpu = 44, kActRpDscpNew = 46;
constexpr uint32_t kCounterGreenNotGreen = 4;
constexpr uint32_t kMeterFlow = 1, kMeterCommitted = 2;
constexpr int kSchedWrr = 3;

// One classifier, both as the caller described it and as it stands in the chip. It is owned by its
// datapath's list and freed by _ds_classifier_delete.
struct ds_clfr_t {
    int dpid, cfid;
    // Set once the entry is installed and cleared when it is removed; a group and entry can exist
    // while this is 0.
    int installed;
    dsw_field_qset_t qset;
    // Field group and entry ids, 0 when there is none. The code relies on 0 not being a real id.
    int group, entry;
    // Range checker ids for the L4 port ranges, 0 when there is none.
    int src_range, dst_range;
    // Copied from the caller's record; it orders the list and is the priority of the field group.
    int precedence;
    // A private copy, which _ds_clfr_prepare edits, so its flags can differ from those the caller
    // passed.
    dsw_ds_clfr_t clfr;
    dsw_ds_inprofile_actn_t inprofile;
    dsw_ds_outprofile_actn_t outprofile;
    dsw_ds_nomatch_actn_t nomatch;
    ds_clfr_t *next, *prev;
};

// One datapath, linked in a hash bucket, with the classifiers it owns.
struct ds_dp_t {
    pbmp_t ports;
    int flags;
    int installed;
    // Head of the list sorted by ascending precedence; equal precedences stay in order of
    // creation.
    ds_clfr_t *clfrs;
    // A num_queues of 0 means that no scheduler was given.
    dsw_ds_scheduler_t scheduler;
    // Next classifier id to try; it starts at 1 and moves on even when the creation fails.
    int next_cfid;
    ds_dp_t *next;
    int dpid;
};

// One binding. Unused rows hold -1 in the three fields.
struct ds_mib_t {
    int dpid, cfid, value;
};

// The DiffServ state of one unit, created by the first dsw_esw_ds_init and cleared and reused by a
// later one.
struct ds_cntl_t {
    ds_dp_t *hash[kHash];
    sal_mutex_id lock;
    ds_mib_t *mib;
    // Number of bindings in use, which is also the index of the last used row because row 0 is
    // skipped.
    int mib_count;
    int mib_size;
    // Id of the user-defined qualifier shared by the unit's classifiers that match the IP version
    // or header length, 0 until the first of them needs it.
    int udf;
};

// A null pointer means that DiffServ is not initialised on the unit, which _ds_init_check reports
// as SOC_E_INIT.
ds_cntl_t *ds_control[DSW_MAX_NUM_UNITS];

// Holds the unit's lock for a scope. It reads ds_control[unit] without a test, so a successful
// _ds_init_check must come first.
struct Locked {
    explicit Locked(int unit) : m(ds_control[unit]->lock) { sal_mutex_take(m, -1); }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~Locked() noexcept(false) { sal_mutex_give(m); }
    // A copy would release the mutex twice.
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
    sal_mutex_id m;
};

bool has_field(int unit) {
    return soc_feature(unit, soc_feature_field) != 0;
}

// Must pass before SOC_CONTROL(unit) or ds_control[unit] is used, as the unit indexes both.
int unit_check(int unit) {
    if (unit < 0 || unit >= soc_ndev || unit >= DSW_MAX_NUM_UNITS || SOC_CONTROL(unit) == nullptr) {
        return SOC_E_UNIT;
    }
    return SOC_E_NONE;
}

// A unit with filter metering but no field processor passes too, which is why later code still
// asks has_field before it builds entries.
int _ds_init_check(int unit) {
    if (unit < 0 || unit >= DSW_MAX_NUM_UNITS || unit >= soc_ndev || SOC_CONTROL(unit) == nullptr)
        return SOC_E_UNIT;
    if (!has_field(unit) && !soc_feature(unit, soc_feature_filter_metering)) return SOC_E_UNAVAIL;
    if (ds_control[unit] == nullptr) return SOC_E_INIT;
    return SOC_E_NONE;
}

int common_check(int unit) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    return _ds_init_check(unit);
}

// Port 37, for example, is bit 5 of word 1.
bool pbmp_has(const pbmp_t &p, int port) {
    return ((p.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}
// Compares both words, so the bitmap is taken to cover ports 0 to 63.
bool pbmp_eq(const pbmp_t &a, const pbmp_t &b) {
    return a.pbits[0] == b.pbits[0] && a.pbits[1] == b.pbits[1];
}
int pbmp_count(const pbmp_t &p) {
    return __builtin_popcount(p.pbits[0]) + __builtin_popcount(p.pbits[1]);
}

// The ports a datapath may name. The same set decides in _ds_clfr_qualify_dov3 whether a datapath
// covers the whole unit and needs no port qualifier.
pbmp_t unit_ports(int unit) {
    return has_field(unit) ? SOC_INFO(unit).all.bitmap : SOC_INFO(unit).ether.bitmap;
}

// True when no bit lies outside the unit's ports; an empty set passes.
bool ports_ok(int unit, const pbmp_t &p) {
    const pbmp_t all = unit_ports(unit);
    return (p.pbits[0] & ~all.pbits[0]) == 0 && (p.pbits[1] & ~all.pbits[1]) == 0;
}

// -- Datapaths.

ds_dp_t *_dsw_dpid_find(int unit, int dpid) {
    // The id must already be known to be non-negative, or the remainder would index before the
    // table.
    for (ds_dp_t *dp = ds_control[unit]->hash[dpid % kHash]; dp != nullptr; dp = dp->next) {
        if (dp->dpid == dpid) return dp;
    }
    return nullptr;
}

// Doesn't look for a duplicate: the callers search for the id first, under the same lock.
ds_dp_t *_dpid_add(int unit, int dpid) {
    auto *dp = static_cast<ds_dp_t *>(sal_alloc(sizeof(ds_dp_t), "ds_dp"));
    if (dp == nullptr) return nullptr;
    std::memset(dp, 0, sizeof(*dp));
    dp->dpid = dpid;
    // A reference to the bucket itself, so that assigning head below changes the table.
    ds_dp_t *&head = ds_control[unit]->hash[dpid % kHash];
    dp->next = head;
    head = dp;
    return dp;
}

// A new datapath with its ports and flags and no classifiers yet; null when memory runs out.
ds_dp_t *_dpid_add_update(int unit, int dpid, int flags, pbmp_t ports) {
    ds_dp_t *dp = _dpid_add(unit, dpid);
    if (dp == nullptr) return nullptr;
    dp->ports = ports;
    dp->flags = flags;
    dp->installed = 0;
    dp->next_cfid = 1;
    return dp;
}

// Takes the datapath out of its bucket without freeing it, so the caller owns the record and its
// classifiers afterwards.
ds_dp_t *_dpid_unlink(int unit, int dpid) {
    // Walks the address of each link rather than the nodes, so the first node of a bucket needs no
    // special case.
    for (ds_dp_t **link = &ds_control[unit]->hash[dpid % kHash]; *link != nullptr;
         link = &(*link)->next) {
        if ((*link)->dpid == dpid) {
            ds_dp_t *dp = *link;
            *link = dp->next;
            return dp;
        }
    }
    return nullptr;
}

ds_clfr_t *_ds_clfr_find(ds_dp_t *dp, int cfid) {
    for (ds_clfr_t *c = dp->clfrs; c != nullptr; c = c->next) {
        if (c->cfid == cfid) return c;
    }
    return nullptr;
}

// -- Validation.

int _ds_clfr_validate(const dsw_ds_clfr_t *c) {
    // The minimum and maximum of an L4 port range must come together. _ds_clfr_prepare relies on
    // this and tests the minimum's flag alone.
    const uint32_t f = c->flags;
    // The negations turn each masked bit into 0 or 1; compared raw, 0x1000 and 0x2000 would differ
    // even with both set.
    if (!(f & CF_L4_SRC_MIN) != !(f & CF_L4_SRC_MAX)) return SOC_E_PARAM;
    if (!(f & CF_L4_DST_MIN) != !(f & CF_L4_DST_MAX)) return SOC_E_PARAM;
    return SOC_E_NONE;
}

bool both(uint32_t f, uint32_t a, uint32_t b) {
    return (f & a) && (f & b);
}

// Refuses pairs of actions that contradict each other: drop with cancelled drop, and two different
// sources for the same priority or TOS rewrite.
int _ds_inprofile_validate(const dsw_ds_inprofile_actn_t *a) {
    const uint32_t f = a->flags;
    if (both(f, IN_DROP, IN_DROP_CANCEL) || both(f, IN_PRIO_PKT_INT, IN_PRIO_TOS) ||
        both(f, IN_TOS, IN_TOS_COPY)) {
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

// A record that is supplied must have a rate. A stored rate of 0 can therefore stand for "no
// out-profile policy" in _ds_clfr_meter_dov3.
int _ds_outprofile_validate(const dsw_ds_outprofile_actn_t *a) {
    if (both(a->flags, OUT_DROP, OUT_DROP_CANCEL) || a->kbits_sec == 0) return SOC_E_PARAM;
    return SOC_E_NONE;
}

// Refuses two of the bit pairs that _ds_inprofile_validate refuses, 0x1 with 0x100 and 0x4 with
// 0x200.
int _ds_nomatch_validate(const dsw_ds_nomatch_actn_t *a) {
    if (both(a->flags, 0x1, 0x100) || both(a->flags, 0x4, 0x200)) return SOC_E_PARAM;
    return SOC_E_NONE;
}

// -- Classifier to field entry.

int post_ethertype_udf(int unit, int *udf) {
    // Sets up the qualifier at the first request and returns the cached id from then on, so one
    // serves the whole unit.
    ds_cntl_t *dc = ds_control[unit];
    if (dc->udf == 0) SOC_IF_ERROR_RETURN(_dsw_field_setup_post_ethertype_udf(unit, &dc->udf));
    *udf = dc->udf;
    return SOC_E_NONE;
}

// The qualifiers of a classifier: with eid 0 only into its qset, else through the qualify
// functions in the same order.
int _ds_clfr_qualify_dov3(int unit, const ds_dp_t *dp, ds_clfr_t *cf, int eid) {
    // The two passes must agree: a group is created from the qset of the first pass, and the
    // second sets values for those same qualifiers in its entry. A new qualifier therefore needs
    // both a use() and a guarded qualify call.
    dsw_field_qset_t &q = cf->qset;
    const dsw_ds_clfr_t &c = cf->clfr;
    const uint32_t f = c.flags;
    const bool qualify = eid != 0;
    auto use = [&](int qual) { field_qset_add(q, qual); };

    // A datapath over all of the unit's ports gets no port qualifier, since it would exclude
    // nothing.
    if (!pbmp_eq(dp->ports, unit_ports(unit))) {
        if (dp->flags & DS_EGRESS) {
            // The egress qualifier holds a single port, so a partial set of two or more egress
            // ports can't be expressed. The first pass already fails here, before a group is made.
            if (pbmp_count(dp->ports) != 1) return SOC_E_RESOURCE;
            // The loop ends because exactly one bit is known to be set.
            int port = 0;
            while (!pbmp_has(dp->ports, port)) ++port;
            use(dswFieldQualDstPortTgid);
            if (qualify) SOC_IF_ERROR_RETURN(dsw_field_qualify_DstPortTgid(unit, eid, port, 0x3f));
        } else {
            use(dswFieldQualInPorts);
            if (qualify)
                SOC_IF_ERROR_RETURN(dsw_field_qualify_InPorts(unit, eid, dp->ports, dp->ports));
        }
    }
    if (f & CF_PKT_FORMAT) {
        use(dswFieldQualPacketFormat);
        if (qualify)
            SOC_IF_ERROR_RETURN(
                dsw_field_qualify_PacketFormat(unit, eid, c.pkt_format, 0xffffffffu));
    }
    dsw_mac_t ones;
    // An all-ones mask compares the whole address; source and destination share it.
    std::memset(ones, 0xff, sizeof(ones));
    if (f & CF_DST_MAC) {
        use(dswFieldQualDstMac);
        dsw_mac_t m;
        std::memcpy(m, c.dst_mac, 6);
        if (qualify) SOC_IF_ERROR_RETURN(dsw_field_qualify_DstMac(unit, eid, m, ones));
    }
    if (f & CF_SRC_MAC) {
        use(dswFieldQualSrcMac);
        dsw_mac_t m;
        std::memcpy(m, c.src_mac, 6);
        if (qualify) SOC_IF_ERROR_RETURN(dsw_field_qualify_SrcMac(unit, eid, m, ones));
    }
    if (f & CF_VLAN) {
        use(dswFieldQualOuterVlan);
        if (qualify) SOC_IF_ERROR_RETURN(dsw_field_qualify_OuterVlan(unit, eid, c.vlan, 0xfff));
    }
    if (f & CF_ETHERTYPE) {
        use(dswFieldQualEtherType);
        if (qualify)
            SOC_IF_ERROR_RETURN(dsw_field_qualify_EtherType(unit, eid, c.ethertype, 0xffff));
    }
    if (f & (CF_IP_VERSION | CF_IP_HDR_LEN)) {
        // The IP version and header length share the first byte of the IP header, so one
        // user-defined qualifier covers both.
        int udf = 0;
        SOC_IF_ERROR_RETURN(post_ethertype_udf(unit, &udf));
        if (!qualify) {
            SOC_IF_ERROR_RETURN(dsw_field_qset_add_udf(unit, &q, udf));
        } else {
            uint8_t data[4] = {0, 0, 0, 0}, mask[4] = {0, 0, 0, 0};
            // Version 4 alone gives data 0x40 with mask 0xf0; with header length 5 as well it is
            // data 0x45 with mask 0xff. The other three bytes stay unmasked.
            if (f & CF_IP_VERSION) {
                data[0] |= uint8_t(c.ip_version << 4);
                mask[0] |= 0xf0;
            }
            if (f & CF_IP_HDR_LEN) {
                data[0] |= uint8_t(c.ip_hdr_len & 0x0f);
                mask[0] |= 0x0f;
            }
            SOC_IF_ERROR_RETURN(dsw_field_qualify_UserDefined(unit, eid, udf, data, mask));
            // The header length has no place in this chip's key.
            if (f & CF_IP_HDR_LEN) return SOC_E_RESOURCE;
        }
    }
    if (f & CF_DSCP) {
        use(dswFieldQualDSCP);
        if (qualify) SOC_IF_ERROR_RETURN(dsw_field_qualify_DSCP(unit, eid, c.dscp, 0x3f));
    }
    if (f & CF_IP_PROTOCOL) {
        use(dswFieldQualIpProtocol);
        if (qualify)
            SOC_IF_ERROR_RETURN(dsw_field_qualify_IpProtocol(unit, eid, c.ip_protocol, 0xff));
    }
    // A prefix length of 0 doesn't get here, because _ds_clfr_prepare has cleared the flag.
    if (f & CF_SRC_IP) {
        use(dswFieldQualSrcIp);
        if (qualify)
            SOC_IF_ERROR_RETURN(
                dsw_field_qualify_SrcIp(unit, eid, c.src_ip, dsw_ip_mask_create(c.src_ip_prefix)));
    }
    if (f & CF_DST_IP) {
        use(dswFieldQualDstIp);
        if (qualify)
            SOC_IF_ERROR_RETURN(
                dsw_field_qualify_DstIp(unit, eid, c.dst_ip, dsw_ip_mask_create(c.dst_ip_prefix)));
    }
    // An L4 port by value and mask, else by its range checker (none after a failed install).
    if (f & CF_L4_SRC_PORT) {
        // The value is used only together with its mask flag; without that flag the port value in
        // the record is ignored.
        if (f & CF_L4_SRC_MASK) {
            use(dswFieldQualL4SrcPort);
            if (qualify)
                SOC_IF_ERROR_RETURN(
                    dsw_field_qualify_L4SrcPort(unit, eid, c.l4_src_port, c.l4_src_port_mask));
        } else if (cf->src_range != 0) {
            use(dswFieldQualRangeCheck);
            if (qualify)
                SOC_IF_ERROR_RETURN(dsw_field_qualify_RangeCheck(unit, eid, cf->src_range, 0));
        }
    }
    if (f & CF_L4_DST_PORT) {
        if (f & CF_L4_DST_MASK) {
            use(dswFieldQualL4DstPort);
            if (qualify)
                SOC_IF_ERROR_RETURN(
                    dsw_field_qualify_L4DstPort(unit, eid, c.l4_dst_port, c.l4_dst_port_mask));
        } else if (cf->dst_range != 0) {
            use(dswFieldQualRangeCheck);
            if (qualify)
                SOC_IF_ERROR_RETURN(dsw_field_qualify_RangeCheck(unit, eid, cf->dst_range, 0));
        }
    }
    // Two of the redirect actions also narrow the match, by the bit of value 4 in the packet
    // resolution: set for IN_REDIRECT_A, clear for IN_REDIRECT_B. IN_REDIRECT_C adds no condition.
    const uint32_t in = cf->inprofile.flags;
    if (in & IN_REDIRECT_A) {
        use(dswFieldQualPacketRes);
        if (qualify) SOC_IF_ERROR_RETURN(dsw_field_qualify_PacketRes(unit, eid, 4, 4));
    }
    if (in & IN_REDIRECT_B) {
        use(dswFieldQualPacketRes);
        if (qualify) SOC_IF_ERROR_RETURN(dsw_field_qualify_PacketRes(unit, eid, 0, 4));
    }
    return SOC_E_NONE;
}

// Shortens the action calls below; an action without parameters passes 0 for both.
int action(int unit, int eid, int act, uint32_t p0 = 0, uint32_t p1 = 0) {
    return dsw_field_action_add(unit, eid, act, p0, p1);
}

// The mirror-to port of the first Ethernet port that mirrors.
int mirror_dest(int unit, int *mod, int *port) {
    // Asks port by port, so mod and port are overwritten on the way and are meaningful only when
    // SOC_E_NONE is returned. If no Ethernet port mirrors, the result is SOC_E_INTERNAL and the
    // classifier fails.
    const pbmp_t ether = SOC_INFO(unit).ether.bitmap;
    for (int p = 0; p < 64; ++p) {
        if (!pbmp_has(ether, p)) continue;
        uint32_t flags = 0;
        SOC_IF_ERROR_RETURN(dsw_mirror_port_get(unit, p, mod, port, &flags));
        if (flags & 1u) return SOC_E_NONE;
    }
    return SOC_E_INTERNAL;
}

// Adds one field action per flag and stops at the first error. Actions added before the error stay
// on the entry; during a pre-install the caller then destroys the entry.
int _ds_clfr_in_profile_action_dov3(int unit, const ds_clfr_t *cf, int eid) {
    soc_cm_debug(DK_CM_VERBOSE, "_ds_clfr_in_profile_action_dov3: dpid=%d cfid=%d\n", cf->dpid,
                 cf->cfid);
    const dsw_ds_inprofile_actn_t &a = cf->inprofile;
    const uint32_t f = a.flags;
    if (f & IN_PRIO_PKT_INT)
        SOC_IF_ERROR_RETURN(action(unit, eid, kActPrioPktAndIntNew, a.priority));
    if (f & IN_PRIO_INT) SOC_IF_ERROR_RETURN(action(unit, eid, kActPrioIntNew, a.priority));
    if (f & IN_TOS) SOC_IF_ERROR_RETURN(action(unit, eid, kActTosNew, a.tos));
    if (f & IN_COPY_CPU) SOC_IF_ERROR_RETURN(action(unit, eid, dswFieldActionCopyToCpu));
    if (f & IN_DROP) SOC_IF_ERROR_RETURN(action(unit, eid, dswFieldActionDrop));
    if (f & IN_MIRROR) {
        int mod = 0, port = 0;
        // The destination is looked up when the action is built, so a later change of the mirror
        // port reaches the entry only when its actions are built again.
        SOC_IF_ERROR_RETURN(mirror_dest(unit, &mod, &port));
        SOC_IF_ERROR_RETURN(action(unit, eid, kActMirrorIngress, uint32_t(mod), uint32_t(port)));
    }
    if (f & IN_COUNT) {
        const int rv = dsw_field_counter_create(unit, eid);
        // On a reinstall the entry can still have its counter, so SOC_E_EXISTS counts as success.
        if (rv < 0 && rv != SOC_E_EXISTS) return rv;
        SOC_IF_ERROR_RETURN(action(unit, eid, dswFieldActionUpdateCounter, kCounterGreenNotGreen));
    }
    if (f & IN_PRIO_TOS) SOC_IF_ERROR_RETURN(action(unit, eid, kActPrioPktAndIntTos));
    if (f & IN_TOS_COPY) SOC_IF_ERROR_RETURN(action(unit, eid, kActTosCopy));
    if (f & IN_DSCP) SOC_IF_ERROR_RETURN(action(unit, eid, kActDscpNew, uint32_t(a.dscp)));
    if (f & IN_DROP_CANCEL) SOC_IF_ERROR_RETURN(action(unit, eid, dswFieldActionDropCancel));
    if (f & IN_DROP_PREC) SOC_IF_ERROR_RETURN(action(unit, eid, kActDropPrecedence, 3));
    if (f & (IN_REDIRECT_A | IN_REDIRECT_B | IN_REDIRECT_C)) {
        int mod = a.module;
        // Without an explicit module the redirect goes to a port of the unit's own module.
        if (!(f & IN_MODULE)) SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &mod));
        SOC_IF_ERROR_RETURN(
            action(unit, eid, dswFieldActionRedirectPort, uint32_t(mod), uint32_t(a.port)));
    }
    return SOC_E_NONE;
}

// Creates and programs the entry's meter from the out-profile rate and burst.
int _ds_clfr_meter_dov3(int unit, const ds_clfr_t *cf, int eid) {
    const dsw_ds_outprofile_actn_t &a = cf->outprofile;
    // A zero rate comes from a record that was not supplied or was cleared by an update, so no
    // meter is wanted.
    if (a.kbits_sec == 0) return SOC_E_NONE;
    int rv = dsw_field_meter_create(unit, eid);
    // A reinstall can find the meter already there; it is then configured and set again with the
    // current rate.
    if (rv == SOC_E_EXISTS) rv = SOC_E_NONE;
    if (rv >= 0) rv = action(unit, eid, dswFieldActionMeterConfig, kMeterFlow, kMeterCommitted);
    if (rv >= 0)
        rv = dsw_field_meter_set(unit, eid, int(kMeterCommitted), a.kbits_sec, a.kbits_burst);
    if (rv < 0) {
        // A half-configured meter is not left on the entry.
        dsw_field_meter_destroy(unit, eid);
        return rv;
    }
    return SOC_E_NONE;
}

int _ds_clfr_out_profile_action_dov3(int unit, const ds_clfr_t *cf, int eid) {
    soc_cm_debug(DK_CM_VERBOSE, "_ds_clfr_out_profile_action_dov3: dpid=%d cfid=%d\n", cf->dpid,
                 cf->cfid);
    // The meter comes first, as it decides which packets the actions below apply to. Without a
    // policy the flags are 0 too, and the function adds nothing.
    SOC_IF_ERROR_RETURN(_ds_clfr_meter_dov3(unit, cf, eid));
    const dsw_ds_outprofile_actn_t &a = cf->outprofile;
    const uint32_t f = a.flags;
    if (f & OUT_COPY_CPU) SOC_IF_ERROR_RETURN(action(unit, eid, kActRpCopyToCpu));
    if (f & OUT_DROP) SOC_IF_ERROR_RETURN(action(unit, eid, dswFieldActionRpDrop));
    if (f & OUT_DSCP) SOC_IF_ERROR_RETURN(action(unit, eid, kActRpDscpNew, uint32_t(a.dscp)));
    if (f & OUT_DROP_CANCEL) SOC_IF_ERROR_RETURN(action(unit, eid, kActRpDropCancel));
    if (f & OUT_DROP_PREC) SOC_IF_ERROR_RETURN(action(unit, eid, kActRpDropPrecedence, 3));
    return SOC_E_NONE;
}

// Builds the group and entry in software order: qualifier set, group, entry, values, in-profile
// and out-profile actions. The entry takes effect through _ds_classifier_install_dov3. On failure
// whatever was made is undone and both ids are 0 again, so a later attempt starts afresh.
int _ds_classifier_pre_install_dov3(int unit, const ds_dp_t *dp, ds_clfr_t *cf) {
    // Already built, so a second call is harmless.
    if (cf->group != 0 || cf->entry != 0) return SOC_E_NONE;
    soc_cm_debug(DK_CM_VERBOSE, "_ds_classifier_pre_install_dov3: dpid=%d cfid=%d\n", cf->dpid,
                 cf->cfid);
    // An earlier failed attempt may have left qualifiers in the set.
    std::memset(&cf->qset, 0, sizeof(cf->qset));
    SOC_IF_ERROR_RETURN(_ds_clfr_qualify_dov3(unit, dp, cf, 0));
    // The group needs its complete qualifier set at creation, hence the pass with entry id 0
    // beforehand. The classifier's precedence becomes the group's priority.
    int rv = dsw_field_group_create(unit, cf->qset, cf->precedence, &cf->group);
    if (rv < 0) {
        cf->group = 0;
        return rv;
    }
    rv = dsw_field_entry_create(unit, cf->group, &cf->entry);
    if (rv < 0) {
        dsw_field_group_destroy(unit, cf->group);
        cf->group = cf->entry = 0;
        return rv;
    }
    // Second pass, now writing the match values into the entry.
    rv = _ds_clfr_qualify_dov3(unit, dp, cf, cf->entry);
    if (rv >= 0) rv = _ds_clfr_in_profile_action_dov3(unit, cf, cf->entry);
    if (rv >= 0 && cf->nomatch.flags != 0) rv = SOC_E_INTERNAL;  // no no-match rules here
    if (rv >= 0) rv = _ds_clfr_out_profile_action_dov3(unit, cf, cf->entry);
    if (rv < 0) {
        soc_cm_debug(DK_CM_VERBOSE, "_ds_classifier_pre_install_dov3: dpid=%d cfid=%d %s\n",
                     cf->dpid, cf->cfid, _shr_errmsg_text(rv));
        // The entry goes before the group that contains it.
        dsw_field_entry_destroy(unit, cf->entry);
        dsw_field_group_destroy(unit, cf->group);
        cf->group = cf->entry = 0;
        return rv;
    }
    return SOC_E_NONE;
}

// Needs a successful pre-install, since it uses cf->entry. The installed flag is set only after
// the field processor has accepted the entry.
int _ds_classifier_install_dov3(int unit, ds_clfr_t *cf) {
    soc_cm_debug(DK_CM_VERBOSE, "_ds_classifier_install_dov3: dpid=%d cfid=%d\n", cf->dpid,
                 cf->cfid);
    SOC_IF_ERROR_RETURN(dsw_field_entry_install(unit, cf->entry));
    cf->installed = 1;
    return SOC_E_NONE;
}

// Takes the entry out of operation but keeps it and its group, so _ds_classifier_install_dov3 can
// bring it back without rebuilding.
int _ds_classifier_uninstall_dov3(int unit, ds_clfr_t *cf) {
    if (!cf->installed) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(dsw_field_entry_remove(unit, cf->entry));
    cf->installed = 0;
    return SOC_E_NONE;
}

// The classifier out of the chip: entry and group destroyed, its range checkers too when
// `ranges` is set (a delete); a failed datapath install keeps them for a later install.
int _ds_classifier_remove_dov3(int unit, ds_clfr_t *cf, bool ranges) {
    // Carries on through errors so that every id is cleared; the result reports only the removal
    // of an installed entry. Since ids of 0 are skipped, it also suits a classifier that was only
    // partly built.
    int rv = SOC_E_NONE;
    if (cf->installed) rv = dsw_field_entry_remove(unit, cf->entry);
    if (cf->entry != 0) dsw_field_entry_destroy(unit, cf->entry);
    if (cf->group != 0) dsw_field_group_destroy(unit, cf->group);
    cf->entry = cf->group = 0;
    // Last, because the entry may refer to the checkers until it is destroyed.
    if (ranges) {
        if (cf->src_range != 0) dsw_field_range_destroy(unit, cf->src_range);
        if (cf->dst_range != 0) dsw_field_range_destroy(unit, cf->dst_range);
        cf->src_range = cf->dst_range = 0;
    }
    cf->installed = 0;
    return rv;
}

// Rebuilds the actions of an installed entry from the stored profiles. The qualifiers stay as the
// pre-install set them, and the final call applies the changed entry.
int _ds_classifier_reinstall_dov3(int unit, ds_clfr_t *cf) {
    soc_cm_debug(DK_CM_VERBOSE, "_ds_classifier_reinstall_dov3: dpid=%d cfid=%d\n", cf->dpid,
                 cf->cfid);
    SOC_IF_ERROR_RETURN(dsw_field_action_remove_all(unit, cf->entry));
    SOC_IF_ERROR_RETURN(_ds_clfr_in_profile_action_dov3(unit, cf, cf->entry));
    SOC_IF_ERROR_RETURN(_ds_clfr_out_profile_action_dov3(unit, cf, cf->entry));
    return dsw_field_entry_reinstall(unit, cf->entry);
}

// A new classifier (not yet in the list) into an installed datapath: those of greater
// precedence leave the chip and come back after it.
int _ds_classifier_insert_dov3(int unit, ds_dp_t *dp, ds_clfr_t *cf) {
    if (!has_field(unit)) return SOC_E_UNAVAIL;
    // Done before any neighbour is touched, so a classifier that can't be built leaves the others
    // running.
    SOC_IF_ERROR_RETURN(_ds_classifier_pre_install_dov3(unit, dp, cf));
    // First classifier of greater precedence; equal ones stay ahead of the new one, the same rule
    // as in clfr_link. With 10, 20 and 30 in place and a new 20, only the 30 has to leave and
    // return.
    ds_clfr_t *c = dp->clfrs;
    while (c != nullptr && c->precedence <= cf->precedence) c = c->next;
    // Nothing comes after the new classifier, so it is simply installed.
    if (c == nullptr) return _ds_classifier_install_dov3(unit, cf);
    ds_clfr_t *last = c;
    while (last->next != nullptr) last = last->next;
    // Uninstalls from the tail back to c, the reverse of the order of installation. The loop must
    // stop at c, as the ones before it stay installed.
    for (ds_clfr_t *u = last;; u = u->prev) {
        SOC_IF_ERROR_RETURN(_ds_classifier_uninstall_dov3(unit, u));
        if (u == c) break;
    }
    int rv = _ds_classifier_install_dov3(unit, cf);
    // The removed ones return in ascending order even if the new classifier failed, so its error
    // doesn't take them out of service. The first error is the one reported.
    for (ds_clfr_t *i = c; i != nullptr; i = i->next) {
        const int r = _ds_classifier_install_dov3(unit, i);
        if (rv >= 0 && r < 0) rv = r;
    }
    return rv;
}

// Inserts after those of lower or equal precedence. Datapath installation and
// _ds_classifier_insert_dov3 rely on this order.
void clfr_link(ds_dp_t *dp, ds_clfr_t *cf) {
    ds_clfr_t *prev = nullptr, *c = dp->clfrs;
    while (c != nullptr && c->precedence <= cf->precedence) {
        prev = c;
        c = c->next;
    }
    cf->prev = prev;
    cf->next = c;
    if (c != nullptr) c->prev = cf;
    if (prev != nullptr) {
        prev->next = cf;
    } else {
        // No predecessor means that the new classifier becomes the head.
        dp->clfrs = cf;
    }
}

// Unlinks only; the caller frees the record.
void clfr_unlink(ds_dp_t *dp, ds_clfr_t *cf) {
    if (cf->prev != nullptr) {
        cf->prev->next = cf->next;
    } else {
        dp->clfrs = cf->next;
    }
    if (cf->next != nullptr) cf->next->prev = cf->prev;
}

// Port ranges become range checkers; IPv4-only rewrites match IPv4 frames only.
int _ds_clfr_prepare(int unit, ds_clfr_t *cf) {
    // Works on the classifier's own copy, so the caller's record keeps its flags.
    dsw_ds_clfr_t &c = cf->clfr;
    // Ethertype 0x0800 with version 4 is added only when the caller gave no ethertype; a given one
    // is kept as it is.
    if ((cf->inprofile.flags & (IN_TOS | IN_DSCP)) && !(c.flags & CF_ETHERTYPE)) {
        c.flags |= CF_ETHERTYPE | CF_IP_VERSION;
        c.ethertype = 0x0800;
        c.ip_version = 4;
    }
    // A prefix of length 0 matches any address, so the qualifier is dropped instead of taking room
    // in the key.
    if ((c.flags & CF_SRC_IP) && c.src_ip_prefix == 0) c.flags &= ~(CF_SRC_IP | CF_SRC_IP_MASK);
    if ((c.flags & CF_DST_IP) && c.dst_ip_prefix == 0) c.flags &= ~(CF_DST_IP | CF_DST_IP_MASK);
    // _ds_clfr_validate has made sure that the maximum is present too.
    if (c.flags & CF_L4_SRC_MIN) {
        c.flags &= ~(CF_L4_SRC_MIN | CF_L4_SRC_MAX);
        // The checker's id is kept in the classifier. If the second range fails,
        // _ds_classifier_create gives back the first through _ds_classifier_remove_dov3.
        if (has_field(unit))
            SOC_IF_ERROR_RETURN(dsw_field_range_create(unit, &cf->src_range, 1, c.l4_src_port_min,
                                                       c.l4_src_port_max));
    }
    if (c.flags & CF_L4_DST_MIN) {
        c.flags &= ~(CF_L4_DST_MIN | CF_L4_DST_MAX);
        if (has_field(unit))
            SOC_IF_ERROR_RETURN(dsw_field_range_create(unit, &cf->dst_range, 2, c.l4_dst_port_min,
                                                       c.l4_dst_port_max));
    }
    return SOC_E_NONE;
}

// Shared by both public create calls, with the lock held and the id known to be free. The
// classifier record is required and the three action records are optional; a null one is stored as
// zeros, meaning no actions.
int _ds_classifier_create(int unit, ds_dp_t *dp, const dsw_ds_clfr_t *clfr,
                          const dsw_ds_inprofile_actn_t *in, const dsw_ds_outprofile_actn_t *out,
                          const dsw_ds_nomatch_actn_t *nm, int cfid) {
    if (clfr == nullptr) return SOC_E_PARAM;
    // The records are checked before anything is allocated, so a refusal here has nothing to undo.
    SOC_IF_ERROR_RETURN(_ds_clfr_validate(clfr));
    if (in != nullptr) SOC_IF_ERROR_RETURN(_ds_inprofile_validate(in));
    if (out != nullptr) SOC_IF_ERROR_RETURN(_ds_outprofile_validate(out));
    if (nm != nullptr) SOC_IF_ERROR_RETURN(_ds_nomatch_validate(nm));
    auto *cf = static_cast<ds_clfr_t *>(sal_alloc(sizeof(ds_clfr_t), "DIFFSERV"));
    if (cf == nullptr) return SOC_E_MEMORY;
    std::memset(cf, 0, sizeof(*cf));
    cf->clfr = *clfr;
    if (in != nullptr) cf->inprofile = *in;
    if (out != nullptr) cf->outprofile = *out;
    if (nm != nullptr) cf->nomatch = *nm;
    cf->precedence = clfr->precedence;
    int rv = _ds_clfr_prepare(unit, cf);
    cf->dpid = dp->dpid;
    cf->cfid = cfid;
    if (rv >= 0) {
        soc_cm_debug(DK_CM_VERBOSE, "ds_classifier_create: dpid=%d cfid=%d\n", cf->dpid, cf->cfid);
        // In a datapath that isn't installed the classifier is only stored, and errors of the
        // field processor then show up at dsw_esw_ds_datapath_install.
        if (dp->installed) rv = _ds_classifier_insert_dov3(unit, dp, cf);
    }
    if (rv < 0) {
        // Also gives back range checkers, which exist even when the datapath isn't installed.
        _ds_classifier_remove_dov3(unit, cf, true);
        sal_free(cf);
        return rv;
    }
    // Linked only on success. _ds_classifier_insert_dov3 walked the list without the new
    // classifier, so linking it earlier would break that walk.
    clfr_link(dp, cf);
    return SOC_E_NONE;
}

// Chip resources first, then the list, then the memory, since the first two steps still read the
// record. A failed removal from the chip doesn't keep the record alive.
void _ds_classifier_delete(int unit, ds_dp_t *dp, ds_clfr_t *cf) {
    if (has_field(unit)) _ds_classifier_remove_dov3(unit, cf, true);
    clfr_unlink(dp, cf);
    sal_free(cf);
}

// Only an egress datapath can drive the queues. The call takes a unit and no ports, so the weights
// aren't limited to the datapath's ports.
int _ds_scheduler_apply(int unit, const ds_dp_t *dp) {
    if (!(dp->flags & DS_EGRESS)) return SOC_E_PARAM;
    return dsw_cosq_sched_set(unit, kSchedWrr, dp->scheduler.weights, 0);
}

// Upper limit for the number of queues in a scheduler.
int num_cos(int unit) {
    return SOC_CONTROL(unit)->chip_driver->num_cos;
}

// -- The binding table: rows 1 to count sorted by (dpid, cfid) as unsigned numbers.

bool key_less(int d1, int c1, int d2, int c2) {
    // Compares the datapath first and the classifier second, so (2,9) comes before (3,1). As
    // unsigned numbers the -1 of an empty row is the largest value.
    if (uint32_t(d1) != uint32_t(d2)) return uint32_t(d1) < uint32_t(d2);
    return uint32_t(c1) < uint32_t(c2);
}

int _ds_mib_init(ds_cntl_t *dc) {
    // The table is made by the first bind; later calls find it and do nothing.
    if (dc->mib != nullptr) return SOC_E_NONE;
    auto *rows = static_cast<ds_mib_t *>(sal_alloc(sizeof(ds_mib_t) * kMibRows, "ds_mib"));
    if (rows == nullptr) return SOC_E_MEMORY;
    // Bytes of 0xff make every field -1, the mark of an unused row.
    std::memset(rows, 0xff, sizeof(ds_mib_t) * kMibRows);
    // Row 0 is never handed out, which lets _ds_mib_find return 0 for "not found".
    rows[0] = {0, 0, 0};
    dc->mib = rows;
    dc->mib_count = 0;
    dc->mib_size = kMibRows;
    return SOC_E_NONE;
}

// The row of a key, or 0.
int _ds_mib_find(const ds_cntl_t *dc, int dpid, int cfid) {
    // Before the first bind there is no table, and so no binding.
    if (dc->mib == nullptr) return 0;
    // Binary search over the used rows. With (1,1), (1,5) and (2,0) in rows 1 to 3, a search for
    // (2,0) looks at row 2, moves low to 3 and finds it there.
    int low = 1, high = dc->mib_count;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const ds_mib_t &r = dc->mib[mid];
        if (key_less(r.dpid, r.cfid, dpid, cfid)) {
            low = mid + 1;
        } else if (key_less(dpid, cfid, r.dpid, r.cfid)) {
            high = mid - 1;
        } else {
            return mid;
        }
    }
    return 0;
}

// The key must not be in the table yet; the bind call searches first. Returns the new row, which
// is at least 1, or SOC_E_FULL.
int _ds_mib_insert(ds_cntl_t *dc, int dpid, int cfid, int value) {
    // Row 0 takes one place: with 256 rows the table is full at a count of 255.
    if (dc->mib_count >= dc->mib_size - 1) return SOC_E_FULL;
    int at = dc->mib_count + 1;
    // Moves larger keys up one row to keep the table sorted. Inserting (1,5) into (1,1), (2,0)
    // moves (2,0) to row 3 and returns row 2. A row number is thus valid only until the next
    // insert or delete.
    while (at > 1 && key_less(dpid, cfid, dc->mib[at - 1].dpid, dc->mib[at - 1].cfid)) {
        dc->mib[at] = dc->mib[at - 1];
        --at;
    }
    dc->mib[at] = {dpid, cfid, value};
    dc->mib_count++;
    return at;
}

void _ds_mib_delete(ds_cntl_t *dc, int row) {
    // Closes the gap by moving the later rows down, then marks the freed last row as unused.
    for (int r = row; r < dc->mib_count; ++r) dc->mib[r] = dc->mib[r + 1];
    dc->mib[dc->mib_count] = {-1, -1, -1};
    dc->mib_count--;
}

// The pair (0,0) is refused because it is the key stored in the reserved row 0.
int mib_key_check(int dpid, int cfid) {
    if (cfid < 0 || cfid > kMaxDpid) return SOC_E_BADID;
    if (dpid == 0 && cfid == 0) return SOC_E_PARAM;
    return SOC_E_NONE;
}

// The head of the operations on a datapath: unit check, the operation's trace, the DiffServ
// check and the datapath id's range.
int op_check(int unit, const char *op, int dpid, bool with_cfid = false, int cfid = 0) {
    // The unit is checked before the trace and DiffServ after it, so a call on an uninitialised
    // unit is still traced.
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (with_cfid) {
        soc_cm_debug(DK_CM_VERBOSE, "%s: dpid=%d cfid=%d\n", op, dpid, cfid);
    } else {
        soc_cm_debug(DK_CM_VERBOSE, "%s: dpid=%d\n", op, dpid);
    }
    SOC_IF_ERROR_RETURN(_ds_init_check(unit));
    return dpid < 0 || dpid > kMaxDpid ? SOC_E_BADID : SOC_E_NONE;
}

// The classifier of a datapath (the lock held), or none.
ds_clfr_t *clfr_get(int unit, int dpid, int cfid, ds_dp_t **dpp) {
    // The datapath is handed back even when the classifier isn't found, and is null when the
    // datapath itself is missing.
    ds_dp_t *dp = _dsw_dpid_find(unit, dpid);
    if (dpp != nullptr) *dpp = dp;
    return dp != nullptr ? _ds_clfr_find(dp, cfid) : nullptr;
}

}  // namespace

// Sets up DiffServ on a unit, or resets it when it is already set up: datapaths, bindings and the
// lock are then discarded and the control record is reused.
int dsw_esw_ds_init(int unit) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (!has_field(unit) && !soc_feature(unit, soc_feature_filter_metering)) return SOC_E_UNAVAIL;
    ds_cntl_t *dc = ds_control[unit];
    if (dc == nullptr) {
        dc = static_cast<ds_cntl_t *>(sal_alloc(sizeof(ds_cntl_t), "DIFFSERV"));
        if (dc == nullptr) return SOC_E_MEMORY;
        std::memset(dc, 0, sizeof(*dc));
        ds_control[unit] = dc;
    } else {
        // Each pass deletes one datapath per occupied bucket, and the passes repeat until one
        // finds nothing. Three datapaths in the same bucket take three passes and a last empty
        // one.
        for (bool found = true; found;) {
            found = false;
            for (int h = 0; h < kHash; ++h) {
                if (dc->hash[h] == nullptr) continue;
                found = true;
                // Copied first, because the deletion frees the record that holds the id.
                const int dpid = dc->hash[h]->dpid;
                SOC_IF_ERROR_RETURN(dsw_ds_datapath_delete(unit, dpid));
            }
        }
        // The lock is destroyed after the datapaths, whose deletion takes it.
        if (dc->mib != nullptr) sal_free(dc->mib);
        if (dc->lock != nullptr) sal_mutex_destroy(dc->lock);
    }
    // Also forgets the user-defined qualifier's id, so the next classifier that needs it asks for
    // it again.
    std::memset(dc, 0, sizeof(*dc));
    dc->lock = sal_mutex_create("DS_MUTEX");
    if (dc->lock == nullptr) {
        // Without a lock the unit must count as uninitialised, so the record is freed and the
        // pointer cleared.
        sal_free(dc);
        ds_control[unit] = nullptr;
        return SOC_E_MEMORY;
    }
    return SOC_E_NONE;
}

// Picks the lowest free datapath id, starting at 0, and writes it to dpid on success only.
int dsw_esw_ds_datapath_create(int unit, uint32_t flags, pbmp_t ports, int *dpid) {
    SOC_IF_ERROR_RETURN(common_check(unit));
    if (!ports_ok(unit, ports) || dpid == nullptr) return SOC_E_PARAM;
    // Remains the result when all 8192 ids are in use.
    int rv = SOC_E_RESOURCE;
    {
        Locked lock(unit);
        // Search and insertion happen under one lock, so two callers can't be given the same id.
        for (int id = 0; id <= kMaxDpid; ++id) {
            if (_dsw_dpid_find(unit, id) != nullptr) continue;
            if (_dpid_add_update(unit, id, int(flags), ports) == nullptr) {
                rv = SOC_E_MEMORY;
            } else {
                *dpid = id;
                rv = SOC_E_NONE;
            }
            break;
        }
    }
    if (rv >= 0) soc_cm_debug(DK_CM_VERBOSE, "dsw_ds_datapath_create: dpid=%d\n", *dpid);
    return rv;
}

// As above but with the caller's id; an id in use gives SOC_E_EXISTS and leaves the existing
// datapath unchanged.
int dsw_esw_ds_datapath_create_id(int unit, uint32_t flags, pbmp_t ports, int dpid) {
    SOC_IF_ERROR_RETURN(common_check(unit));
    if (dpid < 0 || dpid > kMaxDpid) return SOC_E_BADID;
    if (!ports_ok(unit, ports)) return SOC_E_PARAM;
    int rv = SOC_E_NONE;
    {
        Locked lock(unit);
        if (_dsw_dpid_find(unit, dpid) != nullptr) {
            rv = SOC_E_EXISTS;
        } else if (_dpid_add_update(unit, dpid, int(flags), ports) == nullptr) {
            rv = SOC_E_MEMORY;
        }
    }
    soc_cm_debug(DK_CM_VERBOSE, "dsw_ds_datapath_create_id: dpid=%d\n", dpid);
    return rv;
}

int dsw_esw_ds_datapath_delete(int unit, int dpid) {
    const int rv = op_check(unit, "dsw_ds_datapath_delete", dpid);
    // An id outside the range is reported like one that doesn't exist.
    if (rv < 0) return rv == SOC_E_BADID ? SOC_E_NOT_FOUND : rv;
    Locked lock(unit);
    // Out of the hash table first, so the id is free again before its classifiers are taken down.
    ds_dp_t *dp = _dpid_unlink(unit, dpid);
    if (dp == nullptr) return SOC_E_NOT_FOUND;
    // Deletes from the tail, greatest precedence first, the reverse of installation. Each deletion
    // unlinks its classifier, which is what ends the loop.
    while (dp->clfrs != nullptr) {
        ds_clfr_t *last = dp->clfrs;
        while (last->next != nullptr) last = last->next;
        _ds_classifier_delete(unit, dp, last);
    }
    sal_free(dp);
    return SOC_E_NONE;
}

int dsw_esw_ds_datapath_install(int unit, int dpid) {
    SOC_IF_ERROR_RETURN(op_check(unit, "dsw_ds_datapath_install", dpid));
    Locked lock(unit);
    ds_dp_t *dp = _dsw_dpid_find(unit, dpid);
    if (dp == nullptr) return SOC_E_BADID;
    // Installing twice is accepted and changes nothing.
    if (dp->installed) return SOC_E_NONE;
    // List order is ascending precedence, so the entries are installed in that order too.
    for (ds_clfr_t *cf = dp->clfrs; cf != nullptr; cf = cf->next) {
        // Without a field processor a datapath can be installed only while it has no classifiers.
        int rv = has_field(unit) ? _ds_classifier_pre_install_dov3(unit, dp, cf) : SOC_E_INTERNAL;
        if (rv >= 0) rv = _ds_classifier_install_dov3(unit, cf);
        if (rv < 0) {
            // The failing classifier and those before it leave the chip; their range checkers
            // stay for a later install.
            for (ds_clfr_t *r = cf; r != nullptr; r = r->prev)
                _ds_classifier_remove_dov3(unit, r, false);
            return rv;
        }
    }
    if (dp->scheduler.num_queues != 0) _ds_scheduler_apply(unit, dp);
    // Set last, after every classifier is in. From here on new classifiers go straight into the
    // chip and scheduler changes apply at once.
    dp->installed = 1;
    return SOC_E_NONE;
}

// Stores the scheduler in the datapath. In one not yet installed it takes effect at installation.
int dsw_esw_ds_scheduler_add(int unit, int dpid, dsw_ds_scheduler_t *scheduler) {
    SOC_IF_ERROR_RETURN(op_check(unit, "dsw_ds_scheduler_add", dpid));
    Locked lock(unit);
    ds_dp_t *dp = _dsw_dpid_find(unit, dpid);
    if (dp == nullptr) return SOC_E_BADID;
    // A count of 0 is accepted and means that installation leaves the queues alone.
    if (scheduler == nullptr || scheduler->num_queues > num_cos(unit) ||
        scheduler->num_queues < 0) {
        return SOC_E_PARAM;
    }
    if (dp->flags & DS_INGRESS) return SOC_E_PARAM;
    dp->scheduler = *scheduler;
    return dp->installed ? _ds_scheduler_apply(unit, dp) : SOC_E_NONE;
}

int dsw_esw_ds_classifier_create(int unit, int dpid, dsw_ds_clfr_t *clfr,
                                 dsw_ds_inprofile_actn_t *inp_actn,
                                 dsw_ds_outprofile_actn_t *outp_actn,
                                 dsw_ds_nomatch_actn_t *nm_actn, int *cfid) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    // Checked before the lock is taken and before anything is created, as the new id could not be
    // returned otherwise.
    if (cfid == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(_ds_init_check(unit));
    if (dpid < 0 || dpid > kMaxDpid) return SOC_E_BADID;
    Locked lock(unit);
    ds_dp_t *dp = _dsw_dpid_find(unit, dpid);
    if (dp == nullptr) return SOC_E_BADID;
    // Skips ids taken through dsw_esw_ds_classifier_create_id. With next_cfid at 1 and ids 1 and 2
    // in use, the result is 3 and the next try starts at 4.
    for (int tried = 0; tried < 65536; ++tried) {
        const int id = dp->next_cfid++;
        if (_ds_clfr_find(dp, id) != nullptr) continue;
        const int rv = _ds_classifier_create(unit, dp, clfr, inp_actn, outp_actn, nm_actn, id);
        if (rv >= 0) *cfid = id;
        // The first free id settles the call: an error in the creation is returned, and no further
        // id is tried.
        return rv;
    }
    return SOC_E_RESOURCE;
}

int dsw_esw_ds_classifier_create_id(int unit, int dpid, dsw_ds_clfr_t *clfr,
                                    dsw_ds_inprofile_actn_t *inp_actn,
                                    dsw_ds_outprofile_actn_t *outp_actn,
                                    dsw_ds_nomatch_actn_t *nm_actn, int cfid) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    SOC_IF_ERROR_RETURN(_ds_init_check(unit));
    if (dpid < 0 || dpid > kMaxDpid) return SOC_E_BADID;
    Locked lock(unit);
    ds_dp_t *dp = _dsw_dpid_find(unit, dpid);
    if (dp == nullptr) return SOC_E_BADID;
    // Must be tested here, because _ds_classifier_create doesn't look for duplicates.
    if (_ds_clfr_find(dp, cfid) != nullptr) return SOC_E_EXISTS;
    return _ds_classifier_create(unit, dp, clfr, inp_actn, outp_actn, nm_actn, cfid);
}

// Replaces the stored profiles chosen by flags, bit 0x1 for in-profile and 0x2 for out-profile. A
// null record with its bit set clears that profile; without its bit a record is ignored.
int dsw_esw_ds_classifier_update(int unit, int dpid, int cfid, uint32_t flags,
                                 dsw_ds_inprofile_actn_t *inp_actn,
                                 dsw_ds_outprofile_actn_t *outp_actn) {
    SOC_IF_ERROR_RETURN(op_check(unit, "dsw_ds_classifier_update", dpid, true, cfid));
    Locked lock(unit);
    ds_clfr_t *cf = clfr_get(unit, dpid, cfid, nullptr);
    if (cf == nullptr) return SOC_E_BADID;
    if (!(flags & 0x3u)) return SOC_E_PARAM;
    if (flags & 0x1u) {
        if (inp_actn != nullptr) SOC_IF_ERROR_RETURN(_ds_inprofile_validate(inp_actn));
    }
    if (flags & 0x2u) {
        if (outp_actn != nullptr) SOC_IF_ERROR_RETURN(_ds_outprofile_validate(outp_actn));
    }
    // Both records checked before either is stored: a refused update changes nothing.
    if (flags & 0x1u) {
        if (inp_actn != nullptr) {
            cf->inprofile = *inp_actn;
        } else {
            std::memset(&cf->inprofile, 0, sizeof(cf->inprofile));
        }
    }
    if (flags & 0x2u) {
        if (outp_actn != nullptr) {
            cf->outprofile = *outp_actn;
        } else {
            std::memset(&cf->outprofile, 0, sizeof(cf->outprofile));
        }
    }
    // A classifier that isn't installed needs nothing more, since installation reads the stored
    // profiles.
    if (cf->installed && has_field(unit)) return _ds_classifier_reinstall_dov3(unit, cf);
    return SOC_E_NONE;
}

int dsw_esw_ds_classifier_delete(int unit, int dpid, int cfid) {
    SOC_IF_ERROR_RETURN(op_check(unit, "dsw_ds_classifier_delete", dpid, true, cfid));
    Locked lock(unit);
    ds_dp_t *dp = nullptr;
    ds_clfr_t *cf = clfr_get(unit, dpid, cfid, &dp);
    // Covers a missing datapath as well as a missing classifier.
    if (cf == nullptr) return SOC_E_BADID;
    _ds_classifier_delete(unit, dp, cf);
    return SOC_E_NONE;
}

namespace {

// The field entry of a classifier, looked up under the lock.
int clfr_entry(int unit, int dpid, int cfid, int *eid) {
    // Does its own checks, so the two read functions below need none before it. The entry id is 0
    // for a classifier that is not in the chip.
    SOC_IF_ERROR_RETURN(common_check(unit));
    if (dpid < 0 || dpid > kMaxDpid) return SOC_E_BADID;
    Locked lock(unit);
    ds_clfr_t *cf = clfr_get(unit, dpid, cfid, nullptr);
    if (cf == nullptr) return SOC_E_BADID;
    *eid = cf->entry;
    return SOC_E_NONE;
}

}  // namespace

int dsw_esw_ds_counter_get(int unit, int dpid, int cfid, dsw_ds_counters_t *counters) {
    int eid = 0;
    SOC_IF_ERROR_RETURN(clfr_entry(unit, dpid, cfid, &eid));
    // A unit without a field processor reports success and leaves the counters untouched.
    if (!has_field(unit)) return SOC_E_NONE;
    if (counters == nullptr) return SOC_E_PARAM;
    // Index 0 reads the in-profile count and index 1 the out-profile count, the two halves of the
    // split that the counter action sets up.
    SOC_IF_ERROR_RETURN(dsw_field_counter_get(unit, eid, 0, &counters->in_profile_count));
    SOC_IF_ERROR_RETURN(dsw_field_counter_get(unit, eid, 1, &counters->out_profile_count));
    return SOC_E_NONE;
}

// Reads rate and burst back from the entry's committed meter, the one _ds_clfr_meter_dov3 sets,
// and not from the stored profile.
int dsw_esw_ds_rate_get(int unit, int dpid, int cfid, uint32_t *kbits_sec, uint32_t *kbits_burst) {
    int eid = 0;
    SOC_IF_ERROR_RETURN(clfr_entry(unit, dpid, cfid, &eid));
    if (kbits_sec == nullptr || kbits_burst == nullptr) return SOC_E_PARAM;
    return dsw_field_meter_get(unit, eid, int(kMeterCommitted), kbits_sec, kbits_burst);
}

// Returns the row of the binding, 1 to 255, or a negative error, so success is not SOC_E_NONE
// here.
int dsw_esw_ds_dpid_cfid_bind(int unit, int dpid, int cfid, int value) {
    SOC_IF_ERROR_RETURN(_ds_init_check(unit));
    SOC_IF_ERROR_RETURN(mib_key_check(dpid, cfid));
    ds_cntl_t *dc = ds_control[unit];
    SOC_IF_ERROR_RETURN(_ds_mib_init(dc));
    const int row = _ds_mib_find(dc, dpid, cfid);
    // A pair that is already bound keeps its old value; to change it, unbind the pair first.
    if (row > 0) return row;
    return _ds_mib_insert(dc, dpid, cfid, value);
}

int dsw_esw_ds_dpid_cfid_unbind(int unit, int dpid, int cfid) {
    SOC_IF_ERROR_RETURN(_ds_init_check(unit));
    SOC_IF_ERROR_RETURN(mib_key_check(dpid, cfid));
    ds_cntl_t *dc = ds_control[unit];
    const int row = _ds_mib_find(dc, dpid, cfid);
    // Also the result before the first bind, when no table exists yet.
    if (row == 0) return SOC_E_NOT_FOUND;
    _ds_mib_delete(dc, row);
    return SOC_E_NONE;
}

// Looks up the value given to the bind call; value is written only when the pair is found.
int dsw_esw_ds_dpid_cfid_get(int unit, int dpid, int cfid, int *value) {
    SOC_IF_ERROR_RETURN(_ds_init_check(unit));
    if (value == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(mib_key_check(dpid, cfid));
    const ds_cntl_t *dc = ds_control[unit];
    const int row = _ds_mib_find(dc, dpid, cfid);
    if (row == 0) return SOC_E_NOT_FOUND;
    *value = dc->mib[row].value;
    return SOC_E_NONE;
}
