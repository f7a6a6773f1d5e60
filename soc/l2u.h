// The L2 user table layer (L2_USER_ENTRY) of the chip family: masked MAC address and VLAN entries
// that the chip matches besides the hashed L2X table, searched and placed by software. Exact
// addresses gather at the low indexes, masked ones at the high indexes.
#pragma once

#include <cstdint>

// The fields of soc_l2u_delete_by_key's key record.
constexpr uint32_t L2U_KEY_MAC = 0x1;
constexpr uint32_t L2U_KEY_VLAN = 0x2;
constexpr uint32_t L2U_KEY_PORT = 0x4;
constexpr uint32_t L2U_KEY_MODID = 0x8;

struct l2u_key_t {
    uint32_t flags;  // L2U_KEY_*: the fields that must match
    uint8_t mac[6];
    int vlan;
    int port;  // port or trunk id
    int modid;
};

// Order of two entries: MASK (its low 32 bits, then its upper 28), VLAN_ID, then the MAC address
// byte by byte; 0 for the same key and mask.
int _soc_mem_cmp_l2u(int unit, const void *ent_a, const void *ent_b);
// 1 when the entries agree on every bit both masks select, else 0.
int _soc_l2u_overlap_get(int unit, const uint32_t *a, const uint32_t *b);

// The first valid entry with the same key (lowest index first): 0 with it and its index; -7; or
// the error of a read (the search stops there). Called with the table's lock held.
int soc_l2u_search(int unit, const void *key, void *result, int *index);
// The first valid entry that overlaps the given one: -8 with its index; 0 when none; a read error.
int soc_l2u_overlap_check(int unit, const void *entry, int *index);
// Writes the entry at the index (0 or more), or with index -1 gives the index of the entry with the
// same key (unchanged) or writes the first free one (from the bottom for an exact address, from
// the top for a masked one); the index used goes to index_out. 0, -4 bad index, -6 full, or the
// error of a read or write.
int soc_l2u_insert(int unit, void *entry, int index, int *index_out);
// Reads the entry at the index under the table's lock; -4 for a null entry or a bad index, or the
// read's error.
int soc_l2u_get(int unit, void *entry, int index);
// Clears the entry at the index, or with index -1 the one with the key's key; 0, -4, -7, or an
// access error. index_out (may be null) gets the index cleared.
int soc_l2u_delete(int unit, const void *key, int index, int *index_out);
// Clears every valid entry matching all the key's selected fields; 0 or an access error.
int soc_l2u_delete_by_key(int unit, const l2u_key_t *key);
// Writes the empty entry to every index; 0 or the first write error.
int soc_l2u_delete_all(int unit);
