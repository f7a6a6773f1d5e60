// A small TCP of our own over the IP stand-in of the END interfaces (host/os/net/ipstack.cpp).
// Written here rather than taken from an IP stack package: the stand-in already owns ARP, the
// interface's address and the frames in and out, and the firmware's clients (FTP, the remote shell)
// need only plain connections of one segment size, in order, on one LAN; a foreign stack would
// bring its own ARP, buffers and threads to reconcile with the END and MUX stand-in.
//
// One lock guards every control block; a change wakes the waiters (one condition variable) and
// sets the block's event descriptor while a receive or accept would not wait. Segments are built
// under the lock and sent after it. Retransmission runs on target time, from the task "tTcpTmr":
// the oldest unacknowledged segment goes again after the retransmission time (1 s at first,
// doubled each time up to 32 s, 12 times at most before the connection gives up, 6 for a SYN);
// a zero window is probed the same way. Out-of-order segments are not kept: they are answered
// with the acknowledgement of what came in order, and the peer sends again. A listener holds at
// most 16 connections still opening. The lock is never held while a task waits for the CPU.
#include "host/os/internal/tcp_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "host/os/internal/end_host.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/internal/wire_bytes.h"
#include "host/os/kernel/kernel.h"

namespace host {

namespace {

enum class State {
    closed,
    listen,
    synSent,
    synReceived,
    established,
    finWait1,
    finWait2,
    closeWait,
    closing,
    lastAck,
    timeWait
};

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10;
constexpr uint16_t kOurMss = 1460;
constexpr uint16_t kDefaultMss = 536;  // a peer that names none
constexpr size_t kBuffer = 16384;      // each direction's buffer, our advertised window
constexpr uint64_t kMs = 1000000;      // nanoseconds
constexpr uint64_t kFirstRto = 1000 * kMs;
constexpr uint64_t kMaxRto = 32000 * kMs;
constexpr int kMaxRetries = 12;
constexpr int kMaxSynRetries = 6;    // a connect gives up after about a minute
constexpr size_t kMaxHalfOpen = 16;  // a listener's connections not yet established
constexpr uint64_t kTimeWait = 2000 * kMs;
constexpr uint64_t kFinWait2 = 60000 * kMs;
constexpr uint16_t kFirstFree = 49152;

using wire::get16;
using wire::get32;
using wire::put16;
using wire::put32;

// Sequence-space order (wrapping).
bool seqLt(uint32_t a, uint32_t b) {
    return int32_t(a - b) < 0;
}
bool seqLe(uint32_t a, uint32_t b) {
    return int32_t(a - b) <= 0;
}

// The sum of the pseudo-header and the segment (0 over a good segment with its checksum).
uint16_t tcpChecksum(uint32_t src, uint32_t dst, const uint8_t *seg, size_t len) {
    uint32_t sum = (src >> 16) + (src & 0xffff) + (dst >> 16) + (dst & 0xffff) + 6 + uint32_t(len);
    for (size_t i = 0; i + 1 < len; i += 2) sum += get16(seg + i);
    if (len & 1) sum += uint32_t(seg[len - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

// A segment to send once the lock is released.
struct Segment {
    uint32_t dst;
    std::vector<uint8_t> bytes;
    bool mayWait;
};

}  // namespace

struct TcpConn {
    State state = State::closed;
    uint32_t localAddr = 0, peerAddr = 0;
    uint16_t localPort = 0, peerPort = 0;
    bool bound = false;
    // Sending: sndBuf holds the bytes from sndUna on; sndNxt - sndUna of them are in flight.
    uint32_t iss = 0, sndUna = 0, sndNxt = 0, sndWnd = 0;
    uint16_t mss = kDefaultMss;
    std::deque<uint8_t> sndBuf;
    bool finQueued = false;  // a FIN follows the buffered bytes
    bool finSent = false;
    // Receiving.
    uint32_t irs = 0, rcvNxt = 0;
    std::deque<uint8_t> rcvBuf;
    bool finReceived = false;
    bool readShut = false;
    int error = 0;  // what ended the connection (ECONNREFUSED, ECONNRESET, ETIMEDOUT)
    // Retransmission (target time).
    uint64_t rtoAt = 0;  // 0: not armed
    uint64_t rto = kFirstRto;
    int retries = 0;
    uint64_t timeWaitEnd = 0;
    // A listener's queue of established connections; a child knows its listener until accepted.
    int backlog = 0;
    std::deque<TcpHandle> ready;
    std::weak_ptr<TcpConn> parent;
    bool closedByUser = false;
    // The event descriptor: readable while `signalled`.
    int event = -1;
    bool signalled = false;
    ~TcpConn() {
        if (event >= 0) ::close(event);
    }
};

namespace {

std::mutex tcpLock;
std::condition_variable tcpCv;
std::vector<TcpHandle> conns;  // every block on the wire (bound, listening, connecting, closing)
TcpCounts counts;
std::once_flag timerOnce;
std::mt19937 isnSource{std::random_device{}()};

bool readable(const TcpConn &c) {
    if (c.state == State::listen) return !c.ready.empty();
    return !c.rcvBuf.empty() || c.finReceived || c.error != 0 || c.readShut ||
           (c.state == State::closed && c.closedByUser);
}

// Sets the event descriptor to the block's readiness (under the lock) and wakes the waiters.
void changed(TcpConn &c) {
    const bool now = readable(c);
    if (now != c.signalled && c.event >= 0) {
        uint64_t v = 1;
        if (now)
            (void)!::write(c.event, &v, sizeof v);
        else
            (void)!::read(c.event, &v, sizeof v);
        c.signalled = now;
    }
    tcpCv.notify_all();
}

uint16_t window(const TcpConn &c) {
    return uint16_t(kBuffer - std::min(kBuffer, c.rcvBuf.size()));
}

// A segment of the connection: flags, its sequence number, `data` (n bytes), MSS option on SYN.
void segment(std::vector<Segment> &out, const TcpConn &c, uint8_t flags, uint32_t seq,
             const uint8_t *data, size_t n, bool mayWait) {
    const size_t head = (flags & kSyn) ? 24 : 20;
    Segment s{c.peerAddr, std::vector<uint8_t>(head + n), mayWait};
    uint8_t *p = s.bytes.data();
    put16(p, c.localPort);
    put16(p + 2, c.peerPort);
    put32(p + 4, seq);
    put32(p + 8, (flags & kAck) ? c.rcvNxt : 0);
    p[12] = uint8_t((head / 4) << 4);
    p[13] = flags;
    put16(p + 14, window(c));
    if (flags & kSyn) {
        p[20] = 2;
        p[21] = 4;
        put16(p + 22, kOurMss);
    }
    if (n > 0) std::memcpy(p + head, data, n);
    put16(p + 16, tcpChecksum(c.localAddr, c.peerAddr, p, s.bytes.size()));
    out.push_back(std::move(s));
}

// An RST answering a segment that no connection takes (or that a connection refuses).
void resetFor(std::vector<Segment> &out, uint32_t src, uint32_t dst, const uint8_t *seg,
              size_t segLen, size_t dataLen) {
    const uint8_t flags = seg[13];
    if (flags & kRst) return;  // never an RST for an RST
    TcpConn c;
    c.localAddr = dst;
    c.peerAddr = src;
    c.localPort = get16(seg + 2);
    c.peerPort = get16(seg);
    (void)segLen;
    if (flags & kAck) {
        c.rcvNxt = 0;
        segment(out, c, kRst, get32(seg + 8), nullptr, 0, false);
    } else {
        c.rcvNxt = get32(seg + 4) + uint32_t(dataLen) + ((flags & kSyn) ? 1 : 0) +
                   ((flags & kFin) ? 1 : 0);
        segment(out, c, kRst | kAck, 0, nullptr, 0, false);
    }
    // The window field was counted in the checksum: set anew.
    uint8_t *p = out.back().bytes.data();
    put16(p + 14, 0);
    put16(p + 16, 0);
    put16(p + 16, tcpChecksum(dst, src, p, out.back().bytes.size()));
    ++counts.resetsSent;
}

void arm(TcpConn &c) {
    if (c.rtoAt == 0) c.rtoAt = targetNanos() + c.rto;
}

// Sends what the window and the buffer allow from sndNxt on, and the FIN after the last byte.
void pump(std::vector<Segment> &out, TcpConn &c, bool mayWait) {
    if (c.state != State::established && c.state != State::closeWait &&
        c.state != State::finWait1 && c.state != State::closing && c.state != State::lastAck)
        return;
    for (;;) {
        const size_t inFlight = c.sndNxt - c.sndUna - (c.finSent ? 1 : 0);
        const size_t unsent = c.sndBuf.size() - std::min(c.sndBuf.size(), inFlight);
        const size_t room = c.sndWnd > inFlight ? c.sndWnd - inFlight : 0;
        const size_t n = std::min({unsent, room, size_t(c.mss)});
        if (n == 0) break;
        std::vector<uint8_t> data(c.sndBuf.begin() + long(inFlight),
                                  c.sndBuf.begin() + long(inFlight + n));
        segment(out, c, kAck | kPsh, c.sndNxt, data.data(), n, mayWait);
        c.sndNxt += uint32_t(n);
        arm(c);
    }
    const size_t inFlight = c.sndNxt - c.sndUna;
    if (c.finQueued && !c.finSent && inFlight == c.sndBuf.size()) {
        segment(out, c, kAck | kFin, c.sndNxt, nullptr, 0, mayWait);
        c.sndNxt += 1;
        c.finSent = true;
        if (c.state == State::established) c.state = State::finWait1;
        if (c.state == State::closeWait) c.state = State::lastAck;
        arm(c);
    }
}

void emitAll(std::vector<Segment> &out) {
    for (Segment &s : out) {
        if (ipRouteSend(6, s.dst, s.bytes.data(), s.bytes.size(), s.mayWait) >= 0) {
            std::lock_guard<std::mutex> g(tcpLock);
            ++counts.segsOut;
        }
    }
    out.clear();
}

// Drops a block from the wire (under the lock): its ports are free again.
void forget(const TcpConn *c) {
    conns.erase(std::remove_if(conns.begin(), conns.end(),
                               [c](const TcpHandle &h) { return h.get() == c; }),
                conns.end());
}

void fail(TcpConn &c, int error) {
    c.error = error;
    c.state = State::closed;
    c.rtoAt = 0;
    forget(&c);
    changed(c);
}

bool portTaken(uint32_t addr, uint16_t port) {
    for (const TcpHandle &h : conns)
        if (h->bound && h->localPort == port &&
            (h->localAddr == 0 || addr == 0 || h->localAddr == addr))
            return true;
    return false;
}

uint16_t freePort(uint32_t addr) {
    static uint16_t next = 0;
    for (int i = 0; i < 16384; ++i) {
        auto port = uint16_t(kFirstFree + (next++ % 16384));
        if (!portTaken(addr, port)) return port;
    }
    return 0;
}

void timerTask();

void startTimer() {
    std::call_once(timerOnce, [] {
        taskSpawn("tTcpTmr", 50, 0, 16384,
                  [](intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                     intptr_t, intptr_t) -> int {
                      timerTask();
                      return 0;
                  });
    });
}

// The retransmission timer: every tick, the blocks whose time has come.
void timerTask() {
    std::vector<Segment> out;
    for (;;) {
        taskDelay(1);
        {
            std::lock_guard<std::mutex> g(tcpLock);
            const uint64_t now = targetNanos();
            std::vector<TcpHandle> list = conns;
            for (const TcpHandle &h : list) {
                TcpConn &c = *h;
                // TIME-WAIT ends; a closed socket's FIN-WAIT-2 ends too when the peer never
                // closes its side.
                if ((c.state == State::timeWait ||
                     (c.state == State::finWait2 && c.closedByUser)) &&
                    c.timeWaitEnd != 0 && now >= c.timeWaitEnd) {
                    c.state = State::closed;
                    forget(&c);
                    changed(c);
                    continue;
                }
                if (c.rtoAt == 0 || now < c.rtoAt) continue;
                if (++c.retries > (c.state == State::synSent ? kMaxSynRetries : kMaxRetries)) {
                    fail(c, ETIMEDOUT);
                    continue;
                }
                c.rto = std::min(c.rto * 2, kMaxRto);
                c.rtoAt = now + c.rto;
                ++counts.retransmits;
                if (c.state == State::synSent) {
                    segment(out, c, kSyn, c.iss, nullptr, 0, false);
                } else if (c.state == State::synReceived) {
                    segment(out, c, kSyn | kAck, c.iss, nullptr, 0, false);
                } else if (c.sndNxt != c.sndUna) {
                    // Go back to the oldest unacknowledged byte.
                    c.sndNxt = c.sndUna;
                    c.finSent = false;
                    if (c.state == State::finWait1) c.state = State::established;
                    if (c.state == State::lastAck) c.state = State::closeWait;
                    if (c.state == State::closing)
                        c.state = State::closeWait;  // FIN seen, ours again
                    c.rtoAt = 0;
                    pump(out, c, false);
                    if (c.rtoAt == 0) c.rtoAt = now + c.rto;
                } else if (!c.sndBuf.empty() && c.sndWnd == 0) {
                    // A probe of the closed window: one byte beyond it.
                    const uint8_t b = c.sndBuf.front();
                    segment(out, c, kAck | kPsh, c.sndNxt, &b, 1, false);
                    c.sndNxt += 1;
                } else {
                    c.rtoAt = 0;
                    c.retries = 0;
                }
            }
        }
        emitAll(out);
    }
}

TcpHandle findConn(uint32_t src, uint16_t sport, uint32_t dst, uint16_t dport) {
    TcpHandle listener;
    for (const TcpHandle &h : conns) {
        if (h->localPort != dport || (h->localAddr != 0 && h->localAddr != dst)) continue;
        if (h->state == State::listen) {
            listener = h;
        } else if (h->state != State::closed && h->peerAddr == src && h->peerPort == sport) {
            return h;
        }
    }
    return listener;
}

// A segment's acknowledgement of our bytes (any state past SYN).
void acked(TcpConn &c, uint32_t ack, uint16_t wnd) {
    if (seqLt(c.sndUna, ack) && seqLe(ack, c.sndNxt)) {
        uint32_t n = ack - c.sndUna;
        if (c.finSent && ack == c.sndNxt) n -= 1;  // our FIN
        n = std::min<uint32_t>(n, uint32_t(c.sndBuf.size()));
        c.sndBuf.erase(c.sndBuf.begin(), c.sndBuf.begin() + long(n));
        c.sndUna = ack;
        c.retries = 0;
        c.rto = kFirstRto;
        c.rtoAt = c.sndUna == c.sndNxt ? 0 : targetNanos() + c.rto;
    }
    if (seqLe(c.sndUna, ack)) {
        c.sndWnd = wnd;
        if (wnd == 0) c.retries = 0;  // the peer is there: its window is closed, not the line
        if (wnd == 0 && !c.sndBuf.empty()) arm(c);  // the window probe
    }
}

// An arriving segment: its addresses, header fields and data.
struct Arrival {
    uint32_t src, dst;
    const uint8_t *seg;
    size_t len;
    uint16_t sport, dport;
    uint32_t seq, ack;
    uint8_t flags;
    uint16_t wnd;
    const uint8_t *data;
    size_t n;  // data bytes
    uint16_t peerMss = kDefaultMss;
};

// The peer's MSS option, if the options carry one.
uint16_t peerMssOf(const uint8_t *seg, size_t head) {
    uint16_t mss = kDefaultMss;
    for (size_t i = 20; i < head;) {
        const uint8_t kind = seg[i];
        if (kind == 0) break;
        if (kind == 1) {
            ++i;
            continue;
        }
        if (i + 1 >= head || seg[i + 1] < 2 || i + seg[i + 1] > head) break;
        if (kind == 2 && seg[i + 1] == 4) mss = get16(seg + i + 2);
        i += seg[i + 1];
    }
    return mss;
}

// A listener's segment: a SYN opens a half-open child (while the backlog and the half-open bound
// allow) and answers SYN-ACK; an ACK is reset.
void inputListen(std::vector<Segment> &out, const TcpHandle &h, const Arrival &a) {
    TcpConn &c = *h;
    if (a.flags & kRst) return;
    if (a.flags & kAck) {
        resetFor(out, a.src, a.dst, a.seg, a.len, a.n);
        return;
    }
    if (!(a.flags & kSyn) || c.ready.size() >= size_t(std::max(c.backlog, 1))) return;
    size_t halfOpen = 0;
    for (const TcpHandle &o : conns)
        if (o->state == State::synReceived && o->parent.lock() == h) ++halfOpen;
    if (halfOpen >= kMaxHalfOpen) return;  // a flood of SYNs holds no more blocks
    auto child = std::make_shared<TcpConn>();
    child->state = State::synReceived;
    child->localAddr = a.dst;
    child->localPort = a.dport;
    child->peerAddr = a.src;
    child->peerPort = a.sport;
    child->bound = false;  // the listener holds the port
    child->irs = a.seq;
    child->rcvNxt = a.seq + 1;
    child->iss = isnSource();
    child->sndUna = child->iss;
    child->sndNxt = child->iss + 1;
    child->sndWnd = a.wnd;
    child->mss = std::min(a.peerMss, kOurMss);
    child->parent = h;
    child->event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    conns.push_back(child);
    segment(out, *child, kSyn | kAck, child->iss, nullptr, 0, false);
    arm(*child);
    ++counts.passiveOpens;
}

// An active open's answer: SYN-ACK establishes, a bare SYN is a simultaneous open, RST with an
// acceptable ACK refuses.
void inputSynSent(std::vector<Segment> &out, TcpConn &c, const Arrival &a) {
    if ((a.flags & kAck) && (seqLe(a.ack, c.iss) || seqLt(c.sndNxt, a.ack))) {
        if (!(a.flags & kRst)) resetFor(out, a.src, a.dst, a.seg, a.len, a.n);
        return;
    }
    if (a.flags & kRst) {
        if (a.flags & kAck) fail(c, ECONNREFUSED);
        return;
    }
    if (!(a.flags & kSyn)) return;
    c.irs = a.seq;
    c.rcvNxt = a.seq + 1;
    c.mss = std::min(a.peerMss, kOurMss);
    if (a.flags & kAck) {
        c.sndUna = a.ack;
        c.sndWnd = a.wnd;
        c.state = State::established;
        c.rtoAt = 0;
        c.retries = 0;
        c.rto = kFirstRto;
        segment(out, c, kAck, c.sndNxt, nullptr, 0, false);
        pump(out, c, false);
    } else {
        c.state = State::synReceived;  // simultaneous open
        segment(out, c, kSyn | kAck, c.iss, nullptr, 0, false);
    }
    changed(c);
}

// Whether the segment falls in the receive window.
bool acceptable(const TcpConn &c, const Arrival &a) {
    const uint32_t segLen = uint32_t(a.n) + ((a.flags & kSyn) ? 1 : 0) + ((a.flags & kFin) ? 1 : 0);
    const uint32_t rcvWnd = window(c);
    const uint32_t seq = a.seq;
    if (segLen == 0)
        return rcvWnd == 0 ? seq == c.rcvNxt
                           : seqLe(c.rcvNxt, seq) && seqLt(seq, c.rcvNxt + rcvWnd);
    return rcvWnd != 0 &&
           ((seqLe(c.rcvNxt, seq) && seqLt(seq, c.rcvNxt + rcvWnd)) ||
            (seqLe(c.rcvNxt, seq + segLen - 1) && seqLt(seq + segLen - 1, c.rcvNxt + rcvWnd)));
}

// The data that starts at rcvNxt (the rest of an overlap trimmed) and a FIN after it, with the
// state the FIN leads to; then the acknowledgment.
void inputData(std::vector<Segment> &out, TcpConn &c, const Arrival &a, bool finAcked) {
    const size_t n = a.n;
    const uint32_t seq = a.seq;
    uint32_t skip = seqLt(seq, c.rcvNxt) ? c.rcvNxt - seq : 0;
    if (seqLe(seq, c.rcvNxt) && skip <= n) {
        const bool receiving = c.state == State::established || c.state == State::finWait1 ||
                               c.state == State::finWait2;
        size_t take = std::min(n - skip, size_t(window(c)));
        if (receiving && take > 0) {
            if (!c.readShut) c.rcvBuf.insert(c.rcvBuf.end(), a.data + skip, a.data + skip + take);
            c.rcvNxt += uint32_t(take);
        }
        if ((a.flags & kFin) && skip + take == n && receiving) {
            c.rcvNxt += 1;
            c.finReceived = true;
            if (c.state == State::established) c.state = State::closeWait;
            if (c.state == State::finWait1) c.state = finAcked ? State::timeWait : State::closing;
            if (c.state == State::finWait2) c.state = State::timeWait;
            if (c.state == State::timeWait) c.timeWaitEnd = targetNanos() + kTimeWait;
        } else if ((a.flags & kFin) && c.state == State::timeWait) {
            c.timeWaitEnd = targetNanos() + kTimeWait;  // our ACK was lost: again
        }
    }
    segment(out, c, kAck, c.sndNxt, nullptr, 0, false);
}

// Segment arrival: checked and parsed, then by the connection's state: a listener, an active
// open, or the window check, RST, SYN and ACK processing and the data of the others.
void inputLocked(std::vector<Segment> &out, uint32_t src, uint32_t dst, const uint8_t *seg,
                 size_t len) {
    const size_t head = size_t(seg[12] >> 4) * 4;
    if (head < 20 || head > len) return;
    if (tcpChecksum(src, dst, seg, len) != 0) {
        ++counts.badChecksums;
        return;
    }
    ++counts.segsIn;
    Arrival a{src,
              dst,
              seg,
              len,
              get16(seg),
              get16(seg + 2),
              get32(seg + 4),
              get32(seg + 8),
              seg[13],
              get16(seg + 14),
              seg + head,
              len - head};
    a.peerMss = peerMssOf(seg, head);
    const uint8_t flags = a.flags;
    TcpHandle h = findConn(src, a.sport, dst, a.dport);
    if (h == nullptr) {
        resetFor(out, src, dst, seg, len, a.n);
        return;
    }
    TcpConn &c = *h;
    if (c.state == State::listen) return inputListen(out, h, a);
    if (c.state == State::synSent) return inputSynSent(out, c, a);
    // Every other state: the segment must fall in the receive window.
    if (!acceptable(c, a)) {
        if (!(flags & kRst)) segment(out, c, kAck, c.sndNxt, nullptr, 0, false);
        return;
    }
    if (flags & kRst) {
        if (c.state == State::synReceived && !c.parent.expired()) {
            c.state = State::closed;  // back to the listener: forgotten
            forget(&c);
            return;
        }
        fail(c, c.state == State::timeWait ? 0 : ECONNRESET);
        return;
    }
    if (flags & kSyn) {  // a SYN inside the window: the connection is reset
        segment(out, c, kRst, c.sndNxt, nullptr, 0, false);
        ++counts.resetsSent;
        fail(c, ECONNRESET);
        return;
    }
    if (!(flags & kAck)) return;
    if (c.state == State::synReceived) {
        if (seqLt(c.sndNxt, a.ack) || seqLe(a.ack, c.sndUna)) {
            resetFor(out, src, dst, seg, len, a.n);
            return;
        }
        c.state = State::established;
        c.sndUna = a.ack;
        c.sndWnd = a.wnd;
        c.rtoAt = 0;
        c.retries = 0;
        if (TcpHandle l = c.parent.lock(); l != nullptr && l->state == State::listen) {
            l->ready.push_back(h);
            changed(*l);
        }
    } else if (seqLt(c.sndNxt, a.ack)) {
        segment(out, c, kAck, c.sndNxt, nullptr, 0, false);  // acknowledges what we never sent
        return;
    }
    acked(c, a.ack, a.wnd);
    const bool finAcked = c.finSent && c.sndUna == c.sndNxt;
    if (c.state == State::finWait1 && finAcked) {
        c.state = State::finWait2;
        c.timeWaitEnd = targetNanos() + kFinWait2;
    }
    if (c.state == State::closing && finAcked) {
        c.state = State::timeWait;
        c.timeWaitEnd = targetNanos() + kTimeWait;
    }
    if (c.state == State::lastAck && finAcked) {
        c.state = State::closed;
        forget(&c);
        changed(c);
        return;
    }
    if (a.n > 0 || (flags & kFin)) inputData(out, c, a, finAcked);
    pump(out, c, false);
    changed(c);
}

// Waits on the condition variable for at most a slice (a deleted task unwinds meanwhile). The
// lock is let go before the task waits for the CPU again and taken back after: the task that
// holds the CPU may be waiting for the lock.
bool waitChange(std::unique_lock<std::mutex> &g) {
    if (taskDeletePending()) return false;
    blockingHostCall([&] {
        tcpCv.wait_for(g, std::chrono::milliseconds(50));
        g.unlock();
        return 0;
    });
    g.lock();
    return true;
}

}  // namespace

TcpHandle tcpOpen() {
    auto c = std::make_shared<TcpConn>();
    c->event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return c;
}

int tcpBind(const TcpHandle &c, uint32_t addr, uint16_t port) {
    std::lock_guard<std::mutex> g(tcpLock);
    if (c->bound || c->state != State::closed) return EINVAL;
    if (port == 0) port = freePort(addr);
    if (port == 0 || portTaken(addr, port)) return EADDRINUSE;
    c->localAddr = addr;
    c->localPort = port;
    c->bound = true;
    conns.push_back(c);
    return 0;
}

int tcpListen(const TcpHandle &c, int backlog) {
    {
        std::lock_guard<std::mutex> g(tcpLock);
        if (!c->bound) return EDESTADDRREQ;
        if (c->state != State::closed && c->state != State::listen) return EINVAL;
        c->state = State::listen;
        c->backlog = std::clamp(backlog, 1, 16);
    }
    startTimer();
    return 0;
}

TcpHandle tcpAcceptReady(const TcpHandle &c) {
    std::lock_guard<std::mutex> g(tcpLock);
    if (c->state != State::listen || c->ready.empty()) return nullptr;
    TcpHandle child = c->ready.front();
    c->ready.pop_front();
    child->parent.reset();
    changed(*c);
    changed(*child);
    return child;
}

int tcpConnect(const TcpHandle &c, uint32_t addr, uint16_t port) {
    uint32_t src = 0;
    if (!udpRouted(addr, &src)) return ENETUNREACH;
    startTimer();
    std::vector<Segment> out;
    {
        std::lock_guard<std::mutex> g(tcpLock);
        if (c->state == State::established) return EISCONN;
        if (c->state != State::closed) return EALREADY;
        if (!c->bound) {
            const uint16_t p = freePort(src);
            if (p == 0) return EADDRNOTAVAIL;
            c->localPort = p;
            c->bound = true;
            conns.push_back(c);
        }
        c->localAddr = src;
        c->peerAddr = addr;
        c->peerPort = port;
        c->iss = isnSource();
        c->sndUna = c->iss;
        c->sndNxt = c->iss + 1;
        c->state = State::synSent;
        c->error = 0;
        c->rto = kFirstRto;
        c->retries = 0;
        c->rtoAt = 0;
        segment(out, *c, kSyn, c->iss, nullptr, 0, true);
        arm(*c);
        ++counts.activeOpens;
    }
    emitAll(out);
    std::unique_lock<std::mutex> g(tcpLock);
    for (;;) {
        if (c->state == State::established || c->state == State::closeWait) return 0;
        if (c->state == State::closed) return c->error != 0 ? c->error : ECONNREFUSED;
        if (!waitChange(g)) {
            fail(*c, ETIMEDOUT);
            return EINTR;
        }
    }
}

long tcpSend(const TcpHandle &c, const uint8_t *data, size_t len) {
    size_t done = 0;
    std::unique_lock<std::mutex> g(tcpLock);
    while (done < len) {
        if (c->error != 0) {
            errno = c->error;
            return done > 0 ? long(done) : -1;
        }
        if (c->finQueued || (c->state != State::established && c->state != State::closeWait)) {
            errno = c->state == State::synSent || c->state == State::synReceived ? ENOTCONN : EPIPE;
            return done > 0 ? long(done) : -1;
        }
        const size_t room = kBuffer - std::min(kBuffer, c->sndBuf.size());
        if (room == 0) {
            if (!waitChange(g)) {
                errno = EINTR;
                return done > 0 ? long(done) : -1;
            }
            continue;
        }
        const size_t n = std::min(room, len - done);
        c->sndBuf.insert(c->sndBuf.end(), data + done, data + done + n);
        done += n;
        std::vector<Segment> out;
        pump(out, *c, true);
        g.unlock();
        emitAll(out);
        g.lock();
    }
    return long(done);
}

long tcpRecv(const TcpHandle &c, uint8_t *buf, size_t len) {
    std::unique_lock<std::mutex> g(tcpLock);
    for (;;) {
        if (!c->rcvBuf.empty()) {
            const uint16_t before = window(*c);
            const size_t n = std::min(len, c->rcvBuf.size());
            std::copy(c->rcvBuf.begin(), c->rcvBuf.begin() + long(n), buf);
            c->rcvBuf.erase(c->rcvBuf.begin(), c->rcvBuf.begin() + long(n));
            std::vector<Segment> out;
            // A window that opens by a segment or more is announced (the peer may be waiting).
            if (window(*c) >= before + c->mss && before < c->mss && c->state != State::closed)
                segment(out, *c, kAck, c->sndNxt, nullptr, 0, false);
            changed(*c);
            g.unlock();
            emitAll(out);
            return long(n);
        }
        if (c->error != 0) {
            errno = c->error;
            return -1;
        }
        if (c->finReceived || c->readShut) return 0;
        if (c->state == State::closed || c->state == State::listen) {
            errno = ENOTCONN;
            return -1;
        }
        if (!waitChange(g)) {
            errno = EINTR;
            return -1;
        }
    }
}

int tcpShutdown(const TcpHandle &c, int how) {
    std::vector<Segment> out;
    {
        std::lock_guard<std::mutex> g(tcpLock);
        if (c->state == State::closed || c->state == State::listen) return ENOTCONN;
        if (how == 0 || how == 2) {
            c->readShut = true;
            c->rcvBuf.clear();
        }
        if (how == 1 || how == 2) {
            c->finQueued = true;
            pump(out, *c, true);
        }
        changed(*c);
    }
    emitAll(out);
    return 0;
}

void tcpClose(const TcpHandle &c) {
    std::vector<Segment> out;
    {
        std::lock_guard<std::mutex> g(tcpLock);
        c->closedByUser = true;
        switch (c->state) {
            case State::listen: {
                // Its queued connections and those still opening are reset.
                std::vector<TcpHandle> children(c->ready.begin(), c->ready.end());
                for (const TcpHandle &o : conns)
                    if (o->state == State::synReceived && o->parent.lock() == c)
                        children.push_back(o);
                for (const TcpHandle &q : children) {
                    segment(out, *q, kRst | kAck, q->sndNxt, nullptr, 0, false);
                    ++counts.resetsSent;
                    q->state = State::closed;
                    forget(q.get());
                }
                c->ready.clear();
                c->state = State::closed;
                forget(c.get());
                break;
            }
            case State::closed:
                forget(c.get());
                break;
            case State::synSent:
                c->state = State::closed;
                forget(c.get());
                break;
            case State::established:
            case State::closeWait:
            case State::synReceived:
                if (!c->rcvBuf.empty()) {
                    // Bytes left unread: the peer learns that they were lost.
                    segment(out, *c, kRst | kAck, c->sndNxt, nullptr, 0, false);
                    ++counts.resetsSent;
                    c->state = State::closed;
                    forget(c.get());
                } else {
                    c->finQueued = true;
                    pump(out, *c, true);
                }
                break;
            default:
                break;  // closing already
        }
        changed(*c);
    }
    emitAll(out);
}

int tcpEvent(const TcpHandle &c) {
    return c->event;
}

bool tcpWritable(const TcpHandle &c) {
    std::lock_guard<std::mutex> g(tcpLock);
    const bool open = c->state == State::established || c->state == State::closeWait;
    return c->error != 0 || (open && c->sndBuf.size() < kBuffer);
}

bool tcpListening(const TcpHandle &c) {
    std::lock_guard<std::mutex> g(tcpLock);
    return c->state == State::listen;
}

void tcpNames(const TcpHandle &c, uint32_t *localAddr, uint16_t *localPort, uint32_t *peerAddr,
              uint16_t *peerPort) {
    std::lock_guard<std::mutex> g(tcpLock);
    if (localAddr) *localAddr = c->localAddr;
    if (localPort) *localPort = c->localPort;
    if (peerAddr) *peerAddr = c->peerAddr;
    if (peerPort) *peerPort = c->peerPort;
}

void tcpInput(uint32_t src, uint32_t dst, const uint8_t *seg, size_t len) {
    std::vector<Segment> out;
    {
        std::lock_guard<std::mutex> g(tcpLock);
        inputLocked(out, src, dst, seg, len);
    }
    emitAll(out);
}

TcpCounts tcpCounts() {
    std::lock_guard<std::mutex> g(tcpLock);
    return counts;
}

}  // namespace host
