// TCP of our own on the END interfaces ("sc2"): what the target's sockets use for a stream socket
// whose peer lies in an interface's subnet, or that listens at an interface's address. Active and
// passive open, sequence and acknowledgement numbers, retransmission on target time, the peer's
// window and MSS, FIN and RST close, RST for a port nobody listens on. Firmware code never
// includes this header. Addresses and ports are host order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace host {

struct TcpConn;
using TcpHandle = std::shared_ptr<TcpConn>;

// A new socket's control block (closed, unbound).
TcpHandle tcpOpen();
// Binds the local address (0: any of the interfaces) and port (0: a free one of 49152 and up).
// 0, or an errno (EADDRINUSE, EINVAL when already bound).
int tcpBind(const TcpHandle &c, uint32_t addr, uint16_t port);
int tcpListen(const TcpHandle &c, int backlog);  // 0 or an errno
// The next connection of a listener's queue, or null when none waits (the caller then waits on
// tcpEvent).
TcpHandle tcpAcceptReady(const TcpHandle &c);
// Opens a connection to addr:port through the interface whose subnet holds it; waits until it is
// established or refused (ECONNREFUSED), or gives up (ETIMEDOUT). 0 or an errno.
int tcpConnect(const TcpHandle &c, uint32_t addr, uint16_t port);
// Queues bytes to send, waiting for room: the bytes taken, or -1 with errno (EPIPE after a close
// or shutdown of sending, ECONNRESET, ENOTCONN).
long tcpSend(const TcpHandle &c, const uint8_t *data, size_t len);
// Takes received bytes, waiting for some: the count, 0 at the peer's FIN, -1 with errno
// (ECONNRESET, ENOTCONN, ETIMEDOUT when the connection gave up).
long tcpRecv(const TcpHandle &c, uint8_t *buf, size_t len);
// Receiving (SHUT_RD 0), sending (1: a FIN after the queued bytes) or both (2) shut down.
int tcpShutdown(const TcpHandle &c, int how);
// The socket's close: a FIN after the queued bytes (an RST when received bytes were left unread,
// or for a listener's queued connections); the block lives on until the close ends.
void tcpClose(const TcpHandle &c);
// An event descriptor that polls readable while a receive or accept would not wait.
int tcpEvent(const TcpHandle &c);
bool tcpWritable(const TcpHandle &c);
bool tcpListening(const TcpHandle &c);
void tcpNames(const TcpHandle &c, uint32_t *localAddr, uint16_t *localPort, uint32_t *peerAddr,
              uint16_t *peerPort);

// What the IP stand-in hands over: a TCP segment from `src` to our address `dst` (IP header
// checked, its payload `len` bytes).
void tcpInput(uint32_t src, uint32_t dst, const uint8_t *seg, size_t len);

// What the TCP counted (tcpstatShow).
struct TcpCounts {
    uint32_t segsIn = 0, segsOut = 0, retransmits = 0, resetsSent = 0, badChecksums = 0;
    uint32_t activeOpens = 0, passiveOpens = 0;
};
TcpCounts tcpCounts();

}  // namespace host
