// Start-up services of the console task that are not built yet.
#include "diag/core/pendingStartup.h"
