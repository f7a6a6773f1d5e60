// The 10-Gigabit cores of XAUI and VaDur ports.
#pragma once

// Resets and configures the port's 10-Gigabit core for the speed in Mb/s; 0 or an error code.
int soc_fusioncore_reset(int unit, int port, int speed);
