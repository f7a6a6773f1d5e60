// A model stalled on the host for the tests of a slow host: a host thread of its own takes the
// model's lock (through `hold`, which runs its argument with the lock held) and keeps it for a
// stretch of host time, as a host that runs the model late would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qeltest {

class HostStall {
  public:
    using Hold = std::function<void(const std::function<void()> &)>;
    // Returns once the lock is held; the stall ends `length` later, or at destruction.
    HostStall(Hold hold, std::chrono::milliseconds length) {
        thread_ = std::thread([this, hold = std::move(hold), length] {
            hold([&] {
                std::unique_lock<std::mutex> lk(m_);
                holding_ = true;
                cv_.notify_all();
                cv_.wait_for(lk, length, [&] { return ended_; });
            });
        });
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return holding_; });
    }
    ~HostStall() {
        {
            std::lock_guard<std::mutex> g(m_);
            ended_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    HostStall(const HostStall &) = delete;
    HostStall &operator=(const HostStall &) = delete;

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool holding_ = false, ended_ = false;
    std::thread thread_;
};

}  // namespace qeltest
