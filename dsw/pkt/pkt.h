// The packet record of transmit and receive and its data blocks: where a packet's bytes lie,
// its unit, ports and module-header fields, what the chip reported about a received packet, and
// the completion callback of an asynchronous send. The byte functions treat the blocks as one
// frame.
#pragma once

#include <cstdint>

#include "dsw/stk.h"
#include "dsw/types.h"

struct dsw_pkt_blk_t {
    uint8_t *data;
    int len;
};

struct dsw_pkt_t {
    dsw_pkt_blk_t *pkt_data;  // the blocks in frame order; &inline_blk for one buffer
    uint8_t block_count;
    uint8_t unit;
    uint8_t cos;        // transmit: the queue; receive: the CPU queue it arrived on
    uint8_t prio_int;   // transmit: module-header COS with 0x40000; receive: tag priority
    uint8_t src_port;   // 255 on receive from a trunk
    uint8_t src_trunk;  // 255 from a single port
    uint8_t src_mod;
    uint8_t dest_port;
    uint8_t dest_mod;
    uint8_t opcode;
    uint16_t base_len;
    uint16_t tot_len;
    pbmp_t tx_pbmp;
    pbmp_t tx_upbmp;
    pbmp_t tx_l3pbmp;
    uint8_t pfm;
    uint32_t rx_reason;
    uint8_t rx_unit;
    uint8_t rx_port;
    uint8_t rx_cpu_cos;
    uint8_t rx_untagged;
    uint32_t rx_matched;
    void *cookie;  // the owner's; the driver never reads it
    dsw_pkt_cb_f callback;
    uint32_t flags;
    dsw_pkt_t *next;  // the caller's list for a list send
    uint8_t dma_channel;
    dsw_pkt_blk_t inline_blk;
    dv_t *dv;
    int8_t _idx;
    dsw_pkt_t *queue_next;  // the driver's queues
    void *alloc_buf;        // receive buffer to give back
    uint8_t vadur_hdr[16];
    uint32_t pb_hdr[3];
    uint8_t sl_tag[4];
    uint8_t vlan_tag[4];
};

// Flag bits of flags.
constexpr uint32_t DSW_TX_HG_HDR = 0x1;
constexpr uint32_t DSW_PKT_F_SL_TAG = 0x2;
constexpr uint32_t DSW_PKT_F_NO_VTAG = 0x4;  // receive: the tag was stripped into vlan_tag
constexpr uint32_t DSW_TX_UNTAG = 0x8;
constexpr uint32_t DSW_TX_CRC_ALLOC = 0x10;  // receive: the source is a trunk
constexpr uint32_t DSW_TX_CRC_REGEN = 0x20;
constexpr uint32_t DSW_TX_CRC_FORCE_ERROR = 0x40;
constexpr uint32_t DSW_TX_NO_PAD = 0x100;
constexpr uint32_t DSW_TX_PURGE = 0x400;
constexpr uint32_t DSW_TX_SRC_MOD = 0x10000;
constexpr uint32_t DSW_TX_SRC_PORT = 0x20000;
constexpr uint32_t DSW_TX_PRIO_INT = 0x40000;
constexpr uint32_t DSW_TX_PFM = 0x80000;
constexpr uint32_t DSW_TX_ETHER = 0x100000;
constexpr uint32_t DSW_TX_HG_READY = 0x200000;
constexpr uint32_t DSW_RX_CRC_STRIP = 0x1000000;
constexpr uint32_t DSW_RX_MIRRORED = 0x4000000;
constexpr uint32_t DSW_RX_TRUNCATED = 0x8000000;

// Bytes of every packet allocation kept back from the payload.
constexpr int DSW_PKT_RESERVED = 20;

// Both clear the whole record; a null pointer is left alone.
void dsw_pkt_t_init(dsw_pkt_t *pkt);
void dsw_pkt_blk_t_init(dsw_pkt_blk_t *blk);

// Byte n of the frame, counting across the blocks in order: 0 with *location at it, the bytes
// from it to the end of its block in *len_left and the block in *blk_idx (both optional);
// -7 (Entry not found) with a null *location when n lies at or beyond the end of the frame,
// -4 (Invalid parameter) with a null *location for a negative n. location must be given.
int dsw_pkt_byte_index(dsw_pkt_t *pkt, int n, int *len_left, int *blk_idx, uint8_t **location);

// Copies len bytes from src into the frame from byte dest_byte on, across blocks; the bytes
// copied: len when all fit, fewer when the frame ends first, 0 when dest_byte is not in the
// frame (a negative position included).
int dsw_pkt_memcpy(dsw_pkt_t *pkt, int dest_byte, const uint8_t *src, int len);
