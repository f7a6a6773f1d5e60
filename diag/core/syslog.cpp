// The system task: the event log ring, watchdog feeding on every receive (message or time-out)
// and the hand-over of panics, network start and address changes; the watchdog task waits for
// the pre-reset message. Sends of events wait without time-out; the watchdog's comes from
// interrupt level and never waits.
#include "diag/core/syslog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/board/cpld.h"
#include "diag/board/flash.h"
#include "diag/core/cliInput.h"
#include "diag/core/diagSys.h"
#include "diag/core/result.h"
#include "diag/core/sysmenu.h"
#include "diag/core/tasks.h"
#include "host/os/clib.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "host/os/io/ramdisk.h"
#include "sal/core/libc.h"
#include "sal/shared/bitop.h"

syslogArea syslog_latest_msgs;
MSG_Q_ID SyslogQId = nullptr;
MSG_Q_ID watchdogQ = nullptr;

namespace {

constexpr int kMsgBody = 148;
constexpr int kMsgSize = 4 + kMsgBody;  // 152
constexpr int kQueueMsgs = 10;
constexpr int kReceiveTicks = 500;
constexpr int kEventText = 132;  // text after the 9-character time

struct sysMsg {
    int32_t type;
    char body[kMsgBody];
};
static_assert(sizeof(sysMsg) == kMsgSize);

bool send(const sysMsg &msg, unsigned length) {
    if (SyslogQId == nullptr) return false;
    return msgQSend(SyslogQId, reinterpret_cast<const char *>(&msg), length, WAIT_FOREVER,
                    MSG_PRI_NORMAL) == OK;
}

void sendError() {
    vx::printf("Error: SYSLOG message not sent to SyslogQId (?)\n");
}

}  // namespace

uint32_t syslogWord(const uint32_t &word) {
    return _shr_get_be32(reinterpret_cast<const uint8_t *>(&word));
}

void syslogSetWord(uint32_t &word, uint32_t value) {
    _shr_put_be32(reinterpret_cast<uint8_t *>(&word), value);
}

void syslog(const char *text) {
    uint32_t year, month, day, hour, minute, second, weekday;
    getClock(&year, &month, &day, &hour, &minute, &second, &weekday);
    sysMsg msg{};
    msg.type = SYS_MSG_EVENT;
    sal_snprintf(msg.body, sizeof msg.body, "%02lu:%02lu:%02lu %.*s", (unsigned long)hour,
                 (unsigned long)minute, (unsigned long)second, kEventText,
                 text != nullptr ? text : "");
    if (!send(msg, unsigned(std::strlen(msg.body) + 5))) sendError();
}

void syslogf(const char *fmt, ...) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    sal_vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    syslog(text);
}

int sys_ip_init() {
    sysMsg msg{};
    msg.type = SYS_MSG_NET;
    if (diagNetworkStart == 0) diagNetworkStart = 1;
    if (!send(msg, 5)) {
        sendError();
        diagNetworkStart = 0;  // no start to wait for
    }
    return 0;
}

int diagSystem_ifconfig(uint32_t address, uint32_t netmask, uint32_t gateway) {
    sysMsg msg{};
    msg.type = SYS_MSG_IFCONFIG;
    // The values are in network byte order already: kept as they lie in memory.
    std::memcpy(msg.body, &address, 4);
    std::memcpy(msg.body + 4, &netmask, 4);
    std::memcpy(msg.body + 8, &gateway, 4);
    if (!send(msg, 17)) sendError();
    return 0;
}

void SystemCrash(TASK_ID taskId) {
    sysMsg msg{};
    msg.type = SYS_MSG_PANIC;
    int32_t id = taskId;
    std::memcpy(msg.body, &id, 4);
    if (!send(msg, 8)) vx::printf("Error: SYSLOG_CRASH message not sent to SyslogQId (?)\n");
}

void WatchdogReset() {
    char byte = 0;
    if (watchdogQ != nullptr && msgQSend(watchdogQ, &byte, 1, NO_WAIT, MSG_PRI_NORMAL) == OK)
        vx::printf("Trying to save crash dump on flash [sent message to watchdogQ].\n");
    else
        vx::printf("Error sending message to watchdogQ\n");
}

namespace {

void crashHook(TASK_ID tid, int, void *) {
    SystemCrash(tid);
}

void syslogAreaInit() {
    std::memset(&syslog_latest_msgs, 0, sizeof syslog_latest_msgs);
    syslogSetWord(syslog_latest_msgs.magic, SYSLOG_MAGIC);
    syslogSetWord(syslog_latest_msgs.next, 0);
}

// The RAM disk "DEV1:" (100 sectors of 512 bytes) with the crash file, which the panic path
// writes its report to.
constexpr int kRamDiskSectors = 100;
constexpr int kRamDiskSectorSize = 512;
constexpr char kCrashFile[] = "DEV1:/crash_dump";
constexpr int kWatchdogTasks = 32;

int crashFd = ERROR;

// Points the calling task's standard output and error at `fd`, with what was buffered for the old
// one written out first.
void stdOutErrSet(int fd) {
    vx::fflush(nullptr);
    ioTaskStdSet(0, vx::STD_OUT, fd);
    ioTaskStdSet(0, vx::STD_ERR, fd);
}

void crashFileOpen() {
    int console = ioTaskStdGet(0, vx::STD_OUT);
    int null = vx::open("/null", vx::O_RDWR);
    if (null != ERROR) stdOutErrSet(null);
    BLK_DEV *disk = ramDevCreate(nullptr, kRamDiskSectorSize, 0, kRamDiskSectors, 0);
    if (disk != nullptr) dosFsMkfs("DEV1:", disk);
    stdOutErrSet(console);
    if (null != ERROR) vx::close(null);
    crashFd = vx::open(kCrashFile, vx::O_CREAT | vx::O_RDWR, 0644);
    if (crashFd == ERROR) vx::printf(" Error: cannot open crash_dump file !!\n");
}

// The crash text always ends in a NUL, whatever was put into it.
void crashTextEnd() {
    syslog_latest_msgs.crash[SYSLOG_CRASH_TEXT - 1] = 0;
}

// The system task feeds the watchdog, so what it writes to the console never waits long for it:
// a piece the console cannot take within kConsoleTicks (XOFF, a flooded ring) is left out, and
// once one is, the rest of that text too. The syslog ring keeps every event; the crash dump is in
// flash before it is shown. Output that is not a tty is written as it is.
constexpr int kConsoleTicks = 100;
constexpr size_t kConsolePiece = 128;  // at most this much of a text waits for room at once

void consoleWrite(const char *text) {
    int fd = ioTaskStdGet(0, vx::STD_OUT);
    if (vx::ioctl(fd, FIOISATTY, 0) != TRUE) {
        vx::printf("%s", text);
        return;
    }
    // Pieces end at a line's end where one comes within kConsolePiece.
    for (size_t left = std::strlen(text); left > 0;) {
        size_t n = std::min(left, kConsolePiece);
        const void *end = std::memchr(text, '\n', n);
        if (end != nullptr) n = size_t(static_cast<const char *>(end) - text) + 1;
        vx::TimedWrite w{text, n, kConsoleTicks};
        if (vx::ioctl(fd, FIOWRITETIMED, reinterpret_cast<intptr_t>(&w)) != OK) return;
        text += n;
        left -= n;
    }
}

void consolef(const char *fmt, ...) {
    char text[SYSLOG_TEXT + 64];
    va_list ap;
    va_start(ap, fmt);
    sal_vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    consoleWrite(text);
}

// A panic: the recent commands and the faulting task's stack trace go to the crash file and from
// there into the crash text; the dump is saved to flash, shown, and the board is reset.
// Set once a panic starts its dump: the watchdog's pre-reset capture leaves the crash text and
// the dump area to it.
volatile int panicDumpStarted = 0;

// The system task feeds the watchdog between its messages; the panic path feeds it as it goes.
void panicFeed() {
    if (feedWdog) feedWatchdog();
}

void panic(const sysMsg &msg) {
    int32_t tid;
    std::memcpy(&tid, msg.body, 4);
    panicDumpStarted = 1;
    // The dump's text and its save take seconds of the watchdog's period where the CPU is slow:
    // fed at the start and before each step of the save, the reset never cuts them short (the
    // panic path ends in its own reset).
    panicFeed();
    if (crashFd != ERROR) {
        int console = ioTaskStdGet(0, vx::STD_OUT);
        stdOutErrSet(crashFd);
        vx::printf("\nLatest cli commands processed:\n");
        histList();
        vx::printf("\n\nTask stack trace:\n----------------\n");
        tt(tid);
        stdOutErrSet(console);
        vx::ioctl(crashFd, FIOSEEK, 0);
        int n = vx::read(crashFd, syslog_latest_msgs.crash, SYSLOG_CRASH_TEXT);
        if (n < 0) n = 0;
        std::memset(syslog_latest_msgs.crash + n, 0, size_t(SYSLOG_CRASH_TEXT - n));
        crashTextEnd();
        vx::close(crashFd);
        crashFd = ERROR;
    }
    flashSaveCrashDump(panicFeed);
    panicFeed();
    consoleWrite("Crash dump:\n");
    consoleWrite(syslog_latest_msgs.crash);
    consoleWrite("System  reset from  PANIC.\n");
    diagReset(0);
}

// The task table of the watchdog capture, written into the crash text from its start; text past
// its end is cut.
void watchdogTaskTable() {
    char *text = syslog_latest_msgs.crash;
    size_t size = SYSLOG_CRASH_TEXT;
    size_t used = 0;
    auto put = [&](const char *fmt, auto... args) {
        if (used >= size - 1) return;
        int n = sal_snprintf(text + used, size - used, fmt, args...);
        if (n > 0) used += std::min(size_t(n), size - 1 - used);
    };
    TASK_ID ids[kWatchdogTasks];
    int count = taskIdListGet(ids, kWatchdogTasks);
    put("%s", "\t\t !!!! WATCHDOG RESET !!!!\n");
    put("%15s  %8s  %3s   %8s  %9s  %9s  %9s\n", "Name", "ID", "Pri", "State", "stackSize",
        "stackCur", "stackHigh");
    for (int i = 0; i < count; ++i) {
        TASK_DESC d;
        if (taskInfoGet(ids[i], &d) != OK) continue;
        put("%15s  %8X  %3d   %8s  %9d  %9d  %9d\n", d.td_name, unsigned(d.td_id), d.td_priority,
            taskStatusText(d.td_status), d.td_stackSize / 1024, d.td_stackCurrent / 1024,
            d.td_stackHigh / 1024);
    }
}

// An address change for the management interface: netmask, address and default route, each
// failure only reported.
void addressChange(const sysMsg &msg) {
    static const char kIf[] = "sc2";
    uint32_t address, netmask, gateway;  // network byte order, as sent
    std::memcpy(&address, msg.body, 4);
    std::memcpy(&netmask, msg.body + 4, 4);
    std::memcpy(&gateway, msg.body + 8, 4);
    if (ifNameToIfIndex(kIf) == 0) {
        consolef("%s: Error: Mgmt interface %s is not UP.\n", "qel_sys", kIf);
        return;
    }
    char text[vx::INET_ADDR_LEN];
    vx::inet_ntoa_b(vx::ntohl(netmask), text);
    if (ifMaskSet(kIf, int(vx::ntohl(netmask))) != OK)
        consolef("Error: failed to set if %s netmask (%s).\n", kIf, text);
    vx::inet_ntoa_b(vx::ntohl(address), text);
    if (ifAddrSet(kIf, text) != OK)
        consolef(" Error: failed to set if %s ip address (%s).\n", kIf, text);
    routeDelete("0.0.0.0", nullptr);
    if (gateway == 0) {
        consolef(" No default gateway set.\n");
        return;
    }
    vx::inet_ntoa_b(vx::ntohl(gateway), text);
    if (routeAdd("0.0.0.0", text) != OK)
        consolef("Error: failed to set default gateway (%s)\n", text);
}

void echoEvent(const char *text) {
    consolef("SYSLOG: %s\n", text);
}

void logEvent(const sysMsg &msg) {
    uint32_t next = syslogWord(syslog_latest_msgs.next);
    if (next >= SYSLOG_SLOTS) next = 0;
    syslogSlot &slot = syslog_latest_msgs.slot[next];
    std::memcpy(slot.text, msg.body, SYSLOG_TEXT);
    slot.text[SYSLOG_TEXT - 1] = 0;
    syslogSetWord(syslog_latest_msgs.next, (next + 1) % SYSLOG_SLOTS);
    echoEvent(slot.text);
}

}  // namespace

void qel_sys(void *) {
    SyslogQId = msgQCreate(kQueueMsgs, kMsgSize, MSG_Q_PRIORITY);
    if (SyslogQId == nullptr) vx::printf(" ERROR: Cannot create SyslogQId queue..\n");
    crashFileOpen();
    syslogAreaInit();
    excHookAdd(crashHook);
    for (;;) {
        sysMsg msg{};
        int got = SyslogQId != nullptr ? msgQReceive(SyslogQId, reinterpret_cast<char *>(&msg),
                                                     sizeof msg, kReceiveTicks)
                                       : (taskDelay(kReceiveTicks), ERROR);
        if (feedWdog) feedWatchdog();
        if (got < 1) continue;
        switch (msg.type) {
            case SYS_MSG_EVENT:
                logEvent(msg);
                break;
            case SYS_MSG_PANIC:
                panic(msg);
                break;
            case SYS_MSG_NET:
                diagNetworkInit();
                break;
            case SYS_MSG_IFCONFIG:
                addressChange(msg);
                break;
            default:
                break;
        }
    }
}

void wdog_crash(void *) {
    watchdogQ = msgQCreate(2, 1, MSG_Q_PRIORITY);
    if (watchdogQ == nullptr) vx::printf(" ERROR: Cannot create watchdogQ queue..\n");
    bool saved = false;
    for (;;) {
        char buffer[kMsgSize];
        int got = watchdogQ != nullptr ? msgQReceive(watchdogQ, buffer, sizeof buffer, WAIT_FOREVER)
                                       : (taskSuspend(0), ERROR);
        if (got < 1 || saved) continue;
        watchdogCrashSave();
        saved = true;
    }
}

int watchdogCrashSave() {
    if (panicDumpStarted) {
        vx::printf("Crash dump of the panic kept. Waiting for watchdog reset..\n");
        return 0;
    }
    watchdogTaskTable();
    crashTextEnd();
    if (!flashSaveCrashDump()) {
        vx::printf("Crash info not saved. Waiting for watchdog reset..\n");
        return 0;
    }
    vx::printf("Crash info saved. Waiting for watchdog reset..\n");
    return 1;
}

diagResult diagSystem_log(int, char **) {
    char line[200];
    for (unsigned long i = 0; i < SYSLOG_SLOTS; ++i) {
        const char *text = syslog_latest_msgs.slot[i].text;
        if (text[0] == 0) continue;
        sal_snprintf(line, sizeof line, "%2lu %.*s\n", i, SYSLOG_TEXT, text);
        diagText(line);
    }
    return DONE;
}
