// The chip shell's scripts: the runner, the RCLoad and RCCache commands and the per-unit
// start-up script names.
#include "shell/script/rcload.h"

#include "shell/script/bg.h"

#include <cstdio>
#include <cstring>

#include "host/os/clib.h"
#include "sal/appl/appl.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "shell/script/bg.h"
#include "shell/script/variable.h"
#include "soc/drv/control.h"

int sh_rcload_depth = 0;

namespace {

struct rccache_t {
    char *name;
    char *text;
    rccache_t *next;
};
rccache_t *sh_rccache_list;

char *rc_names[SOC_MAX_NUM_DEVICES];

constexpr int kNameSize = 512;

// One running script (allocated: scripts nest 31 deep on the caller's stack).
struct script_t {
    char line[SH_LINE_SIZE];
    char name[kNameSize];
    char shown[kNameSize * 2];  // the name as messages show it, a password masked
    vx::FILE *fp;
    const char *cached;  // the rest of the script's text: the cache's or its own
    char *text;          // a file read whole: scripts nest deeper than files may stay open
    diag_scope_t *scope;
    int counted;  // counted in sh_rcload_depth
    int word;     // found for a command word: unreachable hosts of "path" are passed over
    jmp_buf ctrl_c;
};

char *dup_text(const char *text, const char *tag) {
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(sal_alloc(static_cast<unsigned>(n), tag));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

rccache_t *cache_find(const char *name) {
    for (rccache_t *e = sh_rccache_list; e != nullptr; e = e->next)
        if (std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}

// Reads the rest of a file into one allocated NUL-ended text (`tag`): 0 with *text and *len set,
// or -1 when memory runs out (nothing kept). The file stays open.
int read_all(vx::FILE *fp, const char *tag, char **text, size_t *len) {
    char *buf = nullptr;
    size_t used = 0, room = 0;
    char piece[1024];
    size_t n;
    while ((n = vx::fread(piece, 1, sizeof piece, fp)) > 0) {
        if (used + n + 1 > room) {
            // Grown by doubling: a long script is not copied once per piece.
            size_t want = room == 0 ? sizeof piece + 1 : room * 2;
            while (want < used + n + 1) want *= 2;
            char *grown = static_cast<char *>(sal_alloc(static_cast<unsigned>(want), tag));
            if (grown == nullptr) {
                if (buf) sal_free(buf);
                return -1;
            }
            if (buf) {
                std::memcpy(grown, buf, used);
                sal_free(buf);
            }
            buf = grown;
            room = want;
        }
        std::memcpy(buf + used, piece, n);
        used += n;
        buf[used] = 0;
    }
    *text = buf;
    *len = used;
    return 0;
}

// Opens name in each directory of "path" (default "."), as directory, '/' and name. With
// `reachable_only` (a command word that may be a mistyped command) a directory on a host the
// board cannot reach is passed over without a word, rather than tried and reported.
vx::FILE *open_along_path(const char *name, char *found, int size, bool reachable_only = false) {
    char path[SH_LINE_SIZE];
    if (var_get_copy("path", path, sizeof path) < 0) std::strcpy(path, ".");
    char *save = nullptr;
    for (char *dir = strtok_r(path, " ", &save); dir != nullptr;
         dir = strtok_r(nullptr, " ", &save)) {
        std::snprintf(found, static_cast<size_t>(size), "%s%s%s", dir, dir[0] ? "/" : "", name);
        if (reachable_only && !sal_file_reachable(found)) continue;
        if (vx::FILE *fp = sal_fopen(found, "r")) return fp;
    }
    return nullptr;
}

// The next piece of the script into buf: 1, or 0 at its end.
int read_piece(script_t *s, char *buf, int size) {
    if (s->cached == nullptr || *s->cached == 0) return 0;
    int n = 0;
    while (n < size - 1 && s->cached[n] != 0) {
        if (s->cached[n++] == '\n') break;
    }
    std::memcpy(buf, s->cached, static_cast<size_t>(n));
    buf[n] = 0;
    s->cached += n;
    return 1;
}

// Cuts a piece at its first carriage return, '#' or newline; 1 when it ends with '\' (removed).
int trim_piece(char *piece) {
    if (char *cr = std::strchr(piece, '\r')) std::memmove(cr, cr + 1, std::strlen(cr + 1) + 1);
    if (char *hash = std::strchr(piece, '#'))
        *hash = 0;
    else if (char *nl = std::strchr(piece, '\n'))
        *nl = 0;
    size_t len = std::strlen(piece);
    if (len > 0 && piece[len - 1] == '\\') {
        piece[len - 1] = 0;
        return 1;
    }
    return 0;
}

// No statement on the line: only the blanks the statement loop skips.
bool blank(const char *line) {
    return line[std::strspn(line, " \t\n\r")] == 0;
}

int run_lines(int unit, script_t *s) {
    int line_no = 0;
    int reads = 0;
    for (;;) {
        int len = 0;
        int got = 0;
        for (;;) {
            ++reads;
            if (!read_piece(s, s->line + len, SH_LINE_SIZE - len)) break;
            got = 1;
            ++line_no;
            int more = trim_piece(s->line + len);
            len = static_cast<int>(std::strlen(s->line));
            if (!more || len >= SH_LINE_SIZE - 1) break;
        }
        if (!got) {
            if (reads == 1) {
                printk("Error: file %s: empty script\n", s->shown);
                return CMD_FAIL;
            }
            return CMD_OK;
        }
        int value = 0;  // EXPR's value of -4 or -5 neither ends nor interrupts the script
        int rv = sh_process_line(unit, s->line, &value);
        if (rv == CMD_EXIT && !value) return CMD_OK;
        if (rv == CMD_INTR && !value) return CMD_INTR;
        if (rv == CMD_OK) {
            // A line with a statement has set "?" to its result already.
            if (blank(s->line)) var_set_integer("?", 0, 1, 0);
            continue;
        }
        printk("Error: file %s: line %d (error code %d): script %s\n", s->shown, line_no, rv,
               sh_set_rcerror ? "terminated" : "continuing");
        if (sh_set_rcerror) return CMD_FAIL;
        var_set_integer("?", CMD_FAIL, 1, 0);
    }
}

// Reads the open script file whole and closes it, so that a script running inside it finds a
// descriptor free (the file systems hold few open files; scripts nest 31 deep): 0, or -1 after
// the message when memory runs out.
int take_whole(script_t *s) {
    size_t len = 0;
    int rv = read_all(s->fp, "rcload-read", &s->text, &len);
    sal_fclose(s->fp);
    s->fp = nullptr;
    if (rv < 0) {
        printk("rcload: out of memory\n");
        return CMD_FAIL;
    }
    s->cached = s->text != nullptr ? s->text : "";
    return CMD_OK;
}

// Finds the script: 0, or CMD_NFND.
int find_script(script_t *s) {
    if (std::strchr(s->name, '/') != nullptr || std::strchr(s->name, ':') != nullptr) {
        s->fp = sal_fopen(s->name, "r");
        return s->fp != nullptr ? take_whole(s) : CMD_NFND;
    }
    if (rccache_t *e = cache_find(s->name)) {
        s->cached = e->text;
        return CMD_OK;
    }
    char found[kNameSize];
    s->fp = open_along_path(s->name, found, sizeof found, s->word != 0);
    if (s->fp == nullptr) return CMD_NFND;
    std::snprintf(s->name, sizeof s->name, "%s", found);
    return take_whole(s);
}

// Reads a file found along "path" into one allocated text: 0, or a result after the message.
int cache_read(const char *cmd, const char *name, char **text) {
    char found[kNameSize];
    vx::FILE *fp = open_along_path(name, found, sizeof found);
    if (fp == nullptr) {
        printk("%s: ERROR: %s: file not found\n", cmd, name);
        return CMD_FAIL;
    }
    char *buf = nullptr;
    size_t len = 0;
    int rv = read_all(fp, "rccache-read", &buf, &len);
    sal_fclose(fp);
    if (rv < 0) {
        printk("%s: ERROR: out of memory\n", cmd);
        return CMD_FAIL;
    }
    if (len == 0) {
        if (buf) sal_free(buf);
        printk("%s: ERROR: %s: file is empty\n", cmd, name);
        return CMD_FAIL;
    }
    *text = buf;
    return CMD_OK;
}

// A killed background job's script: its scope goes with the job's other scopes.
void release_script(void *p) {
    script_t *s = static_cast<script_t *>(p);
    if (s->fp != nullptr) sal_fclose(s->fp);
    if (s->text != nullptr) sal_free(s->text);
    if (s->counted) --sh_rcload_depth;
    sal_free(s);
}

}  // namespace

int sh_rcload_file(int unit, args_t *a, const char *file, int add_ext) {
    script_t *volatile s = static_cast<script_t *>(sal_alloc(sizeof(script_t), "rcload"));
    if (s == nullptr) {
        printk("rcload: out of memory\n");
        return CMD_FAIL;
    }
    std::memset(s, 0, sizeof(script_t));
    sh_bg_hold(s, release_script);  // a background job killed meanwhile closes and frees it
    s->scope = var_push_scope();
    volatile int rv = CMD_OK;
    if (setjmp(s->ctrl_c) == 0) {
        sh_push_ctrl_c(&s->ctrl_c);
        ++sh_rcload_depth;
        s->counted = 1;
        if (sh_rcload_depth >= SH_RCLOAD_DEPTH_MAX) {
            printk("rcload: recursion too deep\n");
            rv = CMD_FAIL;
        } else {
            var_set_integer("?", 0, 1, 0);
            if (a != nullptr) {
                char name[16];
                for (int i = 1; const char *word = args_next(a); ++i) {
                    std::snprintf(name, sizeof name, "%d", i);
                    var_set(name, word, 1, 0);
                }
            }
            size_t len = std::strlen(file);
            bool ext = add_ext && !(len > 4 && std::strcmp(file + len - 4, ".soc") == 0);
            std::snprintf(s->name, sizeof s->name, "%s%s", file, ext ? ".soc" : "");
            s->word = add_ext;
            rv = find_script(s);
            sal_path_mask(s->name, s->shown, sizeof s->shown);
            if (rv == CMD_OK) rv = run_lines(unit, s);
        }
    } else {
        rv = CMD_INTR;
    }
    --sh_rcload_depth;
    var_pop_scope(s->scope);
    if (s->fp != nullptr) sal_fclose(s->fp);
    if (s->text != nullptr) sal_free(s->text);
    sh_pop_ctrl_c();
    sh_bg_drop(s);
    sal_free(s);
    return rv;
}

cmd_result_t sh_rcload(int unit, args_t *a) {
    const char *file = args_next(a);
    if (file == nullptr) return CMD_USAGE;
    int rv = sh_rcload_file(unit, a, file, 0);
    if (rv == CMD_NFND) {
        char shown[kNameSize * 2];
        printk("%s: Error: file not found: %s\n", a->arg_command,
               sal_path_mask(file, shown, sizeof shown));
    }
    return rv;
}

cmd_result_t sh_rccache(int, args_t *a) {
    const char *cmd = a->arg_command;
    const char *sub = args_next(a);
    if (sub == nullptr || sal_strcasecmp(sub, "show") == 0) {
        const char *name = sub != nullptr ? args_next(a) : nullptr;
        if (name == nullptr) {
            for (rccache_t *e = sh_rccache_list; e != nullptr; e = e->next)
                printk("cached %s (%d bytes)\n", e->name, static_cast<int>(std::strlen(e->text)));
            return CMD_OK;
        }
        rccache_t *e = cache_find(name);
        if (e == nullptr) {
            printk("%s: ERROR: %s is not cached\n", cmd, name);
            return CMD_FAIL;
        }
        printk("%s: cached %s (%d bytes)\n%s\n", cmd, e->name,
               static_cast<int>(std::strlen(e->text)), e->text);
        return CMD_OK;
    }
    bool add = sal_strcasecmp(sub, "add") == 0;
    bool addq = sal_strcasecmp(sub, "addq") == 0;
    bool update = sal_strcasecmp(sub, "update") == 0 || sal_strcasecmp(sub, "upd") == 0;
    if (add || addq || update) {
        const char *name = args_next(a);
        if (name == nullptr) {
            printk("%s: ERROR: missing file name\n", cmd);
            return CMD_USAGE;
        }
        rccache_t *e = cache_find(name);
        if (e != nullptr && add) {
            printk("%s: ERROR: %s already cached\n", cmd, name);
            return CMD_FAIL;
        }
        if (e != nullptr && addq) return CMD_OK;
        char *text = nullptr;
        if (int rv = cache_read(cmd, name, &text); rv != CMD_OK) return rv;
        if (e != nullptr) {
            sal_free(e->text);
            e->text = text;
            return CMD_OK;
        }
        e = static_cast<rccache_t *>(sal_alloc(sizeof(rccache_t), "rccache"));
        char *copy = dup_text(name, "rccache");
        if (e == nullptr || copy == nullptr) {
            printk("%s: ERROR: out of memory\n", cmd);
            if (e) sal_free(e);
            if (copy) sal_free(copy);
            sal_free(text);
            return CMD_FAIL;
        }
        *e = {copy, text, sh_rccache_list};
        sh_rccache_list = e;
        return CMD_OK;
    }
    if (sal_strcasecmp(sub, "delete") == 0 || sal_strcasecmp(sub, "del") == 0) {
        const char *name = args_next(a);
        if (name == nullptr) {
            printk("%s: ERROR: missing cached name\n", cmd);
            return CMD_USAGE;
        }
        for (rccache_t **at = &sh_rccache_list; *at != nullptr; at = &(*at)->next) {
            if (std::strcmp((*at)->name, name) != 0) continue;
            rccache_t *e = *at;
            *at = e->next;
            sal_free(e->name);
            sal_free(e->text);
            sal_free(e);
            return CMD_OK;
        }
        printk("%s: ERROR: %s is not cached\n", cmd, name);
        return CMD_FAIL;
    }
    if (sal_strcasecmp(sub, "clear") == 0) {
        if (args_left(a) > 0) {
            printk("%s: ERROR: clear takes no arguments\n", cmd);
            return CMD_USAGE;
        }
        while (rccache_t *e = sh_rccache_list) {
            sh_rccache_list = e->next;
            sal_free(e->name);
            sal_free(e->text);
            sal_free(e);
        }
        return CMD_OK;
    }
    return CMD_USAGE;
}

void diag_rc_set(int unit, const char *name) {
    if (!(unit >= 0 && unit < SOC_MAX_NUM_DEVICES)) {
        _sal_assert("unit >= 0 && unit < SOC_MAX_NUM_DEVICES", __FILE__, __LINE__);
        return;
    }
    if (rc_names[unit] != nullptr) sal_free(rc_names[unit]);
    rc_names[unit] = name != nullptr ? dup_text(name, "diag_rc") : nullptr;
}

void diag_rc_get(int unit, const char **name) {
    if (!(unit >= 0 && unit < SOC_MAX_NUM_DEVICES)) {
        _sal_assert("unit >= 0 && unit < SOC_MAX_NUM_DEVICES", __FILE__, __LINE__);
        *name = "rc.soc";
        return;
    }
    *name = rc_names[unit] != nullptr ? rc_names[unit] : "rc.soc";
}

int diag_rc_load(int unit) {
    const char *name;
    diag_rc_get(unit, &name);
    if (name[0] == 0) return 0;
    return sh_rcload_file(unit, nullptr, name, 0);
}
