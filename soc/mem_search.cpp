// Key comparisons of the sorted and hashed tables, which the table search, insert and delete
// operations use. Not built yet.
#include "sal/core/seam.h"
#include "soc/mem.h"

int _soc_mem_cmp_undef(int, void *, void *) {
    QEL_SEAM("table key comparison: tables without a key order");
    return 0;
}

int _soc_mem_cmp_l2x2(int, void *, void *) {
    QEL_SEAM("table key comparison: L2X by VLAN id and MAC address");
    return 0;
}

int _soc_mem_cmp_vlan_mac(int, void *, void *) {
    QEL_SEAM("table key comparison: VLAN_MAC by MAC address");
    return 0;
}
