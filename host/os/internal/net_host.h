// Host side of the target's sockets: what the FTP, TFTP and remote-shell clients of the platform
// use to reach the host socket behind a target descriptor. Firmware code never includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// The host socket behind a target socket descriptor, or -1 (errno EBADF).
int socketHostFd(int targetFd);
// A target descriptor for a host socket (taken over: closing the descriptor closes it); -1 when
// none is free (the host socket is then closed).
int socketAdopt(int hostFd);
// The address of a host name: the host table, or a dotted quad; false when unknown.
bool resolveHost(const char *name, uint32_t &addr);
// Waits until the host socket is readable (or writable) for at most `targetMs` milliseconds of
// target time (negative: without limit); the calling task leaves the CPU meanwhile. 1 ready,
// 0 timed out, -1 error.
int waitSocket(int hostFd, bool forWrite, long targetMs);
// The same for a target socket, whichever route it takes (the host's, or our TCP on "sc2").
int waitTarget(int targetFd, bool forWrite, long targetMs);
// Adds or removes a network interface by name, as a driver attach or detach would (tests; the
// board has no driver that makes one yet).
void interfaceAttach(const char *name);
void interfaceDetach(const char *name);
// Outside traffic stays on the machine: a destination (host byte order) is allowed when it lies
// in the loopback network 127.0.0.0/8 or in a network of the "outside-networks" setting. Every
// path out (sendto, connect, the TFTP, FTP and remote-shell clients, ping) asks before any host
// socket call and fails with ENETUNREACH when refused.
bool destinationAllowed(uint32_t addr);
// Whether a client may reach addr (host order) at all: through "sc2" into the management subnet,
// or by the host's sockets where destinationAllowed lets it.
bool clientReachable(uint32_t addr);
// An "outside-networks" value: networks "a.b.c.d/len" (len 0 to 32; "a.b.c.d" alone is /32)
// separated by ','; empty for none. False when malformed. Networks are (address, mask), host order.
bool parseNetworks(const std::string &text, std::vector<std::pair<uint32_t, uint32_t>> *out);
// The address the SNMP agent binds (host byte order): the "snmp-address" setting, default
// 127.0.0.1. False when the setting is not a dotted quad.
bool agentAddress(uint32_t *addr);
// A loopback or other port setting (e.g. "ftp-port") with its standard default.
int portSetting(const std::string &name, int standard);

}  // namespace host
