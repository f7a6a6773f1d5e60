// The target's I/O system: a driver table, named devices (longest-prefix match on the name), file
// descriptors, per-task and global standard descriptors. It knows only the target's own devices,
// never a host path.
#pragma once

#include <cstdint>
#include "host/os/kernel/kernel.h"

// I/O control requests of the tty and file drivers.
#define FIONREAD 1       // bytes that a read gets without waiting (int *)
#define FIOFLUSH 2       // discard both rings
#define FIOOPTIONS 3     // set options (same as FIOSETOPTIONS)
#define FIOBAUDRATE 4    // set the baud rate of the channel
#define FIORFLUSH 5      // discard the receive ring
#define FIOWFLUSH 6      // discard the transmit ring
#define FIOSETOPTIONS 7  // set the options of a tty (OPT_*)
#define FIOGETOPTIONS 8  // the options of a tty, as the result
#define FIONWRITE 9      // bytes waiting in the transmit ring (int *)
#define FIOISATTY 10     // TRUE for a tty
// Wait until a read gets data without waiting: arg the timeout in ticks (WAIT_FOREVER, NO_WAIT);
// the result is 1 when ready, 0 on timeout, ERROR when a signal cut the wait short. Ttys only.
#define FIOSELECT 11
#define FIOUNSELECT 12
#define FIOCANCEL 13
#define FIOSYNC 14
#define FIOSEEK 15   // set the file position (long offset from the start)
#define FIOWHERE 16  // the file position as the result
// Requests of the file-system drivers (dosFs) and of sockets.
#define FIORENAME 17    // rename the open file to the name (const char *) on the same device
#define FIOMKDIR 18     // make the directory named by the argument (const char *, device rest)
#define FIORMDIR 19     // remove the empty directory named by the argument
#define FIOREADDIR 20   // next entry of an open directory (vx::DIR *)
#define FIOFSTATGET 21  // the open file's status (struct vx::stat *)
#define FIONFREE 22     // free bytes of the volume (unsigned long long *)
#define FIODISKINIT 23  // format the volume afresh (a new empty file system)
// A tty writes the whole of a vx::TimedWrite within its ticks or none of it: OK, or ERROR when
// the lock or the transmit ring's room did not come in time (for writers that must not stall).
#define FIOWRITETIMED 24

namespace vx {

struct TimedWrite {
    const char *buf;
    size_t n;
    int ticks;
};

constexpr int O_RDONLY = 0;
constexpr int O_WRONLY = 1;
constexpr int O_RDWR = 2;
constexpr int O_CREAT = 0x0200;
constexpr int O_TRUNC = 0x0400;
constexpr int O_APPEND = 0x0008;

constexpr int STD_IN = 0;
constexpr int STD_OUT = 1;
constexpr int STD_ERR = 2;

constexpr int MAX_FILENAME_LENGTH = 256;  // longest path name with its terminator

int open(const char *name, int flags, int mode = 0);
int creat(const char *name, int mode);
int close(int fd);
int read(int fd, char *buf, size_t n);
int write(int fd, const char *buf, size_t n);
int ioctl(int fd, int request, intptr_t arg);
int remove(const char *name);
int isatty(int fd);

}  // namespace vx

// A device: embedded first in a driver's own device record.
struct DEV_HDR {
    DEV_HDR *next;
    int drvNum;
    char name[64];
};

// Driver entry points; `dev` is the device record, `file` what create/open returned.
struct IOS_DRIVER {
    intptr_t (*create)(DEV_HDR *dev, const char *rest, int mode);
    int (*remove)(DEV_HDR *dev, const char *rest);
    intptr_t (*open)(DEV_HDR *dev, const char *rest, int flags, int mode);
    int (*close)(intptr_t file);
    int (*read)(intptr_t file, char *buf, size_t n);
    int (*write)(intptr_t file, const char *buf, size_t n);
    int (*ioctl)(intptr_t file, int request, intptr_t arg);
};

STATUS iosInit(int maxDrivers, int maxFiles, const char *nullDevName);
int iosDrvInstall(const IOS_DRIVER *driver);  // driver number, or ERROR
STATUS iosDevAdd(DEV_HDR *dev, const char *name, int drvNum);
void iosDevDelete(DEV_HDR *dev);
DEV_HDR *iosDevFind(const char *name, const char **rest);
// A descriptor for a file that a driver made without a name (a socket): `dev` need not be in the
// device list, only carry its driver number. ERROR (errno EMFILE) when no descriptor is free.
int iosFdNew(DEV_HDR *dev, intptr_t file);
int iosDevShow(char *buf, int size);  // writes one device name a line; returns the length

void ioGlobalStdSet(int stdFd, int newFd);
int ioGlobalStdGet(int stdFd);
void ioTaskStdSet(TASK_ID tid, int stdFd, int newFd);  // tid 0: the caller
int ioTaskStdGet(TASK_ID tid, int stdFd);
// The default path: names that start with no device name are taken relative to it. It must start
// with a device name. ioDefPathGet fills a buffer of MAX_FILENAME_LENGTH bytes.
STATUS ioDefPathSet(const char *path);
void ioDefPathGet(char *path);
