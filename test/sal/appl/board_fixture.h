// Board set-up for the abstraction-layer tests that reach hardware: board RAM (cleared once per
// program) and the switch chip's devices on the bus.
#pragma once

#include "host/board/board.h"
#include "host/chip/chip.h"

namespace saltest {

inline void boardUp() {
    static const bool up = [] {
        board::ramInit(true);
        chip::attachToBoard();
        return true;
    }();
    (void)up;
}

}  // namespace saltest
