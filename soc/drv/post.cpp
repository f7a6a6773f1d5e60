// The chip's power-on self-test.
#include "soc/drv/post.h"

#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/seam.h"
#include "sal/core/time.h"
#include "sal/shared/bitop.h"
#include "soc/chip_family.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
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

int _soc_rorori_post_run(int unit, void *tx_pkt) {
    (void)unit;
    (void)tx_pkt;
    QEL_SEAM("_soc_rorori_post_run: PHY loopback, polled packet DMA and the counter check");
    return SOC_E_UNAVAIL;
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
