// First-fit allocator over the DMA region of board RAM. The bookkeeping lives outside the region,
// so a device that writes past a buffer cannot damage it, and clearing RAM leaves it consistent.
#include "bsp/cacheDma.h"

#include <iterator>
#include <map>

#include "host/board/bus.h"

namespace {

// Pieces by physical address: free ones (start to size) and handed-out ones.
struct DmaRegion {
    std::map<uint32_t, uint32_t> free;
    std::map<uint32_t, uint32_t> used;
    bool ready = false;
};

DmaRegion &dmaRegion() {
    static DmaRegion *region = new DmaRegion;  // used until the process ends
    return *region;
}

// With interrupts locked.
void dmaRegionSetUp(DmaRegion &r) {
    if (r.ready) return;
    r.free[DMA_MEM_PHYS_BASE] = DMA_MEM_SIZE;
    r.ready = true;
}

}  // namespace

void *cacheDmaMalloc(size_t bytes) {
    if (ram_phys_to_uncached(DMA_MEM_PHYS_BASE) == nullptr) return nullptr;
    if (bytes > DMA_MEM_SIZE) return nullptr;
    uint32_t need = uint32_t((bytes + DMA_MEM_ALIGN - 1) / DMA_MEM_ALIGN * DMA_MEM_ALIGN);
    if (need == 0) need = DMA_MEM_ALIGN;  // a distinct block even for no bytes

    uint32_t phys = 0;
    bool found = false;
    int key = intLock();
    DmaRegion &r = dmaRegion();
    dmaRegionSetUp(r);
    for (auto it = r.free.begin(); it != r.free.end(); ++it) {
        if (it->second < need) continue;
        phys = it->first;
        uint32_t rest = it->second - need;
        r.free.erase(it);
        if (rest != 0) r.free[phys + need] = rest;
        r.used[phys] = need;
        found = true;
        break;
    }
    intUnlock(key);
    return found ? ram_phys_to_uncached(phys) : nullptr;
}

STATUS cacheDmaFree(void *buf) {
    uint32_t phys = ram_to_phys(buf);
    int key = intLock();
    DmaRegion &r = dmaRegion();
    auto used = r.used.find(phys);
    if (phys == 0xFFFFFFFFu || used == r.used.end()) {
        intUnlock(key);
        return ERROR;
    }
    uint32_t size = used->second;
    r.used.erase(used);
    // Joined with the free neighbours on both sides.
    auto next = r.free.lower_bound(phys);
    if (next != r.free.end() && next->first == phys + size) {
        size += next->second;
        next = r.free.erase(next);
    }
    if (next != r.free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == phys) {
            prev->second += size;
            intUnlock(key);
            return OK;
        }
    }
    r.free[phys] = size;
    intUnlock(key);
    return OK;
}

size_t cacheDmaFreeBytes() {
    size_t total = 0;
    int key = intLock();
    DmaRegion &r = dmaRegion();
    dmaRegionSetUp(r);
    for (const auto &piece : r.free) total += piece.second;
    intUnlock(key);
    return total;
}
