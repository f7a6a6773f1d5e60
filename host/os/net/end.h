// The target's END driver interface, MUX and network buffers: the END object a driver fills and
// hands to the MUX, its MIB-II interface record and multicast list, the network pools of mBlks,
// cluster blocks and clusters, and the network task "tNetTask" that runs queued jobs in order.
// IP bound to an END device (ipAttach) answers ARP and ICMP echo requests for the address the
// interface is given (ifAddrSet) and carries UDP for the target's sockets into its subnet
// (net.h); TCP stays on the host's sockets.
#pragma once

#include <cstdint>

#include "host/os/kernel/kernel.h"

// ---- network buffers ----------------------------------------------------------------------------
struct NET_POOL;
struct CL_POOL;
using NET_POOL_ID = NET_POOL *;
using CL_POOL_ID = CL_POOL *;

// A cluster block: one cluster with its reference count (the mBlks that share it).
struct CL_BLK {
    CL_BLK *clNext;  // the pool's free list
    char *clNode;    // the cluster
    int clSize;
    int clRefCnt;
    FUNCPTR pClFreeRtn;  // called instead of the pool's release when given
    intptr_t clFreeArg1, clFreeArg2, clFreeArg3;
    NET_POOL_ID pNetPool;
};

struct M_BLK_HDR {
    struct M_BLK *mNext;     // next mBlk of the same packet
    struct M_BLK *mNextPkt;  // next packet of a queue
    char *mData;
    int mLen;
    uint8_t mType;
    uint8_t mFlags;
};
struct M_PKT_HDR {
    void *rcvif;
    int len;  // of the whole packet
};
struct M_BLK {
    M_BLK_HDR mBlkHdr;
    M_PKT_HDR mBlkPktHdr;
    CL_BLK *pClBlk;
    NET_POOL_ID pNetPool;
};
constexpr uint8_t M_EXT = 0x01;     // the mBlk has a cluster
constexpr uint8_t M_PKTHDR = 0x02;  // first mBlk of a packet
constexpr uint8_t MT_DATA = 1;
constexpr int M_DONTWAIT = 1;
constexpr int M_WAIT = 0;

// mBlk and cluster-block counts and their memory; a cluster size, count and memory.
struct M_CL_CONFIG {
    int mBlkNum;
    int clBlkNum;
    char *memArea;
    int memSize;
};
struct CL_DESC {
    int clSize;
    int clNum;
    char *memArea;
    int memSize;
};
// The bytes in front of each cluster in a cluster memory area (its pool's mark).
constexpr int CL_HDR_SZ = 4;

// The record of a network pool; its inner state belongs to the library.
struct NET_POOL {
    void *impl;
};
extern void *_pNetPoolFuncTbl;  // the default pool function table

// Sets a pool up: the cluster memory is carved into clusters of each description (clNum x
// (clSize + CL_HDR_SZ) + 4 bytes); ERROR when a memory area is missing or too small.
STATUS netPoolInit(NET_POOL_ID pool, M_CL_CONFIG *mClConfig, CL_DESC *clDescTbl,
                   int clDescTblNumEnt, void *funcTbl);
STATUS netPoolDelete(NET_POOL_ID pool);
CL_POOL_ID netClPoolIdGet(NET_POOL_ID pool, int size, BOOL bestFit);
char *netClusterGet(NET_POOL_ID pool, CL_POOL_ID clPool);  // null when none is free
void netClFree(NET_POOL_ID pool, char *cluster);
CL_BLK *netClBlkGet(NET_POOL_ID pool, int canWait);
CL_BLK *netClBlkJoin(CL_BLK *clBlk, char *cluster, int size, FUNCPTR freeRtn, intptr_t arg1,
                     intptr_t arg2, intptr_t arg3);
void netClBlkFree(NET_POOL_ID pool, CL_BLK *clBlk);
M_BLK *netMblkGet(NET_POOL_ID pool, int canWait, uint8_t type);
M_BLK *netMblkClJoin(M_BLK *mblk, CL_BLK *clBlk);
void netMblkFree(NET_POOL_ID pool, M_BLK *mblk);
// Releases the mBlk, its cluster block and (at the last reference) its cluster; the next mBlk.
M_BLK *netMblkClFree(M_BLK *mblk);
void netMblkClChainFree(M_BLK *mblk);
// A new mBlk sharing the source's cluster (its data, length and header); null on failure.
M_BLK *netMblkDup(M_BLK *src, M_BLK *dst);
// A whole chain copied into one fresh mBlk, cluster and cluster block of the chain's pool.
M_BLK *netMblkChainDup(NET_POOL_ID pool, M_BLK *chain, int offset, int len, int canWait);
// mBlk, cluster block and a cluster of at least `size` bytes, joined; null when any is missing.
M_BLK *netTupleGet(NET_POOL_ID pool, int size, int canWait, uint8_t type, BOOL bestFit);
// Copies the chain's bytes into buf; their count. copyRtn: null for memcpy.
int netMblkToBufCopy(M_BLK *mblk, char *buf, FUNCPTR copyRtn);
void netPoolShow(NET_POOL_ID pool);

// ---- the network task ---------------------------------------------------------------------------
// Queues routine(a1..a5) for "tNetTask" (started on first use); OK when queued, ERROR when the
// job ring is full. Callable at interrupt level.
STATUS netJobAdd(FUNCPTR routine, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0,
                 intptr_t a4 = 0, intptr_t a5 = 0);

// ---- MIB-II interface record --------------------------------------------------------------------
constexpr int MIB2_IN_ERRS = 0;
constexpr int MIB2_IN_UCAST = 1;
constexpr int MIB2_OUT_ERRS = 2;
constexpr int MIB2_OUT_UCAST = 3;
struct M2_PHYADDR {
    uint8_t phyAddress[16];
    int addrLength;
};
struct M2_INTERFACETBL {
    int ifIndex;
    char ifDescr[64];
    int ifType;
    int ifMtu;
    uint32_t ifSpeed;
    M2_PHYADDR ifPhysAddress;
    int ifAdminStatus;
    int ifOperStatus;
    uint32_t ifLastChange;
    uint32_t ifInOctets;
    uint32_t ifInUcastPkts;
    uint32_t ifInNUcastPkts;
    uint32_t ifInDiscards;
    uint32_t ifInErrors;
    uint32_t ifInUnknownProtos;
    uint32_t ifOutOctets;
    uint32_t ifOutUcastPkts;
    uint32_t ifOutNUcastPkts;
    uint32_t ifOutDiscards;
    uint32_t ifOutErrors;
    uint32_t ifOutQLen;
};
STATUS mib2Init(M2_INTERFACETBL *mib, int ifType, const uint8_t *phyAddr, int addrLength, int mtu,
                int speed);
STATUS mib2ErrorAdd(M2_INTERFACETBL *mib, int errCode, int value);

// ---- multicast list -----------------------------------------------------------------------------
struct ETHER_MULTI {
    ETHER_MULTI *next;
    char addr[6];
    long refcount;
};
struct MULTI_LIST {
    ETHER_MULTI *first;
    int count;
};
struct MULTI_TABLE {
    int tableLen;  // in: room in bytes; out: bytes stored (6 an address)
    char *pTable;
};
constexpr int ENETRESET_ = 52;  // the list's membership changed
// ENETRESET_ for a new address, OK for one more reference, ENOMEM_ when it cannot be stored.
int etherMultiAdd(MULTI_LIST *list, const char *addr);
// ENETRESET_ when the last reference went, OK for one fewer, ENXIO_ for an address not listed.
int etherMultiDel(MULTI_LIST *list, const char *addr);
STATUS etherMultiGet(MULTI_LIST *list, MULTI_TABLE *table);
constexpr int ENOMEM_ = 12;
constexpr int ENXIO_ = 6;

// ---- END objects
// ----------------------------------------------------------------------------------
struct END_OBJ;
struct NET_FUNCS {
    STATUS (*start)(END_OBJ *);
    STATUS (*stop)(END_OBJ *);
    STATUS (*unload)(END_OBJ *);
    int (*ioctl)(END_OBJ *, int cmd, char *data);
    STATUS (*send)(END_OBJ *, M_BLK *);
    STATUS (*mCastAddrAdd)(END_OBJ *, char *);
    STATUS (*mCastAddrDel)(END_OBJ *, char *);
    STATUS (*mCastAddrGet)(END_OBJ *, MULTI_TABLE *);
    STATUS (*pollSend)(END_OBJ *, M_BLK *);
    STATUS (*pollRcv)(END_OBJ *, M_BLK *);
    M_BLK *(*formAddress)(M_BLK *, M_BLK *, M_BLK *, BOOL);
    STATUS (*packetDataGet)(M_BLK *, void *);
    STATUS (*addrGet)(M_BLK *, M_BLK *, M_BLK *, M_BLK *, M_BLK *);
};
constexpr int END_NAME_MAX = 8;
struct DEV_OBJ {
    char name[END_NAME_MAX];
    int unit;
    char description[80];
    void *pDevice;
};
// The stack's receive routine of a bound device: takes the frame's chain.
using END_RCV_RTN = void (*)(END_OBJ *end, M_BLK *frame);
struct END_OBJ {
    DEV_OBJ devObject;
    END_RCV_RTN receiveRtn;  // set when a protocol binds; none: frames are released
    void *rcvArg;
    int flags;
    M2_INTERFACETBL mib2Tbl;
    MULTI_LIST multiList;
    NET_POOL_ID pNetPool;
    NET_FUNCS *pFuncTable;
    BOOL attached;
};
// Interface flags.
constexpr int IFF_UP = 0x1;
constexpr int IFF_BROADCAST = 0x2;
constexpr int IFF_NOTRAILERS = 0x20;
constexpr int IFF_RUNNING = 0x40;
constexpr int IFF_MULTICAST = 0x8000;

STATUS endObjInit(END_OBJ *end, DEV_OBJ *dev, const char *name, int unit, NET_FUNCS *funcs,
                  const char *description);
STATUS endObjFlagSet(END_OBJ *end, int flags);
STATUS endFlagsSet(END_OBJ *end, int flags);
STATUS endFlagsClr(END_OBJ *end, int flags);
int endFlagsGet(END_OBJ *end);
STATUS endObjectUnload(END_OBJ *end);
ETHER_MULTI *endMultiLstFirst(END_OBJ *end);
ETHER_MULTI *endMultiLstNext(ETHER_MULTI *entry);
// Hands a received frame to the bound protocol (released when none is bound).
void endRcvRtnCall(END_OBJ *end, M_BLK *frame);
M_BLK *endEtherAddressForm(M_BLK *data, M_BLK *src, M_BLK *dst, BOOL bcastFlag);
STATUS endEtherPacketDataGet(M_BLK *frame, void *info);
STATUS endEtherPacketAddrGet(M_BLK *frame, M_BLK *src, M_BLK *dst, M_BLK *esrc, M_BLK *edst);

// ---- MUX
// ------------------------------------------------------------------------------------------
// muxDevLoad (net.h) asks the driver's name with an empty string, then loads it with "<unit>:"
// before the load string; the cookie is the END object.
STATUS muxDevStop(void *cookie);
STATUS muxDevUnload(const char *name, int unit);
STATUS muxIoctl(void *cookie, int cmd, char *data);
STATUS muxSend(void *cookie, M_BLK *frame);
