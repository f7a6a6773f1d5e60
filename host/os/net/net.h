// The target's network services: BSD sockets over the host's own (file descriptors of the target
// I/O system), and the network records that the start-up fills: host table, routes, interface
// addresses, the MUX with its device bindings, the remote identity and the remote-file device.
// Addresses in socket records are in network order, as on the wire; inet_addr and the records
// below use the host-integer form a << 24 | b << 16 | c << 8 | d.
#pragma once

#include <cstdint>
#include "host/os/kernel/kernel.h"

namespace vx {

constexpr int AF_INET_ = 2;
constexpr int SOCK_STREAM_ = 1;
constexpr int SOCK_DGRAM_ = 2;
constexpr int SOL_SOCKET_ = 0xFFFF;
constexpr int SO_REUSEADDR_ = 0x0004;
constexpr int SO_KEEPALIVE_ = 0x0008;
constexpr int SO_SNDBUF_ = 0x1001;
constexpr int EWOULDBLOCK_ = 70;  // errno of a receive that would block
constexpr int SHUT_RD_ = 0;
constexpr int SHUT_WR_ = 1;
constexpr int SHUT_RDWR_ = 2;
constexpr int INET_ADDR_LEN = 18;  // "255.255.255.255" and its terminator, with room

// Network order of 16- and 32-bit values (explicit encoders: identity on a big-endian CPU).
uint16_t htons(uint16_t v);
uint16_t ntohs(uint16_t v);
uint32_t htonl(uint32_t v);
uint32_t ntohl(uint32_t v);

struct in_addr {
    uint32_t s_addr;  // network order
};

struct sockaddr {
    uint8_t sa_len;
    uint8_t sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    uint8_t sin_len;
    uint8_t sin_family;
    uint16_t sin_port;  // network order
    in_addr sin_addr;
    char sin_zero[8];
};

struct timeval {
    long tv_sec;
    long tv_usec;
};

// Descriptor sets of select (descriptors below 64).
struct fd_set {
    uint32_t bits[2];
};
void fd_zero(fd_set *set);
void fd_add(int fd, fd_set *set);
void fd_remove(int fd, fd_set *set);
int fd_isset(int fd, const fd_set *set);

int socket(int domain, int type, int protocol);
int bind(int s, const sockaddr *addr, int addrLen);
int listen(int s, int backlog);
int accept(int s, sockaddr *addr, int *addrLen);
int connect(int s, const sockaddr *addr, int addrLen);
int getsockname(int s, sockaddr *addr, int *addrLen);
int getpeername(int s, sockaddr *addr, int *addrLen);
int setsockopt(int s, int level, int option, const void *value, int len);
int shutdown(int s, int how);
int send(int s, const char *buf, int len, int flags);
int recv(int s, char *buf, int len, int flags);
// Datagrams. A bind of UDP port 161 takes the board's agent port (setting "snmp-port", 0 a free
// port); a send to UDP port 162 goes to the setting "snmp-trap-port". A receive that would block
// fails with errno EWOULDBLOCK_. A UDP socket also has a route through an END interface ("sc2"):
// a bind to any address (a port given) or to the interface's address takes the port there (the
// agent's port 161 as the setting "snmp-route" says), and a send into the interface's subnet goes
// through it, whatever the "outside-networks"; a receive takes whichever route has a datagram.
int recvfrom(int s, char *buf, int len, int flags, sockaddr *from, int *fromLen);
int sendto(int s, const char *buf, int len, int flags, const sockaddr *to, int toLen);
// Waits for readable (and writable) sockets; timeout null waits without limit. Target time.
int select(int width, fd_set *readFds, fd_set *writeFds, fd_set *exceptFds, timeval *timeout);

// Dotted-quad text of an address in the host-integer form.
void inet_ntoa_b(uint32_t addr, char *buf);

}  // namespace vx

// ---- start-up of the network libraries (records: the host's stack is always there) -------------
STATUS sockLibInit(int maxFds);
STATUS hostTblInit();
STATUS netLibInit();
STATUS muxLibInit(int maxBindings);
BOOL netLibStarted();

// ---- host table ---------------------------------------------------------------------------------
STATUS hostAdd(const char *hostName, const char *hostAddr);
// Removes the entry of hostName, which must hold hostAddr; ERROR when there is none such.
STATUS hostDelete(const char *hostName, const char *hostAddr);
// Prints the table: a heading, then each name with its address.
void hostShow();

// ---- the stack's displays -----------------------------------------------------------------------
// A title line, then one line per item: IP frames received per interface, ICMP echo requests
// answered, ARP replies and announcements sent, the UDP and TCP sockets opened through socket()
// that are still open (with the counts of the TCP on "sc2"), the MUX devices with their bound
// protocols, the routes.
void ipstatShow(int zero);
void icmpstatShow();
void arpShow();
void udpstatShow();
void tcpstatShow();
void muxShow(const char *devName, int unit);
void routeShow();
// TRUE when a send to the host (a name of the table or a dotted-quad text) would leave the board:
// the host is in the loopback network, in the management subnet (through "sc2") or in a network
// the machine lets the board reach ("outside-networks"). FALSE for an unknown name or any other
// address, which the FTP, TFTP and remote-shell clients and the sockets refuse.
BOOL netHostReachable(const char *name);
// The address of a name in the table, or of a dotted-quad text; ERROR when unknown. The result is
// the host-integer form (so 255.255.255.255 cannot be looked up).
int hostGetByName(const char *name);
namespace vx {
STATUS sethostname(const char *name, int len);
int gethostname(char *name, int len);
}  // namespace vx

// ---- interfaces and routes ----------------------------------------------------------------------
// An END device of the MUX: loaded and started from the board's END table.
struct END_OBJ;
struct END_TBL_ENTRY {
    int unit;
    END_OBJ *(*endLoadFunc)(char *initString, void *bsp);
    char *endLoadString;
    BOOL endLoan;
    void *pBSP;
    BOOL processed;
};
void *muxDevLoad(int unit, END_OBJ *(*endLoad)(char *, void *), char *initString, BOOL loaning,
                 void *bsp);
STATUS muxDevStart(void *cookie);
END_OBJ *endFindByName(const char *name, int unit);  // null when no such device is loaded
// Binds IP to a loaded END device; "lo" of unit 0 attaches the loopback as loattach does.
STATUS ipAttach(int unit, const char *name);

// The interfaces with their addresses ("lo0" once the loopback is attached).
STATUS loattach();  // attaches the loopback interface "lo0"
STATUS ifAddrSet(const char *ifName, const char *addr);
STATUS ifMaskSet(const char *ifName, int netMask);
STATUS ifAddrGet(const char *ifName, char *addr);  // INET_ADDR_LEN bytes
int ifMaskGet(const char *ifName);                 // the mask, or 0 when none is set
int ifNameToIfIndex(const char *ifName);           // 1 and up for an interface, 0 when none
STATUS routeAdd(const char *destination, const char *gateway);
// Removes the route to `destination`; `gateway` (null for any) must be its gateway.
STATUS routeDelete(const char *destination, const char *gateway);
STATUS routeGatewayGet(const char *destination, char *gateway);  // INET_ADDR_LEN bytes
// Drops the route records of interface name+unit (those whose gateway lies in its subnet, or is
// its address when it has no mask): the number dropped, 0 for an unknown interface.
int ifRouteDelete(const char *ifName, int unit);

// The kernel's interface display: each interface (or the one named) with its address and mask.
void ifShow(const char *ifName);
// The OS ping: `count` echo requests to `host` (a name of the host table or a dotted address), one
// a second, each answered within a second or lost, then the statistics. A host in the management
// subnet is reached through "sc2" (its echo replies come back there), whatever "outside-networks";
// any other through the host's unprivileged ICMP socket, where the host allows that (else it says
// so and gives ERROR). OK when an answer came.
STATUS ping(const char *host, int count, uint32_t options);
STATUS pingLibInit();  // nothing to prepare on the host: OK

// errno of an interface attach whose controller is missing.
constexpr int S_iosLib_CONTROLLER_NOT_PRESENT = 0x000A0004;

// ---- remote access ------------------------------------------------------------------------------
extern int remLastResvPort;  // the highest port rcmd takes for its reserved ports
STATUS remCurIdSet(const char *user, const char *passwd);
void remCurIdGet(char *user, char *passwd);  // 16 and 40 bytes at least
STATUS ftpLsHookInstall();                   // the FTP listing hook of the remote-file driver

// The remote-file driver: devices named "host:" whose files live on that host (FTP when the
// protocol is 1, the remote shell when 0). Here the device is a record: it takes part in names and
// the default path, and refuses to open files (ENOTSUP), so no firmware path reaches the host.
constexpr int NET_PROTO_RSH = 0;
constexpr int NET_PROTO_FTP = 1;
STATUS netDrv();
STATUS netDevCreate(const char *devName, const char *host, int protocol);
// The host and protocol of a remote-file device; ERROR when there is none of that name.
STATUS netDevInfoGet(const char *devName, char *host, int *protocol);

// The remote login server; recorded only: it is not offered on the network here.
STATUS rlogInit();
BOOL rlogRequested();
