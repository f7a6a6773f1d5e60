// The pipeline's VLAN, spanning-tree and egress VLAN stages, on the tables the S-channel writes.
// - Parse: an outer tag has the ingress port's PORT_TAB.OUTER_TPID (0 reads as 0x8100); an inner
//   tag (VLAN_CTRL.INNER_TPID) is carried as payload.
// - VLAN: with ING_CONFIG.DT_MODE 0 the outer tag gives VLAN and priority and leaves the frame;
//   an untagged frame takes the port stage's PORT_VID and priority. With DT_MODE 1 an NNI port
//   (PORT_TAB.NNI_PORT) takes the outer tag the same way; a customer port puts every frame in
//   PORT_VID and carries any tag it has as payload. A frame from the CPU with a module header
//   takes the header's tag. VLAN_TAB[vid].VALID 0 drops; PORT_TAB.EN_IFILTER with the port
//   outside PORT_BITMAP drops.
// - Spanning tree: VLAN_TAB.STG selects the STG_TAB state of the ingress port (codes 0 disabled,
//   1 blocking, 2 learning, 3 forwarding); the CPU port's state is never checked.
// - Egress: a port leaves the frame out unless EGR_VLAN[vid] is valid and the port forwards in
//   EGR_VLAN_STG[EGR_VLAN.STG] (the CPU port is not checked); a port in UT_BITMAP sends the frame
//   without the VLAN's tag, any other with a tag of its EGR_VLAN_CONTROL_1.OUTER_TPID, the VLAN
//   and the priority, in front of whatever tag the payload carries.
#pragma once

#include <cstdint>
#include <vector>

#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;

class VlanStage {
  public:
    VlanStage() = default;

    enum class Stp { disabled, blocking, learning, forwarding };
    struct Ingress {
        bool drop = false;  // invalid VLAN or the ingress filter
        Stp state = Stp::forwarding;
        uint32_t vid = 1;
        uint32_t pri = 0;
        bool tagRemoved = false;  // bytes 12..15 of the frame were the VLAN's tag
        uint64_t members = 0;     // VLAN_TAB.PORT_BITMAP
        uint32_t pfm = 0;         // VLAN_TAB.PFM: 2 drops unknown group destinations
        bool bridge = false;      // PORT_TAB.PORT_BRIDGE: floods may leave the ingress port
    };
    // The ingress stages of a frame (with its FCS) of `port` (-1: the CPU; a module header's
    // frame: its source port and `header` true), whose PORT_TAB (IPORT_TABLE) entry is `entry`;
    // `portVid` and `portPri` are what the port stage gave an untagged frame. With the bus held,
    // as for egress and leave.
    Ingress ingress(SbusBlocks &b, int port, bool header, const uint32_t entry[4],
                    const std::vector<uint8_t> &frame, uint32_t portVid, uint32_t portPri);

    // What egress knows of a VLAN: read once per frame.
    struct Egress {
        bool valid = false;
        uint64_t untagged = 0;    // UT_BITMAP
        uint64_t forwarding = 0;  // ports forwarding in the VLAN's EGR_VLAN_STG entry
    };
    Egress egress(SbusBlocks &b, uint32_t vid);
    // The frame as front port `port` sends it, from the ingress frame `frame` (with its FCS) and
    // what ingress made of it, into *out (its storage reused); false when the port leaves it out.
    // Given `same`, a frame that leaves as it came is not copied: *same tells so (else false).
    bool leave(SbusBlocks &b, int port, const Egress &eg, const Ingress &in,
               const std::vector<uint8_t> &frame, std::vector<uint8_t> *out, bool *same = nullptr);
    // Whether leave gives the frame as it came (its FCS too) where it sends it to `port`; any
    // other frame it builds anew, with a new FCS.
    bool leavesAsIs(SbusBlocks &b, int port, const Egress &eg, const Ingress &in,
                    const std::vector<uint8_t> &frame);

  private:
    uint32_t tpidOf(int port, bool untagged) const;  // the egress tag's TPID
    void find(SbusBlocks &b);                        // the handles, on the first frame
    Egress decodeEgress(SbusBlocks &b, uint32_t vid);
    // The last VLAN egress decoded, and the change counts of EGR_VLAN and EGR_VLAN_STG then.
    struct LastEgress {
        bool known = false;
        uint32_t vid = 0;
        uint64_t changes[2] = {};
        Egress egress;
    };
    LastEgress last_;

    bool found_ = false;
    SbusBlocks::Instance *ingConfig_ = nullptr;
    const SbusBlocks::TableStore *vlanTab_ = nullptr, *stgTab_ = nullptr, *egrVlan_ = nullptr,
                                 *egrVlanStg_ = nullptr;
    SbusBlocks::Instance *egrTpid_[64] = {};
};

}  // namespace chip
