// The chip's packet pipeline: the ports' MAC receive (bad FCS dropped), the port stage, the VLAN
// and spanning-tree stages (host/chip/vlan_stage.h), the L2 stage, the class-of-service stages,
// and a flood within the VLAN to its other members with a far end (the CPU when the CPU port is
// one), each front port through the egress VLAN stage (membership, untagging, the outer tag) and
// the frame-size stage; an unknown group destination floods unless the VLAN's PFM is 2
// (broadcasts always flood). Each later stage passes frames unchanged until it is built ("port
// stages" lists them). Loopback (portLoopback) returns what a port sends to its own ingress, and
// the far end gets nothing. The MAC counters count as frames pass (countReceive, countTransmit):
// packets and bytes (with the FCS), unicast, multicast and broadcast, the size bins 64 to 9216,
// good packets, bad FCS, undersize (under 64 bytes) and fragments (the same with a bad FCS),
// oversize (longer than the block's GPORT_CNTMAXSIZE or the MAC's largest frame) and jabbers (the
// same with a bad FCS); RDISC counts a frame an ingress stage drops. The programmable counters
// RDBGC0-8 and TDBGC0-11 count the triggers their SELECT registers select (countDebug): RDISC (an
// ingress stage dropped the frame), RUC (unicast received and passed by the ingress stages), RPORTD
// (ingress port not forwarding), VLANDR (VLAN drop), TPKTD (dropped at egress), TVLAN (sent
// tagged); the others never count. Every counter wraps at its register's width. The port stage
// (portStage) reads the ingress port's PORT_TAB entry (the CPU's frames: IPORT_TABLE of the CPU
// port): a frame without an outer tag of its OUTER_TPID takes PORT_VID and, with
// MAP_TAG_PKT_PRIORITY, priority PORT_PRI (else 0); PORT_DIS_TAG and PORT_DIS_UNTAG drop tagged and
// untagged frames, DROP_BPDU frames to 01:80:C2:00:00:00, and MAC control frames (0x8808) without
// PASS_CONTROL_FRAMES. The frame-size stage sends no frame longer than the port's
// EGR_MTU_SIZE.MTU_SIZE - 4 (FCS included). CPU frames arrive tagged, with their FCS: an untagged
// frame gets the VLAN stage's VLAN and priority; the class-of-service stage passes frames on, so a
// frame's CPU class is its tag's priority. The link gate: the pipeline sends nothing to a front
// port outside EPC_LINK_BMAP/_HI (frames the CPU sends straight out of a port pass it by). The
// mirror stage, for a frame entering a port whose MIRROR_CONTROL.M_ENABLE is set: with the port's
// PORT_TAB MIRROR a copy as received goes to the destination of slot IM_MTP_INDEX; for each egress
// port whose bit is set in the port's EMIRROR_CONTROL/_HI a copy as that port transmits it (after
// the egress VLAN stage) goes to that of slot EM_MTP_INDEX (unicast) or NON_UC_EM_MTP_INDEX (other
// frames). A slot's destination is the PORT_TGID of its IM_MTP_INDEX or EM_MTP_INDEX entry; a trunk
// (PORT_TGID bit 6) sends to the first member, the MTP_DST_PORT of EGR_IM/EM_MTP_INDEX entry slot
// x 8. Copies leave the destination's far end and count there. After the L2 stage the
// field-processor stage (host/chip/field_stage.h) may change a front port's frame's destination,
// discard, queue and priority, DSCP, mirrors and the VLAN or destination MAC of its front-port
// copies (a routing stage joins it through setRouting); then the trunk stage
// (host/chip/trunk_stage.h) resolves trunk, group and remote destinations and keeps non-unicast
// frames to one member of each trunk. A frame that comes back into the pipeline (a loopback, a
// plug, a cable) goes on in the same pass; past 256 such hops in one pass (a ring) each further hop
// waits one wire time (length + 20 bytes at the port's speed) for a device event on target time, so
// rings circulate without holding the model's thread and their counters grow with target time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/chip/classify_stage.h"
#include "host/chip/field_stage.h"
#include "host/chip/l2_engine.h"
#include "host/chip/qos_stage.h"
#include "host/chip/trunk_stage.h"
#include "host/chip/vlan_stage.h"

namespace chip {

class MacDevice;
class PacketDma;
class SchanEngine;

// The loopback gate: what a port sends comes back to its own ingress when its active MAC (by
// GE_PORT_CONFIG.SPEED_SELECT) is in loopback (GMACC0.L32B at 1000 Mb/s, FE_MAC1.LBACK at 10/100),
// or one of its PHYs (the external one, the SerDes) has its control register's loopback bit set.
enum class PortLoopback { none, mac, phy };
PortLoopback portLoopback(MacDevice &mac, int port);
const char *portLoopbackName(PortLoopback loopback);

class Pipeline {
  public:
    Pipeline(SchanEngine &sbus, PacketDma &dma, MacDevice &mac);
    ~Pipeline();
    // The L2 block's engines, whose L2 stage decides where a frame goes (without them: a flood).
    void setL2(L2Engine *l2) { l2_ = l2; }
    // The routing stage around the field-processor stage (host/chip/field_stage.h); null: none.
    void setRouting(RoutingHook *routing) { routing_ = routing; }

    // A frame from port `port`'s wire (with its FCS).
    void ingress(int port, const std::vector<uint8_t> &frame);
    // A frame from the CPU: out of `port` past the pipeline, or into it at the CPU port (-1).
    void fromCpu(int port, const std::vector<uint8_t> &frame);
    // A frame from the CPU with a VaDur2 module header (its four words; the frame carries no
    // tag, its FCS last): it enters at the header's source port with the header's VLAN tag;
    // opcode 1 to this chip's module id (0) leaves the header's destination port, other opcodes
    // flood. The frame leaves tagged.
    void fromCpuModule(const std::array<uint32_t, 4> &hdr, const std::vector<uint8_t> &frame);

    // The class-of-service stages' per-queue counts of a port ("port N queues").
    QosStage &qos() { return qos_; }

    struct Stage {
        const char *name;
        bool built;
    };
    static const std::vector<Stage> &stages();

  private:
    struct Work {
        int port;  // ingress port, or -1 for the CPU
        std::vector<uint8_t> frame;
        int egress;              // >= 0: straight out of that port
        bool cpuHeader = false;  // from the CPU with a module header: no MAC receive
    };
    // A frame being processed: a queued Work's, or the caller's frame when nothing waits.
    struct Job {
        int port;
        const std::vector<uint8_t> &frame;
        int egress;
        bool cpuHeader;
    };
    // What the stages decided for a frame, with the bus held once, in the order its effects
    // happen once the bus is free: copies to the CPU, frames to the egress queues, frames
    // straight onto a wire (a PAUSE). A frame is the job's (buf -1) or one of bufs_.
    struct Effect {
        enum Kind { toCpu, toQueue, toWire } kind;
        int port;
        int buf;
        int pri;         // toQueue: the queue priority; toCpu: the receive class
        bool tagged;     // toCpu: the frame arrived tagged
        uint32_t mtu;    // toQueue: the port's EGR_MTU_SIZE.MTU_SIZE
        uint32_t queue;  // toQueue: COS_SEL's queue of the priority
        uint32_t meter;  // toQueue: EGRMETERINGCONFIG
    };
    void drain(size_t done = 0);  // with m_ held
    // A frame's time on the wire of its port (1000 Mb/s for the CPU's or an unknown speed).
    uint64_t wireNanos(int port, size_t len);
    // Posts the device event of the earliest waiting hop (without m_), and runs the hops due.
    void armDeferred();
    void runDeferred();
    void process(const Job &w);
    // The ingress stages and the forwarding of one frame into effects_, with the bus held.
    void decide(SbusBlocks &b, const Job &w, QosStage::FrameTime &time);
    const std::vector<uint8_t> &frameOf(const Job &w, int buf) const;
    int newBuffer();
    // A frame for the CPU (toCpu) or an egress port (toQueue) among the effects.
    void cpuEffect(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                   const VlanStage::Ingress &in, int cpuClass = -1);
    void queueEffect(SbusBlocks &b, int port, int buf, int pri);
    // A frame leaving `port` at priority `pri` (-1: its tag's, else 0), through its queues.
    void egress(int port, const std::vector<uint8_t> &frame, int pri = -1);
    // The same with the port's settings read (the frame-size stage, its queue and meter);
    // `source` is the front port the frame entered by, -1 for the CPU's frames; `time` the
    // frame's target time (null: read anew).
    void enqueue(int port, const std::vector<uint8_t> &frame, int pri, uint32_t mtu, uint32_t queue,
                 uint32_t meter, int source = -1, QosStage::FrameTime *time = nullptr);
    // The PAUSE frames ingress back-pressure asked for: out of each port whose active MAC sends
    // pause in full duplex, from that MAC's pause source address (GSA0/GSA1, ESA0-2).
    void sendIbpPauses();
    // A frame out of the queues onto the wire (or the loopback), and the frames of a port's
    // queues that fall due on target time.
    void transmit(int port, const std::vector<uint8_t> &frame);
    void release(int port);
    // What the port stage made of a frame: dropped, or the VLAN and priority of an untagged one.
    struct PortClass {
        bool drop = false;
        uint32_t vid = 1;
        uint32_t pri = 0;
        uint32_t tab[4] = {};  // the ingress port's PORT_TAB (IPORT_TABLE) entry
    };
    // EGR_MTU_SIZE.MTU_SIZE of a port: a frame whose length (FCS included) + 4 exceeds it is not
    // sent.
    uint32_t egressMtu(SbusBlocks &b, int port);
    // The port stage of a frame that entered at `port` (-1: the CPU).
    PortClass portStage(SbusBlocks &b, int port, const std::vector<uint8_t> &frame);
    // The VLAN and spanning-tree stages: false when they dropped the frame or held it back (a
    // blocking or learning port), after counting it and passing a BPDU to the CPU.
    bool vlanStage(SbusBlocks &b, const Job &w, const PortClass &cls, VlanStage::Ingress *in);
    // The field-processor stage of a front port's frame and what its verdict changes: the
    // destination and discard in *d, the priorities and the ingress view in *in, the frame
    // (rewritten_) and the front ports' frame and VLAN (front_, frontIn_).
    void fieldStage(SbusBlocks &b, const Job &w, const PortClass &cls, VlanStage::Ingress *in,
                    L2Engine::Decision *d);
    // The L2 stage of a frame in the VLAN the VLAN stage gave it (learning only when `learn`).
    L2Engine::Decision l2Stage(SbusBlocks &b, const Job &w, const VlanStage::Ingress &in,
                               bool learn);
    // Where the frame goes: the L2 stage's port, or a flood within the VLAN; each front port
    // through the egress VLAN stage.
    void forward(SbusBlocks &b, const Job &w, const VlanStage::Ingress &in,
                 const L2Engine::Decision &d, int cpuClass);
    // The front ports a frame leaves by, before the egress VLAN stage (into *out): the unicast
    // destination (never the ingress port) or the flood within the VLAN, through MAC blocking
    // and the link gate.
    void egressPorts(SbusBlocks &b, const Job &w, const VlanStage::Ingress &in,
                     const L2Engine::Decision &d, std::vector<int> *out);
    enum Counter {
        kGrpkt,
        kGrbyt,
        kGrfcs,
        kGruc,
        kGrmca,
        kGrbca,
        kGrpok,
        kGrund,
        kGrfrg,
        kGrovr,
        kGrjbr,
        kGr64,
        kGr127,
        kGr255,
        kGr511,
        kGr1023,
        kGr1518,
        kGr2047,
        kGr4095,
        kGr9216,
        kGtpkt,
        kGtbyt,
        kGtuc,
        kGtmca,
        kGtbca,
        kGtpok,
        kGt64,
        kGt127,
        kGt255,
        kGt511,
        kGt1023,
        kGt1518,
        kGt2047,
        kGt4095,
        kGt9216,
        kRdisc,
        kCounters
    };
    // The MAC counters of a frame received on a port's wire (with its FCS); false when the MAC
    // drops it (bad FCS, shorter than 64 bytes, longer than its maximum frame size).
    bool countReceive(SbusBlocks &b, int port, const std::vector<uint8_t> &frame);
    void countTransmit(SbusBlocks &b, int port, const std::vector<uint8_t> &frame);
    // A frame an ingress stage dropped.
    void countIngressDrop(SbusBlocks &b, int port);
    // The debug counters of a direction (0 receive, 1 transmit) whose selection has the bit.
    void countDebug(int dir, int bit, int port);
    // The link gate: whether EPC_LINK_BMAP/_HI holds the port.
    bool linkForwards(SbusBlocks &b, int port);
    // The mirror stage for a frame of ingress port `port` that leaves through `egress`: the
    // mirror-to ports its copies go to, in order, each a copy of the frame as received (`of` -1)
    // or as egress port `of` sends it.
    struct MirrorCopy {
        int to;
        int of;
    };
    void mirrorCopies(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                      const std::vector<int> &egress, std::vector<MirrorCopy> *copies);
    // A slot's destination port in the ingress or egress slot table; -1 for none.
    int mirrorDestination(SbusBlocks &b, bool ingressSlot, int slot);
    static uint32_t sbusRegister(const SbusBlocks::Instance *r) { return r ? r->value : 0u; }
    uint32_t tableField(SbusBlocks &b, uint32_t addr, uint32_t bp, uint32_t len);
    void count(Counter c, int port, uint32_t add);  // with the bus held
    uint32_t maxSize(int port);                     // with the bus held
    uint32_t maxFrame(int port);                    // the active MAC's limit, with the bus held
    // The ingress port's PORT_TAB entry (the CPU port's IPORT_TABLE entry for -1); false when the
    // table does not answer.
    bool portEntry(SbusBlocks &b, int port, uint32_t entry[4]);

    // Register instances and tables by port, found once.
    SbusBlocks::Instance *counterReg_[kCounters][64];
    SbusBlocks::Instance *dbgcReg_[2][12][64];
    // The debug counters that exist, by direction: their select registers and numbers.
    struct DebugCounter {
        const SbusBlocks::Instance *select;
        int n;
    };
    DebugCounter dbgc_[2][12] = {};
    int dbgcCount_[2] = {};
    SbusBlocks::Instance *maxSizeReg_[64];
    SbusBlocks::Instance *maxFrameReg_[64];     // the gigabit MAC's MAXFR
    SbusBlocks::Instance *feMaxFrameReg_[64];   // the 10/100 MAC's FE_MAXF
    SbusBlocks::Instance *speedSelectReg_[64];  // GE_PORT_CONFIG: which of the two MACs is active
    SbusBlocks::Instance *mtuReg_[64];
    SbusBlocks::Instance *mirrorControlReg_[64];
    SbusBlocks::Instance *emirrorReg_[64][2];
    SbusBlocks::Instance *linkReg_[2];
    const SbusBlocks::TableStore *portTab_ = nullptr, *iportTab_ = nullptr;
    // The effects of the frame being decided and the frames they carry (storage reused), and
    // the working lists of its forwarding.
    std::vector<Effect> effects_;
    std::vector<std::vector<uint8_t>> bufs_;
    size_t bufsUsed_ = 0;
    bool l2Changed_ = false;
    std::vector<int> out_;
    std::vector<MirrorCopy> copies_;
    std::vector<std::pair<int, int>> sent_;  // egress port, buffer
    // S-bus addresses by port, found once.
    uint32_t portTabAddr_[64];
    uint32_t mtpAddr_[2][4];      // IM_MTP_INDEX, EM_MTP_INDEX by slot
    uint32_t egrMtpAddr_[2][32];  // EGR_IM_MTP_INDEX, EGR_EM_MTP_INDEX
    SchanEngine &sbus_;
    PacketDma &dma_;
    MacDevice &mac_;
    L2Engine *l2_ = nullptr;
    RoutingHook *routing_ = nullptr;
    FieldStage field_;
    // The field stage's verdict for the frame being decided and what it made: the queue priority
    // (-1: the frame's), the frame rewritten for every copy (DSCP, routing), the frame and VLAN of
    // the copies leaving front ports (a changed VLAN or destination MAC).
    FieldStage::Verdict fv_;
    int queuePri_ = -1;
    int fieldQueue_ = -1, fieldCpuCos_ = -1;  // CosQNew's queue, CosQ(Cpu)New's CPU class
    // A routed rewrite_ whose last four bytes are not its FCS yet (fcsDue_): computed once, by
    // fillFcs, before the frame goes anywhere as it is; an egress that rebuilds it makes its own.
    bool rewritten_ = false, fcsDue_ = false;
    std::vector<uint8_t> rewrite_, routed_;
    void fillFcs();
    bool front_ = false;
    std::vector<uint8_t> frontFrame_;
    bool frontVlan_ = false;
    VlanStage::Ingress frontIn_;
    QosStage qos_;
    TrunkStage trunks_;
    ClassifyStage classify_;
    VlanStage vlan_;
    std::recursive_mutex m_;
    std::deque<Work> queue_;
    bool draining_ = false;
    // Hops of a ring that wait their wire time, and whether a device event must be posted.
    struct Deferred {
        uint64_t at;
        Work work;
    };
    std::deque<Deferred> deferred_;
    // Set with m_ held; read first without it, so that a frame with nothing deferred takes no
    // second lock.
    std::atomic<bool> deferredArm_{false};
};

}  // namespace chip
