// L2: the L2 address table from the shell: add, del, show, check, clear, watch, sanity, conflict,
// hash and the L2 cache forms, with the entry printers the forms share.
#include "shell/command_handlers.h"
#include "shell/l2/l2.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/l2/l2.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "sal/core/spl.h"
#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/chip_ids.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/property.h"
#include "soc/hash/hash.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

extern const char if_esw_l2_usage[] =
    "Usages:\n"
    "\t  l2 add [PortBitMap=<pbmp>] [MACaddress=<mac>] [Vlanid=<id>]\n"
    "\t         [Trunk=true|false] [TrunkGroupId=<id>] [STatic=true|false]\n"
    "\t         [SourceCosPriority=true|false] [DiscardSource=true|false]\n"
    "\t         [DiscardDest]=true|false] [L3=true|false] [HIT=true|false]\n"
    "\t         [Replace=true|false] [CPUmirror=true|false]\n"
    "\t         [ReplacePriority=true|false] [RemoteLookup=true|false]\n"
    "\t         [MacBlockPortBitMap=<pbmp>] [Group=<group>]\n"
    "\t        - Add incrementing L2 addresses associated with port(s)\n"
    "\t  l2 del [MACaddress=<mac>] [Count=<value>] [Vlanid=<id>]\n"
    "\t        - Delete incrementing L2 address(s)\n"
    "\t  l2 show [PortBitMap=<pbmp]\n"
    "\t        - Show L2 addresses associated with port(s)\n"
    "\t  l2 check [hit, valid, static]\n"
    "\t        - Scan Vuvaz l2 tables for entries entries.\n"
    "\t          With no subcommand, checks full L2 table for valid entries\n"
    "\t  l2 clear [Module=<n>] [Port=<port>] [MACaddress=<mac>]\n"
    "\t           [Vlanid=<id>] [TrunkGroupID=<id>] [Static=true|false]\n"
    "\t        - Remove all L2 entries on the given module, module/port,\n"
    "\t           VLAN, or trunk group ID\n"
    "\t  l2 sanity [Start=<index>] [End=<index>]\n"
    "\t        - Check l2x tables for (san)ity over the selected range\n"
    "\t  l2 hash [MACaddress=<mac>] [Vlanid=<id>] [Hash=<hash_type>]\n"
    "\t        - Calculate L2 hash index\n"
    "\t  l2 conflict [MACaddress=<mac>] [Vlanid=<id>]\n"
    "\t        - Dump all conflicting L2 entries (same hash bucket)\n"
    "\t  l2 watch [start | stop]\n"
    "\t        - Watch dynamic address insertions/deletions\n";

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

// Chips with the replace-priority group, and the DOV3-class switches.
bool has_replace_priority(int unit) {
    return (SOC_INFO(unit).chip & 0x3ff300) != 0;
}
bool is_dov3_class(int unit) {
    return (SOC_INFO(unit).chip & 0x3ff200) != 0;
}
bool is_zir_class(int unit) {
    return (SOC_INFO(unit).chip & 0x3ff374) != 0;
}

bool pbmp_member(const pbmp_t &p, int port) {
    return port >= 0 && port < 64 && ((p.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}
// The lowest port of the bitmap from `from` on, or -1.
int next_member(const pbmp_t &p, int from) {
    for (int w = from / 32; w < 2 && from < 64; ++w, from = w * 32) {
        const uint32_t bits = p.pbits[w] >> (from % 32);
        if (bits != 0) return from + __builtin_ctz(bits);
    }
    return -1;
}
bool pbmp_empty(const pbmp_t &p) {
    return p.pbits[0] == 0 && p.pbits[1] == 0;
}
pbmp_t pbmp_and(pbmp_t a, const pbmp_t &b) {
    a.pbits[0] &= b.pbits[0];
    a.pbits[1] &= b.pbits[1];
    return a;
}
bool mac_zero(const uint8_t mac[6]) {
    for (int i = 0; i < 6; i++)
        if (mac[i] != 0) return false;
    return true;
}

// Whether printk's output reaches the console or the log file.
bool printk_heard() {
    return printk_cons_is_enabled() || printk_file_is_enabled();
}

const char *port_name(int unit, int port) {
    return port >= 0 && port < SOC_MAX_NUM_PORTS ? SOC_PORT_NAME(unit, port) : "?";
}

// The remembered values: one set for the program, every unit and shell thread, without a lock.
struct L2Args {
    bool mac_set = false;
    uint8_t mac[6] = {};
    pbmp_t pbmp = {};
    pbmp_t block_pbmp = {};
    int module = 0;
    int vlan = 1;
    int tgid = 0;
    int port = 0;
    int group = 0;
    int count = 1;
    int hash = 6;
    int trunk = 0;
    int is_static = 0;
    int hit = 0;
    int replace = 0;
    int scp = 0;
    int discard_src = 0;
    int discard_dst = 0;
    int l3 = 0;
    int cpu = 0;
    int replace_prio = 1;
    uint8_t cache_mac[6] = {};
    int cache_mirror = 0;
    int cache_bpdu = 0;
    int cache_setprio = 0;
    int cache_prio = -1;
    bool watching = false;
};
L2Args l2_args;

void add_key(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type | PARSE_F_KEEP, nullptr, result, nullptr);
}

// One keyword of a command's table: its name, kind and the value it sets.
struct key_of {
    const char *name;
    parse_type_t type;
    void *result;
};

// The rest of the line parsed against `keys`, added in this order to a new table (each keeping
// its current value): true when the command should act on the values, false with *result to
// return (settings printed, or an error).
bool parse_keys(int unit, args_t *a, std::initializer_list<key_of> keys, cmd_result_t *result) {
    parse_table_t pt;
    parse_table_init(unit, &pt);
    for (const key_of &k : keys) add_key(&pt, k.name, k.type, k.result);
    return parseEndOk(a, &pt, result) != 0;
}

// The keys of `l2 add` that every unit has, bound to the remembered values; copied into each
// command's table, which adds ReplacePriority where the chip has it.
constexpr parse_key_t add_key_of(const char *name, parse_type_t type, void *result) {
    return parse_key_t{name, -1, type | PARSE_F_KEEP, nullptr, result, nullptr};
}
const parse_key_t kAddKeys[] = {
    add_key_of("Module", PARSE_INT, &l2_args.module),
    add_key_of("PortBitMap", PARSE_PBMP, &l2_args.pbmp),
    add_key_of("MACaddress", PARSE_MACADDR, l2_args.mac),
    add_key_of("Vlanid", PARSE_HEX, &l2_args.vlan),
    add_key_of("Trunk", PARSE_BOOL, &l2_args.trunk),
    add_key_of("TrunkGroupID", PARSE_INT, &l2_args.tgid),
    add_key_of("STatic", PARSE_BOOL, &l2_args.is_static),
    add_key_of("HIT", PARSE_BOOL, &l2_args.hit),
    add_key_of("Replace", PARSE_BOOL, &l2_args.replace),
    add_key_of("SourceCosPriority", PARSE_BOOL, &l2_args.scp),
    add_key_of("DiscardSource", PARSE_BOOL, &l2_args.discard_src),
    add_key_of("DiscardDest", PARSE_BOOL, &l2_args.discard_dst),
    add_key_of("L3", PARSE_BOOL, &l2_args.l3),
    add_key_of("CPUmirror", PARSE_BOOL, &l2_args.cpu),
    add_key_of("MacBlockPortBitMap", PARSE_PBMP, &l2_args.block_pbmp),
    add_key_of("Group", PARSE_INT, &l2_args.group),
};
constexpr int kAddKeyCount = int(sizeof kAddKeys / sizeof kAddKeys[0]);

cmd_result_t l2_add(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    L2Args &r = l2_args;
    parse_table_t pt;
    parse_key_t room[kAddKeyCount + 2];  // the room for ReplacePriority too
    parse_table_init_with(unit, &pt, room, kAddKeyCount + 2, kAddKeys, kAddKeyCount);
    if (has_replace_priority(unit)) add_key(&pt, "ReplacePriority", PARSE_BOOL, &r.replace_prio);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    if (pbmp_empty(r.pbmp)) {
        printk("%s ERROR: empty port bitmap\n", cmd);
        return CMD_FAIL;
    }
    uint32_t flags = 0;
    if (r.scp) flags |= DSW_L2_SRC_COS;
    if (r.discard_src) flags |= DSW_L2_SRC_DISCARD;
    if (r.discard_dst) flags |= DSW_L2_DST_DISCARD;
    if (r.cpu) flags |= DSW_L2_COPY_TO_CPU;
    if (r.l3) flags |= DSW_L2_L3LOOKUP;
    if (r.is_static) flags |= DSW_L2_STATIC;
    if (r.hit) flags |= DSW_L2_HIT;
    if (r.trunk) flags |= DSW_L2_TRUNK_MEMBER;
    if (r.replace) flags |= DSW_L2_REPLACE_DYNAMIC;
    if (r.replace_prio) flags |= DSW_L2_SETPRI;
    // The lines name the port when the entry is this unit's module's: the module id is read
    // once for the lines of every port, and not at all when the lines go nowhere.
    const bool shown = printk_heard();
    const int mymod = shown ? own_modid(unit) : -1;
    for (int p = next_member(r.pbmp, 0); p >= 0; p = next_member(r.pbmp, p + 1)) {
        dsw_l2_addr_t l2addr;
        dsw_l2_addr_t_init(&l2addr, r.mac, dsw_vlan_t(r.vlan & 0xffff));
        l2addr.tgid = r.tgid;
        l2addr.flags = flags;
        l2addr.modid = r.module;
        l2addr.port = p;
        l2addr.block_bitmap = r.block_pbmp;
        l2addr.group = r.group;
        if (shown) dump_l2_addr_mod(unit, "ADD: ", &l2addr, mymod);
        const int rv = dsw_l2_addr_add(unit, &l2addr);
        if (rv != 0) {
            printk("%s ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        increment_macaddr(r.mac, 1);
    }
    return CMD_OK;
}

cmd_result_t l2_del(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    L2Args &r = l2_args;
    cmd_result_t result;
    if (!parse_keys(unit, a,
                    {{"MACaddress", PARSE_MACADDR, r.mac},
                     {"Count", PARSE_INT, &r.count},
                     {"Vlanid", PARSE_HEX, &r.vlan}},
                    &result))
        return result;
    for (int i = 0; i < r.count; i++) {
        dsw_l2_addr_t l2addr;
        int rv = dsw_l2_addr_get(unit, r.mac, dsw_vlan_t(r.vlan & 0xffff), &l2addr);
        if (rv < 0) {
            printk("%s: ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        if ((dsw_debug_level & (DSW_DBG_VERBOSE | DSW_DBG_L2)) == (DSW_DBG_VERBOSE | DSW_DBG_L2))
            dump_l2_addr(unit, "DEL: ", &l2addr);
        rv = dsw_l2_addr_delete(unit, r.mac, dsw_vlan_t(r.vlan & 0xffff));
        if (rv < 0) {
            printk("%s: ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        increment_macaddr(r.mac, 1);
    }
    r.count = 1;
    return CMD_OK;
}

// A one-bit field of a table's entries, found once for a scan of the whole table; a field of
// another shape is read through the access core each time.
struct entry_bit_t {
    int word = -1;  // -1: read through the access core
    int shift = 0;
    bool test(int unit, soc_mem_t mem, const uint32_t *entry, soc_field_t field) const {
        if (word < 0) return soc_mem_field32_get(unit, mem, entry, field) != 0;
        return ((entry[word] >> shift) & 1u) != 0;
    }
};

entry_bit_t entry_bit(int unit, soc_mem_t mem, soc_field_t field) {
    entry_bit_t b;
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    const soc_field_info_t *f = mi != nullptr ? soc_mem_fieldinfo_get(mi, field) : nullptr;
    if (f != nullptr && f->len == 1 && (f->flags & SOCF_LE) && !(mi->flags & SOC_MEM_FLAG_BE)) {
        b.word = f->bp / 32;
        b.shift = f->bp % 32;
    }
    return b;
}

cmd_result_t l2_show(int unit, args_t *a, const char *form) {
    const char *cmd = a->arg_command;
    pbmp_t ports = SOC_INFO(unit).all.bitmap;
    const bool narrowed = args_left(a) > 0;
    if (narrowed) {
        cmd_result_t result;
        if (!parse_keys(unit, a, {{"PortBitMap", PARSE_PBMP, &l2_args.pbmp}}, &result))
            return result;
        ports = pbmp_and(l2_args.pbmp, ports);
    }
    if (!is_dov3_class(unit)) {
        printk("ERROR: %s %s not implemented on this unit\n", cmd, form);
        return CMD_FAIL;
    }
    // With a bitmap, only the entries of those ports (a trunk or multicast entry has none).
    const int last = SOC_MEM_INDEX_MAX(unit, L2Xm);
    const int mymod = own_modid(unit);  // read once: each entry would cost a table read
    const entry_bit_t valid = entry_bit(unit, L2Xm, VALIDf);
    for (int i = SOC_MEM_INFO(unit, L2Xm).index_min; i <= last; i++) {
        uint32_t entry[SOC_MAX_MEM_WORDS] = {};
        const int rv = soc_mem_read(unit, L2Xm, COPYNO_ALL, i, entry);
        if (rv < 0) {
            printk("%s: ERROR: reading L2 entry %d: %s\n", cmd, i, errtext(rv));
            return CMD_FAIL;
        }
        if (!valid.test(unit, L2Xm, entry, VALIDf)) continue;
        dsw_l2_addr_t l2addr;
        _dsw_fb_l2_from_l2x(unit, &l2addr, entry);
        if (narrowed && ((l2addr.flags & (DSW_L2_TRUNK_MEMBER | DSW_L2_MCAST)) != 0 ||
                         !pbmp_member(ports, l2addr.port)))
            continue;
        dump_l2_addr_mod(unit, "", &l2addr, mymod);
    }
    return CMD_OK;
}

cmd_result_t l2_check(int unit, args_t *a) {
    const char *word = args_next(a);
    // The plain scan tests L2X's VALID (this chip's generation has no VALID_BIT); the bucket
    // bitmap tables are absent here and refused below before any read.
    soc_mem_t mem = L2Xm;
    if (word != nullptr) {
        if (strcasecmp(word, "hit") == 0) {
            mem = L2X_HITm;
        } else if (strcasecmp(word, "valid") == 0) {
            mem = L2X_VALIDm;
        } else if (strcasecmp(word, "static") == 0) {
            mem = L2X_STATICm;
        } else {
            printk("Valid subcommands: hit, valid, static\n");
            return CMD_USAGE;
        }
    }
    if (!is_zir_class(unit)) {
        printk("Command only valid for ZIR switches\n");
        return CMD_FAIL;
    }
    // The bucket bitmaps are tables this chip lacks: reading one would stop the register layer.
    if (!SOC_MEM_IS_VALID(unit, mem)) {
        printk("%s: ERROR: %s\n", a->arg_command, errtext(SOC_E_UNAVAIL));
        return CMD_FAIL;
    }
    const int first = SOC_MEM_INFO(unit, mem).index_min;
    const int last = SOC_MEM_INDEX_MAX(unit, mem);
    printk("Dumping %s entries.  From %d to %d.\n", word != nullptr ? word : "", first, last);
    printk("Progress . marks 100 memory table entries.\n");
    for (int i = first; i <= last; i++) {
        if ((i + 1) % 100 == 0) {
            printk(".");
            if ((i + 1) % 4000 == 0) printk("\n");
        }
        uint32_t entry[SOC_MAX_MEM_WORDS] = {};
        if (soc_mem_read(unit, mem, COPYNO_ALL, i, entry) < 0) continue;
        if (soc_mem_field32_get(unit, mem, entry, VALIDf) == 0) continue;
        printk("Index %d (0x%x) has valid entries (H: %x, E: %d)\n", i, i, i >> 3, i & 3);
        soc_mem_entry_dump(unit, mem, entry);
        printk("\n");
    }
    printk("Done.\n");
    return CMD_OK;
}

struct ClearRow {
    int mask;
    const char *message;
};
const ClearRow clear_rows[] = {
    {0x1, "%s: Deleting %s addresses by MAC\n"},
    {0x4, "%s: Deleting %s addresses by port, local module ID\n"},
    {0x5, "%s: Deleting %s addresses by MAC and port\n"},
    {0x6, "%s: Deleting %s addresses by module/port\n"},
    {0x7, "%s: Deleting %s addresses by MAC and module/port\n"},
    {0x8, "%s: Deleting %s addresses by VLAN\n"},
    {0x9, "%s: Deleting an address by MAC and VLAN\n"},
    {0xc, "%s: Deleting %s addresses by VLAN and port\n"},
    {0xe, "%s: Deleting %s addresses by VLAN and module/port\n"},
    {0x10, "%s: Deleting %s addresses by trunk ID\n"},
};

cmd_result_t l2_clear(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    L2Args &r = l2_args;
    const int saved[4] = {r.module, r.port, r.vlan, r.tgid};
    int *const kept[4] = {&r.module, &r.port, &r.vlan, &r.tgid};
    auto restore = [&] {
        for (int i = 0; i < 4; i++)
            if (*kept[i] == -1) *kept[i] = saved[i];
    };
    for (int *v : kept) *v = -1;
    r.is_static = 1;
    memset(r.mac, 0, sizeof r.mac);
    if (args_left(a) == 0) restore();
    cmd_result_t result;
    if (!parse_keys(unit, a,
                    {{"Module", PARSE_INT, &r.module},
                     {"Port", PARSE_PORT, &r.port},
                     {"Vlanid", PARSE_HEX, &r.vlan},
                     {"TrunkGroupID", PARSE_INT, &r.tgid},
                     {"MACaddress", PARSE_MACADDR, r.mac},
                     {"STatic", PARSE_BOOL, &r.is_static}},
                    &result)) {
        restore();
        return result;
    }
    int mask = 0;
    if (!mac_zero(r.mac)) mask |= 0x1;
    if (r.module >= 0) mask |= 0x2;
    if (r.port >= 0) mask |= 0x4;
    if (r.vlan >= 0) mask |= 0x8;
    if (r.tgid >= 0) mask |= 0x10;
    const char *kind = r.is_static ? "static and non-static" : "non-static";
    r.is_static = r.is_static ? 1 : 0;
    const uint32_t flags = r.is_static ? DSW_L2_DELETE_STATIC : 0;
    const dsw_vlan_t vid = dsw_vlan_t(r.vlan & 0xffff);
    const ClearRow *row = nullptr;
    for (const ClearRow &c : clear_rows)
        if (c.mask == mask) row = &c;
    if (row == nullptr) {
        printk("%s: Unknown argument combination\n", cmd);
        restore();
        return CMD_USAGE;
    }
    printk(row->message, cmd, kind);
    int rv = 0;
    switch (mask) {
        case 0x1:
            rv = dsw_l2_addr_delete_by_mac(unit, r.mac, flags);
            break;
        case 0x4:
            rv = dsw_l2_addr_delete_by_port(unit, -1, r.port, flags);
            break;
        case 0x5:
            rv = dsw_l2_addr_delete_by_mac_port(unit, r.mac, -1, r.port, flags);
            break;
        case 0x6:
            rv = dsw_l2_addr_delete_by_port(unit, r.module, r.port, flags);
            break;
        case 0x7:
            rv = dsw_l2_addr_delete_by_mac_port(unit, r.mac, r.module, r.port, flags);
            break;
        case 0x8:
            rv = dsw_l2_addr_delete_by_vlan(unit, vid, flags);
            break;
        case 0x9:
            rv = dsw_l2_addr_delete(unit, r.mac, vid);
            break;
        case 0xc:
            rv = dsw_l2_addr_delete_by_vlan_port(unit, vid, -1, r.port, flags);
            break;
        case 0xe:
            rv = dsw_l2_addr_delete_by_vlan_port(unit, vid, r.module, r.port, flags);
            break;
        default:
            rv = dsw_l2_addr_delete_by_trunk(unit, r.tgid, flags);
            break;
    }
    restore();
    if (rv < 0) {
        printk("ERROR: %s\n", errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t l2_watch(int unit, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) {
        printk("L2 watch is%srunning.\n", l2_args.watching ? " " : " not ");
        return CMD_OK;
    }
    if (strcasecmp(word, "start") == 0) {
        l2_args.watching = true;
        dsw_l2_addr_register(unit, l2_watch_callback, nullptr);
        return CMD_OK;
    }
    if (strcasecmp(word, "stop") == 0) {
        l2_args.watching = false;
        dsw_l2_addr_unregister(unit, l2_watch_callback, nullptr);
        return CMD_OK;
    }
    return CMD_USAGE;
}

cmd_result_t l2_conflict(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    cmd_result_t result;
    if (!parse_keys(
            unit, a,
            {{"MACaddress", PARSE_MACADDR, l2_args.mac}, {"Vlanid", PARSE_HEX, &l2_args.vlan}},
            &result))
        return result;
    dsw_l2_addr_t key;
    dsw_l2_addr_t_init(&key, l2_args.mac, dsw_vlan_t(l2_args.vlan & 0xffff));
    dsw_l2_addr_t list[8];
    int count = 0;
    const int rv = dsw_l2_conflict_get(unit, &key, list, 8, &count);
    if (rv < 0) {
        printk("%s: dsw_l2_conflict_get failed: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    for (int i = 0; i < count; i++) dump_l2_addr(unit, "conflict: ", &list[i]);
    return CMD_OK;
}

cmd_result_t l2_hash(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    cmd_result_t result;
    if (!parse_keys(unit, a,
                    {{"MACaddress", PARSE_MACADDR, l2_args.mac},
                     {"Vlanid", PARSE_HEX, &l2_args.vlan},
                     {"Hash", PARSE_INT, &l2_args.hash}},
                    &result))
        return result;
    int select = l2_args.hash;
    if (select == 6) {
        // This chip's selection is the field the HASH command sets.
        uint32_t regval = 0;
        const int rv =
            soc_reg32_read(unit, soc_reg_addr(unit, HASH_CONTROLr, REG_ANY_PORT, 0), &regval);
        if (rv < 0) {
            printk("%s: ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        select = int(soc_reg_field_get(unit, HASH_CONTROLr, regval, L2_AND_VLAN_MAC_HASH_SELECTf));
    }
    uint8_t key[8];
    soc_vuvaz_l2x_param_to_key(l2_args.mac, l2_args.vlan, key);
    // The chip's own bucket, in the numbering of HASH's names: where the chip and add put it.
    const uint32_t bucket = soc_fb_l2_hash(unit, select, key);
    printk("Hash[%d] of key 0x%02x%02x%02x%02x%02x%02x%02x%01x is bucket 0x%03x (%d)\n", select,
           key[7], key[6], key[5], key[4], key[3], key[2], key[1], key[0] >> 4, bucket,
           int(bucket));
    return CMD_OK;
}

// ---- the cache forms ---------------------------------------------------------------------------

cmd_result_t l2_cache(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    L2Args &r = l2_args;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    // Taken afresh at every use.
    int index = -1, count = 1, reinit = 0, src_port = -1;
    uint8_t mac_mask[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    int vlan_mask = 0xfff, src_port_mask = 0x3f;
    if (strcasecmp(sub, "add") == 0 || strcmp(sub, "+") == 0) {
        cmd_result_t result;
        if (!parse_keys(unit, a,
                        {{"CacheIndex", PARSE_INT, &index},
                         {"MACaddress", PARSE_MACADDR, r.cache_mac},
                         {"MACaddressMask", PARSE_MACADDR, mac_mask},
                         {"Vlanid", PARSE_HEX, &r.vlan},
                         {"VlanidMask", PARSE_HEX, &vlan_mask},
                         {"SourcePort", PARSE_PORT, &src_port},
                         {"SourcePortMask", PARSE_HEX, &src_port_mask},
                         {"Module", PARSE_INT, &r.module},
                         {"Port", PARSE_PORT, &r.port},
                         {"Trunk", PARSE_BOOL, &r.trunk},
                         {"TrunkGroupID", PARSE_INT, &r.tgid},
                         {"SetPriority", PARSE_BOOL, &r.cache_setprio},
                         {"PRIOrity", PARSE_INT, &r.cache_prio},
                         {"DiscardDest", PARSE_BOOL, &r.discard_dst},
                         {"L3", PARSE_BOOL, &r.l3},
                         {"CPUmirror", PARSE_BOOL, &r.cpu},
                         {"MIRror", PARSE_BOOL, &r.cache_mirror},
                         {"BPDU", PARSE_BOOL, &r.cache_bpdu},
                         {"ReplacePriority", PARSE_BOOL, &r.replace_prio}},
                        &result))
            return result;
        if (r.cache_setprio && r.cache_prio == -1) {
            printk("%s ERROR: no priority specified\n", cmd);
            return CMD_FAIL;
        }
        if (!r.cache_setprio) r.cache_prio = -1;
        dsw_l2_cache_addr_t entry;
        dsw_l2_cache_addr_t_init(&entry);
        entry.vlan = dsw_vlan_t(vlan_mask != 0 ? r.vlan : 0);
        entry.vlan_mask = uint16_t(vlan_mask);
        memcpy(entry.mac, r.cache_mac, 6);
        memcpy(entry.mac_mask, mac_mask, 6);
        if (src_port >= 0) {
            entry.src_port = src_port;
            entry.src_port_mask = src_port_mask;
        }
        entry.dest_modid = r.module;
        entry.dest_port = r.port;
        entry.dest_trunk = r.tgid;
        if (r.cpu) entry.flags |= DSW_L2_CACHE_CPU;
        if (r.discard_dst || r.discard_src) entry.flags |= DSW_L2_CACHE_DISCARD;
        if (r.cache_mirror) entry.flags |= DSW_L2_CACHE_MIRROR;
        if (r.l3) entry.flags |= DSW_L2_CACHE_L3;
        if (r.cache_bpdu) entry.flags |= DSW_L2_CACHE_BPDU;
        if (r.replace_prio) entry.flags |= DSW_L2_CACHE_SETPRI;
        if (r.trunk) entry.flags |= DSW_L2_CACHE_TRUNK;
        // A priority given with SetPriority goes into the entry.
        if (r.cache_setprio) entry.prio = r.cache_prio;
        dump_l2_cache_addr(unit, "ADD CACHE: ", &entry);
        int used = -1;
        const int rv = dsw_l2_cache_set(unit, index, &entry, &used);
        if (rv != 0) {
            printk("%s ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        if (index == -1) printk(" => using index %d\n", used);
        increment_macaddr(r.cache_mac, 1);
        return CMD_OK;
    }
    if (strcasecmp(sub, "del") == 0 || strcmp(sub, "-") == 0) {
        if (args_left(a) > 0) {
            cmd_result_t result;
            if (!parse_keys(unit, a,
                            {{"CacheIndex", PARSE_INT, &index}, {"Count", PARSE_INT, &count}},
                            &result))
                return result;
        }
        if (index == -1) {
            printk("%s ERROR: no index specified\n", cmd);
            return CMD_FAIL;
        }
        for (int i = 0; i < count; i++, index++) {
            dsw_l2_cache_addr_t entry;
            int rv = dsw_l2_cache_get(unit, index, &entry);
            if (rv < 0) {
                printk("%s: ERROR: %s\n", cmd, errtext(rv));
                return CMD_FAIL;
            }
            if ((dsw_debug_level & (DSW_DBG_VERBOSE | DSW_DBG_L2)) ==
                (DSW_DBG_VERBOSE | DSW_DBG_L2))
                dump_l2_cache_addr(unit, "DEL CACHE: ", &entry);
            rv = dsw_l2_cache_delete(unit, index);
            if (rv != 0) {
                printk("%s ERROR: %s\n", cmd, errtext(rv));
                return CMD_FAIL;
            }
        }
        return CMD_OK;
    }
    if (strcasecmp(sub, "show") == 0 || strcmp(sub, "-d") == 0) {
        int size = 0;
        const int rv = dsw_l2_cache_size_get(unit, &size);
        if (rv < 0) {
            printk("%s: ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        for (int i = 0; i < size; i++) {
            dsw_l2_cache_addr_t entry;
            if (dsw_l2_cache_get(unit, i, &entry) != 0) continue;
            char prefix[16];
            snprintf(prefix, sizeof prefix, " %4d : ", i);
            dump_l2_cache_addr(unit, prefix, &entry);
        }
        return CMD_OK;
    }
    if (strcasecmp(sub, "clear") == 0 || strcasecmp(sub, "clr") == 0) {
        if (args_left(a) > 0) {
            cmd_result_t result;
            if (!parse_keys(unit, a, {{"ReInit", PARSE_BOOL, &reinit}}, &result)) return result;
        }
        int rv = dsw_l2_cache_delete_all(unit);
        if (rv == 0 && reinit) rv = dsw_l2_cache_init(unit);
        if (rv != 0) {
            printk("%s ERROR: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    return CMD_USAGE;
}

}  // namespace

void dump_l2_addr(int unit, const char *prefix, const dsw_l2_addr_t *l2addr) {
    dump_l2_addr_mod(unit, prefix, l2addr, own_modid(unit));
}

int own_modid(int unit) {
    int mymod = -1;
    if (dsw_stk_my_modid_get(unit, &mymod) < 0) mymod = -1;
    return mymod;
}

void dump_l2_addr_mod(int unit, const char *prefix, const dsw_l2_addr_t *l2addr, int mymod) {
    const uint8_t *m = l2addr->mac;
    const bool local = l2addr->modid == mymod;
    printk("%smac=%02x:%02x:%02x:%02x:%02x:%02x vlan=%d modid=%d port=%d%s%s", prefix, m[0], m[1],
           m[2], m[3], m[4], m[5], l2addr->vid, l2addr->modid, l2addr->port, local ? "/" : " ",
           local ? port_name(unit, l2addr->port) : " ");
    const uint32_t f = l2addr->flags;
    if (f & DSW_L2_TRUNK_MEMBER) printk(" Trunk=%d Rtag=%d", l2addr->tgid, l2addr->rtag);
    if (f & DSW_L2_STATIC) printk(" Static");
    if (f & DSW_L2_HIT) printk(" Hit");
    if (l2addr->cos_src != 0 || l2addr->cos_dst != 0)
        printk(" COS(src=%d,dst=%d)", l2addr->cos_src, l2addr->cos_dst);
    if (f & DSW_L2_SRC_COS) printk(" SCP");
    if ((f & DSW_L2_COPY_TO_CPU) || pbmp_member(SOC_INFO(unit).cmic_bitmap, l2addr->port))
        printk(" CPU");
    if (f & DSW_L2_L3LOOKUP) printk(" L3");
    if (f & DSW_L2_SRC_DISCARD) printk(" DiscardSrc");
    if (f & DSW_L2_DST_DISCARD) printk(" DiscardDest");
    if ((f & DSW_L2_SETPRI) && has_replace_priority(unit)) printk(" ReplacePriority");
    if (f & DSW_L2_MCAST) printk(" MCast=%d", l2addr->l2mc_index);
    if (!pbmp_empty(l2addr->block_bitmap)) {
        char hex[FORMAT_PBMP_MAX], names[FORMAT_PBMP_MAX];
        _shr_pbmp_format(l2addr->block_bitmap, hex);
        format_pbmp(unit, names, sizeof names, l2addr->block_bitmap);
        printk(" MAC blocked port bitmap=%s: %s", hex, names);
    }
    if (l2addr->group != 0) printk(" Group=%d", l2addr->group);
    printk("\n");
}

void dump_l2_cache_addr(int unit, const char *prefix, const dsw_l2_cache_addr_t *e) {
    const uint8_t *m = e->mac;
    printk("%smac=%02x:%02x:%02x:%02x:%02x:%02x", prefix, m[0], m[1], m[2], m[3], m[4], m[5]);
    static const uint8_t ones[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    if (memcmp(e->mac_mask, ones, 6) != 0) {
        const uint8_t *k = e->mac_mask;
        printk("/%02x:%02x:%02x:%02x:%02x:%02x", k[0], k[1], k[2], k[3], k[4], k[5]);
    }
    printk(" vlan=%d", e->vlan);
    if (e->vlan_mask != 0xfff) printk("/0x%03x", e->vlan_mask);
    if (e->src_port_mask != 0) {
        printk(" srcport=%d", e->src_port);
        if (e->src_port_mask != 0x3f) printk("/0x%02x", e->src_port_mask);
    }
    if (e->flags & DSW_L2_CACHE_TRUNK)
        printk(" trunk=%d", e->dest_trunk);
    else
        printk(" modid=%d port=%d/%s", e->dest_modid, e->dest_port, port_name(unit, e->dest_port));
    if (e->flags & DSW_L2_CACHE_SETPRI) printk(" prio=%d", e->prio);
    if (e->flags & DSW_L2_CACHE_BPDU) printk(" BPDU");
    if ((e->flags & DSW_L2_CACHE_CPU) || pbmp_member(SOC_INFO(unit).cmic_bitmap, e->dest_port))
        printk(" CPU");
    if (e->flags & DSW_L2_CACHE_L3) printk(" L3");
    if (e->flags & DSW_L2_CACHE_DISCARD) printk(" Discard");
    if (e->flags & DSW_L2_CACHE_MIRROR) printk(" Mirror");
    if ((e->flags & DSW_L2_CACHE_SETPRI) && has_replace_priority(unit)) printk(" ReplacePriority");
    printk("\n");
}

void l2_watch_callback(int unit, dsw_l2_addr_t *l2addr, int insert, void *) {
    // Printed with interrupts locked, as the console's interrupt key's thread for the time.
    const int s = sal_splhi();
    sal_thread_id main_thread = sal_thread_main_get();
    sal_thread_main_set(sal_thread_self());
    dump_l2_addr(unit, insert ? "L2 ADD: " : "L2 DEL: ", l2addr);
    sal_thread_main_set(main_thread);
    sal_spl(s);
}

cmd_result_t if_esw_l2(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (SOC_INFO(unit).driver_group == 4) {
        soc_cm_debug(0x200000, "%s: command unsupported on %s\n", cmd, soc_dev_name(unit));
        args_discard(a);
        return CMD_OK;
    }
    if (!l2_args.mac_set) {
        l2_args.mac_set = true;
        const uint8_t first[6] = {0, 0, 0, 0, 0, 1};
        memcpy(l2_args.mac, first, 6);
    }
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    auto is = [&](const char *w1, const char *w2) {
        return strcasecmp(sub, w1) == 0 || (w2 != nullptr && strcasecmp(sub, w2) == 0);
    };
    if (is("add", "+")) return l2_add(unit, a);
    if (is("del", "-")) return l2_del(unit, a);
    if (is("show", "-d")) return l2_show(unit, a, sub);
    if (is("check", nullptr)) return l2_check(unit, a);
    if (is("clear", "clr")) return l2_clear(unit, a);
    if (is("watch", nullptr)) return l2_watch(unit, a);
    if (is("sanity", nullptr)) {
        printk("Command only valid for ZIR1 & ZIR2 switches\n");
        return CMD_FAIL;
    }
    if (is("conflict", nullptr)) return l2_conflict(unit, a);
    if (is("hash", "-h")) return l2_hash(unit, a);
    if (is("cache", "c")) return l2_cache(unit, a);
    return CMD_USAGE;
}
