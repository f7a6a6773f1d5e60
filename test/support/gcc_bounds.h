// GCC 12 at -O2 reports the copies that libstdc++ inlines into string concatenations and vector
// inserts as out of bounds, overflowing or overreading where the sizes are right: false reports
// of that release. A test function that draws them goes between these two marks, which switch
// just those warnings off for it, with GCC 12 only.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
// clang-format off
#define QEL_GCC12_FALSE_BOUNDS_BEGIN                          \
    _Pragma("GCC diagnostic push")                            \
    _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")      \
    _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"") \
    _Pragma("GCC diagnostic ignored \"-Wstringop-overread\"")
// clang-format on
#define QEL_GCC12_FALSE_BOUNDS_END _Pragma("GCC diagnostic pop")
#else
#define QEL_GCC12_FALSE_BOUNDS_BEGIN
#define QEL_GCC12_FALSE_BOUNDS_END
#endif
