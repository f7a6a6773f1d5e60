// The L2 user table layer (L2_USER_ENTRY) of the chip family.
#pragma once

// Writes the entry at the index (0 or more) under the table's lock, or with index -1 at the
// entry with the same key or the first free one; the index used goes to index_out.
int soc_l2u_insert(int unit, void *entry, int index, int *index_out);
// Reads the entry at the index under the table's lock; -4 for a null entry or a bad index.
int soc_l2u_get(int unit, void *entry, int index);
