// The memory probe over the board's bus: an address is tested before the access is made, so a
// probe of nothing never reaches the bus's fault path.
#include "host/os/kernel/vxlib.h"

#include <cstdint>
#include <cstring>

#include "host/board/bus.h"

STATUS vxMemProbe(char *adrs, int mode, int length, char *pVal) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(adrs);
    if ((mode != VX_READ && mode != VX_WRITE) || pVal == nullptr || !hw_probe(addr, length))
        return ERROR;
    if (mode == VX_READ) {
        if (length == 1) *reinterpret_cast<uint8_t *>(pVal) = hw_read8(addr);
        if (length == 2) {
            const uint16_t v = hw_read16(addr);
            std::memcpy(pVal, &v, 2);
        }
        if (length == 4) {
            const uint32_t v = hw_read32(addr);
            std::memcpy(pVal, &v, 4);
        }
        return OK;
    }
    if (length == 1) hw_write8(addr, *reinterpret_cast<uint8_t *>(pVal));
    if (length == 2) {
        uint16_t v;
        std::memcpy(&v, pVal, 2);
        hw_write16(addr, v);
    }
    if (length == 4) {
        uint32_t v;
        std::memcpy(&v, pVal, 4);
        hw_write32(addr, v);
    }
    return OK;
}
