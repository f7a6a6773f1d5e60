// The flash file system "flash:": which sectors belong to it (from the partition table in the boot
// region, or the built-in default), the mapping of its 512-byte blocks onto flash sectors, the
// block device dosFs mounts, and its flush.
#pragma once

#include "host/os/io/dosfs.h"
#include "host/os/kernel/kernel.h"

extern int flash_boot_start;    // flash byte offset of the boot region (tables are searched here)
extern int flash_nvram_start;   // flash byte offset of the NVRAM window
extern int flashBootSize;       // bytes of the boot region
extern int flashFsSectorStart;  // first flash sector of the file system
extern int flashFsSize;         // bytes of the file system
extern int flashDosFormat;      // non-zero: make the volume afresh at start instead of mounting
extern DOS_VOL_DESC_ID flashDosVolDesc;
extern int flashFsVerbose;  // 1: sizes and progress, 2: block transfers and ioctls, 3: mappings
extern BLK_DEV flashBlkDev;

// The file system's default region when no partition table names one: the factory layout, flash
// sectors 128 up to the one before the last (254 on this board's chip), less the boot region and
// the NVRAM sector where they lie inside.
constexpr int FLASH_FS_DEFAULT_FIRST_SECTOR = 128;

// The board's private block-device request: write back the sector cache.
constexpr int FLASH_FS_IOCTL_FLUSH = 0x10000;

int flashFsLibInit();
int flashFsCheckPtable(void *table, const char *name, int *size, int *offset);
int flashFsFindBootPartition(int *size, int *offset);
int flashFsFindVxworksPartition(int *size, int *offset);
int flashFsGetPhys(int block, int *sector, int *offset);
STATUS flashFsBlkRead(BLK_DEV *dev, int startBlk, int numBlks, char *buf);
STATUS flashFsBlkWrite(BLK_DEV *dev, int startBlk, int numBlks, char *buf);
STATUS flashFsIoctl(BLK_DEV *dev, int function, intptr_t arg);
int flashFsSync();  // 0, or -1 when the sector cache could not be written back
int flashSync();
// The file-system write-back as the console file transfer calls it: flashFsSync's result.
STATUS sysSynchFs();
int tstFlashFile();
int tstFlashFile_1();
