// Boot entry and the CPU's one-instruction accessors: coprocessor-0 registers, TLB, memory-mapped
// I/O, the cacheability of the cached segment, the stack pointer and the return address.
#include "bsp/sysLib.h"

#include "host/board/bus.h"
#include "host/os/kernel/arch.h"

void (*sysUsrInitRtn)(int startType);

namespace {

constexpr uint32_t kBootStatus = 0x10010000u;  // CP0 usable, bit 16, interrupts off

}  // namespace

void sysInit() {
    sysGpInit();
    mtc0(CP0_STATUS, kBootStatus);
    // The stack below the image (0x80007FE0) is the host thread's own here.
    mtc0(CP0_COUNT, 1);
    mtc0(CP0_COMPARE, 0);
    // The platform reaches the board's cache library and monitor entry through these hooks, which
    // the image's link would fill on the target.
    sysCacheLibInit = cacheDsw47xxLibInit;
    rebootEntrySet(sysToMonitor);
    if (sysUsrInitRtn != nullptr) sysUsrInitRtn(BOOT_NORMAL);
    // usrInit returns only after the board was reset and the kernel stopped; the board restarts the
    // image, so there is no jump to the boot ROM's reset address here.
}

void sysGpInit() {
    // The small-data base register: nothing to load in this build.
}

void sysWbFlush() {
    // The store through the uncached alias and its read-back wait for the write buffer to drain.
    mipsSync();
}

void sysSetCompare(uint32_t value) {
    mtc0(CP0_COMPARE, value);
}
uint32_t sysGetCompare() {
    return mfc0(CP0_COMPARE);
}
void sysSetCount(uint32_t value) {
    mtc0(CP0_COUNT, value);
}
uint32_t sysGetCount() {
    return mfc0(CP0_COUNT);
}
uint32_t readCount() {
    return mfc0(CP0_COUNT);
}
uint32_t sysGetPrid() {
    return mfc0(CP0_PRID);
}
uint32_t sysGetConfig() {
    return mfc0(CP0_CONFIG);
}
uint32_t ReadCP0_16() {
    return mfc0(CP0_CONFIG);
}
uint32_t readConfig() {
    return mfc0(CP0_CONFIG);
}
uint32_t ReadCP0_22() {
    return mfc0(CP0_REG22);
}
uint32_t ReadSR() {
    return mfc0(CP0_STATUS);
}
uint32_t readStatus() {
    return mfc0(CP0_STATUS);
}

uint32_t SetSR(uint32_t value) {
    uint32_t old = mfc0(CP0_STATUS);
    mtc0(CP0_STATUS, value);
    return old;
}

uint32_t ReadCause() {
    return mfc0(CP0_CAUSE);
}

uint32_t SetCause(uint32_t value) {
    uint32_t old = mfc0(CP0_CAUSE);
    mtc0(CP0_CAUSE, value);
    return old;
}

uint32_t ReadEPC() {
    return mfc0(CP0_EPC);
}
uint32_t ReadBVA() {
    return mfc0(CP0_BADVADDR);
}
uint32_t ReadERRPC() {
    return mfc0(CP0_ERROREPC);
}
uint32_t readInstr() {
    return mfc0(CP0_PERF, 4);
}
void setPageSize(uint32_t mask) {
    mtc0(CP0_PAGEMASK, mask);
}

void setTlbEntry(uint32_t index, uint32_t entryHi, uint32_t entryLo0, uint32_t entryLo1) {
    mtc0(CP0_INDEX, index);
    mtc0(CP0_ENTRYHI, entryHi);
    mtc0(CP0_ENTRYLO0, entryLo0);
    mtc0(CP0_ENTRYLO1, entryLo1);
    mipsTlbwi();
}

void setTlbWired(uint32_t count) {
    mtc0(CP0_WIRED, count);
}
uint32_t getTlbWired() {
    return mfc0(CP0_WIRED);
}

int8_t sysinbyte(uintptr_t address) {
    return static_cast<int8_t>(hw_read8(address));
}
int16_t sysinword(uintptr_t address) {
    return static_cast<int16_t>(hw_read16(address));
}
uint32_t sysinlong(uintptr_t address) {
    return hw_read32(address);
}
void sysoutbyte(uintptr_t address, uint8_t value) {
    hw_write8(address ^ 3u, value);
}
void sysoutword(uintptr_t address, uint16_t value) {
    hw_write16(address, value);
}
void sysoutlong(uintptr_t address, uint32_t value) {
    hw_write32(address, value);
}

void EnableCache() {
    // On the target this continues through the uncached alias of its own code first.
    mtc0(CP0_CONFIG, (mfc0(CP0_CONFIG) & ~CONFIG_K0_MASK) | CONFIG_K0_CACHED);
}

void DisableCache() {
    mtc0(CP0_CONFIG, (mfc0(CP0_CONFIG) & ~CONFIG_K0_MASK) | CONFIG_K0_UNCACHED);
}

__attribute__((noinline)) uint32_t vxSpGet() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

__attribute__((noinline)) uint32_t vxPcGet() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}
