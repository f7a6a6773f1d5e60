// Boot-line parsing and formatting.
#include "host/os/bootlib.h"
