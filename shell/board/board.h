// The chip shell's board-device commands: the vendor's reference baseboards, the detection of the
// running one, the expander display, and the device open that the commands share.
#pragma once

#include <cstdint>

// A reference baseboard. type: bit 0 clock configuration, bit 1 voltage control, bit 2 power
// measurement (0: no BaseBoard command).
struct baseboard_t {
    int id;
    int type;
    const char *name;
};

constexpr int SOC_NUM_BOARDS = 21;
extern const baseboard_t baseboards[SOC_NUM_BOARDS];

// The detected board (-1 until the first lookup, then 0 to 20) and its name (null when no row
// matched).
extern int soc_board_id;
extern const char *soc_board_name;

// Detection over unit 0's bus and chip family: the matching row, or null.
const baseboard_t *soc_i2c_detect_board();
// Detection, the id stored (20 with "NOTICE: board type unknown." when no row matched).
int soc_i2c_board_probe();
// The stored id, detected on the first call.
int soc_get_board_id();
const baseboard_t *soc_get_board();
int soc_num_boards();

// The PD63000 exchange's state, shared by all units: the echo of the next message, the dump of
// every message, the reply fields printed.
extern uint8_t xpoe_echo;
extern bool xpoe_debug;
extern bool xpoe_verbose;

// "0b" and the byte's bits 7 down to 0, printing "bit N set" for each set bit as it goes; the
// text is overwritten by the next call.
char *get_bits(uint8_t byte);

// The device's number from dsw_i2c_open; a negative code after "CMD: cannot open I2C device
// DEV: ERROR".
int sh_i2c_open(int unit, const char *cmd, const char *dev);

// An expander's byte (register 0) read or written; false after "ERROR: read byte failed: ..." or
// "ERROR: write byte failed: ...".
bool sh_i2c_read_byte(int unit, int dev, uint8_t *b);
bool sh_i2c_write_byte(int unit, int dev, uint8_t b);

// Matches without regard to case: the word is the whole keyword; the word (not empty) is a
// leading part of the keyword.
bool sh_word_is(const char *word, const char *keyword);
bool sh_word_begins(const char *word, const char *keyword);
