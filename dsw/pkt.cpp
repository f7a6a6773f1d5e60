// The packet record's byte addressing: byte n of a frame held in several blocks, and a copy into
// the frame across block boundaries.
#include "dsw/pkt.h"

#include <cstring>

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
