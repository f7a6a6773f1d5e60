// The egress queues of the class-of-service stages: the egress meter and the queue schedulers.
// Chosen where the chip's registers say no more:
// - the meter counts a frame's bytes with its FCS (no preamble or gap); a frame leaves while the
//   bucket holds less than THD_SEL's size, so one frame may take it past the size;
// - the scheduler serves only frames that wait: strict takes the highest queue first; the round
//   robins give turns from queue 7 down, then from 7 again: round robin one frame a turn, WRR
//   WRRWEIGHT_COS.WEIGHT frames (a weight of 0 as 1), DRR adds WEIGHT quanta of MTU_QUANTA_SELECT's
//   2, 4, 8 or 16 KB (of 1,024 bytes; a count of 0 as 1) to the queue's deficit each turn and
//   sends while the head frame fits, an emptied queue losing its deficit; once no frame waits
//   the next round starts at queue 7 again;
// - waiting frames are looked at again when the meter lets the next one pass and at least every
//   100 ms of target time, so that a meter switched off or changed lets them go.
#include <algorithm>

#include "host/chip/chip_layout.h"
#include "host/chip/qos_stage.h"
#include "host/chip/sbus.h"
#include "host/chip/schan.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;
namespace EM = L::reg::EGRMETERINGCONFIG;
namespace ARB = L::reg::XQCOSARBSEL;

constexpr uint64_t kQuantaBytes[4] = {2048, 4096, 8192, 16384};
constexpr uint64_t kRecheck = 100'000'000;  // ns of target time
// The meter's units: one bit is 125,000, and REFRESH r drains r x 8 of them each nanosecond
// (r x 64,000 bits a second).
constexpr uint64_t kBitUnits = 125'000;
constexpr size_t kCellBytes = 128;

uint32_t cellsOf(const std::vector<uint8_t> &frame) {
    return uint32_t((frame.size() + kCellBytes - 1) / kCellBytes);
}

// THD_SEL's bucket size in those units.
uint64_t meterSize(uint32_t config) {
    return uint64_t(kFbBucketKbits[EM::THD_SEL.get(config)]) * 1000 * kBitUnits;
}

enum Arb : uint32_t { kStrict = 0, kRoundRobin = 1, kWrr = 2, kDrr = 3 };

}  // namespace

// The bucket lives in EGRMETERINGBUCKET too: BUCKET its fill in bits (rounded up),
// IN_PROFILE_FLAG while a frame may leave; the driver's write of 0 empties it.
bool QosStage::meterPasses(SbusBlocks &b, int port, Egress &e, uint32_t config, uint64_t now) {
    findRegs(b);
    if (e.fill != 0 &&
        L::reg::EGRMETERINGBUCKET::BUCKET.get(reg(regs_[size_t(port)].egrBucket)) == 0) {
        e.fill = 0;
    }
    e.config = config;
    const uint64_t perNs = uint64_t(EM::REFRESH.get(config)) * 8;
    if (perNs != 0 && e.fill != 0) {
        // Drained when elapsed x perNs reaches the fill (elapsed >= ceil(fill / perNs)), with
        // no division; a product past 64 bits drains it too.
        uint64_t drained = 0;
        const bool past = __builtin_mul_overflow(now - e.last, perNs, &drained);
        e.fill = past || drained >= e.fill ? 0 : e.fill - drained;
    }
    e.last = now;
    return e.fill < meterSize(config);
}

void QosStage::showBucket(SbusBlocks &b, int port, const Egress &e) {
    namespace EB = L::reg::EGRMETERINGBUCKET;
    const uint64_t bits = (e.fill + kBitUnits - 1) / kBitUnits;
    const bool inProfile = e.fill < meterSize(e.config);
    const uint32_t v = EB::BUCKET.put(uint32_t(std::min<uint64_t>(bits, EB::BUCKET.mask()))) |
                       EB::IN_PROFILE_FLAG.put(inProfile ? 1u : 0u);
    findRegs(b);
    if (SbusBlocks::Instance *r = regs_[size_t(port)].egrBucket; r != nullptr) {
        SbusBlocks::setValue(*r, v);
    }
}

void QosStage::queueSettings(SbusBlocks &b, int port, uint32_t pri, uint32_t *queue,
                             uint32_t *meter) {
    if (port <= 0 || port >= 64) return;
    findRegs(b);
    const PortRegs &r = regs_[size_t(port)];
    *queue = reg(r.cosSel) >> (3 * (pri & 7)) & 7u;
    *meter = reg(r.egrMeter);
}

bool QosStage::enqueue(int port, uint32_t pri, const std::vector<uint8_t> &frame, uint32_t queue,
                       uint32_t config, int source, FrameTime *t) {
    if (port <= 0 || port >= 64) return true;
    const Addresses &a = addr_[size_t(port)];
    const uint32_t q = queue & 7u;
    std::lock_guard<std::mutex> g(m_);
    PortState &ps = ports_[size_t(port)];
    applyFlush(port, ps);
    Egress &e = ps.egress;
    ++ps.queued[q];
    if (e.waiting == 0 && !holdEgress_[size_t(port)]) {
        if (EM::THD_SEL.get(config) == 0) return true;
        FrameTime own;
        const uint64_t now = (t != nullptr ? *t : own).now();
        // The bucket's register read and written back with the bus taken once.
        const bool passes = sbus_.withBus([&](SbusBlocks &b) {
            const bool pass = meterPasses(b, port, e, config, now);
            if (pass) e.fill += frame.size() * 8 * kBitUnits;
            showBucket(b, port, e);
            return pass;
        });
        if (passes) return true;
    }
    const uint32_t limit = L::reg::HOLCOSPKTSETLIMIT::PKTSETLIMIT.get(reg(a.holLimit[q]));
    const uint32_t bit = 1u << q;
    if (e.queues[q].size() >= limit) {
        atLimit_[size_t(port)] |= bit;
        ++ps.dropped[q];
        return false;
    }
    e.queues[q].push_back({frame, pri, source});
    ++e.waiting;
    held_[size_t(port)] |= bit;
    cells_[size_t(port)][q] += cellsOf(frame);
    if (e.queues[q].size() >= limit) atLimit_[size_t(port)] |= bit;
    ibpCount(source, frame.size(), +1);
    return false;
}

int QosStage::pick(int port, Egress &e, uint32_t arb) {
    if (arb == kStrict) {
        for (int q = 7; q >= 0; --q) {
            if (!e.queues[size_t(q)].empty()) return q;
        }
        return -1;
    }
    const Addresses &a = addr_[size_t(port)];
    auto next = [&] {
        e.turnOpen = false;
        e.current = (e.current + 7) % 8;
    };
    // Every queue that waits gets a turn within 8 steps; a DRR turn adds at least 2 KB, so a
    // head frame of up to 16 KB fits within 8 of its turns.
    for (int step = 0; step < 8 * 9; ++step) {
        const size_t q = size_t(e.current);
        if (e.queues[q].empty()) {
            e.deficit[q] = 0;
            next();
            continue;
        }
        const uint32_t weight =
            arb == kRoundRobin
                ? 1u
                : std::max<uint32_t>(1u, L::reg::WRRWEIGHT_COS::WEIGHT.get(reg(a.weight[q])));
        if (arb == kDrr) {
            if (!e.turnOpen) {
                e.deficit[q] += weight * kQuantaBytes[ARB::MTU_QUANTA_SELECT.get(reg(a.arb))];
                e.turnOpen = true;
            }
            if (e.queues[q].front().frame.size() <= e.deficit[q]) return int(q);
            next();
            continue;
        }
        if (!e.turnOpen) {
            e.credit = weight;
            e.turnOpen = true;
        }
        return int(q);
    }
    return -1;
}

// After queue q sent a frame of `len` bytes: the turn goes on or passes.
void QosStage::served(Egress &e, int q, uint32_t arb, size_t len) {
    if (arb == kStrict) return;
    const size_t at = size_t(q);
    bool over = e.queues[at].empty();
    if (arb == kDrr) {
        e.deficit[at] = over ? 0 : e.deficit[at] - len;
    } else {
        over = over || --e.credit == 0;
    }
    if (over) {
        e.turnOpen = false;
        e.current = (e.current + 7) % 8;
    }
}

void QosStage::releaseAt(int port, Egress &e, uint64_t now) {
    uint64_t at = now + kRecheck;
    const uint64_t perNs = uint64_t(EM::REFRESH.get(e.config)) * 8;
    const uint64_t size = meterSize(e.config);
    if (perNs != 0 && e.fill >= size) at = std::min(at, now + (e.fill - size) / perNs + 1);
    host::deviceEventAt(&e, at, [this, port] {
        if (release_) release_(port);
    });
}

std::vector<QosStage::Departure> QosStage::due(int port) {
    std::vector<Departure> out;
    if (port <= 0 || port >= 64) return out;
    const Addresses &a = addr_[size_t(port)];
    const uint32_t config = reg(a.egrMeter);
    const uint32_t arb = ARB::COSARB.get(reg(a.arb));
    std::lock_guard<std::mutex> g(m_);
    applyFlush(port, ports_[size_t(port)]);
    Egress &e = ports_[size_t(port)].egress;
    if (e.waiting == 0) return out;
    const uint64_t now = host::targetNanos();
    if (holdEgress_[size_t(port)]) {
        releaseAt(port, e, now);
        return out;
    }
    const bool metered = EM::THD_SEL.get(config) != 0;
    // The bucket as the register shows it once, then as the frames fill it.
    bool passes = !metered || sbus_.withBus([&](SbusBlocks &b) {
        return meterPasses(b, port, e, config, now);
    });
    while (e.waiting != 0 && passes) {
        const int q = pick(port, e, arb);
        if (q < 0) break;
        std::deque<Waiting> &queue = e.queues[size_t(q)];
        ibpCount(queue.front().source, queue.front().frame.size(), -1);
        out.push_back({std::move(queue.front().frame), queue.front().pri});
        queue.pop_front();
        --e.waiting;
        std::atomic<uint32_t> &cells = cells_[size_t(port)][size_t(q)];
        cells = cells - std::min(cells.load(), cellsOf(out.back().frame));
        if (queue.empty()) {
            held_[size_t(port)] &= ~(1u << q);
            cells = 0;
        }
        if (metered) e.fill += out.back().frame.size() * 8 * kBitUnits;
        served(e, q, arb, out.back().frame.size());
        passes = !metered || e.fill < meterSize(config);
    }
    if (metered) {
        sbus_.withBus([&](SbusBlocks &b) {
            showBucket(b, port, e);
            return 0;
        });
    }
    if (e.waiting != 0) {
        releaseAt(port, e, now);
    } else {
        e.current = 7;  // an idle port's next round starts again at queue 7
        e.turnOpen = false;
    }
    return out;
}

}  // namespace chip
