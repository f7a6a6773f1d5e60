// The board folder: the board's non-volatile parts (flash, EEPROMs, NVRAM) as files of their exact
// device size, mapped shared so that every write is in the file at once and a killed qelsim is a
// power cut. A missing file is a factory-fresh part.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "host/board/board.h"

namespace board {
namespace {

struct Mapped {
    uint8_t *data;
    size_t size;
};

std::mutex folderLock;
std::string folderPath;
std::map<std::string, Mapped> mapped;  // by path
bool partFailed = false;               // a part's file could not be made or mapped

void complain(const std::string &what) {
    std::fprintf(stderr, "qelsim: %s\n", what.c_str());
}

// A part's file name: one plain name inside the folder, never a path that leaves it.
bool validName(const std::string &name) {
    if (name.empty() || name == "." || name == ".." || name[0] == '.') return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Writes a new file of `size` bytes (`contents`, or `fill` without them) under a temporary name and
// renames it into place, so that a power cut while the file is made leaves no part of the wrong
// size or contents.
bool createFilled(const std::string &path, size_t size, uint8_t fill, const uint8_t *contents) {
    std::string tmp = folderPath + "/.new-" + std::filesystem::path(path).filename().string();
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<uint8_t> block(64 * 1024, fill);
    size_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        size_t n = std::min(block.size(), size - done);
        ssize_t w = ::write(fd, contents ? contents + done : block.data(), n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            done += size_t(w);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
    }
    return ok;
}

uint8_t *mapPart(const std::string &name, size_t size, uint8_t fill, const uint8_t *contents,
                 bool *created);
uint8_t *mapPartLocked(const std::string &name, size_t size, uint8_t fill, const uint8_t *contents,
                       bool *created);

}  // namespace

namespace {

// The board folder's lock for the life of the process: an exclusive flock on ".lock", whose file
// names the holder's process id. The descriptor is kept open across the restart's exec (same
// process id), so that the lock is held throughout; the restarted image finds its own id there.
bool lockFolder(const std::string &path) {
    std::string lockPath = path + "/.lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        complain("cannot use board folder " + path + ": " + std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::string pid = std::to_string(::getpid()) + "\n";
        bool ok = ::ftruncate(fd, 0) == 0 &&
                  ::pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
        if (!ok) complain("board folder " + path + ": cannot write its lock file");
        return true;  // fd stays open (and inherited by the restart): the lock lasts
    }
    int e = errno;
    char text[32] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    long holder = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (e == EWOULDBLOCK && holder == long(::getpid())) return true;  // ours, from before a restart
    if (e != EWOULDBLOCK) {
        complain("cannot lock board folder " + path + ": " + std::strerror(e));
        return false;
    }
    std::fprintf(stderr, "board folder %s is in use by process %ld\n", path.c_str(), holder);
    return false;
}

}  // namespace

bool setFolder(const std::string &path) {
    std::lock_guard<std::mutex> g(folderLock);
    std::error_code ec;
    // A new folder is the owner's only: the configuration record holds the users' passwords.
    bool made = std::filesystem::create_directories(path, ec);
    if (ec || !std::filesystem::is_directory(path, ec)) {
        complain("cannot use board folder " + path + ": " +
                 (ec ? ec.message() : std::string("not a directory")));
        return false;
    }
    if (made) ::chmod(path.c_str(), 0700);
    if (!lockFolder(path)) return false;
    folderPath = path;
    return true;
}

const std::string &folder() {
    return folderPath;
}

bool folderPartFailed() {
    std::lock_guard<std::mutex> g(folderLock);
    return partFailed;
}

uint8_t *mapFile(const std::string &name, size_t size, uint8_t fill, bool *created) {
    return mapPart(name, size, fill, nullptr, created);
}

uint8_t *mapFile(const std::string &name, const std::vector<uint8_t> &factory, bool *created) {
    return mapPart(name, factory.size(), 0xFF, factory.data(), created);
}

namespace {

uint8_t *mapPart(const std::string &name, size_t size, uint8_t fill, const uint8_t *contents,
                 bool *created) {
    std::lock_guard<std::mutex> g(folderLock);
    uint8_t *data = mapPartLocked(name, size, fill, contents, created);
    if (data == nullptr) partFailed = true;
    return data;
}

uint8_t *mapPartLocked(const std::string &name, size_t size, uint8_t fill, const uint8_t *contents,
                       bool *created) {
    if (created) *created = false;
    if (folderPath.empty() || !validName(name) || size == 0) {
        complain("board file \"" + name + "\": no board folder or bad name");
        return nullptr;
    }
    std::string path = folderPath + "/" + name;
    if (auto it = mapped.find(path); it != mapped.end()) {
        if (it->second.size == size) return it->second.data;
        complain("board file " + path + " is already mapped with another size");
        return nullptr;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        st.st_mode = S_IFREG | 0600;
        if (errno != ENOENT || !createFilled(path, size, fill, contents)) {
            complain("cannot create board file " + path + ": " + std::strerror(errno));
            return nullptr;
        }
        if (created) *created = true;
    } else if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) != uint64_t(size)) {
        // Another size is another part (or a damaged board): never resize it and lose contents.
        complain("board file " + path + " is not a file of " + std::to_string(size) + " bytes");
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        complain("cannot open board file " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);  // owner-only
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        complain("cannot map board file " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    mapped[path] = {static_cast<uint8_t *>(p), size};
    return static_cast<uint8_t *>(p);
}

}  // namespace

}  // namespace board
