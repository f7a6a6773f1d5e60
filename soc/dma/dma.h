// Packet DMA of a unit: DMA vectors of control blocks (DCBs), the unit's DCB accessors, the four
// CMIC DMA channels with their queues of chains, completion by interrupt or polling, aborts, the
// polled single-packet DMA and the debug dumps.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"

// A DMA control block: 11 words in the CPU's order, w0 first.
struct dcb_t {
    uint32_t w[11];
};

struct dv_t;
using dv_done_chain_f = void (*)(int unit, dv_t *chain);
using dv_done_desc_f = void (*)(int unit, dv_t *dv, dcb_t *dcb);

constexpr uint32_t DV_MAGIC_NUMBER = 0xba5eba11u;
constexpr int8_t DV_NONE = 0;
constexpr int8_t DV_TX = 1;
constexpr int8_t DV_RX = 2;
constexpr uint32_t DV_F_NOTIFY_DSC = 0x1;
constexpr uint32_t DV_F_NOTIFY_CHN = 0x2;
constexpr uint32_t DV_F_COMBINE_DCB = 0x4;

// A caller word of a vector: a pointer or an integer, 8 bytes in both builds.
union dv_user_t {
    void *ptr;
    uint32_t word[2];
    uint64_t whole;
};

struct dv_tx_param_t {
    uint8_t cos;
    uint8_t prio;
    uint8_t src_port;
    uint8_t src_mod;
    uint8_t dest_port;
    uint8_t dest_mod;
    uint8_t opcode;
    uint8_t pfm;
    pbmp_t l2pbm;
    pbmp_t utpbm;
    pbmp_t l3pbm;
    uint32_t flags;  // 0x8: regenerate the CRC
};
constexpr uint32_t SOC_DMA_TX_F_CRC = 0x8;

struct dv_t {
    dv_t *dv_next;
    dv_t *dv_chain;
    int dv_unit;
    uint32_t dv_magic;
    int8_t dv_op;
    int8_t dv_channel;
    uint32_t dv_flags;
    int dv_cnt;
    int dv_vcnt;
    int dv_dcnt;
    dv_done_chain_f dv_done_chain;
    dv_done_desc_f dv_done_desc;
    dv_done_desc_f dv_done_packet;
    dv_user_t dv_user1;
    dv_user_t dv_user2;
    dv_user_t dv_user3;
    dv_user_t dv_user4;
    dv_tx_param_t dv_tx_param;
    uint8_t dv_scratch[384];
    dcb_t *dv_dcb;
};

// Channel flags.
constexpr uint32_t SOC_DMA_F_MBM = 0x01;
constexpr uint32_t SOC_DMA_F_POLL = 0x02;
constexpr uint32_t SOC_DMA_F_INTR_ON_DESC = 0x04;
constexpr uint32_t SOC_DMA_F_DEFAULT = 0x10;
constexpr uint32_t SOC_DMA_F_STARTED = 0x20;
constexpr uint32_t SOC_DMA_F_TX_DROP = 0x40;
constexpr uint32_t SOC_DMA_F_CALLER = 0x57;  // what callers may pass

struct soc_dma_chan_t {
    int8_t sc_channel;
    int8_t sc_type;
    uint8_t sc_flags;
    dv_t *sc_q;
    dv_t *sc_q_tail;
    dv_t *sc_dv_active;
    int sc_q_cnt;
};

// The unit's DCB accessors, in slot order.
struct dcb_op_t {
    int dcbtype;
    int dcbsize;
    void (*init)(dcb_t *dcb);
    int (*addtx)(dv_t *dv, void *addr, uint32_t count, pbmp_t l2, pbmp_t ut, pbmp_t l3,
                 uint32_t flags, uint32_t *hgh);
    int (*addrx)(dv_t *dv, void *addr, uint32_t count, uint32_t flags);
    int (*intrinfo)(int unit, dcb_t *dcb, int tx, uint32_t *count);
    void (*reqcount_set)(dcb_t *dcb, uint32_t count);
    uint32_t (*reqcount_get)(dcb_t *dcb);
    uint32_t (*xfercount_get)(dcb_t *dcb);
    void (*addr_set)(int unit, dcb_t *dcb, void *addr);
    void *(*addr_get)(int unit, dcb_t *dcb);
    uint32_t (*paddr_get)(dcb_t *dcb);
    void (*done_set)(dcb_t *dcb, int v);
    uint32_t (*done_get)(dcb_t *dcb);
    void (*sg_set)(dcb_t *dcb, int v);
    uint32_t (*sg_get)(dcb_t *dcb);
    void (*chain_set)(dcb_t *dcb, int v);
    uint32_t (*chain_get)(dcb_t *dcb);
    void (*reload_set)(dcb_t *dcb, int v);
    uint32_t (*reload_get)(dcb_t *dcb);
    void (*tx_l2pbm_set)(dcb_t *dcb, int v);
    void (*tx_utpbm_set)(dcb_t *dcb, int v);
    void (*tx_l3pbm_set)(dcb_t *dcb, int v);
    void (*tx_crc_set)(dcb_t *dcb, int v);
    void (*tx_cos_set)(dcb_t *dcb, int v);
    void (*tx_destmod_set)(dcb_t *dcb, int v);
    void (*tx_destport_set)(dcb_t *dcb, int v);
    void (*tx_opcode_set)(dcb_t *dcb, int v);
    void (*tx_srcmod_set)(dcb_t *dcb, int v);
    void (*tx_srcport_set)(dcb_t *dcb, int v);
    void (*tx_prio_set)(dcb_t *dcb, int v);
    void (*tx_pfm_set)(dcb_t *dcb, int v);
    int (*rx_untagged_get)(dcb_t *dcb);
    int (*rx_crc_get)(dcb_t *dcb);
    int (*rx_cos_get)(dcb_t *dcb);
    int (*rx_destmod_get)(dcb_t *dcb);
    int (*rx_destport_get)(dcb_t *dcb);
    int (*rx_opcode_get)(dcb_t *dcb);
    int (*rx_classtag_get)(dcb_t *dcb);
    int (*rx_matchrule_get)(dcb_t *dcb);
    int (*rx_start_get)(dcb_t *dcb);
    int (*rx_end_get)(dcb_t *dcb);
    int (*rx_error_get)(dcb_t *dcb);
    int (*rx_prio_get)(dcb_t *dcb);
    uint32_t (*rx_reason_get)(dcb_t *dcb);
    int (*rx_ingport_get)(dcb_t *dcb);
    int (*rx_srcport_get)(dcb_t *dcb);
    int (*rx_srcmod_get)(dcb_t *dcb);
    int (*rx_mcast_get)(dcb_t *dcb);
    int (*rx_vclabel_get)(dcb_t *dcb);
    int (*rx_mirror_get)(dcb_t *dcb);
    void (*hg_set)(dcb_t *dcb, int v);
    uint32_t (*hg_get)(dcb_t *dcb);
    void (*stat_set)(dcb_t *dcb, int v);
    uint32_t (*stat_get)(dcb_t *dcb);
    void (*purge_set)(dcb_t *dcb, int v);
    uint32_t (*purge_get)(dcb_t *dcb);
    int (*tx_l2pbm_get)(dcb_t *dcb);
    int (*tx_utpbm_get)(dcb_t *dcb);
    int (*tx_l3pbm_get)(dcb_t *dcb);
    int (*tx_crc_get)(dcb_t *dcb);
    int (*tx_cos_get)(dcb_t *dcb);
    int (*tx_destmod_get)(dcb_t *dcb);
    int (*tx_destport_get)(dcb_t *dcb);
    int (*tx_opcode_get)(dcb_t *dcb);
    int (*tx_srcmod_get)(dcb_t *dcb);
    int (*tx_srcport_get)(dcb_t *dcb);
    int (*tx_prio_get)(dcb_t *dcb);
    int (*tx_pfm_get)(dcb_t *dcb);
    void (*dump)(int unit, dcb_t *dcb, const char *prefix, int tx);
    void (*reason_dump)(int unit, dcb_t *dcb, const char *prefix);
};

extern const dcb_op_t dcb9_op;
extern const dcb_op_t dcb12_op;
extern const dcb_op_t dcb15_op;

// addtx flags.
constexpr uint32_t SOC_DMA_HG = 0x100000;     // a module header is given
constexpr uint32_t SOC_DMA_PURGE = 0x400000;  // the switch drops the packet

// The unit's DCB accessors (set by soc_dcb_unit_init).
const dcb_op_t *SOC_DCB(int unit);

// Selects the unit's DMA descriptor operations from its features.
void soc_dcb_unit_init(int unit);

// Channels and vectors.
int soc_dma_attach(int unit, int reset);
int soc_dma_detach(int unit);
int soc_dma_init(int unit);
int soc_dma_chan_config(int unit, int8_t c, int8_t type, uint32_t flags);
int soc_dma_chan_dvt_get(int unit, int8_t c);
soc_dma_chan_t *soc_dma_channel(int unit, int8_t c, dv_t *dv);
dv_t *soc_dma_dv_alloc(int unit, int8_t op, int cnt);
void soc_dma_dv_free(int unit, dv_t *dv);
void soc_dma_dv_reset(int8_t op, dv_t *dv);
int soc_dma_dv_valid(dv_t *dv);
int soc_dma_desc_add(dv_t *dv, void *addr, uint16_t cnt, pbmp_t l2, pbmp_t ut, pbmp_t l3,
                     uint32_t flags, uint32_t *hgh);
void soc_dma_desc_end_packet(dv_t *dv);
int soc_dma_rld_desc_add(dv_t *dv, void *dcbs);
int soc_dma_dv_join(dv_t *dv_list, dv_t *dv_src);
void soc_dma_dv_pkt_init(dv_t *dv, pbmp_t l2, pbmp_t ut, pbmp_t l3, int cos, int crc);
void _soc_dma_free_list(int unit);

// Start, completion and abort.
int soc_dma_start(int unit, int8_t c, dv_t *chain);
void _soc_dma_start(int unit, soc_dma_chan_t *sc, dv_t *chain);
void _soc_dma_start_channel(int unit, soc_dma_chan_t *sc);
void soc_dma_done_desc(int unit, int c);
void soc_dma_done_chain(int unit, int c);
dv_t *soc_dma_process_done_desc(int unit, dv_t *chain, dv_t *dv);
void soc_dma_poll_channel(int unit, int c);
void soc_dma_poll(int unit, int c);
int soc_dma_wait_timeout(int unit, dv_t *chain, int usec);
int soc_dma_wait(int unit, dv_t *chain);
void soc_dma_wait_done(int unit, dv_t *chain);
void soc_dma_poll_done(int unit, dv_t *chain);
int soc_dma_abort_channel(int unit, int8_t c);
int soc_dma_abort_dv(int unit, dv_t *chain);
int soc_dma_abort(int unit);
int soc_dma_tx_purge(int unit, int8_t c);

// Polled single-packet DMA.
int soc_dma_rom_init(int unit, int size);
int soc_dma_rom_detach(int unit);
dcb_t *soc_dma_rom_dcb_alloc(int unit, int size);
int soc_dma_rom_dcb_free(int unit, dcb_t *dcb);
int soc_dma_rom_tx_start(int unit, dcb_t *dcb);
int soc_dma_rom_tx_poll(int unit, int *done);
int soc_dma_rom_tx_abort(int unit);
int soc_dma_rom_rx_poll(int unit, dcb_t **out);

// Dumps.
void soc_dma_dump_dv(int unit, const char *prefix, dv_t *dv);
void soc_dma_dump_pkt(int unit, const char *prefix, void *addr, int len);
void soc_dma_ether_dump(int unit, const char *prefix, void *data, int len, int off);
void soc_dma_vadur_dump(int unit, const char *prefix, void *hdr, int pkt_len, int payload_len,
                        int *hdr_size);
