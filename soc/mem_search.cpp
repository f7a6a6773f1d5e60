// Key comparisons of the sorted and hashed tables, as the chip description names them.
#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/mem.h"

namespace {

int cmp_u32(uint32_t a, uint32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// MAC addresses compare as six bytes, the first most significant.
int cmp_mac(int unit, soc_mem_t mem, void *a, void *b) {
    uint8_t ma[6];
    uint8_t mb[6];
    soc_mem_mac_addr_get(unit, mem, a, MAC_ADDRf, ma);
    soc_mem_mac_addr_get(unit, mem, b, MAC_ADDRf, mb);
    for (int i = 0; i < 6; ++i) {
        if (ma[i] != mb[i]) return ma[i] < mb[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

int _soc_mem_cmp_undef(int, void *, void *) {
    soc_cm_print("soc_mem_cmp: cannot compare entries of this type\n");
    _sal_assert("0", "mem", __LINE__);
    return 0;
}

int _soc_mem_cmp_l2x2(int unit, void *ent_a, void *ent_b) {
    int r = cmp_u32(soc_mem_field32_get(unit, L2Xm, ent_a, VLAN_IDf) & 0xffffu,
                    soc_mem_field32_get(unit, L2Xm, ent_b, VLAN_IDf) & 0xffffu);
    if (r != 0) return r;
    return cmp_mac(unit, L2Xm, ent_a, ent_b);
}

int _soc_mem_cmp_vlan_mac(int unit, void *ent_a, void *ent_b) {
    return cmp_mac(unit, VLAN_MACm, ent_a, ent_b);
}
