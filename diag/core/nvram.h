// The NVRAM EEPROM record shared with the switch operating system (configuration block choice,
// build dates, flags, trace mask), the next boot image, and the last reset cause.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

constexpr uint32_t NVRAM_RECORD_SIZE = 76;
constexpr uint32_t NVRAM_CONFIG = 2;  // configuration block choice: 'f', 'a' or 'b'

void diagNVRAM_init();
uint8_t nvramGetConfig();  // 0 when the read fails
int nvramSetConfig(uint8_t choice);
int nvramGetImage(uint8_t *image);
int nvramSetImage(uint8_t image);
void nvramGetReset();
// The text of the last reset cause, from the CPLD's reset-cause byte captured at start.
const char *getLastResetCauseText();

diagResult diagNVRAM_dump(int argc, char **argv);
diagResult diagNVRAM_image(int argc, char **argv);
diagResult diagNVRAM_config(int argc, char **argv);
