// The L3 command's IPv4 routes (defip) and IPv6 routes (ip6route), the ECMP path limit and the
// ECMP hash of a flow.
#include <cstdio>
#include <cstring>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/l3/l3_module.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/l3/l3.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/hash/hash.h"

namespace {

constexpr uint32_t kDstDiscard = 0x100000;
constexpr uint32_t kMplsLabel = 0x80000000;
constexpr uint32_t kRpe = 0x400;
constexpr uint32_t kUntag = 0x2;

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

const char *vrf_text(int vrf, char *buf, int size) {
    if (vrf == -2) return "Global";
    if (vrf == -1) return "Override";
    snprintf(buf, size_t(size), "%d", vrf);
    return buf;
}

}  // namespace

cmd_result_t _l3_cmd_route_add(int unit, args_t *a, int ipv6) {
    uint8_t mac[6] = {};
    uint8_t ip6[16] = {};
    uint32_t ip = 0, mask = 0;
    int port = 0, intf = 0, module = 0, trunk = -1, untag = 0, hit = 0, vrf = 0;
    int discard = 0, pri = 0, rpe = 0, replace = 0, label = 0, tunnel = 0, vlan = 0;
    int masklen = 0, ecmp = 0, local = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "Mac", PARSE_MACADDR, mac);
    l3_keyword(&pt, "Port", PARSE_PORT, &port);
    l3_keyword(&pt, "INtf", PARSE_INT, &intf);
    l3_keyword(&pt, "MOdule", PARSE_INT, &module);
    l3_keyword(&pt, "Trunk", PARSE_INT, &trunk);
    l3_keyword(&pt, "Untag", PARSE_BOOL, &untag);
    l3_keyword(&pt, "Hit", PARSE_BOOL, &hit);
    l3_keyword(&pt, "VRF", PARSE_INT, &vrf);
    l3_keyword(&pt, "DstDiscard", PARSE_INT, &discard);
    l3_keyword(&pt, "PRI", PARSE_INT, &pri);
    l3_keyword(&pt, "RPE", PARSE_BOOL, &rpe);
    l3_keyword(&pt, "Replace", PARSE_BOOL, &replace);
    l3_keyword(&pt, "MplsLabel", PARSE_INT, &label);
    l3_keyword(&pt, "TunnelOpt", PARSE_INT, &tunnel);
    l3_keyword(&pt, "VLAN", PARSE_INT, &vlan);
    if (ipv6) {
        l3_keyword(&pt, "IP", PARSE_IP6ADDR, ip6);
        l3_keyword(&pt, "MaskLen", PARSE_INT, &masklen);
    } else {
        l3_keyword(&pt, "IP", PARSE_IPADDR, &ip);
        l3_keyword(&pt, "MaSk", PARSE_IPADDR, &mask);
    }
    l3_keyword(&pt, "ECMP", PARSE_BOOL, &ecmp);
    l3_keyword(&pt, "Local", PARSE_BOOL, &local);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_l3_route_t route;
    dsw_l3_route_t_init(&route);
    route.vrf = vrf;
    if (discard != 0) route.flags |= kDstDiscard;
    if (rpe) route.flags |= kRpe;
    if (replace) route.flags |= L3_REPLACE;
    route.priority = pri;
    if (label != 0) {
        route.mpls_label = label;
        route.flags |= kMplsLabel;
    } else if (tunnel != 0) {
        route.tunnel_option = tunnel;
    }
    if (ipv6) {
        std::memcpy(route.ip6_addr, ip6, 16);
        dsw_ip6_mask_create(route.ip6_mask, masklen);
        route.flags |= L3_IP6;
    } else {
        route.ip_addr = ip;
        route.ip_mask = mask;
    }
    route.intf = intf;
    route.module = module;
    route.vlan = dsw_vlan_t(vlan & 0xffff);
    std::memcpy(route.mac_addr, mac, 6);
    if (trunk < 0) {
        route.port_tgid = port;
    } else {
        route.flags |= L3_TRUNK;
        route.port_tgid = trunk;
    }
    if (untag) route.flags |= kUntag;
    if (hit) route.flags |= L3_HIT;
    if (ecmp) route.flags |= L3_MULTIPATH;
    if (local) route.flags |= L3_LOCAL_ROUTE;
    const int rv = dsw_l3_route_add(unit, &route);
    if (rv < 0) {
        printk("%s: Error adding route table: %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_defip_delete(int unit, args_t *a, l3_cmd_args_t &v) {
    const char *cmd = a->arg_command;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "VRF", PARSE_INT, &v.vrf);
    l3_keyword(&pt, "IP", PARSE_IPADDR, &v.ip);
    l3_keyword(&pt, "MaSk", PARSE_IPADDR, &v.mask);
    l3_keyword(&pt, "ECMP", PARSE_BOOL, &v.ecmp);
    l3_keyword(&pt, "Mac", PARSE_MACADDR, v.mac);
    l3_keyword(&pt, "Gateway", PARSE_IPADDR, &v.gateway);
    l3_keyword(&pt, "Port", PARSE_PORT, &v.port);
    l3_keyword(&pt, "MOdule", PARSE_INT, &v.module);
    l3_keyword(&pt, "INtf", PARSE_INT, &v.intf);
    l3_keyword(&pt, "VLAN", PARSE_INT, &v.vlan);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_l3_route_t route;
    dsw_l3_route_t_init(&route);
    route.vrf = v.vrf;
    route.ip_addr = v.ip;
    route.ip_mask = v.mask;
    route.vlan = dsw_vlan_t(v.vlan & 0xffff);
    // Only the mask's top bit is tested: a mask of a non-default route starts with a one.
    if ((v.mask & 0x80000000u) == 0 && v.ip != 0) {
        DSW_DEBUG(DSW_DBG_WARN, ("%s: Invalid mask\n", cmd));
        return CMD_FAIL;
    }
    if (v.ecmp) {
        route.flags |= L3_MULTIPATH;
        std::memcpy(route.mac_addr, v.mac, 6);
        route.gateway = v.gateway;
        route.intf = v.intf;
        route.module = v.module;
        route.port_tgid = v.port;
    }
    const int rv = dsw_l3_route_delete(unit, &route);
    if (rv < 0) {
        char ip[16];
        format_ipaddr(ip, v.ip);
        printk("%s: Error deleting %s from DEF IP table: %s\n", cmd, ip, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_ip6route_delete(int unit, args_t *a, l3_cmd_args_t &v) {
    const char *cmd = a->arg_command;
    int masklen = -1;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "VRF", PARSE_INT, &v.vrf);
    l3_keyword(&pt, "IP", PARSE_IP6ADDR, v.ip6);
    l3_keyword(&pt, "MaskLen", PARSE_INT, &masklen);
    l3_keyword(&pt, "ECMP", PARSE_BOOL, &v.ecmp);
    l3_keyword(&pt, "Mac", PARSE_MACADDR, v.mac);
    l3_keyword(&pt, "Port", PARSE_INT, &v.port);
    l3_keyword(&pt, "MOdule", PARSE_INT, &v.module);
    l3_keyword(&pt, "INtf", PARSE_INT, &v.intf);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    if (masklen < 0 || masklen > 64) {
        printk("%s: Invalid prefix length.\n", cmd);
        return CMD_FAIL;
    }
    dsw_l3_route_t route;
    dsw_l3_route_t_init(&route);
    route.vrf = v.vrf;
    std::memcpy(route.ip6_addr, v.ip6, 16);
    dsw_ip6_mask_create(route.ip6_mask, masklen);
    std::memcpy(route.mac_addr, v.mac, 6);
    route.flags = L3_IP6;
    if (v.ecmp) {
        route.flags |= L3_MULTIPATH;
        route.intf = v.intf;
        route.module = v.module;
        route.port_tgid = v.port;
    }
    const int rv = dsw_l3_route_delete(unit, &route);
    if (rv < 0) {
        char ip[48];
        format_ip6addr(ip, v.ip6);
        printk("ERROR %s: delete %s/%d from DEF IP table: %s\n", cmd, ip, masklen, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t _l3_cmd_route_clear(int unit, args_t *a, int ipv6) {
    if (!ipv6) return l3_cmd_checked(a, dsw_l3_defip_delete_all(unit));
    dsw_l3_route_t route;
    dsw_l3_route_t_init(&route);
    route.flags = L3_IP6;
    return l3_cmd_checked(a, dsw_l3_route_delete_all(unit, &route));
}

cmd_result_t _l3_cmd_route_age(int unit, args_t *a, int ipv6) {
    return l3_cmd_checked(
        a, dsw_l3_route_age(unit, ipv6 ? L3_IP6 : 0, _l3_cmd_route_age_callback, nullptr));
}

cmd_result_t _l3_cmd_route_show(int unit, args_t *a, int ipv6) {
    const char *cmd = a->arg_command;
    dsw_l3_info_t info;
    dsw_l3_info_t_init(&info);
    const int rv = dsw_l3_info(unit, &info);
    if (rv < 0) {
        printk("%s: Error L3 accessing: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    const int capacity = info.words[5];
    const int free_count = l3_free_places(unit, info, true, ipv6);
    // The chip groups with a DEFIP_HI table (RUR5690 and RUZ5695) number their routes by it.
    int last = ipv6 ? capacity / 2 : capacity;
    const int group = SOC_INFO(unit).driver_group;
    if (!ipv6 && (group == 6 || group == 8)) last = SOC_MEM_INDEX_MAX(unit, DEFIP_HIm);
    int start = 0, end = 0;
    const cmd_result_t r = l3_entry_window(
        a, last, ipv6 ? "%s: Invalid number: %s\n" : "%s: Invalid entry number: %s\n", &start,
        &end);
    if (r != CMD_OK) return r;
    if (ipv6) {
        printk("Unit %d, Total Number of IPv6 entries: %d\n", unit, last + 1);
        int max = 0;
        (void)dsw_l3_defip_max_ecmp_get(unit, &max);
        if (max != 0) printk("Max number of ECMP paths %d\n", max);
        printk("Free IPv6 entries available: %d\n", free_count);
        printk(
            "#     VRF     Net addr                                     Next Hop Mac        "
            "INTF MODID PORT PRIO HIT VLAN\n");
    } else {
        printk("Unit %d, Total Number of DEFIP entries: %d\n", unit, last + 1);
        printk("Free DEFIP entries: %d\n", free_count);
        printk(
            "#     VRF     Net addr             Next Hop Mac        INTF MODID PORT PRIO HIT "
            "VLAN\n");
    }
    (void)dsw_l3_route_traverse(unit, ipv6 ? L3_IP6 : 0, uint32_t(start), uint32_t(end),
                                _l3_cmd_route_print, nullptr);
    return CMD_OK;
}

int _l3_cmd_route_print(int unit, int index, dsw_l3_route_t *route, void *) {
    char vrf_buf[16];
    const char *vrf = vrf_text(route->vrf, vrf_buf, sizeof vrf_buf);
    const char *hit = (route->flags & L3_HIT) != 0 ? "y" : "n";
    const char *trunk = (route->flags & L3_TRUNK) != 0 ? "t" : " ";
    char mac[24];
    format_macaddr(mac, route->mac_addr);
    if ((route->flags & L3_IP6) == 0) {
        char net[24];
        format_ipaddr_mask(net, route->ip_addr, route->ip_mask);
        printk("%-5d %-8s %-19s %18s %4d %4d %5d%1s %4d  %s", index, vrf, net, mac, route->intf,
               route->module, route->port_tgid, trunk, route->priority, hit);
        if (SOC_INFO(unit).driver_group == 8 && route->ip_addr == 0)
            printk("   %d (Per VLAN)", int(route->vlan));
    } else {
        char net[48];
        format_ip6addr(net, route->ip6_addr);
        printk("%-5d %-8s %-s/%d %18s %4d %4d %5d%1s %4d  %s", index, vrf, net,
               dsw_ip6_mask_length(route->ip6_mask), mac, route->intf, route->module,
               route->port_tgid, trunk, route->priority, hit);
    }
    if ((route->flags & L3_MULTIPATH) != 0) {
        printk("      (ECMP)\n");
    } else if ((route->flags & L3_LOCAL_ROUTE) != 0) {
        printk("      (LOCAL ROUTE)\n");
    }
    if ((route->flags & kMplsLabel) != 0) {
        printk(" (MPLS)%d\n", route->mpls_label);
    } else if (route->tunnel_option != 0) {
        printk(" (UDP tunnel) %d\n", route->tunnel_option);
    } else {
        printk("\n");
    }
    return 0;
}

int _l3_cmd_route_age_callback(int, int, dsw_l3_route_t *route, void *) {
    if ((route->flags & L3_IP6) == 0) {
        printk("Deleted unused route 0x%x(mask 0x%x)\n", route->ip_addr, route->ip_mask);
    } else {
        char net[48];
        format_ip6addr(net, route->ip6_addr);
        printk("Deleted unused route %s/%d)\n", net, dsw_ip6_mask_length(route->ip6_mask));
    }
    return 0;
}

cmd_result_t _l3_cmd_defip_ecmp(int unit, args_t *a, l3_cmd_args_t &v) {
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "MAX", PARSE_INT, &v.max);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    return l3_cmd_checked(a, dsw_l3_defip_max_ecmp_set(unit, v.max));
}

cmd_result_t _l3_cmd_defip_ecmp_hash(int unit, args_t *a) {
    const uint32_t family = SOC_INFO(unit).chip;
    if ((family & 0x3ff374) == 0) {
        printk("Command only valid for ZIR switches\n");
        return CMD_FAIL;
    }
    uint32_t dip = 0, sip = 0;
    uint8_t dip6[16] = {}, sip6[16] = {};
    int ip6 = 0, l4_src = 0, l4_dst = 0, count = 0, ehash = 2, hash = 6;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "DIP", PARSE_IPADDR, &dip);
    l3_keyword(&pt, "SIP", PARSE_IPADDR, &sip);
    l3_keyword(&pt, "DIP6", PARSE_IP6ADDR, dip6);
    l3_keyword(&pt, "SIP6", PARSE_IP6ADDR, sip6);
    l3_keyword(&pt, "IP6", PARSE_INT, &ip6);
    l3_keyword(&pt, "L4_SRC_PORT", PARSE_INT, &l4_src);
    l3_keyword(&pt, "L4_DST_PORT", PARSE_INT, &l4_dst);
    l3_keyword(&pt, "COUNT", PARSE_INT, &count);
    l3_keyword(&pt, "EHash", PARSE_INT, &ehash);
    l3_keyword(&pt, "Hash", PARSE_INT, &hash);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    if ((family & 0x3ff300) == 0) {
        if (ip6 == 0) {
            printk("Command is not supported.\n");
            return CMD_FAIL;
        }
        printk("IPv6 is not supported.\n");
        return CMD_OK;
    }
    // The path is the hash's remainder by COUNT + 1: at least one path.
    if (count < 0) return l3_cmd_checked(a, SOC_E_PARAM);
    soc_dov3_ecmp_hash_t key;
    std::memset(&key, 0, sizeof key);
    if (ip6 == 0) {
        key.dip = dip;
        key.sip = sip;
    } else {
        std::memcpy(key.dip6, dip6, 16);
        std::memcpy(key.sip6, sip6, 16);
        key.v6 = 1;
    }
    key.l4_dst_port = uint16_t(l4_dst);
    key.l4_src_port = uint16_t(l4_src);
    key.ecmp_count = count;
    const int rv = soc_dov3_l3_ecmp_hash(unit, &key);
    if (rv < 0) {
        printk("Internal error\n");
        return CMD_FAIL;
    }
    printk("ECMP hash is %d \n", rv);
    return CMD_OK;
}
