// The classification stages: untagged frames' VLANs, DSCP trust, shared learning and the egress
// filters (egress masks, source-module blocks, flood blocking).
#include "host/chip/classify_stage.h"

#include <algorithm>

#include "host/chip/chip_layout.h"
#include "host/chip/l2_hash.h"
#include "host/chip/schan.h"

namespace chip {
namespace {

namespace L = layout;

// Answers four questions about a frame from the chip's tables: the VLAN and priority of an
// untagged frame, the priority its DSCP earns, the VLAN that learning uses, and the egress ports
// closed to it. The constructor turns names into S-bus addresses, and find turns most of these
// into table and register handles at the first call that needs them. untaggedVlan tries the MAC,
// subnet and protocol rules in turn. It keeps its last answers together with the table's change
// count, so a changed table is searched again.
constexpr int kMacEntries = 512;
constexpr int kMacSlots = 4;  // entries per VLAN_MAC bucket
constexpr int kMacWords = 2;
constexpr int kSubnetEntries = 256;
constexpr int kPatterns = 16;
constexpr int kSubnetWords = 5;
constexpr int kFirstEthernet = 6;  // ports 0 to 5: the CPU and the uplinks

// A field of up to 64 bits, a word's part at a time (inlined: the positions are constants).
[[gnu::always_inline]] inline uint64_t field64(const uint32_t *e, L::Field f) {
    uint64_t v = 0;
    // Each turn takes the bits up to the end of the current word. A 48-bit field at bit 20 is put
    // together from 12, 32 and 4 bits, lowest first. A part can be 32 bits wide, so its mask is
    // built in 64 bits.
    for (uint32_t got = 0; got < f.len;) {
        const uint32_t bit = f.bp + got, off = bit % 32;
        const uint32_t take = f.len - got < 32 - off ? f.len - got : 32 - off;
        const uint64_t part = uint64_t(e[bit / 32] >> off) & ((uint64_t(1) << take) - 1);
        v |= part << got;
        got += take;
    }
    return v;
}

[[gnu::always_inline]] inline uint32_t field(const uint32_t *e, L::Field f) {
    return uint32_t(field64(e, f));
}

uint16_t be16(const std::vector<uint8_t> &f, size_t at) {
    // Bytes past the end read as 0, which also ends typeOffset's walk over the tags of a short
    // frame.
    return at + 1 < f.size() ? uint16_t(f[at] << 8 | f[at + 1]) : 0;
}

// The offset of the frame's EtherType (or length) past its tags.
size_t typeOffset(const std::vector<uint8_t> &f) {
    size_t at = 12;
    while (be16(f, at) == 0x8100 || be16(f, at) == 0x9100) at += 4;
    return at;
}

}  // namespace

ClassifyStage::ClassifyStage() {
    vlanCtrl_ = SbusBlocks::registerAddress("VLAN_CTRL");
    hashControl_ = SbusBlocks::registerAddress("HASH_CONTROL");
    macBase_ = SbusBlocks::tableAddress("VLAN_MAC", 0);
    subnetBase_ = SbusBlocks::tableAddress("VLAN_SUBNET", 0);
    protoBase_ = SbusBlocks::tableAddress("VLAN_PROTOCOL", 0);
    protoDataBase_ = SbusBlocks::tableAddress("VLAN_PROTOCOL_DATA", 0);
    dscpBase_ = SbusBlocks::tableAddress("DSCP_TABLE", 0);
    egrMaskBase_ = SbusBlocks::tableAddress("EGR_MASK", 0);
    srcModBase_ = SbusBlocks::tableAddress("SRC_MODID_BLOCK", 0);
    static const char *const kPlain[3][2] = {
        {"BCAST_BLOCK_MASK", "BCAST_BLOCK_MASK_HI"},
        {"UNKNOWN_UCAST_BLOCK_MASK", "UNKNOWN_UCAST_BLOCK_MASK_HI"},
        {"UNKNOWN_MCAST_BLOCK_MASK", "UNKNOWN_MCAST_BLOCK_MASK_HI"}};
    static const char *const kStack[3][2] = {
        {"IBCAST_BLOCK_MASK", "IBCAST_BLOCK_MASK_HI"},
        {"IUNKNOWN_UCAST_BLOCK_MASK", "IUNKNOWN_UCAST_BLOCK_MASK_HI"},
        {"IUNKNOWN_MCAST_BLOCK_MASK", "IUNKNOWN_MCAST_BLOCK_MASK_HI"}};
    for (int p = 0; p < 64; ++p) {
        // Ports 1 and 2 take the second set of registers. k is the flood kind in the order
        // egressFilter counts it (broadcast, unknown unicast, unknown multicast), and h picks the
        // low or high word of the port mask.
        const auto &names = p == 1 || p == 2 ? kStack : kPlain;
        for (int k = 0; k < 3; ++k) {
            for (int h = 0; h < 2; ++h)
                flood_[p][k][h] = SbusBlocks::registerAddress(names[k][h], p);
        }
    }
}

// Must run before any handle is used. untaggedVlan, l2Vlan and egressFilter test found_ for that,
// and a new method that uses a handle has to do the same.
void ClassifyStage::find(SbusBlocks &b) {
    int index = 0;
    vlanCtrlReg_ = b.registerAt(vlanCtrl_);
    egrMask_ = b.findTable(egrMaskBase_, &index);
    srcMod_ = b.findTable(srcModBase_, &index);
    proto_ = b.findTable(protoBase_, &index);
    mac_ = b.findTable(macBase_, &index);
    // byMac reads two-word entries at indexes up to 511, so a table of another shape is treated as
    // absent.
    if (mac_ != nullptr && (mac_->words != kMacWords || mac_->entries < kMacEntries))
        mac_ = nullptr;
    subnet_ = b.findTable(subnetBase_, &index);
    if (subnet_ != nullptr && subnet_->words != kSubnetWords) subnet_ = nullptr;
    hashControlReg_ = b.registerAt(hashControl_);
    for (int p = 0; p < 64; ++p) {
        for (int k = 0; k < 3; ++k) {
            for (int h = 0; h < 2; ++h) floodReg_[p][k][h] = b.registerAt(flood_[p][k][h]);
        }
    }
    found_ = true;
}

template <typename Lookup>
bool ClassifyStage::kept(KeptVlan &k, uint64_t key, int select, uint64_t changes, uint32_t *vid,
                         uint32_t *pri, Lookup lookup) {
    // Only the last key is remembered. A different key, hash selection or change count starts from
    // an empty answer and runs lookup. A miss is kept too, so a run of frames from one unmatched
    // source searches the table once.
    if (!k.known || k.key != key || k.select != select || k.changes != changes) {
        k = KeptVlan{};
        k.known = true;
        k.key = key;
        k.select = select;
        k.changes = changes;
        lookup(k);
    }
    if (!k.matched) return false;
    *vid = k.vid;
    *pri = k.pri;
    return true;
}

void ClassifyStage::untaggedVlan(SbusBlocks &b, int port, const uint32_t portTab[4],
                                 const std::vector<uint8_t> &frame, uint32_t *vid, uint32_t *pri) {
    namespace P = L::mem::PORT_TAB;
    if (port < 0 || port >= 64 || frame.size() < 14) return;
    if (!found_) find(b);
    const bool macLookup = field(portTab, P::MAC_BASED_VID_ENABLE) != 0;
    const bool subnetLookup = field(portTab, P::SUBNET_BASED_VID_ENABLE) != 0;
    const bool subnetFirst = field(portTab, P::VLAN_PRECEDENCE) != 0;
    const size_t t = typeOffset(frame);
    const uint16_t type = be16(frame, t);
    {
        auto byMac = [&]() {
            // The port's enable is tested before the kept answer, because that answer is shared by
            // all ports and knows nothing of this one's setting.
            if (!macLookup) return false;
            uint64_t sa = 0;
            for (int i = 6; i < 12; ++i) sa = sa << 8 | frame[size_t(i)];
            // The source's bucket, by the selection the L2 table shares, and its slots.
            const uint32_t hc = reg(hashControlReg_);
            const int sel = int(L::reg::HASH_CONTROL::L2_AND_VLAN_MAC_HASH_SELECT.get(hc));
            if (mac_ == nullptr) return false;
            // The last source's answer, while the selection and the table are as they were.
            return kept(macAnswer_, sa, sel, SbusBlocks::changesOf(*mac_), vid, pri,
                        [&](KeptVlan &m) {
                            // 512 entries in buckets of 4 make 128 buckets; bucket 5 is entries 20
                            // to 23.
                            const uint32_t bucket =
                                l2hash::vlanMacBucketOf(sa, sel, kMacEntries / kMacSlots);
                            namespace M = L::mem::VLAN_MAC;
                            for (int i = 0; i < kMacSlots; ++i) {
                                uint32_t e[kMacWords] = {};
                                b.entryAt(*mac_, int(bucket) * kMacSlots + i, e);
                                if (field(e, M::VALID) && field64(e, M::MAC_ADDR) == sa) {
                                    m.found(field(e, M::VLAN_ID), field(e, M::PRI));
                                    return;
                                }
                            }
                        });
        };
        auto bySubnet = [&]() {
            if (!subnetLookup) return false;
            uint64_t key = 0;
            const size_t ip = t + 2;
            if (type == 0x0800 && frame.size() >= ip + 16) {
                // Both IP versions share a 64-bit key. An IPv4 source fills the low half under a
                // fixed upper half: source bytes 0a 00 00 01 give 0xffff00000a000001.
                key = uint64_t(0xffff0000u) << 32;
                for (size_t i = 12; i < 16; ++i) key |= uint64_t(frame[ip + i]) << (8 * (15 - i));
            } else if (type == 0x86dd && frame.size() >= ip + 16) {
                // Only the first 8 of the 16 source bytes go into the key, so an IPv6 rule can
                // tell prefixes apart up to 64 bits.
                for (size_t i = 8; i < 16; ++i) key = key << 8 | frame[ip + i];
            } else {
                return false;
            }
            if (subnet_ == nullptr) return false;
            // The last key's answer, while the table is as it was.
            return kept(subnetAnswer_, key, -1, SbusBlocks::changesOf(*subnet_), vid, pri,
                        [&](KeptVlan &a) {
                            uint32_t e[kSubnetWords] = {};
                            namespace S = L::mem::VLAN_SUBNET;
                            for (int i = 0; i < kSubnetEntries; ++i) {
                                if (!b.entryAt(*subnet_, i, e)) return;
                                if (!field(e, S::VALID)) return;  // the used entries stand packed
                                const uint64_t mask = field64(e, S::MASK);
                                // The first match in table order wins, so a wide mask hides the
                                // narrower ones that stand after it.
                                if ((key & mask) == (field64(e, S::IP_ADDR) & mask)) {
                                    a.found(field(e, S::VLAN_ID), field(e, S::PRI));
                                    return;
                                }
                            }
                        });
        };
        auto byProtocol = [&]() {
            // The frame's format: Ethernet II, SNAP (AA AA 03) or LLC, and its EtherType (the
            // SAPs for LLC).
            namespace V = L::mem::VLAN_PROTOCOL;
            L::Field format = V::ETHERII;
            uint16_t ether = type;
            // A value below 0x0600 is a length, and an LLC header follows it. SNAP puts three LLC
            // bytes and three OUI bytes before its EtherType, hence t + 8; plain LLC is matched by
            // its two SAP bytes at t + 2.
            if (type < 0x0600) {
                const bool snap =
                    be16(frame, t + 2) == 0xaaaa && t + 4 < frame.size() && frame[t + 4] == 0x03;
                format = snap ? V::SNAP : V::LLC;
                ether = snap ? be16(frame, t + 8) : be16(frame, t + 2);
            }
            // The rows as last read, read again once the table changed; no row with a format
            // bit matches any frame.
            if (proto_ == nullptr) return false;
            if (SbusBlocks::changesOf(*proto_) != protoSeen_) {
                protoSeen_ = SbusBlocks::changesOf(*proto_);
                protoRead_ = b.tableEntries(protoBase_, protoRows_, 1, kPatterns);
                protoAny_ = false;
                for (const uint32_t &r : protoRows_) {
                    protoAny_ = protoAny_ || field(&r, V::ETHERII) || field(&r, V::SNAP) ||
                                field(&r, V::LLC);
                }
            }
            if (!protoRead_ || !protoAny_) return false;
            const uint32_t *rows = protoRows_;
            for (int i = 0; i < kPatterns; ++i) {
                if (!field(&rows[i], format) || field(&rows[i], V::ETHERTYPE) != ether) continue;
                uint32_t d = 0;
                // Each port has 16 data rows, one per pattern: port 3 with pattern 5 reads row 53.
                if (!b.tableEntry(protoDataBase_ + uint32_t(port * kPatterns + i), &d, 1)) {
                    return false;
                }
                namespace D = L::mem::VLAN_PROTOCOL_DATA;
                // VLAN 0 means the pattern assigns nothing on this port; a later pattern may still
                // match.
                if (field(&d, D::VLAN_ID) == 0) continue;
                *vid = field(&d, D::VLAN_ID);
                *pri = field(&d, D::PRI);
                return true;
            }
            return false;
        };
        // The || stops at the first hit. Protocol rules come last in either order, and if they
        // miss too, the caller's vid and pri stand.
        if (subnetFirst) {
            if (bySubnet() || byMac()) return;
        } else if (byMac() || bySubnet()) {
            return;
        }
        byProtocol();
    }
}

// Works from the table's address alone, so it does not need find. Without the port's trust bit for
// the frame's IP version, or when the table read fails, pri comes back unchanged.
uint32_t ClassifyStage::priority(SbusBlocks &b, int port, const uint32_t portTab[4],
                                 const std::vector<uint8_t> &frame, uint32_t pri) {
    namespace P = L::mem::PORT_TAB;
    if (port < 0 || port >= 64) return pri;
    const size_t t = typeOffset(frame);
    const uint16_t type = be16(frame, t);
    const size_t ip = t + 2;
    uint32_t dscp;
    if (type == 0x0800 && field(portTab, P::TRUST_DSCP_V4) && frame.size() > ip + 1) {
        dscp = frame[ip + 1] >> 2;
    } else if (type == 0x86dd && field(portTab, P::TRUST_DSCP_V6) && frame.size() > ip + 1) {
        // The IPv6 traffic class straddles two bytes: 0x6B 0x80 gives 0xB8, whose top 6 bits are
        // DSCP 46.
        dscp = uint32_t((frame[ip] & 0xf) << 4 | frame[ip + 1] >> 4) >> 2;
    } else {
        return pri;
    }
    uint32_t e = 0;
    // Each port has 64 rows: port 2 with DSCP 46 reads row 174.
    const bool ok = b.tableEntry(dscpBase_ + uint32_t(port * 64) + dscp, &e, 1);
    return ok ? field(&e, L::mem::DSCP_TABLE::PRI) : pri;
}

// With USE_LEARN_VID set, all VLANs share LEARN_VID, so an address learned in one is found from
// the others; otherwise each VLAN keeps its own.
uint32_t ClassifyStage::l2Vlan(SbusBlocks &b, uint32_t vlan) {
    if (!found_) find(b);
    const uint32_t v = reg(vlanCtrlReg_);
    return L::reg::VLAN_CTRL::USE_LEARN_VID.get(v) ? L::reg::VLAN_CTRL::LEARN_VID.get(v) : vlan;
}

// Gathers the ports closed to this source in one 64-bit mask, bit p for port p, then takes them
// out of *out. Each filter only adds bits, so their order does not matter, and an absent table
// blocks nothing. A negative port counts as port 0.
void ClassifyStage::egressFilter(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                                 bool flood, std::vector<int> *out) {
    if (!found_) find(b);
    const int src = port < 0 ? 0 : port & 63;
    uint64_t blocked = 0;
    uint32_t e[2] = {};
    if (egrMask_ != nullptr && egrMask_->words == 2 && b.entryAt(*egrMask_, src, e)) {
        blocked |= e[0] | uint64_t(field(e, L::mem::EGR_MASK::EGRESS_MASK_HI)) << 32;
    }
    uint32_t s = 0;
    // Rows are spaced 16 apart per source port and only the first of each group is read: port 2
    // uses row 32.
    if (src <= 2 && srcMod_ != nullptr && srcMod_->words == 1 &&
        b.entryAt(*srcMod_, src * 16, &s)) {
        namespace S = L::mem::SRC_MODID_BLOCK;
        blocked |= field(&s, S::PORT_0_5_BLOCK_MASK);
        // A single bit closes all of ports 6 to 63.
        if (field(&s, S::GE_PORT_BLOCK_MASK)) blocked |= ~uint64_t(0) << kFirstEthernet;
    }
    if (flood && frame.size() >= 6) {
        const bool broadcast = frame[0] == 0xff && frame[1] == 0xff && frame[2] == 0xff &&
                               frame[3] == 0xff && frame[4] == 0xff && frame[5] == 0xff;
        // Broadcast is tested first because its address also has the group bit, the low bit of
        // byte 0, set and would otherwise count as multicast.
        const int kind = broadcast ? 0 : (frame[0] & 1) ? 2 : 1;
        blocked |= reg(floodReg_[src][kind][0]) | uint64_t(reg(floodReg_[src][kind][1])) << 32;
    }
    if (blocked == 0) return;
    out->erase(std::remove_if(out->begin(), out->end(),
                              [&](int p) { return (blocked >> (p & 63) & 1) != 0; }),
               out->end());
}

}  // namespace chip
