// The routing stage: the L3-routable lookup status of a frame, and the routing of a frame whose
// field-processor rule switched it to a next hop.
#include "host/chip/route_stage.h"

#include <algorithm>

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
    found_ = true;
}

const RouteStage::Hop &RouteStage::hop(SbusBlocks &b, uint32_t index) {
    static const Hop kNone;
    if (index >= hops_.size()) return kNone;
    const SbusBlocks::TableStore *const tables[4] = {ingNextHop_, egrNextHop_, egrIntf_, vlanTab_};
    bool moved = false;
    for (int t = 0; t < 4; ++t) {
        const uint64_t c = tables[t] != nullptr ? SbusBlocks::changesOf(*tables[t]) : 0;
        moved = moved || c != seen_[t];
        seen_[t] = c;
    }
    if (moved) ++gen_;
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
    h.portTgid = NH::PORT_TGID.get(ing[0]);
    h.module = NH::MODULE_ID.get(ing[0]);
    h.vid = NH::VLAN_ID.get(ing[0]);
    const uint32_t intfNum = uint32_t(bits(egr, ENH::INTF_NUM.bp, ENH::INTF_NUM.len));
    (void)b.entryOf(egrIntf_, intfNum, intf);
    macInto(bits(egr, ENH::MAC_ADDRESS.bp, ENH::MAC_ADDRESS.len), h.dstMac);
    macInto(bits(intf, EI::MAC_ADDRESS.bp, EI::MAC_ADDRESS.len), h.srcMac);
    if (b.entryOf(vlanTab_, h.vid, vlan)) {
        h.vlanOk = true;
        h.members = bits(vlan, VT::PORT_BITMAP.bp, VT::PORT_BITMAP.len);
        h.pfm = uint32_t(bits(vlan, VT::PFM.bp, VT::PFM.len));
    }
    return h;
}

uint32_t RouteStage::lookupStatus(SbusBlocks &, const FieldStage::Input &input,
                                  const std::vector<uint8_t> &frame) {
    int version = 0;
    if (input.l2 == nullptr || !input.l2->l3 || ipAt(frame, &version) == 0) return 0;
    return kL3Routable;
}

void RouteStage::fieldSwitch(SbusBlocks &b, const FieldStage::Input &, const FieldStage::Verdict &v,
                             const std::vector<uint8_t> &frame, L2Engine::Decision *d,
                             VlanStage::Ingress *in, std::vector<uint8_t> *rewritten) {
    if (v.l3Switch != kL3Switch || v.l3Ecmp) return;
    if (!found_) find(b);
    int version = 0;
    const size_t ip = ipAt(frame, &version);
    if (ip == 0) return;
    const uint8_t ttl = version == 4 ? frame[ip + 8] : frame[ip + 7];
    if (ttl <= 1) {
        // Not forwarded: the CPU gets the frame as it came.
        d->drop = true;
        d->toCpu = true;
        return;
    }
    const Hop &h = hop(b, v.l3NextHop);
    if (!h.ok) return;
    const uint32_t portTgid = h.portTgid, module = h.module;
    if ((portTgid & 0x40u) == 0 && module == (d->ownModule & 15u) && portTgid == kCpuPort) {
        // A next hop to the CPU port (a local route): the CPU gets the frame as it came.
        d->drop = true;
        d->toCpu = true;
        return;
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
    rewritten->assign(frame.begin(), frame.end());
    std::vector<uint8_t> &f = *rewritten;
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
}

}  // namespace chip
