// In-place sort of fixed-size elements.
#pragma once

// Sorts count elements of size bytes at base in place, ascending by cmp (positive when a belongs
// after b), by Shell's method with the gaps 1, 4, 13, 40, ...; not stable. Returns 0, or -4 for a
// null base or compare function when there is something to sort. Elements of 256 bytes or more
// trip an assertion (they do not fit the scratch element) and are then sorted by swapping.
int _shr_sort(void *base, int count, int size, int (*cmp)(const void *a, const void *b));
