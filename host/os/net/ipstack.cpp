// IP on END devices, as far as the management interface needs it: ipAttach binds the stack's
// input to a loaded device; once the interface has an address, ARP requests for it and ICMP echo
// requests to it are answered through the device's own send routine, from its own pool, and a
// gratuitous ARP announces the address. UDP datagrams to the address go to the port's binder
// (host::udpPortBind) once their checksums hold, a closed port is answered with an ICMP port
// unreachable, and host::udpRouteSend sends datagrams into the interface's subnet, the next hop
// found in the ARP table (asked for when missing). TCP segments to the address go to the TCP
// (host/os/net/tcp.cpp), which sends through host::ipRouteSend. Every other frame counts as an
// unknown protocol in the device's MIB-II record and is released.
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "host/os/internal/host_kernel.h"

#include "host/os/clib.h"
#include "host/os/net/end.h"
#include "host/os/internal/end_host.h"
#include "host/os/internal/net_host.h"
#include "host/os/internal/tcp_host.h"
#include "host/os/internal/wire_bytes.h"
#include "host/os/net/net.h"

namespace {

std::atomic<int> attachFailures{0};  // ipAttach calls still to fail (tests)

struct IpIf {
    END_OBJ *end;
    std::string name;  // "<device><unit>"
    uint32_t addr = 0;
    host::IpCounts counts;
};
std::mutex ipLock;
std::vector<IpIf> ipIfs;

constexpr int kFrameMax = 1600;
constexpr int kMinFrame = 60;  // without FCS

using host::wire::get16;
using host::wire::get32;
using host::wire::put16;
using host::wire::put32;
uint16_t checksum(const uint8_t *p, int n) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < n; i += 2) sum += get16(p + i);
    if (n & 1) sum += uint32_t(p[n - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

// The sum of the UDP pseudo-header and the datagram (0 over a good datagram with its checksum).
uint16_t udpChecksum(uint32_t src, uint32_t dst, const uint8_t *udp, int len) {
    uint32_t sum = (src >> 16) + (src & 0xffff) + (dst >> 16) + (dst & 0xffff) + 17 + uint32_t(len);
    for (int i = 0; i + 1 < len; i += 2) sum += get16(udp + i);
    if (len & 1) sum += uint32_t(udp[len - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

// The ARP table: addresses learnt from ARP and from IP frames to us (under ipLock); a sender
// waiting for an answer waits on arpCv.
using Mac = std::array<uint8_t, 6>;
std::map<uint32_t, Mac> arpTable;
std::condition_variable arpCv;
void arpLearn(uint32_t ip, const uint8_t *mac) {
    if (ip == 0 || (mac[0] & 1)) return;
    Mac m;
    std::memcpy(m.data(), mac, 6);
    std::lock_guard<std::mutex> g(ipLock);
    arpTable[ip] = m;
    arpCv.notify_all();
}

// The bound UDP ports of the END interfaces.
std::mutex udpLock;
std::map<uint16_t, host::UdpSink> udpPorts;
// The echo-reply sink; held while it runs, so that unbinding waits for a call in progress.
std::mutex echoLock;
host::EchoReplySink echoSink;
std::atomic<uint16_t> ipIdent{1};

// Sends a frame built in `frame` through the device, from a tuple of its own pool.
bool emit(END_OBJ *end, const uint8_t *frame, int len) {
    if (len < kMinFrame) len = kMinFrame;  // the caller zeroed the padding
    M_BLK *m = netTupleGet(end->pNetPool, len, M_DONTWAIT, MT_DATA, TRUE);
    if (m == nullptr) {
        mib2ErrorAdd(&end->mib2Tbl, MIB2_OUT_ERRS, 1);
        return false;
    }
    std::memcpy(m->mBlkHdr.mData, frame, size_t(len));
    m->mBlkHdr.mLen = len;
    m->mBlkHdr.mFlags |= M_PKTHDR;
    m->mBlkPktHdr.len = len;
    return end->pFuncTable->send(end, m) == OK;
}

void arpFrame(uint8_t *f, const uint8_t *dstMac, const uint8_t *myMac, uint16_t op,
              uint32_t senderIp, const uint8_t *targetMac, uint32_t targetIp) {
    std::memcpy(f, dstMac, 6);
    std::memcpy(f + 6, myMac, 6);
    put16(f + 12, 0x0806);
    put16(f + 14, 1);
    put16(f + 16, 0x0800);
    f[18] = 6;
    f[19] = 4;
    put16(f + 20, op);
    std::memcpy(f + 22, myMac, 6);
    put32(f + 28, senderIp);
    std::memcpy(f + 32, targetMac, 6);
    put32(f + 38, targetIp);
}

// Counts a frame the stack did not take.
void countUnknown(END_OBJ *end) {
    ++end->mib2Tbl.ifInUnknownProtos;
    std::lock_guard<std::mutex> g(ipLock);
    for (IpIf &i : ipIfs) {
        if (i.end == end) ++i.counts.unknown;
    }
}

// Builds the IPv4 header of a datagram of `payload` bytes at ip (20 bytes, no options).
void ipHeader(uint8_t *ip, int payload, uint8_t protocol, uint32_t src, uint32_t dst) {
    ip[0] = 0x45;
    ip[1] = 0;
    put16(ip + 2, uint16_t(20 + payload));
    put16(ip + 4, ipIdent++);
    put16(ip + 6, 0x4000);  // don't fragment: nothing here reassembles
    ip[8] = 64;
    ip[9] = protocol;
    put16(ip + 10, 0);
    put32(ip + 12, src);
    put32(ip + 16, dst);
    put16(ip + 10, checksum(ip, 20));
}

// A UDP datagram to our address: to its port's binder, or a port unreachable back. A datagram
// whose header or checksum is bad, or a fragment, is dropped and counted as unknown.
// Whether the IPv4 header of frame `in` holds for a datagram to myIp of at least `minPayload`
// bytes past it, unfragmented; its header and total lengths.
bool ipHeaderHolds(const uint8_t *in, int len, uint32_t myIp, int minPayload, int *ihl,
                   int *total) {
    const uint8_t *ip = in + 14;
    *ihl = (ip[0] & 0xf) * 4;
    *total = get16(ip + 2);
    return *ihl >= 20 && *total >= *ihl + minPayload && 14 + *total <= len &&
           get32(ip + 16) == myIp && checksum(ip, *ihl) == 0 && (get16(ip + 6) & 0x3fff) == 0;
}

void udpInput(END_OBJ *end, const uint8_t *in, int len, uint32_t myIp) {
    const uint8_t *ip = in + 14;
    int ihl = 0, total = 0;
    if (!ipHeaderHolds(in, len, myIp, 8, &ihl, &total)) {
        countUnknown(end);
        return;
    }
    const uint8_t *udp = ip + ihl;
    const int ulen = get16(udp + 4);
    const uint32_t src = get32(ip + 12);
    if (ulen < 8 || ulen > total - ihl ||
        (get16(udp + 6) != 0 && udpChecksum(src, myIp, udp, ulen) != 0)) {
        countUnknown(end);
        return;
    }
    arpLearn(src, in + 6);
    ++end->mib2Tbl.ifInUcastPkts;
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (IpIf &i : ipIfs) {
            if (i.end == end) ++i.counts.udpIn;
        }
    }
    host::UdpSink sink;
    {
        std::lock_guard<std::mutex> g(udpLock);
        auto it = udpPorts.find(get16(udp + 2));
        if (it != udpPorts.end()) sink = it->second;
    }
    if (sink) {
        sink(src, get16(udp), udp + 8, size_t(ulen - 8));
        return;
    }
    // Port unreachable: the offending header and the first 8 bytes of its datagram.
    uint8_t out[kMinFrame + 64] = {};
    std::memcpy(out, in + 6, 6);
    std::memcpy(out + 6, end->mib2Tbl.ifPhysAddress.phyAddress, 6);
    put16(out + 12, 0x0800);
    const int quoted = ihl + 8;
    ipHeader(out + 14, 8 + quoted, 1, myIp, src);
    uint8_t *icmp = out + 34;
    icmp[0] = 3;
    icmp[1] = 3;
    std::memcpy(icmp + 8, ip, size_t(quoted));
    put16(icmp + 2, checksum(icmp, 8 + quoted));
    if (!emit(end, out, 34 + 8 + quoted)) return;
    std::lock_guard<std::mutex> g(ipLock);
    for (IpIf &i : ipIfs) {
        if (i.end == end) ++i.counts.unreachables;
    }
}

// A TCP segment to our address: to the TCP once the IP header holds (fragments dropped); the
// TCP checks its own checksum.
void tcpFrame(END_OBJ *end, const uint8_t *in, int len, uint32_t myIp) {
    const uint8_t *ip = in + 14;
    int ihl = 0, total = 0;
    if (!ipHeaderHolds(in, len, myIp, 20, &ihl, &total)) {
        countUnknown(end);
        return;
    }
    const uint32_t src = get32(ip + 12);
    arpLearn(src, in + 6);
    ++end->mib2Tbl.ifInUcastPkts;
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (IpIf &i : ipIfs) {
            if (i.end == end) ++i.counts.tcpIn;
        }
    }
    host::tcpInput(src, myIp, ip + ihl, size_t(total - ihl));
}

void ipReceive(END_OBJ *end, M_BLK *chain) {
    uint8_t in[kFrameMax];
    int len = 0;
    for (M_BLK *b = chain; b != nullptr; b = b->mBlkHdr.mNext) len += b->mBlkHdr.mLen;
    if (len > kFrameMax) {
        netMblkClChainFree(chain);
        mib2ErrorAdd(&end->mib2Tbl, MIB2_IN_ERRS, 1);
        return;
    }
    netMblkToBufCopy(chain, reinterpret_cast<char *>(in), nullptr);
    netMblkClChainFree(chain);
    end->mib2Tbl.ifInOctets += uint32_t(len);

    uint32_t myIp = 0;
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (const IpIf &i : ipIfs) {
            if (i.end == end) myIp = i.addr;
        }
    }
    if (len >= 14 && get16(in + 12) == 0x0800) {
        std::lock_guard<std::mutex> g(ipLock);
        for (IpIf &i : ipIfs) {
            if (i.end == end) ++i.counts.ipIn;
        }
    }
    const uint8_t *myMac = end->mib2Tbl.ifPhysAddress.phyAddress;
    uint8_t out[kFrameMax] = {};
    enum { none, arp, echo } answered = none;
    int outLen = 0;
    const bool isArp = len >= 42 && get16(in + 12) == 0x0806 && get16(in + 14) == 1 &&
                       get16(in + 16) == 0x0800 && in[18] == 6 && in[19] == 4;
    if (myIp != 0 && isArp && get16(in + 20) == 2 && get32(in + 38) == myIp) {
        arpLearn(get32(in + 28), in + 22);  // the answer to our request
        ++end->mib2Tbl.ifInUcastPkts;
        return;
    }
    if (myIp != 0 && isArp && get16(in + 20) == 1 && get32(in + 38) == myIp) {
        arpLearn(get32(in + 28), in + 22);
        arpFrame(out, in + 22, myMac, 2, myIp, in + 22, get32(in + 28));
        outLen = 42;
        answered = arp;
    } else if (myIp != 0 && len >= 34 && get16(in + 12) == 0x0800 && (in[14] >> 4) == 4 &&
               std::memcmp(in, myMac, 6) == 0 && in[23] == 17) {
        udpInput(end, in, len, myIp);
        return;
    } else if (myIp != 0 && len >= 34 && get16(in + 12) == 0x0800 && (in[14] >> 4) == 4 &&
               std::memcmp(in, myMac, 6) == 0 && in[23] == 6) {
        tcpFrame(end, in, len, myIp);
        return;
    } else if (myIp != 0 && len >= 34 && get16(in + 12) == 0x0800 && (in[14] >> 4) == 4 &&
               std::memcmp(in, myMac, 6) == 0) {
        const int ihl = (in[14] & 0xf) * 4;
        const int total = get16(in + 16);
        const bool icmpGood = ihl >= 20 && total >= ihl + 8 && 14 + total <= len && in[23] == 1 &&
                              get32(in + 30) == myIp && checksum(in + 14, ihl) == 0 &&
                              checksum(in + 14 + ihl, total - ihl) == 0;
        if (icmpGood && in[14 + ihl] == 0) {  // an echo reply: the ping waiting for it
            std::lock_guard<std::mutex> g(echoLock);
            if (echoSink) {
                echoSink(get32(in + 26), get16(in + 14 + ihl + 4), get16(in + 14 + ihl + 6));
                return;
            }
        }
        if (icmpGood && in[14 + ihl] == 8) {
            std::memcpy(out, in + 6, 6);
            std::memcpy(out + 6, myMac, 6);
            std::memcpy(out + 12, in + 12, size_t(2 + total));
            uint8_t *ip = out + 14;
            ip[8] = 64;  // TTL
            put32(ip + 12, myIp);
            std::memcpy(ip + 16, in + 14 + 12, 4);
            put16(ip + 10, 0);
            put16(ip + 10, checksum(ip, ihl));
            uint8_t *icmp = ip + ihl;
            icmp[0] = 0;  // echo reply
            put16(icmp + 2, 0);
            put16(icmp + 2, checksum(icmp, total - ihl));
            outLen = 14 + total;
            answered = echo;
        }
    }
    if (answered == none) {
        ++end->mib2Tbl.ifInUnknownProtos;
        std::lock_guard<std::mutex> g(ipLock);
        for (IpIf &i : ipIfs) {
            if (i.end == end) ++i.counts.unknown;
        }
        return;
    }
    if (in[0] & 1) {
        ++end->mib2Tbl.ifInNUcastPkts;
    } else {
        ++end->mib2Tbl.ifInUcastPkts;
    }
    if (!emit(end, out, outLen)) return;
    std::lock_guard<std::mutex> g(ipLock);
    for (IpIf &i : ipIfs) {
        if (i.end != end) continue;
        if (answered == arp) ++i.counts.arpReplies;
        if (answered == echo) ++i.counts.echoReplies;
    }
}

// The interface whose subnet holds dst (not its own address): its address, mask and device.
bool routeOf(uint32_t dst, uint32_t *src, uint32_t *maskOut, END_OBJ **endOut) {
    std::vector<std::tuple<std::string, uint32_t, END_OBJ *>> list;
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (const IpIf &i : ipIfs)
            if (i.addr != 0) list.emplace_back(i.name, i.addr, i.end);
    }
    for (const auto &[name, addr, end] : list) {
        auto mask = uint32_t(ifMaskGet(name.c_str()));
        if (mask == 0) mask = 0xffffff00u;  // no mask set: the class C network
        if ((dst & mask) == (addr & mask) && dst != addr) {
            if (src != nullptr) *src = addr;
            if (maskOut != nullptr) *maskOut = mask;
            if (endOut != nullptr) *endOut = end;
            return true;
        }
    }
    return false;
}

}  // namespace

STATUS ipAttach(int unit, const char *name) {
    if (name != nullptr && unit == 0 && std::strcmp(name, "lo") == 0) return loattach();
    END_OBJ *end = endFindByName(name, unit);
    if (end == nullptr) {
        errno = ENODEV;
        return ERROR;
    }
    if (attachFailures.load() > 0) {
        --attachFailures;
        errno = ENOBUFS;
        return ERROR;
    }
    const std::string ifName = std::string(name) + std::to_string(unit);
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (const IpIf &i : ipIfs) {
            if (i.end == end) return OK;
        }
        ipIfs.push_back(IpIf{end, ifName, 0, {}});
    }
    end->receiveRtn = ipReceive;
    end->attached = TRUE;
    host::interfaceAttach(ifName.c_str());
    return OK;
}

namespace host {

void ipAttachFailNext(int n) {
    attachFailures = n;
}

void ipDetach(END_OBJ *end) {
    std::string name;
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (auto it = ipIfs.begin(); it != ipIfs.end(); ++it) {
            if (it->end != end) continue;
            name = it->name;
            ipIfs.erase(it);
            break;
        }
    }
    if (name.empty()) return;
    end->receiveRtn = nullptr;
    end->attached = FALSE;
    interfaceDetach(name.c_str());
}

void ipAddressSet(const char *ifName, uint32_t addr) {
    END_OBJ *end = nullptr;
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (IpIf &i : ipIfs) {
            if (i.name != ifName) continue;
            i.addr = addr;
            end = i.end;
        }
    }
    if (end == nullptr) return;
    // The gratuitous ARP: a request for the own address, to everyone.
    static const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    static const uint8_t zero[6] = {};
    uint8_t f[kMinFrame] = {};
    arpFrame(f, bcast, end->mib2Tbl.ifPhysAddress.phyAddress, 1, addr, zero, addr);
    if (!emit(end, f, kMinFrame)) return;
    std::lock_guard<std::mutex> g(ipLock);
    for (IpIf &i : ipIfs) {
        if (i.end == end) ++i.counts.gratuitous;
    }
}

bool udpPortBind(uint16_t port, UdpSink sink) {
    std::lock_guard<std::mutex> g(udpLock);
    return port != 0 && udpPorts.emplace(port, std::move(sink)).second;
}

uint16_t udpPortBindFree(UdpSink sink) {
    constexpr int kFirst = 49152, kCount = 16384;
    static int next = 0;
    std::lock_guard<std::mutex> g(udpLock);
    for (int i = 0; i < kCount; ++i) {
        auto port = uint16_t(kFirst + (next++ % kCount));
        if (udpPorts.emplace(port, sink).second) return port;
    }
    return 0;
}

void udpPortUnbind(uint16_t port) {
    std::lock_guard<std::mutex> g(udpLock);
    udpPorts.erase(port);
}

bool ipInterfaceAddress(uint32_t addr) {
    std::lock_guard<std::mutex> g(ipLock);
    for (const IpIf &i : ipIfs)
        if (i.addr != 0 && i.addr == addr) return true;
    return false;
}

bool ipInterfaceUp() {
    std::lock_guard<std::mutex> g(ipLock);
    for (const IpIf &i : ipIfs)
        if (i.addr != 0) return true;
    return false;
}

void echoReplyBind(EchoReplySink sink) {
    std::lock_guard<std::mutex> g(echoLock);
    echoSink = std::move(sink);
}

bool udpRouted(uint32_t dst, uint32_t *src) {
    return routeOf(dst, src, nullptr, nullptr);
}

int ipRouteSend(uint8_t protocol, uint32_t dst, const uint8_t *payload, size_t len, bool wait) {
    constexpr size_t kMaxPayload = 1500 - 20;
    if (len > kMaxPayload) {
        errno = EMSGSIZE;
        return -1;
    }
    END_OBJ *end = nullptr;
    uint32_t src = 0, mask = 0;
    if (!routeOf(dst, &src, &mask, &end)) {
        errno = ENETUNREACH;
        return -1;
    }
    const uint8_t *myMac = end->mib2Tbl.ifPhysAddress.phyAddress;
    const bool broadcast = (dst | mask) == 0xffffffffu;
    Mac next{};
    bool known = false;
    if (broadcast) {
        next.fill(0xff);
        known = true;
    }
    // The next hop's address: from the table, else asked for once a second of target time, up to
    // 30 times: a port's link, and the far end's own address on it, can come some seconds after
    // the interface (a start-up trap). A caller that may not wait asks once.
    for (int attempt = 0; !known && attempt < (wait ? 30 : 1); ++attempt) {
        {
            std::lock_guard<std::mutex> g(ipLock);
            auto it = arpTable.find(dst);
            if (it != arpTable.end()) {
                next = it->second;
                known = true;
                break;
            }
        }
        static const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        static const uint8_t zero[6] = {};
        uint8_t f[kMinFrame] = {};
        arpFrame(f, bcast, myMac, 1, src, zero, dst);
        emit(end, f, kMinFrame);
        if (!wait) break;
        const auto pause = std::chrono::duration<double, std::milli>(1000.0 / timeScale());
        known = blockingHostCall([&] {
            std::unique_lock<std::mutex> g(ipLock);
            arpCv.wait_for(g, pause, [&] { return arpTable.count(dst) != 0; });
            auto it = arpTable.find(dst);
            if (it == arpTable.end()) return false;
            next = it->second;
            return true;
        });
    }
    if (!known) {
        errno = EHOSTUNREACH;
        return -1;
    }
    uint8_t out[kFrameMax] = {};
    std::memcpy(out, next.data(), 6);
    std::memcpy(out + 6, myMac, 6);
    put16(out + 12, 0x0800);
    ipHeader(out + 14, int(len), protocol, src, dst);
    if (len > 0) std::memcpy(out + 34, payload, len);
    if (!emit(end, out, 34 + int(len))) {
        errno = ENOBUFS;
        return -1;
    }
    std::lock_guard<std::mutex> g(ipLock);
    for (IpIf &i : ipIfs) {
        if (i.end != end) continue;
        if (protocol == 17) ++i.counts.udpOut;
        if (protocol == 6) ++i.counts.tcpOut;
    }
    return int(len);
}

int udpRouteSend(uint16_t srcPort, uint32_t dst, uint16_t dstPort, const uint8_t *data,
                 size_t len) {
    constexpr size_t kMaxPayload = 1500 - 20 - 8;
    if (len > kMaxPayload) {
        errno = EMSGSIZE;
        return -1;
    }
    uint32_t src = 0;
    if (!routeOf(dst, &src, nullptr, nullptr)) {
        errno = ENETUNREACH;
        return -1;
    }
    uint8_t udp[1500] = {};
    const int ulen = int(8 + len);
    put16(udp, srcPort);
    put16(udp + 2, dstPort);
    put16(udp + 4, uint16_t(ulen));
    if (len > 0) std::memcpy(udp + 8, data, len);
    uint16_t sum = udpChecksum(src, dst, udp, ulen);
    put16(udp + 6, sum == 0 ? 0xffff : sum);
    int r = ipRouteSend(17, dst, udp, size_t(ulen), true);
    return r < 0 ? -1 : int(len);
}

IpCounts ipCounts(END_OBJ *end) {
    std::lock_guard<std::mutex> g(ipLock);
    for (const IpIf &i : ipIfs) {
        if (i.end == end) return i.counts;
    }
    return {};
}

}  // namespace host

namespace {

// The interfaces' names and counts, copied under the lock.
std::vector<std::pair<std::string, host::IpCounts>> ipSnapshot() {
    std::lock_guard<std::mutex> g(ipLock);
    std::vector<std::pair<std::string, host::IpCounts>> list;
    for (const IpIf &i : ipIfs) list.emplace_back(i.name, i.counts);
    return list;
}

}  // namespace

bool host::ipBound(END_OBJ *end) {
    std::lock_guard<std::mutex> g(ipLock);
    for (const IpIf &i : ipIfs) {
        if (i.end == end) return true;
    }
    return false;
}

void ipstatShow(int) {
    vx::printf("IP statistics:\n");
    for (const auto &[name, c] : ipSnapshot())
        vx::printf("  %-8s %10u packets received\n", name.c_str(), c.ipIn);
}

void icmpstatShow() {
    vx::printf("ICMP statistics:\n");
    for (const auto &[name, c] : ipSnapshot())
        vx::printf("  %-8s %10u echo requests answered\n", name.c_str(), c.echoReplies);
}

void arpShow() {
    vx::printf("ARP statistics:\n");
    for (const auto &[name, c] : ipSnapshot())
        vx::printf("  %-8s %10u replies sent %10u announcements\n", name.c_str(), c.arpReplies,
                   c.gratuitous);
}
