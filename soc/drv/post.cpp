// The chip's power-on self-test.
#include "soc/drv/post.h"

#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/time.h"
#include "sal/shared/bitop.h"
#include "sal/shared/error.h"
#include "soc/chip_family.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/drv/intr.h"
#include "soc/drv/zedovira.h"
#include "soc/error.h"
#include "soc/mac/mac.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

constexpr int POST_TX_PKT_BYTES = 256;
constexpr int POST_FRAME_BYTES = 64;

}  // namespace

int soc_post_init(int unit) {
    if (soc_property_get(unit, "post_init_enable", 1) == 0) return SOC_E_NONE;
    return _soc_rorori_post(unit);
}

int _soc_rorori_post(int unit) {
    uint16_t dev_id = 0;
    uint8_t rev_id = 0;
    soc_cm_get_id(unit, &dev_id, &rev_id);
    const soc_info_t &si = SOC_INFO(unit);
    // Only the early revisions with Fast Ethernet ports need the test; the DIR56218 has none.
    if ((si.chip & (CHIP_DIR56218 | CHIP_RIV56224)) == 0) return SOC_E_NONE;
    if ((si.fe.bitmap.pbits[0] | si.fe.bitmap.pbits[1]) == 0) return SOC_E_NONE;
    if (rev_id > 2) return SOC_E_NONE;

    void *tx_pkt = soc_cm_salloc(unit, POST_TX_PKT_BYTES, "tx_pkt");
    if (tx_pkt == nullptr) return SOC_E_MEMORY;
    std::memset(tx_pkt, 0xff, POST_TX_PKT_BYTES);
    soc_cm_sflush(unit, tx_pkt, POST_TX_PKT_BYTES);
    int rv = _soc_rorori_post_run(unit, tx_pkt);
    soc_cm_sfree(unit, tx_pkt);
    return rv;
}

int _soc_rorori_port_probe(int unit, int port, const mac_driver_t **mac) {
    *mac = nullptr;
    const char *name = SOC_PORT_NAME(unit, port);
    auto failed = [&](const char *what, int rv) {
        soc_cm_debug(DK_CM_VERBOSE, "Unit %d Port %s: Failed to %s: %s\n", unit, name, what,
                     _shr_errmsg_text(rv));
        return rv;
    };
    soc_cm_debug(DK_CM_VERBOSE, "Init port %d PHY...\n", port);
    int rv = soc_phyctrl_probe(unit, port);
    if (rv < 0) return failed("probe PHY", rv);
    rv = soc_phyctrl_init(unit, port);
    if (rv < 0) return failed("initialize PHY", rv);
    soc_cm_debug(DK_CM_VERBOSE, "Init port %d MAC...\n", port);
    rv = soc_mac_probe(unit, port, mac);
    if (rv >= 0 && *mac == nullptr) rv = SOC_E_PARAM;
    if (rv < 0) return failed("probe MAC", rv);
    rv = (*mac)->md_init != nullptr ? (*mac)->md_init(unit, port) : SOC_E_UNAVAIL;
    if (rv < 0) return failed("initialize MAC", rv);
    return SOC_E_NONE;
}

namespace {

constexpr int POST_ATTEMPTS = 25;
constexpr uint32_t POST_DMA_INTRS = 0x180;  // channel 0's chain and descriptor done

// A MAC operation through the port's driver: -4 without a driver, -16 without the operation.
template <typename Op, typename... Args>
int mac_call(const mac_driver_t *mac, Op op, Args... args) {
    if (mac == nullptr) return SOC_E_PARAM;
    if (mac->*op == nullptr) return SOC_E_UNAVAIL;
    return (mac->*op)(args...);
}

// One test port into PHY loopback at its PHY's speed, full duplex, no pause, and its PORT_TAB
// entry from the table's default with VLAN 1 and the tag checks off.
int port_setup(int unit, int port, const mac_driver_t **mac) {
    SOC_IF_ERROR_RETURN(_soc_rorori_port_probe(unit, port, mac));
    SOC_IF_ERROR_RETURN(soc_phyctrl_auto_negotiate_set(unit, port, 0));
    SOC_IF_ERROR_RETURN(soc_phyctrl_loopback_set(unit, port, 1));
    SOC_IF_ERROR_RETURN(mac_call(*mac, &mac_driver_t::md_enable_set, unit, port, 1));
    SOC_IF_ERROR_RETURN(soc_phyctrl_enable_set(unit, port, 1));
    int speed = 0;
    SOC_IF_ERROR_RETURN(soc_phyctrl_speed_get(unit, port, &speed));
    SOC_IF_ERROR_RETURN(mac_call(*mac, &mac_driver_t::md_speed_set, unit, port, speed));
    SOC_IF_ERROR_RETURN(mac_call(*mac, &mac_driver_t::md_duplex_set, unit, port, 1));
    SOC_IF_ERROR_RETURN(mac_call(*mac, &mac_driver_t::md_pause_set, unit, port, 0, 0));
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    std::memcpy(entry, soc_mem_info(unit, PORT_TABm)->null_entry,
                sizeof(uint32_t) * size_t(SOC_MEM_WORDS(unit, PORT_TABm)));
    soc_mem_field32_set(unit, PORT_TABm, entry, PORT_VIDf, 1);
    soc_mem_field32_set(unit, PORT_TABm, entry, PORT_DIS_TAGf, 1);
    soc_mem_field32_set(unit, PORT_TABm, entry, PORT_DIS_UNTAGf, 1);
    // (TRUST_INCOMING_VID, set where a chip's table has it, is in no table of this build.)
    if (soc_mem_field_valid(unit, PORT_TABm, OUTER_TPIDf))
        soc_mem_field32_set(unit, PORT_TABm, entry, OUTER_TPIDf, 0x8100);
    return soc_mem_write(unit, PORT_TABm, COPYNO_ALL, port, entry);
}

}  // namespace

int _soc_rorori_post_run(int unit, void *tx_pkt) {
    const soc_info_t &si = SOC_INFO(unit);
    int ports[SOC_MAX_NUM_PORTS];
    int count = 0;
    const bool varav = (si.chip & CHIP_RIV56224) != 0;
    for (int port = 0; port < SOC_MAX_NUM_PORTS; ++port) {
        if (!soc_pbmp_member(si.fe.bitmap, port)) continue;
        if (varav || port == 18 || port == 42) ports[count++] = port;
    }
    if (count == 0) return SOC_E_NONE;
    soc_cm_debug(DK_CM_VERBOSE, "Running post on unit %d \n", unit);
    const unsigned settle = (sal_boot_flags_get() & BOOT_F_SIMULATED) ? 100000 : 100;
    const mac_driver_t *mac = nullptr;
    uint32_t mask = 0;
    bool masked = false, passed = false;
    // A step's failure ends the test with its code, the channel's interrupts on again.
    auto failed = [&](int rv) {
        if (masked) soc_intr_enable(unit, mask);
        return rv;
    };
    int rv = SOC_E_NONE;
#define POST_STEP(call) \
    if ((rv = (call)) < 0) return failed(rv)
    for (int attempt = 1; attempt <= POST_ATTEMPTS && !passed; ++attempt) {
        POST_STEP(soc_phy_common_init(unit));
        mask = soc_intr_disable(unit, POST_DMA_INTRS);
        masked = true;
        for (int i = 0; i < count; ++i) POST_STEP(port_setup(unit, ports[i], &mac));
        for (int i = 0; i < count; ++i) {
            soc_cm_debug(DK_CM_VERBOSE, "Unit %d Port %s: Packet Send \n", unit,
                         SOC_PORT_NAME(unit, ports[i]));
            POST_STEP(_soc_dma_tx_packet_port(unit, 0, ports[i], tx_pkt));
        }
        sal_udelay(settle);
        passed = true;
        for (int i = 0; i < count && passed; ++i)
            passed = _soc_rorori_port_tx_ok(unit, ports[i]) >= 0;
        if (passed) {
            soc_cm_debug(DK_CM_VERBOSE, "Post completed in %d Iterations\n", attempt);
            break;
        }
        // A port that did not get its frame cleanly: the chip again from its reset.
        POST_STEP(soc_reset_init(unit));
        POST_STEP(soc_misc_init(unit));
        POST_STEP(soc_zedovira_internal_mmu_init(unit));
    }
    // The last port probed's MAC driver serves them all: every test port is a Fast Ethernet port.
    // After a last failed attempt the chip is fresh from its re-initialisation, which dropped the
    // ports' PHY records and left none of the test's settings: nothing to undo.
    for (int i = 0; i < count && passed; ++i) {
        POST_STEP(mac_call(mac, &mac_driver_t::md_enable_set, unit, ports[i], 0));
        POST_STEP(soc_phyctrl_enable_set(unit, ports[i], 0));
        POST_STEP(soc_phyctrl_loopback_set(unit, ports[i], 0));
    }
#undef POST_STEP
    soc_intr_enable(unit, mask);
    return SOC_E_NONE;
}

int _soc_dma_tx_packet_port(int unit, int channel, int port, void *tx_pkt) {
    const dcb_op_t *op = SOC_DCB(unit);
    dv_t dv;
    std::memset(&dv, 0, sizeof(dv));
    dv.dv_unit = unit;
    dv.dv_op = DV_TX;
    dv.dv_magic = DV_MAGIC_NUMBER;
    dv.dv_channel = int8_t(channel);
    dv.dv_cnt = 1;
    dv.dv_vcnt = 0;
    dv.dv_dcb = static_cast<dcb_t *>(tx_pkt);
    // A CPU send header to the port, as the network-order image the descriptor takes.
    uint8_t hdr[12];
    _shr_put_be32(hdr, 0xff000000u);
    _shr_put_be32(hdr + 4, 0);
    _shr_put_be32(hdr + 8, uint32_t(port));
    pbmp_t all = SOC_INFO(unit).all.bitmap;
    void *data = static_cast<uint8_t *>(tx_pkt) + op->dcbsize + 16;
    int rv = op->addtx(&dv, data, POST_FRAME_BYTES, all, all, all, SOC_DMA_HG,
                       reinterpret_cast<uint32_t *>(hdr));
    op->sg_set(dv.dv_dcb, 0);
    if (rv < 0) return rv;
    rv = SOC_E_NONE;
    soc_cm_sflush(unit, tx_pkt, op->dcbsize);
    if (SOC_CONTROL(unit)->remote_cpu) return rv;

    uint32_t ctrl_addr = soc_reg_addr(unit, CMIC_DMA_CTRLr, REG_ANY_PORT, 0);
    uint32_t stat_addr = soc_reg_addr(unit, CMIC_DMA_STATr, REG_ANY_PORT, 0);
    uint32_t desc_addr =
        soc_reg_addr(unit, CMIC_DMA_DESC0r, REG_ANY_PORT, 0) + 4u * uint32_t(channel);
    uint32_t ctrl = soc_cmic_read(unit, ctrl_addr);
    soc_cmic_write(unit, ctrl_addr, ctrl | (1u << (8 * (channel & 3))));
    soc_cmic_write(unit, desc_addr, soc_cm_l2p(unit, tx_pkt));
    soc_cmic_write(unit, stat_addr, 0x80u + uint32_t(channel));

    // Both the chain and the descriptor of the channel done, within 100 ms.
    uint32_t done = (1u << (4 + channel)) | (1u << (8 + channel));
    unsigned poll = (sal_boot_flags_get() & BOOT_F_SIMULATED) ? 1000 : 100;
    uint32_t start = sal_time_usecs();
    for (;;) {
        sal_udelay(poll);
        if ((soc_cmic_read(unit, stat_addr) & done) == done) break;
        if (int32_t(sal_time_usecs() - start) > 100000) {
            rv = SOC_E_TIMEOUT;
            break;
        }
    }
    soc_cmic_write(unit, stat_addr, uint32_t(channel));
    soc_cmic_write(unit, stat_addr, uint32_t(channel) + 8);
    soc_cmic_write(unit, stat_addr, uint32_t(channel) + 4);
    soc_cmic_write(unit, ctrl_addr, ctrl);
    return rv;
}

int _soc_rorori_port_tx_ok(int unit, int port) {
    uint32_t fcs = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, GRFCSr, port, 0), &fcs));
    if (fcs != 0) return SOC_E_FAIL;
    uint32_t pkts = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, GRPKTr, port, 0), &pkts));
    return pkts != 0 ? SOC_E_NONE : SOC_E_FAIL;
}
