// A partition table "PTBL" in the boot region: the table check for every name that is looked up,
// then the flash file system's start over the partitions it names. The XOR word is made to fit
// so that the entries, not the check word, are what varies. Each input starts from the flash of a
// board that has booted once from the factory (its file system formatted then), so a table that
// names the factory's partitions finds its volume.
//
// A table that moves the region inside the chip (a boot size or a file-system partition other
// than the factory's, with sectors in the chip) makes a new volume there, its FATs programmed a
// halfword at a time: tens of times the rest of a start. Such a table keeps its fitted XOR word
// for one input in 16, those whose CRC ends in four zero bits (so that the children of any input
// do so at that share), and gets a wrong one otherwise: the start then takes the built-in region,
// whose volume mounts.
#include <cstring>
#include <vector>

#include "bsp/flashFsLib.h"
#include "host/board/bootimage.h"
#include "host/board/flash.h"
#include "sal/shared/bitop.h"
#include "sal/shared/crc.h"
#include "test/fuzz/fuzz.h"
#include "test/support/flash_board.h"

namespace {

constexpr uint32_t kFormatShare = 15;  // a table's CRC with these bits clear keeps its XOR word

// Whether the start over `table` (its XOR word fitted) takes a region other than the factory's
// inside the chip, as the table check finds its entries.
bool movesTheRegion(const std::vector<uint8_t> &table) {
    const std::vector<board::PartitionEntry> factory = board::factoryPartitions();
    int size = 0, offset = 0;
    std::vector<uint8_t> copy = table;  // the check turns a swapped table round in place
    if (flashFsCheckPtable(copy.data(), "boot", &size, &offset) == 0 &&
        uint32_t(size) != factory[0].size)
        return true;
    for (const char *name : {"vxworks", "fatfs", "dosfs"}) {
        copy = table;
        if (flashFsCheckPtable(copy.data(), name, &size, &offset) != 0) continue;
        // Its sectors as the start counts them (a negative offset counts back from sector 0).
        const int S = int(board::FlashChip::kSectorSize), first = offset / S;
        return (uint32_t(offset) != factory[1].offset || uint32_t(size) != factory[1].size) &&
               first < board::FlashChip::kSectors && first + size / S > 0;
    }
    return false;
}

}  // namespace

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
    if (movesTheRegion(table) && (_shr_crc32(0, table.data(), int(kSize)) & kFormatShare) != 0)
        _shr_put_be32(table.data() + 12, ~x);

    qelfuzz::ScopedQuiet quiet;
    static const bool booted = [] {
        // The flash chip's model answers on the bus at once: the erase polls' waits of the
        // driver need no host time, and few clock ticks fall due meanwhile.
        qelfuzz::skipIdleTime();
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
