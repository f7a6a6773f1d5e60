// The receive buffer pool: one block of DMA memory cut into equal buffers, with a free list
// threaded through the free buffers' first word. One pool serves every unit.
#include <cstring>

#include "dsw/debug.h"
#include "dsw/rx.h"
#include "sal/appl/dma.h"
#include "soc/error.h"

namespace {

struct rx_pool_t {
    sal_mutex_id lock;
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

}  // namespace

int dsw_rx_pool_setup(int count, int size) {
    if (pool.lock == nullptr) {
        pool.lock = sal_mutex_create("rx_pool");
        if (pool.lock == nullptr) return SOC_E_MEMORY;
    }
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
    sal_mutex_take(pool.lock, -1);
    pool.base = mem;
    pool.end = mem + bytes;
    pool.buf_size = size;
    pool.buf_count = count;
    pool.free_head = mem;
    for (int i = 0; i < count; ++i) {
        uint8_t *buf = mem + static_cast<size_t>(i) * static_cast<size_t>(size);
        set_next(buf, i + 1 < count ? buf + size : nullptr);
    }
    sal_mutex_give(pool.lock);
    return SOC_E_NONE;
}

int dsw_rx_pool_setup_done() {
    return pool.base != nullptr;
}

int dsw_rx_pool_cleanup() {
    if (pool.lock == nullptr) return SOC_E_NONE;
    sal_mutex_take(pool.lock, -1);
    if (pool.base != nullptr) {
        sal_dma_free(pool.base);
        pool.base = nullptr;
        pool.end = nullptr;
        pool.free_head = nullptr;
    }
    sal_mutex_give(pool.lock);
    return SOC_E_NONE;
}

int dsw_rx_pool_alloc(int, int size, uint32_t, void **buf) {
    *buf = nullptr;
    if (pool.lock == nullptr) return SOC_E_TIMEOUT;
    if (size > pool.buf_size) {
        DSW_DEBUG(DSW_DBG_ERR, ("dsw_rx_pool_alloc: %d > %d\n", size, pool.buf_size));
        return SOC_E_MEMORY;
    }
    int rv = SOC_E_MEMORY;
    sal_mutex_take(pool.lock, -1);
    if (pool.free_head != nullptr) {
        *buf = pool.free_head;
        pool.free_head = next_of(pool.free_head);
        rv = SOC_E_NONE;
    }
    sal_mutex_give(pool.lock);
    return rv;
}

int dsw_rx_pool_free(int, void *buf) {
    if (pool.lock == nullptr) return SOC_E_MEMORY;
    sal_mutex_take(pool.lock, -1);
    if (pool.base == nullptr) {
        sal_mutex_give(pool.lock);
        return SOC_E_MEMORY;
    }
    auto *p = static_cast<uint8_t *>(buf);
    // A pointer outside the pool is refused and the list stays as it is.
    if (p < pool.base || p >= pool.end) {
        sal_mutex_give(pool.lock);
        return SOC_E_PARAM;
    }
    const size_t offset = static_cast<size_t>(p - pool.base);
    uint8_t *start = pool.base + offset / static_cast<size_t>(pool.buf_size) *
                                     static_cast<size_t>(pool.buf_size);
    set_next(start, pool.free_head);
    pool.free_head = start;
    sal_mutex_give(pool.lock);
    return SOC_E_NONE;
}
