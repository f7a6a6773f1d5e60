// XAUI error-symbol counts, bit-error-rate test and lane configuration.
#include "soc/mac/xaui.h"

#include "sal/shared/bitop.h"
#include "soc/mac/mac_reg.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"

namespace {

constexpr uint8_t XAUI_BLOCK_SELECT = 0x1f;
constexpr uint16_t XAUI_BLK_ERR = 0x00f0, XAUI_BLK_RX = 0x0000, XAUI_BLK_TXBERT = 0x0020,
                   XAUI_BLK_RXBERT = 0x0030, XAUI_BLK_DRIVE = 0x00a0;
// Block 0x00F0.
constexpr uint8_t ERR_COUNT = 0x10, ERR_CTRL = 0x11, ERR_DETECT = 0x19, RX_EQ = 0x1c;
constexpr uint16_t ERR_CTRL_ON = 0x1c00, ERR_CTRL_LATCH = 0x0047, ERR_DETECT_ON = 0x0680,
                   ERR_DETECT_OFF = 0x0600, ERR_CTRL_HOLD = 0x0040, ERR_COUNT_VALID = 0x8000,
                   ERR_COUNT_MASK = 0x3fff;
constexpr uint16_t RX_EQ_MASK = 0x0007;
// Block 0x0000.
constexpr uint8_t RX_CTRL = 0x10, RX_CTRL2 = 0x17;
constexpr uint16_t RX_CTRL_CHECK = 0xc000, RX_CTRL2_IDLE = 0x0400;
// Blocks 0x0020 and 0x0030.
constexpr uint8_t BERT_CTRL = 0x10, BERT_BYTES_LO = 0x17, BERT_BYTES_HI = 0x18, BERT_PKTS_LO = 0x19,
                  BERT_PKTS_HI = 0x1a, BERT_BIT_ERR = 0x1b, BERT_BYTE_ERR = 0x1c,
                  BERT_PKT_ERR = 0x1d, BERT_STATUS = 0x1e;
constexpr uint16_t BERT_RUN = 0x8000, TXBERT_CLEAR = 0x0001, RXBERT_CLEAR = 0x0003,
                   RXBERT_START = 0x8030, BERT_LOCK = 0x8000;
// Block 0x00A0.
constexpr uint8_t DRIVE = 0x17;
constexpr uint16_t DRIVE_KEEP = 0x000f;

uint8_t lane_addr(int unit, int port) {
    return static_cast<uint8_t>(soc_phy_addr_int_of_port(unit, port));
}

bool xe_or_vadur(int unit, int port) {
    return mac_reg::member(SOC_INFO(unit).xe, port) || mac_reg::member(SOC_INFO(unit).hg, port);
}

int rd(int unit, uint8_t a, uint8_t reg, uint16_t *v) {
    return soc_miim_read(unit, a, reg, v);
}

int wr(int unit, uint8_t a, uint8_t reg, uint16_t v) {
    return soc_miim_write(unit, a, reg, v);
}

int select(int unit, uint8_t a, uint16_t block) {
    return wr(unit, a, XAUI_BLOCK_SELECT, block);
}

int rmw(int unit, uint8_t a, uint8_t reg, uint16_t set, uint16_t clear) {
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, a, reg, &v));
    return wr(unit, a, reg, uint16_t((v & ~clear) | set));
}

// An error-symbol operation: the body, then block 0 selected whatever the body's result.
template <typename F>
int err_sym_op(int unit, int port, F body) {
    uint8_t a = lane_addr(unit, port);
    int rv = body(a);
    int restore = select(unit, a, 0);
    return rv < 0 ? rv : restore;
}

// A test or configuration operation: the port test, the block select saved, the body, and the
// saved value back whatever the body's result.
template <typename F>
int bert_op(int unit, int port, F body) {
    if (!xe_or_vadur(unit, port)) return SOC_E_PARAM;
    uint8_t a = lane_addr(unit, port);
    uint16_t saved = 0;
    SOC_IF_ERROR_RETURN(rd(unit, a, XAUI_BLOCK_SELECT, &saved));
    int rv = body(a);
    int restore = wr(unit, a, XAUI_BLOCK_SELECT, saved);
    return rv < 0 ? rv : restore;
}

// A 32-bit count from two registers, the low one read first.
int count32(int unit, uint8_t a, uint8_t low, uint8_t high, uint32_t *count) {
    uint16_t l = 0, h = 0;
    SOC_IF_ERROR_RETURN(rd(unit, a, low, &l));
    SOC_IF_ERROR_RETURN(rd(unit, a, high, &h));
    *count = uint32_t(h) << 16 | l;
    return SOC_E_NONE;
}

int tx_count(int unit, int port, uint8_t low, uint8_t high, uint32_t *count) {
    return bert_op(unit, port, [&](uint8_t a) {
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_TXBERT));
        return count32(unit, a, low, high, count);
    });
}

// A checker count (two registers, or one when `high` is 0) and the lock flag.
int rx_count(int unit, int port, uint8_t low, uint8_t high, uint32_t *count, uint32_t *lock) {
    return bert_op(unit, port, [&](uint8_t a) {
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_RXBERT));
        if (high != 0) {
            SOC_IF_ERROR_RETURN(count32(unit, a, low, high, count));
        } else {
            uint16_t v = 0;
            SOC_IF_ERROR_RETURN(rd(unit, a, low, &v));
            *count = v;
        }
        uint16_t status = 0;
        SOC_IF_ERROR_RETURN(rd(unit, a, BERT_STATUS, &status));
        *lock = (status & BERT_LOCK) ? 1 : 0;
        return SOC_E_NONE;
    });
}

// A 4-bit value with its bits in reverse order.
uint16_t rev4(uint32_t v) {
    return static_cast<uint16_t>(_shr_bit_rev8(v & 0xf) >> 4);
}

// Selects the error-symbol block and reads its control (0x11) and detection (0x19) words, in
// the order given; *on when both switch detection on.
int err_sym_state(int unit, uint8_t a, bool detect_first, uint16_t *ctrl, bool *on) {
    SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_ERR));
    uint16_t detect = 0;
    if (detect_first) SOC_IF_ERROR_RETURN(rd(unit, a, ERR_DETECT, &detect));
    SOC_IF_ERROR_RETURN(rd(unit, a, ERR_CTRL, ctrl));
    if (!detect_first) SOC_IF_ERROR_RETURN(rd(unit, a, ERR_DETECT, &detect));
    *on = (*ctrl & ERR_CTRL_ON) == ERR_CTRL_ON && (detect & ERR_DETECT_ON) == ERR_DETECT_ON;
    return SOC_E_NONE;
}

}  // namespace

int soc_xaui_err_sym_detect_set(int unit, int port, int enable) {
    return err_sym_op(unit, port, [&](uint8_t a) {
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_ERR));
        uint16_t v = 0;
        SOC_IF_ERROR_RETURN(rd(unit, a, ERR_DETECT, &v));
        // Off clears only bits 9 and 10: bit 7 stays as it is.
        uint16_t n = enable ? uint16_t(v | ERR_DETECT_ON) : uint16_t(v & ~ERR_DETECT_OFF);
        if (n != v) SOC_IF_ERROR_RETURN(wr(unit, a, ERR_DETECT, n));
        uint16_t ctrl = 0;
        SOC_IF_ERROR_RETURN(rd(unit, a, ERR_CTRL, &ctrl));
        if (!enable) return SOC_E_NONE;
        SOC_IF_ERROR_RETURN(wr(unit, a, ERR_CTRL, uint16_t(ctrl | ERR_CTRL_ON | ERR_CTRL_LATCH)));
        uint16_t drop = 0;
        SOC_IF_ERROR_RETURN(rd(unit, a, ERR_COUNT, &drop));
        return wr(unit, a, ERR_CTRL, uint16_t(ctrl | ERR_CTRL_ON | ERR_CTRL_HOLD));
    });
}

int soc_xaui_err_sym_detect_get(int unit, int port, int *enabled) {
    return err_sym_op(unit, port, [&](uint8_t a) {
        uint16_t ctrl = 0;
        bool on = false;
        SOC_IF_ERROR_RETURN(err_sym_state(unit, a, false, &ctrl, &on));
        *enabled = on ? 1 : 0;
        return SOC_E_NONE;
    });
}

int soc_xaui_err_sym_count(int unit, int port, uint32_t *count) {
    return err_sym_op(unit, port, [&](uint8_t a) {
        uint16_t ctrl = 0;
        bool on = false;
        SOC_IF_ERROR_RETURN(err_sym_state(unit, a, true, &ctrl, &on));
        if (!on) return SOC_E_CONFIG;
        SOC_IF_ERROR_RETURN(wr(unit, a, ERR_CTRL, uint16_t(ctrl | ERR_CTRL_LATCH)));
        uint16_t v = 0;
        SOC_IF_ERROR_RETURN(rd(unit, a, ERR_COUNT, &v));
        *count = (v & ERR_COUNT_VALID) ? uint32_t(v & ERR_COUNT_MASK) : 0;
        return wr(unit, a, ERR_CTRL, ctrl);
    });
}

int soc_xaui_txbert_enable(int unit, int port, int enable) {
    return bert_op(unit, port, [&](uint8_t a) {
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_TXBERT));
        uint16_t v = 0;
        SOC_IF_ERROR_RETURN(rd(unit, a, BERT_CTRL, &v));
        if (!enable) return wr(unit, a, BERT_CTRL, uint16_t(v & ~BERT_RUN));
        SOC_IF_ERROR_RETURN(wr(unit, a, BERT_CTRL, uint16_t(v | TXBERT_CLEAR)));
        return wr(unit, a, BERT_CTRL, uint16_t((v | BERT_RUN) & ~TXBERT_CLEAR));
    });
}

int soc_xaui_txbert_pkt_count_get(int unit, int port, uint32_t *count) {
    return tx_count(unit, port, BERT_PKTS_LO, BERT_PKTS_HI, count);
}

int soc_xaui_txbert_byte_count_get(int unit, int port, uint32_t *count) {
    return tx_count(unit, port, BERT_BYTES_LO, BERT_BYTES_HI, count);
}

int soc_xaui_rxbert_enable(int unit, int port, int enable) {
    return bert_op(unit, port, [&](uint8_t a) {
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_RX));
        if (enable) {
            SOC_IF_ERROR_RETURN(rmw(unit, a, RX_CTRL2, 0, RX_CTRL2_IDLE));
            SOC_IF_ERROR_RETURN(rmw(unit, a, RX_CTRL, RX_CTRL_CHECK, 0));
            SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_RXBERT));
            SOC_IF_ERROR_RETURN(wr(unit, a, BERT_CTRL, RXBERT_CLEAR));
            return wr(unit, a, BERT_CTRL, RXBERT_START);
        }
        SOC_IF_ERROR_RETURN(rmw(unit, a, RX_CTRL2, RX_CTRL2_IDLE, 0));
        SOC_IF_ERROR_RETURN(rmw(unit, a, RX_CTRL, 0, RX_CTRL_CHECK));
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_RXBERT));
        return rmw(unit, a, BERT_CTRL, 0, BERT_RUN);
    });
}

int soc_xaui_rxbert_pkt_count_get(int unit, int port, uint32_t *count, uint32_t *lock) {
    return rx_count(unit, port, BERT_PKTS_LO, BERT_PKTS_HI, count, lock);
}

int soc_xaui_rxbert_byte_count_get(int unit, int port, uint32_t *count, uint32_t *lock) {
    return rx_count(unit, port, BERT_BYTES_LO, BERT_BYTES_HI, count, lock);
}

int soc_xaui_rxbert_bit_err_count_get(int unit, int port, uint32_t *count, uint32_t *lock) {
    return rx_count(unit, port, BERT_BIT_ERR, 0, count, lock);
}

int soc_xaui_rxbert_byte_err_count_get(int unit, int port, uint32_t *count, uint32_t *lock) {
    return rx_count(unit, port, BERT_BYTE_ERR, 0, count, lock);
}

int soc_xaui_rxbert_pkt_err_count_get(int unit, int port, uint32_t *count, uint32_t *lock) {
    return rx_count(unit, port, BERT_PKT_ERR, 0, count, lock);
}

int soc_xaui_config_set(int unit, int port, soc_xaui_config_t *config) {
    return bert_op(unit, port, [&](uint8_t a) {
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_DRIVE));
        uint16_t v = 0;
        SOC_IF_ERROR_RETURN(rd(unit, a, DRIVE, &v));
        v = uint16_t((v & DRIVE_KEEP) | rev4(config->preemphasis) << 12 |
                     rev4(config->driver_current) << 8 | rev4(config->pre_driver_current) << 4);
        SOC_IF_ERROR_RETURN(wr(unit, a, DRIVE, v));
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_ERR));
        SOC_IF_ERROR_RETURN(rd(unit, a, RX_EQ, &v));
        return wr(unit, a, RX_EQ, uint16_t((v & ~RX_EQ_MASK) | config->equalizer));
    });
}

int soc_xaui_config_get(int unit, int port, soc_xaui_config_t *config) {
    return bert_op(unit, port, [&](uint8_t a) {
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_DRIVE));
        uint16_t v = 0;
        SOC_IF_ERROR_RETURN(rd(unit, a, DRIVE, &v));
        config->preemphasis = uint8_t(rev4(v >> 12));
        config->driver_current = uint8_t(rev4(v >> 8));
        config->pre_driver_current = uint8_t(rev4(v >> 4));
        SOC_IF_ERROR_RETURN(select(unit, a, XAUI_BLK_ERR));
        SOC_IF_ERROR_RETURN(rd(unit, a, RX_EQ, &v));
        config->equalizer = uint8_t(v & RX_EQ_MASK);
        return SOC_E_NONE;
    });
}
