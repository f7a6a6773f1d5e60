// The statistics module: collection set-up, the statistic kinds of a port read as sums of its
// 64-bit software counters, and the trigger selections of the custom debug counters.
#pragma once

#include <cstdint>

#include "dsw/control.h"
#include "soc/chip.h"

// The statistic kinds 0..103 (see the getters' table for their counters).
using dsw_stat_val_t = int;
constexpr int DSW_STAT_KIND_COUNT = 104;
// The first custom kinds: receive debug counters 0..8, then transmit debug counters 0..14.
constexpr int DSW_STAT_CUSTOM_RX0 = 80;
constexpr int DSW_STAT_CUSTOM_TX0 = 89;

// The statistic kinds' names ("snmpIfInOctets" ...), by kind.
extern const char *const dsw_stat_names[104];

// The oversize threshold of each unit's MAC counters, bytes.
extern int _dsw_stat_ovr_threshold[DSW_MAX_UNITS];

// The getters per port family: store the sum of the kind's counters for the port and return 0,
// or -4 for a kind outside 0..103 (value untouched) or a counter read's error. The gigabit
// getter reads the pipeline, debug and queue terms only when include is non-zero.
int _dsw_stat_ge_get(int unit, int port, dsw_stat_val_t kind, uint64_t *value, int include);
int _dsw_stat_hg_get(int unit, int port, dsw_stat_val_t kind, uint64_t *value);
int _dsw_stat_xe_get(int unit, int port, dsw_stat_val_t kind, uint64_t *value);

// A debug counter's row: its kind, counter register and trigger-select register.
struct dsw_dbg_cntr_t {
    int kind;
    soc_reg_t reg;
    soc_reg_t select;
};
extern const dsw_dbg_cntr_t dsw_dbg_cntr_rx[9];
extern const dsw_dbg_cntr_t dsw_dbg_cntr_tx[15];

// The selections of the debug counters the standard kinds read, programmed at initialisation;
// the set operation accepts only these values for those kinds.
struct dsw_stat_reserved_t {
    int kind;
    uint32_t flags;
};
extern const dsw_stat_reserved_t dsw_stat_reserved[9];

// Trigger directions of the custom counters.
constexpr int DSW_STAT_CUSTOM_DIR_TX = 1;
constexpr int DSW_STAT_CUSTOM_DIR_RX = 2;
// The select-register bit of a trigger in a direction; 0, -16 (not on this chip), -4 or -7.
int _dsw_stat_custom_to_bit(int unit, int direction, int trigger, int *bit);
int _dsw_stat_custom_change(int unit, int port, int kind, int trigger, int add);
