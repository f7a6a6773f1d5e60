// The chip shell's commands over services outside the shell: PING (the platform's ping), HOST
// (the platform's host table and host name), XModem (the console file transfer) and CONFig (the
// driver's configuration variables).
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "bsp/xmodem.h"
#include "host/os/net/net.h"
#include "sal/appl/appl.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"
#include "sal/core/thread.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/parse.h"

namespace {

const char *cmd_name(const args_t *a) {
    return a->arg_command != nullptr ? a->arg_command : "";
}

// PING's settings, kept between calls.
char *ping_host;
int ping_count = 5;
sal_mutex_id ping_lock;

}  // namespace

cmd_result_t cmd_ping(int unit, args_t *a) {
    if (ping_lock == nullptr) ping_lock = sal_mutex_create("ping");
    char *host = nullptr;
    int count = ping_count;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Host", PARSE_STRING, ping_host, &host, nullptr);
    parse_table_add(&pt, "Count", PARSE_INT, reinterpret_cast<void *>(intptr_t(ping_count)), &count,
                    nullptr);
    if (pingLibInit() != OK) {
        printk("ERROR: pingLib not initialized.\n");
        parse_arg_eq_done(&pt);
        return CMD_FAIL;
    }
    if (args_left(a) == 0) {
        parse_arg_eq(a, &pt);  // the kept settings as the table's values
        printk("Current Configuration:\n");
        parse_eq_format(&pt);
        parse_arg_eq_done(&pt);
        return CMD_OK;
    }
    if (!parseArgsOk(a, &pt, cmd_name(a), "%s: Unknown option: %s\n")) return CMD_FAIL;
    const char *bare = args_next(a);
    char *kept = sal_strdup(bare != nullptr ? bare : (host != nullptr ? host : ""));
    parse_arg_eq_done(&pt);
    if (kept == nullptr) return CMD_FAIL;
    if (ping_host != nullptr) sal_free(ping_host);
    ping_host = kept;
    ping_count = count;
    if (ping_host[0] == 0) {
        printk("%s: Error: No host specified\n", cmd_name(a));
        return CMD_FAIL;
    }
    sal_mutex_take(ping_lock, -1);
    STATUS answered = ping(ping_host, ping_count, 0);
    sal_mutex_give(ping_lock);
    return answered == OK ? CMD_OK : CMD_FAIL;
}

cmd_result_t if_host(int, args_t *a) {
    const char *sub = args_next(a);
    if (sub == nullptr) return CMD_USAGE;
    if (sal_strcasecmp(sub, "show") == 0) {
        hostShow();
        return CMD_OK;
    }
    if (sal_strcasecmp(sub, "name") == 0) {
        const char *name = args_next(a);
        if (name == nullptr) {
            char buf[256];
            vx::gethostname(buf, sizeof buf);
            printk("%s\n", buf);
            return CMD_OK;
        }
        if (vx::sethostname(name, int(std::strlen(name))) != OK) {
            printk("sethostname failed\n");
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (sal_strcasecmp(sub, "add") == 0 || sal_strcasecmp(sub, "delete") == 0) {
        const char *first = args_next(a);
        const char *second = args_next(a);
        if (first == nullptr || second == nullptr) return CMD_USAGE;
        if (sub[0] == 'a' || sub[0] == 'A') {
            if (hostAdd(second, first) != OK) {  // add ip host
                printk("hostAdd failed\n");
                return CMD_FAIL;
            }
        } else if (hostDelete(first, second) != OK) {  // delete host addr
            printk("hostDelete failed\n");
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    return CMD_USAGE;
}

cmd_result_t if_xmodem(int, args_t *a) {
    if (args_left(a) != 2) {
        xmhelp();
        return CMD_FAIL;
    }
    char words[3][100] = {};
    for (int i = 1; i < 3; ++i) {
        const char *word = args_next(a);
        // A longer name cut short would name another file.
        if (std::strlen(word) >= sizeof words[i]) {
            printk("%s: Error: word too long: %.40s...\n", cmd_name(a), word);
            return CMD_FAIL;
        }
        std::strcpy(words[i], word);
    }
    char *argv[4] = {words[0], words[1], words[2], nullptr};
    return Xmodem(2, argv) != 0 ? CMD_FAIL : CMD_OK;
}

namespace {

cmd_result_t config_show() {
    char *name = nullptr, *value = nullptr;
    while (sal_config_get_next(&name, &value) == 0) printk("\t%s=%s\n", name, value);
    return CMD_OK;
}

// Existing variables given on the line get their new values; then name=value words remain.
cmd_result_t config_assign(int unit, args_t *a, bool add) {
    int count = 0;
    char *name = nullptr, *value = nullptr;
    while (sal_config_get_next(&name, &value) == 0) ++count;
    cmd_result_t rv = CMD_OK;
    if (count > 0) {
        auto **values = static_cast<char **>(
            sal_alloc(unsigned(count) * unsigned(sizeof(char *)), "config values"));
        if (values == nullptr) {
            printk("%s: cannot allocate memory for config values\n", cmd_name(a));
            return CMD_FAIL;
        }
        parse_table_t pt;
        parse_table_init(unit, &pt);
        name = nullptr;
        for (int i = 0; i < count && sal_config_get_next(&name, &value) == 0; ++i) {
            values[i] = nullptr;
            if (parse_table_add(&pt, name, PARSE_STRING, value, &values[i], nullptr) != 0) {
                printk("Internal error in parsing\n");
                parse_arg_eq_done(&pt);
                sal_free(values);
                return CMD_FAIL;
            }
        }
        if (!parseArgsOk(a, &pt, cmd_name(a), "%s: Invalid option: %s\n")) {
            sal_free(values);
            return CMD_USAGE;
        }
        for (int i = 0; i < pt.count; ++i)
            if ((pt.entries[i].type & PARSE_F_GIVEN) &&
                sal_config_set(pt.entries[i].name, values[i]) != 0)
                rv = CMD_FAIL;
        parse_arg_eq_done(&pt);
        sal_free(values);
    }
    while (const char *word = args_next(a)) {
        const char *eq = std::strchr(word, '=');
        if (eq == nullptr || eq == word) {
            printk("%s: Invalid assignment: %s\n", cmd_name(a), word);
            rv = CMD_FAIL;
            continue;
        }
        if (!add) {
            printk("%s: Must use 'add' to create new variable: %s\n", cmd_name(a), word);
            rv = CMD_FAIL;
            continue;
        }
        char var[256];
        sal_snprintf(var, sizeof var, "%.*s", int(eq - word), word);
        if (sal_config_set(var, eq + 1) != 0) rv = CMD_FAIL;
    }
    return rv;
}

}  // namespace

cmd_result_t sh_config(int unit, args_t *a) {
    const char *sub = args_peek(a);
    if (sub == nullptr) return config_show();
    for (const char *word : {"show", "refresh", "save", "delete", "clear", "add"})
        if (sal_strcasecmp(sub, word) == 0) args_next(a);
    if (sal_strcasecmp(sub, "show") == 0) return config_show();
    if (sal_strcasecmp(sub, "refresh") == 0) {
        printk("%s: Refreshing configuration database\n", cmd_name(a));
        if (sal_config_refresh() != 0) {
            printk("%s: Failed to refresh configuration database\n", cmd_name(a));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (sal_strcasecmp(sub, "save") == 0) {
        if (sal_config_flush() != 0) {
            printk("%s: Warning: Flush failed\n", cmd_name(a));
            return CMD_FAIL;
        }
        // The flush keeps nothing on this board: a save that answered 0 would say the variables
        // are kept when they are not.
        printk("%s: This board keeps no configuration file: nothing saved\n", cmd_name(a));
        return CMD_FAIL;
    }
    if (sal_strcasecmp(sub, "delete") == 0) {
        cmd_result_t rv = CMD_OK;
        while (const char *name = args_next(a)) {
            if (sal_config_get(name) == nullptr || sal_config_set(name, nullptr) != 0) {
                printk("%s: Variable not found: %s\n", cmd_name(a), name);
                rv = CMD_FAIL;
            }
        }
        return rv;
    }
    if (sal_strcasecmp(sub, "clear") == 0) {
        char *name = nullptr, *value = nullptr;
        while (sal_config_get_next(&name, &value) == 0) {
            if (sal_config_set(name, nullptr) != 0) {
                printk("%s: Variable not found: %s\n", cmd_name(a), name);
                return CMD_FAIL;
            }
            name = nullptr;
        }
        return CMD_OK;
    }
    return config_assign(unit, a, sal_strcasecmp(sub, "add") == 0);
}
