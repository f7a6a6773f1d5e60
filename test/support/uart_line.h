// Test fixture: the far end of one of the SoC's UART lines. It keeps what the UART sends and
// sends bytes into the UART's receiver, as a terminal on the console line would.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "host/board/soc.h"

namespace qeltest {

class UartLine : public host::LineEnd {
  public:
    // Attaches the SoC (once) and this far end to UART `unit`, with the carrier present.
    explicit UartLine(int unit = 0);
    ~UartLine() override;  // detaches
    UartLine(const UartLine &) = delete;
    UartLine &operator=(const UartLine &) = delete;

    void lineWrite(const char *data, size_t n) override;
    void lineBaud(int baud) override;

    std::string text();  // everything the UART has sent so far
    void clear();
    // Waits until the UART's transmitter is empty (all it was given has arrived here), then
    // clears: what a test sends next is all there is.
    void idleClear();
    // Waits (host time) until what was sent contains `s`.
    bool waitFor(const std::string &s, int seconds = 60);
    // Sends bytes into the line; returns when the UART has taken them all (it paces them and
    // holds back while its FIFO is full). From a task the CPU is given up meanwhile.
    void send(const std::string &bytes);
    void carrier(bool present);
    int lastBaud();
    board::Uart16550 &uart() { return uart_; }

  private:
    board::Uart16550 &uart_;
    std::mutex m_;
    std::condition_variable cv_;
    std::string text_;
    int baud_ = 0;
};

}  // namespace qeltest
