// The "File Download Utils" menu commands over the board support's XMODEM download buffer.
#pragma once

#include "diag/core/diag.h"

diagResult diagXmodem_file(int argc, char **argv);
diagResult diagXmodem_alloc(int argc, char **argv);
diagResult diagXmodem_free(int argc, char **argv);
diagResult diagXmodem_dump(int argc, char **argv);
diagResult diagXmodem_xpga(int argc, char **argv);
