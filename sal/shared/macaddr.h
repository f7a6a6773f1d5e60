// MAC addresses as text: "xx:xx:xx:xx:xx:xx".
#pragma once

#include <cstdint>

// Six groups of one or two hexadecimal digits separated by colons, nothing after the sixth:
// 0 with the address stored, or -1 (the address left as it was).
int parse_macaddr(const char *text, uint8_t mac[6]);

// Six two-digit lower-case groups separated by colons: 17 characters and the terminator.
void format_macaddr(char *buf, const uint8_t mac[6]);
