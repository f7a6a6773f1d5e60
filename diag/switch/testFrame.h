// The diagnostic layer's test frame: built in a transmit slot of the packet engine, judged field
// by field against a received slot, printed for the operator; and the fill-and-compare test of
// the engine's buffers.
#pragma once

#include <cstdint>

// Builds the frame of payload length `len` from the pattern in the slot; 0, or -1 when it does
// not fit the slot or the pattern is empty (nothing written then).
int diag_packet_init(int unit, int slot, int len, const uint8_t *pattern, int plen);
// 0 when the received slot's frame matches the sent one, -1 otherwise (each difference printed).
int diag_packet_check(int unit, int rxSlot, int txSlot);
// 1 when equal, 0 when not (the difference printed).
int diag_packet_check_mac(int unit, int rxSlot, int txSlot);
int diag_packet_check_id(int unit, int rxSlot, int txSlot);
int diag_packet_check_data(int unit, int rxSlot, int txSlot);
// Prints the received slot's frame, up to `rows` rows of 16 bytes (negative: 256); stores its
// length when `len` is given. 0.
int diag_packet_show(int unit, int rxSlot, int *len, int rows);
// Prints the transmit slot's frame, then the received one; a negative slot is skipped. 0.
int diagDSW_packet_dump(int unit, int rxSlot, int txSlot);
void diag_packet_print(const char *title, const uint8_t *frame, int len, int rows);
// The packet number of the received slot's frame into *out; 0, or -1 with a message when the
// frame is too short or the number is not below `bound`.
int diag_packet_id_get(int unit, int bound, int rxSlot, int *out);
// `count` pattern bytes into `dst` from position `start`, wrapping.
void diag_pattern_fill(uint8_t *dst, int count, const uint8_t *pattern, int plen, int start);
