// The routed-frame setting of the L3 frame tests and benchmark: 253 random IPv4 routes of lengths
// 8 to 30 to next hops on eight ports (VLAN 20, interface 2, next-hop MAC 00:00:5e:00:53:<port>)
// plus the default route to the CPU, the sorted-prefix reference that says where a destination
// goes, and the UDP frames sent to the router's MAC.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "dsw/l3/l3.h"
#include "dsw/records.h"

namespace l3routes {

const uint8_t kRouterMac[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x0a};  // interface 1, VLAN 10
const uint8_t kEgressMac[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x14};  // interface 2, VLAN 20
const uint8_t kStation[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x24};

struct Route {
    uint32_t addr;
    int len;
    int port;  // 0: the CPU
};

inline uint32_t maskOf(int len) {
    return len == 0 ? 0 : ~(len >= 32 ? 0u : (1u << (32 - len)) - 1u);
}

// The reference: routes sorted longest prefix first; the first that covers the address wins.
inline int expectedPort(const std::vector<Route> &sorted, uint32_t dst) {
    for (const Route &r : sorted) {
        if ((dst & maskOf(r.len)) == r.addr) return r.port;
    }
    return -1;
}

inline std::vector<Route> longestFirst(std::vector<Route> v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const Route &a, const Route &b) { return a.len > b.len; });
    return v;
}

// A random unicast address below the multicast range, outside 0/8 and 127/8.
inline uint32_t unicast(std::mt19937 &rng) {
    for (;;) {
        const uint32_t a = rng();
        const uint32_t top = a >> 24;
        if (top != 0 && top != 127 && top < 224) return a;
    }
}

// 253 distinct routes of random lengths 8 to 30 to ports first .. first + count - 1, then the
// default route to the CPU.
inline std::vector<Route> randomRoutes(std::mt19937 &rng, int first, int count) {
    std::vector<Route> routes;
    std::set<std::pair<uint32_t, int>> keys;
    while (routes.size() < 253) {
        const int len = 8 + int(rng() % 23);
        const uint32_t addr = unicast(rng) & maskOf(len);
        if (!keys.insert({addr, len}).second) continue;
        routes.push_back({addr, len, first + int(rng() % uint32_t(count))});
    }
    routes.push_back({0, 0, 0});
    return routes;
}

// Interface `id` with its MAC on its VLAN, created with that id: the call's answer.
inline int createInterface(int id, const uint8_t *mac, int vlan) {
    dsw_l3_intf_t i;
    dsw_l3_intf_t_init(&i);
    std::memcpy(i.mac_addr, mac, 6);
    i.vlan = dsw_vlan_t(vlan);
    i.flags = L3_WITH_ID;
    i.intf_id = id;
    return dsw_l3_intf_create(0, &i);
}

// The public route: to the CPU (a local route) or by interface 2 to the port's next hop.
inline dsw_l3_route_t publicRoute(const Route &r) {
    dsw_l3_route_t p;
    dsw_l3_route_t_init(&p);
    p.ip_addr = r.addr;
    p.ip_mask = maskOf(r.len);
    if (r.port == 0) {
        p.flags = L3_LOCAL_ROUTE;
        return p;
    }
    p.intf = 2;
    p.port_tgid = r.port;
    const uint8_t mac[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, uint8_t(r.port)};
    std::memcpy(p.mac_addr, mac, 6);
    return p;
}

// A 68-byte UDP frame (without FCS) from the station to `da` for `dst`, TTL 64.
inline std::vector<uint8_t> udpFrame(const uint8_t *da, uint32_t dst) {
    std::vector<uint8_t> f(14 + 20 + 8 + 26, 0);
    std::memcpy(&f[0], da, 6);
    std::memcpy(&f[6], kStation, 6);
    f[12] = 0x08;
    uint8_t *ip = &f[14];
    const uint16_t total = 20 + 8 + 26;
    ip[0] = 0x45;
    ip[2] = uint8_t(total >> 8);
    ip[3] = uint8_t(total);
    ip[8] = 64;
    ip[9] = 17;
    const uint32_t src = 0xc0000201;  // 192.0.2.1
    for (int b = 0; b < 4; ++b) {
        ip[12 + b] = uint8_t(src >> (24 - 8 * b));
        ip[16 + b] = uint8_t(dst >> (24 - 8 * b));
    }
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += uint32_t(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    ip[10] = uint8_t(~sum >> 8);
    ip[11] = uint8_t(~sum);
    uint8_t *udp = ip + 20;
    udp[0] = 0x04;  // ports 1024 -> 2048, no checksum
    udp[2] = 0x08;
    udp[5] = 8 + 26;
    return f;
}

}  // namespace l3routes
