// What a switch start leaves in the chip model for frames to flow, written straight into the
// model's tables: every port's PORT_VID 1 (the CPU port's in IPORT_TABLE too), VLAN 1 with every
// port, untagged on every front port, in spanning-tree group 1, where every port forwards (ingress
// and egress). For tests and benchmarks that send frames over a unit initialised no further than
// the chip, or over the model alone. openVlan makes another VLAN the same, with the untagged
// ports given. Over a unit the switch API initialised (dsw_init: VLAN 1 with every port, group 1
// with the front ports disabled), forwardPorts does what the start-up's port bring-up does to
// each live port: forwarding in every group, and tagIn makes ports tagged members of a VLAN.
// openLinkGate puts every front port in the link-forwarding bitmap, as link scan leaves linked
// ports; framePortsUp is the frame path as the start-up leaves it, with recording peers.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "dsw/dispatch.h"
#include "dsw/port/port.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/sbus.h"

namespace switchstart {

inline void putBits(uint32_t *e, chip::layout::Field f, uint64_t v) {
    for (uint32_t i = 0; i < f.len; ++i) {
        const uint32_t bit = f.bp + i;
        e[bit / 32] = (e[bit / 32] & ~(1u << bit % 32)) | uint32_t(v >> i & 1u) << bit % 32;
    }
}

constexpr uint64_t kAllPorts = (uint64_t(1) << 54) - 1, kFrontPorts = kAllPorts & ~uint64_t(1);

inline void openVlan(uint32_t vid, uint64_t untagged = kFrontPorts) {
    namespace L = chip::layout;
    const auto put = putBits;
    uint32_t vlan[2] = {}, egr[2] = {}, stg[4] = {};
    put(vlan, L::mem::VLAN_TAB::PORT_BITMAP, kAllPorts);
    put(vlan, L::mem::VLAN_TAB::STG, 1);
    put(vlan, L::mem::VLAN_TAB::VALID, 1);
    put(egr, L::mem::EGR_VLAN::UT_BITMAP, untagged);
    put(egr, L::mem::EGR_VLAN::STG, 1);
    put(egr, L::mem::EGR_VLAN::VALID, 1);
    for (int p = 0; p < 54; ++p) put(stg, L::Field{uint32_t(2 * p), 2}, 3);  // forwarding
    chip::switchChip().schan().withBus([&](chip::SbusBlocks &b) {
        b.setTableEntry(chip::SbusBlocks::tableAddress("VLAN_TAB", int(vid)), vlan, 2);
        b.setTableEntry(chip::SbusBlocks::tableAddress("EGR_VLAN", int(vid)), egr, 2);
        b.setTableEntry(chip::SbusBlocks::tableAddress("STG_TAB", 1), stg, 4);
        b.setTableEntry(chip::SbusBlocks::tableAddress("EGR_VLAN_STG", 1), stg, 4);
        return 0;
    });
}

inline void openVlan1() {
    openVlan(1);
    chip::switchChip().schan().withBus([&](chip::SbusBlocks &b) {
        for (int p = 0; p <= 54; ++p) {
            // Ports 0..53 of PORT_TAB, then the CPU port's IPORT_TABLE entry.
            const uint32_t addr = p < 54 ? chip::SbusBlocks::tableAddress("PORT_TAB", p)
                                         : chip::SbusBlocks::tableAddress("IPORT_TABLE", 0);
            uint32_t e[3] = {};
            if (!b.tableEntry(addr, e, 3)) continue;
            putBits(e, chip::layout::mem::PORT_TAB::PORT_VID, 1);
            b.setTableEntry(addr, e, 3);
        }
        return 0;
    });
}

inline bool openLinkGate() {
    return chip::switchChip().setSbusRegister(chip::SbusBlocks::registerAddress("EPC_LINK_BMAP"),
                                              uint32_t(kFrontPorts)) &&
           chip::switchChip().setSbusRegister(chip::SbusBlocks::registerAddress("EPC_LINK_BMAP_HI"),
                                              uint32_t(kFrontPorts >> 32));
}

inline bool forwardPorts(std::initializer_list<int> ports) {
    for (int port : ports) {
        if (dsw_port_stp_set(0, port, DSW_STG_STP_FORWARD) != 0) return false;
    }
    return true;
}

// Every front port forwarding, as the start-up leaves the live ports.
inline bool forwardFrontPorts() {
    for (int port = 1; port < 64; ++port) {
        if ((kFrontPorts >> port & 1) && dsw_port_stp_set(0, port, DSW_STG_STP_FORWARD) != 0)
            return false;
    }
    return true;
}

// The frame path as the start-up leaves it over a unit the switch API initialised: the link gate
// open, every front port forwarding, and a recording peer on each of `peers`.
template <typename Ports = std::initializer_list<int>>
bool framePortsUp(const Ports &peers) {
    if (!openLinkGate() || !forwardFrontPorts()) return false;
    for (int p : peers) {
        if (!board::setFarEnd(p, board::FarEnd::peer)) return false;
    }
    return true;
}

// The ports tagged members of the VLAN through the API (a member already is taken out first, as
// adding a member leaves its tagging as it was).
inline bool tagIn(dsw_vlan_t vid, std::initializer_list<int> ports) {
    pbmp_t p = {};
    for (int port : ports) p.pbits[port / 32] |= 1u << (port % 32);
    return dsw_vlan_port_remove(0, vid, p) == 0 && dsw_vlan_port_add(0, vid, p, pbmp_t{}) == 0;
}

}  // namespace switchstart
