// The pass-through bring-up of unit 0 on the network start: port bitmaps, port filters, the VLANs
// of blade, external and management ports, the field-processor rules that tie blade port n to
// external port n and guard the management VLAN 4095, double tagging, class of service and the
// ports to forwarding; then the management interface "sc2".
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"

// The live ports of each kind, rebuilt at every bring-up (tarnix_ext_pbm is the network driver's,
// dsw/pkt/socend.h: its sends never leave by those ports).
extern pbmp_t tarnix_int_pbm;  // SerDes (blade) ports
extern pbmp_t tarnix_mm_pbm;   // Management ports
// Match values of the rules: an exact MAC mask, the ARP EtherType and its mask.
extern uint8_t ZV_MAC_mask[6];
extern uint16_t ZV_IP_ARP_val;
extern uint16_t ZV_IP_ARP_mask;

// The bring-up (its result ignored), then diag_net_init. The system task's network start.
void diagNetworkInit();
// Where the network start stands: 0 not asked for, 1 asked for (sys_ip_init), 2 its port set-up
// done. The ports are not the tests' to use while it is 1.
extern int diagNetworkStart;
// The whole switch set-up: 0, or the first failing step's code.
int diagSystem_dswinit();
// Port bitmaps, port filters, VLANs, default VLANs, learning and flood blocking.
int diagSystem_vlan_cfg();
// The field-processor group and its entries.
int diagSystem_filter_add();
// Double tagging of every live port and the CPU port.
int diagSystem_QinQ_cfg();
