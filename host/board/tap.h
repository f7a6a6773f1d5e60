// A TAP far end: a port's wire is a Linux TAP device, so the host's own network stack (or one in
// a network namespace the device is moved into) is the peer. What the device sends enters the
// port, padded to the 60-byte minimum and given its FCS as a wire carries it; what leaves the
// port goes to the device without its FCS. Opening needs root or CAP_NET_ADMIN.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "host/board/ports.h"

namespace board {

class TapEnd {
  public:
    // A new TAP device named `name` (1 to 15 letters, digits, '_', '-' or '.'; never one that
    // exists) for `port`; nullptr with *error set when it cannot be made.
    static std::unique_ptr<TapEnd> create(int port, const std::string &name, std::string *error);
    // The device a restarted image was handed open (descriptor `fd`), so that it never left
    // the host or its namespace; nullptr with *error set when it cannot be served.
    static std::unique_ptr<TapEnd> adopt(int port, int fd, std::string *error);
    // Releases the far end if the port did not.
    ~TapEnd();
    // The device's descriptor, kept open across a restart; -1 when the host refuses.
    int carry();
    TapEnd(const TapEnd &) = delete;
    TapEnd &operator=(const TapEnd &) = delete;

    // A frame that left the port, with its FCS; none reaches the device once it is released.
    void send(const Frame &frame);

    // Closes the device, which goes with it, so that its name is free at once: the port calls it
    // as it lets the far end go, whatever thread still holds it. Once; later calls do nothing.
    void release();

  private:
    // The device and the reading thread's gate, shared with that thread: it can outlive this
    // object when a frame it passed in made the port's far end change.
    struct Device;
    explicit TapEnd(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    static void run(std::shared_ptr<Device> device);

    std::shared_ptr<Device> device_;
    std::thread thread_;
};

}  // namespace board
