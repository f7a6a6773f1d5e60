// TRUNK: port aggregation from the shell: the trunk module's start and stop, the capacity and
// every trunk shown, members set and removed, egress ports, multicast joins, the port selection
// criterion and the per-port programmable hash, with keyword values kept between commands.
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"

// Dispatches one shell command on its first word and turns the remaining words into calls on the
// chip's trunk interface. init, deinit and show are answered first; the other forms need the
// unit's module id to be read, or reported as unavailable, then share one parse table and one
// closing error report. Keywords are parsed into a program-wide record, so a keyword left out
// takes its value from an earlier command, even one with a different subcommand. Membership
// travels as a 64-port bitmap and is converted to the driver's member record just before it is
// written.
extern const char if_esw_trunk_usage[] =
    "Usages:\n"
    "\t  trunk init\n"
    "\t        - Initialize trunking function\n"
    "\t  trunk deinit\n"
    "\t        - Deinitialize trunking function\n"
    "\t  trunk add <Id=val> <Rtag=val> <Pbmp=val>\n"
    "\t        - Add ports to a trunk\n"
    "\t  trunk remove <Id=val> <Pbmp=val>\n"
    "\t        - Remove ports from a trunk\n"
    "\t  trunk show [<Id=val>]\n"
    "\t        - Display trunk information\n"
    "\t  trunk egress [<Id=val>] <Pbmp=val>\n"
    "\t        - Set egress ports for trunk\n"
    "\t  trunk mcast <Id=val> <Mac=val> <Vlan=val>\n"
    "\t        - Join multicast to a trunk\n"
    "\t  trunk psc <Id=val> <Rtag=val>\n"
    "\t        - Change Rtag (for testing ONLY)\n";

namespace {

// Must agree with the size of the member arrays in that record; add, the fill loop and the readers
// rely on it.
constexpr int kMaxMembers = 8;  // member slots of dsw_trunk_add_info_t

// The keyword values kept between TRUNK commands: one set for the program, without a lock.
struct TrunkArgs {
    // The fields are shared across subcommands: after "trunk psc Id=3 Rtag=4", a "trunk add" that
    // gives Pbmp alone works on trunk 3 with criterion 4.
    int id = 0;
    int rtag = 0;
    pbmp_t pbmp = {};
    int vlan = 1;
    int hash = 0;
};
// Values are stored while parsing, so they stay changed when a command that parsed well is refused
// afterwards.
TrunkArgs trunk_args;

// Indexed by the low four bits of a criterion; the upper limit in psc_name must move with the
// length of this table.
const char *const psc_names[] = {"unknown",   "srcmac",   "destmac",   "srcdestmac",
                                 "srcip",     "destip",   "srcdestip", "redundant",
                                 "portindex", "portflow", "invalid"};

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

// Bits above the low four are ignored: 0x13 gives index 3, srcdestmac. The table ends at 10, so 11
// to 15 print the same text as 0.
const char *psc_name(int psc) {
    const int low = psc & 0xf;
    return low == 0 || low > 10 ? "unknown" : psc_names[low];
}

// Guards the port table lookup, since the port numbers may come from a record read back from the
// driver.
const char *port_name(int unit, int port) {
    return port >= 0 && port < SOC_MAX_NUM_PORTS ? SOC_PORT_NAME(unit, port) : "?";
}

// Binds a keyword to the variable that receives its value. No default is passed, so the variable's
// present content stands when the keyword is absent.
void key(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type | PARSE_F_KEEP, nullptr, result, nullptr);
}

int port_count(const pbmp_t &p) {
    return __builtin_popcount(p.pbits[0]) + __builtin_popcount(p.pbits[1]);
}

bool pbmp_same(const pbmp_t &a, const pbmp_t &b) {
    return a.pbits[0] == b.pbits[0] && a.pbits[1] == b.pbits[1];
}

// The module id of a member port: the unit's own, one more for the upper ports on chips with a
// second module id; -1 for every port when the unit has no module id.
int member_module(int unit, int modid, bool no_modid, int port) {
    // Tested first, because modid was not read from the chip in this case.
    if (no_modid) return -1;
    // With module id 4 on a chip that has the second id, port 12 yields 4 and port 40 yields 5.
    // The port number itself is not reduced.
    return port >= 32 && soc_feature(unit, soc_feature_mod1) ? modid + 1 : modid;
}

// The member arrays from the ports of a bitmap in ascending order.
void fill_members(int unit, int modid, bool no_modid, const pbmp_t &ports,
                  dsw_trunk_add_info_t *t) {
    // The count doubles as the write index. Ports past the eighth would be dropped by the loop
    // bound without a report, which is why add counts its set beforehand.
    t->member_count = 0;
    for (int p = 0; p < 64 && t->member_count < kMaxMembers; p++) {
        if (!soc_pbmp_member(ports, p)) continue;
        t->member_port[t->member_count] = p;
        t->member_module[t->member_count] = member_module(unit, modid, no_modid, p);
        t->member_count++;
    }
}

// The index points into the member arrays and is not a port number. Negative is what add stores
// for no fixed member; an index past the count or the array gives a question mark instead of a
// stray read.
const char *member_name(int unit, const dsw_trunk_add_info_t &t, int index) {
    if (index < 0) return "any";
    if (index >= t.member_count || index >= kMaxMembers) return "?";
    return port_name(unit, t.member_port[index]);
}

// Lists the chip's whole id range, or the single trunk given by Id. Trunks are read one at a time,
// so rows already printed stay when a later read fails.
cmd_result_t show(int unit, args_t *a, const char *cmd) {
    dsw_trunk_chip_info_t info;
    int rv = dsw_trunk_chip_info_get(unit, &info);
    if (rv < 0) {
        printk("%s: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    // A negative minimum means no fabric trunks. Otherwise the range is inclusive: ids 128 to 131
    // give 4, and with 128 front panel groups the total is 132, so a bare show runs from 0 to 131.
    const int fabric = info.fabric_id_min < 0 ? 0 : info.fabric_id_max - info.fabric_id_min + 1;
    const int total = info.group_count + fabric;
    if (total != 0) {
        printk("Device supports %d trunk groups:\n", total);
        if (info.group_count > 0) {
            printk("  %d front panel trunks, %d ports/trunk\n", info.group_count, info.ports_max);
        }
        if (fabric > 0)
            printk("  %d fabric trunks, %d ports/trunk\n", fabric, info.fabric_ports_max);
    }
    int first = 0, last = total - 1;
    // The stored id is used only when a word follows; a bare show must list the whole range even
    // after earlier commands have set an id.
    if (args_left(a) > 0) {
        parse_table_t pt;
        parse_table_init(unit, &pt);
        key(&pt, "Id", PARSE_INT, &trunk_args.id);
        cmd_result_t result;
        if (!parseEndOk(a, &pt, &result)) return result;
        first = last = trunk_args.id;
    }
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    bool shown = false;
    for (int tid = first; tid <= last; tid++) {
        dsw_trunk_add_info_t t;
        rv = dsw_trunk_get(unit, tid, &t);
        // An id without a trunk is normal within the range and is skipped; other errors end the
        // listing.
        if (rv == SOC_E_NOT_FOUND) continue;
        if (rv < 0) {
            printk("%s: trunk %d get failed: %s\n", cmd, tid, errtext(rv));
            return CMD_FAIL;
        }
        const bool is_fabric = tid > info.id_max;
        // Starts as the full port set, so a fabric trunk, which is not queried, and a chip without
        // egress control both compare equal below and get no egress line.
        pbmp_t egress = all;
        if (!is_fabric) {
            rv = dsw_trunk_egress_get(unit, tid, &egress);
            if (rv == SOC_E_UNAVAIL) {
                egress = all;
            } else if (rv < 0) {
                printk("%s: trunk %d egress get failed: %s\n", cmd, tid, errtext(rv));
                return CMD_FAIL;
            }
        }
        shown = true;
        printk("trunk %d: (%s, %d ports)", tid, is_fabric ? "fabric" : "front panel",
               t.member_count);
        if (t.member_count > 0) {
            // Both bounds are needed: member_count comes from the driver, while the array has a
            // fixed size.
            for (int i = 0; i < t.member_count && i < kMaxMembers; i++) {
                printk("%s%s", i == 0 ? "=" : ",", port_name(unit, t.member_port[i]));
            }
            printk(" dlf=%s", member_name(unit, t, t.dlf_member));
            printk(" mc=%s", member_name(unit, t, t.mc_member));
            printk(" ipmc=%s", member_name(unit, t, t.ipmc_member));
            printk(" psc=%s", psc_name(t.psc));
            // The raw value follows the name because the name reflects the low four bits alone.
            printk(" (0x%x)", t.psc);
        }
        printk("\n");
        if (!pbmp_same(egress, all)) {
            char text[148];
            format_pbmp(unit, text, sizeof text, egress);
            printk("trunk %d: egress ports=%s\n", tid, text);
        }
    }
    // Also reached when Id names a trunk that does not exist, which still counts as success.
    if (!shown) printk("[no matching trunks defined]\n");
    return CMD_OK;
}

// Whether a keyword that parse_cmp matches as `name` is among the words not yet taken.
bool keyword_given(const args_t *a, const char *name) {
    // Looks ahead without moving arg_next, so the parser still finds the words.
    for (int i = a->arg_next; i < a->arg_count; i++) {
        if (parse_cmp(name, a->arg_words[i], '=')) return true;
    }
    return false;
}

}  // namespace

cmd_result_t if_esw_trunk(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    TrunkArgs &r = trunk_args;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    if (strcasecmp(sub, "init") == 0 || strcasecmp(sub, "deinit") == 0) {
        const bool init = strcasecmp(sub, "init") == 0;
        const int rv = init ? dsw_trunk_init(unit) : dsw_trunk_detach(unit);
        if (rv < 0) {
            printk("%s: trunk %s failed: %s\n", cmd, init ? "init" : "deinit", errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (strcasecmp(sub, "show") == 0) return show(unit, a, cmd);

    int modid = 0;
    int rv = dsw_stk_my_modid_get(unit, &modid);
    // A chip without module ids is acceptable, and its members are written with module -1. Other
    // failures stop here, since the member records would otherwise carry an id that was not read.
    const bool no_modid = rv == SOC_E_UNAVAIL;
    if (rv < 0 && !no_modid) {
        printk("DSWX: Could not get mod id %d: %s\n", rv, errtext(rv));
        return CMD_FAIL;
    }
    parse_table_t pt;
    // From here on, a branch that returns without going through parseEndOk has to call
    // parse_arg_eq_done itself.
    parse_table_init(unit, &pt);
    cmd_result_t result;
    if (strcasecmp(sub, "add") == 0) {
        dsw_trunk_chip_info_t info;
        rv = dsw_trunk_chip_info_get(unit, &info);
        if (rv < 0) {
            parse_arg_eq_done(&pt);
            printk("%s: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        key(&pt, "Id", PARSE_INT, &r.id);
        key(&pt, "Rtag", PARSE_INT, &r.rtag);
        key(&pt, "Pbmp", PARSE_PBMP, &r.pbmp);
        if (!parseEndOk(a, &pt, &result)) return result;
        // The membership record holds eight ports: a larger set is refused before any change.
        if (port_count(r.pbmp) > kMaxMembers) {
            printk("%s: ERROR: %s\n", cmd, errtext(SOC_E_PARAM));
            return CMD_FAIL;
        }
        dsw_trunk_add_info_t t;
        // Clears the unused slots and the fields that are not set below.
        std::memset(&t, 0, sizeof t);
        fill_members(unit, modid, no_modid, r.pbmp, &t);
        t.psc = r.rtag;
        t.dlf_member = t.mc_member = t.ipmc_member = -1;
        // An existing trunk keeps its id; only a trunk made here is removed again on failure,
        // so a refused replacement leaves the old membership in place.
        const bool created = dsw_trunk_create_id(unit, r.id) >= 0;
        // A failed create is not reported on its own; the result of this set decides whether the
        // command succeeded.
        rv = dsw_trunk_set(unit, r.id, &t);
        if (rv < 0 && created) dsw_trunk_destroy(unit, r.id);
    } else if (strcasecmp(sub, "remove") == 0) {
        key(&pt, "Id", PARSE_INT, &r.id);
        key(&pt, "Pbmp", PARSE_PBMP, &r.pbmp);
        if (!parseEndOk(a, &pt, &result)) return result;
        dsw_trunk_add_info_t t;
        // Removal starts from the membership on the chip. With ports 1, 2 and 3 in the trunk, a
        // Pbmp of 2 and 3 leaves port 1 and writes a count of 1; a Pbmp of 1 to 3 leaves none, and
        // the trunk is destroyed.
        rv = dsw_trunk_get(unit, r.id, &t);
        if (rv >= 0) {
            // The slots become a bitmap so that ports can be taken out by mask; naming a port that
            // is not a member has no effect.
            pbmp_t left{};
            for (int i = 0; i < t.member_count && i < kMaxMembers; i++) {
                if (t.member_port[i] >= 0 && t.member_port[i] < 64)
                    soc_pbmp_port_add(left, t.member_port[i]);
            }
            left.pbits[0] &= ~r.pbmp.pbits[0];
            left.pbits[1] &= ~r.pbmp.pbits[1];
            fill_members(unit, modid, no_modid, left, &t);
            rv =
                t.member_count == 0 ? dsw_trunk_destroy(unit, r.id) : dsw_trunk_set(unit, r.id, &t);
        }
    } else if (strcasecmp(sub, "egress") == 0) {
        key(&pt, "Id", PARSE_INT, &r.id);
        key(&pt, "Pbmp", PARSE_PBMP, &r.pbmp);
        if (!parseEndOk(a, &pt, &result)) return result;
        rv = dsw_trunk_egress_set(unit, r.id, r.pbmp);
    } else if (strcasecmp(sub, "mcast") == 0) {
        // The address is this command's own: without Mac= there is none to join.
        const bool mac_given = keyword_given(a, "Mac");
        uint8_t mac[6] = {};
        key(&pt, "Id", PARSE_INT, &r.id);
        key(&pt, "Mac", PARSE_MACADDR, mac);
        key(&pt, "Vlanid", PARSE_HEX, &r.vlan);
        if (!parseEndOk(a, &pt, &result)) return result;
        // The words were scanned before the parse, because parseEndOk takes them; the test waits
        // until after it so that parse errors are reported first.
        if (!mac_given) return CMD_USAGE;
        rv = dsw_trunk_mcast_join(unit, r.id, dsw_vlan_t(r.vlan & 0xffff), mac);
    } else if (strcasecmp(sub, "psc") == 0) {
        key(&pt, "Id", PARSE_INT, &r.id);
        key(&pt, "Rtag", PARSE_INT, &r.rtag);
        if (!parseEndOk(a, &pt, &result)) return result;
        rv = dsw_trunk_psc_set(unit, r.id, r.rtag);
    } else if (strcasecmp(sub, "hash") == 0) {
        // This form takes one more word before its keywords. HashValue is registered for set
        // alone.
        const char *word = args_next(a);
        const bool set = word != nullptr && strcasecmp(word, "set") == 0;
        if (word == nullptr || (!set && strcasecmp(word, "get") != 0)) {
            parse_arg_eq_done(&pt);
            return CMD_USAGE;
        }
        key(&pt, "Pbmp", PARSE_PBMP, &r.pbmp);
        if (set) key(&pt, "HashValue", PARSE_INT, &r.hash);
        if (!parseEndOk(a, &pt, &result)) return result;
        // Every port is tried; the first failure is the one reported.
        int first_fail = 0;
        for (int p = 0; p < 64; p++) {
            if (!soc_pbmp_member(r.pbmp, p)) continue;
            if (set) {
                rv = dsw_port_trunk_index_set(unit, p, r.hash);
                // The next port overwrites rv, so the earliest error is put aside: with failures
                // on ports 3 and 9, the one from port 3 is reported.
                if (rv < 0 && first_fail == 0) first_fail = rv;
                continue;
            }
            int value = 0;
            rv = dsw_port_trunk_index_get(unit, p, &value);
            if (rv >= 0) printk("port %s programmable hash set to %d\n", port_name(unit, p), value);
        }
        if (first_fail < 0) rv = first_fail;
    } else {
        parse_arg_eq_done(&pt);
        return CMD_USAGE;
    }
    if (rv < 0) {
        printk("%s: ERROR: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}
