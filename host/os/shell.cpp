// The target shell: one task that reads lines and calls routines by name.
#include "host/os/shell.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/symlib.h"

namespace {

constexpr int kMaxArgs = 10;
constexpr int kLineSize = 256;

std::mutex shellMutex;
int shellStack = 10000;
int shellInteractive = 1;
int origStd[3] = {-1, -1, -1};
bool locked = false;

void skipBlanks(const char *&p) {
    while (*p == ' ' || *p == '\t') ++p;
}

// One argument at p; the strings it makes live in `strings` until the call is over.
bool parseArg(const char *&p, std::vector<std::string> &strings, intptr_t *value) {
    skipBlanks(p);
    if (*p == '"') {
        std::string s;
        for (++p; *p && *p != '"'; ++p) {
            if (*p == '\\' && p[1]) {
                ++p;
                s.push_back(*p == 'n' ? '\n' : *p == 't' ? '\t' : *p);
            } else {
                s.push_back(*p);
            }
        }
        if (*p != '"') return false;
        ++p;
        strings.push_back(std::move(s));
        *value = reinterpret_cast<intptr_t>(strings.back().c_str());
        return true;
    }
    if (*p == '\'') {
        if (!p[1] || p[2] != '\'') return false;
        *value = static_cast<unsigned char>(p[1]);
        p += 3;
        return true;
    }
    if (*p == '-' || std::isdigit(static_cast<unsigned char>(*p))) {
        char *end = nullptr;
        long long v = std::strtoll(p, &end, 0);
        if (end == p) return false;
        *value = static_cast<intptr_t>(v);
        p = end;
        return true;
    }
    if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '_') {
        std::string name;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') name.push_back(*p++);
        if (symFindByName(sysSymTbl, name.c_str(), value, nullptr) != OK) {
            vx::printf("undefined symbol: %s\n", name.c_str());
            return false;
        }
        return true;
    }
    return false;
}

int shellTask(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t, intptr_t) {
    {
        std::lock_guard<std::mutex> g(shellMutex);
        for (int i = 0; i < 3; ++i)
            if (origStd[i] >= 0) ioTaskStdSet(0, i, origStd[i]);
    }
    char line[kLineSize];
    for (;;) {
        vx::printf("-> ");
        vx::fflush(vx::stdoutFp());
        int n = 0;
        // One line, as the terminal hands it over.
        while (n < kLineSize - 1) {
            char c;
            int got = vx::read(vx::STD_IN, &c, 1);
            if (got <= 0) {
                if (n == 0) return 0;  // end of input
                break;
            }
            if (c == '\n' || c == '\r') break;
            line[n++] = c;
        }
        line[n] = 0;
        const char *p = line;
        skipBlanks(p);
        if (std::strcmp(p, "exit") == 0 || std::strcmp(p, "logout") == 0) return 0;
        if (*p) shellExecute(p);
    }
}

}  // namespace

intptr_t shellExecute(const char *line) {
    const char *p = line;
    skipBlanks(p);
    if (!std::isalpha(static_cast<unsigned char>(*p)) && *p != '_') {
        if (*p) vx::printf("syntax error\n");
        return 0;
    }
    std::string name;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') name.push_back(*p++);
    intptr_t value = 0;
    uint8_t type = 0;
    if (symFindByName(sysSymTbl, name.c_str(), &value, &type) != OK) {
        vx::printf("undefined symbol: %s\n", name.c_str());
        return 0;
    }
    skipBlanks(p);
    bool paren = *p == '(';
    if (paren) ++p;
    std::vector<std::string> strings;
    strings.reserve(kMaxArgs);  // the texts handed out must not move
    intptr_t args[kMaxArgs] = {};
    int argc = 0;
    skipBlanks(p);
    while (*p && *p != ')') {
        if (argc == kMaxArgs) {
            vx::printf("too many arguments\n");
            return 0;
        }
        if (!parseArg(p, strings, &args[argc++])) {
            vx::printf("syntax error\n");
            return 0;
        }
        skipBlanks(p);
        if (*p == ',') ++p;
    }
    if (paren && *p != ')') {
        vx::printf("syntax error\n");
        return 0;
    }
    if (type != SYM_TEXT) {
        vx::printf("%s = 0x%lx\n", name.c_str(), static_cast<unsigned long>(value));
        return value;
    }
    // Routines of the table take integer and pointer arguments; unused ones are zero.
    auto fn = reinterpret_cast<FUNCPTR>(value);
    // The result as the target's 32-bit register holds it.
    int result = static_cast<int>(fn(args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                                     args[7], args[8], args[9]));
    vx::printf("value = %d = 0x%x\n", result, static_cast<unsigned>(result));
    return result;
}

STATUS shellInit(int stackSize, int interactive) {
    {
        std::lock_guard<std::mutex> g(shellMutex);
        if (stackSize > 0) shellStack = stackSize;
        shellInteractive = interactive;
    }
    if (taskNameToId("tShell") != ERROR) return OK;
    return taskSpawn("tShell", kShellPriority, VX_FP_TASK, shellStack, shellTask) == ERROR ? ERROR
                                                                                           : OK;
}

void shellRestart(intptr_t) {
    TASK_ID old = taskNameToId("tShell");
    if (old != ERROR) taskDelete(old);
    int stack;
    {
        std::lock_guard<std::mutex> g(shellMutex);
        stack = shellStack;
    }
    taskSpawn("tShell", kShellPriority, VX_FP_TASK, stack, shellTask);
}

void shellOrigStdSet(int which, int fd) {
    if (which < 0 || which > 2) return;
    std::lock_guard<std::mutex> g(shellMutex);
    origStd[which] = fd;
}

BOOL shellLock(BOOL request) {
    std::lock_guard<std::mutex> g(shellMutex);
    if (request) {
        if (locked) return FALSE;
        locked = true;
        return TRUE;
    }
    locked = false;
    return TRUE;
}
