// The bits of the boot flags word: the flags field ("f=") of the boot line, read back with
// sal_boot_flags_get. The low bits are the kernel's own boot-line flags; the higher bits choose
// how the abstraction layer, the driver and the chip shell start and which run mode they are in.
#pragma once

// The kernel's boot-line flags.
constexpr unsigned int SYSFLG_AUTOCONFIG = 0x40;  // a dynamic target address
constexpr unsigned int SYSFLG_TFTP = 0x80;        // the boot host is reached by TFTP
constexpr unsigned int SYSFLG_PROXY = 0x100;      // proxy client

// Start of the chip command shell.
constexpr unsigned int BOOT_F_NO_SCRIPTS = 0x1000;  // the initialization scripts are not run
constexpr unsigned int BOOT_F_NO_PROBE = 0x2000;    // no device probe and no attach
constexpr unsigned int BOOT_F_NO_ATTACH = 0x4000;   // probe, but no attach of the units

// Entry to the boot monitor runs the target shell instead of resetting the board.
constexpr unsigned int BOOT_F_MONITOR_SHELL = 0x8000;

// Run modes. On a hardware emulation platform or a simulation platform the driver takes other
// wait times and leaves out some hardware steps; each reader says what a bit changes.
constexpr unsigned int BOOT_F_EMULATION = 0x10000;  // emulation platform (the shell's "quickturn")
constexpr unsigned int BOOT_F_PLISIM = 0x20000;     // simulation platform (the shell's "plisim")
constexpr unsigned int BOOT_F_P48 = 0x40000;        // the chip shell's "p48"
// The other simulation platform: no hard reset of the chip, its emulation-only registers kept.
constexpr unsigned int BOOT_F_SIM_NO_RESET = 0x80000;
constexpr unsigned int BOOT_F_SLOW_SIM = 0x400000;  // slow simulation: longer statistics interval

// Either simulation platform, and any simulated start (emulation or simulation).
constexpr unsigned int BOOT_F_SIMULATION = BOOT_F_PLISIM | BOOT_F_SIM_NO_RESET;  // 0xa0000
constexpr unsigned int BOOT_F_SIMULATED = BOOT_F_EMULATION | BOOT_F_SIMULATION;  // 0xb0000
