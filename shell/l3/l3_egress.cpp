// The L3 command's interfaces (intf), egress objects (egress) and multipath objects (multipath).
// The create and find forms leave the object id in the shell variable "egr_object_id".
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/l3/l3_module.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/l3/l3.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "soc/error.h"

namespace {

constexpr const char *kEgrVar = "egr_object_id";
constexpr int kMpathMembers = 32;

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

void set_object_id(int id) {
    var_set_integer(kEgrVar, id, 1, 0);
    printk("Environment variable (%s) was set\n", kEgrVar);
}

// The keywords of the egress create and find forms.
struct EgressArgs {
    uint8_t mac[6] = {};
    int port = 0;
    int intf = -1;
    int module = 0;
    int trunk = -1;
    int l2tocpu = 0;
    int mpls_label = 0;
    int egr_id = -1;
};

// 1 with the record filled, 0 with *result to return.
int egress_parse(int unit, args_t *a, bool with_id, EgressArgs &e, dsw_l3_egress_t *egr,
                 cmd_result_t *result) {
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "Mac", PARSE_MACADDR, e.mac);
    l3_keyword(&pt, "Port", PARSE_INT, &e.port);
    l3_keyword(&pt, "INtf", PARSE_INT, &e.intf);
    l3_keyword(&pt, "MOdule", PARSE_INT, &e.module);
    l3_keyword(&pt, "Trunk", PARSE_INT, &e.trunk);
    l3_keyword(&pt, "L2tocpu", PARSE_BOOL, &e.l2tocpu);
    l3_keyword(&pt, "MplsLabel", PARSE_INT, &e.mpls_label);
    if (with_id) l3_keyword(&pt, "EgrId", PARSE_INT, &e.egr_id);
    if (!parseEndOk(a, &pt, result)) return 0;
    dsw_l3_egress_t_init(egr);
    egr->intf = e.intf;
    egr->module = e.module;
    egr->aux_word = uint32_t(e.mpls_label);
    std::memcpy(egr->mac_addr, e.mac, 6);
    if (e.trunk < 0) {
        egr->port = e.port;
    } else {
        egr->flags |= L3_TRUNK;
        egr->trunk = e.trunk;
    }
    if (e.l2tocpu) egr->flags |= L3_L2TOCPU;
    return 1;
}

// The id word of the delete forms: 1 with *id, else 0 after the message.
int object_id_word(args_t *a, const char *bad_number, int *id) {
    const char *word = args_next(a);
    if (word == nullptr) {
        printk("%s: Invalid arguments: %s\n", a->arg_command, "(null)");
        return 0;
    }
    if (!isint(word)) {
        printk(bad_number, a->arg_command, word);
        return 0;
    }
    *id = parse_integer(word);
    return 1;
}

// The optional id word of the show forms: 1 with *given and *id, 0 after the message.
int optional_id_word(args_t *a, bool *given, int *id) {
    const char *word = args_next(a);
    *given = word != nullptr;
    if (word == nullptr) return 1;
    if (!isint(word)) {
        printk("%s: Invalid number: %s\n", a->arg_command, word);
        return 0;
    }
    *id = parse_integer(word);
    return 1;
}

// The keywords of the multipath create and find forms.
struct MpathArgs {
    int egr_id = -1;
    int size = 0;
    int members[kMpathMembers] = {};
};

int mpath_parse(int unit, args_t *a, bool with_id, MpathArgs &m, cmd_result_t *result) {
    static const char *const kNames[4] = {"Intf0", "Intf1", "Intf2", "Intf3"};
    parse_table_t pt;
    parse_table_init(unit, &pt);
    if (with_id) l3_keyword(&pt, "EgrId", PARSE_INT, &m.egr_id);
    l3_keyword(&pt, "Size", PARSE_INT, &m.size);
    for (int i = 0; i < 4; ++i) l3_keyword(&pt, kNames[i], PARSE_INT, &m.members[i]);
    return parseEndOk(a, &pt, result);
}

}  // namespace

// ---- interfaces --------------------------------------------------------------------------------

int _l3_cmd_egress_intf_print(int unit, int header, const dsw_l3_intf_t *intf) {
    if (intf == nullptr) return -4;
    if (header) {
        printk("Unit  Intf  VRF Group VLAN    Source Mac     MTU TTL Tunnel\n");
        printk("-----------------------------------------------------------\n");
    }
    char mac[24];
    format_macaddr(mac, intf->mac_addr);
    printk("%-5d %-5d %-5d %-5d %-4d %-18s %-4d %-4d %-5d\n", unit, intf->intf_id, intf->vrf,
           intf->intf_aux_b, int(intf->vlan), mac, intf->intf_aux_a, intf->ttl, intf->tunnel_idx);
    return 0;
}

cmd_result_t _l3_cmd_egress_intf_create(int unit, args_t *a) {
    int vlan = 0, intf_id = -1, vrf = 0, group = 0;
    uint8_t mac[6] = {};
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "Vlan", PARSE_INT, &vlan);
    l3_keyword(&pt, "Mac", PARSE_MACADDR, mac);
    l3_keyword(&pt, "INtf", PARSE_INT, &intf_id);
    l3_keyword(&pt, "VRF", PARSE_INT, &vrf);
    l3_keyword(&pt, "Group", PARSE_INT, &group);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_l3_intf_t intf;
    dsw_l3_intf_t_init(&intf);
    std::memcpy(intf.mac_addr, mac, 6);
    intf.vlan = dsw_vlan_t(vlan & 0xffff);
    intf.flags = L3_INTF_ADD_TO_ARL;
    if (intf_id != -1) {
        intf.intf_id = intf_id;
        intf.flags |= L3_WITH_ID;
    }
    intf.vrf = vrf;
    intf.intf_aux_b = group;
    const int rv = dsw_l3_intf_create(unit, &intf);
    if (rv < 0) {
        printk("%s: Error creating entry to L3 Intf table: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_intf_delete(int unit, args_t *a) {
    if (args_left(a) == 0) {
        printk("Expected command parameters: Intf=id\n");
        return CMD_FAIL;
    }
    int intf_id = -1;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "INtf", PARSE_INT, &intf_id);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    if (intf_id == -1) {
        printk("Expected command parameters: Intf=id\n");
        return CMD_FAIL;
    }
    const int rv = dsw_l3_interface_destroy(unit, intf_id);
    if (rv < 0) {
        printk("%s: Error (%s) destroy interface (%d)\n", a->arg_command, errtext(rv), intf_id);
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_intf_delete_all(int unit, args_t *a) {
    dsw_l3_info_t info;
    dsw_l3_info_t_init(&info);
    int rv = dsw_l3_info(unit, &info);
    if (rv < 0) {
        printk("%s: Error L3 accessing: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    for (int id = 0; id < info.words[2]; ++id) {
        rv = dsw_l3_interface_destroy(unit, id);
        if (rv < 0 && rv != SOC_E_NOT_FOUND) {
            printk("%s: Error destroy interface %d from L3 Intftable: %s\n", a->arg_command, id,
                   errtext(rv));
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_intf_show(int unit, args_t *a) {
    dsw_l3_info_t info;
    dsw_l3_info_t_init(&info);
    int rv = dsw_l3_info(unit, &info);
    if (rv < 0) {
        printk("Error in L3 info access: %s\n", errtext(rv));
        return CMD_FAIL;
    }
    const int capacity = info.words[2];
    const int free_count = capacity - info.words[7];
    int intf_id = -1;
    if (args_left(a) > 0) {
        parse_table_t pt;
        parse_table_init(unit, &pt);
        l3_keyword(&pt, "INtf", PARSE_INT, &intf_id);
        cmd_result_t result;
        if (!parseEndOk(a, &pt, &result)) return result;
    }
    if (intf_id < -1 || intf_id > capacity) {
        printk("Invalid interface index: %d\n", intf_id);
        return CMD_FAIL;
    }
    printk("Free L3INTF entries: %d\n", free_count);
    dsw_l3_intf_t intf;
    if (intf_id == -1) {
        // The last id is the CPU next hop's interface, not listed.
        int header = 1;
        for (int id = 0; id <= capacity - 2; ++id) {
            dsw_l3_intf_t_init(&intf);
            intf.intf_id = id;
            rv = dsw_l3_intf_get(unit, &intf);
            if (rv == 0) {
                _l3_cmd_egress_intf_print(unit, header, &intf);
                header = 0;
            } else if (rv != SOC_E_NOT_FOUND) {
                printk("Error traverse l3 interfaces: %s\n", errtext(rv));
            }
        }
        return CMD_OK;
    }
    dsw_l3_intf_t_init(&intf);
    intf.intf_id = intf_id;
    rv = dsw_l3_intf_get(unit, &intf);
    if (rv < 0) {
        printk("Error L3 interface %d: %s\n", intf_id, errtext(rv));
        return CMD_FAIL;
    }
    _l3_cmd_egress_intf_print(unit, 1, &intf);
    return CMD_OK;
}

// ---- egress objects ----------------------------------------------------------------------------

int _l3_cmd_egress_obj_print(int, int id, dsw_l3_egress_t *egress, void *) {
    char mac[24];
    format_macaddr(mac, egress->mac_addr);
    const bool trunk = (egress->flags & L3_TRUNK) != 0;
    printk("%d %18s %4d %4d %5d%1s %3d %d\n", id, mac, int(egress->vlan), egress->intf,
           trunk ? egress->trunk : egress->port, trunk ? "t" : " ", egress->module,
           int(egress->aux_word));
    return 0;
}

cmd_result_t _l3_cmd_egress_object_create(int unit, args_t *a) {
    EgressArgs e;
    dsw_l3_egress_t egr;
    cmd_result_t result;
    if (!egress_parse(unit, a, true, e, &egr, &result)) return result;
    const uint32_t flags = e.egr_id >= 0 ? (L3_REPLACE | L3_WITH_ID) : 0;
    int id = e.egr_id;
    const int rv = dsw_l3_egress_create(unit, flags, &egr, &id);
    if (rv < 0) {
        printk("%s: Error creating egress object entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    printk("New egress object index: %d\n", id);
    set_object_id(id);
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_object_find(int unit, args_t *a) {
    EgressArgs e;
    dsw_l3_egress_t egr;
    cmd_result_t result;
    if (!egress_parse(unit, a, false, e, &egr, &result)) return result;
    int id = 0;
    const int rv = dsw_l3_egress_find(unit, &egr, &id);
    if (rv == SOC_E_NOT_FOUND) {
        printk("%s: Couldn't find entry\n", a->arg_command);
        return CMD_OK;
    }
    if (rv < 0) {
        printk("%s: Error finding egress object entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    printk("Egress object interface id: %d\n", id);
    set_object_id(id);
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_object_destroy(int unit, args_t *a) {
    int id = 0;
    if (!object_id_word(a, "%s: Invalid number: %s\n", &id)) return CMD_FAIL;
    const int rv = dsw_l3_egress_destroy(unit, id);
    if (rv < 0) {
        printk("%s: Error deleting egress object entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_object_show(int unit, args_t *a) {
    bool given = false;
    int id = 0;
    if (!optional_id_word(a, &given, &id)) return CMD_FAIL;
    printk("Entry  Mac                 Vlan INTF PORT MOD MPLS_LABEL\n");
    int rv;
    if (given) {
        dsw_l3_egress_t egr;
        dsw_l3_egress_t_init(&egr);
        rv = dsw_l3_egress_get(unit, id, &egr);
        if (rv >= 0) _l3_cmd_egress_obj_print(unit, id, &egr, nullptr);
    } else {
        rv = dsw_l3_egress_traverse(unit, _l3_cmd_egress_obj_print, nullptr);
    }
    if (rv < 0) {
        printk("%s: Error reading egress object entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// ---- multipath objects -------------------------------------------------------------------------

int _l3_cmd_egress_mpath_obj_print(int, int id, int count, int *members, void *) {
    printk("Multipath Egress Object %d\n", id);
    printk("Interfaces:");
    for (int i = 0; i < count; ++i) {
        printk(" %d", members[i]);
        if (i % 10 == 0 && i != 0) printk("\n           ");
    }
    printk("\n");
    return 0;
}

cmd_result_t _l3_cmd_egress_mpath_object_create(int unit, args_t *a) {
    MpathArgs m;
    cmd_result_t result;
    if (!mpath_parse(unit, a, true, m, &result)) return result;
    const uint32_t flags = m.egr_id >= 0 ? (L3_REPLACE | L3_WITH_ID) : 0;
    int id = m.egr_id;
    const int rv = dsw_l3_egress_multipath_create(unit, flags, m.size, m.members, &id);
    if (rv < 0) {
        printk("%s: Error creating mpath egress object entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    printk("New multipath egress object index: %d\n", id);
    set_object_id(id);
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_mpath_object_lookup(int unit, args_t *a) {
    MpathArgs m;
    cmd_result_t result;
    if (!mpath_parse(unit, a, false, m, &result)) return result;
    int id = 0;
    const int rv = dsw_l3_egress_multipath_find(unit, m.size, m.members, &id);
    if (rv == SOC_E_NOT_FOUND) {
        printk("%s: Couldn't find the entry\n", a->arg_command);
        return CMD_OK;
    }
    if (rv < 0) {
        printk("%s: Error finding mpath egress object entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    printk("Egress mpath object interface id: %d\n", id);
    set_object_id(id);
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_mpath_object_destroy(int unit, args_t *a) {
    int id = 0;
    if (!object_id_word(a, "%s: Invalid object id: %s\n", &id)) return CMD_FAIL;
    const int rv = dsw_l3_egress_multipath_destroy(unit, id);
    if (rv < 0) {
        printk("%s: Error deleting mpath egress object entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_egress_mpath_object_show(int unit, args_t *a) {
    bool given = false;
    int id = 0;
    if (!optional_id_word(a, &given, &id)) return CMD_FAIL;
    if (!given) {
        return dsw_l3_egress_multipath_traverse(unit, _l3_cmd_egress_mpath_obj_print, nullptr) < 0
                   ? CMD_FAIL
                   : CMD_OK;
    }
    int members[kMpathMembers] = {};
    int count = 0;
    const int rv = dsw_l3_egress_multipath_get(unit, id, kMpathMembers, members, &count);
    if (rv < 0) {
        printk("%s: Error reading egress object entry: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    _l3_cmd_egress_mpath_obj_print(unit, id, count, members, nullptr);
    return CMD_OK;
}

namespace {

// The insert and remove forms: EgrId and INtf, then the call.
cmd_result_t mpath_member(int unit, args_t *a, bool insert) {
    int egr_id = -1, intf = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "EgrId", PARSE_INT, &egr_id);
    l3_keyword(&pt, "INtf", PARSE_INT, &intf);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    const int rv = insert ? dsw_l3_egress_multipath_add(unit, egr_id, intf)
                          : dsw_l3_egress_multipath_delete(unit, egr_id, intf);
    if (rv < 0) {
        printk(insert ? "%s: Error adding interface to egress obj: %s\n"
                      : "%s: Error deleting interface from egress obj: %s\n",
               a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

}  // namespace

cmd_result_t _l3_cmd_egress_mpath_object_intf_insert(int unit, args_t *a) {
    return mpath_member(unit, a, true);
}

cmd_result_t _l3_cmd_egress_mpath_object_intf_remove(int unit, args_t *a) {
    return mpath_member(unit, a, false);
}
