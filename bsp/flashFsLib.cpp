// The flash file system "flash:" over the sector cache (see flashFsLib.h).
#include "bsp/flashFsLib.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bsp/flashDrv.h"
#include "bsp/sysLib.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "sal/shared/bitop.h"

int flash_boot_start = 0x1C00000;
int flash_nvram_start = 0x1C90000;
int flashBootSize = 0x80000;
int flashFsSectorStart = 0;
int flashFsSize = 0;
int flashDosFormat = 0;
DOS_VOL_DESC_ID flashDosVolDesc = nullptr;
int flashFsVerbose = 0;
BLK_DEV flashBlkDev;

namespace {

constexpr int kBlockSize = 512;
constexpr int kSearchBytes = 0x100000;  // the partition search covers 1 MB of the boot region
constexpr int kTableStep = 0x8000;      // tables lie at 32 KB boundaries
constexpr int kTableWords = 68;
constexpr int kTableEntries = 8;
constexpr int kEntrySize = 32;
constexpr int kEntryName = 16;
constexpr uint32_t kTableMagic = 0x5054424C;    // "PTBL"
constexpr uint32_t kTableSwapped = 0x4C425450;  // the same table with every word byte-reversed
constexpr const char *kFsNames[] = {"vxworks", "fatfs", "dosfs"};

// Layout of the A0 revision of the SoC and of the others.
constexpr int kA0BootStart = 0x1C00000;
constexpr int kA0NvramStart = 0x1C90000;
constexpr int kBootStart = 0;
constexpr int kNvramStart = 0x90000;
constexpr int kDefaultBootSize = 0x80000;

// Runs `match` on the table at every 32 KB boundary of the 1 MB search range; the first table
// that matches ends the search. Returns the flash byte offset of that table, or -1.
template <class Match>
int searchTables(Match match) {
    int S = flashGetSectorSize();
    if (S <= 0) return -1;
    char *buf = static_cast<char *>(vx::malloc(size_t(S)));
    if (buf == nullptr) {
        vx::printf("flashFindBootPartition(): malloc() failed\n");
        return -1;
    }
    int first = flash_boot_start / S;
    int found = -1;
    for (int sec = first; sec < first + kSearchBytes / S && found < 0; ++sec) {
        if (flashBlkRead(sec, buf, 0, S) != 0) {
            vx::printf("flashFindBootPartition(): flashBlkRead() failed\n");
            break;
        }
        for (int off = 0; off + kTableWords * 4 <= S && found < 0; off += kTableStep)
            if (match(buf + off)) found = sec * S + off;
    }
    vx::free(buf);
    return found;
}

// The boot region in whole sectors, rounded up. A partition table may give any 32-bit size: the
// rounding is taken in 64 bits.
int bootRegionSectors(int S) {
    return int((int64_t(flashBootSize) + S - 1) / S);
}

// A 64-bit size held in an int, saturated at its limits.
int saturatedInt(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int(v);
}

// The file system's region when no partition names one: sectors 128 up to the sector before the
// last (whose end holds the CPLD registers), less the boot region and the NVRAM sector where the
// block mapping skips them.
int defaultFsSize() {
    int S = flashDevSectorSize;
    int first = FLASH_FS_DEFAULT_FIRST_SECTOR;
    int end = flashSectorCount - 1;
    int n = end - first;
    int bootFirst = flash_boot_start / S;
    int bootSectors = bootRegionSectors(S);
    int nv = flash_nvram_start / S;
    if (bootFirst >= first && bootFirst < end)
        n -= bootSectors < end - bootFirst ? bootSectors : end - bootFirst;
    if (nv >= first && nv < end && !(nv >= bootFirst && nv < bootFirst + bootSectors)) n -= 1;
    return n > 0 ? saturatedInt(int64_t(n) * S) : 0;
}

// The flash sector of the file system's `n`th sector: the boot region and the NVRAM sector are
// stepped over when the region starts at or before them (a region starting right at the boot
// sector must not write over the boot image).
int physSector(int n) {
    int S = flashDevSectorSize;
    int sec = n + flashFsSectorStart;
    int bootSector = flash_boot_start / S;
    if (flashFsSectorStart <= bootSector && sec >= bootSector) sec += bootRegionSectors(S);
    int nvSector = flash_nvram_start / S;
    if (flashFsSectorStart <= nvSector && sec >= nvSector) sec += 1;
    return sec;
}

// The spare: the region's last two sectors (copy, then mark) on a volume made with it. Older
// volumes fill the whole region and have none; regions under kSpareMinSectors keep every sector.
constexpr int kSpareSectors = 2;
constexpr int kSpareMinSectors = 8;
flashSpareArea fsSpare = {-1, -1, nullptr};
int volumeBlocks = 0;  // blocks dosFs may use: the region less the spare when there is one

int coversFsSector(int sector) {
    for (int n = 0; n < volumeBlocks / (flashDevSectorSize / kBlockSize); ++n)
        if (physSector(n) == sector) return 1;
    return 0;
}

// Total sectors of the FAT volume whose boot sector is `b`, or 0 when there is none.
uint32_t volumeTotal(const uint8_t *b) {
    if (b[510] != 0x55 || b[511] != 0xAA || (b[11] | b[12] << 8) != kBlockSize) return 0;
    uint32_t total = uint32_t(b[19] | b[20] << 8);
    return total != 0 ? total : uint32_t(b[32] | b[33] << 8 | b[34] << 16 | uint32_t(b[35]) << 24);
}

// Sets up the spare for the region and returns the blocks the volume may use. With the mark
// sector's header the spare is attached (and a rewrite a cut interrupted is finished); without
// it, a volume that fills the region is mounted as before, and anything else (no volume, or
// one that leaves the spare sectors free) gets a fresh mark sector.
int spareSetUp() {
    int S = flashDevSectorSize;
    int region = flashFsSize / S;
    flashSpareDetach();
    volumeBlocks = flashFsSize / kBlockSize;
    if (region < kSpareMinSectors) return volumeBlocks;
    int kept = region - kSpareSectors;
    fsSpare = {physSector(kept), physSector(kept + 1), coversFsSector};
    volumeBlocks = kept * (S / kBlockSize);
    int rc = flashSpareAttach(&fsSpare, 0);
    if (rc == 1) {
        uint8_t boot[kBlockSize];
        if (flashBlkRead(physSector(0), reinterpret_cast<char *>(boot), 0, kBlockSize) != 0)
            rc = -1;
        else if (volumeTotal(boot) > uint32_t(volumeBlocks))
            rc = 1;  // a volume made without the spare
        else
            rc = flashSpareAttach(&fsSpare, 1);
    }
    if (rc < 0) vx::printf("flashFsLibInit(): spare sectors failed\n");
    if (rc != 0) {
        flashSpareDetach();
        volumeBlocks = flashFsSize / kBlockSize;
    }
    return volumeBlocks;
}

// A block of the volume mapped as flashFsGetPhys does; the spare's blocks are not the volume's.
int mapBlock(int block, int *sector, int *offset) {
    if (block >= volumeBlocks) return -1;
    return flashFsGetPhys(block, sector, offset);
}

}  // namespace

int flashFsCheckPtable(void *table, const char *name, int *size, int *offset) {
    auto *t = static_cast<uint8_t *>(table);
    uint32_t magic = _shr_get_be32(t);
    if (magic != kTableMagic && magic != kTableSwapped) return -1;
    uint32_t x = 0;
    for (int i = 0; i < kTableWords; ++i) x ^= _shr_get_be32(t + 4 * i);
    if (x != 0) return -1;
    if (magic == kTableSwapped) {
        for (int i = 0; i < kTableWords; ++i) {
            uint8_t *w = t + 4 * i;
            uint8_t b0 = w[0], b1 = w[1];
            w[0] = w[3];
            w[1] = w[2];
            w[2] = b1;
            w[3] = b0;
        }
    }
    for (int i = 0; i < kTableEntries; ++i) {
        const uint8_t *e = t + 16 + kEntrySize * i;
        uint32_t len = _shr_get_be32(e + 20);
        if (len == 0) break;
        if (std::strncmp(reinterpret_cast<const char *>(e), name, kEntryName) == 0) {
            *offset = int(_shr_get_be32(e + 16));
            *size = int(len);
            return 0;
        }
    }
    return -1;
}

int flashFsFindBootPartition(int *size, int *offset) {
    int at =
        searchTables([&](char *t) { return flashFsCheckPtable(t, "boot", size, offset) == 0; });
    if (at < 0) return -1;
    vx::printf(
        "Found flash boot partition table at offset 0x%08x Size 0x%08x flash offset "
        "0x%08x\n",
        unsigned(at), unsigned(*size), unsigned(*offset));
    return 0;
}

int flashFsFindVxworksPartition(int *size, int *offset) {
    int at = searchTables([&](char *t) {
        for (const char *name : kFsNames)
            if (flashFsCheckPtable(t, name, size, offset) == 0) return true;
        return false;
    });
    if (at < 0) return -1;
    vx::printf(
        "Found flash vxworks filesystem partition at offset 0x%08x  Partiion size : "
        "0x%08x Partition offset : 0x%08x\n",
        unsigned(at), unsigned(*size), unsigned(*offset));
    return 0;
}

int flashFsLibInit() {
    if (sysIsFlashProm() || flashDosVolDesc != nullptr) return 0;
    if (flashDrvLibInit() != 0) {
        vx::printf("flashFsLibInit(): flashDrvLibInit() failed\n");
        return -1;
    }
    int S = flashDevSectorSize;
    int rev = sysGetSocRevId();
    vx::printf("Rev id is : %d\n", rev);
    if (rev == 1 && ((sysGetSocDevId() >> 4) & 0xF) == 1) {
        vx::printf("rorori A0 \n");
        flash_boot_start = kA0BootStart;
        flash_nvram_start = kA0NvramStart;
    } else {
        flash_boot_start = kBootStart;
        flash_nvram_start = kNvramStart;
    }
    flashBootSize = kDefaultBootSize;
    flashFsSectorStart = FLASH_FS_DEFAULT_FIRST_SECTOR;
    flashFsSize = defaultFsSize();

    int size = 0, offset = 0;
    if (flashFsFindBootPartition(&size, &offset) == 0) {
        flashBootSize = size;
        flashFsSize = defaultFsSize();
        if (flashFsVerbose >= 1) vx::printf("Flash boot partition size = %d KB\n", size / 1024);
    }
    if (flashFsFindVxworksPartition(&size, &offset) == 0) {
        // A table's offset and size are any 32-bit values: the sums are taken in 64 bits.
        const int64_t at = offset, found = size;
        int64_t fsSize = found;
        if (at <= flash_boot_start && at + found >= int64_t(flash_boot_start) + flashBootSize)
            fsSize -= flashBootSize;
        int64_t nvEnd = (int64_t(flash_nvram_start) / S + 1) * S;
        if (at < flash_nvram_start && at + found >= nvEnd) fsSize -= S;
        size = saturatedInt(fsSize);
        flashFsSize = size;
        flashFsSectorStart = offset / S;
        if (flashFsVerbose >= 1)
            vx::printf("Flash filesystem partition size = %d KB\n", size / 1024);
    }
    vx::printf("FileSystem size %d KB\n", flashFsSize / 1024);

    int blocks = spareSetUp();
    flashBlkDev = {};
    flashBlkDev.bd_blkRd = flashFsBlkRead;
    flashBlkDev.bd_blkWrt = flashFsBlkWrite;
    flashBlkDev.bd_ioctl = flashFsIoctl;
    flashBlkDev.bd_reset = nullptr;
    flashBlkDev.bd_statusChk = nullptr;
    flashBlkDev.bd_removable = FALSE;
    flashBlkDev.bd_nBlocks = uint32_t(blocks);
    flashBlkDev.bd_bytesPerBlk = kBlockSize;
    flashBlkDev.bd_blksPerTrack = 1;
    flashBlkDev.bd_nHeads = 1;
    flashBlkDev.bd_retry = 1;
    flashBlkDev.bd_mode = vx::O_RDWR;
    flashBlkDev.bd_readyChanged = FALSE;
    if (flashFsVerbose >= 1) vx::printf("flashFsLibInit: Initializing\n");

    if (flashDosFormat == 0) flashDosVolDesc = dosFsDevInit("flash:", &flashBlkDev, nullptr);
    if (flashDosVolDesc == nullptr) {
        if (flashFsVerbose >= 1) vx::printf("\nflashFsLibInit: first time initialization...\n");
        if (dosFsMkfsOptionsSet(DOS_OPT_LONGNAMES) == ERROR)
            vx::printf("flashFsLibInit: dosFsMkfsOptionsSet failed\n");
        flashDosVolDesc = dosFsMkfs("flash:", &flashBlkDev);
        if (flashDosVolDesc == nullptr) {
            vx::printf("flashFsLibInit (first init): dosFsMkfs failed!");
            vx::printf("(0x%x)\n", unsigned(errno));
            return -1;
        }
        if (flashFsVerbose >= 1) vx::printf("done\n");
    }
    flashFsSync();
    return 0;
}

int flashFsGetPhys(int block, int *sector, int *offset) {
    int S = flashDevSectorSize;
    if (S < kBlockSize) return -1;
    int perSector = S / kBlockSize;
    if (block < 0 || block >= flashFsSize / kBlockSize) return -1;
    int sec = physSector(block / perSector);
    *sector = sec;
    *offset = (block % perSector) * kBlockSize;
    if (flashFsVerbose >= 3)
        vx::printf("flashFsGetPhys(): blkNum = %d, *sectorNum = %d, *offset = 0x%x\n", block, sec,
                   unsigned(*offset));
    return 0;
}

STATUS flashFsBlkRead(BLK_DEV *, int startBlk, int numBlks, char *buf) {
    if (flashFsVerbose >= 2)
        vx::printf("flashFsBlkRead(): startBlk = %d, numBlks = %d\n", startBlk, numBlks);
    for (int i = 0; i < numBlks; ++i, buf += kBlockSize) {
        int sector, offset;
        if (mapBlock(startBlk + i, &sector, &offset) != 0) {
            if (flashFsVerbose >= 1) vx::printf("flashFsBlkRead(): flashFsGetPhys() failed\n");
            return ERROR;
        }
        if (flashBlkRead(sector, buf, offset, kBlockSize) != 0) {
            if (flashFsVerbose >= 1) vx::printf("flashFsBlkRead(): flashBlkRead() failed\n");
            return ERROR;
        }
    }
    return OK;
}

STATUS flashFsBlkWrite(BLK_DEV *, int startBlk, int numBlks, char *buf) {
    if (flashFsVerbose >= 2)
        vx::printf("flashFsBlkWrite(): startBlk = %d, numBlks = %d\n", startBlk, numBlks);
    for (int i = 0; i < numBlks; ++i, buf += kBlockSize) {
        int sector, offset;
        if (mapBlock(startBlk + i, &sector, &offset) != 0) {
            vx::printf("flashFsBlkWrite(): flashFsGetPhys() failed\n");
            return ERROR;
        }
        if (flashBlkWrite(sector, buf, offset, kBlockSize) != 0) {
            vx::printf("flashFsBlkWrite(): flashBlkWrite() failed\n");
            return ERROR;
        }
    }
    return OK;
}

STATUS flashFsIoctl(BLK_DEV *, int function, intptr_t) {
    if (flashFsVerbose >= 2) vx::printf("flashFsBlkIoctl(): called\n");
    switch (function) {
        case FIODISKFORMAT: {
            if (flashDrvLibInit() != 0) {
                vx::printf("flashFsLibInit(): flashDrvLibInit() failed\n");
                return ERROR;
            }
            // Only the file system's own sectors: the boot region, the NVRAM sector and the
            // diagnostics' areas keep their contents. Runs of adjacent sectors go in one call.
            int S = flashDevSectorSize;
            int blocks = flashFsSize / kBlockSize;
            int runStart = -1, runLen = 0;
            for (int b = 0; b < blocks; b += S / kBlockSize) {
                int sector, offset;
                if (flashFsGetPhys(b, &sector, &offset) != 0) return ERROR;
                if (runLen > 0 && sector == runStart + runLen) {
                    ++runLen;
                    continue;
                }
                if (runLen > 0 && flashEraseBank(runStart, runLen) != 0) return ERROR;
                runStart = sector;
                runLen = 1;
            }
            if (runLen > 0 && flashEraseBank(runStart, runLen) != 0) return ERROR;
            return OK;
        }
        case FLASH_FS_IOCTL_FLUSH:
            return flashSyncFilesystem() == 0 ? OK : ERROR;
        default:
            errno = S_ioLib_UNKNOWN_REQUEST;
            return ERROR;
    }
}

int flashFsSync() {
    if (flashDosVolDesc == nullptr) return 0;
    if (flashFsVerbose >= 1) vx::printf("flashFsSync(): Syncing...");
    int rc = flashSyncFilesystem();
    if (flashFsVerbose >= 1) vx::printf("done\n");
    return rc == 0 ? 0 : -1;
}

STATUS sysSynchFs() {
    return flashFsSync() == 0 ? OK : ERROR;
}

int flashSync() {
    int fd = vx::open("flash:", vx::O_RDWR, 0666);
    if (fd < 0) {
        vx::printf("flashSync(): open() failed\n");
        return -1;
    }
    int rc = vx::ioctl(fd, FLASH_FS_IOCTL_FLUSH, 0);
    vx::close(fd);
    return rc;
}

int tstFlashFile() {
    char scratch[32] = {};
    vx::printf("creating\n");
    int fd = vx::creat("myfile", vx::O_RDWR);
    if (fd < 0) {
        vx::printf("tstFlashFile(): create() failed\n");
        return -1;
    }
    vx::printf("writing\n");
    vx::write(fd, scratch, 10);
    vx::printf("closing\n");
    vx::close(fd);
    return 0;
}

int tstFlashFile_1() {
    char scratch[32] = {};
    vx::printf("opening\n");
    int fd = vx::open("myfile", vx::O_RDWR, 0664);
    if (fd < 0) {
        vx::printf("tstFlashFile_1(): open() failed\n");
        return -1;
    }
    vx::printf("writing\n");
    vx::write(fd, scratch, 10);
    vx::printf("writing\n");
    vx::write(fd, scratch, 23);
    vx::printf("closing\n");
    vx::close(fd);
    return 0;
}
