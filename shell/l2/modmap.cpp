// ModMap: the module-id remapping of stack ports (enable, the fabric-to-local and
// fabric-to-switch module maps, the modmap groups) with keyword values kept between commands.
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

extern const char cmd_modmap_usage[] =
    "Usages:\n"
    "\tmodmap enable [PortBitMap = <pbmp>]\n"
    "\t       - Enable MODID remapping\n"
    "\tmodmap disable [PortBitMap = <pbmp>]\n"
    "\t       - Disable MODID remapping\n"
    "\tmodmap lmod set [Port = <val>] [FMod = <val>] [LMod = <val>]\n"
    "\t       - Set mapping between fabric module id and local module id\n"
    "\tmodmap lmod get [Port = <val>]\n"
    "\t       - Get mapping between fabric module id and local module id\n"
    "\tmodmap smod set [PortBitMap = <pbmp>] [FMod = <val>] [SMod = <val>]\n"
    "\t                [SPort = <val>] [NPorts = <val>]\n"
    "\t       - Set mapping between fabric module id and switch module id\n"
    "\tmodmap smod get [PortBitMap = <pbmp>] [FMod = <val>]\n"
    "\t       - Get mapping between fabric module id and switch module id\n"
    "\tmodmap group set [PortBitMap = <pbmp>] [Group = <val>]\n"
    "\t       - Set the group membership of ports\n"
    "\tmodmap group show\n"
    "\t       - Display the group membership of all ports\n"
    "\tmodmap show\n"
    "\t       - Show MODID mapping states\n";

namespace {

// The keyword values of every ModMap command: one set for the program, without a lock.
struct ModmapArgs {
    pbmp_t pbmp;
    int port;
    int fmod;
    int lmod;
    int smod;
    int sport;
    int nports;
    int group;
};
ModmapArgs modmap_args;

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}

void key(parse_table_t *pt, const char *name, parse_type_t type, void *result) {
    parse_table_add(pt, name, type | PARSE_F_KEEP, nullptr, result, nullptr);
}

// The stored bitmap narrowed, for good, to the unit's stack ports.
void narrow(int unit) {
    const pbmp_t &st = SOC_INFO(unit).st.bitmap;
    modmap_args.pbmp.pbits[0] &= st.pbits[0];
    modmap_args.pbmp.pbits[1] &= st.pbits[1];
}

cmd_result_t port_fail(const char *cmd, const char *sub, int unit, int port, int rv) {
    printk("ERROR: %s %s port %s failed: %s\n", cmd, sub, SOC_PORT_NAME(unit, port), errtext(rv));
    return CMD_FAIL;
}

cmd_result_t fail(const char *cmd, const char *sub, int rv) {
    printk("ERROR: %s %s failed: %s\n", cmd, sub, errtext(rv));
    return CMD_FAIL;
}

cmd_result_t enable_form(int unit, args_t *a, const char *cmd, const char *sub, int enable) {
    ModmapArgs &r = modmap_args;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "PortBitMap", PARSE_PBMP, &r.pbmp);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    narrow(unit);
    for (int p = 0; p < 64; p++) {
        if (!soc_pbmp_member(r.pbmp, p)) continue;
        const int rv = dsw_stk_modmap_enable_set(unit, p, enable);
        if (rv < 0) return port_fail(cmd, sub, unit, p, rv);
        printk("port %s modid mapping %s.\n", SOC_PORT_NAME(unit, p),
               enable ? "enabled" : "disabled");
    }
    return CMD_OK;
}

cmd_result_t lmod_form(int unit, args_t *a, const char *cmd, const char *sub, bool set) {
    ModmapArgs &r = modmap_args;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "Port", PARSE_PORT, &r.port);
    if (set) {
        key(&pt, "FModule", PARSE_INT, &r.fmod);
        key(&pt, "LModule", PARSE_INT, &r.lmod);
    }
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    if (set) {
        const int rv = dsw_stk_fmod_lmod_mapping_set(unit, r.port, r.fmod, r.lmod);
        if (rv < 0) return port_fail(cmd, sub, unit, r.port, rv);
        printk("port %s assigns fmod=%d and lmod=%d.\n", SOC_PORT_NAME(unit, r.port), r.fmod,
               r.lmod);
        return CMD_OK;
    }
    int fmod = 0, lmod = 0;
    const int rv = dsw_stk_fmod_lmod_mapping_get(unit, r.port, &fmod, &lmod);
    if (rv < 0) return port_fail(cmd, sub, unit, r.port, rv);
    printk("port %s has fmod=%d maps to lmod=%d.\n", SOC_PORT_NAME(unit, r.port), fmod, lmod);
    return CMD_OK;
}

cmd_result_t smod_form(int unit, args_t *a, const char *cmd, const char *sub, bool set) {
    ModmapArgs &r = modmap_args;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "PortBitMap", PARSE_PBMP, &r.pbmp);
    key(&pt, "FModule", PARSE_INT, &r.fmod);
    if (set) {
        key(&pt, "SModule", PARSE_INT, &r.smod);
        key(&pt, "SPort", PARSE_INT, &r.sport);
        key(&pt, "NPorts", PARSE_INT, &r.nports);
    }
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    narrow(unit);
    for (int p = 0; p < 64; p++) {
        if (!soc_pbmp_member(r.pbmp, p)) continue;
        const char *name = SOC_PORT_NAME(unit, p);
        if (set) {
            const int rv =
                dsw_stk_fmod_smod_mapping_set(unit, p, r.fmod, r.smod, r.sport, r.nports);
            if (rv < 0) return fail(cmd, sub, rv);
            if (r.nports == 0) {
                printk("port %s: fmod=%d maps smod=%d deleted\n", name, r.fmod, r.smod);
            } else {
                printk("port %s: fmod=%d maps smod=%d with %d ports (base_port=%d)\n", name, r.fmod,
                       r.smod, r.nports, r.sport);
            }
            continue;
        }
        int smod = 0, sport = 0, nports = 0;
        const int rv = dsw_stk_fmod_smod_mapping_get(unit, p, r.fmod, &smod, &sport, &nports);
        if (rv < 0) return fail(cmd, sub, rv);
        printk("port %s: fmod=%d maps smod=%d with %d ports (base_port=%d)\n", name, r.fmod, smod,
               nports, sport);
    }
    return CMD_OK;
}

cmd_result_t group_set(int unit, args_t *a, const char *cmd, const char *sub) {
    ModmapArgs &r = modmap_args;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    key(&pt, "PortBitMap", PARSE_PBMP, &r.pbmp);
    key(&pt, "Group", PARSE_INT, &r.group);
    cmd_result_t result;
    if (!parseEndOk(a, &pt, &result)) return result;
    int max = 0;
    int rv = dsw_stk_port_modmap_group_max_get(unit, &max);
    if (rv < 0) return fail(cmd, sub, rv);
    if (r.group > max) {
        printk("ERROR: Modmap group %d exceeds maximum of %d\n", r.group, max);
        return CMD_FAIL;
    }
    narrow(unit);
    for (int p = 0; p < 64; p++) {
        if (!soc_pbmp_member(r.pbmp, p)) continue;
        rv = dsw_stk_port_modmap_group_set(unit, p, r.group);
        if (rv < 0) return fail(cmd, sub, rv);
        printk("port %s set to modmap group %d\n", SOC_PORT_NAME(unit, p), r.group);
    }
    return CMD_OK;
}

cmd_result_t group_show(int unit, const char *cmd, const char *sub) {
    ModmapArgs &r = modmap_args;
    r.pbmp = SOC_INFO(unit).st.bitmap;
    pbmp_t groups[2] = {};
    for (int p = 0; p < 64; p++) {
        if (!soc_pbmp_member(r.pbmp, p)) continue;
        int group = 0;
        const int rv = dsw_stk_port_modmap_group_get(unit, p, &group);
        if (rv < 0) return fail(cmd, sub, rv);
        if (group != 0 && group != 1) {
            printk("ERROR: Inconsistent modmap group\n");
            return CMD_FAIL;
        }
        soc_pbmp_port_add(groups[group], p);
    }
    for (int g = 0; g < 2; g++) {
        char text[148];
        format_pbmp(unit, text, sizeof text, groups[g]);
        printk("Modmap group %d: %s\n", g, text);
    }
    return CMD_OK;
}

cmd_result_t show(int unit, const char *cmd, const char *sub) {
    const soc_ptype_t &st = SOC_INFO(unit).st;
    for (int p = st.min; p >= 0 && p <= st.max; p++) {
        if (!soc_pbmp_member(st.bitmap, p)) continue;
        const char *name = SOC_PORT_NAME(unit, p);
        int enable = 0;
        int rv = dsw_stk_modmap_enable_get(unit, p, &enable);
        if (rv < 0) return port_fail(cmd, sub, unit, p, rv);
        printk("port %s modid mapping %s.\n", name, enable ? "enable" : "disable");
        if (!enable) continue;
        int fmod = 0, lmod = 0;
        rv = dsw_stk_fmod_lmod_mapping_get(unit, p, &fmod, &lmod);
        if (rv < 0) return port_fail(cmd, sub, unit, p, rv);
        printk("         fmod=%d maps lmod=%d\n", fmod, lmod);
        int smod = 0, sport = 0, nports = 0;
        rv = dsw_stk_fmod_smod_mapping_get(unit, p, fmod, &smod, &sport, &nports);
        if (rv < 0) return fail(cmd, sub, rv);
        printk("         fmod=%d maps smod=%d with %d ports (base_port=%d)\n", fmod, smod, nports,
               sport);
    }
    return CMD_OK;
}

}  // namespace

cmd_result_t cmd_modmap(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    if (strcasecmp(sub, "enable") == 0) return enable_form(unit, a, cmd, sub, 1);
    if (strcasecmp(sub, "disable") == 0) return enable_form(unit, a, cmd, sub, 0);
    if (strcasecmp(sub, "show") == 0) return show(unit, cmd, sub);
    const bool lmod = strcasecmp(sub, "lmod") == 0, smod = strcasecmp(sub, "smod") == 0;
    const bool group = strcasecmp(sub, "group") == 0;
    if (!lmod && !smod && !group) return CMD_USAGE;
    const char *second = args_next(a);
    if (second == nullptr) return CMD_USAGE;
    const bool set = strcasecmp(second, "set") == 0;
    if (group) {
        if (set) return group_set(unit, a, cmd, second);
        if (strcasecmp(second, "show") == 0) return group_show(unit, cmd, second);
        return CMD_USAGE;
    }
    if (!set && strcasecmp(second, "get") != 0) return CMD_USAGE;
    return lmod ? lmod_form(unit, a, cmd, second, set) : smod_form(unit, a, cmd, second, set);
}
