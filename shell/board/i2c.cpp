// The reference baseboards and their detection, the I2C bus command and the BSAFE command.
#include <cstring>
#include <strings.h>

#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/board/board.h"
#include "shell/bsafe/test_bsafe.h"
#include "shell/command_handlers.h"
#include "shell/commands.h"
#include "shell/util.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/i2c/devices.h"

// Works out which reference board the software runs on by probing unit 0's I2C bus, and serves the
// shell's I2C and BSAFE commands. Detection collects facts about the bus in a BusView, boardIdOf
// turns them into an index into this table, and soc_i2c_board_probe stores the id for
// soc_get_board_id and soc_get_board to hand out later. Each entry's id equals its index, so the
// two must stay in step when boards are added. The sh_ helpers lower down open devices, move
// single bytes and match command words for the shell's commands.
const baseboard_t baseboards[SOC_NUM_BOARDS] = {
    {0, 0, "DarezoDuravo (5600/5680/5605) G1 Platform"},
    {1, 6, "Vazuvu2 (5615/562x) G2 Platform"},
    {2, 7, "Vazuvu2 P48-xx 48-Port G3 Platform"},
    {3, 7, "Vazuvu2 P48-30 48-Port G4 Platform"},
    {4, 7, "ZIR Vizerire VED5670_P8_00 Platform"},
    {5, 7, "ZIR Vuvaz RUR5690_P24_00 Platform"},
    {6, 3, "ZIR Vuvaz RUR5690_P48_00 Platform"},
    {7, 7, "ZIR Zizi VED5673_P4_00 Platform"},
    {8, 1, "DEZ5645 PoE Platform"},
    {9, 1, "ZIR Zizi VED5673_P8_00 Platform"},
    {10, 7, nullptr},  // named by detection
    {11, 7, "ZIR Vuvaz 1.5 RUZ5695P24_00 Platform"},
    {12, 7, "ZIR Zedovira REZ56504P24_00 Platform"},
    {13, 6, "ZIR Viduduvaz ROZ56600P12_00 Platform"},
    {14, 6, "ZIR Razidido RAR56580K16 Platform"},
    {15, 6, "ZIR Rovodiv VED56800K20C Platform"},
    {16, 6, "ZIR Rovodiv VED56800K20 Platform"},
    {17, 6, "DID evurad DIR56218k48 Platform"},
    {18, 2, "ZIR Varav RIV56224k24 Platform"},
    {19, 0, "ENG Version"},
    {20, 0, "No Info or I2C unavailable on this platform"},
};

// Stays -1 until the first probe, which is how soc_get_board_id knows that it has to run one.
int soc_board_id = -1;
const char *soc_board_name = nullptr;

namespace {

// Chip families that all count as board 12 once the four decisive id bytes and the two families
// with boards of their own have been ruled out.
constexpr uint32_t kOtherFamily =
    CHIP_REZ56504 | CHIP_REV56102 | CHIP_RAR56304 | CHIP_VOD56112 | CHIP_VUV56314 | CHIP_ZAZ56514;
// Index of the table's last entry, stored when detection finds nothing, so that soc_get_board
// still has a valid entry to return.
constexpr int kBoardUnknown = 20;

// What detection reads off unit 0's bus.
struct BusView {
    bool mux = false;  // a PCF8574 at 0x20
    int poe = 0;       // LTC4258 controllers
    bool idValid = false;
    uint8_t id = 0;  // the byte of the PCF8574 at 0x27
};

// The order of the tests is the rule: four id bytes decide first, then the chip family, then the
// remaining id bytes, then the number of units, and the PoE controllers last. With one unit and no
// match before that, 4 controllers give 19, 5 give 8 with a warning and 6 give 8 silently. The
// result is an index into baseboards, or -1 for five units or more.
int boardIdOf(const BusView &v) {
    if (soc_ndev >= 5) return -1;
    const uint32_t chip = SOC_CONTROL(0) != nullptr ? SOC_INFO(0).chip : 0;
    if (v.idValid && v.id == 0x15) return 11;
    if (v.idValid && v.id == 0x11) {
        // Entry 10 has no name in the table and stands for two boards, so the name has to be set
        // here before the caller falls back on the table.
        soc_board_name = "Derade DUR5665_P48 Platform";
        return 10;
    }
    if (v.idValid && v.id == 0x18) {
        soc_board_name = "Zovovi ZAV5650_P24 Platform";
        return 10;
    }
    if (v.idValid && v.id == 0x26) return 12;
    if (chip & CHIP_DIR56218) return 17;
    if (chip & CHIP_RIV56224) return 18;
    if (chip & kOtherFamily) return 12;
    if (v.idValid) {
        switch (v.id) {
            case 0x2D:
                return 13;
            case 0x34:
                return 14;
            case 0x39:
                return 15;
            case 0x3A:
                return 16;
            default:
                break;
        }
    }
    if (soc_ndev >= 2) return v.mux ? 2 : 19;
    if (v.poe >= 5) {
        if (v.poe == 5) soc_cm_print("Warning: POE I2C controllers may be addressed incorrectly\n");
        return 8;
    }
    return 19;
}

}  // namespace

const baseboard_t *soc_i2c_detect_board() {
    BusView view;
    if (soc_ndev <= 0) {
        // No unit: no bus and no chip family to go by.
        soc_board_name = nullptr;
        return nullptr;
    }
    // A bus that is already attached is not attached again with these default arguments.
    if (!soc_i2c_is_attached(0) && soc_i2c_attach(0, 0, 0) < 0) {
        soc_cm_print("unit %d soc_i2c_detect_board: error attaching to I2C bus\n", 0);
        return nullptr;
    }
    if (soc_i2c_probe(0) < 0) {
        soc_cm_print("unit %d soc_i2c_detect_board: error probing the I2C bus\n", 0);
        return nullptr;
    }
    for (int devno = 0; devno < soc_i2c_device_count(0); ++devno) {
        const i2c_device_t *d = soc_i2c_device(0, devno);
        if (d == nullptr || d->driver == nullptr) continue;
        if (d->driver->id == I2C_IOP && d->saddr == 0x20) view.mux = true;
        if (d->driver->id == I2C_POE) ++view.poe;
        if (d->driver->id == I2C_IOP && d->saddr == 0x27 && d->driver->read != nullptr) {
            int len = 1;
            // A failed read leaves idValid false, and boardIdOf then passes over its tests on the
            // id byte.
            view.idValid = d->driver->read(0, devno, 0, &view.id, &len) >= 0;
        }
    }
    const int id = boardIdOf(view);
    if (id < 0 || id >= SOC_NUM_BOARDS) {
        soc_board_name = nullptr;
        return nullptr;
    }
    if (soc_board_name == nullptr) soc_board_name = baseboards[id].name;
    return &baseboards[id];
}

int soc_i2c_board_probe() {
    const baseboard_t *b = soc_i2c_detect_board();
    if (b == nullptr) {
        soc_cm_print("NOTICE: board type unknown.\n");
        soc_board_id = kBoardUnknown;
    } else {
        soc_board_id = b->id;
    }
    return soc_board_id;
}

// Probes at most once: soc_i2c_board_probe stores an id of 0 or more even when detection fails, so
// later calls return the stored value.
int soc_get_board_id() {
    if (soc_board_id < 0) soc_i2c_board_probe();
    return soc_board_id;
}

const baseboard_t *soc_get_board() {
    return &baseboards[soc_get_board_id()];
}

int soc_num_boards() {
    return SOC_NUM_BOARDS;
}

// Returns the byte as text, 0x8C giving 0b10001100, and on the way prints a line for each set bit,
// here 7, 3 and 2. The text sits in one static buffer that the next call overwrites, so use it
// before converting another byte.
char *get_bits(uint8_t byte) {
    static char text[12];
    text[0] = '0';
    text[1] = 'b';
    for (int bit = 7; bit >= 0; --bit) {
        const bool set = (byte >> bit) & 1;
        if (set) printk("bit %d set\n", bit);
        text[2 + 7 - bit] = set ? '1' : '0';
    }
    text[10] = 0;
    return text;
}

int sh_i2c_open(int unit, const char *cmd, const char *dev) {
    const int devno = dsw_i2c_open(unit, dev, 0, 0);
    if (devno < 0) printk("%s: cannot open I2C device %s: %s\n", cmd, dev, _shr_errmsg_text(devno));
    return devno;
}

bool sh_i2c_read_byte(int unit, int dev, uint8_t *b) {
    uint32_t len = 1;
    const int rv = dsw_i2c_read(unit, dev, 0, b, &len);
    if (rv < 0) {
        printk("ERROR: read byte failed: %s\n", _shr_errmsg_text(rv));
        return false;
    }
    return true;
}

bool sh_i2c_write_byte(int unit, int dev, uint8_t b) {
    const int rv = dsw_i2c_write(unit, dev, 0, &b, 1);
    if (rv < 0) {
        printk("ERROR: write byte failed: %s\n", _shr_errmsg_text(rv));
        return false;
    }
    return true;
}

bool sh_word_is(const char *word, const char *keyword) {
    return strcasecmp(word, keyword) == 0;
}

// Accepts abbreviations in either case: "pro" matches "probe", while "probes" and an empty word do
// not.
bool sh_word_begins(const char *word, const char *keyword) {
    const size_t n = std::strlen(word);
    return n > 0 && n <= std::strlen(keyword) && strncasecmp(word, keyword, n) == 0;
}

namespace {

// The word's first characters are the keyword's first n.
bool startsWith(const char *word, const char *keyword, size_t n) {
    // Unlike sh_word_begins it allows extra characters after the n but no shortening: with "log"
    // and 3, "logs" matches and "lo" does not.
    return strncasecmp(word, keyword, n) == 0;
}

// The words may come in any order, and an unknown one ends the command before the bus is touched.
cmd_result_t i2cProbe(int unit, args_t *a) {
    const char *cmd = a->arg_command;
    bool quiet = false;
    int mode = 0, speed = 0;
    while (const char *w = args_next(a)) {
        if (sh_word_begins(w, "quiet")) {
            quiet = true;
        } else if (sh_word_begins(w, "pio")) {
            mode = 1;
        } else if (sh_word_begins(w, "intr")) {
            mode = 2;
        } else if (w[0] >= '0' && w[0] <= '9') {
            speed = parse_integer(w);
        } else {
            soc_cm_debug(DK_CM_ERR, "%s: ERROR: unknown probe argument: %s\n", cmd, w);
            return CMD_FAIL;
        }
    }
    cmd_result_t result = CMD_OK;
    // Attaches anew only when a mode or a speed above 0 was given; a plain probe goes straight to
    // the bus.
    if (mode != 0 || speed > 0) {
        const int rv = soc_i2c_attach(unit, mode, speed);
        if (rv < 0) {
            soc_cm_debug(DK_CM_ERR, "%s: ERROR: attach failed: %s\n", cmd, _shr_errmsg_text(rv));
            result = CMD_FAIL;  // the probe still runs
        }
    }
    const int found = soc_i2c_probe(unit);
    if (found < 0) {
        soc_cm_debug(DK_CM_ERR, "%s: ERROR: probe failed: %s\n", cmd, _shr_errmsg_text(found));
        return CMD_FAIL;
    }
    if (!quiet) printk("%s: detected %d device%s\n", cmd, found, found == 1 ? "" : "s");
    return result;
}

}  // namespace

// The first match wins, so the order settles abbreviations: "s" means show, and speeds needs at
// least "sp".
cmd_result_t cmd_i2c(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    if (sh_word_begins(w, "show")) {
        soc_i2c_show(unit);
    } else if (sh_word_begins(w, "reset")) {
        soc_i2c_reset(unit);
    } else if (sh_word_begins(w, "speeds")) {
        soc_i2c_show_speeds(unit);
    } else if (startsWith(w, "log", 3)) {
        soc_i2c_show_log(unit);
    } else if (sh_word_begins(w, "clearlog")) {
        soc_i2c_clear_log(unit);
    } else if (startsWith(w, "backlog", 7)) {
        soc_i2c_show_log(unit);  // no event kept: the same notice in either order
    } else if (sh_word_begins(w, "probe")) {
        return i2cProbe(unit, a);
    } else {
        return CMD_USAGE;
    }
    return CMD_OK;
}

cmd_result_t cmd_bsafe(int unit, args_t *a) {
    const char *w = args_next(a);
    if (w == nullptr) return CMD_USAGE;
    const uint32_t flags = uint32_t(parse_integer(w));
    // The test runner works on the unit's chip: refused for a unit that is not attached.
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const int rv = test_bsafe_main(unit, flags);
    printk("Return code: 0x%x\n", unsigned(rv));
    // A test's failure is the command's.
    return rv < 0 ? CMD_FAIL : CMD_OK;
}
