// MAC selection of a unit's ports.
#pragma once

// The speed in Mb/s at which the port's MAC is set; 0 or an error code.
int soc_mac_speed_get(int unit, int port, int *speed);
