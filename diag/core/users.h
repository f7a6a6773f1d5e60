// Lookups in the user table of the configuration record.
#pragma once

// 1 when the logged-in user is the built-in administrator (level 1), else 0 (also before anyone
// has logged in).
int is_builtin_admin();
// The index of the in-use entry named exactly `name`, or -1.
int get_user_id(const char *name);
