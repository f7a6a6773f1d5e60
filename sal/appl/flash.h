// The flash volume and the boot-image writer of the abstraction layer.
#pragma once

// 0 does nothing; non-zero makes "flash:" afresh (an empty volume) and flushes it. 0 or -1.
int sal_flash_init(int format);
// Writes a boot image file (".img": exactly 512 KB of binary; ".hex": Motorola S-records) into the
// boot area of flash and verifies it. 0 or -1; every failure prints its reason.
int sal_flash_boot(const char *file);
