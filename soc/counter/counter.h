// Counter collection of a unit: a 64-bit software counter for every counter register of every
// port, kept in the unit's control record (soc/drv/control.h), the consistency check of the
// chip's counter maps, the read and write operations, the collection passes and the collection
// thread "dswCNTR.<unit>" fed by the chip's statistics DMA or by register reads.
//
// Result codes: SOC_E_NONE; SOC_E_UNIT (-3) for a unit outside 0..soc_ndev-1 or not attached;
// SOC_E_PARAM (-4) for a port outside 0..53, without a counter map or a register id without a
// description; SOC_E_MEMORY (-2); SOC_E_FAIL (-11) for a chip outside the DOV3 class or a
// failed consistency check; SOC_E_DISABLED (-12) for a sync without collection; SOC_E_INTERNAL
// (-1) for a time-out; register access errors as the S-channel gives them.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"
#include "soc/chip.h"

// A counter map and its rows, as the chip description holds them: six maps per chip by counter
// type, the row at position k holding the register whose ctr_idx + index is k.
using counter_map_t = soc_cmap_t;
using counter_map_row_t = soc_ctr_ref_t;

// Counter types, the index of a chip's counter maps.
constexpr int SOC_CTR_TYPE_FE = 0;
constexpr int SOC_CTR_TYPE_GE = 1;
constexpr int SOC_CTR_TYPE_GFE = 2;
constexpr int SOC_CTR_TYPE_HG = 3;
constexpr int SOC_CTR_TYPE_XE = 4;
constexpr int SOC_CTR_TYPE_CPU = 5;
extern const char *const soc_ctr_type_names[SOC_MAX_NUM_COUNTER_TYPES];

// counter_flags: collect through statistics DMA.
constexpr uint32_t COUNTER_FLAG_DMA = 0x1;

// The store: attach sizes it, allocates and zeroes its four buffers (reused by a second attach)
// and gives each port its map; 0, -2, -3 or -11. Detach stops collection and frees the buffers;
// 0 or the stop's error (the buffers then stay).
int soc_counter_attach(int unit);
int soc_counter_detach(int unit);
// Checks the description's counter maps against the register descriptions (VERbose reports);
// prints "ERRORS found ..." when any row is out of place.
void _soc_counter_verify(int unit);

// The index of a counter in the unit's counter arrays (no check of the register).
int soc_counter_idx_get(int unit, soc_reg_t reg, int ar_idx, int port);
// A port's map, or NULL for a bad unit or port; set: -3 bad unit, -4 bad port or a type outside
// 0..5.
const counter_map_t *soc_port_cmap_get(int unit, int port);
int soc_port_cmap_set(int unit, int port, int ctype);
void _soc_counter_illegal(int unit, soc_reg_t reg);
// Hardware auto-zero of the front-panel ports' MAC counters; the first error.
int soc_counter_autoz(int unit, int enable);

// Reads of the software counters. The unit (-3) and the port and its map (-4) are checked
// first; a register without a description is -4; a disabled register reads 0; one that is not a
// counter is reported and reads 0.
int _soc_counter_get(int unit, int port, soc_reg_t reg, int ar_idx, int zero, uint64_t *val);
int soc_counter_get(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t *val);
int soc_counter_get32(int unit, int port, soc_reg_t reg, int ar_idx, uint32_t *val);
int soc_counter_get_zero(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t *val);
int soc_counter_get32_zero(int unit, int port, soc_reg_t reg, int ar_idx, uint32_t *val);
// Increase per second over the latest collection interval; 0 while stopped.
int soc_counter_get_rate(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t *rate);
int soc_counter_get32_rate(int unit, int port, soc_reg_t reg, int ar_idx, uint32_t *rate);

// Writes: the register and the software state together (value, previous value and DMA slot
// kept mod 2^width of the register, delta 0). A negative index of an array register writes every
// element. The by-port and by-register forms stop at the first error.
int _soc_counter_set(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t val);
int soc_counter_set(int unit, int port, soc_reg_t reg, int ar_idx, uint64_t val);
int soc_counter_set32(int unit, int port, soc_reg_t reg, int ar_idx, uint32_t val);
int soc_counter_set_by_port(int unit, pbmp_t pbmp, uint64_t val);
int soc_counter_set32_by_port(int unit, pbmp_t pbmp, uint32_t val);
int soc_counter_set_by_reg(int unit, soc_reg_t reg, int ar_idx, uint64_t val);
int soc_counter_set32_by_reg(int unit, soc_reg_t reg, int ar_idx, uint32_t val);

// One collection pass over the selected ports; discard 1 only takes the registers' values as
// the base. 0 or the first register-read error.
int soc_counter_collect32(int unit, int discard);
int soc_counter_collect64(int unit, int discard);
// Starts collection every `interval` microseconds over `pbmp` (interval 0 only stops); 0, -1 or a
// step's error. Sync: 0 after a good pass that began after the call, -12 stopped, -1 time-out.
// Stop: 0, or -1 when the thread did not end or the statistics DMA did not go idle.
int soc_counter_start(int unit, uint32_t flags, int interval, pbmp_t pbmp);
int soc_counter_sync(int unit);
int soc_counter_stop(int unit);
// The collection thread's body; its argument is the unit.
void soc_counter_thread(void *unit_vp);

// A function called after every collection pass, without locks; one per unit (units 0..17,
// else -3).
using soc_counter_extra_f = void (*)(int unit);
int soc_counter_extra_register(int unit, soc_counter_extra_f fn);

// The statistics DMA: programmed by the thread at its start, one pass (good: 0, failed: -1) under
// the counter lock, and its shutdown at stop (0, or -1 when it stays active).
int counter_stat_dma_setup(int unit);
int counter_stat_dma_pass(int unit, int timeout_usec);
int counter_stat_dma_shutdown(int unit, int timeout_usec);
