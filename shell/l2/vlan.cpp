// VLAN: VLANs from the shell: create, destroy, membership, listing, default VLAN, multicast flood
// mode, switch-wide and per-port controls, inner tag and the per-VLAN control record. The
// classification and translation forms are in vlan_class.cpp.
#include "shell/command_handlers.h"
#include "shell/l2/vlan.h"

#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "sal/shared/pbmp.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"

// Runs one VLAN shell command: the dispatcher at the end compares the first word without regard to
// case and hands the rest to a handler, or treats the word as a VLAN id when no subcommand
// matches. The handlers share small helpers that read the id, parse port keywords, test a port
// bitmap and show or set a named control. Nothing is kept between commands, so an omitted keyword
// means an empty set, a value not given, or the value just read from the chip. Driver failures
// mostly end the command through a common error line, while the control listings print them per
// row and carry on.
extern const char if_esw_vlan_usage[] =
    "Usages:\n"
    "\t  vlan create <id> [PortBitMap=<pbmp> UntagBitMap=<pbmp>]\n"
    "\t                                       - Create a VLAN\n"
    "\t  vlan destroy <id>                    - Destroy a VLAN\n"
    "\t  vlan clear                           - Destroy all VLANs\n"
    "\t  vlan add <id> [PortBitMap=<pbmp> UntagBitMap=<pbmp>\n"
    "\t                                       - Add port(s) to a VLAN\n"
    "\t  vlan remove <id> [PortBitMap=<pbmp>] - Remove ports from a VLAN\n"
    "\t  vlan MulticastFlood <id>  [Mode]     - Multicast flood setting\n"
    "\t  vlan show                            - Display all VLANs\n"
    "\t  vlan default [<id>]                  - Show or set the default VLAN\n"
    "\t  vlan protocol add PortBitMap=<pbmp> Frame=<N> Ether=<N>\n"
    "\t        VLan=<vlanid> Prio=<prio>\n"
    "\t  vlan protocol delete PortBitMap=<pbmp> Frame=<N> Ether=<N>\n"
    "\t  vlan protocol clear PortBitMap=<pbmp>\n"
    "\t  vlan mac add MACaddress=<address> VLan=<vlanid> Prio=<prio>\n"
    "\t        Cng=<cng>\n"
    "\t  vlan mac delete MACaddress=<address>\n"
    "\t  vlan mac clear\n"
    "\t  vlan translate [On|Off]\n"
    "\t  vlan translate add Port=<port> OldVLan=<vlanid> NewVLan=<vlanid>\n"
    "\t        Prio=<prio> Cng=<cng>\n"
    "\t  vlan translate delete Port=<port> OldVLan=<vlanid>\n"
    "\t  vlan translate clear\n"
    "\t  vlan translate egress add Port=<port> OldVLan=<vlanid> NewVLan=<vlanid>\n"
    "\t        Prio=<prio> Cng=<cng>\n"
    "\t  vlan translate egress delete Port=<port> OldVLan=<vlanid>\n"
    "\t  vlan translate egress clear\n"
    "\t  vlan translate dtag add Port=<port> OldVLan=<vlanid> NewVLan=<vlanid>\n"
    "\t        Prio=<prio> Cng=<cng>\n"
    "\t  vlan ip4 add IPaddr=<ip-address> NetMask=<ip-addr> VLan=<vlanid>\n"
    "\t        Prio=<prio> Cng=<cng>\n"
    "\t  vlan ip4 delete IPaddr=<ip-address> NetMask=<ip-addr>\n"
    "\t  vlan ip4 clear\n"
    "\t  vlan ip6 add IPaddr=<ip-address> prefiX=<prefix> VLan=<vlanid>\n"
    "\t        Prio=<prio>\n"
    "\t  vlan ip6 delete IPaddr=<ip-address> prefiX=<prefix>\n"
    "\t  vlan ip6 clear\n"
    "\t  vlan control <name> <value>\n"
    "\t  vlan <id> <name>=<vlaue>         - Set/Get per VLAN property\n";

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

// By mode value; the last for a chip without per-VLAN flood modes.
const char *const flood_names[] = {"MCAST_FLOOD_ALL", "MCAST_FLOOD_UNKNOWN", "MCAST_FLOOD_NONE", "",
                                   nullptr};

// Pairs a shell word with the number passed to the driver; lookups ignore case.
struct ControlName {
    const char *name;
    int control;
};
// Number 5 is absent here; vlan_translate_form sets it for translate On and Off. Rows are printed
// in this order when no name is given.
const ControlName vlan_controls[] = {{"dropunknown", 0}, {"preferip4", 1}, {"prefermac", 2},
                                     {"shared", 3},      {"sharedid", 4},  {"ignorepkttag", 6}};
// Numbered separately from vlan_controls: preferip4 is 1 there and 0 here, so the two tables
// cannot be exchanged.
const ControlName port_controls[] = {{"preferip4", 0},
                                     {"prefermac", 1},
                                     {"translateingress", 2},
                                     {"translateingressmissdrop", 3},
                                     {"translateegress", 4},
                                     {"translateegressmissdrop", 5},
                                     {"translateegressmissuntagdrop", 6},
                                     {"translateegressmissuntag", 7},
                                     {"lookupmac", 8},
                                     {"lookupip", 9},
                                     {"useinnerpri", 10},
                                     {"verifyoutertpid", 11},
                                     {"outertpidselect", 12}};

// The range test has to come first, because port 64 would index past the two words and a negative
// port would give a negative shift. Port 40 is bit 8 of word 1.
bool member(const pbmp_t &p, int port) {
    return port >= 0 && port < 64 && ((p.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}

// Returns the failure result so that a handler can print and leave in one statement.
cmd_result_t api_fail(const char *cmd, int rv) {
    printk("%s: ERROR: %s\n", cmd, errtext(rv));
    return CMD_FAIL;
}

// Keeps the low 16 bits, so 70000 becomes 4464. No legal-range check is made here; vlan_properties
// does its own.
dsw_vlan_t vlan_of(const char *word) {
    return dsw_vlan_t(parse_integer(word) & 0xffff);
}

// The port-bitmap word of the port and innertag forms, cut to the front-panel ports: 1, or 0
// with *result set.
int front_ports(int unit, args_t *a, pbmp_t *pbmp, cmd_result_t *result) {
    // The word is optional, and without it the front-panel set is used whole. It is also
    // positional, so a control name or keyword can follow only after a bitmap has been given.
    const pbmp_t front = SOC_INFO(unit).port.bitmap;
    const char *word = args_next(a);
    if (word == nullptr) {
        *pbmp = front;
    } else if (parse_pbmp(unit, word, pbmp) < 0) {
        printk("%s: Error: unrecognized port bitmap: %s\n", a->arg_command, word);
        *result = CMD_FAIL;
        return 0;
    }
    // Ports outside the front panel are dropped without a message, so the callers act on
    // front-panel ports alone even when the word names others.
    pbmp->pbits[0] &= front.pbits[0];
    pbmp->pbits[1] &= front.pbits[1];
    // An empty set ends the command as a success. After a return of 1 the callers can therefore
    // count on at least one port.
    if (pbmp->pbits[0] == 0 && pbmp->pbits[1] == 0) {
        printk("No ports specified.\n");
        *result = CMD_OK;
        return 0;
    }
    return 1;
}

// One control: without a value its line (name padded to width, then the value or "-" and the
// error text), with one the set, a failure on its own line.
template <typename Get, typename Set>
void control_row(const char *name, int width, const char *value, Get get, Set set) {
    // A missing value selects reading. A failed read prints its error text in place of the value
    // and returns normally, so one unreadable control does not cut the list short.
    if (value == nullptr) {
        int v = 0;
        const int rv = get(&v);
        if (rv < 0)
            printk("%-*s-\t%s\n", width, name, errtext(rv));
        else
            printk("%-*s%d\n", width, name, v);
        return;
    }
    // Success prints nothing, and no result goes back: the calling command still returns CMD_OK
    // after a failure here.
    const int rv = set(parse_integer(value));
    if (rv < 0) printk("%s\tERROR: %s\n", name, errtext(rv));
}

// The VLAN word of create, add and remove and their port keywords: PortBitMap, and UntagBitMap
// where the form takes it. False when there is no VLAN word.
bool vlan_ports_form(int unit, args_t *a, parse_table_t *pt, dsw_vlan_t *vlan, pbmp_t *ports,
                     pbmp_t *untagged) {
    // The id is positional and must precede the keywords. The table is set up here but parsed by
    // the caller, since create reports leftover words in its own way while add and remove use
    // parseEndOk.
    const char *word = args_next(a);
    if (word == nullptr) return false;
    *vlan = vlan_of(word);
    parse_table_init(unit, pt);
    parse_table_add(pt, "PortBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, ports, nullptr);
    // remove passes null, so UntagBitMap is not a known keyword there.
    if (untagged != nullptr)
        parse_table_add(pt, "UntagBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, untagged, nullptr);
    return true;
}

// Parses the words before touching the chip, so a bad option creates nothing. Creation and
// membership are two driver calls, and the second is made with empty bitmaps when no ports were
// named.
cmd_result_t vlan_create(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    dsw_vlan_t vlan = 0;
    pbmp_t ports = {}, untagged = {};
    parse_table_t pt;
    if (!vlan_ports_form(unit, a, &pt, &vlan, &ports, &untagged)) return CMD_USAGE;
    const int rv = parse_arg_eq(a, &pt);
    // Called ahead of the error test so that both outcomes pass through it.
    parse_arg_eq_done(&pt);
    if (rv < 0 || args_left(a) > 0) {
        printk("%s: ERROR: Unknown option: %s\n", cmd, args_peek(a));
        return CMD_FAIL;
    }
    int r = dsw_vlan_create(unit, vlan);
    // Stops here so that ports are not added to a VLAN this command did not create.
    if (r < 0) return api_fail(cmd, r);
    r = dsw_vlan_port_add(unit, vlan, ports, untagged);
    return r < 0 ? api_fail(cmd, r) : CMD_OK;
}

// The add flag selects both the keyword set and the driver call. The bitmaps start empty at each
// use, so a command without PortBitMap passes an empty set to the driver.
cmd_result_t vlan_add_remove(int unit, args_t *a, bool add) {
    dsw_vlan_t vlan = 0;
    pbmp_t ports = {}, untagged = {};
    parse_table_t pt;
    if (!vlan_ports_form(unit, a, &pt, &vlan, &ports, add ? &untagged : nullptr)) return CMD_USAGE;
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    const int rv = add ? dsw_vlan_port_add(unit, vlan, ports, untagged)
                       : dsw_vlan_port_remove(unit, vlan, ports);
    return rv < 0 ? api_fail(a->arg_command, rv) : CMD_OK;
}

// Without a mode word the setting is read and printed by name; with one it is written. The mode is
// typed as a number, for example 2 for MCAST_FLOOD_NONE.
cmd_result_t vlan_flood(int unit, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) return CMD_USAGE;
    const dsw_vlan_t vlan = vlan_of(word);
    const char *mode_word = args_next(a);
    int rv;
    if (mode_word == nullptr) {
        int mode = 0;
        rv = dsw_vlan_mcast_flood_get(unit, vlan, &mode);
        if (rv < 0) return api_fail(a->arg_command, rv);
        // flood_names has entries 0 to 3 before its null end, so the range test keeps an
        // unexpected mode from reaching the null or beyond.
        printk("vlan %d Multicast Flood Mode is %s\n", vlan,
               mode >= 0 && mode <= 3 ? flood_names[mode] : "");
        return CMD_OK;
    }
    rv = dsw_vlan_mcast_flood_set(unit, vlan, parse_integer(mode_word));
    return rv < 0 ? api_fail(a->arg_command, rv) : CMD_OK;
}

cmd_result_t vlan_show(int unit, args_t *a) {
    const char *word = args_next(a);
    // 0xfff is the request for all VLANs, so "vlan show 4095" lists the same rows as a bare "vlan
    // show".
    const dsw_vlan_t want = word != nullptr ? vlan_of(word) : dsw_vlan_t(0xfff);
    dsw_vlan_data_t *list = nullptr;
    int count = 0;
    int rv = dsw_vlan_list(unit, &list, &count);
    if (rv < 0) return api_fail(a->arg_command, rv);
    for (int i = 0; i < count; i++) {
        const dsw_vlan_data_t &row = list[i];
        // The whole list is fetched and filtered here; an id that is not in it prints nothing and
        // still succeeds.
        if (want != 0xfff && row.vlan_tag != want) continue;
        int mode = 0;
        rv = dsw_vlan_mcast_flood_get(unit, row.vlan_tag, &mode);
        // This one result is tolerated: the row is still printed, with mode 3. Other errors end
        // the listing.
        if (rv == -16) {
            mode = 3;
        } else if (rv < 0) {
            // The list has to be given back on this early exit as well as at the normal end.
            dsw_vlan_list_destroy(unit, list, count);
            return api_fail(a->arg_command, rv);
        }
        char ports[FORMAT_PBMP_MAX], ports_hex[FORMAT_PBMP_MAX];
        char untagged[FORMAT_PBMP_MAX], untagged_hex[FORMAT_PBMP_MAX];
        format_pbmp(unit, ports, sizeof ports, row.port_bitmap);
        _shr_pbmp_format(row.port_bitmap, ports_hex);
        format_pbmp(unit, untagged, sizeof untagged, row.ut_port_bitmap);
        _shr_pbmp_format(row.ut_port_bitmap, untagged_hex);
        printk("vlan %d\tports %s (%s), untagged %s (%s) %s\n", row.vlan_tag, ports, ports_hex,
               untagged, untagged_hex, mode >= 0 && mode <= 3 ? flood_names[mode] : "");
    }
    dsw_vlan_list_destroy(unit, list, count);
    return CMD_OK;
}

cmd_result_t vlan_default(int unit, args_t *a) {
    const char *word = args_next(a);
    // 0xfff doubles as the mark for reading, so a typed 4095 shows the default and does not set
    // it. The read then puts its result into the same variable.
    dsw_vlan_t vlan = word != nullptr ? vlan_of(word) : dsw_vlan_t(0xfff);
    int rv;
    if (vlan == 0xfff) {
        rv = dsw_vlan_default_get(unit, &vlan);
        if (rv < 0) return api_fail(a->arg_command, rv);
        printk("Default VLAN ID is %d\n", vlan);
    } else {
        rv = dsw_vlan_default_set(unit, vlan);
        if (rv < 0) return api_fail(a->arg_command, rv);
        printk("Default VLAN ID set to %d\n", vlan);
    }
    return CMD_OK;
}

cmd_result_t vlan_control(int unit, args_t *a) {
    // The name is taken before the value, so a value cannot come without a name. A bare "vlan
    // control" lists the six rows, a name alone reads one, and a name with a value sets one.
    const char *name = args_next(a);
    const char *value = args_next(a);
    bool matched = false;
    for (const ControlName &c : vlan_controls) {
        if (name != nullptr && strcasecmp(name, c.name) != 0) continue;
        matched = true;
        // The helper takes two callables so that the same printing serves switch-wide and per-port
        // controls; here they bind the unit and the row's number.
        control_row(
            c.name, 20, value, [&](int *v) { return dsw_vlan_control_get(unit, c.control, v); },
            [&](int v) { return dsw_vlan_control_set(unit, c.control, v); });
    }
    // name is not null here, because a null name would have matched the first row.
    if (!matched) {
        printk("%s: ERROR: Unknown control name\n", name);
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t vlan_port(int unit, args_t *a) {
    pbmp_t pbmp;
    cmd_result_t result;
    // On a return of 0 result is set and pbmp must not be used.
    if (!front_ports(unit, a, &pbmp, &result)) return result;
    const char *name = args_next(a);
    const char *value = args_next(a);
    bool matched = false;
    for (int p = 0; p < 64; p++) {
        if (!member(pbmp, p)) continue;
        printk("\nVlan Control on Port=%s\n", SOC_PORT_NAME(unit, p));
        // The table is walked again for each selected port: without a name this prints 13 rows per
        // port, and with a name and a value it sets that control on the ports one after another.
        for (const ControlName &c : port_controls) {
            if (name != nullptr && strcasecmp(name, c.name) != 0) continue;
            matched = true;
            control_row(
                c.name, 30, value,
                [&](int *v) { return dsw_vlan_control_port_get(unit, p, c.control, v); },
                [&](int v) { return dsw_vlan_control_port_set(unit, p, c.control, v); });
        }
    }
    // front_ports has ensured at least one port, so no match means that a name was given and is
    // not in the table.
    if (!matched) {
        printk("%s: ERROR: Unknown port control name\n", name);
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t vlan_innertag(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    pbmp_t pbmp;
    cmd_result_t result;
    if (!front_ports(unit, a, &pbmp, &result)) return result;
    // -1 marks a keyword that was not given.
    int cfi = -1, vlan = -1, prio = -1;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Cfi", PARSE_INT | PARSE_F_KEEP, nullptr, &cfi, nullptr);
    parse_table_add(&pt, "Vlan", PARSE_INT | PARSE_F_KEEP, nullptr, &vlan, nullptr);
    parse_table_add(&pt, "Priority", PARSE_INT | PARSE_F_KEEP, nullptr, &prio, nullptr);
    const int rv = parse_arg_eq(a, &pt);
    parse_arg_eq_done(&pt);
    // A keyword the table lacks stops the parse where it stands; other words are ignored.
    const char *left = args_peek(a);
    // The equals sign tells a mistyped keyword from a word to pass over: "Foo=1" is refused, "foo"
    // is not.
    if (rv < 0 || (left != nullptr && strchr(left, '=') != nullptr)) {
        printk("%s: Error: Invalid option: %s\n", cmd, left);
        return CMD_FAIL;
    }
    // Writing needs all three values. With one or two of them the command shows the present tags
    // and changes nothing.
    const bool show = cfi == -1 || vlan == -1 || prio == -1;
    // Priority goes to bits 15 to 13, CFI to bit 12 and the VLAN to bits 11 to 0: priority 5, CFI
    // 1 and VLAN 100 give 0xa000 + 0x1000 + 0x64 = 0xb064. The result is used just for writing.
    const uint16_t tag = uint16_t(prio << 13 | (cfi & 1) << 12 | (vlan & 0xfff));
    for (int p = 0; p < 64; p++) {
        if (!member(pbmp, p)) continue;
        if (show) {
            uint16_t t = 0;
            const int r = dsw_port_vlan_inner_tag_get(unit, p, &t);
            if (r < 0) return api_fail(cmd, r);
            // Undoes the packing: 0xb064 prints priority 5, CFI 1 and VLAN 100.
            printk("Port=%s, Priority=%d, CFI=%d, VLAN=%d\n", SOC_PORT_NAME(unit, p), t >> 13,
                   (t >> 12) & 1, t & 0xfff);
        } else {
            const int r = dsw_port_vlan_inner_tag_set(unit, p, tag);
            // The first failing port ends the command; selected ports with lower numbers already
            // carry the new tag.
            if (r < 0) return api_fail(cmd, r);
        }
    }
    return CMD_OK;
}

// Reads the VLAN's control record, lets the keywords replace parts of it and writes it back, so a
// property without a keyword is written with the value just read.
cmd_result_t vlan_properties(int unit, args_t *a, const char *word) {
    const int value = parse_integer(word) & 0xffff;
    // This form accepts 1 to 4094; 4095, which show and default treat as a request, returns
    // CMD_USAGE here.
    if (value == 0 || value > 4094) return CMD_USAGE;
    const dsw_vlan_t vlan = dsw_vlan_t(value);
    dsw_vlan_control_vlan_t control;
    // Cleared first so that a field the driver leaves alone goes back as zero and not as stray
    // stack content.
    memset(&control, 0, sizeof control);
    int rv = dsw_vlan_control_vlan_get(unit, vlan, &control);
    if (rv < 0) return api_fail(a->arg_command, rv);
    // The parser writes through int pointers, so the fields and single flag bits are copied into
    // ints and stored back after the parse.
    int vrf = control.vrf;
    int tpid = control.outer_tpid;
    // A flag bit becomes 0 or 1 for its keyword. Flags of 0x201 give LearnDisable 1 and
    // MplsDisable 1; with UnknownIp4McastToCpu=1 typed, the value written back is 0x205.
    int learn_disable = (control.flags & 0x1) != 0;
    int ip6_to_cpu = (control.flags & 0x2) != 0;
    int ip4_to_cpu = (control.flags & 0x4) != 0;
    int mpls_disable = (control.flags & 0x200) != 0;
    int ip6_mode = control.ip6_mcast_flood_mode;
    int ip4_mode = control.ip4_mcast_flood_mode;
    int l2_mode = control.l2_mcast_flood_mode;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "VRF", PARSE_INT | PARSE_F_KEEP, nullptr, &vrf, nullptr);
    parse_table_add(&pt, "OuterTPID", PARSE_HEX | PARSE_F_KEEP, nullptr, &tpid, nullptr);
    parse_table_add(&pt, "LearnDisable", PARSE_INT | PARSE_F_KEEP, nullptr, &learn_disable,
                    nullptr);
    parse_table_add(&pt, "UnknownIp6McastToCpu", PARSE_INT | PARSE_F_KEEP, nullptr, &ip6_to_cpu,
                    nullptr);
    parse_table_add(&pt, "UnknownIp4McastToCpu", PARSE_INT | PARSE_F_KEEP, nullptr, &ip4_to_cpu,
                    nullptr);
    parse_table_add(&pt, "MplsDisable", PARSE_INT | PARSE_F_KEEP, nullptr, &mpls_disable, nullptr);
    // The three mode keywords choose from flood_names, and the resulting number is stored
    // unchanged as the mode, so the order of that table must follow the driver's mode values.
    parse_table_add(&pt, "Ip6McastFloodMode", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &ip6_mode,
                    flood_names);
    parse_table_add(&pt, "Ip4McastFloodMode", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &ip4_mode,
                    flood_names);
    parse_table_add(&pt, "L2McastFloodMode", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &l2_mode,
                    flood_names);
    cmd_result_t result;
    // A parse failure returns before anything is written, so the chip keeps its settings.
    if (!parseEndOk(a, &pt, &result)) return result;
    control.vrf = vrf;
    control.outer_tpid = uint16_t(tpid);
    control.ip6_mcast_flood_mode = ip6_mode;
    control.ip4_mcast_flood_mode = ip4_mode;
    control.l2_mcast_flood_mode = l2_mode;
    // Rebuilt from the four keys: no other flag is kept.
    control.flags = (learn_disable ? 0x1u : 0) | (ip6_to_cpu ? 0x2u : 0) | (ip4_to_cpu ? 0x4u : 0) |
                    (mpls_disable ? 0x200u : 0);
    rv = dsw_vlan_control_vlan_set(unit, vlan, control);
    return rv < 0 ? api_fail(a->arg_command, rv) : CMD_OK;
}

}  // namespace

// The first word is taken here, so a handler's first args_next yields the word behind the
// subcommand.
cmd_result_t if_esw_vlan(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    // Whole words are compared, so an abbreviation does not match and falls through to the id form
    // at the end.
    auto is = [&](const char *w) { return strcasecmp(sub, w) == 0; };
    if (is("create")) return vlan_create(unit, a);
    if (is("destroy")) {
        const char *word = args_next(a);
        if (word == nullptr) return CMD_USAGE;
        const int rv = dsw_vlan_destroy(unit, vlan_of(word));
        return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
    }
    if (is("clear")) {
        const int rv = dsw_vlan_destroy_all(unit);
        return rv < 0 ? api_fail(cmd, rv) : CMD_OK;
    }
    // One handler serves both words; the repeated test tells it which one was typed.
    if (is("add") || is("remove")) return vlan_add_remove(unit, a, is("add"));
    if (is("MulticastFlood")) return vlan_flood(unit, a);
    if (is("show")) return vlan_show(unit, a);
    if (is("default")) return vlan_default(unit, a);
    if (is("protocol") || is("proto")) return vlan_protocol_form(unit, a);
    if (is("mac")) return vlan_mac_form(unit, a);
    if (is("translate")) return vlan_translate_form(unit, a);
    if (is("ip4") || is("ip")) return vlan_ip4_form(unit, a);
    if (is("ip6")) return vlan_ip6_form(unit, a);
    if (is("control") || is("ctrl")) return vlan_control(unit, a);
    if (is("port")) return vlan_port(unit, a);
    if (is("innertag")) return vlan_innertag(unit, a);
    // The word itself is handed on, because args_next has already taken it and the form needs it
    // as the id. This return has to stay last: a subcommand tested after it would not be reached.
    return vlan_properties(unit, a, sub);
}
