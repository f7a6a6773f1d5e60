// Receive vectors: the thread's check, fill and start of each vector, and in the DMA interrupt the
// completion of a chain and of each packet: the checks of its control blocks, its length, the tag
// handling and the switch status read into the packet record.
#include <cstring>

#include "dsw/pkt/rx.h"
#include "dsw/trunk.h"
#include "sal/appl/io.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "sal/shared/byteorder.h"

namespace {

constexpr uint16_t kTpid8100 = 0x8100;
constexpr uint16_t kTpid9100 = 0x9100;

// The packet's flags once a reception is over: only the tag bits carry over.
void pkt_flags_reset(dsw_pkt_t *pkt) {
    pkt->flags &= DSW_TX_HG_HDR | DSW_PKT_F_SL_TAG;
}

dcb_t *dcb_at(int unit, dv_t *dv, int i) {
    return reinterpret_cast<dcb_t *>(reinterpret_cast<uint8_t *>(dv->dv_dcb) +
                                     static_cast<size_t>(i) * SOC_DCB(unit)->dcbsize);
}

int rx_multi_dv_pkt(int unit, dsw_pkt_t *pkt, dv_t *dv, int i) {
    const dcb_op_t *op = SOC_DCB(unit);
    uint8_t *data = pkt->pkt_data[0].data;
    const int len = pkt->pkt_data[0].len;
    SOC_IF_ERROR_RETURN(op->addrx(dv, data, 12, 0));
    SOC_IF_ERROR_RETURN(op->addrx(dv, data + 12, 4, 0));
    if (pkt->flags & DSW_PKT_F_SL_TAG) {
        SOC_IF_ERROR_RETURN(op->addrx(dv, dv->dv_scratch + 24 * i + 12, 4, 0));
    }
    return op->addrx(dv, data + 16, static_cast<uint32_t>(len - 16), 0);
}

int rx_dv_add_pkt(int unit, dsw_pkt_t *pkt, int i, dv_t *dv) {
    const int c = DV_INFO(dv)->chan;
    int rv;
    if (RX_CHAN_CFG(unit, c).flags & DSW_RX_CHAN_F_SPLIT_HDR) {
        rv = rx_multi_dv_pkt(unit, pkt, dv, i);
    } else {
        rv = SOC_DCB(unit)->addrx(dv, pkt->pkt_data[0].data,
                                  static_cast<uint32_t>(pkt->pkt_data[0].len), 0);
    }
    if (rv < 0) return rv;
    soc_dma_desc_end_packet(dv);
    return SOC_E_NONE;
}

void rx_dv_fill(int unit, int c, dv_t *dv) {
    rx_ctl_t *ctl = RX_CTL(unit);
    const dv_user_t info_word = dv->dv_user1;
    const dv_user_t seq = dv->dv_user2;
    soc_dma_dv_reset(DV_RX, dv);
    dv->dv_user1 = info_word;
    dv->dv_user2 = seq;
    dv->dv_flags |= DV_F_NOTIFY_CHN;  // the chain-done callback marks the vector done
    dv_info_t *info = DV_INFO(dv);
    RX_ASSERT(info->state == DV_S_NEEDS_FILL);
    const dsw_rx_chan_cfg_t &cc = ctl->cfg.chan_cfg[c];
    for (int i = 0; i < ctl->cfg.pkts_per_chain; ++i) {
        dsw_pkt_t *pkt = DV_PKT(dv, i);
        if (pkt->pkt_data[0].data != nullptr) {
            pkt->pkt_data[0].data = static_cast<uint8_t *>(pkt->alloc_buf);
        } else {
            void *buf = nullptr;
            if (dsw_rx_alloc(unit, -1, cc.flags, &buf) < 0 || buf == nullptr) {
                if (!rx_globals.alloc_fail_reported) {
                    rx_globals.alloc_fail_reported = 1;
                    soc_cm_debug(DK_WARN, "RX: Failed to allocate mem\n");
                }
                ++ctl->chan_ctl[c].mem_fail;
                return;
            }
            pkt->pkt_data[0].data = static_cast<uint8_t *>(buf);
            pkt->alloc_buf = buf;
            pkt->pkt_data[0].len = ctl->cfg.pkt_size;
        }
        if (cc.flags & DSW_RX_CHAN_F_CRC_STRIP) {
            pkt->flags |= DSW_RX_CRC_STRIP;
        } else {
            pkt->flags &= ~DSW_RX_CRC_STRIP;
        }
        const int rv = rx_dv_add_pkt(unit, pkt, i, dv);
        if (rv < 0) {
            info->state = DV_S_ERROR;
            soc_cm_debug(DK_WARN, "Failed to add pkt %d to dv on unit %d: %s\n", i, unit,
                         _shr_errmsg_text(rv));
            return;
        }
    }
    info->state = DV_S_FILLED;
    info->pkts_done = 0;
}

void rx_update_dv(int unit, int c, dv_t *dv) {
    rx_ctl_t *ctl = RX_CTL(unit);
    dv_info_t *info = DV_INFO(dv);
    if (!rx_globals.thread_running || (ctl->intr_handler_count == 0 && ctl->handler_count == 0)) {
        if (info->state == DV_S_SCHEDULED) info->state = DV_S_FILLED;
        return;
    }
    switch (info->state) {
        case DV_S_NEEDS_FILL:
            rx_dv_fill(unit, c, dv);
            if (info->state == DV_S_FILLED) rx_chain_start_or_sched(unit, c, dv);
            break;
        case DV_S_FILLED:
            rx_chain_start_or_sched(unit, c, dv);
            break;
        case DV_S_SCHEDULED: {
            const uint32_t now = sal_time_usecs();
            const int remaining = info->delay - static_cast<int>(now - info->sched_time);
            if (remaining <= 0) {
                soc_cm_debug(DK_RX, "RX: Starting scheduled %d/%d/%d, diff %d @ %u\n", unit, c,
                             info->chain, remaining, now);
                rx_chain_start(unit, c, dv);
            } else {
                soc_cm_debug(DK_RX, "RX: %d/%d/%d not ready at %u, diff %d\n", unit, c, info->chain,
                             now, remaining);
                if (remaining < rx_globals.sleep_us) rx_globals.sleep_us = remaining;
            }
            break;
        }
        default:
            break;
    }
}

// One more of the vector's packets back (interrupts locked); true when the vector now needs its
// fill. It does once all are back and its chain is done: a vector whose last packet came back
// before its chain-done interrupt was taken is still queued on its channel, and starting it again
// then would take the vectors behind it out of the channel's queue. The chain done fills it.
bool rx_pkt_back(dv_info_t *info, int pkts_per_chain) {
    if (++info->pkts_done != pkts_per_chain || info->state == DV_S_ACTIVE) return false;
    info->state = DV_S_NEEDS_FILL;
    return true;
}

}  // namespace

void rx_pkt_give_back(int unit, dsw_pkt_t *pkt) {
    pkt_flags_reset(pkt);
    dv_info_t *info = DV_INFO(pkt->dv);
    const int s = sal_splhi();
    const bool wake = rx_pkt_back(info, RX_CTL(unit)->cfg.pkts_per_chain);
    sal_spl(s);
    if (wake) rx_notify_thread();
}

void rx_thread_dv_check(int unit) {
    if (rx_remote_cpu(unit)) return;
    rx_ctl_t *ctl = RX_CTL(unit);
    int c = ctl->next_chan;
    for (int n = 0; n < DSW_RX_CHANNELS; ++n, c = (c + 1) % DSW_RX_CHANNELS) {
        if (!(ctl->chan_running & (1u << c))) continue;
        for (int j = 0; j < ctl->cfg.chan_cfg[c].chains; ++j) {
            dv_t *dv = ctl->chan_ctl[c].dv[j];
            if (dv != nullptr) rx_update_dv(unit, c, dv);
        }
    }
    ctl->next_chan = (ctl->next_chan + 1) % DSW_RX_CHANNELS;
}

int rx_chain_start(int unit, int c, dv_t *dv) {
    dv_info_t *info = DV_INFO(dv);
    soc_cm_debug(DK_RX | DK_VERBOSE, "RX: Starting %d/%d/%d\n", unit, c, info->chain);
    if (!RX_INIT_DONE(unit) || !rx_globals.thread_running) {
        info->state = DV_S_FILLED;
        return SOC_E_NONE;
    }
    info->state = DV_S_ACTIVE;
    if (soc_feature(unit, soc_feature_rxdma_cleanup)) info->check_start = 1;
    const int rv = soc_dma_start(unit, static_cast<int8_t>(c), dv);
    if (rv < 0) {
        info->state = DV_S_ERROR;
        soc_cm_debug(DK_ERR, "RX: Could not start dv, u %d, chan %d\n", unit, c);
    }
    return rv;
}

void rx_done_chain(int unit, dv_t *dv) {
    dv_info_t *info = DV_INFO(dv);
    if (info->state != DV_S_ACTIVE) return;
    // Its packets all back already: the vector is filled again now.
    if (info->pkts_done == RX_CTL(unit)->cfg.pkts_per_chain) {
        info->state = DV_S_NEEDS_FILL;
        rx_notify_thread();
    } else {
        info->state = DV_S_CHAIN_DONE;
    }
}

void rx_done_packet(int unit, dv_t *dv, dcb_t *dcb) {
    rx_ctl_t *ctl = RX_CTL(unit);
    if (ctl == nullptr) return;
    const dcb_op_t *op = SOC_DCB(unit);
    dv_info_t *info = DV_INFO(dv);
    const int c = info->chan;
    const int per = ctl->chan_ctl[c].dcb_per_pkt;
    const int dcb_idx = static_cast<int>(
        (reinterpret_cast<uint8_t *>(dcb) - reinterpret_cast<uint8_t *>(dv->dv_dcb)) / op->dcbsize);
    const int pkt_dcb_idx = dcb_idx / per;
    dsw_pkt_t *pkt = DV_PKT(dv, pkt_dcb_idx);
    RX_ASSERT(pkt_dcb_idx == pkt->_idx);
    uint32_t count = 0;
    if (!(op->intrinfo(unit, dcb, 0, &count) & 1)) {
        if (!(ctl->cfg.chan_cfg[c].flags & DSW_RX_CHAN_F_OVERSIZED)) {
            ++ctl->dcb_errors;
            rx_pkt_give_back(unit, pkt);
            return;
        }
        pkt->flags |= DSW_RX_TRUNCATED;
    }
    ++ctl->pkts;
    ++ctl->pkts_since_start;
    if (!rx_globals.thread_running) {
        ++ctl->thread_not_running;
        pkt_flags_reset(pkt);
        rx_pkt_back(info, ctl->cfg.pkts_per_chain);
        return;
    }
    if (!(ctl->chan_running & (1u << c))) {
        ++ctl->not_running;
        rx_pkt_give_back(unit, pkt);
        return;
    }
    bool start_ok = true;
    if (info->check_start) {
        info->check_start = 0;
        start_ok = op->rx_start_get(dcb_at(unit, dv, pkt_dcb_idx * per)) != 0;
    }
    if (start_ok && !op->rx_error_get(dcb)) {
        rx_intr_process_packet(unit, dv, dcb, pkt);
    } else {
        ++ctl->dcb_errors;
        rx_pkt_give_back(unit, pkt);
    }
}

void pkt_len_get(int unit, int c, dsw_pkt_t *pkt, dv_t *dv) {
    const dcb_op_t *op = SOC_DCB(unit);
    const int per = RX_CHAN(unit, c).dcb_per_pkt;
    uint32_t sum = 0;
    for (int i = 0; i < per; ++i) sum += op->xfercount_get(dcb_at(unit, dv, pkt->_idx * per + i));
    pkt->tot_len = static_cast<uint16_t>(sum);
    pkt->base_len = static_cast<uint16_t>(sum);
    if (pkt->flags & DSW_PKT_F_SL_TAG) pkt->base_len = static_cast<uint16_t>(pkt->base_len - 4);
    if (pkt->flags & DSW_RX_CRC_STRIP) pkt->base_len = static_cast<uint16_t>(pkt->base_len - 4);
}

void multi_dcb_fixup(int, dsw_pkt_t *pkt, dv_t *dv, int idx) {
    if (pkt->flags & DSW_PKT_F_SL_TAG) memcpy(pkt->sl_tag, dv->dv_scratch + 24 * idx + 12, 4);
}

void single_dcb_fixup(int unit, dsw_pkt_t *pkt) {
    uint8_t *data = pkt->pkt_data[0].data;
    // Only bytes the DMA wrote are read or moved.
    int written = pkt->tot_len;
    if (pkt->flags & DSW_PKT_F_SL_TAG) {
        if (written < 20) return;
        memcpy(pkt->sl_tag, data + 16, 4);
        memmove(data + 4, data, 16);
        data += 4;
        pkt->pkt_data[0].data = data;
        written -= 4;
    }
    if (written < 16) return;
    if (written >= 20 && _shr_get_be16(data + 12) == kTpid9100 &&
        _shr_get_be16(data + 16) == kTpid8100) {
        memcpy(pkt->vlan_tag, data + 12, 4);
        memmove(data + 12, data + 16, static_cast<size_t>(written - 16));
        pkt->base_len = static_cast<uint16_t>(pkt->base_len - 4);
    }
    if (_shr_get_be16(data + 12) == kTpid9100) _shr_put_be16(data + 12, kTpid8100);
    // Only the whole tag control 0x0fff (priority 0, VLAN 4095) takes the default VLAN;
    // VLAN 4095 at another priority is left as it came.
    if (_shr_get_be16(data + 12) == kTpid8100 && _shr_get_be16(data + 14) == 0x0fff) {
        dsw_vlan_t vid = 0;
        if (dsw_vlan_default_get(unit, &vid) >= 0) {
            _shr_put_be16(data + 14, static_cast<uint16_t>(vid & 0x0fff));
        }
    }
}

void rx_intr_process_packet(int unit, dv_t *dv, dcb_t *dcb, dsw_pkt_t *pkt) {
    const dcb_op_t *op = SOC_DCB(unit);
    rx_ctl_t *ctl = RX_CTL(unit);
    const int c = DV_INFO(dv)->chan;
    pkt_len_get(unit, c, pkt, dv);
    pkt->rx_port = static_cast<uint8_t>(op->rx_ingport_get(dcb));
    if (ctl->cfg.chan_cfg[c].flags & DSW_RX_CHAN_F_SPLIT_HDR) {
        multi_dcb_fixup(unit, pkt, dv, pkt->_idx);
    } else {
        single_dcb_fixup(unit, pkt);
    }
    const uint8_t *frame = pkt->pkt_data[0].data;
    const uint8_t prio = pkt->tot_len > 14 ? static_cast<uint8_t>(frame[14] >> 5) : 0;
    const uint32_t chip = SOC_INFO(unit).chip;
    if (chip & CHIP_ZIR_SWITCH) {
        pkt->opcode = static_cast<uint8_t>(op->rx_opcode_get(dcb));
        pkt->dest_mod = static_cast<uint8_t>(op->rx_destmod_get(dcb));
        pkt->dest_port = static_cast<uint8_t>(op->rx_destport_get(dcb));
        pkt->src_mod = static_cast<uint8_t>(op->rx_srcmod_get(dcb));
        const uint32_t sp = static_cast<uint8_t>(op->rx_srcport_get(dcb));
        // The trunk bit, tested as a bit of the 32-bit word.
        const unsigned t = static_cast<unsigned>(SOC_INFO(unit).trunk_bit_pos) % 32u;
        if ((sp >> t) & 1u) {
            pkt->src_trunk = static_cast<uint8_t>(sp & ((1u << t) - 1u) & 0xffu);
            pkt->src_port = 255;
            pkt->flags |= DSW_TX_CRC_ALLOC;
        } else {
            pkt->src_port = static_cast<uint8_t>(sp);
            pkt->src_trunk = 255;
            // With trunk_extended the trunk table tells a member port's trunk.
            int tid = -1;
            if (soc_feature(unit, soc_feature_trunk_extended) &&
                _dsw_dov3_trunk_get_port_property(unit, pkt->src_mod, int(sp), &tid) >= 0 &&
                tid != -1) {
                pkt->src_trunk = static_cast<uint8_t>(tid);
                pkt->src_port = 255;
                pkt->flags |= DSW_TX_CRC_ALLOC;
            }
        }
        pkt->cos = static_cast<uint8_t>(op->rx_cos_get(dcb));
        pkt->prio_int = prio;
        if ((chip & CHIP_DOV3) && op->rx_mirror_get(dcb)) pkt->flags |= DSW_RX_MIRRORED;
        pkt->rx_matched = static_cast<uint32_t>(op->rx_matchrule_get(dcb));
    } else {
        pkt->src_port = static_cast<uint8_t>(op->rx_srcport_get(dcb));
        pkt->cos = static_cast<uint8_t>(op->rx_cos_get(dcb));
        pkt->prio_int = prio;
    }
    ++ctl->chan_ctl[c].rpkt;
    ctl->chan_ctl[c].rbyte += pkt->tot_len;
    pkt->dma_channel = static_cast<uint8_t>(c);
    pkt->unit = static_cast<uint8_t>(unit);
    pkt->rx_unit = static_cast<uint8_t>(unit);
    pkt->rx_reason = op->rx_reason_get(dcb);
    pkt->rx_untagged = static_cast<uint8_t>(op->rx_untagged_get(dcb));
    rx_intr_dispatch(unit, pkt);
}
