// The management driver's frame paths: send (a tagged frame in one buffer, egress ports from the
// L2, multicast and VLAN tables, never the external ports), completion, the receive callout and
// the network job that copies each frame into a cluster and hands it to the interfaces.
#include <cstring>

#include "dsw/control.h"
#include "dsw/records.h"
#include "dsw/pkt/rx.h"
#include "dsw/pkt/socend.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"

namespace {

socend_snoop_tx_f snoopTx;
socend_snoop_rx_f snoopRx;
int destBroadcast;

constexpr uint32_t kCrcFlags = DSW_TX_CRC_ALLOC | DSW_TX_CRC_REGEN;
constexpr int kMaxUntagged = SOC_END_PK_SZ - 4;
constexpr int kRxMax = SOC_END_PK_SZ - 2;  // copied to byte 2 of a cluster
const uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

bool tagged(const uint8_t *frame) {
    return frame[12] == 0x81 && frame[13] == 0x00;
}

void portAdd(pbmp_t &p, int port) {
    p.pbits[port / 32] |= 1u << (port % 32);
}

void tagControl0fff(dsw_pkt_t *pkt) {
    uint8_t *f = pkt->pkt_data[0].data;
    if (tagged(f) && ((f[14] & 0x0f) << 8 | f[15]) != 0x0fff) {
        f[14] = 0x0f;  // the priority and CFI bits go with it
        f[15] = 0xff;
    }
}

// Releases what a failed send holds: the cluster of a copy or the kept chain, and the record.
void sendRelease(int unit, dsw_pkt_t *pkt, M_BLK *kept) {
    if (kept != nullptr) {
        netMblkClChainFree(kept);
    } else {
        socend_cluster_free(unit, pkt->pkt_data[0].data);
    }
    sal_free(pkt);
}

// Whether buf is one of the unit's clusters (the receive DMA's buffers when this driver started
// reception).
bool ownCluster(int unit, const void *buf) {
    const socend_unit_t &u = socend_units[unit];
    if (!u.initialised) return false;
    const char *p = static_cast<const char *>(buf);
    const char *first = u.cl_desc.memArea + 4 + CL_HDR_SZ;
    if (p < first) return false;
    const long off = long(p - first);
    const long step = u.cl_desc.clSize + CL_HDR_SZ;
    return off % step == 0 && off / step < u.cl_desc.clNum;
}

// The network task's call of the job.
int netjobEntry(intptr_t dev, intptr_t data, intptr_t len, intptr_t, intptr_t, intptr_t, intptr_t,
                intptr_t, intptr_t, intptr_t) {
    socend_receive_netjob(reinterpret_cast<socend_dev_t *>(dev), reinterpret_cast<uint8_t *>(data),
                          int(len));
    return 0;
}

}  // namespace

void socend_snoop_ip_tx_register(socend_snoop_tx_f fn) {
    snoopTx = fn;
}
void socend_snoop_ip_tx_unregister() {
    snoopTx = nullptr;
}
void socend_snoop_ip_rx_register(socend_snoop_rx_f fn) {
    snoopRx = fn;
}
void socend_snoop_ip_rx_unregister() {
    snoopRx = nullptr;
}
int socend_set_dest_broadcast(int on) {
    destBroadcast = on ? 1 : 0;
    return destBroadcast;
}

socend_packet_format_f socend_packet_format_rtn = nullptr;

STATUS socend_send(END_OBJ *end, M_BLK *chain) {
    auto *dev = reinterpret_cast<socend_dev_t *>(end);
    const int unit = dev->soc_unit;
    auto *pkt = static_cast<dsw_pkt_t *>(sal_alloc(sizeof(dsw_pkt_t), "dsw pkt"));
    if (pkt == nullptr) return SOCEND_ENOMEM;

    int total = 0;
    for (M_BLK *b = chain; b != nullptr; b = b->mBlkHdr.mNext) total += b->mBlkHdr.mLen;
    const auto *first = reinterpret_cast<const uint8_t *>(chain->mBlkHdr.mData);
    const bool isTagged = chain->mBlkHdr.mLen >= 14 && tagged(first);
    // A frame longer than a cluster, tag included, is refused on both paths.
    if (total < 14 || total > (isTagged ? SOC_END_PK_SZ : kMaxUntagged)) {
        mib2ErrorAdd(&end->mib2Tbl, MIB2_OUT_ERRS, 1);
        netMblkClChainFree(chain);
        sal_free(pkt);
        return ERROR;
    }

    uint8_t *data;
    int len;
    M_BLK *kept = nullptr;
    if (chain->mBlkHdr.mNext == nullptr && isTagged) {
        data = reinterpret_cast<uint8_t *>(chain->mBlkHdr.mData);
        len = chain->mBlkHdr.mLen;
        kept = chain;
    } else {
        void *cl = nullptr;
        socend_cluster_alloc(unit, SOC_END_PK_SZ, 0, &cl);
        if (cl == nullptr) {
            mib2ErrorAdd(&end->mib2Tbl, MIB2_OUT_ERRS, 1);
            netMblkClChainFree(chain);
            sal_free(pkt);
            return SOCEND_ENOMEM;
        }
        data = static_cast<uint8_t *>(cl);
        if (isTagged) {
            len = netMblkToBufCopy(chain, reinterpret_cast<char *>(data), nullptr);
        } else {
            // Behind the addresses: the tag of the interface's VLAN; the type follows as copied.
            len = netMblkToBufCopy(chain, reinterpret_cast<char *>(data + 4), nullptr) + 4;
            std::memmove(data, data + 4, 12);
            data[12] = 0x81;
            data[13] = 0x00;
            data[14] = uint8_t((dev->vlan >> 8) & 0x0f);
            data[15] = uint8_t(dev->vlan);
        }
        if (destBroadcast && std::memcmp(data, data + 6, 6) == 0) std::memcpy(data, kBroadcast, 6);
        netMblkClChainFree(chain);
    }

    if (debugk_check(DK_END | DK_PACKET) && socend_packet_format_rtn != nullptr)
        socend_packet_format_rtn("socend TX", 1, data, len);
    if (snoopTx != nullptr) snoopTx(unit, data, len);

    dsw_pkt_t_init(pkt);
    pkt->inline_blk.data = data;
    pkt->inline_blk.len = len;
    pkt->pkt_data = &pkt->inline_blk;
    pkt->block_count = 1;
    pkt->unit = uint8_t(unit);
    pkt->base_len = uint16_t(len);

    if (_socend_l2_lookup(unit, data, dev->vlan, pkt) == -1) {
        soc_cm_print("socend_send : can't get egress port(s) by _socend_l2_lookup.\n");
        sendRelease(unit, pkt, kept);
        return ERROR;
    }
    pkt->cookie = kept;
    pkt->callback = socend_send_done;
    pkt->flags = (pkt->flags & ~0xf0u) | kCrcFlags;
    const int rv = dsw_tx(unit, pkt, kept);
    if (rv != 0) {
        soc_cm_debug(DK_ERR, "dsw_tx failed: Unit %d: %s\n", unit, _shr_errmsg_text(rv));
        sendRelease(unit, pkt, kept);
        return ERROR;
    }
    return OK;
}

void socend_send_done(int unit, dsw_pkt_t *pkt, void *cookie) {
    debugk(DK_END, "Socend send done, in. pkt %p. ck %p.  ",
           static_cast<void *>(pkt->pkt_data[0].data), cookie);
    if (cookie == nullptr) {
        socend_cluster_free(unit, pkt->pkt_data[0].data);
    } else {
        netMblkClChainFree(static_cast<M_BLK *>(cookie));
    }
    sal_free(pkt);
    debugk(DK_END, "out.\n");
}

int _socend_l2_lookup(int unit, const uint8_t *mac, uint16_t vid, dsw_pkt_t *pkt) {
    int modid = 0;
    dsw_stk_my_modid_get(unit, &modid);
    const int cpu = SOC_INFO(unit).cmic_port;
    pbmp_t egress{}, untagged{}, members{};
    int rv;
    dsw_mac_t addr;
    std::memcpy(addr, mac, 6);
    if (!(mac[0] & 1)) {
        pkt->opcode = 1;
        dsw_l2_addr_t l2;
        dsw_l2_addr_t_init(&l2, addr, vid);  // read below even when no lookup finds the address
        rv = dsw_l2_addr_get(unit, addr, vid, &l2);
        if (rv < 0) {
            vid = 4095;
            rv = dsw_l2_addr_get(unit, addr, vid, &l2);
            soc_cm_debug(DK_RX | DK_PACKET,
                         "socend_l2_lookup: fixup: mac=0x%x.%x.%x.%x.%x.%x p=%d m=%d rv=%d\n",
                         mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], l2.port, l2.modid, rv);
            if (rv >= 0) tagControl0fff(pkt);
        }
        const int port = l2.modid == modid ? l2.port : SOC_INFO(unit).ipic_port;
        pkt->dest_mod = uint8_t(l2.modid);
        pkt->dest_port = uint8_t(l2.port);
        soc_cm_debug(DK_RX | DK_PACKET,
                     "socend_l2_lookup: mac=0x%x.%x.%x.%x.%x.%x vid=%d p=%d m=%d rv=%d\n", mac[0],
                     mac[1], mac[2], mac[3], mac[4], mac[5], vid, port, l2.modid, rv);
        if (rv >= 0) {
            rv = dsw_vlan_port_get(unit, vid, &members, &untagged);
            soc_cm_debug(DK_RX | DK_PACKET, "socend_l2_lookup: vid lookup vid=%d rv=%d\n", vid, rv);
            if (port >= 0 && port < 64) portAdd(egress, port);
        } else {
            rv = -1;
        }
    } else if (std::memcmp(mac, kBroadcast, 6) != 0) {
        vid = 4095;
        tagControl0fff(pkt);
        pkt->opcode = 3;
        dsw_mcast_addr_t mc;
        dsw_mcast_addr_t_init(&mc, addr, vid);
        rv = dsw_mcast_port_get(unit, addr, vid, &mc);
        if (rv >= 0) {
            egress = mc.pbmp;
            untagged = mc.ubmp;
        } else {
            rv = -1;
        }
    } else {
        vid = 4095;
        tagControl0fff(pkt);
        pkt->opcode = 2;
        rv = -1;
    }
    if (rv == -1) {
        rv = dsw_vlan_port_get(unit, vid, &egress, &untagged) < 0 ? -1 : 0;
    }
    for (int w = 0; w < 2; ++w) {
        egress.pbits[w] &= ~tarnix_ext_pbm.pbits[w];
        untagged.pbits[w] &= ~tarnix_ext_pbm.pbits[w];
    }
    egress.pbits[cpu / 32] &= ~(1u << (cpu % 32));
    pkt->flags |= DSW_TX_SRC_MOD | DSW_TX_SRC_PORT;
    pkt->src_mod = uint8_t(modid);
    pkt->src_port = uint8_t(cpu);
    pkt->tx_pbmp = egress;
    pkt->tx_upbmp = untagged;
    pkt->tx_l3pbmp = pbmp_t{};
    return rv;
}

int socend_receive(int unit, dsw_pkt_t *pkt, void *cookie) {
    auto *dev = static_cast<socend_dev_t *>(cookie);
    // Nothing of the stack leaves on an external port, so nothing from one is taken.
    const int port = pkt->rx_port;
    if (port < 64 && (tarnix_ext_pbm.pbits[port / 32] >> (port % 32) & 1)) return DSW_RX_HANDLED;
    int result = DSW_RX_NOT_HANDLED, pass = 1;
    if (snoopRx != nullptr) result = snoopRx(unit, pkt, &pass);
    if (result != DSW_RX_NOT_HANDLED || pass == 0) return result;

    uint8_t *data = pkt->pkt_data[0].data;
    const int len = pkt->base_len;
    if (ownCluster(dev->soc_unit, data)) {
        if (netJobAdd(netjobEntry, intptr_t(dev), intptr_t(data), len) != OK) {
            return DSW_RX_NOT_HANDLED;
        }
        return DSW_RX_HANDLED_OWNED;
    }
    // Another allocator's buffer (another client started reception): the frame goes up in a
    // cluster of its own and the buffer stays with the receive path.
    void *cl = nullptr;
    if (len <= kRxMax) socend_cluster_alloc(dev->soc_unit, SOC_END_PK_SZ, 0, &cl);
    if (cl == nullptr) {
        mib2ErrorAdd(&dev->end.mib2Tbl, MIB2_IN_ERRS, 1);
        return DSW_RX_HANDLED;
    }
    std::memcpy(cl, data, size_t(len));
    if (netJobAdd(netjobEntry, intptr_t(dev), intptr_t(cl), len) != OK) {
        socend_cluster_free(dev->soc_unit, cl);
    }
    return DSW_RX_HANDLED;
}

void socend_vlan_tag_strip(M_BLK *mblk) {
    char *f = mblk->mBlkHdr.mData;
    if (uint8_t(f[12]) != 0x81 || uint8_t(f[13]) != 0x00) return;
    std::memmove(f + 10, f + 6, 6);
    std::memmove(f + 4, f, 6);
    mblk->mBlkHdr.mData += 4;
    mblk->mBlkHdr.mLen -= 4;
    mblk->mBlkPktHdr.len -= 4;
}

void socend_receive_netjob(socend_dev_t *dev, uint8_t *data, int len) {
    if (debugk_check(DK_END | DK_PACKET) && socend_packet_format_rtn != nullptr)
        socend_packet_format_rtn("socend RX", 1, data, len);
    socend_unit_t &u = socend_units[dev->soc_unit];
    NET_POOL_ID pool = dev->end.pNetPool;
    // Copied to byte 2 of a cluster, a longer frame would overrun it.
    if (len > kRxMax) {
        netClFree(pool, reinterpret_cast<char *>(data));
        mib2ErrorAdd(&dev->end.mib2Tbl, MIB2_IN_ERRS, 1);
        return;
    }
    CL_BLK *clBlk = netClBlkGet(pool, M_DONTWAIT);
    if (clBlk == nullptr) {
        netClFree(pool, reinterpret_cast<char *>(data));
        mib2ErrorAdd(&dev->end.mib2Tbl, MIB2_IN_ERRS, 1);
        return;
    }
    // The frame goes into the spare cluster, aligned; the received buffer is the next spare.
    char *cl = u.spare;
    std::memcpy(cl + 2, data, size_t(len));
    u.spare = reinterpret_cast<char *>(data);
    M_BLK *mblk = netMblkGet(pool, M_DONTWAIT, MT_DATA);
    if (mblk == nullptr) {
        netClBlkFree(pool, clBlk);
        netClFree(pool, cl);
        return;
    }
    netMblkClJoin(mblk, netClBlkJoin(clBlk, cl, SOC_END_PK_SZ, nullptr, 0, 0, 0));
    mblk->mBlkHdr.mLen = len;
    mblk->mBlkPktHdr.len = len;
    mblk->mBlkHdr.mFlags |= M_PKTHDR;
    mblk->mBlkHdr.mData += 2;
    const auto *f = reinterpret_cast<const uint8_t *>(mblk->mBlkHdr.mData);
    const int vid = (f[14] & 0x0f) << 8 | f[15];
    socend_vlan_tag_strip(mblk);

    bool given = false;
    for (socend_dev_t *d = u.devices; d != nullptr; d = d->next) {
        if (d->vlan != vid) continue;
        if (d->next != nullptr) {
            M_BLK *copy = netMblkGet(d->end.pNetPool, M_DONTWAIT, MT_DATA);
            if (copy == nullptr) continue;
            if (netMblkDup(mblk, copy) == nullptr) {
                netMblkFree(d->end.pNetPool, copy);
                continue;
            }
            endRcvRtnCall(&d->end, copy);
        } else {
            endRcvRtnCall(&d->end, mblk);
            given = true;
        }
    }
    if (!given) netMblkClFree(mblk);
}
