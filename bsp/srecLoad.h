// Motorola S-record loader: the data of every S1/S2/S3 record is placed at its address taken as
// an offset into a memory buffer.
#pragma once

#include <cstdint>

#include "host/os/clib.h"

constexpr int SREC_OK = 0;
constexpr int SREC_FORMAT = -1;
constexpr int SREC_CHECKSUM = -2;
constexpr int SREC_COUNT = -3;
constexpr int SREC_TRUNCATED = -4;
constexpr int SREC_RANGE = -5;

// Zero-fills the buffer, then loads the file; returns the number of data bytes loaded or one of
// the negative codes above (the first bad record ends the load).
int srecLoad(vx::FILE *fp, char *buf, int bufLen, uint32_t *entry);
const char *srecErrmsg(int code);
