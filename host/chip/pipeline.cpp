// The chip's packet pipeline: MAC receive, parse, flood, egress and the CPU's frames.
#include "host/chip/pipeline.h"

#include <algorithm>
#include <utility>

#include "host/board/ports.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "host/chip/mac.h"
#include "host/chip/packet_dma.h"
#include "host/chip/schan.h"
#include "host/os/internal/host_kernel.h"

namespace chip {
namespace {

namespace L = layout;

constexpr uint16_t kTpid = 0x8100;
constexpr uint16_t kOuterTpid = 0x9100;
constexpr size_t kMinFrame = 18;  // addresses, type and FCS
constexpr size_t kMaxPass = 1024;
// Hops of one pass that run at once; each further one waits its wire time on target time.
constexpr size_t kImmediateHops = 256;
// Bytes a frame occupies on the wire besides its own: preamble, start and the inter-frame gap.
constexpr uint64_t kWireOverhead = 20;
// Select-register bits of the triggers the debug counters count (receive, then transmit).
constexpr int kTrigRdisc = 8, kTrigRuc = 9, kTrigRportd = 10, kTrigVlandr = 26;
constexpr int kTrigTvlan = 12, kTrigTpktd = 18;
// The VaDur2 header's fields that steer a frame from the CPU.
constexpr uint32_t kOpcodeUnicast = 1;
constexpr uint32_t kOwnModule = 0;  // this chip's module id until stacking sets one

bool tagged(const std::vector<uint8_t> &f) {
    return f.size() >= 16 && (uint16_t(f[12] << 8 | f[13])) == kTpid;
}

bool outerTagged(const std::vector<uint8_t> &f) {
    return f.size() >= 16 && (uint16_t(f[12] << 8 | f[13])) == kOuterTpid;
}

uint32_t entryField(const uint32_t e[4], L::Field f) {
    const uint64_t two = e[f.bp / 32] | uint64_t(f.bp / 32 + 1 < 4 ? e[f.bp / 32 + 1] : 0) << 32;
    return uint32_t(two >> (f.bp % 32)) & ((1u << f.len) - 1u);
}

}  // namespace

const std::vector<Pipeline::Stage> &Pipeline::stages() {
    // Never destroyed: the ports' threads pass frames through the stages until the process is
    // gone.
    // clang-format off
    static const auto *s = new std::vector<Stage>{
        {"mac-receive", true},       {"parse", true},
        {"port-vlan", true},         {"protocol-vlan", true},
        {"mac-vlan", true},          {"subnet-vlan", true},
        {"spanning-tree", true},     {"field-processor", true},
        {"l2-learn", true},          {"l2-lookup", true},
        {"trunks", true},            {"mirroring", true},
        {"class-of-service", true},  {"meters", true},
        {"storm-control", true},     {"egress-vlan", true},
        {"outer-tag", true},         {"frame-size", true},
        {"egress-mask", true},       {"flood", true},
        {"dscp", true},              {"flood-block", true},
        {"l3-routing", true},
    };
    // clang-format on
    return *s;
}

Pipeline::Pipeline(SchanEngine &sbus, PacketDma &dma, MacDevice &mac)
    : sbus_(sbus), dma_(dma), mac_(mac), qos_(sbus) {
    qos_.setRelease([this](int port) { release(port); });
    dma_.setModuleTransmit(
        [this](const std::array<uint32_t, 4> &hdr, const std::vector<uint8_t> &frame) {
            fromCpuModule(hdr, frame);
        });
    static const char *const kNames[kCounters] = {
        "GRPKT",  "GRBYT",  "GRFCS", "GRUC",   "GRMCA",  "GRBCA",  "GRPOK",  "GRUND",  "GRFRG",
        "GROVR",  "GRJBR",  "GR64",  "GR127",  "GR255",  "GR511",  "GR1023", "GR1518", "GR2047",
        "GR4095", "GR9216", "GTPKT", "GTBYT",  "GTUC",   "GTMCA",  "GTBCA",  "GTPOK",  "GT64",
        "GT127",  "GT255",  "GT511", "GT1023", "GT1518", "GT2047", "GT4095", "GT9216", "RDISC"};
    sbus_.withBus([&](SbusBlocks &b) {
        for (int p = 0; p < 64; ++p) {
            for (int c = 0; c < kCounters; ++c) {
                // RDISC sits in the ingress pipeline, by port number.
                counterReg_[c][p] =
                    b.registerAt(c == kRdisc ? SbusBlocks::registerAddress(kNames[c], p)
                                             : SbusBlocks::portRegisterAddress(kNames[c], p));
            }
            maxSizeReg_[p] = nullptr;
            if (p < desc::portCount && desc::ports[p].block >= 0 &&
                desc::blocks[desc::ports[p].block].type == L::BLOCK_GPORT) {
                maxSizeReg_[p] = b.registerAt(
                    L::reg::GPORT_CNTMAXSIZE::offset |
                    L::SBUS_ADDRESS::BLOCK.put(uint32_t(desc::blocks[desc::ports[p].block].cmic)));
                maxFrameReg_[p] = b.registerAt(SbusBlocks::portRegisterAddress("MAXFR", p));
                feMaxFrameReg_[p] = b.registerAt(SbusBlocks::portRegisterAddress("FE_MAXF", p));
                speedSelectReg_[p] =
                    b.registerAt(SbusBlocks::portRegisterAddress("GE_PORT_CONFIG", p));
            } else {
                maxFrameReg_[p] = feMaxFrameReg_[p] = speedSelectReg_[p] = nullptr;
            }
            portTabAddr_[p] = SbusBlocks::tableAddress("PORT_TAB", p);
            mtuReg_[p] = b.registerAt(SbusBlocks::registerAddress("EGR_MTU_SIZE", p));
            mirrorControlReg_[p] = b.registerAt(SbusBlocks::registerAddress("MIRROR_CONTROL", p));
            emirrorReg_[p][0] = b.registerAt(SbusBlocks::registerAddress("EMIRROR_CONTROL", p));
            emirrorReg_[p][1] = b.registerAt(SbusBlocks::registerAddress("EMIRROR_CONTROL_HI", p));
        }
        for (int dir = 0; dir < 2; ++dir) {
            for (int n = 0; n < 12; ++n) {
                const std::string name =
                    std::string(dir == 0 ? "RDBGC" : "TDBGC") + std::to_string(n);
                const bool exists = dir == 1 || n < 9;
                const SbusBlocks::Instance *select =
                    exists ? b.registerAt(SbusBlocks::registerAddress((name + "_SELECT").c_str()))
                           : nullptr;
                for (int p = 0; p < 64; ++p)
                    dbgcReg_[dir][n][p] =
                        exists ? b.registerAt(SbusBlocks::registerAddress(name.c_str(), p))
                               : nullptr;
                if (select != nullptr) dbgc_[dir][dbgcCount_[dir]++] = {select, n};
            }
        }
        linkReg_[0] = b.registerAt(SbusBlocks::registerAddress("EPC_LINK_BMAP"));
        linkReg_[1] = b.registerAt(SbusBlocks::registerAddress("EPC_LINK_BMAP_HI"));
        int index = 0;
        portTab_ = b.findTable(portTabAddr_[0], &index);
        iportTab_ = b.findTable(SbusBlocks::tableAddress("IPORT_TABLE", 0), &index);
        return 0;
    });
    for (int i = 0; i < 4; ++i) {
        mtpAddr_[0][i] = SbusBlocks::tableAddress("IM_MTP_INDEX", i);
        mtpAddr_[1][i] = SbusBlocks::tableAddress("EM_MTP_INDEX", i);
    }
    for (int i = 0; i < 32; ++i) {
        egrMtpAddr_[0][i] = SbusBlocks::tableAddress("EGR_IM_MTP_INDEX", i);
        egrMtpAddr_[1][i] = SbusBlocks::tableAddress("EGR_EM_MTP_INDEX", i);
    }
}

Pipeline::~Pipeline() {
    host::deviceEventCancel(&deferred_);
}

void Pipeline::ingress(int port, const std::vector<uint8_t> &frame) {
    {
        std::lock_guard<std::recursive_mutex> g(m_);
        if (draining_ || !queue_.empty()) {
            queue_.push_back({port, frame, -1});
            drain();
        } else {
            // Nothing waits: the frame goes through as it is, without a copy into the queue.
            draining_ = true;
            process({port, frame, -1, false});
            draining_ = false;
            drain(1);
        }
    }
    armDeferred();
}

void Pipeline::fromCpu(int port, const std::vector<uint8_t> &frame) {
    {
        std::lock_guard<std::recursive_mutex> g(m_);
        queue_.push_back({-1, frame, port});
        drain();
    }
    armDeferred();
}

void Pipeline::fromCpuModule(const std::array<uint32_t, 4> &hdr,
                             const std::vector<uint8_t> &frame) {
    if (frame.size() < 16) return;
    const uint32_t dstPort = hdr[0] & 0xff, dstMod = (hdr[0] >> 8) & 0xff;
    const int srcPort = int((hdr[1] >> 16) & 0xff);
    const uint32_t tci = hdr[3] >> 16, opcode = (hdr[3] >> 8) & 7;
    // The header's tag after the addresses; the FCS follows the new bytes.
    std::vector<uint8_t> body(frame.begin(), frame.end() - 4);
    const uint8_t tag[4] = {uint8_t(kTpid >> 8), uint8_t(kTpid & 0xff), uint8_t(tci >> 8),
                            uint8_t(tci & 0xff)};
    body.insert(body.begin() + 12, tag, tag + 4);
    {
        std::lock_guard<std::recursive_mutex> g(m_);
        const bool unicast = opcode == kOpcodeUnicast && dstMod == kOwnModule;
        queue_.push_back({srcPort, board::withFcs(body), unicast ? int(dstPort) : -1, true});
        drain();
    }
    armDeferred();
}

void Pipeline::drain(size_t done) {
    // A frame a stage sends back into a port (a plug, a cable, a loopback) waits its turn here,
    // so that loops cost queue entries, not stack.
    // A loop of the wiring (a cable between two flooding ports) would run for ever: past
    // kMaxPass frames in one pass the rest are dropped. Past kImmediateHops in one pass (a ring
    // of loops and redirects) each frame waits one wire time of its port for a device event on
    // target time, so a ring circulates without holding the caller; at most kMaxPass wait.
    if (draining_) return;
    draining_ = true;
    while (!queue_.empty()) {
        Work w = std::move(queue_.front());
        queue_.pop_front();
        if (done < kImmediateHops) {
            ++done;
            process({w.port, w.frame, w.egress, w.cpuHeader});
        } else if (deferred_.size() < kMaxPass) {
            const uint64_t at = host::targetNanos() + wireNanos(w.port, w.frame.size());
            deferred_.push_back({at, std::move(w)});
            deferredArm_ = true;
        }
    }
    draining_ = false;
}

uint64_t Pipeline::wireNanos(int port, size_t len) {
    const int speed = port > 0 ? mac_.speed(port) : 0;
    const int mbps = speed > 0 ? speed : 1000;
    return (uint64_t(len) + kWireOverhead) * 8 * 1000 / uint64_t(mbps);
}

void Pipeline::armDeferred() {
    uint64_t at = 0;
    if (!deferredArm_.load()) return;
    {
        std::lock_guard<std::recursive_mutex> g(m_);
        if (!deferredArm_ || deferred_.empty()) return;
        deferredArm_ = false;
        at = deferred_.front().at;
        for (const Deferred &d : deferred_) at = std::min(at, d.at);
    }
    host::deviceEventAt(&deferred_, at, [this] { runDeferred(); });
}

void Pipeline::runDeferred() {
    {
        std::lock_guard<std::recursive_mutex> g(m_);
        const uint64_t now = host::targetNanos();
        std::vector<Work> due;
        for (auto it = deferred_.begin(); it != deferred_.end();) {
            if (it->at <= now) {
                due.push_back(std::move(it->work));
                it = deferred_.erase(it);
            } else {
                ++it;
            }
        }
        // The hops that fell due run now; what they send on waits again.
        if (!draining_) {
            draining_ = true;
            for (const Work &w : due) process({w.port, w.frame, w.egress, w.cpuHeader});
            draining_ = false;
            drain(kImmediateHops);
        } else {
            for (Work &w : due) queue_.push_back(std::move(w));
        }
        deferredArm_ = !deferred_.empty();
    }
    armDeferred();
}

const std::vector<uint8_t> &Pipeline::frameOf(const Job &w, int buf) const {
    if (buf < 0) return rewritten_ ? rewrite_ : w.frame;
    return bufs_[size_t(buf)];
}

void Pipeline::fillFcs() {
    board::setFcs(&rewrite_);
    fcsDue_ = false;
}

int Pipeline::newBuffer() {
    if (bufsUsed_ == bufs_.size()) bufs_.emplace_back();
    return int(bufsUsed_++);
}

void Pipeline::process(const Job &w) {
    if (w.egress >= 0) {
        egress(w.egress, w.frame);
        return;
    }
    // The stages decide with the bus held once; what they decided happens after, in order.
    effects_.clear();
    bufsUsed_ = 0;
    l2Changed_ = false;
    fv_ = FieldStage::Verdict{};
    queuePri_ = fieldQueue_ = fieldCpuCos_ = -1;
    rewritten_ = fcsDue_ = front_ = frontVlan_ = false;
    // Target time once for the frame's meters, at ingress and in its egress queues.
    QosStage::FrameTime time;
    sbus_.withBus([&](SbusBlocks &b) {
        decide(b, w, time);
        return 0;
    });
    if (l2Changed_) sbus_.refreshSources();
    for (const Effect &e : effects_) {
        if (e.buf < 0 && fcsDue_) fillFcs();  // the rewritten frame goes as it is
        const std::vector<uint8_t> &f = frameOf(w, e.buf);
        switch (e.kind) {
            case Effect::toCpu:
                dma_.receive(f, e.port, e.tagged, e.pri);
                break;
            case Effect::toQueue:
                enqueue(e.port, f, e.pri, e.mtu, e.queue, e.meter,
                        w.port > 0 && !w.cpuHeader ? w.port : -1, &time);
                break;
            case Effect::toWire:
                board::portTransmit(e.port, f);
                break;
        }
    }
}

void Pipeline::decide(SbusBlocks &b, const Job &w, QosStage::FrameTime &time) {
    if (w.port >= 0 && !w.cpuHeader && !countReceive(b, w.port, w.frame)) return;  // MAC receive
    const PortClass cls = portStage(b, w.port, w.frame);
    if (cls.drop) {
        countIngressDrop(b, w.port < 0 ? 0 : w.port);
        return;
    }
    VlanStage::Ingress in;
    if (!vlanStage(b, w, cls, &in)) return;
    // DSCP trust gives the internal priority the queues and the egress see.
    if (w.port >= 0) in.pri = classify_.priority(b, w.port, cls.tab, w.frame, in.pri);
    L2Engine::Decision d = l2Stage(b, w, in, true);
    // The field processor sees front ports' frames (with FILTER_ENABLE) after the L2 lookup.
    if (w.port > 0 && !w.cpuHeader && entryField(cls.tab, L::mem::PORT_TAB::FILTER_ENABLE)) {
        fieldStage(b, w, cls, &in, &d);
    }
    const Job job{w.port, rewritten_ ? rewrite_ : w.frame, w.egress, w.cpuHeader};
    const int qpri = queuePri_ >= 0 ? queuePri_ : int(in.pri);
    // The class-of-service stages: storm control, meters, sampling and the controls' copies.
    int cpuClass = -1;
    if (w.port > 0 && !w.cpuHeader) {
        const QosStage::Verdict v =
            qos_.ingress(b, w.port, job.frame, uint32_t(qpri), d.unknown, &time);
        if (v.pause) {
            const int buf = newBuffer();
            bufs_[size_t(buf)] = QosStage::pauseFrame(v.pauseQuanta);
            effects_.push_back({Effect::toWire, w.port, buf, 0, false, 0, 0, 0});
        }
        if (v.cpuCopy) cpuClass = v.cpuClass;
        if (v.drop) {
            if (v.cpuCopy) cpuEffect(b, w.port, job.frame, in, cpuClass);
            countIngressDrop(b, w.port);
            return;
        }
    }
    forward(b, job, in, d, cpuClass);
}

namespace {

// Where the IP header of a frame starts, after the VLAN stage's tag and an inner tag; 0 for a
// frame that is not IPv4.
size_t ipv4At(const std::vector<uint8_t> &f, bool tagRemoved) {
    size_t at = tagRemoved ? 16 : 12;
    const auto type = [&](size_t i) {
        return f.size() >= i + 2 ? uint16_t(f[i] << 8 | f[i + 1]) : 0;
    };
    if (type(at) == kTpid) at += 4;
    if (type(at) != 0x0800 || f.size() < at + 2 + 20 + 4 || (f[at + 2] >> 4) != 4) return 0;
    return at + 2;
}

}  // namespace

void Pipeline::fieldStage(SbusBlocks &b, const Job &w, const PortClass &cls, VlanStage::Ingress *in,
                          L2Engine::Decision *d) {
    FieldStage::Input input;
    input.port = w.port;
    input.portTab = cls.tab;
    input.in = in;
    input.l2 = d;
    if (routing_ != nullptr) input.lookupStatus = routing_->lookupStatus(b, input, w.frame);
    fv_ = field_.stage(b, input, w.frame);
    const FieldStage::Verdict &v = fv_;
    if (!v.hit) return;
    if (v.drop) {
        d->drop = true;
    } else if (v.keep) {
        d->drop = false;
    }
    if (v.toCpu) d->toCpu = true;
    if (v.redirectKind == 1) {
        // REDIRECTION_LO: the module in bits 7-10, a trunk by bit 6, the port or TGID below. The
        // lookup's destination is replaced; the trunk stage resolves trunks and other modules.
        const uint32_t module = v.redirect >> 7 & 15u, low = v.redirect & 0x7fu;
        d->flood = false;
        d->unknown = false;
        d->l2mc = -1;
        d->trunk = -1;
        d->module = -1;
        if (low & 0x40u) {
            d->trunk = int(low & 0x3fu);
            d->egress = -1;
        } else {
            d->egress = int(low);
            if (module != (d->ownModule & 15u)) d->module = int(module);
        }
    }
    if (v.newPri >= 0) {
        queuePri_ = v.newPri & 7;
        if (v.tagPri) in->pri = uint32_t(queuePri_);
    }
    fieldQueue_ = v.cosq;
    fieldCpuCos_ = v.cpuCos;
    if (v.dscpKind >= 0) {
        const size_t ip = ipv4At(w.frame, in->tagRemoved);
        if (ip != 0) {
            rewrite_.assign(w.frame.begin(), w.frame.end() - 4);
            uint8_t &tos = rewrite_[ip + 1];
            // DSCP: the upper six bits; TOS: the four TOS bits below the precedence.
            tos = v.dscpKind == 3 ? uint8_t((v.dscp & 0x3fu) << 2 | (tos & 3u))
                                  : uint8_t((tos & 0xe1u) | (v.dscp & 0x0fu) << 1);
            board::setIpv4Checksum(&rewrite_, ip);
            board::appendFcs(&rewrite_);
            rewritten_ = true;
        }
    }
    if (routing_ != nullptr && v.l3Switch != 0) {
        // Into a buffer kept from frame to frame (the frame it reads may be rewrite_).
        if (routing_->fieldSwitch(b, input, v, rewritten_ ? rewrite_ : w.frame, d, in, &routed_)) {
            std::swap(rewrite_, routed_);
            rewritten_ = true;
            fcsDue_ = true;
        }
    }
    // The copies leaving front ports: the next hop's VLAN (the egress VLAN stage and the outer
    // tag follow it) and its destination MAC. A copy to the CPU keeps the frame as it came.
    uint32_t vid = 0;
    if (v.changeVlan >= 0 && field_.nextHopVlan(b, v.changeVlan, &vid)) {
        frontIn_ = *in;
        frontIn_.vid = vid;
        frontVlan_ = true;
    }
    uint8_t mac[6];
    if (v.changeMacDa >= 0 && field_.nextHopMac(b, v.changeMacDa, mac)) {
        const std::vector<uint8_t> &f = rewritten_ ? rewrite_ : w.frame;
        frontFrame_.assign(f.begin(), f.end() - 4);  // an FCS due or not: a new one
        std::copy(mac, mac + 6, frontFrame_.begin());
        board::appendFcs(&frontFrame_);
        front_ = true;
    }
}

bool Pipeline::vlanStage(SbusBlocks &b, const Job &w, const PortClass &cls,
                         VlanStage::Ingress *in) {
    using Stp = VlanStage::Stp;
    const int counted = w.port < 0 ? 0 : w.port;
    *in = vlan_.ingress(b, w.port, w.cpuHeader, cls.tab, w.frame, cls.vid, cls.pri);
    if (in->drop || in->state == Stp::disabled) {
        countDebug(0, in->drop ? kTrigVlandr : kTrigRportd, counted);
        countIngressDrop(b, counted);
        return false;
    }
    if (in->state == Stp::forwarding) return true;
    // Blocking passes only frames to a BPDU address to the CPU, learning only learns.
    const L2Engine::Decision d = l2Stage(b, w, *in, in->state == Stp::learning);
    if (in->state == Stp::blocking && d.bpdu && d.toCpu) {
        cpuEffect(b, w.port, w.frame, *in);
    } else {
        countDebug(0, kTrigRportd, counted);
        countIngressDrop(b, counted);
    }
    return false;
}

L2Engine::Decision Pipeline::l2Stage(SbusBlocks &b, const Job &w, const VlanStage::Ingress &in,
                                     bool learn) {
    if (l2_ == nullptr) {
        L2Engine::Decision d;
        d.flood = true;
        d.unknown = true;
        return d;
    }
    const int port = w.port < 0 ? 0 : w.port;  // the CPU's frames enter at port 0
    bool changed = false;
    const L2Engine::Decision d =
        l2_->stage(b, port, w.frame, classify_.l2Vlan(b, in.vid), learn, &changed);
    l2Changed_ = l2Changed_ || changed;
    return d;
}

namespace {

bool groupNotBroadcast(const std::vector<uint8_t> &f) {
    if (f.size() < 6 || !(f[0] & 1)) return false;
    for (int i = 0; i < 6; ++i) {
        if (f[size_t(i)] != 0xff) return true;
    }
    return false;
}

}  // namespace

void Pipeline::forward(SbusBlocks &b, const Job &w, const VlanStage::Ingress &in,
                       const L2Engine::Decision &l2, int cpuClass) {
    // Port 0 is a CPU frame entering with a module header: never sent back to the CPU. A copy
    // the class-of-service stages asked for goes once, in their class.
    const bool fromPort = w.port > 0;
    L2Engine::Decision d = l2;
    if (cpuClass >= 0) d.toCpu = true;
    // The field stage's bitmap forms: redirect to (3), or keep only (4), the bitmap's ports.
    const int fpKind = fv_.redirectKind;
    const bool cpuInBitmap = (fv_.ports & 1u) != 0;
    if (fpKind == 3 && cpuInBitmap) d.toCpu = true;
    // The source address's MAC blocking keeps the frame from the CPU with bit 0.
    const bool cpuBlocked = (d.blocked & 1u) != 0;
    if (d.toCpu && fromPort) cpuEffect(b, w.port, w.frame, in, cpuClass);
    if (d.drop) {
        if (fromPort && !d.toCpu) countIngressDrop(b, w.port);
        return;
    }
    if (fpKind == 3) {
        // A bitmap redirect is no flood: the bitmap's ports through MAC blocking and the link
        // gate, then the egress stages.
        out_.clear();
        for (int p = 1; p < board::kPortCount; ++p) {
            if (p != w.port && (fv_.ports >> p & 1u) && !(d.blocked >> p & 1u) &&
                linkForwards(b, p)) {
                out_.push_back(p);
            }
        }
    } else {
        if (d.egress == 0) {
            if (fromPort && !d.toCpu && !cpuBlocked) cpuEffect(b, w.port, w.frame, in);
            return;
        }
        // An unknown group destination floods unless the VLAN's filter mode drops it.
        if (d.egress < 0 && d.unknown && in.pfm == 2 && groupNotBroadcast(w.frame)) {
            if (fromPort) countIngressDrop(b, w.port);
            return;
        }
        // The trunk stage: trunk and remote destinations become one port, a known group its
        // ports, and the frame's own trunk and the non-unicast block mask keep ports out.
        const TrunkStage::Verdict tv = trunks_.stage(b, w.port < 0 ? 0 : w.port, w.frame, d);
        if (tv.drop) {
            if (fromPort && !d.toCpu) countIngressDrop(b, w.port);
            return;
        }
        if (tv.egress >= 0) d.egress = tv.egress;
        // A unicast frame that the ingress stages pass is a good unicast received.
        if (fromPort && w.frame.size() >= 6 && !(w.frame[0] & 1)) countDebug(0, kTrigRuc, w.port);
        d.blocked |= tv.blocked;
        if (tv.group) d.blocked |= ~tv.ports;
        egressPorts(b, w, in, d, &out_);
        classify_.egressFilter(b, w.port, w.frame, d.egress < 0, &out_);
        if (fpKind == 4) {
            out_.erase(std::remove_if(out_.begin(), out_.end(),
                                      [&](int p) { return !(fv_.ports >> p & 1u); }),
                       out_.end());
        }
    }
    copies_.clear();
    if (w.port >= 0) mirrorCopies(b, w.port, w.frame, out_, &copies_);
    // The field stage's mirrors, through the mirror stage's slots.
    if (fv_.imSlot >= 0) {
        const int dest = mirrorDestination(b, true, fv_.imSlot);
        if (dest > 0 && linkForwards(b, dest)) copies_.push_back({dest, -1});
    }
    if (fv_.emSlot >= 0) {
        const int dest = mirrorDestination(b, false, fv_.emSlot);
        if (dest > 0 && linkForwards(b, dest)) {
            for (int q : out_) copies_.push_back({dest, q});
        }
    }
    // Each port's frame through the egress VLAN stage; an egress copy is what its port sent.
    // The copies leaving front ports take the field stage's VLAN and destination MAC.
    const VlanStage::Ingress &fin = frontVlan_ ? frontIn_ : in;
    const std::vector<uint8_t> &fframe = front_ ? frontFrame_ : w.frame;
    const VlanStage::Egress eg = vlan_.egress(b, fin.vid);
    const int qpri = queuePri_ >= 0 ? queuePri_ : int(in.pri);
    sent_.clear();
    // A port that sends the job's frame as it is sends it from where it is (buffer -1).
    const bool jobFrame = &fframe == &w.frame;
    for (int p : out_) {
        // A frame whose FCS is due gets it where the first port sends it as it is.
        if (fcsDue_ && &fframe == &rewrite_ && vlan_.leavesAsIs(b, p, eg, fin, fframe)) fillFcs();
        int buf = newBuffer();
        bool asIs = false;
        const bool leaves =
            vlan_.leave(b, p, eg, fin, fframe, &bufs_[size_t(buf)], jobFrame ? &asIs : nullptr);
        if (!leaves || asIs) --bufsUsed_;
        if (!leaves) continue;
        if (asIs) buf = -1;
        queueEffect(b, p, buf, qpri);
        if (!copies_.empty()) sent_.emplace_back(p, buf);
    }
    for (const MirrorCopy &c : copies_) {
        if (c.of < 0) queueEffect(b, c.to, -1, qpri);
        for (const auto &[p, buf] : sent_) {
            if (p == c.of) queueEffect(b, c.to, buf, qpri);
        }
    }
    // A flood reaches the CPU when the CPU port is a member of the VLAN (and of the field
    // stage's egress mask).
    if (d.egress < 0 && fpKind != 3 && (fpKind != 4 || cpuInBitmap) && fromPort && !d.toCpu &&
        !cpuBlocked && (in.members & 1u)) {
        cpuEffect(b, w.port, w.frame, in);
    }
}

void Pipeline::egressPorts(SbusBlocks &b, const Job &w, const VlanStage::Ingress &in,
                           const L2Engine::Decision &d, std::vector<int> *out) {
    const auto passes = [&](int p) { return !(d.blocked >> p & 1u) && linkForwards(b, p); };
    out->clear();
    if (d.egress > 0) {
        if (d.egress != w.port && passes(d.egress)) out->push_back(d.egress);
        return;
    }
    // The VLAN's members with a far end; the ingress port only with PORT_BRIDGE.
    const uint64_t far = board::farEndPorts() & in.members;
    for (int p = 1; p < board::kPortCount; ++p) {
        if ((p == w.port && !in.bridge) || !(far >> p & 1) || !passes(p)) continue;
        out->push_back(p);
    }
}

void Pipeline::cpuEffect(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                         const VlanStage::Ingress &in, int cpuClass) {
    // The parse knows the outer TPID 0x9100 as a tag too; the class is the tag's priority.
    const bool arrivedTagged = tagged(frame) || outerTagged(frame);
    int buf = -1;
    uint32_t pri = 0;
    if (arrivedTagged) {
        pri = uint32_t(frame[14] >> 5);
    } else {
        // The VLAN stage's priority and VLAN; the FCS follows the new bytes.
        const uint32_t tci = (in.pri & 7u) << 13 | (in.vid & 0xfffu);
        const uint8_t tag[4] = {uint8_t(kTpid >> 8), uint8_t(kTpid & 0xff), uint8_t(tci >> 8),
                                uint8_t(tci & 0xff)};
        buf = newBuffer();
        std::vector<uint8_t> &cpu = bufs_[size_t(buf)];
        const size_t body = frame.size() >= 4 ? frame.size() - 4 : 0;
        const size_t head = std::min<size_t>(12, body);
        cpu.assign(frame.begin(), frame.begin() + std::ptrdiff_t(head));
        cpu.insert(cpu.end(), tag, tag + 4);
        cpu.insert(cpu.end(), frame.begin() + std::ptrdiff_t(head),
                   frame.begin() + std::ptrdiff_t(body));
        board::appendFcs(&cpu);
        pri = uint32_t(cpu[14] >> 5);
    }
    // A priority the field stage set gives the class.
    if (queuePri_ >= 0) pri = uint32_t(queuePri_);
    const int cls = cpuClass >= 0       ? cpuClass
                    : fieldCpuCos_ >= 0 ? fieldCpuCos_
                                        : qos_.cpuClass(b, pri);
    effects_.push_back({Effect::toCpu, port, buf, cls, arrivedTagged, 0, 0, 0});
}

void Pipeline::queueEffect(SbusBlocks &b, int port, int buf, int pri) {
    if (port <= 0 || port >= board::kPortCount) return;
    uint32_t queue = 0, meter = 0;
    qos_.queueSettings(b, port, uint32_t(pri), &queue, &meter);
    if (fieldQueue_ >= 0) queue = uint32_t(fieldQueue_);
    effects_.push_back({Effect::toQueue, port, buf, pri, false, egressMtu(b, port), queue, meter});
}

void Pipeline::egress(int port, const std::vector<uint8_t> &frame, int pri) {
    if (port <= 0 || port >= board::kPortCount) return;
    if (pri < 0) pri = tagged(frame) || outerTagged(frame) ? frame[14] >> 5 : 0;
    uint32_t mtu = 0, queue = 0, meter = 0;
    sbus_.withBus([&](SbusBlocks &b) {
        mtu = egressMtu(b, port);
        qos_.queueSettings(b, port, uint32_t(pri), &queue, &meter);
        return 0;
    });
    enqueue(port, frame, pri, mtu, queue, meter);
}

void Pipeline::enqueue(int port, const std::vector<uint8_t> &frame, int pri, uint32_t mtu,
                       uint32_t queue, uint32_t meter, int source, QosStage::FrameTime *time) {
    // The frame-size stage: a tagged frame may be 4 bytes longer, as at the receiving MAC.
    if (frame.size() + 4 > mtu + (tagged(frame) || outerTagged(frame) ? 4u : 0u)) {
        sbus_.withBus([&](SbusBlocks &) {
            countDebug(1, kTrigTpktd, port);
            return 0;
        });
        return;
    }
    // The port's egress queues: a frame the egress meter holds leaves later, by release().
    if (!qos_.enqueue(port, uint32_t(pri), frame, queue, meter, source, time)) {
        const std::vector<QosStage::Departure> out = qos_.due(port);
        sendIbpPauses();
        for (const QosStage::Departure &d : out) transmit(port, d.frame);
        return;
    }
    transmit(port, frame);
}

void Pipeline::release(int port) {
    {
        std::lock_guard<std::recursive_mutex> g(m_);
        const std::vector<QosStage::Departure> out = qos_.due(port);
        sendIbpPauses();
        for (const QosStage::Departure &d : out) transmit(port, d.frame);
        drain();
    }
    armDeferred();
}

void Pipeline::sendIbpPauses() {
    for (const QosStage::IbpPause &p : qos_.takeIbpPauses()) {
        MacView v;
        if (!mac_.view(p.port, &v) || !v.pauseTx || !v.fullDuplex) continue;
        uint8_t sa[6] = {};
        sbus_.withBus([&](SbusBlocks &b) {
            uint32_t w[3] = {};
            if (v.active == MacView::Active::Gigabit) {
                b.registerValue(SbusBlocks::portRegisterAddress("GSA0", p.port), &w[0]);
                b.registerValue(SbusBlocks::portRegisterAddress("GSA1", p.port), &w[1]);
                const uint32_t hi = L::reg::GSA0::STAD1.get(w[0]);
                const uint32_t lo = L::reg::GSA1::STAD2.get(w[1]);
                const uint8_t bytes[6] = {uint8_t(hi >> 24), uint8_t(hi >> 16), uint8_t(hi >> 8),
                                          uint8_t(hi),       uint8_t(lo >> 8),  uint8_t(lo)};
                std::copy(bytes, bytes + 6, sa);
            } else {
                // ESA2 holds the first two bytes, ESA0 the last two.
                const char *const names[3] = {"ESA2", "ESA1", "ESA0"};
                for (int i = 0; i < 3; ++i) {
                    b.registerValue(SbusBlocks::portRegisterAddress(names[i], p.port), &w[i]);
                    const uint32_t v16 = L::reg::ESA0::STAD0.get(w[i]);
                    sa[2 * i] = uint8_t(v16 >> 8);
                    sa[2 * i + 1] = uint8_t(v16);
                }
            }
            return 0;
        });
        board::portTransmit(p.port, QosStage::pauseFrame(p.quanta, sa));
    }
}

void Pipeline::transmit(int port, const std::vector<uint8_t> &frame) {
    bool sample = false, loopback = false;
    int sampleClass = 0;
    sbus_.withBus([&](SbusBlocks &b) {
        qos_.egress(b, port, &sample, &sampleClass);
        countTransmit(b, port, frame);
        loopback = mac_.loopback(b, port);
        return 0;
    });
    if (sample) dma_.receive(frame, port, tagged(frame) || outerTagged(frame), sampleClass);
    const PortPhyState phys = portPhyState(port);
    if (loopback || phys.phyLoopback) {
        queue_.push_back({port, frame, -1});
        return;
    }
    if (phys.passes) board::portTransmit(port, frame);
}

namespace {

// The size bin of a frame: 0 for 64 bytes .. 8 for 4096-9216; -1 outside them.
int sizeBin(size_t len) {
    static const size_t kTop[] = {64, 127, 255, 511, 1023, 1518, 2047, 4095, 9216};
    if (len < 64) return -1;
    for (int i = 0; i < 9; ++i) {
        if (len <= kTop[i]) return i;
    }
    return -1;
}

bool broadcast(const std::vector<uint8_t> &f) {
    for (int i = 0; i < 6; ++i) {
        if (f[size_t(i)] != 0xff) return false;
    }
    return true;
}

}  // namespace

bool Pipeline::countReceive(SbusBlocks &, int port, const std::vector<uint8_t> &frame) {
    size_t len = frame.size();
    bool fcs = len >= kMinFrame && board::fcsGood(frame);
    count(kGrpkt, port, 1);
    count(kGrbyt, port, uint32_t(len));
    int bin = sizeBin(len);
    if (bin >= 0) count(Counter(kGr64 + bin), port, 1);
    // A tagged frame may be 4 bytes longer than the sizes set for untagged ones.
    const uint32_t tag = tagged(frame) ? 4u : 0u;
    // A frame above the counters' size or the MAC's own largest frame counts oversize.
    const uint32_t largest = maxFrame(port);
    bool under = len<64, over = len> std::min(maxSize(port), largest) + tag;
    if (under) count(fcs ? kGrund : kGrfrg, port, 1);
    if (over) count(fcs ? kGrovr : kGrjbr, port, 1);
    if (!fcs && !under && !over) count(kGrfcs, port, 1);
    if (fcs && !under && !over) {
        count(kGrpok, port, 1);
        count(broadcast(frame) ? kGrbca : (frame[0] & 1) ? kGrmca : kGruc, port, 1);
    }
    // The MAC passes on no runt, nothing above its maximum frame size and no bad FCS.
    return fcs && !under && len <= largest + tag;
}

void Pipeline::countTransmit(SbusBlocks &, int port, const std::vector<uint8_t> &frame) {
    size_t len = frame.size();
    count(kGtpkt, port, 1);
    count(kGtbyt, port, uint32_t(len));
    if (tagged(frame)) countDebug(1, kTrigTvlan, port);
    int bin = sizeBin(len);
    if (bin >= 0) count(Counter(kGt64 + bin), port, 1);
    if (len < 6) return;
    count(kGtpok, port, 1);
    count(broadcast(frame) ? kGtbca : (frame[0] & 1) ? kGtmca : kGtuc, port, 1);
}

void Pipeline::countIngressDrop(SbusBlocks &, int port) {
    count(kRdisc, port, 1);
    countDebug(0, kTrigRdisc, port);
}

void Pipeline::countDebug(int dir, int bit, int port) {
    const DebugCounter *c = dbgc_[dir & 1];
    for (int i = 0; i < dbgcCount_[dir & 1]; ++i) {
        if (!((c[i].select->value >> bit) & 1u)) continue;
        SbusBlocks::Instance *r = dbgcReg_[dir & 1][c[i].n][port & 63];
        if (r != nullptr) SbusBlocks::setValue(*r, r->value + 1);
    }
}

uint32_t Pipeline::maxFrame(int port) {
    const SbusBlocks::Instance *r = maxFrameReg_[port & 63];
    if (r == nullptr) return UINT32_MAX - 4;  // no gigabit MAC: no size check of its own
    const SbusBlocks::Instance *sel = speedSelectReg_[port & 63];
    if (sel != nullptr && L::reg::GE_PORT_CONFIG::SPEED_SELECT.get(sel->value) != 0) {
        // The 10/100 MAC is active: its register holds the largest frame plus one.
        const uint32_t fe = L::reg::FE_MAXF::MAXFR.get(sbusRegister(feMaxFrameReg_[port & 63]));
        return fe > 1 ? fe - 1 : 1518u;
    }
    const uint32_t v = L::reg::MAXFR::MAXFR.get(r->value);
    return v != 0 ? v : 1518u;  // a MAC never set takes the 802.3 maximum
}

uint32_t Pipeline::maxSize(int port) {
    const SbusBlocks::Instance *r = maxSizeReg_[port & 63];
    return r != nullptr ? L::reg::GPORT_CNTMAXSIZE::CNTMAXSIZE.get(r->value) : 1518u;
}

void Pipeline::count(Counter c, int port, uint32_t add) {
    SbusBlocks::Instance *r = counterReg_[c][port & 63];
    if (r != nullptr) SbusBlocks::setValue(*r, r->value + add);
}

PortLoopback portLoopback(MacDevice &mac, int port) {
    if (mac.loopback(port)) return PortLoopback::mac;
    if (portPhyLoopback(port)) return PortLoopback::phy;
    return PortLoopback::none;
}

const char *portLoopbackName(PortLoopback loopback) {
    switch (loopback) {
        case PortLoopback::mac:
            return "mac";
        case PortLoopback::phy:
            return "phy";
        default:
            return "none";
    }
}

uint32_t Pipeline::tableField(SbusBlocks &b, uint32_t addr, uint32_t bp, uint32_t len) {
    uint32_t e[9] = {};
    for (int words = 1; words <= 8; ++words) {
        if (!b.tableEntry(addr, e, words)) continue;
        uint64_t two = e[bp / 32] | uint64_t(e[bp / 32 + 1]) << 32;
        return uint32_t(two >> (bp % 32)) & ((1u << len) - 1u);
    }
    return 0;
}

bool Pipeline::linkForwards(SbusBlocks &, int port) {
    const uint32_t word = sbusRegister(linkReg_[(port / 32) & 1]);
    return (word >> (port % 32)) & 1;
}

int Pipeline::mirrorDestination(SbusBlocks &b, bool ingressSlot, int slot) {
    const L::Field tgid = L::mem::IM_MTP_INDEX::PORT_TGID;
    uint32_t port = tableField(b, mtpAddr_[ingressSlot ? 0 : 1][slot & 3], tgid.bp, tgid.len);
    if (port & 0x40) {  // a trunk: its first member
        const L::Field dst = L::mem::EGR_IM_MTP_INDEX::MTP_DST_PORT;
        port = tableField(b, egrMtpAddr_[ingressSlot ? 0 : 1][(slot & 3) * 8], dst.bp, dst.len);
    }
    return port < uint32_t(board::kPortCount) ? int(port) : -1;
}

void Pipeline::mirrorCopies(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                            const std::vector<int> &egress, std::vector<MirrorCopy> *copies) {
    namespace mc = L::reg::MIRROR_CONTROL;
    const uint32_t control = sbusRegister(mirrorControlReg_[port & 63]);
    if (!mc::M_ENABLE.get(control)) return;
    auto copyTo = [&](int dest, int of) {
        if (dest > 0 && linkForwards(b, dest)) copies->push_back({dest, of});
    };
    const L::Field mirror = L::mem::PORT_TAB::MIRROR;
    if (tableField(b, portTabAddr_[port & 63], mirror.bp, mirror.len)) {
        copyTo(mirrorDestination(b, true, int(mc::IM_MTP_INDEX.get(control))), -1);
    }
    const uint64_t egressMirrored = sbusRegister(emirrorReg_[port & 63][0]) |
                                    uint64_t(sbusRegister(emirrorReg_[port & 63][1])) << 32;
    const bool unicast = frame.size() >= 6 && !(frame[0] & 1);
    const int slot =
        int(unicast ? mc::EM_MTP_INDEX.get(control) : mc::NON_UC_EM_MTP_INDEX.get(control));
    for (int q : egress) {
        if (egressMirrored >> q & 1) copyTo(mirrorDestination(b, false, slot), q);
    }
}

uint32_t Pipeline::egressMtu(SbusBlocks &, int port) {
    const SbusBlocks::Instance *r = mtuReg_[port & 63];
    return r != nullptr ? L::reg::EGR_MTU_SIZE::MTU_SIZE.get(r->value) : 0x3fffu;
}

bool Pipeline::portEntry(SbusBlocks &b, int port, uint32_t entry[4]) {
    const SbusBlocks::TableStore *t = port < 0 ? iportTab_ : portTab_;
    const int index = port < 0 ? 0 : port;
    if (t == nullptr || t->words > 4) return false;
    return b.entryAt(*t, index, entry);
}

namespace {

// MAC control frames (pause and the other opcodes): EtherType 0x8808.
bool macControl(const std::vector<uint8_t> &f) {
    return f.size() >= 14 && uint16_t(f[12] << 8 | f[13]) == 0x8808;
}

bool bpdu(const std::vector<uint8_t> &f) {
    static const uint8_t kBpduDa[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x00};
    return f.size() >= 6 && std::equal(kBpduDa, kBpduDa + 6, f.begin());
}

}  // namespace

Pipeline::PortClass Pipeline::portStage(SbusBlocks &b, int port,
                                        const std::vector<uint8_t> &frame) {
    namespace P = L::mem::PORT_TAB;
    PortClass cls;
    uint32_t e[4] = {};
    if (!portEntry(b, port, e)) return cls;
    std::copy(e, e + 4, cls.tab);
    // An entry never written (OUTER_TPID 0) parses the standard TPID.
    uint32_t tpid = entryField(e, P::OUTER_TPID);
    if (tpid == 0) tpid = kTpid;
    const bool isTagged = frame.size() >= 16 && uint16_t(frame[12] << 8 | frame[13]) == tpid;
    if ((isTagged && entryField(e, P::PORT_DIS_TAG)) ||
        (!isTagged && entryField(e, P::PORT_DIS_UNTAG)) ||
        (entryField(e, P::DROP_BPDU) && bpdu(frame)) ||
        (port >= 0 && macControl(frame) && !entryField(e, P::PASS_CONTROL_FRAMES))) {
        cls.drop = true;
        return cls;
    }
    cls.vid = entryField(e, P::PORT_VID);
    if (entryField(e, P::MAP_TAG_PKT_PRIORITY)) cls.pri = entryField(e, P::PORT_PRI);
    // A priority-tagged frame (VLAN 0) is classified as an untagged one; its tag gives the
    // priority in the VLAN stage.
    if (!isTagged || (frame[15] == 0 && (frame[14] & 0x0f) == 0)) {
        classify_.untaggedVlan(b, port, e, frame, &cls.vid, &cls.pri);
    }
    return cls;
}

}  // namespace chip
