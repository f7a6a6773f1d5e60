// Table hashing of the L2 and VLAN-MAC tables.
#include "soc/hash/hash.h"

#include "sal/shared/bitop.h"
#include "sal/shared/crc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/reg.h"
#include "sal/shared/byteorder.h"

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

// One step of a reflected CRC over the low nibble n: the register's nibble table entry.
uint32_t nibble_step(uint32_t n, uint32_t poly) {
    uint32_t c = n;
    for (int i = 0; i < 4; ++i) c = (c & 1u) ? (c >> 1) ^ poly : c >> 1;
    return c;
}

uint32_t key_nibble(const uint8_t *key, int i) {
    return (i % 2 == 0) ? key[i / 2] & 0xfu : key[i / 2] >> 4;
}

// The reflected CRC of the given width over the 19 nibbles of a 76-bit key, each entering at the
// top of the register.
uint32_t key76_crc(const uint8_t *key, int width, uint32_t poly) {
    uint32_t crc = 0;
    for (int i = 0; i < 19; ++i) {
        crc = ((crc >> 4) | key_nibble(key, i) << (width - 4)) ^ nibble_step(crc & 0xfu, poly);
    }
    return crc;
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

// The unmasked bucket of a key of nbytes under one of the FB_HASH_* selections, with `lsb` the
// key's own low bits for FB_HASH_LSB and `bits` the table's index width; false for an unknown
// selection.
bool fb_select_hash(int hash_sel, const uint8_t *key, int nbytes, uint32_t lsb, int bits,
                    uint32_t *h) {
    switch (hash_sel) {
        case FB_HASH_ZERO:
            *h = 0;
            return true;
        case FB_HASH_CRC32_UPPER:
            *h = shr(soc_vuvaz_crc32(key, nbytes), 32 - bits);
            return true;
        case FB_HASH_CRC32_LOWER:
            *h = soc_vuvaz_crc32(key, nbytes);
            return true;
        case FB_HASH_LSB:
            *h = lsb;
            return true;
        case FB_HASH_CRC16_LOWER:
            *h = soc_vuvaz_crc16(key, nbytes);
            return true;
        case FB_HASH_CRC16_UPPER:
            *h = shr(soc_vuvaz_crc16(key, nbytes), 16 - bits);
            return true;
        default:
            return false;
    }
}

uint32_t l2_key_lsb(const uint8_t *key) {
    return static_cast<uint32_t>(key[0] >> 4 | key[1] << 4);
}

// The common selection of the L2 and VLAN-MAC tables in HASH_CONTROL.
int hash_select_get(int unit, int *hash_sel) {
    *hash_sel = -1;
    uint32_t v;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &v));
    *hash_sel =
        static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, v, L2_AND_VLAN_MAC_HASH_SELECTf));
    return SOC_E_NONE;
}

}  // namespace

uint32_t soc_vuvaz15_key76_crc32(const uint8_t *key) {
    return _shr_bit_rev32(key76_crc(key, 32, 0xEDB88320u));
}

uint16_t soc_vuvaz15_key76_crc16(const uint8_t *key) {
    return static_cast<uint16_t>(_shr_bit_rev16(key76_crc(key, 16, 0xA001u)));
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
    uint32_t h;
    if (!fb_select_hash(hash_sel, key, 8, l2_key_lsb(key), soc->hash_bits_l2, &h)) {
        soc_cm_debug(DK_CM_ERR, "soc_fb_l2_hash: invalid hash_sel %d\n", hash_sel);
        h = 0;
    }
    return h & soc->hash_mask_l2;
}

uint32_t soc_fb_l2x_entry_hash(int unit, int hash_sel, const uint32_t *entry) {
    uint8_t key[8];
    soc_vuvaz_l2x_base_entry_to_key(unit, entry, key);
    return soc_fb_l2_hash(unit, hash_sel, key);
}

int soc_fb_l2x_entry_bank_hash_sel_get(int unit, int bank, int *hash_sel) {
    // Banks above 0 have their own selection only on chips with L2_AUX_HASH_CONTROL; this
    // chip has none, so every bank uses the common selection.
    (void)bank;
    return hash_select_get(unit, hash_sel);
}

uint32_t soc_fb_vlan_mac_hash(int unit, int hash_sel, const uint8_t *key) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->hash_mask_vlan_mac == 0) {
        mask_of(SOC_MEM_INDEX_MAX(unit, VLAN_MACm) >> 2, &soc->hash_mask_vlan_mac,
                &soc->hash_bits_vlan_mac);
    }
    uint32_t lsb = static_cast<uint32_t>(key[0] | key[1] << 8);
    uint32_t h;
    if (!fb_select_hash(hash_sel, key, 6, lsb, soc->hash_bits_vlan_mac, &h)) {
        soc_cm_debug(DK_CM_ERR, "soc_fb_vlan_mac_hash: invalid hash_sel %d\n", hash_sel);
        h = 0;
    }
    return h & soc->hash_mask_vlan_mac;
}

int soc_fb_rv_vlanmac_hash_sel_get(int unit, int bank, int *hash_sel) {
    (void)bank;
    return hash_select_get(unit, hash_sel);
}

uint32_t soc_vuvaz_l2_hash(int unit, int hash_sel, const uint8_t *key) {
    soc_control_t *soc = SOC_CONTROL(unit);
    // The mask is shared with soc_fb_l2_hash: only a chip that has L2X_VALID may fill it from
    // there; on another chip this computation takes the L2 table's own size and keeps nothing.
    uint32_t mask = soc->hash_mask_l2;
    int bits = soc->hash_bits_l2;
    if (mask == 0) {
        if (SOC_MEM_IS_VALID(unit, L2X_VALIDm)) {
            mask_of(SOC_MEM_INDEX_MAX(unit, L2X_VALIDm), &soc->hash_mask_l2, &soc->hash_bits_l2);
            mask = soc->hash_mask_l2;
            bits = soc->hash_bits_l2;
        } else {
            mask_of(SOC_MEM_INDEX_MAX(unit, L2_HITDA_ONLYm), &mask, &bits);
        }
    }
    // The older numbering of the same hashes.
    constexpr int kFbSelect[] = {FB_HASH_CRC16_UPPER, FB_HASH_CRC16_LOWER, FB_HASH_LSB,
                                 FB_HASH_ZERO,        FB_HASH_CRC32_UPPER, FB_HASH_CRC32_LOWER};
    int sel = hash_sel >= 0 && hash_sel < 6 ? kFbSelect[hash_sel] : -1;
    uint32_t h;
    if (!fb_select_hash(sel, key, 8, l2_key_lsb(key), bits, &h)) {
        soc_cm_debug(DK_CM_ERR, "soc_vuvaz_l2_hash: invalid hash_sel %d\n", hash_sel);
        h = 0;
    }
    return h & mask;
}

namespace {

// A field of a register value, 0 where the chip's register has no such field.
uint32_t field_or_zero(int unit, soc_reg_t reg, uint32_t value, soc_field_t field) {
    return soc_reg_field_valid(unit, reg, field) ? soc_reg_field_get(unit, reg, value, field) : 0;
}

// An IPv6 address folded into 4 key bytes: byte i is the XOR of bytes 3-i, 7-i, 11-i and 15-i.
void fold_ip6(const uint8_t *ip6, uint8_t *out) {
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(ip6[3 - i] ^ ip6[7 - i] ^ ip6[11 - i] ^ ip6[15 - i]);
}

}  // namespace

int soc_dov3_l3_ecmp_hash(int unit, const soc_dov3_ecmp_hash_t *key) {
    // The remainder by the path count needs at least one path.
    if (key == nullptr || key->ecmp_count < 0) return SOC_E_PARAM;
    uint32_t hc = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &hc));
    const uint32_t sel = field_or_zero(unit, HASH_CONTROLr, hc, ECMP_HASH_SELf);
    uint32_t h = 0;
    if (sel == 3) {
        h = (key->v6 ? key->sip6[0] : key->sip) & 0x1f;
    } else if (sel == 1 || sel == 2) {
        // Source address, destination address when the register says so, the L4 ports when it
        // says so, and the user byte; least significant byte first.
        uint8_t k[13] = {};
        if (key->v6) {
            fold_ip6(key->sip6, &k[0]);
        } else {
            _shr_put_le32(&k[0], key->sip);
        }
        if (field_or_zero(unit, HASH_CONTROLr, hc, ECMP_HASH_USE_DIPf) != 0) {
            if (key->v6) {
                fold_ip6(key->dip6, &k[4]);
            } else {
                _shr_put_le32(&k[4], key->dip);
            }
        }
        if (field_or_zero(unit, HASH_CONTROLr, hc, USE_TCP_UDP_PORTSf) != 0) {
            k[8] = uint8_t(key->l4_dst_port);
            k[9] = uint8_t(key->l4_dst_port >> 8);
            k[10] = uint8_t(key->l4_src_port);
            k[11] = uint8_t(key->l4_src_port >> 8);
        }
        k[12] = uint8_t(field_or_zero(unit, HASH_CONTROLr, hc, ECMP_HASH_UDFf));
        const uint32_t c = soc_vuvaz_crc32(k, 13);
        h = sel == 1 ? c >> 27 : c & 0x1f;
    } else if (sel != 0) {
        return SOC_E_INTERNAL;
    }
    return int(h % (uint32_t(key->ecmp_count) + 1));
}
