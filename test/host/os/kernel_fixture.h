// A fixture for kernel tests: tasks spawned through it are deleted at the end of the test, and a
// log records the order in which tasks did things.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "test/support/test_kernel.h"

class KernelTest : public ::testing::Test {
  protected:
    TASK_ID spawn(const char *name, int priority, std::function<void()> body,
                  int stackSize = 16384) {
        TASK_ID tid = qeltest::spawn(name, priority, std::move(body), stackSize);
        if (tid != ERROR) spawned_.push_back(tid);
        return tid;
    }

    void note(const std::string &what) {
        std::lock_guard<std::mutex> g(logLock_);
        log_.push_back(what);
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> g(logLock_);
        return log_;
    }
    size_t logSize() { return log().size(); }

    static int status(TASK_ID tid) {
        TASK_DESC d;
        if (taskInfoGet(tid, &d) != OK) return TASK_DEAD;
        return d.td_status;
    }

    void TearDown() override {
        for (TASK_ID tid : spawned_)
            if (taskIdVerify(tid) == OK) taskDelete(tid);
    }

  private:
    std::vector<TASK_ID> spawned_;
    std::mutex logLock_;
    std::vector<std::string> log_;
};

using Log = std::vector<std::string>;
