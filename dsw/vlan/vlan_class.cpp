// VLAN classification tables: MAC-based VLANs (the hashed VLAN_MAC) and subnet VLANs
// (VLAN_SUBNET, kept in order of decreasing prefix), and the VLAN translation and double-tagging
// operations, which need translation tables this chip lacks.
#include "dsw/vlan/vlan_class.h"

#include <cstring>

#include "dsw/port/port.h"
#include "dsw/vlan/vlan.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"

namespace {

// Keeps MAC and subnet classification entries in chip tables and answers the translation calls.
// MAC entries go straight to the hashed table, while IPv4 and IPv6 subnets are both turned into a
// 64-bit address and mask and share one ordered table. Subnet adds and deletes read that table
// whole under its lock, search the copy, then write single entries back. Used entries stay packed
// from the first index with longer prefixes first, so the first empty entry marks the end.
// Translation and double-tagging calls check their arguments through shared helpers and end in an
// error code.
constexpr uint32_t kVlanIp6 = 0x4000;
constexpr int kPrioKeep = 0x100;  // accepted with a MAC VLAN priority and dropped
constexpr int kPrefixMax = 64;    // IPv6 subnets: the upper 64 bits only

// Refuses 0 and also 4096, the value that stands for no VLAN. The subnet routines do not use this
// test and have their own range check.
bool vid_ok(dsw_vlan_t vid) {
    return vid >= 1 && vid <= 4095;
}

// Uses the unit directly as an array index, so the caller must pass a valid unit number.
int vlan_init_check(int unit) {
    return dsw_vlan_info[unit].init ? SOC_E_NONE : SOC_E_INIT;
}

// The upper 64 bits of a 16-byte address or mask, first byte most significant.
uint64_t upper64(const uint8_t b[16]) {
    // Each step shifts the earlier bytes up by eight bits, so b[0] ends in bits 63 to 56 and b[7]
    // in bits 7 to 0. Bytes 8 to 15 are ignored.
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
    return v;
}

void field64_set(int unit, uint32_t *e, soc_field_t f, uint64_t v) {
    // Word 0 carries the low half: 0x1122334455667788 becomes 0x55667788 followed by 0x11223344.
    // field64_get joins the words in the same order, so the two must change together.
    const uint32_t w[2] = {uint32_t(v), uint32_t(v >> 32)};
    soc_mem_field_set(unit, VLAN_SUBNETm, e, f, w);
}

uint64_t field64_get(int unit, const uint32_t *e, soc_field_t f) {
    uint32_t w[2] = {};
    soc_mem_field_get(unit, VLAN_SUBNETm, e, f, w);
    return uint64_t(w[1]) << 32 | w[0];
}

// The prefix length of a 64-bit mask taken as the upper half of a 16-byte mask.
int mask_length64(uint64_t mask) {
    // The lower eight bytes stay zero, so a mask of 64 one bits stops at byte 8 and gives 64, not
    // 128.
    uint8_t m[16] = {};
    for (int i = 0; i < 8; ++i) m[i] = uint8_t(mask >> (56 - 8 * i));
    return _dsw_vlan_ip6_mask_length(m);
}

// An all-zero entry counts as free. Entries written by _dsw_vlan_subnet_add have VALID set, so
// they are never mistaken for free ones.
bool entry_empty(const uint32_t *e, int words) {
    for (int i = 0; i < words; ++i) {
        if (e[i] != 0) return false;
    }
    return true;
}

// The table read whole into a DMA buffer under the table lock, both released on every path.
struct SubnetTable {
    // The lock is taken only once the buffer exists, and the destructor uses the same null test to
    // decide whether there is anything to release. A failed read still holds both until
    // destruction. Callers must check status() before using the entries. The object must not be
    // copied, since each copy would unlock and free again.
    explicit SubnetTable(int unit) : unit(unit) {
        const soc_mem_info_t *mi = soc_mem_info(unit, VLAN_SUBNETm);
        first = mi->index_min;
        count = mi->index_max - mi->index_min + 1;
        words = SOC_MEM_WORDS(unit, VLAN_SUBNETm);
        buf = static_cast<uint32_t *>(soc_cm_salloc(unit, count * words * 4, "vlan_subnet"));
        if (buf == nullptr) return;
        soc_mem_lock(unit, VLAN_SUBNETm);
        rv = soc_mem_read_range(unit, VLAN_SUBNETm, COPYNO_ALL, first, first + count - 1, buf);
    }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~SubnetTable() noexcept(false) {
        if (buf == nullptr) return;
        soc_mem_unlock(unit, VLAN_SUBNETm);
        soc_cm_sfree(unit, buf);
    }
    int status() const { return buf == nullptr ? SOC_E_MEMORY : rv; }
    // Takes an index counted from 0 in the buffer, whereas write() adds the table's first index.
    // Writes go to the chip only, so the buffer keeps the contents read at the start unless a
    // caller edits it.
    uint32_t *at(int i) { return buf + i * words; }
    int write(int i, const uint32_t *e) {
        return soc_mem_write(unit, VLAN_SUBNETm, COPYNO_ALL, first + i, e);
    }
    // The first empty index, `count` when the table is full.
    int free_index() {
        for (int i = 0; i < count; ++i) {
            if (entry_empty(at(i), words)) return i;
        }
        return count;
    }
    int unit, first = 0, count = 0, words = 0, rv = SOC_E_NONE;
    uint32_t *buf = nullptr;
};

// Source for clearing an entry; it has to be at least as long as one VLAN_SUBNET entry.
const uint32_t kEmpty[8] = {};

}  // namespace

// MAC-based VLANs.

int dsw_esw_vlan_mac_add(int unit, dsw_mac_t mac, dsw_vlan_t vid, int prio) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    // Only the three priority bits and the keep flag may be set: 0x105 is accepted and stored as
    // priority 5, while 8 or a negative value is refused.
    if (prio & ~(kPrioKeep | 0x7)) return SOC_E_PARAM;
    uint32_t e[2] = {};
    soc_mem_mac_addr_set(unit, VLAN_MACm, e, MAC_ADDRf, mac);
    soc_mem_field32_force(unit, VLAN_MACm, e, VLAN_IDf, vid & 0xfff);
    soc_mem_field32_set(unit, VLAN_MACm, e, PRIf, uint32_t(prio) & 0x7);
    soc_mem_field32_set(unit, VLAN_MACm, e, VALIDf, 1);
    return soc_mem_insert(unit, VLAN_MACm, COPYNO_ALL, e);
}

int dsw_esw_vlan_mac_delete(int unit, dsw_mac_t mac) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    uint32_t e[2] = {};
    soc_mem_mac_addr_set(unit, VLAN_MACm, e, MAC_ADDRf, mac);
    // Only the address is filled in, as it is the key of the search. Deleting an address that is
    // not there counts as success, unlike a subnet delete, which reports SOC_E_NOT_FOUND.
    const int rv = soc_mem_delete(unit, VLAN_MACm, COPYNO_ALL, e);
    return rv == SOC_E_NOT_FOUND ? SOC_E_NONE : rv;
}

int dsw_esw_vlan_mac_delete_all(int unit) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    return soc_mem_clear(unit, VLAN_MACm, COPYNO_ALL, 1);
}

// Masks and prefixes.

void _dsw_vlan_ip6_mask_create(int prefix, uint8_t mask[16]) {
    std::memset(mask, 0, 16);
    for (int i = 0; i < 16 && prefix > 0; ++i, prefix -= 8) {
        // A prefix of 20 gives ff, ff, f0: the third byte has 4 bits left, and the cast drops what
        // the shift by 4 pushes above bit 7. A prefix of 0 or less leaves the mask all zero.
        mask[i] = prefix >= 8 ? 0xff : uint8_t(0xff << (8 - prefix));
    }
}

// Counts whole 255 bytes, then looks the next byte up by its number of leading ones. For ff ff f0
// that is 2 * 8 + 4 = 20. A byte such as 0xa0, whose ones are not contiguous, gives -1.
int _dsw_vlan_ip6_mask_length(const uint8_t mask[16]) {
    int i = 0;
    while (i < 16 && mask[i] == 0xff) ++i;
    if (i == 16) return 128;
    // Only the first byte other than 255 is examined.
    static const uint8_t tails[8] = {0, 128, 192, 224, 240, 248, 252, 254};
    for (int n = 0; n < 8; ++n) {
        if (mask[i] == tails[n]) return i * 8 + n;
    }
    return -1;
}

void _dsw_vlan_ip4_to_bytes(uint8_t bytes[4], uint32_t value) {
    // Most significant byte first, so 0xC0A80100 becomes 192, 168, 1, 0.
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (24 - 8 * i));
}

// Subnet VLANs.

int _dsw_vlan_subnet_add(int unit, const uint8_t addr[16], const uint8_t mask[16], dsw_vlan_t vid,
                         int prio) {
    if (vid >= 4096 || prio < 0 || prio > 7) return SOC_E_PARAM;
    const uint64_t key = upper64(addr), key_mask = upper64(mask);
    // Table entries are measured on their upper 64 bits alone. The IPv4 and IPv6 callers leave the
    // lower eight mask bytes zero, which keeps this length on the same scale of 0 to 64.
    const int len = _dsw_vlan_ip6_mask_length(mask);
    if (len < 0) return SOC_E_PARAM;
    // From here the table lock is held until return, so the search and the writes that follow from
    // it work on one state of the table.
    SubnetTable t(unit);
    SOC_IF_ERROR_RETURN(t.status());
    const int free_index = t.free_index();
    int insert = -1, match = -1;
    for (int i = 0; i < free_index; ++i) {
        const int l = mask_length64(field64_get(unit, t.at(i), MASKf));
        // An existing mask with no prefix length gives no place in the order, so the add stops
        // before anything is written.
        if (l < 0) return SOC_E_PARAM;
        // Remembers the first entry with a shorter prefix. The new entry goes in front of it and
        // therefore behind existing entries of equal length.
        if (insert < 0 && l < len) insert = i;
        if (field64_get(unit, t.at(i), MASKf) == key_mask &&
            field64_get(unit, t.at(i), IP_ADDRf) == key) {
            match = i;
        }
    }
    // The same subnet is updated in place. Its mask, and so its position, does not change, and
    // because this comes before the full check it also works on a full table.
    if (match >= 0) {
        uint32_t *e = t.at(match);
        soc_mem_field32_set(unit, VLAN_SUBNETm, e, VLAN_IDf, vid);
        soc_mem_field32_set(unit, VLAN_SUBNETm, e, PRIf, uint32_t(prio));
        soc_mem_field32_set(unit, VLAN_SUBNETm, e, VALIDf, 1);
        return t.write(match, e);
    }
    if (free_index == t.count) return SOC_E_FULL;
    // No shorter prefix was found, so the new entry goes at the end and the loop below does
    // nothing.
    if (insert < 0) insert = free_index;
    // Make room: every entry from the insert index on moves one place towards the end. A shift
    // that fails part-way leaves the entries already moved.
    for (int k = free_index; k > insert; --k) {
        SOC_IF_ERROR_RETURN(t.write(k, t.at(k - 1)));
        SOC_IF_ERROR_RETURN(t.write(k - 1, kEmpty));
    }
    uint32_t e[8] = {};
    soc_mem_field32_set(unit, VLAN_SUBNETm, e, VLAN_IDf, vid);
    soc_mem_field32_set(unit, VLAN_SUBNETm, e, PRIf, uint32_t(prio));
    soc_mem_field32_set(unit, VLAN_SUBNETm, e, VALIDf, 1);
    field64_set(unit, e, IP_ADDRf, key);
    field64_set(unit, e, MASKf, key_mask);
    return t.write(insert, e);
}

int _dsw_vlan_subnet_delete(int unit, const uint8_t addr[16], const uint8_t mask[16]) {
    const uint64_t key = upper64(addr), key_mask = upper64(mask);
    SubnetTable t(unit);
    SOC_IF_ERROR_RETURN(t.status());
    const int free_index = t.free_index();
    int match = -1;
    for (int i = 0; i < free_index; ++i) {
        if (field64_get(unit, t.at(i), MASKf) == key_mask &&
            field64_get(unit, t.at(i), IP_ADDRf) == key) {
            match = i;
        }
    }
    if (match < 0) return SOC_E_NOT_FOUND;
    // Closes the gap so that free_index() still finds the end of the list. Deleting index 1 of
    // four copies 2 to 1 and 3 to 2, and then the leftover at 3 is cleared. Copying forward keeps
    // the prefix order.
    for (int i = match; i < free_index - 1; ++i) SOC_IF_ERROR_RETURN(t.write(i, t.at(i + 1)));
    return t.write(free_index - 1, kEmpty);
}

int _dsw_vlan_subnet_delete_all(int unit) {
    const soc_mem_info_t *mi = soc_mem_info(unit, VLAN_SUBNETm);
    soc_mem_lock(unit, VLAN_SUBNETm);
    int rv = SOC_E_NONE;
    // Stops at the first failed write, leaving later entries in place, and still reaches the
    // unlock. It needs no DMA buffer, as it does not look at the old contents.
    for (int i = mi->index_min; i <= mi->index_max && rv >= 0; ++i) {
        rv = soc_mem_write(unit, VLAN_SUBNETm, COPYNO_ALL, i, kEmpty);
    }
    soc_mem_unlock(unit, VLAN_SUBNETm);
    return rv;
}

int dsw_esw_vlan_ip4_add(int unit, dsw_ip_t ipaddr, dsw_ip_t netmask, dsw_vlan_t vid, int prio) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    // An IPv4 subnet in the IPv6 form: FFFF0000 and the address, an all-ones upper mask word.
    uint8_t addr[16] = {0xff, 0xff, 0, 0}, mask[16] = {0xff, 0xff, 0xff, 0xff};
    _dsw_vlan_ip4_to_bytes(addr + 4, ipaddr);
    _dsw_vlan_ip4_to_bytes(mask + 4, netmask);
    return _dsw_vlan_subnet_add(unit, addr, mask, vid, prio);
}

int dsw_esw_vlan_ip4_delete(int unit, dsw_ip_t ipaddr, dsw_ip_t netmask) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    uint8_t addr[16] = {0xff, 0xff, 0, 0}, mask[16] = {0xff, 0xff, 0xff, 0xff};
    _dsw_vlan_ip4_to_bytes(addr + 4, ipaddr);
    _dsw_vlan_ip4_to_bytes(mask + 4, netmask);
    return _dsw_vlan_subnet_delete(unit, addr, mask);
}

int dsw_esw_vlan_ip4_delete_all(int unit) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    // Empties the whole shared table, so IPv6 subnets go as well.
    return _dsw_vlan_subnet_delete_all(unit);
}

// A negative prefix is refused like one above 64.
int _dsw_vlan_ip6_add(int unit, const uint8_t ip6[16], int prefix, dsw_vlan_t vid, int prio) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    if (prefix < 0 || prefix > kPrefixMax) return SOC_E_PARAM;
    uint8_t mask[16];
    // A prefix of at most 64 leaves the lower eight mask bytes zero, as the length comparison in
    // _dsw_vlan_subnet_add expects.
    _dsw_vlan_ip6_mask_create(prefix, mask);
    return _dsw_vlan_subnet_add(unit, ip6, mask, vid, prio);
}

int _dsw_vlan_ip6_delete(int unit, const uint8_t ip6[16], int prefix) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    if (prefix < 0 || prefix > kPrefixMax) return SOC_E_PARAM;
    uint8_t mask[16];
    _dsw_vlan_ip6_mask_create(prefix, mask);
    return _dsw_vlan_subnet_delete(unit, ip6, mask);
}

int _dsw_vlan_ip6_delete_all(int unit) {
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    return _dsw_vlan_subnet_delete_all(unit);
}

int dsw_esw_vlan_ip_add(int unit, dsw_vlan_ip_t *vlan_ip) {
    // The flag selects which members are read: ip6 and prefix when it is set, ip4 and mask
    // otherwise.
    if (vlan_ip->flags & kVlanIp6) {
        return _dsw_vlan_ip6_add(unit, vlan_ip->ip6, vlan_ip->prefix, dsw_vlan_t(vlan_ip->vid),
                                 vlan_ip->prio);
    }
    return dsw_vlan_ip4_add(unit, vlan_ip->ip4, vlan_ip->mask, dsw_vlan_t(vlan_ip->vid),
                            vlan_ip->prio);
}

int dsw_esw_vlan_ip_delete(int unit, dsw_vlan_ip_t *vlan_ip) {
    if (vlan_ip->flags & kVlanIp6) return _dsw_vlan_ip6_delete(unit, vlan_ip->ip6, vlan_ip->prefix);
    return dsw_vlan_ip4_delete(unit, vlan_ip->ip4, vlan_ip->mask);
}

int dsw_esw_vlan_ip_delete_all(int unit) {
    int rv = _dsw_vlan_ip6_delete_all(unit);
    // A unit without IPv6 support must not keep the IPv4 delete from running; any other error ends
    // the call here.
    if (rv == SOC_E_UNAVAIL) rv = SOC_E_NONE;
    return rv == SOC_E_NONE ? dsw_vlan_ip4_delete_all(unit) : rv;
}

// Translation and double tagging: VLAN_XLATE and EGR_VLAN_XLATE belong to chips with the
// feature vlan_translation.

int _dsw_fb_vlan_translate_add(int unit, int, dsw_vlan_t, dsw_vlan_t, int, int) {
    if (!soc_feature(unit, soc_feature_vlan_translation)) return SOC_E_UNAVAIL;
    return SOC_E_UNAVAIL;
}

int _dsw_fb_vlan_translate_delete(int unit, int, dsw_vlan_t, int) {
    if (!soc_feature(unit, soc_feature_vlan_translation)) return SOC_E_UNAVAIL;
    return SOC_E_UNAVAIL;
}

namespace {

// The order of the checks decides the error reported: an uninitialized unit first, then a bad VLAN
// id, then an unsuitable chip. An old id of 0 thus gives SOC_E_BADID on any initialized unit.
int translate_add(int unit, int port, dsw_vlan_t old_vid, dsw_vlan_t new_vid, int prio, int kind) {
    SOC_IF_ERROR_RETURN(vlan_init_check(unit));
    if (!vid_ok(old_vid) || !vid_ok(new_vid)) return SOC_E_BADID;
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    return _dsw_fb_vlan_translate_add(unit, port, old_vid, new_vid, prio, kind);
}

int translate_delete(int unit, int port, dsw_vlan_t old_vid, int kind) {
    SOC_IF_ERROR_RETURN(vlan_init_check(unit));
    if (!vid_ok(old_vid)) return SOC_E_BADID;
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    return _dsw_fb_vlan_translate_delete(unit, port, old_vid, kind);
}

int translate_delete_all(int unit, int kind) {
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    // Port -1 and VLAN 0 are passed straight to the worker, since translate_delete would refuse id
    // 0.
    return _dsw_fb_vlan_translate_delete(unit, -1, 0, kind);
}

int range_add(int unit, dsw_vlan_t lo, dsw_vlan_t hi, dsw_vlan_t new_vid) {
    SOC_IF_ERROR_RETURN(vlan_init_check(unit));
    if (!vid_ok(lo) || !vid_ok(hi) || !vid_ok(new_vid)) return SOC_E_BADID;
    // A range of one id, with lo equal to hi, is well formed. So 5 to 10 gives SOC_E_UNAVAIL,
    // while 10 to 5 gives SOC_E_PARAM.
    return hi < lo ? SOC_E_PARAM : SOC_E_UNAVAIL;
}

int range_delete(int unit, dsw_vlan_t lo, dsw_vlan_t hi) {
    SOC_IF_ERROR_RETURN(vlan_init_check(unit));
    if (!vid_ok(lo) || !vid_ok(hi)) return SOC_E_BADID;
    return hi < lo ? SOC_E_PARAM : SOC_E_UNAVAIL;
}

// Tells the workers which of the three operations called the shared helpers.
constexpr int kIngress = 0, kEgress = 1, kDtag = 2;

}  // namespace

int dsw_esw_vlan_translate_add(int unit, int port, dsw_vlan_t old_vid, dsw_vlan_t new_vid,
                               int prio) {
    return translate_add(unit, port, old_vid, new_vid, prio, kIngress);
}

int dsw_esw_vlan_translate_egress_add(int unit, int port, dsw_vlan_t old_vid, dsw_vlan_t new_vid,
                                      int prio) {
    return translate_add(unit, port, old_vid, new_vid, prio, kEgress);
}

int dsw_esw_vlan_dtag_add(int unit, int port, dsw_vlan_t inner_vlan, dsw_vlan_t outer_vlan,
                          int prio) {
    // The inner VLAN takes the place of the old id and the outer that of the new one, so both must
    // lie in 1 to 4095.
    return translate_add(unit, port, inner_vlan, outer_vlan, prio, kDtag);
}

int dsw_esw_vlan_translate_delete(int unit, int port, dsw_vlan_t old_vid) {
    return translate_delete(unit, port, old_vid, kIngress);
}

int dsw_esw_vlan_translate_egress_delete(int unit, int port, dsw_vlan_t old_vid) {
    return translate_delete(unit, port, old_vid, kEgress);
}

int dsw_esw_vlan_dtag_delete(int unit, int port, dsw_vlan_t inner_vlan) {
    return translate_delete(unit, port, inner_vlan, kDtag);
}

int dsw_esw_vlan_translate_delete_all(int unit) {
    return translate_delete_all(unit, kIngress);
}

int dsw_esw_vlan_translate_egress_delete_all(int unit) {
    return translate_delete_all(unit, kEgress);
}

int dsw_esw_vlan_dtag_delete_all(int unit) {
    return translate_delete_all(unit, kDtag);
}

int dsw_esw_vlan_translate_range_add(int unit, int, dsw_vlan_t lo, dsw_vlan_t hi,
                                     dsw_vlan_t new_vid, int) {
    return range_add(unit, lo, hi, new_vid);
}

int dsw_esw_vlan_dtag_range_add(int unit, int, dsw_vlan_t lo, dsw_vlan_t hi, dsw_vlan_t outer,
                                int) {
    return range_add(unit, lo, hi, outer);
}

int dsw_esw_vlan_translate_range_delete(int unit, int, dsw_vlan_t lo, dsw_vlan_t hi) {
    return range_delete(unit, lo, hi);
}

int dsw_esw_vlan_dtag_range_delete(int unit, int, dsw_vlan_t lo, dsw_vlan_t hi) {
    return range_delete(unit, lo, hi);
}

int dsw_esw_vlan_translate_range_delete_all(int) {
    return SOC_E_UNAVAIL;
}

int dsw_esw_vlan_dtag_range_delete_all(int) {
    return SOC_E_UNAVAIL;
}
