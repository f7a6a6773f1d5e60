// Network start: the boot line's parameters, the network libraries and the MUX, the boot
// interface, the loopback, host table, default route and the remote-file device.
#include "bsp/usrNetwork.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "bsp/bootLine.h"
#include "bsp/sysLib.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "host/os/snmp/snmp.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/seam.h"
#include "sal/shared/parse.h"

int sysProcNum;

namespace {

constexpr int kMaxSockets = 50;
constexpr int kMuxBindings = 16;
constexpr int kRemLastResvPort = 1010;

// The board's END devices: none in this build.
END_TBL_ENTRY endDevTbl[] = {
    {0, nullptr, nullptr, FALSE, nullptr, FALSE},
};

// The network interfaces that can be attached by name: only the loopback.
struct NetIfEntry {
    const char *name;
    STATUS (*attach)();
};
constexpr NetIfEntry netIfTbl[] = {
    {"lo", loattach},
};

bool procNumSet;

// The other field's ";mac=aa:bb:cc:dd:ee:ff": cut off, and set as the board's address.
void bootMacTake(char *other) {
    char *mac = std::strstr(other, ";mac=");
    if (mac == nullptr) return;
    *mac = 0;
    uint8_t addr[6];
    if (shr_parse_mac(mac + 5, addr) == SHR_PARSE_OK) sysEnetAddrSet(addr);
}

// Steps shared by both halves: the boot line, its defaults, the parameters kept, the libraries.
STATUS bootParamsTake(const char *bootString, BOOT_PARAMS &params) {
    if (usrBootLineCrack(bootString, &params) != OK) return ERROR;
    bootMacTake(params.other);
    if (params.hostName[0] == 0) {
        std::strcpy(params.hostName, "bootHost");
        vx::printf("Host Name: %s \n", params.hostName);
    }
    if (params.targetName[0] == 0) {
        std::strcpy(params.targetName, "vxTarget");
        vx::printf("Target Name: %s \n", params.targetName);
    }
    if (params.usr[0] == 0) {
        std::strcpy(params.usr, "target");
        vx::printf("User: %s \n", params.usr);
    }
    sysBootParams = params;
    sysFlags = params.flags;
    sal_boot_params_set(static_cast<unsigned>(params.flags), params.startupScript);
    if (!procNumSet) {
        sysProcNum = params.procNum;
        procNumSet = true;
    }
    sockLibInit(kMaxSockets);
    hostTblInit();
    netLibInit();
    return OK;
}

// The address part of an "address[:netmask]" field, and its mask (0 when none).
void addrAndMask(const char *field, char *addr, int *mask) {
    const size_t n = strnlen(field, BOOT_TARGET_ADDR_LEN - 1);
    std::memcpy(addr, field, n);
    std::memset(addr + n, 0, BOOT_TARGET_ADDR_LEN - n);
    *mask = 0;
    if (char *colon = std::strchr(addr, ':')) {
        *colon = 0;
        *mask = static_cast<int>(std::strtoul(colon + 1, nullptr, 16));
    }
}

STATUS loopbackStart() {
    if (usrNetIfAttach("lo", 0, "127.0.0.1") != OK) return ERROR;
    return usrNetIfConfig("lo", 0, "127.0.0.1", "localhost", 0);
}

// Steps 14 and 15: no proxy client; host name, default route, boot host, the remote-file device
// as the default path, the remote identity, then the rest of the services.
STATUS netFinish(const BOOT_PARAMS &params) {
    if (params.flags & SYSFLG_PROXY) {
        vx::printf("proxy client requested but not included.\n");
        return ERROR;
    }
    if (params.targetName[0] != 0)
        vx::sethostname(params.targetName, static_cast<int>(std::strlen(params.targetName)));
    if (params.gad[0] != 0) routeAdd("0.0.0.0", params.gad);
    hostAdd(params.hostName, params.had);
    netDrv();
    char devName[BOOT_HOST_LEN + 2];
    std::snprintf(devName, sizeof devName, "%s:", params.hostName);
    netDevCreate(devName, params.hostName,
                 params.passwd[0] != 0 ? NET_PROTO_FTP : NET_PROTO_RSH);  // again: already there
    remCurIdSet(params.usr, params.passwd);
    ioDefPathSet(devName);
    taskDelay(sysClkRateGet() / 4);
    rlogInit();  // recorded only: a remote shell without a login check is not offered
    vx::printf("NFS client support not included.\n");
    usrSnmpdInit();
    return OK;
}

bool isDiskDevice(const char *dev) {
    for (const char *d : {"scsi", "ide", "ata", "fd", "fl", "tffs"})
        if (std::strncmp(dev, d, std::strlen(d)) == 0) return true;
    return false;
}

}  // namespace

STATUS usrNetIfAttach(const char *devName, int unit, const char *addr) {
    (void)addr;
    const NetIfEntry *entry = nullptr;
    for (const NetIfEntry &e : netIfTbl)
        if (std::strcmp(e.name, devName) == 0) entry = &e;
    if (entry == nullptr) {
        vx::printf("Network interface %s unknown.\n", devName);
        return ERROR;
    }
    vx::printf("Attaching network interface %s%d... ", devName, unit);
    if (entry->attach() != OK) {
        if (errno == S_iosLib_CONTROLLER_NOT_PRESENT)
            vx::printf("failed.\nError: S_iosLib_CONTROLLER_NOT_PRESENT.\n");
        else
            vx::printf("failed: errno = %#x.\n", static_cast<unsigned>(errno));
        return ERROR;
    }
    vx::printf("done.\n");
    return OK;
}

STATUS usrNetIfConfig(const char *devName, int unit, const char *addr, const char *hostName,
                      int netmask) {
    char ifName[BOOT_DEV_LEN + 12];
    std::snprintf(ifName, sizeof ifName, "%s%d", devName, unit);
    if (addr == nullptr || addr[0] == 0) {
        vx::printf("No inet address specified for interface %s.\n", ifName);
        return ERROR;
    }
    if (hostName != nullptr && hostName[0] != 0) hostAdd(hostName, addr);
    if (netmask != 0) ifMaskSet(ifName, netmask);
    if (ifAddrSet(ifName, addr) != OK) {
        vx::printf("Error setting inet address of %s to %s, errno = %#x\n", ifName, addr,
                   static_cast<unsigned>(errno));
        return ERROR;
    }
    return OK;
}

int usrMib2Init() {
    return 0;
}

int usrMib2CleanUp() {
    return 0;
}

int usrSnmpdInit() {
    static const SNMP_MIB_MODULE modules[] = {{usrMib2Init, usrMib2CleanUp}};
    return snmpdStart(modules, 1);
}

STATUS usrNetInit(const char *bootString) {
    if (bootString == nullptr) bootString = sysBootLine();
    BOOT_PARAMS params;
    std::memset(&params, 0, sizeof params);
    if (bootParamsTake(bootString, params) != OK) return ERROR;

    // MUX with its bindings; ARP resolution for Ethernet and IP (0x0800) belongs to the stack.
    muxLibInit(kMuxBindings);
    for (int i = 0; endDevTbl[i].endLoadFunc != nullptr; ++i) {
        END_TBL_ENTRY &e = endDevTbl[i];
        void *cookie = muxDevLoad(e.unit, e.endLoadFunc, e.endLoadString, e.endLoan, e.pBSP);
        if (cookie == nullptr) {
            vx::printf("muxDevLoad failed for device entry %d!\n", i);
            continue;
        }
        if (muxDevStart(cookie) != OK) vx::printf("muxDevStart failed for device entry %d!\n", i);
    }

    remLastResvPort = kRemLastResvPort;
    ftpLsHookInstall();

    if (params.flags & SYSFLG_AUTOCONFIG) {
        int colons = 0;
        for (const char *p = params.ead; *p; ++p) colons += *p == ':';
        if (colons >= 3) {
            char shown[BOOT_TARGET_ADDR_LEN];
            std::strcpy(shown, params.ead);
            char *second = std::strchr(std::strchr(shown, ':') + 1, ':');
            *second = 0;
            vx::printf("Can't use dynamic address %s without DHCP.\n", shown);
            return ERROR;
        }
    }

    const char *dev = params.bootDev;
    char netDev[BOOT_DEV_LEN];
    int unit = params.unitNum;
    if (std::strncmp(dev, "ppp", 3) == 0) {
        vx::printf("\nError: ppp not included.\n");
        return ERROR;
    }
    if (std::strncmp(dev, "sl", 2) == 0) {
        vx::printf("\nError: slip not included.\n");
        return ERROR;
    }
    if (std::strncmp(dev, "bp", 2) == 0 || std::strncmp(dev, "sm", 2) == 0) {
        vx::printf("\nError: backplane driver referenced but not included.\n");
        return ERROR;
    }
    bool attach = true;
    if (isDiskDevice(dev)) {
        // A disk boot attaches the network device the other field names, if any.
        attach = params.other[0] != 0;
        if (attach) {
            std::strncpy(netDev, params.other, sizeof netDev - 1);
            netDev[sizeof netDev - 1] = 0;
            unit = std::strlen(netDev) > 2 && netDev[2] == '1' ? 1 : 0;
            if (std::strlen(netDev) > 2) netDev[2] = 0;
            dev = netDev;
        }
    }
    if (attach) {
        if (endFindByName(dev, unit) == nullptr) return ERROR;  // no such END device loaded
        if (ipAttach(unit, dev) != OK) {
            vx::printf("Failed to attach to device %s\n", dev);
            return ERROR;
        }
        vx::printf("Attached TCP/IP interface to %s unit %d\n", dev, unit);
    }

    if (loopbackStart() != OK) return ERROR;
    if (attach) {
        char addr[BOOT_TARGET_ADDR_LEN];
        int mask;
        addrAndMask(params.ead, addr, &mask);
        if (usrNetIfConfig(dev, unit, addr, params.targetName, mask) != OK) return ERROR;
    }
    return netFinish(params);
}

STATUS bss_usrNetInit() {
    BOOT_PARAMS params;
    std::memset(&params, 0, sizeof params);
    if (bootParamsTake(sysBootLine(), params) != OK) return ERROR;
    if (loopbackStart() != OK) return ERROR;
    return netFinish(params);
}
