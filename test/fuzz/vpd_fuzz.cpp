// The VPD sections as the management module and the factory leave them (manufacturing, switch,
// management module): chassis type and bay from the bay index and record, and the update of the
// switch's own data with its code-level records. The input is the three 1,024-byte sections.
#include <algorithm>
#include <cstring>

#include "diag/board/cpld.h"
#include "diag/board/flash.h"
#include "diag/board/vpd.h"
#include "host/board/board.h"
#include "host/board/cpld.h"
#include "test/fuzz/fuzz.h"
#include "test/support/flash_board.h"

namespace {

bool boardUp() {
    static bool up = [] {
        auto *c = new board::Cpld(4, board::ResetCause::none);
        c->setResetHandler([](board::ResetCause, bool) {});
        board::mapDevice(board::Cpld::kBase, board::Cpld::kWindow, c, "cpld-vpd-fuzz");
        qeltest::flashBoardFactory();
        return diagCPLD_init() == 1 && diagFlash_init() == 1;
    }();
    return up;
}

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    static qeltest::FlashBoardOnBus onBus;  // the flash chip on the bus for good
    qelfuzz::ScopedQuiet quiet;
    if (!boardUp()) return 0;
    uint8_t *sections[] = {ZUBE_I2C_VPD_ManufacturingData, ZUBE_I2C_VPD_ControllerData,
                           ZUBE_I2C_VPD_SystemManagementData};
    for (uint8_t *s : sections) {
        size_t n = std::min<size_t>(size, VPD_SECTION_SIZE);
        std::memset(s, 0xFF, VPD_SECTION_SIZE);
        std::memcpy(s, data, n);
        data += n;
        size -= n;
    }
    Tarnix_I2C_VPD_Chassis_Bay();
    Tarnix_I2C_VPD_Update();
    uint8_t section[VPD_SECTION_SIZE];
    std::memcpy(section, ZUBE_I2C_VPD_ControllerData, sizeof section);
    for (int kind = -1; kind <= 6; ++kind) GetCodeLevel(section, kind);
    return 0;
}
