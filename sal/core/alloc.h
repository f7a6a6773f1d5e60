// Guarded memory, assertions and boot parameters of the abstraction layer. Every block carries a
// description, guard words at both ends and a place on one list of live blocks.
#pragma once

#include <cstddef>

void *sal_alloc(unsigned int size, const char *s);
void sal_free(void *addr);
void sal_alloc_stat(int compress);
// Tests: of the allocations described exactly as `desc`, the first `skip` succeed and the one
// after them fails, once; a null desc disarms.
void sal_alloc_fail_next(const char *desc, int skip = 0);

// Assertions: a failed check is reported to the installed hook with the expression text exactly
// as written, the source file and the line. The default hook prints and resets the board; a hook
// that returns lets the checking code go on.
using sal_assert_func_t = void (*)(const char *expr, const char *file, int line);
void _sal_assert(const char *expr, const char *file, int line);
void sal_assert_set(sal_assert_func_t f);
[[noreturn]] void _default_assert(const char *expr, const char *file, int line);

#define SAL_ASSERT(expr) ((expr) ? (void)0 : _sal_assert(#expr, __FILE__, __LINE__))

// Boot flags and boot script from the boot parameters; the start-up sets them from the boot
// line with sal_boot_params_set (the script text is copied).
void sal_boot_params_set(unsigned int flags, const char *script);
unsigned int sal_boot_flags_get();
void sal_boot_flags_set(unsigned int flags);
const char *sal_boot_script();  // null when the field is empty
