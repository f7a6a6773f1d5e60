// The management driver "sc" over the chip model, with a small fake switch layer in the L2 and
// VLAN slots under the real L2 multicast module (an L2 table; default VLAN 1 with 46 and 47
// untagged; VLAN 4095 of the CPU, 46 and 47; external port 48 a member of both): load strings,
// start and stop, ioctls, multicast, send to the far ends of 46-48 (47 a socket, tshark reading
// its capture), receive, and the management interface end to end against frames scapy made and
// checks, and against the host's ping and arping on a TAP far end.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dsw/pkt/socend.h"
#include "dsw/pkt/tx.h"
#include "host/chip/chip.h"
#include "host/os/net/end.h"
#include "host/os/internal/end_host.h"
#include "host/os/net/net.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "shell/packet/decode.h"
#include "soc/mem_access.h"
#include "test/dsw/rx_fixture.h"

namespace {

// Delays one tick at a time until `count()` reaches `want`. Answers come as fast as the host runs
// the pipeline, so the wait gives up only after 600 ticks in which the count did not grow, not
// after a fixed time.
void waitForCount(const std::function<size_t()> &count, size_t want) {
    size_t seen = count();
    for (int idle = 0; idle < 600 && seen < want; ++idle) {
        taskDelay(1);
        const size_t now = count();
        if (now > seen) idle = 0;
        seen = now;
    }
}

using Bytes = std::vector<uint8_t>;

const uint8_t kModuleMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x2f};

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p{};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

uint8_t *mac(char *bytes) {
    return reinterpret_cast<uint8_t *>(bytes);
}

// ---- the fake switch layer ----------------------------------------------------------------------
struct Fake {
    std::mutex m;
    std::vector<dsw_l2_addr_t> l2;
    int l2AddFail = 0;  // the next n adds fail
} fake;

int fakeL2Get(int, dsw_mac_t mac, dsw_vlan_t vid, dsw_l2_addr_t *out) {
    std::lock_guard<std::mutex> g(fake.m);
    for (const dsw_l2_addr_t &e : fake.l2) {
        if (std::memcmp(e.mac, mac, 6) == 0 && e.vid == vid) {
            *out = e;
            return 0;
        }
    }
    return -7;
}
int fakeL2Add(int, dsw_l2_addr_t *a) {
    std::lock_guard<std::mutex> g(fake.m);
    if (fake.l2AddFail > 0) {
        --fake.l2AddFail;
        return -6;
    }
    for (dsw_l2_addr_t &e : fake.l2) {
        if (std::memcmp(e.mac, a->mac, 6) == 0 && e.vid == a->vid) {
            e = *a;  // an add of a known address replaces its entry
            return 0;
        }
    }
    fake.l2.push_back(*a);
    return 0;
}
int fakeL2Delete(int, dsw_mac_t mac, dsw_vlan_t vid) {
    std::lock_guard<std::mutex> g(fake.m);
    for (auto it = fake.l2.begin(); it != fake.l2.end(); ++it) {
        if (std::memcmp(it->mac, mac, 6) == 0 && it->vid == vid) {
            fake.l2.erase(it);
            return 0;
        }
    }
    return -7;
}
int fakeVlanDefault(int, dsw_vlan_t *vid) {
    *vid = 1;
    return 0;
}
int fakeVlanPorts(int, dsw_vlan_t vid, pbmp_t *members, pbmp_t *untagged) {
    if (vid == 1) {
        *members = ports({0, 46, 47, 48});
        *untagged = ports({46, 47, 48});
        return 0;
    }
    if (vid == 4095) {
        *members = ports({0, 46, 47, 48});
        *untagged = pbmp_t{};
        return 0;
    }
    return -7;
}

dsw_dispatch_t fakeDispatch;

// ---- the stack's side ---------------------------------------------------------------------------
// What a fake protocol bound to an interface received.
struct Received {
    std::mutex m;
    std::vector<Bytes> frames;
    std::vector<bool> shared;  // the cluster was shared with another mBlk when it came
    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return frames.size();
    }
};
Received rcvA, rcvB;
void recordInto(Received &r, M_BLK *frame) {
    Bytes b(static_cast<size_t>(frame->mBlkPktHdr.len));
    netMblkToBufCopy(frame, reinterpret_cast<char *>(b.data()), nullptr);
    {
        std::lock_guard<std::mutex> g(r.m);
        r.frames.push_back(b);
        r.shared.push_back(frame->pClBlk->clRefCnt > 1);
    }
    netMblkClChainFree(frame);
}
void receiveA(END_OBJ *, M_BLK *f) {
    recordInto(rcvA, f);
}
void receiveB(END_OBJ *, M_BLK *f) {
    recordInto(rcvB, f);
}

// A frame of the stack in a tuple of the interface's pool, split into mBlks at `splits`.
M_BLK *stackFrame(END_OBJ *end, const Bytes &f, std::vector<size_t> splits = {}) {
    splits.push_back(f.size());
    M_BLK *head = nullptr, **tail = &head;
    size_t from = 0;
    for (size_t to : splits) {
        M_BLK *m = netTupleGet(end->pNetPool, SOC_END_PK_SZ, M_DONTWAIT, MT_DATA, TRUE);
        if (m == nullptr) return head;
        std::memcpy(m->mBlkHdr.mData, f.data() + from, to - from);
        m->mBlkHdr.mLen = int(to - from);
        *tail = m;
        tail = &m->mBlkHdr.mNext;
        from = to;
    }
    head->mBlkHdr.mFlags |= M_PKTHDR;
    head->mBlkPktHdr.len = int(f.size());
    return head;
}

Bytes ether(const uint8_t *dst, const uint8_t *src, size_t size, uint16_t type = 0x0800) {
    Bytes f(size, 0x5a);
    std::memcpy(f.data(), dst, 6);
    std::memcpy(f.data() + 6, src, 6);
    f[12] = uint8_t(type >> 8);
    f[13] = uint8_t(type);
    return f;
}
Bytes tagged(const uint8_t *dst, const uint8_t *src, size_t size, int vid) {
    Bytes f = ether(dst, src, size, 0x8100);
    f[14] = uint8_t(vid >> 8);
    f[15] = uint8_t(vid);
    f[16] = 0x08;
    f[17] = 0x00;
    return f;
}

// The peer of a port's socket far end, connected once the far end has taken it: the frames that
// left the port, oldest first.
class SocketPeer {
  public:
    SocketPeer(int port, const std::string &path) {
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        const std::string listed = "port " + std::to_string(port) + " ";
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                     qeltest::waitFor([&] {
                         const std::string ports = board::controlExecute("port");
                         const size_t at = ports.find(listed);
                         return at != std::string::npos &&
                                ports.substr(at, ports.find('\n', at) - at).find(" connected") !=
                                    std::string::npos;
                     });
    }
    ~SocketPeer() { close(fd_); }
    SocketPeer(const SocketPeer &) = delete;
    SocketPeer &operator=(const SocketPeer &) = delete;
    bool connected() const { return connected_; }
    // The next n frames (fewer when they do not come).
    std::vector<board::Frame> take(size_t n) {
        std::vector<board::Frame> got;
        uint8_t buf[2048];
        qeltest::waitFor([&] {
            ssize_t len;
            while (got.size() < n && (len = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                got.emplace_back(buf, buf + len);
            return got.size() >= n;
        });
        return got;
    }

  private:
    int fd_;
    bool connected_ = false;
};

const std::map<std::string, Bytes> &scapyFrames() {
    static const std::map<std::string, Bytes> frames =
        rxtest::scapyFramesOf("test/dsw/socend_frames.py");
    return frames;
}

class SocendTest : public rxtest::RxTest {
  protected:
    void SetUp() override {
        RxTest::SetUp();
        ASSERT_EQ(dsw_tx_init(0), 0);
        fakeDispatch = *dsw_control[0]->dispatch;
        fakeDispatch.l2_addr_get = fakeL2Get;
        fakeDispatch.l2_addr_add = fakeL2Add;
        fakeDispatch.l2_addr_delete = fakeL2Delete;
        fakeDispatch.vlan_default_get = fakeVlanDefault;
        fakeDispatch.vlan_port_get = fakeVlanPorts;
        dsw_control[0]->dispatch = &fakeDispatch;
        {
            std::lock_guard<std::mutex> g(fake.m);
            fake.l2.clear();
            fake.l2AddFail = 0;
        }
        // The L2 multicast module over the fake L2 layer: its groups' entries land there.
        ASSERT_EQ(mdsw_init(0), 0);
        ASSERT_EQ(dsw_mcast_init(0), 256);
        tarnix_ext_pbm = ports({48});
        for (int p : {46, 47, 48}) ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));
        rcvA.frames.clear();
        rcvB.frames.clear();
        rcvA.shared.clear();
        rcvB.shared.clear();
    }
    void TearDown() override {
        for (END_OBJ *end : loaded) {
            if (end->flags & IFF_UP) socend_stop(end);
            host::ipDetach(end);
            socend_unload(end);
            std::free(end);  // the driver keeps unloaded records; the test made them
        }
        host::muxReset();
        // Every frame sent has completed before the unit goes.
        EXPECT_TRUE(qeltest::waitFor([] {
            return tx_state.dv_pend_first == nullptr && tx_state.pkt_pend_first == nullptr;
        }));
        chip::switchChip().packetDma().settle();
        qeltest::flushInterrupts();
        socend_snoop_ip_rx_unregister();
        socend_snoop_ip_tx_unregister();
        socend_set_dest_broadcast(0);
        std::memset(&tarnix_ext_pbm, 0, sizeof tarnix_ext_pbm);
        RxTest::TearDown();
    }
    END_OBJ *load(const char *text) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", text);
        END_OBJ *end = socend_load(buf, nullptr);
        if (end != nullptr) loaded.push_back(end);
        return end;
    }
    static socend_dev_t *dev(END_OBJ *end) { return reinterpret_cast<socend_dev_t *>(end); }
    static NET_POOL_ID pool() { return socend_units[0].net_pool; }
    static std::vector<board::Frame> waitFrames(int port, size_t n) {
        qeltest::waitFor([&] { return board::peerFrames(port).size() >= n; });
        return board::peerFrames(port);
    }
    // The pool's free counts once the receive thread has filled its ring.
    static host::NetPoolFree settledPool() {
        host::NetPoolFree last = host::netPoolFree(pool());
        for (int i = 0; i < 50; ++i) {
            taskDelay(3);
            const host::NetPoolFree now = host::netPoolFree(pool());
            if (now.clusters == last.clusters && now.mblks == last.mblks) return now;
            last = now;
        }
        return last;
    }
    END_OBJ *bringUpSc2();
    void managementArpAndPing(const qeltest::TempDir &dir, END_OBJ **up);
    // Where the frames of port 47 went, stage by stage, for a failure's message.
    static std::string pathCounts(END_OBJ *sc2) {
        std::ostringstream s;
        chip::PacketDma &dma = chip::switchChip().packetDma();
        const host::IpCounts c = host::ipCounts(sc2);
        const M2_INTERFACETBL &m = sc2->mib2Tbl;
        s << "port 47: in " << board::framesIn(47) << ", out " << board::framesOut(47)
          << "; DMA: received " << dma.framesReceived() << ", dropped " << dma.receiveDrops()
          << ", sent " << dma.packetsSent() << "; sc2: IP in " << c.ipIn << ", unknown "
          << c.unknown << ", echo replies " << c.echoReplies << ", ARP replies " << c.arpReplies
          << ", in errors " << m.ifInErrors << ", out errors " << m.ifOutErrors << "\n";
        s << "port 47 counters:";
        for (const char *name : {"GRPKT", "GRPOK", "GRUC", "GRFCS", "RDISC", "GTPKT", "GTUC"}) {
            s << " " << name << " " << chip::switchChip().counters().value(47, name).value_or(0);
        }
        s << "\nreceive threads " << qeltest::tasksNamed("dswRX") << "\n"
          << dma.cpuPortView() << "\n";
        soctest::clearMessages();
        dsw_rx_show(0);
        return s.str() + printed();
    }
    std::vector<END_OBJ *> loaded;
};

// ---- load, pools, start, stop, ioctls, multicast -----------------------------------------------

TEST_F(SocendTest, LoadStrings) {
    char query[8] = "";
    EXPECT_EQ(socend_load(query, nullptr), nullptr);
    EXPECT_STREQ(query, "sc");

    struct Case {
        const char *text;
        bool loads;
        uint8_t mac[6];
        int vlan;
        const char *printed;
    };
    const Case cases[] = {
        {"2:0:00:11:22:33:44:55:4095", true, {0, 0x11, 0x22, 0x33, 0x44, 0x55}, 1, ""},
        {"2:0:00:11:22:33:44:55:100", true, {0, 0x11, 0x22, 0x33, 0x44, 0x55}, 100, ""},
        {"2:0:00:11:22:33:44:55", true, {0, 0x11, 0x22, 0x33, 0x44, 0x55}, 1, ""},
        {"2:0:0:1:2:3:4:5:7", true, {0, 1, 2, 3, 4, 5}, 7, ""},
        {"2:16:00:11:22:33:44:55", false, {}, 0, "socend_load: Invalid soc device: 16\n"},
        {"2:0:", false, {}, 0, "socend_load: Invalid soc device: 0\n"},
        {"2:0:00:11:22", false, {}, 0, "socend_load: Invalid MAC address specified: 00:11:22\n"},
        {"2:0:00:11:22:33:44:5x",
         false,
         {},
         0,
         "socend_load: Invalid MAC address specified: 00:11:22:33:44:5x\n"},
        {"2", false, {}, 0, "socend_load: Invalid soc device: 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        soctest::clearMessages();
        END_OBJ *end = load(c.text);
        EXPECT_EQ(printed(), c.printed);
        ASSERT_EQ(end != nullptr, c.loads);
        if (end == nullptr) continue;
        EXPECT_STREQ(end->devObject.name, "sc");
        EXPECT_EQ(end->devObject.unit, 2);
        EXPECT_EQ(dev(end)->soc_unit, 0);
        EXPECT_EQ(std::memcmp(dev(end)->mac_addr, c.mac, 6), 0);
        EXPECT_EQ(dev(end)->vlan, c.vlan);
        EXPECT_EQ(end->flags, 0x8022);
        EXPECT_EQ(end->mib2Tbl.ifMtu, 1500);
        EXPECT_EQ(std::memcmp(end->mib2Tbl.ifPhysAddress.phyAddress, c.mac, 6), 0);
        EXPECT_EQ(end->pNetPool, pool());  // every load of the unit shares its pool
    }
    // The one pool of the unit: 128 clusters of 1600 bytes, one of them the spare.
    EXPECT_EQ(socend_units[0].cl_desc.memSize, 205316);
    EXPECT_EQ(socend_units[0].mcl_config.memSize, 11520);
    EXPECT_NE(socend_units[0].spare, nullptr);
    soctest::clearMessages();
    socend_dump_pools(16);
    EXPECT_EQ(printed(), "Invalid unit: 16\n");
    soctest::clearMessages();
    socend_dump_pools(0);
    EXPECT_EQ(printed(), "NET POOL: Unit 0\n");

    // Through the MUX: the name asked first, the END unit put in front.
    char loadString[] = "0:00:11:22:33:44:55:4095";
    void *cookie = muxDevLoad(2, socend_load, loadString, FALSE, nullptr);
    ASSERT_NE(cookie, nullptr);
    loaded.push_back(static_cast<END_OBJ *>(cookie));
    EXPECT_EQ(endFindByName("sc", 2), cookie);
    EXPECT_EQ(dev(static_cast<END_OBJ *>(cookie))->vlan, 1);
}

TEST_F(SocendTest, StartStopAndCallouts) {
    END_OBJ *a = load("2:0:00:11:22:33:44:55");
    END_OBJ *b = load("3:0:00:11:22:33:44:66");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(socend_start(a), OK);
    dsw_rx_cfg_t cfg;
    ASSERT_EQ(dsw_rx_cfg_get(0, &cfg), 0);
    EXPECT_EQ(cfg.pkt_size, 1600);
    EXPECT_EQ(cfg.alloc_fn, socend_cluster_alloc);
    EXPECT_EQ(cfg.free_fn, socend_cluster_free);
    EXPECT_EQ(a->flags, 0x8022 | 0x43);
    ASSERT_EQ(fake.l2.size(), 1u);
    EXPECT_EQ(fake.l2[0].flags, 0x20u);
    EXPECT_EQ(fake.l2[0].port, SOC_INFO(0).cmic_port);
    EXPECT_EQ(fake.l2[0].vid, 1);
    EXPECT_EQ(std::memcmp(fake.l2[0].mac, kModuleMac, 6), 0);
    soctest::clearMessages();
    ASSERT_EQ(socend_start(b), OK);
    EXPECT_NE(printed().find("RX Thread is already running\n"), std::string::npos);
    // The two callouts at 100 and 101.
    ASSERT_NE(RX_CTL(0), nullptr);
    std::vector<int> prios;
    for (rx_callout *c = RX_CTL(0)->callouts; c != nullptr; c = c->next) {
        if (std::strcmp(c->name, "SOCEND") == 0) prios.push_back(c->priority);
    }
    EXPECT_EQ(prios, (std::vector<int>{101, 100}));

    // Multicast: one switch entry per address, references counted on the list.
    char group[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
    EXPECT_EQ(socend_mcast_add(a, group), OK);
    EXPECT_EQ(socend_mcast_add(a, group), ERROR);
    const auto groupEntries = [] {
        std::lock_guard<std::mutex> g(fake.m);
        return std::count_if(fake.l2.begin(), fake.l2.end(),
                             [](const dsw_l2_addr_t &e) { return (e.flags & 0x100) != 0; });
    };
    EXPECT_EQ(groupEntries(), 1);  // one switch entry
    dsw_mcast_addr_t entry;
    ASSERT_EQ(dsw_mcast_port_get(0, mac(group), 1, &entry), 0);
    const int cpu = SOC_INFO(0).cmic_port;
    EXPECT_EQ(entry.pbmp.pbits[0], (1u << cpu) | (1u << 2));
    EXPECT_EQ(socend_mcast_del(a, group), OK);  // a reference dropped
    EXPECT_EQ(dsw_mcast_port_get(0, mac(group), 1, &entry), 0);
    EXPECT_EQ(socend_mcast_del(a, group), OK);  // the last one: the entry goes
    EXPECT_EQ(dsw_mcast_port_get(0, mac(group), 1, &entry), -7);
    EXPECT_EQ(socend_mcast_del(a, group), SOCEND_ENOTSUP);
    // A failed switch add takes the address off the list, so the next add programs the switch.
    fake.l2AddFail = 1;  // the group's L2 entry
    EXPECT_EQ(socend_mcast_add(a, group), ERROR);
    EXPECT_EQ(endMultiLstFirst(a), nullptr);
    EXPECT_EQ(socend_mcast_add(a, group), OK);
    EXPECT_EQ(socend_mcast_add(a, group), ERROR);  // two references now

    // A second address whose switch entry went behind the driver's back: its removal fails, and
    // the stop still ends with the list empty.
    char gone[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x02};
    EXPECT_EQ(socend_mcast_add(a, gone), OK);
    ASSERT_EQ(dsw_mcast_addr_remove(0, mac(gone), 1), 0);

    // Stop: the callout, the L2 entry and the multicast entries (all references) go.
    soctest::clearMessages();
    ASSERT_EQ(socend_stop(a), OK);
    EXPECT_NE(printed().find("dsw_mcast_addr_remove failed ERROR"), std::string::npos);
    EXPECT_EQ(a->flags, 0x8022 & ~0x41);
    EXPECT_EQ(endMultiLstFirst(a), nullptr);
    EXPECT_EQ(dsw_mcast_port_get(0, mac(group), 1, &entry), -7);
    EXPECT_EQ(fake.l2.size(), 1u);  // b's
    prios.clear();
    for (rx_callout *c = RX_CTL(0)->callouts; c != nullptr; c = c->next)
        prios.push_back(c->priority);
    EXPECT_EQ(std::count(prios.begin(), prios.end(), 100), 0);
    soctest::clearMessages();
    EXPECT_EQ(socend_stop(a), ERROR);
    EXPECT_EQ(printed(), "socend_stop: can't find the socend from socend_prio_map table\n");
    EXPECT_EQ(socend_start(a), OK);  // the freed slot 100 again
    ASSERT_EQ(socend_stop(b), OK);
}

TEST_F(SocendTest, PriorityMapHoldsAHundred) {
    END_OBJ *a = load("2:0:00:11:22:33:44:55");
    ASSERT_NE(a, nullptr);
    // 99 slots taken by others; a takes the last, the next start finds none.
    static socend_dev_t others[99];
    for (int i = 0; i < 99; ++i) socend_prio_map[i] = {1, &others[i]};
    EXPECT_EQ(socend_start(a), OK);
    soctest::clearMessages();
    EXPECT_EQ(socend_start(a), ERROR);
    EXPECT_NE(printed().find("socend_start: socend count is larger 100\n"), std::string::npos);
    for (int i = 0; i < 99; ++i) socend_prio_map[i] = {0, nullptr};
    ASSERT_EQ(socend_stop(a), OK);

    // A refused callout registration gives its slot back, so a later start and stop work.
    int other = 0;
    ASSERT_EQ(dsw_rx_register(0, "other", socend_receive, 100, &other, 0xc0ff), 0);
    soctest::clearMessages();
    EXPECT_EQ(socend_start(a), ERROR);
    EXPECT_NE(printed().find("Warning:  Could not register socend_receive from RX\n"),
              std::string::npos);
    EXPECT_EQ(socend_prio_map[0].in_use, 0);
    ASSERT_EQ(dsw_rx_unregister(0, socend_receive, 100), 0);
    EXPECT_EQ(socend_start(a), OK);
    EXPECT_EQ(socend_stop(a), OK);
    EXPECT_TRUE(fake.l2.empty());
}

// The callout's answers, called as the receive thread would.
TEST_F(SocendTest, ReceiveDispositions) {
    END_OBJ *a = load("2:0:00:11:22:33:44:55:1");
    ASSERT_NE(a, nullptr);
    a->receiveRtn = receiveA;
    Bytes frame = tagged(kModuleMac, kPeerMac, 68, 1);  // another allocator's buffer
    dsw_pkt_t pkt{};
    pkt.inline_blk = {frame.data(), int(frame.size())};
    pkt.pkt_data = &pkt.inline_blk;
    pkt.base_len = uint16_t(frame.size());
    struct Case {
        const char *what;
        int port;
        socend_snoop_rx_f hook;
        int answer;
        size_t delivered;
    };
    const Case cases[] = {
        {"from external port 48", 48, nullptr, DSW_RX_HANDLED, 0},
        {"hook answers 2", 47, [](int, dsw_pkt_t *, int *) { return DSW_RX_HANDLED; },
         DSW_RX_HANDLED, 0},
        {"hook passes nothing", 47,
         [](int, dsw_pkt_t *, int *pass) {
             *pass = 0;
             return DSW_RX_NOT_HANDLED;
         },
         DSW_RX_NOT_HANDLED, 0},
        {"a foreign buffer: copied, kept by the receive path", 47, nullptr, DSW_RX_HANDLED, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rcvA.frames.clear();
        pkt.rx_port = uint8_t(c.port);
        if (c.hook != nullptr) {
            socend_snoop_ip_rx_register(c.hook);
        } else {
            socend_snoop_ip_rx_unregister();
        }
        EXPECT_EQ(socend_receive(0, &pkt, a), c.answer);
        qeltest::waitFor([&] { return rcvA.count() >= c.delivered; }, 60);
        qeltest::waitFor([] { return false; }, 3);
        EXPECT_EQ(rcvA.count(), c.delivered);
    }
    EXPECT_EQ(host::netPoolFaults(pool()).foreignFrees, 0u);
}

TEST_F(SocendTest, Ioctls) {
    END_OBJ *a = load("2:0:00:11:22:33:44:55");
    ASSERT_NE(a, nullptr);
    int value = 0;
    EXPECT_EQ(socend_ioctl(a, EIOCGFLAGS, nullptr), SOCEND_EINVAL);
    EXPECT_EQ(socend_ioctl(a, EIOCGFLAGS, reinterpret_cast<char *>(&value)), 0);
    EXPECT_EQ(value, 0x8022);
    EXPECT_EQ(socend_ioctl(a, EIOCSFLAGS, reinterpret_cast<char *>(intptr_t(0x1))), 0);
    EXPECT_EQ(a->flags, 0x8023);
    EXPECT_EQ(socend_ioctl(a, EIOCSFLAGS, reinterpret_cast<char *>(intptr_t(-0x1))), 0);
    EXPECT_EQ(a->flags, 0x8022);
    EXPECT_EQ(socend_ioctl(a, EIOCGHDRLEN, reinterpret_cast<char *>(&value)), 0);
    EXPECT_EQ(value, 18);
    EXPECT_EQ(socend_ioctl(a, EIOCGFBUF, reinterpret_cast<char *>(&value)), 0);
    EXPECT_EQ(value, 32);
    char name[8] = {};
    EXPECT_EQ(socend_ioctl(a, EIOCGNAME, name), 0);
    EXPECT_STREQ(name, "sc");
    uint8_t addr[6] = {};
    EXPECT_EQ(socend_ioctl(a, EIOCGADDR, reinterpret_cast<char *>(addr)), 0);
    EXPECT_EQ(std::memcmp(addr, kModuleMac, 6), 0);
    EXPECT_EQ(socend_ioctl(a, EIOCMULTIADD, reinterpret_cast<char *>(addr)), SOCEND_ENOTSUP);
    debugk_enable(DK_END);
    const uint32_t saved = debugk_select(0);
    debugk_select(saved | DK_END);
    EXPECT_EQ(socend_ioctl(a, 0x1234, reinterpret_cast<char *>(&value)), SOCEND_ENOTSUP);
    debugk_select(saved);

    // A new address: the old entry goes, the new one is added; when that fails, none is left.
    const uint8_t next[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x77};
    EXPECT_EQ(socend_ioctl(a, EIOCSADDR, reinterpret_cast<char *>(const_cast<uint8_t *>(next))), 0);
    ASSERT_EQ(fake.l2.size(), 1u);
    EXPECT_EQ(std::memcmp(fake.l2[0].mac, next, 6), 0);
    EXPECT_EQ(std::memcmp(a->mib2Tbl.ifPhysAddress.phyAddress, next, 6), 0);
    fake.l2AddFail = 1;
    soctest::clearMessages();
    EXPECT_EQ(
        socend_ioctl(a, EIOCSADDR, reinterpret_cast<char *>(const_cast<uint8_t *>(kModuleMac))),
        SOCEND_EIO);
    EXPECT_NE(printed().find("socend_ioctl: mac_configure_address failed: Network Device sc2\n"),
              std::string::npos);
    EXPECT_TRUE(fake.l2.empty());
    soctest::clearMessages();
    socend_start(a);
    EXPECT_NE(printed().find("socend_start: No valid mac address assigned: Network Device sc2\n"),
              std::string::npos);
    EXPECT_EQ(socend_poll_send(a, nullptr), SOCEND_ENOTSUP);
    EXPECT_EQ(socend_poll_receive(a, nullptr), ERROR);
}

// ---- send ---------------------------------------------------------------------------------------

TEST_F(SocendTest, SendEgressAndTags) {
    qeltest::TempDir dir;
    std::string error;
    ASSERT_TRUE(board::setFarEndPath(47, board::FarEnd::socket, dir.file("p47"), &error)) << error;
    SocketPeer peer47(47, dir.file("p47"));
    ASSERT_TRUE(peer47.connected());
    ASSERT_TRUE(board::setCapture(47, dir.file("p47.pcap"), &error)) << error;
    END_OBJ *a = load("2:0:00:11:22:33:44:55");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(socend_start(a), OK);
    const uint8_t unknown[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const uint8_t group[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x07};
    {
        std::lock_guard<std::mutex> g(fake.m);
        dsw_l2_addr_t peer;
        dsw_l2_addr_t_init(&peer, kPeerMac, 1);
        peer.port = 47;
        fake.l2.push_back(peer);
    }
    const host::NetPoolFree before = settledPool();

    // An untagged 60-byte frame to an unknown address floods VLAN 4095 less the external port,
    // tagged in the interface's VLAN, 68 bytes on the wire.
    ASSERT_EQ(socend_send(a, stackFrame(a, ether(unknown, kModuleMac, 60), {20})), OK);
    auto on46 = waitFrames(46, 1), on47 = peer47.take(1);
    ASSERT_EQ(on47.size(), 1u);
    ASSERT_EQ(on46.size(), 1u);
    EXPECT_EQ(on47[0].size(), 68u);
    EXPECT_EQ(on47[0][12], 0x81);
    EXPECT_EQ((on47[0][14] & 0xf) << 8 | on47[0][15], 1);
    EXPECT_TRUE(board::fcsGood(on47[0]));

    // A unicast known on 47 leaves there alone, untagged (47 is an untagged member of VLAN 1).
    board::clearPeerFrames(46);
    ASSERT_EQ(socend_send(a, stackFrame(a, ether(kPeerMac, kModuleMac, 60))), OK);
    on47 = peer47.take(1);
    ASSERT_EQ(on47.size(), 1u);
    EXPECT_EQ(on47[0].size(), 64u);
    EXPECT_EQ(on47[0][12], 0x08);
    // Broadcast and multicast flood 46 and 47.
    ASSERT_EQ(socend_send(a, stackFrame(a, ether(bcast, kModuleMac, 60))), OK);
    ASSERT_EQ(socend_send(a, stackFrame(a, ether(group, kModuleMac, 60))), OK);
    on47 = peer47.take(2);
    on46 = waitFrames(46, 2);
    EXPECT_EQ(on47.size(), 2u);
    EXPECT_EQ(on46.size(), 2u);
    EXPECT_TRUE(board::peerFrames(48).empty());

    // With the destination-broadcast flag a frame to itself goes to everyone.
    socend_set_dest_broadcast(1);
    ASSERT_EQ(socend_send(a, stackFrame(a, ether(kModuleMac, kModuleMac, 60))), OK);
    on46 = waitFrames(46, 3);
    ASSERT_EQ(on46.size(), 3u);
    EXPECT_EQ(std::memcmp(on46[2].data(), bcast, 6), 0);
    on47 = peer47.take(1);
    ASSERT_EQ(on47.size(), 1u);
    EXPECT_EQ(std::memcmp(on47[0].data(), bcast, 6), 0);
    socend_set_dest_broadcast(0);

    // A tagged frame in one mBlk goes without a copy: from its own data, its chain kept until
    // completion (the pool's counts at the end show it released).
    static uint8_t *sentFrom;
    socend_snoop_ip_tx_register([](int, uint8_t *frame, int) { sentFrom = frame; });
    M_BLK *zc = stackFrame(a, tagged(unknown, kModuleMac, 64, 1));
    auto *own = reinterpret_cast<uint8_t *>(zc->mBlkHdr.mData);
    ASSERT_EQ(socend_send(a, zc), OK);
    EXPECT_EQ(sentFrom, own);
    M_BLK *split = stackFrame(a, tagged(unknown, kModuleMac, 64, 1), {30});
    own = reinterpret_cast<uint8_t *>(split->mBlkHdr.mData);
    ASSERT_EQ(socend_send(a, split), OK);
    EXPECT_NE(sentFrom, own);  // two mBlks: copied into a cluster
    socend_snoop_ip_tx_unregister();
    on47 = peer47.take(2);
    EXPECT_EQ(on47.size(), 2u);

    // Too long for a cluster: refused, output error, chain released.
    const uint32_t outErrs = a->mib2Tbl.ifOutErrors;
    EXPECT_EQ(socend_send(a, stackFrame(a, ether(unknown, kModuleMac, 1597))), ERROR);
    EXPECT_EQ(socend_send(a, stackFrame(a, tagged(unknown, kModuleMac, 1601, 1), {800})), ERROR);
    EXPECT_EQ(a->mib2Tbl.ifOutErrors, outErrs + 2);
    EXPECT_TRUE(qeltest::waitFor([&] {
        return tx_state.pkt_pend_first == nullptr &&
               host::netPoolFree(pool()).clusters == before.clusters;
    }));
    const host::NetPoolFree after = host::netPoolFree(pool());
    EXPECT_EQ(after.mblks, before.mblks);
    EXPECT_EQ(after.clBlks, before.clBlks);

    // tshark reads 47's capture: every frame the module sent has a good FCS, the flood in VLAN 1.
    board::setCapture(47, "", &error);
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::CommandResult r = qeltest::runCommand(
        "tshark -r " + dir.file("p47.pcap") +
        " -o eth.fcs:Always -o eth.check_fcs:TRUE -Y 'eth.src == 00:11:22:33:44:55' -T fields -e "
        "frame.len -e eth.fcs.status -e vlan.id 2>/dev/null");
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "68\t1\t1");
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 7);
    EXPECT_EQ(r.output.find("\t0"), std::string::npos) << r.output;
}

// With the debug classes END and PAcket both on, every frame sent and received goes through the
// decoder the image connects, titled "socend TX" and "socend RX".
std::mutex decodedLock;
std::vector<std::string> decoded;
int recordDecode(const char *title, int kind, const uint8_t *data, int len) {
    std::vector<char> out(D_PACKET_BUFSZ);
    int rv = d_packet_vformat(title, out.data(), kind, data, len);
    std::lock_guard<std::mutex> g(decodedLock);
    decoded.push_back(std::string(title) + out.data());
    return rv;
}

TEST_F(SocendTest, DebugClassesDecodeWhatPasses) {
    {
        std::lock_guard<std::mutex> g(decodedLock);
        decoded.clear();  // what an earlier run of this test decoded
    }
    END_OBJ *a = load("2:0:00:11:22:33:44:55");
    ASSERT_NE(a, nullptr);
    a->receiveRtn = receiveA;
    ASSERT_EQ(socend_start(a), OK);
    socend_packet_format_rtn = recordDecode;
    const uint32_t saved = debugk_select(0);
    const uint8_t unknown[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
    // Off unless both classes are on.
    debugk_select(DK_END);
    ASSERT_EQ(socend_send(a, stackFrame(a, ether(unknown, kModuleMac, 60))), OK);
    debugk_select(DK_END | DK_PACKET);
    ASSERT_EQ(socend_send(a, stackFrame(a, ether(unknown, kModuleMac, 60))), OK);
    Bytes frame = ether(kModuleMac, kPeerMac, 60);
    dsw_pkt_t pkt{};
    pkt.inline_blk = {frame.data(), int(frame.size())};
    pkt.pkt_data = &pkt.inline_blk;
    pkt.base_len = uint16_t(frame.size());
    pkt.rx_port = 47;
    rcvA.frames.clear();
    socend_receive(0, &pkt, a);
    qeltest::waitFor([] { return rcvA.count() >= 1; }, 60);
    debugk_select(saved);
    socend_packet_format_rtn = nullptr;
    std::lock_guard<std::mutex> g(decodedLock);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].rfind("socend TX\nsocend TX  Ethernet: dst<02:00:00:00:00:99> src<", 0),
              0u)
        << decoded[0];
    EXPECT_EQ(decoded[1].rfind("socend RX\nsocend RX  Ethernet: dst<00:11:22:33:44:55> src<", 0),
              0u)
        << decoded[1];
}

TEST_F(SocendTest, L2LookupChoosesEgress) {
    END_OBJ *a = load("2:0:00:11:22:33:44:55");
    ASSERT_NE(a, nullptr);
    const uint8_t on12[6] = {0x02, 0, 0, 0, 0, 0x12}, only4095[6] = {0x02, 0, 0, 0, 0, 0x40};
    const uint8_t neither[6] = {0x02, 0, 0, 0, 0, 0x77};
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    {
        std::lock_guard<std::mutex> g(fake.m);
        dsw_l2_addr_t e;
        dsw_l2_addr_t_init(&e, on12, 1);
        e.port = 12;
        fake.l2.push_back(e);
        dsw_l2_addr_t_init(&e, only4095, 4095);
        e.port = 46;
        fake.l2.push_back(e);
    }
    struct Case {
        const uint8_t *dst;
        int opcode;
        pbmp_t egress, untagged;
        int tagAfter;
    };
    const Case cases[] = {
        {on12, 1, ports({12}), ports({46, 47}), 0x2005},
        {only4095, 1, ports({46}), pbmp_t{}, 0x0fff},
        {neither, 1, ports({46, 47}), pbmp_t{}, 0x2005},
        {bcast, 2, ports({46, 47}), pbmp_t{}, 0x0fff},
    };
    for (const Case &c : cases) {
        Bytes f = tagged(c.dst, kModuleMac, 64, 0x2005);
        dsw_pkt_t pkt{};
        pkt.inline_blk = {f.data(), int(f.size())};
        pkt.pkt_data = &pkt.inline_blk;
        pkt.block_count = 1;
        EXPECT_EQ(_socend_l2_lookup(0, c.dst, 1, &pkt), 0);
        EXPECT_EQ(pkt.opcode, c.opcode);
        EXPECT_EQ(pkt.tx_pbmp.pbits[1], c.egress.pbits[1]);
        EXPECT_EQ(pkt.tx_pbmp.pbits[0], c.egress.pbits[0]);
        EXPECT_EQ(pkt.tx_upbmp.pbits[1], c.untagged.pbits[1]);
        EXPECT_EQ(f[14] << 8 | f[15], c.tagAfter);
        EXPECT_EQ(pkt.flags & 0x30000u, 0x30000u);
        if (c.dst == on12) {
            EXPECT_EQ(pkt.dest_port, 12);
        }
    }
}

// ---- receive ------------------------------------------------------------------------------------

TEST_F(SocendTest, ReceiveToInterfacesOfTheVlan) {
    if (scapyFrames().empty()) GTEST_SKIP() << "python3-scapy missing";
    END_OBJ *b = load("3:0:00:11:22:33:44:66:1");
    END_OBJ *a = load("2:0:00:11:22:33:44:55:1");  // the head of the list
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->receiveRtn = receiveA;
    b->receiveRtn = receiveB;
    ASSERT_EQ(socend_start(a), OK);
    ASSERT_EQ(socend_start(b), OK);
    const Bytes v1 = scapyFrames().at("vlan1");
    rxtest::send(v1, 47);
    ASSERT_TRUE(qeltest::waitFor([] { return rcvA.count() == 1 && rcvB.count() == 1; }));
    // Both untagged, the first a copy sharing the cluster of the second.
    Bytes expect = v1;
    expect.erase(expect.begin() + 12, expect.begin() + 16);
    // The stack gets the frame as the DMA wrote it, FCS included.
    ASSERT_GE(rcvA.frames[0].size(), expect.size());
    EXPECT_EQ(Bytes(rcvA.frames[0].begin(), rcvA.frames[0].begin() + long(expect.size())), expect);
    EXPECT_EQ(rcvB.frames[0], rcvA.frames[0]);
    EXPECT_TRUE(rcvA.shared[0]);

    rxtest::send(scapyFrames().at("vlan100"), 47);
    const uint32_t inErrs = a->mib2Tbl.ifInErrors + b->mib2Tbl.ifInErrors;
    // A MAC set for jumbo frames passes the 1,599-byte frame; the driver refuses it.
    ASSERT_TRUE(chip::switchChip().setSbusRegister(
        chip::SbusBlocks::portRegisterAddress("MAXFR", 47), 9216));
    rxtest::send(scapyFrames().at("big1599"), 47);
    ASSERT_TRUE(qeltest::waitFor(
        [&] { return a->mib2Tbl.ifInErrors + b->mib2Tbl.ifInErrors == inErrs + 1; }));
    EXPECT_EQ(rcvA.count(), 1u);
    EXPECT_EQ(rcvB.count(), 1u);

    // A frame from an external port is never taken.
    rxtest::send(v1, 48);
    qeltest::waitFor([] { return board::framesIn(48) >= 1; });
    qeltest::waitFor([] { return false; }, 10);
    EXPECT_EQ(rcvA.count(), 1u);

    // The snoop hook's 2 queues nothing.
    socend_snoop_ip_rx_register([](int, dsw_pkt_t *, int *) { return DSW_RX_HANDLED; });
    rxtest::send(v1, 47);
    qeltest::waitFor([] { return false; }, 10);
    EXPECT_EQ(rcvA.count(), 1u);
    socend_snoop_ip_rx_unregister();
    EXPECT_EQ(host::netPoolFaults(pool()).foreignFrees, 0u);
    EXPECT_EQ(host::netPoolFaults(pool()).doubleFrees, 0u);
}

TEST_F(SocendTest, ReceiveWithAnotherAllocator) {
    if (scapyFrames().empty()) GTEST_SKIP() << "python3-scapy missing";
    ASSERT_EQ(dsw_rx_start(0, nullptr), 0);  // the default pool's buffers
    END_OBJ *a = load("2:0:00:11:22:33:44:55:1");
    ASSERT_NE(a, nullptr);
    a->receiveRtn = receiveA;
    ASSERT_EQ(socend_start(a), OK);
    const host::NetPoolFree before = settledPool();
    for (int i = 0; i < 20; ++i) rxtest::send(scapyFrames().at("vlan1"), 47);
    ASSERT_TRUE(qeltest::waitFor([] { return rcvA.count() == 20; }));
    EXPECT_EQ(host::netPoolFaults(pool()).foreignFrees, 0u);
    EXPECT_TRUE(
        qeltest::waitFor([&] { return host::netPoolFree(pool()).clusters == before.clusters; }));
}

// ---- the management interface end to end
// ---------------------------------------------------------

// As the start-up and the network start will: port 47's untagged frames reach the CPU in VLAN 1,
// the peer's MAC known on 47, "sc2" loaded, started, attached and addressed 10.1.0.2/24; its
// gratuitous ARP sent. Returns the device.
END_OBJ *SocendTest::bringUpSc2() {
    {
        std::lock_guard<std::mutex> g(fake.m);
        dsw_l2_addr_t peer;
        dsw_l2_addr_t_init(&peer, kPeerMac, 1);
        peer.port = 47;
        fake.l2.push_back(peer);
    }
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 47, entry), 0);
    soc_mem_field32_set(0, PORT_TABm, entry, PORT_VIDf, 1);
    EXPECT_EQ(soc_mem_write(0, PORT_TABm, COPYNO_ALL, 47, entry), 0);
    char loadString[] = "0:00:11:22:33:44:55:4095";
    void *cookie = muxDevLoad(2, socend_load, loadString, FALSE, nullptr);
    if (cookie == nullptr) return nullptr;
    auto *sc2 = static_cast<END_OBJ *>(cookie);
    loaded.push_back(sc2);
    if (muxDevStart(cookie) != OK || ipAttach(2, "sc") != OK ||
        ifAddrSet("sc2", "10.1.0.2") != OK || ifMaskSet("sc2", int(0xffffff00)) != OK)
        return nullptr;
    if (!qeltest::waitFor([&] { return host::ipCounts(sc2).gratuitous == 1; })) return nullptr;
    return sc2;
}

// sc2 brought up (into `*up`) with 47 and 48 captured into `dir`, its gratuitous ARP on 46, then
// scapy on 47's socket far end: ARP requests for another address and for the module's, four echo
// requests; the answers come untagged from the module's MAC, on 47 only.
void SocendTest::managementArpAndPing(const qeltest::TempDir &dir, END_OBJ **up) {
    std::string error;
    ASSERT_TRUE(board::setCapture(47, dir.file("p47.pcap"), &error)) << error;
    ASSERT_TRUE(board::setCapture(48, dir.file("p48.pcap"), &error)) << error;
    END_OBJ *sc2 = bringUpSc2();
    ASSERT_NE(sc2, nullptr);
    *up = sc2;
    // The gratuitous ARP, flooded tagged in VLAN 4095 (no untagged member there).
    auto on46 = waitFrames(46, 1);
    ASSERT_EQ(on46.size(), 1u);
    EXPECT_EQ(on46[0][0], 0xff);
    EXPECT_EQ(on46[0][14] << 8 | on46[0][15], 0x0fff);
    EXPECT_EQ(on46[0][16] << 8 | on46[0][17], 0x0806);

    board::clearPeerFrames(46);
    ASSERT_TRUE(board::setFarEndPath(47, board::FarEnd::socket, dir.file("p47"), &error)) << error;
    const qeltest::CommandResult r =
        qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                            "/test/dsw/socend_frames.py peer " + dir.file("p47") + " 2>&1");
    std::string expect =
        "fcs-good arp 2 00:11:22:33:44:55 10.1.0.2 02:00:00:00:00:2f 10.1.0.47 0\n";
    for (int seq = 0; seq < 4; ++seq) {
        expect += "fcs-good icmp 0 0x4242 " + std::to_string(seq) +
                  " 56 ipsum-good 10.1.0.2 10.1.0.47 0\n";
    }
    EXPECT_EQ(r.output, expect);
    for (const board::Frame &f : board::peerFrames(46)) {
        EXPECT_NE(std::memcmp(f.data() + 6, kModuleMac, 6), 0);
    }
    const host::IpCounts counts = host::ipCounts(sc2);
    EXPECT_EQ(counts.arpReplies, 1u);
    EXPECT_EQ(counts.echoReplies, 4u);
    EXPECT_EQ(counts.unknown, 1u);  // the ARP for another address
}

// The echo replies as they left 47, read by tshark: every sequence, each with a good FCS.
TEST_F(SocendTest, ManagementEchoRepliesOnTheWireAsTsharkReadsThem) {
    if (scapyFrames().empty()) GTEST_SKIP() << "python3-scapy missing";
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    qeltest::TempDir dir;
    END_OBJ *sc2 = nullptr;
    ASSERT_NO_FATAL_FAILURE(managementArpAndPing(dir, &sc2));
    const qeltest::CommandResult r =
        qeltest::runCommand("tshark -r " + dir.file("p47.pcap") +
                            " -o eth.fcs:Always -o eth.check_fcs:TRUE -Y 'icmp.type == 0' -T "
                            "fields -e icmp.seq -e eth.fcs.status 2>/dev/null");
    EXPECT_EQ(r.output, "0\t1\n1\t1\n2\t1\n3\t1\n");
    ASSERT_TRUE(board::setFarEnd(47, board::FarEnd::peer));
}

TEST_F(SocendTest, ManagementInterfaceAnswersArpAndPing) {
    if (scapyFrames().empty()) GTEST_SKIP() << "python3-scapy missing";
    qeltest::TempDir dir;
    END_OBJ *sc2 = nullptr;
    ASSERT_NO_FATAL_FAILURE(managementArpAndPing(dir, &sc2));
    void *cookie = sc2;
    std::string error;
    ASSERT_TRUE(board::setFarEnd(47, board::FarEnd::peer));
    std::vector<board::Frame> on47;

    // 1000 echoes at 500 a second: 1000 answers, in order. Target time runs at a quarter of the
    // host's, so that a loaded host keeps up with the rate; under the emulator at a twentieth,
    // for 100 echoes.
#if defined(__mips__)
    constexpr int kEchoes = 100;
    constexpr double kScale = 0.05;
#else
    constexpr int kEchoes = 1000;
    constexpr double kScale = 0.25;
#endif
    board::clearPeerFrames(47);
    qeltest::ScopedTimeScale slow(kScale);
    const Bytes echo = scapyFrames().at("echo0");
    for (int i = 0; i < kEchoes; ++i) {
        Bytes e = echo;
        // Sequence i, the ICMP checksum adjusted by the sequence's change.
        e[14 + 20 + 6] = uint8_t(i >> 8);
        e[14 + 20 + 7] = uint8_t(i);
        uint32_t sum = uint32_t(e[14 + 20 + 2] << 8 | e[14 + 20 + 3]);
        sum = (~sum & 0xffff) + uint32_t(i);
        while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
        sum = ~sum & 0xffff;
        e[14 + 20 + 2] = uint8_t(sum >> 8);
        e[14 + 20 + 3] = uint8_t(sum);
        rxtest::send(e, 47);
        if ((i + 1) * 3 / 25 != i * 3 / 25) taskDelay(1);  // 500 a second of target time
    }
    waitForCount([] { return board::peerFrames(47).size(); }, size_t(kEchoes));
    on47 = board::peerFrames(47);
    ASSERT_EQ(on47.size(), size_t(kEchoes));
    for (int i = 0; i < kEchoes; ++i) {
        EXPECT_EQ(on47[size_t(i)][14 + 20 + 6] << 8 | on47[size_t(i)][14 + 20 + 7], i);
    }

    // Nothing from the module's MAC on the external port.
    board::setCapture(48, "", &error);
    for (const board::Frame &f : board::peerFrames(48)) {
        EXPECT_NE(std::memcmp(f.data() + 6, kModuleMac, 6), 0);
    }
    ASSERT_EQ(muxDevStop(cookie), OK);
}

// The counts of a ping's or an arping's summary line ("N packets transmitted, M received" or
// "..., M packets received"); false without one.
bool sentAndReceived(const std::string &output, unsigned *sent, unsigned *received) {
    const size_t at = output.find(" packets transmitted, ");
    if (at == std::string::npos) return false;
    const size_t line = output.rfind('\n', at);
    const char *p = output.c_str() + (line == std::string::npos ? 0 : line + 1);
    return std::sscanf(p, "%u packets transmitted, %u", sent, received) == 2;
}

// The host's own ping and arping against "sc2", on a TAP device that is port 47's far end, moved
// into a network namespace of this run's own (the host's interfaces see nothing of it).
TEST_F(SocendTest, ManagementInterfaceAnswersTheHostsPingAndArpOnATap) {
    for (const char *tool : {"ip", "ping", "arping"}) {
        if (!qeltest::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
    }
    END_OBJ *sc2 = bringUpSc2();
    ASSERT_NE(sc2, nullptr);
    const std::string tap = "qeltap" + std::to_string(getpid()), ns = "qel-" + tap;
    std::string error;
    if (!board::setFarEndPath(47, board::FarEnd::tap, tap, &error))
        GTEST_SKIP() << "no TAP device: " << error;
    // The device goes with its far end, the namespace with it, on every way out.
    struct Cleanup {
        std::string ns;
        ~Cleanup() {
            board::setFarEnd(47, board::FarEnd::peer);
            qeltest::runCommand("ip netns del " + ns + " 2>/dev/null");
        }
    } cleanup{ns};
    if (qeltest::runCommand("ip netns add " + ns + " 2>&1").status != 0)
        GTEST_SKIP() << "no network namespace";
    const std::string in = "ip netns exec " + ns + " ";
    qeltest::CommandResult r = qeltest::runCommand(
        "ip link set " + tap + " netns " + ns + " && " + in + "ip link set " + tap +
        " address 02:00:00:00:00:2f up && " + in + "ip addr add 10.1.0.47/24 dev " + tap + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;

    // A deadline, not a reply timeout: ping then waits for all 20 answers (or 30 s), where
    // with -W it gives up two round trips after its last request, which a slow host outlasts.
    // Until the 20th answer it goes on sending every 50 ms, so a round trip longer than that
    // leaves requests on the way when it stops, which ping counts as lost: each of them must
    // still be answered.
    r = qeltest::runCommand(in + "ping -c 20 -i 0.05 -w 30 -q 10.1.0.2 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    unsigned sent = 0, received = 0;
    ASSERT_TRUE(sentAndReceived(r.output, &sent, &received)) << r.output;
    EXPECT_EQ(received, 20u) << r.output << pathCounts(sc2);
    EXPECT_GE(sent, 20u);
    waitForCount([sc2] { return size_t(host::ipCounts(sc2).echoReplies); }, sent);
    EXPECT_EQ(host::ipCounts(sc2).echoReplies, sent) << r.output << pathCounts(sc2);

    // The same for arping, a request a second.
    r = qeltest::runCommand(in + "arping -c 2 -w 5 -i " + tap + " 10.1.0.2 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("from 00:11:22:33:44:55 (10.1.0.2)"), std::string::npos) << r.output;
    ASSERT_TRUE(sentAndReceived(r.output, &sent, &received)) << r.output;
    EXPECT_EQ(received, 2u) << r.output;
    EXPECT_GE(sent, 2u);
    // Another address: no answer.
    r = qeltest::runCommand(in + "arping -c 1 -w 1 -i " + tap + " 10.1.0.99 2>&1");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("1 packets transmitted, 0 packets received"), std::string::npos)
        << r.output;
}

}  // namespace
