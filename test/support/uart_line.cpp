/*
 * Records the text and baud rate a simulated UART sends, under one mutex, wakes waiters as text
 * arrives, and passes bytes and carrier changes the other way straight to the UART.
 */
#include "test/support/uart_line.h"

#include <chrono>
#include <thread>

#include "host/os/internal/host_kernel.h"

namespace qeltest {

UartLine::UartLine(int unit) : uart_(board::socUart(unit)) {
    uart_.attach(this);
    uart_.lineCarrier(true);
}

UartLine::~UartLine() {
    uart_.attach(nullptr);
}

void UartLine::lineWrite(const char *data, size_t n) {
    std::lock_guard<std::mutex> g(m_);
    text_.append(data, n);
    cv_.notify_all();
}

void UartLine::lineBaud(int baud) {
    std::lock_guard<std::mutex> g(m_);
    baud_ = baud;
}

std::string UartLine::text() {
    std::lock_guard<std::mutex> g(m_);
    return text_;
}

void UartLine::clear() {
    std::lock_guard<std::mutex> g(m_);
    text_.clear();
}

void UartLine::idleClear() {
    constexpr uint32_t kLsr = 5;
    constexpr uint32_t kTemt = 0x40;
    // Gives up after 60000 polls with 1 ms sleeps, at least a minute, and the text is cleared even
    // then.
    for (int i = 0; i < 60000 && !(uart_.read(kLsr, 1) & kTemt); ++i)
        host::blockingHostCall([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    clear();
}

bool UartLine::waitFor(const std::string &s, int seconds) {
    return host::blockingHostCall([&] {
        std::unique_lock<std::mutex> lk(m_);
        // The whole text is searched, before waiting and after each wake-up, so a string that came
        // earlier or in two pieces counts; the wait releases m_ so that lineWrite can append.
        return cv_.wait_for(lk, std::chrono::seconds(seconds),
                            [&] { return text_.find(s) != std::string::npos; });
    });
}

void UartLine::send(const std::string &bytes) {
    host::blockingHostCall([&] { uart_.lineReceive(bytes.data(), bytes.size()); });
}

void UartLine::carrier(bool present) {
    uart_.lineCarrier(present);
}

int UartLine::lastBaud() {
    std::lock_guard<std::mutex> g(m_);
    return baud_;
}

}  // namespace qeltest
