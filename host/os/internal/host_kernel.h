// Host-side controls of the simulated kernel: what qelsim, the board models and the tests use.
// Firmware code never includes this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include "host/os/kernel/kernel.h"

namespace host {

// Ticks and timers run at their nominal rate times this factor (qelsim --time-scale N).
void setTimeScale(double factor);
double timeScale();
// The fastest time scale taken: above it the watchdog's period (16 seconds of target time) is
// too short in host time for the start-up's longest stretch between two feeds on a loaded
// machine, and the board resets over and over before the login.
constexpr double kMaxTimeScale = 100;
// A time scale given as text (qelsim's --time-scale, the control channel's time-scale): 0 with
// its factor in *factor for a positive number up to kMaxTimeScale, -1 for text that is no
// positive number, 1 for a number above the limit.
int parseTimeScale(const std::string &text, double *factor);

// Target time: nanoseconds since kernel start on the simulated clock, advancing at
// timeScale() times the host's monotonic clock. Everything the firmware sees as time follows it.
// While a spawned task holds the CPU it advances no further than the CPU time the host gives the
// process allows (times the scale, with a lead of a few milliseconds): a host that keeps the
// firmware's task off its processor (a loaded host) holds target time back, so that the
// firmware's timeouts (the watchdog's) do not run out for the host's slowness. An idle CPU (all
// tasks waiting, in a blocking host call, or only an adopted thread running) follows the host
// clock, up to a couple of milliseconds (times the scale) past the next tick, timer match or
// device event until the interrupt thread has woken for it.
uint64_t targetNanos();

// Holds target time still (tests of models that run on it): it then moves only by
// advanceTargetTime, and ticks and timers wait meanwhile. Released, it runs on from where it stood.
void holdTargetTime(bool hold);
// A model that works on a host thread of its own holds target time while a request of the
// firmware is in its hands (a DMA chain handed to its thread, a late completion): held by each
// call with true until the matching call with false, so that a firmware timeout never fires
// because the host ran the model late. Counted; a test's holdTargetTime is apart from it.
void modelHoldsTargetTime(bool hold);

// Moves target time forward by `nanos` at once (held or not); what was due meanwhile falls due.
void advanceTargetTime(uint64_t nanos);

// A task whose short timed wait leaves the CPU idle (a poll of one-tick waits at a high time scale)
// spins for the token on its own thread instead of sleeping; on by default. Off only to measure
// what it saves (benchmarks).
void setIdleSpin(bool on);

// A wait that leaves the CPU idle with nothing due before the clock's next tick (no raised
// vector, device event or CPU line; the clock the one periodic source) has target time jump to
// that tick, which the waiting task takes at once on its own thread, tick after tick until it
// runs again. For programs whose devices never answer on a thread of their own (the fuzz targets
// of parsers): time no model needs passes without host time. Off by default.
void setIdleSkip(bool on);

// Tests of a host that runs the interrupt thread late: each time it has slept (until its next
// tick, timer match or device event, or a wake-up), it stays asleep this much longer in host time.
// 0 (the default) ends it.
void lateInterruptThreadForTest(std::chrono::nanoseconds late);

// The next taskSpawn fails (ERROR, as when the memory pool has no room for its stack): tests of
// what the firmware does when it cannot make a thread. Once; counted per call.
void failNextTaskSpawn();

// Makes the calling host thread a kernel task (for tests: the gtest main thread), starting the
// kernel when it is not running. Returns the new task's id.
TASK_ID adoptCurrentThread(const char *name, int priority);

// Requests an interrupt on `vector`: the interrupt thread runs the routine connected to it.
// Raises of a vector that is already pending are merged. Callable from any host thread.
void raiseInterrupt(int vector);

// A periodic interrupt at `perSecond` (scaled by the time scale) on `vector`; the interim system
// clock until the board's CPU timer drives the tick. perSecond 0 stops it.
void periodicInterrupt(int vector, int perSecond);

// A device model's next event on target time (a transfer that ends at `at`): the interrupt thread
// runs `fn` once target time reaches `at`, and before it takes a tick that falls due later, so a
// device answers before a timeout that comes after it in target time even when the model's own
// thread runs late on a busy host. A vector `fn` raises is taken before the CPU's lines and the
// other raised vectors, so also before ticks that a late interrupt thread finds pending. `fn` runs
// on the interrupt thread outside interrupt level and without the interrupt lock, like the model's
// own thread, and must be safe to run more than once and after the event (the model checks what is
// due). Target time does not pass a pending event's time (plus `mayLate`, the target time the
// device tolerates its answer being taken late, as a UART's FIFO tolerates its interrupt being
// served late until it is full) before the event has run: a host that runs the interrupt thread
// or the model late holds the clock there. A new call for the same `key` replaces the pending
// one. Callable from any host thread; not with a lock that `fn` takes.
void deviceEventAt(const void *key, uint64_t at, std::function<void()> fn, uint64_t mayLate = 0);
// Takes back the pending event of `key`, once one taken to run has ended (unless it is the
// caller's own): afterwards no function posted for `key` runs or is running, so what it refers
// to may go. Not with a lock that a device event takes.
void deviceEventCancel(const void *key);

// Runs `fn` on the calling host thread (a hardware model's, never a task's) while no task holds
// the interrupt lock and no interrupt routine runs: what a device does there is never seen in the
// middle of a critical section.
void excludeInterrupts(const std::function<void()> &fn);
// The same when the interrupt lock is had within `wait` of host time; false (fn not run) when a
// context kept it that long.
bool excludeInterruptsWithin(std::chrono::nanoseconds wait, const std::function<void()> &fn);

// True on a host thread that may call excludeInterrupts now: a model's own thread or another
// plain host thread, neither a task's nor the interrupt thread, outside excludeInterrupts.
bool mayExcludeInterrupts();

// A span of a plain host thread (mayExcludeInterrupts) whose device work raises interrupts that
// the one CPU takes at once (a frame a reading thread puts on a receive chain): the vectors raised
// inside it are taken on this thread at its end, at interrupt level, when the interrupt thread
// would take them next, and a task their routines ready while the CPU idles runs then; so the
// interrupt thread is not woken only to run them. Where something else comes first (a CPU line,
// a job, a device event, another vector) they go to the interrupt thread as any other. On other
// threads it does nothing.
class TakeRaisedHere {
  public:
    TakeRaisedHere();
    ~TakeRaisedHere();
    TakeRaisedHere(const TakeRaisedHere &) = delete;
    TakeRaisedHere &operator=(const TakeRaisedHere &) = delete;

  private:
    bool active_ = false;
};

// Runs `fn` at interrupt level on the interrupt thread and waits for it (tests).
void runAtInterruptLevel(const std::function<void()> &fn);

// True while an interrupt is due and the interrupt thread waits for the interrupt lock that a
// context holds (tests: an interrupt held off by intLock, not merely late).
bool interruptHeldOff();

// True while the interrupt thread has work due at the present target time: a device event, a
// periodic interrupt, a raised vector or a job (tests: whether a flush must go round again).
bool interruptWorkDue();

// Stops the kernel: every spawned task is stopped at its next kernel call (at once when blocked)
// and kernelInit() returns. Without a kernelInit() in progress the caller does the stopping.
// Tasks that do not stop within a short while (blocked in a host call) are left behind.
void kernelShutdown();

// Ends the process with `status` once its output is flushed, without static destructors: the
// device models' threads (the chip's, the ports' far ends, the interrupt thread) run on until the
// process is gone and may still read what those would destroy. In a leak-sanitized build the
// leak check that a normal exit runs comes first.
[[noreturn]] void exitProcess(int status);

// Memory of the target's system pool (task stacks and the platform allocator), in bytes.
void setMemoryPoolSize(size_t bytes);
size_t memoryPoolSize();
size_t memoryPoolFree();

// The preemption hook: every bus access calls it. On a task, a more urgent task that became ready
// takes the simulated CPU here; a deleted task unwinds from here (call it outside your own locks
// and not from noexcept code). A no-op while interrupts are locked and on other threads.
void preemptionPoint();

// One bus access of the calling thread, from its start to end() (the bus's, around the device's
// read or write). An interrupt that a task's access makes a device raise (a chip that answers
// within the access that started it, as the S-channel does) is taken on the task's own thread at
// end(), at interrupt level, as the one CPU takes it after the store: no hand-off to the
// interrupt thread and back; a task it readied preempts at the preemption point that follows.
// Inside a critical section it waits for the interrupt unlock. It goes to the interrupt thread as
// any other where the task cannot take it so (a CPU line, a job or another vector due first, the
// task blocks or ends with interrupts locked, an exception).
namespace detail {
// The calling thread's bus accesses in progress, and whether they left a raised vector or device
// work for their end; inline in BusAccess, as every access passes them.
extern constinit thread_local int tlsBusDepth;
extern constinit thread_local bool tlsRaisedInBus;
extern constinit thread_local bool tlsHaveWork;
}  // namespace detail

class BusAccess {
  public:
    BusAccess() { ++detail::tlsBusDepth; }
    ~BusAccess() {
        if (!ended_) leftUnended();
    }
    void end() {
        ended_ = true;
        if (--detail::tlsBusDepth > 0 || (!detail::tlsRaisedInBus && !detail::tlsHaveWork)) return;
        endWork();
    }
    BusAccess(const BusAccess &) = delete;
    BusAccess &operator=(const BusAccess &) = delete;

  private:
    void endWork();      // the outermost access left something: it runs or goes elsewhere
    void leftUnended();  // left by an exception: what it started goes elsewhere
    bool ended_ = false;
};

// Device work that the calling task's bus access started (a DMA engine's walk of the chain the
// access started): run on the task's own thread once the access has ended and the task's
// interrupt lock is free, interrupts excluded as by excludeInterrupts, and what it raises taken
// there after it, so that the device answers as within the access, without host thread hand-offs.
// True when it will be run so (or handed over); false when the caller is no task inside a bus
// access: the model's own thread does the work. `elsewhere` runs instead where the task gives up
// the CPU first (it blocks with interrupts locked, ends, halts): it wakes the model's thread.
bool runAtAccessEnd(std::function<void()> work, std::function<void()> elsewhere);

// Kernel calls made where an exception cannot pass (a destructor releasing a lock): a task
// deleted meanwhile is not unwound inside the scope; the calls return and it unwinds at its next
// kernel call after it.
class NoUnwindScope {
  public:
    NoUnwindScope();
    ~NoUnwindScope();
    NoUnwindScope(const NoUnwindScope &) = delete;
    NoUnwindScope &operator=(const NoUnwindScope &) = delete;
};

// Stand-in calls. Host code that firmware calls and that calls the kernel in turn (I/O system,
// stdio, tty, sockets) wraps each entry point in standInCall, so that a signal is delivered only
// when the outermost stand-in call returns to firmware code: a handler's longjmp then crosses
// firmware frames only. Kernel calls inside see the signal as a pend ending with EINTR.
void standInEnter();
void standInLeave();   // leaves one level; delivers nothing
void standInReturn();  // at the outermost level: delivers pending signals (may longjmp)
template <class F>
decltype(auto) standInCall(F &&fn) {
    struct Level {
        Level() { standInEnter(); }
        ~Level() { standInLeave(); }
    };
    if constexpr (std::is_void_v<decltype(fn())>) {
        {
            Level level;
            fn();
        }
        standInReturn();
    } else {
        auto result = [&] {
            Level level;
            return fn();
        }();
        standInReturn();
        return result;
    }
}

// Blocking host calls (a socket, a pipe, a host file) made by a task: the task leaves the
// simulated CPU meanwhile (shown as pended), so other tasks run; it comes back at its priority.
// A task deleted meanwhile unwinds when the call returns.
void cpuRelease();
void cpuReacquire();
// True when the calling task has been deleted (or the kernel stops) while in a blocking host call:
// a call that may wait without end polls it and returns early, so that the task unwinds.
bool taskDeletePending();
template <class F>
decltype(auto) blockingHostCall(F &&fn) {
    cpuRelease();
    auto run = [&]() -> decltype(auto) {
        try {
            return fn();
        } catch (...) {
            cpuReacquire();
            throw;
        }
    };
    if constexpr (std::is_void_v<decltype(fn())>) {
        run();
        cpuReacquire();
    } else {
        auto result = run();
        cpuReacquire();
        return result;
    }
}

// Raises an exception on the given task as a processor fault would: the exception hooks run.
void raiseException(TASK_ID tid, int vector, void *excInfo);

// Takes the host's processor faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) that firmware code raises
// on a task's thread as that task's exceptions (raiseException with the MIPS exception code and
// the access address); a fault in host code still ends the process, its stack on standard error.
// For qelsim (the tests keep the sanitizers' own handlers).
void catchTaskFaults();

}  // namespace host
