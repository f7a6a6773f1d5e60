// Keyed tables: search, insert and delete by key, and delete by index. Hashed tables go to their
// table layers (L2X to the chip's L2 messages, VLAN_MAC to its bucket layer) for any copy number;
// sorted tables are kept packed and ordered per copy in software. Copy -1 is the first present
// copy for a search and every present copy for insert and delete.
#pragma once

#include "soc/chip.h"

// 0 found (index and entry filled); -7 not found (a sorted search sets the index to the insertion
// point); -16 for a table that is neither sorted nor served by a table layer; access failures.
int soc_mem_search(int unit, soc_mem_t mem, int copyno, int *index_ptr, void *key_data,
                   void *entry_data, int lowest_match);
// 0; -6 sorted copy or hash bucket full; -16 as for the search; access failures.
int soc_mem_insert(int unit, soc_mem_t mem, int copyno, void *entry_data);
// 0; -7 not found; -16 as for the search; access failures.
int soc_mem_delete(int unit, soc_mem_t mem, int copyno, void *key_data);
// 0; -7 nothing at that index; -16 a table this chip family cannot delete by index.
int soc_mem_delete_index(int unit, soc_mem_t mem, int copyno, int index);

int _soc_mem_cmp_word0(int unit, void *ent_a, void *ent_b);
int _soc_mem_cmp_l3x_sync(int unit);
int _soc_mem_cmp_l3x_set(int unit);
