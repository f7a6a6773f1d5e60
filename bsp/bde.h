// Hooks of the switch driver's start that belong to this board.
#pragma once

// Creates the device enumerator for the switch chip at 0xA8000000 and sets `bde`; its result.
int bde_create();
