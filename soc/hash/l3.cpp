// Hashing of the L3 host tables.
#include "soc/hash/l3.h"

#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/feature.h"
#include "soc/hash/hash.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

// The unit's L3 bucket mask and its width: fixed on first use from the table's last index when
// the chip has the table; a chip without it keeps nothing and gets every bit (width 32).
void l3_mask(int unit, soc_mem_t table, uint32_t *mask, int *bits) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->hash_mask_l3 == 0 && SOC_MEM_IS_VALID(unit, table)) {
        uint32_t m = static_cast<uint32_t>(SOC_MEM_INDEX_MAX(unit, table));
        int n = 0;
        while (n < 32 && ((m >> n) & 1u) != 0) ++n;
        soc->hash_mask_l3 = m;
        soc->hash_bits_l3 = n;
    }
    *mask = soc->hash_mask_l3 != 0 ? soc->hash_mask_l3 : 0xffffffffu;
    *bits = soc->hash_mask_l3 != 0 ? soc->hash_bits_l3 : 32;
}

// Shift counts are taken modulo 32, so a width of 32 leaves a CRC's upper bits at 0.
uint32_t upper(uint32_t crc, int crc_width, int bits) {
    return crc >> ((crc_width - bits) & 31);
}

}  // namespace

void soc_vuvaz_l3x_param_to_key(uint32_t ip, uint32_t src_ip, uint16_t vlan, uint8_t key[10]) {
    for (int i = 0; i < 4; ++i) {
        key[i] = static_cast<uint8_t>(ip >> (8 * i));
        key[4 + i] = static_cast<uint8_t>(src_ip >> (8 * i));
    }
    key[8] = static_cast<uint8_t>(vlan & 0xffu);
    key[9] = static_cast<uint8_t>((vlan >> 8) & 0xfu);
}

void soc_vuvaz_l3x_base_entry_to_key(int unit, const uint32_t *entry, int no_source,
                                     uint8_t key[10]) {
    const uint32_t ip = soc_mem_field32_get(unit, L3Xm, entry, IP_ADDRf);
    const uint32_t src = no_source ? 0 : soc_mem_field32_get(unit, L3Xm, entry, SRC_IP_ADDRf);
    uint16_t vlan = 0;
    if (soc_feature(unit, soc_feature_l3_sgv) && (SOC_CONTROL(unit)->l3x_key_flags & 8u) != 0) {
        vlan = static_cast<uint16_t>(soc_mem_field32_get(unit, L3Xm, entry, VLAN_IDf));
    }
    soc_vuvaz_l3x_param_to_key(ip, src, vlan, key);
}

uint32_t soc_vuvaz_l3_hash(int unit, int hash_sel, int with_source, const uint8_t *key) {
    uint32_t mask;
    int bits;
    l3_mask(unit, L3X_VALIDm, &mask, &bits);
    // The bytes hashed: the destination alone, the two addresses, or (source-group-VLAN keys)
    // all ten bytes shifted up by 4 bits.
    uint8_t shifted[10];
    const uint8_t *data = key;
    int nbytes = with_source ? 8 : 4;
    const bool key76 = with_source && soc_feature(unit, soc_feature_l3_sgv_aisb_hash);
    if (with_source && !key76 && soc_feature(unit, soc_feature_l3_sgv)) {
        for (int i = 9; i >= 0; --i) {
            shifted[i] = static_cast<uint8_t>(key[i] << 4 | (i > 0 ? key[i - 1] >> 4 : 0));
        }
        data = shifted;
        nbytes = 10;
    }
    auto crc16 = [&] {
        return key76 ? soc_vuvaz15_key76_crc16(data) : soc_vuvaz_crc16(data, nbytes);
    };
    auto crc32 = [&] {
        return key76 ? soc_vuvaz15_key76_crc32(data) : soc_vuvaz_crc32(data, nbytes);
    };
    uint32_t h;
    switch (hash_sel) {
        case 0:
            h = upper(crc16(), 16, bits);
            break;
        case 1:
            h = crc16();
            break;
        case 2:
            h = static_cast<uint32_t>(data[2] << 16 | data[1] << 8 | data[0]);
            break;
        case 3:
            h = 0;
            break;
        case 4:
            h = upper(crc32(), 32, bits);
            break;
        case 5:
            h = crc32();
            break;
        default:
            soc_cm_debug(DK_CM_ERR, "soc_vuvaz_l3_hash: invalid hash_sel %d\n", hash_sel);
            return 0;
    }
    return h & mask;
}

uint32_t soc_fb_l3_hash(int unit, int hash_sel, int key_nbits, const uint8_t *key) {
    uint32_t mask;
    int bits;
    l3_mask(unit, L3_ENTRY_HIT_ONLYm, &mask, &bits);
    uint32_t h;
    switch (hash_sel) {
        case FB_HASH_ZERO:
            h = 0;
            break;
        case FB_HASH_CRC32_UPPER:
            h = upper(soc_crc32b(key, key_nbits), 32, bits);
            break;
        case FB_HASH_CRC32_LOWER:
            h = soc_crc32b(key, key_nbits);
            break;
        case FB_HASH_LSB: {
            // The key's own low bits, without the zeros that made it whole bytes.
            h = static_cast<uint32_t>(key[0] | key[1] << 8);
            if (key_nbits == 80 || key_nbits == 264) h >>= 4;
            if (key_nbits == 40 || key_nbits == 136) h >>= 2;
            if (key_nbits == 88 || key_nbits == 272) h >>= 6;
            break;
        }
        case FB_HASH_CRC16_LOWER:
            h = soc_crc16b(key, key_nbits);
            break;
        case FB_HASH_CRC16_UPPER:
            h = upper(soc_crc16b(key, key_nbits), 16, bits);
            break;
        default:
            soc_cm_debug(DK_CM_ERR, "soc_fb_l3_hash: invalid hash_sel %d\n", hash_sel);
            h = 0;
            break;
    }
    return h & mask;
}

int soc_fb_l3x_base_entry_to_key(int unit, const uint32_t *entry, uint8_t *key) {
    struct view_key_t {
        soc_mem_t view;
        soc_field_t fields[5];  // INVALIDf ends the list
        soc_field_t vrf[4];     // any of them present: the first is the key's
    };
    static const view_key_t keys[4] = {
        {L3_ENTRY_IPV4_UNICASTm, {IP_ADDRf, INVALIDf}, {VRF_IDf, INVALIDf}},
        {L3_ENTRY_IPV4_MULTICASTm,
         {GROUP_IP_ADDRf, SOURCE_IP_ADDRf, VLAN_IDf, INVALIDf},
         {VRF_IDf, INVALIDf}},
        {L3_ENTRY_IPV6_UNICASTm,
         {IP_ADDR_LWR_64f, IP_ADDR_UPR_64f, INVALIDf},
         {VRF_ID_0f, VRF_ID_1f, INVALIDf}},
        {L3_ENTRY_IPV6_MULTICASTm,
         {GROUP_IP_ADDR_LWR_64f, GROUP_IP_ADDR_UPR_56f, SOURCE_IP_ADDR_LWR_64f,
          SOURCE_IP_ADDR_UPR_64f, VLAN_ID_0f},
         {VRF_ID_0f, VRF_ID_1f, VRF_ID_2f, VRF_ID_3f}},
    };
    const int v6 = soc_mem_field32_get(unit, L3_ENTRY_IPV4_UNICASTm, entry, V6f) != 0 ? 2 : 0;
    const int ipmc = soc_mem_field32_get(unit, L3_ENTRY_IPV4_UNICASTm, entry, IPMCf) != 0 ? 1 : 0;
    const view_key_t &k = keys[v6 + ipmc];
    uint8_t bits[34 * 8] = {};
    int n = 0;
    auto append = [&](soc_field_t f) {
        uint32_t value[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field_get(unit, k.view, entry, f, value);
        const int len = soc_mem_field_length(unit, k.view, f);
        for (int i = 0; i < len; ++i)
            bits[n++] = static_cast<uint8_t>((value[i / 32] >> (i % 32)) & 1u);
    };
    for (soc_field_t f : k.fields) {
        if (f == INVALIDf) break;
        append(f);
    }
    for (soc_field_t f : k.vrf) {
        if (f == INVALIDf) break;
        if (soc_mem_field_valid(unit, k.view, f)) {
            append(k.vrf[0]);
            break;
        }
    }
    // Extended to whole bytes: zeros enter at bit 0.
    const int pad = (8 - n % 8) % 8;
    const int total = n + pad;
    for (int i = 0; i < 34; ++i) key[i] = 0;
    for (int i = 0; i < n; ++i)
        key[(i + pad) / 8] |= static_cast<uint8_t>(bits[i] << ((i + pad) % 8));
    return total;
}
