// Register spaces of the shell's register and dump commands (internal registers, CMIC, PCI
// configuration, PHY and host memory), reading and writing one register of any space by number,
// printing an internal register decoded into its fields, and field assignment lists.
#pragma once

#include <cstdint>

#include "shell/parse.h"
#include "shell/shell.h"
#include "soc/reg.h"

// One register space: its name (case ignored), register type code and help text.
struct regtype_t {
    const char *name;
    int type;
    const char *help;
};

// Print flags of reg_print and _reg_get_by_type.
constexpr uint32_t REG_PRINT_HEX = 0x1;       // only the value in hexadecimal
constexpr uint32_t REG_PRINT_RAW = 0x2;       // no field decoding
constexpr uint32_t REG_PRINT_DO_PRINT = 0x4;  // _reg_get_by_type prints what it read
constexpr uint32_t REG_PRINT_CHG = 0x8;       // leave out what equals the reset value

// Longest field assignment list (characters, the terminator not counted).
constexpr int REG_FIELD_LIST_MAX = 255;

const regtype_t *regtype_lookup_name(const char *name);
int regtype_print_all();

// One register of a space by number; the value is (high << 32 | low). 0, or -1 after a message.
int _reg_get_by_type(int unit, uint32_t addr, int type, uint64_t *value, uint32_t flags);
int _reg_set_by_type(int unit, uint32_t addr, int type, uint64_t value);

// Prints an internal register value decoded into its fields; a piece that would pass the wrap
// column (when above 0) starts a new line indented by three blanks.
void reg_print(int unit, soc_regaddrinfo_t *ainfo, uint64_t value, uint32_t flags, const char *sep,
               int wrap);
// Reads and prints every record; -1 when any read failed (the others are still printed).
int reg_print_all(int unit, soc_regaddrlist_t *list, uint32_t flags);

// Applies "FIELD=VALUE[,...]" ("clear" zeroes the value) to *value; *mask (when given) gets the
// bits of the fields assigned, all ones after "clear". 0, or -1 after a message.
int modify_reg_fields(int unit, soc_reg_t reg, uint64_t *value, uint64_t *mask, const char *text);
// Joins first and every remaining word with ","; -1 after a message when the list would be longer
// than REG_FIELD_LIST_MAX characters (buf holds REG_FIELD_LIST_MAX + 1).
int collect_comma_args(args_t *args, char *buf, const char *first);

// The register commands of the ESW table.
cmd_result_t cmd_esw_reg_get(int unit, args_t *a);
cmd_result_t cmd_esw_reg_set(int unit, args_t *a);  // Setreg and PUTREG
cmd_result_t cmd_esw_reg_mod(int unit, args_t *a);
cmd_result_t reg_cmp(int unit, args_t *a);
cmd_result_t cmd_esw_reg_edit(int unit, args_t *a);
cmd_result_t cmd_esw_reg_list(int unit, args_t *a);  // Listreg
