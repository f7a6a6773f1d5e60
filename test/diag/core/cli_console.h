// Fixture for the console's line input and command line: the calling task's standard input and
// output are a scripted console. Keys come in bursts: a burst is what the operator has typed by
// the time the program next waits for a key, so only the current burst counts as pending input
// (and is what a "discard pending input" drops); a read that finds it used up takes the next one.
// Everything written lands in one text; a small terminal model turns it into the screen lines.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "test/diag/core/console_fixture.h"

namespace clitest {

class Console : public consoletest::Term {
  public:
    void reset(int options) {
        std::lock_guard<std::mutex> g(lock_);
        bursts_.clear();
        current_.clear();
        out_.clear();
        options_ = options;
        optionLog_.clear();
        starved_ = false;
        starvedReads_ = 0;
        idlePolls_ = 0;
    }
    // A burst of keys; `polls` empty pending checks must pass before it is typed (a key that comes
    // while the program waits without reading). A blocking read takes it at once.
    void type(const std::string &keys, int polls = -1) {
        std::lock_guard<std::mutex> g(lock_);
        bursts_.push_back({keys, polls});
    }
    size_t untyped() {
        std::lock_guard<std::mutex> g(lock_);
        return bursts_.size() + current_.size();
    }
    std::vector<int> optionLog() {
        std::lock_guard<std::mutex> g(lock_);
        return optionLog_;
    }
    int options() {
        std::lock_guard<std::mutex> g(lock_);
        return options_;
    }

    int read(char *buf, size_t n) override {
        std::lock_guard<std::mutex> g(lock_);
        if (current_.empty()) {
            if (bursts_.empty()) {
                // Nobody types any more: end the line so the test fails on what it reads; a
                // reader that keeps asking would never return, so the test stops there.
                starved_ = true;
                if (++starvedReads_ > kStarvedReadsMax) {
                    std::fprintf(stderr, "console read: the script typed nothing more\n");
                    std::abort();
                }
                current_ = "\n";
            } else {
                current_ = bursts_.front().keys;
                bursts_.pop_front();
            }
        }
        idlePolls_ = 0;
        size_t count = n < current_.size() ? n : current_.size();
        current_.copy(buf, count);
        current_.erase(0, count);
        return static_cast<int>(count);
    }
    int ioctl(int request, intptr_t arg) override {
        std::lock_guard<std::mutex> g(lock_);
        switch (request) {
            case FIONREAD:
                if (current_.empty() && !bursts_.empty() && bursts_.front().polls >= 0 &&
                    ++idlePolls_ > bursts_.front().polls) {
                    current_ = bursts_.front().keys;
                    bursts_.pop_front();
                    idlePolls_ = 0;
                }
                *reinterpret_cast<int *>(arg) = static_cast<int>(current_.size());
                return 0;
            case FIOFLUSH:
            case FIORFLUSH:
                current_.clear();
                return 0;
            case FIOGETOPTIONS:
                return options_;
            case FIOSETOPTIONS:
                options_ = static_cast<int>(arg);
                optionLog_.push_back(options_);
                return 0;
            default:
                return -1;
        }
    }

  private:
    struct Burst {
        std::string keys;
        int polls;
    };
    std::deque<Burst> bursts_;
    std::string current_;
    int options_ = 0;
    std::vector<int> optionLog_;
    int starvedReads_ = 0;
    int idlePolls_ = 0;
    static constexpr int kStarvedReadsMax = 1000;
};

inline Console &console() {
    static Console c;
    return c;
}

// A terminal's view of the output: printable characters overwrite at the cursor, backspace moves
// left, carriage return to the start, line feed ends the line; the bell is counted.
struct Screen {
    std::vector<std::string> lines;
    int bells = 0;
    int cursor = 0;  // column in the last line

    explicit Screen(const std::string &text) {
        lines.emplace_back();
        for (char c : text) {
            std::string &l = lines.back();
            if (c == '\n') {
                lines.emplace_back();
                cursor = 0;
            } else if (c == '\r') {
                cursor = 0;
            } else if (c == '\b') {
                if (cursor > 0) --cursor;
            } else if (c == '\a') {
                ++bells;
            } else {
                if (static_cast<size_t>(cursor) >= l.size()) l.resize(cursor + 1, ' ');
                l[cursor++] = c;
            }
        }
    }
    // A line without the blanks that cleared old text at its end.
    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

class ConsoleTest : public consoletest::TermTest {
  protected:
    void SetUp() override {
        console().reset(OPT_CRMOD);
        attach(console(), "/cliConsole");
    }

    void TearDown() override { detach("a read waited for keys the script never typed"); }

    static Console &con() { return console(); }
    static std::string out() {
        vx::fflush(nullptr);
        return console().output();
    }
};

}  // namespace clitest
