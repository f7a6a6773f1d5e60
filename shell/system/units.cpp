// The unit commands: probing and attaching the switch devices, and bringing a unit's chip and
// switch modules up again.
#include "shell/system/units.h"

#include <cstdint>
#include <cstring>

#include "diag/core/chipHold.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/init.h"
#include "dsw/records.h"
#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/system/sysconf.h"
#include "shell/system/system.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/i2c/devices.h"
#include "soc/property.h"

namespace {

// What ran on a unit when it was detached, brought back when it is attached again.
struct unit_users_t {
    bool stopped = false;
    int linkscan_us = 0;  // link scan's interval, 0 when it was off
    int counter_us = 0;   // counter collection's interval, 0 when it was off
    uint32_t counter_flags = 0;
    pbmp_t counter_pbmp = {};
};
unit_users_t unit_users[SOC_MAX_NUM_DEVICES];

// Stops what reaches the unit on its own before it goes: link scan, counter collection and the
// board tasks' own uses of the chip (the monitor's sensor reads over its I2C bus), each of which
// would otherwise run on into the detached unit's freed locks.
void users_stop(int unit) {
    unit_users_t &u = unit_users[unit];
    u = unit_users_t{};
    u.stopped = true;
    diagChipHold(unit, true);
    if (dsw_linkscan_enable_get(unit, &u.linkscan_us) < 0) u.linkscan_us = 0;
    if (u.linkscan_us > 0) dsw_linkscan_enable_set(unit, 0);
    const soc_control_t *soc = SOC_CONTROL(unit);
    if (soc != nullptr && soc->counter_interval > 0) {
        u.counter_us = soc->counter_interval;
        u.counter_flags = soc->counter_flags;
        u.counter_pbmp = soc->counter_pbmp;
        soc_counter_stop(unit);
    }
}

// After the unit is attached again: what users_stop stopped starts again as it was.
void users_start(int unit) {
    unit_users_t &u = unit_users[unit];
    if (!u.stopped) return;
    // The detach reset the chip: its driver is set up again for what runs on it, the I2C bus
    // included.
    if (soc_reset_init(unit) < 0) printk("attach: unit %d: chip initialisation failed\n", unit);
    if (!soc_i2c_is_attached(unit)) soc_i2c_attach(unit, 0, 0);
    if (u.counter_us > 0) soc_counter_start(unit, u.counter_flags, u.counter_us, u.counter_pbmp);
    // Link scan updates the ports through the port module, whose PHY and MAC state went with
    // the detach: set up again first.
    if (u.linkscan_us > 0 && dsw_init_selective(unit, DSW_MODULE_PORT) >= 0) {
        dsw_linkscan_enable_set(unit, u.linkscan_us);
    }
    diagChipHold(unit, false);
    u = unit_users_t{};
}

int attach_one(const char *cmd, int unit, int u) {
    if (sysconf_attach(u) < 0) {
        printk("%s: Error: Could not attach unit: %d\n", cmd, u);
        return CMD_FAIL;
    }
    users_start(u);
    if (unit < 0) sh_swap_unit_vars(u);
    return CMD_OK;
}

int sh_detach_unit(const char *cmd, int unit) {
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    users_stop(unit);
    if (sysconf_detach(unit) < 0) {
        printk("%s: Error: detaching unit %d\n", cmd, unit);
        if (soc_attached(unit)) users_start(unit);
        return CMD_FAIL;
    }
    return CMD_OK;
}

void valid_flags(int unit) {
    printk("Valid flags are: \n");
    for (int m = 0; m < DSW_MODULE_COUNT; ++m) printk("    %s\n", dsw_module_name(unit, m));
}

// INIT with switch-module names: the modules named, initialised alone.
int init_modules(const char *cmd, int unit, args_t *a) {
    uint32_t mask = 0;
    int named = 0;
    while (const char *word = args_next(a)) {
        int m = 0;
        while (m < DSW_MODULE_COUNT && sal_strcasecmp(word, dsw_module_name(unit, m)) != 0) ++m;
        if (m == DSW_MODULE_COUNT) {
            printk("Unknown flag: %s\n", word);
            valid_flags(unit);
            return CMD_FAIL;
        }
        mask |= 1u << m;
        ++named;
    }
    if (named == 0) {
        printk("%s: missing flags:\n", cmd);
        valid_flags(unit);
        return CMD_FAIL;
    }
    if (dsw_attach_check(unit) < 0 && dsw_attach(unit, nullptr, nullptr, unit) < 0) return CMD_FAIL;
    int rv = dsw_init_selective(unit, mask);
    if (rv < 0) {
        int lowest = 0;
        while (!(mask & (1u << lowest))) ++lowest;
        printk("%s: Unable to initialize %s%s (flags 0x%x): %s\n", cmd,
               dsw_module_name(unit, lowest), (mask & (mask - 1)) != 0 ? "..." : "", mask,
               _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

}  // namespace

cmd_result_t sh_probe(int, args_t *a) {
    if (args_left(a) > 0) return CMD_USAGE;
    if (sysconf_probe() < 0) {
        printk("%s: Probe failed\n", a->arg_command);
        return CMD_FAIL;
    }
    printk("%s: found %d unit%s\n", a->arg_command, soc_ndev, soc_ndev == 1 ? "" : "s");
    var_set_integer("units", soc_ndev, 0, 0);
    return CMD_OK;
}

cmd_result_t sh_attach(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (soc_ndev < 0) {
        printk("%s: Probe command not yet performed\n", cmd);
        return CMD_FAIL;
    }
    if (args_left(a) == 0) {
        if (soc_ndev == 0) printk("%s: No units probed\n", cmd);
        for (int u = 0; u < soc_ndev; ++u)
            printk("%s: Unit %d (%s): %sattached%s\n", cmd, u, soc_dev_name(u),
                   soc_attached(u) ? "" : "not ", u == unit ? " (current unit)" : "");
        return CMD_OK;
    }
    while (const char *word = args_next(a)) {
        if (std::strcmp(word, "*") == 0) {
            for (int u = 0; u < soc_ndev; ++u) {
                if (soc_attached(u)) {
                    printk("Unit %d is attached\n", u);
                } else if (attach_one(cmd, unit, u) != CMD_OK) {
                    return CMD_FAIL;
                } else if (unit < 0) {
                    unit = u;
                }
            }
            args_discard(a);
            return CMD_OK;
        }
        if (!isint(word)) {
            printk("%s: Error: Invalid unit #: %s\n", cmd, word);
            return CMD_FAIL;
        }
        int u = parse_integer(word);
        if (u < 0 || u >= soc_ndev) {
            printk("%s: Error: Unit number out of range (%d - %d)\n", cmd, 0, soc_ndev - 1);
            return CMD_FAIL;
        }
        if (soc_attached(u)) {
            printk("%s: Error: Unit already attached: %d\n", cmd, u);
            return CMD_FAIL;
        }
        if (attach_one(cmd, unit, u) != CMD_OK) return CMD_FAIL;
        if (unit < 0) unit = u;
    }
    return CMD_OK;
}

cmd_result_t sh_detach(int unit, args_t *a) {
    if (args_left(a) == 0) return sh_detach_unit(a->arg_command, unit);
    int rv = CMD_OK;
    while (rv == CMD_OK) {
        const char *word = args_next(a);
        if (word == nullptr) break;
        if (!isint(word)) {
            printk("%s: Error: Invalid unit: %s\n", a->arg_command, word);
            return CMD_FAIL;
        }
        rv = sh_detach_unit(a->arg_command, parse_integer(word));
    }
    return rv;
}

cmd_result_t sh_init(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *word = args_peek(a);
    if (word == nullptr || sal_strcasecmp(word, "soc") == 0) {
        args_next(a);
        int rv = sh_init_device(unit, 1);
        if (rv < 0) {
            printk("%s: Unable to initialize device: %d\n", cmd, rv);
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (sal_strcasecmp(word, "noreset") == 0) {
        args_next(a);
        if (sh_init_device(unit, 0) < 0) {
            printk("%s: Unable to initialize device %d\n", cmd, unit);
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    int rv = 0;
    if (sal_strcasecmp(word, "dsw") == 0) {
        args_next(a);
        if ((rv = dsw_init(unit)) < 0)
            printk("%s: Unable to initialize DSW driver: %s\n", cmd, _shr_errmsg_text(rv));
    } else if (sal_strcasecmp(word, "misc") == 0) {
        args_next(a);
        if ((rv = soc_misc_init(unit)) < 0)
            printk("%s: Unable to initialize misc for device %d: %s\n", cmd, unit,
                   _shr_errmsg_text(rv));
    } else if (sal_strcasecmp(word, "mmu") == 0) {
        args_next(a);
        if ((rv = soc_mmu_init(unit)) < 0)
            printk("%s: Unable to initialize MMU for device: %s\n", cmd, _shr_errmsg_text(rv));
    } else if (sal_strcasecmp(word, "all") == 0) {
        args_next(a);
        system_shutdown(unit, 0);
        if ((rv = system_init(unit)) < 0)
            printk("%s: Unable to reset and initialize DSW driver: %s\n", cmd,
                   _shr_errmsg_text(rv));
    } else {
        return init_modules(cmd, unit, a);
    }
    return rv < 0 ? CMD_FAIL : CMD_OK;
}

cmd_result_t sh_warmboot(int, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) return CMD_USAGE;
    if (sal_strcasecmp(word, "on") == 0 || sal_strcasecmp(word, "off") == 0) return CMD_OK;
    if (sal_strcasecmp(word, "show") != 0) return CMD_USAGE;
    for (int u = 0; u < soc_ndev; ++u)
        if (soc_attached(u)) printk("Unit %d: Cold Boot\n", u);
    return CMD_OK;
}
