// The device enumerator of this board: the switch chip in the processor's address space and chips
// on the external bus, reached through one table of operations.
#include "sal/appl/bde.h"

#include "host/board/bus.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/config.h"
#include "sal/appl/dma.h"
#include "sal/core/libc.h"

const bde_ops_t *bde;
uint32_t dsw_bde_soc_cm_memory_base;
int (*sal_bde_create_rtn)();

int sal_bde_create() {
    return sal_bde_create_rtn != nullptr ? sal_bde_create_rtn() : -1;
}

namespace {

constexpr int kMaxSwitchDevices = 16;
constexpr int kMaxOtherDevices = 2;
constexpr uint32_t kNextDeviceStep = 0x10000;  // where a next device's registers would be
constexpr uint32_t kIdentityReg = 0x178;
constexpr uint32_t kAccessRead16 = 0x1;    // 32-bit registers read as two 16-bit halves
constexpr uint32_t kAccessWrite16 = 0x10;  // and written so

struct vxbde_dev_t {
    uint32_t dev_type;
    bde_dev_t bde_dev;
    pci_dev_t pci_dev;  // not set on this board
    int int_line;
    uint32_t flags;
};

bde_bus_t vxbde_bus;
vxbde_dev_t vxbde_devices[kMaxSwitchDevices + kMaxOtherDevices];
int vxbde_device_total;
int vxbde_switch_count;
int vxbde_other_count;  // nothing registers one of these

vxbde_dev_t *vxbde_dev(int d) {
    if (d < 0 || d >= vxbde_device_total) return nullptr;
    if (d < vxbde_switch_count) return &vxbde_devices[d];
    return &vxbde_devices[d + kMaxSwitchDevices - vxbde_switch_count];
}

vxbde_dev_t *vxbde_switch_dev(int d) {
    // The switch records come first (and are counted in the total): one test finds them.
    vxbde_dev_t *dev =
        unsigned(d) < unsigned(vxbde_switch_count) ? &vxbde_devices[d] : vxbde_dev(d);
    return dev != nullptr && (dev->dev_type & BDE_TYPE_BUS_MASK) != 0 ? dev : nullptr;
}

// Half-word address of a register offset: the upper 16 bits kept, the lower 16 bits doubled.
uint32_t vxbde_half_addr(uint32_t offset) {
    return (offset & 0xFFFF0000u) | ((offset & 0xFFFFu) << 1);
}

const char *vxbde_name() {
    return "vxworks-pci-bde";
}

int vxbde_device_count(int kind) {
    switch (kind) {
        case BDE_COUNT_ALL:
            return vxbde_device_total;
        case BDE_COUNT_SWITCH:
            return vxbde_switch_count;
        case BDE_COUNT_OTHER:
            return vxbde_other_count;
        default:
            return 0;
    }
}

const bde_dev_t *vxbde_device_get(int d) {
    vxbde_dev_t *dev = vxbde_dev(d);
    return dev != nullptr ? &dev->bde_dev : nullptr;
}

uint32_t vxbde_device_type_get(int d) {
    vxbde_dev_t *dev = vxbde_dev(d);
    return dev != nullptr ? dev->dev_type : 0;
}

uint32_t vxbde_config_read(int d, uint32_t offset) {
    vxbde_dev_t *dev = vxbde_dev(d);
    if (dev == nullptr || (dev->dev_type & BDE_TYPE_PCI) == 0) return 0xFFFFFFFFu;
    return pci_config_getw(&dev->pci_dev, offset);
}

int vxbde_config_write(int d, uint32_t offset, uint32_t value) {
    vxbde_dev_t *dev = vxbde_dev(d);
    if (dev == nullptr || (dev->dev_type & BDE_TYPE_PCI) == 0) return -1;
    return pci_config_putw(&dev->pci_dev, offset, value);
}

int vxbde_bus_features_get(int *be_pio, int *be_packet, int *be_other) {
    *be_pio = vxbde_bus.be_pio;
    *be_packet = vxbde_bus.be_packet;
    *be_other = vxbde_bus.be_other;
    return vxbde_bus.be_other;
}

// A register's two halves, with no other access between them (out of line: the word access
// of every other device takes no registers for it).
[[gnu::noinline]] uint32_t vxbde_read_halves(uintptr_t base, uint32_t offset) {
    uintptr_t addr = base + vxbde_half_addr(offset);
    int key = intLock();
    uint32_t low = hw_read16(addr);
    uint32_t high = hw_read16(addr);
    intUnlock(key);
    return high * 65536u + low;
}

[[gnu::noinline]] int vxbde_write_halves(uintptr_t base, uint32_t offset, uint32_t value) {
    uintptr_t addr = base + vxbde_half_addr(offset);
    int key = intLock();
    hw_write16(addr, static_cast<uint16_t>(value & 0xFFFFu));
    hw_write16(addr, static_cast<uint16_t>(value >> 16));
    intUnlock(key);
    return 0;
}

uint32_t vxbde_reg_read(int d, uint32_t offset) {
    vxbde_dev_t *dev = vxbde_switch_dev(d);
    if (dev == nullptr) return 0xFFFFFFFFu;
    uintptr_t base = dev->bde_dev.base_address;
    if ((dev->flags & kAccessRead16) == 0) return hw_read32(base + (offset & ~3u));
    return vxbde_read_halves(base, offset);
}

int vxbde_reg_write(int d, uint32_t offset, uint32_t value) {
    vxbde_dev_t *dev = vxbde_switch_dev(d);
    if (dev == nullptr) return -1;
    uintptr_t base = dev->bde_dev.base_address;
    if ((dev->flags & kAccessWrite16) != 0) return vxbde_write_halves(base, offset, value);
    hw_write32(base + (offset & ~3u), value);
    return 0;
}

void *vxbde_shared_alloc(int, unsigned int size, const char *desc) {
    return sal_dma_alloc(size, desc);
}

void vxbde_shared_free(int, void *ptr) {
    sal_dma_free(ptr);
}

int vxbde_shared_flush(int, void *addr, int length) {
    sal_dma_flush(addr, length);
    return 0;
}

int vxbde_shared_invalidate(int, void *addr, int length) {
    sal_dma_inval(addr, length);
    return 0;
}

int vxbde_int_connect(int d, bde_isr_t isr, void *data) {
    vxbde_dev_t *dev = vxbde_switch_dev(d);
    if (dev == nullptr) return -1;
    return pci_int_connect(dev->int_line, isr, data);
}

// The switch device's interrupt stays connected for the life of the image: nothing to undo.
int vxbde_int_disconnect(int) {
    return 0;
}

// A buffer in board RAM is at its offset in RAM on the bus; any other local address is a target
// address, whose physical address drops the window bits.
uint32_t vxbde_local_to_bus(int, void *addr) {
    uint32_t phys = ram_to_phys(addr);
    if (phys != 0xFFFFFFFFu) return phys;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(addr) & 0x1FFFFFFFu);
}

// The uncached view of a physical address: a pointer into board RAM, or the target address.
void *vxbde_bus_to_local(int, uint32_t addr) {
    uintptr_t target = addr | 0xA0000000u;
    if (void *p = ram_target_to_host(target)) return p;
    return reinterpret_cast<void *>(target);
}

constexpr bde_ops_t vxbde_ops = {
    .name = vxbde_name,
    .device_count = vxbde_device_count,
    .device_get = vxbde_device_get,
    .device_type_get = vxbde_device_type_get,
    .config_read = vxbde_config_read,
    .config_write = vxbde_config_write,
    .bus_features_get = vxbde_bus_features_get,
    .reg_read = vxbde_reg_read,
    .reg_write = vxbde_reg_write,
    .shared_alloc = vxbde_shared_alloc,
    .shared_free = vxbde_shared_free,
    .shared_flush = vxbde_shared_flush,
    .shared_invalidate = vxbde_shared_invalidate,
    .int_connect = vxbde_int_connect,
    .int_disconnect = vxbde_int_disconnect,
    .local_to_bus = vxbde_local_to_bus,
    .bus_to_local = vxbde_bus_to_local,
};

// Takes the next switch record; the identity is read once the device is reachable.
vxbde_dev_t *vxbde_add(uint32_t type, uint32_t base, int int_line, uint32_t flags) {
    vxbde_dev_t *dev = &vxbde_devices[vxbde_switch_count];
    *dev = {};
    dev->dev_type = type;
    dev->bde_dev.base_address = base;
    dev->int_line = int_line;
    dev->flags = flags;
    int d = vxbde_switch_count;
    ++vxbde_switch_count;
    ++vxbde_device_total;
    uint32_t id = vxbde_reg_read(d, kIdentityReg);
    dev->bde_dev.device = static_cast<uint16_t>(id & 0xFFFFu);
    dev->bde_dev.rev = static_cast<uint8_t>((id >> 16) & 0xFu);
    return dev;
}

bool vxbde_config_exists(const char *fmt, int d) {
    char name[64];
    sal_snprintf(name, sizeof(name), fmt, d);
    return sal_config_get(name) != nullptr;
}

}  // namespace

int vxbde_create(const bde_bus_t *bus, const bde_ops_t **ops) {
    if (vxbde_device_total == 0) {
        vxbde_bus = *bus;
        dsw_bde_soc_cm_memory_base = vxbde_bus.base_addr_start;
        vxbde_add(BDE_TYPE_SWITCH | BDE_TYPE_LOCAL, vxbde_bus.base_addr_start, vxbde_bus.int_line,
                  0);
        vxbde_bus.base_addr_start += kNextDeviceStep;
    }
    *ops = &vxbde_ops;
    return 0;
}

int vxbde_eb_create(const bde_bus_t *, const bde_ops_t **ops, uint32_t base_addr) {
    // A full table takes no more devices: the record would fall on the other devices' records.
    if (vxbde_switch_count >= kMaxSwitchDevices) return -1;
    if (vxbde_device_total == 0) {
        vxbde_bus.base_addr_start = base_addr;
        dsw_bde_soc_cm_memory_base = base_addr;
    }
    int d = vxbde_switch_count;
    uint32_t flags = 0;
    if (vxbde_config_exists("eb_bus_read_16bit.%d", d)) flags |= kAccessRead16;
    if (vxbde_config_exists("eb_bus_write_16bit.%d", d)) flags |= kAccessWrite16;
    vxbde_add(BDE_TYPE_SWITCH | BDE_TYPE_EXT_BUS, base_addr, 1, flags);
    if (ops != nullptr) *ops = &vxbde_ops;
    return 0;
}
