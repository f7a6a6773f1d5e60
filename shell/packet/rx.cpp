// RXMon, RXCfg, RXInit, RX and DmaRomTest (see txrx.h). The monitor's configuration and its rate
// settings are shared by all units; the enqueue queue, its lock, signal and freeing thread belong
// to one unit each.
#include <cstdlib>
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/pkt/rx.h"
#include "sal/appl/appl.h"
#include "sal/appl/io.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "shell/system/debug.h"
#include "shell/packet/pcktwatch.h"
#include "shell/shell.h"
#include "shell/packet/txrx.h"
#include "shell/util.h"
#include "soc/chip_family.h"
#include "soc/dma/dma.h"
#include "soc/error.h"
#include "soc/drv/control.h"

const char cmd_esw_rx_mon_usage[] =
    "Parameters [init|start|stop|show|[-]enqueue [n]]\n"
    "With no parameters, show whether or not active.\n"
    "    init:           Initialize the RX API, but don't register handler\n"
    "    start:          Call RX start with local pkt dump routine\n"
    "                    Modify the configuration with the rxcfg command\n"
    "    stop:           Call RX stop\n"
    "    [-]enqueue [n]: Enqueue packets to be freed later in thread\n"
    "                    If n > 0, enqueue at least n pkts before freeing\n"
    "    stop:           Call RX stop\n"
    "    show:           Call RX show\n";

const char cmd_esw_rx_cfg_usage[] =
    "rxcfg [<chan>] [options...]\n"
    "    With no options, displays current configuration\n"
    "    Global options include:\n"
    "        SPPS=<n>            Set system-wide packet per second limit\n"
    "                            Other options combined this are ignored\n"
    "        GPPS=<n>            Set global (all COS) pkts per second limit\n"
    "        PKTSIZE=<n>         Set maximum receive packet size\n"
    "        PPC=<n>             Set the number of pkts/chain\n"
    "        BURST=<n>           Set global (all COS) packet burst size\n"
    "        COSPPS<n>=<r>       Set the per COS rate limiting\n"
    "        FREE=[T|F]          Should handler free buffers?\n"
    "    Channel specific options include:\n"
    "        CHAINS=<n>          Set the number of chains for the channel\n"
    "        PPS=<n>             Set packet per second for channel\n"
    "        COSBMP=<bmp>        COS bitmap to accept on channel\n"
    "    Global options can be given w/o a channel.  Channel options\n"
    "    require that a channel be specified.\n"
    "    The channel's burst rate is #chains * pkts/chain\n";

const char cmd_esw_rx_init_usage[] =
    "RXInit <override-unit>\n"
    "    Call dsw_rx_init on the given override unit.  Ignores    the current unit.\n";

const char cmd_rx_usage[] =
    "Parameters: <count>\n"
    "\tWait for and received <count> packets from the CMIC. This command\n"
    "\tis mostly obsolete, and RovodoVovidoz should be used.\n";

const char cmd_drt_usage[] =
    "Parameters: [init|detach|rx|tx]\n"
    "  init     - Calls soc_dma_rom_init() \n"
    "  detach   - Calls soc_dma_rom_detach() \n"
    "  rx       - Calls soc_dma_rom_rx_poll() \n"
    "             Dumps packet if available \n"
    "  tx       - Simple packet transmit using soc_dma_rom_tx_start() \n";

dsw_rx_cfg_t rxmon_cfg = {
    8192,    4,       1000, 100, {{0, 0, 0, 0}, {4, 1000, 0, 0xff}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    nullptr, nullptr, 0,
};
volatile int rxmon_pkt_count;
int rxmon_chan_template[4] = {4, 1000, 0, 0xff};
int rxmon_cos_rates[16] = {100, 100, 100, 100, 100, 100, 100, 100};
int rxmon_sys_rate;
int rxmon_free;

namespace {

constexpr int kRxPrio = 100;
constexpr uint32_t kRxFlags = 0xc0ff;  // every class of service, not at interrupt level
constexpr int kFreeStack = 16384;
constexpr int kFreePrio = 80;
constexpr int kRxBuffer = 10240;
constexpr int kRomRxSize = 1600;
constexpr int kRomTxSize = 100;

struct rxmon_unit_t {
    sal_mutex_id lock;
    sal_sem_id signal;
    void *head;  // newest queued buffer; each one's first word links to the one before
    int length;
    volatile int threshold;
};
rxmon_unit_t rxmon_units[SOC_MAX_NUM_DEVICES];

bool unit_ok(int unit) {
    return unit >= 0 && unit < SOC_MAX_NUM_DEVICES;
}

void free_thread(void *arg) {
    rx_free_pkts(int(reinterpret_cast<intptr_t>(arg)));
}

// The lock, the signal and the freeing thread of the unit's queue: 0, or -1 with nothing made.
int queue_create(int unit) {
    rxmon_unit_t &u = rxmon_units[unit];
    if (u.lock != nullptr) return 0;
    sal_mutex_id lock = sal_mutex_create("rxmon");
    sal_sem_id signal = sal_sem_create("rxmon", 1, 0);
    if (lock == nullptr || signal == nullptr) {
        if (lock != nullptr) sal_mutex_destroy(lock);
        if (signal != nullptr) sal_sem_destroy(signal);
        printk("FAILED to start rxmon packet free thread\n");
        return -1;
    }
    u.signal = signal;
    u.lock = lock;
    if (sal_thread_create("rxmon", kFreeStack, kFreePrio, free_thread,
                          reinterpret_cast<void *>(intptr_t(unit))) == SAL_THREAD_ERROR) {
        printk("FAILED to start rxmon packet free thread\n");
        u.lock = nullptr;
        u.signal = nullptr;
        sal_mutex_destroy(lock);
        sal_sem_destroy(signal);
        return -1;
    }
    return 0;
}

}  // namespace

int rxmon_threshold(int unit) {
    return unit_ok(unit) ? rxmon_units[unit].threshold : 0;
}

int rxmon_queued(int unit) {
    if (!unit_ok(unit) || rxmon_units[unit].lock == nullptr) return 0;
    rxmon_unit_t &u = rxmon_units[unit];
    sal_mutex_take(u.lock, -1);
    int n = u.length;
    sal_mutex_give(u.lock);
    return n;
}

// ---- the monitor -------------------------------------------------------------------------------

int rx_cb_handler(int unit, dsw_pkt_t *pkt, void *) {
    const int n = rxmon_pkt_count + 1;
    rxmon_pkt_count = n;
    if (diag_debug_level & DIAG_DBG_RX) {
        printk("RX packet %d: unit=%d len=%d rx_port=%d reason=%d cos=%d\n", n, unit, pkt->tot_len,
               pkt->rx_port, int(pkt->rx_reason), pkt->cos);
    }
    if (diag_debug_level & DIAG_DBG_RX) printk("Parsed packet info:\n");
    if (diag_debug_level & DIAG_DBG_RX) {
        printk("    src mod=%d. src port=%d. op=%d.\n", pkt->src_mod, int(int8_t(pkt->src_port)),
               pkt->opcode);
    }
    if (diag_debug_level & DIAG_DBG_RX) {
        printk("    dest mod=%d. dest port=%d. chan=%d.\n", pkt->dest_mod, pkt->dest_port,
               int(int8_t(pkt->dma_channel)));
    }
    if (diag_debug_level & DIAG_DBG_RX) {
        soc_dma_dump_pkt(unit, "Data: ", pkt->pkt_data[0].data, pkt->tot_len);
    }
    if (!unit_ok(unit)) return DSW_RX_HANDLED;
    rxmon_unit_t &u = rxmon_units[unit];
    if (u.threshold < 1 || u.lock == nullptr || pkt->alloc_buf == nullptr) return DSW_RX_HANDLED;
    sal_mutex_take(u.lock, -1);
    *static_cast<void **>(pkt->alloc_buf) = u.head;
    u.head = pkt->alloc_buf;
    u.length++;
    if (u.length >= u.threshold) sal_sem_give(u.signal);
    sal_mutex_give(u.lock);
    return DSW_RX_HANDLED_OWNED;
}

void rx_free_pkts(int unit) {
    rxmon_unit_t &u = rxmon_units[unit];
    for (;;) {
        sal_sem_take(u.signal, -1);
        sal_mutex_take(u.lock, -1);
        void *list = u.head;
        u.head = nullptr;
        u.length = 0;
        sal_mutex_give(u.lock);
        while (list != nullptr) {
            void *next = *static_cast<void **>(list);
            dsw_rx_free(unit, list);
            list = next;
        }
    }
}

int _init_rx_api(int unit) {
    if (dsw_rx_active(unit)) {
        printk("RX is already running\n");
        return -1;
    }
    if (pw_running(unit)) {
        printk("rxmon: Error: Cannot start RX with packetwatcher running\n");
        return -1;
    }
    int rv = dsw_rx_start(unit, &rxmon_cfg);
    if (rv < 0) {
        printk("rxmon: Error: Cannot start RX: %s.\n", _shr_errmsg_text(rv));
        return -1;
    }
    return 0;
}

cmd_result_t cmd_esw_rx_mon(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    uint32_t running = 0;
    (void)dsw_rx_channels_running(unit, &running);
    const char *word = args_next(a);
    if (word == nullptr) {
        printk("Active bitmap for RX is %x.\n", running);
        return CMD_OK;
    }
    rxmon_unit_t &u = rxmon_units[unit];
    if (sal_strcasecmp(word, "init") == 0) {
        return _init_rx_api(unit) < 0 ? CMD_FAIL : CMD_OK;
    }
    if (sal_strcasecmp(word, "enqueue") == 0) {
        if (queue_create(unit) < 0) return CMD_FAIL;
        int threshold = 1;
        if (const char *n = args_next(a)) threshold = int(std::strtoul(n, nullptr, 0));
        u.threshold = threshold;
        return CMD_OK;
    }
    if (sal_strcasecmp(word, "-enqueue") == 0) {
        u.threshold = 0;
        // What is queued goes back to the pool now: no further batch would free it.
        if (u.signal != nullptr) sal_sem_give(u.signal);
        return CMD_OK;
    }
    if (sal_strcasecmp(word, "start") == 0) {
        rxmon_pkt_count = 0;
        if (!dsw_rx_active(unit) && _init_rx_api(unit) < 0) {
            printk("Warning:  init failed.  Will attempt register\n");
        }
        int rv = dsw_rx_register(unit, "RX CMD", rx_cb_handler, kRxPrio, nullptr, kRxFlags);
        if (rv < 0) {
            printk("%s: dsw_rx_register failed: %s\n", a->arg_command, _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        printk("NOTE:  'debugmod diag rx' required for rxmon output\n");
        return CMD_OK;
    }
    if (sal_strcasecmp(word, "stop") == 0) {
        int rv = dsw_rx_stop(unit, &rxmon_cfg);
        if (rv < 0) {
            printk("%s: Error: Cannot stop RX: %s.  Is it running?\n", a->arg_command,
                   _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        rv = dsw_rx_unregister(unit, rx_cb_handler, kRxPrio);
        if (rv < 0) {
            printk("%s: dsw_rx_unregister failed: %s\n", a->arg_command, _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (sal_strcasecmp(word, "show") == 0) {
        dsw_rx_show(unit);
        return CMD_OK;
    }
    return CMD_USAGE;
}

// ---- configuration ------------------------------------------------------------------------------

cmd_result_t cmd_esw_rx_cfg(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    if (args_left(a) == 0) {
        printk("Current RX configuration:\n");
        printk("    Pkt Size %d. Pkts/chain %d. All COS PPS %d. Burst %d\n", rxmon_cfg.pkt_size,
               rxmon_cfg.pkts_per_chain, rxmon_cfg.all_cos_pps, rxmon_cfg.burst);
        for (int c = 0; c < 4; ++c) {
            const dsw_rx_chan_cfg_t &ch = rxmon_cfg.chan_cfg[c];
            printk("    Channel %d:  Chains %d. PPS %d. COSBMP 0x%x.\n", c, ch.chains, ch.pps,
                   ch.cos_bmp);
        }
        // The system-wide limit belongs to no unit.
        int pps = 0;
        int rv = dsw_esw_rx_rate_get(-1, &pps);
        if (rv < 0) {
            printk("ERROR getting system rate limit:  %s\n", _shr_errmsg_text(rv));
        } else {
            printk("    System wide rate limit:  %d\n", pps);
        }
        return CMD_OK;
    }
    int chan = -1;
    if (isint(args_peek(a))) {
        chan = parse_integer(args_next(a));
        if (chan < 0 || chan > 3) {
            printk("Error: Bad channel %d\n", chan);
            return CMD_FAIL;
        }
    }
    static const char *const cos_names[8] = {"COSPPS0", "COSPPS1", "COSPPS2", "COSPPS3",
                                             "COSPPS4", "COSPPS5", "COSPPS6", "COSPPS7"};
    const parse_type_t keep = PARSE_F_KEEP;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    parse_table_add(&pt, "SPPS", PARSE_INT | keep, nullptr, &rxmon_sys_rate, nullptr);
    parse_table_add(&pt, "GPPS", PARSE_INT | keep, nullptr, &rxmon_cfg.all_cos_pps, nullptr);
    parse_table_add(&pt, "PKTSIZE", PARSE_INT | keep, nullptr, &rxmon_cfg.pkt_size, nullptr);
    parse_table_add(&pt, "PPC", PARSE_INT | keep, nullptr, &rxmon_cfg.pkts_per_chain, nullptr);
    parse_table_add(&pt, "BURST", PARSE_INT | keep, nullptr, &rxmon_cfg.burst, nullptr);
    parse_table_add(&pt, "FREE", PARSE_BOOL | keep, nullptr, &rxmon_free, nullptr);
    for (int c = 0; c < 8; ++c) {
        parse_table_add(&pt, cos_names[c], PARSE_INT | keep, nullptr, &rxmon_cos_rates[c], nullptr);
    }
    if (chan >= 0) {
        parse_table_add(&pt, "CHAINS", PARSE_INT | keep, nullptr, &rxmon_chan_template[0], nullptr);
        parse_table_add(&pt, "PPS", PARSE_INT | keep, nullptr, &rxmon_chan_template[1], nullptr);
        parse_table_add(&pt, "COSBMP", PARSE_HEX | keep, nullptr, &rxmon_chan_template[3], nullptr);
    }
    if (!parseArgsOk(a, &pt, a->arg_command,
                     "%s: Error: Invalid option or malformed expression: %s\n"))
        return CMD_FAIL;
    const bool spps = (pt.entries[0].type & PARSE_F_GIVEN) != 0;
    parse_arg_eq_done(&pt);
    if (spps) {
        int rv = dsw_esw_rx_rate_set(-1, rxmon_sys_rate);
        if (rv < 0) {
            printk("Warning:  system rate set (to %d) returned %s\n", rxmon_sys_rate,
                   _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    for (int c = 0; c < 16; ++c) {
        int rv = dsw_rx_cos_rate_set(unit, c, rxmon_cos_rates[c]);
        if (rv < 0) {
            printk("Warning:  cos rate set(%d to %d) returned %s\n", c, rxmon_cos_rates[c],
                   _shr_errmsg_text(rv));
        }
    }
    if (chan >= 0) {
        dsw_rx_chan_cfg_t &ch = rxmon_cfg.chan_cfg[chan];
        ch.chains = rxmon_chan_template[0];
        ch.pps = rxmon_chan_template[1];
        ch.flags = uint32_t(rxmon_chan_template[2]);
        ch.cos_bmp = uint32_t(rxmon_chan_template[3]);
    }
    return CMD_OK;
}

cmd_result_t cmd_esw_rx_init(int, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) {
        printk("RXINIT requires unit specification\n");
        return CMD_USAGE;
    }
    const int unit = int(std::strtoul(word, nullptr, 0));
    int rv = dsw_rx_init(unit);
    if (rv < 0) {
        printk("ERROR:  dsw_rx_init(%d) returns %d: %s\n", unit, rv, _shr_errmsg_text(rv));
        return CMD_FAIL;
    }
    return CMD_OK;
}

// ---- receive through a vector of its own
// ------------------------------------------------------------

cmd_result_t cmd_rx(int unit, args_t *a) {
    if (args_left(a) != 1 || !isint(args_peek(a))) return CMD_USAGE;
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    const int count = parse_integer(args_next(a));
    if (pw_running(unit)) {
        printk("%s: Error: Rovodovovidoz running\n", a->arg_command);
        return CMD_FAIL;
    }
    dv_t *dv = soc_dma_dv_alloc(unit, DV_RX, 1);
    if (dv == nullptr) {
        printk("%s: failed to allocate DV\n", a->arg_command);
        return CMD_FAIL;
    }
    void *buf = soc_cm_salloc(unit, kRxBuffer, "RX");
    if (buf == nullptr) {
        printk("%s: failed to allocate packet memory\n", a->arg_command);
        soc_dma_dv_free(unit, dv);
        return CMD_FAIL;
    }
    // The abort key cuts the wait short: the wait then aborts the vector itself, before the
    // buffer goes.
    sh_intr_flag intr;
    cmd_result_t result = CMD_OK;
    const pbmp_t none{};
    for (int i = 0; i < count && !intr.raised(); ++i) {
        soc_dma_dv_reset(DV_RX, dv);
        int rv = soc_dma_desc_add(dv, buf, uint16_t(kRxBuffer), none, none, none, 0, nullptr);
        if (rv >= 0) {
            soc_dma_desc_end_packet(dv);
            rv = soc_dma_wait(unit, dv);
        }
        if (intr.raised()) break;
        if (rv < 0) {
            printk("%s: Dma Failed: %s\n", a->arg_command, _shr_errmsg_text(rv));
            result = CMD_FAIL;
            break;
        }
    }
    if (intr.raised()) {
        (void)soc_dma_abort_dv(unit, dv);
        result = CMD_INTR;
    }
    soc_dma_dv_free(unit, dv);
    soc_cm_sfree(unit, buf);
    return result;
}

// ---- the polled DMA
// ------------------------------------------------------------------------------

namespace {

// Broadcast from 00:00:00:00:00:01 in VLAN 1, zeros after the tag.
void drt_test_frame(uint8_t *b) {
    std::memset(b, 0, kRomTxSize);
    std::memset(b, 0xff, 6);
    b[11] = 0x01;
    b[12] = 0x81;
    b[15] = 0x01;
}

cmd_result_t drt_tx(int unit) {
    const dcb_op_t *op = SOC_DCB(unit);
    dcb_t *dcb = soc_dma_rom_dcb_alloc(unit, kRomTxSize);
    if (dcb == nullptr) {
        printk("soc_dma_rom_dcb_alloc() returned %d: %s\n", SOC_E_MEMORY,
               _shr_errmsg_text(SOC_E_MEMORY));
        return CMD_FAIL;
    }
    drt_test_frame(static_cast<uint8_t *>(op->addr_get(unit, dcb)));
    op->tx_l2pbm_set(dcb, int(SOC_INFO(unit).all.bitmap.pbits[0]));
    op->tx_utpbm_set(dcb, int(SOC_INFO(unit).ether.bitmap.pbits[0]));
    if (SOC_INFO(unit).chip & CHIP_ZIR_SWITCH) {
        op->tx_destport_set(dcb, 0);
        op->tx_destmod_set(dcb, 1);
        op->tx_opcode_set(dcb, 1);
    }
    int rv = soc_dma_rom_tx_start(unit, dcb);
    if (rv < 0) {
        printk("soc_dma_rom_tx_start() returned %d: %s\n", rv, _shr_errmsg_text(rv));
        soc_dma_rom_dcb_free(unit, dcb);
        return CMD_FAIL;
    }
    int polls = 0, done = 0;
    const uint32_t start = sal_time_usecs();
    for (;;) {
        soc_dma_rom_tx_poll(unit, &done);
        ++polls;
        if (done) break;
        if (int32_t(sal_time_usecs() - start) > DRT_TX_POLL_USEC) break;
        sal_usleep(1000);
    }
    if (!done) {
        // The engine still holds the descriptor: it is taken back before it is freed.
        printk("tx timed out after %d polls\n", polls);
        (void)soc_dma_rom_tx_abort(unit);
        (void)soc_dma_rom_detach(unit);
        soc_dma_rom_dcb_free(unit, dcb);
        return CMD_FAIL;
    }
    printk("tx done in %d polls\n", polls);
    soc_dma_rom_dcb_free(unit, dcb);
    return CMD_OK;
}

}  // namespace

cmd_result_t cmd_drt(int unit, args_t *a) {
    const char *word = args_next(a);
    if (word == nullptr) return CMD_USAGE;
    if (std::strcmp(word, "init") == 0) {
        int rv = soc_dma_rom_init(unit, kRomRxSize);
        if (rv < 0) {
            printk("soc_dma_rom_init() returned %d: %s\n", rv, _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (std::strcmp(word, "detach") == 0) {
        int rv = soc_dma_rom_detach(unit);
        if (rv < 0) {
            printk("soc_dma_rom_detach() returnd %d: %s\n", rv, _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        return CMD_OK;
    }
    if (std::strcmp(word, "rx") == 0) {
        dcb_t *dcb = nullptr;
        int rv = soc_dma_rom_rx_poll(unit, &dcb);
        if (rv < 0) {
            printk("soc_dma_rom_rx_poll() returned %d: %s\n", rv, _shr_errmsg_text(rv));
            return CMD_FAIL;
        }
        if (dcb == nullptr) {
            printk("no packet\n");
            return CMD_OK;
        }
        const dcb_op_t *op = SOC_DCB(unit);
        soc_dma_dump_pkt(unit, "rx: ", op->addr_get(unit, dcb), int(op->xfercount_get(dcb)));
        soc_dma_rom_dcb_free(unit, dcb);
        return CMD_OK;
    }
    if (std::strcmp(word, "tx") == 0) return drt_tx(unit);
    return CMD_USAGE;
}
