// The processor's instructions that C++ cannot express: coprocessor-0 moves, the CACHE and TLB
// instructions, sync, and the jump out of the image. On the target each is one instruction; here
// they reach the simulated CPU of the kernel stand-in.
#pragma once

#include <cstdint>

// Coprocessor-0 register numbers (select 0 unless noted).
constexpr int CP0_INDEX = 0;
constexpr int CP0_ENTRYLO0 = 2;
constexpr int CP0_ENTRYLO1 = 3;
constexpr int CP0_PAGEMASK = 5;
constexpr int CP0_WIRED = 6;
constexpr int CP0_BADVADDR = 8;
constexpr int CP0_COUNT = 9;
constexpr int CP0_ENTRYHI = 10;
constexpr int CP0_COMPARE = 11;
constexpr int CP0_STATUS = 12;
constexpr int CP0_CAUSE = 13;
constexpr int CP0_EPC = 14;
constexpr int CP0_PRID = 15;
constexpr int CP0_CONFIG = 16;
constexpr int CP0_REG22 = 22;
constexpr int CP0_PERF = 25;  // select 4: the performance counter the board reads
constexpr int CP0_TAGLO = 28;
constexpr int CP0_TAGHI = 29;
constexpr int CP0_ERROREPC = 30;

// Status: global interrupt enable, the interrupt mask (one bit per line, bits 8-15), CP0 usable.
constexpr uint32_t SR_IE = 0x00000001u;
constexpr uint32_t SR_EXL = 0x00000002u;
constexpr uint32_t SR_IMASK = 0x0000FF00u;
constexpr uint32_t SR_CU0 = 0x10000000u;
// Cause: the pending lines in the same bit positions as the mask; software lines 0 and 1 are
// written by software, hardware lines 0-5 follow the devices (line 5 also the timer).
constexpr uint32_t CAUSE_IPMASK = 0x0000FF00u;
constexpr uint32_t CAUSE_SW0 = 0x00000100u;
constexpr uint32_t CAUSE_SW1 = 0x00000200u;
constexpr uint32_t CAUSE_TI = 0x40000000u;  // the timer (Count reached Compare) is pending
// Config bits 0-1: cacheability of the cached segment.
constexpr uint32_t CONFIG_K0_MASK = 0x3u;
constexpr uint32_t CONFIG_K0_UNCACHED = 0x2u;
constexpr uint32_t CONFIG_K0_CACHED = 0x3u;

// Operations of the CACHE instruction.
constexpr int CACHE_INDEX_INVALIDATE_I = 0x00;
constexpr int CACHE_INDEX_WB_INVALIDATE_D = 0x01;
constexpr int CACHE_INDEX_LOAD_TAG_D = 0x05;
constexpr int CACHE_INDEX_STORE_TAG_I = 0x08;
constexpr int CACHE_INDEX_STORE_TAG_D = 0x09;
constexpr int CACHE_HIT_INVALIDATE_I = 0x10;
constexpr int CACHE_HIT_WB_INVALIDATE_D = 0x15;
constexpr int CACHE_HIT_WB_D = 0x19;

// mfc0/mtc0. Writing Status sets the interrupt mask of the CPU and the interrupt enable of the
// running context (clearing IE locks interrupts as intLock does; setting it ends the lock).
// Writing Compare acknowledges the timer. Count runs at half the CPU clock.
uint32_t mfc0(int reg, int sel = 0);
void mtc0(int reg, uint32_t value, int sel = 0);

// CACHE op, address. Caches hold nothing here: the operation is counted and has no other effect.
void mipsCache(int op, uintptr_t address);
// tlbwi: writes the TLB entry at Index from EntryHi, EntryLo0 and EntryLo1 (counted).
void mipsTlbwi();
void mipsSync();

// Jumps to a target outside the image (the boot ROM) with a0 as its argument. The board does what
// that code would; this context then never runs again.
[[noreturn]] void mipsJump(uint32_t target, intptr_t a0);
// The CPU stops running this context (a spin that only a reset ends).
[[noreturn]] void mipsHalt();
