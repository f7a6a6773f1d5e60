// The way back to the boot ROM: a dump of the CPU's control registers and a stack backtrace on
// the console by polling, then the jump to the boot ROM's warm entry. The backtrace reads no debug
// information: it walks MIPS frames by finding each function's prologue in its code.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bsp/sysLib.h"
#include "host/board/bus.h"
#include "host/os/kernel/arch.h"
#include "host/os/clib.h"
#include "host/os/symlib.h"

int sysToMonitorBacktrace = 1;
int sysToMonitorReboot = 1;
int sysToMonitorExcMessage = 0;
void (*sysToMonitorHook)() = nullptr;

namespace {

constexpr uint32_t kBootRomWarmEntry = 0xBFC00008u;

constexpr size_t kTextSize = 2048;
constexpr size_t kTextFrames = 1920;  // frames are added while less than this is used
constexpr size_t kLabelSize = 128;
constexpr int kScanWords = 4096;

constexpr uint32_t kSwRaMask = 0xFFFF8000u, kSwRa = 0xAFBF0000u;        // sw ra, n(sp)
constexpr uint32_t kAddiuSpMask = 0xFFFF8000u, kAddiuSp = 0x27BD8000u;  // addiu sp, sp, -n

struct Text {
    char buf[kTextSize];
    size_t used = 0;
};

void append(Text &t, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void append(Text &t, const char *fmt, ...) {
    if (t.used + 1 >= kTextSize) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(t.buf + t.used, kTextSize - t.used, fmt, ap);
    va_end(ap);
    if (n > 0) t.used = std::min(kTextSize - 1, t.used + size_t(n));
}

// Inside one of the RAM windows and below the top of memory.
bool plausible(uint32_t address) {
    uint32_t top = uint32_t(sysPhysMemTop()) & 0x1FFFFFFFu;
    return address >= 0x80000000u && address <= 0xBFFFFFFFu && (address & 0x1FFFFFFFu) < top;
}

// The nearest symbol at or below the address, with the distance; else the address.
void label(uint32_t address, char *out) {
    char *name = nullptr;
    intptr_t value = 0;
    if (sysSymTbl != nullptr &&
        symByValueFind(sysSymTbl, intptr_t(address), &name, &value, nullptr) == OK) {
        uint32_t at = uint32_t(value);
        if (address > at)
            std::snprintf(out, kLabelSize, "%s + 0x%x", name, unsigned(address - at));
        else if (address < at)
            std::snprintf(out, kLabelSize, "%s - 0x%x", name, unsigned(at - address));
        else
            std::snprintf(out, kLabelSize, "%s", name);
        vx::free(name);
        return;
    }
    std::snprintf(out, kLabelSize, "0x%x", unsigned(address));
}

// The task's own code and stack: on this host they are host memory, which the backtrace never
// reads, so nothing is readable.
bool liveFetch(void *, uint32_t, uint32_t *) {
    return false;
}

void show(const Text &t, int polled) {
    if (polled) {
        sysSerialPrintString(t.buf);
    } else {
        vx::fputs(t.buf, vx::stdoutFp());
        vx::fflush(vx::stdoutFp());
    }
}

void printRow(const char *name, uint32_t value) {
    sysSerialPrintString(name);
    sysSerialPrintHex(value, 1);
}

}  // namespace

int sysToMonitor(int startType) {
    sysPrintCPURegs("sysToMonitor\n");
    if (sysToMonitorBacktrace) sysBacktraceMips("\n--- Stack Trace ---\n", "", 1);
    if (sysToMonitorReboot) {
        intLock();
        mipsJump(kBootRomWarmEntry, startType);
    }
    return 0;
}

void sysPrintCPURegs(const char *label) {
    int sr = intLock();
    sysSerialPrintString(label);
    printRow("sysGetCount", sysGetCount());
    printRow("sysGetCompare", sysGetCompare());
    printRow("intCRGet", ReadCause());
    printRow("ReadEPC", ReadEPC());
    printRow("ReadBVA", ReadBVA());
    printRow("ReadERRPC", ReadERRPC());
    printRow("vxSpGet", vxSpGet());
    printRow("SR = 0x", uint32_t(sr));
    sysSerialPrintString("=========\n");
    intUnlock(sr);
}

void sysPrintCPURegsprintf(const char *label) {
    sysSerialPrintString(label);
    auto row = [](const char *name, uint32_t value) {
        vx::printf("%s", name);
        vx::printf("0x%08x%s", unsigned(value), "\n");
    };
    row("sysGetCount", sysGetCount());
    row("sysGetCompare", sysGetCompare());
    row("intSRGet", ReadSR());
    row("intCRGet", ReadCause());
    int sr = intLock();
    row("ReadEPC", ReadEPC());
    row("ReadBVA", ReadBVA());
    row("ReadERRPC", ReadERRPC());
    intUnlock(sr);
    row("SR = 0x", uint32_t(sr));
    vx::printf("=========\n");
}

__attribute__((noinline)) void sysBacktraceMips(const char *header, const char *trailer,
                                                int polled) {
    uint32_t sp = vxSpGet();
    uint32_t pc = vxPcGet();
    sysBacktraceWalk(header, trailer, polled, sp, pc, liveFetch, nullptr);
}

void sysBacktraceWalk(const char *header, const char *trailer, int polled, uint32_t sp, uint32_t pc,
                      sysBtFetch fetch, void *context) {
    Text text;
    text.buf[0] = 0;
    append(text, "%s", header);
    uint32_t word;
    // Code that is not in the image's memory cannot be walked: a task of this host.
    if (!plausible(pc) || !fetch(context, pc - 4, &word)) {
        append(text, "RA 0x%x out of range\n", unsigned(pc));
    } else {
        bool first = true;
        while (text.used < kTextFrames) {
            // The store of the return address to the stack, backwards from the word before PC.
            uint32_t at = pc - 4;
            int offset = -1;
            for (int i = 0; i < kScanWords && fetch(context, at, &word); ++i, at -= 4) {
                if ((word & kSwRaMask) == kSwRa) {
                    offset = int(word & 0x7FFFu) & ~3;
                    break;
                }
            }
            if (offset < 0) break;
            // The stack adjustment further back: the function's start and its frame size.
            uint32_t start = 0;
            int frame = -1;
            for (int i = 0; i < kScanWords && fetch(context, at, &word); ++i, at -= 4) {
                if ((word & kAddiuSpMask) == kAddiuSp) {
                    start = at;
                    frame = -int(int16_t(word & 0xFFFFu));
                    break;
                }
            }
            if (frame < 0) break;
            uint32_t ra;
            if (!fetch(context, sp + uint32_t(offset), &ra)) break;
            uint32_t callerSp = sp + uint32_t(frame);
            if (!first) {
                char where[kLabelSize];
                label(pc, where);
                append(text, "FUNC = 0x%x, PC = 0x%x (%s), SP = 0x%x\n", unsigned(start),
                       unsigned(pc), where, unsigned(sp));
            }
            first = false;
            if (!plausible(ra)) {
                append(text, "RA 0x%x out of range\n", unsigned(ra));
                break;
            }
            if (!plausible(callerSp)) {
                append(text, "Caller SP 0x%x out of range\n", unsigned(callerSp));
                break;
            }
            pc = ra;
            sp = callerSp;
        }
    }
    append(text, "%s", trailer);
    show(text, polled);
}
