// Start-up of the image.
#include "bsp/usrConfig.h"

int sysStartType;
