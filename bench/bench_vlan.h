// The board's VLAN bring-up through the API, shared by the benchmarks that time it: destroy
// 2..4095, create and fill 2..4094, then 4095 (about 12,300 calls).
#pragma once

#include <chrono>

#include "dsw/dispatch.h"
#include "dsw/vlan/vlan.h"
#include "soc/chip_ids.h"
#include "soc/drv/control.h"

namespace benchvlan {

// Blade and external ports untagged in 2..4094; blade and management ports in 4095.
inline pbmp_t ports(int lo, int hi) {
    pbmp_t p = {};
    for (int port = lo; port <= hi; ++port) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

inline void bringUp() {
    const pbmp_t blade = ports(17, 30), ext = ports(41, 48), mm = ports(5, 6);
    const pbmp_t both = _dsw_pbmp_or(blade, ext);
    for (int v = 2; v <= 4095; ++v) dsw_vlan_destroy(0, dsw_vlan_t(v));
    dsw_vlan_port_add(0, 1, mm, pbmp_t{});
    for (int v = 2; v <= 4094; ++v) {
        dsw_vlan_create(0, dsw_vlan_t(v));
        dsw_vlan_port_add(0, dsw_vlan_t(v), both, both);
    }
    const pbmp_t mgmt = _dsw_pbmp_or(_dsw_pbmp_or(blade, mm), SOC_INFO(0).cmic_bitmap);
    dsw_vlan_create(0, 4095);
    dsw_vlan_port_add(0, 4095, mgmt, mgmt);
    _dsw_dov3_vlan_table_port_add(0, 4095, ext, ext, EGR_VLANm);
}

// One bring-up from VLAN 1 alone, its host time in seconds: the reference the benchmarks of
// other bring-up steps compare against in the same run.
inline double timedBringUp() {
    dsw_vlan_destroy_all(0);
    const auto t0 = std::chrono::steady_clock::now();
    bringUp();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace benchvlan
