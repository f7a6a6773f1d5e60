// DMA memory, cache operations around DMA, bus access routines and the interrupt connection.
#include "sal/appl/dma.h"

#include <cstring>

#include "host/board/bus.h"
#include "host/os/clib.h"
#include "host/os/kernel.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"

namespace {

constexpr uint32_t kStartGuard = 0xaaaaaaaa;
constexpr uint32_t kEndGuard = 0xbbbbbbbb;
constexpr unsigned char kFreedFill = 0xcc;

// Header of a DMA block; five 32-bit words on the target.
struct sal_dma_hdr {
    uint32_t start_guard;
    const char *desc;
    uint32_t size;  // as asked
    sal_dma_hdr *newer;
    sal_dma_hdr *older;
};

sal_dma_hdr *sal_dma_list;  // newest live block

CACHE_FUNCS sal_dma_cache_funcs;

size_t sal_dma_rounded(uint32_t size) {
    return (static_cast<size_t>(size) + 3) / 4 * 4;
}

uint32_t *sal_dma_end_guard(sal_dma_hdr *p) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(p + 1) + sal_dma_rounded(p->size));
}

bool sal_dma_ptr_good(const void *addr) {
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    return a >= 0x1000 && a < static_cast<uintptr_t>(0) - 0x1000;
}

#define GOOD_PTR(addr) sal_dma_ptr_good(addr)
#define GOOD_START(p) ((p)->start_guard == kStartGuard)
#define GOOD_END(p) (*sal_dma_end_guard(p) == kEndGuard)

void sal_dma_hdr_flush(sal_dma_hdr *p) {
    if (p != nullptr) sal_dma_flush(p, sizeof(*p));
}

const char *sal_dma_desc(const char *s) {
    return s != nullptr ? s : "???";
}

// The board's first external interrupt vector; a device's line is added to it.
constexpr int kSysVectorIRQ0 = 68;

// Handlers of the connected lines. The kernel passes one integer to an interrupt routine, so each
// line has its own record with the driver's handler and its argument.
constexpr int kPciIntLines = 16;
struct pci_int_record {
    pci_isr_t isr;
    void *isr_data;
};
pci_int_record pci_int_records[kPciIntLines];

void pci_int_dispatch(intptr_t line) {
    pci_int_record &r = pci_int_records[line];
    if (r.isr != nullptr) r.isr(r.isr_data);
}

}  // namespace

void *sal_dma_alloc(unsigned int size, const char *s) {
    constexpr size_t kOverhead = sizeof(sal_dma_hdr) + sizeof(uint32_t);
    if (static_cast<size_t>(size) > SIZE_MAX - kOverhead - 3) return nullptr;
    auto *p = static_cast<sal_dma_hdr *>(cacheDmaMalloc(sal_dma_rounded(size) + kOverhead));
    if (p == nullptr) return nullptr;

    p->start_guard = kStartGuard;
    p->desc = s;
    p->size = size;
    *sal_dma_end_guard(p) = kEndGuard;

    int key = intLock();
    sal_dma_hdr *old = sal_dma_list;
    if (old != nullptr) old->newer = p;
    p->newer = nullptr;
    p->older = old;
    sal_dma_list = p;
    sal_dma_hdr_flush(old);
    sal_dma_hdr_flush(p);
    intUnlock(key);
    return p + 1;
}

void sal_dma_free(void *addr) {
    // A block that fails a check is reported and kept: releasing it could corrupt the list or
    // memory that belongs to someone else.
    SAL_ASSERT(GOOD_PTR(addr));
    if (!GOOD_PTR(addr)) return;
    sal_dma_hdr *p = static_cast<sal_dma_hdr *>(addr) - 1;
    SAL_ASSERT(GOOD_START(p));
    if (!GOOD_START(p)) return;
    SAL_ASSERT(GOOD_END(p));
    if (!GOOD_END(p)) return;

    int key = intLock();
    if (p == sal_dma_list) {
        if (p->newer != nullptr) {
            intUnlock(key);
            _sal_assert("GOOD_FIELD", __FILE__, __LINE__);
            return;
        }
        sal_dma_list = p->older;
        if (p->older != nullptr) {
            p->older->newer = nullptr;
            sal_dma_hdr_flush(p->older);
        }
    } else {
        if (p->newer == nullptr) {
            intUnlock(key);
            _sal_assert("GOOD_FIELD", __FILE__, __LINE__);
            return;
        }
        p->newer->older = p->older;
        sal_dma_hdr_flush(p->newer);
        if (p->older != nullptr) {
            p->older->newer = p->newer;
            sal_dma_hdr_flush(p->older);
        }
    }
    intUnlock(key);

    std::memset(p, kFreedFill, sizeof(*p) + sal_dma_rounded(p->size) + sizeof(uint32_t));
    cacheDmaFree(p);
}

void sal_dma_alloc_stat(int compress) {
    // Walked without the lock: a diagnostic print that may see the list change under it.
    unsigned int grand_total = 0;
    const char *prev = "";
    int followers = 0;
    unsigned int run_size = 0;
    for (sal_dma_hdr *p = sal_dma_list; p != nullptr; p = p->older) {
        grand_total += p->size;
        const char *desc = sal_dma_desc(p->desc);
        if (!compress) {
            vx::printf("%8p: 0x%08x %s\n", static_cast<void *>(p + 1), p->size, desc);
            continue;
        }
        if (std::strcmp(desc, prev) == 0) {
            ++followers;
            run_size += p->size;
            continue;
        }
        if (followers > 0)
            vx::printf("...to %8p, repeats %4d times.  Total size 0x%08x\n",
                       static_cast<void *>(p + 1), followers + 1, run_size);
        followers = 0;
        run_size = 0;
        vx::printf("%8p: 0x%08x %s\n", static_cast<void *>(p + 1), p->size, desc);
        run_size += p->size;
        prev = desc;
    }
    vx::printf("Grand total of %d bytes allocated\n", static_cast<int>(grand_total));
}

void sal_dma_cache_funcs_set(const CACHE_FUNCS *funcs) {
    sal_dma_cache_funcs = funcs != nullptr ? *funcs : cacheNullFuncs;
}

int sal_dma_is_dma_memory(const void *addr, unsigned int len) {
    if (!ram_contains(addr, len == 0 ? 1 : len)) return 0;
    uint32_t phys = ram_to_phys(addr);
    return phys >= DMA_MEM_PHYS_BASE && uint64_t(phys) + len <= uint64_t(DMA_MEM_PHYS_BASE) + DMA_MEM_SIZE
               ? 1
               : 0;
}

int sal_dma_flush(void *addr, int len) {
    if (sal_dma_cache_funcs.flushRtn == nullptr) return 0;
    return sal_dma_cache_funcs.flushRtn(addr, static_cast<size_t>(len));
}

int sal_dma_inval(void *addr, int len) {
    if (sal_dma_cache_funcs.invalidateRtn == nullptr) return 0;
    return sal_dma_cache_funcs.invalidateRtn(addr, static_cast<size_t>(len));
}

void *sal_dma_vtop(void *addr) {
    if (sal_dma_cache_funcs.virtToPhysRtn == nullptr) return addr;
    return sal_dma_cache_funcs.virtToPhysRtn(addr);
}

void *sal_dma_ptov(void *addr) {
    if (sal_dma_cache_funcs.physToVirtRtn == nullptr) return addr;
    return sal_dma_cache_funcs.physToVirtRtn(addr);
}

int sal_memory_check(uintptr_t addr) {
    if (cacheDmaFuncs.flushRtn != nullptr) {
        printk("sal_memory_check: device requires cache coherent memory\n");
        return -1;
    }
    QEL_SEAM(
        "memory top report and the read probes below the top and at the address "
        "(sysMemTop, vxMemProbe)");
    (void)addr;
    return 0;
}

int pci_config_putw(pci_dev_t *, uint32_t, uint32_t) {
    return -1;
}

uint32_t pci_config_getw(pci_dev_t *, uint32_t) {
    return 0xFFFFFFFFu;
}

int pci_memory_putw(pci_dev_t *, uintptr_t addr, uint32_t data) {
    hw_write32(addr, data);
    return 0;
}

uint32_t pci_memory_getw(pci_dev_t *, uintptr_t addr) {
    return hw_read32(addr);
}

int pci_dma_putw(pci_dev_t *, uintptr_t addr, uint32_t data) {
    hw_write32(addr, data);
    return 0;
}

int pci_dma_puth(pci_dev_t *, uintptr_t addr, uint16_t data) {
    hw_write16(addr, data);
    return 0;
}

int pci_dma_putb(pci_dev_t *, uintptr_t addr, uint8_t data) {
    hw_write8(addr, data);
    return 0;
}

uint32_t pci_dma_getw(pci_dev_t *, uintptr_t addr) {
    return hw_read32(addr);
}

uint16_t pci_dma_geth(pci_dev_t *, uintptr_t addr) {
    return hw_read16(addr);
}

uint8_t pci_dma_getb(pci_dev_t *, uintptr_t addr) {
    return hw_read8(addr);
}

int pci_int_connect(int intLine, pci_isr_t isr, void *isr_data) {
    debugk(DK_PCI, "pci_int_connect: intLine=%d, isr=%p, isr_data=%p\n", intLine,
           reinterpret_cast<void *>(isr), isr_data);
    if (intLine < 0 || intLine >= kPciIntLines) return -1;
    int key = intLock();
    pci_int_records[intLine] = {isr, isr_data};
    intUnlock(key);
    if (intConnect(kSysVectorIRQ0 + intLine, pci_int_dispatch, intLine) != OK) return -1;
    return 0;
}
