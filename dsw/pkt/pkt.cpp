// The packet record's byte addressing (byte n of a frame held in several blocks, and a copy into
// the frame across block boundaries) and the packet functions of this chip family.
#include "dsw/pkt/pkt.h"

#include <cstring>

#include "dsw/control.h"
#include "sal/core/alloc.h"
#include "soc/dma/live.h"
#include "soc/drv/cm.h"
#include "soc/error.h"

int dsw_pkt_byte_index(dsw_pkt_t *pkt, int n, int *len_left, int *blk_idx, uint8_t **location) {
    *location = nullptr;
    // A negative position lies before the frame.
    if (n < 0) return SOC_E_PARAM;
    int offset = 0;
    for (int i = 0; i < pkt->block_count; ++i) {
        const dsw_pkt_blk_t &blk = pkt->pkt_data[i];
        if (n < offset + blk.len) {
            *location = blk.data + (n - offset);
            if (len_left != nullptr) *len_left = blk.len - (n - offset);
            if (blk_idx != nullptr) *blk_idx = i;
            return SOC_E_NONE;
        }
        offset += blk.len;
    }
    return SOC_E_NOT_FOUND;
}

int dsw_pkt_memcpy(dsw_pkt_t *pkt, int dest_byte, const uint8_t *src, int len) {
    int room = 0;
    int blk = 0;
    uint8_t *dest = nullptr;
    if (dsw_pkt_byte_index(pkt, dest_byte, &room, &blk, &dest) < 0) return 0;
    int copied = 0;
    while (copied < len) {
        if (room > 0) {
            const int n = room < len - copied ? room : len - copied;
            memcpy(dest, src + copied, n);
            copied += n;
        }
        if (++blk >= pkt->block_count) break;
        room = pkt->pkt_data[blk].len;
        dest = pkt->pkt_data[blk].data;
    }
    return copied;
}

// The packet functions of this chip family: packets with one buffer of shared DMA memory, arrays
// of them, packets over the caller's blocks, and receive packets with a receive buffer.

namespace {

// Shared memory of a remote unit is taken on the local chip, unit 0.
int smem_unit(int unit) {
    return _dsw_unit_attached(unit) && (dsw_control[unit]->caps & DSW_CAPS_REMOTE) ? 0 : unit;
}

}  // namespace

int dsw_esw_pkt_flags_init(int unit, dsw_pkt_t *pkt, uint32_t flags) {
    pkt->flags = flags;
    uint32_t mode = 0;
    if (dsw_stk_mode_get(unit, &mode) >= 0 && (mode & DSW_STK_SL)) pkt->flags |= DSW_PKT_F_SL_TAG;
    return SOC_E_NONE;
}

int dsw_esw_pkt_flags_len_setup(int unit, dsw_pkt_t *pkt, int alloc_bytes, int payload_len,
                                uint32_t flags) {
    const int usable = alloc_bytes - DSW_PKT_RESERVED;
    if (payload_len >= 0 && payload_len > usable) return SOC_E_PARAM;
    dsw_esw_pkt_flags_init(unit, pkt, flags);
    return payload_len < 0 ? usable : payload_len;
}

int dsw_esw_pkt_alloc(int unit, int size, uint32_t flags, dsw_pkt_t **pkt_buf) {
    *pkt_buf = nullptr;
    const int sunit = smem_unit(unit);
    auto *pkt = static_cast<dsw_pkt_t *>(sal_alloc(sizeof(dsw_pkt_t), "rx alloc pkt"));
    if (pkt == nullptr) return SOC_E_MEMORY;
    memset(pkt, 0, sizeof(*pkt));
    pkt->pkt_data = &pkt->inline_blk;
    pkt->block_count = 1;
    pkt->inline_blk.data = static_cast<uint8_t *>(soc_cm_salloc(sunit, size, "rx alloc data"));
    if (pkt->inline_blk.data == nullptr) {
        sal_free(pkt);
        return SOC_E_MEMORY;
    }
    pkt->inline_blk.len = size;
    dsw_esw_pkt_flags_init(unit, pkt, flags);
    soc_dma_live_set(SOC_DMA_LIVE_PKT, pkt, true);
    *pkt_buf = pkt;
    return SOC_E_NONE;
}

int dsw_esw_pkt_free(int unit, dsw_pkt_t *pkt) {
    if (pkt == nullptr) return SOC_E_NONE;
    soc_dma_live_set(SOC_DMA_LIVE_PKT, pkt, false);
    const int sunit = smem_unit(unit);
    for (int i = 0; i < pkt->block_count; ++i) {
        if (pkt->pkt_data[i].data != nullptr) soc_cm_sfree(sunit, pkt->pkt_data[i].data);
    }
    sal_free(pkt);
    return SOC_E_NONE;
}

int dsw_esw_pkt_blk_alloc(int unit, int count, int size, uint32_t flags,
                          dsw_pkt_t ***packet_array) {
    *packet_array = nullptr;
    if (count < 0) return SOC_E_PARAM;
    auto **array = static_cast<dsw_pkt_t **>(
        sal_alloc(static_cast<unsigned>(count) * sizeof(dsw_pkt_t *), "pkt_blk"));
    if (array == nullptr) return SOC_E_MEMORY;
    for (int i = 0; i < count; ++i) {
        if (dsw_pkt_alloc(unit, size, flags, &array[i]) < 0) {
            for (int j = 0; j < i; ++j) dsw_pkt_free(unit, array[j]);
            sal_free(array);
            return SOC_E_MEMORY;
        }
    }
    *packet_array = array;
    return SOC_E_NONE;
}

int dsw_esw_pkt_blk_free(int unit, dsw_pkt_t **pkt, int count) {
    if (pkt == nullptr) return SOC_E_NONE;
    for (int i = 0; i < count; ++i) {
        if (pkt[i] != nullptr) dsw_pkt_free(unit, pkt[i]);
    }
    sal_free(pkt);
    return SOC_E_NONE;
}

int dsw_esw_pkt_clear(int unit, dsw_pkt_t *pkt, dsw_pkt_blk_t *blks, int blk_count, uint32_t flags,
                      dsw_pkt_t **pkt_buf) {
    *pkt_buf = nullptr;
    dsw_pkt_t *made = nullptr;
    if (pkt == nullptr) {
        made = static_cast<dsw_pkt_t *>(sal_alloc(sizeof(dsw_pkt_t), "pkt_setup"));
        if (made == nullptr) return SOC_E_MEMORY;
        pkt = made;
    }
    memset(pkt, 0, sizeof(*pkt));
    int bytes = 0;
    for (int i = 0; i < blk_count; ++i) bytes += blks[i].len;
    if (bytes < DSW_PKT_RESERVED) {
        if (made != nullptr) sal_free(made);
        return SOC_E_MEMORY;
    }
    pkt->pkt_data = blks;
    pkt->block_count = static_cast<uint8_t>(blk_count);
    pkt->unit = static_cast<uint8_t>(unit);
    dsw_pkt_flags_len_setup(unit, pkt, bytes, -1, flags);
    *pkt_buf = pkt;
    return SOC_E_NONE;
}

int dsw_esw_pkt_rx_alloc(int unit, int size, dsw_pkt_t **pkt_buf) {
    *pkt_buf = nullptr;
    auto *pkt = static_cast<dsw_pkt_t *>(sal_alloc(sizeof(dsw_pkt_t), "pkt_rx_alloc"));
    if (pkt == nullptr) return SOC_E_MEMORY;
    memset(pkt, 0, sizeof(*pkt));
    if (size > 0) {
        void *buf = nullptr;
        const int rv = dsw_rx_alloc(unit, size, 0, &buf);
        if (rv < 0) {
            sal_free(pkt);
            return rv;
        }
        pkt->inline_blk.data = static_cast<uint8_t *>(buf);
        pkt->inline_blk.len = size;
        pkt->base_len = static_cast<uint16_t>(size);
        pkt->pkt_data = &pkt->inline_blk;
        pkt->block_count = 1;
    }
    soc_dma_live_set(SOC_DMA_LIVE_PKT, pkt, true);
    *pkt_buf = pkt;
    return SOC_E_NONE;
}

int dsw_esw_pkt_rx_free(int unit, dsw_pkt_t *pkt) {
    if (pkt == nullptr) return SOC_E_NONE;
    soc_dma_live_set(SOC_DMA_LIVE_PKT, pkt, false);
    if (pkt->inline_blk.data != nullptr) dsw_rx_free(unit, pkt->inline_blk.data);
    sal_free(pkt);
    return SOC_E_NONE;
}
