// The chip shell's PHY commands: PHY (the PHY map, register dumps, reads and writes over MDIO
// by port or by raw bus address, and the PHY controls), COMBO (the copper and fiber settings of
// combination PHYs and a watch on medium changes) and CABLEdiag (the PHY's cable test).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "sal/shared/error.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"
#include "shell/port/phy.h"
#include "shell/port/port_modes.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phy546x.h"
#include "soc/phy/phyctrl.h"

namespace {

const char *errtext(int rv) {
    return _shr_errmsg_text(rv);
}
const char *pname(int unit, int port) {
    return SOC_PORT_NAME(unit, port);
}

pbmp_t pbmp_and(pbmp_t a, pbmp_t b) {
    for (int i = 0; i < SHR_PBMP_WORD_MAX; ++i) a.pbits[i] &= b.pbits[i];
    return a;
}
bool pbmp_equal(pbmp_t a, pbmp_t b) {
    return a.pbits[0] == b.pbits[0] && a.pbits[1] == b.pbits[1];
}
bool pbmp_empty(pbmp_t a) {
    return (a.pbits[0] | a.pbits[1]) == 0;
}

const pbmp_t &front_panel(int unit) {
    return SOC_INFO(unit).port.bitmap;
}

constexpr int kNoAddress = 0xff;

// The clause-45 devices the dumps walk; the single-register forms take the first three.
const struct {
    int devad;
    const char *name;
} c45_devices[] = {{1, "DEV_PMA_PMD"}, {2, "DEV_WIS"}, {3, "DEV_PCS"}, {4, "DEV_PHYXS"}};
constexpr int kC45Accepted = 3;

const char *c45_name(int devad) {
    for (const auto &d : c45_devices)
        if (d.devad == devad) return d.name;
    return "?";
}

// A number word as the shell reads it (isint, parse_integer): false for no word or one that is no
// integer, which the command answers with its usage rather than acting on what it converts.
bool number_word(const char *w, uint32_t *value) {
    if (w == nullptr || !isint(w)) return false;
    *value = uint32_t(parse_integer(w));
    return true;
}

// The port form's leading text between registers: a new line before every fourth.
const char *reg_lead(int reg) {
    return reg % 4 == 0 ? "\n" : "";
}

cmd_result_t phy_info(int unit) {
    printk("Phy mapping dump:\n");
    printk("%10s %5s %5s %5s %5s %16s %10s\n", "port", "id0", "id1", "addr", "iaddr", "name",
           "timeout");
    const soc_ptype_t &front = SOC_INFO(unit).port;
    for (int port = front.min; port >= 0 && port <= front.max; ++port) {
        if (!soc_pbmp_member(front.bitmap, port)) continue;
        printk("%5s(%3d) %5x %5x %5x %5x %16s %10d\n", pname(unit, port), port,
               soc_phy_id0reg_get(unit, port), soc_phy_id1reg_get(unit, port),
               soc_phy_addr_of_port(unit, port), soc_phy_addr_int_of_port(unit, port),
               soc_phy_name_get(unit, port), soc_phy_an_timeout_get(unit, port));
    }
    return CMD_OK;
}

cmd_result_t phy_raw(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    bool c45 = false;
    if (soc_feature(unit, soc_feature_phy_cl45) && strcasecmp(w, "c45") == 0) {
        c45 = true;
        if ((w = args_next(a)) == nullptr) return CMD_USAGE;
    }
    uint32_t word = 0;
    if (!number_word(w, &word)) return CMD_USAGE;
    const uint8_t addr = uint8_t(word);
    if ((w = args_next(a)) == nullptr) return CMD_USAGE;
    uint8_t devad = 0;
    if (c45) {
        if (!number_word(w, &word)) return CMD_USAGE;
        devad = uint8_t(word);
        if ((w = args_next(a)) == nullptr) return CMD_USAGE;
    }
    if (!number_word(w, &word)) return CMD_USAGE;
    const uint16_t reg = uint16_t(word);
    w = args_next(a);
    if (w == nullptr) {
        uint16_t data = 0;
        const int rv = c45 ? soc_miimc45_read(unit, addr, devad, reg, &data)
                           : soc_miim_read(unit, addr, uint8_t(reg), &data);
        if (rv < 0) {
            printk("ERROR: MII Addr %d: soc_miim_read failed: %s\n", addr, errtext(rv));
            return CMD_FAIL;
        }
        printk("%s\t0x%02x: 0x%04x\n", "", reg, data);
        return CMD_OK;
    }
    if (!number_word(w, &word)) return CMD_USAGE;
    const uint16_t value = uint16_t(word);
    const int rv = c45 ? soc_miimc45_write(unit, addr, devad, reg, value)
                       : soc_miim_write(unit, addr, uint8_t(reg), value);
    if (rv < 0) {
        printk("ERROR: MII Addr %d: soc_miim_write failed: %s\n", addr, errtext(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

}  // namespace

int port_phy_control_update(int unit, int port, int kind, uint32_t value, uint32_t given,
                            int *first) {
    uint32_t cur = 0;
    int rv = dsw_port_phy_control_get(unit, port, kind, &cur);
    if (rv == SOC_E_UNAVAIL) return 0;  // the PHY lacks this control
    if (rv < 0) {
        printk("%s\n", errtext(rv));
        return -1;
    }
    if ((given & (1u << kind)) && value != cur) {
        rv = dsw_port_phy_control_set(unit, port, kind, value);
        if (rv < 0) {
            printk("%s\n", errtext(rv));
            return -1;
        }
        cur = value;
    }
    if (*first) {
        printk("Current PHY control settings of %s ->\n", pname(unit, port));
        *first = 0;
    }
    printk("%s = 0x%0x\n", phy_control[kind], cur);
    return 0;
}

namespace {

cmd_result_t phy_control_cmd(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    pbmp_t pbm = front_panel(unit);
    const char *w = args_next(a);
    if (w != nullptr && parse_pbmp(unit, w, &pbm) < 0) {
        printk("%s: ERROR: unrecognized port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    pbm = pbmp_and(pbm, front_panel(unit));
    int values[4] = {0, 0, 0, 0};
    uint32_t given = 0;
    if (args_peek(a) != nullptr) {
        if (args_peek(a)[0] == '=') return CMD_USAGE;  // no interactive form here
        parse_table_t pt;
        parse_table_init(unit, &pt);
        parse_table_add(&pt, "WanMode", PARSE_BOOL | PARSE_F_KEEP, nullptr, &values[0], nullptr);
        parse_table_add(&pt, "Preemphasis", PARSE_INT | PARSE_F_KEEP, nullptr, &values[1], nullptr);
        parse_table_add(&pt, "DriverCurrent", PARSE_INT | PARSE_F_KEEP, nullptr, &values[2],
                        nullptr);
        parse_table_add(&pt, "PreDriverCurrent", PARSE_INT | PARSE_F_KEEP, nullptr, &values[3],
                        nullptr);
        if (!parseArgsOk(a, &pt)) return CMD_USAGE;
        if (args_left(a) > 0) {
            printk("%s: Unknown argument %s\n", cmd, args_peek(a));
            parse_arg_eq_done(&pt);
            return CMD_USAGE;
        }
        for (int k = 0; k < 4; ++k)
            if (pt.entries[k].type & PARSE_F_GIVEN) given |= 1u << k;
        parse_arg_eq_done(&pt);
    }
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        int first = 1;
        for (int k = 0; k < 4; ++k)
            if (port_phy_control_update(unit, port, k, uint32_t(values[k]), given, &first) != 0)
                return CMD_FAIL;
    }
    return CMD_OK;
}

// The MDIO address of the port's outer or intermediate PHY; 0xff after the no-address message.
int phy_address(int unit, int port, bool internal) {
    const int addr =
        internal ? soc_phy_addr_int_of_port(unit, port) : soc_phy_addr_of_port(unit, port);
    if ((addr & 0xff) == kNoAddress)
        printk("Port %s: No %sPHY address assigned\n", pname(unit, port),
               internal ? "intermediate " : "");
    return addr & 0xff;
}

bool is_c45(int unit, int port, bool internal) {
    return !internal && soc_phy_is_c45_miim(unit, port);
}

cmd_result_t read_failed(int unit, int port, int rv) {
    printk("\nERROR: Port %s: soc_miim_read failed: %s\n", pname(unit, port), errtext(rv));
    return CMD_FAIL;
}

cmd_result_t phy_dump(int unit, const char *cmd, pbmp_t pbm, bool internal) {
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const int addr = phy_address(unit, port, internal);
        if (addr == kNoAddress) continue;
        if (internal) {
            printk("Port %s (intermediate PHY addr 0x%02x):", pname(unit, port), addr);
        } else {
            char drv[64] = "";
            const int rv = dsw_port_phy_drv_name_get(unit, port, drv, sizeof drv);
            if (rv < 0) {
                printk("%s: ERROR: %s\n", cmd, errtext(rv));
                return CMD_FAIL;
            }
            printk("Port %s (PHY addr 0x%02x): %s (%s)", pname(unit, port), addr,
                   soc_phy_name_get(unit, port), drv);
        }
        uint16_t data = 0;
        if (is_c45(unit, port, internal)) {
            for (const auto &d : c45_devices) {
                printk("\nDevAd = %d(%s)", d.devad, d.name);
                for (int reg = 0; reg < 32; ++reg) {
                    const int rv = soc_miimc45_read(unit, uint8_t(addr), uint8_t(d.devad),
                                                    uint16_t(reg), &data);
                    if (rv < 0) return read_failed(unit, port, rv);
                    printk("%s\t0x%04x: 0x%04x", reg_lead(reg), reg, data);
                }
            }
        } else {
            for (int reg = 0; reg < 32; ++reg) {
                const int rv = soc_miim_read(unit, uint8_t(addr), uint8_t(reg), &data);
                if (rv < 0) return read_failed(unit, port, rv);
                printk("%s\t0x%02x: 0x%04x", reg_lead(reg), reg, data);
            }
        }
        printk("\n");
    }
    return CMD_OK;
}

cmd_result_t phy_read(int unit, pbmp_t pbm, bool internal, uint16_t reg) {
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const int addr = phy_address(unit, port, internal);
        if (addr == kNoAddress) continue;
        uint16_t data = 0;
        if (is_c45(unit, port, internal)) {
            for (const auto &d : c45_devices) {
                printk("Port %s (PHY addr 0x%02x) DevAd %d(%s) Reg 0x%04x: ", pname(unit, port),
                       addr, d.devad, d.name, reg);
                const int rv = soc_miimc45_read(unit, uint8_t(addr), uint8_t(d.devad), reg, &data);
                if (rv < 0) return read_failed(unit, port, rv);
                printk("0x%04x\n", data);
            }
        } else {
            printk("Port %s (PHY addr 0x%02x) Reg %d: ", pname(unit, port), addr, reg);
            const int rv = soc_miim_read(unit, uint8_t(addr), uint8_t(reg), &data);
            if (rv < 0) return read_failed(unit, port, rv);
            printk("0x%04x\n", data);
        }
    }
    return CMD_OK;
}

// The write form; over clause-45 ports V is the device and W, when given, the value. Any port
// that refused its device fails the command, whatever the later ports did.
cmd_result_t phy_write(int unit, args_t *a, pbmp_t pbm, bool internal, uint16_t reg, uint16_t v) {
    bool any_c45 = false;
    for (int port = 0; port < 64; ++port)
        if (soc_pbmp_member(pbm, port) && is_c45(unit, port, internal)) any_c45 = true;
    const char *ww = any_c45 ? args_next(a) : nullptr;
    uint32_t word = 0;
    if (ww != nullptr && !number_word(ww, &word)) return CMD_USAGE;
    const uint16_t w = uint16_t(word);
    cmd_result_t result = CMD_OK;
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const int addr = phy_address(unit, port, internal);
        if (addr == kNoAddress) return CMD_FAIL;
        int rv;
        if (is_c45(unit, port, internal)) {
            if (v < 1 || v > kC45Accepted) {
                printk("\nERROR: Port %s: Invalid DevAd %d\n", pname(unit, port), v);
                result = CMD_FAIL;
                continue;
            }
            if (ww == nullptr) {
                uint16_t data = 0;
                printk("Port %s (PHY addr 0x%02x) DevAd %d(%s) Reg 0x%04x: ", pname(unit, port),
                       addr, v, c45_name(v), reg);
                rv = soc_miimc45_read(unit, uint8_t(addr), uint8_t(v), reg, &data);
                if (rv < 0) return read_failed(unit, port, rv);
                printk("0x%04x\n", data);
                continue;
            }
            rv = soc_miimc45_write(unit, uint8_t(addr), uint8_t(v), reg, w);
        } else {
            rv = soc_miim_write(unit, uint8_t(addr), uint8_t(reg), v);
        }
        if (rv < 0) {
            printk("ERROR: Port %s: soc_miim_write failed: %s\n", pname(unit, port), errtext(rv));
            return CMD_FAIL;
        }
    }
    return result;
}

}  // namespace

extern const char if_esw_phy_usage[] =
    "Parameters: [int] <ports> [regnum [value/devad] [value]]\n"
    "            raw [c45] <mii-addr> [devad] <regnum> [<value>]\n"
    "            info\n"
    "            control <ports> [phy_control_type=value]\n"
    "\tSet or display PHY registers.  If only <ports> is specified,\n"
    "\tthen registers for those ports' PHYs are displayed. <ports> is a\n"
    "\tstandard port bitmap, e.g. fe for all 10/100 ports, fe5-fe7 for\n"
    "\tthree FE's, etc. (see \"help pbmp\").  If the int option is given,\n"
    "\tthe intermediate PHY for the port is used instead of the outer PHY.\n"
    "\tIn 'raw' mode, the direct mii-address can be specified, only\n"
    "\t'writing' is supported.\n"
    "Info    - display PHY device ID and attached PHY drivers\n"
    "\tcontrol - set or display PHY settings such as WAN, Preemphasis, etc.,\n";

cmd_result_t if_esw_phy(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (strcasecmp(w, "info") == 0) return phy_info(unit);
    if (strcasecmp(w, "control") == 0) return phy_control_cmd(unit, a);
    if (strcasecmp(w, "raw") == 0) return phy_raw(unit, a);
    bool internal = false;
    if (strcasecmp(w, "int") == 0) {
        internal = true;
        if ((w = args_next(a)) == nullptr) return CMD_USAGE;
    }
    pbmp_t given = {};
    if (parse_pbmp(unit, w, &given) < 0) {
        printk("%s: ERROR: unrecognized port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    const pbmp_t pbm = pbmp_and(given, front_panel(unit));
    if (pbmp_empty(pbm)) {
        printk("Ports specified do not have PHY drivers.\n");
    } else if (!pbmp_equal(pbm, given)) {
        char hex[SHR_PBMP_FMT_LEN];
        printk("Not all ports given have PHY drivers.  Using %s\n", _shr_pbmp_format(pbm, hex));
    }
    if (args_left(a) == 0) return phy_dump(unit, cmd, pbm, internal);
    uint32_t word = 0;
    if (!number_word(args_next(a), &word)) return CMD_USAGE;
    const uint16_t reg = uint16_t(word);
    if (args_left(a) == 0) return phy_read(unit, pbm, internal, reg);
    if (!number_word(args_next(a), &word)) return CMD_USAGE;
    const uint16_t v = uint16_t(word);
    return phy_write(unit, a, pbm, internal, reg, v);
}

// ---- COMBO -------------------------------------------------------------------------------------

namespace {

constexpr int kComboPorts = 54;
constexpr int kCopper = 1, kFiber = 2, kBothMedia = 3;

// Per unit and port: 0 no watch, else 1 + the active-medium changes seen since it began.
int combo_watch_count[SOC_MAX_NUM_DEVICES][kComboPorts];

}  // namespace

void combo_medium_changed(int unit, int port, int medium, void *cell) {
    printk("Unit %d: %s: Active medium switched to %s\n", unit, pname(unit, port),
           unsigned(medium) <= 2 ? medium_status[medium] : "?");
    ++*static_cast<int *>(cell);
}

int if_combo_dump(args_t *, int unit, int port, int medium) {
    int active = 0;
    int rv = dsw_port_medium_get(unit, port, &active);
    if (rv < 0) return rv;
    soc_phy_config_t cfg{};
    rv = dsw_port_medium_config_get(unit, port, medium,
                                    reinterpret_cast<dsw_port_medium_config_t *>(&cfg));
    if (rv < 0) return rv;
    char mode[FORMAT_PORT_MODE_MIN];
    format_port_mode(mode, sizeof mode, cfg.autoneg_advert, 1);
    printk("%s:\t%s medium%s\n", pname(unit, port), port_mode_name(medium_status, medium),
           medium == active ? " (active)" : "");
    printk("\tenable=%d preferred=%d force_speed=%d force_duplex=%d master=%s\n", cfg.enable,
           cfg.preferred, cfg.force_speed, cfg.force_duplex,
           port_mode_name(phymaster_mode, cfg.master));
    printk("\tautoneg_enable=%d autoneg_advert=%s(0x%x)\n", cfg.autoneg_enable, mode,
           cfg.autoneg_advert);
    printk("\tMDIX=%s\n", unsigned(cfg.mdix) < 4 ? mdix_mode[cfg.mdix] : "?");
    return 0;
}

extern const char if_esw_combo_usage[] =
    "Parameters: <ports> [copper|fiber [<option>=<value>]]\n"
    "            <ports> watch [on|off]\n"
    "\tDisplay or update operating parameters of copper/fiber combo PHY.\n"
    "\tNote: the 'port' command operates on the currently active medium.\n"
    "\tExample: combo ge1 fiber autoneg_enable=1 autoneg_advert=1000,pause\n"
    "\tWatch subcommand enables/disables media change notifications\n";

cmd_result_t if_esw_combo(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    pbmp_t pbm = {};
    if (parse_pbmp(unit, w, &pbm) < 0) {
        printk("%s: ERROR: unrecognized port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    pbm = pbmp_and(pbm, front_panel(unit));

    enum class Form { Show, Set, Watch } form = Form::Show;
    int medium = kBothMedia;
    int watch = -1;                               // -1 show, 0 off, 1 on
    int f[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // the fields of soc_phy_config_t, in order
    w = args_next(a);
    if (w == nullptr) {
        form = Form::Show;
    } else if (!strcasecmp(w, "copper") || !strcasecmp(w, "c") || !strcasecmp(w, "fiber") ||
               !strcasecmp(w, "f")) {
        medium = (w[0] == 'c' || w[0] == 'C') ? kCopper : kFiber;
        if (args_left(a) > 0) {
            form = Form::Set;
            if (args_peek(a)[0] == '=') return CMD_USAGE;
            parse_table_t pt;
            parse_table_init(unit, &pt);
            const parse_type_t k = PARSE_F_KEEP;
            parse_table_add(&pt, "Enable", PARSE_BOOL | k, nullptr, &f[0], nullptr);
            parse_table_add(&pt, "PREFerred", PARSE_BOOL | k, nullptr, &f[1], nullptr);
            parse_table_add(&pt, "Autoneg_Enable", PARSE_BOOL | k, nullptr, &f[2], nullptr);
            parse_table_add(&pt, "Autoneg_Advert", PARSE_PORTMODE | k, nullptr, &f[3], nullptr);
            parse_table_add(&pt, "Force_Speed", PARSE_INT | k, nullptr, &f[4], nullptr);
            parse_table_add(&pt, "Force_Duplex", PARSE_BOOL | k, nullptr, &f[5], nullptr);
            parse_table_add(&pt, "MAster", PARSE_BOOL | k, nullptr, &f[6], nullptr);
            parse_table_add(&pt, "MDIX", PARSE_CHOICE | k, nullptr, &f[7], mdix_mode);
            const int rv = parse_arg_eq(a, &pt);
            parse_arg_eq_done(&pt);
            if (rv < 0 || args_left(a) > 0) return CMD_USAGE;
        }
    } else if (!strcasecmp(w, "watch") || !strcasecmp(w, "w")) {
        form = Form::Watch;
        w = args_next(a);
        if (w == nullptr)
            watch = -1;
        else if (!strcasecmp(w, "on"))
            watch = 1;
        else if (!strcasecmp(w, "off"))
            watch = 0;
        else
            return CMD_USAGE;
    } else {
        return CMD_USAGE;
    }

    for (int port = 0; port < kComboPorts; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        const char *name = pname(unit, port);
        int *cell = &combo_watch_count[unit][port];
        if (form == Form::Set) {
            soc_phy_config_t cfg{};
            auto *rec = reinterpret_cast<dsw_port_medium_config_t *>(&cfg);
            int rv = dsw_port_medium_config_get(unit, port, medium, rec);
            if (rv < 0) {
                printk("%s: port %s: Error getting medium config: %s\n", cmd, name, errtext(rv));
                return CMD_FAIL;
            }
            int *fields[8] = {&cfg.enable,         &cfg.preferred,
                              &cfg.autoneg_enable, reinterpret_cast<int *>(&cfg.autoneg_advert),
                              &cfg.force_speed,    &cfg.force_duplex,
                              &cfg.master,         &cfg.mdix};
            for (int i = 0; i < 8; ++i)
                if (f[i] != -1) *fields[i] = f[i];
            rv = dsw_port_medium_config_set(unit, port, medium, rec);
            if (rv < 0) {
                printk("%s: port %s: Error setting medium config: %s\n", cmd, name, errtext(rv));
                return CMD_FAIL;
            }
        } else if (form == Form::Show) {
            printk("Port %s:\n", name);
            int copper = SOC_E_UNAVAIL, fiber = SOC_E_UNAVAIL;
            if (medium & kCopper) {
                copper = if_combo_dump(a, unit, port, kCopper);
                if (copper != 0 && copper != SOC_E_UNAVAIL)
                    printk("%s:\tERROR(copper): %s\n", name, errtext(copper));
            }
            if (medium & kFiber) {
                fiber = if_combo_dump(a, unit, port, kFiber);
                if (fiber != 0 && fiber != SOC_E_UNAVAIL)
                    printk("%s:\tERROR(fiber): %s\n", name, errtext(fiber));
            }
            if (copper == SOC_E_UNAVAIL && fiber == SOC_E_UNAVAIL)
                printk("%s:\tmedium info unavailable\n", name);
        } else if (watch == 1) {
            if (*cell == 0) {
                const int rv =
                    dsw_port_medium_status_register(unit, port, combo_medium_changed, cell);
                if (rv < 0) {
                    printk("Error registerinig medium status change callback for %s: %s\n", name,
                           errtext(rv));
                    return CMD_FAIL;
                }
                *cell = 1;
            }
            printk("Port %s: Medium change watch is ON\n", name);
        } else if (watch == 0) {
            if (*cell != 0) {
                const int rv =
                    dsw_port_medium_status_unregister(unit, port, combo_medium_changed, cell);
                if (rv < 0) {
                    printk("Error unregisterinig medium status change callback for %s: %s\n", name,
                           errtext(rv));
                    return CMD_FAIL;
                }
                *cell = 0;
            }
            printk("Port %s: Medium change watch is OFF\n", name);
        } else if (*cell == 0) {
            printk("Port %s: Medium status change watch is OFF.\n", name);
        } else {
            printk("Port %s: Medium status change watch is  ON. Medim changed %d times\n", name,
                   *cell - 1);
        }
    }
    return CMD_OK;
}

// ---- CABLEdiag ---------------------------------------------------------------------------------

extern const char cmd_esw_cablediag_usage[] =
    "Run Cable Diagnostics on a set of ports.\nParameter: <portbitmap>\n";

cmd_result_t cmd_esw_cablediag(int unit, args_t *a) {
    static const char *const cable_state_names[] = {"Ok",         "Open",      "Short",
                                                    "Open/Short", "Crosstalk", "Unknown"};
    auto state = [](int s) { return s >= 0 && s <= 5 ? cable_state_names[s] : "?"; };
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    pbmp_t pbm = {};
    if (parse_pbmp(unit, w, &pbm) < 0) {
        printk("%s: ERROR: unrecognized port bitmap: %s\n", cmd, w);
        return CMD_FAIL;
    }
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbm, port)) continue;
        cable_diag_report_t r{};
        const int rv =
            dsw_port_cable_diag(unit, port, reinterpret_cast<dsw_port_cable_diag_t *>(&r));
        if (rv < 0) {
            printk("%s: ERROR: port %s: %s\n", cmd, pname(unit, port), errtext(rv));
            continue;
        }
        if (r.len_tolerance == 0)
            printk("port %s: cable %s (%d pairs)\n", pname(unit, port), state(r.state), r.npairs);
        else
            printk("port %s: cable %s (%d pairs, length +/- %d meters)\n", pname(unit, port),
                   state(r.state), r.npairs, r.len_tolerance);
        for (int i = 0; i < r.npairs && i < 4; ++i)
            printk("\tpair %c %s, length %d meters\n", 'A' + i, state(r.pair_state[i]),
                   r.pair_len[i]);
    }
    return CMD_OK;
}
