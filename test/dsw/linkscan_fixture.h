// Unit 0 of the switch API over the chip model for link scan: the modules initialised (the port
// module probes the PHYs), and behind the dispatch a small port module standing in for the
// calls link scan makes (port update, information, enable and interface) that records them and
// fails on request.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/init.h"
#include "dsw/linkscan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/core/time.h"
#include "soc/drv/init.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/drv/unit_fixture.h"

namespace lstest {

// What the stand-in port module and the callbacks saw.
struct Seen {
    std::mutex m;
    std::vector<std::pair<int, int>> updates;  // (port, link) of dsw_port_update
    std::vector<int> enabled;                  // ports of dsw_port_enable_set (unit, port, 1)
    std::vector<std::string> reports;          // "A 30 1": callback, port, link status
    int updateFailures = 0;                    // the next N updates answer -11
    int infoSpeed = 1000;
};
inline Seen &seen() {
    static Seen s;
    return s;
}

inline int fakeUpdate(int, int port, int link) {
    std::lock_guard<std::mutex> g(seen().m);
    seen().updates.push_back({port, link});
    if (seen().updateFailures > 0) {
        --seen().updateFailures;
        return -11;
    }
    return 0;
}
inline int fakeInfo(int, int, dsw_port_info_t *info) {
    std::lock_guard<std::mutex> g(seen().m);
    info->speed = seen().infoSpeed;
    info->duplex = 1;
    return 0;
}
inline int fakeEnable(int, int port, int enable) {
    std::lock_guard<std::mutex> g(seen().m);
    if (enable) seen().enabled.push_back(port);
    return 0;
}
inline int fakeInterface(int, int, int *intf) {
    *intf = 4;  // SGMII
    return 0;
}

inline void report(const char *who, int port, const dsw_port_info_t *info) {
    std::lock_guard<std::mutex> g(seen().m);
    seen().reports.push_back(std::string(who) + " " + std::to_string(port) + " " +
                             std::to_string(info->linkstatus));
}
inline void callbackA(int, int port, dsw_port_info_t *info) {
    report("A", port, info);
}
inline void callbackB(int, int port, dsw_port_info_t *info) {
    report("B", port, info);
}

inline const dsw_dispatch_t *standIn() {
    static dsw_dispatch_t table = [] {
        dsw_dispatch_t t = dsw_esw_dispatch;
        t.port_update = fakeUpdate;
        t.port_info_get = fakeInfo;
        t.port_enable_set = fakeEnable;
        t.port_interface_get = fakeInterface;
        return t;
    }();
    return &table;
}

// Polls (target time) until the predicate holds; false after `usec`.
inline bool waitFor(const std::function<bool()> &done, uint32_t usec = 5000000) {
    const uint32_t start = sal_time_usecs();
    while (!done()) {
        if (sal_time_usecs() - start > usec) return false;
        sal_usleep(2000);
    }
    return true;
}

inline void clearSeen() {
    std::lock_guard<std::mutex> g(seen().m);
    seen().updates.clear();
    seen().enabled.clear();
    seen().reports.clear();
    seen().updateFailures = 0;
    seen().infoSpeed = 1000;
}

// The reports of one callback for one port, in order ("1 0 1").
inline std::string reportsOf(const char *who, int port) {
    std::lock_guard<std::mutex> g(seen().m);
    std::string out;
    const std::string prefix = std::string(who) + " " + std::to_string(port) + " ";
    for (const std::string &s : seen().reports) {
        if (s.rfind(prefix, 0) == 0) out += (out.empty() ? "" : " ") + s.substr(prefix.size());
    }
    return out;
}

class LinkscanTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        cfg.set("miim_timeout_usec", "20000");
        chip::switchChip().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(dsw_init(0), 0);
        dsw_control[0]->dispatch = standIn();
        clearSeen();
        soctest::clearMessages();
    }
    void TearDown() override {
        dsw_linkscan_enable_set(0, 0);
        dsw_linkscan_detach(0);
        dswtest::switchApiDown(0);
        board::resetPorts();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    static void clearSeen() { lstest::clearSeen(); }
    static std::vector<std::string> reports() {
        std::lock_guard<std::mutex> g(seen().m);
        return seen().reports;
    }
    static bool reported(const std::string &r) {
        for (const std::string &s : reports()) {
            if (s == r) return true;
        }
        return false;
    }
    static std::string reportsOf(const char *who, int port) { return lstest::reportsOf(who, port); }
    static std::string linkLog() { return soctest::messagesOf(0x100000); }
    static bool logged(const std::string &text) {
        return soctest::messagesOf(~0u).find(text) != std::string::npos;
    }
    static uint64_t linkBitmap() {
        uint32_t lo = 0, hi = 0;
        chip::switchChip().sbusRegister(chip::SbusBlocks::registerAddress("EPC_LINK_BMAP"), &lo);
        chip::switchChip().sbusRegister(chip::SbusBlocks::registerAddress("EPC_LINK_BMAP_HI"), &hi);
        return lo | uint64_t(hi) << 32;
    }
    static pbmp_t ports(std::initializer_list<int> list) {
        pbmp_t p = {};
        for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
        return p;
    }
    // A far end that links the port (a peer: 1000BASE-X on the blade SerDes).
    static void linkUp(int port) { ASSERT_TRUE(board::setFarEnd(port, board::FarEnd::peer)); }
    static void linkDown(int port) { ASSERT_TRUE(board::setFarEnd(port, board::FarEnd::none)); }
    soctest::ScopedConfig cfg;
};

}  // namespace lstest
