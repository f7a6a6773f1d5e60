// Sector arithmetic and the checked sector erase and read shared by the chip drivers.
#include "bsp/flashCmdSet.h"

uintptr_t flashSectorAddress(int sector) {
    return flashBaseAddress + uintptr_t(sector) * uintptr_t(flashDevSectorSize);
}

int flashSectorErase(int sector, int (*eraseAt)(uintptr_t addr), const uintptr_t *pieces,
                     int pieceCount) {
    if (sector < 0 || sector >= flashSectorCount) {
        vx::printf("flashEraseSector(): Sector %d invalid\n", sector);
        return -1;
    }
    int rc = 0;
    int failedPiece = 0;
    {
        flashChipHold hold;
        rc = eraseAt(flashSectorAddress(sector));
        if (rc == 0 && sector == 0) {
            for (int i = 0; i < pieceCount && failedPiece == 0; ++i)
                if (eraseAt(flashSectorAddress(0) + pieces[i]) != 0) failedPiece = i + 1;
        }
    }
    if (rc != 0) {
        vx::printf("flashEraseSector(): erase devices failed sector=%d\n", sector);
        return -1;
    }
    if (failedPiece != 0) {
        vx::printf("flashEraseSector(): erase devices failed sector=0.%d\n", failedPiece);
        return -1;
    }
    if (flashVerbose) vx::printf("flashEraseSector(): Sector %d erased\n", sector);
    return 0;
}

int flashSectorRead(int sector, char *buf, int offset, int count) {
    if (sector < 0 || sector >= flashSectorCount) {
        vx::printf("flashRead(): Illegal sector %d\n", sector);
        return -1;
    }
    flashChipHold hold;
    flashCopyFromChip(flashSectorAddress(sector) + uintptr_t(offset), buf, count);
    return 0;
}

void flashWriteFailed(int sector, uintptr_t at) {
    vx::printf("flashWrite(): Failed: Sector %d, address 0x%x\n", sector, unsigned(at));
}
