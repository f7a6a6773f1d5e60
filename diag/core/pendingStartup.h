// Services of the console task's start-up that are not built yet: the system log and the
// network-start message of the system task, the power-on self-test bracket, the reset cause.
#pragma once

#include "diag/core/syslog.h"  // syslog, sys_ip_init

// The text of the last reset cause.
const char *getLastResetCauseText();

// Start of the power-on self-test: POST code 0xFF and the banner of the run.
void diagPOSTInit();
// End of the start-up POST: judges the basic POST, runs the full or extended one when asked.
void diagPOSTDone();
