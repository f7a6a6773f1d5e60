// A downloaded image file and a slot's trailer: the header checks of an image write (with the
// length and CRC made to fit on request, so that the write and its verify run), then the
// trailer readers: header, image read, build information, version text and code levels. The
// first byte: the slot (bits 0-1), fit the header (bit 2), put the file's first 20 bytes as the
// slot's trailer without a write (bit 3).
//
// A write reprograms two whole sectors a halfword at a time, about a thousand times what the
// checks and the readers cost: a file whose CRC is right (fitted or given) keeps it for one input
// in 256, those whose CRC ends in eight zero bits (so that the children of any input write at that
// share), and gets its complement otherwise, so that the rest end at the CRC check.
#include <cstring>
#include <vector>

#include "diag/board/flash.h"
#include "diag/board/flashImage.h"
#include "diag/board/vpd.h"
#include "host/os/clib.h"
#include "sal/shared/bitop.h"
#include "test/fuzz/fuzz.h"
#include "test/support/flash_board.h"

namespace {

constexpr uint32_t kTrailerEnd[4] = {4, 50, 95, 128};  // the sector after each slot
constexpr uint32_t kWriteShare = 255;                  // a right CRC with these bits clear is kept

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    static qeltest::FlashBoardOnBus onBus;  // the flash chip on the bus for good
    if (size < 1) return 0;
    int choice = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    int slot = choice & 3;
    qelfuzz::ScopedQuiet quiet;
    static const bool factory = [] {
        qeltest::flashBoardFactory();
        qeltest::flashSnapshot();
        return true;
    }();
    (void)factory;
    qeltest::flashRestore();
    if (diagFlash_init() != 1) return 0;
    if (file.size() >= FLASH_IMAGE_HEADER_SIZE) {
        if (choice & 4) {
            _shr_put_be32(file.data() + 4, uint32_t(file.size() - FLASH_IMAGE_HEADER_SIZE));
            _shr_put_be32(file.data() + 8, slot == 0 ? FLASH_MAGIC_BOOT : FLASH_MAGIC_IMAGE);
        }
        uint32_t crc = flashImageCrc(file.data() + 4, unsigned(file.size() - 4), 0xFFFFFFFFu);
        if (choice & 4) _shr_put_be32(file.data(), crc);
        if (_shr_get_be32(file.data()) == crc && (crc & kWriteShare) != 0)
            _shr_put_be32(file.data(), ~crc);
    }
    if ((choice & 8) && file.size() >= FLASH_IMAGE_HEADER_SIZE) {
        std::vector<uint8_t> trailer(file.begin(), file.begin() + FLASH_IMAGE_HEADER_SIZE);
        qeltest::flashPut(kTrailerEnd[slot] * 0x20000u - FLASH_IMAGE_HEADER_SIZE, trailer);
        qeltest::flashFirmwareForget();
    } else {
        flashWriteImage(file.data(), unsigned(file.size()), slot);
    }
    flashImageHeader h;
    flashGetImageHeader(slot, &h);
    char info[16], version[48];
    flashGetImageBuildInfo(slot, info);
    getImageVersionString(slot, version);
    void *image = nullptr;
    flashReadImage(&image, slot);
    vx::free(image);
    uint8_t section[VPD_SECTION_SIZE] = {};
    for (int kind = 0; kind <= 5; ++kind) GetCodeLevel(section, kind);
    return 0;
}
