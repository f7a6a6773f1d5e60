// Image slots of the boot flash, their 20-byte trailer, the image write with its checks and
// verify, the image read, version texts and the next-boot selector.
//
// A trailer (and the header at the start of an image file) is five big-endian words: CRC, image
// length (the record not counted), magic, version a.b.c.d, and a word the CRC covers but nothing
// reads. The CRC is the reflected CRC-32 (0xEDB88320) from 0xFFFFFFFF without a final inversion
// over the file from byte 4 to its end.
#pragma once

#include <cstdint>

constexpr int FLASH_IMAGE_HEADER_SIZE = 20;
constexpr uint32_t FLASH_MAGIC_BOOT = 0x1111F4F4u;
constexpr uint32_t FLASH_MAGIC_IMAGE = 0xAABBCCDDu;  // images 1, 2 and the loader

// The record's words in host order (the flash and the file hold them big-endian).
struct flashImageHeader {
    uint32_t crc;
    uint32_t length;
    uint32_t magic;
    uint32_t version;
    uint32_t reserved;
};

// The outcome of the last image operation, and its texts (values 0 to 10).
extern int operationStatus;
extern const char *const operationStatusStrings[11];

// Checks an image file (header, then image) and writes it into slot 1, 2, 3 or (any other value)
// 0; verifies it and writes the trailer last. 1, or 0 with operationStatus set as the failure
// says. The slot's old trailer is erased before the first image sector is written.
int flashWriteImage(const void *file, unsigned fileLength, int slot);
// Reads a slot's image as an image file into a new buffer in *out (set once it exists; the caller
// frees it, after a failure too). The file length, or 0.
int flashReadImage(void **out, int slot);

// The slot's trailer into *out; 1 when its magic is the slot's.
int flashGetImageHeader(int slot, flashImageHeader *out);
// The image's last 16 bytes (its build information) when the trailer is the slot's; 1 or 0.
int flashGetImageBuildInfo(int slot, char out[16]);
unsigned getImageVersion(int slot);
void getImageVersionString(int slot, char *buf);  // "%d.%d.%d.%d"
int flashImageVersion();

// The image CRC over `len` more bytes.
unsigned flashImageCrc(const void *data, unsigned len, unsigned crc);

// The next-boot selector: 1 or 2 (image slot), 3 (loader).
int flashSetImage(int sel);
int flashGetImage(unsigned char *out);
