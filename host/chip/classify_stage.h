// The classification stages of the chip's pipeline, on the register and table storage behind the
// S-bus:
// - the VLAN of an untagged frame, in order: MAC-based VLAN (PORT_TAB MAC_BASED_VID_ENABLE: the
//   valid VLAN_MAC entry of the source address in its bucket, hashed by the selection of
//   HASH_CONTROL as the L2 table's) and subnet VLAN (SUBNET_BASED_VID_ENABLE: the
//   first valid VLAN_SUBNET entry from index 0 that matches the IPv4 source as FFFF0000 +
//   address, or the upper 64 bits of the IPv6 source), the subnet first with VLAN_PRECEDENCE;
//   then the protocol VLAN (the first VLAN_PROTOCOL entry of the frame's format, Ethernet II,
//   SNAP or LLC, and EtherType whose VLAN_PROTOCOL_DATA[port x 16 + i] VLAN_ID is not 0); then
//   the port stage's PORT_VID. Each gives the VLAN and the priority of its entry;
// - DSCP trust: with TRUST_DSCP_V4 (V6) an IPv4 (IPv6) frame's internal priority is the PRI of
//   DSCP_TABLE[port x 64 + DSCP]; the frame keeps its DSCP;
// - shared learning: with VLAN_CTRL.USE_LEARN_VID the L2 stage learns and looks up in LEARN_VID;
// - egress filters: EGR_MASK[module 0 x 64 + ingress port] (CPU frames: port 0) removes the ports
//   of its set bits; for frames entering ports 0 to 2 the SRC_MODID_BLOCK entry (port x 16 +
//   module 0) removes ports 0 to 5 by PORT_0_5_BLOCK_MASK and the Ethernet ports by
//   GE_PORT_BLOCK_MASK; a flood loses the ports of the ingress port's BCAST_, UNKNOWN_UCAST_ or
//   UNKNOWN_MCAST_BLOCK_MASK and _HI (the I-forms for the stacking ports 1 and 2).
#pragma once

#include <cstdint>
#include <vector>

#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;

class ClassifyStage {
  public:
    ClassifyStage();
    // Each with the bus held.

    // The VLAN and priority of an untagged frame of front port `port` whose PORT_TAB entry is
    // `portTab`; *vid and *pri hold the port stage's and change when a lookup matches.
    void untaggedVlan(SbusBlocks &b, int port, const uint32_t portTab[4],
                      const std::vector<uint8_t> &frame, uint32_t *vid, uint32_t *pri);
    // The internal priority of a frame: `pri`, or the DSCP map's for a trusted IP frame.
    uint32_t priority(SbusBlocks &b, int port, const uint32_t portTab[4],
                      const std::vector<uint8_t> &frame, uint32_t pri);
    // The VLAN the L2 stage learns and looks up in.
    uint32_t l2Vlan(SbusBlocks &b, uint32_t vlan);
    // Removes from `out` the ports the egress filters keep a frame of ingress port `port` (-1
    // the CPU) from; `flood` for a frame flooded for want of a known destination.
    void egressFilter(SbusBlocks &b, int port, const std::vector<uint8_t> &frame, bool flood,
                      std::vector<int> *out);

  private:
    void find(SbusBlocks &b);  // the handles, on the first frame
    static uint32_t reg(const SbusBlocks::Instance *r) { return r != nullptr ? r->value : 0u; }

    bool found_ = false;
    const SbusBlocks::Instance *vlanCtrlReg_ = nullptr;
    const SbusBlocks::TableStore *egrMask_ = nullptr, *srcMod_ = nullptr, *proto_ = nullptr;
    const SbusBlocks::TableStore *mac_ = nullptr, *subnet_ = nullptr;
    const SbusBlocks::Instance *hashControlReg_ = nullptr;
    // VLAN_PROTOCOL's rows at the table's change count seen (protoRead_ false when the table
    // did not answer), and whether any of them matches a frame format.
    uint64_t protoSeen_ = ~uint64_t(0);
    uint32_t protoRows_[16] = {};
    bool protoRead_ = false;
    bool protoAny_ = true;
    // The answer of the last lookup of a MAC-based VLAN (key: the source, with the hash
    // selection) or of a subnet VLAN (the IPv4 source as FFFF0000 + address, or the IPv6
    // source's upper 64 bits), at the change count of its table: whether an entry matched, and
    // that entry's VLAN and priority.
    struct KeptVlan {
        bool known = false;
        uint64_t key = 0;
        int select = -1;
        uint64_t changes = 0;
        bool matched = false;
        uint32_t vid = 0, pri = 0;
        void found(uint32_t v, uint32_t p) {
            matched = true;
            vid = v;
            pri = p;
        }
    };
    KeptVlan macAnswer_, subnetAnswer_;
    // The kept answer for the key, looked up again (by `lookup`) when the key, the selection or
    // the count differs; true with *vid and *pri when an entry matched.
    template <typename Lookup>
    static bool kept(KeptVlan &k, uint64_t key, int select, uint64_t changes, uint32_t *vid,
                     uint32_t *pri, Lookup lookup);
    const SbusBlocks::Instance *floodReg_[64][3][2] = {};
    uint32_t vlanCtrl_, hashControl_;
    uint32_t macBase_, subnetBase_, protoBase_, protoDataBase_, dscpBase_, egrMaskBase_,
        srcModBase_;
    // Per ingress port, the flood-block registers (low, _HI): broadcast, unknown unicast,
    // unknown multicast.
    uint32_t flood_[64][3][2];
};

}  // namespace chip
