// The chip shell's command loop: lines split into statements, unit prefixes, the per-unit shell
// variables, the results the loop reports, and the interrupt (Ctrl-C) return points.
#include "shell/shell.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/appl/appl.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "shell/script/bg.h"
#include "shell/commands.h"
#include "shell/script/control.h"
#include "shell/parse.h"
#include "shell/script/rcload.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/mem_access.h"
#include "soc/property.h"

int sh_cur_unit = -1;
int sh_unit_override = 0;
int sh_ctrl_c_cnt = -1;
int sh_set_rcload = 1;
int sh_set_rcerror = 1;
int sh_set_lperror = 1;
int sh_set_iferror = 1;
int sh_set_more_lines = 20;
int sh_set_report_time = 5;
int sh_set_report_status = 1;
int sh_set_rctest = 1;

namespace {

struct ctrl_c_entry {
    jmp_buf *where;
    sal_thread_id thread;
    int held;  // main_nheld when it was pushed
};
ctrl_c_entry sh_ctrl_c_stack[PUSH_CTRL_C_CNT];
int ctrl_c_overflow;  // pushes beyond the stack's room, not stored

// The statement records the main thread's lines hold at the moment, innermost last. An interrupt
// resumes at a return point above the frames that took them, which therefore never give them
// back: the resume frees those taken since the point was pushed.
struct main_held_t {
    void *p;
    void (*release)(void *);
};
constexpr int kMainHeld = 64;
main_held_t main_held[kMainHeld];
int main_nheld;

void release_held_above(int depth) {
    while (main_nheld > depth) {
        main_held_t h = main_held[--main_nheld];
        h.release(h.p);
    }
}

[[noreturn]] void resume(const ctrl_c_entry *e);

constexpr int kScopeSlots = 4;

// What one running loop keeps (allocated: the console task's stack is small).
struct sh_loop_t {
    char line[SH_LINE_SIZE];
    char last_line[SH_LINE_SIZE];
    char prompt[SH_LINE_SIZE];
    char *last_word;
    int unit;
    int batch;
    int scope_cnt;
    diag_scope_t *scopes[kScopeSlots];
    diag_scope_t *own_scope;
    jmp_buf ctrl_c;
};

bool on_main_thread() {
    return sal_thread_self() == sal_thread_main_get();
}

void sh_ctrl_c_handler(int) {
    if (sh_ctrl_c_cnt < 0) return;  // nothing to resume at: the interrupt is dropped
    ctrl_c_entry *e = &sh_ctrl_c_stack[sh_ctrl_c_cnt];
    if (e->thread == sal_thread_self()) {
        vx::signal(SIGINT, sh_ctrl_c_handler);
        printk("\nInterrupt\n");
        resume(e);
    }
    printk("ERROR: thread 0x%x took my Control-C!!\n", static_cast<unsigned>(sal_thread_self()));
}

int first_attached() {
    for (int u = 0; u < soc_ndev; ++u)
        if (soc_attached(u)) return u;
    return -1;
}

void set_var(const char *name, const char *value) {
    var_set(name, value, 0, 0);
}

// The names a unit's variables are known by.
struct unit_names_t {
    const char *chip;  // the chip's short name, null without a description
    const char *dev;
    char unit_var[16];  // "unit%d"
};

void unit_names(int unit, unit_names_t *n) {
    n->chip = nullptr;
    n->dev = soc_dev_name(unit);
    if (soc_unit_valid(unit) && SOC_CONTROL(unit)->chip_driver != nullptr)
        n->chip = SOC_CONTROL(unit)->chip_driver->chip_string;
    std::snprintf(n->unit_var, sizeof n->unit_var, "unit%d", unit);
}

void drop_unit_vars(int unit) {
    unit_names_t n;
    unit_names(unit, &n);
    for (const char *name :
         {n.chip, n.dev, static_cast<const char *>(n.unit_var), "devname", "pcidev", "pcirev"})
        if (name != nullptr) var_unset(name, 0, 1, 0);
}

void set_unit_vars(int unit) {
    unit_names_t n;
    unit_names(unit, &n);
    if (n.chip != nullptr) set_var(n.chip, "1");
    set_var(n.dev, "1");
    set_var(n.unit_var, "1");
    set_var("devname", n.dev);
    uint16_t dev_id;
    uint8_t rev_id;
    if (soc_cm_get_id(unit, &dev_id, &rev_id) >= 0) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04x", dev_id);
        set_var("pcidev", text);
        std::snprintf(text, sizeof text, "0x%02x", rev_id);
        set_var("pcirev", text);
    }
}

// Replaces each `pattern` by `text`, from the left, while the line stays below SH_LINE_SIZE;
// the number replaced.
int substitute(char *line, const char *pattern, const char *text) {
    int count = 0;
    size_t plen = std::strlen(pattern);
    size_t tlen = std::strlen(text);
    char *at = line;
    while ((at = std::strstr(at, pattern)) != nullptr) {
        size_t len = std::strlen(line);
        if (len + tlen - 1 >= static_cast<size_t>(SH_LINE_SIZE)) break;
        std::memmove(at + tlen, at + plen, std::strlen(at + plen) + 1);
        std::memcpy(at, text, tlen);
        at += tlen;
        ++count;
    }
    return count;
}

void build_prompt(sh_loop_t *s, const char *name) {
    char *p = s->prompt;
    p[0] = 0;
    if (s->batch || !printk_cons_is_enabled()) return;
    if (var_get_copy("prompt", p, SH_LINE_SIZE) >= 0) {
        char *in = p;
        char *out = p;
        while (*in) {
            if (in[0] == '\\' && in[1] == 'n') {
                *out++ = '\n';
                in += 2;
            } else {
                *out++ = *in++;
            }
        }
        *out = 0;
        return;
    }
    int n = std::snprintf(p, SH_LINE_SIZE, "%s", name);
    if (s->unit >= 0) {
        int mode = 0;
        if (soc_unit_valid(s->unit) && soc_mem_debug_get(s->unit, &mode) >= 0 && mode)
            n += std::snprintf(p + n, static_cast<size_t>(SH_LINE_SIZE - n), ".debug");
    }
    if (command_mode_get() == 0)
        n += std::snprintf(p + n, static_cast<size_t>(SH_LINE_SIZE - n), "X");
    else
        n += std::snprintf(p + n, static_cast<size_t>(SH_LINE_SIZE - n), ".%d", s->unit);
    std::snprintf(p + n, static_cast<size_t>(SH_LINE_SIZE - n), "> ");
}

void proxy_request(sh_loop_t *s) {
    char value[32];
    if (var_get_copy("proxy_cmd_", value, sizeof value) < 0) return;
    if (std::strcmp(value, "enter_batchmode") == 0) {
        s->batch = 1;
    } else if (std::strcmp(value, "exit_batchmode") == 0) {
        s->batch = 0;
    } else if (std::strcmp(value, "push_scope") == 0) {
        // A push beyond the slots is dropped, so pushes and pops stay paired.
        if (s->scope_cnt < kScopeSlots) s->scopes[s->scope_cnt++] = var_push_scope();
    } else if (std::strcmp(value, "pop_scope") == 0) {
        if (s->scope_cnt > 0) {
            --s->scope_cnt;
            if (s->scopes[s->scope_cnt] != nullptr) var_pop_scope(s->scopes[s->scope_cnt]);
        }
    }
    var_unset("proxy_cmd_", 1, 1, 0);
}

// The unit line "N::" or "N:" (a single digit); 1 when the line was one, with *rv set.
int unit_line(sh_loop_t *s, const char *line, int *rv) {
    if (!(line[0] >= '0' && line[0] <= '9') || line[1] != ':') return 0;
    int n = line[0] - '0';
    if (line[2] == ':' && line[3] == 0) {
        // Only a unit that has a control record: the handlers read it.
        if (n >= soc_ndev) {
            printk("Error: Unit %d out of range\n", n);
            *rv = CMD_FAIL;
            return 1;
        }
        s->unit = n;
        sh_unit_override = 1;
        printk("Override default SOC device set to %d\n", n);
        *rv = CMD_OK;
        return 1;
    }
    if (line[2] != 0) return 0;
    if (n < soc_ndev && soc_attached(n)) {
        sh_unit_override = 0;
        s->unit = n;
        printk("Default SOC device set to %d\n", n);
        sh_swap_unit_vars(n);
        *rv = CMD_OK;
    } else {
        printk("Error: Unit %d is not attached\n", n);
        *rv = CMD_FAIL;
    }
    return 1;
}

// One statement record kept for the next line (scripts run a line after another); a line
// inside a line, or another task's, allocates its own.
args_t *spare_args;

void release_args(void *a) {
    sal_free(a);
}

// A record a line holds: a background job killed meanwhile frees it, and so does an interrupt of
// the main thread that resumes above the frame holding it.
void hold_record(args_t *a) {
    if (a == nullptr) return;
    sh_bg_hold(a, release_args);
    if (!on_main_thread()) return;
    if (main_nheld < kMainHeld) main_held[main_nheld++] = {a, release_args};
}

void drop_record(args_t *a) {
    if (a == nullptr) return;
    sh_bg_drop(a);
    if (!on_main_thread()) return;
    for (int i = main_nheld - 1; i >= 0; --i) {
        if (main_held[i].p != a) continue;
        for (int k = i; k + 1 < main_nheld; ++k) main_held[k] = main_held[k + 1];
        --main_nheld;
        return;
    }
}

// On the main thread the abort waits (it is not dropped) while a record is allocated and
// entered: an interrupt inside the allocation would lose the block before anything holds it.
// The main thread holding a mutex of the layer keeps SIGINT back until it gives the mutex.
sal_mutex_id records_lock;  // made and taken by the main thread only

class interrupt_wait_t {
  public:
    interrupt_wait_t() {
        if (!on_main_thread()) return;
        if (records_lock == nullptr) records_lock = sal_mutex_create("shell records");
        held_ = records_lock != nullptr && sal_mutex_take(records_lock, -1) == 0;
    }
    ~interrupt_wait_t() {
        if (held_) sal_mutex_give(records_lock);
    }
    interrupt_wait_t(const interrupt_wait_t &) = delete;
    interrupt_wait_t &operator=(const interrupt_wait_t &) = delete;

  private:
    bool held_ = false;
};

args_t *take_args() {
    interrupt_wait_t wait;
    args_t *a = __atomic_exchange_n(&spare_args, nullptr, __ATOMIC_ACQ_REL);
    if (a == nullptr) a = static_cast<args_t *>(sal_alloc(sizeof(args_t), "args_t"));
    hold_record(a);
    return a;
}

// Resumes at the newest return point, freeing what the frames it skips hold; a second abort
// waits until they are freed.
[[noreturn]] void resume(const ctrl_c_entry *e) {
    {
        interrupt_wait_t wait;
        release_held_above(e->held);
    }
    longjmp(*e->where, 1);
}

void give_copy(args_t *copy) {
    interrupt_wait_t wait;
    drop_record(copy);
    sal_free(copy);
}

args_t *take_copy() {
    interrupt_wait_t wait;
    args_t *copy = static_cast<args_t *>(sal_alloc(sizeof(args_t), "a_copy"));
    hold_record(copy);
    return copy;
}

void give_args(args_t *a) {
    interrupt_wait_t wait;  // nor may one stop its free halfway
    drop_record(a);
    args_t *none = nullptr;
    if (!__atomic_compare_exchange_n(&spare_args, &none, a, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        sal_free(a);
}

// Reads a line of the loop: a piece that ends with '\\' keeps it, gets a blank after it and is
// continued by the next piece (prompt "? "), so the join reads as an escaped blank. Null at the
// end of input.
char *read_line(sh_loop_t *s) {
    int len = 0;
    const char *prompt = s->prompt;
    for (;;) {
        if (sal_qel_readline_piece(prompt, s->line + len, SH_LINE_SIZE - len) == nullptr)
            return nullptr;
        len += static_cast<int>(std::strlen(s->line + len));
        // Room for the blank and at least one more character and the terminator.
        if (len == 0 || s->line[len - 1] != '\\' || len + 2 >= SH_LINE_SIZE - 1) return s->line;
        s->line[len++] = ' ';
        s->line[len] = 0;
        prompt = s->prompt[0] != 0 ? "? " : "";  // none in batch mode
    }
}

int finish_loop(sh_loop_t *s, int rv) {
    sh_pop_ctrl_c();
    var_pop_scope(s->own_scope);
    sal_free(s);
    return rv;
}

}  // namespace

void sh_push_ctrl_c(jmp_buf *where) {
    if (!on_main_thread()) return;
    vx::signal(SIGINT, SIG_IGN);
    if (sh_ctrl_c_cnt >= PUSH_CTRL_C_CNT - 1) {
        _sal_assert("sh_ctrl_c_cnt < (PUSH_CTRL_C_CNT - 1)", __FILE__, __LINE__);
        // Nothing is stored beyond the stack: the push is counted so that its pop pairs with it,
        // and an interrupt meanwhile resumes at the newest stored point.
        ++ctrl_c_overflow;
        vx::signal(SIGINT, sh_ctrl_c_handler);
        return;
    }
    ++sh_ctrl_c_cnt;
    sh_ctrl_c_stack[sh_ctrl_c_cnt] = {where, sal_thread_self(), main_nheld};
    vx::signal(SIGINT, sh_ctrl_c_handler);
}

void sh_pop_ctrl_c() {
    if (!on_main_thread()) return;
    vx::signal(SIGINT, SIG_IGN);
    if (ctrl_c_overflow > 0)
        --ctrl_c_overflow;
    else if (sh_ctrl_c_cnt >= 0)
        --sh_ctrl_c_cnt;
    // With nothing to resume at, the interrupt is ignored: its default action would end the task.
    if (sh_ctrl_c_cnt >= 0) vx::signal(SIGINT, sh_ctrl_c_handler);
}

void sh_block_ctrl_c(int block) {
    vx::signal(SIGINT, block || sh_ctrl_c_cnt < 0 ? SIG_IGN : sh_ctrl_c_handler);
}

void sh_ctrl_c_take() {
    printk("\n");
    if (sh_ctrl_c_cnt >= 0 && sh_ctrl_c_stack[sh_ctrl_c_cnt].thread == sal_thread_self())
        resume(&sh_ctrl_c_stack[sh_ctrl_c_cnt]);
    // No return point of this task: the board restarts.
    sal_reboot();
}

int sh_swap_unit_vars(int unit) {
    if (unit != sh_cur_unit) {
        if (sh_cur_unit >= 0) drop_unit_vars(sh_cur_unit);
        if (unit >= 0) {
            set_unit_vars(unit);
            var_set_integer("unit", unit, 0, 0);
            command_mode_set(1);
        } else {
            var_unset("unit", 0, 1, 0);
        }
        sh_cur_unit = unit;
    }
    diag_user_var_unit = unit;
    return unit;
}

int sh_check_attached(const char *cmd, int unit) {
    if (sh_unit_override) return 1;
    if (unit < 0) {
        printk("%s: Error: No default unit\n", cmd);
        return 0;
    }
    if (unit < soc_ndev && soc_attached(unit)) return 1;
    printk("%s: Error: Unit %d not attached\n", cmd, unit);
    return 0;
}

int _sh_parse_units(int unit, const char *word, uint32_t *mask, int *length) {
    *length = 0;
    *mask = unit >= 0 && unit < 32 ? 1u << unit : 0;
    const char *colon = std::strchr(word, ':');
    if (colon == nullptr || colon == word) return 0;
    for (const char *c = word; c < colon; ++c)
        if (!((*c >= '0' && *c <= '9') || *c == '-' || *c == ',' || *c == '*')) return 0;
    uint32_t units = 0;
    const char *c = word;
    for (;;) {
        if (*c == '*') {
            for (int u = 0; u < soc_ndev && u < 32; ++u)
                if (soc_attached(u)) units |= 1u << u;
            ++c;
        } else if (*c >= '0' && *c <= '9') {
            int first = *c++ - '0';
            int last = first;
            bool range = false;
            if (*c == '-') {
                if (!(c[1] >= '0' && c[1] <= '9')) {
                    printk("Error: Bad unit specification\n");
                    return -1;
                }
                last = c[1] - '0';
                c += 2;
                range = true;
            }
            if (*c != ',' && *c != ':') {
                printk("Error: Bad unit specification\n");
                return -1;
            }
            for (int u : {first, last}) {
                if (u >= soc_ndev) {
                    printk("Error: Unit %d out of range\n", u);
                    return -1;
                }
            }
            if (!range) {
                if (!soc_attached(first)) {
                    printk("Error: Unit %d is not attached\n", first);
                    return -1;
                }
                units |= 1u << first;
            } else {
                for (int u = first; u <= last; ++u)
                    if (soc_attached(u)) units |= 1u << u;
            }
        } else {
            printk("Error: Bad unit specification\n");
            return -1;
        }
        if (*c == ':') break;
        if (*c != ',') {
            printk("Error: Bad unit specification\n");
            return -1;
        }
        ++c;
    }
    *mask = units;
    *length = static_cast<int>(c - word) + 1;
    return 0;
}

namespace {

// One statement; *value is set when its result is a value (EXPR's) rather than a command result:
// the shell stores and returns it but takes none of the actions of the results it may equal.
int statement(int unit, args_t *a, bool *value) {
    *value = false;
    char *word = args_peek(a);
    if (word == nullptr) return CMD_OK;
    uint32_t mask;
    int length;
    if (_sh_parse_units(unit, word, &mask, &length) < 0) return CMD_FAIL;
    if (length > 0) {
        int rv = CMD_OK;
        for (int u = 0; u < soc_ndev && u < 32 && rv == CMD_OK && !*value; ++u) {
            if ((mask & (1u << u)) == 0) continue;
            args_t *copy = take_copy();
            if (copy == nullptr) {
                printk("Error: out of memory\n");
                return CMD_FAIL;
            }
            sh_swap_unit_vars(u);
            parse_args_copy(copy, a);
            copy->arg_words[copy->arg_next] += length;
            if (copy->arg_words[copy->arg_next][0] == 0) ++copy->arg_next;
            rv = statement(u, copy, value);
            give_copy(copy);
            if (*value) break;
        }
        sh_swap_unit_vars(unit);
        return rv;
    }
    word = args_next(a);
    if (isint(word) && args_left(a) == 0) {
        int v = 0;
        if (parse_int32(word, &v) < 0) return CMD_FAIL;  // "Invalid number: ..."
        return v != 0 ? CMD_OK : CMD_FAIL;
    }
    const cmd_t *row = sh_cmd_lookup(word, dsw_cmd_common, dsw_cmd_common_cnt);
    if (row == nullptr) row = sh_cmd_lookup(word, cur_cmd_list, cur_cmd_cnt);
    int rv;
    if (row == nullptr) {
        rv = sh_set_rcload ? sh_rcload_file(unit, a, word, 1) : CMD_NFND;
        if (rv == CMD_NFND) printk("Unknown command: %s\n", word);
        return rv;
    }
    const char *only = args_left(a) == 1 ? args_peek(a) : nullptr;
    if (only != nullptr && (parse_cmp("HELP", only, 0) || std::strcmp(only, "?") == 0)) {
        rv = CMD_USAGE;
    } else {
        a->arg_command = row->name;
        // EXPR without words is bad usage, not a value.
        bool value_result = row->handler == sh_expr && args_left(a) > 0;
        rv = row->handler(unit, a);
        if (value_result) {
            *value = true;
            return rv;
        }
    }
    if (rv == CMD_USAGE) {
        if (row->usage != nullptr)
            printk("Usage (%s): %s", row->name, row->usage);
        else
            printk("Usage (%s): %s\n", row->name, row->help);
    } else if (rv == CMD_NOTIMPL) {
        printk("%s: Command not implemented\n", row->name);
        rv = CMD_FAIL;
    } else if (rv == CMD_OK && args_left(a) > 0) {
        printk("%s: WARNING: excess arguments ignored beginning with '%s'\n", row->name,
               args_peek(a));
    }
    return rv;
}

// Every statement of the line; *value as for statement, of the last one run.
int process_command(int unit, char *line, bool *value) {
    *value = false;
    if (debugk_check(DK_RCLOAD)) {
        // A remote file name typed on the line may carry a password.
        char masked[SH_LINE_SIZE * 2];
        sal_path_mask(line, masked, sizeof masked);
        if (unit >= 0)
            debugk(DK_RCLOAD, "DSW.%d> %s\n", unit, masked);
        else
            debugk(DK_RCLOAD, "DSW> %s\n", masked);
    }
    args_t *a = take_args();
    if (a == nullptr) {
        printk("sh_process_command: Out of memory\n");
        return CMD_FAIL;
    }
    int rv = CMD_OK;
    const char *text = line;
    while (text != nullptr) {
        while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
        if (*text == 0) break;
        const char *rest = nullptr;
        if (diag_parse_args(text, &rest, a) < 0) {
            rv = CMD_FAIL;
            var_set_integer("?", rv, 1, 0);
            break;
        }
        rv = statement(unit, a, value);
        var_set_integer("?", rv, 1, 0);
        if (!*value && (rv == CMD_USAGE || rv == CMD_EXIT || rv == CMD_INTR)) break;
        text = rest;
    }
    give_args(a);
    return rv;
}

}  // namespace

int sh_process_statement(int unit, args_t *a) {
    bool value;
    return statement(unit, a, &value);
}

int sh_process_command(int unit, char *line) {
    bool value;
    return process_command(unit, line, &value);
}

int sh_process_line(int unit, char *line, int *value) {
    bool is_value;
    int rv = process_command(unit, line, &is_value);
    *value = is_value ? 1 : 0;
    return rv;
}

int sh_process(int unit, const char *name, int eof_exit) {
    sh_loop_t *volatile s = static_cast<sh_loop_t *>(sal_alloc(sizeof(sh_loop_t), "sh_process"));
    if (s == nullptr) {
        printk("sh_process: Out of memory\n");
        return CMD_FAIL;
    }
    std::memset(s, 0, sizeof(sh_loop_t));
    s->last_word = s->last_line;
    s->unit = unit;
    volatile int rv = CMD_OK;
    if (setjmp(s->ctrl_c) == 0) {
        sh_push_ctrl_c(&s->ctrl_c);
        s->own_scope = var_push_scope();
        var_set_integer("?", 0, 1, 0);
    } else {
        var_set_integer("?", CMD_INTR, 1, 0);
    }
    do {
        if (!sh_unit_override) {
            int first = first_attached();
            if (first < 0) {
                s->unit = -1;
                sh_swap_unit_vars(-1);
            } else if (s->unit < 0 || s->unit >= soc_ndev || !soc_attached(s->unit)) {
                s->unit = first;
                sh_swap_unit_vars(first);
            } else if (s->unit != sh_cur_unit) {
                // Entered with an attached unit whose variables are not set yet.
                sh_swap_unit_vars(s->unit);
            }
        }
        proxy_request(s);
        build_prompt(s, name);
        if (read_line(s) == nullptr) {
            if (eof_exit) {
                printk("EOF\n");
                return finish_loop(s, CMD_OK);
            }
            printk("Type \"EXIT\" to exit shell\n");
            continue;
        }
        if (s->line[0] == '~') {
            printk("EOF\n");
            return finish_loop(s, CMD_OK);
        }
        if (!s->batch) {
            int replaced = substitute(s->line, "!!", s->last_line);
            replaced += substitute(s->line, "!$", s->last_word);
            if (replaced > 0) printk("%s\n", s->line);
        }
        if (s->line[std::strspn(s->line, " \t")] != 0) {
            std::strcpy(s->last_line, s->line);
            char *end = s->last_line + std::strlen(s->last_line);
            while (end > s->last_line && (end[-1] == ' ' || end[-1] == '\t')) --end;
            while (end > s->last_line && end[-1] != ' ' && end[-1] != '\t') --end;
            s->last_word = end;
        }
        int result = CMD_OK;
        bool value = false;
        if (command_mode_get() == 0 || !unit_line(s, s->line, &result))
            result = process_command(s->unit, s->line, &value);
        rv = result;
        var_set_integer("?", rv, 1, 0);
        if (value) rv = CMD_OK;  // a value of -4 does not leave the shell
    } while (rv != CMD_EXIT);
    return finish_loop(s, CMD_EXIT);
}

int sh_console_process(int unit, const char *name, int eof_exit) {
    sal_thread_id main_before = sal_thread_main_get();
    sal_thread_main_set(sal_thread_self());
    int options = vx::ioctl(vx::STD_IN, FIOGETOPTIONS, 0);
    if (options != ERROR) vx::ioctl(vx::STD_IN, FIOSETOPTIONS, options | OPT_ABORT);
    int rv = sh_process(unit, name, eof_exit);
    if (options != ERROR) vx::ioctl(vx::STD_IN, FIOSETOPTIONS, options);
    vx::signal(SIGINT, SIG_IGN);
    sal_thread_main_set(main_before);
    return rv;
}
