// CPLD register access. Each register is a 16-bit location of the window whose low byte is the
// value; offset 0xFF is not accessible. The read-modify-write routines are not atomic.
#include "diag/board/cpld.h"

#include "bsp/sysLib.h"
#include "diag/core/cliInput.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"
#include "host/board/bus.h"
#include "sal/core/libc.h"
#include "sal/shared/parse.h"

uint8_t reset_cause = 0;
uint8_t feedWdog = 0;

namespace {

// Valid while cpldHandle is 0 or more. diagCPLD_init and diagCPLD_done change the two together,
// because usable() tests the handle alone before an access goes through this address.
uintptr_t cpldWindow = 0;
int32_t cpldHandle = -1;
using U8 = uint8_t;  // the step names show the casts as the console has always printed them

// Both start at 0, so postLEDSet(-1, -1) as the first call turns both LEDs off.
int32_t ledOk = 0, ledFault = 0;  // remembered by postLEDSet

// The format must take an unsigned long, a byte and a string, in that order; the string is the
// value written out in binary digits.
void out(const char *fmt, uint32_t addr, uint8_t value) {
    char line[96];
    sal_snprintf(line, sizeof line, fmt, static_cast<unsigned long>(addr), value,
                 _b2b(value, '1', '0'));
    diagText(line);
}

// The gate in front of each register access. The highest offset let through is 0xFE, whose 16-bit
// access covers 0xFE and 0xFF and so ends with the window.
bool usable(uint32_t offset) {
    if (cpldHandle < 0) {
        diagText("CPLD not mapped\n");
        return false;
    }
    if (offset >= 0xFF) {
        diagErrs("Address out of range\n");
        return false;
    }
    return true;
}

}  // namespace

// A null value pointer means "print the register"; with a pointer the line appears only under
// gDbug. On failure *value is left as it was, which is why pldRead presets its own variable.
int cpldRegisterGet(uint32_t offset, uint8_t *value) {
    if (!usable(offset)) return 0;
    uint8_t v = static_cast<uint8_t>(hw_read16(cpldWindow + offset) & 0xFFu);
    // The printed address is the CPLD's fixed base plus the offset, not the mapped address that
    // the access uses.
    uint32_t addr = static_cast<uint32_t>(CPLD_BASE + offset);
    if (value != nullptr) {
        *value = v;
        if (gDbug) out("CPLD 0x%08lx => 0x%02x [%s]\n", addr, v);
    } else {
        out("CPLD @ 0x%08lx = 0x%02x [%s]\n", addr, v);
    }
    return 1;
}

// The value is widened to 16 bits, so the upper half of the location is written as zero.
int cpldRegisterSet(uint32_t offset, uint8_t value) {
    if (!usable(offset)) return 0;
    if (gDbug)
        out("CPLD 0x%08lx <= 0x%02x [%s]\n", static_cast<uint32_t>(CPLD_BASE + offset), value);
    hw_write16(cpldWindow + offset, value);
    return 1;
}

// A failed read looks the same as a register holding 0. Callers that must tell them apart need
// cpldRegisterGet and its return value.
uint8_t pldRead(uint32_t offset) {
    uint8_t v = 0;
    return cpldRegisterGet(offset, &v) ? v : 0;
}

void pldWrite(uint32_t offset, uint8_t value) {
    cpldRegisterSet(offset, value);
}

void pldOr(uint32_t offset, uint8_t bits) {
    pldWrite(offset, static_cast<uint8_t>(pldRead(offset) | bits));
}

void pldAnd(uint32_t offset, uint8_t mask) {
    pldWrite(offset, static_cast<uint8_t>(pldRead(offset) & mask));
}

// The mask is applied before the bits, so a bit given in both ends up set: 0xF5 with mask 0xF0 and
// bits 0x03 becomes 0xF3.
void pldAndOr(uint32_t offset, uint8_t mask, uint8_t bits) {
    pldWrite(offset, static_cast<uint8_t>((pldRead(offset) & mask) | bits));
}

// Maps the window on the first call only; a later call reuses the mapping. When mapping fails the
// handle stays negative, so register access remains refused.
int diagCPLD_init() {
    if (cpldHandle < 0) {
        uintptr_t mapped = 0;
        uint32_t handle = 0;
        if (!diagMmap(CPLD_BASE, CPLD_SIZE, &mapped, &handle)) return 0;
        cpldWindow = mapped;
        cpldHandle = static_cast<int32_t>(handle);
    }
    // The cause must be saved before the next line clears it. A repeated call overwrites
    // reset_cause with what the register holds by then.
    reset_cause = pldRead(CPLD_RESET_CAUSE);
    pldWrite(CPLD_RESET_CAUSE, 0);
    return 1;
}

// The unmap needs the old window and handle, so they are reset after it. From then on register
// access is refused until diagCPLD_init maps the window again.
int diagCPLD_done() {
    if (cpldHandle < 0) return -1;
    diagUnMap(cpldWindow, CPLD_SIZE, static_cast<uint32_t>(cpldHandle));
    cpldHandle = -1;
    cpldWindow = 0;
    return 0;
}

// The slot is in the top three bits: 0xE0 gives 7.
uint8_t cpldSlotID() {
    return static_cast<uint8_t>(pldRead(CPLD_SLOT) >> 5);
}

// Slot numbers 1, 2, 4 and 7 are bays 1 to 4. Another number, or the 0 of a failed read, gives 0
// for no bay.
int cpldGetSwitchBay() {
    switch (cpldSlotID()) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 4:
            return 3;
        case 7:
            return 4;
        default:
            return 0;
    }
}

// Bit 0x08 is tested first, so with both bits set the answer is 1, while cpldMMSelect returns the
// raw pair, 3.
int cpldGetActiveMM() {
    uint8_t v = pldRead(CPLD_MM);
    if (v & 0x08) return 1;
    if (v & 0x10) return 2;
    return 0;
}

int cpldMMSelect() {
    return (pldRead(CPLD_MM) >> 3) & 3;
}

// Version and release share one register: 0x32 is version 3, release 2.
int cpldVersion() {
    return pldRead(CPLD_VERSION) >> 4;
}

int cpldRelease() {
    return pldRead(CPLD_VERSION) & 0x0F;
}

void cpldReset() {
    pldOr(CPLD_POSTCTL, 0x80);
}

namespace {
// A non-zero flag sets the bit. The cast brings the complement back to a byte: bit 0x40 gives the
// mask 0xBF, which keeps the other seven bits.
void setBit(uint32_t offset, uint8_t bit, int flag) {
    if (flag)
        pldOr(offset, bit);
    else
        pldAnd(offset, static_cast<uint8_t>(~bit));
}
}  // namespace

// This getter and the two like it below return the bit in its place, here 0 or 0x40, so callers
// must test for non-zero and not for 1.
uint8_t postResetGet() {
    return pldRead(CPLD_POSTCTL) & 0x40;
}
void postResetSet(int flag) {
    setBit(CPLD_POSTCTL, 0x40, flag);
}
uint8_t postSkipGet() {
    return pldRead(CPLD_POSTCTL) & 0x20;
}
void postSkipSet(int flag) {
    setBit(CPLD_POSTCTL, 0x20, flag);
}
uint8_t cpldTestGet() {
    return pldRead(CPLD_POSTCTL) & 0x10;
}
void cpldTestSet(int flag) {
    setBit(CPLD_POSTCTL, 0x10, flag);
}
void postCompSet(int flag) {
    setBit(CPLD_POST_STATUS, 0x40, flag);
}
uint8_t postDiagGet() {
    return pldRead(CPLD_POST_CODE);
}
void postDiagSet(uint8_t code) {
    pldWrite(CPLD_POST_CODE, code);
}
int postModeGet() {
    return pldRead(CPLD_POST_MODE) & 3;
}

// Both LEDs change in a single write. The register also holds the watchdog enable, so the other
// bits are carried over: 0x28 with ok 1 and fault 0 becomes 0x48.
void cpldLEDSet(int ok, int fault) {
    uint8_t v = pldRead(CPLD_CONTROL);
    if (ok == 1) v |= 0x40;
    if (ok == 0) v &= static_cast<uint8_t>(~0x40);
    if (fault == 1) v |= 0x20;
    if (fault == 0) v &= static_cast<uint8_t>(~0x20);
    pldWrite(CPLD_CONTROL, v);
}

// Only what passes through here is remembered; a direct cpldLEDSet call leaves the memory alone.
// After postLEDSet(1, 0), postLEDSet(-1, 1) keeps ok at 1.
void postLEDSet(int ok, int fault) {
    if (ok == -1)
        ok = ledOk;
    else
        ledOk = ok;
    if (fault == -1)
        fault = ledFault;
    else
        ledFault = fault;
    cpldLEDSet(ok, fault);
}

void feedWatchdog() {
    pldWrite(CPLD_WDOG, 10);
}

void watchDogLastFeed() {
    pldWrite(CPLD_WDOG, 9);
}

void enableWatchdog() {
    // The board support's pre-reset interrupt gives the watchdog its last period and has the
    // watchdog task save the crash record.
    sysWatchdogLastFeedRtn = watchDogLastFeed;
    sysWatchdogResetRtn = WatchdogReset;
    // The hooks and this flag are set before the enable bit, so the watchdog does not start before
    // its feeding is arranged.
    feedWdog = 1;
    pldOr(CPLD_CONTROL, CPLD_CTL_WDOG);
}

// The enable bit is cleared first; stopping the feeding first would leave a running watchdog
// unfed.
void disableWatchdog() {
    pldAnd(CPLD_CONTROL, static_cast<uint8_t>(~CPLD_CTL_WDOG));
    stopfeeding();
}

// Leaves the enable bit alone: a watchdog that is on keeps running without the system task's
// feeds.
void stopfeeding() {
    feedWdog = 0;
}

void initWatchdog() {
    enableWatchdog();
    feedWatchdog();
}

diagResult diagCPLD_reg(int argc, char **argv) {
    uint32_t word = 0;
    int parsed = shr_parse_hex(argv[1], 0xFFFFFFFFu, &word);
    // An offset beyond the window (also one past 32 bits) is refused by the register routines,
    // never wrapped into it.
    if (parsed == SHR_PARSE_E_RANGE)
        word = 0xFFu;
    else if (parsed < 0)
        return DIAG_USAGE;
    // Offsets above 0xFF collapse to 0xFF, which usable() refuses: 0x1234 gives "Address out of
    // range" and not register 0x34.
    uint32_t off = word > 0xFFu ? 0xFFu : word;
    uint32_t val = 0;
    if (argc >= 3 && shr_parse_hex(argv[2], 0xFFFF, &val) < 0) return DIAG_USAGE;
    diagResult rv = DONE;
    if (argc < 3) {
        BOOLTEST(rv, cpldRegisterGet(off, NULL));
    } else {
        // A write is followed by a printing read, so the console shows what the register holds
        // afterwards. The value may have 16 bits but its low byte is used: 0x1234 writes 0x34.
        BOOLTEST(rv, cpldRegisterSet(off, (U8)val));
        BOOLTEST(rv, cpldRegisterGet(off, NULL));
    }
    return rv;
}

// Writes two values in turn to the whole control register, so the LED and watchdog bits follow
// them too. The second value is the one left there at the end.
diagResult diagCPLD_sms_toggle(int argc, char **argv) {
    uint32_t val1 = 0, val2 = 0;
    if (shr_parse_hex(argv[1], 0xFFFF, &val1) < 0 || shr_parse_hex(argv[2], 0xFFFF, &val2) < 0)
        return DIAG_USAGE;
    // A further word, whatever it says, turns off the read after each write.
    bool quiet = argc > 3;
    uint32_t off = CPLD_CONTROL;
    diagStop = 0;
    diagText("\nSMS Toggle is running. ");
    diagText("Enter ANY KEY to STOP ...\n");
    diagResult rv = DONE;
    // The key is checked after each pair of writes, so both values are written at least once.
    do {
        ++gLevel;
        BOOLTEST(rv, cpldRegisterSet(off, (U8)val1));
        if (!quiet) BOOLTEST(rv, cpldRegisterGet(off, NULL));
        BOOLTEST(rv, cpldRegisterSet(off, (U8)val2));
        if (!quiet) BOOLTEST(rv, cpldRegisterGet(off, NULL));
        --gLevel;
    } while (!diagKeyStop());
    diagStop = 0;
    return rv;
}
