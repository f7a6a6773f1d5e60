// The reading thread of a port's socket or TAP far end, and the far end's release.
#include "host/board/far_end_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace board {

ReaderGate::~ReaderGate() {
    ::close(wake_);
}

bool ReaderGate::release() {
    std::unique_lock<std::mutex> g(m_);
    if (released_) return false;
    released_ = true;
    // An eventfd takes an 8-byte count. wait() never reads it back, so the wake-up stays ready for
    // later polls.
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    out_.wait(g, [this] { return !inUse_; });
    return true;
}

bool ReaderGate::enter() {
    std::lock_guard<std::mutex> g(m_);
    if (released_) return false;
    inUse_ = true;
    return true;
}

bool ReaderGate::leave() {
    std::lock_guard<std::mutex> g(m_);
    inUse_ = false;
    if (!released_) return true;
    out_.notify_all();
    return false;
}

int ReaderGate::wait(pollfd *fds, size_t n) {
    pollfd all[kMaxFds + 1];
    for (size_t i = 0; i < n; ++i) all[i] = fds[i];
    all[n] = {wake_, POLLIN, 0};
    // An interrupted poll counts as a wake-up without data, so next() lets the thread carry on.
    if (::poll(all, n + 1, -1) < 0) return errno == EINTR ? 0 : -1;
    for (size_t i = 0; i < n; ++i) fds[i].revents = all[i].revents;
    // The wake-up wins over ready descriptors, so no read starts once a release has signalled.
    return all[n].revents ? 0 : 1;
}

void endReader(std::thread &thread) {
    // A thread cannot join itself, so on the reading thread it is detached instead.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else if (thread.joinable())
        thread.join();
}

}  // namespace board
