// MAC addresses as text: "xx:xx:xx:xx:xx:xx", or "0x" and the address as one hexadecimal number.
#pragma once

#include <cstdint>

// Either form, 0 with the address stored, or -1 with the address left as it was:
// - six groups of one or two hexadecimal digits separated by colons, nothing after the sixth;
// - a text without a colon: "0x" or "0X" and 1 to 12 hexadecimal digits, read from the right two
//   digits a byte into the last byte first; missing high bytes are 0 ("0x1" is 00:00:00:00:00:01).
int parse_macaddr(const char *text, uint8_t mac[6]);

// Six two-digit lower-case groups separated by colons: 17 characters and the terminator.
void format_macaddr(char *buf, const uint8_t mac[6]);
