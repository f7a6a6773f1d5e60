// Module headers in front of a packet: the VaDur and VaDur2 headers and the PBSMH header, read and
// printed by field id.
#pragma once

#include <cstdint>

uint32_t soc_vadur_field_get(int unit, const void *hdr, int field);
void soc_vadur_dump(int unit, const char *prefix, const void *hdr);
void soc_vadur2_dump(int unit, const char *prefix, const void *hdr);
uint32_t soc_pbsmh_field_get(int unit, const void *hdr, int field);
void soc_pbsmh_dump(int unit, const char *prefix, const void *hdr);
