// A downloaded S-record file loaded into a buffer.
#include <vector>

#include "bsp/srecLoad.h"
#include "host/os/clib.h"
#include "test/fuzz/fuzz.h"
#include "test/support/flash_board.h"

QEL_FUZZ_TARGET(data, size) {
    static qeltest::FlashBoardOnBus onBus;  // the flash chip on the bus for good
    std::string name =
        qeltest::scratchFile("in.srec", std::string(reinterpret_cast<const char *>(data), size));
    if (name.empty()) return 0;
    qelfuzz::ScopedQuiet quiet;
    vx::FILE *fp = vx::fopen(name.c_str(), "r");
    if (fp == nullptr) return 0;
    std::vector<char> buf(4096);
    uint32_t entry;
    srecLoad(fp, buf.data(), int(buf.size()), &entry);
    vx::fclose(fp);
    return 0;
}
