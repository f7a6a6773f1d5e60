// The chip shell's mirroring commands: MIRror (the unit-wide mirror-to port, mode and the ports
// whose received or transmitted traffic is copied) and DMIRror (directed mirroring per source
// port: destination port, module or trunk, direction and mirror tag).
#include <cstdint>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/chip.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"

extern const char if_esw_mirror_usage[] =
    "mirror [options...]\n"
    "Switch Device Options:\n"
    "\tMode=<Off|L2|L3>\t- set the mirroring mode\n"
    "\tPort=<p>\t\t- set the mirror-to destination port\n"
    "\tIngressBitMap=<pbmp>\t- ports with ingress mirroring enabled\n"
    "\tEgressBitMap=<pbmp>\t- ports with egress mirroring enabled\n"
    "\tPreserveForMat=<Off|On> - preserve format\n"
    "Fabric Device Options: (5670/5675)\n"
    "\tPort=<p>\t\t- which port to set the bitmap\n"
    "\tBitMap=<pbmp>\t- destination bitmap for mirroring\n";

extern const char if_dmirror_usage[] =
    "Parameters: <ports> [Mode=<Off|On|Ingress|Egress|All>]\n"
    "\t[DestPort=<port>] [DestModule=<modid>] [DestTrunk=<tgid>]\n"
    "\t[MirrorTagProtocolID=<tpid>] [MirrorVlanID=<vid>\n"
    "\tDestTrunk overrides DestModule/DestPort.\n"
    "\tTPID and VLAN are set only if DestPort is a local port.\n";

namespace {

constexpr uint32_t kMirror = 0x1, kIngress = 0x2, kEgress = 0x4, kTrunk = 0x8;

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

// The values MIRror keeps for the whole program, refreshed from the chip by every command.
int mirror_mode = -1;
int mirror_port = -1;
int mirror_pfmt = -1;
pbmp_t mirror_ingress = {};
pbmp_t mirror_egress = {};

const char *const mirror_modes[] = {"Off", "L2", "L3", nullptr};
const char *const dmirror_modes[] = {"OFF", "ON", "Ingress", "Egress", "All", nullptr};
const uint32_t dmirror_flags[] = {0, kMirror, kIngress, kEgress, kIngress | kEgress};

bool cpu_side(int unit, int port) {
    const uint32_t t = SOC_PORT_TYPE(unit, port);
    return t == SOC_BLK_CMIC || t == SOC_BLK_CPIC;
}

cmd_result_t fail(const char *cmd, const char *call, int rv) {
    printk("%s: %s failed: %s\n", cmd, call, errtext(rv));
    return CMD_FAIL;
}

}  // namespace

cmd_result_t if_esw_mirror(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    int rv = dsw_mirror_to_get(unit, &mirror_port);
    if (rv < 0) return fail(cmd, "dsw_mirror_to_get", rv);
    if ((rv = dsw_mirror_mode_get(unit, &mirror_mode)) < 0)
        return fail(cmd, "dsw_mirror_mode_get", rv);
    rv = dsw_mirror_pfmt_get(unit, &mirror_pfmt);
    if (rv == SOC_E_UNAVAIL)
        mirror_pfmt = -1;
    else if (rv < 0)
        return fail(cmd, "dsw_mirror_pfmt_get", rv);
    mirror_ingress = pbmp_t{};
    mirror_egress = pbmp_t{};
    const soc_ptype_t &all = SOC_INFO(unit).all;
    for (int port = all.min; port >= 0 && port <= all.max; ++port) {
        if (!soc_pbmp_member(all.bitmap, port)) continue;
        int on = 0;
        rv = dsw_mirror_ingress_get(unit, port, &on);
        if (rv < 0 && !cpu_side(unit, port)) return fail(cmd, "dsw_mirror_ingress_get", rv);
        if (rv >= 0 && on) soc_pbmp_port_add(mirror_ingress, port);
        on = 0;
        rv = dsw_mirror_egress_get(unit, port, &on);
        if (rv < 0 && !cpu_side(unit, port)) return fail(cmd, "dsw_mirror_egress_get", rv);
        if (rv >= 0 && on) soc_pbmp_port_add(mirror_egress, port);
    }
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Mode", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &mirror_mode, mirror_modes);
    parse_table_add(&pt, "Port", PARSE_PORT | PARSE_F_KEEP, nullptr, &mirror_port, nullptr);
    parse_table_add(&pt, "IngressBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &mirror_ingress,
                    nullptr);
    parse_table_add(&pt, "EgressBitMap", PARSE_PBMP | PARSE_F_KEEP, nullptr, &mirror_egress,
                    nullptr);
    if (mirror_pfmt != -1)
        parse_table_add(&pt, "PreserveForMat", PARSE_BOOL | PARSE_F_KEEP, nullptr, &mirror_pfmt,
                        nullptr);
    cmd_result_t result = CMD_OK;
    if (!parseEndOk(a, &pt, &result)) return result;
    if ((rv = dsw_mirror_to_set(unit, mirror_port)) < 0) return fail(cmd, "dsw_mirror_to_set", rv);
    if ((rv = dsw_mirror_mode_set(unit, mirror_mode)) < 0)
        return fail(cmd, "dsw_mirror_mode_set", rv);
    if (mirror_mode == 0) return CMD_OK;
    for (int port = all.min; port >= 0 && port <= all.max; ++port) {
        if (!soc_pbmp_member(all.bitmap, port)) continue;
        rv = dsw_mirror_ingress_set(unit, port, soc_pbmp_member(mirror_ingress, port) ? 1 : 0);
        if (rv < 0 && !cpu_side(unit, port)) return fail(cmd, "dsw_mirror_ingress_set", rv);
        rv = dsw_mirror_egress_set(unit, port, soc_pbmp_member(mirror_egress, port) ? 1 : 0);
        if (rv < 0 && !cpu_side(unit, port)) return fail(cmd, "dsw_mirror_egress_set", rv);
    }
    if (mirror_pfmt != -1 && (rv = dsw_mirror_pfmt_set(unit, mirror_pfmt)) < 0)
        return fail(cmd, "dsw_mirror_pfmt_set", rv);
    return CMD_OK;
}

static void dmirror_port_show(int unit, int port, int dest_mod, int dest_port, uint32_t flags,
                              int my_modid) {
    const char *text = "-";
    if ((flags & kIngress) && (flags & kEgress))
        text = "Mirror all";
    else if (flags & kIngress)
        text = "Mirror ingress";
    else if (flags & kEgress)
        text = "Mirror egress";
    else if (flags & kMirror)
        text = "Mirror";
    printk("%4s: %s", SOC_PORT_NAME(unit, port), text);
    if ((flags & (kMirror | kIngress | kEgress)) != 0) {
        if (flags & kTrunk) {
            printk(" to trunk %d", dest_port);
        } else if (dest_mod == my_modid) {
            const char *name = dest_port >= 0 && dest_port < SOC_MAX_NUM_PORTS
                                   ? SOC_PORT_NAME(unit, dest_port)
                                   : "?";
            printk(" to local port %s", name);
        } else {
            printk(" to module %d, port %d", dest_mod, dest_port + 1);
        }
        if (dest_mod == my_modid) {
            uint16_t tpid = 0, vlan = 0;
            if (dsw_mirror_vlan_get(unit, port, &tpid, &vlan) == 0 && vlan != 0)
                printk(" (TPID=%d, VLAN=%d)", tpid, vlan);
        }
    }
    printk("\n");
}

cmd_result_t if_dmirror(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    int my_modid = 0;
    int rv = dsw_stk_my_modid_get(unit, &my_modid);
    if (rv < 0) {
        printk("%s: dsw_stk_my_modid_get: %s\n", cmd, errtext(rv));
        return CMD_FAIL;
    }
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    pbmp_t pbm = {};
    if (parse_pbmp(unit, w, &pbm) < 0) {
        printk("%s: Error: unrecognized port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    const soc_info_t &si = SOC_INFO(unit);
    const pbmp_t &usable =
        soc_feature(unit, soc_feature_cpuport_mirror) ? si.all.bitmap : si.port.bitmap;
    bool any = false;
    for (int i = 0; i < SHR_PBMP_WORD_MAX; ++i) {
        pbm.pbits[i] &= usable.pbits[i];
        any = any || pbm.pbits[i] != 0;
    }
    if (!any) {
        printk("%s: Error: unsupported port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    if (args_left(a) == 0) {
        // The FE ports first, then the others, each ascending.
        for (int pass = 0; pass < 2; ++pass) {
            for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
                if (!soc_pbmp_member(pbm, port)) continue;
                if (soc_pbmp_member(si.fe.bitmap, port) != (pass == 0)) continue;
                int dmod = 0, dport = 0;
                uint32_t flags = 0;
                if ((rv = dsw_mirror_port_get(unit, port, &dmod, &dport, &flags)) < 0) {
                    printk("%s: dsw_mirror_port_get: %s\n", cmd, errtext(rv));
                    return CMD_FAIL;
                }
                dmirror_port_show(unit, port, dmod, dport, flags, my_modid);
            }
        }
        return CMD_OK;
    }
    int dest_port = -1, dest_mod = -1, dest_trunk = -1, tpid = -1, vlan = -1, mode = -1;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "DestPort", PARSE_PORT | PARSE_F_KEEP, nullptr, &dest_port, nullptr);
    parse_table_add(&pt, "DestModule", PARSE_INT | PARSE_F_KEEP, nullptr, &dest_mod, nullptr);
    parse_table_add(&pt, "DestTrunk", PARSE_INT | PARSE_F_KEEP, nullptr, &dest_trunk, nullptr);
    parse_table_add(&pt, "MirrorTagProtocolID", PARSE_INT | PARSE_F_KEEP, nullptr, &tpid, nullptr);
    parse_table_add(&pt, "MirrorVlanID", PARSE_INT | PARSE_F_KEEP, nullptr, &vlan, nullptr);
    parse_table_add(&pt, "Mode", PARSE_CHOICE | PARSE_F_KEEP, nullptr, &mode, dmirror_modes);
    cmd_result_t result = CMD_OK;
    if (!parseEndOk(a, &pt, &result)) return result;
    if (mode < 0 || mode > 4) return CMD_USAGE;
    if (mode != 0 && dest_port < 0) return CMD_USAGE;
    const bool trunk = dest_trunk >= 0;
    const int dest = trunk ? dest_trunk : dest_port;
    const uint32_t flags = (trunk ? kTrunk : 0) | dmirror_flags[mode];
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        if ((rv = dsw_mirror_port_set(unit, port, dest_mod, dest, flags)) < 0) {
            printk("%s: dsw_mirror_port_set: %s\n", cmd, errtext(rv));
            return CMD_FAIL;
        }
        if ((dest_mod == -1 || dest_mod == my_modid) && tpid >= 0 && vlan >= 0 && !trunk) {
            rv = dsw_mirror_vlan_set(unit, port, uint16_t(tpid), uint16_t(vlan));
            if (rv < 0) return fail(cmd, "dsw_mirror_vlan_set", rv);
        }
    }
    return CMD_OK;
}
