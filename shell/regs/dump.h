// The DUMP command's dumps of register spaces: every internal register instance (with address,
// reset-value, changed-only and counter modes and port and block filters), CMIC registers, the
// PCI configuration header, the PHYs of a set of ports and host memory.
#pragma once

#include <cstdint>

#include "shell/parse.h"
#include "shell/regs/reg.h"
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

// Dump flags of the table dumps.
constexpr uint32_t DUMP_TABLE_RAW = 0x1;      // the entry's words after the prefix
constexpr uint32_t DUMP_TABLE_HEX = 0x2;      // only the words, one a line
constexpr uint32_t DUMP_TABLE_ALL = 0x4;      // also entries that are not valid
constexpr uint32_t DUMP_TABLE_CHANGED = 0x8;  // only fields that differ from the null entry

// count entries of a table copy from index; 0, or -1 after a read error.
int do_dump_table(int unit, soc_mem_t mem, int copy, int index, int count, uint32_t flags);
cmd_result_t cmd_esw_dump(int unit, args_t *a);
