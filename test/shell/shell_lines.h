// Lines for the chip shell's tests: one line through sh_process_command with its output, and the
// interactive loop over typed lines.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sal/appl/io.h"
#include "shell/shell.h"
#include "test/support/capture.h"

namespace shelltest {

// The result and output of one line on the unit.
inline int runLine(int unit, const char *line, std::string *out) {
    char buf[SH_LINE_SIZE];
    std::snprintf(buf, sizeof buf, "%s", line);
    qeltest::CaptureStdout cap;
    int rv = sh_process_command(unit, buf);
    *out = cap.text();
    return rv;
}

inline std::vector<std::string> &typedLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline size_t typedLineAt;

inline char *typedLineReader(char *buf, int size) {
    if (typedLineAt >= typedLines().size()) return nullptr;
    std::snprintf(buf, static_cast<size_t>(size), "%s", typedLines()[typedLineAt++].c_str());
    return buf;
}

// The loop on unit 0 over the lines, as if typed, until their end: its result and output. The
// line reader is put back after.
inline int loopLines(std::vector<std::string> lines, std::string *out) {
    typedLines() = std::move(lines);
    typedLineAt = 0;
    set_getsn_ptr(typedLineReader);
    qeltest::CaptureStdout cap;
    int rv = sh_process(0, "DSW", 1);
    *out = cap.text();
    set_getsn_ptr(nullptr);
    return rv;
}

}  // namespace shelltest
