// The port-type table, the logical device table and the device mapping that hands the switch
// chip's unit to the diagnostic layer.
#include "diag/ports/portMap.h"

#include "diag/board/pciTable.h"
#include "diag/core/cli.h"
#include "diag/core/result.h"
#include "diag/switch/startup.h"

namespace {

// The count is 0 and both lists end at their first entry, so this kind has nothing to run.
constexpr diagLBBlock kNoLB = {0, {-2, -2, -2, -2}, {-2, -2, -2, -2}};
constexpr diagLBBlock lb(int speed) {
    return {4, {speed, -2, -2, -2}, {64, 1024, -2, -2}};
}
// Three speeds fill all but the last place, which must stay -2 to end the list.
constexpr diagLBBlock lb3(int s1, int s2, int s3) {
    return {4, {s1, s2, s3, -2}, {64, 1024, -2, -2}};
}
// A type tested at one speed for every kind.
constexpr diagPortType one(const char *name, const char *letters, int speed, uint32_t flags,
                           int lbSpeed) {
    return {name, letters, speed, flags, {lb(lbSpeed), lb(lbSpeed), lb(lbSpeed), lb(lbSpeed)}};
}
// A 1 Gb type: 10, 100 and 1000 for the self loopbacks, autonegotiated 1000 for the pair.
constexpr diagPortType gig(const char *name, const char *letters, int speed, uint32_t flags) {
    return {name,
            letters,
            speed,
            flags,
            {lb3(10, 100, 1000), lb3(10, 100, 1000), lb3(10, 100, 1000), lb3(10, 100, -1000)}};
}
constexpr diagPortType macOnly(const char *name, const char *letters, int speed, uint32_t flags,
                               int lbSpeed) {
    // The four blocks are in the order MAC, PHY, external, pair, so only the first kind is tested.
    return {name, letters, speed, flags, {lb(lbSpeed), kNoLB, kNoLB, kNoLB}};
}
constexpr diagPortType noLB(const char *name, const char *letters, int speed, uint32_t flags) {
    return {name, letters, speed, flags, {kNoLB, kNoLB, kNoLB, kNoLB}};
}
constexpr uint32_t GE_DATA = DIAG_PF_GE | DIAG_PF_DATA, XE_DATA = DIAG_PF_XE | DIAG_PF_DATA;

}  // namespace

// The rows are indexed by port type, so their order must follow the DIAG_PORT constants: row 5,
// for example, has to be the one for DIAG_PORT_EXTN. A new type needs a constant, a row in the
// same place and a larger DIAG_PORT_TYPES, since a row left out at the end would be zero-filled
// with null texts.
const diagPortType diagPortConf[DIAG_PORT_TYPES] = {
    noLB("None", "", 0, 0),
    {"SerDes", "s", -1000, GE_DATA, {lb(-1000), kNoLB, lb(-1000), lb(-1000)}},
    one("Xaui", "u", 10000, XE_DATA, 10000),
    one("Management", "m", 100, DIAG_PF_FE | DIAG_PF_DATA, 100),
    gig("Management", "m", -1000, GE_DATA),
    gig("External", "e", -1000, GE_DATA),
    {"Vadur", "h", 10000, DIAG_PF_HG, {lb(10000), kNoLB, lb(10000), kNoLB}},
    {"Vizerire", "H", 10000, DIAG_PF_HG, {lb(10000), kNoLB, lb(10000), kNoLB}},
    gig("Server", "s", -1000, GE_DATA),
    gig("1Gb ISLink", "i", -1000, GE_DATA),
    one("10GbISLink", "i", 10000, XE_DATA, 10000),
    gig("1Gb Cube", "c", 0, GE_DATA | DIAG_PF_SPARE),
    {"10Gb Cube", "C", 0, DIAG_PF_XE | DIAG_PF_SPARE, {lb(10000), lb(10000), lb(10000), kNoLB}},
    one("10Gb Extn", "x", 10000, XE_DATA | DIAG_PF_EXTN, 10000),
    one("10Gb CX4", "c", 10000, XE_DATA, 10000),
    macOnly("Mezzanine", "z", -1000, DIAG_PF_GE, -1000),
    macOnly("Dovik", "r", -1000, DIAG_PF_GE, -1000),
    noLB("Mgmt NIC", "m", 100, DIAG_PF_NIC),
    noLB("Extn NIC", "e", -1000, DIAG_PF_NIC),
    noLB("Testing", "t", -1000, DIAG_PF_GE),
};

namespace {
constexpr diagDeviceRec dev(const char *name, uint8_t swap, uint8_t lock, int kind, int family) {
    // Each row starts without a PCI row or unit and not present; the mapping fills these in.
    return {name, swap, lock, kind, family, nullptr, DIAG_NO_UNIT, DIAG_NO_UNIT, 0};
}
}  // namespace

// The row number is what a port record's dev field and a PCI row's diagDev hold, so rows must not
// be reordered. "LAST" is row 18, just beyond the range checks against DIAG_DEV_ROWS, and is never
// mapped.
diagDeviceRec diagDevice[DIAG_DEV_ROWS + 1] = {
    dev("    ", 0, 0, 0, 0), dev("GEA0", 0, 1, 2, 1),  dev("GEA1", 0, 1, 2, 1),
    dev("HERC", 0, 1, 2, 3), dev("HMAC", 0, 1, 2, 2),  dev("MEZZ", 0, 1, 2, 1),
    dev("DOVI", 0, 1, 2, 1), dev("FPGA", 1, 0, 1, 0),  dev("SP  ", 0, 0, 1, 0),
    dev("FIRE", 0, 1, 2, 4), dev("DIZAD", 0, 1, 2, 4), dev("BRAD", 0, 1, 2, 5),
    dev("XNIC", 1, 0, 2, 6), dev("ANIC", 1, 0, 2, 6),  dev("BNIC", 1, 0, 2, 6),
    dev("FB 0", 0, 1, 2, 4), dev("FB 1", 0, 1, 2, 4),  dev("RORO", 0, 1, 2, 4),
    dev("LAST", 0, 0, 0, 0),
};

// These two arrays start as zeros, and 0 is a real unit, so they mean nothing until
// diagDeviceMapInit has filled them with 255.
int diagDevUnit[DIAG_DEV_ROWS];
int diagUnitModid[DIAG_DEV_ROWS];
int dswDevices = 0;
int sdkDevices = 0;

namespace {

// Has to follow a change to the two arrays, once they are consistent again; diagDeviceMapInit and
// diagDeviceRemove both end their updates with it.
void handMaps() {
    diagDSW_device_mapping(diagDevUnit, diagUnitModid);
}

}  // namespace

// Records the unit and module id in the PCI row and the tables but does not pass the maps on; that
// is left to the caller.
void diagDeviceMapAdd(pciDevice *row, int unit) {
    int d = row->diagDev;
    int m = row->spare;  // the row's module id
    row->unit = unit;
    if (gEngrMode) {
        // A device number outside the table is printed with row 0's blank name and zeros.
        bool known = d >= 0 && d < DIAG_DEV_ROWS;
        diagTextf("    %-10s (%04x @ %02x) is device %s unit %d modid %d\n", row->name, row->device,
                  row->dev, known ? diagDevice[d].name : diagDevice[0].name, known ? unit : 0,
                  known ? m : 0);
    }
    // For such a device only the PCI row has its unit set, and the tables stay as they were.
    if (d < 0 || d >= DIAG_DEV_ROWS) return;
    diagDevUnit[d] = unit;
    // This array is indexed by unit, while diagDevUnit is indexed by device row. With device 17 on
    // unit 0, diagDevUnit[17] is 0 and diagUnitModid[0] is the module id.
    if (unit >= 0 && unit < DIAG_DEV_ROWS) diagUnitModid[unit] = m;
    diagDevice[d].unit = unit;
    diagDevice[d].modid = m;
}

diagResult diagDeviceMapInit(int *count) {
    if (count != nullptr) *count = 0;
    // Emptying both maps first leaves no entry from an earlier mapping when they are handed over.
    for (int i = 0; i < DIAG_DEV_ROWS; ++i) diagDevUnit[i] = diagUnitModid[i] = DIAG_NO_UNIT;
    pciDevice *row = &diagPCIDevice[0];
    int d = row->diagDev;
    if (d >= 0 && d < DIAG_DEV_ROWS) {
        // The device table supplies the PCI row's swap and lock settings, and the two rows are
        // tied together before the unit is assigned.
        row->swap = diagDevice[d].swap;
        row->lock = diagDevice[d].schan_lock;
        diagDevice[d].pci = row;
        diagDevice[d].present = 1;
    }
    if (gEngrMode) diagText("Mapping DSW device unit numbers ...\n");
    diagDeviceMapAdd(row, 0);
    if (count != nullptr) *count = 1;
    if (gEngrMode) diagText("Pass Device Mapping to SDK\n");
    handMaps();
    return DONE;
}

void diagDeviceRemove(int d) {
    // A device without a unit has nothing to take out, so a second removal does nothing and prints
    // nothing.
    if (d < 0 || d >= DIAG_DEV_ROWS || diagDevice[d].unit == DIAG_NO_UNIT) return;
    // The unit is kept in a local because it is still needed for the ports and the unit map, and
    // the row's own copy is cleared below.
    int u = diagDevice[d].unit;
    if (thePortMap != nullptr)
        for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
            if (p->valid && p->dsw_unit == u) p->valid = 0;
    diagDevUnit[d] = DIAG_NO_UNIT;
    if (u >= 0 && u < DIAG_DEV_ROWS) diagUnitModid[u] = DIAG_NO_UNIT;
    handMaps();
    // The PCI row must be updated while the pointer to it is still held, as it is dropped two
    // lines on.
    if (diagDevice[d].pci != nullptr) diagDevice[d].pci->unit = DIAG_NO_UNIT;
    diagDevice[d].unit = DIAG_NO_UNIT;
    diagDevice[d].pci = nullptr;
    diagDevice[d].present = 0;
    diagTextf("**** %s Device Removed !\n", diagDevice[d].name);
}
