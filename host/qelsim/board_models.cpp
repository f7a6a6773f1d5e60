// The simulated board's device models, attached in the order their windows need.
#include "host/qelsim/board_models.h"

#include "host/board/cpld.h"
#include "host/board/flash.h"
#include "host/board/i2c.h"
#include "host/board/pld.h"
#include "host/board/soc.h"
#include "host/chip/chip.h"

namespace qelsim {

void attachBoardModels() {
    board::attachSoc();
    chip::attachToBoard();
    board::attachFlash();  // before the CPLD, whose window lies over the flash's last 256 bytes
    board::Cpld &cpld = board::attachCpld([] { board::attachSoc().watchdogPreReset(); });
    board::attachPld(cpld);  // behind the CPLD's JTAG and version registers
    chip::i2cController().connect(&board::attachI2cBus());
}

}  // namespace qelsim
