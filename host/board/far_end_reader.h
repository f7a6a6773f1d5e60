// The reading thread of a port's socket or TAP far end, and the far end's release. The port
// releases a far end once, as it lets it go: its descriptors close at once (a TAP device, and with
// it its name, goes with its descriptor; a socket's path is removed then too), so that a new far
// end can be made there, however long other threads still hold the old one (a frame on its way
// out of the port, or the reading thread itself, which passed in the frame that changed the far
// end).
#pragma once

#include <poll.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace board {

// What a far end shares with its reading thread (which can outlive it): a wake-up, and whether
// the thread is using the far end's descriptors, so that the release can wait for it to leave
// them. The thread uses them only inside next() and now().
class ReaderGate {
  public:
    // Takes `wake`, an eventfd, and closes it.
    explicit ReaderGate(int wake) : wake_(wake) {}
    ~ReaderGate();
    ReaderGate(const ReaderGate &) = delete;
    ReaderGate &operator=(const ReaderGate &) = delete;

    // On the reading thread: polls fds[0..n) (n at most kMaxFds) and, when one is ready, runs
    // `read` (which reads what the revents show) while the descriptors are in use. False once the
    // far end is released, or when poll fails: the thread then returns, touching them no more.
    template <class Read>
    bool next(pollfd *fds, size_t n, Read &&read) {
        if (!enter()) return false;
        const int ready = wait(fds, n);
        if (ready > 0) read();
        return leave() && ready >= 0;
    }

    // On the reading thread: runs `read` at once, without a poll (the last read found more than
    // it could take), while the descriptors are in use. False once the far end is released.
    template <class Read>
    bool now(Read &&read) {
        if (!enter()) return false;
        read();
        return leave();
    }

    // Stops the reading thread's use of the descriptors and returns once it is out of them (at
    // once on the reading thread itself). True the first time only: the caller closes them then.
    bool release();

    static constexpr size_t kMaxFds = 3;

  private:
    bool enter();
    bool leave();
    // Polls the descriptors and the wake-up: 1 when one of the descriptors is ready, 0 when
    // interrupted or woken, -1 when poll fails.
    int wait(pollfd *fds, size_t n);

    std::mutex m_;
    std::condition_variable out_;
    bool released_ = false, inUse_ = false;
    const int wake_;
};

// Ends a far end's reading thread as the far end goes: joins it, or, when the far end goes on
// that thread itself, lets it end on its own at its next wait.
void endReader(std::thread &thread);

}  // namespace board
