// The board parts that the agent and the image transfer use: the flash first (the CPLD window lies
// over the flash window's end), then the VPD behind the board's I2C path with unit 0 attached.
#pragma once

#include "diag/board/flash.h"
#include "test/diag/board/i2c/board_fixture.h"
#include "test/support/flash_board.h"

namespace snmptest {

inline bool boardUp() {
    if (qeltest::flashBoardChip() == nullptr) return false;
    chip::i2cController().connect(&i2ctest::boardUp());
    if (soctest::attachModel() != 0 || diagCPLD_init() != 1) return false;
    diagI2CDevice[0].addr = 0xA2;
    diagI2CDevice[1].addr = 0xB2;
    diagI2C_init();
    return diagFlash_init() == 1;
}

}  // namespace snmptest
