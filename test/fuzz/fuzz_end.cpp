// The end of a libFuzzer program (the fuzz build's only). libFuzzer ends its run with exit(), which
// would run the static destructors while the chip's and the board's threads go on reading what
// they destroy. Each static's registration of its destructor comes here (the programs link with
// -Wl,--wrap=__cxa_atexit) and is followed by the end of the process, so that exit() reaches it
// before any destructor, with exit()'s status.
#include <stdlib.h>

#include "test/fuzz/fuzz.h"

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" int __real___cxa_atexit(void (*fn)(void *), void *arg, void *dso);
extern "C" int __wrap___cxa_atexit(void (*fn)(void *), void *arg, void *dso) {
    const int registered = __real___cxa_atexit(fn, arg, dso);
    on_exit([](int status, void *) { qelfuzz::endProcess(status); }, nullptr);
    return registered;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
