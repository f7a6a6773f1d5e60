// The port lookups over the board's map, the chassis's system ports, the port texts and the port
// arguments of console commands. Every lookup considers only valid records whose system port the
// chassis and bay have; the first match in map order wins.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/board/vpd.h"
#include "diag/core/result.h"
#include "diag/ports/portMap.h"
#include "diag/switch/phyIdent.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/regTools.h"
#include "soc/phy/phy.h"

diagPortRec *thePortMap = nullptr;
uint8_t portMapReady = 0;

namespace {

constexpr int kSysPorts = 30;

bool considered(const diagPortRec &p) {
    return p.valid && is_port_valid(p.sys_port);
}

// Calls f on every considered record in map order until it returns true; that record, or null.
template <typename F>
diagPortRec *findPort(F f) {
    // Without a map every lookup finds nothing instead of failing. A callback that always returns
    // false turns the search into a visit of all considered records, which getPortsFromArgs relies
    // on.
    if (thePortMap == nullptr) return nullptr;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
        if (considered(*p) && f(*p)) return p;
    return nullptr;
}

bool inRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

char digitOrBlank(int v) {
    return v >= 0 && v <= 9 ? char('0' + v) : ' ';
}

}  // namespace

int is_port_valid(int sys_port) {
    const int p = sys_port;
    switch (chassis_type) {
        // Chassis type 0 accepts any number, even one outside 1 to 30, so it filters nothing. An
        // unknown type accepts none.
        case 0:
            return 1;
        case CHASSIS_ZQ:
        case CHASSIS_ZQ_H:
            return inRange(p, 1, 30);
        case CHASSIS_ZQ_T:
            return inRange(p, 1, 8) || inRange(p, 15, 24);
        case CHASSIS_ZQ_HT:
            return inRange(p, 1, 12) || inRange(p, 15, 28);
        case CHASSIS_ZQ_S:
            // The bay decides which numbers exist. In bay 3, for example, 6, 15 and 17 are
            // accepted, while 7, 16 and 23 are not. A bay other than 1 to 4 accepts every number.
            switch (bayno) {
                case 1:
                case 2:
                    return inRange(p, 1, 15) || inRange(p, 17, 30);
                case 3:
                    return inRange(p, 1, 6) || p == 15 || inRange(p, 17, 22);
                case 4:
                    return inRange(p, 1, 6) || p == 15 || inRange(p, 24, 29);
                default:
                    return 1;
            }
        default:
            return 0;
    }
}

int maxPorts() {
    return kSysPorts;
}

const char *portTypeName(int type) {
    return type >= 0 && type < DIAG_PORT_TYPES ? diagPortConf[type].name : "Error";
}

diagPortRec *getSysPort(int sys_port) {
    return findPort([&](const diagPortRec &p) { return p.sys_port == sys_port; });
}

diagPortRec *getDSWUnitPort(int unit, int port) {
    return findPort([&](const diagPortRec &p) { return p.dsw_unit == unit && p.dsw_port == port; });
}

diagPortRec *getNthPortOfType(int n, int type) {
    // Bay 4 of the ZQ-S chassis holds blade ports 8 to 14 of the other bays' numbering and
    // external ports 1 to 7 of theirs: the numbers of those two types name the ports so.
    if (chassis_type == CHASSIS_ZQ_S && bayno == 4 && n >= 1) {
        // In that bay, SerDes port 8 becomes 8 - 7 = 1 and external port 1 becomes 1 + 7 = 8, the
        // numbers then compared with num_port.
        if (type == DIAG_PORT_SRDS)
            n -= 7;
        else if (type == DIAG_PORT_EXTN)
            n += 7;
    }
    diagPortRec *found = findPort([&](const diagPortRec &p) {
        if (n == -1) return type == DIAG_ALL_TYPES || p.type == type;
        return type == DIAG_ALL_TYPES ? p.sys_port == n : p.type == type && p.num_port == n;
    });
    // The message is printed here, so a caller only has to test for null.
    if (found == nullptr && type == DIAG_ALL_TYPES)
        diagTextf("Error : system port # %d does not exist\n", n);
    else if (found == nullptr)
        diagTextf("Error : NO %s port # %d\n", portTypeName(type), n);
    return found;
}

int getPortTypeFromArg(const char *text) {
    char c = text != nullptr ? text[0] : 0;
    // Letters are not unique: "s" stands for both SerDes and Server, and "m" for three types. The
    // first considered port in the map that has the letter decides, so the answer depends on the
    // board and a type without a port there is not found.
    diagPortRec *p = findPort([&](const diagPortRec &r) {
        const char *letters = r.type < DIAG_PORT_TYPES ? diagPortConf[r.type].letters : "";
        // The test for 0 is needed because strchr also finds the terminating zero, so an empty
        // word would otherwise match the first port.
        return c != 0 && std::strchr(letters, c) != nullptr;
    });
    if (p == nullptr) {
        diagTextf("Error : NO port type '%c'\n", c);
        return DIAG_PORT_NONE;
    }
    return p->type;
}

// Works in three passes over the considered records: clear the old selection, mark what the words
// name, then count the marks. The selection lives in the shared map, so a later call replaces it.
int getPortsFromArgs(int argc, char **argv, int type) {
    findPort([](diagPortRec &p) {
        p.selected = 0;
        return false;
    });
    auto selectType = [](int t) {
        findPort([t](diagPortRec &p) {
            if (t == DIAG_ALL_TYPES || p.type == t) p.selected = 1;
            return false;
        });
    };
    // No port word, or a first word starting with an asterisk, selects every port of the type; any
    // words after the asterisk are not read.
    if (argc < 2 || argv[1][0] == '*') {
        selectType(type);
    } else {
        for (int i = 1; i < argc; ++i) {
            const char *word = argv[i];
            // Only a leading digit makes a number, and strtol stops at the first other character,
            // so "12x" selects port 12. A number that names no port prints its error and the
            // remaining words are still handled.
            if (word[0] >= '0' && word[0] <= '9') {
                if (diagPortRec *p = getNthPortOfType(int(std::strtol(word, nullptr, 10)), type))
                    p->selected = 1;
            } else if (type == DIAG_ALL_TYPES) {
                int t = getPortTypeFromArg(word);
                if (t != DIAG_PORT_NONE) selectType(t);
            }
        }
    }
    // Counting marks instead of words makes "3 3" count as one port.
    int count = 0;
    findPort([&](const diagPortRec &p) {
        count += p.selected;
        return false;
    });
    return count;
}

const char *port2info(const diagPortRec *p, bool withSysPort, const char *suffix, int buffer) {
    static char port2infoBuf[2][128];
    // The text stays good until the next call with the same index. Two ports in one print
    // therefore need indexes 0 and 1; the mask keeps any other index inside the array.
    char *out = port2infoBuf[buffer & 1];
    bool hasSuffix = suffix != nullptr && suffix[0] != 0;
    const char *gap = hasSuffix ? " " : "";
    const char *tail = hasSuffix ? suffix : "";
    if (p == nullptr) {
        std::snprintf(out, 128,
                      withSysPort ? "-- <Null Port>          %s%s" : " <Null Port>          %s%s",
                      gap, tail);
        return out;
    }
    int modid = p->dev >= 0 && p->dev < DIAG_DEV_ROWS ? diagDevice[p->dev].modid : DIAG_NO_UNIT;
    const char *name = p->name != nullptr ? p->name : "";
    // The brackets hold module id, unit and chip port. The first two have one column each, so a
    // value outside 0 to 9, such as 255 for not mapped, shows as a blank and the columns stay
    // aligned.
    if (withSysPort)
        std::snprintf(out, 128, "%2d %10s %2d (%c/%c/%2d)%s%s", p->sys_port, name, p->num_port,
                      digitOrBlank(modid), digitOrBlank(p->dsw_unit), p->dsw_port, gap, tail);
    else
        std::snprintf(out, 128, "%10s %2d (%c/%c/%2d)%s%s", name, p->num_port, digitOrBlank(modid),
                      digitOrBlank(p->dsw_unit), p->dsw_port, gap, tail);
    return out;
}

const char *port2name(const diagPortRec *p, int buffer) {
    static char port2nameBuf[2][64];
    char *out = port2nameBuf[buffer & 1];
    if (p == nullptr)
        std::snprintf(out, 64, "%13s", " <NULL PORT> ");
    else
        std::snprintf(out, 64, "%10s %2d", p->name != nullptr ? p->name : "", p->num_port);
    return out;
}

const char *speed2text(int code) {
    static char speed2textBuf[16];
    switch (code) {
        case 10:
            return "10Mb";
        case 100:
            return "100Mb";
        case 1000:
            return "1Gb";
        case 10000:
            return "10Gb";
        // The question mark shows a negative, autonegotiated code: -1000 gives "?1Gb" and 1000
        // gives "1Gb".
        case -10:
            return "?10Mb";
        case -100:
            return "?100Mb";
        case -1000:
            return "?1Gb";
        case -10000:
            return "?10Gb";
        case DIAG_SPEED_DEFAULT:
            return "Default";
        case DIAG_SPEED_UNCH:
        case 65535:
            return "NONE";
        default:
            // Other codes share this one buffer, so the next such call overwrites the text.
            // Sixteen bytes hold any 32-bit number with its sign.
            std::snprintf(speed2textBuf, sizeof speed2textBuf, "%d", code);
            return speed2textBuf;
    }
}

int diagPortCheck(const diagPortRec *p) {
    if (p == nullptr) return 0;
    int link = 0;
    // A failed query counts as no link.
    return diagDSW_port_link_get(p->dsw_unit, p->dsw_port, &link) == PASSED && link ? 1 : 0;
}

// The record must not be null, as it is read at once.
bool diagPortPhyAnswers(const diagPortRec *p) {
    const int unit = p->dsw_unit, port = p->dsw_port;
    const int addr = diag_ext_phy(unit, port) != 0 ? soc_phy_addr_of_port(unit, port)
                                                   : soc_phy_addr_int_of_port(unit, port);
    uint16_t pid[2] = {0xFFFF, 0xFFFF};
    // A negative address has to be refused before the cast, which would turn -1 into 255. The
    // identifier words start as all ones, and one differing word is enough to count as an answer.
    if (addr < 0 || diag_phy_id(unit, uint8_t(addr), pid) < 0) return false;
    return pid[0] != 0xFFFF || pid[1] != 0xFFFF;
}

void diagPortTellDeadPhy(const diagPortRec *p, bool *told) {
    // The caller keeps the flag across its checks, so the message appears once however often the
    // PHY fails to answer.
    if (*told) return;
    diagTextf("%s: its PHY does not answer\n", port2info(p, false, nullptr, 0));
    *told = true;
}
