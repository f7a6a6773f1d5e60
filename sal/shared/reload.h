// State buffers that survive a re-initialisation of their module: allocated once, kept while set.
#pragma once

// Keeps *ptr when it is set; else allocates size bytes under name and stores them in *ptr.
// Returns 0, or -2 (out of memory).
int _shr_reload_alloc(void **ptr, unsigned int size, const char *name);

// Frees *ptr when it is set and clears it; returns 0.
int _shr_reload_free(void **ptr);
