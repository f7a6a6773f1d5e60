// The shell's variables: lists in creation order, scopes per task, system names, the LOCal,
// SETENV and PRINTENV commands, and memory exhaustion.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "sal/core/alloc.h"
#include "shell/parse.h"
#include "shell/script/variable.h"
#include "test/shell/shell_fixture.h"
#include "test/support/test_kernel.h"

namespace {

// Exercises the shell's variable store through its C calls and its command handlers, with the
// handlers' output read from a captured stdout. The globals outlive a test, so the names set as
// globals are removed before and after each one. Scopes pushed through the fixture are also kept
// on a small stack of its own, because var_pop_scope acts only on the current scope and TearDown
// must therefore pop from the innermost outwards.
class ShellVars : public ::testing::Test {
  protected:
    void SetUp() override {
        a_ = std::make_unique<args_t>();
        // The results are ignored here, as a name need not be set. _sys has its own call below
        // because an ordinary removal of a system name is refused.
        for (const char *n : {"a", "b", "x", "Unit", "unit", "n", "?"}) var_unset(n, 0, 1, 0);
        var_unset_system("_sys");
    }
    // Scopes go first, since a test may end with some still pushed. The loop stops at the null
    // that the first push saved.
    void TearDown() override {
        while (scope_ != nullptr) pop();
        for (const char *n : {"a", "b", "x", "Unit", "unit", "n", "?"}) var_unset(n, 0, 1, 0);
        var_unset_system("_sys");
    }
    // The text holds the arguments alone; the command name is put in afterwards. One args_t serves
    // each call, so a handler's arguments last until the next run.
    cmd_result_t run(cmd_result_t (*handler)(int, args_t *), const char *cmd, const char *text) {
        EXPECT_EQ(diag_parse_args(text, nullptr, a_.get()), 0);
        a_->arg_command = cmd;
        return handler(0, a_.get());
    }
    // Saves the scope below before taking the new one. If the push fails, the assertion returns
    // before either field changes. stack_ has room for eight levels.
    void push() {
        diag_scope_t *s = var_push_scope();
        ASSERT_NE(s, nullptr);
        stack_[depth_++] = scope_;
        scope_ = s;
    }
    void pop() {
        var_pop_scope(scope_);
        scope_ = stack_[--depth_];
    }
    std::unique_ptr<args_t> a_;
    diag_scope_t *scope_ = nullptr;
    diag_scope_t *stack_[8] = {};
    int depth_ = 0;
};

TEST_F(ShellVars, SetTwiceKeepsPositionAndCase) {
    ASSERT_EQ(var_set("a", "1", 0, 0), 0);
    ASSERT_EQ(var_set("b", "x", 0, 0), 0);
    // The new value must replace the old one in place: removing and adding again would list a
    // after b.
    ASSERT_EQ(var_set("a", "2", 0, 0), 0);
    ASSERT_EQ(var_set("Unit", "U", 0, 0), 0);
    ASSERT_EQ(var_set("unit", "u", 0, 0), 0);
    EXPECT_STREQ(var_get("a"), "2");
    EXPECT_STREQ(var_get("Unit"), "U");
    EXPECT_STREQ(var_get("unit"), "u");
    qeltest::CaptureStdout out;
    EXPECT_EQ(run(var_export, "SETENV", ""), CMD_OK);
    std::string t = out.text();
    // Names are right-aligned in 20 columns, so a one-letter name follows 19 blanks.
    size_t at = t.find("                   a = 2");
    ASSERT_NE(at, std::string::npos) << t;
    EXPECT_LT(at, t.find("                   b = x")) << t;
    EXPECT_EQ(t.find("= 1 "), std::string::npos);
}

TEST_F(ShellVars, LocalShadowsGlobal) {
    push();
    qeltest::CaptureStdout out;
    EXPECT_EQ(run(var_local, "LOCal", "x 1"), CMD_OK);
    // The global is stored although the local x hides it, so the command warns and still succeeds.
    EXPECT_EQ(run(var_export, "SETENV", "x 2"), CMD_OK);
    EXPECT_EQ(out.text(), "SETENV: Warning: variable x shadowed by local variable\n");
    EXPECT_STREQ(var_get("x"), "1");
    // A name without a value removes the variable, which uncovers the global 2 set above.
    EXPECT_EQ(run(var_local, "LOCal", "x"), CMD_OK);
    EXPECT_STREQ(var_get("x"), "2");
    EXPECT_EQ(run(var_local, "LOCal", "x"), CMD_FAIL);  // no local x left
    // A local of an inner scope is gone when it is popped; the outer scope never saw it.
    ASSERT_EQ(var_set("n", "inner", 1, 0), 0);
    push();
    // Lookup tries the current scope and then the globals, skipping the scopes between.
    EXPECT_EQ(var_get("n"), nullptr);
    pop();
    EXPECT_STREQ(var_get("n"), "inner");
    pop();
    EXPECT_EQ(var_get("n"), nullptr);
}

TEST_F(ShellVars, SystemNamesAndUsage) {
    EXPECT_EQ(run(var_local, "LOCal", "_sys 1"), CMD_FAIL);
    EXPECT_EQ(run(var_export, "SETENV", "_sys 1"), CMD_FAIL);
    EXPECT_EQ(var_get("_sys"), nullptr);
    EXPECT_EQ(var_set_system("_sys", "on"), 0);
    EXPECT_STREQ(var_get("_sys"), "on");
    EXPECT_EQ(run(var_export, "SETENV", "_sys"), CMD_FAIL);  // ordinary removal refused
    // The last argument asks for a system variable, which a name without a leading underscore
    // can't be.
    EXPECT_EQ(var_set("plain", "1", 0, 1), -1);
    EXPECT_EQ(var_set_system("plain", "1"), -1);
    EXPECT_EQ(run(var_local, "LOCal", "a b c"), CMD_USAGE);
    EXPECT_EQ(run(var_export, "SETENV", "a b c"), CMD_USAGE);
    EXPECT_EQ(run(var_display, "PRINTENV", "a b"), CMD_FAIL);
    qeltest::CaptureStdout out;
    // An unknown name prints nothing and is no failure.
    EXPECT_EQ(run(var_display, "PRINTENV", "nothing"), CMD_OK);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(run(var_display, "PRINTENV", "GLOBAL"), CMD_OK);
    EXPECT_NE(out.text().find("                _sys = on"), std::string::npos);
    EXPECT_EQ(var_unset_system("_sys"), 0);
    EXPECT_EQ(var_unset_system("_sys"), -1);
    EXPECT_NE(std::string(var_local_usage).find("begin with an \"_\". They may be\n\treferenced"),
              std::string::npos);
}

TEST_F(ShellVars, SetInteger) {
    ASSERT_EQ(var_set_integer("n", -5, 0, 0), 0);
    EXPECT_STREQ(var_get("n"), "-5");
    ASSERT_EQ(var_set_integer("n", 2147483647, 0, 0), 0);
    EXPECT_STREQ(var_get("n"), "2147483647");
    EXPECT_EQ(var_set_integer("_n", 1, 0, 0), -1);
}

TEST_F(ShellVars, PrintenvAllWithTwoScopes) {
    ASSERT_EQ(var_set("a", "g", 0, 0), 0);
    push();
    ASSERT_EQ(var_set("b", "outer", 1, 0), 0);
    push();
    ASSERT_EQ(var_set("x", "inner", 1, 0), 0);
    qeltest::CaptureStdout out;
    EXPECT_EQ(run(var_display, "PRINTENV", "all"), CMD_OK);
    const std::string rule = "---------------------+---------------------\n";
    const std::string end = "-------------------------------------------\n";
    std::string t = out.text();
    // Levels count outwards from the current scope, so the one pushed last is level 1.
    std::string want1 = "\n       Scope Level 1 | Value               \n" + rule +
                        "                   x = inner               \n" + end;
    std::string want2 = "\n       Scope Level 2 | Value               \n" + rule +
                        "                   b = outer               \n" + end;
    // Searching backwards from position 0 can match only at the start of the text.
    ASSERT_EQ(t.rfind(want1 + want2, 0), 0u) << t;
    EXPECT_NE(t.find("\n    Global Variables | Value               \n" + rule), std::string::npos);
    // A scope that is not the current one is not popped.
    diag_scope_t *outer = stack_[depth_ - 1];
    // At depth 2 this is stack_[1], the scope below the current one.
    var_pop_scope(outer);
    EXPECT_STREQ(var_get("x"), "inner");
}

TEST_F(ShellVars, EachTaskHasItsOwnScope) {
    push();
    ASSERT_EQ(var_set("?", "0", 1, 0), 0);
    std::atomic<bool> done{false};
    std::string seenInJob;
    qeltest::spawn("tShellJob", 110, [&] {
        diag_scope_t *job = var_push_scope();
        const char *before = var_get("?");
        seenInJob = before == nullptr ? "(none)" : before;
        var_set("?", "-1", 1, 0);
        var_pop_scope(scope_);  // not the job's scope: nothing happens
        var_pop_scope(job);
        done = true;
    });
    // The flag is atomic and set last, so the job's string is complete once it reads true.
    ASSERT_TRUE(qeltest::waitFor([&] { return done.load(); }));
    EXPECT_EQ(seenInJob, "(none)");
    EXPECT_STREQ(var_get("?"), "0");
    EXPECT_NE(var_find("?", 1, 0), nullptr);
}

TEST_F(ShellVars, MemoryExhaustionLinksNothing) {
    shelltest::ScopedAssertHook hook;
    // The failure is used up by one allocation: the same var_set succeeds at the end.
    sal_alloc_fail_next("diag_var");
    EXPECT_EQ(var_set("a", "1", 0, 0), -1);
    EXPECT_EQ(var_get("a"), nullptr);
    ASSERT_EQ(shelltest::asserts().size(), 1u);
    EXPECT_EQ(shelltest::asserts()[0], "v@variable");
    sal_alloc_fail_next("diag_scope");
    EXPECT_EQ(var_push_scope(), nullptr);
    EXPECT_EQ(shelltest::asserts().back(), "vs@variable");
    ASSERT_EQ(var_set("a", "1", 0, 0), 0);
    EXPECT_STREQ(var_get("a"), "1");
}

}  // namespace
