// The packet decoder: the bytes of one packet as one printed text, a line per protocol layer
// (Ethernet, IP, ARP, TCP, ICMP and its codes), starting at the layer the caller names.
#pragma once

#include <cstdint>

// Start layers: 1 and 5 Ethernet, 2 IP, 3 TCP, 4 ARP.
using d_packet_kind = int;

constexpr int D_PACKET_BUFSZ = 4096;  // the work buffer of d_packet_format

struct d_layer_t;

// A key range of a layer (inclusive) with its text and the layer that follows, if any.
struct d_row_t {
    uint32_t low;
    uint32_t high;
    const d_layer_t *next;
    const char *text;
};

// The text being built: the write position and the end of the room (the last byte is kept for
// the terminating NUL; a longer text is cut there).
struct d_text_t {
    char *pos;
    char *end;
};

// One layer's operations and rows. `bytes` is the layer's start and `len` what remains of the
// packet from there (0 or below when the packet has ended); no operation reads past it.
struct d_layer_t {
    const char *name;
    void (*decode)(const char *prefix, d_text_t *out, const uint8_t *bytes, int len,
                   const d_row_t *row);
    // -1 below the row, 1 above it, 0 within; an absent key never matches.
    int (*compare)(const d_row_t *row, const uint8_t *bytes, int len);
    int (*header_length)(const d_row_t *row, const uint8_t *bytes, int len);
    const d_row_t *rows;
    int row_count;
};

extern const d_layer_t d_layer_ether, d_layer_ip, d_layer_arp, d_layer_tcp, d_layer_icmp;

// Decodes the packet and prints the prefix and its layer lines with one "%s\n": 0, or -1 (nothing
// printed) for an invalid kind or when no work buffer is available.
int d_packet_format(const char *prefix, d_packet_kind kind, const uint8_t *data, int length);
// Appends the layer lines at out, which has room for `room` bytes including the NUL: 0, or -1
// with "****** Invalid type ******" for an invalid kind.
int d_packet_vformat(const char *prefix, char *out, d_packet_kind kind, const uint8_t *data,
                     int length, int room = D_PACKET_BUFSZ);

void d_ether_decode(const char *prefix, d_text_t *out, const uint8_t *bytes, int len,
                    const d_row_t *row);
void d_ip_decode(const char *prefix, d_text_t *out, const uint8_t *bytes, int len,
                 const d_row_t *row);
void d_arp_decode(const char *prefix, d_text_t *out, const uint8_t *bytes, int len,
                  const d_row_t *row);
void d_tcp_decode(const char *prefix, d_text_t *out, const uint8_t *bytes, int len,
                  const d_row_t *row);
void d_icmp_decode(const char *prefix, d_text_t *out, const uint8_t *bytes, int len,
                   const d_row_t *row);
void d_icmp_code_decode(const char *prefix, d_text_t *out, const uint8_t *bytes, int len,
                        const d_row_t *row);
