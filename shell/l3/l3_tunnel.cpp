// The L3 command's tunnel initiators (tunnel_init), tunnel terminators (tunnel_term) and tunnel
// DSCP maps (dscp_map). Most tunnel keywords keep their last value for the whole program, so a
// terminator added once can be shown or deleted without its key typed again.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/records.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/l3/l3.h"
#include "shell/util.h"
#include "soc/error.h"

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

// The remembered values: one set for the program, every unit and shell thread, without a lock.
struct TunnelInitArgs {
    int type = 0;
    int ttl = 0;
    uint32_t dip = 0;
    uint32_t sip = 0;
    int dscp_sel = -1;
    int dscp = 0;
    int df_sel4 = 0;
    int df_sel6 = 0;
    int dscp_map = 0;
};
TunnelInitArgs tunnel_init_args;

struct TunnelTermArgs {
    uint32_t dip = 0;
    uint32_t sip = 0;
    uint32_t dip_mask = 0;
    uint32_t sip_mask = 0;
    int dst_port = 0;
    int src_port = 0;
    int type = 0;  // index of kTermTypes
    int outer_dscp = 0;
    int outer_ttl = 0;
    int inner_dscp = 0;
    int trust_dscp = 0;
    pbmp_t pbmp = {};
    int allow_sinf = 0;
    int allow_finf = 0;
};
TunnelTermArgs tunnel_term_args;

// The terminator types by choice: the record's value and the name shown.
const char *const cmd_tunnel_term_parse_type[] = {"6to4", "6to4-unchecked", "isatap", "ipip",
                                                  nullptr};
constexpr int kTermTypeValues[] = {2, 9, 3, 1};

struct TermFlag {
    uint32_t bit;
    const char *line;
};
constexpr uint32_t kOuterDscp = 0x8000000;
constexpr uint32_t kOuterTtl = 0x10000000;
constexpr uint32_t kInnerDscp = 0x20000000;
constexpr uint32_t kTrustDscp = 0x4000000;
constexpr uint32_t kAllowSinf = 0x2000000;
constexpr uint32_t kAllowFinf = 0x1000000;
const TermFlag kTermFlagLines[] = {
    {kOuterDscp, "\tUse Outer DSCP  = %d\n"}, {kOuterTtl, "\tUse Outer TTL   = %d\n"},
    {kInnerDscp, "\tKeep Inner DSCP = %d\n"}, {kTrustDscp, "\tTrust Tunnel DSCP = %d\n"},
    {kAllowFinf, "\tAllow IP4-in-IP4= %d\n"}, {kAllowSinf, "\tAllow IP6-in-IP4= %d\n"},
};

void term_key_keywords(parse_table_t *pt, TunnelTermArgs &t) {
    l3_keyword(pt, "DIP", PARSE_IPADDR, &t.dip);
    l3_keyword(pt, "SIP", PARSE_IPADDR, &t.sip);
    l3_keyword(pt, "DipMask", PARSE_IPADDR, &t.dip_mask);
    l3_keyword(pt, "SipMask", PARSE_IPADDR, &t.sip_mask);
    l3_keyword(pt, "DstPort", PARSE_INT, &t.dst_port);
    l3_keyword(pt, "SrcPort", PARSE_INT, &t.src_port);
}

void term_key(const TunnelTermArgs &t, dsw_l3_tunnel_terminator_t *term) {
    std::memset(term, 0, sizeof *term);
    term->sip = t.sip;
    term->dip = t.dip;
    term->sip_mask = t.sip_mask;
    term->dip_mask = t.dip_mask;
    term->udp_dst_port = t.dst_port;
    term->udp_src_port = t.src_port;
}

cmd_result_t term_add(int unit, args_t *a, l3_cmd_args_t &v) {
    TunnelTermArgs &t = tunnel_term_args;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    term_key_keywords(&pt, t);
    parse_table_add(&pt, "TYpe", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &t.type,
                    cmd_tunnel_term_parse_type);
    l3_keyword(&pt, "OuterDSCP", PARSE_BOOL, &t.outer_dscp);
    l3_keyword(&pt, "OuterTTL", PARSE_BOOL, &t.outer_ttl);
    l3_keyword(&pt, "InnerDSCP", PARSE_BOOL, &t.inner_dscp);
    l3_keyword(&pt, "TrustDSCP", PARSE_BOOL, &t.trust_dscp);
    l3_keyword(&pt, "VLanid", PARSE_INT, &v.vlan);
    l3_keyword(&pt, "PBMP", PARSE_PBMP, &t.pbmp);
    l3_keyword(&pt, "AllowSINF", PARSE_INT, &t.allow_sinf);
    l3_keyword(&pt, "AllowFINF", PARSE_INT, &t.allow_finf);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_l3_tunnel_terminator_t term;
    term_key(t, &term);
    if (t.type < 0 || t.type >= int(sizeof kTermTypeValues / sizeof kTermTypeValues[0])) {
        printk("ERROR %s: adding tunnel term (invalid type)\n", a->arg_command);
        return CMD_FAIL;
    }
    term.type = kTermTypeValues[t.type];
    if (t.outer_dscp) term.flags |= kOuterDscp;
    if (t.outer_ttl) term.flags |= kOuterTtl;
    if (t.inner_dscp) term.flags |= kInnerDscp;
    if (t.trust_dscp) term.flags |= kTrustDscp;
    if (t.allow_sinf != 0) term.flags |= kAllowSinf;
    if (t.allow_finf != 0) term.flags |= kAllowFinf;
    term.vlan = dsw_vlan_t(v.vlan & 0xffff);
    term.pbmp = t.pbmp;
    const int rv = dsw_l3_tunnel_terminator_add(unit, &term);
    if (rv < 0) {
        printk("ERROR %s: adding tunnel term %s\n", a->arg_command, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t term_delete_or_show(int unit, args_t *a, bool show) {
    TunnelTermArgs &t = tunnel_term_args;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    term_key_keywords(&pt, t);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_l3_tunnel_terminator_t term;
    term_key(t, &term);
    if (!show) {
        const int rv = dsw_l3_tunnel_terminator_delete(unit, &term);
        if (rv < 0) {
            printk("ERROR %s: Deleting tunnel term for %s\n", a->arg_command, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    const int rv = dsw_l3_tunnel_terminator_get(unit, &term);
    if (rv < 0) {
        printk("ERROR %s: Getting tunnel term :\n", errtext(rv));
        return CMD_FAIL;
    }
    printk("Tunnel terminator:\n");
    printk("\tUnit        = %d\n", unit);
    printk("\tFlags       = 0x%x\n", term.flags);
    printk("\tSIP         = 0x%08x\n", term.sip);
    printk("\tDIP         = 0x%08x\n", term.dip);
    printk("\tSIP mask    = 0x%08x\n", term.sip_mask);
    printk("\tDIP mask    = 0x%08x\n", term.dip_mask);
    printk("\tDest port   = %d\n", term.udp_dst_port);
    printk("\tSrc port    = %d\n", term.udp_src_port);
    printk("\tPBMP        = 0x%x\n", term.pbmp.pbits[0]);
    printk("\tVlan        = %d\n", int(term.vlan));
    const char *type = "unknown";
    for (int i = 0; cmd_tunnel_term_parse_type[i] != nullptr; ++i) {
        if (kTermTypeValues[i] == term.type) type = cmd_tunnel_term_parse_type[i];
    }
    printk("\tType        = %s\n", type);
    for (const TermFlag &f : kTermFlagLines) printk(f.line, (term.flags & f.bit) != 0 ? 1 : 0);
    return CMD_OK;
}

}  // namespace

cmd_result_t _l3_cmd_tunnel_init(int unit, args_t *a, l3_cmd_args_t &v, l3_action_t action) {
    if (action != L3_ACT_SET && action != L3_ACT_CLEAR && action != L3_ACT_SHOW) return CMD_USAGE;
    TunnelInitArgs &t = tunnel_init_args;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "INtf", PARSE_INT, &v.intf);
    if (action == L3_ACT_SET) {
        l3_keyword(&pt, "TYpe", PARSE_INT, &t.type);
        l3_keyword(&pt, "TTL", PARSE_INT, &t.ttl);
        l3_keyword(&pt, "Mac", PARSE_MACADDR, v.mac);
        l3_keyword(&pt, "DIP", PARSE_IPADDR, &t.dip);
        l3_keyword(&pt, "SIP", PARSE_IPADDR, &t.sip);
        l3_keyword(&pt, "DSCPSel", PARSE_INT, &t.dscp_sel);
        l3_keyword(&pt, "DSCPV", PARSE_INT, &t.dscp);
        l3_keyword(&pt, "DFSEL4", PARSE_INT, &t.df_sel4);
        l3_keyword(&pt, "DFSEL6", PARSE_BOOL, &t.df_sel6);
        l3_keyword(&pt, "DSCPMap", PARSE_INT, &t.dscp_map);
    }
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    dsw_l3_intf_t intf;
    dsw_l3_intf_t_init(&intf);
    intf.intf_id = v.intf;
    dsw_l3_tunnel_initiator_t tunnel;
    std::memset(&tunnel, 0, sizeof tunnel);
    const char *cmd = a->arg_command;
    if (action == L3_ACT_CLEAR) {
        const int rv = dsw_l3_tunnel_initiator_clear(unit, &intf);
        if (rv < 0) {
            printk("ERROR %s: clearing tunnel initiator for %d %s\n", cmd, v.intf, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (action == L3_ACT_SET) {
        tunnel.type = t.type;
        tunnel.ttl = t.ttl;
        std::memcpy(tunnel.dmac, v.mac, 6);
        tunnel.dip4_df_sel = t.df_sel4;
        tunnel.dip6_df_sel = t.df_sel6;
        tunnel.dip = t.dip;
        tunnel.sip = t.sip;
        tunnel.dscp_sel = t.dscp_sel;
        tunnel.dscp = t.dscp;
        tunnel.dscp_map = t.dscp_map;
        const int rv = dsw_l3_tunnel_initiator_set(unit, &intf, &tunnel);
        if (rv < 0) {
            printk("ERROR %s: setting tunnel initiator for %d %s\n", cmd, v.intf, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    const int rv = dsw_l3_tunnel_initiator_get(unit, &intf, &tunnel);
    if (rv < 0) {
        printk("ERROR %s: getting tunnel initiator for %d %s\n", cmd, v.intf, errtext(rv));
        return CMD_FAIL;
    }
    char mac[24];
    format_macaddr(mac, tunnel.dmac);
    printk("Tunnel initiator:\n");
    printk("\tUnit        = %d\n", unit);
    printk("\tInterface   = %d\n", v.intf);
    printk("\tTUNNEL_TYPE = %d\n", tunnel.type);
    printk("\tTTL         = %d\n", tunnel.ttl);
    printk("\tMAC_ADDR    = %-18s\n", mac);
    printk("\tIP4_DF_SEL  = 0x%x\n", unsigned(tunnel.dip4_df_sel));
    printk("\tIP6_DF_SEL  = 0x%x\n", unsigned(tunnel.dip6_df_sel));
    printk("\tDIP         = 0x%08x\n", tunnel.dip);
    printk("\tSIP         = 0x%08x\n", tunnel.sip);
    printk("\tDSCP_SEL    = 0x%x\n", unsigned(tunnel.dscp_sel));
    printk("\tDSCP        = 0x%x\n", unsigned(tunnel.dscp));
    printk("\tDSCP_MAP    = 0x%x\n", unsigned(tunnel.dscp_map));
    return CMD_OK;
}

cmd_result_t _l3_cmd_tunnel_term(int unit, args_t *a, l3_cmd_args_t &v, l3_action_t action) {
    switch (action) {
        case L3_ACT_ADD:
            return term_add(unit, a, v);
        case L3_ACT_DELETE:
            return term_delete_or_show(unit, a, false);
        case L3_ACT_SHOW:
            return term_delete_or_show(unit, a, true);
        default:
            return CMD_USAGE;
    }
}

cmd_result_t _l3_cmd_dscp_map(int unit, args_t *a, l3_action_t action) {
    const char *cmd = a->arg_command;
    if (action == L3_ACT_ADD) {
        int id = 0;
        const int rv = dsw_l3_tunnel_dscp_map_create(unit, 0, &id);
        if (rv < 0) {
            printk("%s: Error creating entry to L3 Intf table: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        printk("%s: Returned DSCP Map ID %d\n", cmd, id);
        return CMD_OK;
    }
    if (action != L3_ACT_DELETE && action != L3_ACT_SET && action != L3_ACT_SHOW) return CMD_USAGE;
    int id = -1, priority = 0, color = 0, dscp = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    l3_keyword(&pt, "DscpMapId", PARSE_INT, &id);
    if (action == L3_ACT_SET) {
        l3_keyword(&pt, "Priority", PARSE_INT, &priority);
        l3_keyword(&pt, "Color", PARSE_INT, &color);
        l3_keyword(&pt, "DSCPValue", PARSE_INT, &dscp);
    }
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    if (action == L3_ACT_DELETE) {
        const int rv = dsw_l3_tunnel_dscp_map_destroy(unit, id);
        if (rv < 0) {
            printk("%s: Error destroy DSCP Map %dtable: %s\n", cmd, id, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    dsw_l3_dscp_map_t entry;
    if (action == L3_ACT_SET) {
        entry.priority = priority;
        entry.color = color;
        entry.dscp = dscp;
        const int rv = dsw_l3_tunnel_dscp_map_set(unit, id, &entry);
        if (rv < 0) {
            printk("ERROR %s: setting tunnel DSCP Map for %d %s\n", cmd, id, errtext(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    static const char *const kColorLines[3] = {
        " Priority = %d, Color = Green,  DSCP = %d\n",
        " Priority = %d, Color = Yellow, DSCP = %d\n",
        " Priority = %d, Color = Red,    DSCP = %d\n",
    };
    printk("\nDSCP Map %d:\n", id);
    printk("\n-----------\n");
    for (int prio = 0; prio < 8; ++prio) {
        for (int c = 0; c < 3; ++c) {
            entry.priority = prio;
            entry.color = c;
            entry.dscp = 0;
            const int rv = dsw_l3_tunnel_dscp_map_get(unit, id, &entry);
            if (rv < 0) {
                printk("%s: Error L3 accessing: %s\n", cmd, errtext(rv));
                return CMD_FAIL;
            }
            printk(kColorLines[c], prio, entry.dscp);
        }
    }
    return CMD_OK;
}
