// Board RAM as the bus serves it: the cached and the uncached view that ramInit maps, and the
// conversions of bus.h between them, physical and target addresses.
#include <cstddef>
#include <cstdint>

#include "host/board/board.h"
#include "host/board/bus.h"

namespace board {
namespace {

// Both views stay null until ramViewsSet is called, and until then inView and the physical
// conversions answer as if no address were RAM.
uint8_t *cachedView;
uint8_t *uncachedView;

// The length is compared with the room left after the offset, so no sum of pointer and length can
// wrap. At offset 0x07FFFFFF a length of 1 fits and 2 does not; at offset 0x08000000 only a length
// of 0 does.
bool inView(const uint8_t *view, const void *p, size_t len) {
    if (view == nullptr) return false;
    auto a = reinterpret_cast<uintptr_t>(p);
    auto v = reinterpret_cast<uintptr_t>(view);
    return a >= v && a - v <= BOARD_RAM_SIZE && len <= BOARD_RAM_SIZE - (a - v);
}

bool inView(const uint8_t *view, const void *p) {
    return inView(view, p, 1);
}

uint32_t offsetIn(const uint8_t *view, const void *p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(view));
}

}  // namespace

void ramViewsSet(uint8_t *cached, uint8_t *uncached) {
    cachedView = cached;
    uncachedView = uncached;
}

uint8_t *ramCached() {
    return cachedView;
}
uint8_t *ramUncached() {
    return uncachedView;
}

}  // namespace board

using board::cachedView;
using board::inView;
using board::offsetIn;
using board::uncachedView;

void *ram_phys_to_cached(uint32_t phys) {
    return cachedView && phys < BOARD_RAM_SIZE ? cachedView + phys : nullptr;
}

void *ram_phys_to_uncached(uint32_t phys) {
    return uncachedView && phys < BOARD_RAM_SIZE ? uncachedView + phys : nullptr;
}

uint32_t ram_to_phys(const void *p) {
    if (inView(cachedView, p)) return offsetIn(cachedView, p);
    if (inView(uncachedView, p)) return offsetIn(uncachedView, p);
    // No valid offset can equal this marker, since offsets end at 0x07FFFFFF.
    return 0xFFFFFFFFu;
}

void *ram_cached_to_uncached(const void *p) {
    if (inView(cachedView, p)) return uncachedView + offsetIn(cachedView, p);
    // A pointer already in the wanted view comes back unchanged, so callers need not know which
    // view they hold.
    if (inView(uncachedView, p)) return const_cast<void *>(p);
    return nullptr;
}

void *ram_uncached_to_cached(const void *p) {
    if (inView(uncachedView, p)) return cachedView + offsetIn(uncachedView, p);
    if (inView(cachedView, p)) return const_cast<void *>(p);
    return nullptr;
}

bool ram_contains(const void *p, size_t len) {
    return inView(cachedView, p, len) || inView(uncachedView, p, len);
}

// The window picks the view: 0xA0001000 becomes byte 0x1000 of the uncached view, 0x80001000 the
// same byte of the cached one.
void *ram_target_to_host(uintptr_t target) {
    if (target >= KSEG0_BASE && target - KSEG0_BASE < BOARD_RAM_SIZE)
        return ram_phys_to_cached(uint32_t(target - KSEG0_BASE));
    if (target >= KSEG1_BASE && target - KSEG1_BASE < BOARD_RAM_SIZE)
        return ram_phys_to_uncached(uint32_t(target - KSEG1_BASE));
    return nullptr;
}

// A pointer into the uncached view also yields its 0x80000000-based address; outside RAM the
// result is 0.
uintptr_t ram_host_to_target_cached(const void *p) {
    uint32_t phys = ram_to_phys(p);
    return phys == 0xFFFFFFFFu ? 0 : KSEG0_BASE + phys;
}
