// The shell's debug commands: DeBug (the driver's 32 output classes of debugk) and DeBugMod (the
// per-module masks "soc", "dsw" and "diag"), and the shell's own diagnostic mask.
#pragma once

#include <cstdint>

#include "shell/parse.h"
#include "shell/shell.h"

constexpr int DIAG_DEBUG_NAMES_COUNT = 15;
constexpr uint32_t DIAG_DBG_NORMAL = 0x1;
constexpr uint32_t DIAG_DBG_ERR = 0x2;
constexpr uint32_t DIAG_DBG_WARN = 0x4;
constexpr uint32_t DIAG_DBG_VERBOSE = 0x8;
constexpr uint32_t DIAG_DBG_VVERBOSE = 0x10;
constexpr uint32_t DIAG_DBG_COUNTER = 0x20;
constexpr uint32_t DIAG_DBG_L3 = 0x40;
constexpr uint32_t DIAG_DBG_RCLOAD = 0x80;
constexpr uint32_t DIAG_DBG_SOCMEM = 0x100;
constexpr uint32_t DIAG_DBG_SYMTAB = 0x200;
constexpr uint32_t DIAG_DBG_DMA = 0x400;
constexpr uint32_t DIAG_DBG_TESTS = 0x800;
constexpr uint32_t DIAG_DBG_TX = 0x1000;
constexpr uint32_t DIAG_DBG_RX = 0x2000;
constexpr uint32_t DIAG_DBG_ACL = 0x4000;

extern uint32_t diag_debug_level;  // ERRor | WARN at start
extern const char *const diag_debug_names[DIAG_DEBUG_NAMES_COUNT];

cmd_result_t sh_debug(int unit, args_t *a);
cmd_result_t sh_debug_mod(int unit, args_t *a);
