// The CPLD programming player: plays a program of JTAG operations (the VME byte code) through the
// CPLD's JTAG pin register, and the four programs built into the image (tools/mkvme.py writes
// them at build time).
//
// Results of the player (error_handler gives their texts): 0 pass, -1 verification fail, -2 can't
// find the file, -3 wrong file type, -4 file error, -5 option error, -6 crc verification error; 1
// when a USERCODE check ended the program early (a success). Every buffer has a fixed size, and a
// program that needs more (a shift, mask, header or trailer over 2,188 bits, a loop or polling body
// over 1,024 bytes, more than 64 LVDS pairs) gives -4 before a bit of that shift is clocked.
#pragma once

#include <cstdint>

// The embedded programs: identification of the 17E and the 5E device, and their programming data.
extern const uint8_t vme_17e_id_data[];
extern const uint8_t vme_5e_id_data[];
extern const uint8_t vme_17e_data[];
extern const uint8_t vme_5e_data[];
constexpr uint32_t VME_17E_ID_SIZE = 161, VME_5E_ID_SIZE = 161;
constexpr uint32_t VME_17E_SIZE = 823161, VME_5E_SIZE = 360285;

// Plays one program: 1 on success (after "\n"), 0 on failure after "\nFailed Due To %s\n".
int XPGAdownload(const uint8_t *data, uint32_t length);
const char *error_handler(int code);  // the text of a player result

// Limits of the player's buffers.
constexpr uint32_t VME_MAX_BITS = 2188;  // one shift, mask, header or trailer
constexpr uint32_t VME_MAX_BYTES = (VME_MAX_BITS + 7) / 8;
constexpr uint32_t VME_MAX_BODY = 1024;  // a loop or polling body
constexpr uint32_t VME_MAX_LVDS = 64;    // LVDS pairs

// The JTAG engine (the player's lower half).
constexpr uintptr_t VME_JTAG_REGISTER = 0xBDFFFF30u;  // CPLD register 0x30
constexpr uint16_t VME_TDI = 0x02, VME_TMS = 0x04, VME_TCK = 0x08, VME_SET = 0x60;
// Player TAP states.
enum : uint8_t {
    VME_RESET = 0,
    VME_IDLE = 1,
    VME_IRPAUSE = 2,
    VME_DRPAUSE = 3,
    VME_SHIFTIR = 4,
    VME_SHIFTDR = 5,
    VME_DRCAPTURE = 6
};
void ispVMStart();
void ispVMEnd();
void sclock();
void ispVMStateMachine(signed char next);
void ispVMClocks(uint16_t count);
void ispVMDelay(uint16_t value);
void calibration();
extern signed char g_cCurrentJTAGState;
