// Start-up of the image: usrLayersConnect ties each layer's hooks to the routines above it,
// usrInit brings up the board and the kernel, the root task usrRoot starts the clock, the console
// and the I/O system, the boot line and the network, and vxSpawn starts the abstraction layer and
// the application tasks.
#include "bsp/usrConfig.h"

#include <cstdio>
#include <cstring>

#include "bsp/bootLine.h"
#include "bsp/flashFsLib.h"
#include "bsp/nvRam.h"
#include "bsp/sysLib.h"
#include "bsp/usrApp.h"
#include "diag/core/snmpAgent.h"
#include "diag/core/chipShell.h"
#include "diag/core/sysconf.h"
#include "diag/switch/regTools.h"
#include "diag/switch/selfTest.h"
#include "dsw/pkt/socend.h"
#include "host/board/bus.h"
#include "host/os/clib.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/iosys.h"
#include "host/os/symlib.h"
#include "host/os/io/tty.h"
#include "sal/appl/appl.h"
#include "sal/appl/bde.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/core.h"
#include "sal/core/seam.h"
#include "sal/core/thread.h"
#include "shell/packet/decode.h"
#include "shell/regs/dump.h"
#include "shell/regs/reg.h"
#include "shell/shell.h"
#include "shell/system/sysconf.h"
#include "shell/system/system.h"
#include "shell/util.h"

int sysStartType;
const char *creationDate = __DATE__ ", " __TIME__;

namespace {

constexpr int kRootStackSize = 20000;
constexpr int kClockRate = 60;
constexpr int kMaxDrivers = 20;
constexpr int kMaxFiles = 50;
constexpr int kTtyBufSize = 512;
constexpr int kConsoleBaud = 9600;
constexpr int kSymTblHashLog2 = 8;
constexpr int kDosFsFiles = 20;

constexpr char kTimeZoneVar[] = "TIMEZONE=";
constexpr const char *kOsName = "Tarnix";
constexpr const char *kOsVersion = "0.0.0.1";

// The application tasks, in spawn order.
struct AppTask {
    const char *name;
    void (*entry)(void *);
    int priority;
    int stackSize;
};
constexpr AppTask kAppTasks[] = {
    {"qel_pairlink", qel_pairlink, 248, 65536},
    {"snmpAction", qel_snmpaction, 249, 65536},
    {"qelSYS", qel_sys, 248, 65536},
    {"qelCLI", qel_shell, 250, 131072},
    {"Wdog", wdog_crash, 0, 16384},
};

void usrKernelInit() {
    // The kernel's class, task, semaphore, watchdog and queue libraries are part of the kernel
    // itself here; the ready queue is a 256-priority queue with round-robin off.
}

void usrTtyInit() {
    iosInit(kMaxDrivers, kMaxFiles, "/null");
    ttyDrv();
    for (int unit = 0; unit < 2; ++unit) {
        SIO_CHAN *chan = sysSerialChanGet(unit);
        if (chan == nullptr || chan == reinterpret_cast<SIO_CHAN *>(-1)) continue;
        char name[16];
        std::strcpy(name, "/tyCo/");
        name[6] = static_cast<char>('0' + unit);
        name[7] = 0;
        ttyDevCreate(name, chan, kTtyBufSize, kTtyBufSize);
    }
    int fd = vx::open("/tyCo/0", vx::O_RDWR, 0);
    if (fd < 0) return;
    vx::ioctl(fd, FIOBAUDRATE, kConsoleBaud);
    vx::ioctl(fd, FIOSETOPTIONS, OPT_TERMINAL);
    ioGlobalStdSet(vx::STD_IN, fd);
    ioGlobalStdSet(vx::STD_OUT, fd);
    ioGlobalStdSet(vx::STD_ERR, fd);
}

void usrSymTblInit() {
    sysSymTbl = symTblCreate(kSymTblHashLog2, TRUE);
    vx::printf("\nAdding %ld symbols for standalone.\n", static_cast<long>(standTblSize));
    for (int i = 0; i < standTblSize; ++i)
        symAdd(sysSymTbl, standTbl[i].name, standTbl[i].value, standTbl[i].type, 0);
}

int usrRoot(intptr_t memPoolStart, intptr_t memPoolSize, intptr_t, intptr_t, intptr_t, intptr_t,
            intptr_t, intptr_t, intptr_t, intptr_t) {
    (void)memPoolStart;
    (void)memPoolSize;

    sysClkConnect(reinterpret_cast<VOIDFUNCPTR>(usrClock), 0);
    sysClkRateSet(kClockRate);
    sysClkEnable();

    usrTtyInit();
    excInit();

    dosFsInit(kDosFsFiles);
    dosFsDateTimeInstall(dateTimeHook);
    flashFsLibInit();  // without "flash:" the start-up goes on
    // Names without a device (received files, "/xmodem.log") go to the flash volume until the
    // network start makes the remote-file device the default.
    ioDefPathSet("flash:/");

    sysLedSet(241);
    sysSetClock();
    sysLedSet(204);
    sysLedSet(205);

    usrBootLineInit(sysStartType);
    usrNetInit(nullptr);
    sysBindFix();

    usrSymTblInit();

    sysLedSet(226);
    vxSpawn();
    return 0;
}

// A register value the diagnostic layer read, decoded by the chip shell's register printer as
// its `getreg` shows it.
void showRegister(int unit, uint32_t addr, uint64_t value) {
    soc_regaddrinfo_t ainfo{};
    soc_regaddrinfo_get(unit, &ainfo, addr);
    reg_print(unit, &ainfo, value, 0, ",", 62);
}

}  // namespace

void usrClock(intptr_t) {
    tickAnnounce();
}

void dateTimeHook(DOS_DATE_TIME *dateTime) {
    time_t now = vx::time(nullptr);
    struct tm tm {};
    vx::localtime_r(&now, &tm);
    dateTime->dosdt_year = tm.tm_year + 1900;
    dateTime->dosdt_month = tm.tm_mon + 1;
    dateTime->dosdt_day = tm.tm_mday;
    dateTime->dosdt_hour = tm.tm_hour;
    dateTime->dosdt_minute = tm.tm_min;
    dateTime->dosdt_second = tm.tm_sec;
}

void usrInit(int startType) {
    cacheLibInit(CACHE_COPYBACK, CACHE_COPYBACK);
    // The image's zeroed data is zero: every boot is a fresh process image.
    sysStartType = startType;
    sysHwInit();
    usrKernelInit();
    cacheEnable(INSTRUCTION_CACHE);
    cacheEnable(DATA_CACHE);
    // On the target the kernel never returns; here it returns when the board is reset, and the
    // host restarts the image.
    kernelInit(usrRoot, kRootStackSize);
}

// The start's hook for the driver's configuration variables: this board presets none.
void sal_config_init_defaults() {}

int bde_create() {
    // The chip's registers in the uncached window, interrupt line 0; the bus feature words keep
    // register words in the CPU's order and packet data as a byte stream.
    const bde_bus_t bus = {
        .base_addr_start = 0xA8000000u,
        .int_line = 0,
        .be_pio = 0,
        .be_packet = 1,
        .be_other = 0,
    };
    return vxbde_create(&bus, &bde);
}

void usrLayersConnect() {
    sysUsrInitRtn = usrInit;
    sal_board = {sysClkRateGet, sysReboot};
    sal_bde_create_rtn = bde_create;
    sal_config_init_defaults_rtn = sal_config_init_defaults;
    diagSysconf = {sysconf_init, sysconf_probe, sysconf_attach};
    diagShell = {sh_console_process, diag_init};
    // The diagnostic layer's table dump and port lists, the chip shell's own.
    diagDSW_do_dump_table = do_dump_table;
    diagDSW_format_pbmp = format_pbmp;
    diagDSW_reg_show = showRegister;
    socend_packet_format_rtn = d_packet_format;
    static char banner[64];
    std::snprintf(banner, sizeof banner, "QEL OS (VxWorks) %s v%s.", kOsName, kOsVersion);
    snmpdApplication = snmpAgentApplication(banner);
}

int sysSetClock() {
    int year, month, day, hour, minute, second;
    int rc = sysTodGet(&year, &month, &day, &hour, &minute, &second);
    if (rc < 0) return rc;
    vx::putenv("TIMEZONE=GMT::0::");
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    struct timespec ts {};
    ts.tv_sec = vx::mktime(&tm);
    vx::clock_settime(CLOCK_REALTIME, &ts);
    // The stored zone is taken only when it is well formed; otherwise GMT stays in force.
    char zone[sizeof kTimeZoneVar + NV_TIME_ZONE_SIZE] = {};
    std::strcpy(zone, kTimeZoneVar);
    char *field = zone + sizeof kTimeZoneVar - 1;
    if (sysNvRamGet(field, NV_TIME_ZONE_SIZE, NV_TIME_ZONE_OFFSET) == OK && sysTimeZoneGood(field))
        vx::putenv(zone);
    return 0;
}

int vxSpawn() {
    sal_core_init();
    sal_appl_init();
    debugk_select(0x200000);

    printk("QEL OS (VxWorks) %s v%s.\n", kOsName, kOsVersion);
    printk("Kernel: %s.\n", kernelVersion());
    printk("Made on %s.\n", creationDate);

    sal_thread_id last = SAL_THREAD_ERROR;
    for (const AppTask &t : kAppTasks)
        last = sal_thread_create(t.name, t.stackSize, t.priority, t.entry, nullptr);
    return static_cast<int>(last);
}
