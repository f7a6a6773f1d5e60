// The boot line from NVRAM or the "bootline" command: parsed, checked, and printed back.
#include "bsp/bootLine.h"
#include "test/fuzz/fuzz.h"

QEL_FUZZ_TARGET(data, size) {
    std::string line = qelfuzz::text(data, size, BOOT_LINE_SIZE);
    qelfuzz::ScopedQuiet quiet;
    BOOT_PARAMS params;
    bootStringToStruct(line.c_str(), &params);
    usrBootLineCrack(line.c_str(), &params);
    return 0;
}
