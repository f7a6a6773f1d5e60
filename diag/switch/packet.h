// The diagnostic layer's CPU packet engine: 64 packet slots of unit 0, each with a transmit and a
// receive DMA vector of one descriptor and a buffer of each kind, queued one at a time on the
// unit's default DMA channels and waited for with a bounded number of polls.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "soc/dma/dma.h"

constexpr int DIAG_PKT_SLOTS = 64;
constexpr int DIAG_PKT0 = 0;
constexpr int DIAG_PKT0_SIZE = 9032;
constexpr int DIAG_PKT_SIZE = 2080;

// The engine's tables, indexed by unit * 64 + slot (unit 0 only).
extern dv_t *diag_tx_dv[DIAG_PKT_SLOTS];
extern dv_t *diag_rx_dv[DIAG_PKT_SLOTS];
extern uint8_t *diag_tx_pkt[DIAG_PKT_SLOTS];
extern uint8_t *diag_rx_pkt[DIAG_PKT_SLOTS];
extern uint16_t diag_tx_len[DIAG_PKT_SLOTS];
extern uint16_t diag_pkt_size[DIAG_PKT_SLOTS];
extern volatile uint8_t diag_tx_done;
extern volatile uint8_t diag_rx_done;

// Whether the unit and slot name a slot of an attached engine.
bool diag_slot_valid(int unit, int slot);

// Sets the unit's vector defaults and allocates every slot's vectors and buffers, then creates the
// layer's filter group. SKIPPED for unit 255; FAILED, with nothing kept, when an allocation fails.
diagResult diagDSW_SOC_attach(int unit);

// The packet number into byte 18, then the slot's frame out of `port`; 0, or -1 on a failure or
// when the transmit does not complete.
int diag_packet_send(int unit, int slot, int port, uint8_t number);
// One frame into the slot's receive buffer; 0, or -1 (silently) when none arrives.
int diag_packet_recv(int unit, int slot, uint8_t number);
// One frame into slot 0 with the given receive flags; 0, or -1 when none arrives.
int diag_packet_drain(int unit, uint32_t rxFlags);
// Aborts the unit's DMA and sets its default channels up again; restarts the switch API's receive
// when it ran before. 0, or the first failure.
int diag_dma_reset(int unit);

// The engine's vector and channel routines.
void diag_dv_prepare(dv_t *dv);
int diag_tx_dv_setup(dv_t *dv, uint8_t *pkt, int len, int port);
int diag_rx_dv_setup(dv_t *dv, uint8_t *pkt, int size, uint32_t flags);
void diag_dma_start(int unit, int channel, dv_t *dv);
void diag_dma_start_channel(int unit, soc_dma_chan_t *sc);
void diag_dma_poll_channel(int unit, int channel);
void diag_dma_done_desc(int unit, int channel);
void diag_dma_done_chain(int unit, int channel);
dv_t *diag_dma_process_done(int unit, dv_t *chain, dv_t *active);
void diag_tx_done_cb(int unit, dv_t *dv);
void diag_rx_done_cb(int unit, dv_t *dv);
