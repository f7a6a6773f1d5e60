// The chip shell's control commands. Lines handed to them run as one word each through
// sh_process_command; FOR and LOOP can be interrupted by the console's abort key on the main
// thread (a return point pushed on entry and popped on every way out).
#include "shell/script/control.h"

#include <cctype>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "host/os/kernel/kernel.h"
#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "shell/commands.h"
#include "shell/script/infix.h"
#include "shell/util.h"
#include "shell/script/variable.h"

namespace {

// The end of a pass of FOR or LOOP: a kernel call (the tick count read), at which the abort key's
// signal and a more urgent task reach the loop even when its lines make none ("loop * ''").
void pass_done() {
    (void)tickGet();
}

// A line given as a word: the tokeniser may change what it is handed, so it runs on a copy.
int run_line(int unit, const char *word) {
    char line[SH_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s", word);
    return sh_process_command(unit, line);
}

// The next condition of IF: 1 true, 0 false, or CMD_USAGE without a word.
int sh_if_condition(int unit, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) {
        printk("%s: missing test condition\n", a->arg_command);
        return CMD_USAGE;
    }
    int invert = 0;
    while (*word == '!') {
        invert ^= 1;
        ++word;
    }
    if (*word == 0) return invert;
    int truth = run_line(unit, word) == CMD_OK ? 1 : 0;
    return truth ^ invert;
}

bool is_else(const char *word) {
    return sal_strcasecmp(word, "else") == 0;
}

// A count or time: an integer of 0 or more that fits 32 bits.
int nonneg_int(const char *word, int *value) {
    if (!isint(word) || !int_fits(word)) return -1;
    *value = parse_integer(word);
    return *value < 0 ? -1 : 0;
}

// A bound or step of FOR: converted as parse_integer does, but a number too wide for 32 bits is
// refused ("Invalid number: ...", -1) rather than wrapped.
int loop_bound(const char *word, int *value) {
    if (isint(word) && !int_fits(word)) {
        printk("Invalid number: %s\n", word);
        return -1;
    }
    *value = parse_integer(word);
    return 0;
}

}  // namespace

cmd_result_t sh_if(int unit, args_t *a) {
    int rv = CMD_OK;
    int truth = sh_if_condition(unit, a);
    for (;;) {
        if (truth == CMD_USAGE) return CMD_USAGE;
        if (!truth) {
            if (args_peek(a) != nullptr && std::strcmp(args_peek(a), "||") == 0) {
                args_next(a);
                truth = sh_if_condition(unit, a);
                continue;
            }
            const char *word;
            while ((word = args_next(a)) != nullptr && !is_else(word)) {
            }
            if (word == nullptr) return rv;
        }
        // True, or after "else": the words run as commands.
        truth = -1;
        while (const char *word = args_peek(a)) {
            if (rv != CMD_OK && sh_set_iferror) {
                args_discard(a);
                return rv;
            }
            args_next(a);
            if (std::strcmp(word, "||") == 0) {
                if (sh_if_condition(unit, a) == CMD_USAGE) return CMD_USAGE;
            } else if (std::strcmp(word, "&&") == 0) {
                truth = sh_if_condition(unit, a);
                break;
            } else if (is_else(word)) {
                args_discard(a);
                return rv;
            } else {
                rv = run_line(unit, word);
            }
        }
        if (truth < 0) return rv;
    }
}

int sh_for_format(const char *format, int v, char *buf, int size) {
    int ints = 0;
    int strings = 0;
    int n = 0;
    buf[0] = 0;
    for (const char *f = format; *f != 0;) {
        if (*f != '%') {
            if (n < size - 1) buf[n++] = *f;
            ++f;
            continue;
        }
        if (f[1] == '%') {
            if (n < size - 1) buf[n++] = '%';
            f += 2;
            continue;
        }
        if (f[1] == 's') {
            if (++strings > 3) return -1;
            f += 2;
            continue;
        }
        // One integer conversion: flags, width, precision, then d i o u x X.
        char spec[32];
        int s = 0;
        const char *c = f + 1;
        while (*c != 0 && std::strchr("-+ #0", *c) != nullptr) ++c;
        while (*c >= '0' && *c <= '9') ++c;
        if (*c == '.') {
            ++c;
            while (*c >= '0' && *c <= '9') ++c;
        }
        if (*c == 0 || std::strchr("diouxX", *c) == nullptr || ++ints > 1) return -1;
        if (c - f + 2 > static_cast<long>(sizeof spec)) return -1;
        for (const char *p = f; p <= c; ++p) spec[s++] = *p;
        spec[s] = 0;
        if (n < size - 1) {
            int w = std::snprintf(buf + n, static_cast<size_t>(size - n), spec, v);
            n = w < 0 ? n : (n + w < size - 1 ? n + w : size - 1);
        }
        f = c + 1;
    }
    buf[n] = 0;
    return ints == 1 ? 0 : -1;
}

namespace {

// Splits "start,stop[,step[,format]]" in place into its fields; the format, or `format` when
// there is none.
const char *sh_for_fields(char *p, char *fields[3], const char *format) {
    for (int i = 0; i < 3 && p != nullptr; ++i) {
        fields[i] = p;
        p = std::strchr(p, ',');
        if (p != nullptr) *p++ = 0;
    }
    return p != nullptr ? p : format;
}

// The loop of sh_for: sets the variable to each value from start towards stop and runs the
// remaining words as lines for it. In a function of its own, apart from the parsing, so that the
// only locals the setjmp frame holds are the loop's own (the compiler never inlines a function
// that calls setjmp).
cmd_result_t sh_for_run(int unit, args_t *a, const char *name, const char *format, int start,
                        int stop, int step) {
    char value[SH_FOR_VALUE_SIZE];
    int first = a->arg_next;
    int last = a->arg_count;
    volatile int v = start;
    volatile int rv = CMD_OK;
    jmp_buf ctrl_c;
    if (setjmp(ctrl_c) == 0) {
        sh_push_ctrl_c(&ctrl_c);
        while (step != 0 && !(step > 0 && v > stop) && !(step < 0 && v < stop)) {
            sh_for_format(format, v, value, sizeof value);
            var_set(name, value, 1, 0);
            for (int i = first; i < last; ++i) {
                rv = run_line(unit, a->arg_words[i]);
                if (rv != CMD_OK && sh_set_lperror) break;
            }
            if (rv != CMD_OK && sh_set_lperror) break;
            pass_done();
            // A value past the integers ends the loop (a stop at INT_MAX would never be passed).
            long long next = static_cast<long long>(v) + step;
            if (next > INT_MAX || next < INT_MIN) break;
            v = static_cast<int>(next);
        }
    } else {
        printk("%s: Warning: Looping aborted on the %dth loop\n", a->arg_command, v);
        rv = CMD_INTR;
    }
    args_discard(a);
    sh_pop_ctrl_c();
    return rv;
}

}  // namespace

cmd_result_t sh_for(int unit, args_t *a) {
    if (args_left(a) < 2) return CMD_USAGE;
    char spec[SH_LINE_SIZE];
    std::snprintf(spec, sizeof spec, "%s", args_next(a));
    char *eq = std::strchr(spec, '=');
    char *fields[3] = {nullptr, nullptr, nullptr};
    const char *format = "%d";
    if (eq != nullptr) {
        *eq = 0;
        format = sh_for_fields(eq + 1, fields, format);
    }
    char value[SH_FOR_VALUE_SIZE];
    if (eq == nullptr || spec[0] == 0 || fields[0] == nullptr || fields[0][0] == 0 ||
        fields[1] == nullptr || fields[1][0] == 0 ||
        sh_for_format(format, 0, value, sizeof value) < 0) {
        printk("%s: Error: Invalid loop format\n", a->arg_command);
        return CMD_FAIL;
    }
    const char *name = spec;
    int start = 0, stop = 0, step = 1;
    if (loop_bound(fields[0], &start) < 0 || loop_bound(fields[1], &stop) < 0 ||
        (fields[2] != nullptr && fields[2][0] != 0 && loop_bound(fields[2], &step) < 0))
        return CMD_FAIL;
    cmd_result_t rv = sh_for_run(unit, a, name, format, start, stop, step);
    var_unset(name, 1, 0, 0);
    return rv;
}

cmd_result_t sh_loop(int unit, args_t *a) {
    if (args_left(a) < 2) return CMD_USAGE;
    const char *count_word = args_next(a);
    int count = -1;  // for ever
    if (std::strcmp(count_word, "*") != 0 && nonneg_int(count_word, &count) < 0) {
        printk("%s: Error: Invalid loop count: %s\n", a->arg_command, count_word);
        return CMD_FAIL;
    }
    int first = a->arg_next;
    int last = a->arg_count;
    args_discard(a);
    volatile int pass = 1;
    volatile int rv = CMD_OK;
    jmp_buf ctrl_c;
    if (setjmp(ctrl_c) != 0) {
        printk("%s: Warning: Looping aborted on the %dth loop\n", a->arg_command, pass);
        sh_pop_ctrl_c();
        return CMD_INTR;
    }
    sh_push_ctrl_c(&ctrl_c);
    while (count < 0 || pass <= count) {
        for (int i = first; i < last; ++i) {
            rv = run_line(unit, a->arg_words[i]);
            if (rv != CMD_OK && sh_set_lperror) break;
        }
        if (rv != CMD_OK && sh_set_lperror) break;
        pass_done();
        if (pass == INT_MAX) {
            if (count >= 0) break;  // the last pass of the largest count
        } else {
            pass = pass + 1;
        }
    }
    sh_pop_ctrl_c();
    return rv;
}

cmd_result_t sh_case(int unit, args_t *a) {
    const char *key = args_next(a);
    if (key == nullptr) return CMD_USAGE;
    while (const char *value = args_next(a)) {
        const char *line = args_next(a);
        if (line == nullptr) return CMD_USAGE;
        if (std::strcmp(value, key) == 0 || std::strcmp(value, "*") == 0) {
            int rv = run_line(unit, line);
            args_discard(a);
            return rv;
        }
    }
    return CMD_OK;
}

cmd_result_t sh_expr(int, args_t *a) {
    if (args_left(a) == 0) return CMD_USAGE;
    char text[SH_EXPR_SIZE];
    int n = 0;
    while (const char *word = args_next(a)) {
        for (; *word != 0 && n < SH_EXPR_SIZE - 1; ++word) text[n++] = *word;
    }
    text[n] = 0;
    int value = 0;
    const char *wide = nullptr;
    int status = infix_eval(text, &value, &wide);
    if (status == -2) {
        int len = 0;
        while (std::isalnum(static_cast<unsigned char>(wide[len]))) ++len;
        printk("Invalid number: %.*s\n", len, wide);
        return CMD_FAIL;
    }
    if (status < 0) {
        printk("Invalid expression: %s\n", text);
        return CMD_FAIL;
    }
    return value;
}

cmd_result_t sh_pause(int unit, args_t *a) {
    int key = ' ';
    const char *first = args_peek(a);
    if (first != nullptr && first[0] == '-' && first[1] != 0 && first[2] == 0) {
        key = first[1] >= 'a' && first[1] <= 'z' ? first[1] - 'a' + 'A' : first[1];
        args_next(a);
    }
    sh_echo(unit, a);
    char prompt[64];
    char key_name[8] = "SPACE";
    if (key != ' ') std::snprintf(key_name, sizeof key_name, "%c", key);
    std::snprintf(prompt, sizeof prompt, "\033[7mHit %s to continue, Q to quit\033[m", key_name);
    for (;;) {
        int c = sal_readchar(prompt);
        printk("\r\033[K");
        if (c < 0) return CMD_FAIL;
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        if (c == 'Q' || c == 27) return CMD_FAIL;
        if (c == key) return CMD_OK;
        printk("\a");
    }
}

cmd_result_t sh_sleep(int, args_t *a) {
    bool quiet = false;
    if (args_peek(a) != nullptr && sal_strcasecmp(args_peek(a), "quiet") == 0) {
        quiet = true;
        args_next(a);
    }
    int sec = 1;
    int usec = 0;
    bool usec_given = false;
    if (const char *word = args_next(a)) {
        if (nonneg_int(word, &sec) < 0) return CMD_USAGE;
        if ((word = args_next(a)) != nullptr) {
            if (nonneg_int(word, &usec) < 0) return CMD_USAGE;
            usec_given = true;
        }
    }
    if (args_left(a) > 0) return CMD_USAGE;
    if (!quiet) {
        if (usec_given)
            printk("Sleeping for %d.%06d seconds\n", sec + usec / 1000000, usec % 1000000);
        else
            printk("Sleeping for %d second%s\n", sec, sec > 1 ? "s" : "");
    }
    sal_sleep(sec);
    sal_usleep(static_cast<unsigned>(usec));
    return CMD_OK;
}

cmd_result_t sh_delay(int, args_t *a) {
    const char *word = args_next(a);
    int usec = 0;
    if (word == nullptr || parse_int32(word, &usec) < 0 || args_left(a) > 0) return CMD_USAGE;
    sal_udelay(static_cast<unsigned>(usec));
    return CMD_OK;
}

cmd_result_t sh_time(int unit, args_t *a) {
    if (args_left(a) == 0) {
        printk("%.6f sec\n", sal_time_double());
        return CMD_OK;
    }
    double first = sal_time_double();
    double end = first;
    int done = 0;
    while (const char *word = args_next(a)) {
        double start = sal_time_double();
        int rv = run_line(unit, word);
        if (rv != CMD_OK) {
            args_discard(a);
            return rv;
        }
        end = sal_time_double();
        printk("time{%s} = %.6f sec\n", word, end - start);
        ++done;
    }
    if (done >= 2) printk("time{TOTAL} = %.6f sec\n", end - first);
    return CMD_OK;
}
