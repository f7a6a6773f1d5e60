// State buffers that survive a re-initialisation.
#include "sal/shared/reload.h"

#include "sal/core/alloc.h"

// Allocation does nothing while the pointer is set, and freeing clears it, so either call can be
// repeated.
int _shr_reload_alloc(void **ptr, unsigned int size, const char *name) {
    if (*ptr != nullptr) return 0;
    *ptr = sal_alloc(size, name);
    return *ptr != nullptr ? 0 : -2;
}

int _shr_reload_free(void **ptr) {
    if (*ptr != nullptr) {
        sal_free(*ptr);
        *ptr = nullptr;
    }
    return 0;
}
