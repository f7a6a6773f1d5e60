// The chip layer's L3X table (chips of the family that have one; not the DIR56218).
#pragma once

// The number of valid L3X entries, or a negative SDK error code.
int soc_l3x_entries(int unit);
