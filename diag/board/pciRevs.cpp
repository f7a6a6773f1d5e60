// The revision listing of the System menu ("revs"): the switch devices found on PCI with their
// revisions, the ports' PHYs and the CPLD.
#include <cstring>

#include "diag/board/cpld.h"
#include "diag/board/pci.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/ports/portMap.h"
#include "diag/switch/phyIdent.h"
#include "diag/switch/regTools.h"
#include "sal/core/libc.h"

namespace {

// Lists the switch devices that are present, the PHYs of the usable ports and the CPLD with their
// revisions. A device name leads to a logical device row, whose unit leads to the PCI row, and a
// device that is not found is left out of the listing. The result is PASSED unless the two GEA
// revisions differ; the PHY and CPLD parts do not affect it.
const char *revName(uint8_t rev, char *buf) {
    static const struct {
        uint8_t rev;
        const char *name;
    } names[] = {{1, "A0"},  {2, "A1"},  {3, "A2"},  {4, "A3"},
                 {17, "B0"}, {18, "B1"}, {19, "B2"}, {20, "B3"}};
    for (const auto &n : names)
        if (n.rev == rev) return n.name;
    // The text, such as <21> for 0x21, takes 5 bytes with its terminator, so the caller's 8
    // suffice.
    sal_snprintf(buf, 8, "<%02x>", rev);
    return buf;
}

const diagDeviceRec *deviceNamed(const char *name) {
    for (int i = 0; i < DIAG_DEV_ROWS; ++i)
        if (diagDevice[i].name && std::strcmp(diagDevice[i].name, name) == 0) return &diagDevice[i];
    return nullptr;
}

}  // namespace

diagResult diagSystem_revs(int, char **) {
    gVerb = 0;
    diagResult rv = PASSED;
    diagText("---- SOC Devices ----\n");
    uint8_t gea[2] = {0, 0};
    static const char *const devices[] = {"GEA0", "GEA1", "BRAD", "FIRE", "DIZAD",
                                          "HERC", "HMAC", "MEZZ", "DOVI"};
    for (int i = 0; i < 9; ++i) {
        const diagDeviceRec *r = deviceNamed(devices[i]);
        // Checked before pciFromUnit, which would print a message for a unit it cannot find.
        if (r == nullptr || r->unit == DIAG_NO_UNIT) continue;
        pciDevice *d = pciFromUnit(r->unit);
        if (d == nullptr || !pciDeviceFind(d)) continue;
        char buf[8];
        diagTextf("%16s DSW %04x rev=%s (0x%02x)\n", d->name, d->device, revName(d->rev, buf),
                  d->rev);
        // Entries 0 and 1 of the list must stay GEA0 and GEA1 for the comparison below.
        if (i < 2) gea[i] = d->rev;
    }
    if (gea[0] != gea[1]) {
        diagText("**** GEA0 and GEA1 have different Revs !\n");
        rv = FAILED;
    }
    diagText("---- PHY Devices ----\n");
    // Every port of the map with a PHY: its name, the PHY's name and revision.
    for (const diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p) {
        if (!p->valid || !is_port_valid(p->sys_port) || p->dsw_unit == DIAG_NO_UNIT ||
            p->phy_addr == 0xff)
            continue;
        char name[40];
        sal_snprintf(name, sizeof name, "%s %d", p->name != nullptr ? p->name : "", p->num_port);
        diagDSW_phy_rev(p->dsw_unit, p->dsw_port, name);
    }
    diagText("---- MISC Devices ----\n");
    diagTextf("PLD Firmware rev=%d.%d\n", cpldVersion(), cpldRelease());
    return rv;
}
