// Bringing an END interface of the switch chip's network driver up and down (see netif.h).
#include "diag/core/netif.h"

#include <cstdio>
#include <cstring>

#include "bsp/bootLine.h"
#include "diag/board/vpd.h"
#include "dsw/pkt/socend.h"
#include "host/os/net/end.h"
#include "host/os/net/inet.h"
#include "host/os/net/net.h"
#include "sal/appl/io.h"
#include "sal/shared/macaddr.h"

const uint8_t diag_net_default_mac[6] = {0x02, 0x00, 0x51, 0x45, 0x4C, 0x01};

namespace {

constexpr int kMgmtVlan = 4095;
constexpr char kMgmtHost[] = "Tarnix";
constexpr char kLoopHost[] = "qvlo";

void dotted(char *buf, uint32_t ip) {
    std::snprintf(buf, 16, "%u.%u.%u.%u", (ip >> 24) & 0xff, (ip >> 16) & 0xff, (ip >> 8) & 0xff,
                  ip & 0xff);
}

}  // namespace

END_OBJ *sal_if_config(const char *pfx, int unit, const char *name, int ifnum, const char *host,
                       const uint8_t mac[6], int vlan, uint32_t ip, uint32_t netmask) {
    const int vxUnit = ifnum + 2;
    char ifName[32];
    std::snprintf(ifName, sizeof ifName, "%s%d", name, vxUnit);
    debugk(DK_END, "%s: sal_if_config *** if_name=%s if_unit=%d\n", pfx, name, vxUnit);

    END_OBJ *end = endFindByName(name, vxUnit);
    if (end == nullptr) {
        debugk(DK_END, "%s: End device not loaded: if %s if_unit %d\n", pfx, name, vxUnit);
        char macText[18];
        format_macaddr(macText, mac);
        char load[64];
        std::snprintf(load, sizeof load, "%d:%s:%d", unit, macText, vlan);
        end = static_cast<END_OBJ *>(muxDevLoad(vxUnit, socend_load, load, FALSE, nullptr));
        if (end == nullptr) {
            printk("%s: muxDevLoad failed: Unit %d\n", pfx, unit);
            return nullptr;
        }
        debugk(DK_END, "%s: muxDevLoad successful: 0x%x\n", pfx,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(end)));
        if (muxDevStart(end) != OK) {
            printk("%s: muxDevStart failed: Unit %d\n", pfx, unit);
            muxDevUnload(name, vxUnit);
            return nullptr;
        }
        debugk(DK_END, "%s: muxDevStart successful: 0x%x\n", pfx,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(end)));
    }

    M2_INTERFACETBL mib{};
    if (muxIoctl(end, 0x40046910, reinterpret_cast<char *>(&mib)) != OK) {
        printk("%s: muxIoctl failed: Unit %d\n", pfx, unit);
        sal_if_unload(pfx, end, name, vxUnit);
        return nullptr;
    }
    debugk(DK_END, "%s: muxIOCTL successful: Unit %d\n", pfx, unit);

    if (ipAttach(vxUnit, name) != OK) {
        printk("%s: ipAttach failed: Unit %d (interface %s)\n", pfx, unit, ifName);
        sal_if_unload(pfx, end, name, vxUnit);
        return nullptr;
    }
    debugk(DK_END, "%s: ipAttach successful: if_name %s if_unit %d\n", pfx, name, vxUnit);

    if (netmask != 0 && ifMaskSet(ifName, static_cast<int>(netmask)) == ERROR) {
        printk("%s: ifMaskSet failed: %s 0x%x\n", pfx, ifName, netmask);
        sal_if_unload(pfx, end, name, vxUnit);
        return nullptr;
    }
    char ipText[16];
    dotted(ipText, ip);
    if (ifAddrSet(ifName, ipText) != OK) {
        printk("%s: ifAddrSet failed: %s <-- %s\n", pfx, ifName, ipText);
        sal_if_unload(pfx, end, name, vxUnit);
        return nullptr;
    }
    debugk(DK_END, "%s: ifAddrSet successful: if %s\n", pfx, ifName);

    if (host != nullptr && host[0] != 0) {
        debugk(DK_END, "%s: Setting hostname: %s\n", pfx, host);
        if (hostAdd(host, ipText) != OK) {
            printk("%s: Warning: Failed to set hostname %s for device %s\n", pfx, host, ifName);
        }
    }
    return end;
}

END_OBJ *diag_net_init() {
    const char *pfx = "diag_net_init: ";
    uint8_t mac[6];
    std::memcpy(mac, diag_net_default_mac, 6);
    uint32_t ip = 0, mask = 0, gateway = 0;
    uint8_t vpdMac[6];
    if (vpd_get_sys_mac(vpdMac) == 1) {
        std::memcpy(mac, vpdMac, 6);
    } else {
        printk("Error: Can't read system MAC from VPD..\n");
    }
    uint32_t a = 0, m = 0, g = 0;
    if (Tarnix_I2C_VPD_Default_Mgt_IP(&a, &m, &g) == 1) {
        ip = a;
        mask = m;
        gateway = g;  // not used here: the second network start takes the boot line's
    } else {
        printk("Error: cannot read default IP info from VPD\n");
    }
    (void)gateway;
    END_OBJ *end = sal_if_config(pfx, 0, "sc", 0, kMgmtHost, mac, kMgmtVlan, ip, mask);
    if (end == nullptr) return nullptr;
    bss_usrNetInit();
    return end;
}

int sal_if_unload(const char *pfx, END_OBJ *end, const char *name, int vxUnit) {
    debugk(DK_END, "%s: Stopping %s %d %08x \n", pfx, name, vxUnit,
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(end)));
    if (muxDevStop(end) != OK) {
        printk("%s: Error: muxDevStop failed: %s%d\n", pfx, name, vxUnit);
        return -1;
    }
    debugk(DK_END, "%s: Clearing Routes\n", pfx);
    ifRouteDelete(name, vxUnit);
    debugk(DK_END, "%s: Unloading\n", pfx);
    if (muxDevUnload(name, vxUnit) != OK) {
        printk("%s: Error: muxDevUnload failed: %s%d\n", pfx, name, vxUnit);
        return -1;
    }
    debugk(DK_END, "%s: Stopped and Unloaded: %s%d\n", pfx, name, vxUnit);
    return 0;
}

int sal_if_deconfig(const char *pfx, END_OBJ *end, const char *name, int ifnum) {
    const int vxUnit = ifnum + 2;
    END_OBJ *found = endFindByName(name, vxUnit);
    if (found == nullptr) {
        printk("%s: Error: can not locate device: %s%d\n", pfx, name, vxUnit);
        return -1;
    }
    if (sal_if_unload(pfx, end != nullptr ? end : found, name, vxUnit) != 0) return -1;
    debugk(DK_END, "%s: sal_if_deconfig complete: %s%d (%d)\n", pfx, name, vxUnit, vxUnit);
    return 0;
}

int create_loopback_interface() {
    debugk_select(0x90000);
    debugk_enable(0x90000);
    const char *pfx = "qvlo_net_init: ";
    const char *name = "lo";
    const int unit = 0;
    debugk(DK_END, "%s: sal_if_config *** if_name=%s if_unit=%d\n", pfx, name, unit);
    if (ipAttach(unit, name) != OK) {
        printk("%s: ipAttach failed: Unit %d (interface %s)\n", pfx, unit, "lo0");
        return 0;
    }
    debugk(DK_END, "%s: ipAttach successful for loopback: if_name %s if_unit %d\n", pfx, name,
           unit);
    if (ifMaskSet("lo0", static_cast<int>(0xFF000000u)) == ERROR) {
        printk("%s: ifMaskSet failed: %s 0x%x\n", pfx, "lo0", 0xFF000000u);
        return 0;
    }
    if (ifAddrSet("lo0", "127.0.0.1") != OK) {
        printk("%s: ifAddrSet failed: %s <-- %s\n", pfx, "lo0", "127.0.0.1");
        return 0;
    }
    if (hostAdd(kLoopHost, "127.0.0.1") != OK) {
        printk("%s: Warning: Failed to set hostname %s for device %s\n", pfx, kLoopHost, "lo0");
    }
    return 1;
}
