// The port-type menus' handlers (declared with the menus in diag/core/menus.h), the handlers on
// no menu and the emission test's random state.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// The emission test's 16-bit random state; it carries over from one run to the next.
extern uint16_t EMI_Seed;

// The SFP module commands of other boards: on no menu, SKIPPED.
diagResult diagExtn_sinfo(int argc, char **argv);
diagResult diagExtn_sfp(int argc, char **argv);
diagResult diagExtn_sena(int argc, char **argv);
diagResult diagExtn_sdis(int argc, char **argv);
diagResult diagExtn_media(int argc, char **argv);
