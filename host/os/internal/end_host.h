// Host side of the END, MUX and network-buffer stand-in: what tests read of a pool, the network
// task's start, the IP responder's binding. Firmware code never includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/os/net/end.h"

namespace host {

// Releases a pool refused: a buffer that is none of its clusters, a cluster already free.
struct NetPoolFaults {
    uint32_t foreignFrees = 0;
    uint32_t doubleFrees = 0;
};
NetPoolFaults netPoolFaults(NET_POOL_ID pool);
struct NetPoolFree {
    int mblks = 0, clBlks = 0, clusters = 0;
};
NetPoolFree netPoolFree(NET_POOL_ID pool);
// Whether p is the start of one of the pool's clusters.
bool netPoolOwns(NET_POOL_ID pool, const void *p);

// Starts "tNetTask" (once).
STATUS netTaskStart();

// What endEtherPacketDataGet gives: the data past the Ethernet header, its length and type.
struct LinkHeaderInfo {
    char *data;
    int length;
    uint16_t type;
};

// The MUX's device table emptied (tests; the devices themselves are the drivers').
void muxReset();
// The END objects muxDevUnload took out of the table since the last call (their drivers keep the
// records; a test that loaded them frees them).
std::vector<END_OBJ *> muxTakeUnloaded();

// IP on END devices: bound by ipAttach; the address that ifAddrSet gives an interface.
void ipDetach(END_OBJ *end);
void ipAddressSet(const char *ifName, uint32_t addr);  // host-integer form
// What the responder did: requests answered, frames it did not take.
struct IpCounts {
    uint32_t arpReplies = 0, echoReplies = 0, gratuitous = 0, unknown = 0;
    uint32_t ipIn = 0;  // IPv4 frames received
    uint32_t udpIn = 0, udpOut = 0, unreachables = 0;
    uint32_t tcpIn = 0, tcpOut = 0;
};
IpCounts ipCounts(END_OBJ *end);
// The next n ipAttach calls of an END device fail with ENOBUFS (tests of a failing attach).
void ipAttachFailNext(int n);
// Whether IP is bound to the device (ipAttach).
bool ipBound(END_OBJ *end);

// UDP on the END interfaces. A bound port's datagrams (checksums good) go to its sink, with the
// sender's address and port (host order), from the device's receive context; a datagram to a
// port bound by none is answered with an ICMP port unreachable.
using UdpSink =
    std::function<void(uint32_t fromAddr, uint16_t fromPort, const uint8_t *data, size_t len)>;
bool udpPortBind(uint16_t port, UdpSink sink);  // false when the port is taken or 0
uint16_t udpPortBindFree(UdpSink sink);         // a free port of 49152 and up; 0 when none
void udpPortUnbind(uint16_t port);
// Whether `addr` is an END interface's address; whether any END interface has one.
bool ipInterfaceAddress(uint32_t addr);
bool ipInterfaceUp();
// Whether `dst` lies in the subnet of an END interface with an address (not that address); *src
// gets the interface's address.
bool udpRouted(uint32_t dst, uint32_t *src);
// Sends a datagram from srcPort to dst:dstPort through that interface, with its UDP checksum;
// the next hop's MAC address comes from the ARP table, asked for (up to 30 requests, a second
// of target time apart) when missing. The bytes sent, or -1 with errno (ENETUNREACH, EHOSTUNREACH
// when ARP got no answer, EMSGSIZE beyond one frame, ENOBUFS). A task calls it: it may wait.
int udpRouteSend(uint16_t srcPort, uint32_t dst, uint16_t dstPort, const uint8_t *data, size_t len);
// Echo replies (ICMP type 0) to an END interface's address, checksums good, go to the bound sink
// with the sender's address, identifier and sequence number, from the device's receive context;
// an empty sink unbinds it. One sink at a time: the console's ping.
using EchoReplySink = std::function<void(uint32_t fromAddr, uint16_t id, uint16_t seq)>;
void echoReplyBind(EchoReplySink sink);
// Sends an IP datagram of `protocol` with `payload` to dst through the interface whose subnet
// holds it, from its address. The next hop as for udpRouteSend; without `wait` (a caller that may
// not wait: the receive path, a timer) an unknown next hop is asked for once and the datagram
// dropped (EHOSTUNREACH). The payload's bytes sent, or -1 with errno.
int ipRouteSend(uint8_t protocol, uint32_t dst, const uint8_t *payload, size_t len, bool wait);

}  // namespace host
