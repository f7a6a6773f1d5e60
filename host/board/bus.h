// The board's address map as firmware sees it. Firmware reaches hardware only through these
// accesses, as target code dereferences device addresses; each access goes to the device model
// mapped at that address. Board RAM is reached through host pointers into its two views.
#pragma once

#include <cstddef>
#include <cstdint>

// Target address windows.
constexpr uintptr_t KSEG0_BASE = 0x80000000u;  // RAM, cached
constexpr uintptr_t KSEG1_BASE = 0xA0000000u;  // RAM, uncached
constexpr uint32_t BOARD_RAM_SIZE = 128u * 1024u * 1024u;

uint8_t hw_read8(uintptr_t addr);
uint16_t hw_read16(uintptr_t addr);
uint32_t hw_read32(uintptr_t addr);
void hw_write8(uintptr_t addr, uint8_t value);
void hw_write16(uintptr_t addr, uint16_t value);
void hw_write32(uintptr_t addr, uint32_t value);
// `count` bytes from `addr` on into `dst`, the byte at the lowest address first, as a copy out of
// a memory-like window (the boot flash) makes them: bytes up to a word boundary, then 32-bit loads
// (the lower address in the most significant byte, as the big-endian CPU loads a word), then bytes.
// A window that holds the whole range and answers as memory then copies it in one go, with one
// preemption point at the end.
void hw_read_bytes(uintptr_t addr, void *dst, size_t count);
// Whether an access of `width` bytes (1, 2 or 4) at `addr` would reach RAM or a device window:
// aligned, and something answers there. Nothing is read or written.
bool hw_probe(uintptr_t addr, int width);

// Board RAM: one memory mapped twice. Physical addresses are offsets into RAM (what DMA
// descriptors hold); the cached and uncached views are host pointers.
void *ram_phys_to_cached(uint32_t phys);    // null outside RAM
void *ram_phys_to_uncached(uint32_t phys);  // null outside RAM
uint32_t ram_to_phys(const void *p);        // either view; 0xFFFFFFFF outside RAM
void *ram_cached_to_uncached(const void *p);
void *ram_uncached_to_cached(const void *p);
bool ram_contains(const void *p, size_t len);

// A target address in a RAM window (0x80000000 + phys or 0xA0000000 + phys) to its host pointer.
void *ram_target_to_host(uintptr_t target);  // null when not a RAM address
uintptr_t ram_host_to_target_cached(const void *p);
