// Table built-in self-test: the chip's BIST engines started for a list of tables, waited for, and
// each table's failing addresses logged. Tables with flag 0x80 are tested in every port block
// (CONFIG.IN_BIST, EPC_BIST1/2), with flag 0x40 chip-wide (INITIATEBIST1/2, BISTMEMFAILURE);
// flag 0x4000 tables are only read back.
#pragma once

#include "soc/chip.h"

// Results: 0 when every table passed; -11 (SOC_E_FAIL) when a table reported failures; -1
// (SOC_E_INTERNAL) for a second run since the chip's reset or a time-out; -16 (SOC_E_UNAVAIL)
// for a table without a BIST kind, or, after the tables are classified and before any register
// access, on a chip whose description lacks one of the six BIST registers (the DIR56218 lacks
// them all); the error of a failed register access. Invalid table ids are skipped with a
// warning each. timeout is in milliseconds; 0 makes no poll and times out at once.
int soc_bist(int unit, const soc_mem_t *tables, int count, int timeout);
// soc_bist over every valid table with a BIST kind, with the unit's bist_timeout.
int soc_bist_all(int unit);
// Logs one table's failures (block -1 prints "*").
void _soc_bist_report(int unit, soc_mem_t mem, int blk, int count, uint32_t first, uint32_t last);
