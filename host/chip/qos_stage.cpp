// The class-of-service stages of the chip's pipeline.
#include "host/chip/qos_stage.h"

#include <algorithm>

#include "host/board/ports.h"
#include "host/chip/chip_layout.h"
#include "host/chip/sbus.h"
#include "host/chip/schan.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;

constexpr uint64_t kSecond = 1000000000ull;
// These values index the three arrays below and PortState's windows and meters, so their order
// must match in all of them.
constexpr int kBcast = 0, kMcast = 1, kDlf = 2;
const char *const kStormRegs[3] = {"BCAST_STORM_CONTROL", "MCAST_STORM_CONTROL",
                                   "DLFBC_STORM_CONTROL"};
const char *const kMeterTables[3] = {"FP_SC_BCAST_METER_TABLE", "FP_SC_MCAST_METER_TABLE",
                                     "FP_SC_DLF_METER_TABLE"};
// SC_BYTE_METER_CONFIG's enable of each class: BCAST bit 2, MCAST bit 1, DLFBC bit 0.
constexpr uint32_t kMeterEnable[3] = {4, 2, 1};
// The byte meters' bucket sizes in kbits by code.
constexpr uint32_t kMeterKbits[16] = {32,   65,    131,   262,   524,    1048, 2097, 4194,
                                      8388, 16777, 33554, 67108, 134217, 0,    0,    0};
const uint8_t kPauseDa[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x01};
const uint8_t kChipMac[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x01};

// Reads six bytes unchecked; ingress() calls it only after refusing frames under 14 bytes.
bool isBroadcast(const std::vector<uint8_t> &f) {
    return std::all_of(f.begin(), f.begin() + 6, [](uint8_t b) { return b == 0xff; });
}

// Reading past the end gives 0, which equals none of the types, ports or ARP operations tested
// here, so a truncated frame falls through as unclassified.
uint16_t be16(const std::vector<uint8_t> &f, size_t at) {
    return at + 1 < f.size() ? uint16_t(f[at] << 8 | f[at + 1]) : 0;
}

// The payload after the addresses and any 802.1Q or outer tags: its type and offset.
size_t payloadOffset(const std::vector<uint8_t> &f, uint16_t *type) {
    size_t at = 12;
    *type = be16(f, at);
    // Each tag is four bytes, with the next type right behind it. An untagged frame returns 14;
    // one 0x8100 tag moves the type from 12 to 16 and returns 18. The size test ends the walk on a
    // frame that is nothing but tags.
    while ((*type == 0x8100 || *type == 0x9100) && at + 4 < f.size()) {
        at += 4;
        *type = be16(f, at);
    }
    return at + 2;
}

// The packet classes the protocol controls know.
enum class Proto { none, arpRequest, arpReply, dhcp, igmpQuery, igmpReport, igmpUnknown };

// Classifies by the first type after the tags: ARP by its operation, IPv4 by UDP destination port
// or IGMP message type. Each read is preceded by a length test, and a frame too short for its
// header is Proto::none, so no protocol control applies to it.
Proto protoOf(const std::vector<uint8_t> &f) {
    uint16_t type = 0;
    const size_t at = payloadOffset(f, &type);
    if (type == 0x0806 && at + 8 <= f.size()) {
        const uint16_t op = be16(f, at + 6);
        return op == 1 ? Proto::arpRequest : op == 2 ? Proto::arpReply : Proto::none;
    }
    if (type != 0x0800 || at + 20 > f.size()) return Proto::none;
    // The low nibble counts 32-bit words: a first byte of 0x45 gives 20 bytes, so the layer 4
    // header starts right after an IPv4 header without options.
    const size_t ihl = size_t(f[at] & 0xf) * 4;
    const uint8_t proto = f[at + 9];
    const size_t l4 = at + ihl;
    if (proto == 17 && l4 + 4 <= f.size()) {
        const uint16_t dport = be16(f, l4 + 2);
        // Ports 67 and 68 are the DHCP server and client, so both directions of the exchange match
        // on the destination alone.
        return dport == 67 || dport == 68 ? Proto::dhcp : Proto::none;
    }
    if (proto == 2 && l4 < f.size()) {
        switch (f[l4]) {
            case 0x11:
                return Proto::igmpQuery;
            // Version 1, 2 and 3 membership reports and the version 2 leave (0x17) share one
            // control, the REP_LEAVE fields.
            case 0x12:
            case 0x16:
            case 0x17:
            case 0x22:
                return Proto::igmpReport;
            default:
                return Proto::igmpUnknown;
        }
    }
    return Proto::none;
}

}  // namespace

// Resolves the register and table names to addresses once for all 64 ports, so that no frame pays
// for a lookup by name. Handles to the instances come later, in findRegsAgain(), since those need
// the bus held.
QosStage::QosStage(SchanEngine &sbus) : sbus_(sbus) {
    for (int p = 0; p < 64; ++p) {
        Addresses &a = addr_[size_t(p)];
        a.cosSel = SbusBlocks::registerAddress("COS_SEL", p);
        a.egrMeter = SbusBlocks::registerAddress("EGRMETERINGCONFIG", p);
        a.egrBucket = SbusBlocks::registerAddress("EGRMETERINGBUCKET", p);
        a.arb = SbusBlocks::registerAddress("XQCOSARBSEL", p);
        a.egrSample = SbusBlocks::registerAddress("SFLOW_EGR_THRESHOLD", p);
        for (int q = 0; q < 8; ++q) {
            a.holLimit[size_t(q)] = SbusBlocks::registerAddress("HOLCOSPKTSETLIMIT", p, q);
            a.weight[size_t(q)] = SbusBlocks::registerAddress("WRRWEIGHT_COS", p, q);
        }
        for (size_t c = 0; c < 3; ++c) {
            a.storm[c] = SbusBlocks::registerAddress(kStormRegs[c], p);
            a.meterTable[c] = SbusBlocks::tableAddress(kMeterTables[c], p);
        }
        a.meterConfig = SbusBlocks::registerAddress("SC_BYTE_METER_CONFIG", p);
        a.bkp = SbusBlocks::registerAddress("BKPMETERINGCONFIG", p);
        a.protocol = SbusBlocks::registerAddress("PROTOCOL_PKT_CONTROL", p);
        a.igmp = SbusBlocks::registerAddress("IGMP_MLD_PKT_CONTROL", p);
        a.ingSample = SbusBlocks::registerAddress("SFLOW_ING_THRESHOLD", p);
        a.ibpPktLimit = SbusBlocks::registerAddress("IBPPKTSETLIMIT", p);
        a.ibpCellLimit = SbusBlocks::registerAddress("IBPCELLSETLIMIT", p);
        a.ibpPktCount = SbusBlocks::registerAddress("IBPPKTCOUNT", p);
        a.ibpCellCount = SbusBlocks::registerAddress("IBPCELLCOUNT", p);
    }
    global_.dos = SbusBlocks::registerAddress("DOS_CONTROL", 0);
    global_.cpu1 = SbusBlocks::registerAddress("CPU_CONTROL_1", 0);
    global_.cpu2 = SbusBlocks::registerAddress("CPU_CONTROL_2", 0);
    global_.cpu3 = SbusBlocks::registerAddress("CPU_CONTROL_3", 0);
    global_.prioritySel = SbusBlocks::registerAddress("CPU_PRIORITY_SEL", 0);
    global_.cpuCosSel = SbusBlocks::registerAddress("CPU_COS_SEL", 0);
    global_.ingSeed = SbusBlocks::registerAddress("SFLOW_ING_RAND_SEED", 0);
    global_.egrSeed = SbusBlocks::registerAddress("SFLOW_EGR_RAND_SEED", 0);
    // One bit per port in two 32-bit words: ports 0 to 31 in the first, 32 to 63 in the second.
    // ibpCount() relies on this order.
    global_.ibpStatus = {SbusBlocks::registerAddress("IBPBKPSTATUS", 0),
                         SbusBlocks::registerAddress("IBPBKPSTATUS_HI", 0)};
}

// The flag, not a zero in at_, marks the time as read, so a clock that stands at 0 is still read
// only once.
uint64_t QosStage::FrameTime::now() {
    if (!read_) {
        at_ = host::targetNanos();
        read_ = true;
    }
    return at_;
}

// Refreshes every handle that the per-frame paths use. A handle may be null, and reg(Reg) then
// reads 0, which leaves the control it belongs to off.
void QosStage::findRegsAgain(SbusBlocks &b) {
    for (size_t p = 0; p < regs_.size(); ++p) {
        const Addresses &a = addr_[p];
        PortRegs &r = regs_[p];
        r.cosSel = b.registerAt(a.cosSel);
        r.egrMeter = b.registerAt(a.egrMeter);
        r.egrSample = b.registerAt(a.egrSample);
        r.meterConfig = b.registerAt(a.meterConfig);
        r.bkp = b.registerAt(a.bkp);
        r.protocol = b.registerAt(a.protocol);
        r.igmp = b.registerAt(a.igmp);
        r.ingSample = b.registerAt(a.ingSample);
        for (size_t c = 0; c < 3; ++c) r.storm[c] = b.registerAt(a.storm[c]);
        r.egrBucket = b.registerAt(a.egrBucket);
    }
    GlobalRegs &g = globalRegs_;
    g.dos = b.registerAt(global_.dos);
    g.cpu1 = b.registerAt(global_.cpu1);
    g.cpu2 = b.registerAt(global_.cpu2);
    g.cpu3 = b.registerAt(global_.cpu3);
    g.prioritySel = b.registerAt(global_.prioritySel);
    g.cpuCosSel = b.registerAt(global_.cpuCosSel);
    g.ingSeed = b.registerAt(global_.ingSeed);
    g.egrSeed = b.registerAt(global_.egrSeed);
    // Recorded last, as the key findRegs() compares: while the register count stays the same,
    // later frames skip this whole walk.
    regsFound_ = b.registerCount();
}

// Enters the bus itself, unlike the overload below, which is for callers already given the blocks.
// In both a failed read counts as 0.
uint32_t QosStage::reg(uint32_t addr) {
    return sbus_.withBus([&](SbusBlocks &b) -> uint32_t {
        uint32_t v = 0;
        return b.registerValue(addr, &v) ? v : 0u;
    });
}

uint32_t QosStage::reg(SbusBlocks &b, uint32_t addr) {
    uint32_t v = 0;
    return b.registerValue(addr, &v) ? v : 0u;
}

// Clears the per-port state, the status mirrors and the pending PAUSE requests together, so no
// count outlives the frames it stood for. The addresses, register handles and release callback
// stay valid and are kept.
void QosStage::reset() {
    std::lock_guard<std::mutex> g(m_);
    ports_ = {};
    for (int p = 0; p < 64; ++p) {
        held_[size_t(p)] = 0;
        atLimit_[size_t(p)] = 0;
        discarded_[size_t(p)] = false;
        flush_[size_t(p)] = false;
        holdEgress_[size_t(p)] = false;
        for (auto &c : cells_[size_t(p)]) c = 0;
    }
    ibpPauses_.clear();
    ingSeed_ = ingState_ = egrSeed_ = egrState_ = 0;  // the next draw seeds anew
}

int QosStage::cpuClass(SbusBlocks &b, uint32_t pri) {
    findRegs(b);
    // Three bits per priority: priority 2 reads bits 6 to 8, so a register of 0x140 gives class 5.
    // The mask keeps the shift at 21 or less.
    return int(reg(globalRegs_.cpuCosSel) >> (3 * (pri & 7)) & 7u);
}

// Two lookups: the 4-bit field at `bp` of the reason's register gives a priority, and that
// priority picks a 4-bit slot of CPU_PRIORITY_SEL, of which the low three bits are the class. A
// field of 3 with a selector of 0x5000 gives class 5. findRegs() must have run first.
int QosStage::exceptionClass(Reg r, uint32_t bp) {
    const uint32_t prio = reg(r) >> bp & 0xfu;
    return int(reg(globalRegs_.prioritySel) >> (4 * (prio & 7)) & 7u);
}

// One class's storm control and byte meter at ingress; false drops the frame.
bool QosStage::storm(SbusBlocks &b, int port, int cls, size_t len, FrameTime &t) {
    PortState &ps = ports_[size_t(port)];
    const Addresses &a = addr_[size_t(port)];
    const uint32_t sc = reg(regs_[size_t(port)].storm[size_t(cls)]);
    const uint32_t meters = reg(regs_[size_t(port)].meterConfig);
    // The clock only for a control or meter that is on.
    if (!L::reg::BCAST_STORM_CONTROL::ENABLE.get(sc) && !(meters & kMeterEnable[cls])) return true;
    // One reading serves both the window and the meter below, and any later meter that shares the
    // FrameTime.
    const uint64_t now = t.now();
    if (L::reg::BCAST_STORM_CONTROL::ENABLE.get(sc)) {
        Window &w = ps.windows[size_t(cls)];
        // The window starts at the frame that opens it, not on whole seconds. `open` is needed
        // because 0 is also a possible start time.
        if (!w.open || now - w.start >= kSecond) {
            w = {now, 0, true};
        }
        // Tested before counting: with THRESHOLD 2 the frames that find 0 and 1 pass and the third
        // drops until the second is over. THRESHOLD 0 drops all of the class. A frame counted here
        // stays counted even if the byte meter then refuses it.
        if (w.count >= L::reg::BCAST_STORM_CONTROL::THRESHOLD.get(sc)) return false;
        ++w.count;
    }
    if (meters & kMeterEnable[cls]) {
        uint32_t e[2] = {};
        b.tableEntry(a.meterTable[size_t(cls)], e, 2);
        namespace T = L::mem::FP_SC_BCAST_METER_TABLE;
        // The two words are joined first so that a field can be cut out wherever it lies, even
        // across the word boundary.
        const uint64_t two = e[0] | uint64_t(e[1]) << 32;
        // For example, REFRESHCOUNT 10 is 640,000 bits a second and size code 0 is 32,000 bits.
        // Two 1500-byte frames of 12,000 bits pass back to back and leave 8,000; a third must wait
        // 6.25 ms for the missing 4,000.
        const double rate = double((two >> T::REFRESHCOUNT.bp) & 0x7ffff) * 64000.0;
        const double size = double(kMeterKbits[(two >> T::BUCKETSIZE.bp) & 0xf]) * 1000.0;
        Bucket &bk = ps.meters[size_t(cls)];
        // A token bucket: full at first, refilled at the rate, a frame takes its bits.
        if (bk.last == 0) bk.bits = size;
        bk.bits = std::min(size, bk.bits + rate * double(now - bk.last) / double(kSecond));
        // Moved on even when the frame is then refused: the refill is already in `bits`, and
        // leaving the old time would credit it twice.
        bk.last = now;
        const double bits = double(len) * 8.0;
        // A refused frame takes nothing, so a smaller one right after it may still pass.
        if (bk.bits < bits) return false;
        bk.bits -= bits;
    }
    return true;
}

// The back-pressure meter fills with each frame and empties at its rate; false drops the frame.
bool QosStage::backPressure(int port, size_t len, Verdict *v, FrameTime &t) {
    const uint32_t c = reg(regs_[size_t(port)].bkp);
    namespace B = L::reg::BKPMETERINGCONFIG;
    const uint32_t pauseCode = B::PAUSE_THD.get(c);
    // Code 0 turns the meter off, and is answered before the clock is read.
    if (pauseCode == 0) return true;
    const uint64_t now = t.now();
    Bucket &bk = ports_[size_t(port)].bkp;
    const double rate = double(B::REFRESHCOUNT.get(c)) * 64000.0;
    // Drains for the time since the last frame, down to empty at most. On the first frame the
    // bucket is already empty, so the long interval since 0 does no harm.
    bk.bits = std::max(0.0, bk.bits - rate * double(now - bk.last) / double(kSecond));
    bk.last = now;
    const double pause = double(kFbBucketKbits[pauseCode]) * 1000.0;
    static const double kDiscard[4] = {7.0 / 4, 3.0 / 2, 5.0 / 4, 9.0 / 8};
    static const double kResume[4] = {3.0 / 4, 1.0 / 2, 1.0 / 4, 1.0 / 8};
    // Both levels are fractions of the pause level. PAUSE_THD 1 is 32,000 bits; selector 0 then
    // discards above 56,000 and resumes below 24,000.
    const double discard = pause * kDiscard[B::DISCARD_THD.get(c)];
    const double resume = pause * kResume[B::RESUME_THD.get(c)];
    // Checked after the drain and before this frame is added. The meter has no timer, so the PAUSE
    // that ends the hold goes out only with the next frame that reaches it.
    if (bk.paused && bk.bits < resume) {
        bk.paused = false;
        v->pause = true;
        v->pauseQuanta = 0;
    }
    const double bits = double(len) * 8.0;
    // A discarded frame does not fill the bucket. A resume already noted in the verdict still
    // stands, because ingress() returns the verdict with its pause fields when it drops.
    if (B::BKPDISCARD_EN.get(c) && bk.bits + bits > discard) return false;
    bk.bits += bits;
    // `paused` limits this to one PAUSE per crossing. One frame can end a pause and start the
    // next: 23,000 bits are below the 24,000 resume level, and 12,000 more pass 32,000. The quanta
    // 0xffff then replace the 0, and a single PAUSE goes out.
    if (!bk.paused && bk.bits > pause) {
        bk.paused = true;
        v->pause = true;
        v->pauseQuanta = 0xffff;
    }
    return true;
}

void QosStage::ibpCount(int source, size_t len, int dir) {
    // The CPU's frames (-1) and port 0 carry no back-pressure account.
    if (source <= 0 || source >= 64) return;
    PortState &ps = ports_[size_t(source)];
    // Rounded up: 128 bytes take one cell, 129 take two. The same length must be given when the
    // frame stops waiting, or the cell count drifts.
    const uint32_t cells = uint32_t((len + 127) / 128);
    if (dir > 0) {
        ++ps.ibpPkts;
        ps.ibpCells += cells;
    } else {
        // Bounded at zero, since an unsigned count that went below would wrap to a huge value and
        // hold the port in back-pressure.
        ps.ibpPkts -= std::min(ps.ibpPkts, 1u);
        ps.ibpCells -= std::min(ps.ibpCells, cells);
    }
    const Addresses &a = addr_[size_t(source)];
    namespace P = L::reg::IBPPKTSETLIMIT;
    namespace C = L::reg::IBPCELLSETLIMIT;
    // The resume fractions in eighths: 3/4, 1/2, 1/4 and 1/8, by RESETLIMITSEL.
    static const uint32_t kResumeEighths[4] = {6, 4, 2, 1};
    sbus_.withBus([&](SbusBlocks &b) {
        b.setRegisterValue(a.ibpPktCount, ps.ibpPkts);
        b.setRegisterValue(a.ibpCellCount, ps.ibpCells);
        const uint32_t pl = reg(b, a.ibpPktLimit), cl = reg(b, a.ibpCellLimit);
        const uint32_t pkts = P::PKTSETLIMIT.get(pl), cellLimit = C::CELLSETLIMIT.get(cl);
        bool change = false;
        if (!ps.ibpOn) {
            // Either count above its limit is enough to enter, while leaving needs both at or
            // below their lower resume levels. The gap keeps a port near its limit from toggling
            // with each frame.
            change = ps.ibpPkts > pkts || ps.ibpCells > cellLimit;
        } else {
            const uint64_t pktResume = uint64_t(pkts) * kResumeEighths[P::RESETLIMITSEL.get(pl)];
            const uint64_t cellResume =
                uint64_t(cellLimit) * kResumeEighths[C::RESETLIMITSEL.get(cl)];
            // Comparing eighths avoids rounding: a limit of 10 at 3/4 resumes at 7 frames (56 <=
            // 60) but not at 8 (64). The 64-bit products cannot overflow.
            change =
                uint64_t(ps.ibpPkts) * 8 <= pktResume && uint64_t(ps.ibpCells) * 8 <= cellResume;
        }
        // The count registers are up to date by now; only a change of state queues a PAUSE and
        // touches the status bit.
        if (!change) return 0;
        ps.ibpOn = !ps.ibpOn;
        ibpPauses_.push_back({source, ps.ibpOn ? uint16_t(0xffff) : uint16_t(0)});
        // Port 37 is bit 5 of the second word. The word is read back and rewritten so that the
        // other ports' bits survive.
        const uint32_t status = global_.ibpStatus[size_t(source / 32)];
        const uint32_t bit = 1u << (source % 32);
        const uint32_t was = reg(b, status);
        b.setRegisterValue(status, ps.ibpOn ? was | bit : was & ~bit);
        return 0;
    });
}

// The swap hands over each request once and leaves the list empty. It takes m_ itself, so a caller
// must not hold it.
std::vector<QosStage::IbpPause> QosStage::takeIbpPauses() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<IbpPause> out;
    out.swap(ibpPauses_);
    return out;
}

// Advances *state in place, so both callers hold m_. A changed seed register restarts the
// sequence, as does the zero state that reset() leaves. While sampling is disabled nothing is
// drawn.
bool QosStage::sampled(Reg seedReg, uint32_t threshold, uint32_t *state, uint32_t *seed) {
    namespace S = L::reg::SFLOW_ING_THRESHOLD;
    if (!S::ENABLE.get(threshold)) return false;
    const uint32_t s = reg(seedReg);
    if (s != *seed || *state == 0) {
        *seed = s;
        *state = s ^ 0x5deece6u;
    }
    // A linear congruential draw of 16 bits.
    *state = *state * 1103515245u + 12345u;
    // THRESHOLD 0x4000 samples about a quarter of the frames, 0 none.
    return (*state >> 16 & 0xffffu) < S::THRESHOLD.get(threshold);
}

// Runs the stages in order: address check, storm control, back-pressure, CPU controls, sampler.
// The first three end the walk when they drop, so such a frame reaches no later meter, makes no
// CPU copy and draws no sample. A port outside 1 to 63 or a frame under 14 bytes passes with an
// empty verdict.
QosStage::Verdict QosStage::ingress(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                                    uint32_t pri, bool unknown, FrameTime *t) {
    Verdict v;
    if (port <= 0 || port >= 64 || frame.size() < 14) return v;
    FrameTime own;
    FrameTime &time = t != nullptr ? *t : own;
    findRegs(b);
    const PortRegs &r = regs_[size_t(port)];
    const GlobalRegs &gr = globalRegs_;
    std::lock_guard<std::mutex> g(m_);
    PortState &ps = ports_[size_t(port)];
    auto drop = [&] {
        v.drop = true;
        ++ps.ingressDrops;
        return v;
    };
    if ((reg(gr.dos) & L::reg::DOS_CONTROL::MACSA_EQUALS_MACDA_DROP.mask()) &&
        std::equal(frame.begin(), frame.begin() + 6, frame.begin() + 6)) {
        return drop();
    }
    const bool bcast = isBroadcast(frame), mcast = !bcast && (frame[0] & 1);
    // A group address is never DLF, even when `unknown` is set; a known unicast gets -1 and skips
    // storm control.
    const int cls = bcast ? kBcast : mcast ? kMcast : unknown ? kDlf : -1;
    if (cls >= 0 && !storm(b, port, cls, frame.size(), time)) return drop();
    if (!backPressure(port, frame.size(), &v, time)) {
        // Latched until clearDiscarded() or reset(), as a status bit that is read without m_.
        discarded_[size_t(port)] = true;
        return drop();
    }

    // Copies to the CPU and drops of the controls.
    namespace C1 = L::reg::CPU_CONTROL_1;
    namespace C2 = L::reg::CPU_CONTROL_2;
    namespace C3 = L::reg::CPU_CONTROL_3;
    const uint32_t c1 = reg(gr.cpu1);
    // There is one copy at most, and the last matching reason sets its class: the sampler
    // overrides a protocol control, which overrides an unknown destination.
    auto copy = [&](Reg reason, uint32_t bp) {
        v.cpuCopy = true;
        v.cpuClass = exceptionClass(reason, bp);
    };
    if (unknown && !mcast && !bcast && C1::UUCAST_TOCPU.get(c1)) {
        copy(gr.cpu2, C2::CPU_LKUPFAIL_PRIORITY.bp);
    }
    if (unknown && mcast && C1::UMC_TOCPU.get(c1)) copy(gr.cpu2, C2::CPU_LKUPFAIL_PRIORITY.bp);
    const Proto proto = protoOf(frame);
    if (proto != Proto::none) {
        namespace P = L::reg::PROTOCOL_PKT_CONTROL;
        namespace I = L::reg::IGMP_MLD_PKT_CONTROL;
        const uint32_t pc = reg(r.protocol);
        const uint32_t ic = reg(r.igmp);
        // Copying and dropping are independent, so a control with both set hands the frame to the
        // CPU alone.
        auto act = [&](bool toCpu, bool dropIt, Reg reason, uint32_t bp) {
            if (toCpu) copy(reason, bp);
            if (dropIt) v.drop = true;
        };
        switch (proto) {
            case Proto::arpRequest:
                act(P::ARP_REQUEST_TO_CPU.get(pc), P::ARP_REQUEST_DROP.get(pc), gr.cpu3,
                    C3::CPU_PROTO_ARP_PRIORITY.bp);
                break;
            case Proto::arpReply:
                act(P::ARP_REPLY_TO_CPU.get(pc), P::ARP_REPLY_DROP.get(pc), gr.cpu3,
                    C3::CPU_PROTO_ARP_PRIORITY.bp);
                break;
            case Proto::dhcp:
                act(P::DHCP_PKT_TO_CPU.get(pc), P::DHCP_PKT_DROP.get(pc), gr.cpu3,
                    C3::CPU_PROTO_DHCP_PRIORITY.bp);
                break;
            case Proto::igmpQuery:
                // Only forwarding action 1 drops; other values let the frame go on.
                act(I::IGMP_QUERY_TO_CPU.get(ic), I::IGMP_QUERY_FWD_ACTION.get(ic) == 1, gr.cpu3,
                    C3::CPU_PROTO_IGMP_PRIORITY.bp);
                break;
            case Proto::igmpReport:
                act(I::IGMP_REP_LEAVE_TO_CPU.get(ic), I::IGMP_REP_LEAVE_FWD_ACTION.get(ic) == 1,
                    gr.cpu3, C3::CPU_PROTO_IGMP_PRIORITY.bp);
                break;
            case Proto::igmpUnknown:
                act(I::IGMP_UNKNOWN_MSG_TO_CPU.get(ic), I::IGMP_UNKNOWN_MSG_FWD_ACTION.get(ic) == 1,
                    gr.cpu3, C3::CPU_PROTO_IGMP_PRIORITY.bp);
                break;
            default:
                break;
        }
    }
    // Drawn last, and also for a frame that a protocol control has just marked as dropped.
    if (sampled(gr.ingSeed, reg(r.ingSample), &ingState_, &ingSeed_)) {
        copy(gr.cpu2, C2::CPU_SFLOW_PRIORITY.bp);
    }
    (void)pri;
    return v;
}

void QosStage::egress(SbusBlocks &b, int port, bool *sample, int *cpuClass) {
    *sample = false;
    if (port <= 0 || port >= 64) return;
    findRegs(b);
    const uint32_t threshold = reg(regs_[size_t(port)].egrSample);
    namespace S = L::reg::SFLOW_ING_THRESHOLD;
    // Tested before the lock, so that a port without sampling does not contend for m_. *cpuClass
    // is written only when *sample becomes true.
    if (!S::ENABLE.get(threshold)) return;
    std::lock_guard<std::mutex> g(m_);
    if (sampled(globalRegs_.egrSeed, threshold, &egrState_, &egrSeed_)) {
        *sample = true;
        *cpuClass = exceptionClass(globalRegs_.cpu2, L::reg::CPU_CONTROL_2::CPU_SFLOW_PRIORITY.bp);
    }
}

std::vector<uint8_t> QosStage::pauseFrame(uint16_t quanta, const uint8_t *source) {
    std::vector<uint8_t> f(kPauseDa, kPauseDa + 6);
    if (source == nullptr) source = kChipMac;
    f.insert(f.end(), source, source + 6);
    // MAC control type 0x8808, opcode 1 for PAUSE, then the quanta with the high byte first.
    const uint8_t body[] = {0x88, 0x08, 0x00, 0x01, uint8_t(quanta >> 8), uint8_t(quanta)};
    f.insert(f.end(), body, body + sizeof(body));
    // Zero padding to 60 bytes, which the 4-byte FCS brings to the Ethernet minimum of 64.
    f.resize(60, 0);
    return board::withFcs(f);
}

uint32_t QosStage::heldQueues(int port) const {
    return port >= 0 && port < 64 ? held_[size_t(port)].load() : 0u;
}

uint32_t QosStage::limitQueues(int port) const {
    return port >= 0 && port < 64 ? atLimit_[size_t(port)].load() : 0u;
}

bool QosStage::discarded(int port) const {
    return port >= 0 && port < 64 && discarded_[size_t(port)].load();
}

void QosStage::clearLimitQueues(int port, uint32_t queues) {
    // An atomic and-assignment, so a limit bit set for another queue at the same moment is not
    // lost.
    if (port >= 0 && port < 64) atLimit_[size_t(port)] &= ~queues;
}

void QosStage::clearDiscarded(int port) {
    if (port >= 0 && port < 64) discarded_[size_t(port)] = false;
}

uint32_t QosStage::waitingCells(int port, int q) const {
    return port >= 0 && port < 64 && q >= 0 && q < 8 ? cells_[size_t(port)][size_t(q)].load() : 0u;
}

// Takes no lock and so leaves the queues alone: it raises a flag for applyFlush() and zeroes only
// the atomic mirrors that status reads see.
void QosStage::flush(int port) {
    if (port < 0 || port >= 64) return;
    flush_[size_t(port)] = true;
    held_[size_t(port)] = 0;
    for (auto &c : cells_[size_t(port)]) c = 0;
}

void QosStage::holdEgress(int port, bool held) {
    if (port >= 0 && port < 64) holdEgress_[size_t(port)] = held;
}

void QosStage::applyFlush(int port, PortState &ps) {
    // The exchange consumes the request, so one flush empties the queues once, and a request that
    // arrives during the work stays set for the next look.
    if (!flush_[size_t(port)].exchange(false)) return;
    Egress &e = ps.egress;
    for (size_t q = 0; q < 8; ++q) {
        ps.dropped[q] += e.queues[q].size();
        // The flushed frames no longer count against their ingress ports' back-pressure.
        for (const Waiting &w : e.queues[q]) ibpCount(w.source, w.frame.size(), -1);
        // Only after the loop above, which needs the frames' sizes and sources to give back their
        // back-pressure counts. That may itself queue a PAUSE of quanta 0.
        e.queues[q].clear();
        cells_[size_t(port)][q] = 0;
    }
    // Must equal the sum of the queue lengths, all zero now.
    e.waiting = 0;
    held_[size_t(port)] = 0;
}

std::string QosStage::queueView(int port) {
    std::lock_guard<std::mutex> g(m_);
    // The mask wraps the port into the array rather than refusing it: 64 shows port 0. The waiting
    // figure comes from the queues themselves, so a flush not yet applied still shows its frames
    // here.
    const PortState &ps = ports_[size_t(port) & 63];
    std::string out;
    for (int q = 0; q < 8; ++q) {
        out += "queue " + std::to_string(q) + " frames " + std::to_string(ps.queued[size_t(q)]) +
               " dropped " + std::to_string(ps.dropped[size_t(q)]) + " waiting " +
               std::to_string(ps.egress.queues[size_t(q)].size()) + "\n";
    }
    out += "ingress dropped " + std::to_string(ps.ingressDrops) + "\n";
    return out;
}

}  // namespace chip
