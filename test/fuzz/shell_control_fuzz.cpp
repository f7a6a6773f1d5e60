// The chip shell's control statements and its infix evaluator. The input's bytes become one line:
// digits, operators, blanks, quotes, backslashes, ';', ',' and '$' stand as they are, and every
// other byte is a word of a short list (IF, FOR, LOOP, CASE, EXPR, Echo, NOEcho, else, loop
// variables). Letters come only from those words, and no run of them names another command (the
// words were checked against both command tables, and '.', 'x' and 's' never reach a FOR format,
// so a formatted value is digits after such words), so the line runs nothing but these commands.
// The line's first 127 characters also go to infix_eval, as EXPR joins its words. A loop without
// end ("loop * ...", a count from a product) is ended as an operator ends one: while the line runs,
// a timer of the task sends it the abort (SIGINT) every 2 s of target time, and the loops' return
// points take it. Scripts are off; an assertion traps.
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"
#include "host/os/kernel/timers.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "shell/commands.h"
#include "shell/script/infix.h"
#include "shell/shell.h"
#include "shell/script/variable.h"
#include "test/fuzz/fuzz.h"

namespace {

// Bytes that stand for themselves.
const char kRaw[] = "0123456789 +-*/%&|^<>=()~!,;'\"\\${}?";
const char *const kWords[] = {"if ",   "for ", "loop ", "case ", "expr ", "echo ", "noecho ",
                              "else ", "i=",   "j=",    "$i",    "$j",    "&&",    "||",
                              " * ",   "$?",   "'",     "\"",    "; ",    "j"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
constexpr size_t kLineMax = 2048;

[[noreturn]] void trapAssert(const char *, const char *, int) {
    __builtin_trap();
}

void abortLine(vx::timer_t, intptr_t) {
    vx::kill(taskIdSelf(), SIGINT);
}

bool setUp() {
    static const bool up = [] {
        cmdlist_init();
        sal_assert_set(trapAssert);
        sal_thread_main_set(sal_thread_self());  // the return points are the main thread's
        sh_set_rcload = 0;                       // an unknown word is no script
        sh_set_lperror = 1;
        sh_set_iferror = 1;
        return true;
    }();
    return up;
}

std::string lineOf(const uint8_t *data, size_t size) {
    std::string line;
    for (size_t i = 0; i < size && line.size() < kLineMax; ++i) {
        const unsigned char c = data[i];
        if (c != 0 && std::strchr(kRaw, c) != nullptr)
            line += char(c);
        else
            line += kWords[c % kWordCount];
    }
    return line;
}

// Runs the line under a return point of its own, the timer sending the abort meanwhile.
void runLine(char *buf) {
    vx::timer_t timer = nullptr;
    if (vx::timer_create(CLOCK_REALTIME, nullptr, &timer) != 0) __builtin_trap();
    vx::timer_connect(timer, abortLine, 0);
    struct itimerspec every {};
    every.it_value.tv_sec = 2;
    every.it_interval.tv_sec = 2;
    jmp_buf ctrl_c;
    if (setjmp(ctrl_c) == 0) {
        sh_push_ctrl_c(&ctrl_c);
        vx::timer_settime(timer, 0, &every, nullptr);
        sh_process_command(-1, buf);
    }
    vx::timer_delete(timer);  // an expiry signalled already is dropped
    sh_pop_ctrl_c();
}

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    if (!setUp()) return 0;
    const std::string line = lineOf(data, size);

    // The evaluator alone on what EXPR would hand it.
    const std::string expr = line.substr(0, 127);
    int value = 0;
    const char *wide = nullptr;
    const int status = infix_eval(expr.c_str(), &value, &wide);
    if (status < -2 || status > 1) __builtin_trap();
    if (status == -2 && (value != 0 || wide < expr.c_str() || wide >= expr.c_str() + expr.size()))
        __builtin_trap();

    // The line through the shell, in a scope of its own: nothing is left for the next input.
    qelfuzz::ScopedQuiet quiet;
    diag_scope_t *scope = var_push_scope();
    char buf[SH_LINE_SIZE];
    std::snprintf(buf, sizeof buf, "%s", line.c_str());
    runLine(buf);
    var_pop_scope(scope);
    if (sh_ctrl_c_cnt != -1) __builtin_trap();  // every return point popped
    return 0;
}
