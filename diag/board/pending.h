// Board device access not built yet that the console framework already calls.
#pragma once

#include <cstdint>

// Device-level read of `count` bytes at `offset` of the I2C device named by its short name or
// address text; with a null buffer the bytes are printed. 1 on success, 0 on failure.
int diagI2Cread(const char *device, uint32_t offset, uint32_t count, uint8_t *buffer);
