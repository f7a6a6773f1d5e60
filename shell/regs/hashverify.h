// The verifiers of the hashed L2 and L3 entry tables: each valid entry sits in the bucket its key
// selects, the bucket side tables of valid, hit (and static) bits agree with it, and no bucket
// holds two entries with one key. They print nothing and take no lock.
//
// Results: 0 sound (or an invalid entry); SOC_E_FAIL an inconsistency; SOC_E_UNAVAIL on a chip
// without the tables (the L2 entry table with VALID_BIT, HIT_BIT and STATIC_BIT and its side
// tables L2X_VALID, L2X_HIT, L2X_STATIC; the L3X table with L3X_VALID and L3X_HIT), before any
// table is touched; else the error of a failed read. The entry verifiers read the entry into
// `entry` (SOC_MAX_MEM_WORDS words) also when they then find a fault.
#pragma once

#include <cstdint>

#include "shell/shell.h"

// L2: buckets of 8 entries; the side tables' row b holds bucket b's bits, bit s for slot s.
int diag_l2x_check_hash(int unit, int hash_select, int bucket, uint32_t *entry);
int diag_l2x_entry_verify(int unit, int hash_select, int index, uint32_t *entry);
// The range first..last, clamped to the table's first and current last index.
int diag_l2x_verify(int unit, int hash_select, int first, int last);

// L3: buckets of 8 entries (16 on the chips of family flag 0x200000). `src_ip_cfg` set: the hash
// key leaves the source address out; with it, `ipmc_enable` and an entry's IPMC set, the entry's
// source address must be 0. Validity is the entry's L3_VALID.
int diag_l3x_check_hash(int unit, int hash_select, int src_ip_cfg, int bucket, uint32_t *entry);
int diag_l3x_entry_verify(int unit, int hash_select, int ipmc_enable, int src_ip_cfg, int index,
                          uint32_t *entry);
// The range first..last, clamped to L3X's first and current last index.
int diag_l3x_verify(int unit, int hash_select, int ipmc_enable, int src_ip_cfg, int first,
                    int last);
// Whether the unit has the tables of the L3 verifiers.
bool diag_l3x_verifiable(int unit);

// The CHecK command (shell/regs/check.cpp).
cmd_result_t cmd_check(int unit, args_t *a);
