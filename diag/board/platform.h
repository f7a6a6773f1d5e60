// The board platform layer: the hooks the generic start-up calls for this module.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Board platform hook early in the console start-up; PASSED (2).
int diagPlatformEarly();
// Board set-up at the start of the switch start-up; PASSED (2).
int diagPlatformInit();
struct diagPortRec;
// The per-port board set-up of the port initialisation: with reset, an External port's PHY gets
// its three shadow-register settings. 2 when they were written, else 0.
int diagPlatformPort(diagPortRec *p, uint8_t reset);
// The default VPD image of the VPD initialisation command: a new board's three sections.
constexpr int VPD_INIT_IMAGE_SIZE = 3072;
const uint8_t *vpdInitImage();
// The VPD EEPROM's and the board logic's I2C addresses from the module's slot.
void diagPlatformVPDAddr();
// The hooks before the driver start, after the port initialisation and at the end of the switch
// start-up: nothing to do on this board; 0 (DONE).
int diagPlatformPostEarly();
int diagPlatformPostLate();
int diagPlatformFinal();
// The temperature sensors' configuration and limits, one step each; the combined result.
int diagPlatformDeviceInit();
// Configures one sensor: the configuration byte, hysteresis and overtemperature limit (each only
// when non-zero); 1 when every write made succeeded.
int diagTempConf(const char *name, uint8_t config, int hyst, int os);
// Adapts the board port map to the chassis type and bay.
void ZQS_port_map();
// The CPLD upgrade decision at start-up; 1 when a new program was played, else 0.
int xpgaUpdate();
// Text of the last reading of temperature sensor 0 to 3 ("tp1" to "tp4"), in that sensor's own
// buffer.
char *diagTemperature(int index);

// The LED mode last set (1 off, 2 on, 3 green, 4 amber, 5 blink, 6 reset); initially 6.
extern uint32_t diagLEDcolor;
// Sets the LEDs of the live External ports to the mode: link scanning off while they are forced,
// back on for mode 6 (or when it could not be stopped). The combined step result.
int diagPlatformLED(int mode);

// The board's traffic chains.
struct diagChain;
extern diagChain testChain, snakeChain, extnChain, srdsChain, mgmtChain, pextnChain, psnakeChain,
    emiChain, memiChain;
// The traffic test of memiChain, reachable by name from the kernel shell.
diagResult diagTraffic_memi(int argc, char **argv);
