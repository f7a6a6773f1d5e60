// The VLAN command's classification and translation forms: protocol, MAC and subnet VLANs,
// ingress and egress translation and double-tag entries. Every keyword is taken afresh at each
// use (0, the empty bitmap or the zero address when not given).
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "shell/l2/vlan.h"

namespace {

// Reads a subcommand word and keywords, then adds, deletes or clears entries in the chip's VLAN
// classification and translation tables. The MAC, IPv4 and IPv6 forms hand a set of callbacks to
// one shared routine that registers the keywords, parses them and makes the matching call; the
// translation forms do likewise with plain driver functions. Protocol VLANs have their own loop,
// because they are set port by port. Values pass through a zeroed local record, so no command sees
// another's keywords, and driver results end in one helper that prints the error or returns
// success.
cmd_result_t done(const char *cmd, int rv) {
    if (rv < 0) {
        printk("%s: ERROR: %s\n", cmd, _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// The form's second word; null after "<command>: ERROR: <missing>\n" when there is none.
const char *second_word(args_t *a, const char *missing) {
    // Prints the message itself, so a caller that gets null just returns CMD_FAIL.
    const char *word = args_next(a);
    if (word == nullptr) printk("%s: ERROR: %s\n", a->arg_command, missing);
    return word;
}

// Needs a non-null word; the callers test the result of args_next or second_word beforehand.
bool word_is(const char *word, const char *name) {
    return strcasecmp(word, name) == 0;
}

// The keywords a form may use, all zero at the start of every use.
struct ClassArgs {
    // One record serves all the forms: a form registers the fields it needs, and the others stay
    // zero.
    pbmp_t pbmp = {};
    int frame = 0, ether = 0, vlan = 0, prio = 0, cng = 0, port = 0, old_vlan = 0, new_vlan = 0;
    int prefix = 0;
    uint8_t mac[6] = {};
    uint32_t ip = 0, mask = 0;
    uint8_t ip6[16] = {};
    // A nonzero cng adds 0x100, so Prio=5 with Cng=1 gives 0x105, and with Cng=0 it gives 5.
    int priority() const { return prio + (cng != 0 ? 0x100 : 0); }
};

// The target has to live until the parse is done, and its type has to fit the parse type, such as
// int for PARSE_INT or six bytes for PARSE_MACADDR.
void key(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type | PARSE_F_KEEP, nullptr, result, nullptr);
}

// The translate keywords of an add (with the new VLAN and priority) or a delete.
void translate_keys(parse_table_t *pt, ClassArgs *c, bool add) {
    key(pt, "Port", PARSE_INT, &c->port);
    key(pt, "OldVLan", PARSE_INT, &c->old_vlan);
    // The delete calls take just the port and the old VLAN, so the remaining keywords are not
    // registered for them.
    if (!add) return;
    key(pt, "NewVLan", PARSE_INT, &c->new_vlan);
    key(pt, "Prio", PARSE_INT, &c->prio);
    key(pt, "Cng", PARSE_INT, &c->cng);
}

// add, delete and clear of one translation table.
struct TranslateCalls {
    // The ingress, egress and double-tag tables have calls of the same shape, so translate_op need
    // not know which one it works on. The arguments are unit, port and old VLAN, then new VLAN and
    // priority for an add.
    int (*add)(int, int, dsw_vlan_t, dsw_vlan_t, int);
    int (*del)(int, int, dsw_vlan_t);
    int (*clear)(int);
};

// word is the operation, while table_word serves the error text alone: for egress and dtag it is
// the table's name, for ingress the unrecognised word itself.
cmd_result_t translate_op(int unit, args_t *a, const char *word, const TranslateCalls &calls,
                          const char *table_word) {
    const char *cmd = a->arg_command;
    ClassArgs c;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    cmd_result_t result;
    if (word_is(word, "add")) {
        translate_keys(&pt, &c, true);
        if (!parseEndOk(a, &pt, &result)) return result;
        return done(cmd, calls.add(unit, c.port, dsw_vlan_t(c.old_vlan & 0xffff),
                                   dsw_vlan_t(c.new_vlan & 0xffff), c.priority()));
    }
    if (word_is(word, "delete")) {
        translate_keys(&pt, &c, false);
        if (!parseEndOk(a, &pt, &result)) return result;
        return done(cmd, calls.del(unit, c.port, dsw_vlan_t(c.old_vlan & 0xffff)));
    }
    // clear and an unknown word do not go through parseEndOk, so the table is finished here. clear
    // takes no keywords and applies to the whole table.
    parse_arg_eq_done(&pt);
    if (word_is(word, "clear")) return done(cmd, calls.clear(unit));
    printk("%s: ERROR: Unknown translate subcommand: %s\n", cmd, table_word);
    return CMD_FAIL;
}

// The VLAN a classification add assigns and its priority (with the congestion bit where the
// table has one).
void assign_keys(parse_table_t *pt, ClassArgs *c, bool cng) {
    key(pt, "VLan", PARSE_INT, &c->vlan);
    key(pt, "Prio", PARSE_INT, &c->prio);
    // The IPv6 form passes false, since its entry is built from the plain priority.
    if (cng) key(pt, "Cng", PARSE_INT, &c->cng);
}

// One classification table's form (MAC, IPv4 subnet, IPv6 subnet): the words it names, its
// keywords and its add, delete and clear calls.
struct ClassCalls {
    const char *missing;  // no subcommand word
    // Used directly as a printk format with the command and the word as arguments, so it must hold
    // two string conversions in that order.
    const char *unknown;  // "%s: ERROR: Unknown ... subcommand: %s\n"
    // Runs before the parse and registers the keys that select an entry, plus the assigned VLAN
    // and priority when add is true.
    void (*keys)(parse_table_t *pt, ClassArgs *c, bool add);
    // Called after a successful parse; returns the driver's code, negative on failure.
    int (*add)(int unit, ClassArgs &c);
    int (*del)(int unit, ClassArgs &c);
    int (*clear)(int unit);
};

// "add" and "delete" take the table's keywords; "clear" empties the table.
cmd_result_t class_form(int unit, args_t *a, const ClassCalls &calls) {
    const char *cmd = a->arg_command;
    const char *word = second_word(a, calls.missing);
    if (word == nullptr) return CMD_FAIL;
    ClassArgs c;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    cmd_result_t result;
    const bool add = word_is(word, "add");
    if (add || word_is(word, "delete")) {
        calls.keys(&pt, &c, add);
        if (!parseEndOk(a, &pt, &result)) return result;
        // Both calls get the same record; a delete finds zero in the fields it did not register.
        return done(cmd, add ? calls.add(unit, c) : calls.del(unit, c));
    }
    parse_arg_eq_done(&pt);
    if (word_is(word, "clear")) return done(cmd, calls.clear(unit));
    printk(calls.unknown, cmd, word);
    return CMD_FAIL;
}

}  // namespace

cmd_result_t vlan_protocol_form(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    const char *word = second_word(a, "missing protocol subcommand");
    if (word == nullptr) return CMD_FAIL;
    // The word is checked before the parse table is set up, so an unknown one can return with
    // nothing to finish.
    const bool add = word_is(word, "add"), del = word_is(word, "delete");
    const bool clear = word_is(word, "clear");
    if (!add && !del && !clear) {
        printk("%s: ERROR: unknown protocol subcommand: %s\n", cmd, word);
        return CMD_FAIL;
    }
    ClassArgs c;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "PortBitMap", PARSE_PBMP, &c.pbmp);
    // clear drops all protocol entries of the selected ports, so it takes the bitmap alone; add
    // and delete also need Frame and Ether to identify one entry.
    if (!clear) {
        key(&pt, "Frame", PARSE_INT, &c.frame);
        key(&pt, "Ether", PARSE_HEX, &c.ether);
    }
    if (add) {
        key(&pt, "VLan", PARSE_INT, &c.vlan);
        key(&pt, "Prio", PARSE_INT, &c.prio);  // accepted; the protocol VLAN has no priority
    }
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) {
        if (clear) printk("Usages: vlan protocol clear PortBitMap=<pbmp>\n");
        return result;
    }
    // An empty bitmap, which is what a missing PortBitMap leaves, makes no driver call and returns
    // success.
    for (int p = 0; p < 64; p++) {
        if (((c.pbmp.pbits[p / 32] >> (p % 32)) & 1u) == 0) continue;
        int rv;
        if (add)
            rv = dsw_port_protocol_vlan_add(unit, p, c.frame, c.ether & 0xffff,
                                            dsw_vlan_t(c.vlan & 0xffff));
        else if (del)
            rv = dsw_port_protocol_vlan_delete(unit, p, c.frame, c.ether & 0xffff);
        else
            rv = dsw_port_protocol_vlan_delete_all(unit, p);
        // The first failing port stops the loop; changes already made on lower ports stay in
        // place.
        if (rv < 0) return done(cmd, rv);
    }
    return CMD_OK;
}

cmd_result_t vlan_translate_form(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    const char *word = second_word(a, "Missing translate subcommand");
    if (word == nullptr) return CMD_FAIL;
    // On and Off write 1 and 0 to switch control 5, the number that the named control list in
    // vlan.cpp leaves out.
    if (word_is(word, "On")) return done(cmd, dsw_vlan_control_set(unit, 5, 1));
    if (word_is(word, "Off")) return done(cmd, dsw_vlan_control_set(unit, 5, 0));
    static const TranslateCalls ingress = {dsw_vlan_translate_add, dsw_vlan_translate_delete,
                                           dsw_vlan_translate_delete_all};
    static const TranslateCalls egress = {dsw_vlan_translate_egress_add,
                                          dsw_vlan_translate_egress_delete,
                                          dsw_vlan_translate_egress_delete_all};
    static const TranslateCalls dtag = {dsw_vlan_dtag_add, dsw_vlan_dtag_delete,
                                        dsw_vlan_dtag_delete_all};
    // These words name a table, so the operation is the word after them: "translate egress delete"
    // uses the egress calls, while "translate delete" goes to ingress below.
    if (word_is(word, "egress") || word_is(word, "dtag")) {
        const bool is_egress = word_is(word, "egress");
        const char *op = args_next(a);
        if (op == nullptr) {
            printk(is_egress ? "%s: ERROR: Missing translate egress subcommand\n"
                             : "%s: ERROR: Missing translate dtag subcommand\n",
                   cmd);
            return CMD_FAIL;
        }
        return translate_op(unit, a, op, is_egress ? egress : dtag, is_egress ? "egress" : "dtag");
    }
    return translate_op(unit, a, word, ingress, word);
}

cmd_result_t vlan_mac_form(int unit, args_t *a) {
    static const ClassCalls mac = {
        "missing mac subcommand",
        "%s: ERROR: Unknown MAC subcommand: %s\n",
        [](parse_table_t *pt, ClassArgs *c, bool add) {
            // The six address bytes identify the entry for add and delete alike; the VLAN and
            // priority belong to add.
            key(pt, "MACaddress", PARSE_MACADDR, c->mac);
            if (add) assign_keys(pt, c, true);
        },
        [](int unit, ClassArgs &c) {
            return dsw_vlan_mac_add(unit, c.mac, dsw_vlan_t(c.vlan & 0xffff), c.priority());
        },
        [](int unit, ClassArgs &c) { return dsw_vlan_mac_delete(unit, c.mac); },
        dsw_vlan_mac_delete_all};
    return class_form(unit, a, mac);
}

cmd_result_t vlan_ip4_form(int unit, args_t *a) {
    static const ClassCalls ip4 = {
        "missing ip4 subcommand",
        "%s: ERROR: Unknown ip4 subcommand: %s\n",
        [](parse_table_t *pt, ClassArgs *c, bool add) {
            // Address and mask both go to the delete call as well, so a delete without NetMask
            // asks for mask 0.
            key(pt, "IPaddr", PARSE_IPADDR, &c->ip);
            key(pt, "NetMask", PARSE_IPADDR, &c->mask);
            if (add) assign_keys(pt, c, true);
        },
        [](int unit, ClassArgs &c) {
            return dsw_vlan_ip4_add(unit, c.ip, c.mask, dsw_vlan_t(c.vlan & 0xffff), c.priority());
        },
        [](int unit, ClassArgs &c) { return dsw_vlan_ip4_delete(unit, c.ip, c.mask); },
        dsw_vlan_ip4_delete_all};
    return class_form(unit, a, ip4);
}

// An IPv6 subnet entry: the address and prefix length, with the VLAN and priority of an add.
static dsw_vlan_ip_t ip6_entry(const ClassArgs &c, bool add) {
    dsw_vlan_ip_t entry;
    // Zeroing matters for a delete, which sets neither vid nor prio, and for fields that have no
    // keyword.
    memset(&entry, 0, sizeof entry);
    entry.flags = 0x4000;
    // The length is taken from the destination, so the address in ClassArgs must be at least as
    // long.
    memcpy(entry.ip6, c.ip6, sizeof entry.ip6);
    entry.prefix = c.prefix;
    if (add) {
        entry.vid = c.vlan & 0xffff;
        // Stored without priority(), because this form has no Cng keyword.
        entry.prio = c.prio;
    }
    return entry;
}

static int ip6_add(int unit, ClassArgs &c) {
    // The driver takes one entry record instead of separate arguments, so this wrapper builds it
    // to fit the ClassCalls signature.
    dsw_vlan_ip_t entry = ip6_entry(c, true);
    return dsw_vlan_ip_add(unit, &entry);
}

static int ip6_delete(int unit, ClassArgs &c) {
    // Carries the flags, address and prefix length; VLAN and priority stay zero.
    dsw_vlan_ip_t entry = ip6_entry(c, false);
    return dsw_vlan_ip_delete(unit, &entry);
}

static void ip6_keys(parse_table_t *pt, ClassArgs *c, bool add) {
    key(pt, "IPaddr", PARSE_IP6ADDR, c->ip6);
    key(pt, "prefiX", PARSE_INT, &c->prefix);
    if (add) assign_keys(pt, c, false);
}

cmd_result_t vlan_ip6_form(int unit, args_t *a) {
    // Holds nothing but constant pointers, so one static copy serves all calls.
    static const ClassCalls ip6 = {"missing ip6 subcommand",
                                   "%s: ERROR: Unknown ip6 subcommand: %s\n",
                                   ip6_keys,
                                   ip6_add,
                                   ip6_delete,
                                   dsw_vlan_ip_delete_all};
    return class_form(unit, a, ip6);
}
