// The Zedovira L2 entry layer: dsw_l2_addr_t records to and from L2X entries, the MAC-blocking
// table with its reference counts, add with the replacement of a dynamic entry in a full bucket,
// get, delete, the bucket's conflicts, and the chip layer's change reports as records with
// station-move flags.
#include <cstring>

#include "dsw/l2/l2.h"
#include "dsw/records.h"
#include "dsw/stk.h"
#include "sal/core/alloc.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/hash/hash.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"
#include "soc/reg.h"

namespace {

constexpr int kForever = -1;
constexpr int kBucketSlots = 8;

struct mac_block_entry_t {
    pbmp_t pbmp;
    int ref_count;
};

struct fb_l2_unit_t {
    mac_block_entry_t *mac_block_table;  // MAC_BLOCK's entries; null until init
    int mac_block_count;
    // Per L2X index, the MAC_BLOCK index whose reference the entry there holds (0: none), so
    // that a reference goes back when the chip drops or overwrites the entry by itself.
    uint8_t *holder;
    int holder_count;
    // Guards mac_block_table: the management interface, L2 multicast and the shell add and
    // delete from different tasks. Taken after the L2X table lock, never before it.
    sal_mutex_id mac_block_lock;
    dsw_l2_addr_callback_t cb;
    void *cb_data;
};

fb_l2_unit_t fb_l2[DSW_MAX_CHIP_UNITS];

bool group_mode(int unit) {
    return SOC_CONTROL(unit)->l2_group_enable != 0;
}

bool group_mac(const uint8_t *mac) {
    return (mac[0] & 1u) != 0;
}

uint32_t f32(int unit, const uint32_t *e, soc_field_t f) {
    return soc_mem_field32_get(unit, L2Xm, e, f);
}

void set32(int unit, uint32_t *e, soc_field_t f, uint32_t v) {
    soc_mem_field32_set(unit, L2Xm, e, f, v);
}

class MacBlockLock {
  public:
    explicit MacBlockLock(int unit) : m_(fb_l2[unit].mac_block_lock) {
        if (m_ != nullptr) sal_mutex_take(m_, kForever);
    }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~MacBlockLock() noexcept(false) {
        if (m_ != nullptr) sal_mutex_give(m_);
    }
    MacBlockLock(const MacBlockLock &) = delete;
    MacBlockLock &operator=(const MacBlockLock &) = delete;

  private:
    sal_mutex_id m_;
};

bool pbmp_equal(const pbmp_t &a, const pbmp_t &b) {
    return std::memcmp(&a, &b, sizeof(pbmp_t)) == 0;
}

int mac_block_write(int unit, int index, const pbmp_t &bitmap) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    if (soc_feature(unit, soc_feature_table_hi)) {
        soc_mem_field32_set(unit, MAC_BLOCKm, e, MAC_BLOCK_MASK_LOf, bitmap.pbits[0]);
        soc_mem_field32_set(unit, MAC_BLOCKm, e, MAC_BLOCK_MASK_HIf, bitmap.pbits[1]);
    } else {
        soc_mem_field32_set(unit, MAC_BLOCKm, e, MAC_BLOCK_MASKf, bitmap.pbits[0]);
    }
    return soc_mem_write(unit, MAC_BLOCKm, COPYNO_ALL, index, e);
}

// The reference of a stored entry back on its index, after an add that changed it failed. When
// the add had handed that very index to its new bitmap, the index gets the stored bitmap again,
// so that the entry blocks the ports it blocked before.
void mac_block_retake(int unit, int index, const pbmp_t &bitmap) {
    MacBlockLock g(unit);
    fb_l2_unit_t &u = fb_l2[unit];
    if (u.mac_block_table == nullptr || index <= 0 || index >= u.mac_block_count) return;
    mac_block_entry_t &e = u.mac_block_table[index];
    if (!pbmp_equal(e.pbmp, bitmap)) {
        (void)mac_block_write(unit, index, bitmap);
        e.pbmp = bitmap;
    }
    ++e.ref_count;
}

int hash_select(int unit, int *sel) {
    uint32_t value = 0;
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, HASH_CONTROLr, REG_ANY_PORT, 0), &value));
    *sel = int(soc_reg_field_get(unit, HASH_CONTROLr, value, L2_AND_VLAN_MAC_HASH_SELECTf));
    return SOC_E_NONE;
}

// The bucket of a MAC address and VLAN under the chip's hash selection.
int bucket_of(int unit, const uint8_t *mac, int vid, uint32_t *bucket) {
    int sel = 0;
    SOC_IF_ERROR_RETURN(hash_select(unit, &sel));
    uint8_t key[8];
    soc_vuvaz_l2x_param_to_key(mac, vid, key);
    *bucket = soc_fb_l2_hash(unit, sel, key);
    return SOC_E_NONE;
}

// A dynamic entry of the bucket replaced by `entry`: the first free or unhit dynamic slot, else
// the last hit one. The L2X index written goes to *written.
int replace_dynamic(int unit, const dsw_l2_addr_t *l2addr, const uint32_t *entry, int *written) {
    uint32_t bucket = 0;
    SOC_IF_ERROR_RETURN(bucket_of(unit, l2addr->mac, l2addr->vid, &bucket));
    SOC_IF_ERROR_RETURN(soc_l2x_freeze(unit));
    int chosen = -1, candidate = -1;
    int rv = SOC_E_NONE;
    for (int slot = 0; slot < kBucketSlots && chosen < 0; ++slot) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        rv = soc_mem_read(unit, L2Xm, COPYNO_ALL, int(bucket) * kBucketSlots + slot, e);
        if (rv < 0) break;
        if (!f32(unit, e, VALIDf)) {
            chosen = slot;
            continue;
        }
        uint8_t mac[6];
        soc_mem_mac_addr_get(unit, L2Xm, e, MAC_ADDRf, mac);
        if (f32(unit, e, STATIC_BITf) || group_mac(mac) || f32(unit, e, L3f)) continue;
        if (!f32(unit, e, HITDAf) && !f32(unit, e, HITSAf)) {
            chosen = slot;
        } else {
            candidate = slot;
        }
    }
    if (rv >= 0 && chosen < 0) {
        chosen = candidate;
        if (chosen < 0) rv = SOC_E_FULL;
    }
    if (rv >= 0) {
        const int index = int(bucket) * kBucketSlots + chosen;
        rv = soc_mem_write(unit, L2Xm, COPYNO_ALL, index, entry);
        if (rv >= 0) *written = index;
    }
    const int thaw = soc_l2x_thaw(unit);
    return rv < 0 ? rv : thaw;
}

}  // namespace

namespace {

// The one-bit flags, both ways. A record whose module cannot be mapped reads back with the first
// kFlagsBeforeDest of them alone.
constexpr int kFlagsBeforeDest = 4;
constexpr _dsw_l2_flag_field_t kL2xFlags[] = {{DSW_L2_COPY_TO_CPU, CPUf},
                                              {DSW_L2_DST_DISCARD, DST_DISCARDf},
                                              {DSW_L2_SRC_DISCARD, SRC_DISCARDf},
                                              {DSW_L2_SRC_COS, SCPf},
                                              {DSW_L2_L3LOOKUP, L3f},
                                              {DSW_L2_SETPRI, RPEf},
                                              {DSW_L2_STATIC, STATIC_BITf},
                                              {DSW_L2_MIRROR, MIRRORf},
                                              {DSW_L2_SRC_HIT, HITSAf},
                                              {DSW_L2_DES_HIT, HITDAf}};
constexpr int kL2xFlagCount = int(sizeof(kL2xFlags) / sizeof(kL2xFlags[0]));

}  // namespace

int _dsw_fb_l2_to_l2x(int unit, uint32_t *l2x_entry, const dsw_l2_addr_t *l2addr) {
    SOC_IF_ERROR_RETURN(
        _dsw_l2_entry_start(unit, L2Xm, l2x_entry, l2addr->mac, l2addr->vid, l2addr->cos_dst));
    const uint32_t flags = l2addr->flags;
    _dsw_l2_flags_put(unit, L2Xm, l2x_entry, kL2xFlags, kL2xFlagCount, flags);
    if (flags & DSW_L2_REMOTE_TRUNK) set32(unit, l2x_entry, REMOTE_TRUNKf, 1);
    if (flags & DSW_L2_MCAST) {
        // A unicast address would read its L2MC_PTR bits back as a module and a port.
        if (!group_mac(l2addr->mac)) return SOC_E_PARAM;
        set32(unit, l2x_entry, L2MC_PTRf, uint32_t(l2addr->l2mc_index));
    } else if (flags & DSW_L2_TRUNK_MEMBER) {
        set32(unit, l2x_entry, Tf, 1);
        set32(unit, l2x_entry, TGIDf,
              uint32_t(l2addr->tgid) & ((1u << SOC_INFO(unit).trunk_bit_pos) - 1));
    } else {
        SOC_IF_ERROR_RETURN(_dsw_l2_dest_put(unit, L2Xm, l2x_entry, l2addr->modid, l2addr->port));
    }
    if (group_mode(unit)) {
        if (l2addr->group < 0 || l2addr->group > 15) return SOC_E_PARAM;
        set32(unit, l2x_entry, MAC_BLOCK_INDEXf, uint32_t(l2addr->group));
    }
    return SOC_E_NONE;
}

int _dsw_fb_l2_from_l2x(int unit, dsw_l2_addr_t *l2addr, const uint32_t *l2x_entry) {
    std::memset(l2addr, 0, sizeof(*l2addr));
    soc_mem_mac_addr_get(unit, L2Xm, l2x_entry, MAC_ADDRf, l2addr->mac);
    l2addr->vid = dsw_vlan_t(f32(unit, l2x_entry, VLAN_IDf));
    l2addr->cos_dst = l2addr->cos_src = int(f32(unit, l2x_entry, PRIf));
    uint32_t flags = _dsw_l2_flags_take(unit, L2Xm, l2x_entry, kL2xFlags, kFlagsBeforeDest);
    if (group_mac(l2addr->mac)) {
        flags |= DSW_L2_MCAST;
        l2addr->l2mc_index = int(f32(unit, l2x_entry, L2MC_PTRf));
    } else if (!f32(unit, l2x_entry, Tf)) {
        const int rv = dsw_stk_modmap_map(
            unit, DSW_STK_MODMAP_GET, int(f32(unit, l2x_entry, MODULE_IDf)),
            int(f32(unit, l2x_entry, PORT_TGIDf)), &l2addr->modid, &l2addr->port);
        if (rv < 0) {
            l2addr->flags = flags;
            return rv;
        }
    } else {
        flags |= DSW_L2_TRUNK_MEMBER;
        l2addr->tgid = int(f32(unit, l2x_entry, TGIDf));
        (void)dsw_trunk_psc_get(unit, l2addr->tgid, &l2addr->rtag);
        if (f32(unit, l2x_entry, REMOTE_TRUNKf)) flags |= DSW_L2_REMOTE_TRUNK;
    }
    flags |= _dsw_l2_flags_take(unit, L2Xm, l2x_entry, kL2xFlags + kFlagsBeforeDest,
                                kL2xFlagCount - kFlagsBeforeDest);
    const int block = int(f32(unit, l2x_entry, MAC_BLOCK_INDEXf));
    if (group_mode(unit)) {
        l2addr->group = block;
    } else if (block != 0) {
        const fb_l2_unit_t &u = fb_l2[unit];
        if (u.mac_block_table != nullptr && block < u.mac_block_count) {
            l2addr->block_bitmap = u.mac_block_table[block].pbmp;
        }
    }
    l2addr->flags = flags;
    return SOC_E_NONE;
}

int _dsw_fb_mac_block_alloc(int unit, pbmp_t bitmap, int *index) {
    const pbmp_t &all = SOC_INFO(unit).all.bitmap;
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) {
        if (bitmap.pbits[w] & ~all.pbits[w]) return SOC_E_PARAM;
    }
    MacBlockLock g(unit);
    fb_l2_unit_t &u = fb_l2[unit];
    if (u.mac_block_table == nullptr) return SOC_E_INIT;
    // Index 0 blocks nothing and is shared by every entry without a bitmap: it is not counted.
    if (pbmp_equal(bitmap, pbmp_t{})) {
        *index = 0;
        return SOC_E_NONE;
    }
    for (int i = 1; i < u.mac_block_count; ++i) {
        if (pbmp_equal(u.mac_block_table[i].pbmp, bitmap)) {
            ++u.mac_block_table[i].ref_count;
            *index = i;
            return SOC_E_NONE;
        }
    }
    for (int i = 1; i < u.mac_block_count; ++i) {
        if (u.mac_block_table[i].ref_count != 0) continue;
        SOC_IF_ERROR_RETURN(mac_block_write(unit, i, bitmap));
        u.mac_block_table[i].ref_count = 1;
        u.mac_block_table[i].pbmp = bitmap;
        *index = i;
        return SOC_E_NONE;
    }
    return SOC_E_RESOURCE;
}

void _dsw_fb_mac_block_free(int unit, int index) {
    MacBlockLock g(unit);
    fb_l2_unit_t &u = fb_l2[unit];
    if (u.mac_block_table == nullptr || index <= 0 || index >= u.mac_block_count) return;
    if (u.mac_block_table[index].ref_count > 0) --u.mac_block_table[index].ref_count;
}

namespace {

// Under the MAC-blocking lock: the entry at L2X index `l2x_index` now holds `block`; a reference
// that the slot held before is given back.
void holder_set(int unit, int l2x_index, int block) {
    fb_l2_unit_t &u = fb_l2[unit];
    if (u.holder == nullptr || l2x_index < 0 || l2x_index >= u.holder_count) return;
    if (u.holder[l2x_index] != 0) _dsw_fb_mac_block_free(unit, u.holder[l2x_index]);
    u.holder[l2x_index] = uint8_t(block);
}

}  // namespace

void _dsw_fb_mac_block_reclaim(int unit) {
    if (group_mode(unit)) return;
    // The L2X table lock before the MAC-blocking lock, as the deletes take them.
    soc_mem_lock(unit, L2Xm);
    {
        MacBlockLock g(unit);
        fb_l2_unit_t &u = fb_l2[unit];
        for (int i = 0; u.holder != nullptr && i < u.holder_count; ++i) {
            if (u.holder[i] == 0) continue;
            uint32_t e[SOC_MAX_MEM_WORDS] = {};
            if (soc_mem_read(unit, L2Xm, COPYNO_ALL, i, e) < 0) continue;  // kept: not known gone
            if (f32(unit, e, VALIDf) && int(f32(unit, e, MAC_BLOCK_INDEXf)) == u.holder[i]) {
                continue;
            }
            holder_set(unit, i, 0);
        }
    }
    soc_mem_unlock(unit, L2Xm);
}

int _dsw_fb_mac_block_refs(int unit, int index) {
    MacBlockLock g(unit);
    const fb_l2_unit_t &u = fb_l2[unit];
    if (u.mac_block_table == nullptr || index < 0 || index >= u.mac_block_count) return -1;
    return u.mac_block_table[index].ref_count;
}

int dsw_fb_l2_init(int unit) {
    uint32_t flags = 0;
    int interval = 0;
    const bool was_running = soc_l2x_running(unit, &flags, &interval) != 0;
    if (was_running) SOC_IF_ERROR_RETURN(soc_l2x_stop(unit));
    const unsigned boot = sal_boot_flags_get();
    const bool simulated = (boot & (0x10000u | 0x20000u | 0x80000u)) != 0 && !(boot & 0x400000u);
    if (!simulated) (void)soc_fb_l2x_delete_all(unit);
    fb_l2_unit_t &u = fb_l2[unit];
    if (u.mac_block_lock == nullptr) {
        u.mac_block_lock = sal_mutex_create("mac_block_lock");
        if (u.mac_block_lock == nullptr) return SOC_E_MEMORY;
    }
    {
        MacBlockLock g(unit);
        if (u.mac_block_table != nullptr) sal_free(u.mac_block_table);
        const soc_mem_info_t *mi = soc_mem_info(unit, MAC_BLOCKm);
        const int count = mi->index_max - mi->index_min + 1;
        u.mac_block_table = static_cast<mac_block_entry_t *>(sal_alloc(
            unsigned(sizeof(mac_block_entry_t) * unsigned(count)), "DSW L2X MAC blocking info"));
        if (u.mac_block_table == nullptr) {
            u.mac_block_count = 0;
            return SOC_E_MEMORY;
        }
        std::memset(u.mac_block_table, 0, sizeof(mac_block_entry_t) * unsigned(count));
        u.mac_block_count = count;
        if (u.holder != nullptr) sal_free(u.holder);
        const soc_mem_info_t *li = soc_mem_info(unit, L2Xm);
        const int entries = SOC_MEM_INDEX_MAX(unit, L2Xm) - li->index_min + 1;
        u.holder = static_cast<uint8_t *>(
            sal_alloc(unsigned(entries > 0 ? entries : 1), "DSW L2X MAC blocking holders"));
        if (u.holder == nullptr) {
            u.holder_count = 0;
            return SOC_E_MEMORY;
        }
        std::memset(u.holder, 0, unsigned(entries > 0 ? entries : 1));
        u.holder_count = entries > 0 ? entries : 0;
    }
    (void)soc_l2x_register(unit, _dsw_fb_l2_change_callback, nullptr);
    if (was_running) (void)soc_l2x_start(unit, flags, interval);
    return SOC_E_NONE;
}

int dsw_fb_l2_term(int unit) {
    MacBlockLock g(unit);
    fb_l2_unit_t &u = fb_l2[unit];
    if (u.mac_block_table != nullptr) sal_free(u.mac_block_table);
    u.mac_block_table = nullptr;
    u.mac_block_count = 0;
    if (u.holder != nullptr) sal_free(u.holder);
    u.holder = nullptr;
    u.holder_count = 0;
    return SOC_E_NONE;
}

int dsw_fb_l2_addr_get(int unit, dsw_mac_t mac, dsw_vlan_t vid, dsw_l2_addr_t *l2addr) {
    if (vid > 4095) return SOC_E_PARAM;
    uint32_t key[SOC_MAX_MEM_WORDS] = {};
    uint32_t found[SOC_MAX_MEM_WORDS] = {};
    soc_mem_mac_addr_set(unit, L2Xm, key, MAC_ADDRf, mac);
    set32(unit, key, VLAN_IDf, vid);
    int index = -1;
    SOC_IF_ERROR_RETURN(soc_mem_search(unit, L2Xm, COPYNO_ALL, &index, key, found, 0));
    return _dsw_fb_l2_from_l2x(unit, l2addr, found);
}

namespace {

// An add's references: the stored entry's (if one was found) and the new one.
struct add_refs_t {
    bool found;
    int old_block, new_block;
    pbmp_t old_bitmap;
    bool no_index;  // every MAC_BLOCK index was taken
};

// An add that fails leaves the references as they were: the new one goes, the stored entry's
// comes back.
void add_undo(int unit, const add_refs_t &r) {
    if (group_mode(unit)) return;
    _dsw_fb_mac_block_free(unit, r.new_block);
    if (r.found) mac_block_retake(unit, r.old_block, r.old_bitmap);
}

// The add under the MAC-blocking lock: lookup, references, insert, and the slot's holder.
// *full: the bucket was full and the caller asked for a dynamic entry to be replaced.
int add_locked(int unit, dsw_l2_addr_t *l2addr, uint32_t *entry, add_refs_t &r, bool *full) {
    MacBlockLock g(unit);
    const bool grouped = group_mode(unit);
    r = add_refs_t{};
    *full = false;
    uint32_t stored[SOC_MAX_MEM_WORDS] = {};
    int index = -1;
    int rv = soc_fb_l2x_lookup(unit, entry, stored, &index);
    if (rv < 0 && rv != SOC_E_NOT_FOUND) return rv;
    r.found = rv == SOC_E_NONE;
    fb_l2_unit_t &u = fb_l2[unit];
    if (r.found) {
        r.old_block = int(f32(unit, stored, MAC_BLOCK_INDEXf));
        if (u.mac_block_table != nullptr && r.old_block < u.mac_block_count) {
            r.old_bitmap = u.mac_block_table[r.old_block].pbmp;
        }
    }
    if (grouped) {
        set32(unit, entry, MAC_BLOCK_INDEXf, uint32_t(l2addr->group));
    } else {
        if (r.found) _dsw_fb_mac_block_free(unit, r.old_block);
        rv = _dsw_fb_mac_block_alloc(unit, l2addr->block_bitmap, &r.new_block);
        if (rv < 0) {
            if (r.found) mac_block_retake(unit, r.old_block, r.old_bitmap);
            r.no_index = rv == SOC_E_RESOURCE;
            return rv;
        }
        set32(unit, entry, MAC_BLOCK_INDEXf, uint32_t(r.new_block));
    }
    rv = soc_fb_l2x_insert(unit, entry);
    if (rv == SOC_E_FULL && (l2addr->flags & DSW_L2_REPLACE_DYNAMIC)) {
        *full = true;
        return rv;
    }
    if (rv < 0) {
        add_undo(unit, r);
        return rv;
    }
    if (grouped) return rv;
    if (r.found) {
        // The stored entry's reference went above; a holder that is not it is stale.
        if (index >= 0 && index < u.holder_count && u.holder[index] == r.old_block) {
            u.holder[index] = uint8_t(r.new_block);
        } else {
            holder_set(unit, index, r.new_block);
        }
    } else if (r.new_block != 0 && soc_fb_l2x_lookup(unit, entry, stored, &index) >= 0) {
        holder_set(unit, index, r.new_block);
    }
    return rv;
}

}  // namespace

int dsw_fb_l2_addr_add(int unit, dsw_l2_addr_t *l2addr) {
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(_dsw_fb_l2_to_l2x(unit, entry, l2addr));
    add_refs_t refs{};
    bool full = false;
    int rv = add_locked(unit, l2addr, entry, refs, &full);
    if (refs.no_index) {
        // Every index taken: entries the chip dropped or overwrote by itself may still hold
        // some. The reclaim takes the table lock first, so it runs outside the add's lock.
        _dsw_fb_mac_block_reclaim(unit);
        rv = add_locked(unit, l2addr, entry, refs, &full);
    }
    if (!full) return rv;
    // The replacement freezes learning: the freeze lock and the L2X table lock come before the
    // MAC-blocking lock, so it runs without it; the new reference keeps its index meanwhile.
    int slot_index = -1;
    rv = replace_dynamic(unit, l2addr, entry, &slot_index);
    if (rv < 0) {
        add_undo(unit, refs);
    } else if (!group_mode(unit)) {
        // The victim's reference goes back with its slot.
        MacBlockLock g(unit);
        holder_set(unit, slot_index, refs.new_block);
    }
    return rv;
}

int dsw_fb_l2_addr_delete(int unit, dsw_mac_t mac, dsw_vlan_t vid) {
    dsw_l2_addr_t l2addr;
    dsw_l2_addr_t_init(&l2addr, mac, vid);
    uint32_t key[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(_dsw_fb_l2_to_l2x(unit, key, &l2addr));
    soc_mem_lock(unit, L2Xm);
    uint32_t found[SOC_MAX_MEM_WORDS] = {};
    int index = -1;
    int rv = soc_fb_l2x_lookup(unit, key, found, &index);
    if (rv != SOC_E_NONE) {
        soc_mem_unlock(unit, L2Xm);
        return rv;
    }
    soc_control_t *soc = SOC_CONTROL(unit);
    if (sal_mutex_take(soc->l2x_del_sync, kForever) < 0) {
        soc_mem_unlock(unit, L2Xm);
        return SOC_E_RESOURCE;
    }
    rv = soc_fb_l2x_delete(unit, found);
    if (rv >= 0) {
        // The reference goes with the entry, only once the chip has dropped it.
        if (!group_mode(unit)) {
            MacBlockLock g(unit);
            holder_set(unit, index, 0);
        }
        rv = soc_l2x_sync_delete(unit, found, index);
    }
    sal_mutex_give(soc->l2x_del_sync);
    soc_mem_unlock(unit, L2Xm);
    return rv;
}

int dsw_fb_l2_addr_register(int unit, dsw_l2_addr_callback_t fn, void *user_data) {
    fb_l2[unit].cb = fn;
    fb_l2[unit].cb_data = user_data;
    return SOC_E_NONE;
}

int dsw_fb_l2_addr_unregister(int unit, dsw_l2_addr_callback_t, void *) {
    fb_l2[unit].cb = nullptr;
    fb_l2[unit].cb_data = nullptr;
    return SOC_E_NONE;
}

int dsw_fb_l2_conflict_get(int unit, dsw_l2_addr_t *addr, dsw_l2_addr_t *cf_array, int cf_max,
                           int *cf_count) {
    *cf_count = 0;
    if (soc_feature(unit, soc_feature_dual_hash)) {
        // Two banks of four slots, each with its own hash selection.
        for (int bank = 0; bank < 2; ++bank) {
            int sel = 0;
            SOC_IF_ERROR_RETURN(soc_fb_l2x_entry_bank_hash_sel_get(unit, bank, &sel));
            uint8_t key[8];
            soc_vuvaz_l2x_param_to_key(addr->mac, addr->vid, key);
            const int bucket = int(soc_fb_l2_hash(unit, sel, key));
            for (int slot = 4 * bank; slot < 4 * bank + 4 && *cf_count < cf_max; ++slot) {
                uint32_t e[SOC_MAX_MEM_WORDS] = {};
                SOC_IF_ERROR_RETURN(
                    soc_mem_read(unit, L2Xm, COPYNO_ALL, bucket * kBucketSlots + slot, e));
                if (!f32(unit, e, VALIDf)) continue;
                SOC_IF_ERROR_RETURN(_dsw_fb_l2_from_l2x(unit, &cf_array[*cf_count], e));
                ++*cf_count;
            }
        }
        return SOC_E_NONE;
    }
    uint32_t bucket = 0;
    SOC_IF_ERROR_RETURN(bucket_of(unit, addr->mac, addr->vid, &bucket));
    for (int slot = 0; slot < kBucketSlots && *cf_count < cf_max; ++slot) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        SOC_IF_ERROR_RETURN(
            soc_mem_read(unit, L2Xm, COPYNO_ALL, int(bucket) * kBucketSlots + slot, e));
        if (!f32(unit, e, VALIDf)) continue;
        SOC_IF_ERROR_RETURN(_dsw_fb_l2_from_l2x(unit, &cf_array[*cf_count], e));
        ++*cf_count;
    }
    return SOC_E_NONE;
}

void _dsw_fb_l2_change_callback(int unit, uint32_t *entry_del, uint32_t *entry_add, void *) {
    // An entry that held a MAC_BLOCK reference and is gone or holds another index now (aged
    // out, moved by learning): the reference goes back.
    if (entry_del != nullptr && !group_mode(unit)) {
        const uint32_t held = f32(unit, entry_del, MAC_BLOCK_INDEXf);
        if (held != 0 && (entry_add == nullptr || f32(unit, entry_add, MAC_BLOCK_INDEXf) != held)) {
            _dsw_fb_mac_block_reclaim(unit);
        }
    }
    const dsw_l2_addr_callback_t cb = fb_l2[unit].cb;
    void *const data = fb_l2[unit].cb_data;
    if (cb == nullptr) return;
    dsw_l2_addr_t del{}, add{};
    if (entry_del != nullptr) (void)_dsw_fb_l2_from_l2x(unit, &del, entry_del);
    if (entry_add != nullptr) (void)_dsw_fb_l2_from_l2x(unit, &add, entry_add);
    const auto native = [unit](const dsw_l2_addr_t &r) {
        return dsw_l2_port_native(unit, r.modid, r.port) > 0;
    };
    if (entry_del != nullptr && entry_add != nullptr) {
        uint32_t move = DSW_L2_MOVE;
        if (del.modid != add.modid || del.tgid != add.tgid || del.port != add.port) {
            move |= DSW_L2_MOVE_PORT;
        }
        if (native(del)) {
            move |= DSW_L2_FROM_NATIVE;
            del.flags |= DSW_L2_NATIVE;
        }
        if (native(add)) {
            move |= DSW_L2_TO_NATIVE;
            add.flags |= DSW_L2_NATIVE;
        }
        del.flags |= move;
        add.flags |= move;
    } else if (entry_del != nullptr) {
        if (native(del)) del.flags |= DSW_L2_NATIVE;
    } else if (entry_add != nullptr) {
        if (native(add)) add.flags |= DSW_L2_NATIVE;
    }
    if (entry_del != nullptr) cb(unit, &del, 0, data);
    if (entry_add != nullptr) cb(unit, &add, 1, data);
}
