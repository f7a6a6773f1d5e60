// Fixture for the console's report routines: collects what they print and starts every test from
// the settings a command starts with (verbosity 1, no line open, no flags).
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "diag/core/diag.h"
#include "diag/core/result.h"

class OutputCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        sink() = &output;
        previous_ = diagOutputSet(capture);
        gLevel = 0;
        gVerb = 1;
        gVonF = gDots = gTime = gNoneMode = gManuMode = 0;
        thisTest.openLine = 0;
    }

    void TearDown() override {
        diagOutputSet(previous_);
        sink() = nullptr;
        gLevel = 0;
        gVerb = 1;
        gVonF = gDots = gTime = gNoneMode = gManuMode = 0;
        thisTest.openLine = 0;
    }

    std::string output;

  private:
    static std::string *&sink() {
        static std::string *s = nullptr;
        return s;
    }

    static int capture(const char *fmt, va_list ap) {
        va_list copy;
        va_copy(copy, ap);
        int n = std::vsnprintf(nullptr, 0, fmt, copy);
        va_end(copy);
        if (n > 0 && sink()) {
            std::string text(static_cast<size_t>(n) + 1, '\0');
            std::vsnprintf(text.data(), text.size(), fmt, ap);
            text.resize(static_cast<size_t>(n));
            *sink() += text;
        }
        return n;
    }

    diagOutputFn previous_ = nullptr;
};
