// The VLAN-MAC hashed table: entries placed by the driver in buckets of four slots chosen by the
// hash of their MAC address; row = bucket * 4 + slot.
#pragma once

#include <cstdint>

uint32_t soc_fb_vlan_mac_entry_hash(int unit, int hash_sel, const uint32_t *entry);
// Replaces an entry with the same key in its own slot, else takes the first free slot of the
// bank. 0, -6 when the bank is full, or an access failure.
int soc_fb_vlanmac_entry_bank_ins(int unit, uint8_t bank, const uint32_t *entry);
int soc_fb_vlanmac_entry_ins(int unit, const uint32_t *entry);
// Clears VALID of the entry with the key; 0 also when there is none.
int soc_fb_vlanmac_entry_del(int unit, const uint32_t *key);
// 0 with the entry and its row; -7 with index -1 when absent.
int soc_fb_vlanmac_entry_lkup(int unit, const uint32_t *key, uint32_t *result, int *index);
