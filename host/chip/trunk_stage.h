// The chip model's trunk, L2 multicast and stack-port stage, after the L2 stage and before the
// egress. Chosen here where the chip's documentation is silent:
// - a trunk destination (an L2X entry with T and its TGID, or a user entry whose PORT_TGID has
//   bit 6) leaves by the member of TRUNK_GROUP[TGID] slot (hash & 7): its MODULEk and PORTk. The
//   hash is a CRC-16 (CCITT, initial 0xffff) over the fields the entry's RTAG names (1 SA, 2 DA,
//   3 both, 4 source IP, 5 destination IP, 6 both; the MAC fields of non-IP frames), then the
//   ingress port when HASH_CONTROL.UC_TRUNK_HASH_USE_SRC_PORT;
// - a non-unicast frame (a flood or a group) loses the ports of the NONUCAST_TRUNK_BLOCK_MASK
//   entry that the low four bits of the same hash over both MACs pick;
// - a frame entering a port whose SOURCE_TRUNK_MAP_TABLE entry has PORT_TYPE 1 never leaves by a
//   port of TRUNK_BITMAP[TGID];
// - a group DA with a valid L2X entry goes to the ports of L2MC[L2MC_PTR] when VALID (none when
//   not); a group DA without one is left to the flood;
// - a destination on another module leaves by stack port b + 1 of the lowest set bit b of
//   MODPORT_MAP[MODULE_ID]; without one the frame is dropped and counted.
// TRUNKS128 changes nothing here: 32 groups, 5-bit TGIDs.
#pragma once

#include <cstdint>
#include <vector>

#include "host/chip/l2_engine.h"
#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;

class TrunkStage {
  public:
    TrunkStage() = default;

    struct Verdict {
        bool drop = false;     // no way out (a remote module without a stack port)
        int egress = -1;       // the one port a trunk or remote destination leaves by
        bool group = false;    // a known group: only the ports of `ports`
        uint64_t ports = 0;    // the group's L2MC ports (bit 0 the CPU)
        uint64_t blocked = 0;  // ports the frame never leaves by
    };
    // The stage for a frame of ingress port `port` (0 for the CPU) and the L2 stage's decision,
    // with the bus held.
    Verdict stage(SbusBlocks &b, int port, const std::vector<uint8_t> &frame,
                  const L2Engine::Decision &d);

    // The hash of a frame for a hash code (RTAG), without the ingress port.
    static uint16_t hash(const std::vector<uint8_t> &frame, uint32_t rtag);

  private:
    // The tables and register it reads, found on the first frame.
    struct Handles {
        const SbusBlocks::TableStore *group, *bitmap, *sourceMap, *blockMask, *l2mc, *modport;
        const SbusBlocks::Instance *hashControl;
    };
    bool found_ = false;
    Handles h_ = {};
};

}  // namespace chip
