// Packet buffer routines and the packet record's dump (see packet.h).
#include "shell/packet/packet.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dsw/pkt/pkt.h"
#include "sal/core/libc.h"
#include "sal/shared/pbmp.h"
#include "soc/drv/cm.h"

uint32_t packet_load(const uint8_t *buf, int size) {
    if (size == 0) return 0;
    if (size < 1 || size > 3) size = 4;
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v = v << 8 | buf[i];
    return v;
}

int packet_compare(const uint8_t *a, const uint8_t *b, int len) {
    for (int i = 0; i < len; ++i) {
        if (a[i] != b[i]) return i;
    }
    return -1;
}

namespace {

struct FlagName {
    uint32_t bit;
    const char *name;
};

std::string flagNames(uint32_t flags, const FlagName *names, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (flags & names[i].bit) out += names[i].name;
    }
    return out;
}

const FlagName kGeneral[] = {{0x1, "hg_hdr "}, {0x2, "sl_tag "}, {0x4, "no_vtag "}};
const FlagName kTransmit[] = {
    {0x10, "crc_alloc "}, {0x20, "crc_regen "}, {0x40, "crc_force_error "}};
const FlagName kReceive[] = {{0x1000000, "crc_strip "}, {0x4, "vtag_strip "}};

// The blocks, four to a line.
void printBlocks(const dsw_pkt_t *pkt) {
    std::string line;
    for (int i = 0; i < pkt->block_count; ++i) {
        char one[64];
        sal_snprintf(one, sizeof one, "%s(0x%p, %d)", line.empty() ? "" : ", ",
                     static_cast<void *>(pkt->pkt_data[i].data), pkt->pkt_data[i].len);
        line += one;
        if (i % 4 == 3) {
            soc_cm_print("    %s\n", line.c_str());
            line.clear();
        }
    }
    if (!line.empty()) soc_cm_print("    %s\n", line.c_str());
}

// The data bytes of the blocks in order, up to the base length, 16 to a line.
void printData(const dsw_pkt_t *pkt) {
    std::string line;
    int at = 0, lineStart = 0;
    for (int b = 0; b < pkt->block_count && at < pkt->base_len; ++b) {
        const dsw_pkt_blk_t &blk = pkt->pkt_data[b];
        for (int i = 0; i < blk.len && at < pkt->base_len; ++i, ++at) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", blk.data[i]);
            line += hex;
            if (at % 4 == 3) line += ' ';
            if (at % 16 == 15) {
                soc_cm_print("data[%04d]:  %s\n", lineStart, line.c_str());
                line.clear();
                lineStart = at + 1;
            }
        }
    }
    if (!line.empty()) soc_cm_print("data[%04d]:  %s\n", lineStart, line.c_str());
}

}  // namespace

void dsw_pkt_dump(int unit, const dsw_pkt_t *pkt, int dump_data) {
    soc_cm_print("Packet dump:  %p.  Data in %d blocks.\n", static_cast<const void *>(pkt),
                 pkt->block_count);
    printBlocks(pkt);
    const bool trunk = (pkt->flags & 0x10) != 0;
    soc_cm_print("  unit %d. %s %d. sm %d. dp %d. dm %d. cos %d. prio_int %d.\n", unit,
                 trunk ? "st" : "sp", int(int8_t(trunk ? pkt->src_trunk : pkt->src_port)),
                 pkt->src_mod, pkt->dest_port, pkt->dest_mod, pkt->cos, pkt->prio_int);
    soc_cm_print("  opcode 0x%x. base_len %d. tot_len %d.\n", pkt->opcode, pkt->base_len,
                 pkt->tot_len);
    char tx[SHR_PBMP_FMT_LEN], ut[SHR_PBMP_FMT_LEN], l3[SHR_PBMP_FMT_LEN];
    soc_cm_print("  tx pbm %s. upbm %s. l3pbm %s\n", _shr_pbmp_format(pkt->tx_pbmp, tx),
                 _shr_pbmp_format(pkt->tx_upbmp, ut), _shr_pbmp_format(pkt->tx_l3pbmp, l3));
    soc_cm_print("  rx_reason 0x%x. rx_port %d. rx_cpu_cos %d. %s.\n", pkt->rx_reason, pkt->rx_port,
                 pkt->rx_cpu_cos, pkt->rx_untagged ? "Untagged" : "Tagged");
    soc_cm_print("  flags-->%s\n", flagNames(pkt->flags, kGeneral, 3).c_str());
    soc_cm_print("  tx flags-->%s\n", flagNames(pkt->flags, kTransmit, 3).c_str());
    soc_cm_print("  rx flags-->%s\n", flagNames(pkt->flags, kReceive, 2).c_str());
    soc_cm_print("  dma chan %d. adr pkt_data %p. idx %d. dv %p\n", pkt->dma_channel,
                 static_cast<const void *>(&pkt->inline_blk), pkt->_idx,
                 static_cast<void *>(pkt->dv));
    soc_cm_print("  hghdr: 0x%08x%08x%08x. sltag 0x%x. vtag 0x%x\n", packet_load(pkt->vadur_hdr, 4),
                 packet_load(pkt->vadur_hdr + 4, 4), packet_load(pkt->vadur_hdr + 8, 4),
                 packet_load(pkt->sl_tag, 4), packet_load(pkt->vlan_tag, 4));
    if (dump_data) printData(pkt);
}
