// The simulated CPU's coprocessor 0: Status (the interrupt mask here, the interrupt enable per
// context in kernel_int.cpp), Cause with the device lines, the Count/Compare timer on target time,
// the identity and configuration registers, and the cache and TLB instructions as counted no-ops.
#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

#include "host/os/kernel/arch.h"
#include "host/os/internal/host_cpu.h"
#include "host/os/internal/kernel_internal.h"

namespace host::detail {
namespace {

constexpr uint64_t kNanos = 1000000000ull;
constexpr uint64_t kNever = UINT64_MAX;
constexpr uint32_t kDefaultCountRate = 133000000u;  // half of a 266 MHz core
constexpr uint32_t kPrid = 0x00019300u;             // a MIPS32 core (chosen here)
// Config at reset: more config registers follow, big-endian, a TLB, the cached segment uncached.
constexpr uint32_t kConfigReset = 0x80008082u;
constexpr uint32_t kStatusReset = 0x00400004u;  // boot exception vectors, error level
// How long after a look at Count a Compare write still counts as made at that moment: the CPU's
// few instructions between the two take nanoseconds, a stalled host thread much longer.
constexpr auto kObserveSlack = std::chrono::milliseconds(100);

struct Cpu {
    std::mutex m;
    // Without IE: that belongs to each context. Written under m; read without it by every
    // interrupt lock (cpuStatusOfContext).
    std::atomic<uint32_t> status{kStatusReset};
    uint32_t causeSoft = 0;  // software lines (the writable bits)
    uint32_t hwLines = 0;    // bit n: hardware line n asserted
    bool timerPending = false;
    // Count = countBase + counts elapsed since baseNanos (while not held).
    uint32_t rate = kDefaultCountRate;
    uint32_t countBase = 0;
    uint64_t baseNanos = 0;
    bool held = false;
    uint32_t compare = 0;
    uint64_t matchNanos = kNever;
    // The timer's line is pending from a match of Count and Compare (not from a Compare written
    // behind Count or an advance).
    bool latchedByMatch = false;
    // Counts the changes of the timer other than its own matches: writes of Count and Compare, a
    // new rate, a hold, an advance, a reset. Read without m.
    std::atomic<uint32_t> epoch{0};
    std::array<uint32_t, 32> regs{};  // plain storage registers
    uint32_t perfBase = 0;
    std::array<uint64_t, 32> cacheOps{};
    uint64_t tlbWrites = 0;
    std::array<uint64_t, 8> taken{};
    std::function<void(uint32_t, intptr_t)> jump;
    // No line is pending and the timer's cannot become so (masked, held or pending already): a
    // look at the lines then needs neither the lock nor the time. Set with m held after every
    // change of the lines, Status or the timer (noteLines); read without it.
    std::atomic<bool> linesQuiet{false};
};

void initCpu(Cpu &c);
void noteLines(Cpu &c);

Cpu &cpu() {
    // Used by device threads until the process ends: never destroyed.
    static Cpu *c = [] {
        auto *p = new Cpu;
        initCpu(*p);
        return p;
    }();
    return *c;
}

// The last look of this thread at Count, for Compare writes that follow it.
thread_local bool tlsSawCount = false;
thread_local uint32_t tlsSawCountValue = 0;
thread_local std::chrono::steady_clock::time_point tlsSawCountAt;

uint64_t countsIn(uint64_t nanos, uint32_t rate) {
    return nanos / kNanos * rate + nanos % kNanos * rate / kNanos;
}

uint64_t nanosFor(uint64_t counts, uint32_t rate) {
    return counts / rate * kNanos + counts % rate * kNanos / rate;
}

// With c.m held.
uint32_t countAt(const Cpu &c, uint64_t now) {
    if (c.held || now < c.baseNanos) return c.countBase;
    return uint32_t(c.countBase + countsIn(now - c.baseNanos, c.rate));
}

// Rebases Count at `now` and finds the next time it equals Compare; with c.m held.
void rearm(Cpu &c, uint64_t now) {
    c.countBase = countAt(c, now);
    c.baseNanos = now;
    if (c.held) {
        c.matchNanos = kNever;
        return;
    }
    uint32_t distance = c.compare - c.countBase;
    uint64_t counts = distance == 0 ? (uint64_t(1) << 32) : distance;
    c.matchNanos = now + nanosFor(counts, c.rate);
}

void initCpu(Cpu &c) {
    c.status = kStatusReset;
    c.causeSoft = 0;
    c.timerPending = false;
    c.countBase = 0;
    c.baseNanos = host::targetNanos();
    c.held = false;
    c.compare = 0;
    c.latchedByMatch = false;
    c.epoch.fetch_add(1, std::memory_order_relaxed);
    c.regs.fill(0);
    c.regs[CP0_PRID] = kPrid;
    c.regs[CP0_CONFIG] = kConfigReset;
    c.cacheOps.fill(0);
    c.tlbWrites = 0;
    c.taken.fill(0);
    rearm(c, c.baseNanos);
    noteLines(c);
}

// Cause's software and device lines.
uint32_t lineCause(const Cpu &c) {
    return (c.causeSoft & (CAUSE_SW0 | CAUSE_SW1)) | (c.hwLines & 0x3Fu) << 10;
}

// The timer's line: Cause and Status bit 15.
constexpr uint32_t kTimerLine = 0x8000u;

uint32_t causeOf(const Cpu &c) {
    uint32_t cause = lineCause(c);
    if (c.timerPending) cause |= kTimerLine | CAUSE_TI;
    return cause;
}

// Moves the timer to `now`: a match reached latches its line, and the next match is a whole turn
// of Count later. With c.m held. On the board the match latches as Count reaches Compare, whether
// or not anything looks: every look at Cause and every change of Count, its rate or its hold
// moves the timer first, so that a match the interrupt thread has not yet woken for is not lost.
void timerAt(Cpu &c, uint64_t now) {
    if (!c.held && now >= c.matchNanos) {
        if (!c.timerPending) c.latchedByMatch = true;
        c.timerPending = true;
        rearm(c, now);
        noteLines(c);
    }
}

// The pending and unmasked lines (bit 0 = Cause bit 8); with c.m held.
uint32_t pendingLines(const Cpu &c) {
    return (causeOf(c) & c.status & SR_IMASK) >> 8;
}

// Whether the timer's line could become pending as time passes; with c.m held.
bool timerMayFire(const Cpu &c) {
    return !c.timerPending && !c.held && (c.status.load(std::memory_order_relaxed) & kTimerLine);
}

void noteLines(Cpu &c) {
    c.linesQuiet.store(pendingLines(c) == 0 && !timerMayFire(c), std::memory_order_release);
}

}  // namespace

uint32_t cpuPendingLines(uint64_t now, uint64_t *deadline) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    timerAt(c, now);
    *deadline = c.matchNanos;
    return pendingLines(c);
}

uint32_t cpuPendingLinesLooking(uint64_t *now, bool *haveNow) {
    Cpu &c = cpu();
    // A look that finds nothing, as the usual one does where the timer's line is off.
    if (c.linesQuiet.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> g(c.m);
    if (timerMayFire(c)) {
        if (!*haveNow) {
            *now = host::targetNanos();
            *haveNow = true;
        }
        timerAt(c, *now);
    }
    return pendingLines(c);
}

bool cpuLinesQuiet() {
    return cpu().linesQuiet.load(std::memory_order_acquire);
}

uint32_t cpuPendingDeviceLines() {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    return (lineCause(c) & c.status & SR_IMASK) >> 8;
}

uint64_t cpuTimerMatch() {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    return c.held ? kNever : c.matchNanos;
}

bool cpuTimerLatched(uint32_t *compare) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    if (!c.timerPending || !c.latchedByMatch) return false;
    *compare = c.compare;
    return true;
}

bool cpuTimerNext(uint32_t *compare) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    if (c.held || c.timerPending || c.matchNanos == kNever) return false;
    *compare = c.compare;
    return true;
}

uint64_t cpuNanosOfCounts(uint64_t counts) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    return nanosFor(counts, c.rate);
}

uint32_t cpuCountAt(uint64_t now) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    return countAt(c, now);
}

uint32_t cpuTimerEpoch() {
    return cpu().epoch.load(std::memory_order_acquire);
}

void cpuNoteInterrupt(int ipBit) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    if (ipBit >= 0 && ipBit < 8) ++c.taken[size_t(ipBit)];
}

bool cpuCountLookForget() {
    bool saw = tlsSawCount;
    tlsSawCount = false;
    return saw;
}

void cpuCountLookRestore(bool saw) {
    tlsSawCount = saw;
}

uint32_t cpuStatusOfContext() {
    Cpu &c = cpu();
    uint32_t s = c.status.load(std::memory_order_relaxed) & ~SR_IE;
    if (!tlsIsr && tlsIntDepth == 0) s |= SR_IE;
    return s;
}

}  // namespace host::detail

using namespace host::detail;

uint32_t mfc0(int reg, int sel) {
    Cpu &c = cpu();
    if (reg == CP0_STATUS) return cpuStatusOfContext();
    std::lock_guard<std::mutex> g(c.m);
    switch (reg) {
        case CP0_COUNT: {
            uint32_t v = countAt(c, targetNanosWithHost(&tlsSawCountAt));
            tlsSawCount = true;
            tlsSawCountValue = v;
            return v;
        }
        case CP0_COMPARE:
            return c.compare;
        case CP0_CAUSE:
            timerAt(c, host::targetNanos());
            return causeOf(c);
        case CP0_PERF:
            // Instructions: about one per CPU cycle, two per count.
            return sel == 4 ? uint32_t(countAt(c, host::targetNanos()) * 2u) - c.perfBase : 0;
        default:
            if (reg < 0 || reg >= 32 || sel != 0) return 0;
            return c.regs[size_t(reg)];
    }
}

void mtc0(int reg, uint32_t value, int sel) {
    Cpu &c = cpu();
    if (reg == CP0_STATUS) {
        {
            std::lock_guard<std::mutex> g(c.m);
            c.status = value & ~SR_IE;
            noteLines(c);
        }
        contextInterruptsSet((value & SR_IE) != 0);
        interruptsChanged();
        return;
    }
    {
        std::lock_guard<std::mutex> g(c.m);
        std::chrono::steady_clock::time_point hostNow;
        uint64_t now = targetNanosWithHost(&hostNow);
        switch (reg) {
            case CP0_COUNT:
                timerAt(c, now);
                c.countBase = value;
                c.baseNanos = now;
                c.epoch.fetch_add(1, std::memory_order_release);
                rearm(c, now);
                tlsSawCount = true;
                tlsSawCountValue = value;
                tlsSawCountAt = hostNow;
                break;
            case CP0_COMPARE: {
                c.compare = value;
                c.timerPending = false;
                c.latchedByMatch = false;
                c.epoch.fetch_add(1, std::memory_order_release);
                uint32_t count = countAt(c, now);
                // A value that Count passed since this thread last looked at it would have been
                // written in time on the board: it matches at once.
                if (tlsSawCount && hostNow - tlsSawCountAt < kObserveSlack &&
                    uint32_t(value - tlsSawCountValue - 1u) < uint32_t(count - tlsSawCountValue))
                    c.timerPending = true;
                rearm(c, now);
                break;
            }
            case CP0_CAUSE:
                c.causeSoft = value & (CAUSE_SW0 | CAUSE_SW1);
                break;
            case CP0_CONFIG:
                c.regs[CP0_CONFIG] =
                    (c.regs[CP0_CONFIG] & ~CONFIG_K0_MASK) | (value & CONFIG_K0_MASK);
                break;
            case CP0_PERF:
                if (sel == 4) c.perfBase = uint32_t(countAt(c, now) * 2u) - value;
                break;
            case CP0_PRID:
            case CP0_BADVADDR:
                break;  // read-only
            default:
                if (reg >= 0 && reg < 32 && sel == 0) c.regs[size_t(reg)] = value;
                break;
        }
        noteLines(c);
    }
    if (reg == CP0_COMPARE || reg == CP0_COUNT || reg == CP0_CAUSE) interruptsChanged();
}

void mipsCache(int op, uintptr_t) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    ++c.cacheOps[size_t(op) & 31u];
}

void mipsTlbwi() {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    ++c.tlbWrites;
}

void mipsSync() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void mipsJump(uint32_t target, intptr_t a0) {
    std::function<void(uint32_t, intptr_t)> handler;
    {
        Cpu &c = cpu();
        std::lock_guard<std::mutex> g(c.m);
        handler = c.jump;
    }
    if (handler) handler(target, a0);
    mipsHalt();
}

void mipsHalt() {
    if (tlsIsr) {
        // The interrupt thread stops serving: the board is being reset.
        if (tlsIntDepth > 0) {
            tlsIntDepth = 0;
            intMutex.unlock();
        }
        wakeAfterInterrupt();
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    accessAtUnlock(false);
    if (callerKind() == Caller::task) {
        // Suspended for good; a deleted task unwinds from here.
        for (;;) taskSuspend(0);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

namespace host {

void cpuIrqSet(int line, bool asserted) {
    if (line < 0 || line >= kCpuHwLines) return;
    Cpu &c = cpu();
    {
        std::lock_guard<std::mutex> g(c.m);
        uint32_t bit = 1u << line;
        uint32_t old = c.hwLines;
        c.hwLines = asserted ? (old | bit) : (old & ~bit);
        if (c.hwLines == old) return;
        noteLines(c);
    }
    interruptsChanged();
}

void cpuSetCountRate(uint32_t hz) {
    if (hz == 0) return;
    Cpu &c = cpu();
    {
        std::lock_guard<std::mutex> g(c.m);
        uint64_t now = host::targetNanos();
        timerAt(c, now);
        c.countBase = countAt(c, now);
        c.baseNanos = now;
        c.rate = hz;
        c.epoch.fetch_add(1, std::memory_order_release);
        rearm(c, now);
    }
    interruptsChanged();
}

uint32_t cpuCountRate() {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    return c.rate;
}

void cpuCountHold(bool hold) {
    Cpu &c = cpu();
    {
        std::lock_guard<std::mutex> g(c.m);
        uint64_t now = host::targetNanos();
        timerAt(c, now);
        c.countBase = countAt(c, now);
        c.baseNanos = now;
        c.held = hold;
        c.epoch.fetch_add(1, std::memory_order_release);
        rearm(c, now);
        noteLines(c);
    }
    interruptsChanged();
}

void cpuCountAdvance(uint32_t counts) {
    Cpu &c = cpu();
    {
        std::lock_guard<std::mutex> g(c.m);
        uint64_t now = host::targetNanos();
        timerAt(c, now);
        uint32_t from = countAt(c, now);
        if (counts != 0 && uint32_t(c.compare - from - 1u) < counts) {
            if (!c.timerPending) c.latchedByMatch = false;
            c.timerPending = true;
        }
        c.countBase = from + counts;
        c.epoch.fetch_add(1, std::memory_order_release);
        c.baseNanos = now;
        rearm(c, now);
        noteLines(c);
    }
    interruptsChanged();
}

uint64_t cpuCacheOps(int op) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    return c.cacheOps[size_t(op) & 31u];
}

uint64_t cpuTlbWrites() {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    return c.tlbWrites;
}

uint64_t cpuInterruptsTaken(int ipBit) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    return ipBit >= 0 && ipBit < 8 ? c.taken[size_t(ipBit)] : 0;
}

std::string cpuReport() {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    uint64_t now = host::targetNanos();
    char text[256];
    std::snprintf(
        text, sizeof text,
        "status 0x%08x cause 0x%08x count 0x%08x compare 0x%08x\n"
        "taken sw0 %llu sw1 %llu hw0 %llu hw1 %llu hw2 %llu hw3 %llu hw4 %llu hw5 %llu",
        c.status.load(), causeOf(c), countAt(c, now), c.compare,
        static_cast<unsigned long long>(c.taken[0]), static_cast<unsigned long long>(c.taken[1]),
        static_cast<unsigned long long>(c.taken[2]), static_cast<unsigned long long>(c.taken[3]),
        static_cast<unsigned long long>(c.taken[4]), static_cast<unsigned long long>(c.taken[5]),
        static_cast<unsigned long long>(c.taken[6]), static_cast<unsigned long long>(c.taken[7]));
    return text;
}

void cpuReset() {
    Cpu &c = cpu();
    {
        std::lock_guard<std::mutex> g(c.m);
        initCpu(c);
    }
    interruptsChanged();
}

void setJumpHandler(std::function<void(uint32_t, intptr_t)> handler) {
    Cpu &c = cpu();
    std::lock_guard<std::mutex> g(c.m);
    c.jump = std::move(handler);
}

std::chrono::steady_clock::time_point hostTimeOf(uint64_t targetNanos) {
    return hostTimeOfTarget(targetNanos);
}

}  // namespace host

namespace {
std::atomic<uint32_t> taskDefaultSR{SR_CU0 | SR_IMASK | SR_IE};
}

uint32_t taskSRInit(uint32_t newSR) {
    return taskDefaultSR.exchange(newSR);
}
