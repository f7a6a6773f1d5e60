// The chip shell's file commands over the abstraction layer's files: listing, working and home
// directory, copy, remove, rename, directories, paging a file (MORe), writing one (SAVE), the date
// and the flash volume (FLASHINIT, FLASHSYNC).
#include "shell/command_handlers.h"
#include "shell/system/system_file.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "host/os/clib.h"
#include "sal/appl/appl.h"
#include "sal/appl/file.h"
#include "sal/appl/flash.h"
#include "sal/appl/io.h"
#include "sal/core/libc.h"
#include "shell/parse.h"

namespace {

constexpr int SHOWN_SIZE = SAL_NAME_MAX * 2 + 8;

// A name as it may be printed.
struct shown_t {
    explicit shown_t(const char *name) {
        sal_path_mask(name != nullptr ? name : "", text, sizeof text);
    }
    char text[SHOWN_SIZE];
};

const char *cmd_name(const args_t *a) {
    return a->arg_command != nullptr ? a->arg_command : "";
}

}  // namespace

cmd_result_t sh_ls(int, args_t *a) {
    const char *flags = nullptr;
    if (const char *w = args_peek(a); w != nullptr && w[0] == '-') flags = args_next(a);
    if (args_left(a) == 0) {
        sal_ls(".", flags);
        return CMD_OK;
    }
    while (const char *name = args_next(a)) sal_ls(name, flags);
    return CMD_OK;
}

cmd_result_t sh_pwd(int, args_t *a) {
    if (args_left(a) != 0) return CMD_USAGE;
    char dir[128];
    if (sal_getcwd(dir, sizeof dir) == nullptr) {
        printk("%s: Error: Unable to determine current directory\n", cmd_name(a));
        return CMD_FAIL;
    }
    printk("Working Directory: %s\n", shown_t(dir).text);
    return CMD_OK;
}

cmd_result_t sh_cd(int, args_t *a) {
    bool sethome = false;
    if (const char *w = args_peek(a); w != nullptr && std::strcmp(w, "-sethome") == 0) {
        args_next(a);
        sethome = true;
    }
    const char *dir = args_next(a);
    if (sal_cd(dir) != 0) {
        if (dir != nullptr)
            printk("%s: Invalid directory: %s\n", cmd_name(a), shown_t(dir).text);
        else
            printk("%s: Invalid home directory\n", cmd_name(a));
        return CMD_FAIL;
    }
    if (sethome && dir != nullptr) {
        char cwd[SAL_NAME_MAX];
        if (sal_homedir_set(sal_getcwd(cwd, sizeof cwd)) != 0) {
            printk("%s: Unable to set home directory: %s\n", cmd_name(a), shown_t(dir).text);
            return CMD_FAIL;
        }
    }
    return CMD_OK;
}

cmd_result_t sh_copy_file(args_t *a, const char *src, const char *dst) {
    jmp_buf ctrl_c;
    vx::FILE *volatile in = nullptr;
    vx::FILE *volatile out = nullptr;
    volatile cmd_result_t rv = CMD_OK;
    if (setjmp(ctrl_c) == 0) {
        sh_push_ctrl_c(&ctrl_c);
        in = sal_fopen(src, "rb");
        if (in == nullptr) {
            printk("%s: Error: unable to open input file: %s\n", cmd_name(a), shown_t(src).text);
            rv = CMD_FAIL;
        } else {
            out = sal_fopen(dst, "wb");
            if (out == nullptr) {
                printk("%s: Error: unable to open output file: %s\n", cmd_name(a),
                       shown_t(dst).text);
                rv = CMD_FAIL;
            }
        }
        while (rv == CMD_OK) {
            char buf[1024];
            size_t n = vx::fread(buf, 1, sizeof buf, in);
            if (n > 0 && vx::fwrite(buf, 1, n, out) != n) {
                printk("%s: Error writing %s\n", cmd_name(a), shown_t(dst).text);
                rv = CMD_FAIL;
            } else if (n < sizeof buf) {
                if (vx::ferror(in)) {
                    printk("%s: Error reading %s\n", cmd_name(a), shown_t(src).text);
                    rv = CMD_FAIL;
                }
                break;
            }
        }
    } else {
        rv = CMD_INTR;
    }
    sh_pop_ctrl_c();
    if (in != nullptr && sal_fclose(in) != 0) {
        printk("%s: Error closing %s\n", cmd_name(a), shown_t(src).text);
        rv = CMD_FAIL;
    }
    if (out != nullptr && sal_fclose(out) != 0) {
        printk("%s: Error closing %s\n", cmd_name(a), shown_t(dst).text);
        rv = CMD_FAIL;
    }
    if (rv < 0 && out != nullptr && sal_remove(dst) != 0)
        printk("%s: Error removing partial output file %s\n", cmd_name(a), shown_t(dst).text);
    return rv;
}

cmd_result_t sh_copy(int, args_t *a) {
    int words = args_left(a);
    if (words < 1 || words > 2) return CMD_USAGE;
    const char *src = args_next(a);
    const char *dst = args_next(a);
    if (dst == nullptr) {
        const char *cut = std::strrchr(src, '/');
        if (cut == nullptr) cut = std::strrchr(src, ':');
        if (cut == nullptr) {
            printk("%s: Error: No file to copy TO\n", cmd_name(a));
            return CMD_FAIL;
        }
        dst = cut + 1;
    }
    return sh_copy_file(a, src, dst);
}

cmd_result_t sh_remove(int, args_t *a) {
    if (args_left(a) < 1) return CMD_USAGE;
    cmd_result_t rv = CMD_OK;
    while (const char *name = args_next(a)) {
        if (sal_remove(name) != 0) {
            printk("%s: Warning: failed to remove file: %s\n", cmd_name(a), shown_t(name).text);
            rv = CMD_FAIL;
        }
    }
    return rv;
}

cmd_result_t sh_rename(int, args_t *a) {
    if (args_left(a) != 2) return CMD_USAGE;
    const char *from = args_next(a);
    const char *to = args_next(a);
    if (sal_rename(from, to) != 0) {
        printk("%s: Warning: failed to rename file: %s\n", cmd_name(a), shown_t(from).text);
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t sh_mkdir(int, args_t *a) {
    if (args_left(a) != 1) return CMD_USAGE;
    const char *name = args_next(a);
    if (sal_mkdir(name) != 0) {
        printk("%s: Warning: failed to create directory: %s\n", cmd_name(a), shown_t(name).text);
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t sh_rmdir(int, args_t *a) {
    if (args_left(a) != 1) return CMD_USAGE;
    const char *name = args_next(a);
    if (sal_rmdir(name) != 0) {
        printk("%s: Warning: failed to remove directory: %s\n", cmd_name(a), shown_t(name).text);
        return CMD_FAIL;
    }
    return CMD_OK;
}

namespace {

// Pages one open file: 0 when it has been shown or the user quit.
void more_file(vx::FILE *fp) {
    int page = sh_set_more_lines > 0 ? sh_set_more_lines : 1;
    int stop = page, shown = 0;
    char line[1024];
    while (vx::fgets(line, sizeof line, fp) != nullptr) {
        printk("%s", line);
        if (++shown < stop) continue;
        printk("\033[7mLine: %d ----- 'q' to quit, any key to continue -----\033[m", shown);
        char key[16];
        const char *answer = sal_qel_readline("", key, sizeof key, nullptr);
        printk("\r\033[K");
        if (answer == nullptr || key[0] == 'q' || key[0] == 'Q') return;
        stop += key[0] == 0 ? 1 : page;  // Enter: one more line
    }
}

}  // namespace

cmd_result_t sh_more(int, args_t *a) {
    if (args_left(a) < 1) return CMD_USAGE;
    jmp_buf ctrl_c;
    vx::FILE *volatile fp = nullptr;
    volatile cmd_result_t rv = CMD_OK;
    if (setjmp(ctrl_c) == 0) {
        sh_push_ctrl_c(&ctrl_c);
        while (rv == CMD_OK) {
            const char *name = args_next(a);
            if (name == nullptr) break;
            fp = sal_fopen(name, "r");
            if (fp == nullptr) {
                printk("%s: Error: Unable to open file: %s\n", cmd_name(a), shown_t(name).text);
                rv = CMD_FAIL;
                break;
            }
            more_file(fp);
            sal_fclose(fp);
            fp = nullptr;
        }
    } else {
        if (fp != nullptr) sal_fclose(fp);
        rv = CMD_INTR;
    }
    sh_pop_ctrl_c();
    return rv;
}

cmd_result_t sh_write(int, args_t *a) {
    if (args_left(a) < 1) return CMD_USAGE;
    const char *name = args_next(a);
    jmp_buf ctrl_c;
    vx::FILE *volatile fp = nullptr;
    volatile cmd_result_t rv = CMD_OK;
    if (setjmp(ctrl_c) == 0) {
        sh_push_ctrl_c(&ctrl_c);
        fp = sal_fopen(name, "w");
        if (fp == nullptr) {
            printk("%s: Error: Unable to open file: %s\n", cmd_name(a), shown_t(name).text);
            rv = CMD_FAIL;
        } else if (args_left(a) == 0) {
            char line[512];
            while (sal_qel_readline("< ", line, sizeof line, nullptr) != nullptr) {
                if (vx::fputs(line, fp) < 0 || vx::fputc('\n', fp) < 0) {
                    printk("%s: Error writing %s\n", cmd_name(a), shown_t(name).text);
                    rv = CMD_FAIL;
                    break;
                }
            }
        } else {
            for (const char *sep = ""; const char *word = args_next(a); sep = " ") {
                if (vx::fputs(sep, fp) < 0 || vx::fputs(word, fp) < 0) {
                    rv = CMD_FAIL;
                    break;
                }
            }
            if (rv == CMD_OK && vx::fputc('\n', fp) < 0) rv = CMD_FAIL;
            if (rv != CMD_OK) printk("%s: Error writing %s\n", cmd_name(a), shown_t(name).text);
        }
    } else {
        rv = CMD_INTR;
    }
    sh_pop_ctrl_c();
    if (fp != nullptr && sal_fclose(fp) != 0) {
        printk("%s: Error closing %s\n", cmd_name(a), shown_t(name).text);
        rv = CMD_FAIL;
    }
    return rv;
}

namespace {

// The next run of decimal digits in *p, other characters skipped first; false when none is left.
bool next_number(const char **p, int *value) {
    while (**p != 0 && (**p < '0' || **p > '9')) ++*p;
    if (**p == 0) return false;
    long v = 0;
    while (**p >= '0' && **p <= '9') {
        if (v < 100000) v = v * 10 + (**p - '0');
        ++*p;
    }
    *value = int(v);
    return true;
}

// The board's time zone name: the first field of TIMEZONE, else UTC.
void zone_name(char *buf, int size) {
    const char *tz = vx::getenv("TIMEZONE");
    const char *colon = tz != nullptr ? std::strchr(tz, ':') : nullptr;
    if (tz == nullptr || colon == tz) {
        sal_snprintf(buf, size, "UTC");
        return;
    }
    int len = colon != nullptr ? int(colon - tz) : int(std::strlen(tz));
    sal_snprintf(buf, size, "%.*s", len, tz);
}

}  // namespace

cmd_result_t sh_date(int, args_t *a) {
    if (args_left(a) > 1) return CMD_USAGE;
    cmd_result_t rv = CMD_OK;
    if (const char *word = args_next(a)) {
        int v[6];
        const char *p = word;
        for (int &n : v)
            if (!next_number(&p, &n)) return CMD_USAGE;
        struct tm tm {};
        tm.tm_year = v[0] - 1900;
        tm.tm_mon = v[1] - 1;
        tm.tm_mday = v[2];
        tm.tm_hour = v[3];
        tm.tm_min = v[4];
        tm.tm_sec = v[5];
        time_t t = vx::mktime(&tm);
        // Compared as a 64-bit value: where time_t has 32 bits, time_t(UINT32_MAX) is -1 (and a
        // compare of the narrow value would always be false).
        const int64_t wide = t;
        if (t == time_t(-1) || wide < 0 || wide > int64_t(UINT32_MAX)) return CMD_FAIL;
        // A board clock that refuses the date fails the command; the running clock has it all
        // the same, so the date is still shown.
        uint32_t secs = uint32_t(t);
        if (sal_date_set(&secs) != 0) rv = CMD_FAIL;
    }
    uint32_t now = 0;
    if (sal_date_get(&now) != 0) return CMD_FAIL;
    time_t t = time_t(now);
    struct tm tm {};
    vx::localtime_r(&t, &tm);
    char zone[32];
    zone_name(zone, sizeof zone);
    printk("%04d/%02d/%02d %02d:%02d:%02d %s\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
    return rv;
}

cmd_result_t sh_flashinit(int unit, args_t *a) {
    if (args_left(a) == 0) return CMD_USAGE;
    int format = 0;
    char *loader = nullptr, *os = nullptr;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "Format", PARSE_BOOL, nullptr, &format, nullptr);
    parse_table_add(&pt, "Loader", PARSE_STRING, nullptr, &loader, nullptr);
    parse_table_add(&pt, "OS", PARSE_STRING, nullptr, &os, nullptr);
    cmd_result_t rv = CMD_OK;
    if (!parseArgsOk(a, &pt, cmd_name(a), "%s: Error: Invalid option: %s\n")) {
        rv = CMD_FAIL;
    } else if (args_left(a) > 0) {
        printk("%s: Error: extra options starting with \"%s\"\n", cmd_name(a), args_peek(a));
        rv = CMD_FAIL;
    }
    if (rv == CMD_OK && format) {
        printk("%s: Warning: Formatting flash will destroy all files\n", cmd_name(a));
        char answer[16];
        const char *got =
            sal_qel_readline("OK to continue (yes/no)? ", answer, sizeof answer, "no");
        size_t len = got != nullptr ? std::strlen(answer) : 0;
        if (len == 0 || sal_strncasecmp(answer, "yes", int(len)) != 0 || len > 3) rv = CMD_FAIL;
    }
    if (rv == CMD_OK && loader != nullptr && loader[0] != 0 && sal_flash_boot(loader) != 0) {
        printk("%s: Error: Unable to flash loader image: %s\n", cmd_name(a), shown_t(loader).text);
        rv = CMD_FAIL;
    }
    if (rv == CMD_OK && format && sal_flash_init(1) != 0) {
        printk("%s: Error: Unable to Initialize flash file system\n", cmd_name(a));
        rv = CMD_FAIL;
    }
    if (rv == CMD_OK && os != nullptr && os[0] != 0) rv = sh_copy_file(a, os, "flash:dsw");
    parse_arg_eq_done(&pt);
    return rv;
}

cmd_result_t sh_flashsync(int, args_t *) {
    return sal_flash_sync() != 0 ? CMD_FAIL : CMD_OK;
}
