// The LED commands without a menu entry, reachable by name from the kernel shell.
#pragma once

#include "diag/core/diag.h"

diagResult diagLED_green(int argc, char **argv);
diagResult diagLED_amber(int argc, char **argv);
diagResult diagLED_blink(int argc, char **argv);
