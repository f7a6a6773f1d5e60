// The system task "qelSYS" with its event log (the syslog ring of the last 100 events) and the
// watchdog task "Wdog". Every request reaches the system task as a message on SyslogQId.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "host/os/kernel/kernel.h"

constexpr uint32_t SYSLOG_MAGIC = 0xAABBCCDD;
constexpr int SYSLOG_SLOTS = 100;
constexpr int SYSLOG_TEXT = 148;
constexpr int SYSLOG_CRASH_TEXT = 2048;

// System message types.
constexpr int32_t SYS_MSG_EVENT = 1, SYS_MSG_PANIC = 2, SYS_MSG_NET = 3, SYS_MSG_IFCONFIG = 4;

struct syslogSlot {
    uint32_t zero;
    char text[SYSLOG_TEXT];
};

// The syslog area; it is also the crash-dump payload stored in flash, so its layout is a storage
// format whose words are big-endian (what the target keeps in memory).
struct syslogArea {
    uint32_t magic;
    uint32_t next;  // slot the next event goes to
    syslogSlot slot[SYSLOG_SLOTS];
    char crash[SYSLOG_CRASH_TEXT];
};
static_assert(sizeof(syslogArea) == 17256);

extern syslogArea syslog_latest_msgs;
extern MSG_Q_ID SyslogQId;
extern MSG_Q_ID watchdogQ;

void syslog(const char *text);
// syslog of a formatted text.
__attribute__((format(printf, 1, 2))) void syslogf(const char *fmt, ...);
int sys_ip_init();
int diagSystem_ifconfig(uint32_t address, uint32_t netmask, uint32_t gateway);
void SystemCrash(TASK_ID taskId);
void WatchdogReset();
// The watchdog task's pre-reset capture: the task table into the crash text and the dump saved,
// unless a panic's dump is being saved or was saved (that dump is kept). 1 when it saved; its line
// says what happened ("Crash info saved." only when the save succeeded).
int watchdogCrashSave();

// Host-order views of the area's words.
uint32_t syslogWord(const uint32_t &word);
void syslogSetWord(uint32_t &word, uint32_t value);

diagResult diagSystem_log(int argc, char **argv);
