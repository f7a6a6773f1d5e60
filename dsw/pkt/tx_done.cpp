// Transmit completion and multi-port sends: the DMA callbacks queue finished packets and vectors
// for the thread "dswTX", which calls the callers' callbacks and releases the vectors; a packet
// for several ports of a DOV3-family unit goes out once per port, from the caller's thread or
// from "dswDOV3AsyncTX"; the status display and the vector dump.
#include "dsw/control.h"
#include "dsw/pkt/tx.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/bitop.h"
#include "sal/core/spl.h"
#include "sal/shared/error.h"
#include "soc/drv/cm.h"
#include "soc/error.h"

namespace {

void tx_assert(bool ok, const char *expr) {
    if (!ok) _sal_assert(expr, "tx", __LINE__);
}

}  // namespace

void _dsw_tx_chain_done_cb(int unit, dv_t *dv) {
    const int s = sal_splhi();
    ++tx_state.chain_done_intr;
    dv->dv_unit = unit;
    dv->dv_user2.ptr = nullptr;
    if (tx_state.dv_pend_last != nullptr) {
        tx_state.dv_pend_last->dv_user2.ptr = dv;
    } else {
        tx_state.dv_pend_first = dv;
    }
    tx_state.dv_pend_last = dv;
    sal_spl(s);
    sal_sem_give(tx_state.tx_cb_sem);
}

void _dsw_tx_packet_done_cb(int unit, dv_t *dv, dcb_t *) {
    tx_assert(dv != nullptr, "dv");
    if (dv == nullptr) return;
    tx_dv_info_t *info = TX_INFO(dv);
    tx_assert(info != nullptr, "TX_INFO(dv)");
    if (info == nullptr) return;
    tx_assert(info->pkt_count > info->pkt_done_cnt,
              "TX_INFO(dv)->pkt_count > TX_INFO(dv)->pkt_done_cnt");
    if (info->pkt_count <= info->pkt_done_cnt) return;
    dsw_pkt_t *pkt = info->pkt[info->pkt_done_cnt];
    pkt->dv = dv;
    pkt->unit = uint8_t(unit);
    pkt->queue_next = nullptr;
    if (pkt->callback != nullptr) {
        const int s = sal_splhi();
        if (tx_state.pkt_pend_last != nullptr) {
            tx_state.pkt_pend_last->queue_next = pkt;
        } else {
            tx_state.pkt_pend_first = pkt;
        }
        tx_state.pkt_pend_last = pkt;
        sal_spl(s);
        sal_sem_give(tx_state.tx_cb_sem);
    }
    ++info->pkt_done_cnt;
}

void _dsw_tx_callback_thread(void *) {
    for (;;) {
        if (sal_sem_take(tx_state.tx_cb_sem, -1) != 0) {
            // Waits again: ending here would lose every later completion and vector.
            soc_cm_debug(DK_ERR, "TX callback thread error\n");
            continue;
        }
        const int s = sal_splhi();
        dsw_pkt_t *pkts = tx_state.pkt_pend_first;
        dv_t *dvs = tx_state.dv_pend_first;
        tx_state.pkt_pend_first = tx_state.pkt_pend_last = nullptr;
        tx_state.dv_pend_first = tx_state.dv_pend_last = nullptr;
        sal_spl(s);
        while (pkts != nullptr) {
            dsw_pkt_t *next = pkts->queue_next;
            pkts->callback(pkts->unit, pkts, TX_INFO(pkts->dv)->cookie);
            pkts = next;
        }
        while (dvs != nullptr) {
            dv_t *next = static_cast<dv_t *>(dvs->dv_user2.ptr);
            _dsw_tx_chain_done(dvs->dv_unit, dvs);
            dvs = next;
        }
    }
}

void _dsw_tx_chain_done(int unit, dv_t *dv) {
    tx_assert(dv != nullptr, "dv != NULL");
    if (dv == nullptr) return;
    ++tx_state.chain_done;
    tx_dv_info_t *info = TX_INFO(dv);
    if (info != nullptr && info->cb != nullptr) info->cb(unit, info->pkt[0], info->cookie);
    _tx_dv_free(unit, dv);
}

// Multi-port sends.

void _dov3_tx_sem_give(int, dsw_pkt_t *, void *cookie) {
    sal_sem_give(*static_cast<sal_sem_id *>(cookie));
}

int _dov3_tx(int unit, dsw_pkt_t *pkt, void *cookie) {
    // On "dswTX" itself the copies would wait for the thread that waits for them.
    if (pkt->callback == nullptr && tx_state.tx_tid != 0 && sal_thread_self() == tx_state.tx_tid) {
        soc_cm_debug(DK_ERR, "_dov3_tx: multi-port send without a callback from dswTX\n");
        return SOC_E_BUSY;
    }
    const pbmp_t pbmp = pkt->tx_pbmp, upbmp = pkt->tx_upbmp, l3pbmp = pkt->tx_l3pbmp;
    const dsw_pkt_cb_f callback = pkt->callback;
    auto restore = [&] {
        pkt->tx_pbmp = pbmp;
        pkt->tx_upbmp = upbmp;
        pkt->tx_l3pbmp = l3pbmp;
        pkt->callback = callback;
    };
    int n = _shr_popcount(pbmp.pbits[0]) + _shr_popcount(pbmp.pbits[1]);
    pkt->callback = _dov3_tx_sem_give;
    pkt->tx_pbmp = pkt->tx_upbmp = pkt->tx_l3pbmp = pbmp_t{};
    for (int p = 0; p < 64; ++p) {
        const uint32_t bit = 1u << (p % 32);
        if (!(pbmp.pbits[p / 32] & bit)) continue;
        pkt->tx_pbmp = pbmp_t{};
        pkt->tx_pbmp.pbits[p / 32] = bit;
        pkt->tx_upbmp = pbmp_t{};
        if (upbmp.pbits[p / 32] & bit) pkt->tx_upbmp.pbits[p / 32] = bit;
        sal_sem_take(tx_state.dov3_tx_sem, -1);
        void *use_cookie = &tx_state.dov3_tx_sem;
        if (--n == 0) {
            pkt->callback = callback;
            use_cookie = cookie;
        }
        const int rv = _dsw_tx(unit, pkt, use_cookie);
        if (rv < 0) {
            soc_cm_debug(DK_ERR, "_dov3_tx: %s\n", _shr_errmsg_text(rv));
            sal_sem_give(tx_state.dov3_tx_sem);
            restore();
            return rv;
        }
        pkt->tx_pbmp.pbits[p / 32] &= ~bit;
    }
    sal_sem_give(tx_state.dov3_tx_sem);
    restore();
    return SOC_E_NONE;
}

int _dov3_async_tx(int unit, dsw_pkt_t *pkt, void *cookie) {
    auto *req = static_cast<tx_async_req_t *>(
        soc_cm_salloc(unit, int(sizeof(tx_async_req_t)), "Async packet info"));
    if (req == nullptr) {
        soc_cm_debug(DK_ERR, "Can't allocate packet info\n");
        return SOC_E_MEMORY;
    }
    req->next = nullptr;
    req->unit = unit;
    req->pkt = pkt;
    req->cookie = cookie;
    const int s = sal_splhi();
    if (tx_state.async_tail != nullptr) {
        tx_state.async_tail->next = req;
    } else {
        tx_state.async_head = req;
    }
    tx_state.async_tail = req;
    sal_spl(s);
    sal_sem_give(tx_state.dov3_async_sem);
    return SOC_E_NONE;
}

int _dov3_async_queue_fetch(int *unit, dsw_pkt_t **pkt, void **cookie) {
    if (sal_sem_take(tx_state.dov3_async_sem, -1) != 0) {
        soc_cm_debug(DK_ERR, "async fetch: Can't take async TX semaphore\n");
        return SOC_E_RESOURCE;
    }
    const int s = sal_splhi();
    tx_async_req_t *req = tx_state.async_head;
    if (req != nullptr) {
        tx_state.async_head = req->next;
        if (tx_state.async_head == nullptr) tx_state.async_tail = nullptr;
    }
    sal_spl(s);
    if (req == nullptr) return SOC_E_RESOURCE;
    *unit = req->unit;
    *pkt = req->pkt;
    *cookie = req->cookie;
    soc_cm_sfree(req->unit, req);
    return SOC_E_NONE;
}

void _dov3_async_thread(void *) {
    for (;;) {
        int unit = 0;
        dsw_pkt_t *pkt = nullptr;
        void *cookie = nullptr;
        int rv = _dov3_async_queue_fetch(&unit, &pkt, &cookie);
        if (rv < 0) {
            soc_cm_debug(DK_ERR, "Async TX: fetch: %s\n", _shr_errmsg_text(rv));
            return;
        }
        // A failed send is reported here only; the thread goes on with the next request.
        rv = _dov3_tx(unit, pkt, cookie);
        if (rv < 0) soc_cm_debug(DK_ERR, "Async TX: tx: %s\n", _shr_errmsg_text(rv));
    }
}

// Displays.

int dsw_esw_tx_show(int) {
    soc_cm_print("TX state:  chain_send %d. chain_done %d. chain_done_intr %d\n",
                 int(tx_state.chain_send), int(tx_state.chain_done), int(tx_state.chain_done_intr));
    soc_cm_print("           pkt_pend_first %p. pkt_pend_last %p.\n",
                 static_cast<void *>(tx_state.pkt_pend_first),
                 static_cast<void *>(tx_state.pkt_pend_last));
    soc_cm_print("           dv_pend_first %p. dv_pend_last %p.\n",
                 static_cast<void *>(tx_state.dv_pend_first),
                 static_cast<void *>(tx_state.dv_pend_last));
    return SOC_E_NONE;
}

int dsw_esw_tx_dv_dump(int, dv_t *dv) {
    tx_dv_info_t *info = TX_INFO(dv);
    soc_cm_print("TX DV info:\n    DV %p. pkt count %d. done count %d.\n", static_cast<void *>(dv),
                 info->pkt_count, int(info->pkt_done_cnt));
    soc_cm_print("    cookie %p. cb %p\n", info->cookie, reinterpret_cast<void *>(info->cb));
    soc_dma_dump_dv(dv->dv_unit, "", dv);
    return SOC_E_NONE;
}
