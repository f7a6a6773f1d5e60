// Boot images and flash partition tables (see bootimage.h). tools/mkbootimage.py makes the same
// bytes; a test holds the two together.
#include "host/board/bootimage.h"

#include <array>
#include <cstring>

namespace board {
namespace {

constexpr uint32_t kTableMagic = 0x5054424C;  // "PTBL"
constexpr int kTableEntries = 8;
constexpr uint32_t kLoaderSeed = 0x2545F491;
constexpr char kLoaderTag[16] = "QEL boot loader";

void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

uint32_t imageCrc(const uint8_t *data, size_t len, uint32_t crc) {
    // A byte at a time through a table: the data plane runs every frame's FCS through it.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < len; ++i) crc = table[(crc ^ data[i]) & 0xffu] ^ (crc >> 8);
    return crc;
}

std::vector<uint8_t> makePartitionTable(const std::vector<PartitionEntry> &entries) {
    std::vector<uint8_t> t(kPartitionTableSize, 0);
    put32(t.data(), kTableMagic);
    for (size_t i = 0; i < entries.size() && i < kTableEntries; ++i) {
        uint8_t *e = t.data() + 16 + 32 * i;
        std::strncpy(reinterpret_cast<char *>(e), entries[i].name.c_str(), 15);
        put32(e + 16, entries[i].offset);
        put32(e + 20, entries[i].size);
    }
    uint32_t x = 0;
    for (uint32_t i = 0; i < kPartitionTableSize; i += 4) x ^= get32(t.data() + i);
    put32(t.data() + 12, x);  // the last of the three free words makes the XOR come out zero
    return t;
}

std::vector<PartitionEntry> factoryPartitions() {
    return {{"boot", 0, kBootImageSize}, {"vxworks", kFsPartitionOffset, kFsPartitionSize}};
}

std::vector<uint8_t> makeBootImage(const BootImageOptions &options) {
    std::vector<uint8_t> img(kBootImageSize, 0xFF);
    std::memcpy(img.data(), kLoaderTag, sizeof kLoaderTag);
    uint32_t x = kLoaderSeed;
    for (uint32_t i = sizeof kLoaderTag; i < kBootImageLength - 16; ++i) {
        x = x * 1103515245u + 12345u;
        img[i] = uint8_t(x >> 16);
    }
    if (options.partitionTable) {
        std::vector<uint8_t> t = makePartitionTable(factoryPartitions());
        std::memcpy(img.data() + kPartitionTableOffset, t.data(), t.size());
    }
    std::string born = "Born: " + options.date;
    born.resize(16, ' ');
    std::memcpy(img.data() + kBootImageLength - 16, born.data(), 16);

    uint8_t *trailer = img.data() + kBootImageSize - 20;
    put32(trailer + 4, kBootImageLength);
    put32(trailer + 8, kBootImageMagic);
    put32(trailer + 12, options.version);
    put32(trailer + 16, 0);
    uint32_t crc = imageCrc(trailer + 4, 16);
    put32(trailer, imageCrc(img.data(), kBootImageLength, crc));
    return img;
}

}  // namespace board
