// RAM disk of the platform: a block device in memory (taken from the system pool) for dosFs.
#pragma once

#include "host/os/io/dosfs.h"

// A RAM disk of `nBlocks` blocks of `bytesPerBlk` bytes, all zero; `ramAddr` null means memory of
// its own. `blksPerTrack` 0 means the whole disk is one track. Null when memory runs out.
BLK_DEV *ramDevCreate(char *ramAddr, int bytesPerBlk, int blksPerTrack, int nBlocks, int blkOffset);
// Releases a RAM disk made by ramDevCreate (its memory too when it had its own); no volume may be
// mounted on it any more.
STATUS ramDevDelete(BLK_DEV *dev);
