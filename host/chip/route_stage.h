// The pipeline's L3 routing by field-processor rule (chips that keep hosts and routes as rules of
// the field processor). Chosen here where the chip's documentation is silent:
// - lookup status: an IPv4 or IPv6 frame, tagged or not, is L3-routable (LookupStatus bit 0x100)
//   when its destination MAC is an L2 entry of its VLAN with L3 set, as an L3 interface's router
//   address is; the field-processor stage matches its rules against that;
// - a winning L3SW_CHANGE_MACDA_OR_VLAN of 6 (L3Switch) with next hop n: the frame leaves by
//   ING_L3_NEXT_HOP[n] (PORT_TGID, a trunk with bit 6, through the trunk stage; MODULE_ID) in its
//   VLAN_ID; EGR_L3_NEXT_HOP[n].MAC_ADDRESS becomes the destination MAC and its INTF_NUM picks
//   EGR_L3_INTF, whose MAC_ADDRESS becomes the source MAC; the IPv4 TTL (with the header
//   checksum) or the IPv6 hop limit drops by 1, and the FCS is computed anew (once, by the
//   pipeline: where the egress rebuilds the frame, or where it leaves as it is). A frame that
//   arrives with a TTL or hop limit of 1 or 0 goes to the CPU instead, as it came. Egress VLAN
//   membership and tagging then apply as for a switched frame. A multipath next hop (the policy's
//   ECMP) is not routed: this chip has no L3_ECMP table. Value 7 (L3SwitchCancel) leaves the
//   frame to the L2 decision.
#pragma once

#include <cstdint>
#include <vector>

#include "host/chip/field_stage.h"

namespace chip {

class RouteStage : public RoutingHook {
  public:
    uint32_t lookupStatus(SbusBlocks &b, const FieldStage::Input &input,
                          const std::vector<uint8_t> &frame) override;
    bool fieldSwitch(SbusBlocks &b, const FieldStage::Input &input, const FieldStage::Verdict &v,
                     const std::vector<uint8_t> &frame, L2Engine::Decision *d,
                     VlanStage::Ingress *in, std::vector<uint8_t> *rewritten) override;

  private:
    // A next hop as a routed frame uses it: read from its four tables when first used after
    // one of them changed, so that a frame pays no table reads nor field decoding.
    struct alignas(32) Hop {
        uint32_t made = 0;  // the generation it was read at (0: never)
        bool ok = false;    // both next-hop entries exist
        bool vlanOk = false;
        uint8_t portTgid = 0, module = 0, pfm = 0;
        uint16_t vid = 0;
        uint8_t dstMac[6] = {}, srcMac[6] = {};
        uint64_t members = 0;
    };
    void find(SbusBlocks &b);
    const Hop &hop(SbusBlocks &b, uint32_t index);

    bool found_ = false;
    const SbusBlocks::TableStore *ingNextHop_ = nullptr, *egrNextHop_ = nullptr,
                                 *egrIntf_ = nullptr, *vlanTab_ = nullptr;
    std::vector<Hop> hops_;
    // The four tables' change counts (a missing table's stays 0) and those the generation stands
    // for.
    const uint64_t *changes_[4] = {};
    uint32_t gen_ = 1;
    uint64_t seen_[4] = {~uint64_t(0), ~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
    // Where lookupStatus found the IP header of the frame it was last asked about (0: none), and
    // the version: fieldSwitch, which follows it for the same frame, starts from there.
    size_t ip_ = 0;
    int version_ = 0;
};

}  // namespace chip
