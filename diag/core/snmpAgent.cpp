// The SNMP agent's I/O and community. The community is assembled at start from a prefix that is a
// board setting and the management module's MAC address in the VPD; the one community reads and
// writes view 2. A rebuild (start, or a new management address from the monitor) is made aside and
// swapped in under the engine's lock, so that a request being checked never sees half of it.
#include "diag/core/snmpAgent.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bsp/bootLine.h"
#include "bsp/sysLib.h"
#include "diag/board/eeprom.h"
#include "diag/board/vpd.h"
#include "diag/core/nvram.h"
#include "diag/core/snmpMib.h"
#include "diag/core/syslog.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"

// Runs the SNMP agent's task over one UDP socket: it builds the community, the port labels and the
// image number, binds the agent port, sets up the views and then hands each datagram it receives
// to the engine. The engine reaches back through the hooks gathered in snmpAgentApplication, among
// them the community check, which compares a request with communityString and gives it a view. The
// MIB routines read currentImage and portModuleLabels, so snmpPreInit writes them under
// SNMP_CoarseLock once that lock exists. snmpInitDone and snmpdInitFinishedSem are set only after
// snmpPreInit and a bind have succeeded.
int snmpSocket = -1;
char communityString[SNMP_COMMUNITY_LEN + 1];
char portModuleLabels[SNMP_PORT_LABELS][SNMP_PORT_LABEL_SIZE];
// Entry i is the label of system port i + 1 on a CHASSIS_ZQ_S in bay 1 or 2: entries 6 and 13
// belong to ports 7 and 14, which the MIB lists there as a kind of their own.
const char *const portModuleLabelsZQS[16] = {"1A",     "2A",     "3A",   "4A",  "5A", "6A",
                                             "SMGT1*", "1B",     "2B",   "3B",  "4B", "5B",
                                             "6B",     "SMGT2*", "MGT1", "MGT2"};
uint8_t currentImage;
int snmpInitDone;
const OIDC_T snmpTrapMyOid[6] = {1, 2, 3, 4, 5, 6};

namespace {

constexpr int kAgentPort = 161;
constexpr int kTrapPort = 162;
constexpr int kMaxDatagram = 2048;
constexpr int kSendBuffer = 8192;
constexpr uint32_t kMmMacBytes = 6;
constexpr uint16_t kView = 2;
constexpr const char *kPrefixDefault = "tarnix";
constexpr const char *kTrapCommunityDefault = "fold marigolds";

struct CommunityRow {
    const char *community;  // null ends the table
    uint16_t view;
};
// Both tables point at communityString itself, so a rebuilt community counts from the next check
// on without touching them.
const CommunityRow readTable[] = {{communityString, kView}, {communityString, kView}, {nullptr, 0}};
const CommunityRow writeTable[] = {{communityString, kView}, {nullptr, 0}};

// The community's prefix: six of a-z and '_' from the board setting, else the default.
const char *communityPrefix() {
    const char *p = sysSettingGet("snmp-community-prefix", kPrefixDefault);
    // Exactly six, because the prefix and the 12 hexadecimal digits together fill
    // SNMP_COMMUNITY_LEN; a longer one would push the last digits of the MAC out of the buffer in
    // snmpPreInit.
    if (std::strlen(p) != 6) return kPrefixDefault;
    for (const char *c = p; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || *c == '_')) return kPrefixDefault;
    return p;
}

// Ports are numbered within their group: port 15 reads "MM Management port 1", port 17 "External
// port 1" and port 30 "External port 14".
void initialLabels(char labels[SNMP_PORT_LABELS][SNMP_PORT_LABEL_SIZE]) {
    std::memset(labels, 0, SNMP_PORT_LABELS * SNMP_PORT_LABEL_SIZE);
    for (int p = 1; p <= SNMP_PORT_LABELS; ++p) {
        char *l = labels[p - 1];
        if (p <= 14)
            std::snprintf(l, SNMP_PORT_LABEL_SIZE, "Blade port %d", p);
        else if (p <= 16)
            std::snprintf(l, SNMP_PORT_LABEL_SIZE, "MM Management port %d", p - 14);
        else
            std::snprintf(l, SNMP_PORT_LABEL_SIZE, "External port %d", p - 16);
    }
}

// The labels start as their initial texts, once.
bool labelsSet = [] {
    // Runs during static initialisation, not in snmpPreInit, so a later rebuild does not put the
    // initial texts back over labels that were changed since.
    initialLabels(portModuleLabels);
    return true;
}();

}  // namespace

namespace {
constexpr int kBindRetrySeconds = 3;
int bindError = 0;  // errno of the last bind that failed; 0 for none
}  // namespace

// Gathers everything in locals and copies it out in one short stretch at the end. A failed VPD
// read returns before any shared value has been written.
int snmpPreInit() {
    uint8_t mac[kMmMacBytes];
    if (!diagEEPromRead(vpd_ee, VPD_MM_MAC, kMmMacBytes, mac)) return 0;
    char community[SNMP_COMMUNITY_LEN + 1];
    // Each pair of MAC bytes is joined high byte first and padded to four digits, so 0x0A and 0x1B
    // give 0A1B. Six characters, twelve digits and the terminator fill the 19 bytes exactly.
    std::snprintf(community, sizeof community, "%s%04X%04X%04X", communityPrefix(),
                  unsigned(mac[0] << 8 | mac[1]), unsigned(mac[2] << 8 | mac[3]),
                  unsigned(mac[4] << 8 | mac[5]));
    snmpMibCustomVersionInit();
    uint8_t image = 0;
    nvramGetImage(&image);
    char labels[SNMP_PORT_LABELS][SNMP_PORT_LABEL_SIZE];
    // Starts from the labels in force, so that texts set through the MIB survive a rebuild. The
    // ZQ_S case below replaces just the first 16, and the external ports keep theirs.
    std::memcpy(labels, portModuleLabels, sizeof labels);
    if (chassis_type == CHASSIS_ZQ_S && (bayno == 1 || bayno == 2)) {
        for (int i = 0; i < 16; ++i) {
            std::memset(labels[i], 0, SNMP_PORT_LABEL_SIZE);
            std::strcpy(labels[i], portModuleLabelsZQS[i]);
        }
    }
    // The lock may still be null at the first build; the copy then goes ahead without it, and
    // `locked` keeps semGive from releasing a semaphore that was not taken.
    bool locked = SNMP_CoarseLock != nullptr && semTake(SNMP_CoarseLock, WAIT_FOREVER) == OK;
    std::memcpy(communityString, community, sizeof communityString);
    currentImage = image;
    std::memcpy(portModuleLabels, labels, sizeof labels);
    if (locked) semGive(SNMP_CoarseLock);
    return 1;
}

// Binds to every local address, since sin_addr stays zero. Both a failed socket and a failed bind
// give -1; only the bind sets bindError, which is how snmpIoMain tells them apart.
int snmpIoInit() {
    snmpSocket = vx::socket(vx::AF_INET_, vx::SOCK_DGRAM_, 0);
    if (snmpSocket < 0) {
        snmpdLog(1, "Unable to open socket\n");
        return -1;
    }
    vx::sockaddr_in addr{};
    addr.sin_len = sizeof addr;
    addr.sin_family = vx::AF_INET_;
    addr.sin_port = vx::htons(kAgentPort);
    if (vx::bind(snmpSocket, reinterpret_cast<vx::sockaddr *>(&addr), sizeof addr) != OK) {
        // Saved before the log and close calls, either of which may change errno.
        bindError = errno;
        snmpdLog(1, "Can't bind server socket\n");
        vx::close(snmpSocket);  // the next attempt opens its own
        snmpSocket = -1;
        return -1;
    }
    int size = kSendBuffer;
    // The agent can work with the default send buffer, so a refusal is logged and the start goes
    // on.
    if (vx::setsockopt(snmpSocket, vx::SOL_SOCKET_, vx::SO_SNDBUF_, &size, sizeof size) != OK)
        snmpdLog(2, "setsockopt failed\n");
    return 0;
}

void snmpIoMain() {
    if (snmpPreInit() == 0) return;
    // A port another program holds (another board on the same host) may come free: the agent
    // says so once where the operator sees it, and tries again every few seconds until it binds.
    bool said = false;
    // bindError is cleared before every attempt, so that a value left by an earlier bind cannot
    // make a failed socket look like a busy port and keep the loop going.
    for (bindError = 0; snmpIoInit() == -1; bindError = 0) {
        if (bindError == 0) return;  // no socket at all
        if (!said) {
            syslogf("SNMP agent: cannot bind %s:%s: %s", sysSettingGet("snmp-address", "127.0.0.1"),
                    sysSettingGet("snmp-port", "161"),
                    bindError == EADDRINUSE ? "address in use"
                    : bindError == EACCES   ? "permission denied"
                                            : std::strerror(bindError));
            said = true;
        }
        // taskDelay counts clock ticks, hence the product: at 60 ticks a second the wait is 180
        // ticks.
        taskDelay(kBindRetrySeconds * sysClkRateGet());
    }
    if (said) syslog("SNMP agent: bound, waiting for input");
    semTake(SNMP_CoarseLock, WAIT_FOREVER);
    snmpIoViewInit();
    semGive(SNMP_CoarseLock);
    snmpdInitFinish(nullptr);
    // Set before the semaphore is given, so that a task released by it already finds the flag at
    // 1.
    snmpInitDone = 1;
    semGive(snmpdInitFinishedSem);
    snmpdLog(3, "Waiting for input...\n");
    snmpdLog(1, "Waiting for input...\n");
    // Static to keep 2 KB off the task's stack, which also means that only one task may run this
    // loop.
    static char buf[kMaxDatagram];
    for (;;) {
        // The set is built anew on each pass because select overwrites it with the sockets that
        // are ready. With no timeout given, the task sleeps until input arrives.
        vx::fd_set readFds;
        vx::fd_zero(&readFds);
        vx::fd_add(snmpSocket, &readFds);
        if (vx::select(snmpSocket + 1, &readFds, nullptr, nullptr, nullptr) == ERROR) {
            snmpdLog(3, "select failed...\n");
            return;
        }
        vx::sockaddr_in remote{}, local{};
        int remoteLen = sizeof remote;
        int n = vx::recvfrom(snmpSocket, buf, sizeof buf, 0,
                             reinterpret_cast<vx::sockaddr *>(&remote), &remoteLen);
        // An empty datagram (n is 0) matches neither branch and is dropped. A read that would
        // block goes back to select, while any other error ends the loop.
        if (n > 0) {
            int localLen = sizeof local;
            vx::getsockname(snmpSocket, reinterpret_cast<vx::sockaddr *>(&local), &localLen);
            snmpdLog(3, "Received packet...\n");
            snmpdPktProcess(n, buf, &remote, &local, &snmpSocket);
        } else if (n < 0 && errno != vx::EWOULDBLOCK_) {
            return;
        }
    }
}

int snmpIoWrite(void *sock, const char *buf, int len, const void *dest) {
    int s = *static_cast<int *>(sock);
    int r = vx::sendto(s, buf, len, 0, static_cast<const vx::sockaddr *>(dest),
                       sizeof(vx::sockaddr_in));
    snmpdLog(3, "Packet transmitted...\n");
    return r;
}

void snmpIoClose() {
    vx::close(snmpSocket);
}

void snmpIoTrapSend(int generic, int specific) {
    vx::sockaddr_in dest{};
    dest.sin_len = sizeof dest;
    dest.sin_family = vx::AF_INET_;
    dest.sin_port = vx::htons(kTrapPort);
    int host = hostGetByName(sysBootHost);
    if (host == ERROR) return;  // no boot host to send to
    dest.sin_addr.s_addr = vx::htonl(static_cast<uint32_t>(host));
    const char *community = sysSettingGet("snmp-trap-community", kTrapCommunityDefault);
    snmpdTrapSend(&snmpSocket, 1, &dest, community, snmpTrapMyOid, 6, 0, generic, specific);
}

// snmpIoMain calls this with SNMP_CoarseLock held. View 2 is the one that both community tables
// give; it starts at 1.3 and so takes in the private MIB as well.
void snmpIoViewInit() {
    constexpr uint8_t maskAll[] = {0xFF, 0xFF, 0xFF, 0xFF};
    constexpr uint8_t maskShort[] = {0xFF};
    constexpr OIDC_T system[] = {1, 3, 6, 1, 2, 1, 1};
    constexpr OIDC_T snmpModules[] = {1, 3, 6, 1, 6, 3};
    constexpr OIDC_T internet[] = {1, 3};
    constexpr OIDC_T icmp[] = {1, 3, 6, 1, 2, 1, 5};
    snmpdViewEntrySet(1, system, 7, maskAll, 4, 1);
    snmpdViewEntrySet(1, snmpModules, 6, maskAll, 4, 1);
    snmpdViewEntrySet(2, internet, 2, maskShort, 1, 1);
    snmpdViewEntrySet(3, icmp, 7, maskAll, 4, 1);
}

int snmpIoAddrSave(SNMP_PKT *pkt, const void *remote, const void *local) {
    pkt->status = 0;
    if (remote != nullptr) std::memcpy(pkt->remote, remote, sizeof pkt->remote);
    if (local != nullptr) std::memcpy(pkt->local, local, sizeof pkt->local);
    return 0;
}

// The addresses are saved before the check, so the packet carries them even when it is refused.
// viewIndex is written only on a match.
int snmpIoCommunityValidate(SNMP_PKT *pkt, const void *remote, const void *local) {
    snmpIoAddrSave(pkt, remote, local);
    const CommunityRow *table = pkt->pduType == SNMP_PDU_SET ? writeTable : readTable;
    for (const CommunityRow *row = table; row->community != nullptr; ++row) {
        size_t len = std::strlen(row->community);
        // The lengths are compared first, so memcmp never reads past the community in the packet
        // and a mere prefix of the right text does not match.
        if (static_cast<size_t>(pkt->communityLen) == len &&
            std::memcmp(row->community, pkt->community, len) == 0) {
            pkt->viewIndex = row->view;
            return 0;
        }
    }
    snmpdBadCommunityName();
    return 1;
}

// Must stay the counterpart of snmpdMemoryFree: the engine gets both through the hook table, so a
// change of allocator has to be made in the two together.
void *snmpdMemoryAlloc(size_t size) {
    return std::malloc(size);
}

void snmpdMemoryFree(void *p) {
    std::free(p);
}

SNMP_APPLICATION snmpAgentApplication(const char *sysDescr) {
    SNMP_APPLICATION app{};
    app.ioInit = snmpIoInit;
    app.ioMain = snmpIoMain;
    app.ioWrite = snmpIoWrite;
    app.ioClose = snmpIoClose;
    app.trapSend = snmpIoTrapSend;
    app.viewInit = snmpIoViewInit;
    app.communityValidate = snmpIoCommunityValidate;
    app.memAlloc = snmpdMemoryAlloc;
    app.memFree = snmpdMemoryFree;
    app.tree = snmpPrivateMib;
    app.treeSize = snmpPrivateMibSize;
    app.sysDescr = sysDescr;
    return app;
}
