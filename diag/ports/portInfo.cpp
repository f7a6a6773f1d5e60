// The port information and register commands and the port status line, register dump and
// pre-emphasis access they share with the port initialisation and the loopback test.
#include "diag/ports/portInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/portMap.h"
#include "diag/switch/counters.h"
#include "diag/switch/phyIdent.h"
#include "diag/switch/phyTools.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/regTools.h"
#include "sal/shared/parse.h"

namespace {

constexpr char kPortListAll[] = "[<sysport>|<porttype>] ...";
constexpr char kPortListType[] = "[<portnum>] ...";
constexpr char kStatusColumns[] = "ena link speed nego dplx pau forward loopbk ls md\n";

const char *portListUsage(int type) {
    return type == DIAG_ALL_TYPES ? kPortListAll : kPortListType;
}

bool isNic(const diagPortRec *p) {
    return (p->flags & DIAG_PF_NIC) != 0;
}

// Lines of the level below the current one are shown.
int verboseHere() {
    return gVerb > gLevel ? 1 : 0;
}

// The name handed to the diagnostic layer: the port line, with the system port in the Port menus.
struct PortName {
    char text[128];
    PortName(const diagPortRec *p, int type) {
        std::snprintf(text, sizeof text, "%s", port2info(p, type == DIAG_ALL_TYPES, nullptr, 0));
    }
};

// A step titled by the port line and a suffix.
template <typename Action>
diagResult titledStep(diagResult *rv, const diagPortRec *p, const char *suffix, Action action) {
    char title[160];
    std::snprintf(title, sizeof title, "%s", port2info(p, false, suffix, 0));
    return diagStep(rv, title, action);
}

// The walk of a port-list command over the selected valid ports in map order: ports with any of
// the `skip` flags are passed over; `action(p, name, &rv)` runs the port's work.
template <typename Action>
diagResult eachPort(int argc, char **argv, int type, uint32_t skip, bool keyCheck, Action action) {
    if (getPortsFromArgs(argc, argv, type) == 0) return DONE;
    diagResult rv = DONE;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!p->selected || !p->valid || !is_port_valid(p->sys_port)) continue;
        if (p->flags & skip) continue;
        PortName name(p, type);
        action(p, name.text, &rv);
        if (keyCheck && !gLoop && diagKeyStop()) break;
    }
    return rv;
}

// A port-list command whose work is one step under the call's text.
template <typename Call>
diagResult listCommand(int argc, char **argv, int type, uint32_t skip, const char *text,
                       Call call) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(argc, argv, type, skip, true,
                    [&](diagPortRec *p, const char *name, diagResult *rv) {
                        diagStep(rv, text, [&]() { return call(p, name); });
                    });
}

// A suffix-titled port-list command.
template <typename Call>
diagResult titledCommand(int argc, char **argv, int type, uint32_t skip, const char *suffix,
                         Call call) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(argc, argv, type, skip, true,
                    [&](diagPortRec *p, const char *, diagResult *rv) {
                        titledStep(rv, p, suffix, [&]() { return call(p); });
                    });
}

// The pre-emphasis register of the port's type; false for a type without one.
bool preemRegister(const diagPortRec *p, uint16_t *block, uint8_t *reg) {
    switch (p->type) {
        case DIAG_PORT_CX4:
        case DIAG_PORT_ISL10G:
        case DIAG_PORT_XAUI:
        case DIAG_PORT_XTN10G:
            *block = 0xa0;
            *reg = 0x17;
            return true;
        case DIAG_PORT_SRDS:
        case DIAG_PORT_EXTN:
        case DIAG_PORT_MGMT:
            *block = 1;
            *reg = 0x10;
            return true;
        default:
            return false;
    }
}

// Number words through the shared parsers: false for a word that is not wholly such a number
// (or is past max), which the command answers with its usage (DIAG_USAGE) and nothing done.
// A register or shadow number, passed as a byte; a 16-bit value ("%hx"), of which a byte
// parameter takes the low byte.
constexpr uint32_t kByteWord = 0xFF;
constexpr uint32_t kValueWord = 0xFFFF;

bool hexWord(const char *text, uint32_t max, uint32_t *value) {
    return shr_parse_hex(text, max, value) == SHR_PARSE_OK;
}

bool decimal(const char *text, int *value) {
    int32_t v = 0;
    if (shr_parse_int(text, SHR_PARSE_DEC, INT32_MIN, INT32_MAX, &v) != SHR_PARSE_OK) return false;
    *value = v;
    return true;
}

// Whether the command word begins with `word` over its first n characters.
bool keyword(char **argv, const char *word, size_t n) {
    return argv[0] != nullptr && std::strncmp(argv[0], word, n) == 0;
}

void usage(char **argv, const char *text) {
    diagTextf("Usage : %s %s\n", argv[0], text);
}

// The on/off family: the command word gives the direction, or nothing is done.
template <typename Call>
diagResult onOff(int argc, char **argv, int type, uint32_t skip, const char *on, const char *off,
                 size_t onLen, size_t offLen, const char *suffix, Call call) {
    int dir;
    if (keyword(argv, on, onLen))
        dir = 1;
    else if (keyword(argv, off, offLen))
        dir = 0;
    else
        return DONE;
    return titledCommand(argc, argv, type, skip, suffix,
                         [&](diagPortRec *p) { return call(p, uint8_t(dir)); });
}

// The single port of the register commands into *p, null when the lookup finds none (it has
// said why); false for a port word that is no number.
bool singlePort(char **argv, int type, diagPortRec **p) {
    int n = 0;
    if (!decimal(argv[1], &n)) return false;
    *p = getNthPortOfType(n, type);
    return true;
}

}  // namespace

int diagPortDump(diagPortRec *p, int withSysPort, int full) {
    char status[128] = "";
    uint8_t link = 0;
    if (!isNic(p)) diagDSW_port_info(p->dsw_unit, p->dsw_port, status, &link);
    diagTextf("%s\n", port2info(p, withSysPort != 0, status, 0));
    if (full) {
        diagTextf("     Egress (TX)  connected to %s\n    Ingress (RX) redirected to %s\n",
                  port2info(p->link_port, withSysPort != 0, nullptr, 0),
                  port2info(p->redir_port, withSysPort != 0, nullptr, 1));
        if (!isNic(p)) diagDSW_phy_info(p->dsw_unit, p->dsw_port, "  PHY - ", 0);
    }
    return link;
}

void diagRegsDump(diagPortRec *first, diagPortRec *second, const char *title) {
    const int32_t verbosity = gVerb;
    gVerb = 0;
    if (title != nullptr) diagTextf("%s", title);
    const bool both = second != nullptr && second != first;
    auto section = [&](const char *heading, auto dump) {
        diagTextf("%s", heading);
        for (diagPortRec *p : {first, second}) {
            if (p == nullptr || (p == second && !both)) continue;
            PortName name(p, 0);
            dump(p, name.text);
        }
    };
    section(
        "---- Counters ------------------------------------\n",
        [](diagPortRec *p, const char *n) { diagDSW_port_errors(p->dsw_unit, p->dsw_port, n); });
    section("---- MAC Regs ------------------------------------\n",
            [](diagPortRec *p, const char *n) { diagDSW_port_regs(p->dsw_unit, p->dsw_port, n); });
    section("---- IPHY Regs ------------------------------------\n",
            [](diagPortRec *p, const char *n) { diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, n); });
    section("---- PHY Regs ------------------------------------\n",
            [](diagPortRec *p, const char *n) { diagDSW_phy_regs(p->dsw_unit, p->dsw_port, n); });
    diagTextf("--------------------------------------------------\n");
    gVerb = verbosity;
}

diagResult diagPort_get_preem(diagPortRec *p) {
    uint16_t block;
    uint8_t reg;
    if (!preemRegister(p, &block, &reg)) return DONE;
    uint16_t value = 0;
    diagResult r = diagDSW_imiim_read(p->dsw_unit, p->int_addr, block, reg, &value);
    if (r == PASSED) diagTextf("%s PreEmphasis = 0x%04x\n", port2info(p, false, nullptr, 1), value);
    return r;
}

diagResult diagPort_set_preem(diagPortRec *p, uint16_t value) {
    uint16_t block;
    uint8_t reg;
    if (!preemRegister(p, &block, &reg)) return DONE;
    return diagDSW_imiim_write(p->dsw_unit, p->int_addr, block, reg, value);
}

diagResult diagPortInfo(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    if (getPortsFromArgs(argc, argv, type) == 0) return DONE;
    diagTextf("%s%s",
              type == DIAG_ALL_TYPES ? "sys#     name  # (m/u/ p) " : "      name  # (m/u/ p) ",
              kStatusColumns);
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
        if (p->selected && p->valid && is_port_valid(p->sys_port))
            diagPortDump(p, type == DIAG_ALL_TYPES, gDbug);
    return DONE;
}

diagResult diagPortRegs(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(
        argc, argv, type, DIAG_PF_NIC, true,
        [](diagPortRec *p, const char *, diagResult *) { diagRegsDump(p, p, nullptr); });
}

diagResult diagPortXeAvgIpg(int, char **, int) {
    // The AVGIPG field is in the MAC_TXCTRL of a 10 Gb (XE) or VaDur (HG) port only.
    bool any = false;
    for (const diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p)
        any = any || (p->valid && (p->flags & (DIAG_PF_XE | DIAG_PF_HG)) != 0);
    if (!any) diagText("Skipped: the board has no XE or HG port, whose MAC_TXCTRL holds AVGIPG\n");
    return SKIPPED;
}

diagResult diagPortGeIpgt(int argc, char **argv, int type) {
    static constexpr char kUsage[] = "<sysport>|<porttype> [<ipgt>]";
    if (diagUsage(argc, argv, 1, kUsage)) return DONE;
    if (argc != 2 && argc != 3) {
        usage(argv, kUsage);
        return DONE;
    }
    uint32_t ipgt = 0;
    if (argc == 3 && !hexWord(argv[2], kValueWord, &ipgt)) return DIAG_USAGE;
    return eachPort(2, argv, type, 0, true, [&](diagPortRec *p, const char *, diagResult *rv) {
        if (!(p->flags & DIAG_PF_GE)) return;
        diagTextf("%s : ", port2info(p, type == DIAG_ALL_TYPES, nullptr, 0));
        diagStep(rv, "diagDSW_port_ge_ipgt(p->dsw_unit, p->dsw_port, (U8)ipgt)",
                 [&]() { return diagDSW_port_ge_ipgt(p->dsw_unit, p->dsw_port, uint8_t(ipgt)); });
    });
}

diagResult diagPortFeIpgt(int argc, char **argv, int type) {
    static constexpr char kUsage[] = "<sysport>|<porttype> [<ipgt> <ipgr1> <ipgr2>]";
    if (diagUsage(argc, argv, 1, kUsage)) return DONE;
    if (argc != 2 && argc != 5) {
        usage(argv, kUsage);
        return DONE;
    }
    uint32_t v[3] = {0, 0, 0};
    if (argc == 5)
        for (int i = 0; i < 3; ++i)
            if (!hexWord(argv[2 + i], kValueWord, &v[i])) return DIAG_USAGE;
    return eachPort(2, argv, type, 0, true, [&](diagPortRec *p, const char *, diagResult *rv) {
        if (!(p->flags & DIAG_PF_FE)) return;
        diagTextf("%s : \n", port2info(p, type == DIAG_ALL_TYPES, nullptr, 0));
        diagStep(rv,
                 "diagDSW_port_fe_ipgt(p->dsw_unit, p->dsw_port, (U8)ipgt, (U8)ipgr1, (U8)ipgr2)",
                 [&]() {
                     return diagDSW_port_fe_ipgt(p->dsw_unit, p->dsw_port, uint8_t(v[0]),
                                                 uint8_t(v[1]), uint8_t(v[2]));
                 });
    });
}

diagResult diagPortCount(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 1, "[<port>] [<port>] ... <index>")) return DONE;
    int reg = 0;
    if (!decimal(argv[argc - 1], &reg)) return DIAG_USAGE;
    return eachPort(
        argc - 1, argv, type, DIAG_PF_NIC, true,
        [&](diagPortRec *p, const char *name, diagResult *rv) {
            diagStep(rv, "diagDSW_port_counter(p->dsw_unit, p->dsw_port, name, reg)",
                     [&]() { return diagDSW_port_counter(p->dsw_unit, p->dsw_port, name, reg); });
        });
}

diagResult diagPortStats(int argc, char **argv, int type) {
    return listCommand(argc, argv, type, DIAG_PF_NIC,
                       "diagDSW_port_stats(p->dsw_unit, p->dsw_port, name)",
                       [](diagPortRec *p, const char *name) {
                           return diagDSW_port_stats(p->dsw_unit, p->dsw_port, name);
                       });
}

diagResult diagPortIfstat(int argc, char **argv, int type) {
    return listCommand(argc, argv, type, DIAG_PF_NIC,
                       "diagDSW_port_ifstat(p->dsw_unit, p->dsw_port, name)",
                       [](diagPortRec *p, const char *name) {
                           return diagDSW_port_ifstat(p->dsw_unit, p->dsw_port, name);
                       });
}

diagResult diagPortOctets(int argc, char **argv, int type) {
    return listCommand(argc, argv, type, DIAG_PF_NIC,
                       "diagDSW_port_octets(p->dsw_unit, p->dsw_port, name, NULL, NULL)",
                       [](diagPortRec *p, const char *name) {
                           return diagDSW_port_octets(p->dsw_unit, p->dsw_port, name, nullptr,
                                                      nullptr);
                       });
}

diagResult diagPortFrames(int argc, char **argv, int type) {
    return listCommand(
        argc, argv, type, DIAG_PF_NIC, "diagDSW_port_frames(p->dsw_unit, p->dsw_port, name, 0, 0)",
        [](diagPortRec *p, const char *name) {
            return diagDSW_port_frames(p->dsw_unit, p->dsw_port, name, nullptr, nullptr);
        });
}

diagResult diagPortErrors(int argc, char **argv, int type) {
    return listCommand(argc, argv, type, DIAG_PF_NIC,
                       "diagDSW_port_errors(p->dsw_unit, p->dsw_port, name)",
                       [](diagPortRec *p, const char *name) {
                           return diagDSW_port_errors(p->dsw_unit, p->dsw_port, name);
                       });
}

diagResult diagPortClear(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(argc, argv, type, DIAG_PF_NIC, false,
                    [](diagPortRec *p, const char *, diagResult *) {
                        diagDSW_port_stats_clear(p->dsw_unit, p->dsw_port);
                    });
}

diagResult diagPortPhyInfo(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    if (getPortsFromArgs(argc, argv, type) == 0) return DONE;
    diagTextf("%s", type == DIAG_ALL_TYPES
                        ? "sys#     name  # (m/u/ p) PHY Name Addr (Iphy) PHY Driver Name\n"
                        : "      name  # (m/u/ p) PHY Name Addr (Iphy) PHY Driver Name\n");
    diagResult rv = DONE;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!p->selected || !p->valid || !is_port_valid(p->sys_port) || isNic(p)) continue;
        PortName name(p, type);
        diagStep(
            &rv, "diagDSW_phy_info(p->dsw_unit, p->dsw_port, name, IS_VERB(THIS_LEVEL))", [&]() {
                // The switch layer answers 0 or more for a shown line, negative on failure.
                return diagDSW_phy_info(p->dsw_unit, p->dsw_port, name.text, verboseHere()) >= 0;
            });
        if (!gLoop && diagKeyStop()) break;
    }
    return rv;
}

namespace {

// The line naming a port whose PHY identifier is not the expected one.
void phyIdFailure(const diagPortRec *p, uint32_t oui) {
    bool told = false;
    if (diagPortPhyAnswers(p)) {
        diagTextf("%s: its PHY identifier is not 0x%06x\n", port2info(p, false, nullptr, 0),
                  unsigned(oui));
    } else {
        diagPortTellDeadPhy(p, &told);
    }
}

}  // namespace

diagResult diagPortPhyOui(int argc, char **argv, int type, uint32_t oui) {
    return eachPort(argc, argv, type, DIAG_PF_NIC | DIAG_PF_FIXED | DIAG_PF_NOPHY, true,
                    [&](diagPortRec *p, const char *name, diagResult *rv) {
                        const diagResult r = diagStep(
                            rv, "diagDSW_phy_oui(p->dsw_unit, p->dsw_port, name, oui)",
                            [&]() { return diagDSW_phy_oui(p->dsw_unit, p->dsw_port, name, oui); });
                        if (r == FAILED) phyIdFailure(p, oui);
                    });
}

diagResult diagPortPhyRegs(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 0, portListUsage(type))) return DONE;
    return eachPort(
        argc, argv, type, DIAG_PF_NIC, true, [](diagPortRec *p, const char *name, diagResult *rv) {
            if (p->flags & DIAG_PF_HG) {
                diagStep(rv, "diagDSW_xphy_regs(p->dsw_unit, p->int_addr, name)",
                         [&]() { return diagDSW_xphy_regs(p->dsw_unit, p->int_addr, name); });
            } else if (p->flags & (DIAG_PF_FE | DIAG_PF_GE | DIAG_PF_XE)) {
                diagStep(rv, "diagDSW_phy_regs(p->dsw_unit, p->dsw_port, name)",
                         [&]() { return diagDSW_phy_regs(p->dsw_unit, p->dsw_port, name); });
                diagStep(rv, "diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name)",
                         [&]() { return diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name); });
            }
        });
}

namespace {

// The register, shadow and value words of "pset" (withValue) and "pget": PASSED; FAILED after
// "Need shadow register value." for a shadowed register without its shadow; DIAG_USAGE for a
// word that is no number.
diagResult phyRegisterWords(int argc, char **argv, bool withValue, uint8_t *reg, uint8_t *shadow,
                            uint16_t *value) {
    uint32_t r = 0, s = 0, v = 0;
    if (!hexWord(argv[2], kByteWord, &r)) return DIAG_USAGE;
    int next = 3;
    if (r == 0x18 || r == 0x1c) {
        if (argc < (withValue ? 5 : 4)) {
            diagTextf("Need shadow register value.\n");
            return FAILED;
        }
        if (!hexWord(argv[3], kByteWord, &s)) return DIAG_USAGE;
        next = 4;
    }
    if (withValue && !hexWord(argv[next], kValueWord, &v)) return DIAG_USAGE;
    *reg = uint8_t(r);
    *shadow = uint8_t(s);
    *value = uint16_t(v);
    return PASSED;
}

}  // namespace

diagResult diagPortPhySet(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 3, "<port> <reg> [<shadow>] <val> (reg, shadow and val in hex)"))
        return DONE;
    diagPortRec *p = nullptr;
    if (!singlePort(argv, type, &p)) return DIAG_USAGE;
    if (p == nullptr || (p->flags & (DIAG_PF_FIXED | DIAG_PF_NOPHY))) return DONE;
    uint8_t reg, shadow;
    uint16_t value;
    const diagResult words = phyRegisterWords(argc, argv, true, &reg, &shadow, &value);
    if (words != PASSED) return words;
    diagResult rv = DONE;
    if (diagStep(&rv, "diagDSW_phy_reg_set(p->dsw_unit, p->dsw_port, reg, shadow, value)", [&]() {
            return diagDSW_phy_reg_set(p->dsw_unit, p->dsw_port, reg, shadow, value);
        }) == PASSED)
        diagStep(&rv, "diagDSW_phy_reg_get(p->dsw_unit, p->dsw_port, reg, shadow)",
                 [&]() { return diagDSW_phy_reg_get(p->dsw_unit, p->dsw_port, reg, shadow); });
    return rv;
}

diagResult diagPortPhyGet(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 2, "<port> <reg> [<shadow>] (reg and shadow in hex)")) return DONE;
    diagPortRec *p = nullptr;
    if (!singlePort(argv, type, &p)) return DIAG_USAGE;
    if (p == nullptr || (p->flags & (DIAG_PF_FIXED | DIAG_PF_NOPHY))) return DONE;
    uint8_t reg, shadow;
    uint16_t value;
    const diagResult words = phyRegisterWords(argc, argv, false, &reg, &shadow, &value);
    if (words != PASSED) return words;
    diagResult rv = DONE;
    diagStep(&rv, "diagDSW_phy_reg_get(p->dsw_unit, p->dsw_port, reg, shadow)",
             [&]() { return diagDSW_phy_reg_get(p->dsw_unit, p->dsw_port, reg, shadow); });
    return rv;
}

diagResult diagPortPreem(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 1, "<port> [<val>] (reg and val in hex)")) return DONE;
    diagPortRec *p = nullptr;
    if (!singlePort(argv, type, &p)) return DIAG_USAGE;
    if (p == nullptr) return DONE;
    uint32_t word = 0;
    if (argc >= 3 && !hexWord(argv[2], kValueWord, &word)) return DIAG_USAGE;
    diagResult rv = DONE;
    if (argc >= 3) {
        const uint16_t value = uint16_t(word);
        if (diagStep(&rv, "diagPort_set_preem(p, val)",
                     [&]() { return diagPort_set_preem(p, value); }) == PASSED)
            p->preem = value;
    }
    diagStep(&rv, "diagPort_get_preem(p)", [&]() { return diagPort_get_preem(p); });
    return rv;
}

diagResult diagPortIphy(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 2, "<port> <reg> [<val>] (reg and val in hex)")) return DONE;
    diagPortRec *p = nullptr;
    if (!singlePort(argv, type, &p)) return DIAG_USAGE;
    if (p == nullptr || isNic(p)) return DONE;
    uint32_t regWord = 0, word = 0;
    if (!hexWord(argv[2], kByteWord, &regWord) ||
        (argc >= 4 && !hexWord(argv[3], kValueWord, &word)))
        return DIAG_USAGE;
    const uint8_t reg = uint8_t(regWord);
    diagResult rv = DONE;
    if (argc >= 4) {
        const uint16_t value = uint16_t(word);
        diagStep(&rv, "diagDSW_iphy_reg_set(p->dsw_unit, p->dsw_port, reg, val)",
                 [&]() { return diagDSW_iphy_reg_set(p->dsw_unit, p->dsw_port, reg, value); });
    } else {
        diagStep(&rv, "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, reg, NULL)",
                 [&]() { return diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, reg, nullptr); });
    }
    return rv;
}

diagResult diagPortSpeed(int argc, char **argv, int type) {
    static constexpr char kUsage[] = "<default|10[a]|100[a]|1000[a]|10000[a]> [<ports>]";
    if (diagUsage(argc, argv, 1, kUsage)) return DONE;
    static const struct {
        const char *word;
        int speed;
    } kSpeeds[] = {{"10000", 10000},   {"1000", 1000},   {"100", 100},   {"10", 10},
                   {"10000a", -10000}, {"1000a", -1000}, {"100a", -100}, {"10a", -10}};
    const bool byDefault = argv[1][0] == 'd';
    int speed = DIAG_SPEED_DEFAULT;
    bool known = byDefault;
    for (const auto &s : kSpeeds)
        if (!known && std::strcmp(argv[1], s.word) == 0) {
            speed = s.speed;
            known = true;
        }
    if (!known) {
        usage(argv, kUsage);
        return DONE;
    }
    // The speed word stands in for the command word of the port list.
    return eachPort(argc - 1, argv + 1, type, DIAG_PF_HG | DIAG_PF_NIC, true,
                    [&](diagPortRec *p, const char *, diagResult *rv) {
                        const int s = byDefault ? p->speed : speed;
                        char suffix[32];
                        std::snprintf(suffix, sizeof suffix, "@ %s", speed2text(s));
                        titledStep(rv, p, suffix, [&]() {
                            return diagDSW_port_speed(p->dsw_unit, p->dsw_port, s);
                        });
                    });
}

diagResult diagPortReset(int argc, char **argv, int type) {
    return titledCommand(argc, argv, type, 0, "Reset/Init",
                         [](diagPortRec *p) { return diagInitPort(p, DO_RESET); });
}

diagResult diagPortInit(int argc, char **argv, int type) {
    return eachPort(argc, argv, type, 0, true, [](diagPortRec *p, const char *, diagResult *rv) {
        titledStep(rv, p, "Init", [&]() { return diagInitPort(p, NO_RESET); });
    });
}

diagResult diagPortPhyInit(int argc, char **argv, int type) {
    return titledCommand(argc, argv, type, DIAG_PF_NIC | DIAG_PF_FIXED | DIAG_PF_NOPHY, "PHY Init",
                         [](diagPortRec *p) { return diagDSW_phy_init(p->dsw_unit, p->dsw_port); });
}

diagResult diagPortIphyReset(int argc, char **argv, int type) {
    return onOff(argc, argv, type, DIAG_PF_NIC, "in", "out", 2, 3, "IPHY Reset",
                 [](diagPortRec *p, uint8_t reset) {
                     return diagDSW_iphy_reset(p->dsw_unit, p->dsw_port, reset);
                 });
}

diagResult diagPortIphyPower(int argc, char **argv, int type) {
    return onOff(argc, argv, type, DIAG_PF_NIC, "ipu", "ipd", 3, 3, "IPHY Power",
                 [](diagPortRec *p, uint8_t up) {
                     return diagDSW_iphy_power(p->dsw_unit, p->dsw_port, up);
                 });
}

diagResult diagPortPhyPower(int argc, char **argv, int type) {
    return onOff(
        argc, argv, type, DIAG_PF_NIC, "pu", "pd", 2, 2, "PHY Power",
        [](diagPortRec *p, uint8_t up) { return diagDSW_phy_power(p->dsw_unit, p->dsw_port, up); });
}

diagResult diagPortPhyIsolate(int argc, char **argv, int type) {
    return onOff(argc, argv, type, DIAG_PF_NIC | DIAG_PF_FIXED | DIAG_PF_NOPHY, "pi", "pn", 2, 2,
                 "PHY Isolate", [](diagPortRec *p, uint8_t iso) {
                     return diagDSW_phy_isolate(p->dsw_unit, p->dsw_port, iso);
                 });
}
