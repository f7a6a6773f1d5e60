// System configuration of the chip shell: probing and attaching the switch devices.
#include "shell/system/sysconf.h"

#include "sal/appl/bde.h"
#include "sal/appl/config.h"
#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"

namespace {

int sysconf_probe_done;

int sysconf_debug_out(uint32_t flags, const char *format, va_list args) {
    if (flags == 0) return vprintk(format, args);
    return vdebugk(flags, format, args);
}

int sysconf_debug_dump(soc_cm_device_t *dev) {
    const bde_dev_t *bdev = bde->device_get(dev->dev);
    uintptr_t base = bdev != nullptr ? bdev->base_address : 0;
    printk("PCI: Base=%p\n", reinterpret_cast<void *>(base));
    return 0;
}

// The access vectors: the enumerator's operations for the device's enumerator index.
char *sysconf_config_var_get(soc_cm_device_t *, const char *name) {
    return sal_config_get(name);
}

int sysconf_interrupt_connect(soc_cm_device_t *dev, soc_cm_isr_t handler, void *data) {
    return bde->int_connect(dev->dev, handler, data);
}

// The enumerator keeps the interrupt connection for the life of the image: nothing to undo.
int sysconf_interrupt_disconnect(soc_cm_device_t *) {
    return 0;
}

uint32_t sysconf_read(soc_cm_device_t *dev, uint32_t offset) {
    return bde->reg_read(dev->dev, offset);
}

void sysconf_write(soc_cm_device_t *dev, uint32_t offset, uint32_t value) {
    bde->reg_write(dev->dev, offset, value);
}

uint32_t sysconf_pci_conf_read(soc_cm_device_t *dev, uint32_t offset) {
    return bde->config_read(dev->dev, offset);
}

void sysconf_pci_conf_write(soc_cm_device_t *dev, uint32_t offset, uint32_t value) {
    bde->config_write(dev->dev, offset, value);
}

void *sysconf_salloc(soc_cm_device_t *dev, int size, const char *desc) {
    return bde->shared_alloc(dev->dev, unsigned(size), desc);
}

// Without the enumerator's address conversion no buffer has a known bus address, so no DMA
// memory is handed out at all.
void *sysconf_salloc_refused(soc_cm_device_t *, int, const char *) {
    return nullptr;
}

void sysconf_sfree(soc_cm_device_t *dev, void *addr) {
    bde->shared_free(dev->dev, addr);
}

int sysconf_sflush(soc_cm_device_t *dev, void *addr, int length) {
    return bde->shared_flush(dev->dev, addr, length);
}

int sysconf_sinval(soc_cm_device_t *dev, void *addr, int length) {
    return bde->shared_invalidate(dev->dev, addr, length);
}

// Without the enumerator's cache operations the shared memory needs no flush or invalidate.
int sysconf_cache_none(soc_cm_device_t *, void *, int) {
    return 0;
}

uint32_t sysconf_l2p(soc_cm_device_t *dev, void *addr) {
    return bde->local_to_bus(dev->dev, addr);
}

void *sysconf_p2l(soc_cm_device_t *dev, uint32_t addr) {
    return bde->bus_to_local(dev->dev, addr);
}

// No conversion: never bus address 0, which is a real place in board RAM.
uint32_t sysconf_l2p_none(soc_cm_device_t *, void *) {
    return SOC_CM_NO_BUS_ADDRESS;
}

void *sysconf_p2l_none(soc_cm_device_t *, uint32_t) {
    return nullptr;
}

const char *sysconf_bus_label(uint32_t type) {
    switch (type & 0xf) {
        case 1:
            return "PCI";
        case 2:
            return "SPI";
        case 4:
            return "EB";
        case 6:
            return "ZIRU/EB";
        case 8:
            return "ICS";
        default:
            return nullptr;
    }
}

int sysconf_probe_report(int index) {
    const bde_dev_t *bdev = bde->device_get(index);
    uint16_t drv_dev = 0;
    uint8_t drv_rev = 0;
    soc_cm_get_id_driver(bdev->device, bdev->rev, &drv_dev, &drv_rev);
    uint32_t type = bde->device_type_get(index);
    const char *label = sysconf_bus_label(type);
    if (label == nullptr) {
        printk("Error : Unknow bus type 0x%x !!\n", type & 0xf);
        return -1;
    }
    printk("%s unit %d: Dev 0x%04x, Rev 0x%02x, Chip %s, Driver %s\n", label, index, bdev->device,
           bdev->rev, soc_cm_get_device_name(bdev->device, bdev->rev),
           soc_cm_get_device_name(drv_dev, drv_rev));
    if (bdev->base_address != 0 && sal_memory_check(bdev->base_address) != 0) {
        printk("sysconf_probe: unable to probe address 0x%x\n", bdev->base_address);
        return -1;
    }
    return 0;
}

void sysconf_unit_check(int unit) {
    if (!(unit >= 0 && unit < bde->device_count(BDE_COUNT_ALL))) {
        _sal_assert("unit >= 0 && unit < bde->num_devices(BDE_ALL_DEVICES)", __FILE__, __LINE__);
    }
}

}  // namespace

int sysconf_debug_vectors_get(soc_cm_init_vectors_t *vectors) {
    vectors->debug_out = sysconf_debug_out;
    vectors->debug_check = debugk_check;
    vectors->debug_dump = sysconf_debug_dump;
    return 0;
}

int sysconf_init() {
    soc_cm_init_vectors_t vectors;
    sysconf_debug_vectors_get(&vectors);
    return soc_cm_init(&vectors);
}

void sysconf_chip_override(int index, uint16_t *dev_id, uint8_t *rev_id) {
    char name[64];
    sal_snprintf(name, sizeof(name), "pci_override_dev.%d", index);
    const char *value = sal_config_get(name);
    if (value == nullptr) value = sal_config_get("pci_override_dev");
    if (value != nullptr) *dev_id = uint16_t(sal_ctoi(value, nullptr));
    sal_snprintf(name, sizeof(name), "pci_override_rev.%d", index);
    value = sal_config_get(name);
    if (value == nullptr) value = sal_config_get("pci_override_rev");
    if (value != nullptr) *rev_id = uint8_t(sal_ctoi(value, nullptr));
}

int sysconf_probe() {
    if (sysconf_probe_done) {
        printk("sysconf_probe: cannot probe more than once\n");
        return -1;
    }
    sysconf_probe_done = 1;
    if (sal_bde_create() != 0) return -1;
    for (int i = 0; i < bde->device_count(BDE_COUNT_ALL) && i < SOC_CM_MAX_DEVICES; ++i) {
        const bde_dev_t *bdev = bde->device_get(i);
        uint16_t dev_id = bdev->device;
        uint8_t rev_id = bdev->rev;
        sysconf_chip_override(i, &dev_id, &rev_id);
        if (soc_cm_device_supported(dev_id, rev_id) < 0) return 0;
        if (sysconf_probe_report(i) < 0) return 0;
        int cm_dev = soc_cm_device_create(dev_id, rev_id, nullptr);
        if (!(cm_dev >= 0)) _sal_assert("cm_dev >= 0", __FILE__, __LINE__);
        if (!(cm_dev == i)) _sal_assert("cm_dev == u", __FILE__, __LINE__);
    }
    return 0;
}

int sysconf_attach(int unit) {
    sysconf_unit_check(unit);
    soc_cm_dev_vectors_t v = {};
    bde->bus_features_get(&v.big_pio, &v.big_packet, &v.big_other);
    bool convert = bde->local_to_bus != nullptr && bde->bus_to_local != nullptr;
    v.config_var_get = sysconf_config_var_get;
    v.interrupt_connect = sysconf_interrupt_connect;
    v.interrupt_disconnect = sysconf_interrupt_disconnect;
    v.base_address = 0;
    v.read = sysconf_read;
    v.write = sysconf_write;
    v.pci_conf_read = sysconf_pci_conf_read;
    v.pci_conf_write = sysconf_pci_conf_write;
    v.salloc = convert ? sysconf_salloc : sysconf_salloc_refused;
    v.sfree = sysconf_sfree;
    v.sflush = bde->shared_flush != nullptr ? sysconf_sflush : sysconf_cache_none;
    v.sinval = bde->shared_invalidate != nullptr ? sysconf_sinval : sysconf_cache_none;
    v.l2p = convert ? sysconf_l2p : sysconf_l2p_none;
    v.p2l = convert ? sysconf_p2l : sysconf_p2l_none;
    if (soc_cm_device_init(unit, &v) < 0) {
        printk("sysconf_attach: dsw device init failed\n");
        return -1;
    }
    return 0;
}

int sysconf_detach(int unit) {
    sysconf_unit_check(unit);
    return soc_cm_device_destroy(unit);
}

void sysconf_reset_for_test() {
    sysconf_probe_done = 0;
}
