// The power-on self-test: every numbered step writes its code to the CPLD POST code register
// before it runs and puts the previous code back when it passes, so the code left at the end names
// the first critical failure. The judgement drives the LEDs and the syslog; the extended POST runs
// the menu tests selected by their POST codes.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "diag/core/runner.h"

constexpr uint8_t POST_NO_CODE = 0xFF;

// The extended POST code byte in the VPD EEPROM.
constexpr uint32_t VPD_EXT_POST_CODE = 1857;

extern const char *diagPOSTdesc;  // title of the current step, or null before the first one
extern const uint8_t POST_Tests[];

void postCodeSet(uint8_t code);
uint8_t postCodeGet();
void postLEDs(int ok, int fault);
uint8_t extPostCodeGet();
void extPostCodeSet(uint8_t code);

void diagPOSTInit();
void diagPOSTStart(uint8_t code, const char *name);
void diagPOSTEnd(diagResult result);
void diagPOSTResult(int log);
void diagPOSTDone();
diagResult diagPOST_test();
const char *diagPOSTSyslog();
const diagMenuItem *diagFindPOST(uint8_t code);
void diagListPOST();
diagResult diagPOST_results();

// One POST step (code 0xFF: unnumbered) run as a step of the runner under its POST title, folded
// into *overall.
template <typename Check>
diagResult diagPOSTStep(diagResult *overall, uint8_t code, const char *name, Check check) {
    diagPOSTStart(code, name);
    diagResult result = diagStep(overall, diagPOSTdesc, check);
    diagPOSTEnd(result);
    return result;
}

// Resets the board after the diagnostics (flag set) or plainly.
void diagReset(int flag);
