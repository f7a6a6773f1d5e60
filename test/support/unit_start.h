// Unit 0 of the chip layer over the chip model, without a test framework: for the unit fixtures
// (test/soc/drv/unit_fixture.h, test/dsw/rx_fixture.h) and the fuzz targets. The device manager
// with the caller's output hooks and device 0 (a DIR56218 unless another part is asked for), the
// attach through the start-up's vectors, and unit 0 made ready for packet receive.
#pragma once

#include <cstdint>

#include "bsp/usrConfig.h"
#include "dsw/control.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/appl/bde.h"
#include "sal/appl/io.h"
#include "sal/core/dpc.h"
#include "shell/system/sysconf.h"
#include "soc/drv/attach.h"
#include "soc/drv/cm.h"
#include "soc/drv/init.h"
#include "soc/reg.h"
#include "test/support/switch_start.h"

namespace unitstart {

// The device manager with these hooks and device 0, on a board and console already up.
inline void deviceCreate(const soc_cm_init_vectors_t &hooks) {
    soc_cm_init(&hooks);
    bde_create();
    soc_cm_device_create(0xb218, 1, nullptr);
}

// The device manager and device 0, once per program; the hooks of the first call stay.
inline void managerUp(const soc_cm_init_vectors_t &hooks) {
    static const bool up = [&hooks] {
        board::ramInit(true);
        chip::attachToBoard();
        sal_console_init();
        sal_dpc_init();
        deviceCreate(hooks);
        return true;
    }();
    (void)up;
}

// Detaches unit 0 when it is attached and frees its vectors for another initialisation.
inline void unitDown() {
    if (soc_cm_device[0].vectors.interrupt_connect != nullptr) soc_cm_device_destroy(0);
}

// Attaches unit 0 through the start-up's vectors over the chip model (0, or -1 when the attach
// failed); the fitted part's device id may be another of the family.
inline int attachModel(uint16_t dev_id = 0xb218) {
    unitDown();
    soc_cm_device[0].dev_id = dev_id;
    return sysconf_attach(0);
}

// Unit 0 ready for packet receive over a fresh chip model: attached and initialised, the VLANs of
// the receive frames open (1 with every port, and 5 and 4095), the switch API's unit 0 attached,
// and a frame's receive class its priority (CPU_COS_SEL as the queue layer leaves it with eight
// queues). Null, or the name of the step that failed.
inline const char *receiveUnitUp() {
    chip::switchChip().reset();
    board::resetPorts();
    if (attachModel() != 0) return "attach";
    if (soc_reset_init(0) != 0) return "soc_reset_init";
    switchstart::openVlan1();
    for (uint32_t vid : {5u, 4095u}) switchstart::openVlan(vid);
    if (dsw_attach(0, nullptr, nullptr, 0) != 0) return "dsw_attach";
    if (soc_reg32_write(0, soc_reg_addr(0, CPU_COS_SELr, REG_ANY_PORT, 0), 0xfac688) != 0)
        return "CPU_COS_SEL";
    return nullptr;
}

}  // namespace unitstart
