// What the chip's devices share: the CMIC reset values, byte lanes, bit commands and the argument
// parsers of fault words.
#include "host/chip/device.h"

#include <cstring>

#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"
#include "host/chip/chip_layout.h"
#include "host/chip/cmic.h"

namespace chip {

namespace {

std::vector<uint32_t> resetValues() {
    std::vector<uint32_t> v(CmicCore::kWindowSize / 4, 0);
    for (int r = 0; r < desc::registerCount; ++r) {
        const desc::Register &reg = desc::registers[r];
        // Registers of other kinds are skipped; a word that no kCpu register covers keeps the 0 it
        // starts with.
        if (reg.kind != desc::kCpu) continue;
        int elements = (reg.flags & desc::kFlagArray) ? reg.numels : 1;
        for (int e = 0; e < elements; ++e) {
            uint32_t off = reg.offset + 4u * uint32_t(e);
            // An array may run past the window's end; its elements there are dropped, as storing
            // them would write outside the vector.
            if (off < CmicCore::kWindowSize) v[off / 4] = reg.reset;
        }
    }
    return v;
}

}  // namespace

uint32_t cmicResetValue(uint32_t offset) {
    // Never destroyed: a chip thread may reset the core while the process exits.
    static const auto *values = new std::vector<uint32_t>(resetValues());
    // The modulo keeps the index inside the table, and the division gives the four byte offsets of
    // a word the same value.
    return (*values)[(offset % CmicCore::kWindowSize) / 4];
}

uint32_t ChipDevice::read(uint32_t offset, int width) {
    uint32_t w = readWord(offset & ~3u);
    return width == 4 ? w : laneOf(w, offset, width);
}

void ChipDevice::write(uint32_t offset, uint32_t value, int width) {
    uint32_t off = offset & ~3u;
    writeWord(off, width == 4 ? value : withLane(readWord(off), offset, value, width));
}

// With word 0x11223344, offset 1 and width 1, a little-endian host gives 0x33, a big-endian one
// 0x22.
uint32_t laneOf(uint32_t word, uint32_t offset, int width) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    uint32_t lane = offset & 3u;
    if (width == 1) return bytes[lane];
    uint16_t half;
    // An odd offset rounds down to its halfword, so offset 3 takes bytes 2 and 3 and the copy
    // stays within the word.
    std::memcpy(&half, bytes + (lane & 2u), 2);
    return half;
}

uint32_t withLane(uint32_t word, uint32_t offset, uint32_t value, int width) {
    uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    uint32_t lane = offset & 3u;
    if (width == 1) {
        bytes[lane] = uint8_t(value);
    } else {
        uint16_t half = uint16_t(value);
        std::memcpy(bytes + (lane & 2u), &half, 2);
    }
    std::memcpy(&word, bytes, 4);
    return word;
}

std::optional<int> countArgument(const std::vector<std::string> &args) {
    uint32_t count = 1;
    // The upper limit keeps the cast to int from turning negative; a count of 0 passes.
    if (args.size() > 1 ||
        (args.size() == 1 && (!parseNumber(args[0], &count) || count > 0x7fffffffu))) {
        return std::nullopt;
    }
    return int(count);
}

bool numberArguments(const std::vector<std::string> &args, size_t count, uint32_t *out,
                     uint32_t max) {
    if (args.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        // On failure, out may already hold the earlier numbers, and the one over max too, so
        // callers use it only after true.
        if (!parseNumber(args[i], &out[i]) || out[i] > max) return false;
    }
    return true;
}

}  // namespace chip
