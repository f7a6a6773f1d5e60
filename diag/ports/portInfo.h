// Port information and register commands: the port status line, the register dump, the SerDes
// pre-emphasis, and the console commands that show and poke the ports (status table, MAC
// registers and counters, inter-packet gaps, statistics, PHY information and identifier, PHY and
// internal-PHY registers, pre-emphasis, speed, reset and initialisation, PHY reset, power and
// isolation).
//
// Every command takes the command line and a port type: DIAG_ALL_TYPES names ports by system port
// or type letter, another type by number within it. A usage error ("Usage : <word> <usage>")
// returns DONE, as does a selection of no port or a port number that names none; a number word
// that does not parse (the shared parsers, hexadecimal or decimal as the usage says) returns
// DIAG_USAGE before anything is done, for the menu's row to print the usage; otherwise the
// folded result of the steps. A console key pending after a port ends a port-list command.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

struct diagPortRec;

// The port's line (its status columns as suffix, none for a NIC record); with `full` its datapath
// links and, for a switch port, its PHY line. The link state the status query gave (0 for NIC).
int diagPortDump(diagPortRec *p, int withSysPort, int full);
// The counters, MAC, internal-PHY and PHY register sections of the first port and, when it is
// another port, of the second, under the title when given, with verbosity 0 meanwhile.
void diagRegsDump(diagPortRec *first, diagPortRec *second, const char *title);
// The port type's pre-emphasis register (SerDes, External, Management: block 1 register 0x10;
// the 10G types: block 0xa0 register 0x17; any other: nothing, DONE). The read prints
// "<port> PreEmphasis = 0x...." when it PASSED; both return the access's result.
diagResult diagPort_get_preem(diagPortRec *p);
diagResult diagPort_set_preem(diagPortRec *p, uint16_t value);

diagResult diagPortInfo(int argc, char **argv, int type);
diagResult diagPortRegs(int argc, char **argv, int type);
diagResult diagPortXeAvgIpg(int argc, char **argv, int type);  // always SKIPPED
diagResult diagPortGeIpgt(int argc, char **argv, int type);
diagResult diagPortFeIpgt(int argc, char **argv, int type);
diagResult diagPortCount(int argc, char **argv, int type);
diagResult diagPortStats(int argc, char **argv, int type);
diagResult diagPortIfstat(int argc, char **argv, int type);
diagResult diagPortOctets(int argc, char **argv, int type);
diagResult diagPortFrames(int argc, char **argv, int type);
diagResult diagPortErrors(int argc, char **argv, int type);
diagResult diagPortClear(int argc, char **argv, int type);
diagResult diagPortPhyInfo(int argc, char **argv, int type);
diagResult diagPortPhyOui(int argc, char **argv, int type, uint32_t oui);
diagResult diagPortPhyRegs(int argc, char **argv, int type);
// "Need shadow register value." and FAILED for register 0x18 or 0x1c without a shadow.
diagResult diagPortPhySet(int argc, char **argv, int type);
diagResult diagPortPhyGet(int argc, char **argv, int type);
diagResult diagPortPreem(int argc, char **argv, int type);
diagResult diagPortIphy(int argc, char **argv, int type);
diagResult diagPortSpeed(int argc, char **argv, int type);
diagResult diagPortReset(int argc, char **argv, int type);
diagResult diagPortInit(int argc, char **argv, int type);
diagResult diagPortPhyInit(int argc, char **argv, int type);
// The command word picks the direction: "in"/"out", "ipu"/"ipd", "pu"/"pd", "pi"/"pn"; another
// word does nothing (DONE).
diagResult diagPortIphyReset(int argc, char **argv, int type);
diagResult diagPortIphyPower(int argc, char **argv, int type);
diagResult diagPortPhyPower(int argc, char **argv, int type);
diagResult diagPortPhyIsolate(int argc, char **argv, int type);
