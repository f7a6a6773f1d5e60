// The pipeline's VLAN, spanning-tree and egress VLAN stages.
#include "host/chip/vlan_stage.h"

#include <algorithm>
#include <cstddef>

#include "host/board/ports.h"
#include "host/chip/chip_layout.h"
#include "host/chip/schan.h"

namespace chip {
namespace {

namespace L = layout;

constexpr uint32_t kTpid = 0x8100;
constexpr uint32_t kStateWords = 4;  // STG_TAB and EGR_VLAN_STG: 2 bits for each of 54 ports
constexpr uint32_t kForwarding = 3;
constexpr size_t kMinData = 60;  // the 64-byte minimum frame without its FCS

// Inlined: every frame reads its fields by constant positions.
[[gnu::always_inline]] inline uint32_t field(const uint32_t *e, L::Field f) {
    const uint32_t w = f.bp / 32, s = f.bp % 32;
    uint64_t two = e[w];
    if (s + f.len > 32) two |= uint64_t(e[w + 1]) << 32;
    return uint32_t(two >> s) & (f.len >= 32 ? 0xffffffffu : (1u << f.len) - 1u);
}

uint64_t bitmap(const uint32_t *e, L::Field lo, L::Field hi) {
    return field(e, lo) | uint64_t(field(e, hi)) << 32;
}

uint32_t stateOf(const uint32_t *states, int port) {
    return states[port / 16] >> (2 * (port % 16)) & 3u;
}

uint16_t type(const std::vector<uint8_t> &f, size_t at) {
    return f.size() >= at + 2 ? uint16_t(f[at] << 8 | f[at + 1]) : 0;
}

// Unchanged when the frame goes as it came: untagged in and out, or with the same tag.
bool asIs(bool untagged, uint32_t tpid, uint32_t tci, const VlanStage::Ingress &in,
          const std::vector<uint8_t> &frame) {
    if (untagged) return !in.tagRemoved;
    return in.tagRemoved && type(frame, 12) == tpid && type(frame, 14) == tci;
}

}  // namespace

void VlanStage::find(SbusBlocks &b) {
    int index = 0;
    ingConfig_ = b.registerAt(SbusBlocks::registerAddress("ING_CONFIG"));
    vlanTab_ = b.findTable(SbusBlocks::tableAddress("VLAN_TAB", 0), &index);
    stgTab_ = b.findTable(SbusBlocks::tableAddress("STG_TAB", 0), &index);
    egrVlan_ = b.findTable(SbusBlocks::tableAddress("EGR_VLAN", 0), &index);
    egrVlanStg_ = b.findTable(SbusBlocks::tableAddress("EGR_VLAN_STG", 0), &index);
    for (int p = 0; p < 64; ++p) {
        egrTpid_[p] = b.registerAt(SbusBlocks::registerAddress("EGR_VLAN_CONTROL_1", p));
    }
    found_ = true;
}

VlanStage::Ingress VlanStage::ingress(SbusBlocks &b, int port, bool header, const uint32_t entry[4],
                                      const std::vector<uint8_t> &frame, uint32_t portVid,
                                      uint32_t portPri) {
    namespace P = L::mem::PORT_TAB;
    namespace V = L::mem::VLAN_TAB;
    if (!found_) find(b);
    Ingress in;
    uint32_t outer = field(entry, P::OUTER_TPID);
    if (outer == 0) outer = kTpid;
    const uint32_t ing = ingConfig_ != nullptr ? ingConfig_->value : 0;
    const bool dt = L::reg::ING_CONFIG::DT_MODE.get(ing) != 0;
    // The tag that gives the VLAN: a module header's, else the outer tag where the mode takes it
    // (a customer port in double-tagged mode carries its tag as payload).
    const bool takesTag = header ? type(frame, 12) == kTpid
                                 : (!dt || field(entry, P::NNI_PORT)) && frame.size() >= 16 &&
                                       type(frame, 12) == outer;
    in.vid = portVid & 0xfffu;
    in.pri = portPri & 7u;
    if (takesTag) {
        // A priority tag (VLAN 0) keeps the port's VLAN, as an untagged frame, with its priority.
        const uint32_t tci = type(frame, 14);
        if ((tci & 0xfffu) != 0) in.vid = tci & 0xfffu;
        in.pri = tci >> 13;
        in.tagRemoved = true;
    }
    uint32_t v[2];
    b.entryOf(vlanTab_, in.vid, v);
    in.members = bitmap(v, V::PORT_BITMAP_LO, V::PORT_BITMAP_HI);
    in.pfm = field(v, V::PFM);
    in.bridge = field(entry, P::PORT_BRIDGE) != 0;
    const int self = port < 0 ? 0 : port;
    if (!field(v, V::VALID) || (field(entry, P::EN_IFILTER) && !(in.members >> self & 1u))) {
        in.drop = true;
        return in;
    }
    // The CPU is no spanning-tree port, nor is a frame it sends with a module header.
    if (port > 0 && !header) {
        uint32_t states[kStateWords];
        b.entryOf(stgTab_, field(v, V::STG), states);
        in.state = Stp(stateOf(states, port));
    }
    return in;
}

VlanStage::Egress VlanStage::egress(SbusBlocks &b, uint32_t vid) {
    namespace E = L::mem::EGR_VLAN;
    if (!found_) find(b);
    // The last VLAN's, while neither table changed.
    const uint64_t changes[2] = {egrVlan_ ? SbusBlocks::changesOf(*egrVlan_) : 0,
                                 egrVlanStg_ ? SbusBlocks::changesOf(*egrVlanStg_) : 0};
    if (last_.known && last_.vid == (vid & 0xfffu) && last_.changes[0] == changes[0] &&
        last_.changes[1] == changes[1]) {
        return last_.egress;
    }
    last_ = {true, vid & 0xfffu, {changes[0], changes[1]}, decodeEgress(b, vid)};
    return last_.egress;
}

VlanStage::Egress VlanStage::decodeEgress(SbusBlocks &b, uint32_t vid) {
    namespace E = L::mem::EGR_VLAN;
    Egress eg;
    uint32_t v[2];
    b.entryOf(egrVlan_, vid & 0xfffu, v);
    eg.valid = field(v, E::VALID) != 0;
    if (!eg.valid) return eg;
    eg.untagged = bitmap(v, E::UT_BITMAP_LO, E::UT_BITMAP_HI);
    uint32_t states[kStateWords];
    b.entryOf(egrVlanStg_, field(v, E::STG), states);
    for (int p = 0; p < 54; ++p) {
        if (stateOf(states, p) == kForwarding) eg.forwarding |= uint64_t(1) << p;
    }
    return eg;
}

uint32_t VlanStage::tpidOf(int port, bool untagged) const {
    if (untagged || egrTpid_[port & 63] == nullptr) return kTpid;
    return L::reg::EGR_VLAN_CONTROL_1::OUTER_TPID.get(egrTpid_[port & 63]->value);
}

bool VlanStage::leavesAsIs(SbusBlocks &b, int port, const Egress &eg, const Ingress &in,
                           const std::vector<uint8_t> &frame) {
    if (!found_) find(b);
    const bool untagged = eg.untagged >> port & 1u;
    return asIs(untagged, tpidOf(port, untagged), in.pri << 13 | in.vid, in, frame);
}

bool VlanStage::leave(SbusBlocks &b, int port, const Egress &eg, const Ingress &in,
                      const std::vector<uint8_t> &frame, std::vector<uint8_t> *out, bool *same) {
    if (!found_) find(b);
    if (same != nullptr) *same = false;
    if (!eg.valid || !(eg.forwarding >> port & 1u)) return false;
    const bool untagged = eg.untagged >> port & 1u;
    const uint32_t tpid = tpidOf(port, untagged);
    const uint32_t tci = in.pri << 13 | in.vid;
    if (asIs(untagged, tpid, tci, in, frame)) {
        if (same != nullptr)
            *same = true;
        else
            out->assign(frame.begin(), frame.end());
        return true;
    }
    // The addresses, the new tag, the rest without the old tag and the FCS (whether computed or
    // not), copied into their places at once; a new FCS.
    const size_t rest = std::min<size_t>(in.tagRemoved ? 16 : 12, frame.size());
    const size_t end = std::max(rest, frame.size() >= 4 ? frame.size() - 4 : 0);
    const size_t head = std::min<size_t>(12, rest), tag = untagged ? 0 : 4;
    const size_t body = head + tag + (end - rest);
    // A frame the tag removal made shorter than 64 bytes is padded with zeros.
    out->resize(std::max(body, kMinData) + 4);
    uint8_t *const o = out->data();
    std::copy(frame.begin(), frame.begin() + std::ptrdiff_t(head), o);
    if (!untagged) {
        o[head] = uint8_t(tpid >> 8);
        o[head + 1] = uint8_t(tpid);
        o[head + 2] = uint8_t(tci >> 8);
        o[head + 3] = uint8_t(tci);
    }
    std::copy(frame.begin() + std::ptrdiff_t(rest), frame.begin() + std::ptrdiff_t(end),
              o + head + tag);
    if (body < kMinData) std::fill(o + body, o + kMinData, uint8_t(0));
    board::setFcs(out);
    return true;
}

}  // namespace chip
