// The per-unit records of the chip driver: the control record `soc_control_t` with the port and
// block model `soc_info_t` and the statistics `soc_stat_t`, and the persistent record
// `soc_persist_t` that keeps its settings across a re-attach. Every layer of the driver finds a
// unit's state here; attach creates the records, and they stay allocated after detach.
#pragma once

#include <cstdint>

#include "sal/core/thread.h"
#include "sal/shared/pbmp.h"
#include "soc/chip.h"
#include "soc/dma/dma.h"

struct shr_avl_tree;  // the L2 shadow table

constexpr int SOC_MAX_NUM_DEVICES = 18;           // units 0 to 17
constexpr int SOC_FEATURE_WORDS = 9;              // room for 288 features
constexpr int SOC_MEM_COPIES = SOC_MAX_NUM_BLKS;  // block copies a table can have

// Bits of soc_flags.
constexpr uint32_t SOC_F_ATTACHED = 0x1;
constexpr uint32_t SOC_F_INITED = 0x2;
constexpr uint32_t SOC_F_LSE = 0x4;  // link scan enabled
constexpr uint32_t SOC_F_SL_MODE = 0x8;
constexpr uint32_t SOC_F_POLLED = 0x10;
constexpr uint32_t SOC_F_URPF_ENABLED = 0x20;
constexpr uint32_t SOC_F_IPMCREPLSHR = 0x40;
constexpr uint32_t SOC_F_BUSY = 0x80;  // the chip is held in reset
constexpr uint32_t SOC_F_MEM_CLEAR_USE_DMA = 0x100;

// One port group: its ports in ascending order and the same set as a bitmap.
struct soc_ptype_t {
    int port[SOC_MAX_NUM_PORTS];
    int num;
    int min;  // -1 when empty
    int max;  // -1 when empty
    pbmp_t bitmap;
};

// The port and block model of a unit, rebuilt from the chip description and the configuration
// properties at every attach and initialisation (soc_info_config).
struct soc_info_t {
    int driver_type;   // chip type of the description
    int driver_group;  // chip group of that type
    uint32_t chip;     // chip-family flag
    int port_num;      // rows of the description's port table
    int block_num;     // rows of the description's block table
    soc_ptype_t fe;
    soc_ptype_t ge;
    soc_ptype_t xe;
    soc_ptype_t hg;
    soc_ptype_t ge_stack;
    soc_ptype_t st;
    soc_ptype_t gx;
    soc_ptype_t xg;
    soc_ptype_t port;   // front-panel ports
    soc_ptype_t ether;  // front-panel ports that are not stacking ports
    soc_ptype_t all;    // every valid port, the CPU port included
    pbmp_t cmic_bitmap;
    pbmp_t lmd_bitmap;    // ports whose 10G core runs in LMD mode (none on this chip)
    pbmp_t spare_bitmap;  // cleared and never set
    pbmp_t serdes_2500_bitmap;
    pbmp_t no_serdes_bitmap;
    int ipic_port;
    int ipic_block;
    int cmic_port;
    int cmic_block;
    int arl_block;
    int mmu_block;
    int mcu_block;
    int ipipe_block;
    int ipipe_hi_block;
    int epipe_block;
    int epipe_hi_block;
    int igr_block;
    int egr_block;
    int bse_block;
    int cse_block;
    int hse_block;
    int bsafe_block;
    uint32_t has_block;
    uint32_t port_type[SOC_MAX_NUM_PORTS];  // block type of the port's block; 0 = not valid
    char port_name[SOC_MAX_NUM_PORTS][8];
    int port_offset[SOC_MAX_NUM_PORTS];
    int port_speed_max[SOC_MAX_NUM_PORTS];
    uint8_t block_valid[SOC_MAX_NUM_BLKS];
    pbmp_t block_bitmap[SOC_MAX_NUM_BLKS];
    int block_port[SOC_MAX_NUM_BLKS];  // -10 (any port) when the block has no valid port
    char block_name[SOC_MAX_NUM_BLKS][8];
    int mem_block_any[NUM_SOC_MEM];
    int modid_count;
    int modid_max;
    int trunk_bit_pos;
    int port_addr_max;
    int hg_offset;
};

// The unit's statistics, cleared at attach; the interrupt handlers, the S-channel, the MDIO access
// and packet DMA count here.
struct soc_stat_t {
    uint32_t intr_count;
    uint32_t intr_schan_error_count;
    uint32_t intr_schan_done_count;
    uint32_t intr_link_stat_count;
    uint32_t intr_gbp_full_count;
    uint32_t intr_pci_fatal_count;
    uint32_t intr_pci_parity_count;
    uint32_t intr_arl_drop_count;
    uint32_t intr_arl_mbuf_count;
    uint32_t intr_arl_xfer_count;
    uint32_t intr_arl_cnt0_count;
    uint32_t intr_i2c_count;
    uint32_t intr_miim_count;
    uint32_t intr_stat_dma_count;
    uint32_t intr_desc_done_count;
    uint32_t intr_chain_done_count;
    uint32_t intr_mmu_error_count;
    uint32_t intr_table_dma_count;
    uint32_t intr_tslam_dma_count;
    uint32_t intr_memcmd_bse_count;
    uint32_t intr_memcmd_cse_count;
    uint32_t intr_memcmd_hse_count;
    uint32_t schan_op_count;
    uint32_t err_sdram_count;
    uint32_t err_cfap_count;
    uint32_t err_first_cell_count;
    uint32_t err_mmu_soft_reset_count;
    uint32_t err_cbp_cell_crc_count;
    uint32_t err_cbp_header_parity_count;
    uint32_t err_cells_not_in_packet_count;
    uint32_t err_mem_parity_count;
    uint32_t err_pll_dll_count;
    uint32_t err_cell_data_crc_count;
    uint32_t err_cell_data_crc2_count;
    uint32_t err_frame_data_crc_count;
    uint32_t err_cell_ptr_crc_count;
    uint32_t err_multiple_count;
    uint32_t err_unknown_mem_count;
    uint32_t schan_timeout_count;
    uint32_t miim_timeout_count;
    uint32_t arl_msg_insert_count;
    uint32_t arl_msg_delete_count;
    uint32_t arl_msg_bad_count;
    uint32_t arl_msg_total_count;
    uint32_t dma_rx_packets;
    uint32_t dma_rx_bytes;
    uint32_t dma_tx_packets;
    uint32_t dma_tx_bytes;
    uint32_t dv_alloc_count;
    uint32_t dv_free_count;
    uint32_t dv_alloc_queue_count;
};

// Per table id: its lock and, per block copy, its cache and the bitmap of valid cached entries.
struct soc_mem_state_t {
    sal_mutex_id lock;
    uint32_t *cache[SOC_MEM_COPIES];
    uint8_t *vmap[SOC_MEM_COPIES];  // bit i % 8 of byte i / 8 for index i
};

// The chip-family function table.
struct soc_functions_t {
    int (*misc_init)(int unit);
    int (*mmu_init)(int unit);
    int (*age_timer_get)(int unit, int *age_value, int *enabled);
    int (*age_timer_max_get)(int unit, int *max_value);
    int (*age_timer_set)(int unit, int age_value, int enable);
};

using soc_link_stat_callout_t = void (*)(int unit);

constexpr int SOC_DMA_CHANNELS = 4;

struct soc_control_t {
    uint32_t soc_flags;
    soc_info_t info;
    uint32_t disabled_reg_flags;
    uint32_t disabled_mem_flags;
    uint32_t gbp_size;  // bytes
    uint32_t gbp_banks;
    uint32_t gbp_words[2];  // cleared at every initialisation
    int gbp_full_warn;
    int gbp_full_time;
    int pci_parity_pending;
    int pci_fatal_pending;
    uint32_t irq_mask;  // the enabled interrupt sources
    uint32_t board_type;
    int remote_cpu;

    sal_mutex_id schan_mutex;  // held for one S-channel operation
    int schan_timeout;         // microseconds
    sal_sem_id schan_intr;     // given by the S-channel done interrupt
    int schan_intr_enb;        // 1: wait for completion on schan_intr; 0: poll
    int schan_error_block;     // microseconds the S-channel error source stays masked
    uint32_t schan_result;     // CMIC_SCHAN_CTRL as the done interrupt latched it

    sal_mutex_id miim_mutex;
    int miim_timeout;
    sal_sem_id miim_intr;
    int miim_intr_enb;

    int bist_timeout;  // milliseconds

    sal_mutex_id table_dma_mutex;
    int table_dma_timeout;
    sal_sem_id table_dma_intr;
    int table_dma_intr_enb;

    sal_mutex_id tslam_dma_mutex;
    int tslam_dma_timeout;
    sal_sem_id tslam_dma_intr;
    int tslam_dma_intr_enb;

    sal_mutex_id soc_control_lock;  // guards changes of info after attach
    sal_mutex_id counter_lock;

    int mem_cmd_timeout;
    sal_sem_id mem_cmd_intr[3];
    int mem_cmd_intr_enb;

    soc_stat_t stats;
    soc_mem_state_t mem_state[NUM_SOC_MEM];

    // L2 table watch: the ARL interrupts notify the watch thread.
    sal_sem_id arl_notify;
    int arl_dma_cnt0;
    int arl_dma_xfer;
    int arl_mbuf_done;
    int arl_msg_drop;
    int arl_notified;      // arl_notify was given
    int arl_resync_delay;  // microseconds
    shr_avl_tree *arlShadow;
    sal_mutex_id arlShadowMutex;
    uint32_t *arl_dma_buf;  // DMA buffer of the shadow table
    int arl_rate_limit;
    sal_thread_id l2x_pid;  // watch thread, -1 when none
    char l2x_name[16];      // "dswL2X.%d" or "dswL2MOD.%d"
    int l2x_interval;
    int l2x_flags;
    sal_sem_id l2x_timer_sem;
    sal_mutex_id l2x_del_sync;
    sal_sem_id l2x_lock;  // a binary semaphore used as a lock
    int l2x_shadow_hit_bits;

    // Hash state, computed on first use (0 = not yet).
    uint32_t hash_mask_l2;
    int hash_bits_l2;
    uint32_t hash_mask_l3;
    int hash_bits_l3;
    uint32_t hash_mask_vlan_mac;
    int hash_bits_vlan_mac;
    uint32_t l3x_key_flags;
    int l2_group_enable;
    int dual_hash_recurse_depth;

    pbmp_t link_mask1;
    pbmp_t link_mask2;
    int link_pause;
    soc_link_stat_callout_t link_stat_callout;

    // Counter collection (soc/counter/counter.h): the sizes of the store, the DMA buffer and its
    // 64-bit slots, the previous raw values, the software counters and their latest increases,
    // each port's counter map, the collection thread and its settings, its semaphores and the
    // sync request.
    int counter_port_bytes;
    int counter_buf_bytes;
    int counter_ctrs32;
    int counter_ctrs64;
    int counter_ports32;
    int counter_ports64;
    int counter_ctrs_per_port;
    uint32_t *counter_buf32;  // "cntr_dma_buf", DMA memory
    uint32_t *counter_buf64;
    uint32_t *counter_prev32;  // "cntr_dma_prev"
    uint64_t *counter_prev64;
    uint64_t *counter_values;  // "cntr_dma_val"
    uint64_t *counter_deltas;  // "cntr_dma_delta"
    const soc_cmap_t *counter_map[SOC_MAX_NUM_PORTS];
    sal_thread_id counter_thread;  // -1 when none
    char counter_thread_name[16];
    int counter_interval;  // microseconds; 0 when collection is stopped
    uint32_t counter_time_prev;
    uint32_t counter_time_cur;
    pbmp_t counter_pbmp;
    uint32_t counter_flags;
    sal_sem_id counter_trigger;
    sal_sem_id counter_intr;
    int counter_sync_pending;

    // Packet DMA, as the DMA layer sets it up: the critical section's saved level, the channels
    // and their defaults, the free list of vectors, the transmit purge block and the DCB
    // accessors.
    int soc_dma_lock;
    soc_dma_chan_t soc_channels[SOC_DMA_CHANNELS];
    int soc_max_channels;
    soc_dma_chan_t *soc_dma_default_rx;
    soc_dma_chan_t *soc_dma_default_tx;
    dv_t *soc_dv_free;
    int soc_dv_free_cnt;  // free now
    int soc_dv_free_max;  // free vectors kept at most
    int soc_dv_size;      // descriptors per vector
    dcb_t *soc_tx_purge_dcb;
    dcb_op_t soc_dcb_op;

    const soc_driver_t *chip_driver;
    const soc_functions_t *chip_funs;
    void *i2c_bus;  // the chip I2C bus driver's state
    uint16_t max_vrf;
    uint16_t mem_clear_chunk;
    sal_mutex_id port_rate_egress_lock;
    uint32_t features[SOC_FEATURE_WORDS];  // bit n set when the chip has feature n
};

// The nine inter-frame gaps of a port in bit times, one per speed and duplex.
struct soc_ifg_settings_t {
    int half_10;
    int half_100;
    int half_1000;
    int half_2500;
    int full_10;
    int full_100;
    int full_1000;
    int full_2500;
    int full_10000;
    int spare[13];
};

constexpr int SOC_MEM_INDEX_WORDS = 13;

struct soc_persist_t {
    int persist_version;  // 1
    int mmu_debug;
    int default_pfm;  // the port filter mode of the CPU's frames
    soc_ifg_settings_t port_ifg[SOC_MAX_NUM_PORTS];
    // Per table id: twelve words cleared at every initialisation, then the last usable index.
    struct {
        int words[SOC_MEM_INDEX_WORDS - 1];
        int index_max;
    } mem_index_max[NUM_SOC_MEM];
    int filter_enable;
    int filter_word;
    pbmp_t link_fwd;
    // What packet transmission stamps on the CPU's packets: the unit's module id (written with
    // it) and source port.
    int default_src_mod;
    int default_src_port;
    // The stacking module's stack ports: current, inactive, and the current set before the last
    // change.
    pbmp_t stk_current;
    pbmp_t stk_inactive;
    pbmp_t stk_previous;
    // Link scan's view, kept across its record: ports reported up, link-change requests, forced
    // ports and their forced values (1 up).
    pbmp_t lc_pbm_link;
    pbmp_t lc_pbm_link_change;
    pbmp_t lc_pbm_override_ports;
    pbmp_t lc_pbm_override_link;
};

extern soc_control_t *soc_control[SOC_MAX_NUM_DEVICES];
extern soc_persist_t *soc_persist[SOC_MAX_NUM_DEVICES];
extern int soc_ndev_attached;

#define SOC_CONTROL(unit) (soc_control[unit])
#define SOC_PERSIST(unit) (soc_persist[unit])
#define SOC_INFO(unit) (SOC_CONTROL(unit)->info)

// A unit of the chip layer: below the device manager's count of switch devices, with a record.
bool soc_unit_valid(int unit);

// 0 <= port < 54 and the port has a type.
#define SOC_PORT_VALID(unit, port) \
    ((port) >= 0 && (port) < SOC_MAX_NUM_PORTS && SOC_INFO(unit).port_type[port] != 0)
#define SOC_PORT_TYPE(unit, port) (SOC_INFO(unit).port_type[port])
#define SOC_PORT_NAME(unit, port) (SOC_INFO(unit).port_name[port])

// Whether the record's feature bitmap has feature n.
inline bool soc_control_feature(const soc_control_t *soc, int n) {
    return n >= 0 && n < SOC_FEATURE_WORDS * 32 && ((soc->features[n / 32] >> (n % 32)) & 1u) != 0;
}

// The last usable index of a table.
#define SOC_MEM_INDEX_MAX(unit, mem) (SOC_PERSIST(unit)->mem_index_max[mem].index_max)
