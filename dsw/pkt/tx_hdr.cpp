// Transmit module headers: the VaDur header every packet of a DOV3-family unit carries, the
// pipe-bypass header that sends a packet out of one port past the switching, the SL stacking tag
// of other families, the DCB flags and the vector's transmit parameters.
#include <cstring>

#include "dsw/control.h"
#include "dsw/pkt/tx.h"
#include "sal/appl/io.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/vadur.h"

namespace {

constexpr uint32_t kGivenAddressing =
    DSW_TX_SRC_MOD | DSW_TX_SRC_PORT | DSW_TX_PRIO_INT | DSW_TX_PFM | DSW_TX_HG_READY;

constexpr uint32_t kPbHdrStart = 0xff000000u;

bool zir(int unit) {
    return (SOC_INFO(unit).chip & CHIP_ZIR_SWITCH) != 0;
}

// The unit defaults of a DMA send, kept in the persistent record.
uint32_t default_src_mod(int unit) {
    return uint32_t(SOC_PERSIST(unit)->default_src_mod);
}
uint32_t default_src_port(int unit) {
    return uint32_t(SOC_PERSIST(unit)->default_src_port);
}
uint32_t default_pfm(int unit) {
    return uint32_t(SOC_PERSIST(unit)->default_pfm);
}

uint32_t src_mod_of(int unit, const dsw_pkt_t *pkt) {
    return (pkt->flags & DSW_TX_SRC_MOD) ? pkt->src_mod : default_src_mod(unit);
}
uint32_t prio_of(const dsw_pkt_t *pkt) {
    return (pkt->flags & DSW_TX_PRIO_INT) ? pkt->prio_int : pkt->cos;
}

// The lowest set bit of a word by a byte table, scanning from the least significant byte; -1 for
// none.
int lowest_bit(uint32_t word) {
    static const auto table = [] {
        struct T {
            int8_t bit[256];
        } t{};
        t.bit[0] = -1;
        for (int v = 1; v < 256; ++v) {
            int b = 0;
            while (!((v >> b) & 1)) ++b;
            t.bit[v] = int8_t(b);
        }
        return t;
    }();
    for (int byte = 0; byte < 4; ++byte) {
        const int b = table.bit[(word >> (8 * byte)) & 0xffu];
        if (b >= 0) return 8 * byte + b;
    }
    return -1;
}

bool stacking_port_named(int unit, const pbmp_t &pbmp) {
    const pbmp_t &st = SOC_INFO(unit).st.bitmap;
    return (pbmp.pbits[0] & st.pbits[0]) != 0 || (pbmp.pbits[1] & st.pbits[1]) != 0;
}

}  // namespace

bool _dsw_tx_unit_dov3(int unit) {
    return soc_unit_valid(unit) && (SOC_INFO(unit).chip & CHIP_DOV3) != 0;
}

bool _dsw_tx_unit_local(int unit) {
    return _dsw_unit_attached(unit) && (dsw_control[unit]->caps & DSW_CAPS_LOCAL) != 0;
}

void _dsw_tx_start_byte_set(int unit) {
    const bool vadur2 =
        soc_unit_valid(unit) && (SOC_INFO(unit).chip & (CHIP_DIR56218 | CHIP_RIV56224)) != 0;
    tx_state.start_byte[unit] = vadur2 ? 0xFC : 0xFB;
}

int _dsw_tx_pkt_tag_setup(int unit, dsw_pkt_t *pkt) {
    pkt->flags &= ~DSW_TX_HG_HDR;
    if (_dsw_tx_unit_dov3(unit)) {
        if (!(pkt->flags & DSW_TX_ETHER) && stacking_port_named(unit, pkt->tx_pbmp)) {
            pkt->flags |= DSW_TX_HG_HDR;
        }
        if (pkt->flags & DSW_TX_HG_READY) return SOC_E_NONE;
        // Built whatever flag 0x1 says: the pipe-bypass path and plain-Ethernet packets with
        // given addressing carry it in their DCBs.
        return _dsw_tx_hghdr_setup(pkt);
    }
    if (soc_unit_valid(unit) && (SOC_CONTROL(unit)->soc_flags & SOC_F_SL_MODE)) {
        pkt->flags |= DSW_PKT_F_SL_TAG;
        return _dsw_tx_sltag_setup(pkt);
    }
    return SOC_E_NONE;
}

int _dsw_tx_hghdr_setup(dsw_pkt_t *pkt) {
    const int unit = pkt->unit;
    uint8_t *h = pkt->vadur_hdr;
    std::memset(h, 0, sizeof(pkt->vadur_hdr));
    // The tag control of the frame's own tag, where its blocks put it (bytes 14 and 15 of a
    // first block that holds the tag), else of vlan_tag.
    const uint8_t *tag = pkt->vlan_tag;
    if (!(pkt->flags & DSW_PKT_F_NO_VTAG)) {
        tx_frame_parts_t parts;
        _tx_frame_parts(pkt, &parts);
        tag = parts.vlan;
    }
    const uint32_t tci = tag != nullptr ? uint32_t(tag[2]) << 8 | tag[3] : 0;
    soc_vadur_field_set(unit, h, HG_start, tx_state.start_byte[unit]);
    soc_vadur_field_set(unit, h, HG_hgi, 0x80);
    soc_vadur_field_set(unit, h, HG_opcode, pkt->opcode);
    soc_vadur_field_set(unit, h, HG_hdr_format, 0);
    soc_vadur_field_set(unit, h, HG_vlan_tag, tci);
    soc_vadur_field_set(unit, h, HG_dst_mod, pkt->dest_mod);
    soc_vadur_field_set(unit, h, HG_dst_port, pkt->dest_port);
    soc_vadur_field_set(unit, h, HG_src_mod, src_mod_of(unit, pkt));
    soc_vadur_field_set(unit, h, HG_src_port,
                        (pkt->flags & DSW_TX_SRC_PORT) ? pkt->src_port : default_src_port(unit));
    soc_vadur_field_set(unit, h, HG_pfm, (pkt->flags & DSW_TX_PFM) ? pkt->pfm : default_pfm(unit));
    soc_vadur_field_set(unit, h, HG_cos, prio_of(pkt));
    return SOC_E_NONE;
}

int _dsw_dov3_tx_pipe_bypass_header_setup(int unit, dsw_pkt_t *pkt) {
    int word = 0;
    int bit = lowest_bit(pkt->tx_pbmp.pbits[0]);
    if (bit < 0 && soc_feature(unit, soc_feature_register_hi)) {
        word = 1;
        bit = lowest_bit(pkt->tx_pbmp.pbits[1]);
    }
    if (bit < 0) return SOC_E_PARAM;
    // Exactly one port in the word that holds the lowest one.
    if (pkt->tx_pbmp.pbits[word] & ~(1u << bit)) return SOC_E_PARAM;
    const uint32_t port = uint32_t(32 * word + bit);
    const uint32_t src_mod = src_mod_of(unit, pkt);
    const uint32_t prio = prio_of(pkt);
    pkt->pb_hdr[0] = kPbHdrStart;
    pkt->pb_hdr[1] = 0;
    switch (SOC_DCB(unit)->dcbtype) {
        case 11:
        case 12:
        case 15:
            pkt->pb_hdr[2] = src_mod << 16 | prio << 12 | uint32_t(pkt->cos) << 8 | port;
            break;
        default:
            pkt->pb_hdr[2] = src_mod << 8 | uint32_t(pkt->cos) << 5 | port;
            break;
    }
    if ((pkt->tx_upbmp.pbits[word] >> bit) & 1u) {
        pkt->flags |= DSW_TX_UNTAG;
    } else {
        pkt->flags &= ~DSW_TX_UNTAG;
    }
    return SOC_E_NONE;
}

int _dsw_tx_sltag_setup(dsw_pkt_t *pkt) {
    uint32_t count = 1;
    if (pkt->opcode != 0) {
        int simplex = 0;
        if (dsw_stk_sl_simplex_count_get(pkt->unit, &simplex) < 0) simplex = 0;
        count = simplex > 0 ? uint32_t(simplex - 1) : 0;
    }
    const uint32_t sp = pkt->src_port;
    const uint32_t tag = (count & 0x1f) << 27 | ((sp >> 3) & 7) << 23 | (sp & 7) << 20 |
                         (uint32_t(pkt->pfm) & 3) << 11 | 1u << 7 |
                         (uint32_t(pkt->src_mod) & 0x1f) << 2;
    for (int i = 0; i < 4; ++i) pkt->sl_tag[i] = uint8_t(tag >> (24 - 8 * i));
    return SOC_E_NONE;
}

uint32_t _dcb_flags_get(int unit, dsw_pkt_t *pkt, dv_t *) {
    if (_dsw_tx_unit_dov3(unit)) {
        uint32_t flags = 0;
        if (!(pkt->flags & DSW_TX_ETHER) || (pkt->flags & kGivenAddressing)) flags |= SOC_DMA_HG;
        if (pkt->flags & DSW_TX_PURGE) flags |= SOC_DMA_PURGE;
        return flags;
    }
    uint32_t flags = 0;
    if (soc_unit_valid(unit) && zir(unit)) {
        flags |= (uint32_t(pkt->dest_port) & 0x3f) << 5 | (uint32_t(pkt->dest_mod) & 0x1f) << 11 |
                 (uint32_t(pkt->opcode) & 7) << 17;
    }
    flags |= uint32_t(pkt->cos) & 7;
    if (pkt->flags & (DSW_TX_CRC_ALLOC | DSW_TX_CRC_REGEN)) flags |= 0x8;
    return flags;
}

void _soc_tx_pkt_setup(int unit, dsw_pkt_t *pkt, dv_tx_param_t *param) {
    param->src_mod = uint8_t(src_mod_of(unit, pkt));
    param->src_port =
        uint8_t((pkt->flags & DSW_TX_SRC_PORT) ? pkt->src_port : default_src_port(unit));
    uint8_t pfm = uint8_t((pkt->flags & DSW_TX_PFM) ? pkt->pfm : default_pfm(unit));
    if (pfm & ~3u) {
        soc_cm_debug(DK_WARN, "dsw_tx: PFM too big, truncating\n");
        pfm &= 3;
    }
    param->pfm = pfm;
    param->prio = uint8_t(prio_of(pkt));
    param->cos = pkt->cos;
}

int dsw_esw_tx_pkt_setup(int unit, dsw_pkt_t *tx_pkt) {
    if (tx_pkt == nullptr) return SOC_E_PARAM;
    if (!_dsw_unit_attached(unit)) return SOC_E_UNIT;
    if (!_dsw_tx_unit_local(unit)) return SOC_E_NONE;
    return _dsw_tx_pkt_tag_setup(unit, tx_pkt);
}
