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
#include <vector>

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

// Held only through shared pointers: its destructor closes the descriptors.
struct TapEnd::Device {
    int port, fd, wake;
    ~Device() {
        ::close(fd);
        ::close(wake);
    }
};

std::unique_ptr<TapEnd> TapEnd::create(int port, const std::string &name, std::string *error) {
    if (!validName(name)) {
        *error = "interface name must have 1 to " + std::to_string(IFNAMSIZ - 1) +
                 " letters, digits, '_', '-' or '.'";
        return nullptr;
    }
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
        return nullptr;
    }
    ifreq ifr{};
    // Exclusive: an interface of that name, TAP or not, is never taken over.
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI | IFF_TUN_EXCL;
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        int e = errno;
        ::close(fd);
        *error = "cannot make TAP device " + name + ": " +
                 (e == EBUSY ? std::string("it exists") : std::strerror(e));
        return nullptr;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<Device> device(new Device{port, fd, wake});
    std::unique_ptr<TapEnd> t(new TapEnd(device));
    t->thread_ = std::thread(run, std::move(device));
    return t;
}

TapEnd::~TapEnd() {
    uint64_t one = 1;
    (void)!::write(device_->wake, &one, sizeof one);
    // The last owner can be the reading thread itself: it ends at its next wait.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else if (thread_.joinable())
        thread_.join();
}

void TapEnd::send(const Frame &frame) {
    if (frame.size() <= kFcs) return;
    // A frame the device cannot take now (it is down, or its queue is full) is lost, as on a wire.
    (void)!::write(device_->fd, frame.data(), frame.size() - kFcs);
}

void TapEnd::run(std::shared_ptr<Device> device) {
    const int fd = device->fd;
    std::vector<uint8_t> buf(kMaxRead);
    for (;;) {
        pollfd fds[2] = {{device->wake, POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        if (!(fds[1].revents & POLLIN)) continue;
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        if (size_t(n) < 14) continue;  // shorter than an Ethernet header
        std::vector<uint8_t> bytes(buf.begin(), buf.begin() + n);
        if (bytes.size() < kMinFrame) bytes.resize(kMinFrame, 0);
        portReceive(device->port, withFcs(bytes));
    }
}

}  // namespace board
