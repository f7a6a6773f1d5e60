// The port loopback test and the raw receive and send commands of a port: the loopback settings
// (count, length, speed and pattern of the test frames), the clearing of a port's latched faults,
// the test of one port or one pair over every speed and length of its type, and the commands the
// port-type menus call.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

struct diagPortRec;

// Loopback settings; each holds for every later test until changed or reset.
extern const uint8_t *LB_Pat;  // data pattern of the test frames, null for random data
extern int LB_Plen;            // pattern bytes, 0 with random data
extern int LB_Count;           // frames per length, 0 the type's count
extern int LB_Len;             // frame length, 0 the type's lengths, else 64..9000
extern int LB_Speed;           // speed code, -1 the type's speeds

// Pattern stores.
extern const uint8_t LB_PatAA55[16];
extern const uint8_t LB_PatOnes[16];
extern const uint8_t LB_PatZeros[16];
extern const uint8_t LB_PatSeq[256];
extern uint8_t LB_PatUser[16];

// One-entry lists {value, -2} that replace the type's lists when a setting overrides them.
extern int LB_SpeedList[2];
extern int LB_LenList[2];

// Clears the port's latched fault indications before a test: on a 10 Gb/s port two reads each of
// the internal PHY's registers 0x01 and 0x08, then every internal and external PHY register
// (printed in engineering mode); any other port (or none) waits one second. The folded result.
diagResult diagPortClearFaults(diagPortRec *p);

// The settings commands diagPort_LB_pat, _len, _count, _speed and _reset are menu handlers
// (diag/core/menus.h); a pattern word "0x..." that is not a 16-bit hexadecimal number returns
// DIAG_USAGE and changes nothing.

// The loopback test of kind `test` (diagLBTestKind) from the source port to the destination (the
// source itself when null, except for the pair and remote kinds, which need one): every speed and
// every frame length of the type's block for the kind, or of the settings that override it. The
// folded result of the assertion, initialisation, fault-clearing, send and receive steps; the
// clean-up steps are shown but not returned.
diagResult diagLBTest(diagPortRec *sp, diagPortRec *dp, int test);
// The loopback test command of the port menus: the kinds 1 to 3 on every selected port (a PHY
// test passes over fixed ports); the pair kind takes "c" (the default pairs listed), "a" or no
// word (every port of the type with its partner), "<src>" (with its partner) or "<src> <dst>".
diagResult diagPortLBCmd(int argc, char **argv, int type, int test);
// Receive (every frame shown) or send (128-byte frames of the pattern 00..07) on the one selected
// port until a key; the totals line at the end. DONE when the selection is not one port.
diagResult diagPortRecv(int argc, char **argv, int type);
diagResult diagPortSend(int argc, char **argv, int type);
