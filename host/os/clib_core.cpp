// The target C library's core: the system memory pool, per-task signals, the board's clocks as the
// OS keeps them, the target's own environment, and system() (a no-op on this target).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "host/os/internal/kernel_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define QEL_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ASAN_HEAP 1
#endif
#endif
#ifdef QEL_ASAN_HEAP
#include <sanitizer/asan_interface.h>
#endif

namespace host::detail {
namespace {

// ---- the system memory pool ---------------------------------------------------------------------

struct Pool {
    std::mutex m;
    size_t size = size_t(64) * 1024 * 1024;
    size_t used = 0;
};

Pool &pool() {
    static Pool *p = new Pool;
    return *p;
}

}  // namespace

bool poolCharge(size_t bytes) {
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.m);
    if (p.used > p.size || bytes > p.size - p.used) return false;
    p.used += bytes;
    return true;
}

void poolRefund(size_t bytes) {
    Pool &p = pool();
    std::lock_guard<std::mutex> g(p.m);
    p.used -= std::min(bytes, p.used);
}

}  // namespace host::detail

using namespace host::detail;

namespace host {

void setMemoryPoolSize(size_t bytes) {
    std::lock_guard<std::mutex> g(pool().m);
    pool().size = bytes;
}

size_t memoryPoolSize() {
    std::lock_guard<std::mutex> g(pool().m);
    return pool().size;
}

size_t memoryPoolFree() {
    std::lock_guard<std::mutex> g(pool().m);
    return pool().used >= pool().size ? 0 : pool().size - pool().used;
}

}  // namespace host

namespace vx {

namespace {

// Each block carries its host allocation and its charge just below the caller's pointer.
struct BlockHeader {
    void *raw;
    size_t charge;
    uint32_t magic;
};
constexpr uint32_t kLiveMagic = 0x6d656d21;
constexpr size_t kMinAlign = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;

#ifdef QEL_ASAN_HEAP
// AddressSanitizer maps each host block of 128 KB or more (a flash sector and its header) afresh
// and unmaps it when it leaves the quarantine: page faults and TLB shoot-downs that cost a flash
// start, which takes and frees six sectors, more than the start itself. Blocks from 128 KB to
// 1 MB are kept once freed, poisoned (a use or a second free is reported), and taken again for a
// request of the same size only after kReuseAfter later frees of kept blocks; one taken again has
// its first 4 KB filled as AddressSanitizer fills every block it hands out.
constexpr size_t kKeptMin = 128 * 1024;
constexpr size_t kKeptLargest = 1024 * 1024;
constexpr uint64_t kReuseAfter = 128;
constexpr size_t kKeptMax = size_t(64) * 1024 * 1024;  // bytes kept at most, the oldest go first
constexpr size_t kFreshFill = 4096;
constexpr int kFreshByte = 0xBE;

struct KeptBlock {
    void *raw;
    size_t size;
    uint64_t freedAt;  // kept frees counted up to its own
};
struct KeptBlocks {
    std::mutex m;
    std::deque<KeptBlock> blocks;  // oldest first
    size_t bytes = 0;
    uint64_t frees = 0;
};
KeptBlocks &keptBlocks() {
    static auto *k = new KeptBlocks;
    return *k;
}
#endif

void *hostAlloc(size_t total) {
#ifdef QEL_ASAN_HEAP
    if (total >= kKeptMin && total <= kKeptLargest) {
        KeptBlocks &k = keptBlocks();
        std::lock_guard<std::mutex> g(k.m);
        for (auto it = k.blocks.begin();
             it != k.blocks.end() && k.frees - it->freedAt >= kReuseAfter; ++it) {
            if (it->size != total) continue;
            void *raw = it->raw;
            k.blocks.erase(it);
            k.bytes -= total;
            ASAN_UNPOISON_MEMORY_REGION(raw, total);
            std::memset(raw, kFreshByte, std::min(total, kFreshFill));
            return raw;
        }
    }
#endif
    return std::malloc(total);
}

void hostFree(void *raw, [[maybe_unused]] size_t total) {
#ifdef QEL_ASAN_HEAP
    if (total >= kKeptMin && total <= kKeptLargest) {
        KeptBlocks &k = keptBlocks();
        std::lock_guard<std::mutex> g(k.m);
        ASAN_POISON_MEMORY_REGION(raw, total);
        k.blocks.push_back({raw, total, ++k.frees});
        k.bytes += total;
        while (k.bytes > kKeptMax) {
            KeptBlock old = k.blocks.front();
            k.blocks.pop_front();
            k.bytes -= old.size;
            ASAN_UNPOISON_MEMORY_REGION(old.raw, old.size);
            std::free(old.raw);
        }
        return;
    }
#endif
    std::free(raw);
}

}  // namespace

void *memalign(size_t alignment, size_t size) {
    if (alignment < kMinAlign) alignment = kMinAlign;
    if ((alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    size_t overhead = alignment + sizeof(BlockHeader);
    if (size > SIZE_MAX - overhead) {
        errno = S_memLib_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    size_t total = size + overhead;
    if (!poolCharge(total)) {
        errno = S_memLib_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    void *raw = hostAlloc(total);
    if (raw == nullptr) {
        poolRefund(total);
        errno = S_memLib_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(BlockHeader);
    uintptr_t aligned = (start + alignment - 1) & ~uintptr_t(alignment - 1);
    auto *h = reinterpret_cast<BlockHeader *>(aligned - sizeof(BlockHeader));
    h->raw = raw;
    h->charge = total;
    h->magic = kLiveMagic;
    return reinterpret_cast<void *>(aligned);
}

void *malloc(size_t size) {
    return memalign(kMinAlign, size);
}

void *calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = S_memLib_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    void *p = malloc(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

void free(void *p) {
    if (p == nullptr) return;
    auto *h = reinterpret_cast<BlockHeader *>(reinterpret_cast<uintptr_t>(p) - sizeof(BlockHeader));
    if (h->magic != kLiveMagic) return;  // not a block of this pool, or freed already
    h->magic = 0;
    size_t charge = h->charge;
    hostFree(h->raw, charge);
    poolRefund(charge);
}

// ---- signals ------------------------------------------------------------------------------------

namespace {
bool validSignal(int signo) {
    return signo >= 1 && signo < kSignals;
}
uint32_t bitOf(int signo) {
    return uint32_t(1) << (signo - 1);
}
}  // namespace

int sigemptyset(sigset_t *set) {
    *set = 0;
    return 0;
}

int sigfillset(sigset_t *set) {
    *set = ~sigset_t(0);
    return 0;
}

int sigaddset(sigset_t *set, int signo) {
    if (!validSignal(signo)) {
        errno = EINVAL;
        return -1;
    }
    *set |= bitOf(signo);
    return 0;
}

int sigdelset(sigset_t *set, int signo) {
    if (!validSignal(signo)) {
        errno = EINVAL;
        return -1;
    }
    *set &= ~bitOf(signo);
    return 0;
}

int sigismember(const sigset_t *set, int signo) {
    if (!validSignal(signo)) {
        errno = EINVAL;
        return -1;
    }
    return (*set & bitOf(signo)) ? 1 : 0;
}

int sigprocmask(int how, const sigset_t *set, sigset_t *oset) {
    if (callerKind() != Caller::task) {
        errno = EINVAL;
        return -1;
    }
    Task *t = tlsTask;
    {
        std::lock_guard<std::mutex> g(K().m);
        if (oset) *oset = t->sigMask;
        if (set) {
            uint32_t mask = t->sigMask;
            if (how == SIG_BLOCK)
                mask |= *set;
            else if (how == SIG_UNBLOCK)
                mask &= ~*set;
            else if (how == SIG_SETMASK)
                mask = *set;
            else {
                errno = EINVAL;
                return -1;
            }
            t->sigMask = mask & ~(bitOf(SIGKILL) | bitOf(SIGSTOP) | kTimerBit);
        }
    }
    // A signal unblocked here is delivered before this call returns.
    host::detail::kernelCallExit();
    return 0;
}

sighandler_t signal(int signo, sighandler_t handler) {
    if (!validSignal(signo) || signo == SIGKILL || signo == SIGSTOP ||
        callerKind() != Caller::task) {
        errno = EINVAL;
        return SIG_ERR;
    }
    Task *t = tlsTask;
    sighandler_t old;
    {
        std::lock_guard<std::mutex> g(K().m);
        old = t->handlers[signo];
        t->handlers[signo] = handler;
        if (handler == SIG_IGN) t->sigPending.fetch_and(~bitOf(signo));
    }
    host::detail::kernelCallExit();
    return old;
}

int kill(TASK_ID tid, int signo) {
    int r = signalSend(tid, signo);
    host::detail::kernelCallExit();
    return r;
}

int raise(int signo) {
    Task *t = tlsTask;
    if (t == nullptr || tlsIsr) {
        errno = EINVAL;
        return -1;
    }
    return kill(t->id, signo);
}

// ---- clocks -------------------------------------------------------------------------------------

namespace {

struct RealClock {
    std::mutex m;
    int64_t offsetNanos;  // realtime = offset + target time
    RealClock() {
        auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
        offsetNanos = int64_t(wall) - int64_t(host::targetNanos());
    }
};

RealClock &realClock() {
    static RealClock *c = new RealClock;
    return *c;
}

constexpr int64_t kNanos = 1000000000;

void toTimespec(int64_t ns, struct timespec *tp) {
    int64_t sec = ns / kNanos;
    int64_t rem = ns % kNanos;
    if (rem < 0) {
        rem += kNanos;
        --sec;
    }
    tp->tv_sec = time_t(sec);
    tp->tv_nsec = long(rem);
}

int64_t realtimeNanos() {
    RealClock &c = realClock();
    std::lock_guard<std::mutex> g(c.m);
    return c.offsetNanos + int64_t(host::targetNanos());
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t *y, int *m, int *d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Seconds west of UTC from TIMEZONE ("name::minutesWest:dstStart:dstEnd"); 0 when unset or
// unreadable. Daylight saving rules are not applied.
int64_t zoneSecondsWest() {
    const char *tz = vx::getenv("TIMEZONE");
    if (tz == nullptr) return 0;
    const char *p = std::strchr(tz, ':');
    if (p == nullptr || p[1] == 0) return 0;
    p = std::strchr(p + 1, ':');  // the second field (unused) ends at the next colon
    if (p == nullptr) return 0;
    char *end;
    long minutes = std::strtol(p + 1, &end, 10);
    if (end == p + 1 || minutes < -24 * 60 || minutes > 24 * 60) return 0;
    return int64_t(minutes) * 60;
}

struct tm *breakDown(int64_t t, struct tm *out) {
    int64_t days = floorDiv(t, 86400);
    int64_t secs = t - days * 86400;
    int64_t year;
    int mon, mday;
    civilFromDays(days, &year, &mon, &mday);
    if (year - 1900 > INT32_MAX || year - 1900 < INT32_MIN) return nullptr;
    std::memset(out, 0, sizeof *out);
    out->tm_year = int(year - 1900);
    out->tm_mon = mon - 1;
    out->tm_mday = mday;
    out->tm_hour = int(secs / 3600);
    out->tm_min = int(secs / 60 % 60);
    out->tm_sec = int(secs % 60);
    out->tm_wday = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out->tm_yday = int(days - daysFromCivil(year, 1, 1));
    out->tm_isdst = 0;
    return out;
}

}  // namespace

int clock_gettime(clockid_t clock, struct timespec *tp) {
    if (tp == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (clock == CLOCK_MONOTONIC) {
        toTimespec(int64_t(host::targetNanos()), tp);
        return 0;
    }
    if (clock == CLOCK_REALTIME) {
        toTimespec(realtimeNanos(), tp);
        return 0;
    }
    errno = EINVAL;
    return -1;
}

int clock_settime(clockid_t clock, const struct timespec *tp) {
    // Only the board's clock moves; the host's is never touched.
    if (clock != CLOCK_REALTIME || tp == nullptr || tp->tv_nsec < 0 || tp->tv_nsec >= kNanos) {
        errno = EINVAL;
        return -1;
    }
    RealClock &c = realClock();
    std::lock_guard<std::mutex> g(c.m);
    c.offsetNanos = int64_t(tp->tv_sec) * kNanos + tp->tv_nsec - int64_t(host::targetNanos());
    return 0;
}

time_t time(time_t *t) {
    struct timespec ts;
    vx::clock_gettime(CLOCK_REALTIME, &ts);
    if (t) *t = ts.tv_sec;
    return ts.tv_sec;
}

time_t mktime(struct tm *tm) {
    if (tm == nullptr) return time_t(-1);
    // Normalise out-of-range fields the way the C library does, then count seconds.
    int64_t sec = tm->tm_sec, min = tm->tm_min, hour = tm->tm_hour, mday = tm->tm_mday;
    int64_t mon = tm->tm_mon, year = int64_t(tm->tm_year) + 1900;
    year += floorDiv(mon, 12);
    mon -= floorDiv(mon, 12) * 12;
    int64_t days = daysFromCivil(year, mon + 1, 1) + mday - 1;
    int64_t t = days * 86400 + hour * 3600 + min * 60 + sec + zoneSecondsWest();
    if (time_t(t) != t) {
        errno = EOVERFLOW;
        return time_t(-1);
    }
    struct tm out;
    if (breakDown(t - zoneSecondsWest(), &out) == nullptr) return time_t(-1);
    *tm = out;
    return time_t(t);
}

struct tm *gmtime_r(const time_t *t, struct tm *out) {
    if (t == nullptr || out == nullptr) return nullptr;
    return breakDown(int64_t(*t), out);
}

struct tm *localtime_r(const time_t *t, struct tm *out) {
    if (t == nullptr || out == nullptr) return nullptr;
    return breakDown(int64_t(*t) - zoneSecondsWest(), out);
}

// ---- environment --------------------------------------------------------------------------------

namespace {
struct Environment {
    std::mutex m;
    // Every text put stays, so a value returned by getenv stays readable after a later putenv.
    std::deque<std::string> texts;
    std::map<std::string, const std::string *> byName;
};
Environment &environment() {
    static Environment *e = new Environment;
    return *e;
}
}  // namespace

int putenv(const char *text) {
    const char *eq = text ? std::strchr(text, '=') : nullptr;
    if (eq == nullptr || eq == text) {
        errno = EINVAL;
        return -1;
    }
    Environment &e = environment();
    std::lock_guard<std::mutex> g(e.m);
    e.texts.emplace_back(text);
    e.byName[std::string(text, eq)] = &e.texts.back();
    return 0;
}

const char *getenv(const char *name) {
    if (name == nullptr) return nullptr;
    Environment &e = environment();
    std::lock_guard<std::mutex> g(e.m);
    auto it = e.byName.find(name);
    if (it == e.byName.end()) return nullptr;
    return it->second->c_str() + it->first.size() + 1;
}

int system(const char *command) {
    (void)command;
    return 0;
}

namespace {
std::atomic<uint32_t> randNext{1};
}

// The C standard's example generator: one sequence for the whole system, as on the target.
int rand() {
    uint32_t old = randNext.load(), next;
    do {
        next = old * 1103515245u + 12345u;
    } while (!randNext.compare_exchange_weak(old, next));
    return static_cast<int>((next / 65536u) % 32768u);
}

void srand(unsigned seed) {
    randNext = seed;
}

}  // namespace vx
