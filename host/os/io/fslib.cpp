// File-system calls over the I/O system: each opens what it works on and sends the driver its
// request, as the target's file-system library does.
#include "host/os/io/fslib.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"

namespace {

// The device and the rest of a name; a name that starts with no device name is taken relative to
// the default path, as open does.
DEV_HDR *splitName(const char *name, std::string &full, const char **rest) {
    // On failure errno holds the cause and rest is left unset, so a caller may read it only after
    // a non-null result.
    if (name == nullptr || name[0] == 0) {
        errno = ENOENT;
        return nullptr;
    }
    const char *r = nullptr;
    DEV_HDR *dev = iosDevFind(name, &r);
    // A rest that still equals the start of the name means that no device name was taken off the
    // front; such a name goes on to the default path.
    if (dev != nullptr && r != name) {
        *rest = r;
        return dev;
    }
    char def[vx::MAX_FILENAME_LENGTH];
    ioDefPathGet(def);
    if (def[0] == 0) {
        errno = ENODEV;
        return nullptr;
    }
    DEV_HDR *defDev = iosDevFind(def, &r);
    if (defDev == nullptr || r == def) {
        errno = ENODEV;
        return nullptr;
    }
    // A leading slash keeps only the default device and drops its directory. With a default of
    // "DEV1:/a", the name "/b" becomes "DEV1:/b", while "b" becomes "DEV1:/a/b".
    if (name[0] == '/') {
        full = std::string(defDev->name) + name;
    } else {
        full = def;
        if (full.back() != '/' && full.back() != ':') full.push_back('/');
        full += name;
    }
    // A length equal to the limit is refused too, since the terminating null needs a place.
    if (full.size() >= static_cast<size_t>(vx::MAX_FILENAME_LENGTH)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // Looked up again on the joined name, so that the rest includes the default directory. The
    // caller's string must stay alive and unchanged as long as the rest is used.
    dev = iosDevFind(full.c_str(), &r);
    if (dev == nullptr) {
        errno = ENODEV;
        return nullptr;
    }
    *rest = r;
    return dev;
}

// Sends a path request (mkdir, rmdir) to the device's driver through its root.
int pathRequest(const char *name, int request) {
    std::string full;
    const char *rest = nullptr;
    DEV_HDR *dev = splitName(name, full, &rest);
    if (dev == nullptr) return ERROR;
    std::string path = rest;  // `full` may be the storage of rest
    // The device itself is opened, not the path: for mkdir the path does not exist yet, so it
    // travels as the argument of the request.
    int fd = vx::open(dev->name, vx::O_RDONLY, 0);
    if (fd < 0) return ERROR;
    int r = vx::ioctl(fd, request, reinterpret_cast<intptr_t>(path.c_str()));
    // Closing may change errno, so the request's own error is kept across it.
    int e = errno;
    vx::close(fd);
    errno = e;
    return r == OK ? OK : ERROR;
}

void printEntry(const char *name, const struct vx::stat *st, BOOL doLong) {
    if (!doLong) {
        vx::printf("%s\n", name);
        return;
    }
    time_t t = static_cast<time_t>(st->st_time);
    struct tm tm {};
    vx::gmtime_r(&t, &tm);
    bool dir = (st->st_mode & vx::S_IFMT_) == vx::S_IFDIR_;
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
    vx::printf("%s %10lu %04d-%02d-%02d %02d:%02d %s%s\n", dir ? "drwxrwxrwx" : "-rwxrwxrwx",
               static_cast<unsigned long>(st->st_size), tm.tm_year + 1900, tm.tm_mon + 1,
               tm.tm_mday, tm.tm_hour, tm.tm_min, name, dir ? "/" : "");
}

}  // namespace

namespace vx {

int rename(const char *oldName, const char *newName) {
    return host::standInCall([&] {
        std::string fullOld, fullNew;
        const char *restOld = nullptr, *restNew = nullptr;
        DEV_HDR *devOld = splitName(oldName, fullOld, &restOld);
        if (devOld == nullptr) return ERROR;
        DEV_HDR *devNew = splitName(newName, fullNew, &restNew);
        if (devNew == nullptr) return ERROR;
        // The request goes to a single driver, which gets the new name without its device, so both
        // names must lead to the same device.
        if (devNew != devOld) {
            errno = EXDEV;
            return ERROR;
        }
        std::string target = restNew;
        // The descriptor tells the driver which file is meant; only the new name is passed as
        // text.
        int fd = vx::open(oldName, O_RDONLY, 0);
        if (fd < 0) return ERROR;
        int r = vx::ioctl(fd, FIORENAME, reinterpret_cast<intptr_t>(target.c_str()));
        int e = errno;
        vx::close(fd);
        errno = e;
        return r == OK ? OK : ERROR;
    });
}

int mkdir(const char *name) {
    return host::standInCall([&] { return pathRequest(name, FIOMKDIR); });
}

int rmdir(const char *name) {
    return host::standInCall([&] { return pathRequest(name, FIORMDIR); });
}

int fstat(int fd, struct stat *st) {
    if (st == nullptr) {
        errno = EINVAL;
        return ERROR;
    }
    return vx::ioctl(fd, FIOFSTATGET, reinterpret_cast<intptr_t>(st)) == OK ? OK : ERROR;
}

int stat(const char *name, struct stat *st) {
    return host::standInCall([&] {
        // The status is read through a descriptor, so a name that cannot be opened for reading
        // yields ERROR with the errno of open.
        int fd = vx::open(name, O_RDONLY, 0);
        if (fd < 0) return ERROR;
        int r = fstat(fd, st);
        int e = errno;
        vx::close(fd);
        errno = e;
        return r;
    });
}

DIR *opendir(const char *name) {
    return host::standInCall([&]() -> DIR * {
        int fd = vx::open(name, O_RDONLY, 0);
        if (fd < 0) return nullptr;
        struct stat st;
        if (fstat(fd, &st) != OK || (st.st_mode & S_IFMT_) != S_IFDIR_) {
            vx::close(fd);
            // Set after the close so that it is what the caller sees; a failed status request is
            // reported the same way.
            errno = ENOTDIR;
            return nullptr;
        }
        // The zeroed block starts dd_cookie at 0, the same position rewinddir returns to. From
        // here the DIR owns the descriptor, and closedir releases both.
        auto *dir = static_cast<DIR *>(vx::calloc(1, sizeof(DIR)));
        if (dir == nullptr) {
            vx::close(fd);
            return nullptr;
        }
        dir->dd_fd = fd;
        return dir;
    });
}

dirent *readdir(DIR *dir) {
    if (dir == nullptr) {
        errno = EBADF;
        return nullptr;
    }
    int saved = errno;
    if (vx::ioctl(dir->dd_fd, FIOREADDIR, reinterpret_cast<intptr_t>(dir)) != OK) {
        // A refused request with errno 0 marks the end of the directory. The caller's earlier
        // errno is then put back, while a real error keeps the driver's value.
        if (errno == 0) errno = saved;  // the end is no error
        return nullptr;
    }
    // The entry lies inside the DIR: the next read reuses it and closedir frees it, so a caller
    // copies a name it wants to keep.
    return &dir->dd_dirent;
}

void rewinddir(DIR *dir) {
    if (dir != nullptr) dir->dd_cookie = 0;
}

int closedir(DIR *dir) {
    if (dir == nullptr) {
        errno = EBADF;
        return ERROR;
    }
    int r = vx::close(dir->dd_fd);
    // Freed even when the close fails, so the DIR must not be used again whatever the result.
    vx::free(dir);
    return r;
}

int ls(const char *name, BOOL doLong) {
    if (name == nullptr || name[0] == 0) name = ".";
    struct stat st;
    if (vx::stat(name, &st) != OK) return ERROR;
    if ((st.st_mode & S_IFMT_) != S_IFDIR_) {
        printEntry(name, &st, doLong);
        return OK;
    }
    DIR *dir = opendir(name);
    if (dir == nullptr) return ERROR;
    std::string base = name;
    // Entry names are joined directly to the base: "DEV1:" gives "DEV1:x", and "DEV1:/d" gives
    // "DEV1:/d/x".
    if (base.back() != '/' && base.back() != ':') base += '/';
    while (dirent *e = readdir(dir)) {
        struct stat est {};
        // The short form prints names only and saves opening each entry. In the long form an entry
        // whose status fails is still listed, as a plain file of size 0 dated 1970-01-01 00:00.
        if (doLong && vx::stat((base + e->d_name).c_str(), &est) != OK) est = {};
        printEntry(e->d_name, &est, doLong);
    }
    closedir(dir);
    return OK;
}

}  // namespace vx
