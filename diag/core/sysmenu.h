// Routines of the System menu shared with other parts of the console: the clock, the BCD table of
// a real-time clock device, and the reset after (or without) the diagnostics.
#pragma once

#include <array>
#include <cstdint>

// Bytes 0-99: the BCD code of 0-99; the 256 bytes from byte 100: the value of a BCD byte (0 for a
// byte that is not valid BCD).
extern const std::array<uint8_t, 356> dec2hex;

// Time of day: year within the century, month 1-12, day of month, hour, minute, second, weekday
// 1 (Sunday) to 7. This board has no real-time clock device: the OS calendar time, as UTC.
void getClock(uint32_t *year, uint32_t *month, uint32_t *day, uint32_t *hour, uint32_t *minute,
              uint32_t *second, uint32_t *weekday);
// Without a real-time clock device the OS clock stays as it is: "Need Set-Time".
void setClock(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
              uint32_t second, uint32_t weekday);

// Sets (flag) or clears the reset-after-diagnostics bit, says so, waits two seconds and resets the
// board through the CPLD.
void diagReset(int flag);
