// Image slots over the chip model with image files made by tools/mkslotimage.py (whose CRC is
// zlib's): the image CRC against zlib and its check value, writes into every slot with the trailer
// equal to the header, the checks that refuse a file before the flash is touched, program and
// verify failures, the read-back as an image file, and power cuts at chosen points of a write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/board/flash.h"
#include "diag/board/flashImage.h"
#include "diag/board/vpd.h"
#include "diag/core/runner.h"
#include "host/board/flash.h"
#include "host/os/clib.h"
#include "test/diag/core/output_capture.h"
#include "test/diag/board/i2c/board_fixture.h"
#include "test/support/flash_board.h"
#include "test/support/peers.h"
#include "test/support/qelsim_boot.h"
#include "test/support/test_kernel.h"

#if defined(QEL_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace {

using board::FlashChip;
using Bytes = std::vector<uint8_t>;
constexpr uint32_t S = 0x20000;

struct SlotPlace {
    int slot;
    const char *keyword;  // the tool's --slot
    uint32_t first, sectors;
};
constexpr SlotPlace kPlaces[] = {
    {0, "boot", 0, 4}, {1, "1", 5, 45}, {2, "2", 50, 45}, {3, "loader", 108, 20}};

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void putBe32(Bytes &b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

// An image file made by the project's tool.
Bytes toolImage(const std::string &args) {
    qeltest::TempDir dir;
    std::string out = dir.file("slot.img");
    qeltest::CommandResult r = qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                                                   "/tools/mkslotimage.py " + args + " " + out);
    EXPECT_EQ(r.status, 0) << r.output;
    std::string data = qeltest::readHostFile(out);
    return Bytes(data.begin(), data.end());
}

TEST(ImageCrc, CheckValueAndZlib) {
    const char digits[] = "123456789";
    EXPECT_EQ(flashImageCrc(digits, 9, 0xFFFFFFFFu), 0x340BC6D9u);
    EXPECT_EQ(flashImageCrc(digits, 0, 0x12345678u), 0x12345678u);
    // Split anywhere, the update gives the same CRC.
    EXPECT_EQ(flashImageCrc(digits + 4, 5, flashImageCrc(digits, 4, 0xFFFFFFFFu)), 0x340BC6D9u);
#if defined(QEL_HAVE_ZLIB)
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + (i >> 8));
    for (size_t len : {size_t(1), size_t(3), size_t(255), size_t(4096), data.size()}) {
        uLong z = crc32(0L, data.data(), uInt(len));
        EXPECT_EQ(flashImageCrc(data.data(), unsigned(len), 0xFFFFFFFFu), uint32_t(z) ^ 0xFFFFFFFFu)
            << len;
    }
#endif
}

class FlashImage : public OutputCapture {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        // The flash first: the CPLD window lies over the flash window's end. Then the VPD, which
        // a written image's code levels go to, behind the board's I2C path.
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        chip::i2cController().connect(&i2ctest::boardUp());
        OutputCapture::SetUp();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(diagCPLD_init(), 1);
        diagI2CDevice[0].addr = 0xA2;
        diagI2CDevice[1].addr = 0xB2;
        diagI2C_init();
        qeltest::flashBoardFactory();
        ASSERT_EQ(diagFlash_init(), 1);
        chip()->resetCounters();
        operationStatus = 0;
        output.clear();
    }
    void TearDown() override {
        qeltest::flashBoardFactory();
        diagFlash_init();
        i2ctest::boardUp().setAbsent("vpd", false);
        OutputCapture::TearDown();
        soctest::unitDown();
    }
    // The 36-byte code-level record n of the VPD EEPROM.
    static Bytes codeLevel(int n) {
        const uint8_t *p = board::vpdMemory() + VPD_CODE_LEVEL + uint32_t(n) * VPD_CODE_LEVEL_SIZE;
        return Bytes(p, p + VPD_CODE_LEVEL_SIZE);
    }
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    static Bytes all() { return qeltest::flashBytes(0, FlashChip::kSize); }
    static Bytes trailer(const SlotPlace &p) {
        return qeltest::flashBytes((p.first + p.sectors) * S - 20, 20);
    }
    // The slot's trailer names its magic and describes the bytes in the slot.
    static bool validTrailer(const SlotPlace &p) {
        Bytes t = trailer(p);
        uint32_t length = be32(t.data() + 4);
        if (be32(t.data() + 8) != (p.slot == 0 ? FLASH_MAGIC_BOOT : FLASH_MAGIC_IMAGE))
            return false;
        if (uint64_t(length) + 20 > uint64_t(p.sectors) * S) return false;
        unsigned crc = flashImageCrc(t.data() + 4, 16, 0xFFFFFFFFu);
        crc = flashImageCrc(chip()->bytes() + p.first * S, length, crc);
        return crc == be32(t.data());
    }
    static int write(const Bytes &file, int slot) {
        return flashWriteImage(file.data(), unsigned(file.size()), slot);
    }
};

TEST_F(FlashImage, ToolImagesIntoEverySlot) {
    for (const SlotPlace &p : kPlaces) {
        SCOPED_TRACE(p.keyword);
        qeltest::flashBoardFactory();
        ASSERT_EQ(diagFlash_init(), 1);
        // The boot slot's image fills it exactly; the others end inside a sector.
        uint32_t size = p.slot == 0 ? 4 * S - 20 : 2 * S + 1001;
        Bytes file = toolImage(std::string("--slot ") + p.keyword + " --size " +
                               std::to_string(size) + " --version 1.2.3.45 --date 06/01/2024");
        ASSERT_EQ(file.size(), size + 20u);
        Bytes before = all();
        std::memset(board::vpdMemory() + VPD_CODE_LEVEL, ' ', 3 * VPD_CODE_LEVEL_SIZE);
        output.clear();
        chip()->resetCounters();
        ASSERT_EQ(write(file, p.slot), 1) << output;
        // The VPD's code levels: the boot record for the boot slot, the active and backup
        // records for a system slot (one of them this image, built on its date), none for the
        // loader.
        auto dated = [](const Bytes &r) {
            return std::memcmp(r.data() + 26, "06/01/2024", 10) == 0;
        };
        const Bytes blank(VPD_CODE_LEVEL_SIZE, ' ');
        if (p.slot == 0) {
            EXPECT_TRUE(dated(codeLevel(0)));
            EXPECT_EQ(codeLevel(1), blank);
        } else if (p.slot == 3) {
            for (int n = 0; n < 3; ++n) EXPECT_EQ(codeLevel(n), blank);
        } else {
            // A new board's selector chooses slot 1, so slot 1 is the active image and slot 2
            // the backup; the other system slot holds no image, so its record is blank.
            int mine = p.slot;
            std::string name = "TarnixOS Im" + std::to_string(p.slot);
            EXPECT_EQ(codeLevel(0), blank);
            EXPECT_EQ(std::memcmp(codeLevel(mine).data() + 14, name.data(), 12), 0);
            EXPECT_TRUE(dated(codeLevel(mine)));
            EXPECT_EQ(codeLevel(3 - mine), blank);
        }
        EXPECT_EQ(output, "Writing to flash. This can take up to 90 seconds. Please wait.\n" +
                              std::string(p.slot == 0 ? 4 : 3, '.') +
                              "\nWrite complete, now verifying FLASH...");
        // The trailer is the header; the image lies from the slot's start; nothing else changed.
        EXPECT_TRUE(trailer(p) == Bytes(file.begin(), file.begin() + 20));
        Bytes now = all();
        uint32_t start = p.first * S;
        EXPECT_TRUE(std::equal(file.begin() + 20, file.end(), now.begin() + start));
        for (uint32_t i = 0; i < now.size(); ++i) {
            if (now[i] == before[i]) continue;
            ASSERT_TRUE(i >= start && i < start + p.sectors * S) << std::hex << i;
        }
        EXPECT_TRUE(validTrailer(p));
#if defined(QEL_HAVE_ZLIB)
        EXPECT_EQ(be32(trailer(p).data()),
                  uint32_t(crc32(0L, file.data() + 4, uInt(file.size() - 4))) ^ 0xFFFFFFFFu);
#endif
        // Erases: the trailer sector first, each image sector, the trailer sector again.
        uint64_t imageSectors = (size + S - 1) / S;
        EXPECT_EQ(chip()->counters().erases, imageSectors + 2);

        flashImageHeader h;
        ASSERT_EQ(flashGetImageHeader(p.slot, &h), 1);
        EXPECT_EQ(h.length, size);
        EXPECT_EQ(getImageVersion(p.slot), 0x0102032Du);
        char version[32];
        getImageVersionString(p.slot, version);
        EXPECT_STREQ(version, "1.2.3.45");
        char info[17] = {};
        ASSERT_EQ(flashGetImageBuildInfo(p.slot, info), 1);
        EXPECT_STREQ(info, "Born: 06/01/2024");

        void *back = nullptr;
        EXPECT_EQ(flashReadImage(&back, p.slot), int(file.size()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::memcmp(back, file.data(), file.size()), 0);
        vx::free(back);
    }
}

// With the VPD not answering, the image is in the flash with its trailer, but the write reports
// the failed code-level record.
TEST_F(FlashImage, UnwritableVpdCodeLevelFailsTheWrite) {
    Bytes file = toolImage("--slot 1 --size 5000 --version 1.0.0.1 --date 06/01/2024");
    i2ctest::boardUp().setAbsent("vpd", true);
    output.clear();
    EXPECT_EQ(write(file, 1), 0);
    EXPECT_NE(output.find("Error writing VPD code level for active image.\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("backup image"), std::string::npos);
}

// Files refused before anything is written: the flash is as it was, and operationStatus says why
// (or stays as it was for a wrong length).
TEST_F(FlashImage, RefusedFilesLeaveTheFlash) {
    const Bytes good = toolImage("--slot 1 --size 5000");
    const Bytes boot = toolImage("--slot boot --size 5000");
    auto flipped = [&](size_t at) {
        Bytes b = good;
        b[at] ^= 0x01;
        return b;
    };
    auto withLength = [&](uint32_t length, size_t fileSize) {
        Bytes b = good;
        putBe32(b, 4, length);
        b.resize(fileSize);
        return b;
    };
    Bytes tooBig = toolImage("--slot 1 --size " + std::to_string(45 * S - 19));
    const char *const kWrongLength = "Wrong info about file lenght in header !\n";
    const char *const kCrc = "Invalid CRC value. Image rejected.\n";
    struct Case {
        const char *what;
        Bytes file;
        int slot;
        int status;  // -1: unchanged
        std::string message;
    } cases[] = {
        {"boot image into slot 1", boot, 1, 7,
         "You are attempting to load an image that has been corrupted \nor belongs to another "
         "switch type.\nPlease verify you have the correct file for this switch and try again. "
         "\n\nImage rejected\n"},
        {"image into the boot slot", good, 0, 7, ""},
        {"a byte more than the header says",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         1, -1, kWrongLength},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 12), 1, -1, kWrongLength},
        {"header length near 2^32", withLength(0xFFFFFFF0u, 4), 1, -1, kWrongLength},
        {"header length 2^32 - 1", withLength(0xFFFFFFFFu, good.size()), 1, -1, kWrongLength},
        {"one byte too big for the slot", tooBig, 1, 5, "Image size is too big!\n"},
        {"changed CRC word", flipped(0), 1, 8, kCrc},
        {"changed version", flipped(12), 1, 8, kCrc},
        {"changed fifth word", flipped(19), 1, 8, kCrc},
        {"changed image byte", flipped(20 + 2500), 1, 8, kCrc},
        {"changed last byte", flipped(good.size() - 1), 1, 8, kCrc},
    };
    const Bytes before = all();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        operationStatus = 42;
        output.clear();
        EXPECT_EQ(write(c.file, c.slot), 0);
        EXPECT_EQ(operationStatus, c.status < 0 ? 42 : c.status);
        if (!c.message.empty()) {
            EXPECT_EQ(output, c.message);
        }
    }
    EXPECT_TRUE(all() == before);
    EXPECT_EQ(chip()->counters().erases + chip()->counters().programs, 0u);
}

TEST_F(FlashImage, VerifyMismatchWritesNoTrailer) {
    const SlotPlace &p = kPlaces[2];
    Bytes old = toolImage("--slot 2 --size 3000 --seed 7");
    ASSERT_EQ(write(old, 2), 1);
    ASSERT_TRUE(validTrailer(p));
    Bytes file = toolImage("--slot 2 --size 70000 --seed 9");
    // A halfword of the image whose value has a bit to lose.
    uint32_t at = 0x1000;
    ASSERT_NE(file[20 + at] | file[21 + at], 0);
    chip()->setDisturb(p.first * S + at);
    output.clear();
    EXPECT_EQ(write(file, 2), 0);
    EXPECT_EQ(operationStatus, 10);
    EXPECT_NE(output.find("\nError verifying FLASH image; new image is *NOT* usable!!!\n"),
              std::string::npos);
    EXPECT_TRUE(trailer(p) == Bytes(20, 0xFF));
    EXPECT_FALSE(validTrailer(p));
    void *back = nullptr;
    output.clear();
    EXPECT_EQ(flashReadImage(&back, 2), 0);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(output, "Image size is too big!\n");
}

TEST_F(FlashImage, ProgramFailureWritesNoTrailer) {
    // The failed polls' waits run fast; only this test waits for them (a faster clock would cut
    // the I2C waits of the other tests' VPD writes below what a loaded host can serve).
    qeltest::ScopedTimeScale fast{200};
    const SlotPlace &p = kPlaces[1];
    ASSERT_EQ(write(toolImage("--slot 1 --size 3000"), 1), 1);
    Bytes file = toolImage("--slot 1 --size 300000");
    chip()->setFault(FlashChip::Op::program, FlashChip::Fault::fail, int(p.first + 1));
    int rc;
    {
        qeltest::ScopedTimeScale faster(400000);
        rc = write(file, 1);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(operationStatus, 9);
    EXPECT_NE(output.find("Flash Write Error\nWrite to flash failed!"), std::string::npos);
    EXPECT_FALSE(validTrailer(p));
    EXPECT_TRUE(trailer(p) == Bytes(20, 0xFF));
}

TEST_F(FlashImage, ReadingSlotsWithoutAnImage) {
    struct Case {
        const char *what;
        Bytes trailerBytes;
        const char *message;
        int magicRight;
    } cases[] = {
        {"erased", Bytes(20, 0xFF), "Image size is too big!\n", 0},
        {"wrong magic",
         [] {
             Bytes t(20, 0);
             putBe32(t, 4, 100);
             putBe32(t, 8, FLASH_MAGIC_BOOT);
             return t;
         }(),
         "Invalid magic value. Image rejected.\n", 0},
        {"a length past the slot",
         [] {
             Bytes t(20, 0);
             putBe32(t, 4, 45 * S - 19);
             putBe32(t, 8, FLASH_MAGIC_IMAGE);
             return t;
         }(),
         "Image size is too big!\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qeltest::flashPut(50 * S - 20, c.trailerBytes);
        output.clear();
        void *back = nullptr;
        EXPECT_EQ(flashReadImage(&back, 1), 0);
        EXPECT_EQ(back, nullptr);
        EXPECT_EQ(output, c.message);
        flashImageHeader h;
        EXPECT_EQ(flashGetImageHeader(1, &h), c.magicRight);
        char info[16];
        EXPECT_EQ(flashGetImageBuildInfo(1, info), 0);
    }
    // Any slot number other than 1 to 3 is the boot slot: the factory boot image is there.
    flashImageHeader h;
    EXPECT_EQ(flashGetImageHeader(7, &h), 1);
    EXPECT_EQ(h.magic, FLASH_MAGIC_BOOT);
    char version[32];
    getImageVersionString(-1, version);
    EXPECT_STREQ(version, "1.0.0.0");
}

// The power is cut after the k-th erase or program of an image write into a slot that held an
// older image. The firmware stops with the power (the cut unwinds out of it here); the flash then
// holds exactly the first k changes, and the slot never has a trailer that claims bytes it does
// not hold: the old trailer is gone before the first image sector changes, the new one comes last.
// The board boots on what each cut left.
TEST_F(FlashImage, PowerCutsDuringAWrite) {
    struct PowerLost {};
    const SlotPlace &p = kPlaces[2];
    const Bytes old = toolImage("--slot 2 --size 40000 --seed 3 --version 1.0.0.1");
    const Bytes file = toolImage("--slot 2 --size 150000 --seed 4 --version 2.0.0.0");
    ASSERT_EQ(write(old, 2), 1);
    const Bytes before = all();

    chip()->setRecording(true);
    ASSERT_EQ(write(file, 2), 1);
    std::vector<FlashChip::Change> log = chip()->takeRecording();
    chip()->setRecording(false);
    // The trailer sector's erase comes first, the trailer's own halfwords last.
    ASSERT_EQ(log[0].op, FlashChip::Op::erase);
    ASSERT_EQ(log[0].offset, (p.first + p.sectors - 1) * S);
    const size_t words = S / 2;
    ASSERT_EQ(log.size(), 1 + 2 * (1 + words) + (1 + words));  // two image sectors + 1, trailer

    const std::string qelsim = qeltest::qelsimPath();
    const size_t points[] = {
        1,         2, 1 + 1 + 5000, 1 + (1 + words) + 1, log.size() - words / 2, log.size() - 1,
        log.size()};
    for (size_t k : points) {
        SCOPED_TRACE("cut after change " + std::to_string(k));
        qeltest::flashPut(0, before);
        ASSERT_EQ(diagFlash_init(), 1);
        chip()->setPowerCutHandler([] { throw PowerLost{}; });
        chip()->cutAfter(k);
        bool cut = false;
        try {
            write(file, 2);
        } catch (const PowerLost &) {
            cut = true;
        }
        chip()->setPowerCutHandler(nullptr);
        EXPECT_TRUE(cut);
        EXPECT_FALSE(chip()->powered());
        EXPECT_EQ(flashSectorBuffer, nullptr);
        chip()->powerOn();
        ASSERT_TRUE(all() == qeltest::flashReplay(before, log, k));
        // The next start: the chip, the slot's trailer and the untouched slots.
        ASSERT_EQ(diagFlash_init(), 1);
        flashImageHeader h;
        if (k == log.size()) {
            EXPECT_TRUE(validTrailer(p));
            ASSERT_EQ(flashGetImageHeader(2, &h), 1);
            EXPECT_EQ(h.version, 0x02000000u);
        } else {
            // Its CRC fails; before the trailer's own write began, not even its magic is there.
            EXPECT_FALSE(validTrailer(p));
            if (k <= log.size() - (1 + words)) {
                EXPECT_EQ(flashGetImageHeader(2, &h), 0);
            }
        }
        EXPECT_EQ(flashGetImageHeader(0, &h), 1);  // the boot image
        // Booting is slow: the first cut, one inside an image sector, one inside the trailer's.
        bool boot = k == 2 || k == 1 + 1 + 5000 || k == log.size() - 1;
        if (boot && !qelsim.empty()) {
            std::string seen = qeltest::bootToBanner(qelsim, all());
            EXPECT_NE(seen.find("QEL OS (VxWorks) Tarnix"), std::string::npos) << seen;
        }
        // The chip still takes commands: a later write completes.
        output.clear();
        EXPECT_EQ(write(old, 2), 1) << output;
        EXPECT_TRUE(validTrailer(p));
    }
}

}  // namespace
