// The BaseBoard command on board 17 (the qelsim board's chip) with the converters of its supplies
// fitted: the D/A output of the core supply read back on adc0 channel 0.
#include <cmath>
#include <cstdio>

#include "test/shell/board/board_fixture.h"

namespace boardtest {
namespace {

class BaseBoard : public BoardShell {
  protected:
    void SetUp() override {
        BoardShell::SetUp();
        lpt0_ = &fit<board::Pcf8574>("pcf8574", 0x20);
        adc0_ = &fit<board::Max127>("max127", 0x28);
        adc1_ = &fit<board::Max127>("max127", 0x29);
        dac0_ = &fit<board::Ltc1427>("ltc1427", 0x2C);
        EXPECT_EQ(control("i2c couple 0x2c 0x28 0"), "coupled");
        probe();
        EXPECT_EQ(soc_get_board_id(), 17);  // detected (its probe initialises the parts again)
        lpt0_->written.clear();
        codes();
    }
    // The D/A codes written since the last call.
    std::vector<int> codes() {
        std::vector<int> out;
        bus().locked([&] {
            for (const auto &t : dac0_->transactions) {
                if (t.size() >= 2) out.push_back((t[0] << 8 | t[1]) & 0x3FF);  // no probe
            }
            dac0_->transactions.clear();
        });
        return out;
    }
    // The volts of a "VDD_Core = V Volts ..." line.
    static double supplyVolts(const std::string &text) {
        double v = -1;
        size_t at = text.find("VDD_Core = ");
        if (at != std::string::npos) std::sscanf(text.c_str() + at, "VDD_Core = %lf", &v);
        return v;
    }
    board::Pcf8574 *lpt0_;
    board::Max127 *adc0_, *adc1_;
    board::Ltc1427 *dac0_;
};

// The supplies' calibration and settings, in the order a user meets them (the calibration is
// kept for the life of the system).
TEST_F(BaseBoard, CoreVoltageCalibratesOnceAndSets) {
    std::string text;
    EXPECT_EQ(run("bb voltage Core 1.1", &text), CMD_OK) << text;
    EXPECT_EQ(lpt0_->written, std::vector<uint8_t>{0x00});  // the core supply's mux byte
    // The calibration lives as long as the process: the first request of the process calibrates
    // (minimum, maximum, mid-range, then the value); a repeated or later-shuffled run finds it
    // calibrated and writes the value alone.
    const std::vector<int> set = codes();
    ASSERT_TRUE(set.size() == 4u || set.size() == 1u) << set.size() << control("i2c parts");
    if (set.size() == 4u) {
        EXPECT_EQ(set[0], 0x3FF);
        EXPECT_EQ(set[1], 0x000);
        EXPECT_EQ(set[2], 512);
    }
    EXPECT_TRUE(has(text, "Configuring voltage on [Core]\n")) << text;
    EXPECT_TRUE(has(text, "samples=100)\n")) << text;
    EXPECT_NEAR(supplyVolts(text), 1.1, board::Ltc1427::kStep) << text;

    EXPECT_EQ(run("bb voltage Core 1.05", &text), CMD_OK);
    EXPECT_EQ(codes().size(), 1u);  // calibrated already
    EXPECT_NEAR(supplyVolts(text), 1.05, board::Ltc1427::kStep) << text;

    EXPECT_EQ(run("bb voltage Core calibrate", &text), CMD_OK);
    EXPECT_EQ(codes(), (std::vector<int>{0x3FF, 0x000, 512}));
    EXPECT_TRUE(has(text, "calibration: board 17: subsys0\nMin=0.68")) << text;
    EXPECT_TRUE(has(text, "V, Max=1.19")) << text;

    EXPECT_EQ(run("bb voltage Core n", &text), CMD_OK);
    EXPECT_EQ(codes(), std::vector<int>{512});
    EXPECT_TRUE(has(text, "Resetting Core voltage to nominal\n")) << text;
    EXPECT_NEAR(supplyVolts(text), 1.2 - 512 * board::Ltc1427::kStep, 0.002) << text;

    EXPECT_EQ(run("bb voltage Core 2.0", &text), CMD_FAIL);
    EXPECT_EQ(text,
              "Configuring voltage on [Core]\n"
              "Error: failed to set VDD_Core to 2.000V.\n"
              "Run \"bb voltage Core calibrate\" to view allowable range.\n");
    EXPECT_TRUE(codes().empty());

    EXPECT_EQ(run("bb voltage core", &text), CMD_OK);  // the reading alone
    EXPECT_TRUE(has(text, "VDD_Core = ")) << text;
    EXPECT_TRUE(codes().empty());
}

TEST_F(BaseBoard, UnknownSupplyAndEveryChannel) {
    std::string text;
    EXPECT_EQ(run("bb voltage Foo", &text), CMD_USAGE);
    EXPECT_TRUE(has(text, "Unknown Voltage source: Foo\n")) << text;
    EXPECT_TRUE(has(text, "voltage [<name>")) << text;  // the usage
    EXPECT_EQ(run("bb", &text), CMD_USAGE);
    EXPECT_EQ(run("bb nothing", &text), CMD_USAGE);

    adc0_->volts[5] = 3.3;
    EXPECT_EQ(run("bb v", &text), CMD_OK);
    const char *const names[] = {"CORE (Core)*      ", "VDD_2.5V (VDD2.5)*", "VDD_1.2V/1.8V (Phy)*",
                                 "VDD_1.2V (Analog)*", "VDD_3.3V_B        ", "VDD_5V            ",
                                 "ICal_Core         ", "IVDD_Core         ", "ICal_Analog       ",
                                 "IVDD_Analog       "};
    for (const char *n : names) EXPECT_TRUE(has(text, std::string(n) + "  ")) << n << text;
    EXPECT_TRUE(has(text, "VDD_3.3V_B          3.29")) << text;
    EXPECT_EQ(soctest::countOf(text, " Volts (min="), 10);
}

// Board 17's power figures from the sense channels, with its constants: a 5-ohm calibration
// resistor, lengths 1.0, widths 0.3 and 0.7, the calibration amplifier at 49.9 ohms.
TEST_F(BaseBoard, PowerThicknessAndTemperature) {
    const double vcore = 1.2;          // D/A at code 0 until a supply is set
    control("i2c volts 0x28 3 1.0");   // VDD_1.2V (Analog)
    control("i2c volts 0x29 0 0.5");   // ICal_Core
    control("i2c volts 0x29 1 1.0");   // IVDD_Core
    control("i2c volts 0x29 2 0.4");   // ICal_Analog
    control("i2c volts 0x29 3 0.04");  // IVDD_Analog: below the sense threshold, no drop

    const double rcalCore = (0.5 / (49900.0 / 49.9 + 1)) / (vcore / 5.0);
    const double rcalPhy = (0.4 / (49900.0 / 49.9 + 1)) / (1.0 / 5.0);
    const double rseg = 0.3 / 0.7 * rcalCore;
    const double icore = (1.0 / (49900.0 / 130.0 + 1)) / rseg;
    const double pcore = icore * vcore;

    std::string text;
    EXPECT_EQ(run("bb power", &text), CMD_OK);
    double p = 0, i = 0, v = 0, total = 0;
    ASSERT_EQ(
        std::sscanf(text.c_str(), "Power Measurement\nPCore  = %lfW  ICore = %lfA  VCore = %lfV\n",
                    &p, &i, &v),
        3)
        << text;
    EXPECT_NEAR(v, vcore, 0.003);
    EXPECT_NEAR(i, icore, icore * 0.01);
    EXPECT_NEAR(p, pcore, pcore * 0.01);
    EXPECT_TRUE(has(text, "PPhy   = 0.000W   IPhy = 0.000A   VPhy = 0.99")) << text;
    ASSERT_NE(text.find(" Watts Total\n"), std::string::npos) << text;
    std::sscanf(text.c_str() + text.rfind('\n', text.size() - 2) + 1, "%lf", &total);
    EXPECT_NEAR(total, p, 0.0015);  // phy draws nothing

    auto thickness = [](double rcal, double t) {
        return 1.0 * 6.787e-07 * (1 + (t - 20) * 0.0039) / (rcal * 0.3) * 1000;
    };
    EXPECT_EQ(run("bb t 30 40", &text), CMD_OK);  // "t" is thickness: Tp 30, Tc 40
    double core = 0, analog = 0;
    ASSERT_EQ(
        std::sscanf(text.c_str(), "Thickness Core (mil) = %lf\nThickness Analog (mil) = %lf\n",
                    &core, &analog),
        2)
        << text;
    EXPECT_NEAR(core, thickness(rcalCore, 40), thickness(rcalCore, 40) * 0.01);
    EXPECT_NEAR(analog, thickness(rcalPhy, 30), thickness(rcalPhy, 30) * 0.01);

    EXPECT_EQ(run("bb temp 0.0014 0.0014", &text), CMD_OK);
    const double tcore = ((rcalCore * 0.3 * 0.0014) / (1.0 * 6.787e-07) - 1) / 0.0039 + 20;
    double c = 0, f = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "Temperature Core = %lfC/%lfF\n", &c, &f), 2) << text;
    EXPECT_NEAR(c, tcore, std::fabs(tcore) * 0.01 + 0.5);
    EXPECT_NEAR(f, c * 1.8 + 32, 0.01);
    EXPECT_TRUE(has(text, "Temperature Phy  = ")) << text;
    EXPECT_EQ(run("bb thickness 30", &text), CMD_USAGE);
}

TEST_F(BaseBoard, ClockAndSpreadAreNotOnBoard17) {
    for (const char *line : {"bb clock", "bb spread Core 1", "bb CLOCK"}) {
        std::string text;
        EXPECT_EQ(run(line, &text), CMD_FAIL) << line;
        EXPECT_TRUE(has(text, "Baseboard clock configuration function not supported.\n")) << line;
    }
    EXPECT_EQ(run("bb clocks"), CMD_USAGE);  // clock and spread are whole words
}

// Board 11 (its id expander reads 0x15): three clock outputs on the CY2239x "clk0".
TEST_F(BaseBoard, ClocksOfBoard11) {
    board::Pcf8574 &id = fit<board::Pcf8574>("pcf8574", 0x27);
    board::RegisterFile &clk = fit<board::RegisterFile>("cy2239x", 0x6A);
    id.pins = 0x15;
    soc_board_id = -1;
    soc_board_name = nullptr;
    EXPECT_EQ(soc_get_board_id(), 11);
    std::string text;
    EXPECT_EQ(run("bb clock vuvaz_core 100", &text), CMD_OK);  // by name, any case
    EXPECT_EQ(text, "");
    EXPECT_FALSE(clk.writes.empty());
    EXPECT_EQ(run("bb clock Ref125", &text), CMD_OK);  // by alias
    double mhz = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "\t\"Vuvaz_Core\" clock running at %lfMhz", &mhz), 1)
        << text;
    EXPECT_NEAR(mhz, 100.0, 1.0);
    EXPECT_EQ(run("bb clock", &text), CMD_OK);
    EXPECT_EQ(soctest::countOf(text, " clock running at "), 3) << text;
    EXPECT_TRUE(has(text, "\t\"Test\" clock running at ")) << text;
    EXPECT_EQ(run("bb clock Foo 1", &text), CMD_FAIL);
    EXPECT_EQ(text,
              "ERROR: unknown clock source: Foo\nERROR: valid clocks are Test Vuvaz_Core PCI\n");
    EXPECT_EQ(run("bb spread Test 1", &text), CMD_FAIL);
    EXPECT_EQ(text, "ERROR: CY22xxx does not have spread spectrum.\n");
    EXPECT_EQ(out("bb board"), "Baseboard: ZIR Vuvaz 1.5 RUZ5695P24_00 Platform (type 11)\n");
}

}  // namespace
}  // namespace boardtest
