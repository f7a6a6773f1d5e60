// Boot images for the boot sectors of the flash, as the factory programs them and as
// tools/mkbootimage.py makes them (byte for byte the same for the same options): a 512 KB image
// whose body is the loader, the flash partition table at a 32 KB boundary inside it, the build
// date in its last 16 bytes, and the slot trailer (length, magic, version and CRC) in the last 20
// bytes of the 512 KB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

constexpr uint32_t kBootImageSize = 0x80000;
constexpr uint32_t kBootImageMagic = 0x1111F4F4;
constexpr uint32_t kPartitionTableOffset = 0x70000;  // inside the image, a 32 KB boundary
constexpr uint32_t kPartitionTableSize = 272;
constexpr uint32_t kBootImageLength = kPartitionTableOffset + kPartitionTableSize + 16;

// The factory layout: the boot region at flash offset 0 and the file system in sectors 128 to 254,
// clear of the image slots, the configuration and crash areas, the NVRAM sector and the CPLD
// registers over the end of the last sector.
constexpr uint32_t kFsPartitionOffset = 128u * 0x20000u;
constexpr uint32_t kFsPartitionSize = 127u * 0x20000u;

struct PartitionEntry {
    std::string name;  // at most 15 characters
    uint32_t offset;   // flash byte offset
    uint32_t size;     // bytes
};

// A 272-byte table: magic "PTBL", three words that make the XOR of all 68 big-endian words
// zero, then up to 8 entries of 32 bytes (an entry of size 0 ends the list).
std::vector<uint8_t> makePartitionTable(const std::vector<PartitionEntry> &entries);
std::vector<PartitionEntry> factoryPartitions();

struct BootImageOptions {
    bool partitionTable = true;       // the factory table; false leaves the loader bytes
    uint32_t version = 0x01000000;    // a.b.c.d, most significant first
    std::string date = "06/01/2024";  // 10 characters after "Born: "
};
std::vector<uint8_t> makeBootImage(const BootImageOptions &options = {});

// The slot CRC: CRC-32 (reflected 0xEDB88320), start 0xFFFFFFFF, no final inversion.
uint32_t imageCrc(const uint8_t *data, size_t len, uint32_t crc = 0xFFFFFFFFu);

}  // namespace board
