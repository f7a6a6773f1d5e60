// The packet receive path: frames put on a front port's wire of the chip model, through its
// pipeline and packet DMA into the receive vectors of unit 0, their decoding, the interrupt-time
// and thread callouts, and the buffers' way back to the pool.
//
// Receive runs once for all inputs, with three receive channels so that a frame's priority picks
// its decoding: channel 1 (classes 0-3) plain, channel 2 (classes 4-5) with the CRC counted out
// and oversized packets cut, channel 3 (classes 6-7) with each packet's header split over three
// DCBs; a packet size of 1024 bytes, so that long frames the MAC passes are oversized for the DMA;
// no rate limit; queue 5 holds two packets; no port learns addresses. An interrupt callout and a
// thread callout check each packet; the last byte of its source address says what they answer
// (handled, not handled, kept, an invalid answer).
//
// The fuzz task runs at the lowest priority, below the receive thread, and target time stands
// still but in a wait that the board's own work does not end (see waitUntil): an input's work is
// the same each time it runs, and no tick, receive timeout or table age pass falls between two
// inputs. libFuzzer counts the allocations of every thread while an input runs and takes an input
// with more than it frees for a leak (it runs it again, then scans the heap): a receive thread
// that timed out between inputs and waited again in the next made every other input look so.
//
// The driver's debug output (every category, printed into a buffer and dropped) is on for one
// input in 8, those whose CRC ends in three zero bits (so that the children of any input get it
// at that share), and off for the others: with it on, each packet dumps its whole DMA vector, a
// third of an input's time.
//
// An input: byte 0 the ingress port (1 to 53), then frames, each a control byte (kind: 0-4 good
// FCS, 5 bad FCS, 6 a runt, 7 a giant; the giant's size above 1514 in bits 3-7), a length of two
// bytes (big-endian) and up to that many bytes of the frame without its FCS (padded to 60 but for
// runts). The frames come in as one burst while the CPU has interrupts locked, so that the packet
// DMA engine takes them in one walk. Then it waits until every frame the pipeline gave the CPU has
// had its end (handled by a callout or dropped and counted), and checks that the pool has all its
// buffers.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dsw/pkt/rx.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/alloc.h"
#include "sal/shared/crc.h"
#include "soc/error.h"
#include "test/fuzz/fuzz.h"
#include "test/support/unit_start.h"

namespace {

constexpr int kPktSize = 1024;
constexpr size_t kMaxFrames = 64;
constexpr size_t kMaxBody = 1600;
constexpr int kPoolBuffers = 256;
// Host seconds after which a frame that has not had its end counts as lost.
constexpr int kGiveUpSeconds = 60;
// The fuzz task's priority: the lowest, so that every task of the board that is ready runs first.
constexpr int kFuzzPriority = 255;
// Host time that a wait yields to the board with target time held before it lets time run: far
// more than the engine's and the interrupt thread's turn takes on a busy host.
constexpr auto kYieldFor = std::chrono::milliseconds(20);

[[noreturn]] void fail(const char *what, const std::string &detail = "") {
    std::string text =
        std::string("rx_fuzz: ") + what + (detail.empty() ? "" : ": ") + detail + "\n";
    (void)!::write(2, text.data(), text.size());
    std::abort();
}

int quietOut(uint32_t, const char *format, va_list args) {
    char buf[512];
    return std::vsnprintf(buf, sizeof(buf), format, args);
}
constexpr uint32_t kDebugShare = 7;  // an input whose CRC has these bits clear prints
std::atomic<bool> debugOn{true};
int debugChecks(uint32_t) {
    return debugOn.load() ? 1 : 0;
}
void assertFails(const char *expr, const char *file, int line) {
    fail("assertion", std::string(expr) + " (" + file + ":" + std::to_string(line) + ")");
}

// What the callouts may see of this input: its port and the addresses of its frames.
struct Expected {
    int port = 0;
    std::vector<std::array<uint8_t, 12>> headers;
};
Expected expected;

// Packets a callout of ours handled or kept. 32 bits: a 64-bit atomic needs libatomic on the
// MIPS build, and a process sees far fewer packets (at most 64 an input).
std::atomic<uint32_t> finals{0};
std::mutex keptLock;
std::vector<void *> kept;  // buffers the thread callout kept, given back after the input

int channelOf(int cos) {
    return cos < 4 ? 1 : cos < 6 ? 2 : 3;
}

// What every packet a callout gets must be, whatever the frame.
void check(const dsw_pkt_t *pkt, bool intr) {
    const char *where = intr ? "interrupt callout" : "thread callout";
    if (pkt == nullptr || pkt->pkt_data == nullptr || pkt->block_count != 1)
        fail(where, "no block");
    const uint8_t *data = pkt->pkt_data[0].data;
    const auto *buf = static_cast<const uint8_t *>(pkt->alloc_buf);
    const int base = pkt->base_len, tot = pkt->tot_len;
    char detail[160];
    std::snprintf(detail, sizeof(detail), "port %d cos %d chan %d base %d tot %d flags 0x%x",
                  pkt->rx_port, pkt->cos, pkt->dma_channel, base, tot, unsigned(pkt->flags));
    // The MAC passes no runt; the CPU's frames are tagged; the DMA writes at most a buffer.
    if (tot < 64 || tot > kPktSize || base > tot || base < tot - 8) fail("length", detail);
    if (data == nullptr || buf == nullptr || data < buf || data + base > buf + kPktSize)
        fail("data outside its buffer", detail);
    if (pkt->cos > 7 || pkt->dma_channel != channelOf(pkt->cos)) fail("channel", detail);
    if (pkt->rx_port != expected.port || pkt->src_port != expected.port) fail("port", detail);
    const bool strip = (pkt->flags & DSW_RX_CRC_STRIP) != 0,
               cut = (pkt->flags & DSW_RX_TRUNCATED) != 0;
    if (strip != (pkt->dma_channel == 2) || (cut && pkt->dma_channel != 2)) fail("flags", detail);
    std::array<uint8_t, 12> head;
    std::memcpy(head.data(), data, head.size());
    if (std::find(expected.headers.begin(), expected.headers.end(), head) == expected.headers.end())
        fail("addresses of no frame sent", detail);
}

// The answer a frame asks of a callout: bits 0-1 of its source address's last byte for the
// thread callout, bits 2-3 for the interrupt callout.
int threadCallout(int unit, dsw_pkt_t *pkt, void *) {
    check(pkt, false);
    if (unit != 0) fail("thread callout", "unit");
    switch (pkt->pkt_data[0].data[11] & 3) {
        case 0:
            ++finals;
            return DSW_RX_HANDLED;
        case 1:
            return DSW_RX_NOT_HANDLED;
        case 2: {
            std::lock_guard<std::mutex> g(keptLock);
            kept.push_back(pkt->alloc_buf);
            ++finals;
            return DSW_RX_HANDLED_OWNED;
        }
        default:
            return 0;  // invalid: warned about, the next callout tries
    }
}

int interruptCallout(int unit, dsw_pkt_t *pkt, void *) {
    check(pkt, true);
    if (unit != 0) fail("interrupt callout", "unit");
    switch (pkt->pkt_data[0].data[11] >> 2 & 3) {
        case 2:
            ++finals;
            return DSW_RX_HANDLED;
        case 3:
            // Kept and given back at once through the thread, as an interrupt callout must.
            if (dsw_rx_free_enqueue(0, pkt->alloc_buf) != 0) fail("dsw_rx_free_enqueue");
            ++finals;
            return DSW_RX_HANDLED_OWNED;
        default:
            return DSW_RX_NOT_HANDLED;
    }
}

// The front ports learn no source address (PORT_TAB.CML 2: forward without learning), so that an
// input's frames go where they would after any other input: unknown, they flood to the CPU.
void learnNothing() {
    chip::switchChip().schan().withBus([](chip::SbusBlocks &b) {
        for (int p = 1; p < board::kPortCount; ++p) {
            const uint32_t addr = chip::SbusBlocks::tableAddress("PORT_TAB", p);
            uint32_t e[3] = {};
            if (!b.tableEntry(addr, e, 3)) continue;
            switchstart::putBits(e, chip::layout::mem::PORT_TAB::CML, 2);
            b.setTableEntry(addr, e, 3);
        }
        return 0;
    });
}

bool receiveUp() {
    static const bool up = [] {
        unitstart::managerUp({quietOut, debugChecks, nullptr});
        if (const char *failed = unitstart::receiveUnitUp()) fail("unit 0", failed);
        learnNothing();
        sal_assert_set(assertFails);
        dsw_rx_cfg_t cfg = dsw_rx_default_cfg;
        cfg.pkt_size = kPktSize;
        cfg.all_cos_pps = 0;
        cfg.chan_cfg[1] = {4, 0, 0, 0x0f};
        cfg.chan_cfg[2] = {2, 0, DSW_RX_CHAN_F_CRC_STRIP | DSW_RX_CHAN_F_OVERSIZED, 0x30};
        cfg.chan_cfg[3] = {2, 0, DSW_RX_CHAN_F_SPLIT_HDR, 0xc0};
        if (dsw_rx_cos_max_len_set(0, 5, 2) != 0) fail("dsw_rx_cos_max_len_set");
        if (dsw_rx_register(0, "fuzz", threadCallout, 100, nullptr, 0xff) != 0)
            fail("dsw_rx_register");
        if (dsw_rx_register(0, "fuzz intr", interruptCallout, 100, nullptr,
                            DSW_RCO_F_INTR | 0xff) != 0)
            fail("dsw_rx_register intr");
        if (dsw_rx_start(0, &cfg) != 0) fail("dsw_rx_start");
        if (taskPrioritySet(0, kFuzzPriority) != OK) fail("taskPrioritySet");
        host::holdTargetTime(true);
        return true;
    }();
    return up;
}

// The ends a packet can have in the receive path, summed: a callout of ours, the discard
// callout, or one of the receive state's drop counters.
uint64_t ends() {
    rx_ctl_t *ctl = rx_ctl[0];
    uint64_t n = uint64_t(finals.load()) + uint64_t(ctl->dcb_errors + ctl->no_handler +
                                                    ctl->not_running + ctl->thread_not_running);
    for (const rx_queue &q : ctl->queues) n += uint64_t(q.qlen_disc + q.rate_disc);
    for (const rx_chan_ctl &c : ctl->chan_ctl) n += uint64_t(c.dpkt);
    return n;
}

// Nothing in flight: every frame has had its end, no queue holds a packet, no buffer waits to be
// given back, and every vector is out on its channel again. The counts of the receive state come
// first: a wait looks often, and the engine's need its lock.
bool settled(uint64_t delivered, uint64_t endsWant) {
    rx_ctl_t *ctl = rx_ctl[0];
    if (ends() != endsWant || ctl->free_later != nullptr) return false;
    chip::PacketDma &dma = chip::switchChip().packetDma();
    if (dma.framesReceived() - dma.receiveDrops() != delivered) return false;
    for (const auto &c : dma.classCounts())
        if (c.held != 0) return false;
    for (const rx_queue &q : ctl->queues)
        if (q.count != 0) return false;
    for (int c = 1; c < DSW_RX_CHANNELS; ++c) {
        for (int j = 0; j < ctl->cfg.chan_cfg[c].chains; ++j) {
            const int state = DV_INFO(RX_CHAN(0, c).dv[j])->state;
            if (state != DV_S_ACTIVE && state != DV_S_CHAIN_DONE) return false;
        }
    }
    return true;
}

std::string state(uint64_t base, uint64_t endsBase) {
    chip::PacketDma &dma = chip::switchChip().packetDma();
    rx_ctl_t *ctl = rx_ctl[0];
    std::string s = "to the CPU " +
                    std::to_string(dma.framesReceived() - dma.receiveDrops() - base) + ", ends " +
                    std::to_string(ends() - endsBase) + ", dcb errors " +
                    std::to_string(ctl->dcb_errors) + ", vectors";
    for (int c = 1; c < DSW_RX_CHANNELS; ++c)
        for (int j = 0; j < ctl->cfg.chan_cfg[c].chains; ++j)
            s += " " + std::to_string(DV_INFO(RX_CHAN(0, c).dv[j])->state);
    return s;
}

// Buffers attached to the packet slots, each once (a slot whose packet a callout kept has none
// until its vector is filled again); the pool's free ones, none of them attached; all of them.
// Empty, or what is wrong.
std::string poolFault() {
    std::set<void *> attached;
    const int perChain = rx_ctl[0]->cfg.pkts_per_chain;
    for (int c = 1; c < DSW_RX_CHANNELS; ++c) {
        for (int j = 0; j < rx_ctl[0]->cfg.chan_cfg[c].chains; ++j) {
            const int done = DV_INFO(RX_CHAN(0, c).dv[j])->pkts_done;
            for (int i = 0; i < perChain; ++i) {
                void *buf = RX_CHAN(0, c).pkt_array[j * perChain + i].alloc_buf;
                if (buf == nullptr && i >= done) return "a packet slot to fill without a buffer";
                if (buf != nullptr && !attached.insert(buf).second)
                    return "a buffer in two packet slots";
            }
        }
    }
    std::vector<void *> free;
    void *buf = nullptr;
    while (dsw_rx_pool_alloc(0, 8, 0, &buf) == 0) free.push_back(buf);
    for (void *b : free) dsw_rx_pool_free(0, b);
    for (void *b : free)
        if (attached.count(b) != 0) return "an attached buffer on the free list";
    if (int(free.size() + attached.size()) != kPoolBuffers)
        return "buffers lost: " + std::to_string(free.size()) + " free, " +
               std::to_string(attached.size()) + " attached";
    return "";
}

// Waits until `done` holds. The board's work for an input needs no target time: the packet DMA
// engine and the interrupt thread are host threads, and a yield of this task lets every ready task
// of the board run until it waits again. So it yields with target time held; only when that has
// not done it within kYieldFor (a path that waits on target time) does time run, a tick at a time.
// After kGiveUpSeconds of host time, false.
template <typename F>
bool waitUntil(F done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > kYieldFor) {
            host::holdTargetTime(false);
            const auto giveUp = start + std::chrono::seconds(kGiveUpSeconds);
            bool ok = true;
            while (ok && !done()) {
                ok = std::chrono::steady_clock::now() < giveUp;
                taskDelay(1);
            }
            host::holdTargetTime(true);
            return ok;
        }
        taskDelay(0);
        std::this_thread::yield();  // the engine's and the interrupt thread's turn on a busy host
    }
    return true;
}

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    if (size < 1 || !receiveUp()) return 0;
    debugOn = (_shr_crc32(0, data, int(size)) & kDebugShare) == 0;
    expected.port = 1 + data[0] % (board::kPortCount - 1);
    expected.headers.clear();
    std::vector<board::Frame> frames;
    for (size_t at = 1; at + 3 <= size && frames.size() < kMaxFrames;) {
        const uint8_t ctl = data[at];
        const size_t len = size_t(data[at + 1] << 8 | data[at + 2]) % kMaxBody;
        at += 3;
        const size_t n = std::min(len, size - at);
        std::vector<uint8_t> body(data + at, data + at + n);
        at += n;
        const int kind = ctl & 7;
        if (kind == 6) {
            body.resize(std::min<size_t>(body.size(), 59));  // under 64 bytes with the FCS
        } else if (kind == 7) {
            body.resize(1514 + (ctl >> 3), 0);  // about the MAC's largest frame
        } else if (body.size() < 60) {
            body.resize(60, 0);
        }
        if (body.size() >= 12) {
            std::array<uint8_t, 12> head;
            std::memcpy(head.data(), body.data(), head.size());
            expected.headers.push_back(head);
        }
        frames.push_back(board::withFcs(body, kind == 5));
    }

    chip::PacketDma &dma = chip::switchChip().packetDma();
    const uint64_t base = dma.framesReceived() - dma.receiveDrops(), endsBase = ends();
    const int key = intLock();
    for (const board::Frame &f : frames) board::portReceive(expected.port, f);
    intUnlock(key);
    const uint64_t want = dma.framesReceived() - dma.receiveDrops() - base;
    // Waits on the counts, not on time, giving up only on a lost frame or buffer.
    if (!waitUntil([&] { return settled(base + want, endsBase + want); }))
        fail("frames lost", state(base, endsBase));
    std::vector<void *> give;
    {
        std::lock_guard<std::mutex> g(keptLock);
        give.swap(kept);
    }
    for (void *b : give)
        if (dsw_rx_free(0, b) != 0) fail("dsw_rx_free");
    // The thread empties the list of buffers to give back before it gives them back.
    std::string fault;
    if (!waitUntil([&] { return (fault = poolFault()).empty(); })) fail("pool", fault);
    return 0;
}
