// DMA memory of the abstraction layer: guarded blocks of cache-safe memory on a list of their own,
// the cache operations the driver calls around DMA, and the small bus access routines and
// interrupt connection that the device enumerator and the register tools use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bsp/cacheDma.h"

void *sal_dma_alloc(unsigned int size, const char *s);
void sal_dma_free(void *addr);
void sal_dma_alloc_stat(int compress);
// 1 when all `len` bytes at `addr` lie in the board's DMA memory (either view), else 0: memory a
// device can reach by its bus address.
int sal_dma_is_dma_memory(const void *addr, unsigned int len);

// The DMA cache operations: the application start installs them (a copy of the set given; null
// installs none). Without an entry flush and invalidate do nothing and the translations return
// the address itself.
void sal_dma_cache_funcs_set(const CACHE_FUNCS *funcs);
int sal_dma_flush(void *addr, int len);
int sal_dma_inval(void *addr, int len);
void *sal_dma_vtop(void *addr);
void *sal_dma_ptov(void *addr);

int sal_memory_check(uintptr_t addr);

// Bus location of a device, handed to the configuration-space routines.
struct pci_dev_t {
    int busNo;
    int devNo;
    int funcNo;
};

// Configuration space is not reachable on this board.
int pci_config_putw(pci_dev_t *dev, uint32_t addr, uint32_t data);
uint32_t pci_config_getw(pci_dev_t *dev, uint32_t addr);

// Accesses at target addresses, through the bus.
int pci_memory_putw(pci_dev_t *dev, uintptr_t addr, uint32_t data);
uint32_t pci_memory_getw(pci_dev_t *dev, uintptr_t addr);
int pci_dma_putw(pci_dev_t *dev, uintptr_t addr, uint32_t data);
int pci_dma_puth(pci_dev_t *dev, uintptr_t addr, uint16_t data);
int pci_dma_putb(pci_dev_t *dev, uintptr_t addr, uint8_t data);
uint32_t pci_dma_getw(pci_dev_t *dev, uintptr_t addr);
uint16_t pci_dma_geth(pci_dev_t *dev, uintptr_t addr);
uint8_t pci_dma_getb(pci_dev_t *dev, uintptr_t addr);

using pci_isr_t = void (*)(void *data);
// Connects the handler to the board's first external interrupt vector plus the line.
int pci_int_connect(int intLine, pci_isr_t isr, void *isr_data);
