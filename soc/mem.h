// Table ("memory") entry fields: entries are arrays of 32-bit words, (bytes + 3) / 4 of them;
// entry bit b is bit b % 32 of word b / 32. Fields of any width are read and written by their id
// through the table's field descriptions; the entry address of an index in a block copy.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"
#include "soc/chip.h"

// Table id valid on the unit: in 0..518, described, and marked valid.
int soc_mem_valid(int unit, soc_mem_t mem);
#define SOC_MEM_IS_VALID(unit, mem) soc_mem_valid(unit, mem)
// The table's description (the table must be described).
const soc_mem_info_t *soc_mem_info(int unit, soc_mem_t mem);
#define SOC_MEM_INFO(unit, mem) (*soc_mem_info(unit, mem))
#define SOC_MEM_BYTES(unit, mem) (soc_mem_info(unit, mem)->bytes)
#define SOC_MEM_WORDS(unit, mem) ((SOC_MEM_BYTES(unit, mem) + 3) / 4)
#define SOC_MEM_NAME(unit, mem) (soc_mem_name[mem])
// The field's description in the table, null when the table has no such field.
const soc_field_info_t *soc_mem_fieldinfo_get(const soc_mem_info_t *meminfo, soc_field_t field);

uint32_t *soc_mem_field_get(int unit, soc_mem_t mem, const uint32_t *entbuf, soc_field_t field,
                            uint32_t *fldbuf);
uint32_t *soc_meminfo_field_get(const soc_mem_info_t *meminfo, const uint32_t *entbuf,
                                soc_field_t field, uint32_t *fldbuf);
void soc_mem_field_set(int unit, soc_mem_t mem, uint32_t *entbuf, soc_field_t field,
                       const uint32_t *fldbuf);
void soc_meminfo_field_set(const soc_mem_info_t *meminfo, uint32_t *entbuf, soc_field_t field,
                           const uint32_t *fldbuf);
uint32_t soc_mem_field32_get(int unit, soc_mem_t mem, const void *entbuf, soc_field_t field);
// The same with the table's and the field's descriptions found beforehand (a walk over many
// entries of one table); `fieldinfo` must be one of `meminfo`'s fields.
uint32_t soc_meminfo_fieldinfo_field32_get(const soc_mem_info_t *meminfo, const void *entbuf,
                                           const soc_field_info_t *fieldinfo);
void soc_mem_field32_set(int unit, soc_mem_t mem, void *entbuf, soc_field_t field, uint32_t value);
void soc_mem_field32_force(int unit, soc_mem_t mem, void *entbuf, soc_field_t field,
                           uint32_t value);
void soc_meminfo_field32_force(const soc_mem_info_t *meminfo, void *entbuf, soc_field_t field,
                               uint32_t value);
int _soc_field_value_fit(const soc_field_info_t *fieldinfo, const uint32_t *value);
int soc_mem_field_pbmp_fit(int unit, soc_mem_t mem, soc_field_t field, const pbmp_t *pbmp);
int soc_mem_field_length(int unit, soc_mem_t mem, soc_field_t field);
void soc_mem_mac_addr_set(int unit, soc_mem_t mem, void *entry, soc_field_t field,
                          const uint8_t mac[6]);
void soc_meminfo_mac_addr_set(const soc_mem_info_t *meminfo, void *entry, soc_field_t field,
                              const uint8_t mac[6]);
void soc_mem_mac_addr_get(int unit, soc_mem_t mem, const void *entry, soc_field_t field,
                          uint8_t mac[6]);
void soc_mem_ip6_addr_set(int unit, soc_mem_t mem, void *entry, soc_field_t field,
                          const uint8_t ip6[16], int flags);
void soc_mem_ip6_addr_get(int unit, soc_mem_t mem, const void *entry, soc_field_t field,
                          uint8_t ip6[16], int flags);
uint32_t *soc_mem_datamask_get(int unit, soc_mem_t mem, uint32_t *buf);
uint32_t soc_mem_addr(int unit, soc_mem_t mem, int blk, int index);
int soc_mem_entry_bits(int unit, soc_mem_t mem);

// Selectors of the IPv6 forms.
constexpr int SOC_MEM_IP6_UPPER_ONLY = 1;
constexpr int SOC_MEM_IP6_LOWER_ONLY = 2;

// Key comparisons named by the description (sorted and hashed tables).
int _soc_mem_cmp_undef(int unit, void *ent_a, void *ent_b);
int _soc_mem_cmp_l2x(int unit, void *ent_a, void *ent_b);  // the same order as _soc_mem_cmp_l2x2
int _soc_mem_cmp_l2x2(int unit, void *ent_a, void *ent_b);
int _soc_mem_cmp_vlan_mac(int unit, void *ent_a, void *ent_b);
int _soc_mem_cmp_l3x(int unit, void *ent_a, void *ent_b);
int _soc_mem_cmp_word0(int unit, void *ent_a, void *ent_b);  // the first word, unsigned

// A last index the "memmax_" property may set: from the description's first index up to its last
// (a property may only lower a table's size). 1 when allowed, else 0 (also for an invalid table).
int soc_mem_index_max_allowed(int unit, soc_mem_t mem, int index_max);
