// Debug dumps of the DMA layer: vector chains, packet bytes and module headers.
#include <cstdio>

#include "sal/appl/io.h"
#include "soc/chip_family.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/feature.h"
#include "soc/pbsmh.h"
#include "soc/vadur.h"

namespace {

constexpr int kLine = 128;

// Appends to a fixed line, dropping what does not fit.
struct Line {
    char text[kLine];
    int n = 0;
    Line() { text[0] = 0; }
    template <class... A>
    void add(const char *format, A... args) {
        if (n >= kLine - 1) return;
        int w;
        if constexpr (sizeof...(A) == 0)
            w = std::snprintf(text + n, size_t(kLine - n), "%s", format);  // plain text
        else
            w = std::snprintf(text + n, size_t(kLine - n), format, args...);
        if (w > 0) n = n + w < kLine - 1 ? n + w : kLine - 1;
    }
};

const char *op_name(int8_t op) {
    switch (op) {
        case DV_NONE:
            return "None";
        case DV_TX:
            return "TX";
        case DV_RX:
            return "RX";
        default:
            return "*ERR*";
    }
}

}  // namespace

void soc_dma_dump_dv(int unit, const char *prefix, dv_t *dv) {
    const dcb_op_t *op = SOC_DCB(unit);
    for (; dv != nullptr; dv = dv->dv_chain) {
        if (!soc_dma_dv_valid(dv)) {
            soc_cm_print("%sdv@%p appears invalid\n", prefix, static_cast<void *>(dv));
            return;
        }
        Line flags;
        if (dv->dv_flags & DV_F_NOTIFY_DSC) flags.add("notify-dsc ");
        if (dv->dv_flags & DV_F_NOTIFY_CHN) flags.add("notify-chn ");
        if (dv->dv_done_packet != nullptr) flags.add("notify-pkt ");
        if (dv->dv_flags & DV_F_COMBINE_DCB) flags.add("combine-dcb ");
        soc_cm_print("%sdv@%p unit %d dcbtype-%d op=%s vcnt=%d dcnt=%d cnt=%d\n", prefix,
                     static_cast<void *>(dv), unit, op->dcbtype, op_name(dv->dv_op), dv->dv_vcnt,
                     dv->dv_dcnt, dv->dv_cnt);
        static const char *const kChannels[] = {"0", "1", "2", "3"};
        const char *chan = dv->dv_channel == -1 ? "any"
                           : (dv->dv_channel < -1 || dv->dv_channel > 3)
                               ? "illegal"
                               : kChannels[dv->dv_channel];
        soc_cm_print("%s    chan=%s chain=%p flags=0x%x-->%s\n", prefix, chan,
                     static_cast<void *>(dv->dv_chain), dv->dv_flags, flags.text);
        // The first word of each user word, as a pointer.
        auto first = [](const dv_user_t &u) {
            return reinterpret_cast<void *>(uintptr_t(u.word[0]));
        };
        soc_cm_print("%s    user1 %p. user2 %p. user3 %p. user4 %p\n", prefix, first(dv->dv_user1),
                     first(dv->dv_user2), first(dv->dv_user3), first(dv->dv_user4));
        const dv_tx_param_t &p = dv->dv_tx_param;
        if (p.flags != 0) {
            soc_cm_print("%s    tx-param flags 0x%x cos %d sp.sm %d.%d\n", prefix, p.flags, p.cos,
                         p.src_port, p.src_mod);
        }
        for (int i = 0; i < dv->dv_vcnt; ++i) {
            dcb_t *d = reinterpret_cast<dcb_t *>(reinterpret_cast<uint8_t *>(dv->dv_dcb) +
                                                 i * op->dcbsize);
            soc_cm_print("%sdcb[%d] @%p:\n", prefix, i, static_cast<void *>(d));
            op->dump(dv->dv_unit, d, prefix, dv->dv_op == DV_TX);
            if (!soc_cm_debug_check(DK_PACKET)) continue;
            if (dv->dv_op == DV_TX) {
                soc_dma_dump_pkt(unit, prefix, op->addr_get(unit, d), int(op->reqcount_get(d)));
            } else if (dv->dv_op == DV_RX && op->done_get(d)) {
                soc_dma_dump_pkt(unit, prefix, op->addr_get(unit, d), int(op->xfercount_get(d)));
            }
        }
    }
}

void soc_dma_dump_pkt(int unit, const char *prefix, void *addr, int len) {
    if (len == 0 || addr == nullptr) {
        soc_cm_print("%sdata[%04x]: <NONE>\n", prefix, 0);
        return;
    }
    soc_dma_ether_dump(unit, prefix, addr, len, 0);
}

void soc_dma_ether_dump(int, const char *prefix, void *data, int len, int off) {
    const uint8_t *b = static_cast<const uint8_t *>(data);
    int pos = 0;
    if (len > 16) {
        Line l;
        l.add("%sdata[%04x]: {", prefix, 0);
        for (int i = off; i < off + 6; ++i) l.add("%02x", b[i]);
        l.add("} {");
        for (int i = off + 6; i < off + 12; ++i) l.add("%02x", b[i]);
        l.add("}");
        l.add(" %02x%02x", b[off + 12], b[off + 13]);
        l.add(" %02x%02x", b[off + 14], b[off + 15]);
        soc_cm_print("%s\n", l.text);
        pos = off + 16;
    }
    for (; pos < len; pos += 16) {
        Line l;
        l.add("%sdata[%04x]: ", prefix, pos);
        for (int i = pos; i < pos + 16 && i < len; ++i) l.add("%02x%s", b[i], (i & 1) ? " " : "");
        soc_cm_print("%s\n", l.text);
    }
}

void soc_dma_vadur_dump(int unit, const char *prefix, void *hdr, int pkt_len, int payload_len,
                        int *hdr_size) {
    const uint8_t *h = static_cast<const uint8_t *>(hdr);
    uint32_t hgi = soc_vadur_field_get(unit, hdr, 1);
    auto frame = [&](const char *format, int size) {
        if (pkt_len == 0) pkt_len = payload_len + size;
        soc_cm_print(format, prefix, pkt_len, size, pkt_len - size);
    };
    if (hgi == 0x80) {
        frame("%sVADUR Frame: len=%d (header=%d payload=%d)\n", 12);
        soc_vadur_dump(unit, prefix, hdr);
        soc_cm_print("%s802.3 Ether-II VLAN-Tagged Payload (%d bytes)\n", prefix, pkt_len - 12);
    } else if ((SOC_INFO(unit).chip & CHIP_DOV3) && soc_pbsmh_field_get(unit, hdr, 0) == 0xff) {
        soc_pbsmh_dump(unit, prefix, hdr);
    } else if (soc_feature(unit, soc_feature_vadur2)) {
        frame("%sVADUR2 Frame: len=%d (header=%d payload=%d)\n", 16);
        soc_vadur2_dump(unit, prefix, hdr);
        soc_cm_print("%s802.3 Ether-II VLAN-Tagged Payload (%d bytes)\n", prefix, pkt_len - 16);
    } else if (h[1] == 0) {
        frame("%sZOD5632 Frame: len=%d (header=%d payload=%d)\n", 8);
        uint32_t w0 = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        uint32_t w1 = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
        soc_cm_print("%s0x%02x%02x%02x%02x <D_PORTID=%d>\n", prefix, h[0], h[1], h[2], h[3],
                     int((w0 >> 24) & 0x3f));
        soc_cm_print("%s0x%02x%02x%02x%02x <S_PORTID=%d> <LEN=%d> START=<0x%x>\n", prefix, h[4],
                     h[5], h[6], h[7], int(w1 & 0x3f), int((w1 >> 8) & 0xffff), w1 >> 24);
    }
    if (hdr_size != nullptr) {
        if (soc_vadur_field_get(unit, hdr, 0) == 0xFC) {
            *hdr_size = 16;
        } else if (hgi == 0x80) {
            *hdr_size = 12;
        } else if (h[1] == 0) {
            *hdr_size = 8;
        } else {
            *hdr_size = 0;
        }
    }
}
