// Guarded allocator, assertion path and boot parameters.
#include "sal/core/alloc.h"

#include <cstdint>
#include <cstring>

#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/core.h"
#include "sal/core/guarded_list.h"

namespace {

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

bool sal_alloc_same_desc(const char *a, const char *b) {
    if (a == b) return true;
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The test switch of sal_alloc_fail_next.
char sal_alloc_fail_desc[32];
int sal_alloc_fail_skip = -1;  // -1: disarmed

bool sal_alloc_fails(const char *s) {
    if (sal_alloc_fail_skip < 0 || std::strcmp(s, sal_alloc_fail_desc) != 0) return false;
    return sal_alloc_fail_skip-- == 0;
}

}  // namespace

void *sal_alloc(unsigned int size, const char *s) {
    SAL_ASSERT(s != NULL);
    if (s != NULL) SAL_ASSERT(s[0] != 0);
    if (s == NULL || s[0] == 0) s = "???";
    if (sal_alloc_fails(s)) return nullptr;

    size_t bytes = sal_guarded::block_bytes<sal_alloc_hdr>(size);
    if (bytes == 0) return nullptr;
    void *mem = vx::memalign(kBlockAlign, bytes);
    if (mem == nullptr) return nullptr;
    return sal_guarded::link_new(sal_alloc_list, mem, s, size);
}

void sal_alloc_fail_next(const char *desc, int skip) {
    sal_alloc_fail_skip = -1;
    if (desc == nullptr) return;
    std::strncpy(sal_alloc_fail_desc, desc, sizeof(sal_alloc_fail_desc) - 1);
    sal_alloc_fail_skip = skip;
}

void sal_free(void *addr) {
    sal_alloc_hdr *p = sal_guarded::unlink(sal_alloc_list, addr);
    if (p == nullptr) return;
    sal_guarded::wipe(p);
    vx::free(p);
}

void sal_alloc_stat(int compress) {
    // Walked without the lock: a diagnostic print that may see the list change under it.
    unsigned int grand_total = 0;
    for (sal_alloc_hdr *p = sal_alloc_list; p != nullptr;) {
        if (!compress) {
            vx::printf("%8p: 0x%08x %s\n", static_cast<void *>(p + 1), p->size,
                       sal_guarded::desc_text(p->desc));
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
                   sal_guarded::desc_text(first->desc));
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
    if (sal_board.reboot != nullptr) sal_board.reboot();
    for (;;) taskSuspend(0);  // no board to reset: the asserting task stops here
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
