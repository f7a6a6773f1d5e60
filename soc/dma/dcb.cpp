// DMA control blocks of types 9, 12 and 15: the accessor tables, adding buffers, and the DCB and
// reason dumps.
#include <cstdio>
#include <cstring>

#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/bitop.h"
#include "soc/chip_family.h"
#include "soc/dma/dma.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"

namespace {

// Reads WIDTH bits from bit LSB of word W: fget<8, 22, 10> gives bits 22 to 31 of word 8. The
// full-width case has its own mask because shifting a 32-bit 1 by 32 is undefined in C++. The
// accessor tables below are largely built from instances of this template and its wrappers.
template <int W, int LSB, int WIDTH>
uint32_t fget(const dcb_t *d) {
    constexpr uint32_t mask = WIDTH >= 32 ? 0xffffffffu : ((1u << WIDTH) - 1u);
    return (d->w[W] >> LSB) & mask;
}
template <int W, int LSB, int WIDTH>
int iget(dcb_t *d) {
    return int(fget<W, LSB, WIDTH>(d));
}
template <int W, int BIT>
void bset(dcb_t *d, int v) {
    d->w[W] = v ? d->w[W] | (1u << BIT) : d->w[W] & ~(1u << BIT);
}
template <int W, int BIT>
void bset0(dcb_t *d, int v) {  // stores bit 0 of the value
    bset<W, BIT>(d, v & 1);
}
template <int W, int BIT>
uint32_t bget(dcb_t *d) {
    return fget<W, BIT, 1>(d);
}

// The zeroed words matter as much as those written afterwards: a stale done bit in word 10 would
// make dcb_intrinfo report a reused descriptor as finished before the engine has touched it.
void dcb_init(dcb_t *d) {
    std::memset(d, 0, sizeof(dcb_t));
}

// Steps by the dcbsize of the unit's type, which is also the unit in which vectors are allocated.
// Plain indexing of dv_dcb would step by sizeof(dcb_t) instead.
dcb_t *dcb_at(dv_t *dv, int i) {
    return reinterpret_cast<dcb_t *>(reinterpret_cast<uint8_t *>(dv->dv_dcb) +
                                     i * SOC_DCB(dv->dv_unit)->dcbsize);
}

// Whether the buffer lies in DMA memory, where the engine can reach it.
bool in_dma_memory(void *addr, uint32_t count) {
    // A null address passes, since it is stored as physical address 0. A count of 0 is checked as
    // 1 byte, so that the address itself is still tested.
    return addr == nullptr || sal_dma_is_dma_memory(addr, count == 0 ? 1 : count) != 0;
}

// Appends a transmit buffer and returns the number of descriptors still free, or a negative error.
// The three port bitmaps are ignored. With SOC_DMA_HG set, hgh must point to a header of at least
// 12 bytes, or 16 when its first byte is 0xFC.
int dcb_addtx(dv_t *dv, void *addr, uint32_t count, pbmp_t, pbmp_t, pbmp_t, uint32_t flags,
              uint32_t *hgh) {
    if (!in_dma_memory(addr, count)) return SOC_E_PARAM;
    uint32_t paddr = addr != nullptr ? soc_cm_l2p(dv->dv_unit, addr) : 0;
    if (dv->dv_vcnt > 0 && (dv->dv_flags & DV_F_COMBINE_DCB)) {
        dcb_t *prev = dcb_at(dv, dv->dv_vcnt - 1);
        uint32_t req = prev->w[1] & 0xffffu;
        // Extends the last descriptor when the new buffer follows it directly in physical memory.
        // If that one holds address 0x1000 and count 0x40, a buffer of 0x5c bytes at 0x1040 makes
        // the count 0x9c and uses no slot. Bit 17 must still be set: soc_dma_desc_end_packet
        // clears it, which keeps the next packet from being merged into a finished one.
        if ((prev->w[1] & (1u << 17)) && prev->w[0] + req == paddr && req + count <= 0x7fff) {
            prev->w[1] = (prev->w[1] & ~0xffffu) | (req + count);
            return dv->dv_cnt - dv->dv_vcnt;
        }
    }
    // Tested after the merge, so a full vector can still take a buffer that extends its last
    // descriptor.
    if (dv->dv_vcnt >= dv->dv_cnt) return SOC_E_FULL;
    // The previous descriptor gets its chain bit only now that a successor is certain, so the last
    // buffer of a vector stays without one.
    if (dv->dv_vcnt > 0) dcb_at(dv, dv->dv_vcnt - 1)->w[1] |= 1u << 16;
    dcb_t *d = dcb_at(dv, dv->dv_vcnt);
    dcb_init(d);
    d->w[0] = paddr;
    // Bit 17 says that the packet goes on, so each new descriptor counts as unfinished until
    // soc_dma_desc_end_packet. The purge flag is ORed in as it stands, so its value has to be the
    // descriptor bit itself.
    d->w[1] = (count & 0xffffu) | (1u << 17) | (1u << 20) | (flags & SOC_DMA_PURGE);
    if (flags & SOC_DMA_HG) {
        // The header is a byte image in network order.
        const uint8_t *h = reinterpret_cast<const uint8_t *>(hgh);
        // Only a header that starts with 0xFC has a fourth word to copy; otherwise bytes 12 to 15
        // are not read and word 5 stays 0.
        if (h[0] == 0xFC) d->w[5] = _shr_get_be32(h + 12);
        d->w[1] |= 1u << 19;
        d->w[2] = _shr_get_be32(h);
        d->w[3] = _shr_get_be32(h + 4);
        d->w[4] = _shr_get_be32(h + 8);
    }
    ++dv->dv_vcnt;
    return dv->dv_cnt - dv->dv_vcnt;
}

// Receive buffers are not merged: each call takes one descriptor, even for adjacent memory. The
// flags argument is ignored. The result is the number of free descriptors, or SOC_E_PARAM or
// SOC_E_FULL with the vector unchanged.
int dcb_addrx(dv_t *dv, void *addr, uint32_t count, uint32_t) {
    if (!in_dma_memory(addr, count)) return SOC_E_PARAM;
    if (dv->dv_vcnt >= dv->dv_cnt) return SOC_E_FULL;
    if (dv->dv_vcnt > 0) dcb_at(dv, dv->dv_vcnt - 1)->w[1] |= 1u << 16;
    dcb_t *d = dcb_at(dv, dv->dv_vcnt);
    dcb_init(d);
    if (addr != nullptr) d->w[0] = soc_cm_l2p(dv->dv_unit, addr);
    d->w[1] = (count & 0xffffu) | (1u << 17);
    ++dv->dv_vcnt;
    return dv->dv_cnt - dv->dv_vcnt;
}

// Returns 0 while the done bit is clear, and then leaves *count alone; otherwise 2, plus 1 when
// the descriptor ends a packet, so callers test info & 1. For transmit the end is what software
// wrote, a clear bit 17 in word 1. For receive it is what the engine reported, bit 16 of word 10.
int dcb_intrinfo(int, dcb_t *d, int tx, uint32_t *count) {
    if (!(d->w[10] & (1u << 31))) return 0;
    *count = d->w[10] & 0xffffu;
    bool end = tx ? !(d->w[1] & (1u << 17)) : (d->w[10] & (1u << 16)) != 0;
    return end ? 3 : 2;
}

void dcb_reqcount_set(dcb_t *d, uint32_t c) {
    d->w[1] = (d->w[1] & ~0xffffu) | (c & 0xffffu);
}
uint32_t dcb_reqcount_get(dcb_t *d) {
    return d->w[1] & 0xffffu;
}
uint32_t dcb_xfercount_get(dcb_t *d) {
    return d->w[10] & 0xffffu;
}
void dcb_addr_set(int unit, dcb_t *d, void *addr) {
    d->w[0] = addr != nullptr ? soc_cm_l2p(unit, addr) : 0;
}
void *dcb_addr_get(int unit, dcb_t *d) {
    return d->w[0] != 0 ? soc_cm_p2l(unit, d->w[0]) : nullptr;
}
uint32_t dcb_paddr_get(dcb_t *d) {
    return d->w[0];
}

// The transmit setters and getters these formats do not have.
void stub_called(const char *name) {
    soc_cm_debug(DK_ERR, "ERROR: dcb%d_%s called\n", 9, name);
}
// The stubs fill their table slots so that a call through such an accessor is logged instead of
// going through an empty pointer. A setter changes nothing and a getter returns 0.
#define DCB_STUB_SET(n)          \
    void dcb_##n(dcb_t *, int) { \
        stub_called(#n);         \
    }
#define DCB_STUB_GET(n)    \
    int dcb_##n(dcb_t *) { \
        stub_called(#n);   \
        return 0;          \
    }
DCB_STUB_SET(tx_l2pbm_set)
DCB_STUB_SET(tx_utpbm_set)
DCB_STUB_SET(tx_l3pbm_set)
DCB_STUB_SET(tx_crc_set)
DCB_STUB_SET(tx_cos_set)
DCB_STUB_SET(tx_destmod_set)
DCB_STUB_SET(tx_destport_set)
DCB_STUB_SET(tx_opcode_set)
DCB_STUB_SET(tx_srcmod_set)
DCB_STUB_SET(tx_srcport_set)
DCB_STUB_SET(tx_prio_set)
DCB_STUB_SET(tx_pfm_set)
DCB_STUB_GET(tx_l2pbm_get)
DCB_STUB_GET(tx_utpbm_get)
DCB_STUB_GET(tx_l3pbm_get)
DCB_STUB_GET(tx_crc_get)
DCB_STUB_GET(tx_cos_get)
DCB_STUB_GET(tx_destmod_get)
DCB_STUB_GET(tx_destport_get)
DCB_STUB_GET(tx_opcode_get)
DCB_STUB_GET(tx_srcmod_get)
DCB_STUB_GET(tx_srcport_get)
DCB_STUB_GET(tx_prio_get)
DCB_STUB_GET(tx_pfm_get)
DCB_STUB_GET(rx_vclabel_get)  // type 9

int dcb_rx_untagged_get(dcb_t *d) {
    return (d->w[4] & (1u << 27)) ? 0 : 1;
}
// Returns 3 in place of 1 when the packet is untagged and bit 31 of word 5, printed by dcb_dump as
// add_vid, is set. A tagged packet gives 0 whatever that bit holds.
int dcb9_rx_untagged_get(dcb_t *d) {
    bool tagged = (d->w[4] & (1u << 27)) != 0;
    if ((d->w[5] & (1u << 31)) && !tagged) return 3;
    return tagged ? 0 : 1;
}
int dcb_zero_get(dcb_t *) {
    return 0;
}

// Type 9's fields spread over two places.
int dcb9_destmod(dcb_t *d) {
    // The low five bits come from word 3 and the sixth from bit 22 of word 4: 3 with that bit set
    // gives 3 | 32 = 35.
    return int(fget<3, 0, 5>(d) | fget<4, 22, 1>(d) << 5);
}
int dcb9_srcmod(dcb_t *d) {
    return int(fget<3, 27, 5>(d) | fget<4, 23, 1>(d) << 5);
}
// Built from the bits that also serve as the low module bits and the destination port: 2 and 7
// give 2 << 5 | 7 = 71.
int dcb9_mcast(dcb_t *d) {
    return int(fget<3, 0, 5>(d) << 5 | fget<3, 11, 5>(d));
}
// Seven bits split over two words, high part first: 3 from word 5 and 2 from the top of word 6
// give 14.
int dcb9_mtp(dcb_t *d) {
    return int(fget<5, 0, 5>(d) << 2 | fget<6, 30, 2>(d));
}
int dcb9_dscp(dcb_t *d) {
    return int(fget<7, 0, 2>(d) << 4 | fget<8, 28, 4>(d));
}
uint32_t dcb9_reason(dcb_t *d) {
    return fget<6, 0, 25>(d);
}
uint32_t dcb12_reason(dcb_t *d) {
    return fget<7, 0, 26>(d);
}
int dcb12_mirror(dcb_t *d) {
    return (fget<6, 20, 1>(d) | fget<6, 19, 1>(d)) ? 1 : 0;
}
int dcb9_mirror(dcb_t *d) {
    return (fget<5, 21, 1>(d) | fget<5, 20, 1>(d)) ? 1 : 0;
}
int dcb15_mirror(dcb_t *d) {
    return (fget<6, 28, 1>(d) | fget<6, 27, 1>(d)) ? 1 : 0;
}

// Indexed by reason bit number, so entries cannot be reordered. The 26 names match the bound in
// dcb_reason_dump and the 26-bit reason field of types 12 and 15.
const char *const kReasonsDov3[26] = {"CPU learn or unknown VLAN",
                                      "L2 source lookup failure",
                                      "L2 dest lookup failure",
                                      "L2 station movement",
                                      "L2 table copy-to-cpu bit set",
                                      "SFLOW source",
                                      "SFLOW dest",
                                      "L3 source IP miss",
                                      "L3 dest IP miss",
                                      "L3 station movement",
                                      "L2 mcast miss",
                                      "L3 mcast miss",
                                      "Filter Copy to CPU",
                                      "L3 header exception",
                                      "Protocol packet",
                                      "DOS attack",
                                      "Martian address",
                                      "Tunnel error",
                                      "L2 MTU check fail",
                                      "ICMP Redirect",
                                      "L3 slow path",
                                      "Parity Error/ENIFILTER",
                                      "L3 Miss/GRE_CHECKSUM/L3_MTU_CHECK_FAIL",
                                      "GRE_SOURCE_ROUTING/HG_HDR_ERROR",
                                      "UDP_CHECKSUM/MC_IDX_ERROR",
                                      "MPLS_ERROR/MAC_LIMIT"};
const char *const kReasonsOld[16] = {"CPU learn or unknown VLAN",
                                     "L2 source lookup failure",
                                     "L2 dest lookup failure",
                                     "L2 station movement",
                                     "L2 table copy-to-cpu bit set",
                                     "bit 5",
                                     "bit 6",
                                     "L3 source IP miss",
                                     "L3 dest IP miss",
                                     "L3 station movement",
                                     "L2 mcast miss",
                                     "L3 mcast miss",
                                     "Filter match",
                                     "L3 header exception",
                                     "Protocol packet",
                                     "VCLABEL miss"};

// The reasons come from the unit's own getter, while the chip family picks the name table. A set
// bit beyond the chosen table prints as "invalid" instead of reading past its end, as bit 20 does
// with the 16-entry table.
void dcb_reason_dump(int unit, dcb_t *d, const char *prefix) {
    uint32_t reasons = SOC_DCB(unit)->rx_reason_get(d);
    if (reasons == 0) return;
    bool dov3 = (SOC_INFO(unit).chip & CHIP_DOV3) != 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (!(reasons & (1u << bit))) continue;
        const char *name = "invalid";
        if (dov3 && bit < 26) name = kReasonsDov3[bit];
        if (!dov3 && bit < 16) name = kReasonsOld[bit];
        soc_cm_print("%s\treason bit %d: %s\n", prefix, bit, name);
    }
}

const char *mark(uint32_t bit) {
    return bit ? "" : "!";
}

// The status lines of a received DCB: bit positions of the unit's type.
struct StatusBits {
    uint32_t w, b;
};
uint32_t sbit(const dcb_t *d, StatusBits s) {
    return (d->w[s.w] >> s.b) & 1u;
}

// Flags that have an accessor are read through the unit's table, the other fields at fixed
// positions for each type, so a new type needs its own branch here. A transmit descriptor stops
// after the address line, and a receive descriptor that does not start a packet stops after the
// status flags.
void dcb_dump(int unit, dcb_t *d, const char *prefix, int tx) {
    const dcb_op_t *op = SOC_DCB(unit);
    char line[128];
    int n = 0;
    // Each word takes nine characters, so the eleven words of a 44-byte descriptor need 99. The -
    // 10 keeps room for one more word and the terminator, which also bounds a larger size.
    for (int i = 0; i < op->dcbsize / 4 && n < int(sizeof(line)) - 10; ++i) {
        n += std::snprintf(line + n, sizeof(line) - size_t(n), "%08x ", d->w[i]);
    }
    soc_cm_print("%s\t%s\n", prefix, line);
    if (op->hg_get(d) || op->rx_start_get(d)) {
        // The header as the network-order byte image it was added as.
        uint8_t hdr[16];
        // Undoes the big-endian load in dcb_addtx, so the dump gets the bytes in their original
        // order on any host.
        for (int i = 0; i < 4; ++i) _shr_put_be32(hdr + 4 * i, d->w[2 + i]);
        soc_dma_vadur_dump(unit, prefix, hdr, 0, 0, nullptr);
    }
    soc_cm_print("%s\ttype %d %ssg %schain %sreload %shg %sstat %spause %spurge\n", prefix,
                 op->dcbtype, mark(op->sg_get(d)), mark(op->chain_get(d)), mark(op->reload_get(d)),
                 mark(op->hg_get(d)), mark(op->stat_get(d)), mark(bget<1, 21>(d)),
                 mark(op->purge_get(d)));
    soc_cm_print("%s\taddr %p reqcount %d xfercount %d\n", prefix, op->addr_get(unit, d),
                 int(op->reqcount_get(d)), int(op->xfercount_get(d)));
    if (tx) return;
    soc_cm_print("%s\t%sdone %sstart %send %serror\n", prefix, mark(op->done_get(d)),
                 mark(uint32_t(op->rx_start_get(d))), mark(uint32_t(op->rx_end_get(d))),
                 mark(uint32_t(op->rx_error_get(d))));
    if (!op->rx_start_get(d)) return;
    op->reason_dump(unit, d, prefix);
    if (op->dcbtype == 12) {
        soc_cm_print("%s  %sdo_not_change_ttl %sadd_vid %sbpdu %scell_error %schg_tos\n", prefix,
                     mark(bget<6, 31>(d)), mark(bget<6, 30>(d)), mark(bget<6, 29>(d)),
                     mark(bget<6, 28>(d)), mark(bget<6, 27>(d)));
        soc_cm_print("%s  %sl3uc %spkt_aged %spurge_cell %ssrc_hg %semirror %simirror\n", prefix,
                     mark(bget<6, 18>(d)), mark(bget<6, 10>(d)), mark(bget<6, 9>(d)),
                     mark(bget<6, 8>(d)), mark(bget<6, 20>(d)), mark(bget<6, 19>(d)));
        soc_cm_print("%s  %sswitch_pkt %sregen_crc %sdecap_iptunnel %sing_untagged\n", prefix,
                     mark(bget<6, 7>(d)), mark(bget<6, 6>(d)), mark(bget<9, 14>(d)),
                     mark(bget<9, 15>(d)));
        soc_cm_print("%s  cpu_cos=%d cos=%d mtp_index=%d reason=%08x\n", prefix, iget<6, 24, 3>(d),
                     iget<6, 21, 3>(d), iget<6, 11, 7>(d), op->rx_reason_get(d));
        soc_cm_print("%s  match_rule=%d nh_index=%d\n", prefix, iget<8, 22, 10>(d),
                     iget<8, 14, 8>(d));
        soc_cm_print("%s  srcport=%d dscp=%d outer_pri=%d outer_cfi=%d outer_vid=%d\n", prefix,
                     iget<8, 8, 6>(d), iget<8, 0, 8>(d), iget<9, 29, 3>(d), iget<9, 28, 1>(d),
                     iget<9, 16, 12>(d));
        return;
    }
    bool t9 = op->dcbtype == 9;
    // add_vid bpdu cell_error chg_tos emirror imirror l3ipmc l3only l3uc pkt_aged purge_cell
    // src_hg switch_pkt regen_crc decap_iptunnel ing_untagged
    const StatusBits b9[16] = {{5, 31}, {5, 30}, {5, 29}, {5, 28}, {5, 21}, {5, 20},
                               {5, 7},  {5, 6},  {5, 5},  {6, 29}, {6, 28}, {6, 27},
                               {6, 26}, {6, 25}, {7, 31}, {8, 11}};
    const StatusBits b15[16] = {{6, 30}, {6, 29}, {8, 31}, {8, 30}, {6, 28}, {6, 27},
                                {6, 26}, {6, 25}, {6, 24}, {6, 16}, {6, 15}, {6, 14},
                                {6, 13}, {6, 12}, {9, 9},  {9, 10}};
    // Type 12 has returned above, so what is not type 9 is read with the type 15 positions. Both
    // arrays must keep the order of the names listed above them, since the prints pick entries by
    // index.
    const StatusBits *b = t9 ? b9 : b15;
    soc_cm_print("%s  %sadd_vid %sbpdu %scell_error %schg_tos %semirror %simirror\n", prefix,
                 mark(sbit(d, b[0])), mark(sbit(d, b[1])), mark(sbit(d, b[2])), mark(sbit(d, b[3])),
                 mark(sbit(d, b[4])), mark(sbit(d, b[5])));
    soc_cm_print("%s  %sl3ipmc %sl3only %sl3uc %spkt_aged %spurge_cell %ssrc_hg\n", prefix,
                 mark(sbit(d, b[6])), mark(sbit(d, b[7])), mark(sbit(d, b[8])), mark(sbit(d, b[9])),
                 mark(sbit(d, b[10])), mark(sbit(d, b[11])));
    soc_cm_print("%s  %sswitch_pkt %sregen_crc %sdecap_iptunnel %sing_untagged\n", prefix,
                 mark(sbit(d, b[12])), mark(sbit(d, b[13])), mark(sbit(d, b[14])),
                 mark(sbit(d, b[15])));
    if (t9) {
        soc_cm_print("%s  cpu_cos=%d cos=%d l3_intf=%d mtp_index=%d reason=%08x\n", prefix,
                     iget<5, 25, 3>(d), iget<5, 22, 3>(d), iget<5, 8, 12>(d), dcb9_mtp(d),
                     op->rx_reason_get(d));
        soc_cm_print("%s  match_rule=%d nh_index=%d\n", prefix, iget<7, 20, 11>(d),
                     iget<7, 7, 13>(d));
        soc_cm_print("%s  srcport=%d dscp=%d outer_pri=%d outer_cfi=%d outer_vid=%d\n", prefix,
                     iget<7, 2, 5>(d), dcb9_dscp(d), iget<8, 25, 3>(d), iget<8, 24, 1>(d),
                     iget<8, 12, 12>(d));
    } else {
        soc_cm_print("%s  cpu_cos=%d cos=%d l3_intf=%d mtp_index=%d reason=%08x\n", prefix,
                     iget<7, 29, 3>(d), iget<7, 26, 3>(d), iget<6, 0, 12>(d), iget<6, 17, 7>(d),
                     op->rx_reason_get(d));
        soc_cm_print("%s  match_rule=%d nh_index=%d\n", prefix, iget<8, 19, 11>(d),
                     iget<8, 8, 11>(d));
        soc_cm_print("%s  srcport=%d dscp=%d outer_pri=%d outer_cfi=%d outer_vid=%d\n", prefix,
                     iget<9, 27, 5>(d), iget<8, 0, 8>(d), iget<9, 24, 3>(d), iget<9, 23, 1>(d),
                     iget<9, 11, 12>(d));
    }
}

// The slots every type shares, then the type's own receive getters.
#define DCB_COMMON_HEAD                                                                           \
    dcb_init, dcb_addtx, dcb_addrx, dcb_intrinfo, dcb_reqcount_set, dcb_reqcount_get,             \
        dcb_xfercount_get, dcb_addr_set, dcb_addr_get, dcb_paddr_get, bset<10, 31>, bget<10, 31>, \
        bset<1, 17>, bget<1, 17>, bset<1, 16>, bget<1, 16>, bset<1, 18>, bget<1, 18>,             \
        dcb_tx_l2pbm_set, dcb_tx_utpbm_set, dcb_tx_l3pbm_set, dcb_tx_crc_set, dcb_tx_cos_set,     \
        dcb_tx_destmod_set, dcb_tx_destport_set, dcb_tx_opcode_set, dcb_tx_srcmod_set,            \
        dcb_tx_srcport_set, dcb_tx_prio_set, dcb_tx_pfm_set
// The tables are filled by position, so an entry added or dropped here shifts the later slots of
// all three types. Neighbouring slots often share a signature, so the compiler would not catch a
// swap.
#define DCB_COMMON_TAIL                                                                       \
    bset0<1, 19>, bget<1, 19>, bset0<1, 20>, bget<1, 20>, bset0<1, 22>, bget<1, 22>,          \
        dcb_tx_l2pbm_get, dcb_tx_utpbm_get, dcb_tx_l3pbm_get, dcb_tx_crc_get, dcb_tx_cos_get, \
        dcb_tx_destmod_get, dcb_tx_destport_get, dcb_tx_opcode_get, dcb_tx_srcmod_get,        \
        dcb_tx_srcport_get, dcb_tx_prio_get, dcb_tx_pfm_get, dcb_dump, dcb_reason_dump
// Start, end and error of a received packet, in that order; the middle one is the bit that
// dcb_intrinfo tests.
#define DCB_END_BITS iget<10, 17, 1>, iget<10, 16, 1>, iget<10, 18, 1>

}  // namespace

const dcb_op_t dcb12_op = {
    12,
    44,
    DCB_COMMON_HEAD,
    dcb_rx_untagged_get,
    iget<6, 6, 1>,    // rx_crc_get
    iget<6, 24, 3>,   // cpu_cos
    iget<2, 8, 8>,    // destination module
    iget<2, 0, 8>,    // destination port
    iget<5, 8, 3>,    // opcode
    iget<4, 16, 16>,  // class tag
    iget<8, 22, 10>,  // match rule
    DCB_END_BITS,
    iget<5, 29, 3>,  // VLAN priority
    dcb12_reason,
    iget<8, 8, 6>,   // ingress port
    iget<3, 16, 8>,  // source port
    iget<3, 24, 8>,  // source module
    iget<2, 0, 16>,  // multicast index
    iget<4, 0, 20>,  // VC label
    dcb12_mirror,
    DCB_COMMON_TAIL,
};

// Type 9 splits several fields over two words and so needs helper functions where the other types
// use iget. Its CRC slot is a fixed 0, and its VC label getter only logs and returns 0.
const dcb_op_t dcb9_op = {
    9,
    44,
    DCB_COMMON_HEAD,
    dcb9_rx_untagged_get,
    dcb_zero_get,
    iget<5, 25, 3>,
    dcb9_destmod,
    iget<3, 11, 5>,
    iget<3, 24, 3>,
    iget<4, 16, 16>,
    iget<7, 20, 11>,
    DCB_END_BITS,
    iget<2, 13, 3>,
    dcb9_reason,
    iget<7, 2, 5>,
    iget<3, 16, 6>,
    dcb9_srcmod,
    dcb9_mcast,
    dcb_rx_vclabel_get,
    dcb9_mirror,
    DCB_COMMON_TAIL,
};

// The entries for words 2 to 5 match type 12; those for words 6 to 9 differ, apart from the
// reason. The lambda captures nothing, so it converts to the plain function pointer that the slot
// needs.
const dcb_op_t dcb15_op = {
    15,
    44,
    DCB_COMMON_HEAD,
    dcb_rx_untagged_get,
    iget<6, 12, 1>,
    iget<7, 29, 3>,
    iget<2, 8, 8>,
    iget<2, 0, 8>,
    iget<5, 8, 3>,
    iget<4, 16, 16>,
    iget<8, 19, 11>,
    DCB_END_BITS,
    iget<5, 29, 3>,
    [](dcb_t *d) { return fget<7, 0, 26>(d); },
    iget<9, 27, 5>,
    iget<3, 16, 8>,
    iget<3, 24, 8>,
    iget<2, 0, 16>,
    iget<4, 0, 20>,
    dcb15_mirror,
    DCB_COMMON_TAIL,
};

// Points into the unit's control structure, so soc_dcb_unit_init must have run before the table is
// used.
const dcb_op_t *SOC_DCB(int unit) {
    return &SOC_CONTROL(unit)->soc_dcb_op;
}

// The first matching feature wins, and the whole table is copied into the unit. With no match the
// unit's table keeps what it held, and the assertion follows the log line.
void soc_dcb_unit_init(int unit) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (soc_feature(unit, soc_feature_dcb_type9)) {
        soc->soc_dcb_op = dcb9_op;
    } else if (soc_feature(unit, soc_feature_dcb_type12)) {
        soc->soc_dcb_op = dcb12_op;
    } else if (soc_feature(unit, soc_feature_dcb_type15)) {
        soc->soc_dcb_op = dcb15_op;
    } else {
        soc_cm_debug(DK_ERR, "unit %d has unknown dcb type\n", unit);
        _sal_assert("0", "dcb", __LINE__);
    }
}
