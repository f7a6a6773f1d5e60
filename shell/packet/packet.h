// Packet buffer routines the transmit and dump commands share, and the packet record's dump.
#pragma once

#include <cstdint>

struct dsw_pkt_t;

// The big-endian value of the first `size` bytes (0 for size 0; a size other than 1, 2 or 3
// reads four bytes).
uint32_t packet_load(const uint8_t *buf, int size);
// The position of the first byte where a and b differ, or -1 when the len bytes are equal.
int packet_compare(const uint8_t *a, const uint8_t *b, int len);
// Prints the packet record through the chip core's print routine; with dump_data also its
// bytes, up to the base length.
void dsw_pkt_dump(int unit, const dsw_pkt_t *pkt, int dump_data);
