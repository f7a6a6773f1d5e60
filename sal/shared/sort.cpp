// Shell sort of fixed-size elements.
#include "sal/shared/sort.h"

#include <cstring>

#include "sal/core/alloc.h"

namespace {

// Sorts by insertion passes over shrinking gaps, ending with gap 1, which leaves the array fully
// ordered. Small elements are lifted into a scratch buffer while larger ones shift up; big ones
// are exchanged in pieces of at most 64 bytes.
void swap_bytes(char *a, char *b, int size) {
    char chunk[64];
    while (size > 0) {
        int n = size < static_cast<int>(sizeof(chunk)) ? size : static_cast<int>(sizeof(chunk));
        std::memcpy(chunk, a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, chunk, n);
        a += n;
        b += n;
        size -= n;
    }
}

}  // namespace

int _shr_sort(void *base, int count, int size, int (*cmp)(const void *a, const void *b)) {
    char tmp[256];
    // Tested before the pointers, so a null base with fewer than two elements still succeeds.
    if (count < 2 || size <= 0) return 0;
    if (base == nullptr || cmp == nullptr) return -4;

    // An element larger than the scratch is moved by swaps instead, so that a hook that returns
    // from the assertion still gets a sorted array and no overrun.
    bool fits = size < (int)sizeof(tmp);
    SAL_ASSERT(size < (int)sizeof(tmp));

    char *a = static_cast<char *>(base);
    int h = 1;
    while (3LL * h + 1 < count) h = 3 * h + 1;

    // For 14 elements the search above stops at 13, and the integer division then gives 4, 1 and
    // 0, which ends the loop.
    for (; h > 0; h /= 3) {
        for (int i = h; i < count; i++) {
            int j = i;
            if (fits) {
                std::memcpy(tmp, a + static_cast<size_t>(i) * size, size);
                // Strictly greater, so equal elements stop the shift; tmp holds the element, whose
                // old slot gets overwritten.
                while (j >= h && cmp(a + static_cast<size_t>(j - h) * size, tmp) > 0) {
                    std::memcpy(a + static_cast<size_t>(j) * size,
                                a + static_cast<size_t>(j - h) * size, size);
                    j -= h;
                }
                std::memcpy(a + static_cast<size_t>(j) * size, tmp, size);
            } else {
                while (j >= h && cmp(a + static_cast<size_t>(j - h) * size,
                                     a + static_cast<size_t>(j) * size) > 0) {
                    swap_bytes(a + static_cast<size_t>(j - h) * size,
                               a + static_cast<size_t>(j) * size, size);
                    j -= h;
                }
            }
        }
    }
    return 0;
}
