// What the console test fixtures share: a scripted terminal model behind a device of the I/O
// system, the calling task's standard input, output and error on that device for one test, the
// report routines writing to the same standard output (so everything written meets in one text,
// in order), and what a terminal shows of that text. The fixtures differ in how the script types
// keys (see cli_console.h and runner_console.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "diag/core/result.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"

namespace consoletest {

// A terminal model: what the device's read, write and ioctl calls reach. Everything written is
// kept in one text; the models' own state is guarded by the same lock.
class Term {
  public:
    virtual ~Term() = default;
    virtual int read(char *buf, size_t n) = 0;
    virtual int ioctl(int request, intptr_t arg) = 0;

    void write(const char *buf, size_t n) {
        std::lock_guard<std::mutex> g(lock_);
        out_.append(buf, n);
    }
    std::string output() {
        std::lock_guard<std::mutex> g(lock_);
        return out_;
    }
    virtual void clearOutput() {
        std::lock_guard<std::mutex> g(lock_);
        out_.clear();
    }
    // Whether a reader waited on keys the script never typed.
    bool starved() {
        std::lock_guard<std::mutex> g(lock_);
        return starved_;
    }

  protected:
    std::mutex lock_;
    std::string out_;
    bool starved_ = false;
};

namespace detail {

constexpr int kTermsMax = 4;
inline Term *terms[kTermsMax];

// A device of one terminal; its open hands out the terminal's number as the file.
struct TermDev {
    DEV_HDR hdr;  // first, so that the I/O system's header is the device
    int index = -1;
};

inline intptr_t termOpen(DEV_HDR *dev, const char *, int, int) {
    return reinterpret_cast<TermDev *>(dev)->index + 1;
}
inline int termClose(intptr_t) {
    return 0;
}
inline int termRead(intptr_t file, char *buf, size_t n) {
    return terms[file - 1]->read(buf, n);
}
inline int termWrite(intptr_t file, const char *buf, size_t n) {
    terms[file - 1]->write(buf, n);
    return static_cast<int>(n);
}
inline int termIoctl(intptr_t file, int request, intptr_t arg) {
    return terms[file - 1]->ioctl(request, arg);
}

inline const IOS_DRIVER termDriver = {
    .create = nullptr,
    .remove = nullptr,
    .open = termOpen,
    .close = termClose,
    .read = termRead,
    .write = termWrite,
    .ioctl = termIoctl,
};

inline int termDriverNumber() {
    static int drv = iosDrvInstall(&termDriver);
    return drv;
}

// Report lines go to the task's standard output too, so all output meets in one text in order.
inline int reportToStdout(const char *fmt, va_list ap) {
    char text[2048];
    int n = std::vsnprintf(text, sizeof(text), fmt, ap);
    size_t len = n < 0 ? 0 : (static_cast<size_t>(n) < sizeof(text) ? n : sizeof(text) - 1);
    vx::write(vx::STD_OUT, text, len);
    return n;
}

}  // namespace detail

// What a terminal shows when a carriage return starts the line over.
inline std::vector<std::string> screenLines(const std::string &text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else if (c == '\r')
            lines.back().clear();
        else
            lines.back() += c;
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// The base of the console fixtures: attach() makes `term` (as the device `name`, added on first
// use) the calling task's standard input, output and error and sends the report routines there;
// detach() checks that no read starved and puts everything back.
class TermTest : public ::testing::Test {
  protected:
    void attach(Term &term, const char *name) {
        static detail::TermDev devs[detail::kTermsMax];
        static const char *names[detail::kTermsMax];  // a terminal keeps its first device name
        static int added = 0;
        int index = -1;
        for (int i = 0; i < added; ++i) {
            if (detail::terms[i] == &term) index = i;
        }
        if (index < 0) {
            ASSERT_LT(added, detail::kTermsMax);
            index = added++;
            detail::terms[index] = &term;
            devs[index].index = index;
            iosDevAdd(&devs[index].hdr, name, detail::termDriverNumber());
            names[index] = name;
        }
        name = names[index];
        term_ = &term;
        vx::fflush(nullptr);
        fd_ = vx::open(name, vx::O_RDWR, 0);
        ASSERT_GE(fd_, 0);
        for (int i = 0; i < 3; ++i) {
            saved_[i] = ioTaskStdGet(0, i);
            ioTaskStdSet(0, i, fd_);
        }
        previous_ = diagOutputSet(detail::reportToStdout);
    }

    void detach(const char *starvedText) {
        EXPECT_FALSE(term_ != nullptr && term_->starved()) << starvedText;
        diagOutputSet(previous_);
        vx::fflush(nullptr);
        for (int i = 0; i < 3; ++i) ioTaskStdSet(0, i, saved_[i]);
        vx::close(fd_);
    }

  private:
    Term *term_ = nullptr;
    int fd_ = -1;
    int saved_[3] = {-1, -1, -1};
    diagOutputFn previous_ = nullptr;
};

}  // namespace consoletest
