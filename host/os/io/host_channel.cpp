// The console line bridged to the host. Two host threads per channel: the receiver reads the host
// side and lets bytes arrive in a small FIFO at the line's rate, raising the channel's interrupt;
// the transmitter asks the interrupt routine for the next bytes of the tty's transmit ring and
// writes them out at the line's rate. The interrupt routine, on the kernel's interrupt thread, is
// the only place that calls the tty's callbacks. All host system calls of the console live here.
#include "host/os/internal/host_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/os/internal/host_kernel.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultBaud = 9600;
constexpr int kMinBaud = 50;
constexpr int kMaxBaud = 4000000;
constexpr size_t kRxFifo = 16;  // bytes arrived and not yet taken by the interrupt routine
// How often the host side, held back by a full line, looks again whether the channel stops.
constexpr std::chrono::milliseconds kRxRecheck{100};

// A byte's time on the line in target nanoseconds: start, eight data bits and stop.
uint64_t rxByteNanos(int baud) {
    return 10'000'000'000ull / static_cast<uint64_t>(std::max(baud, 1));
}
constexpr auto kHangupPoll = std::chrono::milliseconds(20);
constexpr int kPolledWriteWaitMs = 200;
// The terminal's escape: Ctrl-] then 'q' ends qelsim; Ctrl-] twice sends one Ctrl-]; Ctrl-] and
// any other key send both.
constexpr char kEscape = 0x1D, kQuit = 'q';

enum class Kind { Stdio, Pty, Tcp, None };
enum class Peer { Waiting, Connected, Gone };

// A host descriptor shared by the threads that use it; closed with the last user when owned.
struct Fd {
    int fd;
    bool owned;
    Fd(int f, bool own) : fd(f), owned(own) {}
    ~Fd() {
        if (owned && fd >= 0) ::close(fd);
    }
};

std::atomic<int> nextVector{kConsoleVectorBase};

bool setCloexec(int fd, bool on) {
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFD, on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC)) == 0;
}

bool setNonblock(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string errText(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool parseInt(const std::string &s, int &out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Written to a temporary name and renamed, so that a reader never sees half a line.
bool writePathFile(const std::string &path, const std::string &line, std::string *error) {
    std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "we");
    if (f == nullptr) {
        *error = errText(("cannot write " + tmp).c_str());
        return false;
    }
    bool ok = std::fprintf(f, "%s\n", line.c_str()) > 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = errText(("cannot write " + path).c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

struct ChanRecord {
    SIO_CHAN sio;  // first: what the tty layer holds
    ConsoleChannel::Impl *impl;
};

struct ConsoleChannel::Impl {
    ChanRecord rec{};
    ConsoleChannel *owner = nullptr;
    LinePort *linePort = nullptr;  // a raw line: the device that takes the bytes
    Kind kind = Kind::None;
    std::string where;
    int port = 0;
    int vector = 0;
    int wakeFd = -1;
    std::shared_ptr<Fd> in, out;  // stdio and pty; for TCP both are the client
    int listenFd = -1;
    bool termSaved = false;
    termios savedTerm{};
    bool showBaud = true;
    bool escapes = false;     // the stdio line of a terminal: the escape is taken out
    bool escapeHeld = false;  // a Ctrl-] read, waiting for the next key

    mutable std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    int baud = kDefaultBaud;
    int mode = SIO_MODE_POLL;
    SIO_GET_TX_CHAR getTx = nullptr;
    intptr_t getTxArg = 0;
    SIO_PUT_RCV_CHAR putRcv = nullptr;
    intptr_t putRcvArg = 0;
    SIO_RCV_END rcvEnd = nullptr;
    intptr_t rcvEndArg = 0;
    std::deque<char> rx;
    bool held = false;
    Peer inPeer = Peer::Waiting, outPeer = Peer::Waiting;
    bool endReported = false;  // what the tty was last told
    bool txKick = false, fillRequest = false, fillDone = false;
    size_t fillWant = 0;
    std::string txChunk;
    // Received bytes that the host side handed over wait on the line (`wire` from `wireAt`) and
    // reach the FIFO at the line's rate in target time, a FIFO's worth at a time, by a device
    // event: a host that runs these threads late does not make a firmware read time out.
    std::string wire;
    size_t wireAt = 0;
    uint64_t nextRx = 0;  // target time the line's next byte has arrived
    bool rxIdle = true;   // the line stood (nothing to send, the FIFO full, held): it starts anew
    Clock::time_point nextTx{};

    std::mutex writeMutex;  // one writer of the host side at a time
    std::thread rxThread, txThread;

    ~Impl();
    void start();

    // Line timing.
    Clock::duration byteTime() const;  // lock held
    size_t rxBatch() const;            // lock held: the next batch (what waits, up to the room)
    uint64_t rxDue();                  // lock held: when the next batch is in; 0: none comes
    void rxPost(uint64_t due);         // without the lock
    void rxEvent();
    size_t chunkSize() const;  // lock held

    // Interrupt level.
    static void isr(intptr_t arg);
    void service();
    void raise() { host::raiseInterrupt(vector); }

    // Host side.
    void rxLoop();
    void txLoop();
    void deliver(const char *buf, size_t n);
    bool unescape(const char *buf, size_t n, std::string &out);  // false: quit
    void transmit(const std::string &chunk);
    bool writeOut(const char *data, size_t n, bool polled);
    void peerBack();
    void peerGone(bool output);
    bool waitWake(std::chrono::milliseconds d);  // false when stopping
    bool canFill() const { return outPeer == Peer::Gone || out != nullptr; }
    void restoreTerminal();
};

namespace {

int chanIoctl(SIO_CHAN *chan, int request, intptr_t arg);
int chanTxStartup(SIO_CHAN *chan);
int chanCallbackInstall(SIO_CHAN *chan, int type, intptr_t callback, intptr_t arg);
int chanPollInput(SIO_CHAN *chan, char *c);
int chanPollOutput(SIO_CHAN *chan, char c);

constexpr SIO_DRV_FUNCS kFuncs = {
    .ioctl = chanIoctl,
    .txStartup = chanTxStartup,
    .callbackInstall = chanCallbackInstall,
    .pollInput = chanPollInput,
    .pollOutput = chanPollOutput,
};

ConsoleChannel::Impl *implOf(SIO_CHAN *chan) {
    if (chan == nullptr || chan->pDrvFuncs != &kFuncs) return nullptr;
    return reinterpret_cast<ChanRecord *>(chan)->impl;
}

int chanIoctl(SIO_CHAN *chan, int request, intptr_t arg) {
    ConsoleChannel::Impl *c = implOf(chan);
    if (c == nullptr) return -1;
    std::unique_lock<std::mutex> lk(c->m);
    switch (request) {
        case SIO_BAUD_SET: {
            if (arg < kMinBaud || arg > kMaxBaud) {
                errno = EIO;
                return -1;
            }
            int old = c->baud;
            c->baud = static_cast<int>(arg);
            bool show = c->showBaud && old != c->baud;
            lk.unlock();
            if (show)
                std::fprintf(stderr, "qelsim: console line at %d baud\n", static_cast<int>(arg));
            return 0;
        }
        case SIO_BAUD_GET:
            *reinterpret_cast<int *>(arg) = c->baud;
            return 0;
        case SIO_MODE_SET:
            if (arg != SIO_MODE_POLL && arg != SIO_MODE_INT) {
                errno = EIO;
                return -1;
            }
            c->mode = static_cast<int>(arg);
            lk.unlock();
            c->cv.notify_all();
            if (arg == SIO_MODE_INT) c->raise();  // what came meanwhile
            return 0;
        case SIO_MODE_GET:
            *reinterpret_cast<int *>(arg) = c->mode;
            return 0;
        case SIO_RCV_HOLD: {
            c->held = arg != 0;
            uint64_t due = c->rxDue();
            lk.unlock();
            if (arg == 0) {
                c->rxPost(due);
                c->cv.notify_all();
                c->raise();
            }
            return 0;
        }
        default:
            errno = ENOSYS;
            return -1;
    }
}

int chanTxStartup(SIO_CHAN *chan) {
    ConsoleChannel::Impl *c = implOf(chan);
    if (c == nullptr) return -1;
    {
        std::lock_guard<std::mutex> g(c->m);
        c->txKick = true;
    }
    c->cv.notify_all();
    return 0;
}

int chanCallbackInstall(SIO_CHAN *chan, int type, intptr_t callback, intptr_t arg) {
    ConsoleChannel::Impl *c = implOf(chan);
    if (c == nullptr) return -1;
    {
        std::lock_guard<std::mutex> g(c->m);
        switch (type) {
            case SIO_CALLBACK_GET_TX_CHAR:
                c->getTx = reinterpret_cast<SIO_GET_TX_CHAR>(callback);
                c->getTxArg = arg;
                break;
            case SIO_CALLBACK_PUT_RCV_CHAR:
                c->putRcv = reinterpret_cast<SIO_PUT_RCV_CHAR>(callback);
                c->putRcvArg = arg;
                break;
            case SIO_CALLBACK_RCV_END:
                c->rcvEnd = reinterpret_cast<SIO_RCV_END>(callback);
                c->rcvEndArg = arg;
                c->endReported = false;  // a new listener knows of no end yet
                break;
            default:
                errno = ENOSYS;
                return -1;
        }
    }
    c->cv.notify_all();
    c->raise();
    return 0;
}

int chanPollInput(SIO_CHAN *chan, char *ch) {
    ConsoleChannel::Impl *c = implOf(chan);
    if (c == nullptr) return -1;
    uint64_t due;
    {
        std::lock_guard<std::mutex> g(c->m);
        if (c->rx.empty()) return SIO_EAGAIN;
        *ch = c->rx.front();
        c->rx.pop_front();
        due = c->rxDue();
    }
    c->rxPost(due);
    c->cv.notify_all();
    return 0;
}

int chanPollOutput(SIO_CHAN *chan, char ch) {
    ConsoleChannel::Impl *c = implOf(chan);
    if (c == nullptr) return -1;
    c->writeOut(&ch, 1, true);
    return 0;
}

}  // namespace

// ---- timing
// ---------------------------------------------------------------------------------------

Clock::duration ConsoleChannel::Impl::byteTime() const {
    double scale = host::timeScale();
    if (scale <= 0) scale = 1;
    double seconds = 10.0 / (static_cast<double>(baud) * scale);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

size_t ConsoleChannel::Impl::chunkSize() const {
    // About ten milliseconds of the line per request, at least a UART's FIFO.
    double perSecond = static_cast<double>(baud) * std::max(host::timeScale(), 1e-9) / 10.0;
    return std::clamp(static_cast<size_t>(perSecond / 100.0), size_t{16}, size_t{4096});
}

// ---- interrupt level
// ------------------------------------------------------------------------------

void ConsoleChannel::Impl::isr(intptr_t arg) {
    reinterpret_cast<Impl *>(arg)->service();
}

void ConsoleChannel::Impl::service() {
    // Received bytes, until the tty holds the line back.
    bool took = false;
    for (;;) {
        SIO_PUT_RCV_CHAR f;
        intptr_t a;
        char ch;
        {
            std::lock_guard<std::mutex> g(m);
            if (mode != SIO_MODE_INT || held || rx.empty() || putRcv == nullptr) break;
            ch = rx.front();
            rx.pop_front();
            f = putRcv;
            a = putRcvArg;
        }
        took = true;
        f(a, ch);
    }
    if (took) {
        uint64_t due;
        {
            std::lock_guard<std::mutex> g(m);
            due = rxDue();
        }
        rxPost(due);
        cv.notify_all();
    }

    // End of input (or its return), after every byte before it.
    SIO_RCV_END endFn = nullptr;
    intptr_t endArg = 0;
    bool ended = false;
    {
        std::lock_guard<std::mutex> g(m);
        ended = inPeer == Peer::Gone;
        if (mode == SIO_MODE_INT && rcvEnd != nullptr && rx.empty() && wireAt == wire.size() &&
            ended != endReported) {
            endReported = ended;
            endFn = rcvEnd;
            endArg = rcvEndArg;
        }
    }
    if (endFn != nullptr) endFn(endArg, ended ? 1 : 0);

    // The next bytes to send.
    SIO_GET_TX_CHAR txFn = nullptr;
    intptr_t txArg = 0;
    size_t want = 0;
    {
        std::lock_guard<std::mutex> g(m);
        if (!fillRequest) return;
        fillRequest = false;
        txFn = getTx;
        txArg = getTxArg;
        want = fillWant;
    }
    std::string chunk;
    if (txFn != nullptr) {
        char ch;
        while (chunk.size() < want && txFn(txArg, &ch) == 0) chunk.push_back(ch);
    }
    {
        std::lock_guard<std::mutex> g(m);
        txChunk = std::move(chunk);
        fillDone = true;
    }
    cv.notify_all();
}

// ---- host side
// ------------------------------------------------------------------------------------

bool ConsoleChannel::Impl::waitWake(std::chrono::milliseconds d) {
    pollfd p{wakeFd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(d.count()));
    std::lock_guard<std::mutex> g(m);
    return !stopping;
}

void ConsoleChannel::Impl::deliver(const char *buf, size_t n) {
    if (linePort != nullptr) {
        linePort->lineReceive(buf, n);  // paced by the device
        return;
    }
    std::unique_lock<std::mutex> lk(m);
    if (stopping) return;
    wire.erase(0, wireAt);
    wireAt = 0;
    wire.append(buf, n);
    uint64_t due = rxDue();
    lk.unlock();
    rxPost(due);
    // The host side is held back while more than a FIFO's worth still waits on the line.
    lk.lock();
    while (!stopping && wire.size() - wireAt > kRxFifo) cv.wait_for(lk, kRxRecheck);
}

uint64_t ConsoleChannel::Impl::rxDue() {
    if (stopping || wireAt == wire.size() || held || rx.size() >= kRxFifo) {
        rxIdle = true;
        return 0;
    }
    if (rxIdle) {
        nextRx = std::max(nextRx, host::targetNanos());  // the next byte starts now
        rxIdle = false;
    }
    return nextRx + rxByteNanos(baud) * rxBatch();
}

size_t ConsoleChannel::Impl::rxBatch() const {
    return std::min(wire.size() - wireAt, kRxFifo - rx.size());
}

void ConsoleChannel::Impl::rxPost(uint64_t due) {
    if (due != 0) host::deviceEventAt(this, due, [this] { rxEvent(); });
}

// A batch is in: into the FIFO and to the interrupt routine. Runs again harmlessly (it takes
// only what is due).
void ConsoleChannel::Impl::rxEvent() {
    bool pushed = false;
    uint64_t due;
    {
        std::lock_guard<std::mutex> g(m);
        uint64_t bt = rxByteNanos(baud);
        const size_t batch = rxBatch();
        if (!stopping && !held && batch > 0 && nextRx + bt * batch <= host::targetNanos()) {
            for (size_t i = 0; i < batch; ++i) rx.push_back(wire[wireAt++]);
            nextRx += bt * batch;
            pushed = mode == SIO_MODE_INT;
        }
        due = rxDue();
    }
    cv.notify_all();  // the host side may hand over more
    rxPost(due);
    if (pushed) raise();
}

bool ConsoleChannel::Impl::unescape(const char *buf, size_t n, std::string &out) {
    for (size_t i = 0; i < n; ++i) {
        char c = buf[i];
        if (escapeHeld) {
            escapeHeld = false;
            if (c == kQuit) return false;
            out += kEscape;
            if (c != kEscape) out += c;
        } else if (c == kEscape) {
            escapeHeld = true;
        } else {
            out += c;
        }
    }
    return true;
}

void ConsoleChannel::Impl::peerBack() {
    bool wasGone;
    {
        std::lock_guard<std::mutex> g(m);
        if (inPeer == Peer::Connected) return;
        wasGone = inPeer == Peer::Gone;
        inPeer = Peer::Connected;
        if (kind != Kind::Stdio) outPeer = Peer::Connected;
    }
    cv.notify_all();
    if (linePort != nullptr)
        linePort->lineCarrier(true);
    else if (wasGone)
        raise();
}

void ConsoleChannel::Impl::peerGone(bool output) {
    {
        std::lock_guard<std::mutex> g(m);
        if (output) {
            outPeer = Peer::Gone;
        } else {
            if (inPeer == Peer::Gone) return;
            inPeer = Peer::Gone;
            if (kind != Kind::Stdio) outPeer = Peer::Gone;
        }
        if (kind == Kind::Tcp) in = out = nullptr;
    }
    cv.notify_all();
    if (linePort == nullptr)
        raise();
    else if (!output || kind != Kind::Stdio)
        linePort->lineCarrier(false);
}

void ConsoleChannel::Impl::rxLoop() {
    char buf[4096];  // what the host side has at once, handed on together
    for (;;) {
        std::shared_ptr<Fd> src;
        Peer peer;
        {
            std::lock_guard<std::mutex> g(m);
            if (stopping) return;
            src = in;
            peer = inPeer;
        }
        switch (kind) {
            case Kind::None:
                waitWake(std::chrono::milliseconds(-1));
                return;

            case Kind::Stdio: {
                if (peer == Peer::Gone || src == nullptr) {
                    waitWake(std::chrono::milliseconds(-1));
                    return;
                }
                pollfd p[2] = {{src->fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                if (::poll(p, 2, -1) < 0 && errno != EINTR) {
                    peerGone(false);
                    break;
                }
                if (p[1].revents) return;
                if (!p[0].revents) break;
                ssize_t n = ::read(src->fd, buf, sizeof buf);
                if (n > 0 && escapes) {
                    std::string keys;
                    bool go = unescape(buf, static_cast<size_t>(n), keys);
                    if (!keys.empty()) deliver(keys.data(), keys.size());
                    if (!go) {
                        host::kernelShutdown();  // qelsim ends as on SIGTERM, with status 0
                        return;
                    }
                } else if (n > 0) {
                    deliver(buf, static_cast<size_t>(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    peerGone(false);
                }
                break;
            }

            case Kind::Pty: {
                // With no terminal open on the slave side the master reports a hang-up at once,
                // so that state is polled; an open slave is waited for without limit.
                pollfd p[2] = {{src->fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                int timeout = peer == Peer::Connected ? -1 : static_cast<int>(kHangupPoll.count());
                int r = ::poll(p, 2, timeout);
                if (r < 0 && errno != EINTR) return;
                if (p[1].revents) return;
                if (r == 0) {
                    peerBack();  // open and quiet
                    break;
                }
                if (p[0].revents & POLLIN) {
                    ssize_t n = ::read(src->fd, buf, sizeof buf);
                    if (n > 0) {
                        peerBack();
                        deliver(buf, static_cast<size_t>(n));
                        break;
                    }
                }
                if (p[0].revents & (POLLHUP | POLLERR)) {
                    if (peer == Peer::Connected) peerGone(false);
                    if (!waitWake(kHangupPoll)) return;
                }
                break;
            }

            case Kind::Tcp: {
                if (src == nullptr) {
                    pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                    if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
                    if (p[1].revents) return;
                    if (!p[0].revents) break;
                    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) break;
                    int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    {
                        std::lock_guard<std::mutex> g(m);
                        in = out = std::make_shared<Fd>(fd, true);
                    }
                    peerBack();
                    break;
                }
                pollfd p[2] = {{src->fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
                if (p[1].revents) return;
                if (!p[0].revents) break;
                ssize_t n = ::recv(src->fd, buf, sizeof buf, 0);
                if (n > 0)
                    deliver(buf, static_cast<size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    peerGone(false);
                break;
            }
        }
    }
}

bool ConsoleChannel::Impl::writeOut(const char *data, size_t n, bool polled) {
    std::shared_ptr<Fd> dst;
    {
        std::lock_guard<std::mutex> g(m);
        if (outPeer == Peer::Gone) return true;  // into the void
        dst = out;
    }
    if (dst == nullptr) return false;
    Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(kPolledWriteWaitMs);
    size_t off = 0;
    while (off < n) {
        int timeout = polled
                          ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 giveUp - Clock::now())
                                                 .count())
                          : 100;
        if (polled && timeout <= 0) return false;
        pollfd p[2] = {{dst->fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(p, polled ? 1 : 2, timeout);
        if (!polled) {
            std::lock_guard<std::mutex> g(m);
            if (stopping || outPeer == Peer::Gone) return true;
        }
        if (r <= 0) continue;
        if (p[0].revents & POLLNVAL) return false;
        if (!(p[0].revents & POLLOUT)) {
            // A pseudo-terminal nobody has open and whose buffer is full: the line waits.
            if (p[0].revents & POLLERR) {
                peerGone(true);
                return true;
            }
            if (!polled && !waitWake(kHangupPoll)) return true;
            continue;
        }
        ssize_t w;
        {
            std::lock_guard<std::mutex> g(writeMutex);
            w = kind == Kind::Tcp ? ::send(dst->fd, data + off, n - off, MSG_NOSIGNAL)
                                  : ::write(dst->fd, data + off, n - off);
        }
        if (w > 0) {
            off += static_cast<size_t>(w);
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
            if (kind != Kind::Pty) peerGone(kind == Kind::Stdio);  // the reader has gone
            return true;
        }
    }
    return true;
}

// The bytes leave the line when their time on it is over.
void ConsoleChannel::Impl::transmit(const std::string &chunk) {
    {
        std::unique_lock<std::mutex> lk(m);
        Clock::time_point now = Clock::now();
        nextTx = std::max(nextTx, now) + byteTime() * static_cast<long>(chunk.size());
        Clock::time_point end = nextTx;
        if (cv.wait_until(lk, end, [&] { return stopping; })) return;
    }
    writeOut(chunk.data(), chunk.size(), false);
}

void ConsoleChannel::Impl::txLoop() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        cv.wait(lk, [&] {
            return stopping || (txKick && mode == SIO_MODE_INT && getTx != nullptr && canFill());
        });
        if (stopping) return;
        txKick = false;
        for (;;) {
            fillWant = chunkSize();
            fillRequest = true;
            fillDone = false;
            lk.unlock();
            raise();
            lk.lock();
            cv.wait(lk, [&] { return stopping || fillDone; });
            if (stopping) return;
            std::string chunk = std::move(txChunk);
            txChunk.clear();
            if (chunk.empty()) break;
            lk.unlock();
            transmit(chunk);
            lk.lock();
            if (stopping) return;
        }
    }
}

void ConsoleChannel::Impl::restoreTerminal() {
    if (!termSaved) return;
    ::tcsetattr(in->fd, TCSANOW, &savedTerm);
    termSaved = false;
}

void ConsoleChannel::Impl::start() {
    rec.sio.pDrvFuncs = &kFuncs;
    rec.impl = this;
    if (linePort != nullptr) {
        // A raw line: the device paces both directions; it learns whether the far end is there.
        linePort->lineCarrier(inPeer == Peer::Connected);
        rxThread = std::thread([this] { rxLoop(); });
        return;
    }
    vector = nextVector++;
    intConnect(vector, isr, reinterpret_cast<intptr_t>(this));
    rxThread = std::thread([this] { rxLoop(); });
    txThread = std::thread([this] { txLoop(); });
}

ConsoleChannel::Impl::~Impl() {
    {
        std::lock_guard<std::mutex> g(m);
        stopping = true;
    }
    cv.notify_all();
    if (wakeFd >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wakeFd, &one, sizeof one);
    }
    if (linePort != nullptr) linePort->lineClose();
    if (rxThread.joinable()) rxThread.join();
    if (txThread.joinable()) txThread.join();
    if (linePort == nullptr) host::deviceEventCancel(this);  // a batch on its way goes no further
    if (vector != 0) {
        intDisconnect(vector);
        host::runAtInterruptLevel([] {});  // an interrupt routine still running has finished
    }
    restoreTerminal();
    if (listenFd >= 0) ::close(listenFd);
    if (wakeFd >= 0) ::close(wakeFd);
}

// ---- making channels
// ------------------------------------------------------------------------------

namespace {

// Sets up `c` for its kind from `line`; false with a message.
bool setUp(ConsoleChannel::Impl &c, const std::string &line, std::string &pathLine,
           std::string *error) {
    auto fail = [&](const std::string &text) {
        *error = text;
        return false;
    };
    if (line == "none") {
        c.kind = Kind::None;
        c.where = "none";
        c.outPeer = Peer::Gone;
        return true;
    }
    if (line == "stdio") {
        c.kind = Kind::Stdio;
        c.where = "stdio";
        c.in = std::make_shared<Fd>(STDIN_FILENO, false);
        c.out = std::make_shared<Fd>(STDOUT_FILENO, false);
        c.inPeer = Peer::Connected;
        c.outPeer = Peer::Connected;
        if (fcntl(STDIN_FILENO, F_GETFL) < 0) c.inPeer = Peer::Gone;
        if (fcntl(STDOUT_FILENO, F_GETFL) < 0) c.outPeer = Peer::Gone;
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &c.savedTerm) == 0) {
            termios raw = c.savedTerm;
            ::cfmakeraw(&raw);
            if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) c.termSaved = true;
        }
        c.escapes = c.termSaved;
        // Notes on standard error would land in the middle of the line's data on the terminal.
        c.showBaud = !::isatty(STDERR_FILENO);
        return true;
    }
    int master = -1;
    if (line == "pty" || line.rfind("pty-fd:", 0) == 0) {
        if (line == "pty") {
            int slave = -1;
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
                return fail(errText("openpty"));
            termios raw;
            if (::tcgetattr(slave, &raw) == 0) {
                ::cfmakeraw(&raw);
                ::tcsetattr(slave, TCSANOW, &raw);  // stays with the terminal for its next opener
            }
            ::close(slave);  // so that the last close of a terminal program is seen as a hang-up
            setCloexec(master, true);
        } else if (!parseInt(line.substr(7), master) || ::ptsname(master) == nullptr) {
            return fail("console: " + line + " is not a pseudo-terminal handed over");
        }
        setCloexec(master, true);
        setNonblock(master);
        c.kind = Kind::Pty;
        c.where = ::ptsname(master);
        c.in = c.out = std::make_shared<Fd>(master, true);
        pathLine = c.where;
        std::fprintf(stderr, "qelsim: console on %s\n", c.where.c_str());
        return true;
    }
    if (line.rfind("tcp:", 0) == 0 || line.rfind("tcp-fd:", 0) == 0) {
        c.kind = Kind::Tcp;
        if (line.rfind("tcp:", 0) == 0) {
            int port;
            if (!parseInt(line.substr(4), port) || port > 65535)
                return fail("console: bad TCP port in \"" + line + "\"");
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return fail(errText("socket"));
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other hosts
            if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
                ::listen(fd, 1) != 0) {
                std::string text = errText(("console: TCP port " + std::to_string(port)).c_str());
                ::close(fd);
                return fail(text);
            }
            c.listenFd = fd;
        } else {
            std::string rest = line.substr(7);
            size_t comma = rest.find(',');
            int lfd, cfd = -1;
            if (!parseInt(rest.substr(0, comma), lfd) ||
                (comma != std::string::npos && !parseInt(rest.substr(comma + 1), cfd)))
                return fail("console: bad handed-over TCP channel \"" + line + "\"");
            int listening = 0;
            socklen_t len = sizeof listening;
            if (::getsockopt(lfd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening)
                return fail("console: " + line + " is not a listening socket handed over");
            setCloexec(lfd, true);
            c.listenFd = lfd;
            if (cfd >= 0) {
                setCloexec(cfd, true);
                setNonblock(cfd);
                c.in = c.out = std::make_shared<Fd>(cfd, true);
                c.inPeer = c.outPeer = Peer::Connected;
            }
        }
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(c.listenFd, reinterpret_cast<sockaddr *>(&a), &len);
        c.port = ntohs(a.sin_port);
        c.where = "127.0.0.1:" + std::to_string(c.port);
        pathLine = std::to_string(c.port);
        std::fprintf(stderr, "qelsim: console on tcp port %d\n", c.port);
        return true;
    }
    return fail("console: unknown kind \"" + line + "\" (stdio, pty, tcp:PORT or none)");
}

std::mutex registryLock;
std::vector<ConsoleChannel *> registry;  // kept for the life of the process

}  // namespace

ConsoleChannel::ConsoleChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    impl_->owner = this;
}

ConsoleChannel::~ConsoleChannel() = default;

std::unique_ptr<ConsoleChannel> ConsoleChannel::create(const std::string &line,
                                                       const std::string &pathFile,
                                                       std::string *error, LinePort *port) {
    std::string dummy;
    if (error == nullptr) error = &dummy;
    auto impl = std::make_unique<Impl>();
    impl->linePort = port;
    impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wakeFd < 0) {
        *error = errText("eventfd");
        return nullptr;
    }
    std::string pathLine;
    if (!setUp(*impl, line, pathLine, error)) return nullptr;
    if (!pathFile.empty() && !pathLine.empty() && !writePathFile(pathFile, pathLine, error))
        return nullptr;
    impl->start();
    return std::unique_ptr<ConsoleChannel>(new ConsoleChannel(std::move(impl)));
}

SIO_CHAN *ConsoleChannel::open(const std::string &line, const std::string &pathFile) {
    ConsoleChannel *c = openLine(line, pathFile, nullptr);
    return c != nullptr ? c->chan() : nullptr;
}

ConsoleChannel *ConsoleChannel::openLine(const std::string &line, const std::string &pathFile,
                                         LinePort *port) {
    std::string error;
    std::unique_ptr<ConsoleChannel> c = create(line, pathFile, &error, port);
    if (c == nullptr) {
        std::fprintf(stderr, "qelsim: %s\n", error.c_str());
        return nullptr;
    }
    if (c->impl_->kind == Kind::Stdio) {
        std::signal(SIGPIPE, SIG_IGN);  // a closed reader of standard output ends the output only
        if (c->impl_->termSaved) {
            static std::once_flag once;
            std::call_once(once, [] { std::atexit(consoleRestoreTerminal); });
        }
    }
    std::lock_guard<std::mutex> g(registryLock);
    registry.push_back(c.release());
    return registry.back();
}

ConsoleChannel *ConsoleChannel::of(SIO_CHAN *chan) {
    Impl *impl = implOf(chan);
    return impl != nullptr ? impl->owner : nullptr;
}

SIO_CHAN *ConsoleChannel::chan() {
    return &impl_->rec.sio;
}

std::string ConsoleChannel::where() const {
    return impl_->where;
}

int ConsoleChannel::tcpPort() const {
    return impl_->port;
}

int ConsoleChannel::baud() const {
    std::lock_guard<std::mutex> g(impl_->m);
    return impl_->baud;
}

void ConsoleChannel::polledWrite(std::string_view text) {
    impl_->writeOut(text.data(), text.size(), true);
}

void ConsoleChannel::lineWrite(const char *data, size_t n) {
    Impl &c = *impl_;
    {
        // A TCP port with no client yet holds the line back.
        std::unique_lock<std::mutex> lk(c.m);
        c.cv.wait(lk, [&] { return c.stopping || c.canFill(); });
        if (c.stopping) return;
    }
    c.writeOut(data, n, false);
}

void ConsoleChannel::lineBaud(int baud) {
    Impl &c = *impl_;
    bool show;
    {
        std::lock_guard<std::mutex> g(c.m);
        show = c.showBaud && baud != c.baud;
        c.baud = baud;
    }
    if (show) std::fprintf(stderr, "qelsim: console line at %d baud\n", baud);
}

std::string ConsoleChannel::inheritLine() {
    Impl &c = *impl_;
    switch (c.kind) {
        case Kind::None:
            return "none";
        case Kind::Stdio:
            c.restoreTerminal();
            return "stdio";
        case Kind::Pty:
            setCloexec(c.in->fd, false);
            return "pty-fd:" + std::to_string(c.in->fd);
        case Kind::Tcp: {
            std::lock_guard<std::mutex> g(c.m);
            setCloexec(c.listenFd, false);
            std::string line = "tcp-fd:" + std::to_string(c.listenFd);
            if (c.in != nullptr) {
                setCloexec(c.in->fd, false);
                line += "," + std::to_string(c.in->fd);
            }
            return line;
        }
    }
    return "none";
}

void consolePolledWrite(std::string_view text) {
    ConsoleChannel *c = nullptr;
    {
        std::lock_guard<std::mutex> g(registryLock);
        if (!registry.empty()) c = registry.front();
    }
    if (c != nullptr) c->polledWrite(text);
}

void ConsoleChannel::restoreTerminal() {
    impl_->restoreTerminal();
}

void consoleRestoreTerminal() {
    std::lock_guard<std::mutex> g(registryLock);
    for (ConsoleChannel *c : registry) c->restoreTerminal();
}

}  // namespace host
