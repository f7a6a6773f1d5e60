// The flash volume and the boot-image writer of the abstraction layer.
#include "sal/appl/flash.h"

#include <cstring>

#include "bsp/flashDrv.h"
#include "bsp/flashFsLib.h"
#include "bsp/srecLoad.h"
#include "host/os/clib.h"
#include "host/os/io/dosfs.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"

namespace {

constexpr int kBootImageBytes = 0x80000;

bool endsWith(const char *name, size_t len, const char *tail) {
    return std::strcmp(name + len - 4, tail) == 0;
}

// The image in `buf` against the boot area as the chip holds it now.
bool bootAreaMatches(const char *buf, int firstSector) {
    int S = flashDevSectorSize;
    char *sector = static_cast<char *>(vx::malloc(size_t(S)));
    if (sector == nullptr) return false;
    bool same = true;
    for (int done = 0, s = firstSector; same && done < kBootImageBytes; done += S, ++s) {
        int n = kBootImageBytes - done < S ? kBootImageBytes - done : S;
        same =
            flashBlkRead(s, sector, 0, n) == 0 && std::memcmp(sector, buf + done, size_t(n)) == 0;
    }
    vx::free(sector);
    return same;
}

// Loads the file into `buf`; the number of bytes loaded, or -1 with the reason printed.
int loadImage(const char *file, vx::FILE *fp, char *buf, bool hex) {
    if (hex) {
        uint32_t entry = 0;
        int n = srecLoad(fp, buf, kBootImageBytes, &entry);
        if (n < 0) {
            printk("\nflashBoot: failed reading S-record file %s: %s\n", file, srecErrmsg(n));
            return -1;
        }
        // A file without data would leave the boot area all zeros.
        if (n == 0) {
            printk("\nflashBoot: no data in S-record file %s\n", file);
            return -1;
        }
        return n;
    }
    size_t n = vx::fread(buf, 1, kBootImageBytes, fp);
    if (n < size_t(kBootImageBytes)) {
        printk("\nflashBoot: failed reading 512 kB from binary file %s\n", file);
        return -1;
    }
    // A longer file is not a boot image of this board: refuse it before anything is erased.
    char extra;
    if (vx::fread(&extra, 1, 1, fp) != 0) {
        printk("\nflashBoot: binary file %s is longer than 512 kB\n", file);
        return -1;
    }
    return int(n);
}

}  // namespace

int sal_flash_init(int format) {
    if (format == 0) return 0;
    DOS_VOL_DESC_ID vol = dosFsMkfs("flash:", &flashBlkDev);
    if (vol == nullptr) return -1;
    flashDosVolDesc = vol;
    sal_flash_sync();
    return 0;
}

int sal_flash_boot(const char *file) {
    size_t len = file ? std::strlen(file) : 0;
    if (len <= 3 || (!endsWith(file, len, ".img") && !endsWith(file, len, ".hex"))) {
        printk("flashBoot: Illegal file %s, must end in .img or .hex\n", file ? file : "");
        return -1;
    }
    bool hex = endsWith(file, len, ".hex");
    if (flashDrvLibInit() != 0) {
        printk("flashBoot: Boot flash not found (jumpered right?)\n");
        return -1;
    }
    int S = flashDevSectorSize;
    int first = flash_boot_start / S;
    int sectors = (flashBootSize + S - 1) / S;
    char *buf = static_cast<char *>(vx::malloc(kBootImageBytes));
    if (buf == nullptr) {
        printk("flashBoot: out of memory\n");
        return -1;
    }
    int rc = -1;
    vx::printf("Loading %s ... ", file);
    vx::FILE *fp = sal_fopen(file, "r");
    if (fp == nullptr) {
        printk("\nflashBoot: could not open file %s\n", file);
        vx::free(buf);
        return -1;
    }
    int n = loadImage(file, fp, buf, hex);
    if (n >= 0 && sectors * S < kBootImageBytes) {
        // The image would run on past the boot area into sectors that are not erased.
        printk("\nflashBoot: boot area of %d bytes cannot hold 512 kB\n", flashBootSize);
        n = -1;
    }
    if (n >= 0) {
        printk("%d\nErasing boot area ...", n);
        // The last sector first: it ends in the boot image's trailer, which must not outlive
        // the image it describes when the power goes during the erase.
        bool erased = true;
        for (int s = first + sectors - 1; erased && s >= first; --s) {
            erased = flashEraseBank(s, 1) == 0;
            if (erased) printk(".");
        }
        if (!erased) {
            printk("\nflashBoot: failed erasing -- PROM DESTROYED\n");
        } else {
            printk("done\nWriting boot data ...");
            if (flashBlkWrite(first, buf, 0, kBootImageBytes) != 0)
                printk("\nflashBoot: failed writing -- PROM DESTROYED\n");
            else if (!bootAreaMatches(buf, first))
                printk("\nflashBoot: failed verifying -- PROM DESTROYED\n");
            else {
                printk("\nDone\n");
                rc = 0;
            }
        }
    }
    sal_fclose(fp);
    vx::free(buf);
    return rc;
}
