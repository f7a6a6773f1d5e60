// Packet transmit: the module's initialisation, single packets, arrays and lists of packets
// turned into the DCBs of one vector each, and the start of a vector on the default transmit
// channel, waited for or completed through callbacks (tx_done.cpp).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dsw/control.h"
#include "dsw/pkt/tx.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/bitop.h"
#include "sal/shared/pbmp.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/property.h"

dsw_tx_state_t tx_state;
uint32_t dsw_tx_pkt_count[8];
uint32_t dsw_tx_pkt_count_bad_cos;

namespace {

constexpr int kThreadStack = 16384;
constexpr int kThreadPri = 50;
constexpr int kCrcBytes = 4;
constexpr int kPadBytes = 64;
constexpr int kMinFrame = 64;       // addresses and payload, without tag or header
constexpr int kMinFrameNoCrc = 60;  // the same when the caller's data leaves out the CRC
constexpr int kTaggedRunt = 68;     // a tagged frame under this is a runt
constexpr int kBlock0OnlyDa = 12;   // a block 0 shorter than this holds only the address

constexpr uint32_t kGivenAddressing =
    DSW_TX_SRC_MOD | DSW_TX_SRC_PORT | DSW_TX_PRIO_INT | DSW_TX_PFM | DSW_TX_HG_READY;

bool unit_ok(int unit) {
    return _dsw_unit_attached(unit);
}

bool ether_with_header(uint32_t flags) {
    return (flags & DSW_TX_ETHER) && (flags & kGivenAddressing);
}

uint8_t *scratch(dv_t *dv, int k, int offset) {
    return dv->dv_scratch + k * TX_SCRATCH_SLOT + offset;
}

void release_module_state() {
    if (tx_state.tx_tid != SAL_THREAD_ERROR && tx_state.tx_tid != 0) {
        sal_thread_destroy(tx_state.tx_tid);
    }
    if (tx_state.async_tid != SAL_THREAD_ERROR && tx_state.async_tid != 0) {
        sal_thread_destroy(tx_state.async_tid);
    }
    tx_state.tx_tid = tx_state.async_tid = 0;
    for (sal_sem_id *s : {&tx_state.tx_cb_sem, &tx_state.dov3_tx_sem, &tx_state.dov3_async_sem}) {
        if (*s != nullptr) sal_sem_destroy(*s);
        *s = nullptr;
    }
    for (uint8_t **b : {&tx_state.crc_buf, &tx_state.pad_buf}) {
        if (*b != nullptr) soc_cm_sfree(0, *b);
        *b = nullptr;
    }
}

uint8_t *zeroed_dma(int unit, int bytes, const char *what) {
    auto *b = static_cast<uint8_t *>(soc_cm_salloc(unit, bytes, what));
    if (b != nullptr) std::memset(b, 0, size_t(bytes));
    return b;
}

int tx_thread_pri(int unit) {
    return soc_property_get(unit, "dsw_tx_thread_pri", kThreadPri);
}

// Adds one buffer with the packet's bitmaps, flags and header.
int add(dv_t *dv, dsw_pkt_t *pkt, void *addr, int len, uint32_t dcb_flags, uint32_t *hgh) {
    const int rv = soc_dma_desc_add(dv, addr, uint16_t(len), pkt->tx_pbmp, pkt->tx_upbmp,
                                    pkt->tx_l3pbmp, dcb_flags, hgh);
    return rv < 0 ? rv : SOC_E_NONE;
}

}  // namespace

int dsw_esw_tx_init(int unit) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (!_dsw_tx_unit_local(unit)) return SOC_E_NONE;
    if (tx_state.crc_buf == nullptr) tx_state.crc_buf = zeroed_dma(unit, kCrcBytes, "Static CRC");
    if (tx_state.tx_cb_sem == nullptr) tx_state.tx_cb_sem = sal_sem_create("tx cb", 1, 0);
    if (tx_state.pad_buf == nullptr) tx_state.pad_buf = zeroed_dma(unit, kPadBytes, "TX Pkt Pad");
    bool ok =
        tx_state.crc_buf != nullptr && tx_state.tx_cb_sem != nullptr && tx_state.pad_buf != nullptr;
    if (ok && !tx_state.initialised) {
        tx_state.tx_tid = sal_thread_create("dswTX", kThreadStack, tx_thread_pri(unit),
                                            _dsw_tx_callback_thread, nullptr);
        ok = tx_state.tx_tid != SAL_THREAD_ERROR;
        if (ok && _dsw_tx_unit_dov3(unit)) {
            tx_state.dov3_tx_sem = sal_sem_create("dov3 tx cb", 1, 1);
            tx_state.dov3_async_sem = sal_sem_create("dov3 tx cb", 0, 0);
            ok = tx_state.dov3_tx_sem != nullptr && tx_state.dov3_async_sem != nullptr;
            if (ok) {
                tx_state.async_tid =
                    sal_thread_create("dswDOV3AsyncTX", kThreadStack, tx_thread_pri(unit),
                                      _dov3_async_thread, nullptr);
                ok = tx_state.async_tid != SAL_THREAD_ERROR;
            }
        }
    }
    if (!ok) {
        release_module_state();
        tx_state.initialised = 0;
        return SOC_E_MEMORY;
    }
    _dsw_tx_start_byte_set(unit);
    tx_state.initialised = 1;
    return SOC_E_NONE;
}

int dsw_esw_tx(int unit, dsw_pkt_t *pkt, void *cookie) {
    if (pkt != nullptr && _dsw_tx_unit_local(unit) && _dsw_tx_unit_dov3(unit) &&
        !(pkt->flags & DSW_TX_ETHER) &&
        _shr_popcount(pkt->tx_pbmp.pbits[0]) + _shr_popcount(pkt->tx_pbmp.pbits[1]) >= 2) {
        if (pkt->callback == nullptr) return _dov3_tx(unit, pkt, cookie);
        return _dov3_async_tx(unit, pkt, cookie);
    }
    return _dsw_tx(unit, pkt, cookie);
}

int _dsw_tx(int unit, dsw_pkt_t *pkt, void *cookie) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (pkt == nullptr || pkt->pkt_data == nullptr || pkt->block_count == 0) return SOC_E_PARAM;
    if (soc_cm_debug_check(DK_TX)) {
        char pb[SHR_PBMP_FMT_LEN], upb[SHR_PBMP_FMT_LEN];
        soc_cm_debug(DK_TX, "dsw_tx: pkt, u %d. len[0] %d to %s. ", unit, pkt->pkt_data[0].len,
                     _shr_pbmp_format(pkt->tx_pbmp, pb));
        soc_cm_debug(DK_TX, "%s. flags 0x%x\n", _shr_pbmp_format(pkt->tx_upbmp, upb), pkt->flags);
        soc_cm_debug(DK_TX, "dsw_tx: dmod %d, dport %d, chan %d, op %d cos %d\n", pkt->dest_mod,
                     pkt->dest_port, pkt->dma_channel, pkt->opcode, pkt->cos);
    }
    const char *err = "";
    dv_t *dv = nullptr;
    int rv = _dsw_tx_pkt_tag_setup(unit, pkt);
    if (rv < 0) {
        err = "Could not set up pkt for dsw_tx";
    } else if ((dv = _tx_dv_alloc(unit, 1, pkt->block_count + 4, nullptr, cookie,
                                  pkt->callback != nullptr)) == nullptr) {
        rv = SOC_E_MEMORY;
        err = "Could not allocate dv/dv info";
    } else if ((rv = _tx_pkt_desc_add(unit, pkt, dv, 0)) < 0) {
        err = "Could not setup or add pkt to DV";
    } else {
        if ((pkt->flags & DSW_TX_NO_PAD) && _dsw_tx_unit_dov3(unit)) {
            int len = 0;
            _dov3_calculate_tx_packet_size(unit, dv, &len);
            bool runt;
            if (pkt->flags & DSW_PKT_F_NO_VTAG) {
                runt = len < kMinFrame;
            } else if ((pkt->flags & DSW_TX_HG_HDR) || ether_with_header(pkt->flags)) {
                runt = false;
            } else {
                runt = len < kTaggedRunt;
            }
            if (runt) {
                soc_cm_debug(DK_ERR, "dsw_tx: Discarding %s runt packet %s vadur header %d\n",
                             (pkt->flags & DSW_PKT_F_NO_VTAG) ? "untagged" : "tagged",
                             (pkt->flags & DSW_TX_HG_HDR) ? "with" : "without", len);
                rv = SOC_E_PARAM;
            }
        }
        if (rv >= 0 && (rv = _dsw_tx_chain_send(unit, dv, pkt->callback != nullptr)) < 0) {
            err = "Could not send pkt";
        }
    }
    if (rv < 0) {
        // A vector whose chain was queued belongs to the completion path.
        if (dv != nullptr) _tx_dv_free(unit, dv);
        soc_cm_debug(DK_ERR, "dsw_tx: %s\n", err);
        return rv;
    }
    return SOC_E_NONE;
}

namespace {

// The walk of an array or a list: the packets in order.
struct PktWalk {
    dsw_pkt_t **array;
    int count;
    dsw_pkt_t *first;
    int i = 0;
    dsw_pkt_t *cur = nullptr;
    // The next packet; false at the end; a missing array element sets *missing.
    bool next(dsw_pkt_t **out, bool *missing) {
        if (array != nullptr) {
            if (i >= count) return false;
            *out = array[i++];
            if (*out == nullptr) *missing = true;
            return *out != nullptr;
        }
        cur = i++ == 0 ? first : cur->next;
        *out = cur;
        return cur != nullptr;
    }
};

int tx_many(int unit, PktWalk walk, dsw_pkt_cb_f cb, void *cookie, const char *what,
            const char *noun) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    if (!_dsw_tx_unit_local(unit)) {
        soc_cm_debug(DK_ERR, "%s ERROR:  Cannot tunnel\n", what);
        return SOC_E_PARAM;
    }
    int blocks = 0, count = 0;
    bool per_pkt = false, missing = false;
    dsw_pkt_t *pkt = nullptr;
    PktWalk scan = walk;
    while (scan.next(&pkt, &missing)) {
        blocks += pkt->block_count;
        ++count;
        if (pkt->callback != nullptr) per_pkt = true;
    }
    if (missing) return SOC_E_PARAM;
    char err[64] = "";
    dv_t *dv = nullptr;
    int rv = SOC_E_NONE;
    scan = walk;
    while (rv >= 0 && scan.next(&pkt, &missing)) {
        if ((rv = _dsw_tx_pkt_tag_setup(unit, pkt)) < 0) {
            std::snprintf(err, sizeof(err), "Could not set up pkt for %s", what);
        }
    }
    if (rv >= 0 &&
        (dv = _tx_dv_alloc(unit, count, blocks + 4 * count, cb, cookie, per_pkt)) == nullptr) {
        rv = SOC_E_MEMORY;
        std::snprintf(err, sizeof(err), "Could not allocate dv/dv info");
    }
    scan = walk;
    for (int k = 0; rv >= 0 && scan.next(&pkt, &missing); ++k) {
        if ((rv = _tx_pkt_desc_add(unit, pkt, dv, k)) < 0) {
            std::snprintf(err, sizeof(err), "Could not set up or add pkt to DV");
        }
    }
    if (rv >= 0 && (rv = _dsw_tx_chain_send(unit, dv, cb != nullptr)) < 0) {
        std::snprintf(err, sizeof(err), "Could not send %s", noun);
    }
    if (rv < 0) {
        if (dv != nullptr) _tx_dv_free(unit, dv);
        soc_cm_debug(DK_ERR, "dsw_tx: %s\n", err);
        return rv;
    }
    return SOC_E_NONE;
}

}  // namespace

int dsw_esw_tx_array(int unit, dsw_pkt_t **pkt, int count, dsw_pkt_cb_f all_done_cb, void *cookie) {
    if (pkt == nullptr) return SOC_E_PARAM;
    return tx_many(unit, PktWalk{pkt, count, nullptr}, all_done_cb, cookie, "dsw_tx_array",
                   "array");
}

int dsw_esw_tx_list(int unit, dsw_pkt_t *pkt, dsw_pkt_cb_f all_done_cb, void *cookie) {
    if (pkt == nullptr) return SOC_E_PARAM;
    return tx_many(unit, PktWalk{nullptr, 0, pkt}, all_done_cb, cookie, "dsw_tx_list", "list");
}

int dsw_esw_tx_pkt_l2_map(int, dsw_pkt_t *, dsw_mac_t, int) {
    return SOC_E_UNAVAIL;
}

dv_t *_tx_dv_alloc(int unit, int pkt_count, int dcb_count, dsw_pkt_cb_f cb, void *cookie,
                   int per_pkt_cb) {
    if (pkt_count > TX_DV_PKTS_MAX) {
        soc_cm_debug(DK_ERR, "TX array:  Cannot TX more than %d pkts. Attempting %d.\n",
                     TX_DV_PKTS_MAX, pkt_count);
        return nullptr;
    }
    dv_t *dv = soc_dma_dv_alloc(unit, DV_TX, dcb_count);
    if (dv == nullptr) return nullptr;
    auto *info = static_cast<tx_dv_info_t *>(sal_alloc(sizeof(tx_dv_info_t), "tx_dv"));
    if (info == nullptr) {
        soc_dma_dv_free(unit, dv);
        return nullptr;
    }
    std::memset(info, 0, sizeof(*info));
    info->cookie = cookie;
    info->cb = cb;
    dv->dv_user1.ptr = info;
    dv->dv_done_chain = _dsw_tx_chain_done_cb;
    if (per_pkt_cb) dv->dv_done_packet = _dsw_tx_packet_done_cb;
    return dv;
}

void _tx_dv_free(int unit, dv_t *dv) {
    if (dv == nullptr) return;
    if (TX_INFO(dv) != nullptr) sal_free(TX_INFO(dv));
    dv->dv_user1.ptr = nullptr;
    soc_dma_dv_free(unit, dv);
}

void _tx_frame_parts(const dsw_pkt_t *pkt, tx_frame_parts_t *parts) {
    *parts = tx_frame_parts_t{};
    if (pkt->pkt_data == nullptr || pkt->block_count == 0) return;
    const dsw_pkt_blk_t *b = pkt->pkt_data;
    const int blocks = pkt->block_count;
    // Block i's bytes from `off`, or none when the packet has no block i.
    auto at = [&](int i, int off) { return i < blocks ? b[i].data + off : nullptr; };
    const bool b0_full = b[0].len >= kBlock0OnlyDa;
    if (pkt->flags & DSW_PKT_F_NO_VTAG) {
        *parts = b0_full ? tx_frame_parts_t{at(0, 6), nullptr, 0, 12, 1}
                         : tx_frame_parts_t{at(1, 0), nullptr, 1, 6, 2};
    } else if (b[0].len >= 16) {
        *parts = {at(0, 6), at(0, 12), 0, 16, 1};
    } else if (b0_full) {
        *parts = {at(0, 6), at(1, 0), 1, 4, 2};
    } else if (blocks >= 2 && b[1].len >= 10) {
        *parts = {at(1, 0), at(1, 6), 1, 10, 2};
    } else {
        *parts = {at(1, 0), at(2, 0), 2, 4, 3};
    }
}

void _get_mac_vlan_ptrs(dv_t *dv, dsw_pkt_t *pkt, uint8_t **src_mac, uint8_t **vlan_ptr,
                        int *block_offset, int *byte_offset, int pkt_idx) {
    tx_frame_parts_t parts;
    _tx_frame_parts(pkt, &parts);
    *src_mac = parts.src_mac;
    *vlan_ptr = parts.vlan;
    *block_offset = parts.blk;
    *byte_offset = parts.off;
    if (pkt->flags & DSW_PKT_F_NO_VTAG) {
        *vlan_ptr = scratch(dv, pkt_idx, TX_SCRATCH_VLAN);
        std::memcpy(*vlan_ptr, pkt->vlan_tag, 4);
    }
}

int _tx_pkt_desc_add(int unit, dsw_pkt_t *pkt, dv_t *dv, int pkt_idx) {
    pkt->flags &= ~DSW_TX_UNTAG;
    const uint32_t dcb_flags = _dcb_flags_get(unit, pkt, dv);
    if (pkt->cos < 8) {
        ++dsw_tx_pkt_count[pkt->cos];
    } else {
        ++dsw_tx_pkt_count_bad_cos;
    }
    _soc_tx_pkt_setup(unit, pkt, &dv->dv_tx_param);
    if (pkt->pkt_data[0].len < 6) return SOC_E_PARAM;
    // The frame's parts lie in the blocks _tx_frame_parts names; a layout that needs a block
    // past the last one is refused before any block is read.
    const int blocks = pkt->block_count;
    tx_frame_parts_t parts;
    _tx_frame_parts(pkt, &parts);
    if (parts.blocks_needed > blocks) return SOC_E_PARAM;
    uint8_t *src_mac = nullptr, *vlan = nullptr;
    int blk = 0, off = 0;
    _get_mac_vlan_ptrs(dv, pkt, &src_mac, &vlan, &blk, &off, pkt_idx);
    if (blk >= blocks) return SOC_E_PARAM;
    if (off >= pkt->pkt_data[blk].len) {
        ++blk;
        off = 0;
    }
    tx_dv_info_t *info = TX_INFO(dv);
    info->pkt[info->pkt_count++] = pkt;

    // The module header: the pipe-bypass header of a DOV3-family unit, else the VaDur header.
    // The DMA layer takes a header as its network-order image; it copies the words at once.
    uint8_t pb_image[12];
    uint32_t *hgh = reinterpret_cast<uint32_t *>(pkt->vadur_hdr);
    if (_dsw_tx_unit_dov3(unit) && !(pkt->flags & DSW_TX_ETHER)) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_tx_pipe_bypass_header_setup(unit, pkt));
        for (int i = 0; i < 3; ++i) _shr_put_be32(pb_image + 4 * i, pkt->pb_hdr[i]);
        hgh = reinterpret_cast<uint32_t *>(pb_image);
    }
    auto put = [&](void *addr, int len) { return add(dv, pkt, addr, len, dcb_flags, hgh); };

    if (pkt->flags & DSW_TX_HG_HDR) {
        const int len = pkt->vadur_hdr[0] == 0xFC ? 16 : 12;
        uint8_t *copy = scratch(dv, pkt_idx, TX_SCRATCH_HDR);
        std::memcpy(copy, pkt->vadur_hdr, size_t(len));
        SOC_IF_ERROR_RETURN(put(copy, len));
    }
    SOC_IF_ERROR_RETURN(put(pkt->pkt_data[0].data, 6));
    SOC_IF_ERROR_RETURN(put(src_mac, 6));
    if (!(pkt->flags & (DSW_TX_HG_HDR | DSW_TX_UNTAG)) && !ether_with_header(pkt->flags)) {
        SOC_IF_ERROR_RETURN(put(vlan, 4));
    }
    if (pkt->flags & DSW_PKT_F_SL_TAG) {
        uint8_t *copy = scratch(dv, pkt_idx, TX_SCRATCH_SLTAG);
        std::memcpy(copy, pkt->sl_tag, 4);
        SOC_IF_ERROR_RETURN(put(copy, 4));
    }
    int counted = 12;
    for (int i = blk; i < blocks; ++i) {
        const int from = i == blk ? off : 0;
        const int len = pkt->pkt_data[i].len - from;
        if (len <= 0) continue;
        SOC_IF_ERROR_RETURN(put(pkt->pkt_data[i].data + from, len));
        counted += len;
    }
    const int minimum = (pkt->flags & DSW_TX_CRC_ALLOC) ? kMinFrameNoCrc : kMinFrame;
    if (counted < minimum && !(pkt->flags & DSW_TX_NO_PAD)) {
        SOC_IF_ERROR_RETURN(put(tx_state.pad_buf, minimum - counted));
    }
    // The engine writes the good FCS into the last 4 bytes; no DCB field of this chip carries a
    // CRC choice, so flag 0x40 (force a bad CRC) has no effect here.
    if (pkt->flags & DSW_TX_CRC_ALLOC) SOC_IF_ERROR_RETURN(put(tx_state.crc_buf, kCrcBytes));
    soc_dma_desc_end_packet(dv);
    return SOC_E_NONE;
}

void _dov3_calculate_tx_packet_size(int unit, dv_t *dv, int *pkt_size) {
    const dcb_op_t *op = SOC_DCB(unit);
    if (op->dcbtype != 9 && op->dcbtype != 12 && op->dcbtype != 15) return;
    for (int i = 0; i < dv->dv_vcnt; ++i) {
        dcb_t *d =
            reinterpret_cast<dcb_t *>(reinterpret_cast<uint8_t *>(dv->dv_dcb) + i * op->dcbsize);
        *pkt_size += int(op->reqcount_get(d));
    }
}

namespace {

// The data of every DCB of the chain, 16 bytes a line.
void dump_chain_data(int unit, dv_t *dv) {
    const dcb_op_t *op = SOC_DCB(unit);
    for (int j = 0; dv != nullptr; dv = dv->dv_chain, ++j) {
        for (int i = 0; i < dv->dv_vcnt; ++i) {
            dcb_t *d = reinterpret_cast<dcb_t *>(reinterpret_cast<uint8_t *>(dv->dv_dcb) +
                                                 i * op->dcbsize);
            const auto *data = static_cast<const uint8_t *>(op->addr_get(unit, d));
            const int len = int(op->reqcount_get(d));
            for (int at = 0; data != nullptr && at < len; at += 16) {
                char line[96];
                int n = std::snprintf(line, sizeof(line), "TXDV %d data[%04x]: ", j, at);
                for (int b = at; b < at + 16 && b < len; ++b) {
                    n += std::snprintf(line + n, sizeof(line) - size_t(n), "%02x%s", data[b],
                                       (b & 1) ? " " : "");
                }
                soc_cm_print("%s\n", line);
            }
        }
    }
}

}  // namespace

int _dsw_tx_chain_send(int unit, dv_t *dv, int async) {
    ++tx_state.chain_send;
    if (!soc_cm_debug_check(DK_DMA) && soc_cm_debug_check(DK_TX | DK_PACKET | DK_VERBOSE)) {
        dump_chain_data(unit, dv);
    }
    if (async) {
        soc_cm_debug(DK_TX, "dsw_tx: async send\n");
        dv->dv_flags |= DV_F_NOTIFY_CHN;
        return soc_dma_start(unit, -1, dv);
    }
    soc_cm_debug(DK_TX, "dsw_tx: sync send\n");
    SOC_IF_ERROR_RETURN(soc_dma_wait(unit, dv));
    _dsw_tx_chain_done_cb(unit, dv);
    return SOC_E_NONE;
}
