// The device models of the simulated board, as qelsim builds them (after board RAM and the
// settings): the SoC with its UARTs, the switch chip, the boot flash, the CPLD over the flash's
// last 256 bytes, and the I2C bus behind the chip's controller.
#pragma once

namespace qelsim {

void attachBoardModels();

}  // namespace qelsim
