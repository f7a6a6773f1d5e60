// Register symbols and references: the name hash over every register name and alias, the parser
// that turns "NAME[.FIRST[.SECOND]]" with an optional index range into register instances, the
// range and block parsers it uses, and the table-name, table-index and CMIC-name parsers. Nothing
// here touches the hardware.
#pragma once

#include "soc/chip.h"
#include "soc/reg.h"

// Buckets of the register symbol hash.
constexpr int SYMTAB_BUCKETS = 2630;

// Builds the symbol table once; later calls and a failed allocation change nothing. Returns 0.
int init_symtab();

// Fills list (allocated by the caller; its count is set to 0 first) with the instances the
// reference names. 0 when the list received at least one record, else -1.
int parse_symbolic_reference(int unit, soc_regaddrlist_t *list, const char *ref);

// Index range from a low and a high text ("all" or none: dmin..dmax). 0 or -1.
int diag_parse_range(const char *low, const char *high, int *min, int *max, int dmin, int dmax);
// COS range "", "all", "N" or "N-M". 0 or -1.
int parse_cos_range(int unit, const char *text, int *min, int *max);
// Block range: a block type or port-name prefix (mask set), one block or two joined by '-'.
int parse_block_range(int unit, uint32_t types, const char *text, int *min, int *max,
                      uint32_t *mask);
// One block at *cursor (a port name, a block name with its number, or bare digits written to
// *number with the result 0); the block index or -1; the cursor moves past the digits.
int _parse_block(int unit, const char **cursor, int *number);

// Table by name, user name or alias, optionally ".BLOCK"; 0 with *mem (and *block, -1 without a
// block part) written, or -1.
int parse_memory_name(int unit, soc_mem_t *mem, const char *text, int *block);
// "min", "max" (the unit's current last index) or an integer, warned about when out of range.
int parse_memory_index(int unit, soc_mem_t mem, const char *text);
// CMIC register by offset, by name, or by name without its "CMIC_" prefix. 0 or -1.
int parse_cmic_regname(int unit, const char *text, uint32_t *offset);

// The register a name or alias names on the unit (case ignored), -1 when none.
soc_reg_t symtab_lookup(int unit, const char *name);
