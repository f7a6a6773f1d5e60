// Frames through the booted unit's pipeline alone (in process, no far-end threads): 64-byte and
// 1,518-byte unicast frames from external port 40 to blade port 24, in one run without field
// rules (the L2 stage's static entry sends them) and with the pass-through bring-up's 47 rules
// installed (their redirect sends them the same way). Counters: "off_fps" and "rules_fps", the
// medians of three runs of each, per second of the sending thread's CPU time (the pipeline runs
// on it); "ratio", the per-frame cost with the rules over without.
// Goals: 1,000,000 frames/s through the rules at 64 bytes, the ratio at most 1.25.
// And frames between two socket far ends through the same unit in pass-through (the rules
// installed): from a peer of blade port 24 to a peer of external port 40, beside a relay thread
// that reads one socketpair and writes another (two hops, the system calls a far-end-to-far-end
// frame needs), alternating in one run, 64 and 1,518 bytes. Both take their frames from the same
// sender, which sends and reads them back in batches, so that its own calls are not what the
// rates measure, through sockets of the same queue sizes, so that the same window holds both.
// Each iteration runs a pair, one side then the other (the order alternates), after one untimed
// pair. Counters "qel_fps" and "relay_fps", the medians of the runs; "share", the median of the
// pairs' shares (QEL's rate over the relay's in the same pair), so that a host stall in one run
// decides no figure. Goal: a share of 0.95 at both sizes.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_field.h"
#include "bench/bench_unit.h"
#include "dsw/field/field.h"
#include "dsw/l2/l2.h"
#include "dsw/records.h"
#include "host/board/ports.h"
#include "soc/l2x.h"
#include "test/support/switch_start.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchfield::kBlade;
using benchfield::kExt;

uint8_t kDst[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x99};

board::Frame unicastFrame(size_t len) {
    std::vector<uint8_t> f(len - 4, 0);
    std::memcpy(f.data(), kDst, 6);
    const uint8_t src[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x40};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x08;
    return board::withFcs(f);
}

// The calling thread's CPU time in seconds: the pipeline runs on the sender's thread, so its cost
// per frame is that thread's time, whatever else the host runs meanwhile.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Frames per second (of the sending thread's CPU time) of `n` frames from the external port;
// *arrived false when any did not reach the blade port's peer.
double rate(const board::Frame &f, int n, bool *arrived) {
    const uint64_t before = board::framesOut(kBlade);
    const double t0 = threadSeconds();
    for (int i = 0; i < n; ++i) board::portReceive(kExt, f);
    const double s = threadSeconds() - t0;
    board::clearPeerFrames(kBlade);
    *arrived = board::framesOut(kBlade) - before == uint64_t(n);
    return s > 0 ? n / s : 0.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Rates of the runs of one side, under their counter's name.
struct Side {
    const char *name;
    const std::vector<double> &rates;
};

// The error of a run, or the medians of both sides and, under `ratio`, the median of `ratios`
// (the runs' own ratios) when given, else the first median over the second.
void report(benchmark::State &state, const char *error, const Side &a, const Side &b,
            const char *ratio, const std::vector<double> *ratios = nullptr) {
    if (error != nullptr) {
        state.SkipWithError(error);
        return;
    }
    const double x = median(a.rates), y = median(b.rates);
    state.counters[a.name] = x;
    state.counters[b.name] = y;
    state.counters[ratio] = ratios != nullptr ? median(*ratios) : y > 0 ? x / y : 0.0;
}

void BM_PipelinePassThrough(benchmark::State &state) {
    board::resetPorts();
    if (!switchstart::framePortsUp({kBlade})) {
        state.SkipWithError("the frame path did not come up");
        return;
    }
    // Without rules the L2 stage sends the frames where the rules would.
    soc_fb_l2x_delete_all(0);
    dsw_l2_addr_t a;
    dsw_l2_addr_t_init(&a, kDst, 1);
    a.port = kBlade;
    a.flags = DSW_L2_STATIC;
    if (dsw_l2_addr_add(0, &a) < 0) {
        state.SkipWithError("the static entry was refused");
        return;
    }
    const board::Frame f = unicastFrame(size_t(state.range(0)));
    const int n = state.range(0) > 100 ? 50000 : 100000;
    std::vector<double> off, rules;
    const char *error = nullptr;
    for (auto _ : state) {
        bool a1 = false, a2 = false;
        off.push_back(rate(f, n, &a1));
        state.PauseTiming();
        int gid = 0, moves = 0;
        const bool ok = benchfield::bringUpRules(&gid, &moves);
        state.ResumeTiming();
        rules.push_back(rate(f, n, &a2));
        state.PauseTiming();
        dsw_field_entry_destroy_all(0);
        dsw_field_group_destroy(0, gid);
        state.ResumeTiming();
        if (!ok || !a1 || !a2) {
            error = !ok   ? "a rule was refused"
                    : !a1 ? "frames without rules did not arrive"
                          : "frames through the rules did not arrive";
            break;
        }
    }
    dsw_l2_addr_delete(0, kDst, 1);
    board::resetPorts();
    report(state, error, {"off_fps", off}, {"rules_fps", rules}, "ratio");
}
BENCHMARK(BM_PipelinePassThrough)->Arg(64)->Arg(1518)->Unit(benchmark::kMillisecond)->Iterations(3);

// Queues of 4 MB each way on `fd`, as a far end gives its peer: what a side may have on its way
// is then the sender's window, not a socket's default queue.
void deepQueues(int fd) {
    int queue = 4 << 20;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
}

// A connected Unix seqpacket socket to the far end listening at `path`; -1 on failure.
int connectTo(const std::string &path) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        deepQueues(fd);
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

// Frames of `n` sent into `in` (on a thread of its own) that are read back from `out`, a second
// at most waited for each; the rate of those that arrived, *arrived their number. The sender
// keeps at most kWindow frames on their way: a reader the host leaves unscheduled for a while
// (a loaded machine) finds the frames queued, not dropped by a far end whose peer queue is full
// (a socket far end drops a frame its peer's queue refuses, as a wire would). It sends up to
// kBurst frames a call, so that its own system calls are not what either side's rate measures.
double moved(int in, int out, const board::Frame &f, int n, int *arrived) {
    constexpr int kWindow = 1024;  // 1.5 MB of 1,518-byte frames, within the 4 MB peer queue
    constexpr int kBurst = 32;
    std::vector<uint8_t> buf(f.size() + 64);
    std::atomic<int> got{0};
    const auto t0 = Clock::now();
    std::thread sender([&] {
        iovec iov = {const_cast<uint8_t *>(f.data()), f.size()};
        mmsghdr msgs[kBurst] = {};
        for (mmsghdr &m : msgs) {
            m.msg_hdr.msg_iov = &iov;
            m.msg_hdr.msg_iovlen = 1;
        }
        for (int i = 0; i < n;) {
            // A full window is some 10 ms of frames: a nap of 50 us costs nothing and leaves the
            // processors to the path.
            int room;
            while ((room = kWindow - (i - got.load(std::memory_order_relaxed))) <= 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            const int k = std::min({kBurst, n - i, room});
            const int sent = ::sendmmsg(in, msgs, unsigned(k), MSG_NOSIGNAL);
            i += sent > 0 ? sent : 1;  // a frame refused is lost, as one sent alone would be
        }
    });
    // What waits is read in one call too, up to kBurst frames.
    std::vector<uint8_t> bufs(kBurst * buf.size());
    iovec iovs[kBurst];
    mmsghdr in_[kBurst] = {};
    for (int i = 0; i < kBurst; ++i) {
        iovs[i] = {bufs.data() + size_t(i) * buf.size(), buf.size()};
        in_[i].msg_hdr.msg_iov = &iovs[i];
        in_[i].msg_hdr.msg_iovlen = 1;
    }
    while (got.load(std::memory_order_relaxed) < n) {
        pollfd p = {out, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        const int r = ::recvmmsg(out, in_, kBurst, MSG_DONTWAIT, nullptr);
        int whole = 0;
        for (int i = 0; i < r; ++i) whole += in_[i].msg_len == f.size();
        got.fetch_add(whole, std::memory_order_relaxed);
        // Fewer than a burst waited: a short nap lets the next ones gather, so that this reader
        // takes them in a batch too rather than being woken (and taking the processor of the
        // side's last thread) for each.
        if (r < kBurst) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // A sender still waiting on the window after a loss gives up with the reader.
    *arrived = got.load();
    got.store(n);
    sender.join();
    // What a late frame leaves behind goes before the next run.
    while (::recv(out, buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
    }
    return s > 0 ? *arrived / s : 0.0;
}

// The relay: what one socket gives, written to the other, until the first socket closes.
void relay(int from, int to) {
    std::vector<uint8_t> buf(16384);
    for (;;) {
        const ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        (void)!::send(to, buf.data(), size_t(n), MSG_NOSIGNAL);
    }
}

void BM_FarEndToFarEnd(benchmark::State &state) {
    board::resetPorts();
    const std::string base = "/tmp/qel_frames_bench." + std::to_string(::getpid());
    const std::string bladePath = base + ".blade", extPath = base + ".ext";
    std::string error;
    int gid = 0, moves = 0;
    if (!switchstart::framePortsUp({}) ||
        !board::setFarEndPath(kBlade, board::FarEnd::socket, bladePath, &error) ||
        !board::setFarEndPath(kExt, board::FarEnd::socket, extPath, &error) ||
        !benchfield::bringUpRules(&gid, &moves)) {
        state.SkipWithError(("the pass-through path did not come up: " + error).c_str());
        board::resetPorts();
        return;
    }
    const int blade = connectTo(bladePath), ext = connectTo(extPath);
    int a[2] = {-1, -1}, b[2] = {-1, -1};
    const bool pairs = ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, a) == 0 &&
                       ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, b) == 0;
    for (int fd : {a[0], a[1], b[0], b[1]}) {
        if (fd >= 0) deepQueues(fd);
    }
    const board::Frame f = unicastFrame(size_t(state.range(0)));
    // The far ends take their peers on their own threads: frames go through once they have.
    int arrived = 0;
    for (int i = 0; i < 200 && blade >= 0 && ext >= 0 && arrived == 0; ++i) {
        moved(blade, ext, f, 1, &arrived);
    }
    const char *fault = blade < 0 || ext < 0 ? "no peer at a far end"
                        : !pairs             ? "no socketpair"
                        : arrived == 0       ? "no frame crossed the unit"
                                             : nullptr;
    std::thread relayer;
    if (fault == nullptr) relayer = std::thread(relay, a[1], b[0]);
    const int n = 20000;
    std::vector<double> qel, ref, shares;
    // One pair of runs, the unit's first unless `relayFirst`; false when frames were lost.
    const auto pair = [&](bool relayFirst, bool timed) {
        int got = 0, gotRef = 0;
        double q = 0, r = 0;
        if (relayFirst) r = moved(a[0], b[1], f, n, &gotRef);
        q = moved(blade, ext, f, n, &got);
        if (!relayFirst) r = moved(a[0], b[1], f, n, &gotRef);
        if (timed) {
            qel.push_back(q);
            ref.push_back(r);
            shares.push_back(r > 0 ? q / r : 0.0);
        }
        if (got == n && gotRef == n) return true;
        static std::string lost;
        lost = std::to_string(got) + " of " + std::to_string(n) + " frames crossed the unit, " +
               std::to_string(gotRef) + " the relay";
        fault = lost.c_str();
        return false;
    };
    if (fault == nullptr) pair(false, false);
    for (auto _ : state) {
        if (fault != nullptr || !pair(shares.size() % 2 != 0, true)) break;
    }
    if (pairs) {
        ::shutdown(a[0], SHUT_WR);
        if (relayer.joinable()) relayer.join();
        for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
    }
    for (int fd : {blade, ext}) {
        if (fd >= 0) ::close(fd);
    }
    dsw_field_entry_destroy_all(0);
    dsw_field_group_destroy(0, gid);
    board::resetPorts();
    report(state, fault, {"qel_fps", qel}, {"relay_fps", ref}, "share", &shares);
}
BENCHMARK(BM_FarEndToFarEnd)->Arg(64)->Arg(1518)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "frames_bench");
}
