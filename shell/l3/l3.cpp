// L3: the switch API's layer-3 module from the shell. This file holds the frame (the object and
// action words and the dispatch to every form), the usage text and the host-table forms of
// l3table and ip6host; the other forms are in shell/l3/l3_egress.cpp, shell/l3/l3_route.cpp and
// shell/l3/l3_tunnel.cpp.
#include "shell/l3/l3.h"

#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "dsw/l3/l3_module.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "sal/core/seam.h"
#include "sal/shared/error.h"
#include "shell/commands.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"

extern const char if_l3_usage[] =
    "Usages:\n"
    "\tl3 init\n"
    "\t       - Init L3 function on all units\n"
    "\tl3 detach\n"
    "\t       - Detach L3 function on all units\n"
    "\tl3 intf add <Vlan>=<val> <Mac>=<val> [<INtf>=<val>] [<VRF>=<val>] [<Group>=<val>]\n"
    "\t       - Add an entry into l3 interface table\n"
    "\tl3 intf delete <INtf>=<val>\n"
    "\t       - Destroy an entry in l3 interface table\n"
    "\tl3 intf show [<INtf>=<val>]\n"
    "\t       - Display all Intfs or a single one\n"
    "\tl3 intf clear\n"
    "\t       - Destroy all intf\n"
    "\tl3 egress add <Mac>=<val> <Port>=<val> <INtf>=<val> [<MOdule>=<val>] [<Trunk>=<val>]\n"
    "\t       [<L2tocpu>=<bool>] [<MplsLabel>=<val>] [<EgrId>=<val>]\n"
    "\t       - Create egress object entry\n"
    "\tl3 egress update <Mac>=<val> <Port>=<val> <INtf>=<val> [<MOdule>=<val>] [<Trunk>=<val>]\n"
    "\t       [<L2tocpu>=<bool>] [<MplsLabel>=<val>] <EgrId>=<val>\n"
    "\t       - Update egress object entry\n"
    "\tl3 egress delete <id>\n"
    "\t       - Delete egress object entry\n"
    "\tl3 egress show [<id>]\n"
    "\t       -Show egress object entry\n"
    "\tl3 egress find <Mac>=<val> <Port>=<val> <INtf>=<val> [<MOdule>=<val>] [<Trunk>=<val>]\n"
    "\t       [<L2tocpu>=<bool>] [<MplsLabel>=<val>]\n"
    "\t       - Find egress object entry\n"
    "\tl3 multipath add <Size>=<val> <Intf0>=<val> <Intf1>=<val> <Intf2>=<val> <Intf3>=<val>\n"
    "\t       [<EgrId>=<val>]\n"
    "\t       - Create multipath egress object entry\n"
    "\tl3 multipath update <Size>=<val> <Intf0>=<val> <Intf1>=<val> <Intf2>=<val>\n"
    "\t       <Intf3>=<val> <EgrId>=<val>\n"
    "\t       - Update multipath egress object entry\n"
    "\tl3 multipath delete <id>\n"
    "\t       - Delete multipath egress object entry\n"
    "\tl3 multipath show [<id>]\n"
    "\t       -Show multipath egress object entry\n"
    "\tl3 multipath insert <EgrId>=<val> <INtf>=<val>\n"
    "\t       -Add interface to multipath egress object entry\n"
    "\tl3 multipath remove <EgrId>=<val> <INtf>=<val>\n"
    "\t       -Remove interface from multipath egress object entry\n"
    "\tl3 multipath find <Size>=<val> <Intf0>=<val> <Intf1>=<val> <Intf2>=<val> <Intf3>=<val>\n"
    "\t       - Find multipath egress object entry\n"
    "\tl3 l3table add <VRF>=<val> <IP>=<val> <Mac>=<val> <INtf>=<val> [<MOdule>=<val>]\n"
    "\t       [<Port>=<val>] [<Trunk>=<val>] [<Untag>=<bool>] [<Hit>=<bool>] [<PRI>=<val>]\n"
    "\t       [<RPE>=<bool>] [<Replace>=<bool>] [<HOST_AS_ROUTE>=<bool>] [<L2tocpu>=<bool>]\n"
    "\t       - Add an entry into l3 table\n"
    "\tl3 l3table delete <VRF>=<val> <IP>=<val>\n"
    "\t       - Destroy an entry in l3 table\n"
    "\tl3 l3table clear\n"
    "\t       - Destroy all l3 table\n"
    "\tl3 l3table show [<entry>]\n"
    "\t       - Display all l3 table or a single one\n"
    "\tl3 l3table age\n"
    "\t       - Age L3 table\n"
    "\tl3 l3table untag\n"
    "\t       - Recalculate untagged bits for L3\n"
    "\tl3 l3table hash <IP>=<val> <SrcIP>=<val> <VID>=<val> [<Hash>=<val>]\n"
    "\t       - Calculate l3 hash index\n"
    "\tl3 l3table ip6hash <IP>=<val> <SrcIP>=<val> <VID>=<val> [<Hash>=<val>]\n"
    "\t       - Calculate l3 hash index for IPv6 entry\n"
    "\tl3 l3table sanity <Start>=<val> <End>=<val>\n"
    "\t       - Check l3x tables for (san)ity in the given range\n"
    "\tl3 l3table conflict <DIP>=<val> <SIP>=<val> <DIP6>=<val> <SIP6>=<val> <VRF>=<val>\n"
    "\t       <IPMC>=<val> <IP6>=<val>\n"
    "\t       - Get conflicting l3 entries.\n"
    "\tl3 defip add <VRF>=<val> <IP>=<val> <MaSk>=<val> <Gateway>=<val> <INtf>=<val>\n"
    "\t       <Mac>=<val> <Port>=<val> [<MOdule>=<val>] [<Trunk>=<val>] [<ECMP>=<bool>]\n"
    "\t       [<Local>=<bool>] [<VLAN>=<val>] [<Untag>=<bool>] [<Hit>=<bool>] [<PRI>=<val>]\n"
    "\t       [<RPE>=<bool>] [<Replace>=<bool>] [<DstDiscard>=<val>] [<MplsLabel>=<val>]\n"
    "\t       [<TunnelOpt>=<val>]\n"
    "\t       - Add an IPv4 entry into DEFIP table\n"
    "\tl3 defip delete <VRF>=<val> <IP>=<val> <MaSk>=<val> [<ECMP>=<bool>] [<Mac>=<val>]\n"
    "\t       [<Gateway>=<val>] [<Port>=<val>] [<MOdule>=<val>] [<INtf>=<val>]\n"
    "\t       [<VLAN>=<val>]\n"
    "\t       - Destroy an IPv4 entry in def IP table\n"
    "\tl3 defip clear\n"
    "\t       - Destroy all IPv4 DEFIP table\n"
    "\tl3 defip age\n"
    "\t       - Age DEFIP(LPM) table(ZIR Switch only)\n"
    "\tl3 defip show [<entry>]\n"
    "\t       - Display all IPv4 DEFIP table or a single one\n"
    "\tl3 defip ecmp <MAX>=<val>\n"
    "\t       - Set MAX number of ECMP paths allowed\n"
    "\tl3 defip ecmphash <DIP>=<val> <SIP>=<val> <DIP6>=<val> <SIP6>=<val> <IP6>=<val>\n"
    "\t       <L4_SRC_PORT>=<val> <L4_DST_PORT>=<val> <COUNT>=<val>\n"
    "\t       - Calculate ECMP hash index (COUNT is zero based)\n"
    "\tl3 defip test\n"
    "\t       - Run L3 defip test\n"
    "\tl3 defip check cmp/hw/sw\n"
    "\t       - Check L3 defip table with hw or for empty\n"
    "\tl3 ip6host add <VRF>=<val> <IP>=<val> <Mac>=<val> <INtf>=<val> [<MOdule>=<val>]\n"
    "\t       [<Port>=<val>] [<Trunk>=<val>] [<Untag>=<bool>] [<Hit>=<bool>] [<PRI>=<val>]\n"
    "\t       [<RPE>=<bool>] [<Replace>=<bool>] [<L2tocpu>=<bool>]\n"
    "\t       - Add/Update an IPv6 entry\n"
    "\tl3 ip6host delete <VRF>=<val> <IP>=<val>\n"
    "\t       - Delete an IPv6 entry\n"
    "\tl3 ip6host clear\n"
    "\t       - Delete all IPv6 host entries\n"
    "\tl3 ip6host age\n"
    "\t       - Age IPv6 host entries\n"
    "\tl3 ip6host show [<entry>]\n"
    "\t       - Show all IPv6 host entries\n"
    "\tl3 ip6route add <VRF>=<val> <IP>=<val> <MaskLen>=<val> <INtf>=<val> <Mac>=<val>\n"
    "\t       <Port>=<val> [<MOdule>=<val>] [<Trunk>=<val>] [<ECMP>=<bool>] [<Local>=<bool>]\n"
    "\t       [<VLAN>=<val>] [<Untag>=<bool>] [<Hit>=<bool>] [<PRI>=<val>] [<RPE>=<bool>]\n"
    "\t       [<Replace>=<bool>] [<DstDiscard>=<val>] [<MplsLabel>=<val>] [<TunnelOpt>=<val>]\n"
    "\t       - Add IPv6 route\n"
    "\tl3 ip6route delete <VRF>=<val> <IP>=<val> <MaskLen>=<val> [<ECMP>=<bool>]\n"
    "\t       [<Mac>=<val>] [<Port>=<val>] [<MOdule>=<val>] [<INtf>=<val>]\n"
    "\t       - Delete an IPv6 route\n"
    "\tl3 ip6route clear\n"
    "\t       - Delete all IPv6 routes\n"
    "\tl3 ip6route age\n"
    "\t       - Clear all IPv6 route HIT bits\n"
    "\tl3 ip6route show [<entry>]\n"
    "\t       - Display all IPv6 routes\n"
    "\tl3 tunnel_init set <INtf>=<val> <TYpe>=<val> <TTL>=<val> <Mac>=<val> <DIP>=<val>\n"
    "\t       <SIP>=<val> <DSCPSel>=<val> <DSCPV>=<val> <DFSEL4>=<val> <DFSEL6>=<bool>\n"
    "\t       <DSCPMap>=<val>\n"
    "\tl3 tunnel_init show <INtf>=<val>\n"
    "\tl3 tunnel_init clear <INtf>=<val>\n"
    "\tl3 tunnel_term add <DIP>=<val> <SIP>=<val> <DipMask>=<val> <SipMask>=<val>\n"
    "\t       <DstPort>=<val> <SrcPort>=<val> <TYpe>=<6to4|6to4-unchecked|isatap|ipip>\n"
    "\t       <OuterDSCP>=<bool> <OuterTTL>=<bool> <InnerDSCP>=<bool> <TrustDSCP>=<bool>\n"
    "\t       <VLanid>=<val> <PBMP>=<val> <AllowSINF>=<val> <AllowFINF>=<val>\n"
    "\tl3 tunnel_term delete <DIP>=<val> <SIP>=<val> <DipMask>=<val> <SipMask>=<val>\n"
    "\t       <DstPort>=<val> <SrcPort>=<val>\n"
    "\tl3 tunnel_term show <DIP>=<val> <SIP>=<val> <DipMask>=<val> <SipMask>=<val>\n"
    "\t       <DstPort>=<val> <SrcPort>=<val>\n"
    "\tl3 dscp_map add\n"
    "\tl3 dscp_map delete <DscpMapId>=<val>\n"
    "\tl3 dscp_map set <DscpMapId>=<val> <Priority>=<val> <Color>=<val> <DSCPValue>=<val>\n"
    "\tl3 dscp_map show <DscpMapId>=<val>\n"
    "\tl3 dscp_map set <DscpMapId>=<val> <Priority>=<val> <Color>=<val>\n"
    "\tl3 prefix_map add <IP>=<val>\n"
    "\tl3 prefix_map delete <IP>=<val>\n"
    "\t       - Destroy ip6 prefix map to IPv4 entry\n"
    "\tl3 prefix_map clear\n"
    "\t       - Flush ip6 prefix map to IPv4 entry\n"
    "\tl3 prefix_map show\n"
    "\t       - Show ip6 prefix map to IPv4 entry\n";

int l3_free_places(int unit, const dsw_l3_info_t &info, bool routes, int ipv6) {
    const int capacity = info.words[routes ? 5 : 4];
    const int used = soc_feature(unit, soc_feature_fp_based_routing) ? info.words[8] + info.words[9]
                                                                     : info.words[routes ? 9 : 8];
    const int free_places = capacity > used ? capacity - used : 0;
    return ipv6 ? free_places / 2 : free_places;
}

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

struct ActionWord {
    const char *word;
    l3_action_t action;
};
const ActionWord kActions[] = {
    {"add", L3_ACT_ADD},           {"update", L3_ACT_UPDATE},     {"destroy", L3_ACT_DELETE},
    {"delete", L3_ACT_DELETE},     {"set", L3_ACT_SET},           {"clear", L3_ACT_CLEAR},
    {"show", L3_ACT_SHOW},         {"age", L3_ACT_AGE},           {"test", L3_ACT_TEST},
    {"check", L3_ACT_CHECK},       {"hash", L3_ACT_HASH},         {"ip6hash", L3_ACT_IP6HASH},
    {"sanity", L3_ACT_SANITY},     {"untag", L3_ACT_UNTAG},       {"ecmp", L3_ACT_ECMP},
    {"ecmphash", L3_ACT_ECMPHASH}, {"insert", L3_ACT_INSERT},     {"remove", L3_ACT_REMOVE},
    {"find", L3_ACT_FIND},         {"conflict", L3_ACT_CONFLICT},
};

// ---- host entries ------------------------------------------------------------------------------

// The listing window of the host table: free entries and the last index, IPv6 in halves.
int host_window(int unit, const char *cmd, int ipv6, int *free_count, int *last) {
    dsw_l3_info_t info;
    dsw_l3_info_t_init(&info);
    const int rv = dsw_l3_info(unit, &info);
    if (rv < 0) {
        printk("%s: Error L3 accessing: %s\n", cmd, errtext(rv));
        return rv;
    }
    const int capacity = info.words[4];
    *free_count = l3_free_places(unit, info, false, ipv6);
    *last = ipv6 ? capacity / 2 : capacity;
    return 0;
}

cmd_result_t host_show(int unit, args_t *a, int ipv6) {
    const char *cmd = a->arg_command;
    int free_count = 0, last = 0;
    if (host_window(unit, cmd, ipv6, &free_count, &last) < 0) return CMD_FAIL;
    int start = 0, end = 0;
    const cmd_result_t r = l3_entry_window(a, last, "%s: Invalid number: %s\n", &start, &end);
    if (r != CMD_OK) return r;
    if (ipv6) {
        printk("Unit %d, free IPv6 table entries: %d\n", unit, free_count);
        printk(
            "Entry VRF IP address                                   Mac Address        INTF "
            "MOD PORT HIT\n");
    } else {
        printk("Unit %d, free L3 table entries: %d\n", unit, free_count);
        printk("Entry VRF IP address       Mac Address           INTF MOD PORT HIT\n");
    }
    (void)dsw_l3_host_traverse(unit, ipv6 ? L3_IP6 : 0, uint32_t(start), uint32_t(end),
                               _l3_cmd_host_print, nullptr);
    if (ipv6) printk("\n");
    return CMD_OK;
}

cmd_result_t host_delete(int unit, args_t *a, l3_cmd_args_t &v, int ipv6) {
    const char *cmd = a->arg_command;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "VRF", PARSE_INT, &v.vrf);
    l3_keyword(&pt, "IP", ipv6 ? PARSE_IP6ADDR : PARSE_IPADDR, ipv6 ? (void *)v.ip6 : &v.ip);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_l3_host_t host;
    dsw_l3_host_t_init(&host);
    host.vrf = v.vrf;
    if (ipv6) {
        host.flags = L3_IP6;
        std::memcpy(host.ip6_addr, v.ip6, 16);
    } else {
        host.ip_addr = v.ip;
    }
    const int rv = dsw_l3_host_delete(unit, &host);
    if (rv < 0) {
        if (ipv6) {
            printk("%s: Error deleting from L3 table %s\n", cmd, errtext(rv));
        } else {
            char ip[16];
            format_ipaddr(ip, v.ip);
            printk("%s: Error destroy %s from L3 table: %s\n", cmd, ip, errtext(rv));
        }
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t host_clear(int unit, args_t *a, int ipv6) {
    if (!ipv6) return l3_cmd_checked(a, dsw_l3_ip_delete_all(unit));
    dsw_l3_host_t host;
    dsw_l3_host_t_init(&host);
    host.flags = L3_IP6;
    return l3_cmd_checked(a, dsw_l3_host_delete_all(unit, &host));
}

cmd_result_t host_age(int unit, args_t *a, int ipv6) {
    uint32_t flags = soc_feature(unit, soc_feature_has_d_hit) ? L3_HIT : 0x4;
    if (ipv6) flags = L3_IP6 | L3_HIT;
    return l3_cmd_checked(a, dsw_l3_host_age(unit, flags, _l3_cmd_host_age_callback, nullptr));
}

cmd_result_t host_untag(int unit, args_t *a) {
    const int rv = dsw_l3_untagged_update(unit);
    if (rv < 0) {
        printk("%s: Error updating L3 table untagged status: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// ---- the dispatch ------------------------------------------------------------------------------

cmd_result_t host_form(int unit, args_t *a, l3_cmd_args_t &v, l3_action_t act, int ipv6,
                       const char *) {
    switch (act) {
        case L3_ACT_ADD:
            return _l3_cmd_host_add(unit, a, ipv6);
        case L3_ACT_DELETE:
            return host_delete(unit, a, v, ipv6);
        case L3_ACT_CLEAR:
            return host_clear(unit, a, ipv6);
        case L3_ACT_SHOW:
            return host_show(unit, a, ipv6);
        case L3_ACT_AGE:
            return host_age(unit, a, ipv6);
        default:
            break;
    }
    if (ipv6) return CMD_USAGE;
    switch (act) {
        case L3_ACT_UNTAG:
            return host_untag(unit, a);
        case L3_ACT_CONFLICT:
            return _l3_cmd_l3_conflict_show(unit, a);
        case L3_ACT_HASH:
            return _l3_cmd_l3_hash(unit, a, v);
        case L3_ACT_IP6HASH:
            return _l3_cmd_l3_ip6hash(unit, a, v);
        case L3_ACT_SANITY:
            return _l3_cmd_l3_sanity(unit, a, v);
        default:
            return CMD_USAGE;
    }
}

// The mode word of "defip check": cmp, sw or hw runs the check; any other word, or none, does
// nothing.
cmd_result_t defip_check(int unit, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) return CMD_OK;
    const char *const modes[] = {"cmp", "sw", "hw"};
    for (int mode = 0; mode < 3; ++mode) {
        if (strcasecmp(word, modes[mode]) == 0) diag_defip_check(unit, mode);
    }
    return CMD_OK;
}

cmd_result_t route_form(int unit, args_t *a, l3_cmd_args_t &v, l3_action_t act, int ipv6,
                        const char *) {
    switch (act) {
        case L3_ACT_ADD:
            return _l3_cmd_route_add(unit, a, ipv6);
        case L3_ACT_DELETE:
            return ipv6 ? _l3_cmd_ip6route_delete(unit, a, v) : _l3_cmd_defip_delete(unit, a, v);
        case L3_ACT_CLEAR:
            return _l3_cmd_route_clear(unit, a, ipv6);
        case L3_ACT_SHOW:
            return _l3_cmd_route_show(unit, a, ipv6);
        case L3_ACT_AGE:
            return _l3_cmd_route_age(unit, a, ipv6);
        default:
            break;
    }
    if (ipv6) return CMD_USAGE;
    switch (act) {
        case L3_ACT_ECMP:
            return _l3_cmd_defip_ecmp(unit, a, v);
        case L3_ACT_ECMPHASH:
            return _l3_cmd_defip_ecmp_hash(unit, a);
        case L3_ACT_TEST:
            (void)diag_defip_test(unit);
            return CMD_OK;
        case L3_ACT_CHECK:
            return defip_check(unit, a);
        default:
            return CMD_USAGE;
    }
}

cmd_result_t intf_form(int unit, args_t *a, l3_action_t act) {
    switch (act) {
        case L3_ACT_ADD:
            return _l3_cmd_egress_intf_create(unit, a);
        case L3_ACT_DELETE:
            return _l3_cmd_egress_intf_delete(unit, a);
        case L3_ACT_CLEAR:
            return _l3_cmd_egress_intf_delete_all(unit, a);
        case L3_ACT_SHOW:
            return _l3_cmd_egress_intf_show(unit, a);
        default:
            return CMD_USAGE;
    }
}

cmd_result_t egress_form(int unit, args_t *a, l3_action_t act) {
    switch (act) {
        case L3_ACT_ADD:
        case L3_ACT_UPDATE:
            return _l3_cmd_egress_object_create(unit, a);
        case L3_ACT_DELETE:
            return _l3_cmd_egress_object_destroy(unit, a);
        case L3_ACT_SHOW:
            return _l3_cmd_egress_object_show(unit, a);
        case L3_ACT_FIND:
            return _l3_cmd_egress_object_find(unit, a);
        default:
            return CMD_USAGE;
    }
}

cmd_result_t unsupported() {
    printk("Unsupported command. \n");
    return CMD_OK;
}

cmd_result_t multipath_form(int unit, args_t *a, l3_action_t act) {
    switch (act) {
        case L3_ACT_ADD:
        case L3_ACT_UPDATE:
            return _l3_cmd_egress_mpath_object_create(unit, a);
        case L3_ACT_DELETE:
            return _l3_cmd_egress_mpath_object_destroy(unit, a);
        case L3_ACT_SHOW:
            return _l3_cmd_egress_mpath_object_show(unit, a);
        case L3_ACT_INSERT:
            return _l3_cmd_egress_mpath_object_intf_insert(unit, a);
        case L3_ACT_REMOVE:
            return _l3_cmd_egress_mpath_object_intf_remove(unit, a);
        case L3_ACT_FIND:
            return _l3_cmd_egress_mpath_object_lookup(unit, a);
        default:
            return unsupported();
    }
}

cmd_result_t prefix_map_form(int unit, args_t *a, l3_action_t act, const char *) {
    switch (act) {
        case L3_ACT_ADD:
            return _l3_cmd_prefix_map_add(unit, a);
        case L3_ACT_DELETE:
            return _l3_cmd_prefix_map_delete(unit, a);
        case L3_ACT_CLEAR:
            return _l3_cmd_prefix_map_delete_all(unit, a);
        case L3_ACT_SHOW:
            return _l3_cmd_prefix_map_show(unit, a);
        default:
            return unsupported();
    }
}

}  // namespace

void l3_keyword(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type | PARSE_F_KEEP, nullptr, result, nullptr);
}

cmd_result_t l3_entry_window(args_t *a, int last, const char *bad_number, int *start, int *end) {
    *start = 0;
    *end = last;
    const char *word = args_next(a);
    if (word == nullptr) return CMD_OK;
    if (!isint(word)) {
        printk(bad_number, a->arg_command, word);
        return CMD_FAIL;
    }
    const int n = parse_integer(word);
    if (n > last) {
        printk("%s: Error: Illegal entry number (0 to %d)\n", a->arg_command, last);
        return CMD_FAIL;
    }
    *start = *end = n;
    return CMD_OK;
}

cmd_result_t l3_cmd_checked(args_t *a, int rv) {
    if (rv >= 0) return CMD_OK;
    printk("%s: ERROR: %s\n", a->arg_command, errtext(rv));
    return CMD_FAIL;
}

cmd_result_t _l3_cmd_host_add(int unit, args_t *a, int ipv6) {
    const char *cmd = a->arg_command;
    dsw_l3_host_t host;
    dsw_l3_host_t_init(&host);
    uint8_t mac[6] = {};
    uint8_t ip6[16] = {};
    uint32_t ip = 0;
    int vrf = 0, pri = 0, rpe = 0, replace = 0, port = 0, intf = 0, hit = 0, module = 0;
    int trunk = -1, untag = 0, as_route = 0, l2tocpu = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "Mac", PARSE_MACADDR, mac);
    l3_keyword(&pt, "VRF", PARSE_INT, &vrf);
    l3_keyword(&pt, "PRI", PARSE_INT, &pri);
    l3_keyword(&pt, "RPE", PARSE_BOOL, &rpe);
    l3_keyword(&pt, "IP", ipv6 ? PARSE_IP6ADDR : PARSE_IPADDR, ipv6 ? (void *)ip6 : &ip);
    l3_keyword(&pt, "Replace", PARSE_BOOL, &replace);
    l3_keyword(&pt, "Port", PARSE_INT, &port);
    l3_keyword(&pt, "INtf", PARSE_INT, &intf);
    l3_keyword(&pt, "Hit", PARSE_BOOL, &hit);
    l3_keyword(&pt, "MOdule", PARSE_INT, &module);
    l3_keyword(&pt, "Trunk", PARSE_INT, &trunk);
    l3_keyword(&pt, "Untag", PARSE_BOOL, &untag);
    l3_keyword(&pt, "HOST_AS_ROUTE", PARSE_BOOL, &as_route);
    l3_keyword(&pt, "L2tocpu", PARSE_BOOL, &l2tocpu);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    host.vrf = vrf;
    host.priority = pri;
    if (rpe) host.flags |= 0x400;
    if (ipv6) {
        std::memcpy(host.ip6_addr, ip6, 16);
        host.flags |= L3_IP6;
    } else {
        host.ip_addr = ip;
    }
    if (as_route) host.flags |= L3_HOST_AS_ROUTE;
    host.intf = intf;
    host.module = module;
    std::memcpy(host.mac_addr, mac, 6);
    if (trunk >= 0) {
        host.port_tgid = trunk;
        host.flags |= L3_TRUNK;
    } else {
        host.port_tgid = port;
    }
    if (hit) host.flags |= L3_HIT;
    if (untag) host.flags |= 0x2;
    if (replace) host.flags |= L3_REPLACE;
    if (l2tocpu) host.flags |= L3_L2TOCPU;
    const int rv = dsw_l3_host_add(unit, &host);
    if (rv < 0) {
        printk("%s: Error creating entry in L3 host table: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

int _l3_cmd_host_print(int, int index, dsw_l3_host_t *host, void *) {
    char mac[24];
    format_macaddr(mac, host->mac_addr);
    const char *hit = (host->flags & L3_HIT) != 0 ? "y" : "n";
    const char *trunk = (host->flags & L3_TRUNK) != 0 ? "t" : " ";
    char ip[48];
    if ((host->flags & L3_IP6) == 0) {
        format_ipaddr(ip, host->ip_addr);
        printk("%-5d %-4d %-16s %-18s %4d %4d %4d%1s    %s\n", index, host->vrf, ip, mac,
               host->intf, host->module, host->port_tgid, trunk, hit);
    } else {
        format_ip6addr(ip, host->ip6_addr);
        printk("%-5d %-4d %-42s %18s %4d %4d %5d%1s   %s\n", index, host->vrf, ip, mac, host->intf,
               host->module, host->port_tgid, trunk, hit);
    }
    return 0;
}

int _l3_cmd_host_age_callback(int, int, dsw_l3_host_t *host, void *) {
    if ((host->flags & L3_IP6) == 0) {
        printk("IP Address 0x%x age out\n", host->ip_addr);
    } else {
        char ip[48];
        format_ip6addr(ip, host->ip6_addr);
        printk("IPv6 Address %s age out\n", ip);
    }
    return 0;
}

int _l3_cmd_l3_key_print(int, int index, const dsw_l3_key_t *key) {
    char dip[48], sip[48];
    const bool v6 = (key->flags & L3_IP6) != 0;
    if (v6) {
        format_ip6addr(dip, key->ip6_addr);
        format_ip6addr(sip, key->sip6_addr);
    } else {
        format_ipaddr(dip, key->ip_addr);
        format_ipaddr(sip, key->sip_addr);
    }
    if ((key->flags & L3_IPMC) == 0) {
        printk("%-5d VRF %-4d DIP %-18s\n", index, key->vrf, dip);
    } else if (!v6) {
        printk("%-5d VRF %-4d DIP %-18s  SIP %-18s\n", index, key->vrf, dip, sip);
    } else {
        printk("%-5d VRF %-4d DIP %-42s\n", index, key->vrf, dip);
        printk("         SIP %-42s\n", sip);
    }
    return 0;
}

cmd_result_t _l3_cmd_l3_conflict_show(int unit, args_t *a) {
    uint32_t dip = 0, sip = 0;
    uint8_t dip6[16] = {}, sip6[16] = {};
    int vrf = 0, ipmc = 0, ip6 = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "DIP", PARSE_IPADDR, &dip);
    l3_keyword(&pt, "SIP", PARSE_IPADDR, &sip);
    l3_keyword(&pt, "DIP6", PARSE_IP6ADDR, dip6);
    l3_keyword(&pt, "SIP6", PARSE_IP6ADDR, sip6);
    l3_keyword(&pt, "VRF", PARSE_INT, &vrf);
    l3_keyword(&pt, "IPMC", PARSE_INT, &ipmc);
    l3_keyword(&pt, "IP6", PARSE_INT, &ip6);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_l3_key_t key;
    std::memset(&key, 0, sizeof key);
    if (ip6 != 0) {
        key.flags |= L3_IP6;
        std::memcpy(key.ip6_addr, dip6, 16);
        std::memcpy(key.sip6_addr, sip6, 16);
    } else {
        key.ip_addr = dip;
        key.sip_addr = sip;
    }
    if (ipmc != 0) key.flags |= L3_IPMC;
    dsw_l3_key_t keys[16];
    std::memset(keys, 0, sizeof keys);
    int count = 0;
    const int rv = dsw_l3_host_conflict_get(unit, &key, keys, 16, &count);
    if (rv < 0) {
        printk("ERROR %s: getting l3 conflicts %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    for (int i = 0; i < count && i < 16; ++i) _l3_cmd_l3_key_print(unit, i, &keys[i]);
    return CMD_OK;
}

cmd_result_t if_l3(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *object = args_next(a);
    if (object == nullptr) return CMD_USAGE;
    if (strcasecmp(object, "init") == 0) {
        const int rv = dsw_l3_init(unit);
        if (rv < 0) printk("%s: error initializing: %s\n", cmd, errtext(rv));
        return CMD_OK;
    }
    if (strcasecmp(object, "detach") == 0) {
        const int rv = dsw_l3_cleanup(unit);
        if (rv < 0) printk("%s: error detaching: %s\n", cmd, errtext(rv));
        return CMD_OK;
    }
    const char *action = args_next(a);
    if (action == nullptr) return CMD_USAGE;
    const ActionWord *found = nullptr;
    for (const ActionWord &w : kActions) {
        if (strcasecmp(action, w.word) == 0) found = &w;
    }
    if (found == nullptr) return CMD_USAGE;
    const l3_action_t act = found->action;
    l3_cmd_args_t v;
    auto is = [object](const char *name) { return strcasecmp(object, name) == 0; };
    if (is("intf")) return intf_form(unit, a, act);
    if (is("egress")) return egress_form(unit, a, act);
    if (is("multipath")) return multipath_form(unit, a, act);
    if (is("prefix_map")) return prefix_map_form(unit, a, act, action);
    if (is("l3table")) return host_form(unit, a, v, act, 0, "l3table");
    if (is("defip")) return route_form(unit, a, v, act, 0, "defip");
    if (is("ip6host")) return host_form(unit, a, v, act, 1, "ip6host");
    if (is("ip6route")) return route_form(unit, a, v, act, 1, "ip6route");
    if (is("tunnel_init")) return _l3_cmd_tunnel_init(unit, a, v, act);
    if (is("tunnel_term")) return _l3_cmd_tunnel_term(unit, a, v, act);
    if (is("dscp_map")) return _l3_cmd_dscp_map(unit, a, act);
    return CMD_USAGE;
}
