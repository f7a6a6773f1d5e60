// Entry points of the application tasks that the start-up spawns.
#pragma once

void qel_pairlink(void *arg);
void qel_snmpaction(void *arg);
void qel_sys(void *arg);
void qel_shell(void *arg);
void wdog_crash(void *arg);
