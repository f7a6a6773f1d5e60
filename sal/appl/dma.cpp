// DMA memory, cache operations around DMA, bus access routines and the interrupt connection.
#include "sal/appl/dma.h"

#include <cstring>

#include "bsp/sysLib.h"
#include "host/board/bus.h"
#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"
#include "host/os/kernel/vxlib.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/guarded_list.h"

namespace {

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

// A header whose links changed is flushed, so that it is right in memory whatever the cache does.
void sal_dma_hdr_flush(sal_dma_hdr *p) {
    sal_dma_flush(p, sizeof(*p));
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
    size_t bytes = sal_guarded::block_bytes<sal_dma_hdr>(size);
    if (bytes == 0) return nullptr;
    void *mem = cacheDmaMalloc(bytes);
    if (mem == nullptr) return nullptr;
    return sal_guarded::link_new(sal_dma_list, mem, s, size, sal_dma_hdr_flush);
}

void sal_dma_free(void *addr) {
    sal_dma_hdr *p = sal_guarded::unlink(sal_dma_list, addr, sal_dma_hdr_flush);
    if (p == nullptr) return;
    sal_guarded::wipe(p);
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
        const char *desc = sal_guarded::desc_text(p->desc);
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
    return phys >= DMA_MEM_PHYS_BASE &&
                   uint64_t(phys) + len <= uint64_t(DMA_MEM_PHYS_BASE) + DMA_MEM_SIZE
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
    const uintptr_t top = sysMemTop();
    debugk(DK_PCI, "System Memory Top: 0x%x\n", unsigned(top));
    uint32_t word = 0;
    if (vxMemProbe(reinterpret_cast<char *>(top - 24), VX_READ, 4,
                   reinterpret_cast<char *>(&word)) != OK) {
        printk("sal_memory_check: can't read last word in memory!\n");
        return -1;
    }
    // The word read is the word written back: the probe of the device leaves it as it was.
    if (vxMemProbe(reinterpret_cast<char *>(addr), VX_READ, 4, reinterpret_cast<char *>(&word)) !=
            OK ||
        vxMemProbe(reinterpret_cast<char *>(addr), VX_WRITE, 4, reinterpret_cast<char *>(&word)) !=
            OK) {
        printk("sal_memory_check: vxMemProbe R/W error (addr=0x%x)\n", unsigned(addr));
        return -1;
    }
    return 0;
}

// The switch device's PCI configuration space is not reachable on this board: a write fails, a
// read answers all ones, as from an absent device.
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
