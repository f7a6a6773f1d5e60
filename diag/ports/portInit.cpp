// The port map's initialisation (validation once per boot, then each port's defaults) and the
// initialisation of the chip ports behind the records.
#include "diag/board/platform.h"
#include "diag/core/cli.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/portInfo.h"
#include "diag/ports/portMap.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/regTools.h"

namespace {

bool isNic(const diagPortRec &p) {
    return (p.flags & DIAG_PF_NIC) != 0;
}

// The validation pass of one record whose system port the chassis has.
void validate(diagPortRec &p) {
    // Clearing the mark first means that each early return below leaves the record out of use.
    p.valid = 0;
    // In this mode the units come from diagDevice, so the device mapping has to run before
    // validation. A record whose device row has no unit is refused. In the other mode every record
    // is taken to be on unit 0.
    if (gDiagMode) {
        p.dsw_unit = p.dev >= 0 && p.dev < DIAG_DEV_ROWS ? diagDevice[p.dev].unit : DIAG_NO_UNIT;
        if (p.dsw_unit == DIAG_NO_UNIT) return;
        if (p.dev2 != 0) {
            p.unit2 = p.dev2 > 0 && p.dev2 < DIAG_DEV_ROWS ? diagDevice[p.dev2].unit : DIAG_NO_UNIT;
            if (p.unit2 == DIAG_NO_UNIT) return;
        } else {
            p.unit2 = DIAG_NO_UNIT;
        }
    } else {
        p.dsw_unit = 0;
        p.unit2 = DIAG_NO_UNIT;
    }
    // The type's flags are added to those the board map gave the record, so a mark such as
    // DIAG_PF_FIXED, which no type row sets, survives. This has to precede the isNic test, because
    // the type table can supply the NIC flag.
    if (p.type >= 0 && p.type < DIAG_PORT_TYPES) p.flags |= diagPortConf[p.type].flags;
    if (!isNic(p) && diagDSW_port_valid(p.dsw_unit, p.dsw_port) == FAILED) return;
    p.valid = 1;
}

}  // namespace

diagResult diagPortDefaults(diagPortRec *p) {
    bool known = p->type >= 0 && p->type < DIAG_PORT_TYPES;
    // Each call puts the type's default back, replacing a speed set since. The two Cube types get
    // 0, which diagInitPort reads as a spare port to shut down.
    p->speed = known ? diagPortConf[p->type].speed : 0;
    if (p->name == nullptr) p->name = portTypeName(p->type);
    if (isNic(*p)) {
        p->phy_kind = 0;
        p->phy_addr = 0xff;
        p->int_addr = 0xff;
        p->phy_name = "PHY Device";
        return PASSED;
    }
    diagDSW_phy_data(p->dsw_unit, p->dsw_port, &p->phy_addr, &p->int_addr, &p->phy_kind,
                     &p->phy_name);
    return DONE;
}

// Validation runs on the first call only, so a record that diagDeviceRemove took out of use stays
// out on later calls. The defaults are applied again on every call.
diagResult diagPortMapInit() {
    if (thePortMap == nullptr) return FAILED;
    if (!portMapReady) {
        for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
            if (is_port_valid(p->sys_port)) validate(*p);
        portMapReady = 1;
    }
    diagResult rv = DONE;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!p->valid || !is_port_valid(p->sys_port)) continue;
        // Outside loop mode a pending key makes this port count as SKIPPED and leaves its defaults
        // unapplied, but the walk goes on to the next record.
        diagFold(&rv, !gLoop && diagKeyStop() ? SKIPPED : diagPortDefaults(p));
    }
    return rv;
}

diagResult diagInitPort(diagPortRec *p, uint8_t reset) {
    diagResult rv = DONE;
    if (p == nullptr || !p->valid) {
        diagStep(&rv, "diagInitPort port not valid", [] { return SKIPPED; });
        // Only null leaves here. A record that is not valid has its SKIPPED step recorded and
        // still reaches the platform step below.
        if (p == nullptr) return rv;
    } else if (p->flags & (DIAG_PF_FE | DIAG_PF_GE | DIAG_PF_XE | DIAG_PF_HG)) {
        // A 1Gb Cube port at its default speed 0 is shut down here. Once its speed is set to, say,
        // 1000, the same port takes the init branch.
        if ((p->flags & DIAG_PF_SPARE) && p->speed == 0)
            diagStep(&rv, "diagDSW_port_dead(p->dsw_unit, p->dsw_port)",
                     [p] { return diagDSW_port_dead(p->dsw_unit, p->dsw_port); });
        else
            diagStep(&rv, "diagDSW_port_init(p->dsw_unit,p->dsw_port,p->speed,reset)", [p, reset] {
                return diagDSW_port_init(p->dsw_unit, p->dsw_port, p->speed, reset);
            });
        if (p->preem != 0) {
            diagStep(&rv, "diagPort_set_preem(p, p->preem)",
                     [p] { return diagPort_set_preem(p, p->preem); });
            // The read back is for its printed line only; its result is not folded into rv.
            if (gEngrMode) diagPort_get_preem(p);
        }
    } else if (!isNic(*p)) {
        diagTextf("Port Init : Unknown Port Type (%d)\n", p->type);
    }
    diagStep(&rv, "Platform Specific",
             [p, reset] { return diagResult(diagPlatformPort(p, reset)); });
    if (gDbug) {
        // The dump changes the global print level and gNoneMode, so both are put back afterwards
        // for the steps that follow.
        uint8_t quiet = gNoneMode;
        gLevel += 16;
        gNoneMode = 1;
        diagPortDump(p, 0, 1);
        gNoneMode = quiet;
        gLevel -= 16;
    }
    return rv;
}

diagResult diagUnitPortInit(int unit) {
    if (unit == DIAG_NO_UNIT) return SKIPPED;
    diagResult rv = DONE;
    if (thePortMap == nullptr) return rv;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!p->valid || !is_port_valid(p->sys_port) || p->dsw_unit != unit) continue;
        // Only these ports are reset: a DIAG_PORT_MGMT port is, while a DIAG_PORT_MGMT1G port is
        // not unless its record carries DIAG_PF_FIXED.
        uint8_t reset =
            p->type == DIAG_PORT_MGMT || p->type == DIAG_PORT_EXTN || (p->flags & DIAG_PF_FIXED)
                ? DO_RESET
                : NO_RESET;
        diagStep(&rv, port2info(p, false, "Init", 0),
                 [p, reset] { return diagInitPort(p, reset); });
    }
    return rv;
}
