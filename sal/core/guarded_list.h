// Guarded blocks on a list of live blocks, newest first: the one implementation behind the
// guarded allocator and the DMA allocator. A block is the allocator's header (start guard,
// description, requested size, newer and older links, in the allocator's own layout), the
// caller's area rounded up to whole words, and one end guard word. The list is guarded by the
// interrupt lock, since blocks come and go at interrupt level too. Where an allocator must make
// a changed header visible (DMA headers are flushed), it passes a routine that is called for
// every header whose links change, still under the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/os/kernel/kernel.h"
#include "sal/core/alloc.h"

namespace sal_guarded {

constexpr uint32_t kStartGuard = 0xaaaaaaaa;
constexpr uint32_t kEndGuard = 0xbbbbbbbb;
constexpr unsigned char kFreedFill = 0xcc;

inline size_t rounded(uint32_t size) {
    return (static_cast<size_t>(size) + 3) / 4 * 4;
}

// Bytes of the whole block for a caller's size, or 0 when it would not fit in the address space.
template <typename Hdr>
size_t block_bytes(unsigned int size) {
    constexpr size_t kOverhead = sizeof(Hdr) + sizeof(uint32_t);
    if (static_cast<size_t>(size) > SIZE_MAX - kOverhead - 3) return 0;
    return rounded(size) + kOverhead;
}

template <typename Hdr>
uint32_t *end_guard(Hdr *p) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(p + 1) + rounded(p->size));
}

// Addresses in the first or the last page cannot be blocks.
inline bool ptr_good(const void *addr) {
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    return a >= 0x1000 && a < static_cast<uintptr_t>(0) - 0x1000;
}

inline const char *desc_text(const char *s) {
    return s != nullptr ? s : "???";
}

template <typename Hdr>
using touch_fn = void (*)(Hdr *);

template <typename Hdr>
void touch(touch_fn<Hdr> touched, Hdr *p) {
    if (touched != nullptr && p != nullptr) touched(p);
}

// Writes the guards, description and size into fresh memory of block_bytes(size) and puts the
// block first on the list; returns the caller's area.
template <typename Hdr>
void *link_new(Hdr *&list, void *mem, const char *desc, uint32_t size,
               touch_fn<Hdr> touched = nullptr) {
    Hdr *p = static_cast<Hdr *>(mem);
    p->start_guard = kStartGuard;
    p->desc = desc;
    p->size = size;
    *end_guard(p) = kEndGuard;

    int key = intLock();
    Hdr *old = list;
    if (old != nullptr) old->newer = p;
    p->newer = nullptr;
    p->older = old;
    list = p;
    touch(touched, old);
    touch(touched, p);
    intUnlock(key);
    return p + 1;
}

#define GOOD_PTR(addr) ptr_good(addr)
#define GOOD_START(p) ((p)->start_guard == kStartGuard)
#define GOOD_END(p) (*end_guard(p) == kEndGuard)

// Checks a caller's area being released and takes its block off the list; returns the block,
// whose memory the allocator then gives back with release(). A block that fails a check is
// reported and kept (null): releasing it could corrupt the list or memory that belongs to
// someone else.
template <typename Hdr>
Hdr *unlink(Hdr *&list, void *addr, touch_fn<Hdr> touched = nullptr) {
    SAL_ASSERT(GOOD_PTR(addr));
    if (!GOOD_PTR(addr)) return nullptr;
    Hdr *p = static_cast<Hdr *>(addr) - 1;
    SAL_ASSERT(GOOD_START(p));
    if (!GOOD_START(p)) return nullptr;
    SAL_ASSERT(GOOD_END(p));
    if (!GOOD_END(p)) return nullptr;

    int key = intLock();
    if (p == list) {
        if (p->newer != nullptr) {
            intUnlock(key);
            _sal_assert("GOOD_FIELD", __FILE__, __LINE__);
            return nullptr;
        }
        list = p->older;
        if (p->older != nullptr) {
            p->older->newer = nullptr;
            touch(touched, p->older);
        }
    } else {
        if (p->newer == nullptr) {
            intUnlock(key);
            _sal_assert("GOOD_FIELD", __FILE__, __LINE__);
            return nullptr;
        }
        p->newer->older = p->older;
        touch(touched, p->newer);
        if (p->older != nullptr) {
            p->older->newer = p->newer;
            touch(touched, p->older);
        }
    }
    intUnlock(key);
    return p;
}

#undef GOOD_PTR
#undef GOOD_START
#undef GOOD_END

// Fills an unlinked block whole (header, area and trailer) with 0xcc before it goes back, so that
// a use after release shows up as 0xcccccccc words.
template <typename Hdr>
void wipe(Hdr *p) {
    std::memset(p, kFreedFill, sizeof(*p) + rounded(p->size) + sizeof(uint32_t));
}

}  // namespace sal_guarded
