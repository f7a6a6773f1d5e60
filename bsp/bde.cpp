// The switch driver's device enumerator on this board: its bus record.
#include "bsp/bde.h"

#include "sal/appl/bde.h"

int bde_create() {
    // The chip's registers in the uncached window, interrupt line 0; the bus feature words keep
    // register words in the CPU's order and packet data as a byte stream.
    const bde_bus_t bus = {
        .base_addr_start = 0xA8000000u,
        .int_line = 0,
        .be_pio = 0,
        .be_packet = 1,
        .be_other = 0,
    };
    return vxbde_create(&bus, &bde);
}
