// TX, TXSTArt, TXSTOp, TXCount and HeaderMode over the per-unit transmit record (see txrx.h).
// The record and the sending loop are shared by the foreground and the background forms; `state`
// is their only coordination.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/pkt/pkt.h"
#include "sal/appl/appl.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/libc.h"
#include "sal/core/thread.h"
#include "sal/shared/error.h"
#include "shell/shell.h"
#include "shell/packet/txrx.h"
#include "shell/util.h"
#include "soc/chip_family.h"
#include "soc/drv/control.h"
#include "soc/feature.h"
#include "soc/vadur.h"
#include "sal/shared/byteorder.h"

xd_t *xd_units[SOC_MAX_NUM_DEVICES];

const char *const tx_hdr_mode_names[] = {"Ieee", "Vadur", "B5632", "Vadur2", "Raw", nullptr};
const char *const tx_crc_mode_names[] = {"None", "Recompute", "Append", nullptr};
const char *const tx_drop_prec_names[] = {"Green", "Red", "Invalid", "Yellow", nullptr};

const char cmd_esw_tx_usage[] =
    "Parameters: <Count> [options]\n"
    "  Transmit the specified number of packets, if the contents of the\n"
    "  packets is important, they may be specified using options.\n"
    "  Supported options are:\n"
    "      Untagged[yes/no]    - Specify packet should be sent untagged(DOV3)\n"
    "      TXUnit=<val>        - Transmit unit number\n"
    "      PortBitMap=<pbmp>   - Specify port bitmap packet is sent to.\n"
    "      UntagBitMap=<pbmp>  - Specify untag bitmap used for DMA.\n"
    "      File=<filename>     - Load hex packet data from file and ignore\n"
    "                            various other pattern parameters below.\n"
    "      Length=<value>      - Specify the total length of the packet,\n"
    "                            including header, possible tag, and CRC.\n"
    "      VLantag=<value>     - Specify the VLAN tag used, only the low\n"
    "                            order 16-bits are used (VLANID=0 for none)\n"
    "      VlanPrio            - VLAN Priority.\n"
    "      PrioInt             - Internal Priority.\n"
    "      Pattern=<value>     - Specify 32-bit data pattern used.\n"
    "      PatternInc=<value>  - Value by which each word of the data\n"
    "                            pattern is incremented\n"
    "      PatternRandom[yes/no] - Use Random data pattern\n"
    "      PerPortSrcMac=[0|1] - Associate specific (different) src macs\n"
    "                            with each source port.\n"
    "      SourceMac=<value>   - Source MAC address in packet\n"
    "      SourceMacInc=<val>  - Source MAC increment\n"
    "      DestMac=<value>     - Destination MAC address in packet.\n"
    "      DestMacInc=<value>  - Destination MAC increment.\n"
    "      PurGe[yes/no]       - Send packet with purge Indication(DOV3)\n"
    "\n"
    "  Header Format-specific options (see HeaderMode command):\n"
    "  - VaDur:\n"
    "      HGOpcode=<val>      - VaDur header opcode\n"
    "      HGSrcMod=<val>      - Source Module ID\n"
    "      HGSrcPort=<val>     - Source Port (numeric value only)\n"
    "      HGDestMod=<val>     - Destination Module ID\n"
    "      HGDestPort=<val>    - Destination Port (numeric value only)\n"
    "      PFM=<val>           - Port Filtering Mode (0, 1, 2)\n";

const char cmd_esw_tx_stop_usage[] =
    "Parameters: None\n"
    "\tTerminate a background TXSTART command that is currently running.\n"
    "\tThis command only requests termination, the background thread\n"
    "\tlooks for termination requests BETWEEN sending packets.\n";

const char cmd_esw_tx_count_usage[] =
    "Parameters: None\n"
    "\tPrint current request count and set count values for an active\n"
    "\tTXSTART command.\n";

const char cmd_hdr_mode_usage[] =
    "Parameters: [mode]\n"
    "  With no mode, shows packet header mode of current unit.\n"
    "  Although the header mode may be set for any device, \n"
    "  it only has an effect for VED5670 and related devices\n"
    "  Supported modes are:\n"
    "      Ieee   --  no encapusulation\n"
    "      Vadur  --  Use parsed VaDur header information\n"
    "      Vadur2 --  Use parsed VaDur2 header information\n"
    "      B5632  --  Use parsed ZOD5632 header information\n"
    "      Raw    --  Use 3 words of raw data for the header\n";

namespace {

constexpr int kFileBytes = 4096;
constexpr int kThreadStack = 16384;
constexpr int kThreadPrio = 100;

constexpr uint8_t kDefaultDest[6] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
constexpr uint8_t kDefaultSrc[6] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};

bool is_dov3(int unit) {
    return (SOC_INFO(unit).chip & CHIP_DOV3) != 0;
}
bool is_zir(int unit) {
    return (SOC_INFO(unit).chip & CHIP_ZIR_SWITCH) != 0;
}
bool has_vadur2(int unit) {
    return soc_feature(unit, soc_feature_vadur2) != 0;
}

bool pbmp_empty(const pbmp_t &p) {
    return p.pbits[0] == 0 && p.pbits[1] == 0;
}
bool pbmp_member(const pbmp_t &p, int port) {
    return (p.pbits[port / 32] >> (port % 32)) & 1u;
}

// The record's data block (its own single block).
dsw_pkt_blk_t *xd_block(xd_t *xd) {
    return &xd->pkt.inline_blk;
}

// The header mode default: the encapsulation of the lowest stacking port.
int default_hdr_mode(int unit) {
    const soc_ptype_t &st = SOC_INFO(unit).st;
    if (st.num <= 0 || st.min < 0) return XD_HDR_IEEE;
    int mode = 0;
    if (dsw_port_encap_get(unit, st.min, &mode) < 0) return XD_HDR_IEEE;
    return mode;
}

// The password of a remote name masked, for messages.
const char *masked(const char *name, char *buf, int size) {
    return sal_path_mask(name != nullptr ? name : "", buf, size);
}

}  // namespace

// ---- the record ---------------------------------------------------------------------------------

void _xd_init(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return;
    xd_t *xd = xd_units[unit];
    if (xd == nullptr) {
        xd = static_cast<xd_t *>(sal_alloc(sizeof(xd_t), "xd"));
        if (xd == nullptr) {
            printk("WARNING: xd memory allocation failed\n");
            return;
        }
        std::memset(xd, 0, sizeof(*xd));
        xd_units[unit] = xd;
    }
    if (xd->file_name != nullptr) sal_free(xd->file_name);
    if (xd->pkt.inline_blk.data != nullptr) soc_cm_sfree(unit, xd->pkt.inline_blk.data);
    std::memset(xd, 0, sizeof(*xd));
    xd->unit = unit;
    xd->tx_unit = unit;
    xd->length = 68;
    std::memcpy(xd->dest_mac, kDefaultDest, 6);
    std::memcpy(xd->src_mac, kDefaultSrc, 6);
    xd->pattern = 0x12345678;
    xd->pattern_inc = 1;
    xd->vlan = 1;
    xd->int_prio = -1;
    xd->crc_mode = 1;
    dsw_pkt_t_init(&xd->pkt);
    xd->pkt.pkt_data = &xd->pkt.inline_blk;
    xd->pkt.block_count = 1;
    // TXCount may make the record of a unit without a chip: its chip defaults stay empty.
    if (SOC_CONTROL(unit) == nullptr) return;
    xd->saved_pbm = SOC_INFO(unit).all.bitmap;
    xd->hdr_mode = default_hdr_mode(unit);
    int modid = 0;
    if (dsw_stk_my_modid_get(unit, &modid) >= 0) xd->hg_src_mod = modid;
    xd->hg_src_port = SOC_INFO(unit).cmic_port;
    xd->pkt.inline_blk.data = static_cast<uint8_t *>(soc_cm_salloc(unit, xd->length, "xd tx"));
    if (xd->pkt.inline_blk.data == nullptr) {
        printk("WARNING: xd tx packet memory allocation failed\n");
    } else {
        xd->pkt.inline_blk.len = xd->length;
    }
    if (!is_dov3(unit)) xd->pkt.tx_pbmp = SOC_INFO(unit).all.bitmap;
}

// ---- packet bytes
// ---------------------------------------------------------------------------------

uint32_t packet_store(uint8_t *buf, int len, uint32_t pattern, uint32_t inc) {
    int i = 0;
    while (i < len) {
        for (int b = 0; b < 4 && i < len; ++b, ++i) buf[i] = uint8_t(pattern >> (24 - 8 * b));
        if (i % 4 == 0) pattern += inc;  // a whole word written: the next one comes
    }
    return pattern;
}

void packet_random_store(uint8_t *buf, int len) {
    int i = 0;
    while (i < len) {
        uint32_t r = uint32_t(sal_rand());
        for (int b = 0; b < 3 && i < len; ++b, ++i) buf[i] = uint8_t(r >> (8 * b));
    }
}

int _discard_line(vx::FILE *fp) {
    int c;
    while ((c = vx::fgetc(fp)) != -1) {
        if (c == '\n') return c;
    }
    return -1;
}

int tx_load_byte(vx::FILE *fp, uint8_t *byte) {
    int high = -1;
    for (;;) {
        int c = vx::fgetc(fp);
        if (c == -1) return -1;  // a lone digit at the end is dropped
        if (c == '#') {
            if (_discard_line(fp) == -1) return -1;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            *byte = uint8_t(high << 4 | v);
            return 0;
        }
    }
}

uint8_t *tx_load_packet(int unit, const char *file, int *length) {
    auto *buf = static_cast<uint8_t *>(soc_cm_salloc(unit, kFileBytes, "tx_packet"));
    if (buf == nullptr) return nullptr;
    vx::FILE *fp = sal_fopen(file, "r");
    if (fp == nullptr) {
        soc_cm_sfree(unit, buf);
        return nullptr;
    }
    int n = 0;
    while (n < kFileBytes && tx_load_byte(fp, &buf[n]) == 0) ++n;
    sal_fclose(fp);
    *length = n;
    return buf;
}

void check_pkt_fields(xd_t *xd) {
    dsw_pkt_blk_t *blk = xd_block(xd);
    const int len = blk->len;
    uint8_t *d = blk->data;
    if (xd->file_name == nullptr || xd->file_name[0] == 0) {
        // Built into a scratch header, then copied as far as the packet reaches.
        uint8_t h[18] = {};
        int hlen;
        if (xd->vlan == 0) {
            printk("Warning:  Sending untagged packet.\n");
            _shr_put_be16(h + 12, xd->length);
            hlen = 14;
        } else {
            _shr_put_be16(h + 12, 0x8100);
            _shr_put_be16(h + 14, (xd->vlan_prio << 13) | (xd->vlan & 0xfff));
            _shr_put_be16(h + 16, xd->length);
            hlen = 18;
        }
        std::memcpy(h, xd->dest_mac, 6);
        std::memcpy(h + 6, xd->src_mac, 6);
        std::memcpy(d, h, size_t(len < hlen ? len : hlen));
        return;
    }
    uint8_t h[16] = {};
    std::memcpy(h, d, size_t(len < 16 ? len : 16));
    std::memcpy(xd->dest_mac, h, 6);
    std::memcpy(xd->src_mac, h + 6, 6);
    if (len >= 16 && _shr_get_be16(h + 12) == 0x8100) {
        xd->vlan = _shr_get_be16(h + 14) & 0xfff;
        xd->vlan_prio = _shr_get_be16(h + 14) >> 13;
    } else {
        printk("Warning:  Untagged packet read from file for tx.\n");
        xd->vlan = 0;
    }
}

// ---- module headers ---------------------------------------------------------------------------

void _tx_hghdr_setup(int unit, dsw_pkt_t *pkt, uint8_t start) {
    uint8_t *h = pkt->vadur_hdr;
    std::memset(h, 0, sizeof(pkt->vadur_hdr));
    uint32_t tag;
    if (pkt->flags & DSW_PKT_F_NO_VTAG) {
        tag = uint32_t(_shr_get_be16(pkt->vlan_tag + 2));
    } else {
        const dsw_pkt_blk_t &b = pkt->pkt_data[0];
        tag = (b.data != nullptr && b.len >= 16) ? uint32_t(_shr_get_be16(b.data + 14)) : 0;
    }
    soc_vadur_field_set(unit, h, HG_start, start);
    soc_vadur_field_set(unit, h, HG_hgi, 0x80);
    soc_vadur_field_set(unit, h, HG_opcode, pkt->opcode);
    soc_vadur_field_set(unit, h, HG_hdr_format, 0);
    soc_vadur_field_set(unit, h, HG_vlan_tag, tag);
    soc_vadur_field_set(unit, h, HG_dst_mod, pkt->dest_mod);
    soc_vadur_field_set(unit, h, HG_dst_port, pkt->dest_port);
    soc_vadur_field_set(unit, h, HG_src_mod, pkt->src_mod);
    soc_vadur_field_set(unit, h, HG_src_port, uint32_t(int8_t(pkt->src_port)));
    soc_vadur_field_set(unit, h, HG_pfm, pkt->pfm);
    soc_vadur_field_set(unit, h, HG_cos, pkt->prio_int);
}

void add_zir_info(xd_t *xd, dsw_pkt_t *pkt) {
    pkt->dest_mod = uint8_t(xd->hg_dest_mod);
    pkt->dest_port = uint8_t(xd->hg_dest_port);
    pkt->src_mod = uint8_t(xd->hg_src_mod);
    pkt->src_port = uint8_t(xd->hg_src_port);
    pkt->opcode = uint8_t(xd->hg_opcode);
    pkt->cos = uint8_t(xd->cos_queue);
    pkt->pfm = uint8_t(xd->pfm);
    pkt->flags |= DSW_TX_SRC_MOD | DSW_TX_SRC_PORT;
    if (xd->int_prio != -1) {
        pkt->prio_int = uint8_t(xd->int_prio);
        pkt->flags |= DSW_TX_PRIO_INT;
    } else {
        pkt->prio_int = uint8_t(xd->cos_queue);
    }
}

void add_vadur_hdr(xd_t *xd, dsw_pkt_t *pkt) {
    uint8_t *h = pkt->vadur_hdr;
    switch (xd->hdr_mode) {
        case XD_HDR_VADUR:
            _tx_hghdr_setup(xd->tx_unit, pkt, 0xFB);
            break;
        case XD_HDR_VADUR2:
            if (has_vadur2(xd->tx_unit)) {
                _tx_hghdr_setup(xd->tx_unit, pkt, 0xFC);
            } else {
                printk("Warning:  Vadur2 not supported by device\n");
            }
            break;
        case XD_HDR_B5632:
            std::memset(h, 0, 8);
            h[0] = uint8_t(xd->b5632_dest_port & 0x3f);
            h[4] = uint8_t(xd->b5632_start);
            h[5] = uint8_t(xd->b5632_length >> 8);
            h[6] = uint8_t(xd->b5632_length);
            h[7] = uint8_t(xd->b5632_src_port & 0x3f);
            break;
        case XD_HDR_RAW: {
            const int words = has_vadur2(xd->tx_unit) ? 4 : 3;
            for (int w = 0; w < words; ++w) {
                for (int b = 0; b < 4; ++b) h[4 * w + b] = uint8_t(xd->raw_word[w] >> (24 - 8 * b));
            }
            break;
        }
        default:
            printk("Warning:  Unknown HG header format: %d\n", xd->hdr_mode);
            break;
    }
}

void setup_vadur_tx(xd_t *xd) {
    dsw_pkt_t *pkt = &xd->pkt;
    const int unit = xd->unit;
    if (!(pkt->flags & DSW_TX_HG_READY)) {
        if (!is_zir(unit)) {
            pkt->cos = uint8_t(xd->cos_queue);
            return;
        }
        add_zir_info(xd, pkt);
        if (is_dov3(unit)) pkt->flags &= ~0xf0000u;
        return;
    }
    add_zir_info(xd, pkt);
    add_vadur_hdr(xd, pkt);
}

// ---- per-port iteration
// ---------------------------------------------------------------------------

void _tx_first_pbm(int, pbmp_t pbm, pbmp_t *out) {
    *out = pbmp_t{};
    for (int p = 0; p < 64; ++p) {
        if (pbmp_member(pbm, p)) {
            out->pbits[p / 32] = 1u << (p % 32);
            debugk(DK_TX, "First to port %d\n", p);
            return;
        }
    }
    debugk(DK_TX, "Warning: first pbm null\n");
}

int _tx_next_port(int unit, pbmp_t *cur, pbmp_t all) {
    int now = -1;
    for (int p = 0; p < 64; ++p) {
        if (pbmp_member(*cur, p)) {
            now = p;
            break;
        }
    }
    for (int p = now + 1; p < 64; ++p) {
        if (pbmp_member(all, p)) {
            *cur = pbmp_t{};
            cur->pbits[p / 32] = 1u << (p % 32);
            debugk(DK_TX, "Next to port %d\n", p);
            return 0;
        }
    }
    _tx_first_pbm(unit, all, cur);
    char hex[SHR_PBMP_FMT_LEN];
    debugk(DK_TX, "Resetting to pbm %s\n", _shr_pbmp_format(*cur, hex));
    return 1;
}

// ---- packet records that no command uses
// ------------------------------------------------------------

dsw_pkt_t *txrx_pkt_alloc(int unit, int nblocks, int *sizes, uint32_t flags) {
    if (nblocks < 1 || sizes == nullptr) return nullptr;
    auto *pkt = static_cast<dsw_pkt_t *>(sal_alloc(sizeof(dsw_pkt_t), "txrx pkt"));
    if (pkt == nullptr) return nullptr;
    dsw_pkt_t_init(pkt);
    if (nblocks == 1) {
        pkt->pkt_data = &pkt->inline_blk;
    } else {
        pkt->pkt_data = static_cast<dsw_pkt_blk_t *>(
            sal_alloc(unsigned(sizeof(dsw_pkt_blk_t) * unsigned(nblocks)), "tx pdata"));
        if (pkt->pkt_data == nullptr) {
            sal_free(pkt);
            return nullptr;
        }
        std::memset(pkt->pkt_data, 0, sizeof(dsw_pkt_blk_t) * size_t(nblocks));
    }
    pkt->block_count = uint8_t(nblocks);
    for (int i = 0; i < nblocks; ++i) {
        pkt->pkt_data[i].data = static_cast<uint8_t *>(soc_cm_salloc(unit, sizes[i], "txrx data"));
        if (pkt->pkt_data[i].data == nullptr) {
            txrx_pkt_free(unit, pkt);
            return nullptr;
        }
        pkt->pkt_data[i].len = sizes[i];
    }
    pkt->unit = uint8_t(unit);
    pkt->flags = flags;
    return pkt;
}

void txrx_pkt_free(int unit, dsw_pkt_t *pkt) {
    if (pkt == nullptr) return;
    if (pkt->pkt_data != nullptr) {
        for (int i = 0; i < pkt->block_count; ++i) {
            if (pkt->pkt_data[i].data != nullptr) soc_cm_sfree(unit, pkt->pkt_data[i].data);
        }
        if (pkt->pkt_data != &pkt->inline_blk) sal_free(pkt->pkt_data);
    }
    sal_free(pkt);
}

// ---- parsing and sending
// -------------------------------------------------------------------------

int tx_parse(int unit, args_t *a, xd_t *xd) {
    const char *word = args_peek(a);
    if (word == nullptr || !isint(word)) return CMD_USAGE;
    if (xd == nullptr) {
        _xd_init(unit);
        xd = xd_units[unit];
        if (xd == nullptr) return CMD_FAIL;
    }
    xd->count = parse_integer(args_next(a));

    const bool dov3 = is_dov3(unit);
    const bool vadur2 = has_vadur2(unit);
    const int mode = xd->hdr_mode;
    const parse_type_t keep = PARSE_F_KEEP;
    dsw_pkt_t *pkt = &xd->pkt;
    char *file = xd->file_name;
    parse_table_t pt;
    parse_table_init(unit, &pt);
    if (mode == XD_HDR_IEEE && dov3) {
        parse_table_add(&pt, "Untagged", PARSE_BOOL | keep, nullptr, &xd->untagged, nullptr);
        parse_table_add(&pt, "HGSrcMod", PARSE_INT | keep, nullptr, &xd->hg_src_mod, nullptr);
    }
    if (mode == XD_HDR_VADUR || mode == XD_HDR_VADUR2) {
        parse_table_add(&pt, "HGDestMod", PARSE_INT | keep, nullptr, &xd->hg_dest_mod, nullptr);
        parse_table_add(&pt, "HGDestPort", PARSE_INT | keep, nullptr, &xd->hg_dest_port, nullptr);
        parse_table_add(&pt, "HGOpcode", PARSE_INT | keep, nullptr, &xd->hg_opcode, nullptr);
        parse_table_add(&pt, "HGSrcMod", PARSE_INT | keep, nullptr, &xd->hg_src_mod, nullptr);
        parse_table_add(&pt, "HGSrcPort", PARSE_INT | keep, nullptr, &xd->hg_src_port, nullptr);
        parse_table_add(&pt, "PFM", PARSE_INT | keep, nullptr, &xd->pfm, nullptr);
    }
    if (mode == XD_HDR_VADUR2 && vadur2) {
        parse_table_add(&pt, "TrafficClass", PARSE_INT | keep, nullptr, &xd->int_prio, nullptr);
        parse_table_add(&pt, "McastGroupID", PARSE_INT | keep, nullptr, &xd->mcast_group_id,
                        nullptr);
        parse_table_add(&pt, "LoadBalID", PARSE_INT | keep, nullptr, &xd->load_bal_id, nullptr);
        parse_table_add(&pt, "DropPrecedence", PARSE_CHOICE | keep, nullptr, &xd->hg_drop_prec,
                        tx_drop_prec_names);
    }
    if (mode == XD_HDR_B5632) {
        parse_table_add(&pt, "SourcePortID", PARSE_INT | keep, nullptr, &xd->b5632_src_port,
                        nullptr);
        parse_table_add(&pt, "DestPortID", PARSE_INT | keep, nullptr, &xd->b5632_dest_port,
                        nullptr);
        parse_table_add(&pt, "Start", PARSE_INT | keep, nullptr, &xd->b5632_start, nullptr);
        parse_table_add(&pt, "Length", PARSE_INT | keep, nullptr, &xd->b5632_length, nullptr);
    }
    if (mode == XD_HDR_RAW) {
        parse_table_add(&pt, "Word0", PARSE_INT | keep, nullptr, &xd->raw_word[0], nullptr);
        parse_table_add(&pt, "Word1", PARSE_INT | keep, nullptr, &xd->raw_word[1], nullptr);
        parse_table_add(&pt, "Word2", PARSE_INT | keep, nullptr, &xd->raw_word[2], nullptr);
        if (vadur2) {
            parse_table_add(&pt, "Word3", PARSE_INT | keep, nullptr, &xd->raw_word[3], nullptr);
        }
    }
    parse_table_add(&pt, "TXUnit", PARSE_INT | keep, nullptr, &xd->tx_unit, nullptr);
    parse_table_add(&pt, "PortBitMap", PARSE_PBMP | keep, nullptr, &pkt->tx_pbmp, nullptr);
    parse_table_add(&pt, "UntagBitMap", PARSE_PBMP | keep, nullptr, &pkt->tx_upbmp, nullptr);
    if (is_zir(unit) && !dov3) {
        parse_table_add(&pt, "L3BitMap", PARSE_PBMP | keep, nullptr, &pkt->tx_l3pbmp, nullptr);
    }
    // The file name: the table's own copy, taken over after the parse.
    parse_table_add(&pt, "Filename", PARSE_STRING, file, &file, nullptr);
    parse_table_add(&pt, "Length", PARSE_INT | keep, nullptr, &xd->length, nullptr);
    parse_table_add(&pt, "VLantag", PARSE_HEX | keep, nullptr, &xd->vlan, nullptr);
    parse_table_add(&pt, "VlanPrio", PARSE_INT | keep, nullptr, &xd->vlan_prio, nullptr);
    parse_table_add(&pt, "PrioInt", PARSE_INT | keep, nullptr, &xd->int_prio, nullptr);
    parse_table_add(&pt, "Pattern", PARSE_HEX | keep, nullptr, &xd->pattern, nullptr);
    parse_table_add(&pt, "PatternInc", PARSE_INT | keep, nullptr, &xd->pattern_inc, nullptr);
    parse_table_add(&pt, "PatternRandom", PARSE_BOOL | keep, nullptr, &xd->pattern_random, nullptr);
    parse_table_add(&pt, "PerPortSrcMac", PARSE_INT | keep, nullptr, &xd->per_port_src_mac,
                    nullptr);
    parse_table_add(&pt, "SourceMac", PARSE_MACADDR | keep, nullptr, xd->src_mac, nullptr);
    parse_table_add(&pt, "SourceMacInc", PARSE_INT | keep, nullptr, &xd->src_mac_inc, nullptr);
    parse_table_add(&pt, "DestMac", PARSE_MACADDR | keep, nullptr, xd->dest_mac, nullptr);
    parse_table_add(&pt, "DestMacInc", PARSE_INT | keep, nullptr, &xd->dest_mac_inc, nullptr);
    if (dov3) parse_table_add(&pt, "PurGe", PARSE_BOOL | keep, nullptr, &xd->purge, nullptr);
    parse_table_add(&pt, "COSqueue", PARSE_INT | keep, nullptr, &xd->cos_queue, nullptr);
    parse_table_add(&pt, "CRC", PARSE_CHOICE | keep, nullptr, &xd->crc_mode, tx_crc_mode_names);

    if (mode == XD_HDR_IEEE) pkt->flags &= ~DSW_TX_HG_READY;
    if ((mode == XD_HDR_VADUR || mode == XD_HDR_VADUR2) && dov3) pkt->flags |= DSW_TX_HG_READY;

    const bool bad = parse_arg_eq(a, &pt) < 0;
    // The record keeps its own copy of the name (the table's goes with the table).
    {
        char *copy = (file != nullptr && file[0] != 0) ? sal_strdup(file) : nullptr;
        if (xd->file_name != nullptr) sal_free(xd->file_name);
        xd->file_name = copy;
    }
    parse_arg_eq_done(&pt);
    if (bad) {
        printk("%s: Error: Invalid option or malformed expression: %s\n", a->arg_command,
               args_peek(a));
        return CMD_FAIL;
    }

    if (dov3) {
        if (pbmp_empty(pkt->tx_pbmp))
            pkt->flags |= DSW_TX_ETHER;
        else
            pkt->flags &= ~DSW_TX_ETHER;
        if (mode == XD_HDR_RAW) {
            if (xd->raw_word[0] != 0)
                pkt->flags |= DSW_TX_HG_READY;
            else
                pkt->flags &= ~DSW_TX_HG_READY;
        }
    }
    if (xd->file_name == nullptr) {
        if (xd->vlan == 0) {
            debugk(DK_WARN, "%s: Warning: Sending untagged packets from CPU not recommended\n",
                   a->arg_command);
        }
        const int min = xd->vlan != 0 ? 68 : 64;
        if (xd->length < min) {
            debugk(DK_WARN, "%s: Warning: Length %d too small for %s packet (min %d)\n",
                   a->arg_command, xd->length, xd->vlan != 0 ? "tagged" : "untagged", min);
        }
    }
    const int queues = SOC_CONTROL(unit)->chip_driver->num_cos;
    if (!(uint32_t(xd->cos_queue) < uint32_t(queues) || xd->cos_queue == 14 ||
          xd->cos_queue == 15)) {
        printk("%s: Error: Invalid COS queue %d, must be < %d\n", a->arg_command, xd->cos_queue,
               queues);
        return CMD_FAIL;
    }
    if (xd->untagged) xd->vlan = 0;
    return 0;
}

int do_tx_run(xd_t *xd, const volatile sig_atomic_t *stop) {
    dsw_pkt_t *pkt = &xd->pkt;
    dsw_pkt_blk_t *blk = xd_block(xd);
    const int unit = xd->unit;
    uint8_t *loaded = nullptr;
    int loaded_len = 0;
    if (xd->file_name != nullptr && xd->file_name[0] != 0) {
        loaded = tx_load_packet(unit, xd->file_name, &loaded_len);
        if (loaded == nullptr) {
            char shown[256];
            debugk(DK_ERR, "Unable to load packet from file %s\n",
                   masked(xd->file_name, shown, sizeof shown));
            return -1;
        }
        xd->length = loaded_len;
    }
    if (blk->data == nullptr || blk->len != xd->length) {
        if (blk->data != nullptr) soc_cm_sfree(unit, blk->data);
        blk->data = xd->length > 0 ? static_cast<uint8_t *>(soc_cm_salloc(unit, xd->length, "TX"))
                                   : nullptr;
        if (blk->data == nullptr) {
            blk->len = 0;
            if (loaded != nullptr) soc_cm_sfree(unit, loaded);
            debugk(DK_ERR, "Unable to allocate packet memory\n");
            return -1;
        }
        blk->len = xd->length;
    }
    std::memset(blk->data, 0, size_t(xd->length));
    if (loaded != nullptr) {
        std::memcpy(blk->data, loaded, size_t(loaded_len));
        soc_cm_sfree(unit, loaded);
    }

    pkt->flags &= ~0xf0u;
    if (xd->crc_mode == 2)
        pkt->flags |= DSW_TX_CRC_REGEN | DSW_TX_CRC_ALLOC;
    else if (xd->crc_mode == 1)
        pkt->flags |= DSW_TX_CRC_REGEN;
    if (xd->length < (xd->vlan != 0 ? 68 : 64))
        pkt->flags |= DSW_TX_NO_PAD;
    else
        pkt->flags &= ~DSW_TX_NO_PAD;
    pkt->flags &= ~DSW_TX_PURGE;
    if (xd->purge) pkt->flags |= DSW_TX_PURGE;

    check_pkt_fields(xd);
    setup_vadur_tx(xd);

    const bool per_port = xd->per_port_src_mac != 0;
    if (per_port) {
        debugk(DK_TX, "Per port source is active\n");
        xd->saved_pbm = pkt->tx_pbmp;
        _tx_first_pbm(unit, xd->saved_pbm, &pkt->tx_pbmp);
        std::memcpy(xd->saved_src_mac, xd->src_mac, 6);
    }

    const bool from_file = xd->file_name != nullptr && xd->file_name[0] != 0;
    const int fill = xd->length - 30;
    int rv = -1;
    xd->sent = 0;
    while (uint32_t(xd->sent) < uint32_t(xd->count) && xd->state == 1 &&
           (stop == nullptr || *stop == 0)) {
        if (xd->dest_mac_inc != 0 && blk->len >= 6) std::memcpy(blk->data, xd->dest_mac, 6);
        if (xd->src_mac_inc != 0 && blk->len >= 12) std::memcpy(blk->data + 6, xd->src_mac, 6);
        if (!from_file && fill > 0) {
            if (xd->pattern_random) {
                packet_random_store(blk->data + 26, fill);
            } else if (xd->sent == 0 || xd->pattern_inc != 0) {
                xd->pattern = packet_store(blk->data + 26, fill, xd->pattern, xd->pattern_inc);
            }
        }
        // A DMA in flight is never left by the abort key: it is let in between packets.
        if (stop != nullptr) sh_intr_flag::hold();
        rv = dsw_tx(xd->tx_unit, pkt, nullptr);
        if (stop != nullptr) sh_intr_flag::release();
        if (rv != 0) {
            debugk(DK_ERR, "dsw_tx failed: TX Unit %d: %s\n", xd->tx_unit, _shr_errmsg_text(rv));
            break;
        }
        increment_macaddr(xd->dest_mac, xd->dest_mac_inc);
        increment_macaddr(xd->src_mac, xd->src_mac_inc);
        if (per_port && _tx_next_port(unit, &pkt->tx_pbmp, xd->saved_pbm)) {
            debugk(DK_TX, "resetting mac\n");
            std::memcpy(xd->src_mac, xd->saved_src_mac, 6);
        }
        xd->sent = xd->sent + 1;
    }
    if (per_port) {
        std::memcpy(xd->src_mac, xd->saved_src_mac, 6);
        pkt->tx_pbmp = xd->saved_pbm;
    }
    return rv == 0 ? 0 : -1;
}

int do_tx(xd_t *xd) {
    return do_tx_run(xd, nullptr);
}

namespace {

xd_t *xd_of(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return nullptr;
    if (xd_units[unit] == nullptr) _xd_init(unit);
    return xd_units[unit];
}

void do_tx_start(void *arg) {
    auto *xd = static_cast<xd_t *>(arg);
    int rv = do_tx(xd);
    printk("TX Completed %s: TX Requested(%d) Tx Sent(%d)\n",
           rv == 0 ? "successfully" : "with error", xd->count, xd->sent);
    xd->state = 0;
    sal_thread_exit(rv == 0 ? 0 : 1);
}

}  // namespace

// ---- the abort key of a foreground run
// -------------------------------------------------------------

namespace {
volatile sig_atomic_t sh_intr_raised;
void sh_intr_handler(int) {
    sh_intr_raised = 1;
}
}  // namespace

sh_intr_flag::sh_intr_flag() : armed_(sal_thread_self() == sal_thread_main_get()) {
    if (!armed_) return;
    sh_intr_raised = 0;
    vx::signal(SIGINT, sh_intr_handler);
}

// A task deleted meanwhile ends at the handler's restore (a kernel call): let that pass.
sh_intr_flag::~sh_intr_flag() noexcept(false) {
    if (armed_) sh_block_ctrl_c(0);  // the shell's handler where it has a return point
}

const volatile sig_atomic_t *sh_intr_flag::flag() const {
    return armed_ ? &sh_intr_raised : nullptr;
}

bool sh_intr_flag::raised() const {
    return armed_ && sh_intr_raised != 0;
}

void sh_intr_flag::hold() {
    vx::sigset_t set;
    vx::sigemptyset(&set);
    vx::sigaddset(&set, SIGINT);
    vx::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void sh_intr_flag::release() {
    vx::sigset_t set;
    vx::sigemptyset(&set);
    vx::sigaddset(&set, SIGINT);
    vx::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// ---- the commands
// -------------------------------------------------------------------------------------

cmd_result_t cmd_esw_tx(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    xd_t *xd = xd_of(unit);
    if (xd == nullptr) return CMD_FAIL;
    // A run in progress, or one asked to stop that has not ended yet, owns the record.
    if (xd->state != 0) {
        printk("%s: Error: already active\n", a->arg_command);
        return CMD_FAIL;
    }
    int rv = tx_parse(unit, a, xd);
    if (rv != 0) return rv;
    sh_intr_flag intr;
    xd->state = 1;
    rv = do_tx_run(xd, intr.flag());
    xd->state = 0;
    if (intr.raised()) return CMD_INTR;
    return rv == 0 ? CMD_OK : CMD_FAIL;
}

cmd_result_t cmd_esw_tx_start(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    xd_t *xd = xd_of(unit);
    if (xd == nullptr) return CMD_FAIL;
    if (xd->state != 0) {
        printk("%s: Error: tx command running\n", a->arg_command);
        return CMD_FAIL;
    }
    const char *word = args_peek(a);
    if (word != nullptr && sal_strcasecmp(word, "show") == 0) {
        dsw_tx_show(unit);
        return CMD_OK;
    }
    int rv = tx_parse(unit, a, xd);
    if (rv != 0) return rv;
    xd->state = 1;
    if (sal_thread_create("TX", kThreadStack, kThreadPrio, do_tx_start, xd) == SAL_THREAD_ERROR) {
        printk("%s: Error: Failed to create background thread\n", a->arg_command);
        xd->state = 0;
        return CMD_FAIL;
    }
    return CMD_OK;
}

cmd_result_t cmd_esw_tx_stop(int unit, args_t *a) {
    if (args_left(a) != 0) return CMD_USAGE;
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    xd_t *xd = xd_of(unit);
    if (xd == nullptr) return CMD_FAIL;
    if (xd->state == 1) {
        xd->state = 2;
        printk("%s: TX termination requested\n", a->arg_command);
        return CMD_OK;
    }
    printk("%s: TX not currently running\n", a->arg_command);
    return CMD_FAIL;
}

cmd_result_t cmd_esw_tx_count(int unit, args_t *a) {
    if (args_left(a) != 0) return CMD_USAGE;
    xd_t *xd = xd_of(unit);
    if (xd == nullptr) return CMD_FAIL;
    printk("TX (%sRunning) Transmit Req(%d) Sent(%d)\n", xd->state == 1 ? "" : "Not-", xd->count,
           xd->sent);
    return CMD_OK;
}

cmd_result_t cmd_hdr_mode(int unit, args_t *a) {
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    xd_t *xd = xd_of(unit);
    if (xd == nullptr) return CMD_FAIL;
    const char *word = args_next(a);
    bool matched = word == nullptr;
    if (word != nullptr) {
        for (int m = 0; tx_hdr_mode_names[m] != nullptr; ++m) {
            if (sal_strcasecmp(word, tx_hdr_mode_names[m]) == 0) {
                xd->hdr_mode = m;
                matched = true;
                break;
            }
        }
    }
    if (xd->hdr_mode < 0 || xd->hdr_mode > 4) {
        printk("Current header mode for unit %d is invalid (%d).\n", unit, xd->hdr_mode);
    } else {
        printk("Current header mode for unit %d is%s %s (%d).\n", unit,
               word == nullptr ? "" : " now", tx_hdr_mode_names[xd->hdr_mode], xd->hdr_mode);
    }
    return matched ? CMD_OK : CMD_USAGE;
}
