// Helpers of the shell command tests: a handler run on unit 0 with the words of a line, its
// printed output captured; background tasks' output into the same capture; unit 0's device
// created when an earlier suite left none.
#pragma once

#include <string>

#include "host/os/io/iosys.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "test/shell/shell_fixture.h"
#include "test/support/capture.h"

namespace shelltest {

// The same with its output left to the caller's capture (a capture opened anew empties the one
// shared buffer).
inline int runHandlerHere(cmd_result_t (*handler)(int, args_t *), const std::string &line) {
    args_t a{};
    diag_parse_args(line.c_str(), nullptr, &a);
    a.arg_command = args_next(&a);
    return handler(0, &a);
}

inline int runHandler(cmd_result_t (*handler)(int, args_t *), const std::string &line,
                      std::string *out = nullptr) {
    qeltest::CaptureStdout cap;
    int rv = runHandlerHere(handler, line);
    if (out != nullptr) *out = cap.text();
    return rv;
}

// The same with the command named as the shell names it after its row (its table name), not as
// the line spells it.
inline int runHandlerAs(cmd_result_t (*handler)(int, args_t *), const char *name,
                        const std::string &line, std::string *out = nullptr) {
    args_t a{};
    diag_parse_args(line.c_str(), nullptr, &a);
    args_next(&a);
    a.arg_command = name;
    qeltest::CaptureStdout cap;
    int rv = handler(0, &a);
    if (out != nullptr) *out = cap.text();
    return rv;
}

// While it lives, tasks without standard files of their own (a command's background thread)
// write where the calling task writes: into its capture, when one is open.
class TasksWriteHere {
  public:
    TasksWriteHere() : old_(ioGlobalStdGet(vx::STD_OUT)) {
        ioGlobalStdSet(vx::STD_OUT, ioTaskStdGet(0, vx::STD_OUT));
    }
    ~TasksWriteHere() { ioGlobalStdSet(vx::STD_OUT, old_); }
    TasksWriteHere(const TasksWriteHere &) = delete;
    TasksWriteHere &operator=(const TasksWriteHere &) = delete;

  private:
    int old_;
};

// A suite over `Base` that makes unit 0's device again when an earlier suite (the sysconf
// suite) left the device manager empty.
template <typename Base>
class WithUnitDevice : public Base {
  protected:
    static void SetUpTestSuite() {
        Base::SetUpTestSuite();
        soctest::deviceUp();
    }
};

}  // namespace shelltest
