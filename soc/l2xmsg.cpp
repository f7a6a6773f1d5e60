// L2 change notification: the callback list, start and stop, the scan thread and the marks of
// software deletes.
#include "soc/l2xmsg.h"

#include <cstdio>
#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/property.h"
#include "soc/timeout.h"

namespace {

constexpr int kForever = -1;
constexpr int kSlots = 3;
constexpr int kBucket = 8;  // entries per hash bucket
constexpr int kStackBytes = 16384;
constexpr int kStopUsec = 5000000;
constexpr int kStopSimUsec = 30000000;
constexpr unsigned int kSimulationFlags = 0x10000 | 0x20000 | 0x80000;

struct l2x_cb_entry_t {
    soc_l2x_cb_fn fn;
    void *fn_data;
};

// The per-unit notification record.
struct l2x_data_t {
    l2x_cb_entry_t cb[kSlots];
    int cb_count;
    soc_mem_t mem;
    int entry_bytes;
    int entry_words;
    uint32_t *shadow_tab;
    uint32_t *chunk_buf;
    uint32_t *del_map;
    bool fifo_mode;  // the running thread is the modification FIFO's
};

l2x_data_t l2x_data[SOC_MAX_NUM_DEVICES];

bool map_bit(const uint32_t *map, int i) {
    return (map[i / 32] >> (i % 32)) & 1u;
}
void map_set(uint32_t *map, int i, bool on) {
    if (on) {
        map[i / 32] |= 1u << (i % 32);
    } else {
        map[i / 32] &= ~(1u << (i % 32));
    }
}

bool entry_valid(int unit, const uint32_t *e) {
    return soc_mem_field32_get(unit, L2Xm, e, VALIDf) != 0;
}

bool same_key(int unit, const uint32_t *a, const uint32_t *b) {
    return soc_l2x_entry_compare_key(unit, a, b) == 0;
}

// The chunk size the variable "l2xmsg_chunks" gives: a positive multiple of the bucket, else 0.
int chunk_size(int unit, int entries) {
    int chunks = soc_property_get(unit, "l2xmsg_chunks", 8);
    if (chunks <= 0) return 0;
    int c = entries / chunks;
    return (c <= 0 || c % kBucket != 0) ? 0 : c;
}

// One bucket: old[] from the shadow, new[] from the chunk, the chunk's delete marks at `b`.
void compare_bucket(int unit, uint32_t *old_e, uint32_t *new_e, const uint32_t *chunk_del, int b,
                    int words) {
    const size_t bytes = sizeof(uint32_t) * size_t(words);
    auto o = [&](int i) { return old_e + i * words; };
    auto n = [&](int i) { return new_e + i * words; };
    for (int i = 0; i < kBucket; ++i) {
        if (!entry_valid(unit, o(i))) continue;
        const bool deleted = map_bit(chunk_del, b + i);
        if (std::memcmp(o(i), n(i), bytes) == 0) {
            if (deleted) soc_l2x_callback(unit, o(i), n(i));
            continue;
        }
        int j = 0;
        while (j < kBucket && !(entry_valid(unit, n(j)) && same_key(unit, o(i), n(j)))) ++j;
        if (j == kBucket) {
            soc_l2x_callback(unit, o(i), nullptr);
            continue;
        }
        if (SOC_CONTROL(unit)->l2x_shadow_hit_bits == 0) {
            soc_mem_field32_set(unit, L2Xm, o(i), HITDAf,
                                soc_mem_field32_get(unit, L2Xm, n(j), HITDAf));
            soc_mem_field32_set(unit, L2Xm, o(i), HITSAf,
                                soc_mem_field32_get(unit, L2Xm, n(j), HITSAf));
        }
        if (std::memcmp(o(i), n(j), bytes) != 0 || deleted) soc_l2x_callback(unit, o(i), n(j));
    }
    for (int j = 0; j < kBucket; ++j) {
        if (!entry_valid(unit, n(j)) || std::memcmp(o(j), n(j), bytes) == 0) continue;
        int k = 0;
        while (k < kBucket && !(entry_valid(unit, o(k)) && same_key(unit, o(k), n(j)))) ++k;
        if (k == kBucket) soc_l2x_callback(unit, nullptr, n(j));
    }
    std::memcpy(old_e, new_e, bytes * kBucket);
}

void free_scan_state(l2x_data_t &ad, uint32_t *chunk_del, int unit) {
    if (ad.chunk_buf != nullptr) soc_cm_sfree(unit, ad.chunk_buf);
    if (ad.shadow_tab != nullptr) sal_free(ad.shadow_tab);
    if (ad.del_map != nullptr) sal_free(ad.del_map);
    if (chunk_del != nullptr) sal_free(chunk_del);
    ad.chunk_buf = nullptr;
    ad.shadow_tab = nullptr;
    ad.del_map = nullptr;
}

void soc_l2x_thread(void *arg) {
    const int unit = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    soc_control_t *soc = SOC_CONTROL(unit);
    l2x_data_t &ad = l2x_data[unit];
    ad.mem = L2Xm;
    ad.entry_bytes = SOC_MEM_BYTES(unit, L2Xm);
    ad.entry_words = SOC_MEM_WORDS(unit, L2Xm);
    const int words = ad.entry_words;
    const int index_min = soc_mem_info(unit, L2Xm)->index_min;
    const int n = SOC_MEM_INDEX_MAX(unit, L2Xm) - index_min + 1;
    uint32_t *chunk_del = nullptr;
    int c = 0;

    if (n <= 0) {
        soc_cm_debug(DK_CM_ERR, "soc_l2x_thread: table size is 0, exiting\n");
    } else if ((c = chunk_size(unit, n)) == 0) {
        // soc_l2x_start refuses such a setting; one changed since is refused here.
        soc_cm_debug(DK_CM_ERR, "soc_l2x_thread: bad l2xmsg_chunks %d\n",
                     soc_property_get(unit, "l2xmsg_chunks", 8));
    } else {
        const int map_words = (n + 31) / 32;
        const int chunk_map_words = (c + 31) / 32;
        uint32_t *shadow =
            static_cast<uint32_t *>(sal_alloc(unsigned(n * words) * sizeof(uint32_t), "l2x_old"));
        uint32_t *buf = static_cast<uint32_t *>(
            soc_cm_salloc(unit, c * words * int(sizeof(uint32_t)), "l2x_new"));
        uint32_t *del_map = static_cast<uint32_t *>(
            sal_alloc(unsigned(map_words) * sizeof(uint32_t), "l2x_delete_map"));
        chunk_del = static_cast<uint32_t *>(
            sal_alloc(unsigned(chunk_map_words) * sizeof(uint32_t), "l2x_chunk_delete_map"));
        ad.shadow_tab = shadow;
        ad.chunk_buf = buf;
        ad.del_map = del_map;
        if (shadow == nullptr || buf == nullptr || del_map == nullptr || chunk_del == nullptr) {
            soc_cm_debug(DK_CM_ERR, "soc_l2x_thread: not enough memory, exiting\n");
            c = 0;
        } else {
            std::memset(shadow, 0, size_t(n * words) * sizeof(uint32_t));
            std::memset(del_map, 0, size_t(map_words) * sizeof(uint32_t));
        }
    }

    int start = 0;
    int errors = 0;
    while (c > 0 && soc->l2x_interval != 0) {
        sal_sem_take(soc->l2x_timer_sem, soc->l2x_interval);
        if (soc->l2x_interval == 0) break;
        soc_cm_debug(DK_CM_ARL | DK_CM_VERBOSE, "soc_l2x_thread: Process %d-%d\n", start,
                     start + c - 1);
        const uint32_t began = sal_time_usecs();
        soc_mem_lock(unit, L2Xm);
        if (sal_mutex_take(soc->l2x_del_sync, kForever) < 0) {
            soc_cm_debug(DK_CM_ERR, "soc_l2x_thread: unable to take mutex\n");
            soc_mem_unlock(unit, L2Xm);
            break;
        }
        int rv = soc_mem_read_range(unit, L2Xm, COPYNO_ALL, index_min + start,
                                    index_min + start + c - 1, ad.chunk_buf);
        if (rv < 0) {
            sal_mutex_give(soc->l2x_del_sync);
            soc_mem_unlock(unit, L2Xm);
            soc_cm_debug(DK_CM_ERR, "soc_l2x_thread: DMA failed: %s\n", _shr_errmsg_text(rv));
            if (++errors == soc_property_get(unit, "l2xmsg_maxerr", 5)) {
                soc_cm_debug(DK_CM_ERR, "soc_l2x_thread: Too many errors\n");
                break;
            }
        } else {
            if (errors > 0) --errors;
            for (int i = 0; i < c; ++i) {
                map_set(chunk_del, i, map_bit(ad.del_map, start + i));
                map_set(ad.del_map, start + i, false);
            }
            sal_mutex_give(soc->l2x_del_sync);
            soc_mem_unlock(unit, L2Xm);
            for (int b = 0; b < c; b += kBucket) {
                compare_bucket(unit, ad.shadow_tab + (start + b) * words, ad.chunk_buf + b * words,
                               chunk_del, b, words);
            }
            start += c;
            if (start >= n) start = 0;
        }
        soc_cm_debug(DK_CM_ARL | DK_CM_VERBOSE, "soc_l2x_thread: unit=%d: done in %d usec\n", unit,
                     int(sal_time_usecs() - began));
    }

    // The walk of the delete-by routines holds "l2xmsg lock" while it reads the shadow.
    sal_sem_take(soc->l2x_lock, kForever);
    free_scan_state(ad, chunk_del, unit);
    sal_sem_give(soc->l2x_lock);
    soc_cm_debug(DK_CM_ARL, "soc_l2x_thread: exiting\n");
    soc->l2x_pid = SAL_THREAD_ERROR;
    sal_thread_exit(0);
}

// The delete-by kinds.
enum { kByPort = 0, kByVlan = 1, kByVlanPort = 3, kByTrunk = 5 };

int sync_delete_by(int unit, int kind, int mod, int port, int vid, int tid, uint32_t flags) {
    if (kind != kByPort && kind != kByVlan && kind != kByVlanPort && kind != kByTrunk) {
        return SOC_E_PARAM;
    }
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->l2x_pid == SAL_THREAD_ERROR) return SOC_E_NONE;
    l2x_data_t &ad = l2x_data[unit];
    sal_sem_take(soc->l2x_lock, kForever);
    if (ad.shadow_tab != nullptr) {
        const int top = SOC_MEM_INDEX_MAX(unit, L2Xm);
        for (int i = 0; i <= top; ++i) {
            uint32_t *e = ad.shadow_tab + i * ad.entry_words;
            if (!entry_valid(unit, e)) continue;
            if (!(flags & 1u) && soc_mem_field32_get(unit, L2Xm, e, STATIC_BITf) != 0) continue;
            const uint32_t tgid_port = soc_mem_field32_get(unit, L2Xm, e, TGID_PORTf);
            const uint32_t module = soc_mem_field32_get(unit, L2Xm, e, MODULE_IDf);
            const bool by_port = tgid_port == uint32_t(port) && module == uint32_t(mod);
            const bool by_vlan = soc_mem_field32_get(unit, L2Xm, e, VLAN_IDf) == uint32_t(vid);
            // A trunk station: T (bit 6 of TGID_PORT) with the trunk id's low six bits, the rest
            // of the id in MODULE_ID.
            const bool by_trunk =
                tgid_port == ((uint32_t(tid) & 0x3fu) | 0x40u) && module == uint32_t(tid) >> 6;
            const bool match = kind == kByPort    ? by_port
                               : kind == kByVlan  ? by_vlan
                               : kind == kByTrunk ? by_trunk
                                                  : by_vlan && by_port;
            if (match) soc_l2x_sync_delete(unit, e, i);
        }
    }
    sal_sem_give(soc->l2x_lock);
    return SOC_E_NONE;
}

}  // namespace

int soc_l2x_register(int unit, soc_l2x_cb_fn fn, void *fn_data) {
    if (!soc_feature(unit, soc_feature_arl_hashed)) return SOC_E_UNAVAIL;
    l2x_data_t &ad = l2x_data[unit];
    if (ad.cb_count >= kSlots) return SOC_E_MEMORY;
    for (int i = 0; i < ad.cb_count; ++i) {
        if (ad.cb[i].fn == fn && ad.cb[i].fn_data == fn_data) return SOC_E_NONE;
    }
    ad.cb[ad.cb_count++] = {fn, fn_data};
    return SOC_E_NONE;
}

int soc_l2x_unregister(int unit, soc_l2x_cb_fn fn, void *fn_data) {
    l2x_data_t &ad = l2x_data[unit];
    if (fn == nullptr) {
        ad.cb_count = 0;
        return SOC_E_NONE;
    }
    for (int i = 0; i < ad.cb_count; ++i) {
        if (ad.cb[i].fn != fn || ad.cb[i].fn_data != fn_data) continue;
        for (int j = i + 1; j < ad.cb_count; ++j) ad.cb[j - 1] = ad.cb[j];
        --ad.cb_count;
        return SOC_E_NONE;
    }
    return SOC_E_NOT_FOUND;
}

void soc_l2x_callback(int unit, uint32_t *entry_del, uint32_t *entry_add) {
    l2x_data_t &ad = l2x_data[unit];
    for (int i = 0; i < ad.cb_count; ++i) ad.cb[i].fn(unit, entry_del, entry_add, ad.cb[i].fn_data);
}

int soc_l2x_running(int unit, uint32_t *flags, int *interval) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc->l2x_pid == SAL_THREAD_ERROR) return 0;
    if (flags != nullptr) *flags = uint32_t(soc->l2x_flags);
    if (interval != nullptr) *interval = soc->l2x_interval;
    return 1;
}

int soc_l2x_start(int unit, uint32_t flags, int interval) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cm_debug(DK_CM_ARL, "soc_l2x_start: unit=%d flags=0x%x interval=%d\n", unit,
                 unsigned(flags), interval);
    if (!soc_feature(unit, soc_feature_arl_hashed)) return SOC_E_UNAVAIL;
    if (soc->l2x_interval != 0) SOC_IF_ERROR_RETURN(soc_l2x_stop(unit));
    std::snprintf(soc->l2x_name, sizeof(soc->l2x_name), "dswL2X.%d", unit);
    if (soc->l2x_pid != SAL_THREAD_ERROR) return SOC_E_NONE;
    const int prio = soc_property_get(unit, "l2xmsg_thread_pri", 50);
    const int mode = soc_property_get(unit, "l2xmsg_mode", 0);
    l2x_data_t &ad = l2x_data[unit];
    if (mode == 1 && soc_feature(unit, soc_feature_l2_modfifo)) {
        ad.fifo_mode = true;
        soc->l2x_flags = int(flags);
        soc->l2x_interval = interval;
        if (interval != 0) soc_l2mod_start(unit, flags, interval);
        return SOC_E_NONE;
    }
    ad.fifo_mode = false;
    soc->l2x_flags = int(flags);
    soc->l2x_interval = interval;
    if (interval == 0) return SOC_E_NONE;
    // A chunk must hold whole buckets: the comparison never looks across one.
    const int entries = SOC_MEM_INDEX_MAX(unit, L2Xm) - soc_mem_info(unit, L2Xm)->index_min + 1;
    if (entries > 0 && chunk_size(unit, entries) == 0) {
        soc_cm_debug(DK_CM_ERR, "soc_l2x_start: bad l2xmsg_chunks %d\n",
                     soc_property_get(unit, "l2xmsg_chunks", 8));
        soc->l2x_interval = 0;
        return SOC_E_PARAM;
    }
    soc->l2x_pid = sal_thread_create(soc->l2x_name, kStackBytes, prio, soc_l2x_thread,
                                     reinterpret_cast<void *>(intptr_t(unit)));
    if (soc->l2x_pid == SAL_THREAD_ERROR) {
        soc->l2x_interval = 0;
        soc_cm_debug(DK_CM_ERR, "soc_l2x_start: Could not start L2X thread\n");
        return SOC_E_MEMORY;
    }
    return SOC_E_NONE;
}

int soc_l2x_stop(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_cm_debug(DK_CM_ARL, "soc_l2x_stop: unit=%d\n", unit);
    soc->l2x_interval = 0;
    if (soc->l2x_pid == SAL_THREAD_ERROR) return SOC_E_NONE;
    if (l2x_data[unit].fifo_mode) {
        soc_l2mod_stop(unit);
    } else {
        sal_sem_give(soc->l2x_timer_sem);
    }
    // A callback that ends notification runs on the thread itself: it ends after its pass.
    if (sal_thread_self() == soc->l2x_pid) return SOC_E_NONE;
    const int usec = (sal_boot_flags_get() & kSimulationFlags) ? kStopSimUsec : kStopUsec;
    soc_timeout_t to;
    soc_timeout_init(&to, usec, 0);
    while (soc->l2x_pid != SAL_THREAD_ERROR) {
        if (soc_timeout_check(&to)) {
            soc_cm_debug(DK_CM_ERR, "soc_l2x_stop: thread will not exit\n");
            return SOC_E_INTERNAL;
        }
    }
    return SOC_E_NONE;
}

int soc_l2x_sync_delete(int unit, uint32_t *del_entry, int index) {
    soc_control_t *soc = SOC_CONTROL(unit);
    l2x_data_t &ad = l2x_data[unit];
    soc_cm_debug(DK_CM_ARL, "soc_l2x_sync_delete: unit=%d index=%d\n", unit, index);
    const int top = SOC_MEM_INDEX_MAX(unit, L2Xm);
    if (soc->l2x_pid == SAL_THREAD_ERROR || ad.shadow_tab == nullptr || top <= 0) {
        return SOC_E_NONE;
    }
    if (index < 0 || index > top) return SOC_E_PARAM;
    const uint32_t *old = ad.shadow_tab + index * ad.entry_words;
    if (std::memcmp(old, del_entry, size_t(ad.entry_bytes)) != 0) return SOC_E_NONE;
    map_set(ad.del_map, index, true);
    soc_cm_debug(DK_CM_ARL, "set_entry_deleted: u:%d i=%d\n", unit, index);
    return SOC_E_NONE;
}

int soc_l2x_sync_delete_by_port(int unit, int mod, int port, uint32_t flags) {
    return sync_delete_by(unit, kByPort, mod, port, 0, 0, flags);
}

int soc_l2x_sync_delete_by_vlan(int unit, int vid, uint32_t flags) {
    return sync_delete_by(unit, kByVlan, 0, 0, vid, 0, flags);
}

int soc_l2x_sync_delete_by_trunk(int unit, int tid, uint32_t flags) {
    return sync_delete_by(unit, kByTrunk, 0, 0, 0, tid, flags);
}

int soc_l2x_sync_delete_by_vlan_port(int unit, int vid, int mod, int port, uint32_t flags) {
    return sync_delete_by(unit, kByVlanPort, mod, port, vid, 0, flags);
}

int soc_l2x_sync_delete_by_mac(int unit, ...) {
    (void)unit;
    return SOC_E_NONE;
}

int soc_l2x_sync_delete_by_mac_port(int unit, ...) {
    (void)unit;
    return SOC_E_NONE;
}
