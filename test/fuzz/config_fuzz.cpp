// The configuration record (sector 95) and a crash dump (its record in sector 96, the syslog in
// 97) as flash holds them after any cut or another firmware: the start-up load with its factory
// fallback, then the crash-dump command. The input is the record, the dump's record, then the
// dump's syslog area. Each input starts from the flash of a board that has booted once from the
// factory: its load saved the factory record and its copy, so an unsound record falls back to
// the copy, as after a cut, without writing four sectors.
#include <algorithm>
#include <vector>

#include "diag/board/flash.h"
#include "diag/core/config.h"
#include "diag/core/menus.h"
#include "host/board/flash.h"
#include "test/fuzz/fuzz.h"
#include "test/support/flash_board.h"

namespace {

std::vector<uint8_t> part(const uint8_t *&data, size_t &size, size_t want) {
    size_t n = std::min(size, want);
    std::vector<uint8_t> out(data, data + n);
    out.resize(want, 0xFF);  // what is not given stays erased
    data += n;
    size -= n;
    return out;
}

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    static qeltest::FlashBoardOnBus onBus;  // the flash chip on the bus for good
    constexpr uint32_t S = board::FlashChip::kSectorSize;
    qelfuzz::ScopedQuiet quiet;
    static const bool booted = [] {
        qeltest::flashBoardFactory();
        bool ok = diagFlash_init() == 1;
        if (ok) {
            diagConfigInit();
            ok = config_load() != 0;
        }
        qeltest::flashSnapshot();
        return ok;
    }();
    if (!booted) return 0;
    qeltest::flashRestore();
    qeltest::flashPut(FLASH_SECTOR_CONFIG * S, part(data, size, FLASH_CONFIG_SIZE));
    qeltest::flashPut(FLASH_SECTOR_CRASH_CONFIG * S, part(data, size, FLASH_CONFIG_SIZE));
    qeltest::flashPut(FLASH_SECTOR_CRASH_SYSLOG * S, part(data, size, FLASH_SYSLOG_SIZE));
    if (diagFlash_init() != 1) return 0;
    diagConfigInit();
    config_load();
    config_user_name();
    crash_dump(0, nullptr);
    return 0;
}
