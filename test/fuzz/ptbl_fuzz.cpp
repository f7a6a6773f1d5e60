// A partition table "PTBL" in the boot region: the table check for every name that is looked up,
// then the flash file system's start over the partitions it names. The XOR word is made to fit
// so that the entries, not the check word, are what varies. Each input starts from the flash of a
// board that has booted once from the factory (its file system formatted then), so a table that
// names the factory's partitions finds its volume.
#include <cstring>
#include <vector>

#include "bsp/flashFsLib.h"
#include "host/board/bootimage.h"
#include "sal/shared/bitop.h"
#include "test/fuzz/fuzz.h"
#include "test/support/flash_board.h"

QEL_FUZZ_TARGET(data, size) {
    static qeltest::FlashBoardOnBus onBus;  // the flash chip on the bus for good
    constexpr size_t kSize = board::kPartitionTableSize;
    std::vector<uint8_t> table(kSize, 0);
    std::memcpy(table.data(), data, size < kSize ? size : kSize);
    for (const char *name : {"boot", "vxworks", "fatfs", "dosfs"}) {
        std::vector<uint8_t> copy = table;
        int tableSize = 0, offset = 0;
        flashFsCheckPtable(copy.data(), name, &tableSize, &offset);
    }
    uint32_t x = 0;
    for (size_t i = 0; i < kSize; i += 4)
        if (i != 12) x ^= _shr_get_be32(table.data() + i);
    _shr_put_be32(table.data() + 12, x);

    qelfuzz::ScopedQuiet quiet;
    static const bool booted = [] {
        qeltest::flashBoardFactory();
        qeltest::flashFsRestart();
        qeltest::flashFirmwareForget();
        qeltest::flashSnapshot();
        return true;
    }();
    (void)booted;
    qeltest::flashRestore();
    qeltest::flashPut(0, table);
    qeltest::flashFsRestart();
    qeltest::flashFirmwareForget();
    return 0;
}
