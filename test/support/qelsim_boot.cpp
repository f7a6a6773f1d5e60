// Boots qelsim on a flash image (see qelsim_boot.h).
#include "test/support/qelsim_boot.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "host/os/internal/host_kernel.h"
#include "test/support/host_term.h"
#include "test/support/peers.h"

namespace qeltest {
namespace {

constexpr double kBootScale = 10;           // the boot's time scale
constexpr double kBootTargetSeconds = 600;  // what a boot may take of the board's own time
constexpr double kHostLimit = 5;  // times the limit's host seconds at the scale: passed anyway

// The board's target time, read on qelsim's control channel at `path` (one connection, made
// again when it breaks); negative while the channel does not answer.
class BoardClock {
  public:
    explicit BoardClock(std::string path) : path_(std::move(path)) {}
    ~BoardClock() { drop(); }
    BoardClock(const BoardClock &) = delete;
    BoardClock &operator=(const BoardClock &) = delete;

    double targetTime() {
        if (fd_ < 0 && !connect()) return -1;
        static const char kAsk[] = "target-time\n";
        if (::send(fd_, kAsk, sizeof kAsk - 1, MSG_NOSIGNAL) != ssize_t(sizeof kAsk - 1)) {
            drop();
            return -1;
        }
        // The answer block: one line, then ".".
        std::string got;
        char buf[256];
        while (got.find("\n.\n") == std::string::npos) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                drop();
                return -1;
            }
            got.append(buf, size_t(n));
        }
        char *end = nullptr;
        double t = std::strtod(got.c_str(), &end);
        return end != got.c_str() ? t : -1;
    }

  private:
    bool connect() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        timeval tv{5, 0};  // a look at the clock, not a command's answer
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            drop();
            return false;
        }
        return true;
    }
    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::string path_;
    int fd_ = -1;
};

// A limit of `seconds` as the board counts them: a loaded host that runs qelsim slowly waits
// longer. While the board does not answer (qelsim not up yet) host time at the scale counts;
// after kHostLimit times the limit's host seconds it has passed whatever the clock says.
class TargetDeadline {
  public:
    TargetDeadline(BoardClock &clock, double seconds)
        : clock_(clock),
          limit_(seconds),
          last_(clock.targetTime()),
          lastHost_(Clock::now()),
          hostEnd_(lastHost_ +
                   std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(seconds / kBootScale * kHostLimit))) {}
    bool passed() {
        const Clock::time_point now = Clock::now();
        if (now > hostEnd_) return true;
        const double t = clock_.targetTime();
        if (t < 0 || last_ < 0 || t < last_)
            elapsed_ += std::chrono::duration<double>(now - lastHost_).count() * kBootScale;
        else
            elapsed_ += t - last_;
        last_ = t;
        lastHost_ = now;
        return elapsed_ > limit_;
    }

  private:
    using Clock = std::chrono::steady_clock;
    BoardClock &clock_;
    double limit_, elapsed_ = 0, last_;
    Clock::time_point lastHost_, hostEnd_;
};

}  // namespace

std::string qelsimPath() {
#if defined(__x86_64__)
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    std::string path = dir + "/../qelsim";
    return ::access(path.c_str(), X_OK) == 0 ? path : "";
#else
    return "";  // the target build's qelsim runs under the emulator only from the system tests
#endif
}

std::string bootToBanner(const std::string &qelsim, const std::vector<uint8_t> &flash) {
    qeltest::TempDir board;
    const std::string bytes(reinterpret_cast<const char *>(flash.data()), flash.size());
    if (!qeltest::writeHostFile(board.file("flash.bin"), bytes)) return "<no board>";
    qeltest::PeerProcess p;
    std::string pathFile = board.file("pty");
    if (!p.start({qelsim, "--board", board.path(), "--console", "pty", "--console-path-file",
                  pathFile, "--control", board.file("control"), "--time-scale", "10"},
                 board.file("stderr")))
        return "<no qelsim>";
    BoardClock clock(board.file("control"));
    TargetDeadline deadline(clock, kBootTargetSeconds);
    std::error_code ec;
    auto waitConsole = [&] {
        while (!(std::filesystem::file_size(pathFile, ec) > 0 && !ec)) {
            if (deadline.passed()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
    if (!host::blockingHostCall(waitConsole)) return "<no console>";
    std::string path = qeltest::readHostFile(pathFile);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return host::blockingHostCall([&] {
        int fd = hostterm::openTerminal(path);
        if (fd < 0) return std::string("<no terminal>");
        std::string seen;
        while (!deadline.passed()) {
            seen += hostterm::readFor(fd, 1 << 20, 100);
            size_t made = seen.find("Made on ");
            if (made != std::string::npos && seen.find('\n', made) != std::string::npos) break;
        }
        hostterm::closeFd(fd);
        return seen;
    });
}

}  // namespace qeltest
