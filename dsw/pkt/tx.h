// Packet transmit: the module state shared by the send paths (tx.cpp), the module headers
// (tx_hdr.cpp) and completion with the multi-port sends (tx_done.cpp). One state serves every
// unit; the first local unit's dsw_esw_tx_init creates it and it lives for the rest of the boot.
#pragma once

#include <cstdint>

#include "dsw/dispatch.h"
#include "dsw/pkt/pkt.h"
#include "sal/core/thread.h"
#include "soc/dma/dma.h"

constexpr int DSW_TX_UNITS = 128;
constexpr int TX_DV_PKTS_MAX = 16;  // packets in one transmit vector

// Scratch slot k of a vector (24 bytes) holds packet k's header copies.
constexpr int TX_SCRATCH_SLOT = 24;
constexpr int TX_SCRATCH_HDR = 0;     // the module header sent in front of the data
constexpr int TX_SCRATCH_SLTAG = 12;  // the SL stacking tag
constexpr int TX_SCRATCH_VLAN = 16;   // the VLAN tag of a packet whose data holds none

// The record of one transmit vector, in its dv_user1.
struct tx_dv_info_t {
    dsw_pkt_t *pkt[TX_DV_PKTS_MAX];
    int pkt_count;
    uint8_t pkt_done_cnt;
    dsw_pkt_cb_f cb;
    void *cookie;
};
#define TX_INFO(dv) (static_cast<tx_dv_info_t *>((dv)->dv_user1.ptr))

// A queued request of the asynchronous multi-port sender ("Async packet info").
struct tx_async_req_t {
    tx_async_req_t *next;
    int unit;
    dsw_pkt_t *pkt;
    void *cookie;
};

struct dsw_tx_state_t {
    sal_sem_id tx_cb_sem;       // "tx cb": wakes the completion thread
    sal_sem_id dov3_tx_sem;     // "dov3 tx cb", binary: one multi-port copy in flight
    sal_sem_id dov3_async_sem;  // "dov3 tx cb", counting: queued asynchronous requests
    sal_thread_id tx_tid;       // "dswTX"
    sal_thread_id async_tid;    // "dswDOV3AsyncTX"
    uint8_t *crc_buf;           // "Static CRC", 4 zero bytes of DMA memory
    uint8_t *pad_buf;           // "TX Pkt Pad", 64 zero bytes of DMA memory
    int initialised;
    uint8_t start_byte[DSW_TX_UNITS];  // module header start byte per unit
    uint32_t chain_send;
    uint32_t chain_done;
    uint32_t chain_done_intr;
    // Completion queues, guarded by locking interrupts.
    dsw_pkt_t *pkt_pend_first;
    dsw_pkt_t *pkt_pend_last;
    dv_t *dv_pend_first;
    dv_t *dv_pend_last;
    // The asynchronous request queue, guarded by locking interrupts.
    tx_async_req_t *async_head;
    tx_async_req_t *async_tail;
};
extern dsw_tx_state_t tx_state;

// Packets put into vectors, by class of service, and those whose cos is 8 or more.
extern uint32_t dsw_tx_pkt_count[8];
extern uint32_t dsw_tx_pkt_count_bad_cos;

// The unit tests of the transmit path.
bool _dsw_tx_unit_dov3(int unit);
bool _dsw_tx_unit_local(int unit);

// Send paths (tx.cpp).
int _dsw_tx(int unit, dsw_pkt_t *pkt, void *cookie);
dv_t *_tx_dv_alloc(int unit, int pkt_count, int dcb_count, dsw_pkt_cb_f cb, void *cookie,
                   int per_pkt_cb);
void _tx_dv_free(int unit, dv_t *dv);
int _tx_pkt_desc_add(int unit, dsw_pkt_t *pkt, dv_t *dv, int pkt_idx);
// Where the parts of a packet's frame lie in its blocks: the source address, the VLAN tag (none
// for a packet with flag 0x4, whose tag is vlan_tag), the block and the offset where the payload
// starts, and the blocks that layout needs; a part in a block the packet lacks is null. The
// destination address is the first 6 bytes of block 0; a block 0 under 12 bytes holds only it.
struct tx_frame_parts_t {
    uint8_t *src_mac;
    uint8_t *vlan;
    int blk;
    int off;
    int blocks_needed;
};
void _tx_frame_parts(const dsw_pkt_t *pkt, tx_frame_parts_t *parts);
void _get_mac_vlan_ptrs(dv_t *dv, dsw_pkt_t *pkt, uint8_t **src_mac, uint8_t **vlan_ptr,
                        int *block_offset, int *byte_offset, int pkt_idx);
void _dov3_calculate_tx_packet_size(int unit, dv_t *dv, int *pkt_size);
int _dsw_tx_chain_send(int unit, dv_t *dv, int async);

// Module headers (tx_hdr.cpp).
void _dsw_tx_start_byte_set(int unit);
int _dsw_tx_pkt_tag_setup(int unit, dsw_pkt_t *pkt);
int _dsw_tx_hghdr_setup(dsw_pkt_t *pkt);
int _dsw_dov3_tx_pipe_bypass_header_setup(int unit, dsw_pkt_t *pkt);
int _dsw_tx_sltag_setup(dsw_pkt_t *pkt);
uint32_t _dcb_flags_get(int unit, dsw_pkt_t *pkt, dv_t *dv);
void _soc_tx_pkt_setup(int unit, dsw_pkt_t *pkt, dv_tx_param_t *param);

// Completion and multi-port sends (tx_done.cpp).
void _dsw_tx_chain_done_cb(int unit, dv_t *dv);
void _dsw_tx_packet_done_cb(int unit, dv_t *dv, dcb_t *dcb);
void _dsw_tx_callback_thread(void *arg);
void _dsw_tx_chain_done(int unit, dv_t *dv);
int _dov3_tx(int unit, dsw_pkt_t *pkt, void *cookie);
void _dov3_tx_sem_give(int unit, dsw_pkt_t *pkt, void *cookie);
int _dov3_async_tx(int unit, dsw_pkt_t *pkt, void *cookie);
int _dov3_async_queue_fetch(int *unit, dsw_pkt_t **pkt, void **cookie);
void _dov3_async_thread(void *arg);
