// EEPROM descriptors and product fields over the board's VPD and NVRAM files: field writes with
// their second copies, number and text fields, read-only and bad input, the EEPROM commands with
// their print forms and limits, FRU lookups and the zero checksum.
#include <cstring>
#include <string>

#include "diag/board/eeprom.h"
#include "host/board/i2c.h"
#include "test/diag/board/i2c/board_fixture.h"

namespace {

using i2ctest::BoardTest;
using i2ctest::boardUp;

// Runs the EEPROM commands through the fixture's run() and checks three results: the returned
// status, the text gathered in output, and the bytes in the VPD memory. Stored bytes are mostly
// read straight from that memory, so a check does not lean on the read path of the code under
// test. Text from successive calls piles up in output, so a test clears it before comparing the
// whole text. The FRU tests add a small area, reached through a pointer byte, and look up its
// fields and checksum.
uint8_t *vpd() {
    return board::vpdMemory();
}

// Built with an explicit length, so zero bytes inside the range are kept and compared. The range
// is not checked against the size of the memory.
std::string bytesAt(uint32_t offset, size_t n) {
    return std::string(reinterpret_cast<char *>(vpd()) + offset, n);
}

TEST_F(BoardTest, SerialWritesTheFieldAndItsCopies) {
    EXPECT_EQ(run(diagEField_serial, {"serial", "ABC"}), PASSED);
    // The explicit 12 keeps the nine padding zeros in the comparison; without it the string would
    // end at "ABC".
    EXPECT_EQ(bytesAt(0x70D, 12), std::string("ABC\0\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(bytesAt(90, 6), std::string("ABC\0\0\0", 6));
    EXPECT_EQ(bytesAt(84, 6), std::string(6, '\0'));
    EXPECT_TRUE(has("Serial:                  ABC             \n"));
    output.clear();
    EXPECT_EQ(run(diagEField_serial, {"serial", "QEL1234567890XYZ"}), PASSED);  // cut to 12
    // The copy is split in two: characters 1 to 6 go to offset 90 and 7 to 12 to offset 84, so the
    // second half lies below the first.
    EXPECT_EQ(bytesAt(0x70D, 12), "QEL123456789");
    EXPECT_EQ(bytesAt(90, 6), "QEL123");
    EXPECT_EQ(bytesAt(84, 6), "456789");
    EXPECT_EQ(run(diagEField_date, {"date", "1226"}), PASSED);
    EXPECT_EQ(bytesAt(0x722, 4), "1226");
    EXPECT_EQ(bytesAt(107, 4), "1226");
    // Other fields have no copy.
    std::string before = bytesAt(0, 0x700);
    // The PCBA field itself starts at 0x701, so a change below 0x700 would mean a stray copy.
    EXPECT_EQ(run(diagEField_part, {"pcba", "P"}), PASSED);
    EXPECT_EQ(bytesAt(0, 0x700), before);
}

TEST_F(BoardTest, NumberFieldsAndBadInput) {
    // The number is decimal and keeps its low byte: 300 - 256 = 44.
    EXPECT_EQ(run(diagEField_board, {"board", "300"}), PASSED);
    EXPECT_EQ(vpd()[0x726], 44);
    EXPECT_TRUE(has("Board Rev:               44"));
    output.clear();
    EXPECT_EQ(run(diagEField_board, {"board", "x"}), FAILED);
    EXPECT_EQ(output, "Input Error\n");
    EXPECT_EQ(vpd()[0x726], 44);
    output.clear();
    // Showing and setting are both skipped, and the two messages add up in output.
    EXPECT_EQ(run(diagEField_fab, {"fab"}), SKIPPED);
    EXPECT_EQ(run(diagEField_fab, {"fab", "7"}), SKIPPED);
    EXPECT_EQ(output,
              "fab: the board's VPD has no FAB field\nfab: the board's VPD has no FAB field\n");
    output.clear();
    EXPECT_EQ(run(diagEField_version, {"version"}), PASSED);
    EXPECT_EQ(output, "YRN Rev:                 1               \n");
}

TEST_F(BoardTest, TextShowsUnprintableBytesAsAsterisks) {
    // 0x01 and 0x7F each become an asterisk, while the zero ends the text; the value is then
    // padded to 16 columns.
    uint8_t v[] = {'A', 0x01, 0x7F, 'B', 0};
    EXPECT_EQ(diagEEPromWrite(vpd_ee, 0x701, sizeof v, v), 1);
    output.clear();
    EXPECT_EQ(run(diagEField_part, {"pcba"}), PASSED);
    EXPECT_EQ(output, "PCBA:                    A**B            \n");
}

TEST_F(BoardTest, UnreadableFieldFails) {
    boardUp().setAbsent("vpd", true);
    // The label is still printed, with the error text in the value's column.
    EXPECT_EQ(run(diagEField_serial, {"serial"}), FAILED);
    boardUp().setAbsent("vpd", false);
    EXPECT_TRUE(has("Serial:                  "));
    EXPECT_TRUE(has("Read Error      \n"));
}

TEST_F(BoardTest, InfoShowsTheFieldsInItsOrder) {
    EXPECT_EQ(run(diagEField_info, {"info"}), PASSED);
    size_t serial = output.find("Serial:"), yrn = output.find("YRN Rev:"),
           board = output.find("Board Rev:"), pcba = output.find("PCBA:"),
           date = output.find("Mfg Date:"), rev = output.find("PCBA Rev:");
    // Checking the last label is enough: find() gives npos, the largest size_t, for a missing one,
    // which would break the rising chain below.
    ASSERT_NE(rev, std::string::npos);
    EXPECT_LT(serial, yrn);
    EXPECT_LT(yrn, board);
    EXPECT_LT(board, pcba);
    EXPECT_LT(pcba, date);
    EXPECT_LT(date, rev);
}

TEST_F(BoardTest, EepromCommands) {
    EXPECT_EQ(run(diagEEProm_read, {"reep", "vpd", "0", "4"}), PASSED);
    // The first byte read becomes the highest of the word.
    EXPECT_TRUE(has("0xa2 @ 0x0 = 0x03fe0106 [00000011 11111110 00000001 00000110] (. . . .)\n"));
    output.clear();
    EXPECT_EQ(run(diagEEProm_write, {"weep", "nv0", "10", "1", "2", "zz"}), FAILED);
    EXPECT_EQ(output, "EEP Write Error : bad hex value zz\n");
    // Offsets are hex without a prefix: "10" is read back at 0x10 below.
    EXPECT_EQ(run(diagEEProm_write, {"weep", "nv0", "10", "1", "2"}), PASSED);
    uint8_t b[2];
    EXPECT_EQ(diagEEPromRead(nvr_ee, 0x10, 2, b), 1);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 2);
    output.clear();
    EXPECT_EQ(run(diagEEProm_read, {"reep", "tp1", "0", "1"}), FAILED);
    EXPECT_EQ(output, "Device is not an EEProm.\n");
    output.clear();
    // Offset plus length wraps to 1 in 32 bits, so a range check on the plain sum would let this
    // through.
    EXPECT_EQ(diagEEPromRead(vpd_ee, 0xFFFFFFFFu, 2, b), 0);
    EXPECT_EQ(output, "EEProm Read Out Of Range\n");
    output.clear();
    EXPECT_EQ(run(diagEEProm_list, {"list"}), DONE);
    EXPECT_TRUE(has("  \"vpd\" @ 0xa2 => VPD"));
    EXPECT_TRUE(has("  \"pld\" @ 0xb2 => PLD"));
    EXPECT_TRUE(has("  \"nv0\" @ 0xac => NVRam 0"));
}

TEST_F(BoardTest, CopyIsLimitedTo256Bytes) {
    // The count is hex too: 0x200 is cut to 0x100, and the command still passes.
    EXPECT_EQ(run(diagEEProm_copy, {"copy", "vpd", "c00", "vpd", "0", "200"}), PASSED);
    EXPECT_TRUE(has("Maximum copy is 256 bytes.\n"));
    EXPECT_TRUE(has("Copy 0x100 bytes vpd_ee @ 0x0c00 <= vpd_ee @ 0x0000 ...\n"));
    EXPECT_EQ(bytesAt(0xC00, 256), bytesAt(0, 256));
    EXPECT_EQ(vpd()[0xD00], 0xFF);  // nothing past the 256 bytes
}

// Offsets and sizes count in units of 8 bytes: pointer 0xC0 * 8 = 0x600, and the area's second
// byte 2 * 8 = 16. Fields start at 0x603, each behind a byte whose low six bits give its length,
// so 0xC3 announces three characters.
class FruArea : public BoardTest {
  protected:
    // An area at 0x600 (pointer byte 0xC0 at 0x5F0) of 16 bytes: three fields "ABC", "DE", "F"
    // and a checksum byte that makes the sum zero.
    void SetUp() override {
        BoardTest::SetUp();
        const uint8_t area[16] = {1,   2,   0,    0xC3, 'A', 'B', 'C', 0xC2,
                                  'D', 'E', 0xC1, 'F',  0,   0,   0,   0};
        uint8_t a[16];
        std::memcpy(a, area, 16);
        uint8_t sum = 0;
        for (int i = 0; i < 15; ++i) sum = uint8_t(sum + a[i]);
        // The first 15 bytes add up to 990, which is 0xDE modulo 256, so the last byte becomes
        // 0x22.
        a[15] = uint8_t(-sum);
        uint8_t ptr = 0xC0;
        // A fatal failure here in SetUp keeps the test body from running on a half-written area.
        ASSERT_EQ(diagEEPromWrite(vpd_ee, 0x5F0, 1, &ptr), 1);
        ASSERT_EQ(diagEEPromWrite(vpd_ee, 0x600, 16, a), 1);
        output.clear();
    }
};

TEST_F(FruArea, IndirectLookup) {
    struct {
        uint32_t number, address, length;
    } cases[] = {{1, 0x604, 3}, {2, 0x608, 2}, {3, 0x60B, 1}};
    for (const auto &c : cases) {
        // Built anew for each case because the lookup stores the length it finds in the
        // descriptor, which starts at 0.
        diagEFieldDesc f = {"F", 9, EFIELD_TEXT, 0x5F0, c.number, 0, EFIELD_INDIRECT};
        uint32_t start = 0;
        EXPECT_EQ(getFRUaddr(vpd_ee, &f, &start), c.address);
        EXPECT_EQ(f.length, c.length);
        EXPECT_EQ(start, 0x600u);
    }
    // Past the area's end (or past field 13), and an area of zero bytes: the scan stops there.
    diagEFieldDesc far = {"F", 9, EFIELD_TEXT, 0x5F0, 14, 0, EFIELD_INDIRECT};
    // The failed lookup returns 3, not 0, so the message is checked as well; the start pointer may
    // be null.
    EXPECT_EQ(getFRUaddr(vpd_ee, &far, nullptr), 3u);
    EXPECT_TRUE(has("Read Error - indirect address - "));
    uint8_t zeros[13] = {};
    // Clears 0x603 to 0x60F and leaves the three header bytes, so the area still claims 16 bytes
    // but holds no field.
    ASSERT_EQ(diagEEPromWrite(vpd_ee, 0x603, sizeof zeros, zeros), 1);
    output.clear();
    diagEFieldDesc first = {"F", 9, EFIELD_TEXT, 0x5F0, 1, 0, EFIELD_INDIRECT};
    EXPECT_EQ(getFRUaddr(vpd_ee, &first, nullptr), 3u);
    EXPECT_EQ(output, "Read Error - indirect address - address out of range\n");
}

TEST_F(FruArea, ZeroChecksum) {
    // This call takes the address of the pointer byte; diagEFieldCksumArea below takes the area's
    // own address.
    EXPECT_EQ(diagEFieldCksum(vpd_ee, 0x5F0, 0, 1, 0), PASSED);
    uint8_t x = 'X';
    // Turning 'B' into 'X' adds 0x16 to the sum, so it is no longer zero.
    ASSERT_EQ(diagEEPromWrite(vpd_ee, 0x605, 1, &x), 1);
    output.clear();
    // Length 0 means the size comes from the area's header, hence the range up to 0x60f; the final
    // check passes 16 outright.
    EXPECT_EQ(diagEFieldCksumArea(vpd_ee, 0x600, 0, 0), FAILED);
    EXPECT_TRUE(has("  Checksum : vpd_ee@[0x600..0x60f] = "));
    EXPECT_EQ(diagEFieldCksumArea(vpd_ee, 0x600, 0, 1), PASSED);  // rewrites the last byte
    EXPECT_EQ(diagEFieldCksumArea(vpd_ee, 0x600, 16, 0), PASSED);
}

}  // namespace
