// Helpers of the abstraction-layer core tests: assertion reports caught by a hook that returns,
// and small task helpers.
#pragma once

#include <string>
#include <vector>

#include "host/os/kernel/kernel.h"
#include "sal/core/alloc.h"

namespace saltest {

struct AssertReport {
    std::string expr;
    std::string file;
    int line;
};

// Installs a returning assertion hook for the lifetime of the object and keeps its reports.
class AssertCatcher {
  public:
    AssertCatcher() {
        reports().clear();
        sal_assert_set(&AssertCatcher::hook);
    }
    ~AssertCatcher() { sal_assert_set(nullptr); }
    AssertCatcher(const AssertCatcher &) = delete;
    AssertCatcher &operator=(const AssertCatcher &) = delete;

    static std::vector<AssertReport> &reports() {
        static std::vector<AssertReport> r;
        return r;
    }
    std::vector<std::string> exprs() const {
        std::vector<std::string> out;
        for (const auto &r : reports()) out.push_back(r.expr);
        return out;
    }

  private:
    static void hook(const char *expr, const char *file, int line) {
        reports().push_back({expr ? expr : "", file ? file : "", line});
    }
};

inline int selfPriority() {
    int p = 0;
    taskPriorityGet(taskIdSelf(), &p);
    return p;
}

}  // namespace saltest
