// The console line of the simulated board, bridged to the host: a serial channel (SIO_CHAN) whose
// far end is the terminal that started the process, a pseudo-terminal or a TCP port on loopback.
// Firmware code never includes this header; it sees the channel through the tty layer.
//
// The line passes bytes at its programmed baud rate times host::timeScale() (ten bits a byte) in
// both directions. While the tty layer holds it back (its receive ring is full) it takes nothing
// more from the host side, so the host's writes wait and nothing is lost. Received bytes reach the
// tty on the interrupt thread (one interrupt vector per channel, from kConsoleVectorBase up).
//
// End of input on the host side (end of file on standard input, the last close of the
// pseudo-terminal, the TCP client leaving) is passed on after every byte received before it: a
// reader of the tty then gets end of file (read returns 0) for as long as the far end is away.
// When it comes back (the pseudo-terminal is opened again, the next TCP client connects) input
// flows again. Output: before anyone has connected a pseudo-terminal keeps what is written (up to
// the host's buffer, then the line waits) and a TCP port holds it back; after the far end has gone
// output runs into the void at the line's rate. A change of the baud rate is noted on standard
// error, except where that is the terminal of a "stdio" line (it would land in the line's data).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include "host/os/io/sio.h"

namespace host {

constexpr int kConsoleVectorBase = 200;

// A line run as a raw byte pipe: the device on the board's side of it (a UART model) implements
// LinePort and paces the bytes itself; the host side implements LineEnd.
class LinePort {
  public:
    virtual ~LinePort() = default;
    // Bytes from the host side, in order. Returns once the device has taken them all (it takes
    // them at its own rate and holds back while it has no room), or early, false, when the line
    // is being closed.
    virtual bool lineReceive(const char *data, size_t n) = 0;
    // The host side is there (a terminal, a pseudo-terminal's program, a TCP client) or has gone.
    // Every byte received before a change has been passed to lineReceive first.
    virtual void lineCarrier(bool present) = 0;
    // The line is being closed: a lineReceive in progress returns at once.
    virtual void lineClose() = 0;
};

class LineEnd {
  public:
    virtual ~LineEnd() = default;
    // Sends bytes to the host side; waits while the host side holds them back (a full
    // pseudo-terminal, no TCP client yet). Bytes for a host side that has gone are dropped.
    virtual void lineWrite(const char *data, size_t n) = 0;
    // The line's rate, noted on the host where that is shown.
    virtual void lineBaud(int baud) = 0;
};

// The console line: as a serial channel of its own (SIO_CHAN, the tty's direct channel), or as the
// host side of a raw line driven by a UART model (a LinePort given at creation).
class ConsoleChannel : public LineEnd {
  public:
    // `line`: "stdio" (standard input and output; a terminal is put into raw mode and restored
    // when the channel goes, and its keys Ctrl-] q end qelsim, as host::kernelShutdown does:
    // Ctrl-] twice sends one Ctrl-], Ctrl-] and another key send both), "pty" (a new
    // pseudo-terminal; "qelsim: console on /dev/pts/N" goes to standard error), "tcp:PORT" (listens
    // on 127.0.0.1; port 0 takes a free one; one client at a time), "none" (not connected: no
    // input, output dropped). Channels handed over by a previous image of the process: "pty-fd:N"
    // and "tcp-fd:N[,M]" (see inheritLine). When `pathFile` is not empty, the pseudo-terminal's
    // path or the TCP port is written there as one line. Returns null with a message in `error`
    // when the channel cannot be made. With `port`, the channel is the host side of a raw line:
    // received bytes go to the port, which paces them; the channel's SIO_CHAN is not used.
    static std::unique_ptr<ConsoleChannel> create(const std::string &line,
                                                  const std::string &pathFile, std::string *error,
                                                  LinePort *port = nullptr);

    // As create, for a channel kept for the life of the process; a message goes to standard error
    // on failure. The first channel opened here is the console of consolePolledWrite.
    static SIO_CHAN *open(const std::string &line, const std::string &pathFile = "");
    // As open, for the host side of a raw line; null after a message on failure.
    static ConsoleChannel *openLine(const std::string &line, const std::string &pathFile,
                                    LinePort *port);

    // The channel behind an SIO_CHAN made here, or null.
    static ConsoleChannel *of(SIO_CHAN *chan);

    ~ConsoleChannel() override;

    // LineEnd, for a raw line.
    void lineWrite(const char *data, size_t n) override;
    void lineBaud(int baud) override;
    ConsoleChannel(const ConsoleChannel &) = delete;
    ConsoleChannel &operator=(const ConsoleChannel &) = delete;

    SIO_CHAN *chan();
    std::string where() const;  // "stdio", "none", the pseudo-terminal's path, "127.0.0.1:PORT"
    int tcpPort() const;        // the listening port, 0 for other kinds
    int baud() const;

    // Writes at once, whatever the level (interrupt level, interrupts locked): unpaced, dropped
    // when the far end cannot take it within a short while.
    void polledWrite(std::string_view text);

    // Prepares the channel to live on in the next image of this process (an exec on reset): its
    // host descriptors stay open across exec, a terminal is restored (the next image sets it up
    // again), and the result is the line that adopts them there.
    std::string inheritLine();

    // Puts a host terminal that the channel set to raw mode back as it was found.
    void restoreTerminal();

    struct Impl;

  private:
    explicit ConsoleChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Polled output on the console channel (the first one opened with ConsoleChannel::open); nothing
// when there is none. Usable at interrupt level and with interrupts locked.
void consolePolledWrite(std::string_view text);

// Restores the host terminal of every channel kept for the life of the process (run at exit too).
void consoleRestoreTerminal();

}  // namespace host
