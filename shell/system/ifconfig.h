// The chip shell's "IFConfig": up to 32 interfaces "sc" per chip unit (VxWorks unit n + 2), each
// brought up and down through the management interface's steps (diag/core/netif.h).
#pragma once

#include <cstdint>

#include "shell/parse.h"
#include "shell/shell.h"

struct END_OBJ;

constexpr int IF_CONFIG_MAX = 32;  // interfaces per chip unit

struct if_config_entry_t {
    END_OBJ *end;      // null while the interface is down
    const char *name;  // always "sc"
    int ifnum;         // 0 to 31, as typed
    uint8_t mac[6];
    int vlan;
    uint32_t ip;
    uint32_t netmask;
    uint32_t gateway;
    char *host;  // owned by the entry (sal_alloc), or null
};

// The unit's table (allocated on its first "up"), or null.
if_config_entry_t *if_config_table(int unit);
// Lists the unit's entries (every attached unit when `unit` is out of range or not attached) and
// the interface `ifnum` (every one when negative); down entries only when `with_down`.
void if_config_show(int unit, int ifnum, int with_down);
// The options of "up" into the entry: 0, or CMD_USAGE on a bad or left-over word.
int if_config_parse_options(int unit, if_config_entry_t *entry, args_t *a);
cmd_result_t cmd_if_config(int unit, args_t *a);
extern const char cmd_if_config_usage[];
// Releases every table (tests): interfaces still up are left loaded.
void if_config_reset();
