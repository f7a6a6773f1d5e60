// Packet receive on unit 0 over the chip model: the unit attached and its DMA initialised, the
// API unit 0 attached, frames that scapy made sent into port 5 from its wire, and a callout that
// records what it is given. The receive state and the pool are cleared after each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/pkt/rx.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "soc/drv/init.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"
#include "test/support/switch_start.h"
#include "test/support/unit_start.h"

namespace rxtest {

// What a callout saw of one packet.
struct Seen {
    int cos, chan, port, untagged, prio, src_port, src_trunk;
    int base_len, tot_len;
    uint32_t flags;
    std::vector<uint8_t> data;  // base_len bytes from the block's data
    uint8_t vlan_tag[4];
    uint32_t time;
};

// A callout's record and its answer.
struct Sink {
    std::mutex m;
    std::vector<Seen> seen;
    std::atomic<int> answer{DSW_RX_HANDLED};
    std::vector<void *> kept;  // buffers of packets answered with 3

    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return seen.size();
    }
    Seen at(size_t i) {
        std::lock_guard<std::mutex> g(m);
        return seen.at(i);
    }
};

inline int record(int, dsw_pkt_t *pkt, void *cookie) {
    auto *sink = static_cast<Sink *>(cookie);
    Seen s{};
    s.cos = pkt->cos;
    s.chan = pkt->dma_channel;
    s.port = pkt->rx_port;
    s.untagged = pkt->rx_untagged;
    s.prio = pkt->prio_int;
    s.src_port = pkt->src_port;
    s.src_trunk = pkt->src_trunk;
    s.base_len = pkt->base_len;
    s.tot_len = pkt->tot_len;
    s.flags = pkt->flags;
    s.time = sal_time_usecs();
    s.data.assign(pkt->pkt_data[0].data, pkt->pkt_data[0].data + pkt->base_len);
    std::memcpy(s.vlan_tag, pkt->vlan_tag, 4);
    std::lock_guard<std::mutex> g(sink->m);
    // The answer is read before the packet shows as seen: a test that changes it after seeing
    // the packet changes the next answer.
    const int answer = sink->answer;
    sink->seen.push_back(std::move(s));
    if (answer == DSW_RX_HANDLED_OWNED) sink->kept.push_back(pkt->pkt_data[0].data);
    return answer;
}

// A second callout function, for orderings.
inline int record2(int unit, dsw_pkt_t *pkt, void *cookie) {
    return record(unit, pkt, cookie);
}

// The frames a scapy script under the source tree prints (one line each: its name and its bytes in
// hexadecimal), by name; empty when scapy is not there.
inline std::map<std::string, std::vector<uint8_t>> scapyFramesOf(const std::string &script) {
    std::map<std::string, std::vector<uint8_t>> out;
    qeltest::CommandResult r = qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                                                   "/" + script + " 2>/dev/null");
    if (r.status != 0) return out;
    std::istringstream in(r.output);
    std::string name, hex;
    while (in >> name >> hex) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        out[name] = bytes;
    }
    return out;
}

// What tshark reads of a capture: `fields` (its "-e NAME" words) a frame a line, tab-separated,
// with the FCS and the IPv4 header checksum checked.
inline std::string tsharkFields(const std::string &pcap, const std::string &fields) {
    return qeltest::runCommand("tshark -r " + pcap +
                               " -o eth.fcs:Always -o eth.check_fcs:TRUE"
                               " -o ip.check_checksum:TRUE -T fields " +
                               fields + " 2>/dev/null")
        .output;
}

// The frames of rx_frames.py by name.
inline const std::map<std::string, std::vector<uint8_t>> &scapyFrames() {
    static const std::map<std::string, std::vector<uint8_t>> frames =
        scapyFramesOf("test/dsw/rx_frames.py");
    return frames;
}

#define NEED_SCAPY()                                                                \
    do {                                                                            \
        if (rxtest::scapyFrames().empty()) GTEST_SKIP() << "python3-scapy missing"; \
    } while (0)

inline std::vector<uint8_t> frame(const std::string &name) {
    return scapyFrames().at(name);
}

// Puts a frame (without FCS) on port 5's wire.
inline void send(const std::vector<uint8_t> &bytes, int port = 5) {
    board::portReceive(port, board::withFcs(bytes));
}

using soctest::assertions;
using soctest::keepAssertion;

class RxTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        // The VLANs of the tagged test frames are open; a frame's receive class is its priority.
        const char *failed = unitstart::receiveUnitUp();
        ASSERT_TRUE(failed == nullptr) << failed;
        dsw_debug_level = DSW_DBG_NORMAL | DSW_DBG_ERR | DSW_DBG_WARN;
        dsw_debug_print = dswtest::keepTrace;
        dswtest::trace().clear();
        soctest::clearMessages();
        assertions().clear();
        sal_assert_set(keepAssertion);
    }
    void TearDown() override {
        dsw_esw_rx_clear(0);
        dsw_rx_pool_cleanup();
        rx_globals.sys_pps = 0;
        rx_globals.alloc_fail_reported = 0;
        if (dsw_control[0] != nullptr) dsw_detach(0);
        sal_assert_set(nullptr);
        board::resetPorts();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    // The default configuration without the unit-wide limit.
    static dsw_rx_cfg_t unlimited() {
        dsw_rx_cfg_t cfg = dsw_rx_default_cfg;
        cfg.all_cos_pps = 0;
        return cfg;
    }
    // The callout of `sink` registered for classes 0-7, then reception started without the
    // unit-wide limit: false when either fails.
    static bool startInto(Sink &sink, const char *name, uint8_t priority) {
        dsw_rx_cfg_t cfg = unlimited();
        return dsw_rx_register(0, name, record, priority, &sink, 0xff) == 0 &&
               dsw_rx_start(0, &cfg) == 0;
    }
    static std::string printed() { return dswtest::chipOutput(0); }
    static std::string warnings() { return dswtest::chipOutput(DK_WARN); }
};

}  // namespace rxtest
