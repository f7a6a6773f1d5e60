// Guarded allocator, assertion path and boot parameters.
#include "sal/core/alloc.h"

#include <cstdint>
#include <cstring>

#include "bsp/sysLib.h"
#include "host/os/clib.h"
#include "host/os/kernel.h"

namespace {

constexpr uint32_t kStartGuard = 0xaaaaaaaa;
constexpr uint32_t kEndGuard = 0xbbbbbbbb;
constexpr unsigned char kFreedFill = 0xcc;
constexpr size_t kBlockAlign = 32;
constexpr size_t kBootScriptSize = 160;

// Header of a block; on the 32-bit target these are six 32-bit words.
struct sal_alloc_hdr {
    uint32_t start_guard;
    const char *desc;
    uint32_t size;  // as asked, unrounded
    uint32_t reserved;
    sal_alloc_hdr *newer;
    sal_alloc_hdr *older;
};
static_assert(sizeof(sal_alloc_hdr) % 8 == 0, "the caller's area must stay 8-byte aligned");

sal_alloc_hdr *sal_alloc_list;  // newest live block

sal_assert_func_t sal_assert_hook = _default_assert;

unsigned int sal_boot_flags;
char sal_boot_script_text[kBootScriptSize];

size_t sal_alloc_rounded(uint32_t size) {
    return (static_cast<size_t>(size) + 3) / 4 * 4;
}

uint32_t *sal_alloc_end_guard(sal_alloc_hdr *p) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(p + 1) +
                                        sal_alloc_rounded(p->size));
}

// Addresses in the first or the last page cannot be blocks.
bool sal_alloc_ptr_good(const void *addr) {
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    return a >= 0x1000 && a < static_cast<uintptr_t>(0) - 0x1000;
}

#define GOOD_PTR(addr) sal_alloc_ptr_good(addr)
#define GOOD_START(p) ((p)->start_guard == kStartGuard)
#define GOOD_END(p) (*sal_alloc_end_guard(p) == kEndGuard)

const char *sal_alloc_desc(const char *s) {
    return s != nullptr ? s : "???";
}

bool sal_alloc_same_desc(const char *a, const char *b) {
    if (a == b) return true;
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

void *sal_alloc(unsigned int size, const char *s) {
    SAL_ASSERT(s != NULL);
    if (s != NULL) SAL_ASSERT(s[0] != 0);
    if (s == NULL || s[0] == 0) s = "???";

    // Sizes whose guarded block would not fit in the address space are refused.
    constexpr size_t kOverhead = sizeof(sal_alloc_hdr) + sizeof(uint32_t);
    if (static_cast<size_t>(size) > SIZE_MAX - kOverhead - 3) return nullptr;
    size_t rounded = sal_alloc_rounded(size);
    auto *p = static_cast<sal_alloc_hdr *>(vx::memalign(kBlockAlign, rounded + kOverhead));
    if (p == nullptr) return nullptr;

    p->start_guard = kStartGuard;
    p->desc = s;
    p->size = size;
    *sal_alloc_end_guard(p) = kEndGuard;

    int key = intLock();
    if (sal_alloc_list != nullptr) sal_alloc_list->newer = p;
    p->newer = nullptr;
    p->older = sal_alloc_list;
    sal_alloc_list = p;
    intUnlock(key);
    return p + 1;
}

void sal_free(void *addr) {
    // A block that fails a check is reported and kept: releasing it could corrupt the list or
    // memory that belongs to someone else.
    SAL_ASSERT(GOOD_PTR(addr));
    if (!GOOD_PTR(addr)) return;
    sal_alloc_hdr *p = static_cast<sal_alloc_hdr *>(addr) - 1;
    SAL_ASSERT(GOOD_START(p));
    if (!GOOD_START(p)) return;
    SAL_ASSERT(GOOD_END(p));
    if (!GOOD_END(p)) return;

    int key = intLock();
    if (p == sal_alloc_list) {
        if (p->newer != nullptr) {
            intUnlock(key);
            _sal_assert("GOOD_FIELD", __FILE__, __LINE__);
            return;
        }
        sal_alloc_list = p->older;
        if (p->older != nullptr) p->older->newer = nullptr;
    } else {
        if (p->newer == nullptr) {
            intUnlock(key);
            _sal_assert("GOOD_FIELD", __FILE__, __LINE__);
            return;
        }
        p->newer->older = p->older;
        if (p->older != nullptr) p->older->newer = p->newer;
    }
    intUnlock(key);

    std::memset(p, kFreedFill, sizeof(*p) + sal_alloc_rounded(p->size) + sizeof(uint32_t));
    vx::free(p);
}

void sal_alloc_stat(int compress) {
    // Walked without the lock: a diagnostic print that may see the list change under it.
    unsigned int grand_total = 0;
    for (sal_alloc_hdr *p = sal_alloc_list; p != nullptr;) {
        if (!compress) {
            vx::printf("%8p: 0x%08x %s\n", static_cast<void *>(p + 1), p->size,
                       sal_alloc_desc(p->desc));
            grand_total += p->size;
            p = p->older;
            continue;
        }
        sal_alloc_hdr *first = p;
        int count = 0;
        unsigned int total = 0;
        for (; p != nullptr && sal_alloc_same_desc(p->desc, first->desc); p = p->older) {
            ++count;
            total += p->size;
        }
        grand_total += total;
        vx::printf("%8p: 0x%08x %s", static_cast<void *>(first + 1), first->size,
                   sal_alloc_desc(first->desc));
        if (count == 1)
            vx::printf("\n");
        else
            vx::printf(", repeats %d times, total size 0x%x (%d)\n", count, total,
                       static_cast<int>(total));
    }
    vx::printf("Grand total of %d bytes allocated\n", static_cast<int>(grand_total));
}

void _sal_assert(const char *expr, const char *file, int line) {
    sal_assert_hook(expr, file, line);
}

void sal_assert_set(sal_assert_func_t f) {
    sal_assert_hook = f != nullptr ? f : _default_assert;
}

void _default_assert(const char *expr, const char *file, int line) {
    vx::printf("ERROR: Assertion failed: (%s) at %s:%d\n", expr, file, line);
    vx::fflush(nullptr);
    sysReboot();
}

void sal_boot_params_set(unsigned int flags, const char *script) {
    sal_boot_flags = flags;
    if (script == nullptr) script = "";
    std::strncpy(sal_boot_script_text, script, sizeof(sal_boot_script_text) - 1);
    sal_boot_script_text[sizeof(sal_boot_script_text) - 1] = 0;
}

unsigned int sal_boot_flags_get() {
    return sal_boot_flags;
}

void sal_boot_flags_set(unsigned int flags) {
    sal_boot_flags = flags;
}

const char *sal_boot_script() {
    return sal_boot_script_text[0] != 0 ? sal_boot_script_text : nullptr;
}
