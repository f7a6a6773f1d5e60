// Unit attach and detach.
#include "soc/drv/attach.h"

#include <cstring>
#include <initializer_list>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/dpc.h"
#include "sal/core/libc.h"
#include "sal/shared/avl.h"
#include "sal/shared/reload.h"
#include "soc/counter/counter.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/i2c.h"
#include "soc/drv/info.h"
#include "soc/drv/init.h"
#include "soc/drv/intr.h"
#include "soc/drv/ipoll.h"
#include "soc/drv/mem_cache.h"
#include "soc/drv/zedovira.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/property.h"

namespace {

void *unit_ptr(int unit) {
    return reinterpret_cast<void *>(intptr_t(unit));
}

bool soc_mem_present(const soc_control_t *soc, soc_mem_t mem) {
    const soc_mem_info_t *mi = soc->chip_driver->mem_info[mem];
    return mi != nullptr && (mi->flags & SOC_MEM_FLAG_VALID) != 0;
}

template <typename T, typename F>
void destroy_if(T &obj, F destroy) {
    if (obj != nullptr) {
        destroy(obj);
        obj = nullptr;
    }
}

// The L2 message objects; detach releases them too, since a later attach makes new ones.
void soc_l2x_msg_objects_destroy(soc_control_t *soc) {
    destroy_if(soc->l2x_timer_sem, sal_sem_destroy);
    destroy_if(soc->l2x_del_sync, sal_mutex_destroy);
    destroy_if(soc->l2x_lock, sal_sem_destroy);
}

// Every lock and semaphore of the unit, each only when present.
void soc_locks_destroy(soc_control_t *soc) {
    destroy_if(soc->schan_mutex, sal_mutex_destroy);
    destroy_if(soc->schan_intr, sal_sem_destroy);
    destroy_if(soc->miim_mutex, sal_mutex_destroy);
    destroy_if(soc->table_dma_mutex, sal_mutex_destroy);
    destroy_if(soc->tslam_dma_mutex, sal_mutex_destroy);
    destroy_if(soc->table_dma_intr, sal_sem_destroy);
    destroy_if(soc->tslam_dma_intr, sal_sem_destroy);
    destroy_if(soc->miim_intr, sal_sem_destroy);
    for (sal_sem_id &s : soc->mem_cmd_intr) destroy_if(s, sal_sem_destroy);
    destroy_if(soc->arl_notify, sal_sem_destroy);
    destroy_if(soc->soc_control_lock, sal_mutex_destroy);
    destroy_if(soc->port_rate_egress_lock, sal_mutex_destroy);
    destroy_if(soc->counter_lock, sal_mutex_destroy);
    soc_l2x_msg_objects_destroy(soc);
    for (soc_mem_state_t &ms : soc->mem_state) destroy_if(ms.lock, sal_mutex_destroy);
}

// How far an attach came, for undoing a failed one.
struct soc_attach_progress_t {
    bool intr_connected;
    bool polled;
    bool counter_attached;
    bool l2x_attached;
    bool marked_attached;
};

// Undoes a failed attach: the layers attached, the interrupt connection and every lock and
// semaphore. The records stay for a later attach.
void soc_attach_undo(int unit, soc_control_t *soc, const soc_attach_progress_t &done) {
    if (done.l2x_attached) soc_l2x_detach(unit);
    if (done.counter_attached) soc_counter_detach(unit);
    if (done.polled) {
        soc_ipoll_disconnect(unit);
        soc->soc_flags &= ~SOC_F_POLLED;
    }
    if (done.intr_connected) soc_cm_interrupt_disconnect(unit);
    soc_locks_destroy(soc);
    if (done.marked_attached) {
        soc->soc_flags &= ~SOC_F_ATTACHED;
        --soc_ndev_attached;
    }
}

// "memmax_" with the table's name, then its upper-case and alias forms while the value stays the
// current one. The property may only lower the last index, never below the first.
void soc_mem_index_max_props(int unit, soc_mem_t mem, const soc_mem_info_t *mi) {
    int &index_max = SOC_MEM_INDEX_MAX(unit, mem);
    int d = index_max;
    const char *names[] = {soc_mem_name[mem], soc_mem_ufname[mem], soc_mem_ufalias[mem]};
    int v = d;
    for (const char *name : names) {
        // An empty name is none of the table's names.
        if (name == nullptr || name[0] == 0) continue;
        char prop[80];
        sal_snprintf(prop, sizeof(prop), "memmax_%s", name);
        v = soc_property_get(unit, prop, d);
        if (v != d) break;
    }
    if (v == d) return;
    if (v > d || v < mi->index_min) {
        soc_cm_debug(DK_CM_WARN,
                     "soc_attach: unit %d: memmax_%s=%d refused (last index stays %d)\n", unit,
                     soc_mem_name[mem], v, d);
        return;
    }
    index_max = v;
}

// Devices of the family with smaller field-processor tables.
void soc_mem_variant_config(int unit, uint16_t dev_id) {
    int limit;
    if (dev_id == 0xc716) {
        limit = 255;
    } else if (dev_id == 0xc71a || dev_id == 0xc71b) {
        limit = 511;
    } else {
        return;
    }
    for (soc_mem_t mem : {FP_COUNTER_TABLEm, FP_METER_TABLEm, FP_POLICY_TABLEm, FP_TCAMm}) {
        SOC_MEM_INDEX_MAX(unit, mem) = limit;
    }
}

}  // namespace

const soc_driver_t *soc_chip_driver_find(uint16_t dev_id, uint8_t rev_id) {
    uint16_t drv_dev = 0;
    uint8_t drv_rev = 0;
    if (soc_cm_get_id_driver(dev_id, rev_id, &drv_dev, &drv_rev) < 0) return nullptr;
    for (const soc_driver_t *drv : soc_base_driver_table) {
        if (drv->block_info != nullptr && drv->pci_device == drv_dev &&
            drv->pci_revision == drv_rev) {
            return drv;
        }
    }
    soc_cm_debug(DK_CM_ERR,
                 "soc_chip_driver_find: driver in devid table not in soc_base_driver_table\n");
    return nullptr;
}

const soc_functions_t *_soc_functions_find(const soc_driver_t *drv) {
    switch (drv->type) {
        case 18:  // REZ56504_A0
        case 19:  // REZ56504_B0
        case 20:  // REV56102_A0
        case 21:  // RAR56304_B0
        case 22:  // VOD56112_A0
        case 23:  // VUV56314_A0
        case 26:  // DIR56218_A0
        case 27:  // ZAZ56514_A0
        case 28:  // RIV56224_A0
            return &soc_zedovira_drv_funs;
        default:
            return nullptr;
    }
}

namespace {

// The chip's ids, its driver and the family's functions; *dev_id for the table variants.
int attach_driver(int unit, soc_control_t *soc, uint16_t *dev_id) {
    uint8_t rev_id = 0;
    soc_cm_get_id(unit, dev_id, &rev_id);
    soc->chip_driver = soc_chip_driver_find(*dev_id, rev_id);
    if (soc->chip_driver == nullptr) {
        soc_cm_debug(DK_CM_ERR, "soc_attach: unit %d has no driver (device 0x%04x rev 0x%02x)\n",
                     unit, *dev_id, rev_id);
        return SOC_E_UNAVAIL;
    }
    soc->chip_funs = _soc_functions_find(soc->chip_driver);
    if (soc->chip_funs == nullptr) {
        soc_cm_debug(DK_CM_ERR, "soc_attach: unit %d has no functions\n", unit);
        return SOC_E_INTERNAL;
    }
    return SOC_E_NONE;
}

// The unit's interrupts masked, then its interrupt line connected, or the polled mode.
int attach_interrupts(int unit, soc_control_t *soc, soc_attach_progress_t *done) {
    soc->remote_cpu = soc_property_get(unit, "pci2eb_override", 0) != 0 ? 1 : 0;
    soc_intr_disable(unit, 0xffffffffu);
    if (soc_property_get(unit, "polled_irq_mode", 0) != 0) {
        if (soc_ipoll_connect(unit, soc_intr, unit_ptr(unit)) < 0) {
            soc_cm_debug(DK_CM_ERR, "soc_attach: error initializing polled interrupt mode\n");
            return SOC_E_INTERNAL;
        }
        soc->soc_flags |= SOC_F_POLLED;
        done->polled = true;
    } else {
        if (soc_cm_interrupt_connect(unit, soc_intr, unit_ptr(unit)) < 0) {
            soc_cm_debug(DK_CM_ERR, "soc_attach: could not connect interrupt line\n");
            return SOC_E_INTERNAL;
        }
        done->intr_connected = true;
    }
    return SOC_E_NONE;
}

// The control, access and table locks, and the DMA engines' locks, time-outs and semaphores
// where the chip has them. False at the first that cannot be made.
bool attach_locks(int unit, soc_control_t *soc) {
    bool ok = true;
    ok = ok && (soc->soc_control_lock = sal_mutex_create("SOC_CONTROL")) != nullptr;
    ok = ok && (soc->schan_mutex = sal_mutex_create("SCHAN")) != nullptr;
    ok = ok && (soc->miim_mutex = sal_mutex_create("MIIM")) != nullptr;

    for (soc_mem_t mem = 0; ok && mem < NUM_SOC_MEM; ++mem) {
        soc_mem_state_t &ms = soc->mem_state[mem];
        ok = (ms.lock = sal_mutex_create(soc_mem_name[mem])) != nullptr;
        if (ok && soc_mem_present(soc, mem)) {
            for (uint32_t *&cache : ms.cache) cache = nullptr;
        }
    }

    if (ok && soc_feature(unit, soc_feature_table_dma)) {
        ok = (soc->table_dma_mutex = sal_mutex_create("TblDMA")) != nullptr;
        soc->table_dma_timeout = soc_property_get(unit, "tdma_timeout_usec", 1000000);
        soc->table_dma_intr_enb = soc_property_get(unit, "tdma_intr_enable", 1);
        ok = ok && (soc->table_dma_intr = sal_sem_create("TDMA interrupt", 1, 0)) != nullptr;
    }
    if (ok && soc_feature(unit, soc_feature_tslam_dma)) {
        ok = (soc->tslam_dma_mutex = sal_mutex_create("TSlamDMA")) != nullptr;
        soc->tslam_dma_timeout = soc_property_get(unit, "tslam_timeout_usec", 1000000);
        soc->tslam_dma_intr_enb = soc_property_get(unit, "tslam_intr_enable", 1);
        ok = ok && (soc->tslam_dma_intr = sal_sem_create("TSLAM interrupt", 1, 0)) != nullptr;
    }
    if (ok && soc_feature(unit, soc_feature_mem_cmd)) {
        soc->mem_cmd_timeout = soc_property_get(unit, "memcmd_timeout_usec", 1000000);
        soc->mem_cmd_intr_enb = soc_property_get(unit, "memcmd_intr_enable", 0);
        for (sal_sem_id &s : soc->mem_cmd_intr) {
            ok = ok && (s = sal_sem_create("MemCmd interrupt", 1, 0)) != nullptr;
        }
    }
    ok = ok && (soc->counter_lock = sal_mutex_create("Counter")) != nullptr;
    return ok;
}

// The unit marked attached (the first one initialises the drivers), its port and table
// information with the tables' last indexes, then the counter and L2 layers attached.
bool attach_tables(int unit, soc_control_t *soc, uint16_t dev_id, soc_attach_progress_t *done) {
    soc->soc_flags |= SOC_F_ATTACHED;
    done->marked_attached = true;
    if (++soc_ndev_attached == 1) {
        for (const soc_driver_t *drv : soc_base_driver_table) {
            if (drv->init != nullptr) drv->init();
        }
    }

    soc_info_config(unit, soc);
    soc_dcb_unit_init(unit);
    _soc_counter_verify(unit);

    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; ++mem) {
        SOC_MEM_INDEX_MAX(unit, mem) =
            soc_mem_present(soc, mem) ? soc->chip_driver->mem_info[mem]->index_max : -1;
    }
    soc_mem_variant_config(unit, dev_id);
    soc_zedovira_mem_config(unit, dev_id);
    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; ++mem) {
        if (soc_mem_present(soc, mem)) {
            soc_mem_index_max_props(unit, mem, soc->chip_driver->mem_info[mem]);
        }
    }

    bool ok = soc_counter_attach(unit) == 0;
    done->counter_attached = ok;
    if (ok && soc_feature(unit, soc_feature_arl_hashed)) {
        ok = soc_l2x_attach(unit) >= 0;
        done->l2x_attached = ok;
    }
    return ok;
}

// The access time-outs: longer under emulation, longest under simulation; each a property.
void attach_timeouts(int unit, soc_control_t *soc) {
    unsigned int boot_flags = sal_boot_flags_get();
    int schan_timeout = 300000;
    int miim_timeout = 300000;
    int bist_timeout = 1000;
    if (boot_flags & BOOT_F_EMULATION) {
        schan_timeout = 3000000;
        miim_timeout = 3000000;
        bist_timeout = 60000;
    } else if (boot_flags & BOOT_F_SIMULATION) {
        schan_timeout = 40000000;
        miim_timeout = 40000000;
        bist_timeout = 1200000;
    }
    soc->schan_timeout = soc_property_get(unit, "schan_timeout_usec", schan_timeout);
    soc->miim_timeout = soc_property_get(unit, "miim_timeout_usec", miim_timeout);
    soc->bist_timeout = soc_property_get(unit, "bist_timeout_msec", bist_timeout);
    soc->schan_intr_enb = soc_property_get(unit, "schan_intr_enable", 1);
    soc->schan_error_block = soc_property_get(unit, "schan_error_block_usec", 250000);
    soc->miim_intr_enb = soc_property_get(unit, "miim_intr_enable", 1);
}

// The ARL message state with its semaphore, and the L2 message thread's timer, delete sync and
// lock. False at the first that cannot be made.
bool attach_arl(int unit, soc_control_t *soc) {
    bool ok = (soc->arl_notify = sal_sem_create("ARL interrupt", 1, 0)) != nullptr;
    if (ok) {
        soc->arl_dma_cnt0 = 0;
        soc->arl_dma_xfer = 0;
        soc->arl_mbuf_done = 0;
        soc->arl_msg_drop = 0;
        soc->arl_notified = 0;
        soc->arl_resync_delay = soc_property_get(unit, "arl_resync_delay", 3000000);
    }
    ok = ok && (soc->l2x_timer_sem = sal_sem_create("l2xmsg timer", 1, 0)) != nullptr;
    ok = ok && (soc->l2x_del_sync = sal_mutex_create("l2xmsg delete sync")) != nullptr;
    ok = ok && (soc->l2x_lock = sal_sem_create("l2xmsg lock", 1, 1)) != nullptr;
    return ok;
}

// A new attach's run state: no L2 thread, nothing pending, no statistics, the link masks of
// every port, the standard inter-frame gaps.
void attach_run_state(int unit, soc_control_t *soc, soc_persist_t *sop) {
    soc->l2x_pid = SAL_THREAD_ERROR;
    soc->l2x_interval = 0;
    soc->arl_rate_limit = soc_property_get(unit, "arl_rate_limit", 3000);

    // Reports the interrupt layer had queued died with the unit's deferred calls at detach.
    soc->pci_parity_pending = 0;
    soc->pci_fatal_pending = 0;

    std::memset(&soc->stats, 0, sizeof(soc->stats));
    sop->link_fwd = pbmp_t{};
    soc->link_mask1 = soc->info.all.bitmap;
    soc->link_mask2 = soc->info.all.bitmap;
    soc->link_pause = 0;

    const soc_ptype_t &all = soc->info.all;
    for (int port = all.min; port >= 0 && port <= all.max; ++port) {
        if (((all.bitmap.pbits[port / 32] >> (port % 32)) & 1u) == 0) continue;
        soc_ifg_settings_t &ifg = sop->port_ifg[port];
        ifg.half_10 = ifg.half_100 = ifg.half_1000 = ifg.half_2500 = 96;
        ifg.full_10 = ifg.full_100 = ifg.full_1000 = ifg.full_2500 = ifg.full_10000 = 96;
    }
}

}  // namespace

int soc_attach(int unit) {
    soc_cm_debug(DK_CM_PCI, "soc_attach: unit %d\n", unit);

    // The control record: made on the first attach; a second attach of an attached unit is done.
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc == nullptr) {
        soc = static_cast<soc_control_t *>(sal_alloc(sizeof(soc_control_t), "soc_control"));
        if (soc == nullptr) return SOC_E_MEMORY;
        SOC_CONTROL(unit) = soc;
    } else if (soc->soc_flags & SOC_F_ATTACHED) {
        soc_cm_debug(DK_CM_ERR, "soc_attach: unit %d already attached\n", unit);
        return SOC_E_NONE;
    }
    // A record that a detach left starts as cleared as a new one: the detach has released what it
    // held, and its initialisation's flags (clearing tables by SLAM among them) are not this
    // attach's.
    std::memset(soc, 0, sizeof(*soc));

    void *persist = SOC_PERSIST(unit);
    int rv = _shr_reload_alloc(&persist, sizeof(soc_persist_t), "soc_persist");
    if (rv < 0) return rv;
    SOC_PERSIST(unit) = static_cast<soc_persist_t *>(persist);
    soc_persist_t *sop = SOC_PERSIST(unit);
    std::memset(sop, 0, sizeof(*sop));
    sop->persist_version = 1;

    uint16_t dev_id = 0;
    if ((rv = attach_driver(unit, soc, &dev_id)) < 0) return rv;
    soc_attach_progress_t done = {};
    if ((rv = attach_interrupts(unit, soc, &done)) < 0) return rv;
    soc_feature_init(unit);

    // From here a failure undoes what the attach did and answers -2.
    bool ok = attach_locks(unit, soc);
    ok = ok && attach_tables(unit, soc, dev_id, &done);
    ok = ok && (soc->schan_intr = sal_sem_create("SCHAN interrupt", 1, 0)) != nullptr;
    ok = ok && (soc->miim_intr = sal_sem_create("MIIM interrupt", 1, 0)) != nullptr;
    if (ok) attach_timeouts(unit, soc);
    ok = ok && attach_arl(unit, soc);
    if (!ok) {
        soc_cm_debug(DK_CM_ERR, "soc_attach: unit %d failed\n", unit);
        soc_attach_undo(unit, soc, done);
        return SOC_E_MEMORY;
    }

    attach_run_state(unit, soc, sop);
    return SOC_E_NONE;
}

int soc_detach(int unit) {
    soc_cm_debug(DK_CM_PCI, "Detaching\n");
    if (!soc_unit_valid(unit)) return SOC_E_UNIT;
    soc_control_t *soc = SOC_CONTROL(unit);
    if ((soc->soc_flags & SOC_F_ATTACHED) == 0) return SOC_E_UNIT;

    soc_i2c_detach(unit);
    sal_dpc_cancel(unit_ptr(unit));

    soc_reset_init(unit);

    soc_dma_detach(unit);
    soc_ipoll_disconnect(unit);
    soc->soc_flags &= ~SOC_F_POLLED;

    if (soc_cm_interrupt_disconnect(unit) < 0) {
        soc_cm_debug(DK_CM_ERR, "soc_detach: could not disconnect interrupt line\n");
        return SOC_E_INTERNAL;
    }

    if (soc->arl_dma_buf != nullptr) {
        soc_cm_sfree(unit, soc->arl_dma_buf);
        soc->arl_dma_buf = nullptr;
    }
    if (soc->arlShadow != nullptr) {
        shr_avl_destroy(soc->arlShadow);
        soc->arlShadow = nullptr;
    }
    destroy_if(soc->arlShadowMutex, sal_mutex_destroy);

    soc_counter_detach(unit);
    destroy_if(soc->counter_lock, sal_mutex_destroy);

    if (soc_feature(unit, soc_feature_arl_hashed)) soc_l2x_detach(unit);

    // Every table's lock goes, also those of ids the chip lacks: attach made one for each id.
    for (soc_mem_t mem = 0; mem < NUM_SOC_MEM; ++mem) {
        if (soc_mem_present(soc, mem)) soc_mem_cache_set(unit, mem, -1, 0);
        destroy_if(soc->mem_state[mem].lock, sal_mutex_destroy);
    }
    soc_locks_destroy(soc);

    soc->soc_flags &= ~SOC_F_ATTACHED;
    --soc_ndev_attached;
    return SOC_E_NONE;
}
