// The live-object record: per kind one open-addressing table of pointers, under the interrupt
// lock (vectors are freed from completion callbacks too).
#include "soc/dma/live.h"

#include <initializer_list>

#include "host/board/bus.h"
#include "sal/core/spl.h"

namespace {

constexpr int kSlots = 8192;                                             // a power of two
const void *const kGone = reinterpret_cast<const void *>(uintptr_t(1));  // a freed slot

const void *table[2][kSlots];

unsigned slotOf(const void *p) {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    return unsigned(h >> 40) & (kSlots - 1);
}

// The slot holding p, or -1.
int findSlot(const void *const *t, const void *p) {
    unsigned i = slotOf(p);
    for (int n = 0; n < kSlots; ++n, i = (i + 1) & (kSlots - 1)) {
        if (t[i] == p) return int(i);
        if (t[i] == nullptr) return -1;
    }
    return -1;
}

}  // namespace

void soc_dma_live_set(soc_dma_live_kind_t kind, const void *p, bool live) {
    if (p == nullptr || p == kGone) return;
    const void **t = table[kind];
    const int s = sal_splhi();
    const int at = findSlot(t, p);
    if (!live) {
        if (at >= 0) t[at] = kGone;
    } else if (at < 0) {
        unsigned i = slotOf(p);
        for (int n = 0; n < kSlots; ++n, i = (i + 1) & (kSlots - 1)) {
            if (t[i] == nullptr || t[i] == kGone) {
                t[i] = p;
                break;
            }
        }
    }
    sal_spl(s);
}

bool soc_dma_live_has(soc_dma_live_kind_t kind, const void *p) {
    if (p == nullptr || p == kGone) return false;
    const int s = sal_splhi();
    const bool found = findSlot(table[kind], p) >= 0;
    sal_spl(s);
    return found;
}

void *soc_dma_live_find(soc_dma_live_kind_t kind, uint64_t address) {
    void *host = reinterpret_cast<void *>(uintptr_t(address));
    if (uint64_t(uintptr_t(host)) == address && soc_dma_live_has(kind, host)) return host;
    if (address <= 0xFFFFFFFFull) {
        // Either RAM window names the object, whichever view of RAM it was made in.
        void *ram = ram_target_to_host(uintptr_t(address));
        if (ram != nullptr) {
            for (void *view : {ram, ram_cached_to_uncached(ram), ram_uncached_to_cached(ram)})
                if (view != nullptr && soc_dma_live_has(kind, view)) return view;
        }
    }
    return nullptr;
}
