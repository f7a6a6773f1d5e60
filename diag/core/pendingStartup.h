// Services of the console task's start-up that are not built yet: the system log and the
// network-start message of the system task, the power-on self-test bracket, the reset cause.
#pragma once

// Logs an event in the system log (time prefix, at most 132 characters of text).
void syslog(const char *text);
// Sends the network-start message to the system task; 0.
int sys_ip_init();
// Start of the power-on self-test: POST code 0xFF and the banner of the run.
void diagPOSTInit();
// End of the start-up POST: judges the basic POST, runs the full or extended one when asked.
void diagPOSTDone();
// The text of the last reset cause.
const char *getLastResetCauseText();
