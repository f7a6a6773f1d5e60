// Port counters and error checks of the switch-chip diagnostic layer: one counter register by its
// index, the switch API's statistics of a port, the byte and frame totals, the error and
// miscellaneous counters of the port's class, the error check, the frame counts of a link's two
// ends, the statistics clear and the 10G MAC's remote loopback. They read the driver's software
// copies of the counters, never the counter registers. Lines go through the layer's message hook.
// A counter the chip's description lacks is passed over without a line; a failed read of one it
// has shows "<NAME> Error".
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "soc/chip.h"

// The switch API's 104 statistic kinds by number, and the name of one (null outside 0..103).
extern const char *const (&diagDSWStatNames)[104];
const char *diagDSW_stat_name(int kind);

// Counter lists by port class, each ended by INVALIDr.
extern const soc_reg_t diagDSW_hg_errors[];
extern const soc_reg_t diagDSW_ge_errors[];
extern const soc_reg_t diagDSW_xe_errors[];
extern const soc_reg_t diagDSW_hg_error_check[];
extern const soc_reg_t diagDSW_ge_error_check[];
extern const soc_reg_t diagDSW_xe_error_check[];

// "<label> ?(<index>) = 0x<high><low>" of one counter register: DONE, also when the read fails
// (no line then); FAILED after "Specified index is not a counter." for an index outside the
// register list, a register the chip lacks or one that is not a counter.
diagResult diagDSW_port_counter(int unit, int port, const char *label, int reg);
// The title line (when given), then statistic kinds 0 to 52 (the bare name of a kind the API does
// not answer); DONE.
diagResult diagDSW_port_stats(int unit, int port, const char *title);
// The title line, then those of kinds 0 to 15 that the API answers; DONE.
diagResult diagDSW_port_ifstat(int unit, int port, const char *title);
// Received and sent byte (frame) totals of the port's class, the CPU port's as 0. With either
// location given, the low words are stored there and nothing is shown; else one line
// "<label> RX=0x... TX=0x...". PASSED.
diagResult diagDSW_port_octets(int unit, int port, const char *label, uint32_t *rx, uint32_t *tx);
diagResult diagDSW_port_frames(int unit, int port, const char *label, uint32_t *rx, uint32_t *tx);
// dsw_stat_clear of the port (the CPU port: the CPU totals): PASSED, FAILED on its error.
diagResult diagDSW_port_stats_clear(int unit, int port);
// The title lines (when given), then the class's error and miscellaneous counters: DONE; FAILED
// for a port without class (the CPU port), after the title.
diagResult diagDSW_port_errors(int unit, int port, const char *title);
// PASSED when the low words of every error counter of the class are 0; each other one shown as
// "<label> <NAME>    = 0x..." and FAILED. FAILED for a port without class.
diagResult diagDSW_error_check(int unit, int port, const char *label);
// The first port's received (receive nonzero) or sent frames and the second port's sent or
// received frames, as high and low words. PASSED.
diagResult diagDSW_pair_stats(int unit1, int port1, int unit2, int port2, uint8_t receive,
                              uint32_t *high1, uint32_t *low1, uint32_t *high2, uint32_t *low2);
// Remote loopback of a 10G MAC (RMTLOOP of MAC_CTRL) set and read back in six reported steps;
// nothing is written after a failed read. PASSED or FAILED.
diagResult diagDSW_xmac_rem_lb(int unit, int port, uint8_t enable);
