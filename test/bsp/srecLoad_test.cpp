// The S-record loader: records placed at their addresses in the buffer, the error codes of bad
// records, record counts, and files made by objcopy from binary data.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bsp/srecLoad.h"
#include "host/os/clib.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"
#include "test/support/peers.h"

namespace {

// One record of `type` with its count and checksum computed: address of `addrLen` bytes, data.
std::string record(int type, uint32_t addr, int addrLen, const std::vector<uint8_t> &data) {
    // The count covers the address, the data and the checksum byte itself, but not the type or the
    // count: 2 + 2 + 1 = 5 for two data bytes at a 16-bit address.
    int count = addrLen + int(data.size()) + 1;
    unsigned sum = unsigned(count);
    char hex[8];
    std::snprintf(hex, sizeof hex, "S%d%02X", type, count);
    std::string r = hex;
    // Address bytes go out most significant first; with addrLen 0 the loop writes none, which
    // gives the tests a record without an address.
    for (int i = addrLen - 1; i >= 0; --i) {
        uint8_t b = uint8_t(addr >> (8 * i));
        sum += b;
        std::snprintf(hex, sizeof hex, "%02X", b);
        r += hex;
    }
    for (uint8_t b : data) {
        sum += b;
        std::snprintf(hex, sizeof hex, "%02X", b);
        r += hex;
    }
    // The checksum is the ones' complement of the sum's low byte. For S1 at 0x100 with data 12 34:
    // 05 + 01 + 00 + 12 + 34 = 4C, so B3.
    std::snprintf(hex, sizeof hex, "%02X", (~sum) & 0xFF);
    return r + hex + "\n";
}

// Keeps the buffer and the entry address as members, so that a test can inspect them after load()
// returns the loader's result. Each load() refills the buffer, but entry carries over from one
// call to the next within a test.
class SrecLoad : public ::testing::Test {
  protected:
    // Loads `text` as a file into a buffer of `len` bytes (filled with 0xEE first).
    int load(const std::string &text, int len = 65536) {
        std::string name = qeltest::scratchFile("in.hex", text);
        EXPECT_FALSE(name.empty());
        // A non-zero fill, so that a zero found later was written by the loader.
        buf.assign(size_t(len), char(0xEE));
        vx::FILE *fp = vx::fopen(name.c_str(), "r");
        EXPECT_NE(fp, nullptr);
        // No loader code tested here has this value, so a failed open cannot pass for an expected
        // error.
        if (fp == nullptr) return -100;
        int n = srecLoad(fp, buf.data(), len, &entry);
        vx::fclose(fp);
        return n;
    }
    std::vector<char> buf;
    uint32_t entry = 1;
};

TEST_F(SrecLoad, PlacesDataAtItsAddressesAndZeroFillsTheRest) {
    // Lines that are not records are skipped. The S5 record states 3 because only the S1, S2 and
    // S3 records count, not the S0 header; their data adds up to 3 + 2 + 1 = 6 bytes.
    std::string text = "some text before\n" + record(0, 0, 2, {'h', 'd', 'r'}) +
                       record(1, 0x10, 2, {1, 2, 3}) + "a line of other text\n" +
                       record(2, 0x20, 3, {4, 5}) + record(3, 0x30, 4, {6}) + record(5, 3, 2, {}) +
                       record(7, 0x80000400, 4, {});
    EXPECT_EQ(load(text), 6);
    EXPECT_EQ(entry, 0x80000400u);
    EXPECT_EQ(buf[0x0F], 0);
    EXPECT_EQ(std::vector<char>(buf.begin() + 0x10, buf.begin() + 0x13),
              (std::vector<char>{1, 2, 3}));
    EXPECT_EQ(buf[0x21], 5);
    EXPECT_EQ(buf[0x30], 6);
    EXPECT_EQ(buf[0xFFFF], 0);  // the whole buffer was cleared
}

TEST_F(SrecLoad, OnlyHeaderAndEndLoadNothing) {
    // Without data records the result is 0 bytes, not an error, and the entry address still comes
    // from the S9 record.
    EXPECT_EQ(load(record(0, 0, 2, {'x'}) + record(9, 0x1234, 2, {})), 0);
    EXPECT_EQ(entry, 0x1234u);
}

TEST_F(SrecLoad, AddressRangeOfTheBuffer) {
    std::vector<uint8_t> d16(16, 0xAB), d17(17, 0xAB);
    // The last byte that fits: 0xFFF0 + 16 = 0x10000, exactly the buffer's length. One byte more,
    // below, is refused.
    EXPECT_EQ(load(record(1, 0xFFF0, 2, d16)), 16);
    EXPECT_EQ(uint8_t(buf[0xFFFF]), 0xAB);
    qeltest::CaptureStdout out;
    EXPECT_EQ(load(record(1, 0x10, 2, {1}) + record(1, 0xFFF0, 2, d17)), SREC_RANGE);
    EXPECT_EQ(out.text(), "addr=0xfff0, addr+dataLen=0x10001, bufLen=65536\n");
    EXPECT_EQ(buf[0x10], 1);             // what came before stays
    EXPECT_EQ(uint8_t(buf[0xFFF0]), 0);  // the refused record copied nothing
    out.clear();
    EXPECT_EQ(load(record(3, 0x80000000u, 4, {1})), SREC_RANGE);  // negative as a signed address
}

TEST_F(SrecLoad, BadRecordsGiveTheirCodes) {
    std::string good = record(1, 0x100, 2, {0x12, 0x34});
    // Most records are written by hand because record() computes a matching count and checksum.
    // The last three follow a good record: S4 and S6 are refused as types, and S5 claims 2 data
    // records where one came.
    struct Case {
        std::string text;
        int code;
    } cases[] = {
        {"SX0501001234B3\n", SREC_FORMAT},     // type not a digit
        {"S1g501001234B3\n", SREC_FORMAT},     // lower case in the count
        {"S1020100\n", SREC_FORMAT},           // count leaves no data or checksum
        {"S10501001234B\n", SREC_TRUNCATED},   // checksum cut off
        {"S1050100123aB3\n", SREC_TRUNCATED},  // lower case in the data
        {"S10501001234B4\n", SREC_CHECKSUM},
        {good + record(4, 0, 0, {1}), SREC_FORMAT},
        {good + record(6, 0, 0, {1, 2, 3}), SREC_FORMAT},
        {good + record(5, 2, 2, {}), SREC_COUNT},
    };
    // Ties the builder to a known text, from which the handwritten cases differ in one detail
    // each; B4, for instance, is one above the right checksum.
    EXPECT_EQ(good, "S10501001234B3\n");
    for (const Case &c : cases) {
        qeltest::CaptureStdout quiet;
        EXPECT_EQ(load(c.text), c.code) << c.text;
    }
}

TEST_F(SrecLoad, RecordCountRestartsAtEachEndRecord) {
    std::string three = record(1, 0, 2, {1}) + record(1, 1, 2, {2}) + record(1, 2, 2, {3});
    EXPECT_EQ(load(three + record(5, 3, 2, {})), 3);
    // Loading goes on past the S9 record: the byte total keeps growing to 4, while the record
    // count starts again, so the S5 after one more record must say 1.
    EXPECT_EQ(load(three + record(9, 0, 2, {}) + record(1, 3, 2, {4}) + record(5, 1, 2, {})), 4);
    // Here the count is back at 0 when S5 claims 3.
    EXPECT_EQ(load(three + record(9, 0, 2, {}) + record(5, 3, 2, {})), SREC_COUNT);
}

TEST_F(SrecLoad, ErrorTexts) {
    struct Case {
        int code;
        const char *text;
    } cases[] = {{0, "Success"},
                 {-1, "File format error"},
                 {-2, "Checksum mismatch"},
                 {-3, "Incorrect number of records"},
                 {-4, "Truncated line"},
                 {-5, "Address out of range"},
                 {-6, "Unknown error"},
                 {1, "Unknown error"}};
    // Values outside the known codes, on either side, get the same fallback text; a positive one
    // is no success text either.
    for (const Case &c : cases) EXPECT_STREQ(srecErrmsg(c.code), c.text) << c.code;
}

TEST_F(SrecLoad, ReadsWhatObjcopyWrites) {
    if (!qeltest::haveProgram("objcopy")) GTEST_SKIP() << "objcopy (binutils) is not installed";
    qeltest::TempDir dir;
    std::string bin;
    // The i >> 8 term makes each 256-byte block differ from the one before (byte 0 is 0, byte 256
    // is 1), so data placed a block off would show in the comparison.
    for (int i = 0; i < 40000; ++i) bin += char(i * 31 + (i >> 8));
    ASSERT_TRUE(qeltest::writeHostFile(dir.file("in.bin"), bin));
    qeltest::CommandResult r = qeltest::runCommand("objcopy -I binary -O srec " +
                                                   dir.file("in.bin") + " " + dir.file("out.hex"));
    ASSERT_EQ(r.status, 0) << r.output;
    // Raw binary input has no addresses, so objcopy starts at 0 and file offsets equal buffer
    // offsets; 40000 bytes fit the default 65536.
    EXPECT_EQ(load(qeltest::readHostFile(dir.file("out.hex"))), 40000);
    EXPECT_EQ(std::string(buf.data(), 40000), bin);
}

}  // namespace
