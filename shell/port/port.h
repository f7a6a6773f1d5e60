// The port commands' record handling that the PORT display and set forms and the status table
// are built from (shell/port/port.cpp).
#pragma once

#include <cstdint>

#include "dsw/types.h"
#include "shell/parse.h"

// The 21 PORT keys with their results in info; every key keeps its value when not given.
void port_parse_setup(int unit, parse_table_t *pt, dsw_port_info_t *info);
// The attribute bits of the keys that stood bare (display) and that were given a value (set).
void port_parse_mask_get(parse_table_t *pt, uint32_t *display_mask, uint32_t *set_mask);
// Merges the attributes of flags from src into dst, turning speed, duplex and pause into the
// advertisement of a negotiating port: 0, or -1 for a pause the port cannot advertise.
int port_parse_port_info_set(uint32_t flags, dsw_port_info_t *src, dsw_port_info_t *dst);
// Shows the ports of pbm in group, ascending: 0, or -1 when a port cannot be read.
int _port_disp_iter(int unit, dsw_port_info_t *info, pbmp_t pbm, pbmp_t group, uint32_t mask);
void disp_port_info(const char *port_name, dsw_port_info_t *info, int stacking, uint32_t mask);
// The status table's two header lines and one row.
void brief_port_info_header(int unit);
int brief_port_info(const char *port_name, dsw_port_info_t *info, uint32_t mask);
