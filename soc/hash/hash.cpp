// Table hashing of the L2 and VLAN-MAC tables.
#include "soc/hash/hash.h"

#include "sal/shared/bitop.h"
#include "sal/shared/crc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/reg.h"

uint32_t soc_vuvaz_crc32(const uint8_t *data, int nbytes) {
    return _shr_bit_rev_by_byte_word32(_shr_crc32(0, data, nbytes));
}

uint16_t soc_vuvaz_crc16(const uint8_t *data, int nbytes) {
    return static_cast<uint16_t>(_shr_bit_rev16(_shr_crc16(0, data, nbytes)));
}

uint32_t soc_crc32b(const uint8_t *data, int nbits) {
    return _shr_bit_rev_by_byte_word32(_shr_crc32b(0, data, nbits));
}

uint16_t soc_crc16b(const uint8_t *data, int nbits) {
    return static_cast<uint16_t>(_shr_bit_rev16(_shr_crc16b(0, data, nbits)));
}

namespace {

// Reflected nibble tables of the two polynomials.
uint32_t nibble32(uint32_t n) {
    uint32_t c = n;
    for (int i = 0; i < 4; ++i) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
}

uint32_t nibble16(uint32_t n) {
    uint32_t c = n;
    for (int i = 0; i < 4; ++i) c = (c & 1u) ? (c >> 1) ^ 0xA001u : c >> 1;
    return c;
}

uint32_t key_nibble(const uint8_t *key, int i) {
    return (i % 2 == 0) ? key[i / 2] & 0xfu : key[i / 2] >> 4;
}

// Mask of a table's last index and its count of low one bits.
void mask_of(int last, uint32_t *mask, int *bits) {
    uint32_t m = static_cast<uint32_t>(last);
    int n = 0;
    while (n < 32 && ((m >> n) & 1u) != 0) ++n;
    *mask = m;
    *bits = n;
}

uint32_t shr(uint32_t v, int n) {
    return v >> (n & 31);
}

}  // namespace

uint32_t soc_vuvaz15_key76_crc32(const uint8_t *key) {
    uint32_t crc = 0;
    for (int i = 0; i < 19; ++i) {
        crc = ((crc >> 4) | key_nibble(key, i) << 28) ^ nibble32(crc & 0xfu);
    }
    return _shr_bit_rev32(crc);
}

uint16_t soc_vuvaz15_key76_crc16(const uint8_t *key) {
    uint32_t crc = 0;
    for (int i = 0; i < 19; ++i) {
        crc = ((crc >> 4) | key_nibble(key, i) << 12) ^ nibble16(crc & 0xfu);
    }
    return static_cast<uint16_t>(_shr_bit_rev16(crc));
}

void soc_vuvaz_l2x_param_to_key(const uint8_t mac[6], int vlan, uint8_t key[8]) {
    key[0] = static_cast<uint8_t>((mac[5] << 4) & 0xf0);
    for (int i = 1; i <= 5; ++i)
        key[i] = static_cast<uint8_t>((mac[5 - i] << 4) | (mac[6 - i] >> 4));
    key[6] = static_cast<uint8_t>((mac[0] >> 4) | ((vlan << 4) & 0xf0));
    key[7] = static_cast<uint8_t>((vlan >> 4) & 0xff);
}

void soc_vuvaz_l2x_base_entry_to_key(int unit, const uint32_t *entry, uint8_t key[8]) {
    uint8_t mac[6];
    soc_mem_mac_addr_get(unit, L2Xm, entry, MAC_ADDRf, mac);
    int vlan = static_cast<int>(soc_mem_field32_get(unit, L2Xm, entry, VLAN_IDf));
    soc_vuvaz_l2x_param_to_key(mac, vlan, key);
}

uint32_t soc_fb_l2_hash(int unit, int hash_sel, const uint8_t *key) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->hash_mask_l2 == 0) {
        mask_of(SOC_MEM_INDEX_MAX(unit, L2_HITDA_ONLYm), &soc->hash_mask_l2, &soc->hash_bits_l2);
    }
    int bits = soc->hash_bits_l2;
    uint32_t h;
    switch (hash_sel) {
        case FB_HASH_ZERO:
            h = 0;
            break;
        case FB_HASH_CRC32_UPPER:
            h = shr(soc_vuvaz_crc32(key, 8), 32 - bits);
            break;
        case FB_HASH_CRC32_LOWER:
            h = soc_vuvaz_crc32(key, 8);
            break;
        case FB_HASH_LSB:
            h = static_cast<uint32_t>(key[0] >> 4 | key[1] << 4);
            break;
        case FB_HASH_CRC16_LOWER:
            h = soc_vuvaz_crc16(key, 8);
            break;
        case FB_HASH_CRC16_UPPER:
            h = shr(soc_vuvaz_crc16(key, 8), 16 - bits);
            break;
        default:
            soc_cm_debug(DK_CM_ERR, "soc_fb_l2_hash: invalid hash_sel %d\n", hash_sel);
            h = 0;
            break;
    }
    return h & soc->hash_mask_l2;
}

uint32_t soc_fb_l2x_entry_hash(int unit, int hash_sel, const uint32_t *entry) {
    uint8_t key[8];
    soc_vuvaz_l2x_base_entry_to_key(unit, entry, key);
    return soc_fb_l2_hash(unit, hash_sel, key);
}

int soc_fb_l2x_entry_bank_hash_sel_get(int unit, int bank, int *hash_sel) {
    *hash_sel = -1;
    uint32_t v;
    // Banks above 0 have their own selection only on chips with L2_AUX_HASH_CONTROL; this
    // chip has none, so every bank uses the common selection.
    (void)bank;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &v));
    *hash_sel =
        static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, v, L2_AND_VLAN_MAC_HASH_SELECTf));
    return SOC_E_NONE;
}

uint32_t soc_fb_vlan_mac_hash(int unit, int hash_sel, const uint8_t *key) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->hash_mask_vlan_mac == 0) {
        mask_of(SOC_MEM_INDEX_MAX(unit, VLAN_MACm) >> 2, &soc->hash_mask_vlan_mac,
                &soc->hash_bits_vlan_mac);
    }
    int bits = soc->hash_bits_vlan_mac;
    uint32_t h;
    switch (hash_sel) {
        case FB_HASH_ZERO:
            h = 0;
            break;
        case FB_HASH_CRC32_UPPER:
            h = shr(soc_vuvaz_crc32(key, 6), 32 - bits);
            break;
        case FB_HASH_CRC32_LOWER:
            h = soc_vuvaz_crc32(key, 6);
            break;
        case FB_HASH_LSB:
            h = static_cast<uint32_t>(key[0] | key[1] << 8);
            break;
        case FB_HASH_CRC16_LOWER:
            h = soc_vuvaz_crc16(key, 6);
            break;
        case FB_HASH_CRC16_UPPER:
            h = shr(soc_vuvaz_crc16(key, 6), 16 - bits);
            break;
        default:
            soc_cm_debug(DK_CM_ERR, "soc_fb_vlan_mac_hash: invalid hash_sel %d\n", hash_sel);
            h = 0;
            break;
    }
    return h & soc->hash_mask_vlan_mac;
}

int soc_fb_rv_vlanmac_hash_sel_get(int unit, int bank, int *hash_sel) {
    (void)bank;
    *hash_sel = -1;
    uint32_t v;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &v));
    *hash_sel =
        static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, v, L2_AND_VLAN_MAC_HASH_SELECTf));
    return SOC_E_NONE;
}

uint32_t soc_vuvaz_l2_hash(int unit, int hash_sel, const uint8_t *key) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->hash_mask_l2 == 0) {
        int last = SOC_MEM_IS_VALID(unit, L2X_VALIDm) ? SOC_MEM_INDEX_MAX(unit, L2X_VALIDm) : -1;
        mask_of(last, &soc->hash_mask_l2, &soc->hash_bits_l2);
    }
    int bits = soc->hash_bits_l2;
    uint32_t h;
    switch (hash_sel) {
        case 0:
            h = shr(soc_vuvaz_crc16(key, 8), 16 - bits);
            break;
        case 1:
            h = soc_vuvaz_crc16(key, 8);
            break;
        case 2:
            h = static_cast<uint32_t>(key[0] >> 4 | key[1] << 4);
            break;
        case 3:
            h = 0;
            break;
        case 4:
            h = shr(soc_vuvaz_crc32(key, 8), 32 - bits);
            break;
        case 5:
            h = soc_vuvaz_crc32(key, 8);
            break;
        default:
            soc_cm_debug(DK_CM_ERR, "soc_vuvaz_l2_hash: invalid hash_sel %d\n", hash_sel);
            h = 0;
            break;
    }
    return h & soc->hash_mask_l2;
}
