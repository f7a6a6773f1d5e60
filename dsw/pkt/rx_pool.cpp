// The receive buffer pool: one block of DMA memory cut into equal buffers, with a free list
// threaded through the free buffers' first word. One pool serves every unit.
// A take and a return hold the pool for a few instructions only, so a spin lock guards it in place
// of a kernel mutex: the common path costs one atomic exchange and one store, no kernel call.
#include <atomic>
#include <cstring>

#include "dsw/debug.h"
#include "dsw/pkt/rx.h"
#include "sal/appl/dma.h"
#include "soc/error.h"

namespace {

struct rx_pool_t {
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    std::atomic<bool> ready{false};  // set up at least once: until then a take reports a timeout
    uint8_t *base;
    uint8_t *end;
    uint8_t *free_head;
    int buf_size;
    int buf_count;
};
rx_pool_t pool;

// The link word of a free buffer: a pointer-sized word at its start.
uint8_t *next_of(uint8_t *buf) {
    uint8_t *next;
    memcpy(&next, buf, sizeof(next));
    return next;
}
void set_next(uint8_t *buf, uint8_t *next) {
    memcpy(buf, &next, sizeof(next));
}

// Held for a bounded handful of instructions with no kernel call inside, so the wait is short.
class PoolLock {
  public:
    PoolLock() {
        while (pool.lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~PoolLock() { pool.lock.clear(std::memory_order_release); }
    PoolLock(const PoolLock &) = delete;
    PoolLock &operator=(const PoolLock &) = delete;
};

}  // namespace

int dsw_rx_pool_setup(int count, int size) {
    if (pool.base != nullptr) return SOC_E_BUSY;
    // A pool of no buffers, or of empty ones, is refused.
    if (count == 0 || size == 0) return SOC_E_PARAM;
    if (count < 0) count = 256;
    if (size < 0) {
        size = 8192;
    } else {
        size = (size + 7) & ~7;  // at least 8 bytes: room for the link word
    }
    const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
    if (bytes > 0x7fffffffu) return SOC_E_MEMORY;
    auto *mem = static_cast<uint8_t *>(sal_dma_alloc(static_cast<unsigned>(bytes), "dsw_rx_pool"));
    if (mem == nullptr) return SOC_E_MEMORY;
    memset(mem, 0xEE, static_cast<size_t>(bytes));
    for (int i = 0; i < count; ++i) {
        uint8_t *buf = mem + static_cast<size_t>(i) * static_cast<size_t>(size);
        set_next(buf, i + 1 < count ? buf + size : nullptr);
    }
    {
        PoolLock held;
        if (pool.base == nullptr) {
            pool.base = mem;
            pool.end = mem + bytes;
            pool.buf_size = size;
            pool.buf_count = count;
            pool.free_head = mem;
            mem = nullptr;
        }
    }
    // Another setup came first.
    if (mem != nullptr) {
        sal_dma_free(mem);
        return SOC_E_BUSY;
    }
    pool.ready.store(true, std::memory_order_release);
    return SOC_E_NONE;
}

int dsw_rx_pool_setup_done() {
    return pool.base != nullptr;
}

int dsw_rx_pool_cleanup() {
    uint8_t *mem = nullptr;
    {
        PoolLock held;
        mem = pool.base;
        pool.base = nullptr;
        pool.end = nullptr;
        pool.free_head = nullptr;
    }
    if (mem != nullptr) sal_dma_free(mem);
    return SOC_E_NONE;
}

int dsw_rx_pool_alloc(int, int size, uint32_t, void **buf) {
    *buf = nullptr;
    if (!pool.ready.load(std::memory_order_acquire)) return SOC_E_TIMEOUT;
    int rv = SOC_E_MEMORY;
    int buf_size = 0;
    {
        PoolLock held;
        buf_size = pool.buf_size;
        if (size <= buf_size && pool.free_head != nullptr) {
            *buf = pool.free_head;
            pool.free_head = next_of(pool.free_head);
            rv = SOC_E_NONE;
        }
    }
    if (size > buf_size) {
        DSW_DEBUG(DSW_DBG_ERR, ("dsw_rx_pool_alloc: %d > %d\n", size, buf_size));
    }
    return rv;
}

int dsw_rx_pool_free(int, void *buf) {
    auto *p = static_cast<uint8_t *>(buf);
    PoolLock held;
    if (pool.base == nullptr) return SOC_E_MEMORY;
    // A pointer outside the pool is refused and the list stays as it is.
    if (p < pool.base || p >= pool.end) return SOC_E_PARAM;
    const size_t offset = static_cast<size_t>(p - pool.base);
    uint8_t *start = pool.base + offset / static_cast<size_t>(pool.buf_size) *
                                     static_cast<size_t>(pool.buf_size);
    set_next(start, pool.free_head);
    pool.free_head = start;
    return SOC_E_NONE;
}
