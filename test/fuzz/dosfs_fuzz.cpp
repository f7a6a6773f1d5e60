// A FAT volume as another host or a cut write may leave it (boot sector, FATs, directories, long
// names): mounted, every file and directory walked, stated and read, then a file written,
// renamed and deleted and a directory made, before the unmount.
#include <cstring>
#include <string>
#include <vector>

#include "host/os/io/dosfs.h"
#include "host/os/io/fslib.h"
#include "host/os/io/ramdisk.h"
#include "test/fuzz/fuzz.h"

namespace {

constexpr size_t kMinBytes = 64 * 1024;
constexpr const char *kVol = "/fz/";

void walk(const std::string &dir, int depth, int *budget) {
    vx::DIR *d = vx::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (vx::dirent *e = vx::readdir(d)) {
        if (--*budget < 0) break;
        names.emplace_back(e->d_name);
    }
    vx::closedir(d);
    for (const std::string &n : names) {
        std::string path = dir + (dir.back() == '/' ? "" : "/") + n;
        struct vx::stat st {};
        if (vx::stat(path.c_str(), &st) != 0) continue;
        if ((st.st_mode & vx::S_IFMT_) == vx::S_IFDIR_) {
            if (depth < 4) walk(path, depth + 1, budget);
            continue;
        }
        int fd = vx::open(path.c_str(), vx::O_RDONLY);
        if (fd < 0) continue;
        char buf[4096];
        for (int i = 0; i < 64 && vx::read(fd, buf, sizeof buf) > 0; ++i) {
        }
        vx::close(fd);
    }
}

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    // A RAM disk: nothing here waits on a device. Target time at its nominal rate spares the
    // clock ticks of the harness's raised scale (60,000 a second), which stop the task for each.
    static const bool idleSkipped = [] {
        qelfuzz::skipIdleTime();
        return true;
    }();
    (void)idleSkipped;
    static std::vector<char> disk;
    size_t bytes = size < kMinBytes ? kMinBytes : (size + 511) / 512 * 512;
    disk.assign(bytes, 0);
    std::memcpy(disk.data(), data, size);
    qelfuzz::ScopedQuiet quiet;
    BLK_DEV *dev = ramDevCreate(disk.data(), 512, 0, int(bytes / 512), 0);
    if (dev == nullptr) return 0;
    DOS_VOL_DESC_ID vol = dosFsDevInit(kVol, dev, nullptr);
    if (vol != nullptr) {
        int budget = 256;
        walk(kVol, 0, &budget);
        int fd = vx::open("/fz/new file with a long name.txt", vx::O_WRONLY | vx::O_CREAT, 0644);
        if (fd >= 0) {
            std::string text(3000, 'q');
            vx::write(fd, text.data(), text.size());
            vx::close(fd);
        }
        vx::rename("/fz/new file with a long name.txt", "/fz/RENAMED.TXT");
        vx::mkdir("/fz/sub dir");
        vx::remove("/fz/RENAMED.TXT");
        budget = 256;
        walk(kVol, 0, &budget);
        dosFsVolUnmount(vol);
    }
    ramDevDelete(dev);
    return 0;
}
