// Keys typed on the console: the line editor with its escape sequences and history recall, line
// after line into the history, and a password entry.
#include <cstring>

#include "diag/core/cliInput.h"
#include "test/fuzz/fuzz.h"

QEL_FUZZ_TARGET(data, size) {
    if (size < 1) return 0;
    // The first byte: the line buffer's size (a short one makes the editor meet its end).
    int bufSize = 2 + data[0] % 80;
    ++data;
    --size;
    histClear();
    qelfuzz::ScopedInput in(data, size, '\r');
    char line[128] = {};
    for (int lines = 0; lines < 64 && in.left() > 0; ++lines) {
        if (uartGetS(line, bufSize, 1) == nullptr) break;
        if (std::strlen(line) >= size_t(bufSize)) __builtin_trap();
        histAdd(line);
    }
    char pass[32];
    cliGetPass(pass, int(sizeof pass) - 1);
    histList();
    return 0;
}
