// Port controls beyond the public ones: the PORT_TAB configuration types and the XAUI
// error-symbol monitor of control types 5 and 6.
#pragma once

#include <cstdint>

// PORT_TAB configuration types 0 to 17 (type 1 inverted, type 15 the VaDur trunk); -1 for any
// other type, -16 for a field this chip's PORT_TAB lacks.
constexpr int DSW_PORT_CONFIG_NNI_PORT = 14;
int _dsw_esw_port_config_set(int unit, int port, int type, int value);
int _dsw_esw_port_config_get(int unit, int port, int type, int *value);

// -16 for a port that is neither VaDur nor 10-gigabit.
int _dsw_esw_port_err_sym_detect_set(int unit, int port, int enable);
int _dsw_esw_port_err_sym_detect_get(int unit, int port, int *status);
int _dsw_esw_port_err_sym_count_get(int unit, int port, uint32_t *count);
