// FieldProcessor: the first word picks the sub-command, whose words become one switch API call
// reported as "<call>(unit=N) okay" or "<call>() failed: <text>". The command checks no ids;
// the API decides what is valid. Trace lines go through the API's debug hook under the
// FieldProcessor and VERbose classes.
#include "shell/field/field.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "sal/shared/pbmp.h"
#include "shell/field/names.h"
#include "shell/util.h"

dsw_field_qset_t fp_shell_qset;
dsw_field_udf_spec_t fp_shell_udf;
int Last_Created_UDF_Id;

#define FP_TRACE(stuff) DSW_DEBUG(DSW_DBG_FP | DSW_DBG_VERBOSE, stuff)
#define FP_ERROR(stuff) DSW_DEBUG(DSW_DBG_FP | DSW_DBG_ERR, stuff)

namespace {

constexpr int FP_STAT_STR_SZ = 256;
constexpr int kWrap = 72;  // the option printer's line width

// ---- name tables of the command --------------------------------------------------------------

constexpr const char *fp_stage_names[] = {"First", "IngressEarly", "IngressLate", "Default",
                                          "Last"};
constexpr const char *fp_iptype_names[] = {"Any",          "NonIp",   "Ipv4Not", "Ipv4NoOpts",
                                           "Ipv4WithOpts", "Ipv4Any", "Ipv6Not", "Ipv6",
                                           "Ip",           "ARP/RARP"};
constexpr const char *fp_l2format_names[] = {"Any", "EthII", "Snap", "Llc", "802dot3"};
constexpr const char *fp_control_names[] = {"Stage", "ColorIndependent", "Vadur0", "Vadur1",
                                            "Vadur2"};

template <size_t N>
const char *name_in(const char *const (&table)[N], int v) {
    return v >= 0 && static_cast<size_t>(v) < N ? table[v] : "??";
}
const char *_fp_qual_stage_name(int v) {
    return name_in(fp_stage_names, v);
}
const char *_fp_control_name(int v) {
    return name_in(fp_control_names, v);
}

// The value whose name (or prefix and name) the word is, else the table's size.
template <size_t N>
int fp_lookup(const char *word, const char *const (&table)[N], const char *prefix) {
    if (strlen(word) >= static_cast<size_t>(FP_STAT_STR_SZ - 1)) return static_cast<int>(N);
    char name[FP_STAT_STR_SZ], longer[FP_STAT_STR_SZ];
    for (size_t v = 0; v < N; ++v) {
        snprintf(name, sizeof name, "%s", table[v]);
        if (sal_strcasecmp(word, name) == 0) return static_cast<int>(v);
        // A cut prefixed name is longer than any word taken here: it matches none.
        const int len = snprintf(longer, sizeof longer, "%s%s", prefix, name);
        if (len < FP_STAT_STR_SZ && sal_strcasecmp(word, longer) == 0) return static_cast<int>(v);
    }
    return static_cast<int>(N);
}
int fp_lookup_stage(const char *w) {
    return fp_lookup(w, fp_stage_names, "dswFieldStage");
}
int fp_lookup_IpType(const char *w) {
    return fp_lookup(w, fp_iptype_names, "dswFieldIpType");
}
int fp_lookup_L2Format(const char *w) {
    return fp_lookup(w, fp_l2format_names, "dswFieldL2Format");
}
int fp_lookup_control(const char *w) {
    return fp_lookup(w, fp_control_names, "dswFieldControl");
}

const char *const ing_span_text[] = {"DISabled", "BLocK", "LeaRN", "ForWarD", nullptr};
const char *const packet_res_text[] = {
    "Unknown",     "Control",     "Bpdu",        "L2BC",        "L2Uc",      "L2UnKnown",
    "L3McUnknown", "L3McKnown",   "L2McKnown",   "L2McUnknown", "L3UcKnown", "L3UcUnknown",
    "MplsKnown",   "MplsL3Known", "MplsL2Known", "MplsUnknown", nullptr};
const char *const l2_text[] = {"Ethernet2", "Snap", "LLC", "Other", nullptr};
const char *const vlan_text[] = {"NOtag", "ONEtag", "TWOtag", nullptr};
const char *const ip_text[] = {"IP4HdrOnly", "IP6HdrOnly",         "IP6Fragment", "IP4OverIP4",
                               "IP6OverIP4", "IP6FragmentOverIP4", "IPOther",     nullptr};

bool is(const char *word, const char *name) {
    return word != nullptr && sal_strcasecmp(word, name) == 0;
}

// ---- results ---------------------------------------------------------------------------------

cmd_result_t report(const char *name, int unit, int rv) {
    if (rv == 0) {
        printk("%s(unit=%d) okay\n", name, unit);
        return CMD_OK;
    }
    printk("%s() failed: %s\n", name, _shr_errmsg_text(rv));
    return CMD_FAIL;
}

// The next word as an integer; false when there is none.
bool take_int(args_t *a, int *value) {
    const char *w = args_next(a);
    if (w == nullptr) return false;
    *value = parse_integer(w);
    return true;
}

// A port bitmap word; false after the message when it does not parse.
bool take_pbmp(int unit, args_t *a, const char *word, pbmp_t *pbmp) {
    *pbmp = pbmp_t{};
    if (parse_pbmp(unit, word, pbmp) == 0) return true;
    printk("%s: Error: unrecognized port bitmap: %s\n", a->arg_command, word);
    return false;
}

int fp_qset_show(dsw_field_qset_t qset) {
    _field_qset_dump("qset=", &qset, "\n");
    return 0;
}

// ---- init, detach, resync, status, show -------------------------------------------------------

cmd_result_t fp_status(int unit) {
    FP_TRACE(("FP status\n"));
    dsw_field_status_t st{};
    const int rv = dsw_field_status_get(unit, &st);
    if (rv != 0) return report("dsw_field_status_get", unit, rv);
    report("dsw_field_status_get", unit, rv);
    printk("field_status={group_total=%d, group_free=%d, flags=0x%x}\n", st.group_total,
           st.group_free, static_cast<unsigned>(st.flags));
    return CMD_OK;
}

cmd_result_t fp_show(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) {
        dsw_field_show(unit, "FP");
        return CMD_OK;
    }
    int id = 0;
    if (is(w, "entry")) {
        if (!take_int(a, &id)) return CMD_USAGE;
        dsw_field_entry_dump(unit, id);
        return CMD_OK;
    }
    if (is(w, "group")) {
        if (!take_int(a, &id)) return CMD_USAGE;
        dsw_field_group_dump(unit, id);
        return CMD_OK;
    }
    if (is(w, "qset")) {
        fp_qset_show(fp_shell_qset);
        return CMD_OK;
    }
    return CMD_NFND;
}

// ---- groups ----------------------------------------------------------------------------------

cmd_result_t fp_group_create(int unit, args_t *a) {
    int pri = 0, gid = 0;
    if (!take_int(a, &pri)) return CMD_USAGE;
    const char *gid_w = args_next(a);
    if (gid_w == nullptr) {
        FP_TRACE(("_group_create pri=%d\n", pri));
        const int rv = dsw_field_group_create(unit, fp_shell_qset, pri, &gid);
        if (report("dsw_field_group_create", unit, rv) != CMD_OK) return CMD_FAIL;
        printk("GID %d created!\n", gid);
        return CMD_OK;
    }
    gid = parse_integer(gid_w);
    const char *mode_w = args_next(a);
    const char *name = nullptr;
    int rv = 0;
    if (mode_w == nullptr) {
        FP_TRACE(("_group_create_id pri=%d gid=%d\n", pri, gid));
        name = "dsw_field_group_create_id";
        rv = dsw_field_group_create_id(unit, fp_shell_qset, pri, gid);
    } else {
        int mode = 0;
        if (isint(mode_w)) {
            mode = parse_integer(mode_w);
        } else {
            mode = parse_field_group_mode(mode_w);
            if (mode == FIELD_MODE_NONE) {
                printk("Unknown mode: %s\n", mode_w);
                return CMD_FAIL;
            }
        }
        const char *pbmp_w = args_next(a);
        if (pbmp_w == nullptr) {
            FP_TRACE(("_group_create_id pri=%d gid=%d, mode=%d\n", pri, gid, mode));
            name = "dsw_field_group_create_mode_id";
            rv = dsw_field_group_create_mode_id(unit, fp_shell_qset, pri, mode, gid);
        } else {
            pbmp_t pbmp;
            if (!take_pbmp(unit, a, pbmp_w, &pbmp)) return CMD_FAIL;
            const int count = __builtin_popcount(pbmp.pbits[0]) + __builtin_popcount(pbmp.pbits[1]);
            char text[FP_STAT_STR_SZ];
            format_pbmp(unit, text, sizeof text, pbmp);
            if (count == 1) {
                int port = 0;
                while (((pbmp.pbits[port / 32] >> (port % 32)) & 1u) == 0) port++;
                FP_TRACE(("_group_port_create_id pri=%d gid=%d, mode=%dport=%s\n", pri, gid, mode,
                          text));
                name = "dsw_field_group_port_create_mode_id";
                rv = dsw_field_group_port_create_mode_id(unit, port, fp_shell_qset, pri, mode, gid);
            } else {
                FP_TRACE(("_group_ports_create_id pri=%d gid=%d, mode=%dpbmp=%s\n", pri, gid, mode,
                          text));
                name = "dsw_field_group_ports_create_mode_id";
                rv =
                    dsw_field_group_ports_create_mode_id(unit, pbmp, fp_shell_qset, pri, mode, gid);
            }
        }
    }
    if (report(name, unit, rv) != CMD_OK) return CMD_FAIL;
    printk("GID %d created!\n", gid);
    return CMD_OK;
}

cmd_result_t fp_group(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (is(w, "create")) return fp_group_create(unit, a);
    int gid = 0;
    if (!is(w, "destroy") && !is(w, "get") && !is(w, "set") && !is(w, "status") && !is(w, "mode") &&
        !is(w, "lookup"))
        return CMD_USAGE;
    if (!take_int(a, &gid)) return CMD_USAGE;
    if (is(w, "destroy")) {
        FP_TRACE(("_group_destroy gid=%d\n", gid));
        return report("dsw_field_group_destroy", unit, dsw_field_group_destroy(unit, gid));
    }
    if (is(w, "get")) {
        FP_TRACE(("_group_get gid=%d\n", gid));
        dsw_field_qset_t qset{};
        if (report("dsw_field_group_get", unit, dsw_field_group_get(unit, gid, &qset)) != CMD_OK)
            return CMD_FAIL;
        fp_qset_show(qset);
        return CMD_OK;
    }
    if (is(w, "set")) {
        return report("dsw_field_group_set", unit, dsw_field_group_set(unit, gid, fp_shell_qset));
    }
    if (is(w, "status")) {
        FP_TRACE(("_group_status_get gid=%d\n", gid));
        dsw_field_group_status_t st{};
        const int rv = dsw_field_group_status_get(unit, gid, &st);
        if (rv == 0) {
            printk("group_status={\t");
            printk("prio_min=%d,       \t", st.prio_min);
            printk("prio_max=%d,       \t", st.prio_max);
            printk("entries_total=%d,\t", st.entries_total);
            printk("entries_free=%d,\n\t\t", st.entries_free);
            printk("counters_total=%d,\t", st.counters_total);
            printk("counters_free=%d,\t", st.counters_free);
            printk("meters_total=%d,\t", st.meters_total);
            printk("meters_free=%d", st.meters_free);
            printk("}\n");
        }
        return report("dsw_field_group_status_get", unit, rv);
    }
    if (is(w, "mode")) {
        FP_TRACE(("dsw_field_group_mode_get gid=%d\n", gid));
        int mode = 0;
        const int rv = dsw_field_group_mode_get(unit, gid, &mode);
        if (rv == 0) {
            char buf[FP_STAT_STR_SZ];
            printk("group mode=%s\n", format_field_group_mode(buf, mode, 1));
        }
        return report("dsw_field_group_mode_get", unit, rv);
    }
    // lookup
    const char *how = args_next(a);
    if (how == nullptr) {
        FP_TRACE(("dsw_field_group_enable_get(gid=%d)\n", gid));
        int enable = 0;
        if (report("dsw_field_group_enable_get", unit,
                   dsw_field_group_enable_get(unit, gid, &enable)) != CMD_OK)
            return CMD_FAIL;
        printk("GID %d: lookup=%s\n", gid, enable ? "Enabled" : "Disabled");
        return CMD_OK;
    }
    int enable = 0;
    if (is(how, "enable")) {
        enable = 1;
    } else if (!is(how, "disable")) {
        return CMD_USAGE;
    }
    FP_TRACE(("dsw_field_group_enable_set(gid=%d, enable=%d)\n", gid, enable));
    return report("dsw_field_group_enable_set", unit,
                  dsw_field_group_enable_set(unit, gid, enable));
}

// ---- entries ---------------------------------------------------------------------------------

cmd_result_t fp_entry_install(int unit, args_t *a) {
    int eid = 0;
    if (!take_int(a, &eid)) return CMD_USAGE;
    FP_TRACE(("_entry_install eid=%d\n", eid));
    const int rv = dsw_field_entry_install(unit, eid);
    printk("dsw_field_entry_install(unit=%d, entry=%d) ", unit, eid);
    if (rv == 0) {
        printk("okay\n");
        return CMD_OK;
    }
    printk("failed: %s\n", _shr_errmsg_text(rv));
    return CMD_FAIL;
}

cmd_result_t fp_entry(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    int id = 0, other = 0;
    if (is(w, "install")) return fp_entry_install(unit, a);
    if (is(w, "destroy")) {
        if (!take_int(a, &id)) {
            FP_TRACE(("dsw_field_entry_destroy_all(unit=%d)\n", unit));
            return report("dsw_field_entry_destroy_all", unit, dsw_field_entry_destroy_all(unit));
        }
        FP_TRACE(("dsw_field_entry_destroy(unit=%d, eid=%d)\n", unit, id));
        return report("dsw_field_entry_destroy", unit, dsw_field_entry_destroy(unit, id));
    }
    if (!is(w, "create") && !is(w, "copy") && !is(w, "reinstall") && !is(w, "remove") &&
        !is(w, "prio"))
        return CMD_USAGE;
    if (!take_int(a, &id)) return CMD_USAGE;
    if (is(w, "create")) {
        if (!take_int(a, &other)) {
            FP_TRACE(("_entry_create unit=%d, gid=%d\n", unit, id));
            if (report("dsw_field_entry_create", unit, dsw_field_entry_create(unit, id, &other)) !=
                CMD_OK)
                return CMD_FAIL;
        } else {
            FP_TRACE(("_entry_create unit=%d, gid=%d, eid=%d\n", unit, id, other));
            if (report("dsw_field_entry_create_id", unit,
                       dsw_field_entry_create_id(unit, id, other)) != CMD_OK)
                return CMD_FAIL;
        }
        printk("EID %d created!\n", other);
        return CMD_OK;
    }
    if (is(w, "copy")) {
        if (take_int(a, &other)) {
            FP_TRACE(("dsw_field_entry_copy_id(src_eid=%d, dst_eid=%d)\n", id, other));
            return report("dsw_field_entry_copy_id", unit,
                          dsw_field_entry_copy_id(unit, id, other));
        }
        FP_TRACE(("dsw_field_entry_copy(src_eid=%d)\n", id));
        if (report("dsw_field_entry_copy", unit, dsw_field_entry_copy(unit, id, &other)) != CMD_OK)
            return CMD_FAIL;
        printk("EID %d created!\n", other);
        return CMD_OK;
    }
    if (is(w, "reinstall")) {
        FP_TRACE(("_entry_reinstall eid=%d\n", id));
        return report("dsw_field_entry_reinstall", unit, dsw_field_entry_reinstall(unit, id));
    }
    if (is(w, "remove")) {
        FP_TRACE(("_entry_remove eid=%d\n", id));
        return report("dsw_field_entry_remove", unit, dsw_field_entry_remove(unit, id));
    }
    // prio
    const char *pw = args_next(a);
    if (pw == nullptr) {
        FP_TRACE(("dsw_field_entry_prio_get(eid=%d)\n", id));
        int prio = 0;
        if (report("dsw_field_entry_prio_get", unit, dsw_field_entry_prio_get(unit, id, &prio)) !=
            CMD_OK)
            return CMD_FAIL;
        printk("FP entry=%d: prio=%d\n", id, prio);
        return CMD_OK;
    }
    int prio = 0;
    if (isint(pw)) {
        prio = parse_integer(pw);
    } else if (is(pw, "highest")) {
        prio = DSW_FIELD_ENTRY_PRIO_HIGHEST;
    } else if (is(pw, "lowest")) {
        prio = DSW_FIELD_ENTRY_PRIO_LOWEST;
    } else if (is(pw, "dontcare") || is(pw, "default")) {
        prio = DSW_FIELD_ENTRY_PRIO_DEFAULT;
    } else {
        return CMD_USAGE;
    }
    FP_TRACE(("dsw_field_entry_prio_set(eid=%d, prio=%d)\n", id, prio));
    return report("dsw_field_entry_prio_set", unit, dsw_field_entry_prio_set(unit, id, prio));
}

// ---- qualifier sets --------------------------------------------------------------------------

cmd_result_t fp_qset(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (is(w, "clear")) {
        memset(&fp_shell_qset, 0, sizeof fp_shell_qset);
        printk("DSW_FIELD_QSET_INIT() okay\n");
        return CMD_OK;
    }
    if (is(w, "show")) {
        fp_qset_show(fp_shell_qset);
        return CMD_OK;
    }
    if (is(w, "add")) {
        const char *q_w = args_next(a);
        if (q_w == nullptr) return CMD_USAGE;
        if (is(q_w, "UserDefined")) {
            int udf_id = 0;
            if (!take_int(a, &udf_id)) return CMD_USAGE;
            FP_TRACE(("fp_qset_add: udf_id=%d\n", udf_id));
            return report("dsw_field_qset_add_udf", unit,
                          dsw_field_qset_add_udf(unit, &fp_shell_qset, udf_id));
        }
        int q = FIELD_QUAL_NONE;
        if (isint(q_w)) {
            q = parse_integer(q_w);
            if (q < 0 || q >= FIELD_QUAL_NONE) q = FIELD_QUAL_NONE;  // no qualifier of the set
        } else {
            q = parse_field_qualifier(q_w);
        }
        if (q == FIELD_QUAL_NONE) {
            printk("Unknown qualifier: %s\n", q_w);
            return CMD_FAIL;
        }
        if (q == dswFieldQualUserDefined0 || q == dswFieldQualUserDefined1) {
            printk("Error: UDF0 and UDF1 are for internal use only.\n");
            return CMD_FAIL;
        }
        field_qset_add(fp_shell_qset, q);
        char buf[FP_STAT_STR_SZ];
        printk("DSW_FIELD_QSET_ADD(%s) okay\n", format_field_qualifier(buf, q, 1));
        return CMD_OK;
    }
    if (is(w, "set")) {
        const char *list = args_next(a);
        if (list == nullptr) return CMD_USAGE;
        memset(&fp_shell_qset, 0, sizeof fp_shell_qset);
        if (parse_field_qset(list, &fp_shell_qset) == 0) return CMD_FAIL;
        static char buf[FIELD_QUAL_NONE * 24];
        printk("fp_qset_set(%s) okay\n", format_field_qset(buf, fp_shell_qset, " "));
        return CMD_OK;
    }
    return CMD_USAGE;
}

// ---- qualifiers: help and list ---------------------------------------------------------------

int width_for(const char *name, unsigned width) {
    const unsigned len = static_cast<unsigned>(strlen(name));
    return static_cast<int>(width < len ? len + 1 : width);
}

int fp_qual_mac_help(const char *prefix, const char *name, unsigned width) {
    printk("%s%-*s%s\n", prefix, width_for(name, width), name, "Data=<mac> Mask=<mac>");
    return 0;
}

int fp_qual_modport_help(const char *prefix, const char *name, unsigned width) {
    printk("%s%-*s%s\n", prefix, width_for(name, width), name,
           "Port=<port_numb> PortMask=<mask> Modid=<mod>, ModidMask=<mask>");
    return 0;
}

int fp_qual_IpInfo_help(const char *prefix, unsigned width) {
    printk("%s%-*s%s\n", prefix, width_for("IpInfo", width), "IpInfo",
           "HeaderOffsetZero=<0/1> HeaderFlagsMF=<0/1> ChecksumOK=<0/1>");
    return 0;
}

int fp_qual_PacketRes_help(const char *prefix, unsigned width) {
    char head[FP_STAT_STR_SZ * 2];
    const int n = snprintf(head, sizeof head, "%s%-*sRes=", prefix, width_for("PacketRes", width),
                           "PacketRes");
    printk("%s", head);
    fp_print_options(packet_res_text, n);
    printk("\n");
    return 0;
}

int fp_qual_LookupStatus_help(const char *prefix, unsigned width) {
    if (width < 12) width = 13;
    printk("%s%-*s%s\n", prefix, static_cast<int>(width), "LookupStatus",
           "L3TunnelHit=<0/1> VLanTransHit=<0/1> VLanValid=<0/1> \\");
    const int w = static_cast<int>(width + strlen(prefix));
    for (const char *line :
         {"L2SrcHit=<0/1> L2SrcStatic=<0/1> L2DstHit=<0/1>\\",
          "L3Routable=<0/1> L2CacheHit=<0/1> L3UCSrcHit=<0/1> \\",
          "L3UCDstHit=<0/1> L3MCHit=<0/1> LPMHit=<0/1> \\", "L2Miss=<0/1> DosAttack=<0/1>\\"})
        printk("%-*s%s\n", w, "", line);
    printk("%-*s%s", w, "", "IngSpan=");
    fp_print_options(ing_span_text, w + static_cast<int>(strlen("IngSpan=")));
    printk("\n");
    return 0;
}

// The two columns of a list row by value ("n/a" for a value without a row).
struct list_text_t {
    int value;
    const char *first;
    const char *second;
};
template <size_t N>
const list_text_t &list_text(const list_text_t (&rows)[N], int value) {
    static const list_text_t none = {-1, "n/a", "n/a"};
    for (const list_text_t &row : rows) {
        if (row.value == value) return row;
    }
    return none;
}

constexpr list_text_t qual_texts[] = {
    {10, "Source IPv6 Address", "IPv6 Address mask"},
    {11, "Destination IPv6 Address", "IPv6 Address mask"},
    {12, "Top 64-bits of Source IPv6 Address", "64-bits of IPv6 Address mask"},
    {13, "Top 64-bits of Destination IPv6 Address", "64-bits of IPv6 Address mask"},
    {17, "Source IPv4 Address", "IPv4 Address mask"},
    {18, "Destination IPv4 Address", "IPv4 Address"},
    {20, "Single Input Port", "Port Mask"},
    {21, "Input Port Bitmap", "Port Bitmap Mask"},
    {22, "Output Port Bitmap", "Port Bitmap Mask"},
    {23, "0 or 1", "0 or 1"},
    {24, "20-bit IPv6 Flow Label", "20-bit mask"},
    {25, "Outer VLAN tag", "16-bit mask"},
    {26, "Inner VLAN tag", "16-bit mask"},
    {28, "Range ID", "Normal=0, Invert=1"},
    {29, "TCP/UDP Source port", "16-bit mask"},
    {30, "TCP/UDP Destination port", "16-bit mask"},
    {31, "Ethernet Type", "16-bit mask"},
    {32, "IP protocol field", "8-bit mask"},
    {33, "Differential Code Point", "8-bit mask"},
    {34, "Time to live", "8-bit mask"},
    {35, "IPv6 Next Header", "8-bit mask"},
    {36, "IPv6 Next Header", "8-bit mask"},
    {37, "IPv6 Hop Limit", "8-bit mask"},
    {38, "Source Module ID", "6-bit mask"},
    {39, "Source Port or Trunk Group ID", "6-bit mask"},
    {41, "Source Trunk Group ID", "8-bit mask"},
    {42, "Destination Module ID", "6-bit mask"},
    {43, "Destination Port or Trunk Group ID", "6-bit mask"},
    {45, "Destination Trunk Group ID", "8-bit mask"},
    {46, "TCP control flags", "8-bit mask"},
    {48, "Packet Format", "6-bit mask"},
    {49, "Port Class Id", "32-bit mask"},
    {50, "MAC block index", "6-bit mask"},
    {53, "Module Header opcodes", "3-bit mask"},
    {54, "IPv4 Flags", "3-bit mask"},
    {57, "dsw_field_IpType_t", "n/a"},
    {59, "dsw_field_decap_t", "n/a"},
    {60, "VaDur=1, non-VaDur=0", "1/0"},
    {62, "dsw_field_stage_t", "n/a"},
    {63, "Ingress FP pipeline stage", "n/a"},
    {64, "Lookup FP pipeline stage", "n/a"},
    {65, "Egress FP pipeline stage", "n/a"},
    {66, "1 if SrcIp==DstIp, 0 otherwise", "n/a"},
    {67, "1 if L4 Src.==Dst., 0 otherwise", "n/a"},
    {68, "1 if TCP Sequence#==0, 0 if !=", "n/a"},
    {69, "TCP Size", "8-bit mask"},
    {70, "Layer 3 Interface Group", "7-bit mask"},
    {71, "1 if in range, 0 otherwise", "n/a"},
    {72, "1 if in range, 0 otherwise", "n/a"},
    {73, "1 if in range, 0 otherwise", "n/a"},
    {74, "1 if in range, 0 otherwise", "n/a"},
    {79, "Single Output Port", "Port Mask"},
    {82, "dsw_field_L2Format_t", "n/a"},
    {83, "Vlan tag format", "8-bit mask"},
};

// ---- qualifiers: the value handlers ----------------------------------------------------------

cmd_result_t qual_report(int unit, const char *label, int rv) {
    char name[FP_STAT_STR_SZ];
    snprintf(name, sizeof name, "dsw_field_qualify_%s", label);
    return report(name, unit, rv);
}

// Data and mask integers cut to the width of T.
template <typename T>
cmd_result_t fp_qual_pair(int unit, int eid, args_t *a, int (*f)(int, int, T, T),
                          const char *label) {
    int data = 0, mask = 0;
    if (!take_int(a, &data) || !take_int(a, &mask)) return CMD_USAGE;
    return qual_report(unit, label, f(unit, eid, static_cast<T>(data), static_cast<T>(mask)));
}

// One port, then a mask integer.
template <typename T>
cmd_result_t fp_qual_port(int unit, int eid, args_t *a, int (*f)(int, int, T, T),
                          const char *label) {
    const char *pw = args_next(a);
    int mask = 0;
    if (pw == nullptr || !take_int(a, &mask)) return CMD_USAGE;
    int port = 0;
    if (parse_port(unit, pw, &port) != 0) {
        FP_ERROR(("ERROR: invalid port string: \"%s\"\n", pw));
        return CMD_FAIL;
    }
    return qual_report(unit, label, f(unit, eid, static_cast<T>(port), static_cast<T>(mask)));
}

cmd_result_t fp_qual_ip(int unit, int eid, args_t *a, int (*f)(int, int, dsw_ip_t, dsw_ip_t),
                        const char *label) {
    const char *dw = args_next(a);
    const char *mw = args_next(a);
    if (dw == nullptr || mw == nullptr) return CMD_USAGE;
    dsw_ip_t data = 0, mask = 0;
    for (auto [w, v] : {std::pair<const char *, dsw_ip_t *>{dw, &data}, {mw, &mask}}) {
        if (parse_ipaddr(w, v) != 0) {
            printk("ERROR: invalid ip4 addr string: \"%s\"\n", w);
            return CMD_FAIL;
        }
    }
    return qual_report(unit, label, f(unit, eid, data, mask));
}

cmd_result_t fp_qual_ip6(int unit, int eid, args_t *a, int (*f)(int, int, dsw_ip6_t, dsw_ip6_t),
                         const char *label) {
    const char *dw = args_next(a);
    const char *mw = args_next(a);
    if (dw == nullptr || mw == nullptr) return CMD_USAGE;
    dsw_ip6_t data = {}, mask = {};
    if (parse_ip6addr(dw, data) != 0 || parse_ip6addr(mw, mask) != 0) return CMD_FAIL;
    return qual_report(unit, label, f(unit, eid, data, mask));
}

cmd_result_t fp_qual_ports(int unit, int eid, args_t *a, bool in) {
    const char *dw = args_next(a);
    if (dw == nullptr) return CMD_USAGE;
    pbmp_t data, mask{};
    if (!take_pbmp(unit, a, dw, &data)) return CMD_FAIL;
    const char *mw = args_next(a);
    if (mw != nullptr) {
        if (parse_pbmp(unit, mw, &mask) != 0) return CMD_FAIL;
    } else {
        // Every port of the unit (the CPU's too) for input, the front panel for output.
        parse_pbmp(unit, in ? "all" : "*", &mask);
    }
    if (in) {
        return report("dsw_field_qualify_InPorts", unit,
                      dsw_field_qualify_InPorts(unit, eid, data, mask));
    }
    return report("dsw_field_qualify_OutPorts", unit,
                  dsw_field_qualify_OutPorts(unit, eid, data, mask));
}

// Name handlers: a number as it is, else a name of the table (refused when it names nothing).
cmd_result_t fp_qual_named(int unit, int eid, args_t *a, int q) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    int v = 0;
    const char *what = nullptr;
    int none = 0;
    switch (q) {
        case dswFieldQualStage:
            v = isint(w) ? parse_integer(w) : fp_lookup_stage(w);
            what = "Stage";
            none = 5;
            break;
        case dswFieldQualIpType:
            v = isint(w) ? parse_integer(w) : fp_lookup_IpType(w);
            what = isint(w) ? nullptr : "IpType";
            none = 10;
            break;
        case dswFieldQualL2Format:
            v = isint(w) ? parse_integer(w) : fp_lookup_L2Format(w);
            what = isint(w) ? nullptr : "L2Format";
            none = 5;
            break;
        default:  // Decap
            v = isint(w) ? parse_integer(w) : parse_field_decap(w);
            what = isint(w) ? nullptr : "decap";
            none = FIELD_DECAP_NONE;
            break;
    }
    if (what != nullptr && v == none) {
        printk("Unknown %s value: %s\n", what, w);
        return CMD_FAIL;
    }
    switch (q) {
        case dswFieldQualStage:
            FP_TRACE(("dsw_field_qualify_Stage(unit=%d, entry=%d, stage=%s)\n", unit, eid,
                      _fp_qual_stage_name(v)));
            return report("dsw_field_qualify_Stage", unit, dsw_field_qualify_Stage(unit, eid, v));
        case dswFieldQualIpType:
            return report("dsw_field_qualify_IpType", unit, dsw_field_qualify_IpType(unit, eid, v));
        case dswFieldQualL2Format:
            return report("dsw_field_qualify_L2Format", unit,
                          dsw_field_qualify_L2Format(unit, eid, v));
        default:
            return report("dsw_field_qualify_Decap", unit, dsw_field_qualify_Decap(unit, eid, v));
    }
}

cmd_result_t fp_qual_udf(int unit, int eid, args_t *a) {
    int udf_id = 0, data = 0, mask = 0;
    if (!take_int(a, &udf_id) || !take_int(a, &data) || !take_int(a, &mask)) return CMD_USAGE;
    if (udf_id == 0) udf_id = Last_Created_UDF_Id;
    uint8_t d[4], m[4];
    for (int i = 0; i < 4; ++i) {
        d[i] = static_cast<uint8_t>(static_cast<uint32_t>(data) >> (24 - 8 * i));
        m[i] = static_cast<uint8_t>(static_cast<uint32_t>(mask) >> (24 - 8 * i));
    }
    FP_TRACE(("fp_qual_udf: udf_id=%d, data=0x%x mask=0x%x\n", udf_id, static_cast<unsigned>(data),
              static_cast<unsigned>(mask)));
    return report("dsw_field_qualify_UserDefined", unit,
                  dsw_field_qualify_UserDefined(unit, eid, udf_id, d, m));
}

// Keyword qualifiers.

cmd_result_t fp_qual_modport(int unit, int eid, args_t *a, int (*f)(int, int, int, int, int, int),
                             const char *label) {
    int modid = 0, modid_mask = 63, port = 0, port_mask = 63;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Modid", PARSE_INT | PARSE_F_KEEP, nullptr, &modid, nullptr);
    parse_table_add(&pt, "ModidMask", PARSE_INT | PARSE_F_KEEP, nullptr, &modid_mask, nullptr);
    parse_table_add(&pt, "Port", PARSE_INT | PARSE_F_KEEP, nullptr, &port, nullptr);
    parse_table_add(&pt, "PortMask", PARSE_INT | PARSE_F_KEEP, nullptr, &port_mask, nullptr);
    if (!parseArgsOk(a, &pt)) return CMD_FAIL;
    // Module and port have no value of their own: both must be given.
    const bool given = (pt.entries[0].type & PARSE_F_GIVEN) && (pt.entries[2].type & PARSE_F_GIVEN);
    parse_arg_eq_done(&pt);
    if (!given) return CMD_USAGE;
    return qual_report(unit, label, f(unit, eid, modid, modid_mask, port, port_mask));
}

cmd_result_t fp_qual_mac(int unit, int eid, args_t *a, int (*f)(int, int, dsw_mac_t, dsw_mac_t),
                         const char *label) {
    dsw_mac_t data, mask;
    memset(data, 0xff, sizeof data);
    memset(mask, 0xff, sizeof mask);
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Data", PARSE_MACADDR | PARSE_F_KEEP, nullptr, data, nullptr);
    parse_table_add(&pt, "Mask", PARSE_MACADDR | PARSE_F_KEEP, nullptr, mask, nullptr);
    const int n = parse_arg_eq(a, &pt);
    parse_arg_eq_done(&pt);
    if (n < 0) return CMD_FAIL;
    return qual_report(unit, label, f(unit, eid, data, mask));
}

struct bool_bit_t {
    const char *key;
    uint32_t bit;
};

// Each given key sets its bit in the mask, and in the data when true.
uint32_t bool_bits(const parse_table_t &pt, const int *values, const bool_bit_t *keys, int n,
                   int skip, uint32_t *mask) {
    uint32_t data = 0;
    for (int i = 0, e = 0; i < n; ++i, ++e) {
        if (e == skip) e++;
        if (!(pt.entries[e].type & PARSE_F_GIVEN)) continue;
        *mask |= keys[i].bit;
        if (values[i]) data |= keys[i].bit;
    }
    return data;
}

cmd_result_t fp_qual_LookupStatus(int unit, int eid, args_t *a) {
    static const bool_bit_t keys[] = {
        {"L3TunnelHit", 0x1},  {"VLanTransHit", 0x2}, {"VLanValid", 0x4},    {"L2SrcHit", 0x20},
        {"L2SrcStatic", 0x40}, {"L2DstHit", 0x80},    {"L3Routable", 0x100}, {"L2CacheHit", 0x200},
        {"L3UCSrcHit", 0x400}, {"L3UCDstHit", 0x800}, {"L3MCHit", 0x1000},   {"LPMHit", 0x2000},
        {"L2Miss", 0x4000},    {"DosAttack", 0x8000}};
    constexpr int kBools = 14, kSpanAt = 3;  // IngSpan is the fourth key
    int values[kBools] = {};
    int span = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    for (int i = 0; i < kBools; ++i) {
        if (i == kSpanAt)
            parse_table_add(&pt, "IngSpan", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &span,
                            ing_span_text);
        parse_table_add(&pt, keys[i].key, PARSE_BOOL | PARSE_F_KEEP, nullptr, &values[i], nullptr);
    }
    if (!parseArgsOk(a, &pt)) return CMD_FAIL;
    uint32_t mask = 0;
    uint32_t status = bool_bits(pt, values, keys, kBools, kSpanAt, &mask);
    if (pt.entries[kSpanAt].type & PARSE_F_GIVEN) {
        mask |= 0x18;
        status |= static_cast<uint32_t>(span) << 3;  // BLocK 0x8, LeaRN 0x10, ForWarD 0x18
    }
    FP_TRACE(("dsw_field_qualify_LookupStatus(unit=%d, entry=%d, lookup_status=%#x, mask=%#x)\n",
              unit, eid, status, mask));
    const int rv = dsw_field_qualify_LookupStatus(unit, eid, status, mask);
    parse_arg_eq_done(&pt);
    return report("dsw_field_qualify_LookupStatus", unit, rv);
}

cmd_result_t fp_qual_IpInfo(int unit, int eid, args_t *a) {
    static const bool_bit_t keys[] = {
        {"HeaderOffsetZero", 0x1}, {"HeaderFlagsMF", 0x2}, {"ChecksumOK", 0x4}};
    int values[3] = {};
    parse_table_t pt;
    parse_table_init(unit, &pt);
    for (int i = 0; i < 3; ++i)
        parse_table_add(&pt, keys[i].key, PARSE_BOOL | PARSE_F_KEEP, nullptr, &values[i], nullptr);
    if (!parseArgsOk(a, &pt)) return CMD_FAIL;
    uint32_t mask = 0;
    const uint32_t data = bool_bits(pt, values, keys, 3, -1, &mask);
    FP_TRACE(("dsw_field_qualify_IpInfo(unit=%d, entry=%d, data=%#x, mask=%#x)\n", unit, eid, data,
              mask));
    const int rv = dsw_field_qualify_IpInfo(unit, eid, data, mask);
    parse_arg_eq_done(&pt);
    return report("dsw_field_qualify_IpInfo", unit, rv);
}

cmd_result_t fp_qual_PacketRes(int unit, int eid, args_t *a) {
    int res = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Res", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &res, packet_res_text);
    if (!parseArgsOk(a, &pt)) return CMD_FAIL;
    const uint32_t data = static_cast<uint32_t>(res), mask = 0xf;
    FP_TRACE(("dsw_field_qualify_PacketRes(unit=%d, entry=%d, data=%#x, mask=%#x)\n", unit, eid,
              data, mask));
    const int rv = dsw_field_qualify_PacketRes(unit, eid, data, mask);
    parse_arg_eq_done(&pt);
    return report("dsw_field_qualify_PacketRes", unit, rv);
}

// The help form: the keyword qualifiers' lines, the qualifier list for any other.
cmd_result_t fp_qual_help(int unit, int q) {
    const char *prefix = "fp qual <eid> ";
    switch (q) {
        case dswFieldQualSrcMac:
            fp_qual_mac_help(prefix, "SrcMac", 0);
            break;
        case dswFieldQualDstMac:
            fp_qual_mac_help(prefix, "DstMac", 0);
            break;
        case dswFieldQualLookupStatus:
            fp_qual_LookupStatus_help(prefix, 0);
            break;
        case dswFieldQualSrcPort:
            fp_qual_modport_help(prefix, "SrcPort", 0);
            break;
        case dswFieldQualDstPort:
            fp_qual_modport_help(prefix, "DstPort", 0);
            break;
        case dswFieldQualPacketRes:
            fp_qual_PacketRes_help(prefix, 0);
            break;
        case dswFieldQualIpInfo:
            fp_qual_IpInfo_help(prefix, 0);
            break;
        default:
            fp_list_quals(unit);
            break;
    }
    return CMD_OK;
}

// `T` is a template argument here, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define FP_Q(kind, T, name, label) \
    case dswFieldQual##name:       \
        return kind<T>(unit, eid, a, dsw_field_qualify_##name, label);
// NOLINTEND(bugprone-macro-parentheses)

// The qualifier's handler; CMD_NFND for a qualifier the command does not take.
cmd_result_t fp_qual_dispatch(int unit, int eid, int q, args_t *a) {
    switch (q) {
        case dswFieldQualSrcIp6:
            return fp_qual_ip6(unit, eid, a, dsw_field_qualify_SrcIp6, "SrcIp6");
        case dswFieldQualDstIp6:
            return fp_qual_ip6(unit, eid, a, dsw_field_qualify_DstIp6, "DstIp6");
        case dswFieldQualSrcIp6High:
            return fp_qual_ip6(unit, eid, a, dsw_field_qualify_SrcIp6High, "SrcIp6High");
        case dswFieldQualDstIp6High:
            return fp_qual_ip6(unit, eid, a, dsw_field_qualify_DstIp6High, "DstIp6High");
        case dswFieldQualSrcMac:
            return fp_qual_mac(unit, eid, a, dsw_field_qualify_SrcMac, "SrcMac");
        case dswFieldQualDstMac:
            return fp_qual_mac(unit, eid, a, dsw_field_qualify_DstMac, "DstMac");
        case dswFieldQualSrcIp:
            return fp_qual_ip(unit, eid, a, dsw_field_qualify_SrcIp, "SrcIp");
        case dswFieldQualDstIp:
            return fp_qual_ip(unit, eid, a, dsw_field_qualify_DstIp, "DstIp");
            FP_Q(fp_qual_port, int, InPort, "InPort")
        case dswFieldQualInPorts:
            return fp_qual_ports(unit, eid, a, true);
        case dswFieldQualOutPorts:
            return fp_qual_ports(unit, eid, a, false);
            FP_Q(fp_qual_pair, uint8_t, Drop, "Drop")
            FP_Q(fp_qual_pair, uint32_t, Ip6FlowLabel, "Ip6FlowLabel")
            FP_Q(fp_qual_pair, dsw_vlan_t, OuterVlan, "OuterVlan")
            FP_Q(fp_qual_pair, dsw_vlan_t, InnerVlan, "InnerVlan")
        case dswFieldQualLookupStatus:
            return fp_qual_LookupStatus(unit, eid, a);
            FP_Q(fp_qual_pair, int, RangeCheck, "RangeCheck")
            FP_Q(fp_qual_pair, uint32_t, L4SrcPort, "L4SrcPort")
            FP_Q(fp_qual_pair, uint32_t, L4DstPort, "L4DstPort")
            FP_Q(fp_qual_pair, uint16_t, EtherType, "EtherType")
            FP_Q(fp_qual_pair, uint8_t, IpProtocol, "IpProtocol")
            FP_Q(fp_qual_pair, uint8_t, DSCP, "DSCP")
            FP_Q(fp_qual_pair, uint8_t, Ttl, "TTL")
            FP_Q(fp_qual_pair, uint8_t, Ip6NextHeader, "Ip6NextHeader")
            FP_Q(fp_qual_pair, uint8_t, Ip6TrafficClass, "Ip6TrafficClass")
            FP_Q(fp_qual_pair, uint8_t, Ip6HopLimit, "Ip6HopLimit")
            FP_Q(fp_qual_pair, int, SrcModid, "SrcModid")
            FP_Q(fp_qual_port, int, SrcPortTgid, "SrcPortTgid")
        case dswFieldQualSrcPort:
            return fp_qual_modport(unit, eid, a, dsw_field_qualify_SrcPort, "SrcPort");
            FP_Q(fp_qual_pair, int, SrcTrunk, "SrcTrunk")
            FP_Q(fp_qual_pair, int, DstModid, "DstModid")
            FP_Q(fp_qual_port, int, DstPortTgid, "DstPortTgid")
        case dswFieldQualDstPort:
            return fp_qual_modport(unit, eid, a, dsw_field_qualify_DstPort, "DstPort");
            FP_Q(fp_qual_pair, int, DstTrunk, "DstTrunk")
            FP_Q(fp_qual_pair, uint8_t, TcpControl, "TcpControl")
        case dswFieldQualPacketRes:
            return fp_qual_PacketRes(unit, eid, a);
            FP_Q(fp_qual_pair, uint32_t, PacketFormat, "PacketFormat")
            FP_Q(fp_qual_pair, uint32_t, PortClass, "PortClass")
            FP_Q(fp_qual_pair, uint32_t, SrcMacGroup, "SrcMacGroup")
        case dswFieldQualIpInfo:
            return fp_qual_IpInfo(unit, eid, a);
            FP_Q(fp_qual_pair, uint8_t, MHOpcode, "MHOpcode")
            FP_Q(fp_qual_pair, uint8_t, IpFlags, "IpFlags")
        case dswFieldQualIpType:
        case dswFieldQualDecap:
        case dswFieldQualStage:
        case dswFieldQualL2Format:
            return fp_qual_named(unit, eid, a, q);
            FP_Q(fp_qual_pair, uint8_t, VaDur, "VaDur")
        case dswFieldQualL3IntfGroup: {
            int data = 0, mask = 0;
            if (!take_int(a, &data) || !take_int(a, &mask)) return CMD_USAGE;
            FP_TRACE(("dsw_field_qualify_L3IntfGroup(unit=%d, entry=%d, data=%d, mask=%d)\n", unit,
                      eid, data, mask));
            return report("dsw_field_qualify_L3IntfGroup", unit,
                          dsw_field_qualify_L3IntfGroup(unit, eid, static_cast<uint32_t>(data),
                                                        static_cast<uint32_t>(mask)));
        }
            FP_Q(fp_qual_pair, uint8_t, UdpSrcPortRange, "UdpSrcPortRange")
            FP_Q(fp_qual_pair, uint8_t, UdpDstPortRange, "UdpDstPortRange")
            FP_Q(fp_qual_pair, uint8_t, TcpSrcPortRange, "TcpSrcPortRange")
            FP_Q(fp_qual_pair, uint8_t, TcpDstPortRange, "TcpDstPortRange")
            FP_Q(fp_qual_port, uint32_t, OutPort, "OutPort")
            FP_Q(fp_qual_pair, uint8_t, VlanFormat, "VlanFormat")
        default:
            return CMD_NFND;
    }
}
#undef FP_Q

cmd_result_t fp_qual(int unit, args_t *a) {
    int eid = 0;
    if (!take_int(a, &eid)) return CMD_USAGE;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (is(w, "clear")) {
        FP_TRACE(("fp_qual_clear 'eid=%d'\n", eid));
        return report("dsw_field_qualify_clear", unit, dsw_field_qualify_clear(unit, eid));
    }
    if (is(w, "UserDefined")) return fp_qual_udf(unit, eid, a);
    const int q = parse_field_qualifier(w);
    const char *third = args_next(a);
    if (third != nullptr) {
        if (is(third, "show") || is(third, "?")) return fp_qual_help(unit, q);
        args_back(a);
    }
    const cmd_result_t rv = fp_qual_dispatch(unit, eid, q, a);
    if (rv != CMD_NFND) return rv;
    fp_list_quals(unit);
    printk("Unknown qualifier: %s\n", w);
    return CMD_FAIL;
}

// ---- actions ---------------------------------------------------------------------------------

constexpr list_text_t act_texts[] = {
    {0, "New CosQ Value", "n/a"},
    {1, "New CPU CosQ Value", "n/a"},
    {3, "New Priority", "n/a"},
    {7, "New Priority", "n/a"},
    {11, "New Priority", "n/a"},
    {14, "New TOS value", "n/a"},
    {17, "New DSCP value", "n/a"},
    {46, "New DSCP value", "n/a"},
    {66, "New DSCP value", "n/a"},
    {94, "New DSCP value", "n/a"},
    {19, "non-zero -> matched rule", "matched rule ID (0-127)"},
    {22, "Dest. Modid", "Dest. port"},
    {23, "Dest. Trunk ID", "n/a"},
    {25, "Dest. port bitmap", "n/a"},
    {26, "Dest. port bitmap", "n/a"},
    {27, "Chain ID", "odd=0, even=1"},
    {31, "Dest. Modid", "Dest. port/TGID"},
    {32, "Dest. Modid", "Dest. port/TGID"},
    {33, "Egress Object Id", "n/a"},
    {35, "Egress Object Id", "n/a"},
    {37, "Egress Object Id", "n/a"},
    {39, "New HG header classification tag value", "n/a"},
    {40, "{preserve | green | yellow | red}", "n/a"},
    {43, "{preserve | green | yellow | red}", "n/a"},
    {63, "{preserve | green | yellow | red}", "n/a"},
    {47, "New dot1P priority", "n/a"},
    {67, "New dot1P priority", "n/a"},
    {87, "New dot1P priority", "n/a"},
    {90, "New dot1P priority", "n/a"},
    {95, "New dot1P priority", "n/a"},
    {83, "0(Green)/1(Any Color)", "n/a"},
    {84, "New class id", "n/a"},
    {85, "New vrf id", "n/a"},
    {86, "New vlan id", "n/a"},
    {88, "New vlan id", "n/a"},
    {89, "New vlan id", "n/a"},
    {91, "New tpid value", "n/a"},
};

// The parameter words an action takes.
enum class params_t { none, one, two, modport, pbmp, color, counter_mode, meter_mode };

params_t params_of(int act) {
    switch (act) {
        case 0:
        case 1:
        case 3:
        case 7:
        case 11:
        case 14:
        case 17:
        case 23:
        case 33:
        case 35:
        case 37:
        case 39:
        case 46:
        case 47:
        case 66:
        case 67:
        case 83:
        case 84:
        case 85:
        case 86:
        case 87:
        case 88:
        case 89:
        case 90:
        case 91:
        case 94:
        case 95:
            return params_t::one;
        case 19:
        case 27:
            return params_t::two;
        case 22:
        case 31:
        case 32:
            return params_t::modport;
        case 25:
        case 26:
            return params_t::pbmp;
        case 40:
        case 43:
        case 63:
            return params_t::color;
        case 81:
            return params_t::counter_mode;
        case 82:
            return params_t::meter_mode;
        default:
            return params_t::none;
    }
}

struct name_value_t {
    const char *name;
    int value;
};
constexpr name_value_t colors[] = {{"preserve", 0}, {"green", 1}, {"yellow", 2}, {"red", 3}};
constexpr name_value_t counter_modes[] = {
    {"default", 1},   {"none", 0},         {"lower", 1},
    {"upper", 2},     {"red_notred", 3},   {"green_notgreen", 4},
    {"green_red", 5}, {"green_yellow", 6}, {"red_yellow", 7}};
constexpr name_value_t meter_modes[] = {{"default", 0},     {"flow", 1},        {"trTCM_blind", 2},
                                        {"trTCM_aware", 3}, {"srTCM_blind", 6}, {"srTCM_aware", 7}};
constexpr name_value_t meters[] = {{"peak", 1}, {"committed", 2}};

// A number as it is, else the value of the name, else -1 (left to the API to refuse).
template <size_t N>
int lookup_value(const char *w, const name_value_t (&table)[N]) {
    if (isint(w)) return parse_integer(w);
    for (const name_value_t &row : table) {
        if (is(w, row.name)) return row.value;
    }
    return -1;
}

// The action word: a number, or a name (FIELD_ACTION_NONE when it names nothing).
int action_of(const char *w) {
    return isint(w) ? parse_integer(w) : parse_field_action(w);
}

cmd_result_t fp_action_add(int unit, args_t *a) {
    int eid = 0;
    if (!take_int(a, &eid)) return CMD_USAGE;
    const char *aw = args_next(a);
    if (aw == nullptr) return CMD_USAGE;
    const int act = action_of(aw);
    if (!isint(aw) && act == FIELD_ACTION_NONE) {
        fp_list_actions(unit);
        printk("Unknown action: %s\n", aw);
        return CMD_FAIL;
    }
    uint32_t p0 = 0, p1 = 0;
    const char *w0 = nullptr;
    const char *w1 = nullptr;
    const params_t kind = act >= 0 && act < FIELD_ACTION_NONE ? params_of(act) : params_t::none;
    if (kind != params_t::none) {
        w0 = args_next(a);
        if (w0 == nullptr) return CMD_USAGE;
    }
    switch (kind) {
        case params_t::none:
            break;
        case params_t::one:
            p0 = static_cast<uint32_t>(parse_integer(w0));
            break;
        case params_t::two:
        case params_t::modport: {
            w1 = args_next(a);
            if (w1 == nullptr) return CMD_USAGE;
            p0 = static_cast<uint32_t>(parse_integer(w0));
            if (kind == params_t::two) {
                p1 = static_cast<uint32_t>(parse_integer(w1));
                break;
            }
            int port = 0;
            if (parse_port(unit, w1, &port) != 0) {
                FP_ERROR(("ERROR: invalid port string: \"%s\"\n", w1));
                return CMD_FAIL;
            }
            p1 = static_cast<uint32_t>(port);
            break;
        }
        case params_t::pbmp: {
            pbmp_t pbmp;
            if (!take_pbmp(unit, a, w0, &pbmp)) return CMD_FAIL;
            p0 = pbmp.pbits[0];
            p1 = pbmp.pbits[1];
            break;
        }
        case params_t::color:
            p0 = static_cast<uint32_t>(lookup_value(w0, colors));
            break;
        case params_t::counter_mode:
            p0 = static_cast<uint32_t>(lookup_value(w0, counter_modes));
            break;
        case params_t::meter_mode:
            p0 = static_cast<uint32_t>(lookup_value(w0, meter_modes));
            if (p0 == 1) {  // flow: which meter
                w1 = args_next(a);
                if (w1 == nullptr) return CMD_USAGE;
                p1 = static_cast<uint32_t>(lookup_value(w1, meters));
            }
            break;
    }
    char name[FP_STAT_STR_SZ];
    FP_TRACE(("FP action add eid=%d, action=%s, p0=0x%x, p1=0x%x\n", eid,
              format_field_action(name, act, 1), p0, p1));
    return report("dsw_field_action_add", unit, dsw_field_action_add(unit, eid, act, p0, p1));
}

// The entry and action words of the other forms; false with *rv set when they end the command.
bool take_entry_action(args_t *a, int *eid, int *act, cmd_result_t *rv) {
    const char *aw = nullptr;
    if (!take_int(a, eid) || (aw = args_next(a)) == nullptr) {
        *rv = CMD_USAGE;
        return false;
    }
    *act = action_of(aw);
    if (!isint(aw) && *act == FIELD_ACTION_NONE) {
        printk("Unknown action: %s\n", aw);
        *rv = CMD_FAIL;
        return false;
    }
    return true;
}

cmd_result_t fp_action_ports(int unit, args_t *a) {
    const char *w = args_next(a);
    if (!is(w, "add") && !is(w, "get")) return CMD_USAGE;
    int eid = 0, act = 0;
    cmd_result_t rv = CMD_OK;
    if (!take_entry_action(a, &eid, &act, &rv)) return rv;
    if (act != dswFieldActionRedirectPbmp && act != dswFieldActionEgressMask) {
        printk("Error: Unrecognized action\n");
        return CMD_FAIL;
    }
    char name[FP_STAT_STR_SZ];
    format_field_action(name, act, 1);
    pbmp_t pbmp{};
    if (is(w, "add")) {
        const char *pw = args_next(a);
        if (pw == nullptr) return CMD_USAGE;
        if (!take_pbmp(unit, a, pw, &pbmp)) return CMD_FAIL;
        char text[SHR_PBMP_FMT_LEN];
        format_pbmp(unit, text, sizeof text, pbmp);
        FP_TRACE(("FP action ports add eid=%d, action=%s, pbmp=%s\n", eid, name, text));
        return report("dsw_field_action_ports_add", unit,
                      dsw_field_action_ports_add(unit, eid, act, pbmp));
    }
    if (report("dsw_field_action_ports_get", unit,
               dsw_field_action_ports_get(unit, eid, act, &pbmp)) != CMD_OK)
        return CMD_FAIL;
    char text[SHR_PBMP_FMT_LEN];
    printk("FP action ports get: action=%s, pbmp=%s\n", name, _shr_pbmp_format(pbmp, text));
    return CMD_OK;
}

cmd_result_t fp_action(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (is(w, "add")) return fp_action_add(unit, a);
    if (is(w, "ports")) return fp_action_ports(unit, a);
    int eid = 0, act = 0;
    cmd_result_t rv = CMD_OK;
    if (is(w, "remove")) {
        if (!take_int(a, &eid)) return CMD_USAGE;
        if (args_peek(a) == nullptr) {
            return report("dsw_field_action_remove_all", unit,
                          dsw_field_action_remove_all(unit, eid));
        }
        args_back(a);
        if (!take_entry_action(a, &eid, &act, &rv)) return rv;
        return report("dsw_field_action_remove", unit, dsw_field_action_remove(unit, eid, act));
    }
    if (is(w, "get")) {
        if (!take_entry_action(a, &eid, &act, &rv)) return rv;
        uint32_t p0 = 0, p1 = 0;
        if (report("dsw_field_action_get", unit, dsw_field_action_get(unit, eid, act, &p0, &p1)) !=
            CMD_OK)
            return CMD_FAIL;
        char name[FP_STAT_STR_SZ];
        printk("FP action get: action=%s, p0=%d, p1=%d\n", format_field_action(name, act, 1),
               static_cast<int>(p0), static_cast<int>(p1));
        return CMD_OK;
    }
    return CMD_USAGE;
}

// ---- counters and meters ---------------------------------------------------------------------

cmd_result_t fp_counter(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    int eid = 0, other = 0;
    if (!is(w, "create") && !is(w, "destroy") && !is(w, "get") && !is(w, "set") && !is(w, "share"))
        return CMD_USAGE;
    if (!take_int(a, &eid)) return CMD_USAGE;
    if (is(w, "create")) {
        return report("dsw_field_counter_create", unit, dsw_field_counter_create(unit, eid));
    }
    if (is(w, "destroy")) {
        return report("dsw_field_counter_destroy", unit, dsw_field_counter_destroy(unit, eid));
    }
    if (is(w, "share")) {
        if (!take_int(a, &other)) return CMD_USAGE;
        return report("dsw_field_counter_share", unit, dsw_field_counter_share(unit, eid, other));
    }
    if (is(w, "set")) {
        const char *vw = nullptr;
        if (!take_int(a, &other) || (vw = args_next(a)) == nullptr) return CMD_USAGE;
        const uint64_t val = parse_uint64(vw);
        FP_TRACE(("_counter_set(eid=%d, counter_num=%d, val=%lld)\n", eid, other,
                  static_cast<long long>(val)));
        return report("dsw_field_counter_set", unit, dsw_field_counter_set(unit, eid, other, val));
    }
    // get: the given counter, or both
    int first = 0, last = 1;
    if (take_int(a, &other)) first = last = other;
    for (int num = first; num <= last; ++num) {
        uint64_t val = 0;
        const int rv = dsw_field_counter_get(unit, eid, num, &val);
        if (rv < 0) {
            printk("dsw_field_counter_get32(unit=%d) failed: %s\n", unit, _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        printk("FP counter get: eid=%d, counter_num=%d val=0x%x%08x\n", eid, num,
               static_cast<unsigned>(val >> 32), static_cast<unsigned>(val));
    }
    return CMD_OK;
}

cmd_result_t fp_meter(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    int eid = 0, other = 0;
    const bool known = is(w, "create") || is(w, "destroy") || is(w, "share") || is(w, "getc") ||
                       is(w, "getp") || is(w, "setc") || is(w, "setp");
    if (!known) return CMD_USAGE;
    if (!take_int(a, &eid)) return CMD_USAGE;
    if (is(w, "create")) {
        FP_TRACE(("_meter_create eid=%d\n", eid));
        return report("dsw_field_meter_create", unit, dsw_field_meter_create(unit, eid));
    }
    if (is(w, "destroy")) {
        FP_TRACE(("_meter_destroy eid=%d\n", eid));
        return report("dsw_field_meter_destroy", unit, dsw_field_meter_destroy(unit, eid));
    }
    if (is(w, "share")) {
        if (!take_int(a, &other)) return CMD_USAGE;
        FP_TRACE(("_meter_share src_eid=%d, dst_eid=%d\n", eid, other));
        return report("dsw_field_meter_share", unit, dsw_field_meter_share(unit, eid, other));
    }
    const bool peak = is(w, "getp") || is(w, "setp");
    const int meter = peak ? 1 : 2;
    const char *which = peak ? "peak" : "committed";
    if (is(w, "getc") || is(w, "getp")) {
        FP_TRACE(("_meter_get %s eid=%d\n", which, eid));
        uint32_t rate = 0, burst = 0;
        const int rv = dsw_field_meter_get(unit, eid, meter, &rate, &burst);
        if (rv == 0) {
            printk("FP meter get %s eid=%d: rate=%d, burst=%d\n", which, eid,
                   static_cast<int>(rate), static_cast<int>(burst));
        }
        return report("dsw_field_meter_get", unit, rv);
    }
    int rate = 0, burst = 0;
    if (!take_int(a, &rate) || !take_int(a, &burst)) return CMD_USAGE;
    FP_TRACE(("_meter_set %s eid=%d, %d, rate=%d, burst=%d)\n", which, eid, meter, rate, burst));
    return report("dsw_field_meter_set", unit,
                  dsw_field_meter_set(unit, eid, meter, static_cast<uint32_t>(rate),
                                      static_cast<uint32_t>(burst)));
}

// ---- ranges, user-defined fields, controls ---------------------------------------------------

cmd_result_t fp_range_create(int unit, args_t *a, bool grouped) {
    // The required words, then one optional word that makes the first of them the range id.
    const int need = grouped ? 4 : 3;
    int v[5] = {};
    for (int i = 0; i < need; ++i) {
        if (!take_int(a, &v[i])) return CMD_USAGE;
    }
    const bool with_id = take_int(a, &v[need]);
    const int *p = with_id ? v + 1 : v;
    const int rid_given = v[0];
    const uint32_t flags = static_cast<uint32_t>(p[0]);
    const int min = p[1], max = p[2];
    int rid = with_id ? rid_given : 0;
    int rv = 0;
    const char *name = nullptr;
    if (!grouped) {
        if (with_id) {
            FP_TRACE(("_range_create_id unit=%d, rid=%d, flags=0x%x, min=%d, max=%d \n", unit, rid,
                      flags, min, max));
            name = "dsw_field_range_create_id";
            rv = dsw_field_range_create_id(unit, rid, flags, min, max);
        } else {
            FP_TRACE(
                ("_range_create unit=%d, flags=0x%x, min=%d, max=%d \n", unit, flags, min, max));
            name = "dsw_field_range_create";
            rv = dsw_field_range_create(unit, &rid, flags, min, max);
        }
        if (report(name, unit, rv) != CMD_OK) return CMD_FAIL;
        printk("RID %d created!\n", rid);
        return CMD_OK;
    }
    const int group = p[3];
    if (with_id) {
        FP_TRACE(("_range_group_create_id unit=%d, rid=%d, flags=0x%x, min=%d, max=%d group=%d\n",
                  unit, rid, flags, min, max, group));
        name = "dsw_field_range_group_create_id";
        rv = dsw_field_range_group_create_id(unit, rid, flags, min, max, group);
    } else {
        FP_TRACE(("_range_group_create unit=%d, flags=0x%x, min=%d, max=%d group=%d\n", unit, flags,
                  min, max, group));
        name = "dsw_field_range_group_create";
        rv = dsw_field_range_group_create(unit, &rid, flags, min, max, group);
    }
    if (report(name, unit, rv) != CMD_OK) return CMD_FAIL;
    DSW_DEBUG(DSW_DBG_FP, ("RID %d created!\n", rid));
    return CMD_OK;
}

cmd_result_t fp_range(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (is(w, "group")) {
        w = args_next(a);
        if (w == nullptr) return CMD_USAGE;
        if (is(w, "create")) return fp_range_create(unit, a, true);
    } else if (is(w, "create")) {
        return fp_range_create(unit, a, false);
    }
    int rid = 0;
    if (is(w, "get")) {
        if (!take_int(a, &rid)) return CMD_USAGE;
        FP_TRACE(("fp_range_get 'rid=%d'\n", rid));
        uint32_t flags = 0;
        int min = 0, max = 0;
        if (report("dsw_field_range_get", unit,
                   dsw_field_range_get(unit, rid, &flags, &min, &max)) != CMD_OK)
            return CMD_FAIL;
        printk("FP range get: rid=%d, min=%d max=%d ", rid, min, max);
        printk("flags=0x%x%s%s\n", flags, (flags & 0x1) ? " SRCPORT" : "",
               (flags & 0x2) ? " DSTPORT" : "");
        return CMD_OK;
    }
    if (is(w, "destroy")) {
        if (!take_int(a, &rid)) return CMD_USAGE;
        FP_TRACE(("fp_range_destroy 'rid=%d'\n", rid));
        return report("dsw_field_range_destroy", unit, dsw_field_range_destroy(unit, rid));
    }
    return CMD_USAGE;
}

cmd_result_t fp_user_set(int unit, args_t *a) {
    int offset = 0;
    if (!take_int(a, &offset)) return CMD_USAGE;
    int l2 = 0, vlan = 0, ip = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "L2", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &l2, l2_text);
    parse_table_add(&pt, "VLan", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &vlan, vlan_text);
    parse_table_add(&pt, "IP", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &ip, ip_text);
    if (!parseArgsOk(a, &pt)) return CMD_FAIL;
    const uint32_t flags = static_cast<uint32_t>(ip * 64 + vlan * 8 + l2);
    FP_TRACE(("l2=%d, vlan=%d, ip=%d, flags=%#x\n", l2, vlan, ip, flags));
    FP_TRACE(("dsw_field_udf_spec_set(offset=%d, flags=%#x)\n", offset, flags));
    const int rv =
        dsw_field_udf_spec_set(unit, &fp_shell_udf, flags, static_cast<uint32_t>(offset));
    parse_arg_eq_done(&pt);
    return report("dsw_field_udf_spec_set", unit, rv);
}

cmd_result_t fp_user(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    int id = 0;
    if (is(w, "init")) {
        FP_TRACE(("fp_user_init: udf cleared\n"));
        memset(&fp_shell_udf, 0, sizeof fp_shell_udf);
        return CMD_OK;
    }
    if (is(w, "set")) return fp_user_set(unit, a);
    if (is(w, "post_ethertype")) {
        FP_TRACE(("_dsw_field_setup_post_ethertype_udf()\n"));
        if (report("_dsw_field_setup_post_ethertype_udf", unit,
                   _dsw_field_setup_post_ethertype_udf(unit, &id)) != CMD_OK)
            return CMD_FAIL;
        printk("FP user post_ethertype: udf_id=%d\n", id);
        return CMD_OK;
    }
    if (is(w, "get")) {
        if (!take_int(a, &id)) return CMD_USAGE;
        if (id == 0) id = Last_Created_UDF_Id;
        FP_TRACE(("_user_get: udf_id=%d\n", id));
        // Read into a copy: the spec changes only when the read succeeds.
        dsw_field_udf_spec_t spec = fp_shell_udf;
        if (report("dsw_field_udf_get", unit, dsw_field_udf_get(unit, &spec, id)) != CMD_OK)
            return CMD_FAIL;
        fp_shell_udf = spec;
        printk("FP user get: udf_id=%d!\n", id);
        return CMD_OK;
    }
    if (is(w, "create")) {
        if (!take_int(a, &id)) return CMD_USAGE;
        if (id != 0) {
            FP_TRACE(("dsw_field_udf_create_id(udf_id=%d)\n", id));
            return report("dsw_field_udf_create_id", unit,
                          dsw_field_udf_create_id(unit, &fp_shell_udf, id));
        }
        FP_TRACE(("dsw_field_udf_create()\n"));
        int created = 0;
        const int rv = dsw_field_udf_create(unit, &fp_shell_udf, &created);
        if (rv == 0) Last_Created_UDF_Id = created;
        return report("dsw_field_udf_create", unit, rv);
    }
    return CMD_USAGE;
}

cmd_result_t fp_control(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    int ctrl = 0;
    if (isint(w)) {
        ctrl = parse_integer(w);
    } else {
        ctrl = fp_lookup_control(w);
        if (ctrl == 5) {
            printk("Unknown FP control: \"%s\"\n", w);
            return CMD_FAIL;
        }
    }
    if (ctrl < 0 || ctrl > 4) {
        printk("Control \"%s\" unknown\n", _fp_control_name(ctrl));
        return CMD_OK;
    }
    const char *sw = args_next(a);
    if (sw == nullptr) {
        FP_TRACE(("dsw_field_control_get(element=%s)\n", _fp_control_name(ctrl)));
        uint32_t status = 0;
        if (report("dsw_field_control_get", unit, dsw_field_control_get(unit, ctrl, &status)) !=
            CMD_OK)
            return CMD_FAIL;
        printk("FP element=%s: status=%d\n", _fp_control_name(ctrl), static_cast<int>(status));
        return CMD_OK;
    }
    int status = 0;
    if (ctrl == DSW_FIELD_CONTROL_STAGE && !isint(sw)) {
        status = fp_lookup_stage(sw);
        if (status == 5) {
            printk("Unknown stage: %s\n", sw);
            return CMD_FAIL;
        }
    } else {
        status = parse_integer(sw);
    }
    FP_TRACE(("dsw_field_control_set(element=%s, status=%d)\n", _fp_control_name(ctrl), status));
    return report("dsw_field_control_set", unit,
                  dsw_field_control_set(unit, ctrl, static_cast<uint32_t>(status)));
}

cmd_result_t fp_list(int unit, args_t *a) {
    const char *w = args_next(a);
    if (is(w, "actions")) {
        fp_list_actions(unit);
        return CMD_OK;
    }
    if (is(w, "qualifiers") || is(w, "quals")) {
        fp_list_quals(unit);
        return CMD_OK;
    }
    if (is(w, "user") || is(w, "users")) {
        fp_list_udf_flags();
        return CMD_OK;
    }
    return CMD_USAGE;
}

}  // namespace

void fp_print_options(const char *const *names, int column) {
    int width = column;
    for (int i = 0; names[i] != nullptr; ++i) {
        const char *sep = i == 0 ? "<" : " | ";
        printk("%s%s", sep, names[i]);
        width += static_cast<int>(strlen(sep) + strlen(names[i]));
        if (width >= kWrap) {
            printk("\n%-*s", column, "");
            width -= kWrap;
        }
    }
    printk(">");
}

int fp_list_quals(int) {
    printk("%-*s%-*s%-*s\n", 20, "QUALIFIER", 40, "DATA", 20, "MASK");
    char name[FP_STAT_STR_SZ];
    for (int q = dswFieldQualSrcIp6; q < FIELD_QUAL_NONE; ++q) {
        switch (q) {
            case dswFieldQualSrcMac:
            case dswFieldQualDstMac:
            case dswFieldQualLookupStatus:
            case dswFieldQualSrcPort:
            case dswFieldQualDstPort:
            case dswFieldQualPacketRes:
            case dswFieldQualIpInfo:
            case dswFieldQualChain:
                continue;
            default:
                break;
        }
        const list_text_t &t = list_text(qual_texts, q);
        printk("%-*s%-*s%-*s\n", 20, format_field_qualifier(name, q, 1), 40, t.first, 20, t.second);
    }
    fp_qual_mac_help("", "SrcMac", 20);
    fp_qual_mac_help("", "DstMac", 20);
    fp_qual_PacketRes_help("", 20);
    fp_qual_modport_help("", "SrcPort", 20);
    fp_qual_modport_help("", "DstPort", 20);
    fp_qual_IpInfo_help("", 20);
    fp_qual_LookupStatus_help("", 20);
    return 0;
}

int fp_list_actions(int) {
    const int w2 = static_cast<int>(strlen("{preserve | green | yellow | red}") + 2);
    printk("%-*s%-*s%-*s\n", 20, "ACTION", w2, "PARAM0", 20, "PARAM1");
    char name[FP_STAT_STR_SZ];
    for (int act = 0; act < FIELD_ACTION_NONE; ++act) {
        if (act == dswFieldActionUpdateCounter || act == dswFieldActionMeterConfig) continue;
        const list_text_t &t = list_text(act_texts, act);
        printk("%-*s%-*s%-*s\n", 20, format_field_action(name, act, 1), w2, t.first, 20, t.second);
    }
    // MeterConfig's and UpdateCounter's rows: 0 and 2 name the action, 1 and 3 continue it.
    static const list_text_t tail[] = {
        {0, "flow", "{peak | committed}"},
        {0, "{trTCM_blind | trTCM_aware | ", "n/a"},
        {1, " srTCM_blind | srTCM_aware |", "n/a"},
        {1, " default}", "n/a"},
        {2, "{lower | upper | ", "n/a"},
        {3, "red_notred | green_notgreen |", "n/a"},
        {3, "green_red | green_yellow |", "n/a"},
        {3, "red_yellow}", "n/a"},
    };
    for (const list_text_t &t : tail) {
        const char *label = t.value == 0 ? "MeterConfig" : t.value == 2 ? "UpdateCounter" : "";
        printk("%-*s%-*s%-*s\n", 20, label, w2, t.first, 20, t.second);
    }
    return 0;
}

int fp_list_udf_flags() {
    printk("User-Defined Field Flags:\n");
    printk("\tL2=");
    fp_print_options(l2_text, 4);
    printk("\n\tVLan=");
    fp_print_options(vlan_text, 6);
    printk("\n\tIP=");
    fp_print_options(ip_text, 4);
    printk("\n");
    return 0;
}

cmd_result_t if_esw_field_proc(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (is(w, "action")) return fp_action(unit, a);
    if (is(w, "control")) return fp_control(unit, a);
    if (is(w, "counter")) return fp_counter(unit, a);
    if (is(w, "detach")) return report("dsw_field_detach", unit, dsw_field_detach(unit));
    if (is(w, "entry")) return fp_entry(unit, a);
    if (is(w, "group")) return fp_group(unit, a);
    if (is(w, "list")) return fp_list(unit, a);
    if (is(w, "init")) {
        const int rv = dsw_field_init(unit);
        if (rv == 0) memset(&fp_shell_qset, 0, sizeof fp_shell_qset);
        return report("dsw_field_init", unit, rv);
    }
    if (is(w, "install")) return fp_entry_install(unit, a);
    if (is(w, "range")) return fp_range(unit, a);
    if (is(w, "resync")) return report("dsw_field_resync", unit, dsw_field_resync(unit));
    if (is(w, "meter")) return fp_meter(unit, a);
    if (is(w, "status")) return fp_status(unit);
    if (is(w, "qual")) return fp_qual(unit, a);
    if (is(w, "qset")) return fp_qset(unit, a);
    if (is(w, "show")) return fp_show(unit, a);
    if (is(w, "user")) return fp_user(unit, a);
    return CMD_USAGE;
}
