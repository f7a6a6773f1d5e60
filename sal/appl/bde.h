// The device enumerator: how many switch devices there are, what each one is, and how the driver
// reads and writes their registers, allocates their DMA memory and connects their interrupts.
// Register bases and bus addresses are target addresses, used only through the bus; DMA buffers
// are pointers into board RAM, whose bus address is their offset in it.
#pragma once

#include <cstdint>

// What the start-up hands the enumerator about the bus its device sits on.
struct bde_bus_t {
    uint32_t base_addr_start;  // register base of the first device
    int int_line;
    int be_pio;  // bus feature words, passed on as they are
    int be_packet;
    int be_other;
};

// A device's public record.
struct bde_dev_t {
    uint16_t device;
    uint8_t rev;
    uint32_t base_address;
};

// Device types: what reaches the device, and that it is a switch device.
constexpr uint32_t BDE_TYPE_PCI = 0x1;      // configuration space reachable
constexpr uint32_t BDE_TYPE_EXT_BUS = 0x4;  // on the external bus
constexpr uint32_t BDE_TYPE_LOCAL = 0x8;    // in the processor's address space
constexpr uint32_t BDE_TYPE_SWITCH = 0x10;
constexpr uint32_t BDE_TYPE_BUS_MASK = BDE_TYPE_PCI | BDE_TYPE_EXT_BUS | BDE_TYPE_LOCAL;

// Kinds counted by device_count.
constexpr int BDE_COUNT_ALL = 0;
constexpr int BDE_COUNT_SWITCH = 1;
constexpr int BDE_COUNT_OTHER = 2;

using bde_isr_t = void (*)(void *data);

struct bde_ops_t {
    const char *(*name)();
    int (*device_count)(int kind);
    const bde_dev_t *(*device_get)(int d);
    uint32_t (*device_type_get)(int d);
    uint32_t (*config_read)(int d, uint32_t offset);
    int (*config_write)(int d, uint32_t offset, uint32_t value);
    int (*bus_features_get)(int *be_pio, int *be_packet, int *be_other);
    uint32_t (*reg_read)(int d, uint32_t offset);
    int (*reg_write)(int d, uint32_t offset, uint32_t value);
    void *(*shared_alloc)(int d, unsigned int size, const char *desc);
    void (*shared_free)(int d, void *ptr);
    int (*shared_flush)(int d, void *addr, int length);
    int (*shared_invalidate)(int d, void *addr, int length);
    int (*int_connect)(int d, bde_isr_t isr, void *data);
    int (*int_disconnect)(int d);
    uint32_t (*local_to_bus)(int d, void *addr);
    void *(*bus_to_local)(int d, uint32_t addr);
};

// Through this the rest of the system reaches the enumerator; set by bde_create.
extern const bde_ops_t *bde;

// The board's creation of its enumerator (the start-up's bde_create, which sets `bde`), connected
// by the image; the chip shell's probe reaches it through sal_bde_create, -1 when none is.
extern int (*sal_bde_create_rtn)();
int sal_bde_create();

// Register base of the first registered device.
extern uint32_t dsw_bde_soc_cm_memory_base;

// Registers the switch chip in the processor's address space (only while no device is registered)
// and in every case stores the operation table; 0.
int vxbde_create(const bde_bus_t *bus, const bde_ops_t **ops);
// Registers a chip on the external bus at `base_addr`; the table is stored when `ops` is given. 0,
// or -1 when the device table is full.
int vxbde_eb_create(const bde_bus_t *bus, const bde_ops_t **ops, uint32_t base_addr);
