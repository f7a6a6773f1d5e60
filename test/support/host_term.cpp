// Host-side helpers of the console-channel tests: the far end of a console line.
#include "test/support/host_term.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace hostterm {

int openTerminal(const std::string &path) {
    // A terminal program puts its line in raw mode: no echo of what the module sends, no line
    // buffering, no translation of line ends.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    // The failed descriptor goes back unchanged, and closeFd ignores it.
    if (fd < 0) return fd;
    struct termios t;
    // A path that is not a terminal has no settings to change; its descriptor is still returned.
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

int connectLoopback(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool writeAll(int fd, const std::string &bytes) {
    size_t off = 0;
    // One write may take only part of the bytes, so the rest is offered again. On false, some of
    // them may already have been sent.
    while (off < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

std::string readFor(int fd, size_t want, int timeoutMs) {
    std::string got;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < want && std::chrono::steady_clock::now() < giveUp) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop look at the deadline again on a silent line.
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        // Never takes more than was asked for, so later bytes stay for the next call. With want =
        // 5000 the first read is limited to 4096 bytes and, if that came full, the next to 904.
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

void closeFd(int fd) {
    if (fd >= 0) ::close(fd);
}

std::string tempPath(const char *what) {
    // The process id separates programs running side by side, the counter the calls within one.
    static std::atomic<int> n{0};
    return "/tmp/qel_host_term_" + std::to_string(::getpid()) + "_" + what + std::to_string(n++);
}

void removeFile(const std::string &path) {
    ::unlink(path.c_str());
}

}  // namespace hostterm
