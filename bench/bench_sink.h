// A socket far end at a port and a host thread that reads it empty, for the transmit benchmarks.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/board/ports.h"

namespace benchsink {
// Port 5's socket far end and a host thread that reads it empty: a drain of everything queued,
// then a short nap, so that the far end's sends do not wake the reader frame by frame (a peer
// that reads in batches). A frame the far end had to drop (its queue full) fails the run, since
// a dropped frame costs the sender less.
class Sink {
  public:
    bool open() {
        path_ = "/tmp/qel_tx_bench." + std::to_string(getpid());
        std::string error;
        if (!board::setFarEndPath(5, board::FarEnd::socket, path_, &error)) return false;
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path_.c_str());
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            return false;
        }
        reader_ = std::thread([this] { read(); });
        // The far end takes the connection on its own thread and drops what leaves the port
        // before: a probe frame at a time until one arrives.
        const board::Frame probe = board::withFcs(std::vector<uint8_t>(60, 0));
        for (int i = 0; i < 200 && received_.load() == 0; ++i) {
            board::portTransmit(5, probe);
            for (int j = 0; j < 100 && received_.load() == 0; ++j) usleep(100);
        }
        usleep(2000);
        base_ = board::framesOut(5);
        baseReceived_ = received_.load();
        baseBytes_ = bytes_.load();
        return baseReceived_ > 0;
    }
    // Waits (at most about a second) for the reader to have every frame that left port 5 since.
    bool allReceived() {
        uint64_t want = board::framesOut(5) - base_;
        for (int i = 0; i < 10000 && received_.load() - baseReceived_ < want; ++i) usleep(100);
        return received_.load() - baseReceived_ >= want;
    }
    // The frames and bytes the reader has had since open().
    uint64_t frames() const { return received_.load() - baseReceived_; }
    uint64_t bytes() const { return bytes_.load() - baseBytes_; }
    ~Sink() {
        stop_.store(true);
        if (reader_.joinable()) reader_.join();
        board::resetPorts();
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }

  private:
    void read() {
        constexpr unsigned kMany = 64;
        static char buf[16384];  // the frames are discarded: one buffer for all
        iovec iov{buf, sizeof buf};
        mmsghdr msgs[kMany]{};
        for (mmsghdr &m : msgs) {
            m.msg_hdr.msg_iov = &iov;
            m.msg_hdr.msg_iovlen = 1;
        }
        while (!stop_.load()) {
            int n = recvmmsg(fd_, msgs, kMany, MSG_DONTWAIT, nullptr);
            if (n > 0) {
                uint64_t bytes = 0;
                for (int i = 0; i < n; ++i) bytes += msgs[i].msg_len;
                bytes_ += bytes;
                received_ += uint64_t(n);
            }
            if (n < int(kMany)) usleep(100);
        }
    }

    std::string path_;
    int fd_ = -1;
    uint64_t base_ = 0, baseReceived_ = 0, baseBytes_ = 0;
    std::atomic<uint64_t> received_{0}, bytes_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace benchsink
