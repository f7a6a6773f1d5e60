// Baseboard detection from the bus and the chip family, and the I2C bus command.
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "test/shell/board/board_fixture.h"

namespace boardtest {
namespace {

class Detect : public BoardShell {
  protected:
    // The chip and the unit count are put back before the base class runs, because unit 0 stays
    // attached for the whole suite and later tests see the same globals.
    void TearDown() override {
        SOC_INFO(0).chip = savedChip_;
        soc_ndev = savedNdev_;
        BoardShell::TearDown();
    }
    // Saved when the fixture object is built, before any test body can change them.
    uint32_t savedChip_ = SOC_INFO(0).chip;
    int savedNdev_ = soc_ndev;
};

// SetUp unfitted every bench part, so there is no id expander at 0x27 and the chip family decides.
TEST_F(Detect, TheQelsimBoardIsTheDir56218Board) {
    std::string text;
    EXPECT_EQ(run("bb board", &text), CMD_OK);
    EXPECT_EQ(text, "Baseboard: DID evurad DIR56218k48 Platform (type 17)\n");
    EXPECT_EQ(run("bb clock", &text), CMD_FAIL);
    EXPECT_EQ(text,
              "Baseboard clock configuration function not supported.\n"
              "use clocks or xclocks command instead.\n");
}

// The id byte of the expander at 0x27 comes before the chip family.
TEST_F(Detect, TheBaseboardIdExpanderNamesTheBoard) {
    // The name is part of each case because the id alone can't tell all the rows apart: 0x11 and
    // 0x18 both give board 10, under different names.
    struct Case {
        uint8_t pins;
        int id;
        const char *name;
    };
    const Case cases[] = {
        {0x11, 10, "Derade DUR5665_P48 Platform"},
        {0x18, 10, "Zovovi ZAV5650_P24 Platform"},
        {0x15, 11, "ZIR Vuvaz 1.5 RUZ5695P24_00 Platform"},
        {0x26, 12, "ZIR Zedovira REZ56504P24_00 Platform"},
        {0x2D, 17, "DID evurad DIR56218k48 Platform"},  // below the chip family
    };
    board::Pcf8574 &id = fit<board::Pcf8574>("pcf8574", 0x27);
    for (const Case &c : cases) {
        // The result is cached in these globals. Without the reset every case after the first
        // would return the first one's board.
        soc_board_id = -1;
        soc_board_name = nullptr;
        id.pins = c.pins;
        id.written.clear();
        EXPECT_EQ(soc_get_board_id(), c.id) << int(c.pins);
        EXPECT_STREQ(soc_board_name, c.name);
        EXPECT_EQ(soc_get_board_id(), c.id);  // detected once: one probe wrote the expander
        // Both calls together caused this single write, so a second detection would show up as a
        // second 0xFF.
        EXPECT_EQ(id.written, std::vector<uint8_t>{0xFF});
    }
    // Reports the board cached by the last case, whose pins 0x2D named no board for this chip and
    // left it to the family.
    EXPECT_EQ(out("bb board"), "Baseboard: DID evurad DIR56218k48 Platform (type 17)\n");
}

// The rules after the DIR56218's, with unit 0's family flags and unit count set.
TEST_F(Detect, FamilyUnitsAndPoeControllers) {
    board::Pcf8574 &id = fit<board::Pcf8574>("pcf8574", 0x27);
    // Runs one detection from scratch with the given family, unit count and id pins. The unit
    // count is restored before returning, so that the code between the calls never walks units
    // that don't exist. The chip stays changed until TearDown.
    auto detect = [&](uint32_t chip, int ndev, uint8_t pins) {
        SOC_INFO(0).chip = chip;
        soc_ndev = ndev;
        id.pins = pins;
        soc_board_id = -1;
        soc_board_name = nullptr;
        const int board = soc_get_board_id();
        soc_ndev = savedNdev_;
        return board;
    };
    // Pins at 0xFF are an id byte that names no board, which leaves the decision to the family and
    // the unit count.
    EXPECT_EQ(detect(CHIP_RIV56224, 1, 0xFF), 18);
    EXPECT_STREQ(soc_board_name, "ZIR Varav RIV56224k24 Platform");
    for (uint32_t family :
         {CHIP_REZ56504, CHIP_REV56102, CHIP_RAR56304, CHIP_VOD56112, CHIP_VUV56314, CHIP_ZAZ56514})
        EXPECT_EQ(detect(family, 1, 0xFF), 12) << family;
    // For this family the same byte 0x2D that meant nothing on the DIR56218 picks a board, so the
    // meaning of the pins depends on the chip.
    EXPECT_EQ(detect(CHIP_VED56800, 1, 0x2D), 13);
    EXPECT_EQ(detect(CHIP_VED56800, 1, 0x34), 14);
    EXPECT_EQ(detect(CHIP_VED56800, 1, 0x39), 15);
    EXPECT_EQ(detect(CHIP_VED56800, 1, 0x3A), 16);
    EXPECT_EQ(detect(CHIP_VED56800, 2, 0xFF), 19);  // two units, no clock multiplexer
    EXPECT_EQ(detect(CHIP_VED56800, 1, 0xFF), 19);
    // The clock multiplexer's expander. Board 2 needs both this part and a second unit, as the two
    // calls below show.
    fit<board::Pcf8574>("pcf8574", 0x20);
    EXPECT_EQ(detect(CHIP_VED56800, 2, 0xFF), 2);
    EXPECT_EQ(detect(CHIP_VED56800, 1, 0xFF), 19);  // one unit: the multiplexer says nothing

    // Five or six LTC4258 controllers (those at 0x23 and 0x26 found with i2c_hclk_skip).
    sal_config_set("i2c_hclk_skip", "1");
    // Addresses 0x21 to 0x25 make five controllers, the smallest number tried here that gives
    // board 8. One short of six, it also draws the warning, exactly once.
    for (uint8_t a = 0x21; a <= 0x25; ++a) fit<board::RegisterFile>("ltc4258", a);
    soctest::clearMessages();
    EXPECT_EQ(detect(CHIP_VED56800, 1, 0xFF), 8);
    EXPECT_STREQ(soc_board_name, "DEZ5645 PoE Platform");
    EXPECT_EQ(soctest::countOf(prints(),
                               "Warning: POE I2C controllers may be addressed "
                               "incorrectly\n"),
              1);
    fit<board::RegisterFile>("ltc4258", 0x26);  // a sixth
    soctest::clearMessages();
    // Detection is repeated by hand, with the pins still at 0xFF and the real unit count. Six
    // controllers give the same board without the warning.
    SOC_INFO(0).chip = CHIP_VED56800;
    soc_board_id = -1;
    EXPECT_EQ(soc_get_board_id(), 8);
    EXPECT_EQ(soctest::countOf(prints(), "Warning"), 0);

    // Five units or more: no row.
    soctest::clearMessages();
    // This family gave board 17 with one unit. With five units it gets id 20 and no name, even
    // though the PoE controllers are still fitted.
    EXPECT_EQ(detect(CHIP_DIR56218, 5, 0xFF), 20);
    EXPECT_EQ(soc_board_name, nullptr);
    EXPECT_TRUE(has(prints(), "NOTICE: board type unknown.\n"));
}

TEST_F(Detect, NoUnitOrNoBusGivesBoardTwenty) {
    soc_ndev = 0;
    EXPECT_EQ(soc_get_board_id(), 20);
    soc_ndev = savedNdev_;
    EXPECT_EQ(soc_board_name, nullptr);

    // Forgets the 20 found above, which would otherwise be returned without trying the bus.
    soc_board_id = -1;
    soctest::clearMessages();
    // The bus must be detached first, or detection would use the existing attachment and never
    // reach the allocation that is made to fail.
    soc_i2c_detach(0);
    sal_alloc_fail_next("i2c_bus");
    EXPECT_EQ(soc_get_board_id(), 20);
    sal_alloc_fail_next(nullptr);
    EXPECT_TRUE(has(prints(),
                    "unit 0 soc_i2c_detect_board: error attaching to I2C bus\n"
                    "NOTICE: board type unknown.\n"));
    EXPECT_EQ(run("bb board"), CMD_FAIL);
    EXPECT_TRUE(has(prints(), "Error: baseboard command unavailable on \n"));
}

class I2cCommand : public BoardShell {};

TEST_F(I2cCommand, ShowSpeedsAndTheLog) {
    std::string text;
    for (const char *line : {"i2c show", "i2c s", "i2c SHOW"}) {
        EXPECT_EQ(run(line, &text), CMD_OK) << line;
        // The bus report comes through the driver's prints and not the console, so it is looked
        // for in prints() and not in text.
        EXPECT_TRUE(has(prints(), "unit 0 i2c  bus: mode=")) << line;
    }
    EXPECT_EQ(run("i2c speeds", &text), CMD_OK);
    EXPECT_TRUE(has(prints(), "unit 0 i2c bus: speed "));
    EXPECT_EQ(run("i2c", &text), CMD_USAGE);
    EXPECT_EQ(run("i2c l", &text), CMD_USAGE);  // neither log nor clearlog
    EXPECT_TRUE(has(text, "Parameters: show | reset")) << text;
    for (const char *line : {"i2c logs", "i2c log", "i2c backlog"}) {
        EXPECT_EQ(run(line, &text), CMD_OK) << line;
        EXPECT_EQ(prints(), "NOTICE: SOC_I2C_EVENT_LOGGING not compiled in.\n") << line;
    }
    EXPECT_EQ(run("i2c back", &text), CMD_USAGE);  // backlog needs its seven characters
    EXPECT_EQ(run("i2c c", &text), CMD_OK);
    // Joined so that one comparison shows both the console and the driver silent.
    EXPECT_EQ(text + prints(), "");
    EXPECT_EQ(run("i2c reset", &text), CMD_OK);
    EXPECT_EQ(run("i2c bogus"), CMD_USAGE);
}

TEST_F(I2cCommand, ProbeOptions) {
    std::string text;
    EXPECT_EQ(run("i2c probe 100 quiet", &text), CMD_OK);
    EXPECT_EQ(text, "");
    // Kept as the reference for the lines below: a probe that re-attaches at another speed would
    // change it.
    const uint32_t at100 = I2CBUS(0)->frequency;  // the table's rate nearest below 100 kHz
    EXPECT_LE(at100, 100000u);
    EXPECT_GT(at100, 50000u);
    EXPECT_EQ(run("i2c probe 0", &text), CMD_OK);  // no re-attach
    // The four devices are the board's own sensors on the main segment, as no bench part is fitted
    // yet.
    EXPECT_EQ(text, "I2C: detected 4 devices\n");
    EXPECT_EQ(I2CBUS(0)->frequency, at100);
    EXPECT_EQ(run("i2c probe pio", &text), CMD_OK);
    EXPECT_TRUE(I2CBUS(0)->flags & SOC_I2C_MODE_PIO);
    // Shows that q is enough for quiet, and that the mode can be switched back from PIO by a later
    // probe.
    EXPECT_EQ(run("i2c probe intr q", &text), CMD_OK);
    EXPECT_TRUE(I2CBUS(0)->flags & SOC_I2C_MODE_INTR);
    fit<board::Pcf8574>("pcf8574", 0x20);
    EXPECT_EQ(out("i2c probe"), "I2C: detected 5 devices\n");

    // The speed is valid but a later argument isn't. All arguments must be checked before the bus
    // is touched, or the frequency below would have moved to the 200 kHz setting.
    EXPECT_EQ(run("i2c probe 200 zz", &text), CMD_FAIL);
    EXPECT_EQ(text, "I2C: ERROR: unknown probe argument: zz\n");  // under ERRor
    EXPECT_EQ(I2CBUS(0)->frequency, at100);                       // nothing attached

    // A re-attach that fails is reported and fails the command; the probe still runs.
    soc_i2c_detach(0);
    // The armed failure hits one allocation only. The re-attach for the 100 uses it up, and the
    // attach made by the probe itself then succeeds, so the bus ends up attached although the
    // command fails.
    sal_alloc_fail_next("i2c_bus");
    EXPECT_EQ(run("i2c probe 100", &text), CMD_FAIL);
    sal_alloc_fail_next(nullptr);
    EXPECT_TRUE(has(text, "I2C: ERROR: attach failed: ")) << text;
    EXPECT_TRUE(soc_i2c_is_attached(0));  // by the probe

    // With the main segment down nothing answers: the probe finds no device.
    control("i2c segment main down");
    // An empty bus isn't an error: the command still succeeds and reports 0 devices.
    EXPECT_EQ(run("i2c probe", &text), CMD_OK);
    EXPECT_EQ(text, "I2C: detected 0 devices\n");
    control("i2c segment main up");
    // The four sensors and the expander fitted above answer again, so the failed probe left
    // nothing behind that hides them.
    EXPECT_EQ(out("i2c probe"), "I2C: detected 5 devices\n");
}

}  // namespace
}  // namespace boardtest
