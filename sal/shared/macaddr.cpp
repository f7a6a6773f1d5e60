#include "sal/shared/macaddr.h"

#include <cstdio>

#include "sal/shared/parse.h"

int parse_macaddr(const char *text, uint8_t mac[6]) {
    return shr_parse_mac(text, mac) == SHR_PARSE_OK ? 0 : -1;
}

void format_macaddr(char *buf, const uint8_t mac[6]) {
    std::snprintf(buf, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
}
