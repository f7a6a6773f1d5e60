// A downloaded image file and a slot's trailer: the header checks of an image write (with the
// length and CRC made to fit on request, so that the write and its verify run), then the
// trailer readers: header, image read, build information, version text and code levels. The
// first byte: the slot (bits 0-1), fit the header (bit 2), put the file's first 20 bytes as the
// slot's trailer without a write (bit 3).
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
    if ((choice & 4) && file.size() >= FLASH_IMAGE_HEADER_SIZE) {
        _shr_put_be32(file.data() + 4, uint32_t(file.size() - FLASH_IMAGE_HEADER_SIZE));
        _shr_put_be32(file.data() + 8, slot == 0 ? FLASH_MAGIC_BOOT : FLASH_MAGIC_IMAGE);
        _shr_put_be32(file.data(),
                      flashImageCrc(file.data() + 4, unsigned(file.size() - 4), 0xFFFFFFFFu));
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
