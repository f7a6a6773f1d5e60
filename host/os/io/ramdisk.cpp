// RAM disk: a block device over memory of the system pool.
#include "host/os/io/ramdisk.h"

#include <cerrno>
#include <cstring>

#include "host/os/clib.h"

namespace {

// Serves block reads and writes as plain copies to and from one stretch of memory. ramDevCreate
// fills a record with the geometry and the driver functions and hands out its first member; those
// functions and ramDevDelete cast that pointer back to the whole record, so blk must stay first.
// No lock is taken here.
struct RamDev {
    BLK_DEV blk;  // first: what dosFs is handed
    char *mem;
    int offset;  // blocks skipped at the start of the memory
    bool ownMem;
};

// The sum is formed in 64 bits so that it cannot wrap. With 100 blocks, start 98 passes for n = 2
// and fails for n = 3.
bool inRange(const BLK_DEV *dev, int start, int n) {
    return start >= 0 && n >= 0 &&
           static_cast<uint64_t>(start) + static_cast<uint64_t>(n) <= dev->bd_nBlocks;
}

// Does no range check itself. Block 3 with offset 2 and 512-byte blocks lies at byte 2560.
char *blockAddr(BLK_DEV *dev, int blk) {
    auto *r = reinterpret_cast<RamDev *>(dev);
    return r->mem + static_cast<size_t>(blk + r->offset) * dev->bd_bytesPerBlk;
}

STATUS ramBlkRd(BLK_DEV *dev, int start, int n, char *buf) {
    if (!inRange(dev, start, n)) {
        errno = EINVAL;
        return ERROR;
    }
    std::memcpy(buf, blockAddr(dev, start), static_cast<size_t>(n) * dev->bd_bytesPerBlk);
    return OK;
}

STATUS ramBlkWrt(BLK_DEV *dev, int start, int n, char *buf) {
    if (!inRange(dev, start, n)) {
        errno = EINVAL;
        return ERROR;
    }
    std::memcpy(blockAddr(dev, start), buf, static_cast<size_t>(n) * dev->bd_bytesPerBlk);
    return OK;
}

STATUS ramIoctl(BLK_DEV *dev, int function, intptr_t) {
    // Clears the device's own blocks only; those skipped by the offset keep their contents.
    if (function == FIODISKFORMAT) {
        std::memset(blockAddr(dev, 0), 0,
                    static_cast<size_t>(dev->bd_nBlocks) * dev->bd_bytesPerBlk);
        return OK;
    }
    errno = S_ioLib_UNKNOWN_REQUEST;
    return ERROR;
}

}  // namespace

BLK_DEV *ramDevCreate(char *ramAddr, int bytesPerBlk, int blksPerTrack, int nBlocks,
                      int blkOffset) {
    if (bytesPerBlk <= 0 || nBlocks <= 0 || blkOffset < 0 || blksPerTrack < 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto *r = static_cast<RamDev *>(vx::calloc(1, sizeof(RamDev)));
    if (r == nullptr) return nullptr;
    r->ownMem = false;
    if (ramAddr == nullptr) {
        // The skipped blocks need room too, as blockAddr adds the offset to each block number.
        size_t bytes = static_cast<size_t>(nBlocks + blkOffset) * static_cast<size_t>(bytesPerBlk);
        ramAddr = static_cast<char *>(vx::calloc(1, bytes));
        if (ramAddr == nullptr) {
            vx::free(r);
            return nullptr;
        }
        r->ownMem = true;
    }
    r->mem = ramAddr;
    r->offset = blkOffset;
    BLK_DEV &b = r->blk;
    b.bd_blkRd = ramBlkRd;
    b.bd_blkWrt = ramBlkWrt;
    b.bd_ioctl = ramIoctl;
    b.bd_removable = FALSE;
    b.bd_nBlocks = static_cast<uint32_t>(nBlocks);
    b.bd_bytesPerBlk = static_cast<uint32_t>(bytesPerBlk);
    // Zero blocks per track makes the whole disk one track.
    b.bd_blksPerTrack = static_cast<uint32_t>(blksPerTrack == 0 ? nBlocks : blksPerTrack);
    b.bd_nHeads = 1;
    b.bd_retry = 1;
    b.bd_mode = 2;
    b.bd_readyChanged = FALSE;
    return &b;
}

STATUS ramDevDelete(BLK_DEV *dev) {
    if (dev == nullptr) {
        errno = EINVAL;
        return ERROR;
    }
    auto *r = reinterpret_cast<RamDev *>(dev);
    // Memory that the creator passed in remains the creator's; the record goes last because it
    // holds the pointer.
    if (r->ownMem) vx::free(r->mem);
    vx::free(r);
    return OK;
}
