// Table caches.
#include "soc/drv/mem_cache.h"

#include "sal/core/seam.h"

int soc_mem_cache_set(int unit, soc_mem_t mem, int copyno, int enable) {
    (void)unit;
    (void)mem;
    (void)copyno;
    (void)enable;
    QEL_SEAM("soc_mem_cache_set: table caches");
    return 0;
}
