// The boot line: loaded from NVRAM on a cold start (or the built-in default), parsed and checked.
#include "bsp/bootLine.h"

#include <cstring>
#include <string>

#include "bsp/nvRam.h"
#include "bsp/sysLib.h"
#include "host/board/bus.h"
#include "host/os/clib.h"
#include "host/os/net/inet.h"

BOOT_PARAMS sysBootParams;
int sysFlags;
char *sysBootHost = sysBootParams.hostName;
char *sysBootFile = sysBootParams.bootFile;

namespace {

constexpr uint32_t kBootLinePhys = 0x700;  // 0x80000700 in the cached window
constexpr int kBootLineNvOffset = 0;

// The built-in default boot line. Its password is a board setting ("boot-password") so that it
// is not carried in the image; the value below is only its default.
std::string defaultBootLine() {
    std::string pw = sysSettingGet("boot-password", "tarnix01");
    return "netdrv(0,0)10.1.0.1:latest/dsw.rorori h=10.1.0.1 e=10.1.0.2:ffffe000 g=10.1.0.254 "
           "u=qel pw=" +
           pw + " f=0x0000";
}

// An address field may be empty; with `maskOk` it may carry ":" and a hexadecimal netmask.
bool checkInetAddrField(const char *field, bool maskOk) {
    if (field[0] == 0) return true;
    char addr[BOOT_TARGET_ADDR_LEN + 1];
    std::strncpy(addr, field, sizeof(addr) - 1);
    addr[sizeof(addr) - 1] = 0;
    if (maskOk) {
        if (char *colon = std::strchr(addr, ':')) {
            *colon = 0;
            char *mask = colon + 1;
            // Lease fields of a dynamic address may follow the netmask (":lease:start").
            if (char *lease = std::strchr(mask, ':')) *lease = 0;
            bool good = *mask != 0 && std::strlen(mask) <= 8;
            for (const char *p = mask; *p && good; ++p)
                good = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') ||
                       (*p >= 'A' && *p <= 'F');
            if (!good) {
                vx::printf("Error: invalid netmask in boot field \"%s\".\n", field);
                return false;
            }
        }
    }
    if (vx::inet_addr(addr) == vx::INADDR_NONE_) {
        vx::printf("Error: invalid inet address in boot field \"%s\".\n", field);
        return false;
    }
    return true;
}

}  // namespace

char *sysBootLine() {
    return static_cast<char *>(ram_phys_to_cached(kBootLinePhys));
}

void usrBootLineInit(int startType) {
    char *line = sysBootLine();
    if ((startType & BOOT_CLEAR) || line[0] == 0) {
        // Empty NVRAM (erased, or a NUL first byte) counts as no boot line, like a failed read.
        if (sysNvRamGet(line, BOOT_LINE_SIZE, kBootLineNvOffset) != OK || line[0] == 0 ||
            static_cast<unsigned char>(line[0]) == 0xFF) {
            std::string def = defaultBootLine();
            std::strncpy(line, def.c_str(), BOOT_LINE_SIZE);
        }
        line[BOOT_LINE_SIZE] = 0;
    }
}

STATUS usrBootLineCrack(const char *bootString, BOOT_PARAMS *params) {
    const char *stop = bootStringToStruct(bootString, params);
    if (*stop != 0) {
        bootParamsErrorPrint(bootString, stop);
        return ERROR;
    }
    if (!checkInetAddrField(params->ead, true) || !checkInetAddrField(params->bad, true) ||
        !checkInetAddrField(params->had, false) || !checkInetAddrField(params->gad, false))
        return ERROR;
    return OK;
}
