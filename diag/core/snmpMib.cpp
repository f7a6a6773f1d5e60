// The private MIB: the leaves under 1.3.6.1.4.1.32473.6.215 and the method routines of their
// groups (MIB version, port information, firmware information and commands, configuration,
// statistics, port statistics), and the port lookup that the two port tables share.
#include "diag/core/snmpMib.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "diag/board/flashImage.h"
#include "diag/board/eeprom.h"
#include "diag/board/vpd.h"
#include "diag/core/config.h"
#include "diag/core/imageTransfer.h"
#include "diag/core/nvram.h"
#include "diag/core/snmpAgent.h"
#include "diag/ports/pairlink.h"
#include "diag/ports/portMap.h"
#include "diag/switch/counters.h"
#include "dsw/dispatch.h"
#include "host/os/net/inet.h"
#include "host/os/net/net.h"
#include "soc/chip_ids.h"
#include "soc/counter/counter.h"

// Answers get, next, test and set requests for the private MIB. snmpPrivateMib ties each leaf to a
// group of method routines and a column number; a routine walks the linked bindings it is given,
// and the test and set routines stop at the first one they refuse. The port tables turn an
// instance (number, kind) into a system port, or find the following row in a sorted, cached list,
// and read the hardware through snmpPorts. Set routines leave checks such as text lengths to their
// test routine. The firmware group collects its inputs in globals until column 5 starts the
// transfer.
uint16_t mibCustomVersion;
// This and serverHostName are filled by bindingText, which keeps them terminated, so 127
// characters is the longest text. Starting a transfer empties both.
char imageFileName[128];
char serverHostName[128];
// Counts from 0, one below what column 4 of the firmware commands shows and takes: 1 here reads as
// 2 there.
int imageNum = 1;
// The highest index of the firmware table, and the upper limit for the image numbers that columns
// 4 and 8 accept.
int imageCnt = 3;

void snmpMibCustomVersionInit() {
    // The version leaf reads 0 until snmpPreInit has got past its VPD read and called this.
    mibCustomVersion = 1;
}

// ---- port services: the port map, the port module and the counters ---------------------------
namespace {

// The map's record of a system port as the tables read it, refreshed at each lookup.
const snmpPortRecord *mapSysPort(int sysport) {
    static snmpPortRecord records[31];
    const diagPortRec *p = getSysPort(sysport);
    // The range is tested as well as the record, because sysport indexes the 31 slots; slot 0 is
    // never used.
    if (p == nullptr || sysport < 1 || sysport > 30) return nullptr;
    records[sysport] = {p->sys_port, p->dsw_unit, p->dsw_port};
    return &records[sysport];
}
// This and the wrappers below turn each callee's own way of failing, a negative number or a result
// other than PASSED, into the 0 or -1 that the service table promises.
int portLinkUp(int unit, int port, int *up) {
    return dsw_port_link_status_get(unit, port, up) < 0 ? -1 : 0;
}
int portSpeed(int unit, int port, int *mbps) {
    return dsw_port_speed_get(unit, port, mbps) < 0 ? -1 : 0;
}

// The MAC counters the port statistics read, by the names the tables use.
struct CounterName {
    const char *name;
    soc_reg_t reg;
};
constexpr CounterName kCounters[] = {
    {"GRPKT", GRPKTr}, {"GTPKT", GTPKTr}, {"GRFCS", GRFCSr}, {"GRFRG", GRFRGr},
    {"GROVR", GROVRr}, {"GRJBR", GRJBRr}, {"GRUND", GRUNDr}, {"RDBGC0", RDBGC0r},
};
int portCounter(int unit, int port, const char *name, uint64_t *value) {
    for (const CounterName &c : kCounters)
        if (std::strcmp(c.name, name) == 0)
            return soc_counter_get(unit, port, c.reg, 0, value) < 0 ? -1 : 0;
    // An unknown name counts as a failed read, so a counter newly named in portStatisticsValue
    // also needs its row in kCounters.
    return -1;
}
int portStatsClear(int unit, int port) {
    return diagDSW_port_stats_clear(unit, port) == PASSED ? 0 : -1;
}
int linkChangeGet(int sysport, int *count) {
    const int changes = portLinkChangeCounterGet(sysport);
    if (changes < 0) return -1;
    *count = changes;
    return 0;
}
int linkChangeReset(int sysport) {
    // A port the chassis lacks has nothing to zero.
    portLinkChangeCounterReset(sysport);
    return 0;
}
int pktPerSec(int sysport, int direction, int *pps) {
    const int rate = pktPerSecGet(sysport, direction);
    if (rate < 0) return -1;
    *pps = rate;
    return 0;
}

}  // namespace

// The port routines reach the map, the links and the counters through this table, which is not
// const, so its entries can be replaced. A new getSysPort also makes the cached rows out of date,
// since it is part of their key.
snmpPortServices snmpPorts = {
    .getSysPort = mapSysPort,
    .linkUp = portLinkUp,
    .speed = portSpeed,
    .counter = portCounter,
    .linkChangeGet = linkChangeGet,
    .linkChangeReset = linkChangeReset,
    .pktPerSec = pktPerSec,
    .statsClear = portStatsClear,
    .maxPorts = maxPorts,
};

// ---- port lookup --------------------------------------------------------------------------------
namespace {

// The kind is the second part of a row's instance: 3.4 is blade port 3 and 2.1 is external port 2.
constexpr int kKindBlade = 4, kKindMm = 5, kKindExternal = 1, kKindPair = 9;

// In these bays system ports 7 and 14 leave the blade numbering and become numbers 1 and 2 of the
// pair kind.
bool zqsPairBays() {
    return chassis_type == CHASSIS_ZQ_S && (bayno == 1 || bayno == 2);
}
// In this bay number 1 of the blade kind is system port 8 and number 1 of the external kind is
// system port 24.
bool zqsBay4() {
    return chassis_type == CHASSIS_ZQ_S && bayno == 4;
}

// The system port of (number, kind), or 0. Number 0 maps as the others do: management 0 is
// system port 14 and external 0 is 16 (a walk, which counts from 1, never lists them).
int64_t sysPortOf(int64_t n, int64_t kind) {
    if (n < 0) return 0;
    int64_t p = 0;
    switch (kind) {
        case kKindBlade:
            // In the pair bays the numbering steps over ports 7 and 14: blade 6 is port 6, blade 7
            // is port 8 and blade 12 is port 13.
            if (zqsPairBays())
                p = n <= 6 ? n : n <= 12 ? n + 1 : n + 2;
            else if (zqsBay4())
                p = n + 7;
            else
                p = n;
            // Cuts off numbers past the last blade port: in the pair bays 13 gives 15, and in bay
            // 4 number 8 gives 15 as well, so both end as no port.
            return p <= 14 ? p : 0;
        case kKindMm:
            return n <= 2 ? n + 14 : 0;
        case kKindExternal:
            // Outside bay 4 the numbers 1 to 14 are ports 17 to 30; in bay 4 the numbers 1 to 7
            // are ports 24 to 30.
            p = zqsBay4() ? n + 23 : n + 16;
            return p <= 30 ? p : 0;
        case kKindPair:
            if (!zqsPairBays()) return 0;
            return n == 1 ? 7 : n == 2 ? 14 : 0;
        default:
            return 0;
    }
}

// Null has two causes: the instance maps to no system port, or it maps to one for which the port
// service has no record.
const snmpPortRecord *portOf(int64_t n, int64_t kind) {
    int64_t p = sysPortOf(n, kind);
    return p != 0 ? snmpPorts.getSysPort(static_cast<int>(p)) : nullptr;
}

}  // namespace

const snmpPortRecord *lookupPort(int count, const OIDC_T *instance) {
    // Checked before the instance is read, since a request may carry fewer than two parts.
    if (count != 2) return nullptr;
    return portOf(instance[0], instance[1]);
}

// Goes kind by kind, so its order is not OID order: after the last blade port comes the first of
// the pair kind or of the management kind. buildPortRows collects rows with it and sorts them
// afterwards. A count other than 2 starts at the first row.
const snmpPortRecord *nextPort(int count, const OIDC_T *instance) {
    int kinds[4];
    int nk = 0;
    kinds[nk++] = kKindBlade;
    if (zqsPairBays()) kinds[nk++] = kKindPair;
    kinds[nk++] = kKindMm;
    kinds[nk++] = kKindExternal;
    int k = 0;
    int64_t n = 1;
    // A kind that is not listed, such as the pair kind outside its bays, takes k to the end, and
    // the result is null.
    if (count == 2) {
        while (k < nk && kinds[k] != static_cast<int64_t>(instance[1])) ++k;
        n = static_cast<int64_t>(instance[0]) + 1;
    }
    // Only the kind named in the instance continues from its number; each later kind starts again
    // at 1.
    for (; k < nk; ++k, n = 1) {
        // Numbers from 1 upwards: the first without a port ends the kind.
        if (const snmpPortRecord *r = portOf(n, kinds[k])) return r;
    }
    return nullptr;
}

// The inverse of sysPortOf for the ports that it maps: port 16 becomes 2.5, and in the pair bays
// port 9 becomes 8.4, which maps back to 9. A change to one numbering has to be made in both.
void portInstance(int p, OIDC_T out[2]) {
    if (p >= 17) {
        out[0] = static_cast<OIDC_T>(zqsBay4() ? p - 23 : p - 16);
        out[1] = kKindExternal;
    } else if (p >= 15) {
        out[0] = static_cast<OIDC_T>(p - 14);
        out[1] = kKindMm;
    } else if (zqsPairBays() && (p == 7 || p == 14)) {
        out[0] = p == 7 ? 1 : 2;
        out[1] = kKindPair;
    } else {
        out[0] = static_cast<OIDC_T>(zqsPairBays() && p >= 8 ? p - 1 : zqsBay4() ? p - 7 : p);
        out[1] = kKindBlade;
    }
}

// ---- the port tables' rows in OID order -------------------------------------------------------
namespace {

// A row of the port tables: its instance (number, kind) and its system port.
struct PortRow {
    OIDC_T instance[2];
    int sysPort;
};

// What decides the rows: the chassis type and bay, the port service, and each record of the
// board's map as its lookups consider it (valid or not, and its system port).
constexpr int kMapRecordsKept = 64;
struct PortSetKey {
    uint8_t chassis = 0;
    uint8_t bay = 0;
    const snmpPortRecord *(*service)(int) = nullptr;
    const diagPortRec *map = nullptr;
    // The records' system ports (-1 for a record that is not valid); -1 records: a map too long
    // to keep, never taken as unchanged.
    int records = 0;
    int sysPorts[kMapRecordsKept] = {};
};

// Records what the rows were built from. It reads the map directly, which costs far less than
// walking all the kinds again for every request.
PortSetKey portSetKey() {
    PortSetKey k;
    k.chassis = chassis_type;
    k.bay = bayno;
    k.service = snmpPorts.getSysPort;
    k.map = thePortMap;
    for (const diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p) {
        // Exactly 64 records still fit; the 65th turns the count into -1, and the rows are then
        // made again for each request.
        if (k.records == kMapRecordsKept) {
            k.records = -1;
            break;
        }
        // A port that turns invalid changes its entry to -1, so the key differs even though the
        // number of records stays the same.
        k.sysPorts[k.records++] = p->valid ? p->sys_port : -1;
    }
    return k;
}

bool sameKey(const PortSetKey &a, const PortSetKey &b) {
    // The count is tested first because the && chain then stops at -1; std::equal would otherwise
    // get a range that ends before it starts.
    return a.records >= 0 && a.chassis == b.chassis && a.bay == b.bay && a.service == b.service &&
           a.map == b.map && a.records == b.records &&
           std::equal(a.sysPorts, a.sysPorts + a.records, b.sysPorts);
}

// The first instance may have any length, the second has two parts. A prefix sorts before what
// extends it: 3 is below 3.4, and 3.4 is below 3.4.0.
bool instanceLess(int count, const OIDC_T *a, const OIDC_T *b) {
    return std::lexicographical_compare(a, a + count, b, b + 2);
}

// The rows in the walk order of nextPort (a repeated instance ends it), sorted by instance.
void buildPortRows(std::vector<PortRow> &rows) {
    rows.clear();
    OIDC_T at[2] = {};
    int count = 0;
    // The first pass has a count of 0, which makes nextPort start at its first row; after that
    // each row found is the starting point for the next.
    for (const snmpPortRecord *r; (r = nextPort(count, at)) != nullptr; count = 2) {
        PortRow row{};
        portInstance(r->sys_port, row.instance);
        row.sysPort = r->sys_port;
        // The walk depends on nothing but the last instance, so meeting one again would repeat the
        // same rows without end.
        if (std::any_of(rows.begin(), rows.end(), [&](const PortRow &o) {
                return o.instance[0] == row.instance[0] && o.instance[1] == row.instance[1];
            }))
            break;
        rows.push_back(row);
        std::copy(row.instance, row.instance + 2, at);
    }
    // The walk gives 1.4, 2.4 and so on before 1.5; an SNMP walk needs 1.1, 1.4, 1.5, 2.1, with
    // the number compared before the kind.
    std::sort(rows.begin(), rows.end(), [](const PortRow &x, const PortRow &y) {
        return instanceLess(2, x.instance, y.instance);
    });
}

// The first row whose instance is above the given one (of any length); null after the last. The
// rows are kept between requests (the engine serves one at a time) and made again when what
// decides them has changed, or when `remake` says a kept row named a port that is gone.
const PortRow *portRowAfter(int count, const OIDC_T *instance, bool remake) {
    static std::vector<PortRow> rows;
    static PortSetKey kept;
    static bool have = false;
    // Taken before the rows are built, so a map that changes during the build differs from the
    // kept key at the next request and causes another build.
    PortSetKey now = portSetKey();
    if (remake || !have || !sameKey(now, kept)) {
        buildPortRows(rows);
        kept = now;
        have = true;
    }
    // Relies on the rows being sorted: those not above the instance come first, and the search
    // stops at the first that is. After 3.4.0 it therefore passes over 3.4 itself.
    auto it = std::partition_point(rows.begin(), rows.end(), [&](const PortRow &row) {
        return !instanceLess(count, instance, row.instance);
    });
    // Points into the kept rows, so it holds only until the next call that rebuilds them.
    return it != rows.end() ? &*it : nullptr;
}

}  // namespace

// The first attempt uses the kept rows. If the service no longer knows the port of the row found,
// the rows are rebuilt once; a second miss ends the walk rather than looping. `out` is written
// only together with a record.
const snmpPortRecord *nextPortInOidOrder(int count, const OIDC_T *instance, OIDC_T out[2]) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const PortRow *row = portRowAfter(count, instance, attempt > 0);
        if (row == nullptr) return nullptr;
        if (const snmpPortRecord *r = snmpPorts.getSysPort(row->sysPort)) {
            std::copy(row->instance, row->instance + 2, out);
            return r;
        }
    }
    return nullptr;
}

// Takes host names as well as dotted addresses. One letter or hyphen makes the text a name, for
// which the checks on its characters, its start and doubled dots are enough; whether it resolves
// is not looked at.
int ip_is_valid(const char *text) {
    if (text == nullptr || text[0] == 0 || text[0] == '-' || text[0] == '.') return 0;
    bool name = false;
    int dots = 0;
    for (const char *c = text; *c; ++c) {
        bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '.' && *c != '-') return 0;
        if (*c == '.' && c[1] == '.') return 0;
        if (letter || *c == '-') name = true;
        dots += *c == '.';
    }
    if (name) return 1;
    // inet_addr also takes shorter forms, such as 1.2.3, so the three dots are demanded before it
    // is called.
    if (dots != 3) return 0;
    uint32_t a = vx::inet_addr(text);
    return a != vx::INADDR_NONE_ && a >= 1 && a <= 0xDFFFFFFFu ? 1 : 0;
}

// ---- method routines ----------------------------------------------------------------------------
namespace {

bool scalarInstance(int compc, const OIDC_T *compl_) {
    return compc == 1 && compl_[0] == 0;
}

// Next of a scalar group whose get is get: .0 with its value when no instance is given.
void scalarNext(OIDC_T column, int compc, SNMP_PKT *pkt, SNMP_VB *vb, SNMP_METHOD get) {
    for (; vb != nullptr; vb = vb->next) {
        if (compc != 0) {
            snmpVbNoNext(vb);
            continue;
        }
        constexpr OIDC_T zero = 0;
        snmpVbInstance(vb, 1, &zero);
        get(column, 1, &zero, pkt, vb);
    }
}

// Get and next of a port table whose column values the routine value gives; value answers false
// when a service it reads failed (a get answers genErr, a walk passes the column).
using PortValue = bool (*)(OIDC_T column, const snmpPortRecord *r, SNMP_VB *vb);

void portEntryGet(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_VB *vb, PortValue value) {
    // The bindings of one call share the instance, so the port is looked up once for the list.
    const snmpPortRecord *r = lookupPort(compc, compl_);
    for (; vb != nullptr; vb = vb->next) {
        if (r == nullptr)
            snmpVbError(vb, NO_SUCH_NAME);
        else if (!value(column, r, vb))
            snmpVbError(vb, GEN_ERR);
    }
}

void portEntryNext(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_VB *vb, PortValue value) {
    OIDC_T inst[2];
    // As in the get, one row serves the whole list; `inst` becomes the instance that the answers
    // carry.
    const snmpPortRecord *r = nextPortInOidOrder(compc, compl_, inst);
    for (; vb != nullptr; vb = vb->next) {
        if (r == nullptr) {
            snmpVbNoNext(vb);
            continue;
        }
        snmpVbInstance(vb, 2, inst);
        // A value that cannot be read is answered as the end of the column, so one failing port
        // does not end a walk with an error.
        if (!value(column, r, vb)) snmpVbNoNext(vb);
    }
}

void mibCustomeVersion_get(OIDC_T, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        if (!scalarInstance(compc, compl_))
            snmpVbError(vb, NO_SUCH_NAME);
        else
            snmpVbInt(vb, mibCustomVersion);
    }
}
void mibCustomeVersion_next(OIDC_T column, int compc, const OIDC_T *, SNMP_PKT *pkt, SNMP_VB *vb) {
    scalarNext(column, compc, pkt, vb, mibCustomeVersion_get);
}

// -- port information --
constexpr const char *portSpeedStrings[] = {"<AUTO>", "<1 FULL>", "<10 FULL>"};

// The port's speed in Mb/s: the link's when up, else the configured one; false when the port
// module cannot say.
bool portSpeedMbps(const snmpPortRecord *r, int *mbps) {
    int up = 0;
    *mbps = 0;
    if (snmpPorts.linkUp(r->unit, r->port, &up) != 0) return false;
    if (up) return snmpPorts.speed(r->unit, r->port, mbps) == 0;
    // When no configured speed can be had, *mbps stays 0, which the callers report as 0 or
    // "<AUTO>"; it is not treated as a failure.
    uint32_t configured = 0;
    if (config_param_port_get(CONFIG_PARAM_SPEED, static_cast<uint32_t>(r->sys_port), &configured))
        *mbps = static_cast<int>(configured);
    return true;
}

// The management ports are settled first, whatever the rest of the chassis has. In the pair bays
// the numbers agree with what sysPortOf maps: 12 for blade ports, 2 for the pair and 14 for
// external ones.
int32_t chassisValue(int p) {
    if (p == 15 || p == 16) return chassis_type == CHASSIS_ZQ_S ? 1 : 2;
    switch (chassis_type) {
        case CHASSIS_ZQ:
        case CHASSIS_ZQ_H:
            return 14;
        case CHASSIS_ZQ_T:
            return 8;
        case CHASSIS_ZQ_HT:
            return 12;
        case CHASSIS_ZQ_S:
            if (!zqsPairBays()) return 6;
            return p == 7 || p == 14 ? 2 : p >= 17 ? 14 : 12;
        default:
            return 0;
    }
}

// Puts the current speed first and, for external ports, the other choices after it: at 1000 Mb/s
// the text is "<10 FULL><AUTO><1 FULL><END>". Ports up to 16 have a fixed speed, so theirs is the
// only one listed and the hardware is not asked.
bool speedsText(const snmpPortRecord *r, char *out, size_t size) {
    int p = r->sys_port;
    int current = 2;
    if (p >= 15 && p <= 16) current = 1;
    if (p >= 17) {
        int mbps = 0;
        if (!portSpeedMbps(r, &mbps)) return false;
        current = mbps == 100 ? 1 : mbps == 1000 ? 2 : 0;
    }
    std::snprintf(out, size, "%s", portSpeedStrings[current]);
    if (p >= 17)
        for (int i = 0; i < 3; ++i)
            if (i != current) std::strncat(out, portSpeedStrings[i], size - std::strlen(out) - 1);
    // The -1 leaves room for the terminator that strncat adds beyond the count it is given.
    std::strncat(out, "<END>", size - std::strlen(out) - 1);
    return true;
}

// Serves both get and next. Returning false leaves the answer to the caller, which makes it an
// error or the end of the column.
bool portInformationValue(OIDC_T column, const snmpPortRecord *r, SNMP_VB *vb) {
    int p = r->sys_port;
    OIDC_T inst[2];
    // Worked out from the port rather than taken from the request, so columns 1 and 2 always agree
    // with the row found.
    portInstance(p, inst);
    switch (column) {
        case 1:
            snmpVbInt(vb, static_cast<int32_t>(inst[0]));
            break;
        case 2:
            snmpVbInt(vb, static_cast<int32_t>(inst[1]));
            break;
        case 3: {
            int up = 0;
            if (snmpPorts.linkUp(r->unit, r->port, &up) != 0) return false;
            snmpVbInt(vb, up ? 1 : 0);
            break;
        }
        case 4: {
            // Labels are indexed from 0 and ports from 1. The bounded length keeps the read inside
            // the slot.
            const char *label = portModuleLabels[p - 1];
            snmpVbString(vb, label, static_cast<int>(strnlen(label, SNMP_PORT_LABEL_SIZE)));
            break;
        }
        case 5: {
            int mbps = 0;
            if (!portSpeedMbps(r, &mbps)) return false;
            // Uses the same codes that the set accepts: 100 Mb/s reads as 1, 1000 as 10 and any
            // other speed, including an unset one, as 0.
            snmpVbInt(vb, mbps == 100 ? 1 : mbps == 1000 ? 10 : 0);
            break;
        }
        case 6:
            snmpVbInt(vb, 0);
            break;
        case 7:
            snmpVbInt(vb, 16);
            break;
        case 8:
            snmpVbInt(vb, chassisValue(p));
            break;
        case 9: {
            char text[64];
            if (!speedsText(r, text, sizeof text)) return false;
            snmpVbString(vb, text, static_cast<int>(std::strlen(text)));
            break;
        }
        default:
            return false;
    }
    return true;
}

void portInformationEntry_get(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *,
                              SNMP_VB *vb) {
    portEntryGet(column, compc, compl_, vb, portInformationValue);
}

void portInformationEntry_next(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *,
                               SNMP_VB *vb) {
    portEntryNext(column, compc, compl_, vb, portInformationValue);
}

// Only judges the values and changes nothing. portInformationEntry_set relies on it for the length
// of a label.
void portInformationEntry_test(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *,
                               SNMP_VB *vb) {
    const snmpPortRecord *r = lookupPort(compc, compl_);
    for (; vb != nullptr; vb = vb->next) {
        if (r == nullptr) {
            snmpVbError(vb, NO_SUCH_NAME);
            return;
        }
        int32_t v = vb->intValue;
        switch (column) {
            case 3:
            case 5:
                // Only external ports, those from 17 up, can be switched or have their speed set,
                // and not while they are disabled as a whole.
                if (r->sys_port <= 16 || externalPortsDisabled) {
                    snmpVbError(vb, GEN_ERR);
                    return;
                }
                if (column == 3 ? (v != 0 && v != 1) : (v != 0 && v != 1 && v != 10)) {
                    snmpVbError(vb, WRONG_VALUE);
                    return;
                }
                snmpVbOk(vb);
                break;
            case 4:
                // At most 63 characters, so that the slot keeps a zero at its end.
                if (vb->strLen >= SNMP_PORT_LABEL_SIZE) {
                    snmpVbError(vb, WRONG_LENGTH);
                    return;
                }
                snmpVbOk(vb);
                break;
            default:
                snmpVbError(vb, GEN_ERR);
                return;
        }
    }
}

void portInformationEntry_set(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *,
                              SNMP_VB *vb) {
    const snmpPortRecord *r = lookupPort(compc, compl_);
    for (; vb != nullptr; vb = vb->next) {
        // The test routine answers NO_SUCH_NAME for such an instance; a port that is missing at
        // this stage is a failed commit.
        if (r == nullptr) {
            snmpVbError(vb, COMMIT_FAILED);
            return;
        }
        uint32_t p = static_cast<uint32_t>(r->sys_port);
        bool ok = true;
        switch (column) {
            case 3:
                ok = config_param_port_set(CONFIG_PARAM_SHUTDOWN, p, vb->intValue) != 0;
                break;
            case 5: {
                int v = vb->intValue;
                // The && keeps the speed as it was when the duplex setting is refused. If the
                // speed is refused after that, the new duplex setting stays.
                ok = config_param_port_set(CONFIG_PARAM_DUPLEX, p, 1) != 0 &&
                     config_param_port_set(CONFIG_PARAM_SPEED, p,
                                           v == 1    ? 100
                                           : v == 10 ? 1000
                                                     : 0) != 0;
                break;
            }
            case 4: {
                char *label = portModuleLabels[p - 1];
                // Clearing the slot first both removes a longer old label and supplies the
                // terminator, as the test routine let through no more than 63 bytes.
                std::memset(label, 0, SNMP_PORT_LABEL_SIZE);
                if (vb->strLen > 0) std::memcpy(label, vb->str, static_cast<size_t>(vb->strLen));
                break;
            }
            default:
                ok = false;
                break;
        }
        if (!ok) {
            snmpVbError(vb, COMMIT_FAILED);
            return;
        }
        snmpVbOk(vb);
    }
}

// -- firmware information --
void fwInformationValue(OIDC_T column, OIDC_T index, SNMP_VB *vb) {
    if (column == 1) {
        snmpVbInt(vb, static_cast<int32_t>(index));
        return;
    }
    // Index 1 is the boot image (s is 0); indexes 2 and 3 are the application images 1 and 2.
    int s = static_cast<int>(index) - 1;
    uint8_t selector = 0;
    nvramGetImage(&selector);
    // The VPD record follows the image's role, not its number: record 1 belongs to the selected
    // image and record 2 to the other. With selector 2, index 3 reads record 1 and index 2 reads
    // record 2.
    const int record = s == 0 ? 0 : s == selector ? 1 : 2;
    uint8_t rec[VPD_CODE_LEVEL_SIZE];
    if (!vpdCodeLevelRead(record, rec)) {
        snmpVbError(vb, GEN_ERR);
        return;
    }
    char version[32];
    getImageVersionString(s, version);
    // The fields in the record have fixed places and lengths and need no terminator, so each is
    // copied out before it is printed as text.
    auto text = [&](int from, int len) {
        return std::string(reinterpret_cast<const char *>(rec) + from, static_cast<size_t>(len));
    };
    // The running image is tested first, so one that is both running and selected reads "Active".
    // "Next boot" appears once the selector differs from the value that snmpPreInit stored in
    // currentImage.
    const char *status = s == currentImage ? "Active"
                         : s == selector   ? "Next boot"
                         : s != 0          ? "Backup"
                                           : "Active";
    char buf[256];
    int n = std::snprintf(buf, sizeof buf,
                          "Image-Name: %s\n,Version: %s\n,BuildID: %s\n,Rel-Date: %s\n"
                          ",Revision: %s\n,Type: %s\n,Status: %s\n,Other-Info: %s\n",
                          s != 0 ? "YRN VEXL OS" : "YRN VEXL BOOT", version, text(4, 10).c_str(),
                          text(26, 10).c_str(), text(0, 4).c_str(),
                          s != 0 ? "Application" : "Boot Rom", status, "None");
    // snprintf returns the length the full text would have had, or a negative number. With n held
    // to 0 to 255, the n + 1 bytes sent never reach past the buffer.
    if (n < 0) n = 0;
    if (n > static_cast<int>(sizeof buf) - 1) n = sizeof buf - 1;
    snmpVbString(vb, buf, n + 1);  // with its terminator
}

void fwInformationEntry_get(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *,
                            SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        // The number of parts is tested before the first one is read.
        if (compc != 1 || compl_[0] < 1 || compl_[0] > static_cast<OIDC_T>(imageCnt))
            snmpVbError(vb, NO_SUCH_NAME);
        else
            fwInformationValue(column, compl_[0], vb);
    }
}

void fwInformationEntry_next(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *,
                             SNMP_VB *vb) {
    // 0 stands for no further row, as real indexes begin at 1. With imageCnt at 3, an empty
    // instance gives 1, index 2 gives 3, and 3 gives 0.
    OIDC_T index = compc == 0 ? 1 : compl_[0] >= static_cast<OIDC_T>(imageCnt) ? 0 : compl_[0] + 1;
    for (; vb != nullptr; vb = vb->next) {
        if (index == 0) {
            snmpVbNoNext(vb);
            continue;
        }
        snmpVbInstance(vb, 1, &index);
        fwInformationValue(column, index, vb);
    }
}

// -- firmware commands --
constexpr uint32_t kProgressImage = 3145728;  // a 3 MB image is 100 %

void firmwareCmd_get(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        if (!scalarInstance(compc, compl_)) {
            snmpVbError(vb, NO_SUCH_NAME);
            continue;
        }
        switch (column) {
            case 1:
                snmpVbString(vb, imageFileName, static_cast<int>(strnlen(imageFileName, 128)));
                break;
            case 2:
                snmpVbString(vb, serverHostName, static_cast<int>(strnlen(serverHostName, 128)));
                break;
            case 3:
                snmpVbInt(vb, imageCnt);
                break;
            case 4:
                snmpVbInt(vb, imageNum + 1);
                break;
            case 5:
                snmpVbInt(vb, 0);
                break;
            case 6: {
                // Read into a local once, so that the test for 0 and the percentage use the same
                // number.
                int received = size;
                int32_t progress;
                // Half of the 3 MB, 1572864 bytes, gives 50. The product is made in 64 bits
                // because in 32 it would overflow above 21474836 bytes. With nothing received the
                // value tells the outcome instead: 0, 101 or 201.
                if (received != 0)  // a percentage even past 3 MB, below the outcome codes
                    progress = static_cast<int32_t>(
                        std::min<int64_t>(int64_t(received) * 100 / kProgressImage, 100));
                else
                    progress = operationStatus == 0 ? 0 : operationStatus == 1 ? 101 : 201;
                snmpVbInt(vb, progress);
                break;
            }
            case 7: {
                int s = operationStatus;
                // The range test protects the table of texts; a status outside it reads as an
                // empty string.
                const char *t = s >= 0 && s <= 10 ? operationStatusStrings[s] : "";
                snmpVbString(vb, t, static_cast<int>(std::strlen(t)));
                break;
            }
            case 8: {
                uint8_t selector = 0;
                nvramGetImage(&selector);
                snmpVbInt(vb, selector);
                break;
            }
            default:
                snmpVbError(vb, GEN_ERR);
                break;
        }
    }
}

void firmwareCmd_next(OIDC_T column, int compc, const OIDC_T *, SNMP_PKT *pkt, SNMP_VB *vb) {
    scalarNext(column, compc, pkt, vb, firmwareCmd_get);
}

// The text of a string binding, terminated, in a buffer of 128 bytes.
void bindingText(const SNMP_VB *vb, char out[128]) {
    std::memset(out, 0, 128);
    if (vb->strLen > 0 && vb->strLen < 128)
        std::memcpy(out, vb->str, static_cast<size_t>(vb->strLen));
}

void firmwareCmd_test(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        if (!scalarInstance(compc, compl_)) {
            snmpVbError(vb, NO_SUCH_NAME);
            return;
        }
        int32_t v = vb->intValue;
        int status = NO_ERROR;
        switch (column) {
            case 1:
                if (vb->strLen >= 128) status = WRONG_LENGTH;
                break;
            case 2: {
                char text[128];
                bindingText(vb, text);
                // bindingText leaves an over-long name empty, which ip_is_valid refuses; testing
                // the length first gives the answer that names the real cause.
                if (vb->strLen >= 128)
                    status = WRONG_LENGTH;
                else if (!ip_is_valid(text))
                    status = WRONG_VALUE;
                break;
            }
            case 4:
                if (v < 1 || v > imageCnt) status = WRONG_VALUE;
                break;
            case 5:
                // A start is accepted only when both names are already stored, so they have to be
                // set before it. 0 is accepted at all times and starts nothing.
                if (!(v == 0 || (v == 1 && serverHostName[0] != 0 && imageFileName[0] != 0)))
                    status = WRONG_VALUE;
                break;
            case 8:
                // Index 1, the boot image, cannot be chosen for the next boot, whereas column 4
                // accepts it as the target of a transfer.
                if (v < 2 || v > imageCnt) status = WRONG_VALUE;
                break;
            default:
                status = GEN_ERR;
                break;
        }
        if (status != NO_ERROR) {
            snmpVbError(vb, status);
            return;
        }
        snmpVbOk(vb);
    }
}

void firmwareCmd_set(OIDC_T column, int, const OIDC_T *, SNMP_PKT *, SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        int status = NO_ERROR;
        switch (column) {
            case 1:
                bindingText(vb, imageFileName);
                break;
            case 2:
                bindingText(vb, serverHostName);
                break;
            case 4:
                imageNum = vb->intValue - 1;
                break;
            case 5:
                if (vb->intValue == 1) {
                    int queued = snmp_getImage(serverHostName, imageFileName, imageNum);
                    // The three inputs go back to their initial state whether or not the request
                    // was accepted, so a retry has to set both names again; until then the test
                    // refuses to start.
                    std::memset(serverHostName, 0, sizeof serverHostName);
                    std::memset(imageFileName, 0, sizeof imageFileName);
                    imageNum = 1;
                    if (queued != 0) status = COMMIT_FAILED;
                } else if (vb->intValue != 0) {
                    status = WRONG_VALUE;
                }
                break;
            case 8: {
                char word0[] = "image";
                char word1[] = "1";
                // The set counts the boot image as 1, the console command does not: value 2
                // becomes "1" and value 3 becomes "2".
                word1[0] = vb->intValue == 2 ? '1' : '2';
                // Calls the console command's handler with the words a user would type, in
                // writable arrays because it takes char pointers.
                char *argv[] = {word0, word1, nullptr};
                if (diagNVRAM_image(2, argv) == FAILED) status = COMMIT_FAILED;
                break;
            }
            default:
                status = COMMIT_FAILED;
                break;
        }
        if (status != NO_ERROR) {
            snmpVbError(vb, status);
            return;
        }
        snmpVbOk(vb);
    }
}

// -- configuration and statistics --
void zeroScalar_get(OIDC_T, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        if (!scalarInstance(compc, compl_))
            snmpVbError(vb, NO_SUCH_NAME);
        else
            snmpVbInt(vb, 0);
    }
}
void zeroScalar_next(OIDC_T column, int compc, const OIDC_T *, SNMP_PKT *pkt, SNMP_VB *vb) {
    scalarNext(column, compc, pkt, vb, zeroScalar_get);
}
// 0 is accepted along with 1, and the set routines then do nothing, so writing back a value just
// read has no effect.
void zeroScalar_test(OIDC_T, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        if (!scalarInstance(compc, compl_)) {
            snmpVbError(vb, NO_SUCH_NAME);
            return;
        }
        if (vb->intValue != 0 && vb->intValue != 1) {
            snmpVbError(vb, WRONG_VALUE);
            return;
        }
        snmpVbOk(vb);
    }
}

// Set 1 resets the configuration to the factory's; a save to flash that fails is commitFailed.
void config_set(OIDC_T, int, const OIDC_T *, SNMP_PKT *, SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        // The reset is called only for 1; for 0 the && stops before it and the binding is simply
        // confirmed.
        if (vb->intValue == 1 && config_to_factory_default() == 0) {
            snmpVbError(vb, COMMIT_FAILED);
            return;
        }
        snmpVbOk(vb);
    }
}

// Set 1 zeroes the link-change counts and the chip counters of every port; the first failed call
// ends the clear with commitFailed.
void statistics_set(OIDC_T, int, const OIDC_T *, SNMP_PKT *, SNMP_VB *vb) {
    for (; vb != nullptr; vb = vb->next) {
        bool ok = true;
        if (vb->intValue == 1) {
            // The link-change counts are reset for every number up to the limit, the chip counters
            // only for ports that have a record, since that gives the unit and port. What was
            // cleared before a failure stays cleared.
            int ports = snmpPorts.maxPorts();
            for (int p = 1; p <= ports && ok; ++p) ok = snmpPorts.linkChangeReset(p) == 0;
            for (int p = 1; p <= ports && ok; ++p)
                if (const snmpPortRecord *r = snmpPorts.getSysPort(p))
                    ok = snmpPorts.statsClear(r->unit, r->port) == 0;
        }
        if (!ok) {
            snmpVbError(vb, COMMIT_FAILED);
            return;
        }
        snmpVbOk(vb);
    }
}

// -- port statistics --
// The low 32 bits of the sum of the named counters; false when one cannot be read.
bool counterSum(const snmpPortRecord *r, std::initializer_list<const char *> names, int32_t *out) {
    uint32_t sum = 0;
    for (const char *name : names) {
        uint64_t v = 0;
        if (snmpPorts.counter(r->unit, r->port, name, &v) != 0) return false;
        // Each counter is cut to 32 bits and the sum wraps like a 32-bit counter, which is defined
        // for unsigned numbers: 0xFFFFFFFF and 2 give 1.
        sum += static_cast<uint32_t>(v);
    }
    *out = static_cast<int32_t>(sum);
    return true;
}

// Serves both get and next. The value is collected in `v` and put in the binding only when every
// read it needs has succeeded.
bool portStatisticsValue(OIDC_T column, const snmpPortRecord *r, SNMP_VB *vb) {
    OIDC_T inst[2];
    portInstance(r->sys_port, inst);
    int32_t v = 0;
    bool ok = true;
    switch (column) {
        case 1:
        case 2:
            v = static_cast<int32_t>(inst[column - 1]);
            break;
        case 3: {
            int changes = 0;
            ok = snmpPorts.linkChangeGet(r->sys_port, &changes) == 0;
            v = changes;
            break;
        }
        case 4:
            ok = counterSum(r, {"GRPKT"}, &v);
            break;
        case 5:
            ok = counterSum(r, {"GTPKT"}, &v);
            break;
        case 6:
        case 7: {
            int pps = 0;
            // Columns 6 and 7 differ only in the direction they ask for, 1 and 2.
            ok = snmpPorts.pktPerSec(r->sys_port, column == 6 ? 1 : 2, &pps) == 0;
            v = pps < 0 ? 0 : pps;
            break;
        }
        case 8:
            // Column 8 sums the same five counters as column 9 and adds RDBGC0, so a counter added
            // to one list probably concerns the other too.
            ok = counterSum(r, {"GRFCS", "GRFRG", "GROVR", "RDBGC0", "GRJBR", "GRUND"}, &v);
            break;
        case 9:
            ok = counterSum(r, {"GRFCS", "GRFRG", "GROVR", "GRJBR", "GRUND"}, &v);
            break;
        default:
            ok = false;
            break;
    }
    if (ok) snmpVbInt(vb, v);
    return ok;
}

void portStatisticsEntry_get(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *,
                             SNMP_VB *vb) {
    portEntryGet(column, compc, compl_, vb, portStatisticsValue);
}

void portStatisticsEntry_next(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *,
                              SNMP_VB *vb) {
    portEntryNext(column, compc, compl_, vb, portStatisticsValue);
}

// Every group's next routine answers in OID order (the port tables through their kept rows).
constexpr SNMP_GROUP kVersion = {mibCustomeVersion_get, mibCustomeVersion_next, nullptr, nullptr,
                                 true};
constexpr SNMP_GROUP kPortInformation = {portInformationEntry_get, portInformationEntry_next,
                                         portInformationEntry_test, portInformationEntry_set, true};
// Has no test or set routine, which agrees with its leaves being read-only in snmpPrivateMib; the
// same goes for the version and the port statistics.
constexpr SNMP_GROUP kFwInformation = {fwInformationEntry_get, fwInformationEntry_next, nullptr,
                                       nullptr, true};
constexpr SNMP_GROUP kFirmwareCmd = {firmwareCmd_get, firmwareCmd_next, firmwareCmd_test,
                                     firmwareCmd_set, true};
// Shares its get, next and test routines with kStatistics; only the set routine decides which
// action a 1 starts.
constexpr SNMP_GROUP kConfig = {zeroScalar_get, zeroScalar_next, zeroScalar_test, config_set, true};
constexpr SNMP_GROUP kStatistics = {zeroScalar_get, zeroScalar_next, zeroScalar_test,
                                    statistics_set, true};
constexpr SNMP_GROUP kPortStatistics = {portStatisticsEntry_get, portStatisticsEntry_next, nullptr,
                                        nullptr, true};

// Nine parts. The length given with each leaf counts them as well: five more make the 14 of
// portInfo, four more the 13 of fwCmd. A wrong length would cut the OID short or extend it.
#define R 1, 3, 6, 1, 4, 1, 32473, 6, 215
constexpr uint8_t RO = SNMP_READ_ONLY, RW = SNMP_READ_WRITE;

// The column goes in twice, as the last part of the OID and as the number by which the routines
// choose the value.
constexpr SNMP_LEAF portInfo(OIDC_T c, uint8_t type, uint8_t access) {
    return {{R, 2, 1, 1, 1, c}, 14, type, access, &kPortInformation, c};
}
constexpr SNMP_LEAF portStats(OIDC_T c) {
    return {{R, 5, 2, 1, 1, c}, 14, VT_NUMBER, RO, &kPortStatistics, c};
}
constexpr SNMP_LEAF fwCmd(OIDC_T c, uint8_t type, uint8_t access) {
    return {{R, 3, 1, 2, c}, 13, type, access, &kFirmwareCmd, c};
}

}  // namespace

// The leaves stand in ascending OID order, and a new one belongs at its sorted place. Its access
// must suit its group: a writable leaf needs a group with test and set routines.
const SNMP_LEAF snmpPrivateMib[] = {
    {{R, 1, 1, 1}, 12, VT_NUMBER, RO, &kVersion, 1},
    portInfo(1, VT_NUMBER, RO),
    portInfo(2, VT_NUMBER, RO),
    portInfo(3, VT_NUMBER, RW),
    portInfo(4, VT_STRING, RW),
    portInfo(5, VT_NUMBER, RW),
    portInfo(6, VT_NUMBER, RO),
    portInfo(7, VT_NUMBER, RO),
    portInfo(8, VT_NUMBER, RO),
    portInfo(9, VT_STRING, RO),
    {{R, 3, 1, 1, 1, 1}, 14, VT_NUMBER, RO, &kFwInformation, 1},
    {{R, 3, 1, 1, 1, 2}, 14, VT_STRING, RO, &kFwInformation, 2},
    fwCmd(1, VT_STRING, RW),
    fwCmd(2, VT_STRING, RW),
    fwCmd(3, VT_NUMBER, RO),
    fwCmd(4, VT_NUMBER, RW),
    fwCmd(5, VT_NUMBER, RW),
    fwCmd(6, VT_NUMBER, RO),
    fwCmd(7, VT_STRING, RO),
    fwCmd(8, VT_NUMBER, RW),
    {{R, 4, 1}, 11, VT_NUMBER, RW, &kConfig, 1},
    {{R, 5, 1}, 11, VT_NUMBER, RW, &kStatistics, 1},
    portStats(1),
    portStats(2),
    portStats(3),
    portStats(4),
    portStats(5),
    portStats(6),
    portStats(7),
    portStats(8),
    portStats(9),
};
// Derived from the table, so adding a leaf needs no change here.
const int snmpPrivateMibSize = sizeof snmpPrivateMib / sizeof snmpPrivateMib[0];
#undef R
