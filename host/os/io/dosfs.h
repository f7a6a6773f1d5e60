// dosFs of the platform: a FAT file system (FAT12 and FAT16, with long names) on a block device,
// mounted as a named device of the I/O system ("DEV1:", "flash:"). Files, directories, rename,
// directory reading, file status and free space go through the I/O system's requests (iosys.h)
// and the file-system calls of fslib.h.
#pragma once

#include <cstdint>
#include "host/os/kernel/kernel.h"

// The block device a volume lives on. Blocks are numbered from 0; a transfer moves whole blocks.
struct BLK_DEV {
    STATUS (*bd_blkRd)(BLK_DEV *dev, int startBlk, int numBlks, char *buf);
    STATUS (*bd_blkWrt)(BLK_DEV *dev, int startBlk, int numBlks, char *buf);
    STATUS (*bd_ioctl)(BLK_DEV *dev, int function, intptr_t arg);
    STATUS (*bd_reset)(BLK_DEV *dev);      // may be null
    STATUS (*bd_statusChk)(BLK_DEV *dev);  // may be null
    BOOL bd_removable;
    uint32_t bd_nBlocks;
    uint32_t bd_bytesPerBlk;  // 512 for every volume dosFs mounts
    uint32_t bd_blksPerTrack;
    uint32_t bd_nHeads;
    int bd_retry;
    int bd_mode;  // O_RDONLY, O_WRONLY or O_RDWR
    BOOL bd_readyChanged;
};

// Requests that dosFs passes to a block device's ioctl routine.
constexpr int FIODISKFORMAT = 5;  // low-level format of the whole device (before a new volume)

// errno of an ioctl request a driver does not know.
constexpr int S_ioLib_UNKNOWN_REQUEST = 0xC0002;

// Options of dosFsMkfs.
constexpr unsigned DOS_OPT_LONGNAMES = 0x4;  // long names (always written here)

struct dos_vol;
using DOS_VOL_DESC_ID = dos_vol *;

// The date and time dosFs stamps on files; the installed hook fills it.
struct DOS_DATE_TIME {
    int dosdt_year;    // e.g. 2024
    int dosdt_month;   // 1-12
    int dosdt_day;     // 1-31
    int dosdt_hour;    // 0-23
    int dosdt_minute;  // 0-59
    int dosdt_second;  // 0-59
};
using DOS_DATE_TIME_HOOK = void (*)(DOS_DATE_TIME *dateTime);

// Installs the driver with `maxFiles` files open at once over all volumes.
STATUS dosFsInit(int maxFiles);
STATUS dosFsDateTimeInstall(DOS_DATE_TIME_HOOK hook);  // null: 1980-01-01 00:00:00
// Mounts the FAT volume found on the device as `devName` (e.g. "flash:"); null when the device
// holds no valid FAT12/16 volume (errno set) or the name is taken. `config` is not used (null).
DOS_VOL_DESC_ID dosFsDevInit(const char *devName, BLK_DEV *blkDev, void *config);
// Makes a new empty volume on the whole device and mounts it as `volName`; null on failure.
DOS_VOL_DESC_ID dosFsMkfs(const char *volName, BLK_DEV *blkDev);
STATUS dosFsMkfsOptionsSet(unsigned options);
// Unmounts a volume: its device leaves the I/O system; files still open on it fail from then on.
STATUS dosFsVolUnmount(DOS_VOL_DESC_ID vol);
