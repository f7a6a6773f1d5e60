// IP on END devices, as far as the management interface needs it: ipAttach binds the stack's
// input to a loaded device; once the interface has an address, ARP requests for it and ICMP echo
// requests to it are answered through the device's own send routine, from its own pool, and a
// gratuitous ARP announces the address. Every other frame counts as an unknown protocol in the
// device's MIB-II record and is released.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/end.h"
#include "host/os/internal/end_host.h"
#include "host/os/internal/net_host.h"
#include "host/os/net.h"

namespace {

std::atomic<int> attachFailures{0};  // ipAttach calls still to fail (tests)

struct IpIf {
    END_OBJ *end;
    std::string name;  // "<device><unit>"
    uint32_t addr = 0;
    host::IpCounts counts;
};
// Guards ipIfs and the counts inside it. It is not recursive, so it is released before each call
// to emit: a send that led back into ipReceive on the same thread would otherwise block forever.
std::mutex ipLock;
std::vector<IpIf> ipIfs;

constexpr int kFrameMax = 1600;
constexpr int kMinFrame = 60;  // without FCS

uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
// Internet checksum: big-endian 16-bit words are summed, an odd last byte counts as the high half
// of a word, and carries are folded back in. 0xFFFF + 0x0001 = 0x10000 folds to 1 and gives
// 0xFFFE. Over data that already contains its correct checksum the result is 0, which is how
// ipReceive verifies headers.
uint16_t checksum(const uint8_t *p, int n) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < n; i += 2) sum += get16(p + i);
    if (n & 1) sum += uint32_t(p[n - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

// Sends a frame built in `frame` through the device, from a tuple of its own pool.
bool emit(END_OBJ *end, const uint8_t *frame, int len) {
    // A 42-byte ARP reply goes out as 60 bytes, so `frame` must have at least kMinFrame readable
    // bytes whatever `len` says.
    if (len < kMinFrame) len = kMinFrame;  // the caller zeroed the padding
    // Does not wait for a free tuple: with the pool empty the frame is dropped and counted as an
    // output error.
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

// Fills the first 42 bytes: 14 of Ethernet header and 28 of ARP. `dstMac` addresses the frame and
// `targetMac` goes into the ARP body; they differ in an announcement, which is broadcast with a
// zero target.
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

// Takes over `chain` and frees it on both paths, then works on a flat copy. Bytes of `in` past
// `len` are uninitialised, so every test below checks the length before it reads a field.
void ipReceive(END_OBJ *end, M_BLK *chain) {
    uint8_t in[kFrameMax];
    int len = 0;
    for (M_BLK *b = chain; b != nullptr; b = b->mBlkHdr.mNext) len += b->mBlkHdr.mLen;
    // Must come before the copy, which is given no size limit. A frame of exactly 1600 bytes still
    // fits.
    if (len > kFrameMax) {
        netMblkClChainFree(chain);
        mib2ErrorAdd(&end->mib2Tbl, MIB2_IN_ERRS, 1);
        return;
    }
    netMblkToBufCopy(chain, reinterpret_cast<char *>(in), nullptr);
    netMblkClChainFree(chain);
    end->mib2Tbl.ifInOctets += uint32_t(len);

    // Stays 0 for a device that is not bound, which rules out both kinds of answer.
    uint32_t myIp = 0;
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (const IpIf &i : ipIfs) {
            if (i.end == end) myIp = i.addr;
        }
    }
    // Counted by EtherType alone, before any validation, so a packet can count here and as unknown
    // too.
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
    if (myIp != 0 && len >= 42 && get16(in + 12) == 0x0806 && get16(in + 14) == 1 &&
        get16(in + 16) == 0x0800 && in[18] == 6 && in[19] == 4 && get16(in + 20) == 1 &&
        get32(in + 38) == myIp) {
        // The requester's MAC and IP, at offsets 22 and 28, become the target of the reply, and
        // this interface becomes the sender.
        arpFrame(out, in + 22, myMac, 2, myIp, in + 22, get32(in + 28));
        outLen = 42;
        answered = arp;
    } else if (myIp != 0 && len >= 34 && get16(in + 12) == 0x0800 && (in[14] >> 4) == 4 &&
               std::memcmp(in, myMac, 6) == 0) {
        // The header length is in 32-bit words: 5 means 20 bytes. `total` may be less than the
        // frame holds, since short packets arrive padded: 14 + 28 = 42 fits in 60. The bounds are
        // tested first because the ICMP reads depend on them.
        const int ihl = (in[14] & 0xf) * 4;
        const int total = get16(in + 16);
        if (ihl >= 20 && total >= ihl + 8 && 14 + total <= len && in[23] == 1 &&
            get32(in + 30) == myIp && in[14 + ihl] == 8 && checksum(in + 14, ihl) == 0 &&
            checksum(in + 14 + ihl, total - ihl) == 0) {
            std::memcpy(out, in + 6, 6);
            std::memcpy(out + 6, myMac, 6);
            // Copies the EtherType and the whole IP packet: for a total of 84, 86 bytes from
            // offset 12, ending at 98, which is outLen.
            std::memcpy(out + 12, in + 12, size_t(2 + total));
            uint8_t *ip = out + 14;
            ip[8] = 64;  // TTL
            put32(ip + 12, myIp);
            // The requester's address comes from `in`, because the source field in `out` has just
            // been overwritten.
            std::memcpy(ip + 16, in + 14 + 12, 4);
            // The checksum field must be zero while the sum is taken, and TTL and addresses must
            // already be final.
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
    // The low bit of the first destination byte marks a group address, so a broadcast ARP request
    // counts as non-unicast.
    if (in[0] & 1) {
        ++end->mib2Tbl.ifInNUcastPkts;
    } else {
        ++end->mib2Tbl.ifInUcastPkts;
    }
    // Replies are counted only once the device has accepted them.
    if (!emit(end, out, outLen)) return;
    std::lock_guard<std::mutex> g(ipLock);
    for (IpIf &i : ipIfs) {
        if (i.end != end) continue;
        if (answered == arp) ++i.counts.arpReplies;
        if (answered == echo) ++i.counts.echoReplies;
    }
}

}  // namespace

STATUS ipAttach(int unit, const char *name) {
    if (name != nullptr && unit == 0 && std::strcmp(name, "lo") == 0) return loattach();
    END_OBJ *end = endFindByName(name, unit);
    if (end == nullptr) {
        errno = ENODEV;
        return ERROR;
    }
    // Tested after the device lookup, so a name that is not found uses up no simulated failure.
    if (attachFailures.load() > 0) {
        --attachFailures;
        errno = ENOBUFS;
        return ERROR;
    }
    const std::string ifName = std::string(name) + std::to_string(unit);
    {
        std::lock_guard<std::mutex> g(ipLock);
        for (const IpIf &i : ipIfs) {
            // Attaching again succeeds and keeps the address and counts.
            if (i.end == end) return OK;
        }
        ipIfs.push_back(IpIf{end, ifName, 0, {}});
    }
    // Set after the entry is in the list, so the first frame delivered already finds its counters.
    end->receiveRtn = ipReceive;
    end->attached = TRUE;
    host::interfaceAttach(ifName.c_str());
    return OK;
}

namespace host {

void ipAttachFailNext(int n) {
    attachFailures = n;
}

// Does nothing for a device that is not bound; an empty `name` after the search signals that. The
// name is copied because erasing the entry destroys it.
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

// An unknown name is ignored. The address is stored before the announcement goes out, so requests
// it provokes can already be answered.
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
    // Printing from a copy keeps console output from holding up ipReceive on the lock.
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

// Loopback does not appear, as ipAttach hands it to loattach without adding an entry.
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
