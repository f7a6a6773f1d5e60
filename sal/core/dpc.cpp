// Deferred calls on the thread "dswDPC".
#include "sal/core/dpc.h"

#include <ctime>

#include "host/os/clib.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"

volatile sal_thread_id sal_dpc_threadid = SAL_THREAD_ERROR;

namespace {

constexpr int kDefaultCount = 256;
constexpr int kDefaultPrio = 50;
constexpr int kThreadStack = 16384;
void *const kStopOwner = reinterpret_cast<void *>(static_cast<intptr_t>(-1));

struct sal_dpc_t {
    sal_dpc_t *next;  // in the queue or on the free list
    uint32_t due;     // microseconds of the service's clock
    sal_dpc_fn f;
    void *owner;
    void *p2, *p3, *p4, *p5;
};

int sal_dpc_count = kDefaultCount;
int sal_dpc_prio = kDefaultPrio;

// Queue, free list and records change only inside sal_splhi sections.
sal_dpc_t *sal_dpc_pool;
sal_dpc_t *sal_dpc_free;
sal_dpc_t *sal_dpc_queue;
sal_sem_id sal_dpc_sem;

// Set by sal_dpc_term when its stop call cannot be queued; the thread then ends after its pass.
volatile bool sal_dpc_stop_requested;

volatile uint32_t sal_dpc_clock_offset;

// Monotonic, so that setting the date neither shifts nor stalls calls already queued.
uint32_t sal_dpc_now() {
    struct timespec ts;
    if (vx::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) ts = {};
    return static_cast<uint32_t>(ts.tv_sec) * 1000000u + static_cast<uint32_t>(ts.tv_nsec / 1000) +
           sal_dpc_clock_offset;
}

bool sal_dpc_due(uint32_t due, uint32_t now) {
    return static_cast<int32_t>(due - now) <= 0;
}

void sal_dpc_exit() {
    sal_dpc_threadid = SAL_THREAD_ERROR;
    sal_thread_exit(0);
}

void _sal_dpc_stop(void *, void *, void *, void *, void *) {
    sal_dpc_exit();
}

void sal_dpc_thread(void *) {
    for (;;) {
        int s = sal_splhi();
        sal_dpc_t *head = sal_dpc_queue;
        uint32_t head_due = head != nullptr ? head->due : 0;
        sal_spl(s);
        if (head == nullptr) {
            sal_sem_take(sal_dpc_sem, -1);
        } else {
            int32_t wait = static_cast<int32_t>(head_due - sal_dpc_now());
            if (wait > 0) sal_sem_take(sal_dpc_sem, wait);
        }

        uint32_t now = sal_dpc_now();
        s = sal_splhi();
        while (sal_dpc_queue != nullptr && sal_dpc_due(sal_dpc_queue->due, now)) {
            sal_dpc_t *d = sal_dpc_queue;
            sal_dpc_queue = d->next;
            sal_spl(s);
            d->f(d->owner, d->p2, d->p3, d->p4, d->p5);
            s = sal_splhi();
            d->next = sal_dpc_free;
            sal_dpc_free = d;
        }
        sal_spl(s);
        if (sal_dpc_stop_requested) sal_dpc_exit();
    }
}

}  // namespace

int sal_dpc_init() {
    if (sal_dpc_threadid != SAL_THREAD_ERROR) sal_dpc_term();
    sal_dpc_stop_requested = false;

    sal_dpc_sem = sal_sem_create("sal_dpc_sem", 1, 0);
    // The thread waits on the semaphore from its first pass, so it is made only when that exists.
    if (sal_dpc_sem != nullptr)
        sal_dpc_threadid =
            sal_thread_create("dswDPC", kThreadStack, sal_dpc_prio, sal_dpc_thread, nullptr);

    // A count whose pool size does not fit the allocator's size is refused, not wrapped.
    uint64_t bytes = static_cast<uint64_t>(sal_dpc_count) * sizeof(sal_dpc_t);
    sal_dpc_t *pool = nullptr;
    if (bytes <= UINT32_MAX)
        pool = static_cast<sal_dpc_t *>(sal_alloc(static_cast<unsigned int>(bytes), "sal_dpc"));

    if (sal_dpc_sem == nullptr || sal_dpc_threadid == SAL_THREAD_ERROR || pool == nullptr) {
        if (pool != nullptr) sal_free(pool);
        sal_dpc_term();
        return -1;
    }

    for (int i = 0; i < sal_dpc_count; ++i)
        pool[i].next = i + 1 < sal_dpc_count ? &pool[i + 1] : nullptr;
    int s = sal_splhi();
    sal_dpc_pool = pool;
    sal_dpc_free = pool;
    sal_dpc_queue = nullptr;
    sal_spl(s);
    return 0;
}

int sal_dpc_config(int count, int prio) {
    if (count <= 0) count = kDefaultCount;
    if (prio <= 0) prio = kDefaultPrio;
    if (count == sal_dpc_count && prio == sal_dpc_prio && sal_dpc_threadid != SAL_THREAD_ERROR)
        return 0;
    sal_dpc_count = count;
    sal_dpc_prio = prio;
    sal_dpc_term();
    return sal_dpc_init();
}

int sal_dpc_time(int usec, sal_dpc_fn f, void *owner, void *p2, void *p3, void *p4, void *p5) {
    if (sal_dpc_threadid == SAL_THREAD_ERROR) {
        SAL_ASSERT(sal_dpc_threadid != SAL_THREAD_ERROR);
        return -1;
    }
    uint32_t now = sal_dpc_now();
    int s = sal_splhi();
    sal_dpc_t *d = sal_dpc_free;
    if (d == nullptr) {
        sal_spl(s);
        return -1;
    }
    sal_dpc_free = d->next;
    d->due = now + static_cast<uint32_t>(usec);
    d->f = f;
    d->owner = owner;
    d->p2 = p2;
    d->p3 = p3;
    d->p4 = p4;
    d->p5 = p5;

    sal_dpc_t **link = &sal_dpc_queue;
    while (*link != nullptr && static_cast<int32_t>(d->due - (*link)->due) >= 0)
        link = &(*link)->next;
    d->next = *link;
    *link = d;
    bool first = link == &sal_dpc_queue;
    sal_spl(s);

    if (first) sal_sem_give(sal_dpc_sem);
    return 0;
}

int sal_dpc(sal_dpc_fn f, void *owner, void *p2, void *p3, void *p4, void *p5) {
    return sal_dpc_time(0, f, owner, p2, p3, p4, p5);
}

void sal_dpc_cancel(void *owner) {
    int s = sal_splhi();
    sal_dpc_t **link = &sal_dpc_queue;
    while (*link != nullptr) {
        sal_dpc_t *d = *link;
        if (d->owner == owner) {
            *link = d->next;
            d->next = sal_dpc_free;
            sal_dpc_free = d;
        } else {
            link = &d->next;
        }
    }
    sal_spl(s);
}

void sal_dpc_term() {
    if (sal_dpc_threadid != SAL_THREAD_ERROR) {
        // The stop call runs after every call already due. Without a free record the thread is
        // told through the flag and ends after its next pass.
        if (sal_dpc(_sal_dpc_stop, kStopOwner, nullptr, nullptr, nullptr, nullptr) != 0) {
            sal_dpc_stop_requested = true;
            sal_sem_give(sal_dpc_sem);
        }
        sal_usleep(100);
        while (sal_dpc_threadid != SAL_THREAD_ERROR) sal_usleep(10000);
    }

    int s = sal_splhi();
    sal_dpc_t *pool = sal_dpc_pool;
    sal_dpc_pool = nullptr;
    sal_dpc_free = nullptr;
    sal_dpc_queue = nullptr;
    sal_spl(s);
    if (sal_dpc_sem != nullptr) {
        sal_sem_destroy(sal_dpc_sem);
        sal_dpc_sem = nullptr;
    }
    if (pool != nullptr) sal_free(pool);
}

void _sal_dpc_clock_offset_set(uint32_t usecs) {
    sal_dpc_clock_offset = usecs;
}
