// The BaseBoard command: clocks, supply voltages and power figures of the detected reference
// baseboard, over its per-board tables of clock outputs, adjustable supplies, measured channels
// and D/A calibration records.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/board/board.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/i2c/devices.h"

namespace {

// A clock output: names, the synthesizer, the unit whose bus carries it, the "lpt0" byte that
// selects it (0xFF none) and the control operation that sets it (read back at operation + 10).
struct bb_clock_t {
    const char *name;
    // May be null; findClock checks it before comparing.
    const char *alias;
    const char *device;
    int unit;
    uint8_t mux;
    // Not used on board 2, where clockSet and clockShow issue fixed operation numbers instead.
    int op;
};

// A supply (bb_vs_config: flags bit 0 calibrated) or a measured channel (bb_vs_all: flags the
// roles in the power calculation).
struct bb_vs_t {
    int dac;  // calibration record of the supply
    const char *name;
    // 0xFF means that no "lpt0" write is needed, as for the clocks. It is only applied when a
    // supply is set, not when it is read.
    uint8_t mux;
    const char *adc;
    int channel;
    const char *dacDevice;
    // The meaning depends on the table: calibrate sets VS_CALIBRATED here in vsConfig rows, while
    // powerPath tests the R_ bits in vsAll rows.
    int flags;
};

constexpr int VS_CALIBRATED = 0x1;

// Roles: the quantity a channel's volts give.
constexpr int R_VCORE = 0x8000, R_VCORE_FIRST = 0x2, R_DROP_COREA = 0x4, R_VCOREB = 0x8,
              R_DROP_COREB = 0x10, R_VPHY = 0x20000, R_VPHY_FIRST = 0x20, R_DROP_PHY = 0x40,
              R_VIO = 0x2000, R_DROP_IO = 0x4000, R_VCAL_CORE = 0x80, R_DROP_CAL_CORE = 0x100,
              R_VCAL_PHY = 0x200, R_DROP_CAL_PHY = 0x400, R_VCAL_IO = 0x800, R_DROP_CAL_IO = 0x1000;

// ---- clock outputs, boards 1 to 12 --------------------------------------------------------------

const bb_clock_t kClocks1[] = {{"Core", nullptr, "clk0", 0, 0x00, 1},
                               {"SDRAM", nullptr, "clk0", 0, 0x00, 2},
                               {"PCI", nullptr, "clk0", 0, 0x00, 3}};
// The mux byte alone tells the four outputs on unit 0 apart, since op is 0 in each row.
const bb_clock_t kClocks2[] = {{"Core_A", nullptr, "pll0", 0, 0x00, 0},
                               {"SDRAM_A", nullptr, "pll0", 0, 0x01, 0},
                               {"Core_B", nullptr, "pll0", 0, 0x02, 0},
                               {"SDRAM_B", nullptr, "pll0", 0, 0x03, 0},
                               {"Turbo", nullptr, "pll0", 1, 0x00, 0}};
// Several outputs share an operation and differ by mux: Core_A and Core_B are both operation 3,
// with mux 0 and 1. Both values have to match the output, or another clock is changed.
const bb_clock_t kClocks3[] = {
    {"Core_A", nullptr, "clk0", 0, 0x00, 3}, {"SDRAM_A", nullptr, "clk0", 0, 0x00, 2},
    {"Core_B", nullptr, "clk0", 0, 0x01, 3}, {"SDRAM_B", nullptr, "clk0", 0, 0x01, 2},
    {"Turbo", nullptr, "clk0", 0, 0x02, 3},  {"CPU", nullptr, "clk0", 0, 0x00, 1},
    {"PCI", nullptr, "clk0", 0, 0x01, 1},    {"Test", nullptr, "clk0", 0, 0x02, 2},
    {"SMAJ391", nullptr, "clk0", 0, 0x02, 1}};
const bb_clock_t kClocks4[] = {{"Core", nullptr, "clk0", 0, 0xFF, 3},
                               {"PCI", nullptr, "clk0", 0, 0xFF, 1}};
// Boards 5 to 12: three outputs at operations 3, 2, 1.
#define BB_CLOCKS3(n, a, aa, b, ba, c)                            \
    const bb_clock_t kClocks##n[] = {{a, aa, "clk0", 0, 0xFF, 3}, \
                                     {b, ba, "clk0", 0, 0xFF, 2}, \
                                     {c, nullptr, "clk0", 0, 0xFF, 1}}
// Either name finds the output, but messages and the list of valid clocks print the first one.
// Boards 5 and 6 carry the same pair with the names swapped.
BB_CLOCKS3(5, "Core", nullptr, "Ref125", "Vuvaz_Core", "PCI");
BB_CLOCKS3(6, "Herc_Core", nullptr, "Vuvaz_Core", "Ref125", "PCI");
BB_CLOCKS3(7, "Zizi_Core", nullptr, "Test", nullptr, "PCI");
BB_CLOCKS3(8, "Core", nullptr, "SDRAM", nullptr, "PCI");
BB_CLOCKS3(9, "Zizi_Core", nullptr, "Herc_Core", nullptr, "PCI");
BB_CLOCKS3(10, "Test1", nullptr, "Core", nullptr, "Test2");
BB_CLOCKS3(11, "Test", nullptr, "Vuvaz_Core", "Ref125", "PCI");
BB_CLOCKS3(12, "Test", nullptr, "Core", "Ref133", "PCI");
#undef BB_CLOCKS3

// ---- measured channels, adjustable supplies, D/A calibration records ----------------------------
// kVsAllN, vsConfigN and dacCalN of each board with supplies, generated from baseboard.yaml.

#include "shell/baseboard_tables.h"

// ---- the tables by board ------------------------------------------------------------------------

template <class T, int N>
constexpr int count(T (&)[N]) {
    // The length is deduced from the array type, so it follows when rows are added, and passing a
    // plain pointer does not compile.
    return N;
}

struct Board {
    const bb_clock_t *clocks;
    int clockLen;
    // Not const, unlike vsAll: calibrate records its flag in these rows, so a supply stays
    // calibrated for later commands.
    bb_vs_t *vsConfig;
    int vsConfigLen;
    const bb_vs_t *vsAll;
    int vsAllLen;
    dac_calibrate_t *dacCal;
};

#define BB_NONE nullptr, 0
#define BB_CLK(n) kClocks##n, count(kClocks##n)
// Expands to the last five fields of Board in their declared order, just as BB_NOVS does, while
// BB_CLK and BB_NONE give the first two. A field added to or moved in Board has to be matched in
// these macros.
#define BB_VS(n) vsConfig##n, count(vsConfig##n), kVsAll##n, count(kVsAll##n), dacCal##n
#define BB_NOVS nullptr, 0, nullptr, 0, nullptr

// Indexed by board id, so the position of an entry is its meaning: ids 0, 19 and 20 have no
// tables, 8 and 9 have clocks only, and 13 to 18 have supplies only. Inserting an entry in the
// middle would shift the boards after it.
const Board kBoards[SOC_NUM_BOARDS] = {
    {BB_NONE, BB_NOVS},      {BB_CLK(1), BB_VS(1)},   {BB_CLK(2), BB_VS(2)},
    {BB_CLK(3), BB_VS(3)},   {BB_CLK(4), BB_VS(4)},   {BB_CLK(5), BB_VS(5)},
    {BB_CLK(6), BB_VS(6)},   {BB_CLK(7), BB_VS(7)},   {BB_CLK(8), BB_NOVS},
    {BB_CLK(9), BB_NOVS},    {BB_CLK(10), BB_VS(10)}, {BB_CLK(11), BB_VS(11)},
    {BB_CLK(12), BB_VS(12)}, {BB_NONE, BB_VS(13)},    {BB_NONE, BB_VS(14)},
    {BB_NONE, BB_VS(15)},    {BB_NONE, BB_VS(16)},    {BB_NONE, BB_VS(17)},
    {BB_NONE, BB_VS(18)},    {BB_NONE, BB_NOVS},      {BB_NONE, BB_NOVS},
};
#undef BB_NONE
#undef BB_CLK
#undef BB_VS
#undef BB_NOVS

// The power calculation's constants of a board.
struct Geometry {
    // rp turns a calibration voltage into a current, the l and w pairs scale the calibration
    // resistance to the power segment, and calAmp sets the gain of the calibration amplifier.
    double rp, lcal, lpwr, wcal, wpwr, calAmp;
};

Geometry geometryOf(int board) {
    switch (board) {
        case 5:
            return {10.0, 1.0, 1.0, 0.1, 0.7, 49.9};
        case 10:
            return {10.0, 2.0, 2.0, 0.3, 0.7, 49.9};
        case 11:
            return {5.0, 1.0, 1.0, 0.3, 0.7, 24.9};
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
            return {10.0, 1.0, 1.0, 0.3, 0.7, 49.9};
        case 17:
        case 18:
            return {5.0, 1.0, 1.0, 0.3, 0.7, 49.9};
        default:
            // Boards without a case of their own, such as 1 to 4, 6 and 7, use these values, so a
            // new board needs a case when its figures differ.
            return {10.0, 2.0, 2.0, 0.1, 0.7, 49.9};
    }
}

// Used as the value at 20 degrees: the factor 1 + (t - 20) * kTempCo in powerPath is 1 there.
constexpr double kRcu = 6.787e-07;
constexpr double kTempCo = 0.0039;
constexpr double kAmpR = 49900.0;
constexpr double kSenseR = 130.0;
constexpr double kThreshold = 0.05;
constexpr double kUnmeasured = -9.99;

bool measured(double v) {
    // An exact comparison works because the marker is assigned from this same constant and not
    // calculated. Measured drops go through fabs, so they are not negative and cannot collide with
    // it.
    return v != kUnmeasured;
}

const char *nameOf() {
    return soc_board_name != nullptr ? soc_board_name : "";
}

// One channel of an A/D converter into its record; the driver's result.
int readChannel(int unit, int adc, int channel, max127_t *rec) {
    *rec = {};
    // The channel number is passed as the ioctl's operation. The record is zeroed first because
    // callers report a failed conversion and then still use the record.
    return dsw_i2c_ioctl(unit, adc, channel, rec, sizeof *rec);
}

int openAs(int unit, const char *dev, const char *fmt) {
    const int devno = dsw_i2c_open(unit, dev, 0, 0);
    // fmt has to take two strings, the device name and then the error text. The negative code is
    // also returned, so callers only test the sign.
    if (devno < 0) printk(fmt, dev, _shr_errmsg_text(devno));
    return devno;
}

// Writes the mux byte to "lpt0" when the row has one; false after printing why.
bool selectMux(int unit, uint8_t mux) {
    if (mux == 0xFF) return true;
    const int lpt = openAs(unit, "lpt0", "Could not open %s for mux selection:%s\n");
    if (lpt < 0) return false;
    uint8_t b = mux;
    const int rv = dsw_i2c_write(unit, lpt, 0, &b, 1);
    if (rv < 0) {
        printk("Error: write of lpt byte failed:%s\n", _shr_errmsg_text(rv));
        return false;
    }
    return true;
}

void supplyLine(const char *name, const max127_t &r) {
    printk("VDD_%s = %2.3f Volts (min=%2.3f max=%2.3f delta=%2.3f samples=%d)\n", name, r.val,
           r.min, r.max, r.delta, soc_i2c_max127_iterations);
}

// ---- clocks -------------------------------------------------------------------------------------

const bb_clock_t *findClock(const Board &b, const char *name) {
    for (int i = 0; i < b.clockLen; ++i) {
        const bb_clock_t &c = b.clocks[i];
        // The first matching row wins, so a name or alias repeated further down the table would
        // not be reached.
        if (sh_word_is(name, c.name) || (c.alias != nullptr && sh_word_is(name, c.alias)))
            return &c;
    }
    return nullptr;
}

int clockUnit(int unit, const bb_clock_t &c) {
    if (c.unit != unit) printk("NOTICE: clock chip on i2c%d\n", c.unit);
    return c.unit;
}

cmd_result_t clockSet(int unit, const char *cmd, int board, const bb_clock_t &c, bool spread,
                      const char *typed, const char *value) {
    // The mux has to be switched before the synthesizer is opened and programmed, because outputs
    // with the same operation differ only by this byte. A failed write ends the command before a
    // frequency is sent to the wrong output.
    if (c.mux != 0xFF) {
        const int lpt = sh_i2c_open(unit, cmd, "lpt0");
        if (lpt < 0) return CMD_FAIL;
        uint8_t b = c.mux;
        const int rv = dsw_i2c_write(unit, lpt, 0, &b, 1);
        if (rv < 0) {
            printk("ERROR: I2C write failed: %s\n", _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
    }
    const int u = clockUnit(unit, c);
    const int dev = sh_i2c_open(u, cmd, c.device);
    if (dev < 0) return CMD_FAIL;
    double mhz = std::atof(value);
    // Board 2 has its own operation numbers: 1 selects the mode, 0 sets the frequency and 2 the
    // spread mode; clockShow reads them back with 8 and 4. A failed mode selection is reported but
    // does not stop the command.
    if (board == 2) {
        int mode = 1;
        if (dsw_i2c_ioctl(u, dev, 1, &mode, sizeof mode) < 0)
            printk("Error: failed to select W311 clock mode.\n");
        if (!spread) {
            if (dsw_i2c_ioctl(u, dev, 0, &mhz, sizeof mhz) < 0) {
                printk("ERROR: failed to set %s clock to %2.2fMHz\n", c.name, mhz);
                return CMD_FAIL;
            }
            return CMD_OK;
        }
        // The spread mode comes from the same number as a frequency would, with its fraction cut
        // off: "2.9" selects mode 2.
        int smode = int(mhz);
        printk("W311 spread spectrum: dest=%s mode=%d\n", typed, smode);
        if (dsw_i2c_ioctl(u, dev, 2, &smode, sizeof smode) < 0) {
            printk("ERROR: failed to set spread mode %d\n", smode);
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    // Reached only for boards other than 2, where a spread request with a value is refused before
    // any frequency is sent.
    if (spread) {
        printk("ERROR: CY22xxx does not have spread spectrum.\n");
        return CMD_FAIL;
    }
    if (std::strcmp(c.name, "CPU") == 0)
        printk("NOTICE: changing CPU clock requires removal of jumper JP302.\n");
    if (dsw_i2c_ioctl(u, dev, c.op, &mhz, sizeof mhz) < 0) {
        printk("ERROR: failed to set %s clock to %2.2fMHz\n", c.name, mhz);
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t clockShow(int unit, int board, const bb_clock_t &c) {
    if (!selectMux(unit, c.mux)) return CMD_FAIL;
    const int u = clockUnit(unit, c);
    const int dev = openAs(u, c.device, "Could not open %s for PLL speed selection:%s\n");
    if (dev < 0) return CMD_FAIL;
    if (board == 2) {
        int mode = 1;
        if (dsw_i2c_ioctl(u, dev, 1, &mode, sizeof mode) < 0)
            printk("Error: failed to select W311 clock mode.\n");
        double mhz = 0.0;
        if (dsw_i2c_ioctl(u, dev, 8, &mhz, sizeof mhz) < 0) {
            printk("Error: failed to retrieve clock speed configuration.\n");
            return CMD_FAIL;
        }
        int smode = 0;
        if (dsw_i2c_ioctl(u, dev, 4, &smode, sizeof smode) < 0) {
            printk("Error: failed to perform clock speed configuration.\n");
            return CMD_USAGE;
        }
        printk("\"%s\" clock at %2.2fMhz, Spread Spectrum:%s\n", c.name, mhz,
               smode != 0 ? "ON" : "OFF");
        return CMD_OK;
    }
    double mhz = 0.0;
    // Reading back uses the set operation plus 10: an output set with operation 3 is read with 13.
    if (dsw_i2c_ioctl(u, dev, c.op + 10, &mhz, sizeof mhz) < 0)
        printk("Error: failed to retrieve clock speed.\n");
    printk("\t\"%s\" clock running at %2.2fMhz\n", c.name, mhz);
    return CMD_OK;
}

cmd_result_t clockPath(int unit, const char *cmd, int board, const Board &b, bool spread,
                       const char *name, const char *value) {
    if (name != nullptr) {
        const bb_clock_t *c = findClock(b, name);
        if (c == nullptr) {
            printk("ERROR: unknown clock source: %s\n", name);
            printk("ERROR: valid clocks are");
            for (int i = 0; i < b.clockLen; ++i) printk(" %s", b.clocks[i].name);
            printk("\n");
            return CMD_FAIL;
        }
        // Only a value makes the command write. Without one, "spread" and "clock" both end in
        // clockShow, which prints the spread state on board 2.
        if (value != nullptr) return clockSet(unit, cmd, board, *c, spread, name, value);
        return clockShow(unit, board, *c);
    }
    for (int i = 0; i < b.clockLen; ++i) {
        const cmd_result_t rv = clockShow(unit, board, b.clocks[i]);
        // The listing stops at the first clock that cannot be shown, and its code becomes the
        // result of the command.
        if (rv != CMD_OK) return rv;
    }
    return CMD_OK;
}

// ---- supplies -----------------------------------------------------------------------------------

cmd_result_t allChannels(int unit, const Board &b) {
    for (int i = 0; i < b.vsAllLen; ++i) {
        const bb_vs_t &row = b.vsAll[i];
        const int adc = openAs(unit, row.adc, "Could not open %s:%s\n");
        if (adc < 0) return CMD_FAIL;
        max127_t r;
        // A failed conversion is reported and the loop goes on to the next row, whereas a
        // converter that cannot be opened ends the listing.
        if (readChannel(unit, adc, row.channel, &r) < 0)
            printk("Error: failed to perform A/D conversions.\n");
        // A negative value gets one blank less, which leaves the column for its minus sign and
        // keeps the digits aligned.
        printk("%s%s%2.3f Volts (min=%2.3f max=%2.3f delta=%2.3f samples=%d)\n", row.name,
               r.val < 0 ? " " : "  ", r.val, r.min, r.max, r.delta, soc_i2c_max127_iterations);
    }
    return CMD_OK;
}

// Steps of the calibration: the extremes of the D/A output measured on the supply's channel.
cmd_result_t calibrate(int unit, int board, int index, const Board &b, int dac, int adc,
                       bool explicitRequest) {
    // A reference into the board's table, not a copy, so that the flag set at the end lasts beyond
    // this call.
    bb_vs_t &row = b.vsConfig[index];
    void *table = b.dacCal;
    const int idx = row.dac;
    if (explicitRequest) printk("calibration: board %d: subsys%d\n", board, index);
    max127_t r;
    // Each extreme is output first, then measured, then handed back to the driver: operations 0
    // and 2 for the minimum, 1 and 3 for the maximum. The order matters, as the reading describes
    // whatever the D/A converter puts out at that moment.
    if (dsw_i2c_ioctl(unit, dac, 0, table, idx) < 0) printk("Error: failed to set min DAC Vout.\n");
    if (readChannel(unit, adc, row.channel, &r) < 0)
        printk("Error: failed to read A/D min voltage:VDD_%s.\n", row.name);
    if (explicitRequest) printk("Min=%2.3fV, ", r.val);
    double v = r.val;
    if (dsw_i2c_ioctl(unit, dac, 2, &v, idx) < 0) printk("Error: failed to update min DAC Vout.\n");
    if (dsw_i2c_ioctl(unit, dac, 1, table, idx) < 0) printk("Error: failed to set max DAC Vout.\n");
    if (readChannel(unit, adc, row.channel, &r) < 0)
        printk("Error: failed to read A/D max voltage:VDD_%s.\n", row.name);
    if (explicitRequest) printk("Max=%2.3fV\n", r.val);
    v = r.val;
    if (dsw_i2c_ioctl(unit, dac, 3, &v, idx) < 0) printk("Error: failed to update max DAC Vout.\n");
    // Puts the supply back to nominal after it was driven to its extremes. If that fails, the
    // function returns before the calibrated flag is set, so the next request with a value
    // calibrates again.
    const int rv = dsw_i2c_ioctl(unit, dac, 7, table, idx);
    if (rv < 0) {
        printk("Error: resetting of DAC to nominal value failed:%s\n", _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    if (dsw_i2c_ioctl(unit, dac, 4, table, idx) < 0)
        printk("Error: failed to calibrate DAC VDD_%s.\n", row.name);
    row.flags |= VS_CALIBRATED;
    return CMD_OK;
}

cmd_result_t voltagePath(int unit, int board, const Board &b, const char *name, const char *value) {
    if (name == nullptr) return allChannels(unit, b);
    int index = -1;
    for (int i = 0; i < b.vsConfigLen; ++i) {
        // There is no early exit, so the last matching row is used if a name occurs twice.
        if (sh_word_is(name, b.vsConfig[i].name)) index = i;
    }
    if (index < 0) {
        printk("Unknown Voltage source: %s\n", name);
        return CMD_USAGE;
    }
    bb_vs_t &row = b.vsConfig[index];
    int dac = -1;
    // The mux and the D/A converter are touched only when a value is given; a plain reading needs
    // just the A/D converter.
    if (value != nullptr) {
        if (!selectMux(unit, row.mux)) return CMD_FAIL;
        dac = openAs(unit, row.dacDevice, "Could not open %s:%s\n");
        if (dac < 0) return CMD_FAIL;
    }
    const int adc = openAs(unit, row.adc, "Could not open %s:%s\n");
    if (adc < 0) return CMD_FAIL;
    max127_t r;
    if (value == nullptr) {
        if (readChannel(unit, adc, row.channel, &r) < 0)
            printk("Error: failed to perform A/D conversions.\n");
        supplyLine(row.name, r);
        return CMD_OK;
    }
    // The table goes to the driver before calibration or setting, since the later operations pick
    // their record by row.dac. The last argument here is the number of supplies, not a record
    // index.
    if (dsw_i2c_ioctl(unit, dac, 6, b.dacCal, b.vsConfigLen) < 0)
        printk("Error: failed to set DAC calibration table.\n");
    const bool explicitRequest = sh_word_is(value, "calibrate") || sh_word_is(value, "cal");
    // The first request with a value calibrates the supply even when a plain voltage was typed,
    // and that run omits the progress output. An explicit "calibrate" or "cal" repeats it whether
    // or not the flag is set.
    if (explicitRequest || !(row.flags & VS_CALIBRATED)) {
        if (calibrate(unit, board, index, b, dac, adc, explicitRequest) != CMD_OK) return CMD_FAIL;
    }
    if (sh_word_begins(value, "nominal")) {
        printk("Resetting %s voltage to nominal\n", name);
        if (dsw_i2c_ioctl(unit, dac, 7, b.dacCal, row.dac) < 0) {
            printk("Error: failed to reset VDD_%s DAC to mid-range value.\n", row.name);
            return CMD_FAIL;
        }
        if (readChannel(unit, adc, row.channel, &r) < 0)
            printk("Error: failed to perform A/D conversions.\n");
        supplyLine(row.name, r);
        return CMD_OK;
    }
    double volts = std::atof(value);
    // An explicit calibration ends here: "calibrate" and "cal" have no leading number, so atof
    // gives 0 and no voltage is set. Zero and negative voltages are likewise ignored and return
    // CMD_OK.
    if (volts <= 0) return CMD_OK;
    printk("Configuring voltage on [%s]\n", row.name);
    if (dsw_i2c_ioctl(unit, dac, 5, &volts, row.dac) < 0) {
        printk("Error: failed to set VDD_%s to %2.3fV.\n", row.name, volts);
        printk("Run \"bb voltage %s calibrate\" to view allowable range.\n", row.name);
        return CMD_FAIL;
    }
    if (readChannel(unit, adc, row.channel, &r) < 0)
        printk("Error: failed to perform A/D conversions.\n");
    supplyLine(row.name, r);
    return CMD_OK;
}

// ---- power, thickness and temperature -----------------------------------------------------------

// A calibrated path: its sense current and resistance.
struct CalPath {
    double vcal = kUnmeasured, drop = kUnmeasured;
    double ical = kUnmeasured, rcal = kUnmeasured;
};

struct Load {
    double p = 0, i = 0, rseg = 999.999;
};

Load loadOf(double drop, double v, double rcal, const Geometry &g) {
    Load l;
    // An unmeasured path keeps zero power and current, so powerPath can add all four loads without
    // checking which ones the board has.
    if (!measured(drop)) return l;
    // Scales the calibration resistance by the width and length ratios. On board 5 the factor is
    // 0.1 / 0.7 * 1, so an rcal of 0.007 ohm gives 0.001 ohm; a drop of 0.005 V is then 5 A, and
    // at 1.2 V that is 6 W.
    l.rseg = (g.wcal / g.wpwr) * rcal * (g.lpwr / g.lcal);
    l.i = drop / l.rseg;
    l.p = l.i * v;
    return l;
}

enum class PowerMode { power, thickness, temperature };

// Reads each measured channel once, sorts the values by role, derives the calibration resistances
// and from them the loads, and then prints what the mode asks for. tp belongs to the phy path and
// tc to the core path: they are temperatures in thickness mode, thicknesses in temperature mode
// and unused for power.
cmd_result_t powerPath(int unit, int board, const Board &b, PowerMode mode, double tp, double tc) {
    const Geometry g = geometryOf(board);
    double vcore = kUnmeasured, vcoreB = kUnmeasured, vphy = kUnmeasured, vio = kUnmeasured;
    double dropA = kUnmeasured, dropB = kUnmeasured, dropPhy = kUnmeasured, dropIo = kUnmeasured;
    CalPath core, phy, io;
    const double senseGain = kAmpR / kSenseR + 1;
    // With calAmp 49.9 the gain is 49900 / 49.9 + 1 = 1001; the fixed senseGain is about 384.8.
    // Dividing a reading by its gain gives the drop ahead of the amplifier.
    const double calGain = kAmpR / g.calAmp + 1;
    auto sense = [](double v, double gain) {
        // The sign is dropped, and readings of up to 0.05 V count as no drop. The result 0.0 still
        // counts as measured, so the load appears with zero current rather than being left out.
        return std::fabs(v) > kThreshold ? std::fabs(v) / gain : 0.0;
    };
    for (int i = 0; i < b.vsAllLen; ++i) {
        const bb_vs_t &row = b.vsAll[i];
        const int adc = openAs(unit, row.adc, "Could not open %s:%s\n");
        if (adc < 0) return CMD_FAIL;
        max127_t r;
        if (readChannel(unit, adc, row.channel, &r) < 0)
            printk("Error: failed to perform A/D conversions.\n");
        const double v = r.val;
        const int f = row.flags;
        if (f & R_VCORE) vcore = v;
        // The _FIRST roles fill the voltage only while none has been stored, but a later R_VCORE
        // row still overwrites it. The order of the rows in the table therefore matters.
        if ((f & R_VCORE_FIRST) && !measured(vcore)) vcore = v;
        if (f & R_DROP_COREA) dropA = sense(v, senseGain);
        if (f & R_VCOREB) vcoreB = v;
        if (f & R_DROP_COREB) dropB = sense(v, senseGain);
        if (f & R_VPHY) vphy = v;
        if ((f & R_VPHY_FIRST) && !measured(vphy)) vphy = v;
        if (f & R_DROP_PHY) dropPhy = sense(v, senseGain);
        if (f & R_VIO) vio = v;
        if (f & R_DROP_IO) dropIo = sense(v, senseGain);
        if (f & R_VCAL_CORE) core.vcal = v;
        if (f & R_DROP_CAL_CORE) core.drop = std::fabs(v) / calGain;
        if (f & R_VCAL_PHY) phy.vcal = v;
        if (f & R_DROP_CAL_PHY) phy.drop = std::fabs(v) / calGain;
        if (f & R_VCAL_IO) io.vcal = v;
        if (f & R_DROP_CAL_IO) io.drop = std::fabs(v) / calGain;
    }
    // The list holds pointers so that the results land in core, phy and io themselves. With rp 10,
    // a vcal of 1 V gives 0.1 A, and a drop of 0.0007 V then gives an rcal of 0.007 ohm.
    for (CalPath *c : {&core, &phy, &io}) {
        if (!measured(c->drop)) continue;
        c->ical = c->vcal / g.rp;
        c->rcal = c->drop / c->ical;
    }
    if (!measured(core.drop)) {
        core.ical = phy.ical;
        core.rcal = phy.rcal;
    }
    if (!measured(phy.drop)) {
        phy.ical = core.ical;
        phy.rcal = core.rcal;
    }
    // Has to follow the phy step: when only the core path was measured, phy has just taken over
    // the core values and passes them on to io.
    if (!measured(io.drop)) {
        io.ical = phy.ical;
        io.rcal = phy.rcal;
    }
    Load a = loadOf(dropA, vcore, core.rcal, g);
    Load bl = loadOf(dropB, vcoreB, core.rcal, g);
    Load ph = loadOf(dropPhy, vphy, phy.rcal, g);
    Load o = loadOf(dropIo, vio, io.rcal, g);
    // Board 4 reports 54% of the calculated core A and phy figures, so 10 W becomes 5.4 W. This
    // comes before the output so that the single lines and the total agree.
    if (board == 4) {
        a.p *= 540.0 / 1000.0;
        a.i *= 540.0 / 1000.0;
        ph.p *= 540.0 / 1000.0;
        ph.i *= 540.0 / 1000.0;
    }
    // In this dump -9.990000 stands for a value that was not measured, and an Rseg of 999.999000
    // for a load that was not calculated.
    if (soc_cm_debug_check(DK_CM_VERBOSE)) {
        soc_cm_debug(DK_CM_VERBOSE, "\nConstants\n");
        soc_cm_debug(DK_CM_VERBOSE, "Rcu=%1.10f\n", kRcu);
        soc_cm_debug(DK_CM_VERBOSE, "Lcal=%f\n", g.lcal);
        soc_cm_debug(DK_CM_VERBOSE, "Lpwr=%f\n", g.lpwr);
        soc_cm_debug(DK_CM_VERBOSE, "Wcal=%f\n", g.wcal);
        soc_cm_debug(DK_CM_VERBOSE, "Wpwr=%f\n", g.wpwr);
        soc_cm_debug(DK_CM_VERBOSE, "Rp=%f\n", g.rp);
        soc_cm_debug(DK_CM_VERBOSE, "\nMeasured Voltage Values\n");
        soc_cm_debug(DK_CM_VERBOSE, "Vdrop_cal_core=%f\n", core.drop);
        soc_cm_debug(DK_CM_VERBOSE, "Vdrop_cal_phy=%f\n", phy.drop);
        soc_cm_debug(DK_CM_VERBOSE, "Vdrop_cal_io=%f\n", io.drop);
        soc_cm_debug(DK_CM_VERBOSE, "Vcal_core=%f\n", core.vcal);
        soc_cm_debug(DK_CM_VERBOSE, "Vcal_phy=%f\n", phy.vcal);
        soc_cm_debug(DK_CM_VERBOSE, "Vcal_io=%f\n", io.vcal);
        soc_cm_debug(DK_CM_VERBOSE, "Vdrop_coreA=%f\n", dropA);
        soc_cm_debug(DK_CM_VERBOSE, "\nCalculated Current Values\n");
        soc_cm_debug(DK_CM_VERBOSE, "Ical_core=%f\n", core.ical);
        soc_cm_debug(DK_CM_VERBOSE, "Ical_phy=%f\n", phy.ical);
        soc_cm_debug(DK_CM_VERBOSE, "Ical_io=%f\n", io.ical);
        soc_cm_debug(DK_CM_VERBOSE, "\nCalculated Resistance Values\n");
        soc_cm_debug(DK_CM_VERBOSE, "Rcal_core=%f\n", core.rcal);
        soc_cm_debug(DK_CM_VERBOSE, "Rcal_phy=%f\n", phy.rcal);
        soc_cm_debug(DK_CM_VERBOSE, "Rcal_io=%f\n", io.rcal);
        soc_cm_debug(DK_CM_VERBOSE, "Rseg_coreA=%f\n", a.rseg);
        soc_cm_debug(DK_CM_VERBOSE, "Rseg_phy=%f\n", ph.rseg);
        soc_cm_debug(DK_CM_VERBOSE, "Rseg_io=%f\n", o.rseg);
        soc_cm_debug(DK_CM_VERBOSE, "Tc=%f\n", tc);
        soc_cm_debug(DK_CM_VERBOSE, "Tp=%f\n", tp);
    }
    switch (mode) {
        case PowerMode::power:
            printk("Power Measurement\n");
            // With only one core drop measured, its line is labelled PCore without a letter,
            // whether the values came from A or B.
            if (!measured(dropA)) {
                printk("PCore  = %2.3fW  ICore = %2.3fA  VCore = %2.3fV\n", bl.p, bl.i, vcoreB);
            } else if (!measured(dropB)) {
                printk("PCore  = %2.3fW  ICore = %2.3fA  VCore = %2.3fV\n", a.p, a.i, vcore);
            } else {
                printk("PCoreA = %2.3fW ICoreA = %2.3fA  VCoreA = %2.3fV\n", a.p, a.i, vcore);
                printk("PCoreB = %2.3fW ICoreB = %2.3fA  VCoreB = %2.3fV\n", bl.p, bl.i, vcoreB);
            }
            if (measured(dropPhy)) {
                // On board 7 the phy line is left out and its power cleared, which also takes it
                // out of the total below.
                if (board == 7)
                    ph.p = 0;
                else
                    printk("PPhy   = %2.3fW   IPhy = %2.3fA   VPhy = %2.3fV\n", ph.p, ph.i, vphy);
            }
            if (measured(dropIo))
                printk("P_IO   = %2.3fW   I_IO = %2.3fA   V_IO = %2.3fV\n", o.p, o.i, vio);
            printk("%2.3f Watts Total\n", a.p + bl.p + ph.p + o.p);
            break;
        case PowerMode::thickness: {
            auto thickness = [&](double rcal, double t) {
                // With lcal 1, wcal 0.1, rcal 0.005 and 20 degrees this gives 6.787e-07 / 0.0005 =
                // 0.001357, printed as 1.357 mil after the factor 1000.
                return g.lcal * kRcu * (1 + (t - 20) * kTempCo) / (rcal * g.wcal);
            };
            printk("Thickness Core (mil) = %2.3f\n", thickness(core.rcal, tc) * 1000);
            // The control pointer is tested first, so the chip flags are read only for a unit that
            // has one.
            const bool zir = SOC_CONTROL(unit) != nullptr && (SOC_INFO(unit).chip & CHIP_ZIR);
            printk(zir ? "Thickness Analog (mil) = %2.3f\n" : "Thickness Phy (mil) = %2.3f\n",
                   thickness(phy.rcal, tp) * 1000);
            break;
        }
        case PowerMode::temperature: {
            auto temperature = [&](double rcal, double th) {
                // The thickness formula solved for the temperature. th is taken before the factor
                // 1000, so a printed 1.357 mil is entered as 0.001357. With lcal 1 and wcal 0.1,
                // an rcal of 0.005 gives about 20 degrees and 0.006 about 71.
                return ((rcal * g.wcal * th) / (g.lcal * kRcu) - 1) / kTempCo + 20;
            };
            const double t1 = temperature(core.rcal, tc), t2 = temperature(phy.rcal, tp);
            printk("Temperature Core = %2.3fC/%2.3fF\n", t1, t1 * 1.8 + 32);
            printk("Temperature Phy  = %2.3fC/%2.3fF\n", t2, t2 * 1.8 + 32);
            break;
        }
    }
    return CMD_OK;
}

}  // namespace

// Checks that the unit is attached, reads up to three words and hands over to the path for the
// first one. The board is checked before the keyword is recognised, so without a detected board
// even an unknown keyword reports the command as unavailable.
cmd_result_t cmd_bb(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    if (!sh_check_attached(cmd, unit)) return CMD_FAIL;
    const char *key = args_next(a);
    if (key == nullptr) return CMD_USAGE;
    const char *name = args_next(a);
    const char *value = args_next(a);
    const baseboard_t *board = soc_get_board();
    if (board == nullptr || board->type == 0) {
        soc_cm_print("Error: baseboard command unavailable on %s\n", nameOf());
        return CMD_FAIL;
    }
    // The table is chosen by id, while type holds the feature bits tested below: 1 for clocks, 2
    // for voltages and 4 for power. The id has to be a valid index into kBoards.
    const Board &b = kBoards[board->id];
    if (sh_word_is(key, "board")) {
        printk("Baseboard: %s (type %d)\n", nameOf(), board->id);
        return CMD_OK;
    }
    if (sh_word_is(key, "clock") || sh_word_is(key, "spread")) {
        if (!(board->type & 1)) {
            printk("Baseboard clock configuration function not supported.\n");
            printk("use clocks or xclocks command instead.\n");
            return CMD_FAIL;
        }
        return clockPath(unit, cmd, board->id, b, sh_word_is(key, "spread"), name, value);
    }
    const bool power = sh_word_begins(key, "power");
    // Each test excludes the earlier ones, so a word that fits several keywords goes to the first
    // in the order power, thickness, temperature.
    const bool thick = !power && sh_word_begins(key, "thickness");
    const bool temp = !power && !thick && sh_word_begins(key, "temperature");
    if (power || thick || temp) {
        if (!(board->type & 4)) {
            printk("Platform[%s] does not support the power features.\n", nameOf());
            return CMD_FAIL;
        }
        double tp = 0, tc = 0;
        if (thick || temp) {
            if (name == nullptr || value == nullptr) return CMD_USAGE;
            // The phy number is typed first and the core number second: "bb temperature 0.0013
            // 0.0014" uses 0.0013 for phy and 0.0014 for core.
            tp = std::atof(name);
            tc = std::atof(value);
        }
        return powerPath(unit, board->id, b,
                         power   ? PowerMode::power
                         : thick ? PowerMode::thickness
                                 : PowerMode::temperature,
                         tp, tc);
    }
    if (sh_word_begins(key, "voltage")) {
        // Both the feature bit and a non-empty supply table are required, so "voltage" without a
        // name is refused as well on a board with no adjustable supplies.
        if (!(board->type & 2) || b.vsConfigLen == 0) {
            printk("Error: %s does not support voltage control subsystem.\n", nameOf());
            return CMD_FAIL;
        }
        return voltagePath(unit, board->id, b, name, value);
    }
    return CMD_USAGE;
}
