// The TAP far end of a port: a device of /dev/net/tun without packet information, a host thread
// reading it.
#include "host/board/tap.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/board/board.h"
#include "host/board/far_end_reader.h"

namespace board {
namespace {

constexpr size_t kMinFrame = 60;  // without the FCS
constexpr size_t kFcs = 4;
constexpr size_t kMaxRead = 65536;

bool validName(const std::string &name) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Held only through shared pointers. The release closes the device; `open` (under `m`) says
// whether a frame can still go to it.
struct TapEnd::Device {
    Device(int port, int fd, int wake) : port(port), fd(fd), gate(wake) {}
    const int port, fd;
    ReaderGate gate;
    std::mutex m;
    bool open = true;
};

std::unique_ptr<TapEnd> TapEnd::create(int port, const std::string &name, std::string *error) {
    if (!validName(name)) {
        *error = "interface name must have 1 to " + std::to_string(IFNAMSIZ - 1) +
                 " letters, digits, '_', '-' or '.'";
        return nullptr;
    }
    // Non-blocking: a frame the device cannot take now is lost, and the reading thread, which
    // reads only what poll showed, never waits in a read.
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
        return nullptr;
    }
    ifreq ifr{};
    // Exclusive: an interface of that name, TAP or not, is never taken over. (IFF_TUN_EXCL is the
    // 16-bit field's top bit.)
    ifr.ifr_flags = static_cast<short>(IFF_TAP | IFF_NO_PI | IFF_TUN_EXCL);
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        int e = errno;
        ::close(fd);
        *error = "cannot make TAP device " + name + ": " +
                 (e == EBUSY ? std::string("it exists") : std::strerror(e));
        return nullptr;
    }
    return adopt(port, fd, error);
}

std::unique_ptr<TapEnd> TapEnd::adopt(int port, int fd, std::string *error) {
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    auto device = std::make_shared<Device>(port, fd, wake);
    std::unique_ptr<TapEnd> t(new TapEnd(device));
    t->thread_ = std::thread(run, std::move(device));
    return t;
}

int TapEnd::carry() {
    std::lock_guard<std::mutex> g(device_->m);
    return device_->open && benchInherit(device_->fd) ? device_->fd : -1;
}

TapEnd::~TapEnd() {
    release();
    endReader(thread_);
}

void TapEnd::release() {
    if (!device_->gate.release()) return;
    {
        std::lock_guard<std::mutex> g(device_->m);
        device_->open = false;
    }
    ::close(device_->fd);
}

void TapEnd::send(const Frame &frame) {
    if (frame.size() <= kFcs) return;
    std::lock_guard<std::mutex> g(device_->m);
    // A frame the device cannot take now (it is down, or its queue is full) is lost, as on a wire.
    if (device_->open) (void)!::write(device_->fd, frame.data(), frame.size() - kFcs);
}

void TapEnd::run(std::shared_ptr<Device> device) {
    const int fd = device->fd;
    std::vector<uint8_t> buf(kMaxRead);
    for (;;) {
        pollfd fds[1] = {{fd, POLLIN, 0}};
        ssize_t n = 0;
        int error = 0;
        bool gone = false;
        if (!device->gate.next(fds, 1, [&] {
                if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                    gone = true;
                else if (fds[0].revents & POLLIN)
                    n = ::read(fd, buf.data(), buf.size());
                if (n < 0) error = errno;
            }))
            return;
        if (gone) return;
        if (n < 0) {
            if (error == EINTR || error == EAGAIN) continue;
            return;
        }
        if (size_t(n) < 14) continue;  // shorter than an Ethernet header, or nothing read
        std::vector<uint8_t> bytes(buf.begin(), buf.begin() + n);
        if (bytes.size() < kMinFrame) bytes.resize(kMinFrame, 0);
        portReceive(device->port, withFcs(bytes));
    }
}

}  // namespace board
