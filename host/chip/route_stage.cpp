// The routing stage: the L3-routable lookup status of a frame, and the routing of a frame whose
// field-processor rule switched it to a next hop.
#include "host/chip/route_stage.h"

#include <algorithm>
#include <cstring>

#include "host/board/ports.h"
#include "host/chip/chip_layout.h"

namespace chip {
namespace {

namespace L = layout;

constexpr uint16_t kTpid = 0x8100;
constexpr uint32_t kL3Routable = 0x100;
constexpr int kL3Switch = 6;
constexpr uint32_t kCpuPort = 0;

uint16_t typeAt(const std::vector<uint8_t> &f, size_t i) {
    return f.size() >= i + 2 ? uint16_t(f[i] << 8 | f[i + 1]) : 0;
}

// Where the IP header starts (after one VLAN tag, if any) and its version: 0 when not IP.
size_t ipAt(const std::vector<uint8_t> &f, int *version) {
    size_t at = 12;
    if (typeAt(f, at) == kTpid) at += 4;
    const uint16_t type = typeAt(f, at);
    at += 2;
    if (type == 0x0800 && f.size() >= at + 20 + 4 && (f[at] >> 4) == 4) {
        *version = 4;
        return at;
    }
    if (type == 0x86dd && f.size() >= at + 40 + 4 && (f[at] >> 4) == 6) {
        *version = 6;
        return at;
    }
    return 0;
}

// Bits [bp, bp + len) of an entry (len <= 64).
uint64_t bits(const uint32_t *e, uint32_t bp, uint32_t len) {
    // The (up to three) words the bits lie in, shifted down together.
    const uint32_t w = bp / 32, s = bp % 32, words = (s + len + 31) / 32;
    uint64_t v = e[w] >> s;
    if (words > 1) v |= uint64_t(e[w + 1]) << (32 - s);
    if (words > 2) v |= uint64_t(e[w + 2]) << (64 - s);
    return len >= 64 ? v : v & ((uint64_t(1) << len) - 1);
}

void macInto(uint64_t mac, uint8_t *at) {
    for (int i = 0; i < 6; ++i) at[i] = uint8_t(mac >> (8 * (5 - i)));
}

}  // namespace

void RouteStage::find(SbusBlocks &b) {
    int index = 0;
    ingNextHop_ = b.findTable(SbusBlocks::tableAddress("ING_L3_NEXT_HOP", 0), &index);
    egrNextHop_ = b.findTable(SbusBlocks::tableAddress("EGR_L3_NEXT_HOP", 0), &index);
    egrIntf_ = b.findTable(SbusBlocks::tableAddress("EGR_L3_INTF", 0), &index);
    vlanTab_ = b.findTable(SbusBlocks::tableAddress("VLAN_TAB", 0), &index);
    hops_.assign(ingNextHop_ != nullptr ? size_t(ingNextHop_->entries) : 0, Hop{});
    static const uint64_t kNever = 0;
    const SbusBlocks::TableStore *const tables[4] = {ingNextHop_, egrNextHop_, egrIntf_, vlanTab_};
    for (int t = 0; t < 4; ++t) {
        const SbusBlocks::TableStore *s = tables[t];
        changes_[t] = s == nullptr ? &kNever : SbusBlocks::changeCount(*s);
    }
    found_ = true;
}

const RouteStage::Hop &RouteStage::hop(SbusBlocks &b, uint32_t index) {
    static const Hop kNone;
    if (index >= hops_.size()) return kNone;
    const uint64_t c0 = *changes_[0], c1 = *changes_[1], c2 = *changes_[2], c3 = *changes_[3];
    if (((c0 ^ seen_[0]) | (c1 ^ seen_[1]) | (c2 ^ seen_[2]) | (c3 ^ seen_[3])) != 0) {
        seen_[0] = c0;
        seen_[1] = c1;
        seen_[2] = c2;
        seen_[3] = c3;
        // A new generation; after the last, every hop is read again from the first.
        if (++gen_ == 0) {
            for (Hop &o : hops_) o.made = 0;
            gen_ = 1;
        }
    }
    Hop &h = hops_[index];
    if (h.made == gen_) return h;
    h = Hop{};
    h.made = gen_;
    uint32_t ing[1] = {}, egr[2] = {}, intf[2] = {}, vlan[2] = {};
    if (!b.entryOf(ingNextHop_, index, ing) || !b.entryOf(egrNextHop_, index, egr)) return h;
    namespace NH = L::mem::ING_L3_NEXT_HOP;
    namespace ENH = L::mem::EGR_L3_NEXT_HOP;
    namespace EI = L::mem::EGR_L3_INTF;
    namespace VT = L::mem::VLAN_TAB;
    h.ok = true;
    h.portTgid = uint8_t(NH::PORT_TGID.get(ing[0]));
    h.module = uint8_t(NH::MODULE_ID.get(ing[0]));
    h.vid = uint16_t(NH::VLAN_ID.get(ing[0]));
    const uint32_t intfNum = uint32_t(bits(egr, ENH::INTF_NUM.bp, ENH::INTF_NUM.len));
    (void)b.entryOf(egrIntf_, intfNum, intf);
    macInto(bits(egr, ENH::MAC_ADDRESS.bp, ENH::MAC_ADDRESS.len), h.dstMac);
    macInto(bits(intf, EI::MAC_ADDRESS.bp, EI::MAC_ADDRESS.len), h.srcMac);
    if (b.entryOf(vlanTab_, h.vid, vlan)) {
        h.vlanOk = true;
        h.members = bits(vlan, VT::PORT_BITMAP.bp, VT::PORT_BITMAP.len);
        h.pfm = uint8_t(bits(vlan, VT::PFM.bp, VT::PFM.len));
    }
    return h;
}

uint32_t RouteStage::lookupStatus(SbusBlocks &, const FieldStage::Input &input,
                                  const std::vector<uint8_t> &frame) {
    ip_ = 0;
    if (input.l2 == nullptr || !input.l2->l3) return 0;
    ip_ = ipAt(frame, &version_);
    return ip_ != 0 ? kL3Routable : 0;
}

bool RouteStage::fieldSwitch(SbusBlocks &b, const FieldStage::Input &, const FieldStage::Verdict &v,
                             const std::vector<uint8_t> &frame, L2Engine::Decision *d,
                             VlanStage::Ingress *in, std::vector<uint8_t> *rewritten) {
    if (v.l3Switch != kL3Switch || v.l3Ecmp) return false;
    if (!found_) find(b);
    // The header lookupStatus found (a rule that does not ask for the routed status can switch
    // a frame it did not find routable: then it is looked for here).
    int version = version_;
    const size_t ip = ip_ != 0 ? ip_ : ipAt(frame, &version);
    if (ip == 0) return false;
    const uint8_t ttl = version == 4 ? frame[ip + 8] : frame[ip + 7];
    if (ttl <= 1) {
        // Not forwarded: the CPU gets the frame as it came.
        d->drop = true;
        d->toCpu = true;
        return false;
    }
    const Hop &h = hop(b, v.l3NextHop);
    if (!h.ok) return false;
    const uint32_t portTgid = h.portTgid, module = h.module;
    if ((portTgid & 0x40u) == 0 && module == (d->ownModule & 15u) && portTgid == kCpuPort) {
        // A next hop to the CPU port (a local route): the CPU gets the frame as it came.
        d->drop = true;
        d->toCpu = true;
        return false;
    }

    // The destination: one port of this module, a trunk or another module (the trunk stage's).
    d->drop = false;
    d->toCpu = false;
    d->bpdu = false;
    d->unknown = false;
    d->l2mc = -1;
    d->trunk = -1;
    d->module = -1;
    d->flood = false;
    d->egress = -1;
    if (portTgid & 0x40u) {
        d->flood = true;
        d->trunk = int(portTgid & 0x1fu);
    } else if (module != (d->ownModule & 15u)) {
        d->flood = true;
        d->module = int(module);
    } else {
        d->egress = int(portTgid);
    }
    // The next hop's VLAN, whose members and tagging the egress stages apply.
    in->vid = h.vid;
    if (h.vlanOk) {
        in->members = h.members;
        in->pfm = h.pfm;
    } else {
        in->members = 0;
    }

    // The FCS's place kept as it was: the pipeline computes the FCS where the frame needs it.
    // The buffer is the pipeline's, kept from frame to frame: mostly of this size already.
    std::vector<uint8_t> &f = *rewritten;
    f.resize(frame.size());
    std::memcpy(f.data(), frame.data(), frame.size());
    std::copy(h.dstMac, h.dstMac + 6, &f[0]);
    std::copy(h.srcMac, h.srcMac + 6, &f[6]);
    if (version == 4) {
        // The TTL shares its word with the protocol; the checksum follows the word's change.
        const uint16_t was = uint16_t(f[ip + 8] << 8 | f[ip + 9]);
        --f[ip + 8];
        board::updateIpv4Checksum(&f, ip, was, uint16_t(was - 0x100));
    } else {
        --f[ip + 7];
    }
    return true;
}

}  // namespace chip
