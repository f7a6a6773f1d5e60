// The board's ports, their far ends and the control channel's "port" command.
#include "host/board/ports.h"

#include <fcntl.h>
#include <poll.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "host/board/board.h"
#include "host/board/far_end_reader.h"
#include "host/board/tap.h"
#include "host/os/internal/host_kernel.h"

namespace board {
namespace {

const std::vector<PortWiring> kWiring = {
    {0, 0, PortWire::cpu, "cpu"},
    {6, 13, PortWire::external, "external"},
    {24, 37, PortWire::blade, "blade"},
    {46, 47, PortWire::managementModule, "management-module"},
    {48, 53, PortWire::external, "external"},
};

// A pcap file (microsecond records, Ethernet link type with the FCS kept), stamped with target
// time. Each record is flushed, so a reader sees it while the board runs.
class PcapFile {
  public:
    static std::unique_ptr<PcapFile> create(const std::string &path, std::string *error) {
        FILE *f = std::fopen(path.c_str(), "wbe");
        if (f == nullptr) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        std::unique_ptr<PcapFile> p(new PcapFile(f));
        // Magic, version 2.4, zone 0, accuracy 0, snap length, link type 1 (Ethernet).
        const uint32_t header[6] = {0xa1b2c3d4u, 0x00040002u, 0, 0, kSnap, 1};
        uint8_t bytes[24];
        for (int i = 0; i < 6; ++i) putLe(bytes + 4 * i, header[i]);
        // Version is two 16-bit words, major first.
        bytes[4] = 2, bytes[5] = 0, bytes[6] = 4, bytes[7] = 0;
        if (std::fwrite(bytes, 1, sizeof bytes, f) != sizeof bytes || std::fflush(f) != 0) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        return p;
    }
    // The file a restarted image was handed open (descriptor `fd`, its header written): records
    // go on at its end.
    static std::unique_ptr<PcapFile> adopt(int fd, std::string *error) {
        (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
        FILE *f = ::fdopen(fd, "ab");
        if (f == nullptr) {
            *error = std::string("cannot write the capture again: ") + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<PcapFile>(new PcapFile(f));
    }
    ~PcapFile() { std::fclose(f_); }
    // The file's descriptor, kept open across a restart.
    int carry() {
        std::lock_guard<std::mutex> g(m_);
        std::fflush(f_);
        return benchInherit(::fileno(f_)) ? ::fileno(f_) : -1;
    }

    void write(const Frame &frame) {
        uint64_t ns = host::targetNanos();
        uint32_t len = uint32_t(frame.size()), kept = len < kSnap ? len : kSnap;
        uint8_t rec[16];
        putLe(rec, uint32_t(ns / 1000000000u));
        putLe(rec + 4, uint32_t(ns / 1000u % 1000000u));
        putLe(rec + 8, kept);
        putLe(rec + 12, len);
        std::lock_guard<std::mutex> g(m_);
        std::fwrite(rec, 1, sizeof rec, f_);
        std::fwrite(frame.data(), 1, kept, f_);
        std::fflush(f_);
    }

  private:
    static constexpr uint32_t kSnap = 65535;
    explicit PcapFile(FILE *f) : f_(f) {}
    static void putLe(uint8_t *p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    std::mutex m_;
    FILE *f_;
};

// A socket far end: a listening Unix seqpacket socket, readable and writable by its owner only,
// and at most one connected peer, whose uid must be ours. Each message is one frame; what the
// peer sends enters the port, what leaves the port goes to the peer (dropped while none is
// connected). A thread of its own accepts and reads.
class SocketEnd {
  public:
    static std::unique_ptr<SocketEnd> create(int port, const std::string &path,
                                             std::string *error) {
        sockaddr_un addr{};
        if (path.empty() || path.size() >= sizeof addr.sun_path) {
            *error = "socket path must have 1 to " + std::to_string(sizeof addr.sun_path - 1) +
                     " characters";
            return nullptr;
        }
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) {
            *error = path + " exists";
            return nullptr;
        }
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = std::string("socket: ") + std::strerror(errno);
            return nullptr;
        }
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        // Nobody can connect before listen: the mode is set in between.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            *error = "cannot bind " + path + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 1) != 0) {
            *error = "cannot listen at " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return nullptr;
        }
        int wake = ::eventfd(0, EFD_CLOEXEC);
        if (wake < 0) {
            *error = std::string("eventfd: ") + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return nullptr;
        }
        return start(port, path, fd, -1, wake);
    }

    // The far end a restarted image was handed: its listening socket `listenFd` at `path` and
    // its peer `peerFd` (-1 for none), both kept open across the restart.
    static std::unique_ptr<SocketEnd> adopt(int port, const std::string &path, int listenFd,
                                            int peerFd, std::string *error) {
        (void)::fcntl(listenFd, F_SETFD, FD_CLOEXEC);
        if (peerFd >= 0) (void)::fcntl(peerFd, F_SETFD, FD_CLOEXEC);
        int wake = ::eventfd(0, EFD_CLOEXEC);
        if (wake < 0) {
            *error = std::string("eventfd: ") + std::strerror(errno);
            ::close(listenFd);
            if (peerFd >= 0) ::close(peerFd);
            return nullptr;
        }
        return start(port, path, listenFd, peerFd, wake);
    }

    // Its descriptors kept open across a restart: false when the host refuses.
    bool carry(int *listenFd, int *peerFd) {
        std::lock_guard<std::mutex> g(core_->m);
        *listenFd = core_->listen;
        *peerFd = core_->peer;
        return benchInherit(core_->listen) && (core_->peer < 0 || benchInherit(core_->peer));
    }

    // Releases the far end if the port did not.
    ~SocketEnd() {
        release();
        endReader(thread_);
    }

    // Closes the descriptors (a peer sees the far end go) and removes the socket's path, once:
    // the port calls it as it lets the far end go, so that the path is free at once for a new far
    // end there, even while another thread (a frame on its way out) still holds this one. Never
    // later, when the path may be a newer far end's.
    void release() {
        if (!core_->gate.release()) return;
        core_->close();
        ::unlink(path_.c_str());
    }

    bool connected() { return core_->connected(); }
    void send(const Frame &frame) { core_->send(frame); }

  private:
    // The descriptors and the peer, shared by the far end and its thread; the release closes
    // them.
    struct Core : std::enable_shared_from_this<Core> {
        Core(int port, int listenFd, int wakeFd) : port(port), listen(listenFd), gate(wakeFd) {}

        bool connected() {
            std::lock_guard<std::mutex> g(m);
            return peer >= 0;
        }

        // A frame to the peer: at once, or, on a far end's reader thread entering a batch, kept
        // with the others of this far end and sent with them in one call as the batch ends.
        void send(const Frame &frame) {
            Batch &b = batch();
            if (b.open) {
                Batch::Out *out = nullptr;
                for (Batch::Out &o : b.outs) {
                    if (o.core == this) out = &o;
                }
                if (out == nullptr) {
                    b.outs.push_back({this, nullptr, {}, 0});
                    out = &b.outs.back();
                }
                if (out->used == 0) out->keep = shared_from_this();
                if (out->used == out->frames.size()) out->frames.emplace_back();
                out->frames[out->used++].assign(frame.begin(), frame.end());
                if (out->used == kBatch) sendKept(*out);
                return;
            }
            std::lock_guard<std::mutex> g(m);
            if (peer >= 0)
                (void)!::send(peer, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }

        // The frames a reader thread's batch sends to socket far ends, by far end in the order
        // sent; their storage is kept for the next batch.
        struct Batch {
            struct Out {
                Core *core;
                std::shared_ptr<Core> keep;  // while frames wait
                std::vector<Frame> frames;
                size_t used;
            };
            bool open = false;
            std::vector<Out> outs;
        };
        static Batch &batch() {
            thread_local Batch b;
            return b;
        }
        // Sends what waits for one far end in one call (a frame the socket refuses is dropped,
        // as one sent alone would be) and lets its frames go.
        static void sendKept(Batch::Out &out) {
            mmsghdr msgs[kBatch];
            iovec iov[kBatch];
            const size_t n = out.used;
            for (size_t i = 0; i < n; ++i) {
                iov[i] = {out.frames[i].data(), out.frames[i].size()};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            {
                std::lock_guard<std::mutex> g(out.core->m);
                for (size_t at = 0; out.core->peer >= 0 && at < n;) {
                    const int sent = ::sendmmsg(out.core->peer, msgs + at, unsigned(n - at),
                                                MSG_NOSIGNAL | MSG_DONTWAIT);
                    at += sent > 0 ? size_t(sent) : 1;  // past the one refused
                }
            }
            out.used = 0;
            out.keep.reset();
        }
        // Opens a batch on this thread; the close sends what waits, far end by far end.
        static void openBatch() { batch().open = true; }
        static void closeBatch() {
            Batch &b = batch();
            b.open = false;
            for (Batch::Out &o : b.outs) {
                if (o.used != 0) sendKept(o);
            }
        }

        // After the gate's release: the thread no longer uses the descriptors.
        void close() {
            std::lock_guard<std::mutex> g(m);
            if (peer >= 0) ::close(peer);
            peer = -1;
            ::close(listen);
        }

        void run() {
            // Every message waiting is taken in one call (up to kBatch), then entered in order.
            std::vector<uint8_t> bufs(kBatch * kSlot);
            mmsghdr msgs[kBatch];
            iovec iov[kBatch];
            for (size_t i = 0; i < kBatch; ++i) {
                iov[i] = {bufs.data() + i * kSlot, kMaxFrame + 1};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            Frame frame;
            frame.reserve(kMaxFrame);
            int got = 0, unpolled = 0;
            for (;;) {
                int p;
                {
                    std::lock_guard<std::mutex> g(m);
                    p = peer;
                }
                // A full batch leaves more waiting, as a rule: the next is read at once, without a
                // poll. A shorter one waits in poll, and so does every kMaxUnpolled-th batch, so
                // that a peer that keeps the queue full delays a new peer only so long.
                const bool more = got == int(kBatch) && p >= 0 && unpolled < kMaxUnpolled;
                unpolled = more ? unpolled + 1 : 0;
                got = 0;
                pollfd fds[2] = {{listen, POLLIN, 0}, {p, POLLIN, 0}};
                if (more ? !gate.now([&] { got = take(p, msgs); })
                         : !gate.next(fds, p >= 0 ? 2 : 1, [&] {
                               if (fds[0].revents & POLLIN) accept();
                               if (p >= 0 && fds[1].revents) got = take(p, msgs);
                           }))
                    return;
                // What the batch's frames send to socket far ends goes out as the batch ends,
                // each far end's frames in their order.
                if (got > 1) openBatch();
                for (int i = 0; i < got; ++i) {
                    // A message too long for any frame is dropped, as a wire would not carry it.
                    const size_t n = msgs[i].msg_len;
                    if (n > kMaxFrame) continue;
                    const uint8_t *at = bufs.data() + size_t(i) * kSlot;
                    frame.assign(at, at + n);
                    portReceive(port, frame);
                }
                if (got > 1) closeBatch();
            }
        }

        // What waits from peer `p`, up to kBatch messages: their number, or -1. An error other
        // than nothing waiting ends the peer; so does an empty message (its end of the stream),
        // after the messages before it.
        int take(int p, mmsghdr *msgs) {
            int got = ::recvmmsg(p, msgs, kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) dropPeer(p);
            for (int i = 0; i < got; ++i) {
                if (msgs[i].msg_len != 0) continue;
                got = i;
                dropPeer(p);
            }
            return got;
        }

        void accept() {
            int fd = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            ucred cred{};
            socklen_t len = sizeof cred;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
                cred.uid != ::geteuid()) {
                ::close(fd);
                return;
            }
            // A deep queue toward the peer (as deep as the host allows), so that a peer that
            // reads in bursts loses no frames.
            int queue = kPeerQueueBytes;
            (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
            std::lock_guard<std::mutex> g(m);
            if (peer >= 0) ::close(peer);
            peer = fd;
        }

        void dropPeer(int p) {
            std::lock_guard<std::mutex> g(m);
            if (peer == p) {
                ::close(peer);
                peer = -1;
            }
        }

        const int port;
        const int listen;
        ReaderGate gate;
        int peer = -1;
        std::mutex m;
    };

    SocketEnd(std::string path, std::shared_ptr<Core> core)
        : path_(std::move(path)), core_(std::move(core)) {}

    static std::unique_ptr<SocketEnd> start(int port, const std::string &path, int listenFd,
                                            int peerFd, int wake) {
        auto core = std::make_shared<Core>(port, listenFd, wake);
        core->peer = peerFd;
        std::unique_ptr<SocketEnd> s(new SocketEnd(path, core));
        s->thread_ = std::thread([core = std::move(core)] { core->run(); });
        return s;
    }

    static constexpr size_t kMaxFrame = 16384;
    static constexpr size_t kBatch = 16;
    static constexpr int kMaxUnpolled = 64;
    // A message's room in the batch's buffer: one byte past the largest frame (a longer message
    // shows as one), rounded up to a cache line, and one line more, so that the slots' starts do
    // not all fall in the same cache sets (as 16 KB apart they would).
    static constexpr size_t kSlot = (kMaxFrame + 1 + 63) / 64 * 64 + 64;
    static constexpr int kPeerQueueBytes = 4 << 20;
    std::string path_;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

// The last frames a peer received (kPeerFrames unless set), in a ring of buffers kept from frame
// to frame, so that a frame recorded costs a copy into a buffer already there and no allocation.
class PeerRecord {
  public:
    void add(const Frame &frame) {
        if (slots_.size() < keep_) {
            slots_.push_back(frame);
            return;
        }
        // A buffer far larger than the frame (a jumbo frame's once) is given back.
        Frame &slot = slots_[oldest_];
        if (slot.capacity() > 4 * frame.size() + 256) {
            Frame(frame).swap(slot);
        } else {
            slot.assign(frame.begin(), frame.end());
        }
        oldest_ = (oldest_ + 1) % keep_;
    }
    std::vector<Frame> frames() const {
        std::vector<Frame> out(slots_.begin() + std::ptrdiff_t(oldest_), slots_.end());
        out.insert(out.end(), slots_.begin(), slots_.begin() + std::ptrdiff_t(oldest_));
        return out;
    }
    void clear() {
        slots_.clear();
        oldest_ = 0;
    }
    // Keeps the last `frames` from now on (what it held is cleared).
    void setKeep(size_t frames) {
        clear();
        slots_.shrink_to_fit();
        keep_ = frames;
    }

  private:
    std::vector<Frame> slots_;
    size_t oldest_ = 0;  // the ring's oldest frame, once it is full
    size_t keep_ = kPeerFrames;
};

struct PortState {
    FarEnd kind = FarEnd::none;
    int other = -1;
    PeerRecord received;  // a peer's
    std::shared_ptr<SocketEnd> socket;
    std::shared_ptr<TapEnd> tap;
    std::shared_ptr<PcapFile> pcap;     // a pcap far end's file
    std::shared_ptr<PcapFile> capture;  // the tap's
    std::string path;                   // of the socket or pcap far end, the TAP device's name
    std::string capturePath;
};

// Far ends that ports let go, taken out under ports().m and released when this goes, after the
// lock (closing a TAP device takes a while): a socket's path or a TAP device's name is then free
// for a new far end, whoever still holds the old one (a frame on its way out of the port).
class DroppedFarEnds {
  public:
    DroppedFarEnds() = default;
    DroppedFarEnds(const DroppedFarEnds &) = delete;
    DroppedFarEnds &operator=(const DroppedFarEnds &) = delete;
    ~DroppedFarEnds() { release(); }

    void add(PortState &&port) { ends_.push_back(std::move(port)); }

    void release() {
        for (PortState &p : ends_) {
            if (p.socket) p.socket->release();
            if (p.tap) p.tap->release();
        }
        ends_.clear();
    }

  private:
    std::vector<PortState> ends_;
};

struct Ports {
    std::mutex m;
    PortState port[kPortCount];
    // Frames out and in by port, counted without the lock.
    std::atomic<uint64_t> out[kPortCount] = {}, in[kPortCount] = {};
    // Moves, with ports().m held, at every change of what a frame's way in or out reads (a far
    // end, a capture, the ingress): each thread's copy of it (Routes) is good while it stands.
    std::atomic<uint64_t> changes{0};
    std::function<void(int, const Frame &)> ingress;
    std::function<void(int, FarEnd)> farEndListener;
    std::function<const char *(int)> loopback;
    std::vector<PipelineStage> stages;
    std::function<std::string()> cpuView;
    std::function<std::string(int)> queueView;
};

Ports &ports() {
    static Ports p;
    return p;
}

// Marks a change of what Routes copies; with ports().m held.
void routesChanged() {
    ports().changes.fetch_add(1, std::memory_order_release);
}

// What a frame entering or leaving a port reads of the ports, copied under ports().m by each
// thread and kept until Ports::changes moves, so that the frames of a far end's reader thread
// take no lock. A frame sent on inside another (a plug, a cable, the pipeline's egress) uses
// the copy its first frame took: the copy changes only between a thread's outermost frames.
struct Routes {
    struct Port {
        FarEnd kind = FarEnd::none;
        int other = -1;
        std::shared_ptr<SocketEnd> socket;
        std::shared_ptr<TapEnd> tap;
        std::shared_ptr<PcapFile> pcap, capture;
    };
    uint64_t changes = ~uint64_t(0);
    int depth = 0;  // frames of this thread under way
    std::function<void(int, const Frame &)> ingress;
    Port port[kPortCount];
};

// The calling thread's copy, made again if the ports changed and no frame of the thread is
// under way, for as long as it lives.
class RoutesInUse {
  public:
    RoutesInUse() : r_(mine()) {
        const uint64_t now = ports().changes.load(std::memory_order_acquire);
        if (r_.depth++ == 0 && r_.changes != now) {
            std::lock_guard<std::mutex> g(ports().m);
            r_.changes = ports().changes.load(std::memory_order_relaxed);
            r_.ingress = ports().ingress;
            for (int p = 0; p < kPortCount; ++p) {
                const PortState &s = ports().port[p];
                r_.port[p] = {s.kind, s.other, s.socket, s.tap, s.pcap, s.capture};
            }
        }
    }
    ~RoutesInUse() { --r_.depth; }
    RoutesInUse(const RoutesInUse &) = delete;
    RoutesInUse &operator=(const RoutesInUse &) = delete;
    const Routes &operator*() const { return r_; }
    const Routes *operator->() const { return &r_; }

  private:
    static Routes &mine() {
        thread_local Routes r;
        return r;
    }
    Routes &r_;
};

bool frontPort(int port) {
    return port > kCpuPort && port < kPortCount;
}

const char *farName(FarEnd kind) {
    switch (kind) {
        case FarEnd::plug:
            return "plug";
        case FarEnd::cable:
            return "cable";
        case FarEnd::peer:
            return "peer";
        case FarEnd::socket:
            return "socket";
        case FarEnd::pcap:
            return "pcap";
        case FarEnd::tap:
            return "tap";
        default:
            return "none";
    }
}

bool parsePort(const std::string &text, int *port) {
    if (text.empty() || text.size() > 3) return false;
    int v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    *port = v;
    return true;
}

bool parseHex(const std::string &text, std::vector<uint8_t> *out) {
    if (text.size() % 2 != 0) return false;
    auto nibble = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

std::string hexOf(const Frame &f) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : f) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string listPorts() {
    std::string out;
    std::function<const char *(int)> loopback;
    for (int p = 0; p < kPortCount; ++p) {
        PortState st;
        uint64_t sent = 0, got = 0;
        {
            std::lock_guard<std::mutex> g(ports().m);
            const PortState &s = ports().port[p];
            st.kind = s.kind;
            st.other = s.other;
            sent = ports().out[p].load(std::memory_order_relaxed);
            got = ports().in[p].load(std::memory_order_relaxed);
            st.path = s.path;
            st.capturePath = s.capturePath;
            st.socket = s.socket;
            loopback = ports().loopback;
        }
        out += "port " + std::to_string(p) + " " + portWireName(p) + " far " + farName(st.kind);
        if (st.kind == FarEnd::cable) out += " " + std::to_string(st.other);
        if (!st.path.empty()) out += " " + st.path;
        if (st.socket && st.socket->connected()) out += " connected";
        if (frontPort(p)) out += std::string(" loopback ") + (loopback ? loopback(p) : "none");
        out += " out " + std::to_string(sent) + " in " + std::to_string(got);
        if (!st.capturePath.empty()) out += " capture " + st.capturePath;
        out += "\n";
    }
    return out;
}

std::string portCommand(const std::vector<std::string> &w) {
    if (w.size() == 1) return listPorts();
    if (w.size() == 2 && w[1] == "stages") {
        std::lock_guard<std::mutex> g(ports().m);
        std::string out;
        for (const PipelineStage &st : ports().stages) {
            out += st.name + (st.built ? " built\n" : " pass-through\n");
        }
        return out;
    }
    int port = 0;
    if (!parsePort(w[1], &port) || port >= kPortCount) {
        return "error: no port " + w[1] + " (0 to " + std::to_string(kPortCount - 1) + ")";
    }
    if (w.size() == 2 && port == kCpuPort) {
        std::function<std::string()> view;
        {
            std::lock_guard<std::mutex> g(ports().m);
            view = ports().cpuView;
        }
        return view ? view() : "port 0 cpu\n";
    }
    if (w.size() == 3 && w[2] == "queues") {
        std::function<std::string(int)> view;
        {
            std::lock_guard<std::mutex> g(ports().m);
            view = ports().queueView;
        }
        return view ? view(port) : "";
    }
    if (w.size() >= 3 && w[2] == "far") {
        if (!frontPort(port)) return "error: port " + w[1] + " has no wire";
        if (w.size() == 4 && w[3] == "none")
            setFarEnd(port, FarEnd::none);
        else if (w.size() == 4 && w[3] == "plug")
            setFarEnd(port, FarEnd::plug);
        else if (w.size() == 4 && w[3] == "peer")
            setFarEnd(port, FarEnd::peer);
        else if (w.size() == 5 && w[3] == "cable") {
            int other = 0;
            if (!parsePort(w[4], &other) || !frontPort(other) || other == port) {
                return "error: no port " + w[4] + " to cable to";
            }
            setFarEnd(port, FarEnd::cable, other);
        } else if (w.size() == 5 && (w[3] == "socket" || w[3] == "pcap" || w[3] == "tap")) {
            std::string error;
            FarEnd kind = w[3] == "socket" ? FarEnd::socket
                          : w[3] == "pcap" ? FarEnd::pcap
                                           : FarEnd::tap;
            if (!setFarEndPath(port, kind, w[4], &error)) return "error: " + error;
        } else {
            return "";  // the usage
        }
        return "port " + w[1] + " far " + w[3] + (w.size() == 5 ? " " + w[4] : "");
    }
    if (w.size() == 4 && w[2] == "capture") {
        if (!frontPort(port)) return "error: port " + w[1] + " has no wire";
        std::string error;
        if (!setCapture(port, w[3] == "off" ? "" : w[3], &error)) return "error: " + error;
        return "port " + w[1] + " capture " + w[3];
    }
    if (w.size() >= 3 && w[2] == "received") {
        if (w.size() == 4 && w[3] == "clear") {
            clearPeerFrames(port);
            return "port " + w[1] + " received cleared";
        }
        if (w.size() != 3) return "";
        std::string out;
        for (const Frame &f : peerFrames(port)) out += hexOf(f) + "\n";
        return out;
    }
    if (w.size() >= 4 && w[2] == "send") {
        if (!frontPort(port)) return "error: port " + w[1] + " has no wire";
        bool bad = w.size() == 5 && w[4] == "badfcs";
        if (w.size() > 5 || (w.size() == 5 && !bad)) return "";
        std::vector<uint8_t> bytes;
        if (!parseHex(w[3], &bytes)) return "error: frame is not whole hex bytes";
        if (bytes.size() < 14) return "error: frame shorter than an Ethernet header (14 bytes)";
        portReceive(port, withFcs(bytes, bad));
        return "port " + w[1] + " sent " + std::to_string(bytes.size() + 4) + " bytes";
    }
    return "";
}

const bool registered = [] {
    ControlCommand c{
        "port",
        "[stages | 0 | N far none|plug|cable M|peer|socket PATH|pcap FILE|tap IFNAME | "
        "N capture FILE|off | "
        "N received [clear] | N send HEX [badfcs] | N queues]",
        "lists the ports (wiring, far end, frames out and in, capture) or the pipeline's stages "
        "(each built or pass-through); shows the CPU port's frames held and dropped per class; "
        "sets port N's far end "
        "(none: link down; plug: loopback; cable: to port M, both ends; peer: keeps the "
        "last 1024 frames; socket: a new owner-only Unix seqpacket socket at PATH, one whole "
        "frame with its FCS a message, both ways, for one peer of the same user; pcap: writes "
        "what leaves the port to FILE; tap: a new Linux TAP device IFNAME, for root or "
        "CAP_NET_ADMIN, frames without their FCS, padded to 60 bytes on the way in); taps port N "
        "both ways into a pcap FILE, or ends the "
        "tap; shows or clears what the peer received; sends a frame into "
        "port N from its wire with its FCS appended (good, or bad); shows port N's egress queues "
        "(frames and drops of each) and its ingress drops",
        nullptr};
    c.handler = [c](const std::vector<std::string> &w) {
        std::string r = portCommand(w);
        return r.empty() && w.size() > 1 ? c.usage() : r;
    };
    controlRegister(c);
    return true;
}();

}  // namespace

const std::vector<PortWiring> &portWiring() {
    return kWiring;
}

PortWire portWire(int port) {
    for (const PortWiring &w : kWiring) {
        if (port >= w.first && port <= w.last) return w.wire;
    }
    return PortWire::unwired;
}

const char *portWireName(int port) {
    for (const PortWiring &w : kWiring) {
        if (port >= w.first && port <= w.last) return w.name;
    }
    return "unwired";
}

namespace {

// Sets the far end with ports().m held; what the old far ends held is moved to *old, to be let go
// after the lock (a socket's or TAP device's thread may be waiting for it).
void setFarEndLocked(int port, FarEnd kind, int otherPort, DroppedFarEnds *old,
                     std::vector<int> *touched) {
    PortState *p = ports().port;
    routesChanged();
    // A cable's other end loses it.
    auto unplug = [&](int q) {
        touched->push_back(q);
        if (p[q].kind == FarEnd::cable) {
            int o = p[q].other;
            touched->push_back(o);
            p[o].kind = FarEnd::none;
            p[o].other = -1;
        }
        PortState gone;
        gone.socket = std::move(p[q].socket);
        gone.tap = std::move(p[q].tap);
        gone.pcap = std::move(p[q].pcap);
        old->add(std::move(gone));
        p[q].path.clear();
        p[q].kind = FarEnd::none;
        p[q].other = -1;
    };
    unplug(port);
    if (kind == FarEnd::cable) {
        unplug(otherPort);
        p[otherPort].kind = FarEnd::cable;
        p[otherPort].other = port;
    }
    p[port].kind = kind;
    p[port].other = otherPort;
    if (kind != FarEnd::peer) p[port].received.clear();
}

// Tells the listener of each touched port's far end as it now stands (without ports().m).
void tellFarEnds(const std::vector<int> &touched) {
    std::function<void(int, FarEnd)> listener;
    {
        std::lock_guard<std::mutex> g(ports().m);
        listener = ports().farEndListener;
    }
    if (!listener) return;
    std::vector<bool> told(kPortCount);
    for (int q : touched) {
        if (told[size_t(q)]) continue;
        told[size_t(q)] = true;
        listener(q, farEnd(q));
    }
}

// Puts a far end made of its descriptors at port `port` and tells the listener of every port
// touched.
void installFarEnd(int port, FarEnd kind, const std::string &path,
                   std::shared_ptr<SocketEnd> socket, std::shared_ptr<TapEnd> tap,
                   std::shared_ptr<PcapFile> pcap, std::vector<int> *touched) {
    DroppedFarEnds old;
    {
        std::lock_guard<std::mutex> g(ports().m);
        setFarEndLocked(port, kind, -1, &old, touched);
        PortState &p = ports().port[port];
        p.socket = std::move(socket);
        p.tap = std::move(tap);
        p.pcap = std::move(pcap);
        p.path = path;
    }
    old.release();
    tellFarEnds(*touched);
}

void installCapture(int port, const std::string &path, std::shared_ptr<PcapFile> file) {
    std::shared_ptr<PcapFile> old;
    std::lock_guard<std::mutex> g(ports().m);
    routesChanged();
    PortState &p = ports().port[port];
    old = std::move(p.capture);
    p.capture = std::move(file);
    p.capturePath = path;
}

}  // namespace

bool setFarEnd(int port, FarEnd kind, int otherPort) {
    if (!frontPort(port)) return false;
    if (kind == FarEnd::cable && (!frontPort(otherPort) || otherPort == port)) return false;
    if (kind == FarEnd::socket || kind == FarEnd::pcap || kind == FarEnd::tap)
        return false;  // setFarEndPath
    DroppedFarEnds old;
    std::vector<int> touched;
    {
        std::lock_guard<std::mutex> g(ports().m);
        setFarEndLocked(port, kind, otherPort, &old, &touched);
    }
    old.release();
    tellFarEnds(touched);
    return true;
}

bool setFarEndPath(int port, FarEnd kind, const std::string &path, std::string *error) {
    if (!frontPort(port) ||
        (kind != FarEnd::socket && kind != FarEnd::pcap && kind != FarEnd::tap)) {
        *error = "no such far end";
        return false;
    }
    DroppedFarEnds old;
    std::vector<int> touched;
    {
        // The old far end goes first, so a socket or TAP device can be made again at its own path
        // or name.
        std::lock_guard<std::mutex> g(ports().m);
        setFarEndLocked(port, FarEnd::none, -1, &old, &touched);
    }
    old.release();
    std::shared_ptr<SocketEnd> socket;
    std::shared_ptr<TapEnd> tap;
    std::shared_ptr<PcapFile> pcap;
    if (kind == FarEnd::socket)
        socket = SocketEnd::create(port, path, error);
    else if (kind == FarEnd::tap)
        tap = TapEnd::create(port, path, error);
    else
        pcap = PcapFile::create(path, error);
    if (socket == nullptr && tap == nullptr && pcap == nullptr) {
        tellFarEnds(touched);
        return false;
    }
    installFarEnd(port, kind, path, std::move(socket), std::move(tap), std::move(pcap), &touched);
    return true;
}

bool setCapture(int port, const std::string &path, std::string *error) {
    if (!frontPort(port)) {
        *error = "port " + std::to_string(port) + " has no wire";
        return false;
    }
    std::shared_ptr<PcapFile> file;
    if (!path.empty()) {
        file = PcapFile::create(path, error);
        if (file == nullptr) return false;
    }
    installCapture(port, path, std::move(file));
    return true;
}

namespace {

// The bench's far ends and captures over a restart of the image: one line a port (a cable once),
// the descriptors of sockets, TAP devices and pcap files handed on open, so that a TAP device
// stays in its namespace, a socket's peer stays connected and a capture goes on in the same file.
std::vector<std::string> carryPorts() {
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> g(ports().m);
    for (int p = 1; p < kPortCount; ++p) {
        PortState &st = ports().port[p];
        const std::string at = std::to_string(p) + " ";
        switch (st.kind) {
            case FarEnd::plug:
            case FarEnd::peer:
                lines.push_back(at + farName(st.kind));
                break;
            case FarEnd::cable:
                if (p < st.other) lines.push_back(at + "cable " + std::to_string(st.other));
                break;
            case FarEnd::socket: {
                int listen = -1, peer = -1;
                if (st.socket && st.socket->carry(&listen, &peer))
                    lines.push_back(at + "socket " + std::to_string(listen) + " " +
                                    std::to_string(peer) + " " + st.path);
                break;
            }
            case FarEnd::pcap:
                if (int fd = st.pcap ? st.pcap->carry() : -1; fd >= 0)
                    lines.push_back(at + "pcap " + std::to_string(fd) + " " + st.path);
                break;
            case FarEnd::tap:
                if (int fd = st.tap ? st.tap->carry() : -1; fd >= 0)
                    lines.push_back(at + "tap " + std::to_string(fd) + " " + st.path);
                break;
            default:
                break;
        }
        if (st.capture) {
            if (int fd = st.capture->carry(); fd >= 0)
                lines.push_back(at + "capture " + std::to_string(fd) + " " + st.capturePath);
        }
    }
    return lines;
}

bool parseFd(const std::string &text, int *fd) {
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < -1 || v > 1 << 20) return false;
    *fd = int(v);
    return true;
}

void restorePort(const std::string &line) {
    std::vector<std::string> w;
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        w.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    int port = 0, fd = -1, peer = -1, other = 0;
    std::string error = "not a far end";
    bool ok = w.size() >= 2 && parsePort(w[0], &port) && frontPort(port);
    if (ok && w.size() == 2 && (w[1] == "plug" || w[1] == "peer")) {
        setFarEnd(port, w[1] == "plug" ? FarEnd::plug : FarEnd::peer);
        return;
    }
    if (ok && w.size() == 3 && w[1] == "cable" && parsePort(w[2], &other) &&
        setFarEnd(port, FarEnd::cable, other))
        return;
    std::vector<int> touched;
    if (ok && w.size() == 5 && w[1] == "socket" && parseFd(w[2], &fd) && parseFd(w[3], &peer) &&
        fd >= 0) {
        if (auto s = SocketEnd::adopt(port, w[4], fd, peer, &error)) {
            installFarEnd(port, FarEnd::socket, w[4], std::move(s), nullptr, nullptr, &touched);
            return;
        }
    } else if (ok && w.size() == 4 && w[1] == "tap" && parseFd(w[2], &fd) && fd >= 0) {
        if (auto t = TapEnd::adopt(port, fd, &error)) {
            installFarEnd(port, FarEnd::tap, w[3], nullptr, std::move(t), nullptr, &touched);
            return;
        }
    } else if (ok && w.size() == 4 && (w[1] == "pcap" || w[1] == "capture") && parseFd(w[2], &fd) &&
               fd >= 0) {
        if (auto f = PcapFile::adopt(fd, &error)) {
            if (w[1] == "capture")
                installCapture(port, w[3], std::move(f));
            else
                installFarEnd(port, FarEnd::pcap, w[3], nullptr, nullptr, std::move(f), &touched);
            return;
        }
    }
    std::fprintf(stderr, "qelsim: port %s not plugged again: %s\n", line.c_str(), error.c_str());
}

const bool carried = [] {
    registerBenchCarrier({"port", carryPorts, restorePort});
    return true;
}();

}  // namespace

FarEnd farEnd(int port) {
    if (port < 0 || port >= kPortCount) return FarEnd::none;
    std::lock_guard<std::mutex> g(ports().m);
    return ports().port[port].kind;
}

int cableEnd(int port) {
    if (port < 0 || port >= kPortCount) return -1;
    std::lock_guard<std::mutex> g(ports().m);
    const PortState &p = ports().port[port];
    return p.kind == FarEnd::cable ? p.other : -1;
}

bool hasFarEnd(int port) {
    return farEnd(port) != FarEnd::none;
}

uint64_t farEndPorts() {
    std::lock_guard<std::mutex> g(ports().m);
    uint64_t bits = 0;
    for (int p = 0; p < kPortCount; ++p) {
        if (ports().port[p].kind != FarEnd::none) bits |= uint64_t(1) << p;
    }
    return bits;
}

void resetPorts() {
    DroppedFarEnds old;
    std::vector<int> touched;
    {
        std::lock_guard<std::mutex> g(ports().m);
        routesChanged();
        for (int p = 0; p < kPortCount; ++p) {
            old.add(std::move(ports().port[p]));
            ports().port[p] = PortState();
            ports().out[p].store(0, std::memory_order_relaxed);
            ports().in[p].store(0, std::memory_order_relaxed);
            if (frontPort(p)) touched.push_back(p);
        }
    }
    old.release();
    tellFarEnds(touched);
}

void setFarEndListener(std::function<void(int, FarEnd)> listener) {
    std::lock_guard<std::mutex> g(ports().m);
    ports().farEndListener = std::move(listener);
}

void setLoopbackSource(std::function<const char *(int)> source) {
    std::lock_guard<std::mutex> g(ports().m);
    ports().loopback = std::move(source);
}

void setQueueView(std::function<std::string(int port)> view) {
    std::lock_guard<std::mutex> g(ports().m);
    ports().queueView = std::move(view);
}

void setCpuPortView(std::function<std::string()> view) {
    std::lock_guard<std::mutex> g(ports().m);
    ports().cpuView = std::move(view);
}

void setPipelineStages(std::vector<PipelineStage> stages) {
    std::lock_guard<std::mutex> g(ports().m);
    ports().stages = std::move(stages);
}

void setPortIngress(std::function<void(int, const Frame &)> ingress) {
    std::lock_guard<std::mutex> g(ports().m);
    routesChanged();
    ports().ingress = std::move(ingress);
}

void portTransmit(int port, const Frame &frame) {
    if (!frontPort(port)) return;
    const RoutesInUse r;
    const Routes::Port &p = r->port[port];
    // What leaves a port without a far end is on no wire, so the tap does not see it.
    if (p.kind == FarEnd::none) return;
    if (p.kind == FarEnd::peer) {
        // Recorded before it is counted, so that a count seen has its frames recorded.
        std::lock_guard<std::mutex> g(ports().m);
        if (ports().port[port].kind == FarEnd::peer) ports().port[port].received.add(frame);
    }
    ports().out[port].fetch_add(1, std::memory_order_relaxed);
    if (p.capture) p.capture->write(frame);
    if (p.socket) p.socket->send(frame);
    if (p.tap) p.tap->send(frame);
    if (p.pcap) p.pcap->write(frame);
    if (p.kind == FarEnd::plug) portReceive(port, frame);
    if (p.kind == FarEnd::cable) portReceive(p.other, frame);
}

void portReceive(int port, const Frame &frame) {
    if (!frontPort(port)) return;
    const RoutesInUse r;
    ports().in[port].fetch_add(1, std::memory_order_relaxed);
    if (r->port[port].capture) r->port[port].capture->write(frame);
    if (r->ingress) r->ingress(port, frame);
}

std::vector<Frame> peerFrames(int port) {
    if (port < 0 || port >= kPortCount) return {};
    std::lock_guard<std::mutex> g(ports().m);
    return ports().port[port].received.frames();
}

bool setPeerKeep(int port, size_t frames) {
    if (port < 0 || port >= kPortCount || frames == 0) return false;
    std::lock_guard<std::mutex> g(ports().m);
    ports().port[port].received.setKeep(frames);
    return true;
}

void clearPeerFrames(int port) {
    if (port < 0 || port >= kPortCount) return;
    std::lock_guard<std::mutex> g(ports().m);
    ports().port[port].received.clear();
}

uint64_t framesOut(int port) {
    return port >= 0 && port < kPortCount ? ports().out[port].load(std::memory_order_relaxed) : 0;
}

uint64_t framesIn(int port) {
    return port >= 0 && port < kPortCount ? ports().in[port].load(std::memory_order_relaxed) : 0;
}

namespace {

// The image CRC's polynomial eight bytes at a time (slicing by 8): the same values as imageCrc,
// at the rate every frame's FCS needs.
struct FcsTables {
    uint32_t t[8][256];
    FcsTables() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n) {
            for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xffu];
        }
    }
};

uint32_t tableCrc(uint32_t crc, const uint8_t *p, size_t len) {
    static const FcsTables tables;
    const auto &t = tables.t;
    for (; len >= 8; len -= 8, p += 8) {
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                   uint32_t(p[3]) << 24);
        crc = t[7][lo & 0xffu] ^ t[6][lo >> 8 & 0xffu] ^ t[5][lo >> 16 & 0xffu] ^ t[4][lo >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; len > 0; --len, ++p) crc = t[0][(crc ^ *p) & 0xffu] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
// The same polynomial 64 bytes at a time by carry-less multiplication where the host has it:
// four 128-bit lanes folded forward, folded into one, then 16 bytes at a time, reduced to 32
// bits (Barrett); under 64 bytes one lane from the start. `len` at least 16; the bytes past the
// last whole 16 are left to the table.
__attribute__((target("pclmul,sse4.1"))) inline __m128i load16(const uint8_t *q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
}
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}
__attribute__((target("pclmul,sse4.1"))) uint32_t foldedCrc(uint32_t crc, const uint8_t *p,
                                                            size_t len, size_t *used) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const uint8_t *const start = p;
    __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(int(crc)));
    if (len >= 64) {
        __m128i x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
        p += 64;
        len -= 64;
        for (; len >= 64; len -= 64, p += 64) {
            x1 = fold(x1, k1k2, load16(p));
            x2 = fold(x2, k1k2, load16(p + 16));
            x3 = fold(x3, k1k2, load16(p + 32));
            x4 = fold(x4, k1k2, load16(p + 48));
        }
        x1 = fold(x1, k3k4, x2);
        x1 = fold(x1, k3k4, x3);
        x1 = fold(x1, k3k4, x4);
    } else {
        p += 16;
        len -= 16;
    }
    for (; len >= 16; len -= 16, p += 16) x1 = fold(x1, k3k4, load16(p));
    // 128 bits to 64, then to 32 (with the 32 zero bits the CRC appends), then Barrett.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x1, 0x01), _mm_srli_si128(x1, 8));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00),
                       _mm_srli_si128(x1, 4));
    __m128i x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, mask32), poly, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    *used = size_t(p - start);
    return uint32_t(_mm_extract_epi32(x1, 1));
}
#endif

uint32_t fcsCrc(const uint8_t *p, size_t len) {
    uint32_t crc = 0xFFFFFFFFu;
#if defined(__x86_64__)
    static const bool folding =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (folding && len >= 16) {
        size_t used = 0;
        crc = foldedCrc(crc, p, len, &used);
        p += used;
        len -= used;
    }
#endif
    return tableCrc(crc, p, len);
}

}  // namespace

uint32_t frameFcs(const uint8_t *data, size_t len) {
    return ~fcsCrc(data, len);
}

void appendFcs(Frame *frame) {
    // One resize for the four bytes, then the FCS into them.
    frame->resize(frame->size() + 4);
    setFcs(frame);
}

void setFcs(Frame *frame) {
    if (frame->size() < 4) return;
    const size_t n = frame->size() - 4;
    const uint32_t fcs = frameFcs(frame->data(), n);
    uint8_t *at = frame->data() + n;
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(fcs >> (8 * i));  // least significant first
}

Frame withFcs(const std::vector<uint8_t> &bytes, bool bad) {
    Frame f(bytes);
    uint32_t fcs = frameFcs(bytes.data(), bytes.size());
    if (bad) fcs = ~fcs;
    // The FCS goes on the wire least significant byte first.
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(fcs >> (8 * i)));
    return f;
}

bool fcsGood(const Frame &frame) {
    if (frame.size() < 4) return false;
    size_t n = frame.size() - 4;
    uint32_t fcs = frameFcs(frame.data(), n);
    for (int i = 0; i < 4; ++i) {
        if (frame[n + size_t(i)] != uint8_t(fcs >> (8 * i))) return false;
    }
    return true;
}

void setIpv4Checksum(std::vector<uint8_t> *f, size_t ip) {
    const size_t len = size_t((*f)[ip] & 0x0f) * 4;
    (*f)[ip + 10] = (*f)[ip + 11] = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len && ip + i + 1 < f->size(); i += 2) {
        sum += uint32_t((*f)[ip + i] << 8 | (*f)[ip + i + 1]);
    }
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    const uint16_t c = uint16_t(~sum);
    (*f)[ip + 10] = uint8_t(c >> 8);
    (*f)[ip + 11] = uint8_t(c);
}

void updateIpv4Checksum(std::vector<uint8_t> *f, size_t ip, uint16_t was, uint16_t now) {
    // HC' = ~(~HC + ~m + m') in one's complement: the old word's share taken out, the new one's
    // put in.
    uint8_t *const at = f->data() + ip + 10;
    uint32_t sum = uint32_t(uint16_t(~(at[0] << 8 | at[1]))) + uint16_t(~was) + now;
    sum = (sum & 0xffff) + (sum >> 16);
    sum = (sum & 0xffff) + (sum >> 16);
    const uint16_t c = uint16_t(~sum);
    at[0] = uint8_t(c >> 8);
    at[1] = uint8_t(c);
}

}  // namespace board
