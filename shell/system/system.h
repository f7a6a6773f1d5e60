// The chip shell's start-up and the driver bring-up of a unit: diag_init (once), the standalone
// entry diag_shell, system_init and system_shutdown for INIT, and the driver's assertion handler.
#pragma once

// Prepares the shell once (command tables, symbols, variables, background jobs); later calls do
// nothing. Returns 0.
int diag_init();
// The start-up variables: "path" (". " and the boot directory), "bootdir", "ics", "mbz", "cpu",
// and those the boot flags and a line-module board add.
void diag_init_vars();
// The standalone shell: diag_shell_start, then sh_process for ever.
[[noreturn]] void diag_shell();
// diag_shell's start: probe and attach as the boot flags allow (0x2000 no probe, 0x4000 no
// attach, 0x1000 no start-up scripts), the boot script and each unit's start-up script. Returns
// the number of units probed.
int diag_shell_start();
// 0, or the driver error code of the step that failed (written under the ERRor debug class).
int system_init(int unit);
int system_shutdown(int unit, int ignored);
int sh_init_device(int unit, int reset);
void _diag_assert(const char *expr, const char *file, int line);

// The version printer (prints nothing in this system) and the register symbol table's start-up.
void sh_print_version(int verbose);
int init_symtab();
