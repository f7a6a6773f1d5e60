// Image slots (see flashImage.h). Every length is checked in 64 bits, so a header length near
// 2^32 can neither pass a size check nor make an address wrap.
#include "diag/board/flashImage.h"

#include <cstdio>
#include <cstring>

#include "bsp/flashDrv.h"
#include "diag/board/eeprom.h"
#include "diag/board/flash.h"
#include "diag/board/vpd.h"
#include "diag/core/result.h"
#include "host/board/bus.h"
#include "host/os/clib.h"
#include "sal/shared/bitop.h"
#include "sal/shared/crc.h"

int operationStatus = 0;
const char *const operationStatusStrings[11] = {
    "None",
    "Success: a reboot is required",
    "Failed to contact server",
    "Wrong image type",
    "TFTP transfer failed",
    "Image size is too big",
    "File not found",
    "Invalid image",
    "Invalid CRC value",
    "Write to flash failed",
    "Error verifying FLASH image: new image is *NOT* usable",
};

namespace {

constexpr int kStatusTooBig = 5, kStatusInvalid = 7, kStatusCrc = 8, kStatusWrite = 9,
              kStatusVerify = 10;
constexpr unsigned kBuildInfo = 16;

struct Slot {
    uint32_t first;    // sector
    uint32_t sectors;  // length in sectors
    uint32_t magic;
};

constexpr Slot kSlots[4] = {
    {0, 4, FLASH_MAGIC_BOOT},
    {5, 45, FLASH_MAGIC_IMAGE},
    {50, 45, FLASH_MAGIC_IMAGE},
    {108, 20, FLASH_MAGIC_IMAGE},
};

const Slot &slotOf(int slot) {
    return kSlots[slot >= 1 && slot <= 3 ? slot : 0];
}

// Slot start (absolute) and length in bytes.
uint32_t slotStart(const Slot &s) {
    return FLASH_BASE + s.first * diagGetFlashSectorSize();
}
uint32_t slotLength(const Slot &s) {
    return s.sectors * diagGetFlashSectorSize();
}
uint32_t trailerAddr(const Slot &s) {
    return slotStart(s) + slotLength(s) - FLASH_IMAGE_HEADER_SIZE;
}

flashImageHeader decode(const uint8_t *p) {
    return {_shr_get_be32(p), _shr_get_be32(p + 4), _shr_get_be32(p + 8), _shr_get_be32(p + 12),
            _shr_get_be32(p + 16)};
}

int readTrailer(const Slot &s, flashImageHeader *out) {
    uint8_t raw[FLASH_IMAGE_HEADER_SIZE];
    if (!flashRead(raw, trailerAddr(s), sizeof raw)) return 0;
    *out = decode(raw);
    return 1;
}

// The slot's last sector erased, so its old trailer no longer claims the bytes being replaced.
int trailerInvalidate(const Slot &s) {
    uint32_t S = diagGetFlashSectorSize();
    uint32_t sector = s.first + s.sectors - 1;
    flashChipHold hold;
    int ok = diagFlashEraseSector(sector);
    flashCacheDropRange(sector * S, S);
    return ok;
}

// The image in the slot equals `image`, compared a halfword at a time.
bool verify(const Slot &s, const uint8_t *image, uint32_t length) {
    uint32_t start = slotStart(s);
    flashChipHold hold;
    bool same = true;
    for (uint32_t i = 0; same && i < length; i += 2) {
        uint16_t got = hw_read16(uintptr_t(start + i));
        if (i + 1 < length)
            same = got == uint16_t(image[i] << 8 | image[i + 1]);
        else
            same = uint8_t(got >> 8) == image[i];
    }
    return same;
}

// Refreshes the VPD's code-level records of the slot just written: the boot image's record for
// slot 0, the active and backup images' records for the two system slots, none for the loader.
int vpdCodeLevelsWrite(int slot) {
    if (slot != 0 && slot != 1 && slot != 2) return 1;
    static uint8_t section[VPD_SECTION_SIZE];  // laid out like the VPD's switch section
    std::memset(section, 0, sizeof section);
    for (int kind = 0; kind <= 2; ++kind) GetCodeLevel(section, kind);
    auto record = [](int kind) {
        return section + (VPD_CODE_LEVEL - VPD_SWITCH) + uint32_t(kind) * VPD_CODE_LEVEL_SIZE;
    };
    auto write = [&](int kind, const char *failure) {
        uint32_t at = VPD_CODE_LEVEL + uint32_t(kind) * VPD_CODE_LEVEL_SIZE;
        if (diagEEPromWrite(vpd_ee, at, VPD_CODE_LEVEL_SIZE, record(kind))) return true;
        diagText(failure);
        return false;
    };
    if (slot == 0) return write(0, "Error writing VPD code level for boot image.\n") ? 1 : 0;
    if (!write(1, "Error writing VPD code level for active image.\n")) return 0;
    return write(2, "Error writing VPD code level for backup image.\n") ? 1 : 0;
}

}  // namespace

// The shared CRC-32 keeps the register byte-reversed; the image trailer holds the usual one.
unsigned flashImageCrc(const void *data, unsigned len, unsigned crc) {
    const auto *p = static_cast<const uint8_t *>(data);
    return _shr_swap32(_shr_crc32(_shr_swap32(crc), p, static_cast<int>(len)));
}

int flashWriteImage(const void *file, unsigned fileLength, int slot) {
    if (curFlashDevice == nullptr) return 0;
    const auto *bytes = static_cast<const uint8_t *>(file);
    const Slot &s = slotOf(slot);
    uint64_t L = slotLength(s);
    if (file == nullptr || fileLength < unsigned(FLASH_IMAGE_HEADER_SIZE)) {
        diagText("Wrong info about file lenght in header !\n");
        return 0;
    }
    flashImageHeader h = decode(bytes);
    if (h.magic != s.magic) {
        diagText(
            "You are attempting to load an image that has been corrupted \nor belongs to another "
            "switch type.\nPlease verify you have the correct file for this switch and try again. "
            "\n\nImage rejected\n");
        operationStatus = kStatusInvalid;
        return 0;
    }
    uint64_t fileSize = uint64_t(h.length) + FLASH_IMAGE_HEADER_SIZE;
    if (fileSize != fileLength) {
        diagText("Wrong info about file lenght in header !\n");
        return 0;
    }
    if (L < fileSize) {
        diagText("Image size is too big!\n");
        operationStatus = kStatusTooBig;
        return 0;
    }
    if (flashImageCrc(bytes + 4, fileLength - 4, 0xFFFFFFFFu) != h.crc) {
        diagText("Invalid CRC value. Image rejected.\n");
        operationStatus = kStatusCrc;
        return 0;
    }

    diagText("Writing to flash. This can take up to 90 seconds. Please wait.\n");
    if (!trailerInvalidate(s)) {
        diagText("Write to flash failed!");
        operationStatus = kStatusWrite;
        return 0;
    }
    const uint8_t *image = bytes + FLASH_IMAGE_HEADER_SIZE;
    uint32_t S = diagGetFlashSectorSize();
    uint32_t start = slotStart(s);
    // Sector-sized steps; the last one takes only the image bytes that remain, never bytes past
    // the caller's buffer (the rest of that sector keeps what it held: nothing reads it).
    for (uint32_t done = 0; done < h.length; done += S) {
        uint32_t n = h.length - done < S ? h.length - done : S;
        if (!flashWrite(image + done, start + done, n)) {
            diagText("Write to flash failed!");
            operationStatus = kStatusWrite;
            return 0;
        }
        diagText(".");
    }
    diagText("\nWrite complete, now verifying FLASH...");
    if (!verify(s, image, h.length)) {
        diagText("\nError verifying FLASH image; new image is *NOT* usable!!!\n");
        operationStatus = kStatusVerify;
        return 0;
    }
    if (!flashWrite(bytes, trailerAddr(s), FLASH_IMAGE_HEADER_SIZE)) {
        diagText("Write to flash failed!");
        operationStatus = kStatusWrite;
        return 0;
    }
    return vpdCodeLevelsWrite(slot);
}

int flashReadImage(void **out, int slot) {
    if (curFlashDevice == nullptr) return 0;
    const Slot &s = slotOf(slot);
    uint32_t length = 0;
    {
        uint8_t raw[4];
        if (!flashRead(raw, trailerAddr(s) + 4, sizeof raw)) return 0;
        length = _shr_get_be32(raw);
    }
    uint64_t fileSize = uint64_t(length) + FLASH_IMAGE_HEADER_SIZE;
    if (slotLength(s) < fileSize) {
        diagText("Image size is too big!\n");
        return 0;
    }
    flashImageHeader h;
    if (!readTrailer(s, &h) || h.magic != s.magic) {
        diagText("Invalid magic value. Image rejected.\n");
        return 0;
    }
    auto *buf = static_cast<uint8_t *>(vx::malloc(size_t(fileSize)));
    if (buf == nullptr) {
        diagText("Failed to allocate memory for the read buffer\n");
        return 0;
    }
    *out = buf;
    if (!flashRead(buf, trailerAddr(s), FLASH_IMAGE_HEADER_SIZE) ||
        !flashRead(buf + FLASH_IMAGE_HEADER_SIZE, slotStart(s), length)) {
        diagText("Flash read error\n");
        return 0;
    }
    return int(fileSize);
}

int flashGetImageHeader(int slot, flashImageHeader *out) {
    const Slot &s = slotOf(slot);
    if (!readTrailer(s, out)) {
        *out = {};
        return 0;
    }
    return out->magic == s.magic ? 1 : 0;
}

int flashGetImageBuildInfo(int slot, char out[16]) {
    const Slot &s = slotOf(slot);
    flashImageHeader h;
    if (!flashGetImageHeader(slot, &h)) return 0;
    if (h.length < kBuildInfo || uint64_t(h.length) + FLASH_IMAGE_HEADER_SIZE > slotLength(s))
        return 0;
    return flashRead(out, slotStart(s) + h.length - kBuildInfo, kBuildInfo);
}

unsigned getImageVersion(int slot) {
    flashImageHeader h;
    flashGetImageHeader(slot, &h);
    return h.version;
}

void getImageVersionString(int slot, char *buf) {
    unsigned v = getImageVersion(slot);
    std::sprintf(buf, "%d.%d.%d.%d", int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF),
                 int(v & 0xFF));
}

// This board reports no image version here; the code levels of the slots are kept in the VPD.
int flashImageVersion() {
    return 0;
}

int flashSetImage(int sel) {
    if (sel < 1 || sel > 3) return 0;
    unsigned char current;
    if (!flashGetImage(&current)) return 0;
    unsigned char byte = static_cast<unsigned char>(sel);
    return flashWrite(&byte, FLASH_SECTOR_NVRAM * diagGetFlashSectorSize() + FLASH_SELECTOR_OFFSET,
                      1);
}

int flashGetImage(unsigned char *out) {
    if (curFlashDevice == nullptr) return 0;
    return flashRead(out, FLASH_SECTOR_NVRAM * diagGetFlashSectorSize() + FLASH_SELECTOR_OFFSET, 1);
}
