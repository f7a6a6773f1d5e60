// The DUMP command's dumps of register spaces: every internal register instance (with address,
// reset-value, changed-only and counter modes and port and block filters), CMIC registers, the
// PCI configuration header, the PHYs of a set of ports and host memory.
#pragma once

#include <cstdint>

#include "shell/parse.h"
#include "shell/reg.h"
#include "shell/shell.h"

// Modes of the internal register dump.
constexpr int DUMP_SOC_ADDR = 0;     // address and name only
constexpr int DUMP_SOC_RVAL = 1;     // the reset value, nothing read
constexpr int DUMP_SOC_VALUE = 2;    // the current value
constexpr int DUMP_SOC_DIFF = 3;     // only values that differ from the reset value
constexpr int DUMP_SOC_COUNTER = 4;  // only counter registers

// The dump of one register space with the remaining words of the DUMP command.
cmd_result_t do_dump_registers(int unit, const regtype_t *space, args_t *a);
// count CMIC registers from a byte offset (a multiple of 4).
void dump_pcim(int unit, uint32_t offset, int count);
// The PCI configuration header, offsets 0x00 to 0x3c.
void dump_pcic(int unit);
// Every register instance of the unit in a mode; a filter of -1 passes every port or block.
int do_dump_soc_regs(int unit, int mode, int port, int block);
