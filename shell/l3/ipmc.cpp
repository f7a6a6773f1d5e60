// IPMC: the switch API's IP multicast module from the shell: the frame (a form word and an
// action word), init, detach, the global checks, the IPv4 and IPv6 entries, the per-port egress
// settings and counters, and the VLAN and interface replication lists of the groups. On this
// chip the module answers "Feature unavailable" to nearly every call, so most forms end with the
// API's error; the listings are written for a chip whose module answers.
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "dsw/dispatch.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/chip_family.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"

extern const char if_ipmc_usage[] =
    "Usages:\n"
    "\t  ipmc init    - Init ipmc function.\n"
    "\t  ipmc detach  - Detach ipmc function.\n"
    "\t  ipmc config [Enable=<bool>] [CheckSrcPort=<bool>] [CheckSrcIp=<bool>]\n"
    "\t  ipmc table add Src_IP=<ipaddr> Mc_IP=<grpaddr> VlanID=<vid>\n"
    "\t         L3_map=<pbmp> src_Port=<port> [L2_map=<pbmp>]\n"
    "\t         [L2_Ut_map=<pbmp>] [Ttl=<val>] [CD=<val>]\n"
    "\t         [COS=<cosl>] [TS=<tsl>] [Valid=<bool>] [MOdule=<val>]\n"
    "\t         [NoCHECK=<bool>] [Replace=<bool>] [VRF=<vrf>]\n"
    "\t              - Add an entry into ipmc table\n"
    "\t  ipmc table del Src_IP=<ipaddr> Mc_IP=<macaddr> VlanID=<vid>\n"
    "\t              - Destroy an entry in ipmc table\n"
    "\t  ipmc table clear\n"
    "\t              - Delete all ipmc table\n"
    "\t  ipmc table show [entry]\n"
    "\t              - Display all ipmc table or a single one\n"
    "\t  ipmc egr set Port=<port> Mac=<macaddr> Vlan=<vid>\n"
    "\t                    Untag=<untag> Ttl_thresh=<ttl threshold>\n"
    "\t              - set egress IP Multicast configuration regs for a port\n"
    "\t  ipmc egr show [<port>]\n"
    "\t              - Display egress IP Multicast configuration regs for\n"
    "\t                all ports or a single port\n"
    "\t  ipmc counter show [<port>]\n"
    "\t              - Display IP Multicast counter information\n"
    "\t  ipmc repl add MCGroup=<group_no> Port_map=<pbmp> VlanID=<vid>\n"
    "\t              - Add VLAN to IPMC replication group on ports\n"
    "\t  ipmc repl del MCGroup=<group_no> Port_map=<pbmp> VlanID=<vid>\n"
    "\t              - Delete VLAN from IPMC replication group on ports\n"
    "\t  ipmc repl clear MCGroup=<group_no> Port_map=<pbmp>\n"
    "\t              - Delete all ipmc replications for group on ports\n"
    "\t  ipmc repl set MCGroup=<group_no> Port_map=<pbmp>\n"
    "\t                VlanList=<list>\n"
    "\t              - Add VLANs in list to IPMC replication group on\n"
    "\t                ports.  <list> is made of comma-separated VLANs.\n"
    "\t  ipmc repl show\n"
    "\t              - Display IP Multicast replication settings\n"
    "\t  ipmc intf set MCGroup=<group_no> Port_map=<pbmp>\n"
    "\t                IntfList=<list>\n"
    "\t              - Add interfaces in list to IPMC replication group on\n"
    "\t                ports.  <list> is made of comma-separated interface\n"
    "\t                numbers.\n"
    "\t  ipmc intf show\n"
    "\t              - Display IP Multicast replication settings\n"
    "\t  ipmc ip6table add Src_IP=<ipaddr> Mc_IP=<grpaddr> VlanID=<vid>\n"
    "\t         L3_map=<pbmp> src_Port=<port> [L2_map=<pbmp>]\n"
    "\t         [L2_Ut_map=<pbmp>] [Ttl=<val>] [CD=<val>] [COS=<cosl>]\n"
    "\t         [NoCHECK=<bool>] [TS=<tsl>] [Valid=<bool>] [MOdule=<val>]\n"
    "\t              - Add an entry into ipmc table\n"
    "\t  ipmc ip6table del Src_IP=<ipaddr> Mc_IP=<macaddr> VlanID=<vid>\n"
    "\t              - Destroy an entry in ipmc table\n"
    "\t  ipmc ip6table clear\n"
    "\t              - Delete all ipmc table\n"
    "\t  ipmc ip6table show [entry]\n"
    "\t              - Display all ipmc table or a single one\n";

namespace {

constexpr uint32_t IPMC_F_NOCHECK = 0x10;  // no source-port check
constexpr uint32_t IPMC_F_REPLACE = 0x40;  // replace an existing entry
constexpr uint32_t IPMC_F_IP6 = 0x80;      // an IPv6 entry
constexpr int IPMC_PORTS = 64;             // ports a bitmap or a port word may name
constexpr int IPMC_VLAN_WORDS = 128;       // 4,096 VLANs, 32 to a word
constexpr int IPMC_VLAN_MAX = 4095;

enum ipmc_action_t { ACT_NONE, ACT_ADD, ACT_DEL, ACT_CLEAR, ACT_SHOW, ACT_SET };

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

bool has_port(const pbmp_t &b, int port) {
    return port >= 0 && port < IPMC_PORTS && ((b.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}

// A keyword whose default is the value its result holds (the invocation's start value).
void key(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type | PARSE_F_KEEP, nullptr, result, nullptr);
}

// A keyword whose default is 0 (an integer, a port) or the empty text (a list).
void key_plain(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type, nullptr, result, nullptr);
}

// The values of one invocation, at their start values.
struct ipmc_args_t {
    uint32_t src_ip = 0;
    uint32_t mc_ip = 0;
    uint8_t src_ip6[16] = {};
    uint8_t mc_ip6[16] = {};
    int vlan = 0;
    int vrf = 0;
    int cos = 0;
    pbmp_t l3_map = {};
    pbmp_t l2_map = {};
    pbmp_t l2_ut_map = {};
    int ts = 0;
    int src_port = 0;
    int ttl = 1;
    int cd = 1;
    int valid = 1;
    int module = 0;
    int nocheck = 0;
    int replace = 0;
    int enable = 1;
    int check_src_port = 1;
    int check_src_ip = 1;
    // The egress and replication forms.
    int group = 0;
    int port = 0;
    uint8_t mac[6] = {0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
    int untag = 1;
    int ttl_threshold = 1;
    pbmp_t ports = {};
    char *list = nullptr;
};

// ---- module and global checks ------------------------------------------------------------------

cmd_result_t config(int unit, args_t *a, ipmc_args_t &v) {
    const char *cmd = a->arg_command;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "Enable", PARSE_BOOL, &v.enable);
    key(&pt, "CheckSrcPort", PARSE_BOOL, &v.check_src_port);
    key(&pt, "CheckSrcIp", PARSE_BOOL, &v.check_src_ip);
    if (!parseArgsOk(a, &pt, cmd, "%s: Error: Unknown option: %s\n")) return CMD_FAIL;
    bool given[3];
    for (int i = 0; i < 3; ++i) given[i] = (pt.entries[i].type & PARSE_F_GIVEN) != 0;
    parse_arg_eq_done(&pt);
    cmd_result_t result = CMD_OK;
    // Each given check is applied, also after an earlier one failed.
    if (given[0]) {
        const int rv = dsw_ipmc_enable(unit, v.enable);
        if (rv < 0) {
            printk("%s: Error: Enable failed: %s\n", cmd, errtext(rv));
            result = CMD_FAIL;
        }
    }
    if (given[1]) {
        const int rv = dsw_ipmc_source_port_check(unit, v.check_src_port);
        if (rv < 0) {
            printk("%s: Error: check_source_port failed: %s\n", cmd, errtext(rv));
            result = CMD_FAIL;
        }
    }
    if (given[2]) {
        const int rv = dsw_ipmc_source_ip_search(unit, v.check_src_ip);
        if (rv < 0) {
            printk("%s: Error: check_source_ip failed: %s\n", cmd, errtext(rv));
            result = CMD_FAIL;
        }
    }
    return result;
}

// ---- entries -----------------------------------------------------------------------------------

// Hands the entry to the module's add or remove and reports its failure.
cmd_result_t entry_call(int unit, args_t *a, dsw_ipmc_addr_t *e, bool add) {
    const int rv = add ? dsw_ipmc_add(unit, e) : dsw_ipmc_remove(unit, e);
    if (rv < 0) {
        printk(add ? "%s: Error Add to ipmc table %s\n" : "%s: Error delete from ipmc table %s\n",
               a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// The entry keywords of both address families, each named once. Src_IP and Mc_IP take an IPv4 or
// an IPv6 address by the form's family; the others are the same in both.
enum entry_key_t {
    K_SRC,
    K_MC,
    K_VLAN,
    K_VRF,
    K_L3,
    K_L2,
    K_L2UT,
    K_TTL,
    K_VALID,
    K_COS,
    K_SRC_PORT,
    K_TS,
    K_MODULE,
    K_NOCHECK,
    K_REPLACE
};

void entry_key(parse_table_t *pt, entry_key_t k, ipmc_args_t &v, bool ip6) {
    switch (k) {
        case K_SRC:
            return ip6 ? key(pt, "Src_IP", PARSE_IP6ADDR, v.src_ip6)
                       : key(pt, "Src_IP", PARSE_IPADDR, &v.src_ip);
        case K_MC:
            return ip6 ? key(pt, "Mc_IP", PARSE_IP6ADDR, v.mc_ip6)
                       : key(pt, "Mc_IP", PARSE_IPADDR, &v.mc_ip);
        case K_VLAN:
            return key(pt, "VlanID", PARSE_INT, &v.vlan);
        case K_VRF:
            return key(pt, "VRF", PARSE_INT, &v.vrf);
        case K_L3:
            return key(pt, "L3_map", PARSE_PBMP, &v.l3_map);
        case K_L2:
            return key(pt, "L2_map", PARSE_PBMP, &v.l2_map);
        case K_L2UT:
            return key(pt, "L2_ut_map", PARSE_PBMP, &v.l2_ut_map);
        case K_TTL:
            return key(pt, "Ttl", PARSE_INT, &v.ttl);
        case K_COS:
            return key(pt, "COS", PARSE_INT, &v.cos);
        case K_VALID:
            return key(pt, "Valid", PARSE_BOOL, &v.valid);
        case K_SRC_PORT:
            return key_plain(pt, "src_Port", PARSE_INT, &v.src_port);
        case K_TS:
            return key_plain(pt, "TS", PARSE_INT, &v.ts);
        case K_MODULE:
            return key(pt, "MOdule", PARSE_INT, &v.module);
        case K_NOCHECK:
            return key(pt, "NoCHECK", PARSE_BOOL, &v.nocheck);
        case K_REPLACE:
            return key(pt, "Replace", PARSE_BOOL, &v.replace);
    }
}

void ip4_add_entry(dsw_ipmc_addr_t *e, const ipmc_args_t &v) {
    dsw_ipmc_addr_t_init(e, v.src_ip, v.mc_ip, dsw_vlan_t(v.vlan));
    e->vrf = v.vrf;
    e->l3_map = v.l3_map;
    e->l2_map = v.l2_map;
    e->l2_ut_map = v.l2_ut_map;
    e->cos = v.cos;
    e->valid = v.valid;
    e->src_port = v.src_port;
    e->ts = v.ts;
    e->module = v.module;
    e->ttl_threshold = 1;
    e->mismatch_action = 1;
    if (v.nocheck) e->flags |= IPMC_F_NOCHECK;
    if (v.replace) e->flags |= IPMC_F_REPLACE;
}

void ip4_del_entry(dsw_ipmc_addr_t *e, const ipmc_args_t &v) {
    std::memset(e, 0, sizeof *e);
    e->src_ip = v.src_ip;
    e->mc_ip = v.mc_ip;
    e->vlan_id = dsw_vlan_t(v.vlan);
    e->vrf = v.vrf;
}

void ip6_add_entry(dsw_ipmc_addr_t *e, const ipmc_args_t &v) {
    std::memset(e, 0, sizeof *e);
    std::memcpy(e->mc_ip6, v.mc_ip6, sizeof e->mc_ip6);
    std::memcpy(e->src_ip6, v.src_ip6, sizeof e->src_ip6);
    e->cos = v.cos;
    e->vlan_id = dsw_vlan_t(v.vlan);
    e->flags = IPMC_F_IP6 | (v.nocheck ? IPMC_F_NOCHECK : 0);
    e->l3_map = v.l3_map;
    e->l2_map = v.l2_map;
    e->l2_ut_map = v.l2_ut_map;
    e->ts = v.ts;
    e->src_port = v.src_port;
    e->module = v.module;
    e->ttl_threshold = v.ttl;
    e->valid = v.valid;
}

void ip6_del_entry(dsw_ipmc_addr_t *e, const ipmc_args_t &v) {
    std::memset(e, 0, sizeof *e);
    std::memcpy(e->src_ip6, v.src_ip6, sizeof e->src_ip6);
    std::memcpy(e->mc_ip6, v.mc_ip6, sizeof e->mc_ip6);
    e->vlan_id = dsw_vlan_t(v.vlan);
    e->flags = IPMC_F_IP6;
}

// An add or del form of one family: its keywords in their order and the record they fill.
struct entry_form_t {
    bool ip6;
    bool add;
    std::initializer_list<entry_key_t> keys;
    void (*entry)(dsw_ipmc_addr_t *, const ipmc_args_t &);
};

const entry_form_t kIp4Add = {false,
                              true,
                              {K_SRC, K_MC, K_VLAN, K_VRF, K_L3, K_L2, K_L2UT, K_COS, K_VALID,
                               K_SRC_PORT, K_TS, K_MODULE, K_NOCHECK, K_REPLACE},
                              ip4_add_entry};
const entry_form_t kIp4Del = {false, false, {K_SRC, K_MC, K_VLAN, K_VRF}, ip4_del_entry};
const entry_form_t kIp6Add = {true,
                              true,
                              {K_SRC, K_MC, K_VLAN, K_L3, K_L2, K_L2UT, K_TTL, K_VALID, K_COS,
                               K_SRC_PORT, K_TS, K_MODULE, K_NOCHECK},
                              ip6_add_entry};
const entry_form_t kIp6Del = {true, false, {K_SRC, K_MC, K_VLAN}, ip6_del_entry};

cmd_result_t entry_form(int unit, args_t *a, ipmc_args_t &v, const entry_form_t &form) {
    parse_table_t pt;
    parse_table_init(unit, &pt);
    for (entry_key_t k : form.keys) entry_key(&pt, k, v, form.ip6);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_ipmc_addr_t e;
    form.entry(&e, v);
    return entry_call(unit, a, &e, form.add);
}

cmd_result_t table_clear(int unit, args_t *a) {
    const int rv = dsw_ipmc_delete_all(unit);
    if (rv < 0) {
        printk("%s: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// The module answers entry reads: 0 or "Entry not found" for entry 0. Else its error is printed.
bool probe(int unit, const char *cmd) {
    dsw_ipmc_addr_t e;
    const int rv = dsw_ipmc_get_by_index(unit, 0, &e);
    if (rv < 0 && rv != SOC_E_NOT_FOUND) {
        printk("%s: %s\n", cmd, errtext(rv));
        return false;
    }
    return true;
}

// The indexes of the chip's L3_IPMC table, up to its current last index. A chip without the
// table has no indexes to walk and no bound for an entry number (*known false).
void ipmc_bounds(int unit, int *first, int *last, bool *known) {
    *known = SOC_MEM_IS_VALID(unit, L3_IPMCm) != 0;
    *first = 0;
    *last = -1;
    if (!*known) return;
    *first = SOC_MEM_INFO(unit, L3_IPMCm).index_min;
    *last = SOC_MEM_INDEX_MAX(unit, L3_IPMCm);
}

// The entry number word of a show form: CMD_OK with *entry (0 without a word), else CMD_FAIL
// after its message.
cmd_result_t entry_number(int unit, args_t *a, int *entry) {
    *entry = 0;
    const char *word = args_next(a);
    if (word == nullptr) return CMD_OK;
    if (!isint(word)) {
        printk("%s: Invalid entry number: %s\n", a->arg_command, word);
        return CMD_FAIL;
    }
    *entry = parse_integer(word);
    if (*entry == 0) return CMD_OK;
    int first = 0, last = 0;
    bool known = false;
    ipmc_bounds(unit, &first, &last, &known);
    if (known && (*entry < first || *entry > last)) {
        printk("%s: ERROR: Entry # too high, only permitted %d\n", a->arg_command, last);
        return CMD_FAIL;
    }
    return CMD_OK;
}

void print_ip4_entry(const dsw_ipmc_addr_t &e, bool wide_vrf) {
    char src[20], mc[20], l3[SHR_PBMP_FMT_LEN], l2[SHR_PBMP_FMT_LEN], ut[SHR_PBMP_FMT_LEN];
    format_ipaddr(src, e.src_ip);
    format_ipaddr(mc, e.mc_ip);
    _shr_pbmp_format(e.l3_map, l3);
    _shr_pbmp_format(e.l2_map, l2);
    _shr_pbmp_format(e.l2_ut_map, ut);
    printk(wide_vrf ? "%-16s%-16s%4d %4d %3d %2d %d %3d %d %s %s %s %4d\n"
                    : "%-16s%-16s%4d %4d %3d %2d %d %3d %d %s %s %s %d\n",
           src, mc, int(e.vlan_id), e.src_port, e.ttl_threshold, e.mismatch_action, e.valid, e.cos,
           e.ts, l3, l2, ut, e.vrf);
}

void print_ip6_entry(const dsw_ipmc_addr_t &e) {
    char ip6[48], l3[SHR_PBMP_FMT_LEN], l2[SHR_PBMP_FMT_LEN];
    format_ip6addr(ip6, e.src_ip6);
    printk("SRC IP ADDRESS: %s\n", ip6);
    format_ip6addr(ip6, e.mc_ip6);
    printk("MC  IP ADDRESS: %s\n", ip6);
    printk("VLAN  PORT   V  TS   ");
    printk("L3_MAP                 L2_MAP ");
    printk("          %s\n", "---");
    _shr_pbmp_format(e.l3_map, l3);
    _shr_pbmp_format(e.l2_map, l2);
    printk("%3d %4d %5d %3d %s     %s %d\n", int(e.vlan_id), e.src_port, e.valid, e.ts, l3, l2,
           e.vrf);
}

bool placeholder(const dsw_ipmc_addr_t &e) {
    return e.src_ip == 0xffffffffu && e.mc_ip == 0xffffffffu && e.vlan_id == 4095;
}

cmd_result_t table_show(int unit, args_t *a, bool ipv6) {
    if (!probe(unit, a->arg_command)) return CMD_FAIL;
    int entry = 0;
    const bool one = args_left(a) > 0;
    const cmd_result_t r = entry_number(unit, a, &entry);
    if (r != CMD_OK) return r;
    if (one && entry == 0) return CMD_OK;
    if (!ipv6) {
        printk("SRC IP ADDRESS  MC IP ADDRESS   VLAN PORT %s %s V COS ", "---", "--");
        printk("TS        L3_MAP\t\t L2_MAP\t\t L2_UT_MAP\t    %s\n", "---");
    }
    dsw_ipmc_addr_t e;
    if (one) {
        if (dsw_ipmc_get_by_index(unit, entry, &e) != 0) return CMD_OK;
        if (!ipv6) {
            print_ip4_entry(e, false);
        } else if ((e.flags & IPMC_F_IP6) != 0) {
            print_ip6_entry(e);
        }
        return CMD_OK;
    }
    int first = 0, last = 0;
    bool known = false;
    ipmc_bounds(unit, &first, &last, &known);
    for (int i = first; i <= last; ++i) {
        e.flags = 0;
        if (dsw_ipmc_get_by_index(unit, i, &e) != 0 || !e.valid) continue;
        const bool v6 = (e.flags & IPMC_F_IP6) != 0;
        if (ipv6 && v6) print_ip6_entry(e);
        if (!ipv6 && !v6 && !placeholder(e)) print_ip4_entry(e, true);
    }
    return CMD_OK;
}

// ---- egress settings and counters --------------------------------------------------------------

// The port word of "egr show" and "counter": CMD_OK with *port (-1 without a word: every
// Ethernet port), else CMD_FAIL after its message.
cmd_result_t port_word(int unit, args_t *a, int *port) {
    *port = -1;
    const char *word = args_next(a);
    if (word == nullptr) return CMD_OK;
    if (!isint(word)) {
        printk("%s: Invalid port number: %s\n", a->arg_command, word);
        return CMD_FAIL;
    }
    const int p = parse_integer(word);
    if (!has_port(SOC_INFO(unit).ether.bitmap, p)) {
        printk("port %d is not a valid port\n", p);
        return CMD_FAIL;
    }
    *port = p;
    return CMD_OK;
}

// Calls f(port) for the given port, or for every Ethernet port of the unit.
template <typename F>
void each_ether_port(int unit, int port, F f) {
    if (port >= 0) {
        f(port);
        return;
    }
    const soc_ptype_t &e = SOC_INFO(unit).ether;
    for (int p = e.min; p >= 0 && p <= e.max; ++p) {
        if (has_port(e.bitmap, p)) f(p);
    }
}

cmd_result_t egr_show(int unit, args_t *a) {
    if (!probe(unit, a->arg_command)) return CMD_FAIL;
    int port = -1;
    const cmd_result_t r = port_word(unit, a, &port);
    if (r != CMD_OK) return r;
    printk("Egress IP Multicast Configuration Register information\n");
    printk("Port      Mac Address    Vlan Untag TTL_THRESH\n");
    each_ether_port(unit, port, [unit](int p) {
        uint8_t mac[6] = {};
        int untag = 0, ttl = 0;
        dsw_vlan_t vlan = 0;
        if (dsw_ipmc_egress_port_get(unit, p, mac, &untag, &vlan, &ttl) != 0) return;
        char text[24];
        format_macaddr(text, mac);
        printk("%3d   %-18s %4d   %s  %5d\n", p, text, int(vlan), untag ? "Y" : "N", ttl);
    });
    return CMD_OK;
}

cmd_result_t egr_set(int unit, args_t *a, ipmc_args_t &v) {
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key_plain(&pt, "Port", PARSE_PORT, &v.port);
    key(&pt, "MAC", PARSE_MACADDR, v.mac);
    key_plain(&pt, "Vlan", PARSE_INT, &v.vlan);
    key(&pt, "Untag", PARSE_BOOL, &v.untag);
    key(&pt, "Ttl_thresh", PARSE_INT, &v.ttl_threshold);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    const int rv =
        dsw_ipmc_egress_port_set(unit, v.port, v.mac, v.untag, dsw_vlan_t(v.vlan), v.ttl_threshold);
    if (rv < 0) {
        printk("%s: Egress IP Multicast Configuration registers: %s\n", a->arg_command,
               errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t counter_show(int unit, args_t *a) {
    if (!probe(unit, a->arg_command)) return CMD_FAIL;
    int port = -1;
    const cmd_result_t r = port_word(unit, a, &port);
    if (r != CMD_OK) return r;
    printk("PORT      RMCA     TMCA     IMBP     IMRP    RIMDR    TIMDR\n");
    each_ether_port(unit, port, [unit](int p) {
        dsw_ipmc_counters_t c;
        std::memset(&c, 0, sizeof c);
        if (dsw_ipmc_counters_get(unit, p, &c) != 0) return;
        printk("%4d  %8d %8d %8d %8d %8d %8d\n", p, int(uint32_t(c.rmca)), int(uint32_t(c.tmca)),
               int(uint32_t(c.imbp)), int(uint32_t(c.imrp)), int(uint32_t(c.rimdr)),
               int(uint32_t(c.timdr)));
    });
    return CMD_OK;
}

// ---- replication -------------------------------------------------------------------------------

cmd_result_t repl_change(int unit, args_t *a, ipmc_args_t &v, ipmc_action_t act) {
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "MCGroup", PARSE_INT, &v.group);
    if (act != ACT_CLEAR) key(&pt, "VlanID", PARSE_INT, &v.vlan);
    key(&pt, "Port_map", PARSE_PBMP, &v.ports);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    const char *cmd = a->arg_command;
    int rv = 0;
    switch (act) {
        case ACT_ADD:
            rv = dsw_ipmc_repl_add(unit, v.group, v.ports, dsw_vlan_t(v.vlan));
            if (rv < 0) printk("%s: Error Add to ipmc replication %s\n", cmd, errtext(rv));
            break;
        case ACT_DEL:
            rv = dsw_ipmc_repl_delete(unit, v.group, v.ports, dsw_vlan_t(v.vlan));
            if (rv < 0) printk("%s: Error Del to ipmc replication %s\n", cmd, errtext(rv));
            break;
        default:
            rv = dsw_ipmc_repl_delete_all(unit, v.group, v.ports);
            if (rv < 0) printk("%s: %s\n", cmd, errtext(rv));
            break;
    }
    return rv < 0 ? CMD_FAIL : CMD_OK;
}

// The keywords of "repl set" and "intf set": the group, the ports and the list under `list_key`.
// CMD_OK with the table filled and still held (the caller releases it), else CMD_FAIL.
cmd_result_t list_keywords(int unit, args_t *a, ipmc_args_t &v, const char *list_key,
                           parse_table_t *pt) {
    parse_table_init(unit, pt);
    key(pt, "MCGroup", PARSE_INT, &v.group);
    key(pt, "Port_map", PARSE_PBMP, &v.ports);
    key_plain(pt, list_key, PARSE_STRING, &v.list);
    if (parse_arg_eq(a, pt) < 0) {
        const char *word = args_peek(a);
        printk("%s: Error: Invalid option or malformed expression: %s\n", a->arg_command,
               word != nullptr ? word : "");
        parse_arg_eq_done(pt);
        return CMD_FAIL;
    }
    return CMD_OK;
}

// Calls f(piece) for each comma-separated piece of the list (empty pieces are passed over) until
// f answers false; false when it did.
template <typename F>
bool each_piece(const char *list, F f) {
    char piece[64];
    const char *p = list != nullptr ? list : "";
    while (*p != 0) {
        const char *end = std::strchr(p, ',');
        const size_t n = end != nullptr ? size_t(end - p) : std::strlen(p);
        if (n > 0) {
            const size_t kept = n < sizeof piece - 1 ? n : sizeof piece - 1;
            std::memcpy(piece, p, kept);
            piece[kept] = 0;
            if (!f(piece)) return false;
        }
        p += n;
        if (*p == ',') ++p;
    }
    return true;
}

cmd_result_t repl_set(int unit, args_t *a, ipmc_args_t &v) {
    const char *cmd = a->arg_command;
    parse_table_t pt;
    if (list_keywords(unit, a, v, "VlanList", &pt) != CMD_OK) return CMD_FAIL;
    uint32_t vlans[IPMC_VLAN_WORDS] = {};
    // A number outside the 4,096 VLANs refuses the whole list: nothing is set.
    const bool sound = each_piece(v.list, [&](const char *piece) {
        const int vlan = parse_integer(piece);
        if (vlan < 0 || vlan > IPMC_VLAN_MAX) {
            printk("%s: Error: Invalid VLAN in VlanList: %s\n", cmd, piece);
            return false;
        }
        vlans[vlan / 32] |= 1u << (vlan % 32);
        return true;
    });
    parse_arg_eq_done(&pt);
    if (!sound) return CMD_FAIL;
    for (int p = 0; p < IPMC_PORTS; ++p) {
        if (!has_port(v.ports, p)) continue;
        const int rv = dsw_ipmc_repl_set(unit, v.group, p, vlans);
        if (rv < 0) {
            printk("%s: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

// The groups and ports the replication listings walk: CMD_OK, or CMD_FAIL after the -16 line
// on a chip of the DOV3 families without the group table.
cmd_result_t repl_scope(int unit, const char *cmd, int *groups, pbmp_t *ports) {
    *groups = 0;
    *ports = SOC_INFO(unit).ether.bitmap;
    if ((SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) == 0) return CMD_OK;
    *ports = SOC_INFO(unit).port.bitmap;
    if (!SOC_MEM_IS_VALID(unit, MMU_IPMC_GROUP_TBL0m)) {
        printk("%s: %s\n", cmd, errtext(SOC_E_UNAVAIL));
        return CMD_FAIL;
    }
    *groups = SOC_MEM_INDEX_MAX(unit, MMU_IPMC_GROUP_TBL0m) -
              SOC_MEM_INFO(unit, MMU_IPMC_GROUP_TBL0m).index_min + 1;
    return CMD_OK;
}

cmd_result_t repl_show(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    int groups = 0;
    pbmp_t ports;
    if (repl_scope(unit, cmd, &groups, &ports) != CMD_OK) return CMD_FAIL;
    for (int g = 0; g < groups; ++g) {
        for (int p = 0; p < IPMC_PORTS; ++p) {
            if (!has_port(ports, p)) continue;
            uint32_t vlans[IPMC_VLAN_WORDS] = {};
            const int rv = dsw_ipmc_repl_get(unit, g, p, vlans);
            if (rv < 0) {
                printk("%s: %s\n", cmd, errtext(rv));
                return CMD_FAIL;
            }
            bool any = false;
            for (int vlan = 0; vlan <= IPMC_VLAN_MAX; ++vlan) {
                if (((vlans[vlan / 32] >> (vlan % 32)) & 1u) == 0) continue;
                if (!any) printk("MCGroup %3d, Port %5s has VLANs:\t", g, SOC_PORT_NAME(unit, p));
                any = true;
                printk("%4d ", vlan);
            }
            if (any) printk("\n");
        }
    }
    return CMD_OK;
}

// The length of the interface lists: the entries of the chip's L3 interface table.
int intf_slots(int unit) {
    const soc_mem_t mem = (SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) != 0 ? EGR_L3_INTFm : L3_INTFm;
    if (!SOC_MEM_IS_VALID(unit, mem)) return 0;
    return SOC_MEM_INDEX_MAX(unit, mem) - SOC_MEM_INFO(unit, mem).index_min + 1;
}

int *intf_array(int unit, const char *cmd, int *slots) {
    *slots = intf_slots(unit);
    const int n = *slots > 0 ? *slots : 1;
    int *array =
        static_cast<int *>(sal_alloc(unsigned(n) * sizeof(int), "IPMC repl interface array"));
    if (array == nullptr) {
        printk("%s: Unable to allocate memory\n", cmd);
        return nullptr;
    }
    std::memset(array, 0, size_t(n) * sizeof(int));
    return array;
}

cmd_result_t intf_set(int unit, args_t *a, ipmc_args_t &v) {
    const char *cmd = a->arg_command;
    parse_table_t pt;
    if (list_keywords(unit, a, v, "IntfList", &pt) != CMD_OK) return CMD_FAIL;
    int slots = 0;
    int *array = intf_array(unit, cmd, &slots);
    if (array == nullptr) {
        parse_arg_eq_done(&pt);
        return CMD_FAIL;
    }
    int count = 0;
    // Numbers beyond the array's length are dropped.
    each_piece(v.list, [&](const char *piece) {
        if (count >= slots) return false;
        array[count++] = parse_integer(piece);
        return true;
    });
    parse_arg_eq_done(&pt);
    for (int p = 0; p < IPMC_PORTS; ++p) {
        if (!has_port(v.ports, p)) continue;
        const int rv = dsw_ipmc_egress_intf_set(unit, v.group, p, count, array);
        if (rv < 0) {
            printk("%s: %s\n", cmd, errtext(rv));
            sal_free(array);
            return CMD_FAIL;
        }
    }
    sal_free(array);
    return CMD_OK;
}

cmd_result_t intf_show(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    int groups = 0;
    pbmp_t ports;
    if (repl_scope(unit, cmd, &groups, &ports) != CMD_OK) return CMD_FAIL;
    int slots = 0;
    int *array = intf_array(unit, cmd, &slots);
    if (array == nullptr) return CMD_FAIL;
    for (int g = 0; g < groups; ++g) {
        for (int p = 0; p < IPMC_PORTS; ++p) {
            if (!has_port(ports, p)) continue;
            int count = 0;
            const int rv = dsw_ipmc_egress_intf_get(unit, g, p, slots, array, &count);
            if (rv < 0) {
                printk("%s: %s\n", cmd, errtext(rv));
                sal_free(array);
                return CMD_FAIL;
            }
            if (count > slots) count = slots;
            for (int i = 0; i < count; ++i) {
                if (i == 0) {
                    printk("MCGroup %3d, Port %5s has interfaces:\t", g, SOC_PORT_NAME(unit, p));
                }
                printk("%4d ", array[i]);
            }
            if (count > 0) printk("\n");
        }
    }
    sal_free(array);
    return CMD_OK;
}

// ---- the frame ---------------------------------------------------------------------------------

ipmc_action_t action_of(const char *word) {
    static const struct {
        const char *word;
        ipmc_action_t action;
    } actions[] = {
        {"add", ACT_ADD},   {"del", ACT_DEL}, {"clear", ACT_CLEAR},
        {"show", ACT_SHOW}, {"set", ACT_SET},
    };
    for (const auto &w : actions) {
        if (strcasecmp(word, w.word) == 0) return w.action;
    }
    return ACT_NONE;
}

cmd_result_t table_form(int unit, args_t *a, ipmc_args_t &v, ipmc_action_t act, bool ipv6) {
    switch (act) {
        case ACT_ADD:
            return entry_form(unit, a, v, ipv6 ? kIp6Add : kIp4Add);
        case ACT_DEL:
            return entry_form(unit, a, v, ipv6 ? kIp6Del : kIp4Del);
        case ACT_CLEAR:
            return table_clear(unit, a);
        case ACT_SHOW:
            return table_show(unit, a, ipv6);
        default:
            return CMD_USAGE;
    }
}

cmd_result_t repl_form(int unit, args_t *a, ipmc_args_t &v, ipmc_action_t act) {
    switch (act) {
        case ACT_SET:
            return repl_set(unit, a, v);
        case ACT_SHOW:
            return repl_show(unit, a);
        default:
            return repl_change(unit, a, v, act);
    }
}

}  // namespace

cmd_result_t if_ipmc(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *form = args_next(a);
    if (form == nullptr) return CMD_USAGE;
    ipmc_args_t v;
    if (strcasecmp(form, "init") == 0) {
        const int rv = dsw_ipmc_init(unit);
        if (rv < 0) printk("%s: error initializing: %s\n", cmd, errtext(rv));
        return CMD_OK;
    }
    if (strcasecmp(form, "detach") == 0) {
        const int rv = dsw_ipmc_detach(unit);
        if (rv < 0) printk("%s: error detaching: %s\n", cmd, errtext(rv));
        return CMD_OK;
    }
    if (strcasecmp(form, "config") == 0) return config(unit, a, v);
    const char *word = args_next(a);
    if (word == nullptr) return CMD_USAGE;
    const ipmc_action_t act = action_of(word);
    if (act == ACT_NONE) return CMD_USAGE;
    auto is = [form](const char *name) { return strcasecmp(form, name) == 0; };
    if (is("table")) return table_form(unit, a, v, act, false);
    if (is("ip6table")) return table_form(unit, a, v, act, true);
    if (is("egr")) {
        if (act == ACT_SET) return egr_set(unit, a, v);
        if (act == ACT_SHOW) return egr_show(unit, a);
        return CMD_USAGE;
    }
    if (is("counter")) return counter_show(unit, a);
    if (is("repl")) return repl_form(unit, a, v, act);
    if (is("intf")) {
        if (act == ACT_SET) return intf_set(unit, a, v);
        if (act == ACT_SHOW) return intf_show(unit, a);
        return CMD_USAGE;
    }
    return CMD_USAGE;
}
