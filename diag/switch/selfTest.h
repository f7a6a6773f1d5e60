// Engineering tools of the switch-chip diagnostic layer: the chip families' memory self-tests, the
// unit's VLAN list, the copper cable test, the XFP fault signal, the chip's table index and table
// dump (the Debug menu's "tabindex" and "dumptbl") and the receive and transmit debug counters.
// Lines go through the layer's message hook; the table commands print on the console.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "sal/shared/pbmp.h"
#include "soc/chip.h"

// The memory self-test of a family, with the driver's debug output cut to errors (and verbose
// and memory classes when the layer is verbose) meanwhile and the mask before it put back after.
// SKIPPED for unit 255. GEA: PASSED, or FAILED when the self-test fails, then the reset warning;
// FBHX (this board's family) and BRAD: SKIPPED, nothing to run.
diagResult diagDSW_GEA_bist(int unit);
diagResult diagDSW_FBHX_bist(int unit);
diagResult diagDSW_BRAD_bist(int unit);

// "vlan <id> unit <u>\tports <names> (<hex>), untagged <names> (<hex>)" per VLAN: PASSED, or
// FAILED when the list cannot be had. Without the chip shell's port-name formatter the names
// are the hexadecimal form too.
diagResult diagDSW_dump_vlans(int unit);

// The copper cable test of the port's external PHY, polling the status up to three times two
// seconds apart, then the status and pair-length lines: PASSED or FAILED by its steps, SKIPPED
// for a port without an external PHY.
diagResult diagDSW_phy_cable_test(int unit, int port);

// 1 (on nonzero) or 0 into CMIC word 0x1F88 + 4 * index of the board's switch device.
void dravin_xfp_fault(int index, int on);

// "tabindex": every valid table of unit 0 as "\n<name> = <id>"; DONE.
diagResult diagDSW_dumptabidx(int argc, char **argv);
// "dumptbl <unit> <mem_index> <copyno> <entry_index> <count> <flag>": after its checks (unit
// attached, table valid, copy within the table's blocks, first index within the table; count 0
// or past the end cut to the last index) hands the range to the chip shell's table dump; DONE.
diagResult diagDSW_dumptable(int argc, char **argv);

// The chip shell's routines the dumps use, connected by an image that has the shell; null (the
// dump says it is not available, the VLAN list shows hexadecimal only) otherwise.
using diagDumpTableFn = int (*)(int unit, soc_mem_t mem, int copy, int index, int count,
                                uint32_t flags);
using diagFormatPbmpFn = int (*)(int unit, char *buf, int size, pbmp_t pbmp);
extern diagDumpTableFn diagDSW_do_dump_table;
extern diagFormatPbmpFn diagDSW_format_pbmp;
