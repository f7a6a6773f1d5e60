// The shell's packet commands: TX and its background form with TXSTOp, TXCount and HeaderMode
// over one transmit record per unit (tx.cpp), and the receive commands RXMon, RXCfg, RXInit, RX
// with the polled-DMA test DmaRomTest (rx.cpp). The record and the helpers are here for the tests.
#pragma once

#include <csignal>
#include <cstdint>

#include "dsw/pkt/pkt.h"
#include "dsw/types.h"
#include "sal/appl/file.h"
#include "sal/shared/pbmp.h"
#include "shell/parse.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"

// ---- transmit (tx.cpp) --------------------------------------------------------------------------

// Header modes, CRC modes (values are the name tables' indexes).
constexpr int XD_HDR_IEEE = 0, XD_HDR_VADUR = 1, XD_HDR_B5632 = 2, XD_HDR_VADUR2 = 3,
              XD_HDR_RAW = 4;
extern const char *const tx_hdr_mode_names[];
extern const char *const tx_crc_mode_names[];
extern const char *const tx_drop_prec_names[];

// The transmit record of a unit: every option of TX keeps its last value here.
struct xd_t {
    int unit;
    int tx_unit;
    int per_port_src_mac;
    volatile int state;  // 0 idle, 1 sending, 2 stop requested
    int count;
    volatile int sent;
    int length;
    char *file_name;
    uint8_t dest_mac[6];
    uint8_t src_mac[6];
    uint8_t saved_src_mac[6];
    int dest_mac_inc;
    int src_mac_inc;
    uint32_t pattern;
    uint32_t pattern_inc;
    int pattern_random;
    pbmp_t saved_pbm;
    int vlan;
    int vlan_prio;
    int int_prio;
    int crc_mode;
    dsw_pkt_t pkt;
    int hdr_mode;
    uint32_t raw_word[4];
    int hg_dest_mod;
    int hg_dest_port;
    int hg_src_mod;
    int hg_src_port;
    int hg_opcode;
    int cos_queue;
    int pfm;
    int mcast_group_id;
    int load_bal_id;
    int hg_drop_prec;
    int b5632_src_port;
    int b5632_dest_port;
    int b5632_length;
    int b5632_start;
    int untagged;
    int purge;
};

extern xd_t *xd_units[SOC_MAX_NUM_DEVICES];

extern const char cmd_esw_tx_usage[];
extern const char cmd_esw_tx_stop_usage[];
extern const char cmd_esw_tx_count_usage[];
extern const char cmd_hdr_mode_usage[];

// Creates the unit's record when missing and gives every field its default.
void _xd_init(int unit);
int tx_parse(int unit, args_t *a, xd_t *xd);
// Builds and sends count packets: 0, or -1 on a failure or when nothing was sent. With stop
// given, a non-zero *stop before a packet ends the run too.
int do_tx(xd_t *xd);
int do_tx_run(xd_t *xd, const volatile sig_atomic_t *stop);
uint8_t *tx_load_packet(int unit, const char *file, int *length);
int tx_load_byte(vx::FILE *fp, uint8_t *byte);
int _discard_line(vx::FILE *fp);
void check_pkt_fields(xd_t *xd);
void setup_vadur_tx(xd_t *xd);
void add_zir_info(xd_t *xd, dsw_pkt_t *pkt);
void add_vadur_hdr(xd_t *xd, dsw_pkt_t *pkt);
void _tx_hghdr_setup(int unit, dsw_pkt_t *pkt, uint8_t start);
void _tx_first_pbm(int unit, pbmp_t pbm, pbmp_t *out);
int _tx_next_port(int unit, pbmp_t *cur, pbmp_t all);
dsw_pkt_t *txrx_pkt_alloc(int unit, int nblocks, int *sizes, uint32_t flags);
void txrx_pkt_free(int unit, dsw_pkt_t *pkt);

// The big-endian byte stream of pattern, pattern + inc, ... into len bytes; returns the first
// word not completely written.
uint32_t packet_store(uint8_t *buf, int len, uint32_t pattern, uint32_t inc);
void packet_random_store(uint8_t *buf, int len);

// ---- receive (rx.cpp) ---------------------------------------------------------------------------

extern const char cmd_esw_rx_mon_usage[];
extern const char cmd_esw_rx_cfg_usage[];
extern const char cmd_esw_rx_init_usage[];
extern const char cmd_rx_usage[];
extern const char cmd_drt_usage[];

// The monitor's receive configuration (shared by all units) and its packet counter.
extern dsw_rx_cfg_t rxmon_cfg;
extern volatile int rxmon_pkt_count;
extern int rxmon_chan_template[4];
extern int rxmon_cos_rates[16];
extern int rxmon_sys_rate;
extern int rxmon_free;
// The unit's enqueue threshold and the buffers queued now.
int rxmon_threshold(int unit);
int rxmon_queued(int unit);

int rx_cb_handler(int unit, dsw_pkt_t *pkt, void *cookie);
void rx_free_pkts(int unit);
int _init_rx_api(int unit);

// How long DmaRomTest tx polls, in microseconds of target time.
constexpr int DRT_TX_POLL_USEC = 1000000;

// ---- foreground control-C
// ------------------------------------------------------------------------

// While one lives on the shell's main thread, the console's abort key sets *flag instead of
// jumping to a return point; the shell's own handling comes back at its end.
class sh_intr_flag {
  public:
    sh_intr_flag();
    ~sh_intr_flag() noexcept(false);
    sh_intr_flag(const sh_intr_flag &) = delete;
    sh_intr_flag &operator=(const sh_intr_flag &) = delete;
    const volatile sig_atomic_t *flag() const;
    bool raised() const;
    // The abort key held back while a call must not be cut short (a DMA wait), then let in.
    static void hold();
    static void release();

  private:
    bool armed_;
};

// ---- the handlers
// -----------------------------------------------------------------------------------

cmd_result_t cmd_esw_tx(int unit, args_t *a);
cmd_result_t cmd_esw_tx_start(int unit, args_t *a);
cmd_result_t cmd_esw_tx_stop(int unit, args_t *a);
cmd_result_t cmd_esw_tx_count(int unit, args_t *a);
cmd_result_t cmd_hdr_mode(int unit, args_t *a);
cmd_result_t cmd_esw_rx_mon(int unit, args_t *a);
cmd_result_t cmd_esw_rx_cfg(int unit, args_t *a);
cmd_result_t cmd_esw_rx_init(int unit, args_t *a);
cmd_result_t cmd_rx(int unit, args_t *a);
cmd_result_t cmd_drt(int unit, args_t *a);
