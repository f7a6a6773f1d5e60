// The management interface "sc2" over the chip model, with an L2 and VLAN layer of the benchmark's
// own in the switch API's slots: ICMP echo round trips, one in flight, from port 47's wire through
// the receive path, the network task and the IP responder back to the driver's send (its transmit
// snoop hook), at the default receive limit and with the limit off, with the median; and
// socend_send frames per second, zero copy and copied, the copy's "ratio" counter in units of a
// memcpy of 1500 bytes.
// Goals: 950 echoes/s at the default limit with none lost, 5,000/s with it off.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/records.h"
#include "dsw/pkt/rx.h"
#include "dsw/pkt/socend.h"
#include "dsw/pkt/tx.h"
#include "host/board/ports.h"
#include "host/os/net/end.h"
#include "host/os/net/net.h"
#include "host/os/internal/end_host.h"
#include "sal/core/thread.h"
#include "soc/drv/init.h"
#include "soc/mem_access.h"
#include "test/support/switch_start.h"

namespace {

const uint8_t kModule[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kPeer[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x2f};
constexpr uint32_t kModuleIp = 0x0a010002, kPeerIp = 0x0a01002f;

// The peer is on port 47 in VLAN 1; VLANs 1 and 4095 hold the CPU, 46 and 47.
int l2Get(int, dsw_mac_t mac, dsw_vlan_t vid, dsw_l2_addr_t *out) {
    if (std::memcmp(mac, kPeer, 6) != 0 || vid != 1) return -7;
    dsw_l2_addr_t_init(out, mac, vid);
    out->port = 47;
    return 0;
}
int l2Add(int, dsw_l2_addr_t *) {
    return 0;
}
int l2Delete(int, dsw_mac_t, dsw_vlan_t) {
    return 0;
}
int vlanDefault(int, dsw_vlan_t *vid) {
    *vid = 1;
    return 0;
}
int vlanPorts(int, dsw_vlan_t vid, pbmp_t *members, pbmp_t *untagged) {
    *members = pbmp_t{{1u, (1u << (46 - 32)) | (1u << (47 - 32))}};
    *untagged = vid == 1 ? pbmp_t{{0, (1u << (46 - 32)) | (1u << (47 - 32))}} : pbmp_t{};
    return 0;
}
dsw_dispatch_t dispatch;

sal_sem_id replied;
void onSend(int, uint8_t *, int) {
    sal_sem_give(replied);
}

END_OBJ *sc2;

bool interfaceUp() {
    static const bool up = [] {
        benchtask::startClock();
        if (soc_reset_init(0) != 0 || dsw_attach(0, nullptr, nullptr, 0) != 0 ||
            dsw_tx_init(0) != 0 || dsw_rx_init(0) != 0) {
            return false;
        }
        // The chip's VLAN 1 with the CPU and the front ports in it, every port forwarding.
        switchstart::openVlan1();
        dispatch = *dsw_control[0]->dispatch;
        dispatch.l2_addr_get = l2Get;
        dispatch.l2_addr_add = l2Add;
        dispatch.l2_addr_delete = l2Delete;
        dispatch.vlan_default_get = vlanDefault;
        dispatch.vlan_port_get = vlanPorts;
        dsw_control[0]->dispatch = &dispatch;
        uint32_t entry[SOC_MAX_MEM_WORDS] = {};
        soc_mem_read(0, PORT_TABm, COPYNO_ALL, 47, entry);
        soc_mem_field32_set(0, PORT_TABm, entry, PORT_VIDf, 1);
        soc_mem_write(0, PORT_TABm, COPYNO_ALL, 47, entry);
        board::setFarEnd(47, board::FarEnd::peer);
        char load[] = "0:00:11:22:33:44:55:4095";
        void *cookie = muxDevLoad(2, socend_load, load, FALSE, nullptr);
        if (cookie == nullptr || muxDevStart(cookie) != OK || ipAttach(2, "sc") != OK ||
            ifAddrSet("sc2", "10.1.0.2") != OK) {
            return false;
        }
        sc2 = static_cast<END_OBJ *>(cookie);
        replied = sal_sem_create("bench echo", 1, 0);
        return true;
    }();
    return up;
}

uint16_t sum16(const std::vector<uint8_t> &f, size_t from, size_t to) {
    uint32_t s = 0;
    for (size_t i = from; i + 1 < to; i += 2) s += uint32_t(f[i] << 8 | f[i + 1]);
    while (s >> 16) s = (s & 0xffff) + (s >> 16);
    return uint16_t(~s);
}

// An echo request from the peer: 56 bytes of data, with its FCS.
board::Frame echo(uint16_t seq) {
    std::vector<uint8_t> f(14 + 20 + 8 + 56, 0);
    std::memcpy(f.data(), kModule, 6);
    std::memcpy(f.data() + 6, kPeer, 6);
    f[12] = 0x08;
    f[14] = 0x45;
    f[17] = uint8_t(f.size() - 14);
    f[22] = 64;
    f[23] = 1;
    for (int i = 0; i < 4; ++i) {
        f[26 + size_t(i)] = uint8_t(kPeerIp >> (24 - 8 * i));
        f[30 + size_t(i)] = uint8_t(kModuleIp >> (24 - 8 * i));
    }
    const uint16_t ipSum = sum16(f, 14, 34);
    f[24] = uint8_t(ipSum >> 8);
    f[25] = uint8_t(ipSum);
    f[34] = 8;
    f[38] = 0x42;
    f[40] = uint8_t(seq >> 8);
    f[41] = uint8_t(seq);
    const uint16_t icmpSum = sum16(f, 34, f.size());
    f[36] = uint8_t(icmpSum >> 8);
    f[37] = uint8_t(icmpSum);
    return board::withFcs(f);
}

void echoes(benchmark::State &state, int pps) {
    if (!interfaceUp()) {
        state.SkipWithError("sc2 did not come up");
        return;
    }
    dsw_rx_rate_set(0, pps);
    socend_snoop_ip_tx_register(onSend);
    std::vector<double> times;
    int64_t lost = 0;
    uint16_t seq = 0;
    for (auto _ : state) {
        const board::Frame f = echo(seq++);
        const auto t0 = std::chrono::steady_clock::now();
        board::portReceive(47, f);
        if (sal_sem_take(replied, 1000000) != 0) {
            ++lost;
            break;
        }
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    socend_snoop_ip_tx_unregister();
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["lost"] = double(lost);
    state.counters["echoes_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    dsw_rx_rate_set(0, dsw_rx_default_cfg.all_cos_pps);
    if (lost != 0) state.SkipWithError("an echo was not answered within 1 s");
}

void BM_EchoDefaultLimit(benchmark::State &state) {
    echoes(state, dsw_rx_default_cfg.all_cos_pps);
}
BENCHMARK(BM_EchoDefaultLimit)->UseRealTime();

void BM_EchoNoLimit(benchmark::State &state) {
    echoes(state, 0);
}
BENCHMARK(BM_EchoNoLimit)->UseRealTime();

// Sends of a 1500-byte frame to the peer, as fast as the pool refills: tagged in
// one mBlk (zero copy) or untagged (copied into a cluster); against a memcpy of 1500 bytes.
void sends(benchmark::State &state, bool tagged) {
    if (!interfaceUp()) {
        state.SkipWithError("sc2 did not come up");
        return;
    }
    std::vector<uint8_t> frame(1500, 0x5a), a(1500, 1), b(1500);
    std::memcpy(frame.data(), kPeer, 6);
    std::memcpy(frame.data() + 6, kModule, 6);
    frame[12] = tagged ? 0x81 : 0x08;
    frame[13] = 0;
    if (tagged) {
        frame[15] = 1;
        frame[16] = 0x08;
        frame[17] = 0;
    }
    bool ok = true;
    const int freeClusters = host::netPoolFree(sc2->pNetPool).clusters;
    const uint64_t before = board::framesOut(47);
    benchtask::timeRatio(
        state,
        [&] {
            // Completions on "dswTX" give buffers back; they run at the next kernel call.
            for (;;) {
                const host::NetPoolFree f = host::netPoolFree(sc2->pNetPool);
                if (f.clusters >= 8 && f.mblks >= 8) break;
                taskDelay(0);
            }
            M_BLK *m = netTupleGet(sc2->pNetPool, 1600, M_DONTWAIT, MT_DATA, TRUE);
            if (m == nullptr) {
                ok = false;
                return;
            }
            std::memcpy(m->mBlkHdr.mData, frame.data(), frame.size());
            m->mBlkHdr.mLen = int(frame.size());
            m->mBlkHdr.mFlags |= M_PKTHDR;
            m->mBlkPktHdr.len = int(frame.size());
            ok = ok && socend_send(sc2, m) == OK;
        },
        [&] {
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::ClobberMemory();
        });
    while (host::netPoolFree(sc2->pNetPool).clusters < freeClusters) taskDelay(0);
    if (!ok) state.SkipWithError("a send failed");
    // Every send left port 47 for its wire.
    benchcheck::countWork(state, board::framesOut(47) - before, uint64_t(state.iterations()),
                          "frames out of port 47");
}

void BM_SendZeroCopy(benchmark::State &state) {
    sends(state, true);
}
BENCHMARK(BM_SendZeroCopy)->UseRealTime();

void BM_SendCopied(benchmark::State &state) {
    sends(state, false);
}
BENCHMARK(BM_SendCopied)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "socend_bench");
}
