// CFM failover: the egress-mask setups of the two port layouts, the link-scan callback, attach and
// detach, and the CFMFailover command.
#include "shell/cfm/cfm.h"

#include <cstring>

#include "bsp/sysLib.h"
#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "soc/drv/cm.h"
#include "soc/reg.h"

extern const char if_cfm_failover_usage[] = "Activate CFM failover.\n";

int cfm_hattached = 0;
int cx4_flag = 0;

namespace {

// The egress-mask register's id in the chip description; this board's chip lacks it.
constexpr soc_reg_t ING_EGRMSKBMAPr = 1395;
constexpr uint32_t kCfmDebug = 0x200000;
constexpr int kBoth = -1;

struct MaskWrite {
    int port;
    uint32_t value;  // bit n lets the port's traffic out of port n
};

struct Layout {
    const char *routine;
    int slot1, slot2;
    MaskWrite only1[4], only2[4], both[4];
    int writes;
};

constexpr Layout kStandard = {
    "dsw_fabric_setup", 6, 3, {{1, 322}, {8, 322}}, {{1, 266}, {8, 266}}, {{1, 266}, {8, 322}}, 2};
constexpr Layout kCx4 = {"dsw_cx4_fabric_setup",
                         5,
                         4,
                         {{3, 32}, {6, 32}, {4, 72}, {5, 72}},
                         {{3, 16}, {6, 16}, {4, 72}, {5, 72}},
                         {{3, 16}, {6, 32}, {4, 8}, {5, 64}},
                         4};

const Layout &chosen() {
    return cx4_flag ? kCx4 : kStandard;
}

void setup(int unit, int port, const Layout &l) {
    const MaskWrite *rows = l.both;
    const char *slots = "slot-1&2";
    if (port == l.slot1) {
        rows = l.only1;
        slots = "slot-1";
    } else if (port == l.slot2) {
        rows = l.only2;
        slots = "slot-2";
    }
    soc_cm_debug(kCfmDebug, "%s: unit=%d port=%d CFM %s\n", l.routine, unit, port, slots);
    // The register layer takes an unknown register for a programming error and restarts the
    // board: a chip without the masks gets no writes.
    if (!SOC_REG_IS_VALID(unit, ING_EGRMSKBMAPr)) return;
    for (int i = 0; i < l.writes; i++) {
        soc_reg32_write(unit, soc_reg_addr(unit, ING_EGRMSKBMAPr, rows[i].port, 0), rows[i].value);
    }
}

void setup_chosen(int unit, int port) {
    if (cx4_flag) {
        dsw_cx4_fabric_setup(unit, port);
    } else {
        dsw_fabric_setup(unit, port);
    }
}

bool link_up(int unit, int port) {
    int up = 0;
    return dsw_port_link_status_get(unit, port, &up) >= 0 && up != 0;
}

}  // namespace

void dsw_fabric_setup(int unit, int port) {
    setup(unit, port, kStandard);
}

void dsw_cx4_fabric_setup(int unit, int port) {
    setup(unit, port, kCx4);
}

void dsw_cfm_fail_over(int unit, int port, dsw_port_info_t *info) {
    const bool up = info != nullptr && info->linkstatus != 0;
    soc_cm_debug(kCfmDebug, "dsw_cfm_fail_over: unit = %d port = %d Link = %s\n", unit, port,
                 up ? "Up" : "Down");
    const Layout &l = chosen();
    if (port != l.slot1 && port != l.slot2) return;
    const int other = port == l.slot1 ? l.slot2 : l.slot1;
    int state = other;
    if (up) state = link_up(unit, other) ? kBoth : port;
    setup_chosen(unit, state);
}

void dsw_cfm_failover_attach(int unit) {
    if (unit != 0) return;
    if (sysIsLM()) {
        const Layout &l = chosen();
        int state = l.slot1;
        int up = 0;
        if (dsw_port_link_status_get(0, l.slot1, &up) >= 0) {
            state = up ? (link_up(0, l.slot2) ? kBoth : l.slot1) : l.slot2;
        }
        setup_chosen(0, state);
        soc_cm_debug(kCfmDebug, "dsw_cfm_failover_attach: unit = %d %s\n", 0,
                     "Registered Handler for CFM failover");
        dsw_linkscan_register(0, dsw_cfm_fail_over);
    }
    cfm_hattached = 1;
}

int dsw_cfm_failover_detach(int unit) {
    const int rv = dsw_linkscan_unregister(unit, dsw_cfm_fail_over);
    cfm_hattached = 0;
    return rv;
}

cmd_result_t if_cfm_failover(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const char *word = args_next(a);
    if (word != nullptr && std::strcmp(word, "cx4") == 0) {
        cx4_flag = 1;
        word = args_next(a);
    }
    if (word != nullptr && std::strcmp(word, "enable") == 0) {
        if (cfm_hattached) dsw_cfm_failover_detach(unit);
        dsw_cfm_failover_attach(unit);
    } else if (word != nullptr && std::strcmp(word, "disable") == 0) {
        dsw_cfm_failover_detach(unit);
    } else {
        printk("cfmfailover [enable/disable] \n");
    }
    return CMD_OK;
}
