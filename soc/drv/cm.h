// The device manager: the switch chips this driver can handle, one record per chip found, and the
// access vectors through which every layer reaches its chip (CMIC registers, DMA memory, cache
// maintenance, address translation, interrupts, endian settings, configuration variables). It
// also holds the driver's print and debug output hooks. A device's number is its unit number.
#pragma once

#include <cstdarg>
#include <cstdint>

constexpr int SOC_CM_MAX_DEVICES = 18;
constexpr int SOC_CM_KNOWN_DEVICE_COUNT = 151;

// Device kind bits of a known device.
constexpr uint32_t SOC_CM_DEV_TYPE_SWITCH = 0x10;  // counted and attached as a unit
constexpr uint32_t SOC_CM_DEV_TYPE_ZIRU = 0x02;    // kinds this layer refuses
constexpr uint32_t SOC_CM_DEV_TYPE_ZIRU_EB = 0x20;

struct soc_cm_known_device_t {
    uint16_t dev_id;
    uint8_t rev_id;
    const char *name;
    uint16_t drv_dev_id;  // id of the chip description that drives the device; 0 = dev_id
    uint8_t drv_rev_id;
    uint32_t dev_type;
};

extern const soc_cm_known_device_t soc_cm_known_devices[SOC_CM_KNOWN_DEVICE_COUNT];

// The bus address of a buffer that has none: DMA to it is refused.
constexpr uint32_t SOC_CM_NO_BUS_ADDRESS = 0xffffffffu;

struct soc_cm_device_t;
using soc_cm_isr_t = void (*)(void *data);

// The access vectors of a device; every function gets the device record first.
struct soc_cm_dev_vectors_t {
    int init;  // the vectors are installed
    int big_pio;
    int big_packet;
    int big_other;
    char *(*config_var_get)(soc_cm_device_t *dev, const char *name);
    int (*interrupt_connect)(soc_cm_device_t *dev, soc_cm_isr_t handler, void *data);
    int (*interrupt_disconnect)(soc_cm_device_t *dev);
    uintptr_t base_address;  // CPU address of the CMIC window; 0 = through read and write
    uint32_t (*read)(soc_cm_device_t *dev, uint32_t offset);
    void (*write)(soc_cm_device_t *dev, uint32_t offset, uint32_t value);
    uint32_t (*pci_conf_read)(soc_cm_device_t *dev, uint32_t offset);
    void (*pci_conf_write)(soc_cm_device_t *dev, uint32_t offset, uint32_t value);
    void *(*salloc)(soc_cm_device_t *dev, int size, const char *desc);
    void (*sfree)(soc_cm_device_t *dev, void *addr);
    int (*sflush)(soc_cm_device_t *dev, void *addr, int length);
    int (*sinval)(soc_cm_device_t *dev, void *addr, int length);
    uint32_t (*l2p)(soc_cm_device_t *dev, void *addr);
    void *(*p2l)(soc_cm_device_t *dev, uint32_t addr);
};

struct soc_cm_device_t {
    int dev;  // the unit number
    const soc_cm_known_device_t *info;
    void *cookie;
    uint16_t dev_id;  // as given at creation
    uint8_t rev_id;
    soc_cm_dev_vectors_t vectors;
};

// The driver's output hooks, kept once for the whole driver.
struct soc_cm_init_vectors_t {
    int (*debug_out)(uint32_t flags, const char *format, va_list args);
    int (*debug_check)(uint32_t flags);
    int (*debug_dump)(soc_cm_device_t *dev);
};
using soc_cm_debug_vectors_t = soc_cm_init_vectors_t;

extern soc_cm_device_t soc_cm_device[SOC_CM_MAX_DEVICES];
extern int soc_cm_device_count;  // records created
extern int soc_all_ndev;         // kept equal to soc_cm_device_count
extern int soc_ndev;             // records of switch devices
extern int soc_cm_inited;

// Debug classes: bit n of a flags word names class n of soc_cm_debug_names.
extern const char *const soc_cm_debug_names[32];
constexpr uint32_t DK_CM_PCI = 0x1;
constexpr uint32_t DK_CM_SCHAN = 0x2;
constexpr uint32_t DK_CM_SOCMEM = 0x4;
constexpr uint32_t DK_CM_INTR = 0x40;
constexpr uint32_t DK_CM_DMA = 0x400;
constexpr uint32_t DK_CM_VERBOSE = 0x10000;
constexpr uint32_t DK_CM_MIIM = 0x20000;
constexpr uint32_t DK_CM_ERR = 0x200000;
constexpr uint32_t DK_CM_COUNTER = 0x400000;
constexpr uint32_t DK_CM_WARN = 0x8000000;
constexpr uint32_t DK_CM_REG = 0x20000000;
constexpr uint32_t DK_CM_MEM = 0x40000000;

int soc_cm_init(const soc_cm_init_vectors_t *vectors);
int soc_cm_device_supported(uint16_t dev_id, uint8_t rev_id);
const char *soc_cm_get_device_name(uint16_t dev_id, uint8_t rev_id);
int soc_cm_device_create(uint16_t dev_id, uint8_t rev_id, void *cookie);
// Both refuse a unit past the records created (SOC_E_UNIT): a probe that created nothing leaves
// no unit 0 to attach.
int soc_cm_device_init(int unit, const soc_cm_dev_vectors_t *vectors);
int soc_cm_device_destroy(int unit);
const char *soc_cm_get_name(int unit);
uint32_t soc_cm_get_dev_type(int unit);
int soc_cm_get_id(int unit, uint16_t *dev_id, uint8_t *rev_id);
int soc_cm_get_id_driver(uint16_t dev_id, uint8_t rev_id, uint16_t *drv_dev_id,
                         uint8_t *drv_rev_id);
int soc_cm_get_num_devices();
int soc_cm_interrupt_connect(int unit, soc_cm_isr_t handler, void *data);
int soc_cm_interrupt_disconnect(int unit);
void *soc_cm_salloc(int unit, int size, const char *desc);
int soc_cm_sfree(int unit, void *addr);
int soc_cm_sflush(int unit, void *addr, int length);
int soc_cm_sinval(int unit, void *addr, int length);
uint32_t soc_cm_l2p(int unit, void *addr);
void *soc_cm_p2l(int unit, uint32_t addr);
int soc_cm_get_endian(int unit, int *big_pio, int *big_packet, int *big_other);
char *soc_cm_config_var_get(int unit, const char *name);
uintptr_t soc_cm_get_base_address(int unit);
int soc_cm_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
int soc_cm_debug(uint32_t flags, const char *format, ...) __attribute__((format(printf, 2, 3)));
int soc_cm_debug_check(uint32_t flags);
int soc_cm_dump(int unit);
void soc_cm_display_known_devices();

// A unit's CMIC register at a byte offset: directly at the device's base address (offset rounded
// down to a word) or through its read and write vectors. Callable at interrupt level.
uint32_t soc_cmic_read(int unit, uint32_t offset);
void soc_cmic_write(int unit, uint32_t offset, uint32_t value);

// Back to the state before soc_cm_init: no hooks, no devices. For tests.
void soc_cm_reset_for_test();
