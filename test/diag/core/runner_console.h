// Fixture for the test runner and the manufacturing list: the calling task's console is a test
// terminal. Everything written (report lines and the prompts of the line input) lands in one
// text in order; keys are typed by a script, each key text once its cue has appeared in the
// output after the previous cue, as an operator answers what the screen shows. The runner's key
// checks and questions read that terminal as they read the real console.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "diag/core/diag.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "test/diag/core/console_fixture.h"

namespace runnertest {

class Terminal : public consoletest::Term {
  public:
    // Keys typed once `cue` shows after the previous cue ("" types them at once).
    void typeAfter(const std::string &cue, const std::string &keys) {
        std::lock_guard<std::mutex> g(lock_);
        script_.push_back({cue, keys});
    }
    // A key pressed now, whatever the screen shows.
    void press(const std::string &keys) {
        std::lock_guard<std::mutex> g(lock_);
        pending_ += keys;
    }
    void clearOutput() override {
        std::lock_guard<std::mutex> g(lock_);
        out_.clear();
        cueFrom_ = 0;
    }
    // Keys of the script not typed yet.
    size_t untyped() {
        std::lock_guard<std::mutex> g(lock_);
        return script_.size();
    }
    void reset() {
        std::lock_guard<std::mutex> g(lock_);
        out_.clear();
        pending_.clear();
        script_.clear();
        cueFrom_ = 0;
        emptyReads_ = 0;
        starved_ = false;
    }

    int pendingCount() {
        std::lock_guard<std::mutex> g(lock_);
        release();
        return static_cast<int>(pending_.size());
    }
    int read(char *buf, size_t n) override {
        std::lock_guard<std::mutex> g(lock_);
        release();
        if (pending_.empty()) {
            // A reader that waits for a key nobody types: answer no and end the line, so that
            // the test fails on what it reads instead of hanging.
            if (++emptyReads_ < kStarveReads) return 0;
            starved_ = true;
            pending_ = "n\n";
        }
        emptyReads_ = 0;
        size_t count = n < pending_.size() ? n : pending_.size();
        pending_.copy(buf, count);
        pending_.erase(0, count);
        return static_cast<int>(count);
    }
    void flushInput() {
        std::lock_guard<std::mutex> g(lock_);
        pending_.clear();
    }
    int ioctl(int request, intptr_t arg) override {
        switch (request) {
            case FIONREAD:
                *reinterpret_cast<int *>(arg) = pendingCount();
                return 0;
            case FIOFLUSH:
            case FIORFLUSH:
                flushInput();
                return 0;
            case FIOGETOPTIONS:
                return 0;
            case FIOSETOPTIONS:
            case FIOWFLUSH:
                return 0;
            default:
                return -1;
        }
    }

  private:
    // Reads that find nothing before the terminal gives up; a reader waits a tenth of a second
    // between them, and a script's keys are there at the first read after their cue.
    static constexpr int kStarveReads = 20;

    struct Cue {
        std::string after;
        std::string keys;
    };

    void release() {
        if (!pending_.empty() || script_.empty()) return;
        size_t at = out_.find(script_.front().after, cueFrom_);
        if (at == std::string::npos) return;
        cueFrom_ = at + script_.front().after.size();
        pending_ = script_.front().keys;
        script_.pop_front();
    }

    std::string pending_;
    std::deque<Cue> script_;
    size_t cueFrom_ = 0;
    int emptyReads_ = 0;
};

inline Terminal &terminal() {
    static Terminal t;
    return t;
}

// The calling task's standard input, output and error are the test terminal for the test; the
// run settings start as a command starts them.
class ConsoleTest : public consoletest::TermTest {
  protected:
    void SetUp() override {
        terminal().reset();
        attach(terminal(), "/runnerTerm");
        diagClear();
        gManuMode = 0;
        thisTest.openLine = 0;
    }

    void TearDown() override {
        detach("a read waited for a key the script never typed");
        diagClear();
        gManuMode = 0;
        thisTest.openLine = 0;
    }

    static Terminal &term() { return terminal(); }
    static std::string out() {
        vx::fflush(nullptr);
        return terminal().output();
    }

    // What a terminal shows: a carriage return starts the line over.
    static std::vector<std::string> screen(const std::string &text) {
        return consoletest::screenLines(text);
    }

    // Splits a command line into words, as the command line hands them to the runner.
    struct Words {
        explicit Words(const std::string &line) {
            size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && line[i] == ' ') ++i;
                size_t j = i;
                while (j < line.size() && line[j] != ' ') ++j;
                if (j > i) text.push_back(line.substr(i, j - i));
                i = j;
            }
            for (auto &w : text) ptrs.push_back(w.data());
        }
        int count() const { return static_cast<int>(ptrs.size()); }
        char **argv() { return ptrs.data(); }
        std::vector<std::string> text;
        std::vector<char *> ptrs;
    };
};

// A loop whose stopping key never comes would run for ever: handlers call this with their call
// count, and at this many calls the test fails and a key is pressed.
constexpr int kRunawayCalls = 5000;
inline void runawayGuard(int calls) {
    if (calls != kRunawayCalls) return;
    ADD_FAILURE() << "a loop ran " << calls << " passes without stopping";
    terminal().press("k");
}

// A result line as putResult makes it at level 1 without counts.
inline std::string topLine(const std::string &name, const char *word) {
    return name + " " + std::string(static_cast<size_t>(70 - name.size()), '.') + " " + word;
}

// The same with the counts " [fails/total]".
inline std::string countLine(const std::string &name, const char *word, unsigned fails,
                             unsigned total) {
    char counts[32];
    std::snprintf(counts, sizeof(counts), " [%05u/%05u]", fails, total);
    return name + " " + std::string(static_cast<size_t>(57 - name.size()), '.') + " " + word +
           counts;
}

}  // namespace runnertest
