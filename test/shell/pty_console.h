// The calling task's console on a pseudo-terminal for a test: the far end (term) types answers
// and reads the prompts, as a person at the console would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/os/clib.h"
#include "host/os/internal/host_channel.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "test/support/host_term.h"

namespace shelltest {

class PtyConsole {
  public:
    // Connects the task's standard input and output; false (with a test failure) when it cannot.
    bool open(const char *tag) {
        iosInit(20, 50, "/null");
        ttyDrv();
        std::string error;
        path_ = hostterm::tempPath(tag);
        chan_ = host::ConsoleChannel::create("pty", path_, &error);
        EXPECT_NE(chan_, nullptr) << error;
        if (chan_ == nullptr) return false;
        name_ = std::string("/ty") + tag + "/" + std::to_string(serial_++);
        if (ttyDevCreate(name_.c_str(), chan_->chan(), 512, 512) != OK) return false;
        fd_ = vx::open(name_.c_str(), vx::O_RDWR, 0);
        if (fd_ < 0) return false;
        const int options = vx::ioctl(fd_, FIOSETOPTIONS, OPT_TERMINAL);
        EXPECT_EQ(options, OK);
        if (options != OK) return false;
        term = hostterm::openTerminal(chan_->where());
        if (term < 0) return false;
        oldIn_ = ioTaskStdGet(0, vx::STD_IN);
        oldOut_ = ioTaskStdGet(0, vx::STD_OUT);
        ioTaskStdSet(0, vx::STD_IN, fd_);
        ioTaskStdSet(0, vx::STD_OUT, fd_);
        return true;
    }
    void close() {
        vx::fflush(vx::stdoutFp());
        if (oldIn_ >= 0) ioTaskStdSet(0, vx::STD_IN, oldIn_);
        if (oldOut_ >= 0) ioTaskStdSet(0, vx::STD_OUT, oldOut_);
        oldIn_ = oldOut_ = -1;
        hangUp();
        if (fd_ >= 0) vx::close(fd_);
        fd_ = -1;
        if (!name_.empty()) ttyDevRemove(name_.c_str());
        name_.clear();
        chan_.reset();
        if (!path_.empty()) hostterm::removeFile(path_);
        path_.clear();
    }
    // What the console printed up to and including text (or until nothing more came). What came
    // with it after the text is where the next call starts: a prompt that arrived together with
    // the one before is not waited for again.
    std::string seenUntil(const std::string &text) {
        std::string seen = std::move(ahead_);
        ahead_.clear();
        size_t at;
        while ((at = seen.find(text)) == std::string::npos) {
            std::string more = hostterm::readFor(term, 1, 10000);
            if (more.empty()) return seen;
            seen += more;
        }
        ahead_ = seen.substr(at + text.size());
        seen.resize(at + text.size());
        return seen;
    }
    void type(const std::string &text) { hostterm::writeAll(term, text); }
    // The far end's device, for a peer program to run on.
    std::string where() const { return chan_ != nullptr ? chan_->where() : std::string(); }
    // End of input for the task.
    void hangUp() {
        if (term >= 0) hostterm::closeFd(term);
        term = -1;
    }
    int term = -1;

  private:
    static inline int serial_ = 0;
    std::unique_ptr<host::ConsoleChannel> chan_;
    std::string path_, name_;
    std::string ahead_;  // read past the text that the last seenUntil waited for
    int fd_ = -1, oldIn_ = -1, oldOut_ = -1;
};

}  // namespace shelltest
