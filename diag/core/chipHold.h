// A unit's chip set aside while the chip shell has it detached: the board's own tasks that reach
// the chip on their own (the monitor's sensor reads over the chip's I2C bus and its port watch)
// leave it alone until it is attached again.
#pragma once

// Holds (or releases) the unit's chip: a hold waits until a use in progress has ended.
void diagChipHold(int unit, bool held);
// Begins a use of the unit's chip: false (nothing taken) while it is held. A true answer must be
// ended with diagChipUseEnd, which lets a waiting hold go on.
bool diagChipUseBegin(int unit);
void diagChipUseEnd(int unit);
// Whether the unit's chip is held, without waiting: for a use in the task that holds and
// releases it (the console task's timers), which a hold can never land in the middle of.
bool diagChipHeld(int unit);
