// The I/O system: drivers, named devices, file descriptors and standard descriptors.
//
// File descriptors 0, 1 and 2 are the standard ones: they stand for whatever the calling task's
// standard table names (or the global table when the task has set none). Real descriptors start
// at 3. The tables are guarded by one host mutex that is never held across a driver call or a
// kernel call, so a driver may block and the run token may pass without deadlock. Every entry point
// is a stand-in call: a signal that cuts a driver's pend short is delivered on the way out.
#include "host/os/io/iosys.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/os/internal/host_kernel.h"

namespace {

constexpr int kStdFds = 3;
constexpr int kBoardDrivers = 20;
constexpr int kBoardFiles = 50;
constexpr int kUnset = -1;

struct FdEntry {
    enum State { kFree, kOpening, kOpen } state = kFree;
    int drvNum = 0;
    intptr_t file = 0;
    DEV_HDR *dev = nullptr;
};

struct DrvEntry {
    bool used = false;
    IOS_DRIVER funcs{};
};

std::mutex iosLock;
bool iosReady;
std::vector<DrvEntry> drivers;
// Never destroyed: as on the target, files a task keeps open for good (the system task's crash
// file) stay open until the end, and are still reachable then.
std::vector<FdEntry> &fds = *new std::vector<FdEntry>;
DEV_HDR *devList;
DEV_HDR nullDev;
int globalStd[kStdFds] = {kUnset, kUnset, kUnset};
std::map<TASK_ID, std::array<int, kStdFds>> taskStd;
std::string defaultPath;

bool iosReadyNow();

// ---- the null device: reads end at once, writes vanish
// --------------------------------------------
intptr_t nullOpen(DEV_HDR *, const char *rest, int, int) {
    if (rest[0] != 0) {
        errno = ENOENT;
        return ERROR;
    }
    return 0;
}
intptr_t nullCreate(DEV_HDR *dev, const char *rest, int mode) {
    return nullOpen(dev, rest, 0, mode);
}
int nullClose(intptr_t) {
    return OK;
}
int nullRead(intptr_t, char *, size_t) {
    return 0;
}
int nullWrite(intptr_t, const char *, size_t n) {
    return static_cast<int>(n);
}
int nullIoctl(intptr_t, int request, intptr_t arg) {
    switch (request) {
        case FIONREAD:
        case FIONWRITE:
            *reinterpret_cast<int *>(arg) = 0;
            return OK;
        case FIOISATTY:
            return FALSE;
        case FIOFLUSH:
        case FIORFLUSH:
        case FIOWFLUSH:
        case FIOSYNC:
            return OK;
        default:
            errno = ENOTSUP;
            return ERROR;
    }
}
constexpr IOS_DRIVER nullDriver = {
    .create = nullCreate,
    .remove = nullptr,
    .open = nullOpen,
    .close = nullClose,
    .read = nullRead,
    .write = nullWrite,
    .ioctl = nullIoctl,
};

// Longest device name that is a prefix of `name`; lock held.
DEV_HDR *findLocked(const char *name, const char **rest) {
    DEV_HDR *best = nullptr;
    size_t bestLen = 0;
    for (DEV_HDR *d = devList; d != nullptr; d = d->next) {
        size_t len = std::strlen(d->name);
        if (len > bestLen && std::strncmp(d->name, name, len) == 0) {
            best = d;
            bestLen = len;
        }
    }
    if (best != nullptr && rest != nullptr) *rest = name + bestLen;
    return best;
}

// The device and the rest of the name for a path: a name that starts with no device name is taken
// relative to the default path. `full` keeps the joined text alive for the caller.
DEV_HDR *resolve(const char *name, std::string &full, const char **rest) {
    if (name == nullptr || name[0] == 0) {
        errno = ENOENT;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(iosLock);
    if (!iosReady) {
        errno = ENXIO;
        return nullptr;
    }
    DEV_HDR *dev = findLocked(name, rest);
    if (dev != nullptr) return dev;
    if (!defaultPath.empty()) {
        // A relative name joins the default path; an absolute one goes to its device.
        DEV_HDR *defDev = findLocked(defaultPath.c_str(), nullptr);
        if (defDev == nullptr) {
            errno = ENODEV;
            return nullptr;
        }
        if (name[0] == '/') {
            full = std::string(defDev->name) + name;
        } else {
            full = defaultPath;
            if (full.back() != '/' && full.back() != ':') full.push_back('/');
            full += name;
        }
        if (full.size() < static_cast<size_t>(vx::MAX_FILENAME_LENGTH))
            dev = findLocked(full.c_str(), rest);
    }
    if (dev == nullptr) errno = ENODEV;
    return dev;
}

// The real descriptor behind `fd` (a standard descriptor goes through the caller's table).
int realFd(int fd) {
    if (fd >= 0 && fd < kStdFds) fd = ioTaskStdGet(0, fd);
    return fd;
}

// The driver entry and file of an open descriptor.
bool lookup(int fd, IOS_DRIVER &drv, intptr_t &file) {
    fd = realFd(fd);
    std::lock_guard<std::mutex> g(iosLock);
    size_t index = static_cast<size_t>(fd - kStdFds);
    if (fd < kStdFds || index >= fds.size() || fds[index].state != FdEntry::kOpen) {
        errno = EBADF;
        return false;
    }
    drv = drivers[static_cast<size_t>(fds[index].drvNum)].funcs;
    file = fds[index].file;
    return true;
}

int fdAlloc(DEV_HDR *dev) {
    std::lock_guard<std::mutex> g(iosLock);
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].state == FdEntry::kFree) {
            fds[i].state = FdEntry::kOpening;
            fds[i].dev = dev;
            fds[i].drvNum = dev->drvNum;
            return static_cast<int>(i) + kStdFds;
        }
    }
    errno = EMFILE;
    return ERROR;
}

void fdSet(int fd, intptr_t file) {
    std::lock_guard<std::mutex> g(iosLock);
    FdEntry &e = fds[static_cast<size_t>(fd - kStdFds)];
    if (file == ERROR) {
        e = FdEntry{};
    } else {
        e.file = file;
        e.state = FdEntry::kOpen;
    }
}

int openWith(const char *name, int flags, int mode, bool create) {
    std::string full;
    const char *rest = nullptr;
    DEV_HDR *dev = resolve(name, full, &rest);
    if (dev == nullptr) return ERROR;
    IOS_DRIVER drv;
    {
        std::lock_guard<std::mutex> g(iosLock);
        drv = drivers[static_cast<size_t>(dev->drvNum)].funcs;
    }
    if ((create ? drv.create == nullptr : drv.open == nullptr)) {
        errno = ENOTSUP;
        return ERROR;
    }
    int fd = fdAlloc(dev);
    if (fd == ERROR) return ERROR;
    intptr_t file = ERROR;
    try {
        file = create ? drv.create(dev, rest, mode) : drv.open(dev, rest, flags, mode);
    } catch (...) {  // the task is being deleted
        fdSet(fd, ERROR);
        throw;
    }
    fdSet(fd, file);
    return file == ERROR ? ERROR : fd;
}

void forgetTask(TASK_ID tid) {
    std::lock_guard<std::mutex> g(iosLock);
    taskStd.erase(tid);
}

int closeFd(int fd) {
    fd = realFd(fd);
    IOS_DRIVER drv;
    intptr_t file;
    if (!lookup(fd, drv, file)) return ERROR;
    {
        std::lock_guard<std::mutex> g(iosLock);
        fds[static_cast<size_t>(fd - kStdFds)] = FdEntry{};
    }
    return drv.close != nullptr ? drv.close(file) : OK;
}

template <class Fn, class... Args>
int callDriver(int fd, Fn IOS_DRIVER::*slot, Args... args) {
    IOS_DRIVER drv;
    intptr_t file;
    if (!lookup(fd, drv, file)) return ERROR;
    if (drv.*slot == nullptr) {
        errno = ENOTSUP;
        return ERROR;
    }
    return (drv.*slot)(file, args...);
}

int removeName(const char *name) {
    std::string full;
    const char *rest = nullptr;
    DEV_HDR *dev = resolve(name, full, &rest);
    if (dev == nullptr) return ERROR;
    IOS_DRIVER drv;
    {
        std::lock_guard<std::mutex> g(iosLock);
        drv = drivers[static_cast<size_t>(dev->drvNum)].funcs;
    }
    if (drv.remove == nullptr) {
        errno = ENOTSUP;
        return ERROR;
    }
    return drv.remove(dev, rest);
}

bool iosReadyNow() {
    std::lock_guard<std::mutex> g(iosLock);
    return iosReady;
}

// Sets up the tables; lock held.
void initLocked(int maxDrivers, int maxFiles) {
    drivers.assign(static_cast<size_t>(maxDrivers), DrvEntry{});
    fds.assign(static_cast<size_t>(maxFiles), FdEntry{});
    drivers[0].used = true;
    drivers[0].funcs = nullDriver;
    iosReady = true;
}

}  // namespace

STATUS iosInit(int maxDrivers, int maxFiles, const char *nullDevName) {
    if (maxDrivers < 1 || maxFiles < 1 || nullDevName == nullptr) {
        errno = EINVAL;
        return ERROR;
    }
    {
        std::lock_guard<std::mutex> g(iosLock);
        if (iosReady) return OK;  // one I/O system per image
        initLocked(maxDrivers, maxFiles);
    }
    taskDeleteHookAdd(forgetTask);
    return iosDevAdd(&nullDev, nullDevName, 0);
}

int iosDrvInstall(const IOS_DRIVER *driver) {
    if (driver == nullptr) {
        errno = EINVAL;
        return ERROR;
    }
    // A driver installed before the start-up's iosInit (test programs do this) gets the I/O system
    // of this board's image: 20 drivers, 50 files and "/null".
    if (!iosReadyNow()) iosInit(kBoardDrivers, kBoardFiles, "/null");
    std::lock_guard<std::mutex> g(iosLock);
    for (size_t i = 0; i < drivers.size(); ++i) {
        if (!drivers[i].used) {
            drivers[i].used = true;
            drivers[i].funcs = *driver;
            return static_cast<int>(i);
        }
    }
    errno = iosReady ? ENOSPC : ENXIO;
    return ERROR;
}

STATUS iosDevAdd(DEV_HDR *dev, const char *name, int drvNum) {
    if (dev == nullptr || name == nullptr || name[0] == 0 ||
        std::strlen(name) >= sizeof dev->name) {
        errno = EINVAL;
        return ERROR;
    }
    std::lock_guard<std::mutex> g(iosLock);
    if (drvNum < 0 || static_cast<size_t>(drvNum) >= drivers.size() ||
        !drivers[static_cast<size_t>(drvNum)].used) {
        errno = ENXIO;
        return ERROR;
    }
    for (DEV_HDR *d = devList; d != nullptr; d = d->next) {
        if (d == dev || std::strcmp(d->name, name) == 0) {
            errno = EEXIST;
            return ERROR;
        }
    }
    std::strcpy(dev->name, name);
    dev->drvNum = drvNum;
    dev->next = devList;
    devList = dev;
    return OK;
}

void iosDevDelete(DEV_HDR *dev) {
    std::lock_guard<std::mutex> g(iosLock);
    for (DEV_HDR **p = &devList; *p != nullptr; p = &(*p)->next) {
        if (*p == dev) {
            *p = dev->next;
            dev->next = nullptr;
            return;
        }
    }
}

DEV_HDR *iosDevFind(const char *name, const char **rest) {
    if (name == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(iosLock);
    DEV_HDR *dev = findLocked(name, rest);
    if (dev == nullptr && !defaultPath.empty()) {
        // As on the target: no device by that name means the default path's device, whole name.
        dev = findLocked(defaultPath.c_str(), nullptr);
        if (dev != nullptr && rest != nullptr) *rest = name;
    }
    return dev;
}

int iosFdNew(DEV_HDR *dev, intptr_t file) {
    if (dev == nullptr || file == ERROR) {
        errno = EINVAL;
        return ERROR;
    }
    {
        std::lock_guard<std::mutex> g(iosLock);
        if (!iosReady || dev->drvNum < 0 || static_cast<size_t>(dev->drvNum) >= drivers.size() ||
            !drivers[static_cast<size_t>(dev->drvNum)].used) {
            errno = ENXIO;
            return ERROR;
        }
    }
    int fd = fdAlloc(dev);
    if (fd != ERROR) fdSet(fd, file);
    return fd;
}

int iosDevShow(char *buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    std::string text;
    {
        std::lock_guard<std::mutex> g(iosLock);
        std::vector<const DEV_HDR *> order;
        for (const DEV_HDR *d = devList; d != nullptr; d = d->next) order.push_back(d);
        for (auto it = order.rbegin(); it != order.rend(); ++it) {  // in the order added
            text += (*it)->name;
            text += '\n';
        }
    }
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

void ioGlobalStdSet(int stdFd, int newFd) {
    if (stdFd < 0 || stdFd >= kStdFds) return;
    std::lock_guard<std::mutex> g(iosLock);
    globalStd[stdFd] = newFd;
}

int ioGlobalStdGet(int stdFd) {
    if (stdFd < 0 || stdFd >= kStdFds) return ERROR;
    std::lock_guard<std::mutex> g(iosLock);
    return globalStd[stdFd];
}

void ioTaskStdSet(TASK_ID tid, int stdFd, int newFd) {
    if (stdFd < 0 || stdFd >= kStdFds) return;
    if (tid == 0) tid = taskIdSelf();
    std::lock_guard<std::mutex> g(iosLock);
    auto it = taskStd.try_emplace(tid, std::array<int, kStdFds>{kUnset, kUnset, kUnset}).first;
    it->second[static_cast<size_t>(stdFd)] = newFd;
}

int ioTaskStdGet(TASK_ID tid, int stdFd) {
    if (stdFd < 0 || stdFd >= kStdFds) return ERROR;
    if (tid == 0) tid = taskIdSelf();
    std::lock_guard<std::mutex> g(iosLock);
    auto it = taskStd.find(tid);
    if (it != taskStd.end() && it->second[static_cast<size_t>(stdFd)] != kUnset)
        return it->second[static_cast<size_t>(stdFd)];
    return globalStd[stdFd];  // a task that set none uses the global ones
}

STATUS ioDefPathSet(const char *path) {
    if (path == nullptr || std::strlen(path) >= static_cast<size_t>(vx::MAX_FILENAME_LENGTH)) {
        errno = EINVAL;
        return ERROR;
    }
    std::lock_guard<std::mutex> g(iosLock);
    if (findLocked(path, nullptr) == nullptr) {
        errno = ENODEV;  // the default path must name one of our devices
        return ERROR;
    }
    defaultPath = path;
    return OK;
}

void ioDefPathGet(char *path) {
    if (path == nullptr) return;
    std::lock_guard<std::mutex> g(iosLock);
    std::strcpy(path, defaultPath.c_str());
}

namespace vx {

int open(const char *name, int flags, int mode) {
    return host::standInCall([&] { return openWith(name, flags, mode, false); });
}

int creat(const char *name, int mode) {
    return host::standInCall([&] { return openWith(name, O_RDWR | O_CREAT, mode, true); });
}

int close(int fd) {
    return host::standInCall([&] { return closeFd(fd); });
}

int read(int fd, char *buf, size_t n) {
    return host::standInCall([&] { return callDriver(fd, &IOS_DRIVER::read, buf, n); });
}

int write(int fd, const char *buf, size_t n) {
    return host::standInCall([&] { return callDriver(fd, &IOS_DRIVER::write, buf, n); });
}

int ioctl(int fd, int request, intptr_t arg) {
    return host::standInCall([&] { return callDriver(fd, &IOS_DRIVER::ioctl, request, arg); });
}

int remove(const char *name) {
    return host::standInCall([&] { return removeName(name); });
}

int isatty(int fd) {
    return host::standInCall([&] {
        return callDriver(fd, &IOS_DRIVER::ioctl, FIOISATTY, intptr_t{0}) == TRUE ? TRUE : FALSE;
    });
}

}  // namespace vx
