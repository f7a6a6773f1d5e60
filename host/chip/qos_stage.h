// The class-of-service stages of the chip's pipeline, all on the register and table storage
// behind the S-bus:
// - queue choice: a frame's internal priority (its tag's, else the port stage's) picks the
//   egress queue through the egress port's COS_SEL.COSn; frames to the CPU take their receive
//   class from CPU_COS_SEL, exception copies the class CPU_PRIORITY_SEL gives the priority of
//   their reason (CPU_CONTROL_2, CPU_CONTROL_3);
// - storm control per ingress port and flooding class (broadcast, multicast, DLF: a unicast
//   destination the L2 table does not know): with ENABLE at most THRESHOLD frames pass in each
//   one-second window of target time, opened by the class's first frame; the byte meters
//   (SC_BYTE_METER_CONFIG, FP_SC_*_METER_TABLE) are token buckets of REFRESHCOUNT x 64 kbit/s
//   holding the BUCKETSIZE code's kbits; excess frames drop, counted;
// - the ingress back-pressure meter (BKPMETERINGCONFIG, REFRESHCOUNT x 64 kbit/s, emptied at
//   the rate): past the pause level of PAUSE_THD the port sends one PAUSE frame (quanta 0xFFFF)
//   to its far end, below the resume level one with quanta 0, past the discard level with
//   BKPDISCARD_EN frames drop;
// - ingress back-pressure (IBP): the frames an ingress port has waiting in egress queues count
//   against it in IBPPKTCOUNT and IBPCELLCOUNT (cells of 128 bytes); once a count passes its
//   IBPPKTSETLIMIT or IBPCELLSETLIMIT the port is in back-pressure (its bit of IBPBKPSTATUS/_HI)
//   and sends one PAUSE frame (quanta 0xFFFF) when its active MAC sends pause in full duplex;
//   once both counts are at most their resume level (by the limit's RESETLIMITSEL: 3/4, 1/2,
//   1/4 or 1/8 of it, a choice of the model) it leaves back-pressure with a PAUSE of quanta 0.
//   The PAUSE comes from the MAC's pause source address. IBPDISCARDSETLIMIT discards nothing;
// - sampling: with SFLOW_ING_THRESHOLD.ENABLE (SFLOW_EGR_THRESHOLD of the egress port) a frame
//   is copied to the CPU when the sampler, seeded from SFLOW_ING_RAND_SEED (_EGR_), draws a
//   16-bit value below THRESHOLD;
// - controls that act: CPU_CONTROL_1 UUCAST_TOCPU and UMC_TOCPU (a copy of an unknown unicast or
//   multicast), PROTOCOL_PKT_CONTROL's ARP and DHCP fields, IGMP_MLD_PKT_CONTROL's IGMP fields,
//   DOS_CONTROL.MACSA_EQUALS_MACDA_DROP;
// - the egress queues (qos_sched.cpp): with the port's egress meter on (EGRMETERINGCONFIG.THD_SEL
//   not 0) a frame leaves while the meter's bucket, filled by each frame's bits (FCS included)
//   and emptied at REFRESH x 64 kbit/s, holds less than THD_SEL's kbits; the others wait in their
//   queue, at most HOLCOSPKTSETLIMIT.PKTSETLIMIT frames each (further frames drop, counted), and
//   leave on target time in the order of XQCOSARBSEL.COSARB. Without the meter and with nothing
//   waiting a frame leaves at once.
// Every port counts the frames of each egress queue, the frames dropped and those waiting
// ("port N queues"), and keeps the memory manager's status bits that host/chip/mmu_status.h
// shows: the queues that hold frames, those that reached their HOLCOSPKTSETLIMIT and whether the
// back-pressure meter discarded a frame of the port (the last two kept until cleared).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;

// The Zedovira family's bucket sizes in kbits by 4-bit code (PAUSE_THD, THD_SEL).
inline constexpr uint32_t kFbBucketKbits[16] = {0,    32,   65,    131,   262,   524,    1048, 2097,
                                                4194, 8388, 16777, 33554, 67108, 134217, 0,    0};

class QosStage {
  public:
    explicit QosStage(SchanEngine &sbus);

    // Target time as one frame's stages see it: read once, at the first meter that asks, and the
    // same for the frame's other meters (ingress and egress), so that a frame reads the clock
    // at most once.
    class FrameTime {
      public:
        uint64_t now();

      private:
        uint64_t at_ = 0;
        bool read_ = false;
    };

    // What the ingress stages made of a frame.
    struct Verdict {
        bool drop = false;     // nothing forwarded
        bool cpuCopy = false;  // an exception copy to the CPU
        int cpuClass = 0;      // its receive class
        bool pause = false;    // a PAUSE frame to the ingress port's far end
        uint16_t pauseQuanta = 0;
    };
    // A frame (with its FCS) of front port `port` at priority `pri`; `unknown` when the L2 table
    // had no entry for its destination.
    // With the bus held, as for egress and cpuClass. `t`: the frame's time (null: its own).
    Verdict ingress(SbusBlocks &b, int port, const std::vector<uint8_t> &frame, uint32_t pri,
                    bool unknown, FrameTime *t = nullptr);
    // A frame for front port `port` at priority `pri`, counted in its egress queue: true when it
    // leaves now (no egress meter or one that lets it pass, and nothing waits); otherwise it
    // waits in its queue or drops, and due() gives what leaves.
    // `queue` and `meter` are what queueSettings read for the port and priority.
    // `source` is the front port the frame entered by (-1 for the CPU's frames): a frame that
    // waits counts against its ingress back-pressure. `t` as for ingress.
    bool enqueue(int port, uint32_t pri, const std::vector<uint8_t> &frame, uint32_t queue,
                 uint32_t meter, int source = -1, FrameTime *t = nullptr);
    // With the bus held: COS_SEL's queue of priority `pri` on the port, and its
    // EGRMETERINGCONFIG.
    void queueSettings(SbusBlocks &b, int port, uint32_t pri, uint32_t *queue, uint32_t *meter);
    struct Departure {
        std::vector<uint8_t> frame;
        uint32_t pri;
    };
    // The waiting frames of `port` that leave now, in the scheduler's order; the release of the
    // rest is set on target time.
    std::vector<Departure> due(int port);
    // What the pipeline runs when a port's waiting frames fall due (it calls due()).
    void setRelease(std::function<void(int)> release) { release_ = std::move(release); }
    // A frame leaving front port `port`: *sample set when the egress sampler copies it to the
    // CPU (class in *cpuClass).
    void egress(SbusBlocks &b, int port, bool *sample, int *cpuClass);
    // The receive class of a frame forwarded to the CPU at priority `pri`.
    int cpuClass(SbusBlocks &b, uint32_t pri);

    // The PAUSE frames ingress back-pressure asks for since the last call: the port that sends
    // each and its quanta, in order.
    struct IbpPause {
        int port;
        uint16_t quanta;
    };
    std::vector<IbpPause> takeIbpPauses();

    // A PAUSE frame to the reserved multicast address, from `source` (null: the chip's MAC
    // address).
    static std::vector<uint8_t> pauseFrame(uint16_t quanta, const uint8_t *source = nullptr);

    // "port N queues": per queue the frames counted, dropped and waiting.
    std::string queueView(int port);
    void reset();

    // The status bits of front port `port` (0 outside the chip), by queue bit: the queues that
    // hold waiting frames now, and those that reached their limit since they were last cleared;
    // whether the port's back-pressure meter discarded a frame since then.
    uint32_t heldQueues(int port) const;
    uint32_t limitQueues(int port) const;
    bool discarded(int port) const;
    void clearLimitQueues(int port, uint32_t queues);
    void clearDiscarded(int port);
    // The cells (128 bytes each) of the frames waiting in queue `q` of the port.
    uint32_t waitingCells(int port, int q) const;
    // The port's waiting frames dropped (GE_EGR_PKT_DROP_CTL.FLUSH): at once for the counts
    // above, from the queues at their next look.
    void flush(int port);
    // A port whose egress sends nothing (as to a far end that never takes a frame): its frames
    // wait in their queues, and leave at the next look once the hold ends.
    void holdEgress(int port, bool held);

  private:
    uint32_t reg(uint32_t addr);
    static uint32_t reg(SbusBlocks &b, uint32_t addr);
    using Reg = const SbusBlocks::Instance *;
    static uint32_t reg(Reg r) { return r != nullptr ? r->value : 0u; }
    bool storm(SbusBlocks &b, int port, int cls, size_t len, FrameTime &t);
    bool backPressure(int port, size_t len, Verdict *v, FrameTime &t);
    bool sampled(Reg seedReg, uint32_t thresholdWord, uint32_t *state, uint32_t *seed);
    int exceptionClass(Reg r, uint32_t field);

    // A port's egress queues, meter and scheduler (qos_sched.cpp).
    struct Waiting {
        std::vector<uint8_t> frame;
        uint32_t pri;
        int source;  // the ingress port it counts against, or -1
    };
    // A frame of `len` bytes from `source` starts (+1) or stops (-1) waiting: its ingress
    // back-pressure counts and state follow. With m_ held.
    void ibpCount(int source, size_t len, int dir);
    struct Egress {
        std::array<std::deque<Waiting>, 8> queues;
        size_t waiting = 0;
        uint32_t config = 0;  // EGRMETERINGCONFIG as the meter last saw it
        uint64_t fill = 0;    // the meter's bucket in bits x 125,000 (a bit of REFRESH 1 drains
                              // in 125,000 x 8 ns)
        uint64_t last = 0;    // target time of the last drain
        int current = 7;      // the round robins: the queue whose turn it is
        bool turnOpen = false;
        uint32_t credit = 0;                // frames left in the turn (RR, WRR)
        std::array<uint64_t, 8> deficit{};  // DRR: bytes each queue may still send
    };
    // With the bus held.
    bool meterPasses(SbusBlocks &b, int port, Egress &e, uint32_t config, uint64_t now);
    void showBucket(SbusBlocks &b, int port, const Egress &e);
    int pick(int port, Egress &e, uint32_t arb);
    void served(Egress &e, int q, uint32_t arb, size_t len);
    void releaseAt(int port, Egress &e, uint64_t now);

    struct Window {
        uint64_t start = 0;
        uint32_t count = 0;
        bool open = false;
    };
    struct Bucket {
        uint64_t last = 0;
        double bits = 0;  // fill of the bucket
        bool paused = false;
    };
    struct PortState {
        std::array<Window, 3> windows;
        std::array<Bucket, 3> meters;
        Bucket bkp;
        std::array<uint64_t, 8> queued{};
        std::array<uint64_t, 8> dropped{};
        uint64_t ingressDrops = 0;
        uint32_t ibpPkts = 0, ibpCells = 0;  // what the port's frames hold in the egress queues
        bool ibpOn = false;                  // in ingress back-pressure
        Egress egress;
    };
    // S-bus addresses by port (and queue), found once.
    struct Addresses {
        uint32_t cosSel, egrMeter, egrBucket, arb, egrSample;
        std::array<uint32_t, 8> holLimit, weight;
        std::array<uint32_t, 3> storm, meterTable;
        uint32_t meterConfig, bkp, protocol, igmp, ingSample;
        uint32_t ibpPktLimit, ibpCellLimit, ibpPktCount, ibpCellCount;
    };
    // The chip-wide registers of the ingress stages.
    struct Globals {
        uint32_t dos, cpu1, cpu2, cpu3, prioritySel, cpuCosSel, ingSeed, egrSeed;
        std::array<uint32_t, 2> ibpStatus;  // IBPBKPSTATUS, _HI
    };
    Globals global_;
    // The registers every frame reads, as handles into the blocks' instances (which never move):
    // found with the bus held at the first frame, and again once registers were added (a test
    // chip's), so that a read through one is the read by address.
    struct PortRegs {
        Reg cosSel, egrMeter, egrSample, meterConfig, bkp, protocol, igmp, ingSample;
        std::array<Reg, 3> storm;
        SbusBlocks::Instance *egrBucket;  // read and written by the egress meter
    };
    struct GlobalRegs {
        Reg dos, cpu1, cpu2, cpu3, prioritySel, cpuCosSel, ingSeed, egrSeed;
    };
    std::array<PortRegs, 64> regs_{};
    GlobalRegs globalRegs_{};
    size_t regsFound_ = 0;  // the blocks' register count when they were found; 0: not yet
    void findRegs(SbusBlocks &b) {
        if (regsFound_ != b.registerCount()) findRegsAgain(b);
    }
    void findRegsAgain(SbusBlocks &b);
    SchanEngine &sbus_;
    std::array<Addresses, 64> addr_;
    std::function<void(int)> release_;
    std::mutex m_;
    std::array<PortState, 64> ports_;
    // Read without m_: the S-bus serves them under its own lock.
    std::array<std::atomic<uint32_t>, 64> held_{}, atLimit_{};
    std::array<std::atomic<bool>, 64> discarded_{}, flush_{}, holdEgress_{};
    std::array<std::array<std::atomic<uint32_t>, 8>, 64> cells_{};
    void applyFlush(int port, PortState &ps);  // with m_ held
    std::vector<IbpPause> ibpPauses_;
    uint32_t ingSeed_ = 0, ingState_ = 0, egrSeed_ = 0, egrState_ = 0;
};

}  // namespace chip
