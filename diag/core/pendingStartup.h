// Services of the console task's start-up that are not built yet: the system log and the
// network-start message of the system task, the power-on self-test bracket, the reset cause.
#pragma once

#include "diag/core/post.h"    // diagPOSTInit, diagPOSTDone
#include "diag/core/syslog.h"  // syslog, sys_ip_init

// The text of the last reset cause.
const char *getLastResetCauseText();
