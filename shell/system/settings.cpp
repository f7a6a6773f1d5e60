// SET (the shell's flags, effective at once), LOG (the output layer's log file), CONSole, and the
// small system commands.
#include "shell/system/settings.h"

#include <cstdint>
#include <cstring>

#include "sal/appl/appl.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "shell/system/system.h"

namespace {

void *word(int value) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(value));
}

// A log file name as it may be shown: a password in it masked.
const char *shown_name(const char *name, char *buf, int size) {
    return sal_path_mask(name, buf, size);
}

}  // namespace

cmd_result_t sh_set(int unit, args_t *a) {
    struct {
        const char *name;
        parse_type_t type;
        int *flag;
    } const keys[] = {
        {"IFError", PARSE_BOOL, &sh_set_iferror},
        {"RCLoad", PARSE_BOOL, &sh_set_rcload},
        {"RCError", PARSE_BOOL, &sh_set_rcerror},
        {"RCTest", PARSE_BOOL, &sh_set_rctest},
        {"LoopError", PARSE_BOOL, &sh_set_lperror},
        {"MoreLines", PARSE_INT, &sh_set_more_lines},
        {"ReportStatus", PARSE_BOOL, &sh_set_report_status},
        {"ReportTime", PARSE_INT, &sh_set_report_time},
    };
    parse_table_t pt;
    parse_table_init(unit, &pt);
    // Each keyword's default is its value now, so that only the keywords given change.
    for (const auto &k : keys) parse_table_add(&pt, k.name, k.type, word(*k.flag), k.flag, nullptr);
    if (args_left(a) == 0) {
        printk("Current settings:\n");
        parse_eq_format(&pt);
        parse_arg_eq_done(&pt);
        return CMD_OK;
    }
    int rv = parse_arg_eq(a, &pt);
    parse_arg_eq_done(&pt);
    if (rv < 0 || args_left(a) > 0) {
        printk("%s: Error: Unknown option: %s\n", a->arg_command, args_peek(a));
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t sh_log(int unit, args_t *a) {
    const char *current = printk_file_name();
    char shown[1024];
    if (args_left(a) == 0) {
        printk("Logging to file %s: %s\n",
               current != nullptr ? shown_name(current, shown, sizeof shown) : "dsw.log",
               printk_file_is_enabled() ? "enabled" : "disabled");
        return CMD_OK;
    }
    char *file = nullptr;
    int append = 1;
    int quiet = 0;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "File", PARSE_STRING,
                    const_cast<char *>(current != nullptr ? current : "dsw.log"), &file, nullptr);
    parse_table_add(&pt, "Append", PARSE_BOOL, word(1), &append, nullptr);
    parse_table_add(&pt, "Quiet", PARSE_BOOL, word(0), &quiet, nullptr);
    if (!parseArgsOk(a, &pt, a->arg_command, "%s: Invalid option: %s\n")) return CMD_USAGE;
    const char *how = args_next(a);
    bool on = how == nullptr || sal_strcasecmp(how, "on") == 0;
    if (!on && sal_strcasecmp(how, "off") != 0) {
        parse_arg_eq_done(&pt);
        return CMD_USAGE;
    }
    cmd_result_t rv = CMD_OK;
    if (on) {
        if ((file == nullptr || file[0] == 0) && current == nullptr) {
            printk("%s: Missing log file name\n", a->arg_command);
            rv = CMD_FAIL;
        } else {
            const char *name = file != nullptr && file[0] != 0 ? file : current;
            bool start = current == nullptr || std::strcmp(name, current) != 0;
            int ok = start ? printk_file_open(name, append) : 0;
            if (ok >= 0) ok = printk_file_enable(1);
            if (ok < 0) {
                printk("%s: Error: Could not start logging\n", a->arg_command);
                rv = CMD_FAIL;
            } else if (!quiet) {
                printk("File logging %s to %s\n", start ? "started" : "continued",
                       shown_name(name, shown, sizeof shown));
            }
        }
    } else if (current == nullptr || !printk_file_is_enabled()) {
        printk("File logging is not active.\n");
        rv = CMD_FAIL;
    } else if (printk_file_enable(0) < 0) {
        printk("%s: Error: Could not stop logging to %s\n", a->arg_command,
               shown_name(current, shown, sizeof shown));
        rv = CMD_FAIL;
    } else if (!quiet) {
        printk("File logging to %s stopped.\n", shown_name(current, shown, sizeof shown));
    }
    parse_arg_eq_done(&pt);
    return rv;
}

cmd_result_t sh_console(int, args_t *a) {
    const char *how = args_next(a);
    if (how == nullptr || args_left(a) > 0) return CMD_USAGE;
    if (sal_strcasecmp(how, "on") == 0)
        printk_cons_enable(1);
    else if (sal_strcasecmp(how, "off") == 0)
        printk_cons_enable(0);
    else
        return CMD_USAGE;
    return CMD_OK;
}

cmd_result_t sh_reboot(int, args_t *a) {
    if (args_left(a) > 0) return CMD_USAGE;
    sal_reboot();
}

cmd_result_t sh_version(int, args_t *a) {
    if (args_left(a) > 0) return CMD_USAGE;
    sh_print_version(1);
    return CMD_OK;
}

cmd_result_t sh_shell(int, args_t *a) {
    if (args_left(a) > 0) return CMD_USAGE;
    sal_shell();
    return CMD_OK;
}

cmd_result_t sh_history(int, args_t *a) {
    args_discard(a);
    printk("History not available\n");
    return CMD_FAIL;
}
